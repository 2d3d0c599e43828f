// A device client that speaks the frame protocol by hand, one request one round trip: what a
// request answers, to set beside what the platform's client answers, and the descriptor the
// server hands over with the Open reply.
#pragma once

#include "platform/frame.h"
#include "platform/unique_fd.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform::testing {

class RawDevice {
public:
    struct Answer {
        std::uint32_t error = 0;
        std::vector<std::uint8_t> reply;
        bool operator==(const Answer&) const = default;
    };

    // Connects to the server at `socket` and opens `name`; `opened` is the Open reply's error, or
    // ERROR_DEVICE_NOT_CONNECTED when no server answered.
    RawDevice(const std::filesystem::path& socket, const std::string& name);
    std::uint32_t opened() const { return opened_; }
    // The descriptor that came with the Open reply (the readings page), empty without one.
    UniqueFd& passed() { return passed_; }
    Answer request(std::uint32_t code, const std::vector<std::uint8_t>& in, std::uint32_t outSize);
    // Any frame and its reply, as they stand.
    frame::Status exchange(const frame::Frame& request, frame::Frame& reply);

private:
    UniqueFd fd_;
    UniqueFd passed_;
    std::uint32_t opened_;
};

} // namespace platform::testing
