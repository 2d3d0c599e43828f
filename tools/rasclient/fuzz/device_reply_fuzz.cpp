// A box's answer to a Remote RAS request, as the exporter's probes and rasclient decode it: the
// first bytes choose the request, the rest is the datagram the box sent back.
#include "protocol.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace rasclient;
    if (size < 4) return 0;
    static constexpr int kSubcommands[] = {5, 6, 13};
    static constexpr Access kAccess[] = {Access::Bits, Access::Words, Access::DoubleWords};
    DeviceRequest r;
    r.subcommand = kSubcommands[data[0] % 3];
    r.access = kAccess[data[1] % 3];
    r.count = 1u + (static_cast<unsigned>(data[2]) | static_cast<unsigned>(data[3] & 0x7F) << 8);
    Bytes reply(data + 4, data + size);
    // Half the inputs get a consistent frame (type, lengths) so that the block behind it is explored.
    if ((data[3] & 0x80) && reply.size() >= 40) {
        auto length = static_cast<std::uint32_t>(reply.size());
        reply[0] = 0x62;
        for (int i = 0; i < 4; ++i) {
            reply[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((length - 8) >> (8 * (3 - i)));
            reply[32 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((length - 32) >> (8 * i));
        }
        reply[8] = 7;
    }

    if (auto parsed = parseDeviceReply(r, reply)) {
        // What a probe relies on: never more elements than it asked for, each within its width.
        if (parsed->done > r.count) __builtin_trap();
        std::size_t elements = r.access == Access::DoubleWords ? parsed->done / 2 : parsed->done;
        if (r.subcommand == 5 && parsed->values.size() != elements) __builtin_trap();
        if (r.subcommand != 5 && !parsed->values.empty()) __builtin_trap();
        for (std::uint32_t v : parsed->values)
            if ((r.access == Access::Bits && v > 1) || (r.access == Access::Words && v > 0xFFFF)) __builtin_trap();
    }
    if (auto address = parseFindReply(reply))
        if (address->size() > 15) __builtin_trap();
    return 0;
}
