#include "framework/app.h"

#include "cli/program.h"
#include "platform/clock.h"
#include "platform/service.h"
#include "platform/ui.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#if !defined(_WIN32)
#include "platform/machine.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>
#endif

namespace {
CWinApp* g_app = nullptr;
thread_local CWinThread* t_thread = nullptr;
std::atomic<bool> g_terminateRequested{false};
// Wakes a start-up pause (AfxSleepUnlessTerminated) when the request arrives.
std::mutex g_terminateMutex;
std::condition_variable g_terminateWake;

#if defined(_WIN32)
// Ctrl+C, Ctrl+Break and the console's close as the same message, posted from the platform's
// handler thread. A second one while the first is handled ends the process the platform's way.
class TerminateSignals {
public:
    explicit TerminateSignals(DWORD mainThread) {
        s_mainThread = mainThread;
        ::SetConsoleCtrlHandler(&TerminateSignals::handler, TRUE);
    }
    ~TerminateSignals() { ::SetConsoleCtrlHandler(&TerminateSignals::handler, FALSE); }
    TerminateSignals(const TerminateSignals&) = delete;
    TerminateSignals& operator=(const TerminateSignals&) = delete;

private:
    static BOOL WINAPI handler(DWORD event) {
        {
            std::lock_guard lock(g_terminateMutex);
            if (g_terminateRequested.exchange(true)) return FALSE;
        }
        g_terminateWake.notify_all();
        int sig = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
        return ::PostThreadMessageA(s_mainThread, WM_AFX_TERMINATE, static_cast<WPARAM>(sig), 0);
    }
    static inline std::atomic<DWORD> s_mainThread{0};
};
#else

// SIGTERM and SIGINT as a message: blocked in every thread (the mask is set before any other thread
// starts and is inherited), read from a signalfd on a thread of their own and posted to the main
// thread, where the application ends itself as its own close does. No code runs in a signal handler.
// A second signal while the first is still being handled ends the process the signal's default way,
// so a program that hangs can still be stopped.
class TerminateSignals {
public:
    explicit TerminateSignals(DWORD mainThread) {
        sigemptyset(&set_);
        sigaddset(&set_, SIGTERM);
        sigaddset(&set_, SIGINT);
        if (pthread_sigmask(SIG_BLOCK, &set_, nullptr) != 0) return;
        signals_ = ::signalfd(-1, &set_, SFD_CLOEXEC);
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        if (signals_ < 0 || stop_ < 0) return;
        thread_ = std::thread([this, mainThread] { wait(mainThread); });
    }
    ~TerminateSignals() {
        if (thread_.joinable()) {
            std::uint64_t one = 1;
            (void)!::write(stop_, &one, sizeof one);
            thread_.join();
        }
        if (signals_ >= 0) ::close(signals_);
        if (stop_ >= 0) ::close(stop_);
        // The signals stay blocked: the program is ending, and one arriving now must not kill it.
    }
    TerminateSignals(const TerminateSignals&) = delete;
    TerminateSignals& operator=(const TerminateSignals&) = delete;

private:
    void wait(DWORD mainThread) {
        bool posted = false;
        for (;;) {
            pollfd fds[2] = {{signals_, POLLIN, 0}, {stop_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            signalfd_siginfo info{};
            if (::read(signals_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
            int sig = static_cast<int>(info.ssi_signo);
            {
                std::lock_guard lock(g_terminateMutex);
                g_terminateRequested = true;
            }
            g_terminateWake.notify_all();
            if (!posted) {
                posted = ::PostThreadMessageA(mainThread, WM_AFX_TERMINATE, static_cast<WPARAM>(sig), 0) != FALSE;
                continue;
            }
            // Ended the signal's way, it leaves no socket behind for uictl to find dead.
            platform::ui::removeAutomationSocket();
            std::signal(sig, SIG_DFL);
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, sig);
            pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
            ::raise(sig);
        }
    }

    sigset_t set_{};
    int signals_ = -1;
    int stop_ = -1;
    std::thread thread_;
};
#endif
} // namespace

CWinThread::CWinThread() = default;

CWinThread::~CWinThread() {
    if (m_thread.joinable()) {
        // An object destroyed while its thread runs: stop the thread first, it uses this object.
        ResumeThread();
        PostThreadMessage(WM_QUIT, 0, 0);
        Join();
    }
}

BOOL CWinThread::CreateThread(DWORD flags, UINT) {
    if (m_thread.joinable() || m_running) return FALSE;
    std::promise<DWORD> ready;
    auto started = ready.get_future();
    m_running = true;
    m_suspended = (flags & CREATE_SUSPENDED) != 0;
    m_thread = std::thread([this, &ready] {
        MSG m;
        ::PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE); // the queue exists before anyone posts
        ready.set_value(::GetCurrentThreadId());
        {
            std::unique_lock lock(m_resumeMutex);
            m_resumed.wait(lock, [this] { return !m_suspended; });
        }
        threadMain();
    });
    m_nThreadID = started.get();
    return TRUE;
}

DWORD CWinThread::ResumeThread() {
    std::lock_guard lock(m_resumeMutex);
    DWORD previous = m_suspended ? 1 : 0;
    m_suspended = false;
    m_resumed.notify_all();
    return previous;
}

void CWinThread::threadMain() {
    t_thread = this;
    if (InitInstance()) Run();
    else ExitInstance();
    t_thread = nullptr;
    if (m_bAutoDelete) {
        m_thread.detach();
        m_running = false;
        delete this;
        return;
    }
    m_running = false;
}

BOOL CWinThread::InitInstance() { return FALSE; }

int CWinThread::Run() {
    for (;;) {
        if (!::GetMessageA(&m_msgCur, nullptr, 0, 0)) break;
        if (!PreTranslateMessage(&m_msgCur)) {
            ::TranslateMessage(&m_msgCur);
            ::DispatchMessageA(&m_msgCur);
        }
    }
    return ExitInstance();
}

int CWinThread::ExitInstance() { return static_cast<int>(m_msgCur.wParam); }

BOOL CWinThread::PreTranslateMessage(MSG* pMsg) { return AfxPreTranslateMessage(pMsg); }

BOOL CWinThread::Join(DWORD ms) {
    if (!m_thread.joinable()) return !m_running;
    if (m_thread.get_id() == std::this_thread::get_id()) return FALSE;
    platform::Millis deadline = ms == INFINITE ? std::numeric_limits<platform::Millis>::max()
                                               : platform::clock().now() + ms;
    bool ended = platform::ui::waitAnsweringSent([this] { return !m_running.load(); }, deadline);
    if (!ended) return FALSE;
    m_thread.join();
    return TRUE;
}

CWinApp::CWinApp(LPCSTR appName) : m_name(appName ? appName : "") {
    m_pszAppName = m_name.c_str();
    m_bAutoDelete = FALSE;
    g_app = this;
}

CWinApp::~CWinApp() {
    if (g_app == this) g_app = nullptr;
}

int CWinApp::ExitInstance() { return static_cast<int>(m_msgCur.wParam); }

void CWinApp::OnTerminateSignal() {
    if (m_pMainWnd && ::IsWindow(m_pMainWnd->m_hWnd)) m_pMainWnd->DestroyWindow();
    // The loop does not end by itself when the main window goes; a quit the window posted itself
    // comes first and this one is never read.
    ::PostQuitMessage(0);
}

CWinApp* AfxGetApp() { return g_app; }

CWinThread* AfxGetThread() { return t_thread; }

CWnd* AfxGetMainWnd() {
    if (t_thread && t_thread->m_pMainWnd) return t_thread->m_pMainWnd;
    return g_app ? g_app->m_pMainWnd : nullptr;
}

HINSTANCE AfxGetInstanceHandle() { return g_app ? g_app->m_hInstance : nullptr; }

BOOL AfxTerminateRequested() { return g_terminateRequested.load() ? TRUE : FALSE; }

BOOL AfxSleepUnlessTerminated(DWORD dwMilliseconds) {
    std::unique_lock lock(g_terminateMutex);
    return platform::clock().sleepUnless(static_cast<platform::Millis>(dwMilliseconds), g_terminateWake, lock,
                                         [] { return g_terminateRequested.load(); })
               ? TRUE
               : FALSE;
}

void AfxReportWait(LPCSTR what, int attempt, int attempts) {
    static std::atomic<platform::Millis> last{std::numeric_limits<platform::Millis>::min()};
    platform::Millis now = platform::clock().now();
    if (attempt > 1 && now - last.load() < 1000) return;
    last = now;
    CWinApp* app = AfxGetApp();
    std::string text = "waiting for " + std::string(what ? what : "") + " (attempt " + std::to_string(attempt) +
                       " of " + std::to_string(attempts) + ")";
    cli::failure(app ? app->m_pszAppName : "", text, 0);
}

void AfxReportDriverWait(LPCSTR device, int attempt, int attempts) {
    std::string name = device ? device : "";
#ifdef _WIN32
    // The platform's own devices: there is no machine folder to name.
    std::string where = "\\\\.\\" + name;
#else
    std::string where = platform::deviceWaitText(name);
#endif
    AfxReportWait(("the driver " + where).c_str(), attempt, attempts);
}

namespace {

void printHelp(const CWinApp& app) {
    std::printf("Usage: %s [OPTION]%s%s\n", app.m_pszAppName, *app.m_pszUsage ? " " : "", app.m_pszUsage);
    if (*app.m_pszDescription) std::printf("%s\n", app.m_pszDescription);
    std::printf("\nOptions:\n"
                "  -h, --help   print this help and exit\n"
                "  --version    print the version and exit\n"
                "\nThe machine is $SYSMON_MACHINE, else ~/.local/state/sysmon/machine.\n"
                "Exit status: 0 when the program ended normally, 1 when it ended at start-up after an\n"
                "error box (printed on stderr without a display), 2 on a wrong option, 3 when the\n"
                "machine's machine.conf is malformed.\n");
}

} // namespace

int AfxWinMain(int argc, char** argv) {
    CWinApp* app = AfxGetApp();
    if (!app) return -1;
#ifdef _WIN32
    // The program's own module, whose resources (icons) LoadIconA is asked for.
    app->m_hInstance = ::GetModuleHandleA(nullptr);
#endif
    if (app->m_name.empty() && argc > 0) {
        app->m_name = cli::programName(argv[0]);
        app->m_pszAppName = app->m_name.c_str();
    }
    // The program's own command line is every word that is not an option of ours; "--" ends ours.
    bool options = true, first = true;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (options && arg.size() > 1 && arg[0] == '-') {
            if (arg == "--") {
                options = false;
            } else if (arg == "--help" || arg == "-h") {
                printHelp(*app);
                return cli::kExitOk;
            } else if (arg == "--version") {
                std::printf("%s\n", cli::versionLine(app->m_name).c_str());
                return cli::kExitOk;
            } else {
                return cli::usageError(app->m_name, "unknown option '" + arg + "'");
            }
            continue;
        }
        if (!first) app->m_cmdLine += ' ';
        first = false;
        app->m_cmdLine += arg;
    }
    app->m_lpCmdLine = app->m_cmdLine.c_str();
#if !defined(_WIN32)
    // Said at once: every device open would otherwise fail for a reason no box can name.
    std::optional<std::string> wall;
    try {
        wall = platform::machineSettings().get("clock.wall");
    } catch (const platform::MachineError& e) {
        return cli::failure(app->m_name, e.what(), cli::kExitConfig);
    }
    // A machine whose wall clock stands still shows the same times on every run.
    if (wall) {
        auto at = platform::parseLocalTime(*wall);
        if (!at)
            return cli::failure(app->m_name, "machine: clock.wall: expected 'YYYY-MM-DD HH:MM:SS', not '" + *wall + "'",
                                cli::kExitConfig);
        platform::setClock(std::make_shared<platform::StoppedWallClock>(*at));
    }
#endif
    app->m_nThreadID = ::GetCurrentThreadId();
    t_thread = app;
    MSG m;
    ::PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE); // the queue exists before a signal is posted
    TerminateSignals signals(app->m_nThreadID);
    // A person or a test drives the program from outside through the window tree.
    platform::ui::startAutomation();
    int code = 0;
    if (app->InitInstance()) {
        // The program's own start-up checks are behind it: a service manager may count it as up.
        platform::service::ready();
        code = app->Run();
    } else {
        code = app->ExitInstance();
    }
    platform::service::stopping();
    platform::ui::stopAutomation();
    t_thread = nullptr;
    return code;
}
