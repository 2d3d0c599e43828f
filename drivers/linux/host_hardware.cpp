/*
 * Serves the board model from the host's hardware: hwmon channels for voltages, fans and
 * temperatures, GPIO lines for inputs and outputs, an LED, a watchdog and a buzzer. start must run
 * before read, since it fills the sensor list and requests the lines. A reading travels from the
 * reader's raw integer through toItemUnits, which applies the compute, to the raw count stored in
 * the board. resolve ties a sensor to its chip, and read calls it again when that chip is gone or
 * its folder has changed.
 */
#include "host_hardware.h"

#include "model.h"
#include "sysfs.h"
#include "units.h"

#include "platform/clock.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hwhost {
namespace {

// A chip that is gone is looked for again at most this often.
constexpr std::int64_t kResolveEveryMs = 5000;
// A monitoring pass asks for the same readings several times within a few milliseconds.
constexpr int kFreshMs = 500;

ChannelKind kindOf(int item) {
    switch (board::sensorInfo(item).quantity) {
    case board::Quantity::Voltage: return ChannelKind::Voltage;
    case board::Quantity::Fan: return ChannelKind::Fan;
    case board::Quantity::Temperature: return ChannelKind::Temperature;
    }
    return ChannelKind::Voltage;
}

std::string itemName(int item) {
    return std::string(board::sensorInfo(item).key) + " (" + board::sensorInfo(item).label + ")";
}

// True only when the whole text went out in a single write, which is how sysfs expects a value.
// Without O_CREAT a missing attribute fails instead of becoming a new plain file.
bool writeAttribute(const std::filesystem::path& file, const std::string& text) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_TRUNC);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

} // namespace

// hwmon reports millivolts and millidegrees but whole rpm: a voltage of 12000 becomes 12.0, a fan
// at 1200 stays 1200.
double chipToUnits(ChannelKind kind, long long raw) {
    return kind == ChannelKind::Fan ? static_cast<double>(raw) : static_cast<double>(raw) / 1000.0;
}

// The way back rounds to the nearest count: 3.3006 V gives 3301, where a plain cast would give
// 3300.
long long unitsToChip(ChannelKind kind, double value) {
    return std::llround(kind == ChannelKind::Fan ? value : value * 1000.0);
}

// Gives the value the item will really show when it cannot carry the wanted one: the nearest raw
// count, converted back. Empty when the value fits, and for 0, which as a limit means none.
std::optional<double> servedInstead(int item, double value) {
    if (value == 0 || board::fromUnits(item, value)) return std::nullopt;
    return board::toUnits(item, board::nearestRaw(item, value));
}

// Takes item units, in which voltages are millivolts: 3300 prints as "3.300 V".
std::string itemValueText(int item, double value) {
    char buf[32];
    switch (board::sensorInfo(item).quantity) {
    case board::Quantity::Voltage:
        std::snprintf(buf, sizeof buf, "%.3f V", value / 1000.0);
        break;
    case board::Quantity::Fan:
        std::snprintf(buf, sizeof buf, "%.0f rpm", value);
        break;
    case board::Quantity::Temperature:
        std::snprintf(buf, sizeof buf, "%.1f C", value);
        break;
    }
    return buf;
}

// The parameters have been moved from by the time reader_ is built, so it takes the members
// settings_ and log_; they must stay declared before reader_ in the class.
HostHardware::HostHardware(HostSettings settings, DriverMapping mapping, HostDevices& devices, Log log)
    : settings_(std::move(settings)), mapping_(std::move(mapping)), devices_(devices), log_(std::move(log)),
      reader_(settings_.budgetMs, kFreshMs, log_) {}

HostHardware::~HostHardware() {
    watchdog_.reset();  // the magic close, before anything else goes
    if (buzzerFd_ >= 0) devices_.close(buzzerFd_);
}

