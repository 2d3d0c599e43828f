// CSocket: a blocking socket whose waits can be cancelled from the thread's own queue. While a call
// waits, OnMessagePending runs whenever a message is posted or sent to the thread (on the platform's
// own sockets and on a thread with a toolkit's loop, every few milliseconds); the default cancels
// the call when a WM_QUIT is waiting in the queue, and the call then fails with WSAEINTR (10004).
#pragma once

#include "framework/cstring.h"

#include <atomic>

struct sockaddr;

class FRAMEWORK_API CSocket {
public:
    CSocket();
    virtual ~CSocket();
    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;

    // Makes the socket (type 1 stream, 2 datagram; family 2 the IPv4 family) without binding it.
    BOOL Socket(int nSocketType = 1, long lEvent = 63, int nProtocolType = 0, int nAddressFormat = 2);
    // Makes the socket and binds it to the port and dotted address (all addresses when none).
    BOOL Create(UINT nSocketPort = 0, int nSocketType = 1, long lEvent = 63, LPCSTR lpszSocketAddress = nullptr);
    BOOL Bind(UINT nSocketPort, LPCSTR lpszSocketAddress = nullptr);
    BOOL Bind(const struct sockaddr* lpSockAddr, int nSockAddrLen);
    // Blocks until a datagram arrives or the call is cancelled; returns its length or -1 (SOCKET_ERROR).
    virtual int ReceiveFrom(void* lpBuf, int nBufLen, struct sockaddr* lpSockAddr, int* lpSockAddrLen, int nFlags = 0);
    int ReceiveFrom(void* lpBuf, int nBufLen, CString& rSocketAddress, UINT& rSocketPort, int nFlags = 0);
    virtual int SendTo(const void* lpBuf, int nBufLen, const struct sockaddr* lpSockAddr, int nSockAddrLen,
                       int nFlags = 0);
    int SendTo(const void* lpBuf, int nBufLen, UINT nHostPort, LPCSTR lpszHostAddress = nullptr, int nFlags = 0);
    BOOL GetSockName(CString& rSocketAddress, UINT& rSocketPort) const;
    // Blocks, as ReceiveFrom does, until something can be received (TRUE) or the call is cancelled
    // (FALSE, WSAEINTR); for a caller that then takes several datagrams at once from m_hSocket.
    BOOL WaitReceivable() { return waitReadable() ? TRUE : FALSE; }
    virtual void Close();

    BOOL IsBlocking() const { return m_bBlocking.load(); }
    // Ends the present blocking call with WSAEINTR.
    void CancelBlockingCall() { m_bCancel = true; }
    // The Windows Sockets code of this thread's last failure of a socket call.
    static int GetLastError();

    int m_hSocket = -1;

protected:
    // Runs while a call waits; returns TRUE when it handled a message.
    virtual BOOL OnMessagePending();

private:
    bool waitReadable();
    std::atomic<bool> m_bBlocking{false};
    std::atomic<bool> m_bCancel{false};
    // The wait set of the socket and its thread's waker, made at the first wait (-1, 0: none yet),
    // and how many times the waker had been emptied when this socket last looked at the queue.
    int m_hWait = -1;
    unsigned long m_nWaitWaker = 0;
    unsigned long m_nLooked = 0;
};
