// CPU time of the whole process, every thread together, for benchmarks whose work runs on threads
// other than the one that measures (servers, workers, the simulator served in-process): the
// calling thread's time alone would leave that work out.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace platform::testing {

inline double processCpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Process CPU since construction, in microseconds per item.
class ProcessCpu {
public:
    ProcessCpu() : start_(processCpuSeconds()) {}
    double microsecondsPer(double items) const {
        return items > 0 ? (processCpuSeconds() - start_) * 1e6 / items : 0;
    }

private:
    double start_;
};

// Each thread's voluntary context switches by its id: how often it went to sleep and was woken.
inline std::map<int, long> threadWakeUps(pid_t pid) {
    std::map<int, long> wakes;
    std::error_code ec;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                wakes[std::stoi(task.path().filename().string())] = std::stol(line.substr(24));
    }
    return wakes;
}

// The wake-ups of every thread of `pid` over `seconds`, the busiest first.
inline std::vector<long> wakeUpsOver(pid_t pid, int seconds) {
    std::map<int, long> before = threadWakeUps(pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    std::vector<long> woke;
    for (const auto& [tid, n] : threadWakeUps(pid))
        woke.push_back(n - (before.contains(tid) ? before[tid] : 0));
    std::sort(woke.rbegin(), woke.rend());
    return woke;
}

} // namespace platform::testing
