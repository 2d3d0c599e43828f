// The monitoring driver "\\.\Hwsentry": version, setup, sensors, watchdog, I/O, masks, events, buzzer.
#include "codes.h"
#include "devices.h"
#include "units.h"

#include <windows.h>

#include <algorithm>
#include <array>

namespace board {
namespace {

// Bit positions of the items in the setup and event bitmaps: {byte, mask}.
constexpr std::array<std::pair<int, std::uint8_t>, kSensorCount> kSetupBits = {{
    {0, 0x04}, {0, 0x08}, {0, 0x10}, {0, 0x20}, {0, 0x01}, {0, 0x02}, {1, 0x01}, {1, 0x02}, {1, 0x08}, {1, 0x10},
}};
// The index is the item number, which is also its bit in Board::events. The layout matches the
// setup bitmap only for items 0 to 7: item 8 is byte 1, mask 0x08 in the setup but byte 2, mask
// 0x01 here.
constexpr std::array<std::pair<int, std::uint8_t>, 16> kEventBits = {{
    {0, 0x04}, {0, 0x08}, {0, 0x10}, {0, 0x20}, {0, 0x01}, {0, 0x02}, {1, 0x01}, {1, 0x02},
    {2, 0x01}, {2, 0x02}, {3, 0x01}, {3, 0x02}, {3, 0x04}, {3, 0x08}, {3, 0x10}, {4, 0x80},
}};
// Order of the voltage items in the limit and reading replies.
constexpr int kVoltOrder[6] = {4, 5, 0, 1, 2, 3};

// Bytes above 1 are refused, since assigning them to a bool would silently turn them into true.
bool isFlag(std::uint8_t v) { return v <= 1; }

} // namespace

std::string driverOperationName(std::uint32_t code) {
    const auto* o = hwsentry::find(code);
    return o ? std::string(o->name) : std::string();
}

namespace {

std::string rawText(int item, int raw) { return unitText(sensorInfo(item).quantity, toUnits(item, raw)); }

// "+12V +11.977 V, -12V -11.962 V": each item with its value; `prefix` goes before the value.
std::string readings(std::initializer_list<std::pair<int, int>> itemRaw, const char* prefix = "") {
    std::string text;
    for (auto [item, raw] : itemRaw)
        text.append(text.empty() ? "" : ", ").append(sensorInfo(item).label).append(" ").append(prefix).append(rawText(item, raw));
    return text;
}

// The items whose bits are `set` (or clear) in a bitmap of the setup or event layout; "none" when none is.
template <std::size_t N>
std::string itemsOf(const Bytes& b, const std::array<std::pair<int, std::uint8_t>, N>& bits, bool set = true) {
    std::string text;
    for (std::size_t i = 0; i < N; ++i) {
        auto [at, mask] = bits[i];
        bool on = static_cast<std::size_t>(at) < b.size() && (b[static_cast<std::size_t>(at)] & mask);
        if (on != set) continue;
        int item = static_cast<int>(i);
        text.append(text.empty() ? "" : ", ").append(std::to_string(item)).append(" (").append(eventItemName(item)).append(")");
    }
    return text.empty() ? "none" : text;
}

// Channels count from 1; hwsim show and the scenarios name the inputs and outputs from 0.
std::string channelName(const char* prefix, std::uint8_t channel) { return prefix + std::to_string(channel - 1); }

// A one-byte answer of 1 or 0 in words; nothing when there is no answer.
std::string either(const Bytes& out, const char* one, const char* zero) { return out.empty() ? "" : out[0] ? one : zero; }

} // namespace

Essentials describeDriverRequest(std::uint32_t code, const Bytes& in, const Bytes& out) {
    auto at = [](const Bytes& b, std::size_t i) -> int { return i < b.size() ? b[i] : 0; };
    auto word = [&](const Bytes& b, std::size_t i) { return at(b, i) | (at(b, i + 1) << 8); };
    const std::uint8_t channel = static_cast<std::uint8_t>(at(in, 0));
    const std::string flag = std::to_string(at(in, 1));
    const std::string answer = out.empty() ? "" : std::to_string(out[0]);
    Essentials e;
    switch (code) {
    case op::GetDrvVersion:
    case op::GetDrvVersionEx:
        for (std::size_t i = 0; i < out.size(); ++i) e.reply.append(i ? "." : "").append(std::to_string(out[i]));
        break;
    case op::GetMonitorSetup:
        if (out.size() >= 2) e.reply = "not monitored " + itemsOf(out, kSetupBits, false);
        break;
    case op::GetVoltParam:
        // Upper and lower limit of each voltage: "+3.3V +2.976 V..+3.632 V".
        for (std::size_t k = 0; k < 6 && 2 * k + 1 < out.size(); ++k)
            e.reply.append(k ? ", " : "")
                .append(readings({{kVoltOrder[k], out[2 * k + 1]}}))
                .append("..")
                .append(rawText(kVoltOrder[k], out[2 * k]));
        break;
    case op::GetCurrentVolt:
        for (std::size_t k = 0; k < 6 && k < out.size(); ++k)
            e.reply.append(k ? ", " : "").append(readings({{kVoltOrder[k], out[k]}}));
        break;
    case op::GetFanParam:
        if (out.size() >= 4) e.reply = readings({{6, word(out, 0)}, {7, word(out, 2)}}, "min ");
        break;
    case op::GetCurrentFan:
        if (out.size() >= 4) e.reply = readings({{6, word(out, 0)}, {7, word(out, 2)}});
        break;
    case op::GetTempParam:
        if (out.size() >= 3) e.reply = readings({{8, out[0]}, {9, out[2]}}, "max ");
        break;
    case op::GetCurrentTemp:
        if (out.size() >= 2) e.reply = readings({{8, out[0]}, {9, out[1]}});
        break;
    case op::SetWdtCounter: e.request = std::to_string(at(in, 0)) + " s"; break;
    case op::GetWdtCounter: e.reply = answer.empty() ? "" : answer + " s left"; break;
    case op::SetWdtDOutMask: e.request = channelName("DOUT", channel) + " mask " + flag; break;
    case op::GetWdtDOutMask:
        e.request = channelName("DOUT", channel);
        e.reply = answer;
        break;
    case op::GetWdtStatus: e.reply = either(out, "running", "stopped"); break;
    case op::GetWdtTimeout: e.reply = either(out, "timed out", "no timeout"); break;
    case op::SetWdtResetMask:
    case op::SetResetMask:
    case op::SetIdeErr: e.request = std::to_string(at(in, 0)); break;
    case op::GetWdtResetMask:
    case op::GetResetMask: e.reply = answer; break;
    case op::SetDOut: e.request = channelName("DOUT", channel) + (at(in, 1) ? " on" : " off"); break;
    case op::GetDOut:
        e.request = channelName("DOUT", channel);
        e.reply = either(out, "on", "off");
        break;
    case op::SetRasErrOut: e.request = std::string("LED") + (at(in, 1) ? " on" : " off"); break;
    case op::GetRasErrOut:
        e.request = "LED";
        e.reply = either(out, "on", "off");
        break;
    case op::GetDIn:
    case op::GetDInMask:
        e.request = channelName("DIN", channel);
        e.reply = answer;
        break;
    case op::ClearDIn: e.request = channelName("DIN", channel); break;
    case op::SetDInMask: e.request = channelName("DIN", channel) + " mask " + flag; break;
    case op::GetEvent: e.reply = out.empty() ? "" : "latched " + itemsOf(out, kEventBits); break;
    case op::ClearEvent: e.request = itemsOf(in, kEventBits); break;
    case op::StartInsideBuzzer:
        e.request = std::to_string(word(in, 0)) + " Hz, " + std::to_string(word(in, 2)) + " ms";
        break;
    case op::ChkInsideBuzzer: e.reply = either(out, "sounding", "silent"); break;
    }
    return e;
}

Reply driverRequest(Model& sim, std::uint32_t code, const Bytes& in, std::uint32_t outSize,
                    bool readHardware) {
    const hwsentry::Operation* op = hwsentry::find(code);
    Reply r;
    if (!op) {
        r.error = ERROR_INVALID_FUNCTION;
        return r;
    }
    r.operation = op->name;
    if (in.size() < op->in || outSize < op->out) {
        r.error = ERROR_INVALID_PARAMETER;
        return r;
    }
    Board& b = sim.board();
    Bytes out(op->out, 0);
    auto invalid = [&r] {
        r.error = ERROR_INVALID_PARAMETER;
        return r;
    };
    auto sensor = [&b](int item) -> const Sensor& { return b.sensors[static_cast<std::size_t>(item)]; };
    const int channel = in.empty() ? 0 : in[0];
    const std::uint8_t value = in.size() > 1 ? in[1] : 0;

    int watchdogSeconds = in.empty() ? 0 : in[0];
    // A host's hardware is asked first: readings it cannot give and outputs it cannot switch fail
    // the request and leave the board as it was.
    if (Hardware* hw = readHardware ? sim.hardware() : nullptr) {
        std::uint32_t error = 0;
        switch (code) {
        case op::GetCurrentVolt: error = hw->read(sim, Readings::Voltages); break;
        case op::GetCurrentFan: error = hw->read(sim, Readings::Fans); break;
        case op::GetCurrentTemp: error = hw->read(sim, Readings::Temperatures); break;
        case op::GetDIn:
            if (channel >= 1 && channel <= 5) error = hw->read(sim, Readings::Inputs);
            break;
        case op::SetWdtCounter:
            if (in[0] != 0) {
                error = hw->armWatchdog(in[0], watchdogSeconds);
                watchdogSeconds = std::clamp(watchdogSeconds, 1, 255);
            }
            break;
        case op::StartWdt:
        case op::RestartWdt:
            if (b.watchdog.count > 0 && (code == op::RestartWdt || !b.watchdog.running))
                error = hw->armWatchdog(b.watchdog.count, watchdogSeconds);
            break;
        case op::StopWdt: error = hw->stopWatchdog(); break;
        case op::SetDOut:
            if (channel >= 1 && channel <= 4 && isFlag(value)) error = hw->setOutput(channel, value);
            break;
        case op::SetRasErrOut:
            if (channel == 5 && isFlag(value)) error = hw->setOutput(5, value);
            break;
        case op::StartInsideBuzzer: error = hw->tone(in[0] | (in[1] << 8)); break;
        case op::StopInsideBuzzer: error = hw->tone(0); break;
        }
        if (error) {
            r.error = error;
            return r;
        }
    }

    switch (code) {
    case op::GetDrvVersion:
    case op::GetDrvVersionEx:
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(b.version[i]);
        break;
    case op::GetMonitorSetup:
        for (int i = 0; i < kSensorCount; ++i)
            if (sensor(i).monitored) out[static_cast<std::size_t>(kSetupBits[static_cast<std::size_t>(i)].first)] |= kSetupBits[static_cast<std::size_t>(i)].second;
        break;
    case op::GetVoltParam:
        for (std::size_t k = 0; k < 6; ++k) {
            out[2 * k] = static_cast<std::uint8_t>(sensor(kVoltOrder[k]).upper);
            out[2 * k + 1] = static_cast<std::uint8_t>(sensor(kVoltOrder[k]).lower);
        }
        break;
    case op::GetCurrentVolt:
        for (std::size_t k = 0; k < 6; ++k) out[k] = static_cast<std::uint8_t>(sensor(kVoltOrder[k]).raw);
        break;
    case op::GetFanParam:
        putU16(out, 0, static_cast<std::uint32_t>(sensor(6).lower));
        putU16(out, 2, static_cast<std::uint32_t>(sensor(7).lower));
        break;
    case op::GetCurrentFan:
        putU16(out, 0, static_cast<std::uint32_t>(sensor(6).raw));
        putU16(out, 2, static_cast<std::uint32_t>(sensor(7).raw));
        break;
    case op::GetTempParam:
        out[0] = static_cast<std::uint8_t>(sensor(8).upper);
        out[2] = static_cast<std::uint8_t>(sensor(9).upper);
        break;
    case op::GetCurrentTemp:
        out[0] = static_cast<std::uint8_t>(sensor(8).raw);
        out[1] = static_cast<std::uint8_t>(sensor(9).raw);
        break;
    case op::SetWdtCounter:
        if (in[0] == 0) return invalid();
        sim.setWatchdogCount(watchdogSeconds);
        break;
    case op::GetWdtCounter:
        out[0] = static_cast<std::uint8_t>(sim.watchdogRemaining());
        break;
    case op::SetWdtDOutMask:
        if (channel < 1 || channel > 4 || !isFlag(value)) return invalid();
        b.watchdog.doutMask[static_cast<std::size_t>(channel - 1)] = value;
        break;
    case op::GetWdtDOutMask:
        if (channel < 1 || channel > 4) return invalid();
        out[0] = b.watchdog.doutMask[static_cast<std::size_t>(channel - 1)];
        break;
    case op::StartWdt:
        sim.startWatchdog();
        break;
    case op::StopWdt:
        sim.stopWatchdog();
        break;
    case op::RestartWdt:
        sim.restartWatchdog();
        break;
    case op::GetWdtStatus:
        out[0] = b.watchdog.running;
        break;
    case op::GetWdtTimeout:
        out[0] = b.watchdog.timeout;
        break;
    case op::ClearWdtTimeout:
        b.watchdog.timeout = false;
        break;
    case op::SetWdtResetMask:
        if (!isFlag(in[0])) return invalid();
        b.watchdog.resetMask = in[0];
        break;
    case op::GetWdtResetMask:
        out[0] = b.watchdog.resetMask;
        break;
    case op::SetDOut:
        if (channel < 1 || channel > 4 || !isFlag(value)) return invalid();
        b.outputs[static_cast<std::size_t>(channel - 1)] = value;
        break;
    case op::GetDOut:
        if (channel < 1 || channel > 4) return invalid();
        out[0] = b.outputs[static_cast<std::size_t>(channel - 1)];
        break;
    case op::SetRasErrOut:
        if (channel != 5 || !isFlag(value)) return invalid();
        b.rasLed = value;
        break;
    case op::GetRasErrOut:
        if (channel != 5) return invalid();
        out[0] = b.rasLed;
        break;
    case op::GetDIn:
        if (channel < 1 || channel > 5) return invalid();
        out[0] = b.inputs[static_cast<std::size_t>(channel - 1)].level;
        break;
    case op::ClearDIn:
        if (channel < 1 || channel > 5) return invalid();
        b.inputs[static_cast<std::size_t>(channel - 1)].latched = false;
        break;
    case op::SetDInMask:
        if (channel < 1 || channel > 5 || !isFlag(value)) return invalid();
        b.inputs[static_cast<std::size_t>(channel - 1)].mask = value;
        break;
    case op::GetDInMask:
        if (channel < 1 || channel > 5) return invalid();
        out[0] = b.inputs[static_cast<std::size_t>(channel - 1)].mask;
        break;
    case op::SetResetMask:
        if (!isFlag(in[0])) return invalid();
        b.resetMask = in[0];
        break;
    case op::GetResetMask:
        out[0] = b.resetMask;
        break;
    case op::SetIdeErr:
        if (!isFlag(in[0])) return invalid();
        b.ideError = in[0];
        break;
    case op::GetEvent:
        for (std::size_t i = 0; i < kEventBits.size(); ++i)
            if (b.events & eventBit(static_cast<int>(i))) out[static_cast<std::size_t>(kEventBits[i].first)] |= kEventBits[i].second;
        break;
    case op::ClearEvent:
        // Every item whose bit is set is cleared; bits that name no item are ignored.
        for (std::size_t i = 0; i < kEventBits.size(); ++i)
            if (in[static_cast<std::size_t>(kEventBits[i].first)] & kEventBits[i].second) b.events &= ~eventBit(static_cast<int>(i));
        break;
    case op::StartInsideBuzzer:
        sim.startBuzzer(in[0] | (in[1] << 8), in[2] | (in[3] << 8));
        break;
    case op::StopInsideBuzzer:
        sim.stopBuzzer();
        break;
    case op::ChkInsideBuzzer:
        out[0] = sim.buzzerSounding();
        break;
    }
    r.bytes = std::move(out);
    return r;
}

} // namespace board