// A sensor, line or LED that cannot be had is logged and the rest still starts.
void HostHardware::start(board::Model& model) {
    std::vector<std::string> warnings;
    sensorsConfig_ = SensorsConfig::load(settings_.roots.etc, warnings);
    for (const auto& w : warnings) log_(w);

    board::Board& b = model.board();
    for (int i = 0; i < board::kSensorCount; ++i) {
        // Not mapped is not fitted: the setup bit is clear and every value 0.
        b.sensors[static_cast<std::size_t>(i)] = {0, 0, 0, mapping_.sensors[static_cast<std::size_t>(i)].has_value(), true};
        if (!mapping_.sensors[static_cast<std::size_t>(i)]) continue;
        Sensor s;
        s.item = i;
        s.mapping = *mapping_.sensors[static_cast<std::size_t>(i)];
        s.kind = kindOf(i);
        sensors_.push_back(std::move(s));
    }
    // Comes after the loop above has reset the board's entries, because resolve also stores the
    // limits there and a later reset would wipe them.
    for (auto& s : sensors_) resolve(model, s);

    for (std::size_t k = 0; k < mapping_.inputs.size(); ++k) {
        if (!mapping_.inputs[k]) continue;
        std::string error;
        inputs_[k] = devices_.requestLine(*mapping_.inputs[k], error);
        if (!inputs_[k]) log_("din" + std::to_string(k) + ": " + error);
        lineProblems_[k] = error;
    }
    for (std::size_t k = 0; k < mapping_.outputs.size(); ++k) {
        if (!mapping_.outputs[k]) continue;
        std::string error;
        outputs_[k] = devices_.requestLine(*mapping_.outputs[k], error);
        if (!outputs_[k]) log_("dout" + std::to_string(k) + ": " + error);
        // Inputs and outputs share one list of problems, outputs after the inputs; status reads it
        // with the same offset.
        lineProblems_[inputs_.size() + k] = error;
    }
    if (mapping_.led) {
        std::filesystem::path dir = settings_.roots.sys / "class/leds" / *mapping_.led;
        led_ = dir / "brightness";
        auto max = readAttribute(dir / "max_brightness");
        auto v = max ? parseInteger(*max) : std::nullopt;
        // On means the LED's full brightness, or 1 when max_brightness cannot be read or is not
        // positive.
        ledOn_ = v && *v > 0 ? static_cast<int>(*v) : 1;
        if (!writeAttribute(*led_, "0\n")) log_("led " + *mapping_.led + ": cannot be switched: " + std::strerror(errno));
    }
    if (mapping_.watchdog) {
        watchdog_ = std::make_unique<HostWatchdog>(devices_, *mapping_.watchdog, settings_.roots.dev,
                                                   settings_.roots.sys, settings_.roots.proc, log_);
        if (watchdog_->lastResetByWatchdog()) {
            // The reset came before anyone could read the latch; it is reported once, until cleared.
            b.watchdog.timeout = true;
            b.events |= board::eventBit(board::kWatchdogEvent);
            log_(*mapping_.watchdog + ": the last reset came from the watchdog");
        }
    }
    // Fills the board before the first request comes. The returned errors can be dropped here
    // because each sensor's readable flag records its own failure.
    for (auto r : {board::Readings::Voltages, board::Readings::Fans, board::Readings::Temperatures}) read(model, r);
}

