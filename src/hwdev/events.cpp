#include "request.h"

namespace {

// Bit of items 0 to 15 in the 5-byte event bitmap; the temperatures sit elsewhere than in the setup bitmap.
constexpr hwdev::Bit kEventBits[16] = {{0, 0x04}, {0, 0x08}, {0, 0x10}, {0, 0x20}, {0, 0x01}, {0, 0x02},
                                {1, 0x01}, {1, 0x02}, {2, 0x01}, {2, 0x02}, {3, 0x01}, {3, 0x02},
                                {3, 0x04}, {3, 0x08}, {3, 0x10}, {4, 0x80}};

constexpr int kFirstInputItem = 10;
constexpr int kLastInputItem = 14;
constexpr int kWatchdogItem = 15;

} // namespace

int CQMX_Ioctl::GetEvent(int nItem, int* pnEvent) {
    if (!pnEvent) return 0;
    if (!hwdev::InRange(nItem, 0, 15)) {
        *pnEvent = hwdev::kRefused;
        return 0;
    }
    BYTE reply[5];
    int result = hwdev::Send(*this, hwdev::kGetEvent, nullptr, 0, reply, sizeof reply);
    const hwdev::Bit bit = kEventBits[nItem];
    *pnEvent = ChkIoctlData(reply[bit.byte] & bit.mask, bit.mask);
    return result;
}

int CQMX_Ioctl::ClearEvent(int nItem) {
    if (!hwdev::InRange(nItem, 0, 15)) return 0;
    BYTE request[5] = {};
    // The input's and the watchdog's own latches go first, or the driver would latch the event again.
    if (nItem >= kFirstInputItem && nItem <= kLastInputItem) ClearDIn(nItem - 9);
    if (nItem == kWatchdogItem) ClearWdtTimeout();
    const hwdev::Bit bit = kEventBits[nItem];
    request[bit.byte] = bit.mask;
    return hwdev::Send(*this, hwdev::kClearEvent, request, sizeof request, nullptr, 0);
}

int CQMX_Ioctl::StartInsideBuzzer(int nFrequency, int nDuration) {
    // Two 16-bit little-endian words; higher bits are dropped.
    BYTE request[4] = {static_cast<BYTE>(nFrequency), static_cast<BYTE>(nFrequency >> 8),
                       static_cast<BYTE>(nDuration), static_cast<BYTE>(nDuration >> 8)};
    return hwdev::Send(*this, hwdev::kStartInsideBuzzer, request, sizeof request, nullptr, 0);
}

int CQMX_Ioctl::StopInsideBuzzer() { return hwdev::Send(*this, hwdev::kStopInsideBuzzer, nullptr, 0, nullptr, 0); }

int CQMX_Ioctl::ChkInsideBuzzer(int* pnState) {
    if (!pnState) return 0;
    return hwdev::GetValue(*this, hwdev::kChkInsideBuzzer, nullptr, 0, pnState);
}
