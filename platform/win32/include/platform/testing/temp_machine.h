// A fresh machine in a temporary folder for one test, with a virtual clock and optional recording device.
#pragma once

#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/testing/recording_device.h"

#include <filesystem>
#include <memory>
#include <string>

namespace platform::testing {

class TempMachine {
public:
    // `settings` replaces the default machine.conf when not empty.
    explicit TempMachine(const std::string& settings = "");
    ~TempMachine();
    TempMachine(const TempMachine&) = delete;
    TempMachine& operator=(const TempMachine&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    void writeSettings(const std::string& text);

    // Switches the process to a virtual clock (kept until destruction) and returns it.
    VirtualClock& useVirtualClock();
    // Routes every device of this process to a recording device and returns it.
    RecordingDevice& useRecordingDevice();

private:
    std::filesystem::path dir_;
    std::shared_ptr<VirtualClock> clock_;
    std::shared_ptr<RecordingDevice> device_;
};

} // namespace platform::testing
