// The application object and user-interface threads: each runs a message loop on its own queue.
#pragma once

#include "framework/wnd.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class FRAMEWORK_API CWinThread {
public:
    CWinThread();
    virtual ~CWinThread();
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    // Starts the thread: InitInstance, then Run when it returned TRUE, then ExitInstance.
    // Returns after the new thread's queue exists, so that messages can be posted to it at once.
    // With CREATE_SUSPENDED the thread waits before InitInstance until ResumeThread.
    BOOL CreateThread(DWORD flags = 0, UINT stackSize = 0);
    DWORD ResumeThread();
    virtual BOOL InitInstance();
    virtual int Run();
    virtual int ExitInstance();
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
        return ::PostThreadMessageA(m_nThreadID, message, wParam, lParam);
    }
    // Waits for the thread to end, answering what the thread sends to this one meanwhile, so a
    // thread that sends to its stopper cannot deadlock it. FALSE when not ended within `ms`.
    BOOL Join(DWORD ms = INFINITE);
    BOOL IsRunning() const { return m_running.load(); }

    DWORD m_nThreadID = 0;
    HANDLE m_hThread = nullptr;
    CWnd* m_pMainWnd = nullptr;
    // Deletes the object when its thread ends (the framework's default); Join is then not allowed.
    BOOL m_bAutoDelete = TRUE;
    MSG m_msgCur{};

private:
    void threadMain();
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::mutex m_resumeMutex;
    std::condition_variable m_resumed;
    bool m_suspended = false;
};

#ifndef CREATE_SUSPENDED
#define CREATE_SUSPENDED 0x00000004u
#endif
#define THREAD_PRIORITY_NORMAL 0

// Makes a thread object of class T and starts it; null when the thread cannot start.
template <class T> T* AfxBeginThread(int nPriority = THREAD_PRIORITY_NORMAL, UINT nStackSize = 0, DWORD dwCreateFlags = 0) {
    (void)nPriority;
    T* thread = new T;
    if (!thread->CreateThread(dwCreateFlags, nStackSize)) {
        delete thread;
        return nullptr;
    }
    return thread;
}

class FRAMEWORK_API CWinApp : public CWinThread {
public:
    explicit CWinApp(LPCSTR appName = nullptr);
    ~CWinApp() override;
    int ExitInstance() override;
    // SIGTERM or SIGINT reached the program (AfxWinMain turns them into WM_AFX_TERMINATE on the main
    // thread, never in a signal handler). Ends the program without asking: the main window is
    // destroyed as its own close does it, then the loop ends with code 0.
    virtual void OnTerminateSignal();

    const char* m_pszAppName = "";
    const char* m_lpCmdLine = "";
    HINSTANCE m_hInstance = nullptr;
    // What --help tells: the words the program takes after its name ("[administrator]") and what
    // it is. Words that start with '-' are the Linux side's options and never reach m_lpCmdLine.
    const char* m_pszUsage = "";
    const char* m_pszDescription = "";

private:
    std::string m_name;
    std::string m_cmdLine;
    friend int AfxWinMain(int argc, char** argv);
};

// Posted to the application's main thread when SIGTERM or SIGINT arrives; wParam is the signal.
#define WM_AFX_TERMINATE 0x037Eu

FRAMEWORK_API CWinApp* AfxGetApp();
FRAMEWORK_API CWinThread* AfxGetThread();
FRAMEWORK_API CWnd* AfxGetMainWnd();
FRAMEWORK_API HINSTANCE AfxGetInstanceHandle();
// Runs the application object's lifecycle on the calling thread and returns the program's exit code.
// --help and --version answer without starting the program; another option is a usage error (2);
// a malformed machine.conf ends the program at once (3).
FRAMEWORK_API int AfxWinMain(int argc, char** argv);
// TRUE once SIGTERM or SIGINT asked the program to end: a long wait before the message loop runs
// (the driver check) gives up then.
FRAMEWORK_API BOOL AfxTerminateRequested();
// Sleep for a wait before the message loop runs: ends at once when SIGTERM or SIGINT asks the
// program to end, which no message can tell it yet. TRUE when that request cut the pause short
// (or came before it).
FRAMEWORK_API BOOL AfxSleepUnlessTerminated(DWORD dwMilliseconds);
// "program: waiting for <what> (attempt 12 of 181)" on stderr, for a person watching a long wait at
// start-up: the first attempt and then at most one line a second (on the platform clock).
FRAMEWORK_API void AfxReportWait(LPCSTR what, int attempt, int attempts);
// The same for a driver the program cannot open yet ("Hwsentry"): "waiting for the driver <where it
// is served and what serves it> (attempt ...)".
FRAMEWORK_API void AfxReportDriverWait(LPCSTR device, int attempt, int attempts);
