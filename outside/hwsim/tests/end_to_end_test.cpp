// The real program: `hwsim serve` in a child process on a temporary machine, reached through
// CreateFileA and DeviceIoControl from this process and driven with the hwsim commands.
#include "sim_process.h"
#include "platform/json.h"

#include "platform/frame.h"
#include "platform/testing/process_cpu.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <numeric>
#include <thread>
#include <vector>

namespace hwsim::testing {
namespace {

using HwsimEndToEnd = SimProcess;

// Reads the same board through the device and through the command line, which must agree on the
// +3.3 V value: 206 counts of 16 mV are 3296 mV.
TEST_F(HwsimEndToEnd, DefaultReadingsThroughTheDeviceAndTheCommandLine) {
    Device d("\\\\.\\Hwsentry");
    ASSERT_NE(d.h, INVALID_HANDLE_VALUE);
    Bytes out;
    ASSERT_EQ(d.io(kGetCurrentVolt, {}, out, 7), 0u);
    EXPECT_EQ(out[2], 206);  // +3.3 V, which reads 3296 mV
    std::string text;
    ASSERT_EQ(run("show --json", &text), 0);
    auto state = nlohmann::json::parse(text);
    // The JSON array is in item order, not in the order of the device's reply: +3.3 V is item 0
    // here but the third byte there. Item 2 is +12 V and item 6 the CPU fan.
    EXPECT_EQ(state["readings"][0]["value"], 3296);
    EXPECT_EQ(state["readings"][2]["value"], 11977);
    EXPECT_EQ(state["readings"][6]["value"], 4500);
}

TEST_F(HwsimEndToEnd, LowTwelveVoltsLatchesUntilCleared) {
    Device d("\\\\.\\Hwsentry");
    must("set 12v 10.2");
    Bytes out;
    ASSERT_EQ(d.io(kGetEvent, {}, out, 5), 0u);
    // The +12 V event is bit 0x10 of the first byte, although the sensor's item number is 2; the
    // bit position is not the item number.
    EXPECT_EQ(out[0], 0x10);
    // Bringing the voltage back is what tells a latch from a live comparison: the event must still
    // be set afterwards.
    must("set 12v 12");
    ASSERT_EQ(d.io(kGetEvent, {}, out, 5), 0u);
    EXPECT_EQ(out[0], 0x10);
    // The clear request takes five bytes laid out like the GetEvent reply, with the bits to clear
    // set.
    ASSERT_EQ(d.io(kClearEvent, {0x10, 0, 0, 0, 0}, out, 0), 0u);
    ASSERT_EQ(d.io(kGetEvent, {}, out, 5), 0u);
    EXPECT_EQ(out[0], 0);
}

TEST_F(HwsimEndToEnd, AnUnrefreshedWatchdogLatchesItsEventAfterItsCount) {
    Device d("\\\\.\\Hwsentry");
    Bytes out;
    // Writing the count also sets the watchdog running, as the expiry further down shows.
    ASSERT_EQ(d.io(kSetWdtCounter, {30}, out, 0), 0u);
    // A manual clock does not move by itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // The sleep was longer than a second, so a countdown tied to real time would read 29 or less.
    ASSERT_EQ(d.io(kGetWdtCounter, {}, out, 1), 0u);
    EXPECT_EQ(out[0], 30);
    // The two advances stop on either side of the count: 29 s is still short of 30, and 29 + 1.5 =
    // 30.5 s is past it.
    must("advance 29");
    ASSERT_EQ(d.io(kGetEvent, {}, out, 5), 0u);
    EXPECT_EQ(out[4], 0);
    must("advance 1.5");
    ASSERT_EQ(d.io(kGetEvent, {}, out, 5), 0u);
    EXPECT_EQ(out[4], 0x80);
}

// The third request must succeed, which proves that the fault is used up by the requests it
// answers and does not linger. A reading served without asking the driver would miss the fault.
TEST_F(HwsimEndToEnd, BusyInjectionCostsExactlyTheRequestsAsked) {
    Device d("\\\\.\\Hwsentry");
    must("fault Hwsentry busy --count 2");
    Bytes out;
    EXPECT_EQ(d.io(kGetCurrentVolt, {}, out, 7), static_cast<DWORD>(ERROR_BUSY));
    EXPECT_EQ(d.io(kGetCurrentVolt, {}, out, 7), static_cast<DWORD>(ERROR_BUSY));
    EXPECT_EQ(d.io(kGetCurrentVolt, {}, out, 7), 0u);
}

TEST_F(HwsimEndToEnd, MirrorAndSmartFollowTheScenario) {
    must("mirror --status reduced --active 1 --slave broken");
    must("attr 0 5 --value 3 --raw 812");
    Device port("\\\\.\\scsi2:");
    ASSERT_NE(port.h, INVALID_HANDLE_VALUE);
    Bytes out;
    // The reply is a 28-byte header followed by the payload, hence 112 = 28 + 84 here and 116 = 28
    // + 88 below. The offsets written as 28 + n are positions within the payload.
    ASSERT_EQ(port.io(kScsiMiniport, miniport(0x03, 0, 84), out, 112), 0u);
    EXPECT_EQ(getU32(out, 20), 0x80030000u);
    // Status 4 is the "reduced" set above, and the 1 read at payload offset 28 is the active
    // drive.
    EXPECT_EQ(getU32(out, 28 + 4), 4u);
    EXPECT_EQ(getU32(out, 28 + 28), 1u);
    ASSERT_EQ(port.io(kScsiMiniport, miniport(0x04, 1, 88), out, 116), 0u);
    // State 2 is "broken", asked of drive 1, the slave.
    EXPECT_EQ(getU32(out, 28 + 4), 2u);

    Device disk("\\\\.\\PhysicalDrive0");
    ASSERT_NE(disk.h, INVALID_HANDLE_VALUE);
    // 0xDA is SMART RETURN STATUS. The drive answers in the cylinder registers: 4F/C2 go in and
    // come back unchanged while all is well, and F4/2C replace them once a threshold is exceeded.
    ASSERT_EQ(disk.io(kSmartSend, driveCommand(0xDA, 0xB0, 0x4F, 0xC2, 0), out, 27), 0u);
    EXPECT_EQ(out[16 + 3], 0xF4);  // reallocated sectors at 3, threshold 5: exceeded
    ASSERT_EQ(disk.io(kSmartRcv, driveCommand(0xD0), out, 531), 0u);
    // 16 bytes of header, 2 of page version and three entries of 12 bytes put this one at 54.
    // Within it the value is at +3 and the raw count starts at +5, low byte first: 812 is 0x2C,
    // 0x03.
    const std::size_t entry = 16 + 2 + 12 * 3;  // attribute 5 is the fourth entry
    EXPECT_EQ(out[entry], 5);
    EXPECT_EQ(out[entry + 3], 3);
    EXPECT_EQ(out[entry + 5] | (out[entry + 6] << 8), 812);
}

TEST_F(HwsimEndToEnd, ARebuildReportsTheProgressTheCommandGives) {
    Device port("\\\\.\\scsi2:");
    ASSERT_NE(port.h, INVALID_HANDLE_VALUE);
    // EXPECT is used here because ASSERT returns without a value and would not compile in a lambda
    // that returns one.
    auto progress = [&] {
        Bytes out;
        EXPECT_EQ(port.io(kScsiMiniport, miniport(0x03, 0, 84), out, 112), 0u);
        return getU32(out, 28 + 8);
    };
    // The progress is kept in thousandths and rounded: 42.46 % is 424.6, which becomes 425 and is
    // shown as 42.5 %.
    must("mirror --status rebuilding --progress 42.46");
    EXPECT_EQ(progress(), 425u);
    std::string shown;
    run("show", &shown);
    EXPECT_NE(shown.find("rebuilding (3) 42.5 %"), std::string::npos) << shown;
    // Progress given alone leaves the status at rebuilding, and 100 is the highest value taken.
    must("mirror --progress 100");
    EXPECT_EQ(progress(), 1000u);
    must("mirror --status rebuilding");
    EXPECT_EQ(progress(), 0u) << "a rebuild the command starts starts at 0";
    EXPECT_NE(run("mirror --progress 100.1"), 0);
    must("mirror --status good");
    // Outside a rebuild the progress field reads all ones, not 0, so it can't be taken for a
    // rebuild that has just begun.
    EXPECT_EQ(progress(), 0xFFFFFFFFu);
}

TEST_F(HwsimEndToEnd, DevicesTheScenarioLacksDoNotOpen) {
    must("disk 1 --present off");
    // Three ways to be missing, with one error for all: a disk switched off in the scenario, a
    // port without the controller, and a name that is no device.
    for (const char* name : {"\\\\.\\PhysicalDrive1", "\\\\.\\scsi7:", "\\\\.\\Nothing"}) {
        Device d(name);
        EXPECT_EQ(d.h, INVALID_HANDLE_VALUE) << name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << name;
    }
}

TEST_F(HwsimEndToEnd, GarbageFromOneClientLeavesTheOthersServed) {
    Device d("\\\\.\\Hwsentry");
    int bad = rawConnect();
    ASSERT_GE(bad, 0);
    const char junk[] = "GET / HTTP/1.0\r\n\r\n\xff\xff\xff\xff";
    ASSERT_GT(::send(bad, junk, sizeof junk, MSG_NOSIGNAL), 0);
    // A frame that claims more than the protocol allows.
    Bytes huge = platform::frame::encode(platform::frame::makeOpen("Hwsentry"));
    // Sets the four length bytes, low byte first, to 0x7FFFFFFF, about 2 GiB, in an otherwise
    // well-formed frame.
    huge[8] = 0xFF, huge[9] = 0xFF, huge[10] = 0xFF, huge[11] = 0x7F;
    int bad2 = rawConnect();
    ASSERT_GT(::send(bad2, huge.data(), huge.size(), MSG_NOSIGNAL), 0);
    // And one that stops halfway and stays connected.
    int stalled = rawConnect();
    // Six bytes end before the length field at offset 8, so the server can't yet know the frame's
    // size and has to keep waiting on this connection while it serves others.
    ASSERT_GT(::send(stalled, huge.data(), 6, MSG_NOSIGNAL), 0);
    Bytes out;
    // The device opened before the garbage must still get proper answers, both an error for an
    // unknown code and a real reading.
    EXPECT_EQ(d.io(0xA0286FFC, {}, out, 4), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    EXPECT_EQ(d.io(kGetCurrentVolt, {}, out, 7), 0u);
    EXPECT_EQ(out[4], 197);
    ::close(bad);
    ::close(bad2);
    ::close(stalled);
}

TEST_F(HwsimEndToEnd, ScenariosSaveAndLoadThroughFiles) {
    must("set temp-cpu 81");
    std::string file = (machine_.dir() / "hot.json").string();
    must("save '" + file + "'");
    // An empty document loads as the default scenario, so the CPU temperature returns to 47. This
    // makes the later 81 proof that the saved file brought it back.
    std::ofstream(machine_.dir() / "reset.json") << "{}";
    must("load '" + (machine_.dir() / "reset.json").string() + "'");
    std::string text;
    run("show --json", &text);
    EXPECT_EQ(nlohmann::json::parse(text)["readings"][9]["value"], 47);
    must("load '" + file + "'");
    run("show --json", &text);
    EXPECT_EQ(nlohmann::json::parse(text)["readings"][9]["value"], 81);
    std::ofstream(machine_.dir() / "bad.json") << R"({"sensors":{"v12":{"raw":999}}})";
    // Exit status 1 is a command that was understood but refused; a usage error gives 2. The
    // message must name the offending field by its path.
    EXPECT_EQ(run("load '" + (machine_.dir() / "bad.json").string() + "'", &text), 1);
    EXPECT_NE(text.find("sensors.v12.raw"), std::string::npos) << text;
}

TEST_F(HwsimEndToEnd, ADocumentNestedTooDeepIsRefusedNotACrash) {
    // 100 000 levels in a file, and just over the bound in a control frame straight to the server.
    std::ofstream(machine_.dir() / "deep.json") << std::string(100000, '[') << std::string(100000, ']');
    std::string text;
    EXPECT_EQ(run("load '" + (machine_.dir() / "deep.json").string() + "'", &text), 1);
    std::string deep = std::string(platform::kMaxJsonDepth + 1, '[') + std::string(platform::kMaxJsonDepth + 1, ']');
    EXPECT_THROW(platform::parseJson(deep), platform::JsonTooDeep);
    // Dropping the outermost pair leaves exactly kMaxJsonDepth levels, which must still parse: the
    // bound itself is allowed and one more is not.
    EXPECT_NO_THROW(platform::parseJson(deep.substr(1, deep.size() - 2)));
    run("show --json", &text);
    EXPECT_TRUE(nlohmann::json::parse(text).is_object()) << "the simulator serves on";
}

TEST_F(HwsimEndToEnd, TheJournalShowsRequestsAndTheHelpEveryCommand) {
    Device d("\\\\.\\Hwsentry");
    Bytes out;
    d.io(kSetDOut, {2, 1}, out, 0);
    std::string text;
    // A limit of 0 means no limit.
    ASSERT_EQ(run("journal --json --limit 0", &text), 0);
    EXPECT_NE(text.find("\"operation\":\"SetDOut\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"request\":\"0201\""), std::string::npos) << text;
    ASSERT_EQ(run("--help", &text), 0);
    // The two spaces put before each name match the indent of the help's command list, so a
    // mention in running text is not enough.
    for (const char* cmd : {"serve", "show", "set", "limit", "monitor", "input", "remote-reset", "clear", "mirror", "disk",
                            "attr", "fault", "advance", "clock", "load", "save", "patch", "default-scenario", "journal", "stop"})
        EXPECT_NE(text.find(std::string("  ") + cmd), std::string::npos) << cmd;
    EXPECT_EQ(run("set 12v 40", &text), 2);  // beyond the sensor: a usage error
    EXPECT_EQ(run("set nosuch 1", &text), 2);
}

TEST_F(HwsimEndToEnd, SeveralClientsAtOnceAreServedOneRequestAtATime) {
    constexpr int kClients = 4, kRounds = 200;
    std::vector<std::thread> clients;
    // Each thread writes only its own element, so no lock is needed; the vector is not resized
    // while they run and is read after the joins.
    std::vector<int> failures(kClients, 0);
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            Device d("\\\\.\\Hwsentry");
            Bytes out;
            BYTE output = static_cast<BYTE>(c + 1);
            for (int i = 0; i < kRounds; ++i) {
                // The level flips every round, so a stale read back differs from what was just
                // written and is counted.
                BYTE level = static_cast<BYTE>(i & 1);
                // Each client owns one output, so what it reads back is what it wrote.
                if (d.io(kSetDOut, {output, level}, out, 0) != 0 || d.io(kGetDOut, {output}, out, 1) != 0 ||
                    out.size() != 1 || out[0] != level)
                    ++failures[static_cast<std::size_t>(c)];
            }
        });
    }
    for (auto& t : clients) t.join();
    EXPECT_EQ(failures, std::vector<int>(kClients, 0));
    // Every open and every write is in the journal; a read back comes from the readings page when
    // no other client's write came between its refresh and its look.
    auto lines = [&](const std::string& args) {
        std::string text;
        EXPECT_EQ(run("journal --json --limit 0 " + args, &text), 0);
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    };
    // Only the device opens are counted, one a client; the commands' own connections add none.
    EXPECT_EQ(lines("--kind open"), kClients);
    EXPECT_EQ(lines("--operation SetDOut"), kClients * kRounds);
    EXPECT_LE(lines("--operation GetDOut"), kClients * kRounds);
}

