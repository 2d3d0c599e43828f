// The framework's datagram sockets: CAsyncSocket wraps a Winsock socket; CSocket blocks, and while
// it waits calls OnMessagePending, whose override may cancel the call (CancelBlockingCall).
#pragma once

#include "framework/api.h"

#include <windows.h>

#define FD_READ 0x01
#define FD_WRITE 0x02
#define FD_OOB 0x04
#define FD_ACCEPT 0x08
#define FD_CONNECT 0x10
#define FD_CLOSE 0x20
#define FD_ALL_EVENTS (FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE)

class FRAMEWORK_API CAsyncSocket {
public:
    CAsyncSocket() = default;
    virtual ~CAsyncSocket();
    CAsyncSocket(const CAsyncSocket&) = delete;
    CAsyncSocket& operator=(const CAsyncSocket&) = delete;

    BOOL Socket(int nSocketType = SOCK_STREAM, long lEvent = FD_ALL_EVENTS, int nProtocolType = 0,
                int nAddressFormat = AF_INET);
    // Socket, then Bind to the port and dotted address (any when null).
    BOOL Create(UINT nSocketPort = 0, int nSocketType = SOCK_STREAM, long lEvent = FD_ALL_EVENTS,
                LPCSTR lpszSocketAddress = nullptr);
    BOOL Bind(UINT nSocketPort, LPCSTR lpszSocketAddress = nullptr);
    BOOL Bind(const SOCKADDR* lpSockAddr, int nSockAddrLen);
    BOOL GetSockName(SOCKADDR* lpSockAddr, int* lpSockAddrLen);
    BOOL SetSockOpt(int nOptionName, const void* lpOptionValue, int nOptionLen, int nLevel = SOL_SOCKET);
    virtual int SendTo(const void* lpBuf, int nBufLen, const SOCKADDR* lpSockAddr, int nSockAddrLen, int nFlags = 0);
    virtual int ReceiveFrom(void* lpBuf, int nBufLen, SOCKADDR* lpSockAddr, int* lpSockAddrLen, int nFlags = 0);
    virtual void Close();
    static int GetLastError() { return WSAGetLastError(); }

    SOCKET m_hSocket = INVALID_SOCKET;
};

class FRAMEWORK_API CSocket : public CAsyncSocket {
public:
    CSocket() = default;
    ~CSocket() override;

    // Blocks until a datagram arrives; a cancelled wait fails with WSAEINTR.
    int ReceiveFrom(void* lpBuf, int nBufLen, SOCKADDR* lpSockAddr, int* lpSockAddrLen, int nFlags = 0) override;
    int SendTo(const void* lpBuf, int nBufLen, const SOCKADDR* lpSockAddr, int nSockAddrLen, int nFlags = 0) override;
    void Close() override;
    BOOL IsBlocking() const { return m_bBlocking; }
    // Ends the blocking call in progress: called from OnMessagePending.
    void CancelBlockingCall() { m_bCancelled = TRUE; }

    // How often the blocking wait looks at the thread's queue, in milliseconds of real time.
    static constexpr DWORD kPumpInterval = 10;

protected:
    // Called while blocked. The default answers what other threads send to this one and returns
    // FALSE; an override that finds a reason to stop calls CancelBlockingCall and returns TRUE.
    virtual BOOL OnMessagePending();

private:
    BOOL m_bBlocking = FALSE;
    BOOL m_bCancelled = FALSE;
};
