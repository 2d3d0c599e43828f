// The protocol side of a connection, and scenarios as files.
#include "board_fixture.h"
#include "control.h"
#include "disk_pages.h"
#include "hwsim.h"
#include "scenario.h"
#include "session.h"

#include "platform/frame.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <protocols/hwsentry.h>

namespace hwsim::testing {
using namespace board::testing;
namespace {

namespace frame = platform::frame;

// Drives a Session directly in memory, without a socket: frames are encoded to bytes, fed in, and
// the bytes that come back are decoded. The session and the control handler work on the one Model
// of SimFixture, so a test can check the board after a command.
class HwsimProtocol : public ::testing::Test, public SimFixture {
protected:
    // Base classes are built before members, so sim() is ready here; session takes control by name
    // and must stay declared after it.
    Control control{sim()};
    Session session{sim(), control};

    // Feeds frames and returns the decoded replies; `open` tells whether the session lives on.
    std::vector<frame::Frame> send(const std::vector<frame::Frame>& frames, bool* open = nullptr) {
        Bytes in;
        for (const auto& f : frames) {
            Bytes b = frame::encode(f);
            in.insert(in.end(), b.begin(), b.end());
        }
        return sendBytes(in, open);
    }
    // Feeds raw bytes, which need not end on a frame boundary, and splits the output into frames.
    // The loop moves on by the size each decode reports and stops at the first result other than
    // Ok, which is also how it ends on exhausted output.
    std::vector<frame::Frame> sendBytes(const Bytes& in, bool* open = nullptr) {
        Bytes out;
        bool alive = session.feed(in.data(), in.size(), out);
        if (open) *open = alive;
        std::vector<frame::Frame> replies;
        std::size_t at = 0, used = 0;
        frame::Frame f;
        while (frame::decode(out.data() + at, out.size() - at, f, used) == frame::Status::Ok) {
            replies.push_back(f);
            at += used;
        }
        return replies;
    }
    // An ioctl reply carries its error together with data and needs its own reader; every other
    // type goes through readError.
    static std::uint32_t error(const frame::Frame& f) {
        std::uint32_t e = 0;
        Bytes reply;
        if (f.type == frame::Type::IoctlReply) frame::readIoctlReply(f, e, reply);
        else frame::readError(f, e);
        return e;
    }
};

TEST_F(HwsimProtocol, OpenThenIoctlAnswersInOrderEvenWhenSplit) {
    // Lower case on purpose: the name must match the device that other tests open as "Hwsentry".
    Bytes in = frame::encode(frame::makeOpen("hwsentry"));
    Bytes ioctl = frame::encode(frame::makeIoctl(kGetCurrentVolt, 7, nullptr, 0));
    in.insert(in.end(), ioctl.begin(), ioctl.end());
    // One byte at a time, as a slow stream may deliver it.
    std::vector<frame::Frame> replies;
    // The session has to keep an incomplete frame between calls, since most of these calls bring
    // no complete request and so yield no reply.
    for (std::uint8_t b : in) {
        auto r = sendBytes({b});
        replies.insert(replies.end(), r.begin(), r.end());
    }
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].type, frame::Type::OpenReply);
    EXPECT_EQ(error(replies[0]), 0u);
    // Starts at 1 so that the 0 expected below must come from the reply.
    std::uint32_t e = 1;
    Bytes reply;
    ASSERT_TRUE(frame::readIoctlReply(replies[1], e, reply));
    EXPECT_EQ(e, 0u);
    // Raw bytes, not millivolts. Items 0 to 3 sit at offsets 2 to 5 (206, 186, 197, 36), behind
    // the values of items 4 and 5 (109 and 94).
    EXPECT_EQ(reply, (Bytes{109, 94, 206, 186, 197, 36, 0}));
}