// Finds the chip and channel the mapping names and attaches the sensor to that input file, or
// detaches it and keeps the reason. Without force, a call less than 5000 ms after the last search
// returns at once: after a search at 10000, one at 14999 does nothing and one at 15000 scans
// again. A negative resolvedAt means never searched.
void HostHardware::resolve(board::Model& model, Sensor& s, bool force) {
    const std::int64_t now = platform::clock().now();
    if (!force && s.resolvedAt >= 0 && now - s.resolvedAt < kResolveEveryMs) return;
    s.resolvedAt = now;
    const std::string who = itemName(s.item);
    std::vector<HwmonChip> chips = scanHwmon(settings_.roots.sys);
    std::vector<const HwmonChip*> found;
    // The mapping may give the chip's full id or just its name. Several chips can share a name,
    // and then only 'device' can single one out; more than one match is refused rather than
    // guessed.
    for (const auto& c : chips)
        if ((c.id == s.mapping.chip || c.name == s.mapping.chip) && (s.mapping.device.empty() || c.device == s.mapping.device))
            found.push_back(&c);
    std::string problem;
    const HwmonChannel* channel = nullptr;
    if (found.empty()) {
        problem = "no chip " + s.mapping.chip + (s.mapping.device.empty() ? "" : " at " + s.mapping.device) + " on this host";
    } else if (found.size() > 1) {
        problem = "several chips answer to " + s.mapping.chip + " (";
        for (std::size_t i = 0; i < found.size(); ++i) problem += (i ? ", " : "") + found[i]->device;
        problem += "): name one with 'device'";
        found.clear();
    } else {
        const HwmonChip& chip = *found[0];
        // The channel's own name goes first; labels are tried only when no channel has that name.
        channel = chip.channel(s.mapping.channel);
        if (!channel) {
            // A label: the user's lm-sensors one first, then the chip's own.
            for (const auto& c : chip.channels) {
                auto label = sensorsConfig_.feature(chip.id, c.name).label.value_or(c.label);
                // A fan and a temperature may carry the same label, so only channels of the
                // sensor's kind count. With several matches the last one is taken.
                if (c.kind == s.kind && label == s.mapping.channel) channel = &c;
            }
        }
        if (!channel) problem = chip.id + " has no channel " + s.mapping.channel;
        else if (channel->kind != s.kind) problem = chip.id + "/" + channel->name + " is not a " + channelPrefix(s.kind) + " channel";
    }
    if (!problem.empty()) {
        // Logged only when the text differs from the last one, so the repeated searches for a
        // missing chip do not fill the log. The same text is what status shows as the channel.
        if (s.where != problem) log_(who + ": " + problem);
        s.where = problem;
        // Never the file of whatever chip took the old place.
        if (s.attached) reader_.retarget(s.channel, {});
        s.attached = false;
        return;
    }
    const HwmonChip& chip = *found[0];
    struct stat st {};
    // Device and inode identify the folder itself, while its path can pass to another chip. read
    // compares this pair before it reads the channel.
    if (::stat(chip.dir.c_str(), &st) == 0) s.chipIdentity = {st.st_dev, st.st_ino};
    // One entry per chip, shared by its sensors: the first sensor to find the chip moved logs it
    // and updates the entry, so the others stay quiet.
    std::string& at = chipHwmon_[chip.id + " " + chip.device];
    if (!at.empty() && at != chip.hwmon)
        log_(chip.id + " is now " + chip.hwmon + " (was " + at + "): its channels follow it");
    at = chip.hwmon;
    FeatureConfig feature = sensorsConfig_.feature(chip.id, channel->name);
    if (feature.ignore) log_(who + ": " + chip.id + "/" + channel->name + " is ignored by the lm-sensors configuration; the mapping serves it anyway");
    // A compute in the mapping wins over the one from the lm-sensors configuration.
    s.compute = s.mapping.compute ? s.mapping.compute : feature.compute;
    // Replaces any earlier problem text, so the same problem is logged again if it returns later.
    s.where = chip.id + "/" + channel->name;
    s.chipDir = chip.dir;
    s.channelName = channel->name;
    std::filesystem::path file = chip.file(channel->name, "input");
    // A sensor gets its reader channel once and keeps the number; a chip that comes back elsewhere
    // only changes the file behind it.
    if (s.channel < 0) s.channel = reader_.add(file, who + " " + s.where);
    else reader_.retarget(s.channel, file);
    s.attached = true;
    // Done at every attachment, because both the chip's limit files and the compute may have
    // changed.
    setLimits(model, s);
}

// The compute works on volts, so the step to millivolts comes after it: raw 1100 is 1.1 V, a
// compute of @*(1+30/10) makes it 4.4, and the item gets 4400.
double HostHardware::toItemUnits(const Sensor& s, long long raw) const {
    double v = chipToUnits(s.kind, raw);
    if (s.compute) v = s.compute->forward.eval(v);
    return s.kind == ChannelKind::Voltage ? v * 1000.0 : v;
}

