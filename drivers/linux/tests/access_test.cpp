// Who may do what through the owner's socket: reading is open to whoever may connect, acting is for
// the owner's own user and the site's act-user and act-group, stopping for the owner's user alone;
// and the socket appears with its group and mode set, changing nothing a symlink points to.
#include "control_client.h"
#include "host_fixture.h"
#include "requests.h"

#include "platform/frame.h"
#include "platform/machine.h"

#include <windows.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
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

// `hwhost serve` on the industrial tree in this test's machine, recording its device calls.
class HostOwnerProcess : public HostAccess {
protected:
    ~HostOwnerProcess() override { stop(); }

    void prepare(const std::string& host) {
        fs::copy(fixtureTree("industrial"), root(),
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::create_directories(root() / "dev");
        writeFile(config(),
                  mapping(kIndustrialDriver, "devices = record " + recordDir().string() + "\n" + host));
    }
    fs::path config() const { return machine_.dir() / "hwhost.conf"; }
    fs::path socket() const { return machine_.dir() / "hwhost.sock"; }

    // Starts the owner; true once it serves, false when it ended first (its log says why).
    bool start(const fs::path& errors) {
        pid_ = fork();
        if (pid_ == 0) {
            setenv("SYSMON_MACHINE", machine_.dir().c_str(), 1);
            int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, STDERR_FILENO);
            execl(HWHOST_EXE, HWHOST_EXE, "serve", "--config", config().c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 1000; ++i) {
            if (readFile(errors).find("serving") != std::string::npos) return true;
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    pid_t pid_ = -1;
};

// A member of the group the machine folder is shared with swaps the socket's name for a symlink to
// a file of its choice, again and again, while the owner starts: the file is never changed.
TEST_F(HostOwnerProcess, StartUpsRacedBySymlinkSwapsChangeNoFile) {
    prepare(std::string("socket-group = ") + ::getgrgid(::getegid())->gr_name + "\n");
    ::chmod(machine_.dir().c_str(), 02770); // as machine.group leaves it: no sticky bit
    fs::path victim = machine_.dir() / "victim";
    writeFile(victim, "precious\n");
    ::chmod(victim.c_str(), 0600);
    // Root can give the file another group, so that a chown to the socket's would show too.
    if (::geteuid() == 0) [[maybe_unused]]
        int r = ::chown(victim.c_str(), static_cast<uid_t>(-1), 65534);
    const FileState before = stateOf(victim);
    const fs::path swap = machine_.dir() / "swap";

    int served = 0;
    for (int run = 0; run < 20; ++run) {
        fs::path errors = machine_.dir() / ("hwhost-" + std::to_string(run) + ".log");
        std::atomic<bool> racing{true};
        std::thread racer([&] {
            // The name is a symlink nearly all the time, and is one again right after the owner's
            // socket took its place; now and then it is gone for a moment.
            for (unsigned k = 0; racing; ++k) {
                ::symlink(victim.c_str(), swap.c_str());
                ::rename(swap.c_str(), socket().c_str());
                if (k % 16 == 15) ::unlink(socket().c_str());
            }
        });
        bool serving = start(errors);
        racing = false;
        racer.join();
        served += serving;
        stop();
        EXPECT_EQ(stateOf(victim), before) << "run " << run << ": " << readFile(errors);
        ::unlink(socket().c_str());
    }
    EXPECT_EQ(served, 20);
}

// Runs `body` in a child process as another user and group; its exit code.
int asUser(uid_t uid, gid_t gid, const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) _exit(100);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Through the real socket, the platform's own client and hwhost's own command: the kernel names
// the peer, a refused request is ERROR_ACCESS_DENIED to the program that sent it, and a user
// outside the socket's group is told "permission denied" with the group that may.
TEST_F(HostOwnerProcess, ThePeerTheKernelNamesIsWhoIsJudged) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    const gid_t nogroup = 65534;
    prepare("socket-group = " + std::to_string(nogroup) + "\nact-user = 12347\n");
    // The machine shared with the group, as a site sets it up.
    platform::machineSettings(); // read while it can be: the children cannot read machine.conf
    std::ofstream(machine_.dir() / "machine.conf", std::ios::app) << "machine.group = " << nogroup << "\n";
    ::chown(machine_.dir().c_str(), 0, nogroup);
    ASSERT_TRUE(start(machine_.dir() / "hwhost.log")) << readFile(machine_.dir() / "hwhost.log");

    // The members of the socket's group read; only act-user acts; a refusal is the driver's answer.
    auto session = [](bool mayAct) {
        HANDLE h = CreateFileA("\\\\.\\Hwsentry", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                               nullptr);
        if (h == INVALID_HANDLE_VALUE) return 10;
        BYTE volts[7] = {}, dout[2] = {2, 1};
        DWORD got = 0;
        if (!DeviceIoControl(h, GetCurrentVolt, nullptr, 0, volts, sizeof volts, &got, nullptr)) return 11;
        bool acted = DeviceIoControl(h, SetDOut, dout, sizeof dout, nullptr, 0, &got, nullptr);
        if (acted != mayAct) return 12;
        if (!acted && GetLastError() != ERROR_ACCESS_DENIED) return 13;
        CloseHandle(h);
        std::string error;
        auto reply = board::sendControl(platform::hostSocketPath(), {{"cmd", "shutdown"}}, error);
        if (!reply || reply->value("ok", true) || reply->value("code", 0) != ERROR_ACCESS_DENIED) return 14;
        return 0;
    };
    EXPECT_EQ(asUser(12346, nogroup, [&] { return session(false); }), 0);
    EXPECT_EQ(gpio("DOUT1"), "0\n");
    EXPECT_EQ(asUser(12347, nogroup, [&] { return session(true); }), 0);
    EXPECT_EQ(gpio("DOUT1"), "1\n");
    EXPECT_EQ(waitpid(pid_, nullptr, WNOHANG), 0) << "the owner still serves";

    // Anyone else cannot connect, and hwhost status says why.
    const fs::path out = fs::temp_directory_path() / ("hwhost-status-" + std::to_string(::getpid()));
    writeFile(out, "");
    ::chmod(out.c_str(), 0666);
    int outsider = asUser(12345, 12345, [&] {
        int fd = ::open(out.c_str(), O_WRONLY | O_TRUNC);
        if (fd < 0) return 20;
        dup2(fd, STDERR_FILENO);
        execl(HWHOST_EXE, HWHOST_EXE, "--machine", machine_.dir().c_str(), "status",
              static_cast<char*>(nullptr));
        return 21;
    });
    // In a clone under a 0700 home another user cannot run the build's hwhost at all.
    if (outsider == 21) GTEST_SKIP() << "another user cannot run " << HWHOST_EXE << " from this folder";
    EXPECT_EQ(outsider, 1);
    EXPECT_EQ(readFile(out), "hwhost: permission denied: " + socket().string() +
                                 " (open to the group nogroup: a member of that group may connect)\n");
    fs::remove(out);
}

} // namespace
} // namespace hwhost::testing
