/*
 * Sends requests to the driver through a CQMX_Ioctl object. Send puts the request into the
 * object's fields and CommDev carries it out; the version calls and GetValue add small reply
 * buffers and unpack them. GetDrvHandle has to succeed first, because the requests go to the
 * handle it stores.
 */
#include "request.h"

#include <cstring>

namespace hwdev {

int Send(CQMX_Ioctl& io, DWORD code, BYTE* in, DWORD inSize, BYTE* out, DWORD outSize) {
    // Cleared beforehand, so a request that fills in nothing yields zeros instead of stack
    // leftovers.
    if (out) std::memset(out, 0, outSize);
    io.m_hDevice = io.m_hDriver;
    io.m_dwIoControlCode = code;
    io.m_lpInBuffer = inSize ? in : nullptr;
    io.m_nInBufferSize = inSize;
    io.m_lpOutBuffer = outSize ? out : nullptr;
    io.m_nOutBufferSize = outSize;
    io.m_dwBytesReturned = 0;
    return io.CommDev();
}

int GetValue(CQMX_Ioctl& io, DWORD code, BYTE* in, DWORD inSize, int* out) {
    BYTE reply[1];
    int result = Send(io, code, in, inSize, reply, sizeof reply);
    *out = reply[0];
    return result;
}

} // namespace hwdev

CQMX_Ioctl::CQMX_Ioctl() : m_hDriver(INVALID_HANDLE_VALUE) {}

CQMX_Ioctl::~CQMX_Ioctl() = default;

int CQMX_Ioctl::GetDrvHandle() {
    m_hDriver = CreateFileA("\\\\.\\Hwsentry", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
    m_hDevice = m_hDriver;
    // 0 means success here, whereas CloseDrvHandle passes on CloseHandle's result, where nonzero
    // does.
    return m_hDriver == INVALID_HANDLE_VALUE ? 1 : 0;
}

int CQMX_Ioctl::CloseDrvHandle() { return CloseHandle(m_hDriver); }

int CQMX_Ioctl::GetDrvVersion(int* pnMajor, int* pnMinor) {
    // A null pointer ends the call with 0 before any request is sent.
    if (!pnMajor || !pnMinor) return 0;
    BYTE reply[2];
    int result = hwdev::Send(*this, hwdev::kGetDrvVersion, nullptr, 0, reply, sizeof reply);
    *pnMajor = reply[0];
    *pnMinor = reply[1];
    return result;
}

int CQMX_Ioctl::GetDrvVersionEx(int* pnMajor, int* pnMinor, int* pnThird) {
    if (!pnMajor || !pnMinor || !pnThird) return 0;
    BYTE reply[3];
    int result = hwdev::Send(*this, hwdev::kGetDrvVersionEx, nullptr, 0, reply, sizeof reply);
    *pnMajor = reply[0];
    *pnMinor = reply[1];
    *pnThird = reply[2];
    return result;
}

int CQMX_Ioctl::ChkIoctlData(unsigned char byValue, unsigned char byMask) { return byValue == byMask ? 1 : 0; }
