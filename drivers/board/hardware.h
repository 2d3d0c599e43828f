// Where a board's readings come from and where its outputs go when a host's kernel serves them.
// Without one the model's own state is the hardware (the simulator). The model calls it on the
// serving thread, before it changes its own state, so a refusal leaves the board as it was.
#pragma once

#include "board.h"

#include <cstdint>

namespace board {

class Model;

enum class Readings { Voltages, Fans, Temperatures, Inputs };

class Hardware {
public:
    virtual ~Hardware() = default;

    // Brings the readings of one kind in the model's board up to date (inputs through
    // Model::setInput, so that they latch). A nonzero Win32 error fails the request that asked
    // for them; the model's comparison with the limits goes on with what it has.
    virtual std::uint32_t read(Model& model, Readings what) = 0;
    // channel 1..4 the digital outputs, 5 the RAS error output (the LED).
    virtual std::uint32_t setOutput(int channel, bool level) = 0;
    // Arms the watchdog with `seconds`, or keeps it alive when it already runs with them;
    // `applied` receives the timeout the device really took, which the board then counts.
    virtual std::uint32_t armWatchdog(int seconds, int& applied) = 0;
    virtual std::uint32_t stopWatchdog() = 0;
    // A frequency of 0 silences the buzzer.
    virtual std::uint32_t tone(int frequency) = 0;
};

} // namespace board
