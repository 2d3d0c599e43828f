// A device provider for unit tests: records every call and plays scripted replies.
#pragma once

#include "platform/devices.h"

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::testing {

struct RecordedCall {
    std::string device;      // device name without "\\.\"
    DWORD code = 0;          // control code
    std::vector<BYTE> request;
    DWORD replySize = 0;     // the caller's reply buffer size
};

struct ScriptedReply {
    DWORD error = ERROR_SUCCESS;
    std::vector<BYTE> reply;
};

class RecordingDevice final : public DeviceProvider {
public:
    // Devices that can be opened; by default none, so CreateFileA fails with ERROR_FILE_NOT_FOUND.
    void addDevice(const std::string& name);
    void removeDevice(const std::string& name);
    // Queues replies for a control code of a device ("" for any device); consumed in order.
    void queue(DWORD code, ScriptedReply reply, const std::string& device = "");
    // A run of `count` ERROR_BUSY replies before whatever is queued next.
    void queueBusy(DWORD code, int count, const std::string& device = "");
    // The reply given when nothing is queued for the code (default: success with zero bytes).
    void setDefault(DWORD code, ScriptedReply reply, const std::string& device = "");

    std::vector<RecordedCall> calls() const;
    std::vector<std::string> opens() const;
    void clear();

    std::unique_ptr<DeviceConnection> open(const std::string& name, DWORD& error) override;
    IoctlResult handle(const std::string& device, DWORD code, const BYTE* in, DWORD inSize, DWORD outSize);

private:
    using Key = std::pair<std::string, DWORD>;
    mutable std::mutex mutex_;
    std::vector<std::string> devices_;
    std::map<Key, std::deque<ScriptedReply>> queued_;
    std::map<Key, ScriptedReply> defaults_;
    std::vector<RecordedCall> calls_;
    std::vector<std::string> opens_;
};

} // namespace platform::testing
