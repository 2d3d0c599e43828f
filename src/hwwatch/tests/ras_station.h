// A remote station for tests: a datagram socket on 127.0.0.1 (or another loopback address) that
// asks the server and waits a bounded time for the answer, answering meanwhile what the server
// sends to this thread.
#pragma once

#include "ras_datagram.h"

#include <windows.h>

namespace ras_test {

class Station {
public:
    explicit Station(const char* address = "127.0.0.1") {
        s_ = static_cast<SOCKET>(::socket(AF_INET, SOCK_DGRAM, 0));
        SOCKADDR_IN a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = inet_addr(address);
        bound_ = bind(s_, reinterpret_cast<SOCKADDR*>(&a), sizeof a) == 0;
    }
    ~Station() { closesocket(s_); }
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;
    bool bound() const { return bound_; }

    void Send(int port, const Bytes& d) {
        SOCKADDR_IN to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<u_short>(port));
        to.sin_addr.s_addr = inet_addr("127.0.0.1");
        sendto(s_, reinterpret_cast<const char*>(d.data()), static_cast<int>(d.size()), 0,
               reinterpret_cast<SOCKADDR*>(&to), sizeof to);
    }
    // The reply, or empty after `ms` milliseconds.
    Bytes Receive(int ms = 2000) {
        for (int waited = 0; waited < ms; waited += 5) {
            Pump();
            if (platform::winsock::waitReadable(s_, 5) == 1) {
                Bytes b(2048);
                int n = recvfrom(s_, reinterpret_cast<char*>(b.data()), 2048, 0, nullptr, nullptr);
                b.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
                return b;
            }
        }
        return {};
    }
    Bytes Ask(int port, const Bytes& d, int ms = 2000) {
        Send(port, d);
        return Receive(ms);
    }
    static void Pump() {
        MSG m;
        while (::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&m);
    }

private:
    SOCKET s_;
    bool bound_ = false;
};

} // namespace ras_test
