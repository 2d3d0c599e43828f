#include "local_common.h"

#include "describe.h"

#include "platform/eventlog.h"

#include <cstdio>
#include <map>

namespace hwexporter {
namespace {

struct EventLog {
    struct Count {
        double records = 0;
        std::string item, sensor, action; // item: the EventNo, as every metric carries it
    };
    long long lastId = 0;
    std::map<unsigned, Count> counts; // by the code of the event identifier
    bool read(Families& out);
};

bool EventLog::read(Families& out) {
    platform::EventQuery q;
    q.source = hwevents::kSystemSource;
    // A page at a time: a store of years holds more records than belong in memory at once.
    q.limit = 4096;
    try {
        for (;;) {
            q.afterId = lastId;
            std::vector<platform::EventRecord> page = platform::readEventLog(q);
            for (const platform::EventRecord& r : page) {
                lastId = r.id;
                auto& c = counts[hwevents::splitEventId(r.eventId).code];
                if (c.records == 0) {
                    hwevents::Description d = hwevents::describe(r);
                    if (d.item) {
                        c.item = std::to_string(d.item->number);
                        c.sensor = d.item->name;
                    }
                    c.action = d.action.empty() ? "other" : d.action;
                }
                c.records += 1;
            }
            if (page.size() < q.limit) break;
        }
    } catch (const platform::EventLogError&) {
        return false;
    }
    FamilyWriter w(out);
    for (const auto& [code, c] : counts) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%03X", code);
        w.counter("sysmon_eventlog_records_total", "Event-log records of the monitor, by event code.",
                  {{"code", hex}, {"item", c.item}, {"sensor", c.sensor}, {"action", c.action}}, c.records);
    }
    return true;
}

} // namespace

Reading eventLogReading() {
    return readingOf<EventLog>();
}

} // namespace hwexporter
