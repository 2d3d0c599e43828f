// Who may do what through the owner's socket: reading is open to whoever may connect, acting is for
// the owner's own user and the site's act-user and act-group, stopping for the owner's user alone;
// and the socket appears with its group and mode set, changing nothing a symlink points to.
#include "host_fixture.h"
#include "requests.h"

#include "platform/frame.h"

#include <windows.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace hwhost::testing {
namespace {

namespace frame = platform::frame;
using namespace board::op;

// One exchange of frames with a session, as a connection of `peer` makes it.
class Connection {
public:
    Connection(board::Model& model, board::ControlHandler& control, board::Peer peer)
        : session_(model, control, nullptr, std::move(peer)) {}

    frame::Frame send(const frame::Frame& f) {
        auto bytes = frame::encode(f);
        std::vector<std::uint8_t> out;
        EXPECT_TRUE(session_.feed(bytes.data(), bytes.size(), out));
        frame::Frame reply;
        std::size_t used = 0;
        EXPECT_EQ(frame::decode(out.data(), out.size(), reply, used), frame::Status::Ok);
        return reply;
    }
    std::uint32_t ioctl(std::uint32_t code, board::Bytes in) {
        frame::Frame r = send(frame::makeIoctl(code, 16, in.data(), in.size()));
        std::uint32_t error = 0;
        std::vector<std::uint8_t> bytes;
        EXPECT_TRUE(frame::readIoctlReply(r, error, bytes));
        return error;
    }
    nlohmann::json control(const std::string& cmd) {
        return nlohmann::json::parse(
            frame::text(send(frame::makeText(frame::Type::Control, "{\"cmd\":\"" + cmd + "\"}"))));
    }

private:
    board::Session session_;
};

class HostAccess : public HostFixture {};

TEST_F(HostAccess, ReadingIsOpenActingIsForTheOwnerAndTheSitesChoiceStoppingForTheOwnerAlone) {
    start("industrial", kIndustrialDriver, "act-user = 4001\nact-group = 4242\n");
    const long self = static_cast<long>(::geteuid());
    struct Case {
        const char* who;
        board::Peer peer;
        bool mayAct, mayStop;
    };
    const Case cases[] = {
        {"the owner's own user", {self, 1, 1, {}}, true, true},
        {"act-user", {4001, 1, 1, {}}, true, false},
        {"act-group as primary group", {4002, 4242, 1, {}}, true, false},
        {"act-group as a supplementary group", {4003, 100, 1, {100, 4242}}, true, false},
        {"anybody else who may connect", {4004, 100, 1, {100, 4243}}, false, false},
        {"a peer the kernel did not name", {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        OwnerControl control(*owner_);
        Connection conn(owner_->model(), control, c.peer);
        std::uint32_t error = 1;
        ASSERT_TRUE(frame::readError(conn.send(frame::makeOpen("Hwsentry")), error));
        EXPECT_EQ(error, 0u);
        EXPECT_EQ(conn.ioctl(GetCurrentVolt, {}), 0u);
        EXPECT_EQ(conn.ioctl(GetDOut, {2}), 0u);
        const DWORD refused = c.mayAct ? 0u : static_cast<DWORD>(ERROR_ACCESS_DENIED);
        EXPECT_EQ(conn.ioctl(SetDOut, {2, 1}), refused);
        EXPECT_EQ(conn.ioctl(StartWdt, {}), refused);
        EXPECT_EQ(conn.ioctl(ClearEvent, {0, 0, 0, 0, 0}), refused);
        EXPECT_EQ(conn.ioctl(StartInsideBuzzer, {0xB8, 0x01, 0x64, 0x00}), refused);
        if (c.mayAct) {
            EXPECT_EQ(conn.ioctl(StopInsideBuzzer, {}), 0u);
        }
        // A refused output is not switched.
        EXPECT_EQ(gpio("DOUT1").find('1') != std::string::npos, c.mayAct) << gpio("DOUT1");
        if (c.mayAct) {
            EXPECT_EQ(conn.ioctl(SetDOut, {2, 0}), 0u);
            EXPECT_EQ(conn.ioctl(StopWdt, {}), 0u);
        }
        EXPECT_TRUE(conn.control("status").value("ok", false));
        nlohmann::json stop = conn.control("shutdown");
        EXPECT_EQ(stop.value("ok", false), c.mayStop) << stop.dump();
        EXPECT_EQ(control.shutdownRequested(), c.mayStop);
        if (!c.mayStop) {
            EXPECT_EQ(stop.value("code", 0), ERROR_ACCESS_DENIED) << stop.dump();
        }
    }
}

TEST(HostAccessClasses, DiskRequestsThatSwitchOrSpinDownAreActingTheRestReading) {
    auto smart = [](std::uint8_t features) {
        board::Bytes in(32, 0);
        in[4] = features, in[7] = 0x4F, in[8] = 0xC2, in[10] = 0xB0;
        return in;
    };
    constexpr std::uint32_t send = 0x0007C084, receive = 0x0007C088;
    struct Case {
        std::uint32_t code;
        board::Bytes in;
        bool acts;
    };
    const Case cases[] = {
        {send, smart(0xDA), false}, // RETURN STATUS
        {send, smart(0xD8), true},  // ENABLE SMART
        {send, smart(0xD9), true},  // DISABLE SMART
        {receive, smart(0xD0), false},
        {board::kIoctlScsiMiniport, board::miniportRequestBytes(0x03, 0, board::kArrayStatusLength), false},
        {board::kIoctlScsiMiniport, board::miniportRequestBytes(0xC3, 1, 512), false},
        {board::kIoctlScsiMiniport, board::miniportRequestBytes(0xB0, 1, 0), true}, // standby
        {board::kIoctlScsiMiniport, board::miniportRequestBytes(0xC1, 0, 0), true},
        {0xA028FFFC, {}, true}, // a code nobody knows to read
    };
    for (const Case& c : cases)
        EXPECT_EQ(board::actsOnHardware(c.code, c.in), c.acts) << std::hex << c.code;
}

struct FileState {
    unsigned mode;
    uid_t uid;
    gid_t gid;
    std::string text;
    bool operator==(const FileState&) const = default;
};

FileState stateOf(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return {st.st_mode & 07777u, st.st_uid, st.st_gid, readFile(p)};
}

// A member of the group the machine folder is shared with swaps the socket's name for a symlink to
// a file of its choice, again and again, while the owner starts: the file is never changed.
TEST_F(HostAccess, StartUpsRacedBySymlinkSwapsChangeNoFile) {
    fs::copy(fixtureTree("industrial"), root(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::create_directories(root() / "dev");
    ::chmod(machine_.dir().c_str(), 02770); // as machine.group leaves it: no sticky bit
    fs::path config = machine_.dir() / "hwhost.conf";
    writeFile(config,
              mapping(kIndustrialDriver, "devices = record " + recordDir().string() +
                                             "\nsocket-group = " + ::getgrgid(::getegid())->gr_name + "\n"));
    fs::path victim = machine_.dir() / "victim";
    writeFile(victim, "precious\n");
    ::chmod(victim.c_str(), 0600);
    // Root can give the file another group, so that a chown to the socket's would show too.
    if (::geteuid() == 0) [[maybe_unused]]
        int r = ::chown(victim.c_str(), static_cast<uid_t>(-1), 65534);
    const FileState before = stateOf(victim);
    const fs::path socket = machine_.dir() / "hwhost.sock", swap = machine_.dir() / "swap";

    int served = 0;
    for (int run = 0; run < 20; ++run) {
        fs::path errors = machine_.dir() / ("hwhost-" + std::to_string(run) + ".log");
        std::atomic<bool> racing{true};
        std::thread racer([&] {
            while (racing) {
                ::symlink(victim.c_str(), swap.c_str());
                ::rename(swap.c_str(), socket.c_str());
                ::unlink(socket.c_str());
            }
        });
        pid_t pid = fork();
        if (pid == 0) {
            setenv("SYSMON_MACHINE", machine_.dir().c_str(), 1);
            int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, STDERR_FILENO);
            execl(HWHOST_EXE, HWHOST_EXE, "serve", "--config", config.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 1000 && !ended; ++i) {
            if (readFile(errors).find("serving") != std::string::npos) break;
            ended = waitpid(pid, &status, WNOHANG) == pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        racing = false;
        racer.join();
        if (!ended) {
            ::kill(pid, SIGTERM);
            waitpid(pid, &status, 0);
            ++served;
        }
        EXPECT_EQ(stateOf(victim), before) << "run " << run << ": " << readFile(errors);
        ::unlink(socket.c_str());
    }
    EXPECT_EQ(served, 20);
}

} // namespace
} // namespace hwhost::testing
