// CPU time of the whole process, every thread together, for benchmarks whose work runs on threads
// other than the one that measures (servers, workers, the simulator served in-process): the
// calling thread's time alone would leave that work out.
#pragma once

#include <sys/resource.h>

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

} // namespace platform::testing