TEST_F(HwsimProtocol, RequestsOutOfTurnGetErrorsNotCrashes) {
    // Six requests in one go, five of them wrong in different ways. Each must get its own reply in
    // order, and a refused one must not stop those after it: the third, a valid open, still
    // succeeds.
    auto r = send({frame::makeIoctl(kGetCurrentVolt, 7, nullptr, 0), frame::makeOpen("scsi9:"), frame::makeOpen("Hwsentry"),
                   frame::makeOpen("PhysicalDrive0"), frame::Frame{frame::Type::Ioctl, {1, 2, 3}},
                   frame::makeIoctl(kGetCurrentVolt, 3, nullptr, 0)});
    ASSERT_EQ(r.size(), 6u);
    // No device has been opened on this session yet.
    EXPECT_EQ(error(r[0]), static_cast<std::uint32_t>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(error(r[1]), static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(error(r[2]), 0u);
    EXPECT_EQ(error(r[3]), static_cast<std::uint32_t>(ERROR_INVALID_PARAMETER));  // one device per handle
    // Three bytes are too short to be an ioctl request.
    EXPECT_EQ(error(r[4]), static_cast<std::uint32_t>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(error(r[5]), static_cast<std::uint32_t>(ERROR_INVALID_PARAMETER));  // reply size below 7
}

TEST_F(HwsimProtocol, BrokenFramesEndTheConnectionAfterWhatCameBefore) {
    Bytes in = frame::encode(frame::makeOpen("Hwsentry"));
    // Twelve bytes that don't start like a frame. The open before them must still be answered, so
    // one reply is expected although the session ends.
    Bytes junk = {'X', 'X', 'X', 'X', 1, 0, 3, 0, 0, 0, 0, 0};
    in.insert(in.end(), junk.begin(), junk.end());
    bool open = true;
    auto r = sendBytes(in, &open);
    EXPECT_FALSE(open);
    ASSERT_EQ(r.size(), 1u);
    // Goes to the same session, which has already ended, and must find it still closed.
    send({frame::Frame{static_cast<frame::Type>(77), {}}}, &open);
    EXPECT_FALSE(open);
}

// No device is opened first: these frame types don't depend on a handle.
TEST_F(HwsimProtocol, NotificationsAndControlCommandsAreServedOnAnyConnection) {
    auto r = send({frame::makeText(frame::Type::Notify, R"({"type":"power","action":"shutdown"})"),
                   frame::makeText(frame::Type::Control, R"({"cmd":"input","channel":2,"mask":false,"level":true})"),
                   frame::makeText(frame::Type::Control, "not json"),
                   frame::makeText(frame::Type::Control, R"({"cmd":"advance","seconds":-1})")});
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].type, frame::Type::NotifyReply);
    EXPECT_EQ(error(r[0]), 0u);
    // Channel 2 was unmasked and switched on by the second frame, which latches event 11, just as
    // channel 1 latches event 10.
    EXPECT_TRUE(board().events & eventBit(11));
    EXPECT_TRUE(nlohmann::json::parse(frame::text(r[1]))["ok"].get<bool>());
    // Text that isn't JSON and a negative time are answered with ok false; the session goes on, as
    // the fourth reply shows.
    EXPECT_FALSE(nlohmann::json::parse(frame::text(r[2]))["ok"].get<bool>());
    EXPECT_FALSE(nlohmann::json::parse(frame::text(r[3]))["ok"].get<bool>());
    auto j = sim().journal(0, 0);
    EXPECT_TRUE(std::any_of(j.begin(), j.end(), [](const JournalEntry& e) {
        return e.kind == "notify" && e.text.find("shutdown") != std::string::npos;
    }));
}

class HwsimFaults : public ::testing::Test, public SimFixture {};

TEST_F(HwsimFaults, AFaultedRequestIsJournaledWithTheOperationItStoodFor) {
    Bytes miniport = miniportRequestBytes(0x03, 0, 84); // ArrayStatus
    struct Case {
        const char* device;
        std::uint32_t code;
        Bytes in;
        const char* operation;
    };
    const Case cases[] = {
        {"Hwsentry", kGetCurrentVolt, {}, "GetCurrentVolt"},
        {"PhysicalDrive0", kSmartRcv, {}, "SMART_RCV_DRIVE_DATA"},
        {"Scsi2:", kScsiMiniport, miniport, "IOCTL_SCSI_MINIPORT ArrayStatus"},
        {"Hwsentry", 0xA0280000, {}, ""}, // the driver has no such request: no name made up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        board().faults.push_back({c.device, std::nullopt, FaultKind::Busy, 0, 1});
        Reply r = call(c.device, c.code, c.in, 200);
        EXPECT_EQ(r.error, static_cast<std::uint32_t>(ERROR_BUSY));
        auto j = sim().journal(0, 0);
        ASSERT_FALSE(j.empty());
        EXPECT_EQ(j.back().operation, c.operation);
        EXPECT_EQ(j.back().error, static_cast<std::uint32_t>(ERROR_BUSY));
    }
}

TEST_F(HwsimFaults, TheJournalKeepsTheNewestEntriesUpToItsSize) {
    sim().setJournalCapacity(3);
    for (int i = 0; i < 5; ++i) driver(kGetDrvVersion);
    auto j = sim().journal(0, 0);
    ASSERT_EQ(j.size(), 3u);
    // A sequence distance of 2 across three entries means they are consecutive, so the two oldest
    // were dropped and nothing in between.
    EXPECT_EQ(j.back().seq - j.front().seq, 2u);
    // The smaller size takes effect at once, without waiting for another request.
    sim().setJournalCapacity(0); // never less than one
    EXPECT_EQ(sim().journal(0, 0).size(), 1u);
}

TEST(HwsimScenario, SavedBoardLoadsBackTheSame) {
    Board b = defaultBoard();
    b.sensors[2].raw = 150;
    b.events = eventBit(2) | eventBit(15);
    b.mirror.status = 3;
    b.mirror.rebuildPermille = 425;
    b.disks[1].attributes[0].raw = 0x123456789ABCull;
    b.faults.push_back({"Hwsentry", hwsentry::GetCurrentVolt, FaultKind::Fail, 31, 3});
    nlohmann::json j = toJson(b);
    EXPECT_EQ(toJson(fromJson(j)), j);
}

TEST(HwsimScenario, AFragmentChangesOnlyWhatItNames) {
    // The empty object holds the place of disk 0, so that "broken" lands on disk 1. Words become
    // codes here: "reduced" is 4 and "broken" is 2.
    Board b = fromJson(nlohmann::json::parse(R"({"mirror":{"status":"reduced","disks":[{},{"state":"broken"}]}})"));
    EXPECT_EQ(b.mirror.status, 4);
    EXPECT_EQ(b.mirror.disks[1].state, 2);
    EXPECT_EQ(b.mirror.disks[0].state, 0);
    EXPECT_EQ(b.sensors[0].raw, 206);
}

TEST(HwsimScenario, MistakesAreNamedByTheirPath) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"sensors":{"v12":{"raw":300}}})", "sensors.v12.raw"},
        {R"({"sensors":{"fan_cpu":{"upper":3}}})", "sensors.fan_cpu.upper"},
        {R"({"sensorz":{}})", "sensorz"},
        {R"({"disks":[{"model":"a very long model name that cannot fit the field"}]})", "disks[0].model"},
        {R"({"disks":[{},{"attributes":[{"id":300}]}]})", "disks[1].attributes[0].id"},
        {R"({"mirror":{"port":16}})", "mirror.port"},
        {R"({"mirror":{"rebuild_permille":1001}})", "mirror.rebuild_permille"},
        {R"({"faults":[{"kind":"slow"}]})", "faults[0].kind"},
        {R"({"events":[16]})", "events[0]"},
        {R"([1,2])", "expected an object"},
    };
    for (const auto& [text, path] : cases) {
        try {
            fromJson(nlohmann::json::parse(text));
            ADD_FAILURE() << text;
        } catch (const ScenarioError& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
}

TEST(HwsimScenario, TheExampleScenariosLoadAndShowTheirFault) {
    platform::testing::TempMachine machine;
    // Returns a value, so it can't use ASSERT. If the file doesn't open, the failure is recorded
    // and the parser then throws on the empty stream.
    auto load = [](const char* name) {
        std::ifstream in(std::string(HWSIM_SCENARIOS) + "/" + name);
        EXPECT_TRUE(in) << name;
        return fromJson(nlohmann::json::parse(in));
    };
    EXPECT_EQ(load("degraded-mirror.json").mirror.status, 4);
    EXPECT_TRUE(smartExceeded(load("failing-disk.json").disks[1]));
    Model power(load("power-trouble.json"));
    // Compared as a whole: these three events and no others, right after the model is built and
    // before any time passes.
    EXPECT_EQ(power.board().events, eventBit(2) | eventBit(7) | eventBit(8));
    Model armed(load("watchdog-armed.json"));
    // Ten seconds in milliseconds, in one step. The expired watchdog must reset the machine once,
    // not repeatedly, and leave the first output on.
    armed.advance(10000);
    EXPECT_EQ(armed.board().machineResets, 1);
    EXPECT_TRUE(armed.board().outputs[0]);
}

} // namespace
} // namespace hwsim::testing
