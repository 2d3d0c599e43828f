// The Remote RAS server: CRemoteRas, owned by the main window, publishes the status image and
// starts, restarts and stops the CEcom thread that serves the UDP requests.
#pragma once

#include "remote_areas.h"
#include "remote_image.h"
#include "remote_protocol.h"
#include "remote_ras_batch.h"

#include "framework/app.h"
#include "framework/socket.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// The main window's message for writes of outputs and power requests (word, value).
#define WM_REMOTE_REQUEST (WM_USER + 300)

#define RAS_SERVER_NONE 0
#define RAS_SERVER_RUNNING 1
#define RAS_SERVER_ENDED 2
#define RAS_SERVER_FAILED 3
#define RAS_SERVER_NO_SOCKET 4

// What the main window does with its "Remote RAS Error." notice after a Remote RAS step.
#define RAS_NOTICE_KEEP 0
#define RAS_NOTICE_SHOW 1
#define RAS_NOTICE_CLOSE 2

// How long Stop waits for the server thread, in milliseconds.
#define RAS_STOP_WAIT 5000

class CRemoteRas;

class CEcom : public CWinThread, private CRasStatusWords {
public:
    CEcom();
    ~CEcom() override;
    BOOL InitInstance() override;
    // Ends a receive that sleeps: called by Stop after it posted WM_QUIT.
    void WakeReceive();

    SOCKADDR_IN m_sockBind;  // AF_INET, "Port" + 1, the configured interface (network order)
    DWORD m_dwLocalAddr;     // the local address chosen at start (host order)
    DWORD m_dwInterface;     // the configured "Interface" (host order, 0 automatic)
    DWORD m_dwPort;
    CRemoteRas* m_pOwner;
    std::atomic<int> m_nState;
    int m_nFilter;
    DWORD m_dwServer1, m_dwServer2;
    std::unique_ptr<BYTE[]> m_pbyRequest; // the buffers of a batch (RAS_BATCH_BYTES), handed over by Start
    std::atomic<bool> m_bStopping;        // set by Stop: no more requests go to the main window
    std::atomic<DWORD> m_dwRequester;     // network order, of the datagram being served
    std::atomic<int> m_nBoundPort;        // host order, once bound
    CRasAreas m_areas;                    // holds the "LS" shared memory
    std::mutex m_socketLock;              // the socket is shut by Stop only while it is open
    int m_hServing = -1;
    RemoteStatusImage m_image; // the published image as the datagram being served sees it

private:
    int ReadWord(int nWord, WORD* pwValue) override;
    int WriteWord(int nWord, WORD wValue) override;
};

class CRemoteRas : public CRasStatusWords {
public:
    CRemoteRas();
    ~CRemoteRas() override;
    CRemoteRas(const CRemoteRas&) = delete;
    CRemoteRas& operator=(const CRemoteRas&) = delete;

    void SetWindow(HWND hWnd);
    // Publishes the image and starts, restarts or stops the server; answers a RAS_NOTICE_* value.
    int RemoteRasStep(const RemoteStatusImage* pImage);
    void Shutdown();
    int ReadWord(int nWord, WORD* pwValue) override;
    int WriteWord(int nWord, WORD wValue) override;
    DWORD GetRequester();
    // The published image, for the server thread (once a datagram rather than once a word).
    void CopyImage(RemoteStatusImage* pImage);

    // RAS_SERVER_*; and the UDP port the server listens on (0 until bound), for people and tests.
    int GetServerState();
    int GetServerPort();

private:
    int Start(DWORD dwPort, DWORD dwInterface, int nFilter, DWORD dwServer1, DWORD dwServer2);
    void Stop();
    void ReapRetired(DWORD dwWait);

    CEcom* m_pServer;
    std::atomic<HWND> m_hWnd;
    std::mutex m_imageLock; // the server thread reads the published image while the main thread renews it
    RemoteStatusImage m_image;
    // Servers that did not end within the wait of Stop: kept until their threads end, since they
    // still use their objects.
    std::vector<std::unique_ptr<CEcom>> m_retired;
};
