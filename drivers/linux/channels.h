// Reading sysfs channels within a time budget. Some sensors take seconds to answer a read (a
// slow bus, a 1-wire probe), and a read of sysfs cannot be interrupted, so reads run on worker
// threads: a pass waits for a channel at most its budget, then goes on with the last good value
// and its age, and the read that overran finishes in the background and counts next time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace hwhost {

enum class ChannelStatus { Unread, Ok, Slow, Missing, Unreadable, Garbage };
const char* statusName(ChannelStatus s);

struct ChannelReading {
    std::optional<long long> value;  // the last good value, if there ever was one
    std::int64_t age = -1;           // milliseconds since it was read; -1 without a value
    ChannelStatus status = ChannelStatus::Unread;
    std::string problem;             // what went wrong, for people
};

class ChannelReader {
public:
    using Log = std::function<void(const std::string&)>;
    // `fresh`: a value read this recently is not read again (a monitoring pass asks several times).
    ChannelReader(int budgetMs, int freshMs, Log log);
    ~ChannelReader();
    ChannelReader(const ChannelReader&) = delete;
    ChannelReader& operator=(const ChannelReader&) = delete;

    // `name` names the channel in the log ("it8728-isa-0a40/in2 (+12V)").
    int add(const std::filesystem::path& file, const std::string& name);
    // Points a channel at another file (its chip came back under another hwmonN); an empty path
    // lets go of the file until the channel is pointed somewhere again.
    void retarget(int id, const std::filesystem::path& file);
    // Whether the next read() would read the channel rather than serve its fresh value.
    bool due(int id) const;
    // Reads the channels, together, waiting at most the budget; returns at once for fresh ones.
    void read(std::span<const int> ids);
    ChannelReading reading(int id) const;

private:
    struct State;
    // Shared with the workers: one stuck in a read may outlive the reader.
    std::shared_ptr<State> state_;
    int budgetMs_;
    int freshMs_;
};

} // namespace hwhost
