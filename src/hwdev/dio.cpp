/*
 * Turns the watchdog, digital input and output, mask and IDE error operations of CQMX_Ioctl into
 * driver requests of zero, one or two bytes. A public method passes its control code to a small
 * helper, which builds the request on the stack and hands it to hwdev::Send or hwdev::GetValue.
 * Ranges are checked before a value is narrowed to a byte, so a refused argument never reaches the
 * driver. A refused setter just returns 0, while a refused channel getter also writes -999.
 */
#include "request.h"

namespace {

using hwdev::InRange;

int Plain(CQMX_Ioctl& io, DWORD code) { return hwdev::Send(io, code, nullptr, 0, nullptr, 0); }

int SetOne(CQMX_Ioctl& io, DWORD code, int value) {
    // The cast keeps only the low eight bits, so the caller checks the range first: 255 fits, but
    // 256 would be sent as 0.
    BYTE request[1] = {static_cast<BYTE>(value)};
    return hwdev::Send(io, code, request, sizeof request, nullptr, 0);
}

int SetPair(CQMX_Ioctl& io, DWORD code, int channel, int value) {
    // The channel goes first, then the value: SetDOut(3, 1) sends the bytes 3 and 1.
    BYTE request[2] = {static_cast<BYTE>(channel), static_cast<BYTE>(value)};
    return hwdev::Send(io, code, request, sizeof request, nullptr, 0);
}

int Get(CQMX_Ioctl& io, DWORD code, int* out) {
    if (!out) return 0;
    return hwdev::GetValue(io, code, nullptr, 0, out);
}

// A getter of one channel: out of range writes -999 and asks nothing.
int GetChannel(CQMX_Ioctl& io, DWORD code, int channel, int low, int high, int* out) {
    // The null test comes before the range test because a refusal writes through out.
    if (!out) return 0;
    if (!InRange(channel, low, high)) {
        *out = hwdev::kRefused;
        return 0;
    }
    BYTE request[1] = {static_cast<BYTE>(channel)};
    return hwdev::GetValue(io, code, request, sizeof request, out);
}

// Flags and levels are refused rather than normalised: 2 is not taken as true.
bool IsFlag(int value) { return InRange(value, 0, 1); }

} // namespace

int CQMX_Ioctl::SetWdtCounter(int nCount) {
    // The upper limit is also the largest count that fits the one-byte request.
    if (!InRange(nCount, 5, 255)) return 0;
    return SetOne(*this, hwdev::kSetWdtCounter, nCount);
}

int CQMX_Ioctl::GetWdtCounter(int* pnCount) { return Get(*this, hwdev::kGetWdtCounter, pnCount); }

int CQMX_Ioctl::SetWdtDOutMask(int nOutput, int nFlag) {
    if (!InRange(nOutput, 1, 4) || !IsFlag(nFlag)) return 0;
    return SetPair(*this, hwdev::kSetWdtDOutMask, nOutput, nFlag);
}

int CQMX_Ioctl::GetWdtDOutMask(int nOutput, int* pnFlag) {
    return GetChannel(*this, hwdev::kGetWdtDOutMask, nOutput, 1, 4, pnFlag);
}

int CQMX_Ioctl::StartWdt() { return Plain(*this, hwdev::kStartWdt); }
int CQMX_Ioctl::StopWdt() { return Plain(*this, hwdev::kStopWdt); }
int CQMX_Ioctl::RestartWdt() { return Plain(*this, hwdev::kRestartWdt); }
int CQMX_Ioctl::GetWdtStatus(int* pnStatus) { return Get(*this, hwdev::kGetWdtStatus, pnStatus); }
int CQMX_Ioctl::GetWdtTimeout(int* pnTimeout) { return Get(*this, hwdev::kGetWdtTimeout, pnTimeout); }
int CQMX_Ioctl::ClearWdtTimeout() { return Plain(*this, hwdev::kClearWdtTimeout); }

int CQMX_Ioctl::SetWdtResetMask(int nFlag) {
    if (!IsFlag(nFlag)) return 0;
    return SetOne(*this, hwdev::kSetWdtResetMask, nFlag);
}

int CQMX_Ioctl::GetWdtResetMask(int* pnFlag) { return Get(*this, hwdev::kGetWdtResetMask, pnFlag); }

int CQMX_Ioctl::SetDOut(int nOutput, int nLevel) {
    if (!InRange(nOutput, 1, 4) || !IsFlag(nLevel)) return 0;
    return SetPair(*this, hwdev::kSetDOut, nOutput, nLevel);
}

int CQMX_Ioctl::GetDOut(int nOutput, int* pnLevel) {
    return GetChannel(*this, hwdev::kGetDOut, nOutput, 1, 4, pnLevel);
}

// The RAS error output shares the output numbering as channel 5.
int CQMX_Ioctl::SetRasErrOut(int nChannel, int nLevel) {
    if (nChannel != 5 || !IsFlag(nLevel)) return 0;
    return SetPair(*this, hwdev::kSetRasErrOut, nChannel, nLevel);
}

int CQMX_Ioctl::GetRasErrOut(int nChannel, int* pnLevel) {
    // With 5 as both limits the range test accepts one channel only: 4 writes -999 and returns 0.
    return GetChannel(*this, hwdev::kGetRasErrOut, nChannel, 5, 5, pnLevel);
}

int CQMX_Ioctl::GetDIn(int nInput, int* pnLevel) { return GetChannel(*this, hwdev::kGetDIn, nInput, 1, 5, pnLevel); }

int CQMX_Ioctl::ClearDIn(int nInput) {
    // ClearEvent relies on this numbering: it maps event items 10 to 14 to inputs 1 to 5.
    if (!InRange(nInput, 1, 5)) return 0;
    return SetOne(*this, hwdev::kClearDIn, nInput);
}

int CQMX_Ioctl::SetDInMask(int nInput, int nFlag) {
    if (!InRange(nInput, 1, 5) || !IsFlag(nFlag)) return 0;
    return SetPair(*this, hwdev::kSetDInMask, nInput, nFlag);
}

int CQMX_Ioctl::GetDInMask(int nInput, int* pnFlag) {
    return GetChannel(*this, hwdev::kGetDInMask, nInput, 1, 5, pnFlag);
}

int CQMX_Ioctl::SetResetMask(int nFlag) {
    if (!IsFlag(nFlag)) return 0;
    return SetOne(*this, hwdev::kSetResetMask, nFlag);
}

int CQMX_Ioctl::GetResetMask(int* pnFlag) { return Get(*this, hwdev::kGetResetMask, pnFlag); }

int CQMX_Ioctl::SetIdeErr(int nFlag) {
    if (!IsFlag(nFlag)) return 0;
    return SetOne(*this, hwdev::kSetIdeErr, nFlag);
}