// Sets the alarm limits of one item. A limit from the mapping goes before the chip's own, and with
// neither the board gets 0 for none.
void HostHardware::setLimits(board::Model& model, Sensor& s) {
    board::Sensor& b = model.board().sensors[static_cast<std::size_t>(s.item)];
    // The chip's limits are in the same units as its input, so they go through the same compute.
    // An attribute that is absent or not a number yields nothing.
    auto chipValue = [&](const char* attribute) -> std::optional<double> {
        auto text = readAttribute(s.chipDir / (s.channelName + "_" + attribute));
        auto v = text ? parseInteger(*text) : std::nullopt;
        if (!v) return std::nullopt;
        return toItemUnits(s, *v);
    };
    // The mapping's limits are in volts, rpm and degrees; the board's in raw counts, 0 for none.
    auto mapped = [&](std::optional<double> v) -> std::optional<double> {
        if (!v) return std::nullopt;
        return s.kind == ChannelKind::Voltage ? *v * 1000.0 : *v;
    };
    // A limit the driver's value cannot carry is cut to the nearest it can: said, never silently.
    std::vector<std::string> said;
    auto raw = [&](std::optional<double> v, const char* which) {
        if (!v) return 0;
        if (auto served = servedInstead(s.item, *v))
            said.push_back(itemName(s.item) + ": the " + which + " limit " + itemValueText(s.item, *v) +
                           " of " + s.where + " is beyond what the driver's value can carry; served as " +
                           itemValueText(s.item, *served));
        return board::nearestRaw(s.item, *v);
    };
    switch (s.kind) {
    case ChannelKind::Voltage: {
        std::optional<double> lo = mapped(s.mapping.lower), hi = mapped(s.mapping.upper);
        std::optional<double> a = chipValue("min"), c = chipValue("max");
        // A compute that inverts the sign swaps the chip's limits.
        if (a && c && *a > *c) std::swap(a, c);
        // A chip limit of 0 is taken as unset and leaves the board without that limit.
        if (!lo && a && *a != 0) lo = a;
        if (!hi && c && *c != 0) hi = c;
        b.lower = raw(lo, "lower");
        b.upper = raw(hi, "upper");
        break;
    }
    case ChannelKind::Fan: {
        std::optional<double> lo = mapped(s.mapping.lower);
        if (!lo) lo = chipValue("min");
        // Fans have a lower limit only, and one that is not above 0 counts as none.
        b.lower = lo && *lo > 0 ? raw(lo, "lower") : 0;
        break;
    }
    case ChannelKind::Temperature: {
        std::optional<double> hi = mapped(s.mapping.upper);
        if (!hi) hi = chipValue("max");
        // crit stands in only when neither the mapping nor the chip's max gives a value.
        if (!hi) hi = chipValue("crit");
        b.upper = raw(hi, "upper");
        break;
    }
    }
    // Once per chip found, not again when it only moved to another hwmonN.
    std::string text;
    for (const auto& line : said)
        text += line + "\n";
    if (text != s.limitsSaid)
        for (const auto& line : said)
            log_(line);
    s.limitsSaid = text;
}

