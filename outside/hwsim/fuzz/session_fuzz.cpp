// Whatever a client sends, the daemon's session answers or drops the connection; it never crashes,
// and the board stays servable for the next client.
#include "control.h"
#include "session.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static hwsim::Simulator sim;
    static hwsim::Control control(sim);
    // Split the input at its first byte so that frames arrive in pieces, as a stream delivers them.
    std::size_t split = size ? data[0] % (size + 1) : 0;
    hwsim::Session session(sim, control);
    std::vector<std::uint8_t> out;
    if (session.feed(data, split, out)) session.feed(data + split, size - split, out);
    // The next client must still be served.
    hwsim::Session next(sim, control);
    static const std::uint8_t probe[] = {'H', 'W', 'S', 'F', 1, 0, 1, 0, 8, 0, 0, 0, 'H', 'w', 's', 'e', 'n', 't', 'r', 'y'};
    out.clear();
    next.feed(probe, sizeof probe, out);
    if (out.size() < 16) __builtin_trap();
    return 0;
}
