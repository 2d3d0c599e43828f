/*
 * Keeps one board's state moving against a model clock in milliseconds. Timers are stored as
 * absolute deadlines on that clock, and nothing happens by itself: `update` must be called to
 * expire the watchdog, end the tone and, once a second, read the hardware and compare readings
 * with limits. `advance` moves the clock and calls `update` on the way. Breaches, input edges and
 * watchdog expiry all set bits in the shared `board_.events`, which stay set here until `load`
 * replaces the board. What happens is also written to a bounded, numbered journal.
 */
#include "model.h"

#include "platform/clock.h"

#include <algorithm>
#include <limits>

namespace board {

// `load` calls `now`, so `start_` has to be set first.
Model::Model(Board board) : start_(platform::clock().now()) { load(std::move(board)); }

void Model::load(Board board, bool restartTimers) {
    // A scenario states the seconds left; the deadline is counted from the moment it is loaded.
    Watchdog& w = board.watchdog;
    // Looks at the old `board_`, so this must run before the new board is moved in. 30 seconds
    // left become a deadline 30000 ms from now.
    if (w.running && (restartTimers || !board_.watchdog.running)) w.deadline = now() + Millis{w.remaining} * 1000;
    else if (w.running) w.deadline = board_.watchdog.deadline;
    if (board.buzzer.sounding && (restartTimers || !board_.buzzer.sounding)) board.buzzer.until = now() + board.buzzer.duration;
    board_ = std::move(board);
    // Latches at once whatever the new board already has out of its limits.
    sample();
}

// While the watchdog runs only its deadline is kept current, so the copy's seconds are worked out
// here.
Board Model::snapshot() const {
    Board b = board_;
    b.watchdog.remaining = watchdogRemaining();
    b.buzzer.sounding = buzzerSounding();
    return b;
}

Millis Model::now() const { return manual_ ? offset_ : platform::clock().now() - start_ + offset_; }

void Model::setManualClock(bool manual) {
    if (manual == manual_) return;
    // Time goes on from where it stands.
    Millis t = now();
    // The old time is taken before this switch, because `now` depends on the mode.
    manual_ = manual;
    // Example: going manual at 5000 and advancing 2000 gives 7000. If 6000 ms have really passed
    // when the clock goes back, the offset becomes 1000 and `now` still says 7000.
    offset_ = manual ? t : t - (platform::clock().now() - start_);
}

void Model::advance(Millis ms) {
    if (ms <= 0) return;
    // Step through the due moments so that a watchdog expiry inside the jump happens at its time.
    Millis target = now() + ms;
    // From 0 with a deadline at 3000, `advance(10000)` stops at 3000, expires the watchdog there
    // and then goes on to 10000. Expiry clears `running`, which ends the loop.
    while (board_.watchdog.running && board_.watchdog.deadline <= target && board_.watchdog.deadline > now()) {
        offset_ += board_.watchdog.deadline - now();
        update();
    }
    offset_ += target - now();
    update();
}

// Can be called as often as wanted: each timer is switched off as it fires, so it fires once.
void Model::update() {
    Millis t = now();
    if (board_.watchdog.running && t >= board_.watchdog.deadline) expireWatchdog();
    if (board_.buzzer.sounding && t >= board_.buzzer.until) {
        board_.buzzer.sounding = false;
        if (hardware_) hardware_->tone(0);
    }
    // The chip compares once a second; a latch cleared while a reading stays bad comes back then.
    if (t - lastSample_ >= 1000) {
        // Keeps to whole steps of a second: with the last sample at 2000 and now 4350 it becomes
        // 4000. Seconds missed are made up by one comparison, not several.
        lastSample_ = t - (t - lastSample_) % 1000;
        // Read before `sample`, so that the comparison sees the new values.
        if (hardware_)
            for (Readings r : {Readings::Voltages, Readings::Fans, Readings::Temperatures, Readings::Inputs})
                hardware_->read(*this, r);
        sample();
    }
}

Millis Model::untilNextDue() const {
    Millis t = now();
    // With the last sample at 4000 and now 4350, the next comparison is 650 ms away.
    Millis due = lastSample_ + 1000 - t;
    if (board_.watchdog.running) due = std::min(due, board_.watchdog.deadline - t);
    if (board_.buzzer.sounding) due = std::min(due, board_.buzzer.until - t);
    return std::max<Millis>(due, 0);
}

Millis Model::untilNextTimer() const {
    // A manual clock moves only by `advance`, never while the daemon waits.
    if (manual_ || (!board_.watchdog.running && !board_.buzzer.sounding)) return -1;
    Millis t = now();
    Millis due = std::numeric_limits<Millis>::max();
    if (board_.watchdog.running) due = board_.watchdog.deadline - t;
    if (board_.buzzer.sounding) due = std::min(due, board_.buzzer.until - t);
    // Something overdue gives 0, which keeps it apart from the -1 for nothing running.
    return std::max<Millis>(due, 0);
}

bool Model::outOfLimits(int item) const {
    const Sensor& s = board_.sensors[static_cast<std::size_t>(item)];
    switch (sensorInfo(item).quantity) {
    // An upper limit of 0 means there is none.
    case Quantity::Voltage: return (s.upper != 0 && s.raw > s.upper) || s.raw < s.lower;
    // With a limit of 200, a count of 250 is a breach and 150 is not; a count of 0 is one too. A
    // limit of 0 turns the check off.
    case Quantity::Fan: return s.lower != 0 && (s.raw == 0 || s.raw > s.lower);  // a higher count is a slower fan
    case Quantity::Temperature: return s.upper != 0 && s.raw > s.upper;
    }
    return false;
}

void Model::sample() {
    for (int i = 0; i < kSensorCount; ++i) {
        const Sensor& sensor = board_.sensors[static_cast<std::size_t>(i)];
        if (!sensor.monitored || !sensor.readable || !outOfLimits(i)) continue;
        // Without this test a lasting breach would write a journal entry every second.
        if (!(board_.events & eventBit(i))) {
            board_.events |= eventBit(i);
            note("board", std::string("event ") + std::to_string(i) + " latched: " + sensorInfo(i).label +
                              " out of its limits");
        }
    }
}

void Model::setInput(int channel, bool level) {
    DigitalInput& in = board_.inputs[static_cast<std::size_t>(channel - 1)];
    // The edge is found before the level is overwritten. A masked input still follows its level
    // but latches nothing, and lifting the mask while it is high makes no edge.
    bool rising = level && !in.level;
    in.level = level;
    if (rising && !in.mask) {
        in.latched = true;
        // Channel 3 sets event bit 12.
        board_.events |= eventBit(kFirstInputEvent + channel - 1);
        note("board", "input " + std::to_string(channel) + " went active: event " +
                          std::to_string(kFirstInputEvent + channel - 1) + " latched");
    }
}

void Model::setRemoteReset(bool level) {
    // Holding the input high resets the machine once, not on each call.
    bool rising = level && !board_.remoteReset;
    board_.remoteReset = level;
    if (rising && !board_.resetMask) resetMachine("remote-reset input");
}

void Model::setWatchdogCount(int seconds) {
    // Writing the count is the refresh: it (re)arms the countdown, which the monitor relies on.
    Watchdog& w = board_.watchdog;
    w.count = seconds;
    w.remaining = seconds;
    w.running = true;
    w.deadline = now() + Millis{seconds} * 1000;
}

void Model::startWatchdog() {
    Watchdog& w = board_.watchdog;
    if (w.running) return;
    // Goes on with the seconds `stopWatchdog` left; after an expiry these are 0 and the full count
    // is used.
    if (w.remaining <= 0) w.remaining = w.count;
    if (w.remaining <= 0) return;  // nothing to count
    w.running = true;
    w.deadline = now() + Millis{w.remaining} * 1000;
}

void Model::stopWatchdog() {
    Watchdog& w = board_.watchdog;
    if (!w.running) return;
    // Must come before `running` is cleared, or the stored, older seconds would be returned.
    w.remaining = watchdogRemaining();
    w.running = false;
}

// Unlike `startWatchdog`, starts from the full count even when already running.
void Model::restartWatchdog() {
    Watchdog& w = board_.watchdog;
    if (w.count <= 0) return;
    w.remaining = w.count;
    w.running = true;
    w.deadline = now() + Millis{w.count} * 1000;
}

int Model::watchdogRemaining() const {
    const Watchdog& w = board_.watchdog;
    if (!w.running) return w.remaining;
    Millis left = std::max<Millis>(w.deadline - now(), 0);
    // Rounds up: 1 ms left is 1 second and 1001 ms are 2, so 0 appears only once the deadline is
    // reached.
    return static_cast<int>((left + 999) / 1000);
}

void Model::expireWatchdog() {
    Watchdog& w = board_.watchdog;
    w.running = false;
    w.remaining = 0;
    w.timeout = true;
    board_.events |= eventBit(kWatchdogEvent);
    std::string outputs;
    for (std::size_t k = 0; k < 4; ++k) {
        // A set mask keeps the output as it is. Hardware channels count from 1, the journal's DOUT
        // names from 0.
        if (!w.doutMask[k]) {
            board_.outputs[k] = true;
            if (hardware_) hardware_->setOutput(static_cast<int>(k) + 1, true);
            outputs += " DOUT" + std::to_string(k);
        }
    }
    note("board", "watchdog expired: event 15 latched" + (outputs.empty() ? "" : ", switched on" + outputs));
    if (!w.resetMask) resetMachine("watchdog");
}

void Model::resetMachine(const std::string& reason) {
    ++board_.machineResets;
    note("board", "machine reset (" + reason + ")");
}

void Model::startBuzzer(int frequency, int duration) {
    board_.buzzer = {true, frequency, duration, now() + duration};
    note("board", "buzzer tone " + std::to_string(frequency) + " Hz for " + std::to_string(duration) + " ms");
}

void Model::stopBuzzer() { board_.buzzer.sounding = false; }

// The flag stays set until the next `update`, so the time is checked as well.
bool Model::buzzerSounding() const { return board_.buzzer.sounding && now() < board_.buzzer.until; }

void Model::record(JournalEntry entry) {
    // Number and time are set here, whatever the caller filled in. Numbers start at 1, so asking
    // for entries since 0 gives all that are kept.
    entry.seq = ++seq_;
    entry.time = now();
    journal_.push_back(std::move(entry));
    while (journal_.size() > journalCapacity_) journal_.pop_front();
}

void Model::note(const std::string& kind, const std::string& text) {
    JournalEntry e;
    e.kind = kind;
    e.text = text;
    record(std::move(e));
}

std::vector<JournalEntry> Model::journal(std::uint64_t since, std::size_t limit) const {
    std::vector<JournalEntry> out;
    auto it = std::find_if(journal_.begin(), journal_.end(), [&](const JournalEntry& e) { return e.seq > since; });
    // With a limit, the newest `limit` entries after `since`.
    std::size_t available = static_cast<std::size_t>(journal_.end() - it);
    // With 10 entries available and a limit of 3, the first 7 are skipped. A limit of 0 means no
    // limit.
    if (limit && available > limit) it += static_cast<std::ptrdiff_t>(available - limit);
    out.assign(it, journal_.end());
    return out;
}

void Model::setJournalCapacity(std::size_t entries) {
    journalCapacity_ = std::max<std::size_t>(entries, 1);
    while (journal_.size() > journalCapacity_) journal_.pop_front();
}

} // namespace board
