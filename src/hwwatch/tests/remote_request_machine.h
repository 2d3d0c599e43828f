// A machine for the remote request tests: the monitoring driver on a recording device, the
// "NETRAS" switches, and the request log kept inside the machine.
#pragma once

#include "remote_request.h"
#include "remote_settings.h"
#include "remote_status_image.h"

#include "platform/testing/temp_machine.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <protocols/hwsentry.h>
#include <string>

namespace request_test {

constexpr DWORD kSetDOut = hwsentry::SetDOut;

class RequestMachine {
public:
    explicit RequestMachine(const std::string& settings = "")
        : machine_(settings), device_(machine_.useRecordingDevice()), log_(machine_.dir() / "REQUEST.LOG") {
        device_.addDevice("Hwsentry");
        io_.GetDrvHandle();
        request_.SetLogName(log_.c_str());
        for (int item : {NETRAS_DOUT, NETRAS_LED, NETRAS_RESET}) SetSetting("NETRAS", item, "1");
        SetSetting("NETRAS", NETRAS_NOLOG, "0");
        // The tests that flood set their limits.
        SetSetting("NETRAS", NETRAS_POWER_INTERVAL, "0");
        SetSetting("NETRAS", NETRAS_POWER_LIMIT, "0");
    }
    ~RequestMachine() { io_.CloseDrvHandle(); }

    std::string ReadLog() const {
        std::ifstream in(log_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void WriteLog(const std::string& bytes) const { std::ofstream(log_, std::ios::binary) << bytes; }
    // Temporary files left beside the log, or in the machine's temporary folder.
    int TempFiles() const {
        int n = 0;
        for (const auto& dir : {log_.parent_path(), machine_.dir() / "tmp"}) {
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(dir, ec))
                n += e.path().extension() == ".tmp" || dir.filename() == "tmp";
        }
        return n;
    }

    platform::testing::TempMachine machine_;
    platform::testing::RecordingDevice& device_;
    std::filesystem::path log_;
    CQMX_Ioctl io_;
    CRemoteRequest request_;
};

} // namespace request_test
