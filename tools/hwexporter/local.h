// Local mode: the box's own board, mirror, SMART data and event log, each a reading for a Source.
#pragma once

#include "families.h"

#include <memory>

namespace hwexporter {

// Each reader keeps its device handles between readings and reopens them after a failure; a
// reader is used by one thread at a time (its source's).
class BoardReader {
public:
    BoardReader();
    ~BoardReader();
    bool read(Families& out);

private:
    struct State;
    std::unique_ptr<State> s_;
};

class MirrorReader {
public:
    MirrorReader();
    ~MirrorReader();
    bool read(Families& out);

private:
    struct State;
    std::unique_ptr<State> s_;
};

class SmartReader {
public:
    SmartReader();
    ~SmartReader();
    bool read(Families& out);

private:
    struct State;
    std::unique_ptr<State> s_;
};

// Counts of the monitor's event-log records by code; reads only the records added since the last
// reading.
class EventLogReader {
public:
    EventLogReader();
    ~EventLogReader();
    bool read(Families& out);

private:
    struct State;
    std::unique_ptr<State> s_;
};

// Names of the items as labels carry them ("+12V", "CPU fan", "DIN0", ...), by EventNo 0 to 17.
const char* itemName(int eventNo);

} // namespace hwexporter