// Refreshes one kind of reading in the board. Returns 0, or kErrorIoDevice when at least one
// mapped item of that kind failed; the items that could be read are stored all the same.
std::uint32_t HostHardware::read(board::Model& model, board::Readings what) {
    board::Board& b = model.board();
    if (what == board::Readings::Inputs) {
        std::uint32_t error = 0;
        for (std::size_t k = 0; k < inputs_.size(); ++k) {
            if (!mapping_.inputs[k]) continue;
            // A mapped line whose request failed at the start is null here and counts as an error
            // at every read.
            int v = inputs_[k] ? inputs_[k]->get() : -ENODEV;
            if (v < 0) {
                error = kErrorIoDevice;
                // The model keeps the input's earlier level, and the remaining inputs are still
                // read.
                continue;
            }
            // The model counts inputs from 1, so din0 is input 1.
            model.setInput(static_cast<int>(k) + 1, v == 1);
        }
        return error;
    }
    const ChannelKind kind = what == board::Readings::Voltages ? ChannelKind::Voltage
                             : what == board::Readings::Fans   ? ChannelKind::Fan
                                                               : ChannelKind::Temperature;
    // Every sensor is read in one go: a pass asks for all of them within milliseconds, and one
    // hand-over to the reading thread costs less than three. Before a channel is read, its chip's
    // folder must still be the one it was found in: hwmon numbers are reused, and a chip that
    // took another's number must not be read for it.
    std::vector<std::pair<std::filesystem::path, std::pair<dev_t, ino_t>>> seen;
    // Remembers each folder's device and inode for this pass, so a chip with many channels costs
    // one stat. A failed stat leaves a pair of zeros, which does not match a chip found earlier,
    // and so leads to a new search.
    auto identity = [&](const std::filesystem::path& dir) {
        for (const auto& [d, id] : seen)
            if (d == dir) return id;
        struct stat st {};
        std::pair<dev_t, ino_t> id{};
        if (::stat(dir.c_str(), &st) == 0) id = {st.st_dev, st.st_ino};
        seen.emplace_back(dir, id);
        return id;
    };
    std::vector<int> ids;
    for (auto& s : sensors_) {
        if (!s.attached) {
            // A detached sensor is searched for only when its own kind is asked for, and then at
            // the limited rate. Attached ones are checked whatever their kind, because all of them
            // are read together below.
            if (s.kind == kind) resolve(model, s);
        } else if (reader_.due(s.channel) && identity(s.chipDir) != s.chipIdentity)
            resolve(model, s, true);
        // Tested after resolve, which may just have attached or detached the sensor.
        if (s.attached) ids.push_back(s.channel);
    }
    reader_.read(ids);
    std::uint32_t error = 0;
    for (auto& s : sensors_) {
        if (s.kind != kind) continue;
        board::Sensor& bs = b.sensors[static_cast<std::size_t>(s.item)];
        ChannelReading r = s.attached ? reader_.reading(s.channel) : ChannelReading{};
        if (r.value) {
            bs.raw = board::nearestRaw(s.item, toItemUnits(s, *r.value));
            bs.readable = true;
        } else {
            // Never a silent 0: the request that carries the item fails.
            bs.readable = false;
            // The loop goes on, so one dead sensor does not keep the others from being updated.
            error = kErrorIoDevice;
            // A chip reloaded comes back under another hwmonN: looked for at once, then now and then.
            if (r.status == ChannelStatus::Missing) resolve(model, s, s.lastStatus != ChannelStatus::Missing);
        }
        // Stored after the test above, which needs the previous status: the first Missing forces a
        // search, and those that follow it wait for the interval.
        s.lastStatus = r.status;
    }
    return error;
}

// Channel 5 is the LED; the others are GPIO outputs counted from 1, so channel 1 is dout0. An
// output that is not mapped reports success and does nothing.
std::uint32_t HostHardware::setOutput(int channel, bool level) {
    if (channel == 5) {
        if (!led_) return 0;
        if (!writeAttribute(*led_, (level ? std::to_string(ledOn_) : std::string("0")) + "\n")) {
            log_("led " + *mapping_.led + ": cannot be switched: " + std::strerror(errno));
            return kErrorIoDevice;
        }
        // Kept only after a successful write, because status reports this flag and does not read
        // the LED back.
        ledOnNow_ = level;
        return 0;
    }
    const std::size_t k = static_cast<std::size_t>(channel - 1);
    if (!mapping_.outputs[k]) return 0;
    // A mapped output whose line could not be requested fails here with ENODEV.
    int e = outputs_[k] ? outputs_[k]->set(level) : -ENODEV;
    if (e < 0) {
        log_("dout" + std::to_string(k) + ": cannot be switched: " + std::strerror(-e));
        return kErrorIoDevice;
    }
    return 0;
}

std::uint32_t HostHardware::armWatchdog(int seconds, int& applied) {
    // Set first, so that without a watchdog the caller gets its own timeout back together with
    // success.
    applied = seconds;
    return watchdog_ ? watchdog_->arm(seconds, applied) : 0;
}

std::uint32_t HostHardware::stopWatchdog() { return watchdog_ ? watchdog_->stop() : 0; }

