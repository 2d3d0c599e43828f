// The board in motion: its clock, the driver's comparison of readings with limits, the watchdog,
// the buzzer and the journal. One Model per daemon; every caller holds it on one thread.
#pragma once

#include "board.h"
#include "hardware.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace board {

using Millis = std::int64_t;

struct JournalEntry {
    std::uint64_t seq = 0;
    Millis time = 0;            // simulator time since start
    std::string kind;           // "open", "ioctl", "notify", "board", "control"
    std::string device;         // device name for "open" and "ioctl"
    std::uint32_t code = 0;     // control code for "ioctl"
    std::string operation;      // name of the request, when known
    std::vector<std::uint8_t> request;
    std::uint32_t replySize = 0;
    std::uint32_t error = 0;    // the result: 0 on success
    std::vector<std::uint8_t> reply;
    std::string text;           // what happened, for people
};

// Event bit of an item in `Board::events`.
constexpr std::uint32_t eventBit(int item) { return 1u << item; }
inline constexpr int kWatchdogEvent = 15;
inline constexpr int kFirstInputEvent = 10;

// The journal's default size: about 7 minutes of a monitor's requests.
inline constexpr std::size_t kJournalCapacity = 20000;

class Model {
public:
    explicit Model(Board board = defaultBoard());
    // How many of the newest journal entries are kept (`serve --journal-size`); at least 1.
    void setJournalCapacity(std::size_t entries);

    Board& board() { return board_; }
    // Serves readings and outputs from a host's hardware from now on (null: the model's own).
    void attach(Hardware* hardware) { hardware_ = hardware; }
    Hardware* hardware() const { return hardware_; }
    const Board& board() const { return board_; }
    // Replaces the whole board (a loaded scenario). With `restartTimers` a running watchdog's
    // remaining seconds (and a sounding tone) count from now; without, timers running before go on.
    void load(Board board, bool restartTimers = true);
    // The board with the watchdog's seconds left brought up to date (for showing and saving).
    Board snapshot() const;

    // Model time: the platform clock since start plus whatever `advance` added; with a manual
    // clock only `advance` moves it, so that tests need no real time at all.
    Millis now() const;
    void setManualClock(bool manual);
    bool manualClock() const { return manual_; }
    // Moves simulator time forward and lets everything that falls due happen.
    void advance(Millis ms);
    // Lets everything happen that fell due up to now (called before every request and by the loop).
    void update();
    // Milliseconds until something falls due by itself: the watchdog, the buzzer or the next
    // comparison with the limits (after which a request may answer differently).
    Millis untilNextDue() const;
    // The same without the comparison, which is only seen through a request and so is made when one
    // comes: -1 when nothing runs (the daemon then sleeps until a client speaks).
    Millis untilNextTimer() const;

    // The driver compares every monitored reading with its limits and latches the breaches.
    void sample();
    bool outOfLimits(int item) const;

    void setInput(int channel, bool level);   // channel 1..5
    void setRemoteReset(bool level);
    void setWatchdogCount(int seconds);        // refreshes and arms
    void startWatchdog();
    void stopWatchdog();
    void restartWatchdog();
    int watchdogRemaining() const;
    void startBuzzer(int frequency, int duration);
    void stopBuzzer();
    bool buzzerSounding() const;

    void record(JournalEntry entry);
    void note(const std::string& kind, const std::string& text);
    std::vector<JournalEntry> journal(std::uint64_t since, std::size_t limit) const;
    std::uint64_t lastSeq() const { return seq_; }

private:
    void expireWatchdog();
    void resetMachine(const std::string& reason);

    Board board_;
    Hardware* hardware_ = nullptr;
    Millis start_;
    Millis offset_ = 0;
    bool manual_ = false;
    Millis lastSample_ = 0;
    std::uint64_t seq_ = 0;
    std::deque<JournalEntry> journal_;
    std::size_t journalCapacity_ = kJournalCapacity;
};

} // namespace board
