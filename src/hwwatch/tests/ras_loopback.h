// The Remote RAS server on loopback for a test: Winsock open, a main window of the test's own that
// the server hands its requests to, the server on 127.0.0.1 at a free port, and the rasclient
// program run against it while this thread answers the window, as the monitor's main thread does.
#pragma once

#include "remote_ras.h"
#include "remote_settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <sys/wait.h>

namespace ras_test {

struct Outcome {
    int code = -1;
    std::string out;
};

class RasLoopback {
public:
    // Opens Winsock and the main window of class `className`, registered once with `proc`, and
    // sets the server on loopback at any free port. Call from the test's SetUp (it asserts).
    void Open(const char* className, WNDPROC proc) {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
        WNDCLASSA wc{};
        wc.lpfnWndProc = proc;
        wc.lpszClassName = className;
        ASSERT_TRUE(RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS);
        hwnd_ =
            CreateWindowExA(0, className, "main", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd_, nullptr);
        ras_.SetWindow(hwnd_);
        SetSetting("NETRAS", NETRAS_FLAG, "1");
        SetSetting("NETRAS", NETRAS_INTERFACE, "127.0.0.1");
        SetSetting("NETRAS", NETRAS_PORT, "65535"); // + 1 wraps to 0: any free port
    }
    void Close() {
        ras_.Shutdown();
        if (hwnd_) DestroyWindow(hwnd_);
        hwnd_ = nullptr;
        WSACleanup();
    }
    // Runs a Remote RAS step with `image` and waits (bounded) until the new server listens; its port.
    int StartServer(RemoteStatusImage& image) {
        EXPECT_EQ(ras_.RemoteRasStep(&image), RAS_NOTICE_CLOSE);
        for (int i = 0; i < 1000 && ras_.GetServerPort() == 0; ++i)
            Sleep(2);
        EXPECT_EQ(ras_.GetServerState(), RAS_SERVER_RUNNING);
        port_ = ras_.GetServerPort();
        return port_;
    }
#ifdef RASCLIENT_PATH
    // Runs rasclient (`toServer`: with --port of the server) while this thread dispatches the main
    // window's messages; bounded at 15 s.
    Outcome Client(const std::string& args, bool toServer = true) const {
        std::string cmd = std::string(RASCLIENT_PATH) + (toServer ? " --port " + std::to_string(port_) : "") +
                          " " + args + " 2>&1";
        auto run = std::async(std::launch::async, [cmd] {
            Outcome r;
            FILE* p = popen(cmd.c_str(), "r");
            if (!p) return r;
            char buf[256];
            while (std::fgets(buf, sizeof buf, p))
                r.out += buf;
            int status = pclose(p);
            r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return r;
        });
        for (int i = 0; i < 3000 && run.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready;
             ++i) {
            MSG m;
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&m);
        }
        return run.get();
    }
#endif

    HWND hwnd_ = nullptr;
    CRemoteRas ras_;
    int port_ = 0;
};

} // namespace ras_test
