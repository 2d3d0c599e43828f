// hwsensors: every item of the monitoring driver, as a sensors tool prints them.
#include "readout.h"

#include <hwdev.h>

#include "platform/machine.h"

#include "cli/cli11.h"

#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace {

// A signal handler may do little more than set a flag of this type; the loop in main looks at it
// at the start of each round, so a round in progress is finished first.
volatile std::sig_atomic_t g_stop = 0;
extern "C" void onSignal(int) { g_stop = 1; }

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"hwsensors: the readings, limits, monitoring and latched events of every item of the\n"
                 "monitoring driver \\\\.\\Hwsentry (read through hwdev, as the monitor reads them).",
                 "hwsensors"};
    cli::prepare(app, "hwsensors");
    bool watch = false;
    int count = 0;
    std::string machine;
    app.add_flag("-w,--watch", watch, "refresh every second until interrupted");
    app.add_option("--count", count, "with --watch: stop after this many refreshes")->check(CLI::Range(1, 1000000));
    app.add_option("--machine", machine, "machine directory (default: $SYSMON_MACHINE or the per-user machine)");
    if (auto code = cli::parse(app, argc, argv)) return *code;
    if (!machine.empty()) platform::useMachine(machine);
    if (std::string denied = platform::machineAccessDenied({"hwsim.sock", "hwhost.sock"}); !denied.empty()) {
        std::cerr << "hwsensors: " << denied << '\n';
        return 1;
    }

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    const bool tty = ::isatty(STDOUT_FILENO) == 1;
    CQMX_Ioctl driver;
    bool open = false;
    for (int shown = 0; !g_stop; ++shown) {
        if (!open) open = driver.GetDrvHandle() == 0;
        hwsensors::Readout r;
        bool ok = open && hwsensors::readAll(driver, r);
        if (!ok && open) {
            // The driver went away (simulator stopped): reopen on the next round.
            driver.CloseDrvHandle();
            open = false;
        }
        // A terminal is redrawn in place; a pipe or file gets one block per refresh.
        if (watch && tty) std::cout << "\x1b[H\x1b[2J";
        else if (watch && shown > 0) std::cout << '\n';
        if (ok) {
            std::cout << hwsensors::format(r);
        } else {
            std::cout << "hwsensors: the monitoring driver \\\\.\\Hwsentry does not answer (is `hwsim serve` running?)\n";
            if (!watch) return 1;
        }
        std::cout.flush();
        if (!watch || (count && shown + 1 >= count)) break;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    if (open) driver.CloseDrvHandle();
    return 0;
}
