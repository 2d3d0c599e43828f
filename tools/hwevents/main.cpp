// hwevents: lists and follows the records of the machine's event log in readable form.
#include "describe.h"
#include "time_filter.h"

#include "platform/eventlog.h"
#include "platform/machine.h"

#include "cli/cli11.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

int main(int argc, char** argv) {
    CLI::App app{"Lists the records of the machine's event log with the system's codes in readable form."};
    cli::prepare(app, "hwevents");
    std::string machine, source, since, until;
    bool follow = false, json = false;
    std::size_t limit = 0;
    int intervalMs = 500;
    app.add_option("--machine", machine, "Machine directory (default: the platform's choice, SYSMON_MACHINE)");
    app.add_option("-s,--source", source, "Only records of this source, e.g. \"System Monitor\"");
    app.add_option("--since", since, "Only records from this time on: YYYY-MM-DD[ HH:MM[:SS]] or an age like 30m, 2h, 1d");
    app.add_option("--until", until, "Only records up to this time (same forms, inclusive)");
    app.add_flag("-f,--follow", follow, "Keep running and print new records as they are written");
    app.add_flag("--json", json, "One JSON object per record and line");
    app.add_option("-n,--limit", limit, "Stop after this many records");
    app.add_option("--interval", intervalMs, "Milliseconds between looks at the store while following")
        ->check(CLI::Range(10, 60000));
    if (auto code = cli::parse(app, argc, argv)) return *code;

    platform::EventQuery query;
    try {
        if (!source.empty()) query.source = source;
        if (!since.empty()) query.since = hwevents::parseTimeBound(since);
        if (!until.empty()) query.until = hwevents::parseTimeBound(until);
    } catch (const std::invalid_argument& e) {
        std::cerr << "hwevents: " << e.what() << '\n';
        return 2;
    }
    if (!machine.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_directory(machine, ec)) {
            std::cerr << "hwevents: no machine at " << machine << '\n';
            return 2;
        }
        platform::useMachine(machine);
    }
    // An event log this user may not read is not an empty one.
    if (std::string denied =
            platform::machineAccessDenied({"eventlog.db", "eventlog.db-wal", "eventlog.db-shm"});
        !denied.empty()) {
        std::cerr << "hwevents: " << denied << '\n';
        return 1;
    }

    std::size_t shown = 0;
    try {
        for (;;) {
            if (limit) query.limit = limit - shown;
            for (const auto& record : platform::readEventLog(query)) {
                std::cout << (json ? hwevents::toJson(record).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                                   : hwevents::formatLine(record))
                          << '\n';
                query.afterId = record.id;
                ++shown;
            }
            std::cout.flush();
            if (!follow || (limit && shown >= limit)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
        }
    } catch (const platform::EventLogError& e) {
        std::cerr << "hwevents: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
