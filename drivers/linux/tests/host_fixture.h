// An owner on a copy of a fixture tree, in a temporary machine with a virtual clock; device calls
// go to the recording stand-in, whose log and GPIO files the tests read.
#pragma once

#include "codes.h"
#include "devices.h"
#include "owner.h"
#include "socket_server.h"

#include "platform/machine.h"

#include "platform/testing/temp_machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace hwhost::testing {

namespace fs = std::filesystem;

inline fs::path fixtureTree(const std::string& name) { return fs::path(HWHOST_FIXTURES) / name; }

inline std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// The industrial board's mapping, as discovery writes it and a person completes it.
inline const char* kIndustrialDriver = R"(
v3_3 = hwmon it8728-isa-0a40 in1
v5 = hwmon it8728-isa-0a40 in3
v12 = hwmon it8728 "+12V"
vn12 = none
vcore = hwmon it8728-isa-0a40 in0
vit = hwmon it8728-isa-0a40 in5
fan_cpu = hwmon it8728-isa-0a40 fan1
fan_power = hwmon it8728-isa-0a40 fan2
temp_system = hwmon it8728-isa-0a40 temp1
temp_cpu = hwmon coretemp-isa-0000 "Package id 0"
din0 = gpio gpio_it87 DIN0
din1 = gpio gpio_it87 DIN1 active-low
dout0 = gpio gpio_it87 DOUT0
dout1 = gpio gpio_it87 DOUT1
dout2 = gpio gpio_it87 6 active-low
led = led sysmon:red:error
buzzer = pcspkr
watchdog = watchdog watchdog0
)";

class HostFixture : public ::testing::Test {
protected:
    HostFixture() : clock_(machine_.useVirtualClock()) {}

    // Copies the tree and starts the owner on it with `driver` as the [driver] section.
    void start(const std::string& tree = "industrial", const std::string& driver = kIndustrialDriver,
               const std::string& host = "") {
        fs::copy(fixtureTree(tree), root(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::create_directories(root() / "dev");
        owner_ = std::make_unique<Owner>(ConfigFile::parse(mapping(driver, host), "hwhost.conf"),
                                         recordingDevices(recordDir().string()), [this](const std::string& line) {
                                             std::lock_guard lock(logMutex_);
                                             log_.push_back(line);
                                         });
    }

    std::string mapping(const std::string& driver, const std::string& host = "") const {
        return "[host]\nsysfs = " + (root() / "sys").string() + "\ndev = " + (root() / "dev").string() +
               "\netc = " + (root() / "etc").string() + "\nproc = " + (root() / "proc").string() + "\n" + host +
               "\n[driver]\n" + driver;
    }

    fs::path root() const { return machine_.dir() / "host"; }
    fs::path recordDir() const { return machine_.dir() / "record"; }
    fs::path hwmon(const std::string& n, const std::string& file) const { return root() / "sys/class/hwmon" / n / file; }
    std::string calls() const { return readFile(recordDir() / "calls.log"); }
    std::string gpio(const std::string& line) const { return readFile(recordDir() / "gpio/gpio_it87" / line); }

    board::Reply driver(std::uint32_t code, board::Bytes in = {}, std::uint32_t outSize = 16) {
        return board::serveRequest(owner_->model(), "Hwsentry", code, in, outSize);
    }
    // Lets time pass as the daemon's loop does.
    void pass(std::int64_t ms) {
        clock_.advance(ms);
        owner_->model().update();
    }
    void clearLog() {
        std::lock_guard lock(logMutex_);
        log_.clear();
    }
    std::vector<std::string> log() {
        std::lock_guard lock(logMutex_);
        return log_;
    }
    // The lines of the log that mention `text`.
    std::vector<std::string> logWith(const std::string& text) {
        std::vector<std::string> out;
        for (const auto& l : log())
            if (l.find(text) != std::string::npos) out.push_back(l);
        return out;
    }

    platform::testing::TempMachine machine_{platform::MachineSettings::defaultText() + "\ndevice.Hwsentry = linux\n"};
    platform::VirtualClock& clock_;
    std::unique_ptr<Owner> owner_;
    std::mutex logMutex_;
    std::vector<std::string> log_;
};

// The same owner served on the machine's socket from a thread of this process.
class ServedHostFixture : public HostFixture {
protected:
    ~ServedHostFixture() override {
        if (server_) {
            server_->stop();
            thread_.join();
        }
    }
    void serve() {
        control_ = std::make_unique<OwnerControl>(*owner_);
        server_ = std::make_unique<board::SocketServer>(owner_->model(), *control_);
        std::string error;
        ASSERT_TRUE(server_->listen(platform::hostSocketPath(), error)) << error;
        thread_ = std::thread([this] { server_->run(); });
    }

    std::unique_ptr<OwnerControl> control_;
    std::unique_ptr<board::SocketServer> server_;
    std::thread thread_;
};

} // namespace hwhost::testing
