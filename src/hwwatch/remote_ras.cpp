#include "remote_ras.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr long kAllNetworkEvents = 63; // read, write, out-of-band, accept, connect, close

// A dotted address setting of "NETRAS" in host order; 0 when missing.
DWORD ReadAddress(int nItem) {
    CZR_Registry reg("NETRAS");
    reg.SetRegAccessKey("NETRAS", nItem);
    if (reg.Read() != ERROR_SUCCESS) return 0;
    // Text that is no address gives 0xFFFFFFFF rather than 0, so as an interface it does not mean
    // automatic and Start finds no match for it.
    return ntohl(inet_addr(reg.m_szValue));
}

DWORD ReadNumber(int nItem) {
    CZR_Registry reg("NETRAS");
    reg.SetRegAccessKey("NETRAS", nItem);
    if (reg.Read() != ERROR_SUCCESS) return 0;
    return static_cast<DWORD>(std::strtoul(reg.m_szValue, nullptr, 10));
}

} // namespace

CEcom::CEcom()
    : m_sockBind{}, m_dwLocalAddr(0), m_dwInterface(0), m_dwPort(0), m_pOwner(nullptr),
      m_nState(RAS_SERVER_RUNNING), m_nFilter(0), m_dwServer1(0), m_dwServer2(0), m_bStopping(false),
      m_dwRequester(0), m_nBoundPort(0), m_areas(this), m_image{} {}

CEcom::~CEcom() = default;

int CEcom::ReadWord(int nWord, WORD* pwValue) {
    return ReadStatusWord(m_image, nWord, pwValue);
}

int CEcom::WriteWord(int nWord, WORD wValue) {
    // A server being stopped carries no more requests to the main window, which is waiting for it.
    if (m_bStopping) return RAS_ERR_FAILED;
    return m_pOwner->WriteWord(nWord, wValue);
}

BOOL CEcom::InitInstance() {
    CSocket sock;
    if (!sock.Socket(SOCK_DGRAM, kAllNetworkEvents, 0, AF_INET)) {
        m_nState = RAS_SERVER_NO_SOCKET;
        return FALSE;
    }
    if (!sock.Bind(reinterpret_cast<SOCKADDR*>(&m_sockBind), sizeof m_sockBind)) {
        m_nState = RAS_SERVER_NO_SOCKET;
        sock.Close();
        return FALSE;
    }
    CString boundAddress;
    UINT boundPort = 0;
    if (sock.GetSockName(boundAddress, boundPort)) m_nBoundPort = static_cast<int>(boundPort);
    {
        std::lock_guard lock(m_socketLock);
        m_hServing = sock.m_hSocket;
    }

    auto request = std::make_unique<RasRequest>();
    CRasBatch batch(m_pbyRequest.get());
    DWORD own = m_sockBind.sin_addr.s_addr;
    bool failed = false;
    // After a batch that took all that was waiting the next one waits first: one call fewer a
    // request when requests come one at a time.
    bool wait = true;
    // Stop sets m_bStopping before it posts WM_QUIT and wakes the receive: the flag says at once
    // what the queue says, without a look into it every batch.
    while (!m_bStopping) {
        int n = batch.Receive(sock, wait);
        if (n == RAS_BATCH_FAIL) {
            failed = true;
            break;
        }
        wait = n < RAS_BATCH;
        // Each datagram as the one-at-a-time server served it; the answers leave in their order.
        for (int i = 0; i < n; ++i) {
            const SOCKADDR_IN& sender = batch.Sender(i);
            if (batch.Truncated(i)) continue;
            if (!RasSenderAllowed(m_nFilter, m_dwServer1, m_dwServer2, ntohl(sender.sin_addr.s_addr)))
                continue;
            if (!ParseRasRequest(batch.Data(i), batch.Length(i), own, request.get())) continue;
            m_dwRequester = sender.sin_addr.s_addr;
            m_pOwner->CopyImage(&m_image);
            BYTE* reply = batch.NextReply();
            int length = HandleRasRequest(*request, own, &m_areas, reply);
            if (length <= 0) continue;
            if (DWORD delay = RasReplyDelay(*request, own)) {
                batch.Flush(sock); // the answers before it are not held up
                ::Sleep(delay);
                sock.SendTo(reply, length, reinterpret_cast<const SOCKADDR*>(&sender), sizeof sender);
                continue;
            }
            batch.Queue(length, sender);
        }
        batch.Flush(sock);
    }
    m_nState = failed ? RAS_SERVER_FAILED : RAS_SERVER_ENDED;
    {
        std::lock_guard lock(m_socketLock);
        m_hServing = -1;
        sock.Close();
    }
    return FALSE;
}

