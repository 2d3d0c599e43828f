/*
 * Plays scripted devices: opens succeed for registered names, and ioctls are answered from queued
 * or default replies. Each connection forwards to handle() of the one RecordingDevice, which logs
 * the call before choosing its reply. Devices, scripts and logs share mutex_.
 */
#include "platform/testing/recording_device.h"

#include <algorithm>

namespace platform::testing {
namespace {

// Keeps only a reference to its owner, so the RecordingDevice must outlive its connections.
class RecordingConnection final : public DeviceConnection {
public:
    RecordingConnection(RecordingDevice& owner, std::string name) : owner_(owner), name_(std::move(name)) {}
    IoctlResult ioctl(DWORD code, const BYTE* in, DWORD inSize, DWORD outSize) override {
        return owner_.handle(name_, code, in, inSize, outSize);
    }

private:
    RecordingDevice& owner_;
    std::string name_;
};

} // namespace

void RecordingDevice::addDevice(const std::string& name) {
    std::lock_guard lock(mutex_);
    devices_.push_back(name);
}

// Drops every entry of that name, but only later opens fail; handle() still answers connections
// already open.
void RecordingDevice::removeDevice(const std::string& name) {
    std::lock_guard lock(mutex_);
    devices_.erase(std::remove(devices_.begin(), devices_.end(), name), devices_.end());
}

void RecordingDevice::queue(DWORD code, ScriptedReply reply, const std::string& device) {
    std::lock_guard lock(mutex_);
    queued_[{device, code}].push_back(std::move(reply));
}

// A count of 3 makes the next three matching calls busy, after replies queued earlier; zero queues
// nothing.
void RecordingDevice::queueBusy(DWORD code, int count, const std::string& device) {
    std::lock_guard lock(mutex_);
    auto& q = queued_[{device, code}];
    for (int i = 0; i < count; ++i) q.push_back({ERROR_BUSY, {}});
}

void RecordingDevice::setDefault(DWORD code, ScriptedReply reply, const std::string& device) {
    std::lock_guard lock(mutex_);
    defaults_[{device, code}] = std::move(reply);
}

std::vector<RecordedCall> RecordingDevice::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> RecordingDevice::opens() const {
    std::lock_guard lock(mutex_);
    return opens_;
}

// Forgets the logs only; devices, queued replies and defaults stay.
void RecordingDevice::clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
    opens_.clear();
}

std::unique_ptr<DeviceConnection> RecordingDevice::open(const std::string& name, DWORD& error) {
    std::lock_guard lock(mutex_);
    // Logged before the lookup, so failed opens are recorded too.
    opens_.push_back(name);
    if (std::find(devices_.begin(), devices_.end(), name) == devices_.end()) {
        error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    return std::make_unique<RecordingConnection>(*this, name);
}

IoctlResult RecordingDevice::handle(const std::string& device, DWORD code, const BYTE* in, DWORD inSize,
                                    DWORD outSize) {
    std::lock_guard lock(mutex_);
    calls_.push_back({device, code, std::vector<BYTE>(in, in + inSize), outSize});
    ScriptedReply reply;
    bool found = false;
    // The device's own queue goes before the one under the empty name, which serves any device.
    // Both queues go before any default, and a queued reply is used once.
    for (const std::string& key : {device, std::string()}) {
        auto q = queued_.find({key, code});
        if (q != queued_.end() && !q->second.empty()) {
            reply = std::move(q->second.front());
            q->second.pop_front();
            found = true;
            break;
        }
    }
    if (!found) {
        for (const std::string& key : {device, std::string()}) {
            auto d = defaults_.find({key, code});
            if (d != defaults_.end()) {
                reply = d->second;
                break;
            }
        }
    }
    IoctlResult result{reply.error, std::move(reply.reply)};
    // A 10-byte reply to a call with outSize 4 is cut to 4 bytes, and its error code stays as
    // scripted.
    if (result.reply.size() > outSize) result.reply.resize(outSize);
    return result;
}

} // namespace platform::testing