// The device is opened at the first tone and then kept open for the later ones. Without a mapped
// buzzer the call succeeds silently.
std::uint32_t HostHardware::tone(int frequency) {
    if (!mapping_.buzzer) return 0;
    std::string path = (settings_.roots.dev / *mapping_.buzzer).string();
    if (buzzerFd_ < 0) {
        int fd = devices_.open(path, O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            log_("buzzer " + path + ": cannot be opened: " + std::strerror(-fd));
            return kErrorIoDevice;
        }
        buzzerFd_ = fd;
    }
    input_event events[2] = {};
    events[0].type = EV_SND;
    events[0].code = SND_TONE;
    events[0].value = frequency;
    // The sound event is closed by a SYN_REPORT, which marks the end of one group of input events.
    events[1].type = EV_SYN;
    events[1].code = SYN_REPORT;
    // Both events have to go out whole; a short write counts as a failure like an error does.
    if (devices_.write(buzzerFd_, events, sizeof events) != static_cast<long>(sizeof events)) {
        log_("buzzer " + path + ": the tone failed");
        devices_.close(buzzerFd_);
        // Forgetting the descriptor makes the next tone open the device again, so a buzzer that
        // was gone for a while can work once more.
        buzzerFd_ = -1;
        return kErrorIoDevice;
    }
    return 0;
}

// Sensors are reported from the reader's last readings without touching the chips, while GPIO
// lines are queried on the spot.
std::vector<ItemStatus> HostHardware::status() const {
    std::vector<ItemStatus> items;
    for (const auto& s : sensors_) {
        ItemStatus st;
        st.item = s.item;
        st.key = board::sensorInfo(s.item).key;
        st.name = board::sensorInfo(s.item).label;
        st.channel = s.where;
        if (s.attached)
            st.reading = reader_.reading(s.channel);
        else st.reading.status = ChannelStatus::Missing;
        // In item units like the board's, so a voltage appears here in millivolts.
        if (st.reading.value) st.value = toItemUnits(s, *st.reading.value);
        items.push_back(std::move(st));
    }
    // Returns a reference into items, which the next push_back may invalidate; callers finish with
    // it before adding another item.
    auto other = [&](std::string key, std::string name, std::string channel,
                     const std::string& problem) -> ItemStatus& {
        ItemStatus st;
        st.key = std::move(key);
        st.name = std::move(name);
        st.channel = std::move(channel);
        st.reading.status = problem.empty() ? ChannelStatus::Ok : ChannelStatus::Missing;
        st.reading.problem = problem;
        items.push_back(std::move(st));
        return items.back();
    };
    auto lines = [&](const char* kind, const auto& mapped, const auto& held, std::size_t first) {
        for (std::size_t k = 0; k < mapped.size(); ++k) {
            if (!mapped[k]) continue;
            std::string key = kind + std::to_string(k), name = key;
            for (char& c : name)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            ItemStatus& st =
                other(key, name, mapped[k]->chip + "/" + mapped[k]->line, lineProblems_[first + k]);
            // Not held means the request failed, and the item already carries that problem.
            if (!held[k]) continue;
            int v = held[k]->get();
            if (v >= 0)
                st.value = v;
            else
                st.reading = {std::nullopt, -1, ChannelStatus::Unreadable,
                              std::string("unreadable: ") + std::strerror(-v)};
        }
    };
    lines("din", mapping_.inputs, inputs_, 0);
    lines("dout", mapping_.outputs, outputs_, inputs_.size());
    if (mapping_.led) other("led", "RAS error output", *mapping_.led, "").state = ledOnNow_ ? "on" : "off";
    if (mapping_.buzzer) other("buzzer", "buzzer", (settings_.roots.dev / *mapping_.buzzer).string(), "");
    if (watchdog_) {
        // When the watchdog was not found, where() also serves as the text of the problem.
        other("watchdog", "watchdog", watchdog_->where(), watchdog_->found() ? "" : watchdog_->where())
            .state = watchdog_->open() ? "armed" : "disarmed";
    }
    return items;
}

} // namespace hwhost