void CEcom::WakeReceive() {
    // A datagram socket has no connection to end: shutting its receive side only wakes a receive
    // that sleeps, and makes every later one return at once.
    std::lock_guard lock(m_socketLock);
#ifdef _WIN32
    // The receive waits in the framework's wait, which the WM_QUIT Stop posted ends.
    (void)m_hServing;
#else
    if (m_hServing >= 0) ::shutdown(m_hServing, SHUT_RD);
#endif
}

CRemoteRas::CRemoteRas() : m_pServer(nullptr), m_hWnd(nullptr) { std::memset(&m_image, 0, sizeof m_image); }

CRemoteRas::~CRemoteRas() {
    if (m_pServer) Stop();
    // Retired servers still call back through m_pOwner, so this object must outlive their threads,
    // however long they take.
    ReapRetired(INFINITE);
}

void CRemoteRas::SetWindow(HWND hWnd) { m_hWnd = hWnd; }

int CRemoteRas::GetServerState() { return m_pServer ? m_pServer->m_nState.load() : RAS_SERVER_NONE; }

int CRemoteRas::GetServerPort() { return m_pServer ? m_pServer->m_nBoundPort.load() : 0; }

// During Stop m_pServer is already null, so this gives 0 and the power handler refuses the
// request.
DWORD CRemoteRas::GetRequester() { return m_pServer ? m_pServer->m_dwRequester.load() : 0; }

void CRemoteRas::CopyImage(RemoteStatusImage* pImage) {
    std::lock_guard lock(m_imageLock);
    *pImage = m_image;
}

int CRemoteRas::ReadWord(int nWord, WORD* pwValue) {
    std::lock_guard lock(m_imageLock);
    return ReadStatusWord(m_image, nWord, pwValue);
}

// Runs on the server thread. Words 15 to 21 go to the main window, 0 to 14 and 22 to 51 are
// read-only, and the rest fail.
int CRemoteRas::WriteWord(int nWord, WORD wValue) {
    if ((nWord >= 0 && nWord <= 14) || (nWord >= 22 && nWord <= 51)) return RAS_ERR_READONLY;
    if (nWord < 15 || nWord > 21) return RAS_ERR_FAILED;
    HWND hWnd = m_hWnd;
    if (!hWnd) return RAS_ERR_FAILED;
    // Switch words become 0 or 1, so 5 written to word 15 is sent as 1. Word 21 goes whole: 0x0102
    // is a forced reboot.
    WPARAM value = nWord == 21 ? wValue : (wValue != 0 ? 1 : 0);
    // Blocks until the main window has answered, so no lock may be held here that its thread could
    // need.
    LRESULT answer = ::SendMessageA(hWnd, WM_REMOTE_REQUEST, static_cast<WPARAM>(nWord), static_cast<LPARAM>(value));
    switch (answer) {
    case 0: return RAS_OK;
    case 3: return RAS_ERR_NOT_PERMITTED;
    default: return RAS_ERR_FAILED;
    }
}

