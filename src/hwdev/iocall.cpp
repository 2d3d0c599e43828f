/*
 * Sends one prepared request synchronously through DeviceIoControl and repeats it while the driver
 * is busy; the caller fills the fields before calling CommDev.
 */
#include "hwdev.h"

namespace {
// With the pause below, a driver that stays busy holds the caller for about 100 seconds (1000
// times 100 ms) before the call fails.
constexpr int kMaxAttempts = 1000;
constexpr DWORD kBusyPauseMs = 100;
} // namespace

CQMX_Iocall::CQMX_Iocall()
    : m_lpOverlapped(nullptr), m_dwBytesReturned(0), m_nOutBufferSize(0), m_lpOutBuffer(nullptr),
      m_nInBufferSize(0), m_lpInBuffer(nullptr), m_dwIoControlCode(0), m_hDevice(INVALID_HANDLE_VALUE) {}

CQMX_Iocall::~CQMX_Iocall() = default;

int CQMX_Iocall::CommDev() {
    m_lpOverlapped = nullptr;
    BOOL result = FALSE;
    // Several programs share the driver, which answers ERROR_BUSY while it serves another one.
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        result = DeviceIoControl(m_hDevice, m_dwIoControlCode, m_lpInBuffer, m_nInBufferSize, m_lpOutBuffer,
                                 m_nOutBufferSize, &m_dwBytesReturned, nullptr);
        // The error code is read only after a failure, and any error other than busy ends the loop
        // at once.
        if (result || GetLastError() != ERROR_BUSY) break;
        Sleep(kBusyPauseMs);
    }
    return result;
}