// Idle, the simulator sleeps until a client speaks, a running watchdog included (its clock is
// manual here: only `advance` moves it). A look once a second would be 3 in the 3 s.
TEST_F(HwsimEndToEnd, TheIdleSimulatorSleepsUntilAClientSpeaks) {
    Device d("\\\\.\\Hwsentry");
    Bytes out;
    ASSERT_EQ(d.io(kSetWdtCounter, {30}, out, 0), 0u);
    ASSERT_EQ(d.io(kGetCurrentVolt, {}, out, 7), 0u);
    // Lets the work left over from the two requests settle before the wake-ups are counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::vector<long> woke = platform::testing::wakeUpsOver(pid_, 3);
    EXPECT_LE(std::accumulate(woke.begin(), woke.end(), 0L), 1L) << ::testing::PrintToString(woke);
}

// A filtered journal longer than one answer of the simulator: the limit counts over all of it.
TEST_F(HwsimEndToEnd, TheJournalsLimitHoldsWithAFilter) {
    Device d("\\\\.\\Hwsentry");
    Bytes out;
    constexpr int kRequests = 600; // more than one frame of entries
    for (int i = 0; i < kRequests; ++i)
        ASSERT_EQ(d.io(kSetDOut, {1, static_cast<BYTE>(i & 1)}, out, 0), 0u);
    // No limit is added here, unlike in the test above, so that the default one can be checked.
    auto lines = [&](const std::string& args) {
        std::string text;
        EXPECT_EQ(run("journal --json " + args, &text), 0) << args;
        return std::count(text.begin(), text.end(), '\n');
    };
    // The open is journalled too, but as another kind, so the count is exactly the requests.
    EXPECT_EQ(lines("--kind ioctl --limit 0"), kRequests);
    EXPECT_EQ(lines("--kind ioctl --limit 5"), 5);
    EXPECT_EQ(lines("--operation SetDOut"), 50); // the default limit
    EXPECT_EQ(lines("--limit 7"), 7);
    std::string text;
    ASSERT_EQ(run("journal --json --kind ioctl --limit 1", &text), 0);
    // The last round is 599, an odd number, so the newest request switched output 1 on: bytes 01
    // 01.
    EXPECT_NE(text.find("\"request\":\"0101\""), std::string::npos) << text; // the newest one
}

TEST_F(HwsimEndToEnd, TheTonesThePlatformHandsOverAreJournalled) {
    // No device is opened here: the tone reaches the simulator from Beep alone.
    ASSERT_TRUE(Beep(600, 1000));
    std::string text;
    ASSERT_EQ(run("journal --json --limit 0", &text), 0);
    EXPECT_NE(text.find("tone 600 Hz for 1000 ms"), std::string::npos) << text;
}

} // namespace
} // namespace hwsim::testing