int CRemoteRas::RemoteRasStep(const RemoteStatusImage* pImage) {
    {
        // Released before Stop can run below: the server thread may be waiting for this lock in
        // ReadWord while Stop waits for that thread.
        std::lock_guard lock(m_imageLock);
        m_image = *pImage;
        // Remote stations see errors only of items that are switched on.
        m_image.m_wErrBits = static_cast<unsigned short>(m_image.m_wErrBits & m_image.m_wEnaBits);
    }
    ReapRetired(0);
    DWORD iface = ReadAddress(NETRAS_INTERFACE);
    DWORD port = ReadNumber(NETRAS_PORT);
    int filter = IsNetRasSwitchOn(NETRAS_FILTER);
    DWORD server1 = ReadAddress(NETRAS_SERVER1);
    DWORD server2 = ReadAddress(NETRAS_SERVER2);

    int state = GetServerState();
    if (!IsNetRasSwitchOn(NETRAS_FLAG)) {
        if (state != RAS_SERVER_NONE) Stop();
        return RAS_NOTICE_KEEP;
    }
    if (state == RAS_SERVER_RUNNING) {
        const CEcom& s = *m_pServer;
        // The configured interface is compared too, so that a change to automatic rebinds.
        bool unchanged = s.m_dwPort == port && s.m_dwInterface == iface && (iface == 0 || s.m_dwLocalAddr == iface) &&
                         s.m_nFilter == filter && s.m_dwServer1 == server1 && s.m_dwServer2 == server2;
        if (unchanged) return RAS_NOTICE_KEEP;
        // Changed settings fall through to Start in the same pass.
        Stop();
    } else if (state != RAS_SERVER_NONE) {
        Stop(); // ended by itself: replaced at the next pass
        return RAS_NOTICE_KEEP;
    }
    // Success means that the thread was created. A failed bind comes later and shows in
    // GetServerState.
    return Start(port, iface, filter, server1, server2) ? RAS_NOTICE_CLOSE : RAS_NOTICE_SHOW;
}

int CRemoteRas::Start(DWORD dwPort, DWORD dwInterface, int nFilter, DWORD dwServer1, DWORD dwServer2) {
    char name[256] = {};
    if (gethostname(name, sizeof name) != 0) return 0;
    HOSTENT* host = gethostbyname(name);
    if (!host || !host->h_addr_list || !host->h_addr_list[0]) return 0;
    DWORD local = 0;
    bool found = false;
    for (int i = 0; host->h_addr_list[i]; ++i) {
        DWORD a;
        std::memcpy(&a, host->h_addr_list[i], 4);
        a = ntohl(a);
        if (dwInterface != 0 ? a == dwInterface : (a != 0xFFFFFFFFu && a != INADDR_LOOPBACK)) {
            local = a;
            found = true;
            break;
        }
    }
    if (!found) return 0;

    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[RAS_BATCH_BYTES]);
    if (!buffer) return 0;
    auto* server = new (std::nothrow) CEcom;
    if (!server) return 0;
    server->m_sockBind.sin_family = AF_INET;
    server->m_sockBind.sin_port = htons(static_cast<u_short>((dwPort + 1) & 0xFFFF));
    server->m_sockBind.sin_addr.s_addr = htonl(dwInterface);
    server->m_dwLocalAddr = local;
    server->m_dwInterface = dwInterface;
    server->m_dwPort = dwPort;
    server->m_nFilter = nFilter;
    server->m_dwServer1 = dwServer1;
    server->m_dwServer2 = dwServer2;
    server->m_pOwner = this;
    server->m_pbyRequest = std::move(buffer);
    server->m_bAutoDelete = FALSE;
    // Everything is in place before the thread runs: the platform's suspended start and resume.
    if (!server->CreateThread()) {
        delete server;
        return 0;
    }
    m_pServer = server;
    return 1;
}

void CRemoteRas::Stop() {
    if (!m_pServer) return;
    CEcom* server = m_pServer;
    m_pServer = nullptr;
    server->m_bStopping = true;
    server->PostThreadMessage(WM_QUIT, 0, 0);
    server->WakeReceive();
    // The wait answers a request the server is sending to this thread, so neither waits for the other.
    if (server->Join(RAS_STOP_WAIT)) delete server;
    else m_retired.emplace_back(server);
    // Requests still queued for the main window belong to the old server.
    if (HWND hWnd = m_hWnd) {
        MSG msg;
        while (::PeekMessageA(&msg, hWnd, WM_REMOTE_REQUEST, WM_REMOTE_REQUEST, PM_REMOVE)) {
        }
    }
}

// A wait of 0 just polls, as each step does. Erasing an entry destroys its server, so it happens
// only after a successful Join.
void CRemoteRas::ReapRetired(DWORD dwWait) {
    for (auto it = m_retired.begin(); it != m_retired.end();) {
        if ((*it)->Join(dwWait)) it = m_retired.erase(it);
        else ++it;
    }
}

void CRemoteRas::Shutdown() {
    // Stopped while the window is still known, so that Stop can empty its queue. Afterwards
    // WriteWord fails for want of a window.
    if (m_pServer) Stop();
    m_hWnd = nullptr;
}
