#include "framework/socket.h"

#include <cstring>

CAsyncSocket::~CAsyncSocket() { CAsyncSocket::Close(); }

BOOL CAsyncSocket::Socket(int nSocketType, long, int nProtocolType, int nAddressFormat) {
    if (m_hSocket != INVALID_SOCKET) {
        WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    m_hSocket = static_cast<SOCKET>(::socket(nAddressFormat, nSocketType, nProtocolType));
    return m_hSocket != INVALID_SOCKET;
}

BOOL CAsyncSocket::Create(UINT nSocketPort, int nSocketType, long lEvent, LPCSTR lpszSocketAddress) {
    if (!Socket(nSocketType, lEvent)) return FALSE;
    if (Bind(nSocketPort, lpszSocketAddress)) return TRUE;
    int error = WSAGetLastError();
    Close();
    WSASetLastError(error);
    return FALSE;
}

BOOL CAsyncSocket::Bind(UINT nSocketPort, LPCSTR lpszSocketAddress) {
    SOCKADDR_IN a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<u_short>(nSocketPort));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (lpszSocketAddress) {
        a.sin_addr.s_addr = inet_addr(lpszSocketAddress);
        if (a.sin_addr.s_addr == INADDR_NONE) {
            WSASetLastError(WSAEINVAL);
            return FALSE;
        }
    }
    return Bind(reinterpret_cast<SOCKADDR*>(&a), sizeof a);
}

BOOL CAsyncSocket::Bind(const SOCKADDR* lpSockAddr, int nSockAddrLen) {
    return ::bind(m_hSocket, lpSockAddr, nSockAddrLen) != SOCKET_ERROR;
}

BOOL CAsyncSocket::GetSockName(SOCKADDR* lpSockAddr, int* lpSockAddrLen) {
    return ::getsockname(m_hSocket, lpSockAddr, lpSockAddrLen) != SOCKET_ERROR;
}

BOOL CAsyncSocket::SetSockOpt(int nOptionName, const void* lpOptionValue, int nOptionLen, int nLevel) {
    return ::setsockopt(m_hSocket, nLevel, nOptionName, static_cast<const char*>(lpOptionValue), nOptionLen) !=
           SOCKET_ERROR;
}

int CAsyncSocket::SendTo(const void* lpBuf, int nBufLen, const SOCKADDR* lpSockAddr, int nSockAddrLen, int nFlags) {
    return ::sendto(m_hSocket, static_cast<const char*>(lpBuf), nBufLen, nFlags, lpSockAddr, nSockAddrLen);
}

int CAsyncSocket::ReceiveFrom(void* lpBuf, int nBufLen, SOCKADDR* lpSockAddr, int* lpSockAddrLen, int nFlags) {
    return ::recvfrom(m_hSocket, static_cast<char*>(lpBuf), nBufLen, nFlags, lpSockAddr, lpSockAddrLen);
}

void CAsyncSocket::Close() {
    if (m_hSocket == INVALID_SOCKET) return;
    ::closesocket(m_hSocket);
    m_hSocket = INVALID_SOCKET;
}

CSocket::~CSocket() { CSocket::Close(); }

BOOL CSocket::OnMessagePending() {
    // A peek on an empty range answers the messages sent to this thread and removes nothing.
    MSG msg;
    ::PeekMessageA(&msg, nullptr, WM_NULL + 1, WM_NULL + 1, PM_NOREMOVE);
    return FALSE;
}

int CSocket::ReceiveFrom(void* lpBuf, int nBufLen, SOCKADDR* lpSockAddr, int* lpSockAddrLen, int nFlags) {
    if (m_bBlocking) {
        WSASetLastError(WSAEINPROGRESS);
        return SOCKET_ERROR;
    }
    m_bBlocking = TRUE;
    m_bCancelled = FALSE;
    int result = SOCKET_ERROR;
    for (;;) {
        int ready = platform::winsock::waitReadable(m_hSocket, kPumpInterval);
        if (ready == SOCKET_ERROR) break;
        if (ready == 1) {
            result = CAsyncSocket::ReceiveFrom(lpBuf, nBufLen, lpSockAddr, lpSockAddrLen, nFlags);
            break;
        }
        OnMessagePending();
        if (m_bCancelled) {
            WSASetLastError(WSAEINTR);
            break;
        }
    }
    int error = WSAGetLastError();
    m_bBlocking = FALSE;
    m_bCancelled = FALSE;
    WSASetLastError(error);
    return result;
}

int CSocket::SendTo(const void* lpBuf, int nBufLen, const SOCKADDR* lpSockAddr, int nSockAddrLen, int nFlags) {
    // A datagram is handed to the network at once; there is nothing to wait for.
    return CAsyncSocket::SendTo(lpBuf, nBufLen, lpSockAddr, nSockAddrLen, nFlags);
}

void CSocket::Close() { CAsyncSocket::Close(); }
