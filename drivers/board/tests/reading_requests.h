// Every request of the monitoring driver that only reads, over its channels (one past each end
// too) and reply sizes (too small, exact, larger): the cases on which an answer of the readings
// page must be the request's, byte for byte.
#pragma once

#include "requests.h"
#include "session.h"

#include <protocols/hwsentry.h>

#include <string>
#include <vector>

namespace board::testing {

struct ReadingRequest {
    std::uint32_t code;
    Bytes in;
    std::uint32_t outSize;
    std::string name;
};

inline std::vector<ReadingRequest> readingRequests() {
    std::vector<ReadingRequest> cases;
    for (const hwsentry::Operation& o : hwsentry::kOperations) {
        if (actsOnHardware(o.code, {})) continue;
        std::vector<Bytes> ins;
        if (o.in == 0) ins = {{}, {7}}; // a byte the driver does not read changes nothing
        for (std::uint8_t channel = 0; o.in == 1 && channel <= 6; ++channel)
            ins.push_back({channel});
        std::vector<std::uint32_t> sizes{o.out, o.out + 4};
        if (o.out > 0) sizes.push_back(o.out - 1);
        for (const Bytes& in : ins)
            for (std::uint32_t size : sizes)
                cases.push_back({o.code, in, size,
                                 std::string(o.name) + (in.empty() ? "" : " " + std::to_string(in[0])) +
                                     " into " + std::to_string(size)});
    }
    return cases;
}

} // namespace board::testing
