/*
 * Asks the monitoring driver for limits, readings and the setup bitmap, and turns the raw counts
 * into millivolts, rpm and degrees. Items share one numbering: 0 to 5 are voltages, 6 and 7 fans,
 * 8 and 9 temperatures. Each reader returns 0 at once for a null output, and refuses an item of
 * another kind with kRefused and 0, before anything is sent. Otherwise one request fetches the
 * values of the whole kind, the item's own bytes are decoded, and the result of Send is returned
 * unchanged.
 */
#include "request.h"

namespace {

// Bit of items 0 to 9 in the 2-byte setup bitmap.
constexpr hwdev::Bit kSetupBits[10] = {{0, 0x04}, {0, 0x08}, {0, 0x10}, {0, 0x20}, {0, 0x01},
                                {0, 0x02}, {1, 0x01}, {1, 0x02}, {1, 0x08}, {1, 0x10}};
// Voltage items 0 to 5 by their slot in the replies: the driver lists items 4 and 5 first.
constexpr int kVoltSlot[6] = {2, 3, 4, 5, 0, 1};

// The item goes along because the scale depends on it: count 100 is 1600 mV for item 4, count 197
// is 11977 mV for item 2.
int Volt(int item, BYTE raw) {
    if (raw == 0) return 0;
    int out = 0;
    CZR_Volt().Calc(item, raw, &out);
    return out;
}

// A smaller count means a faster fan: 500 gives 2700 rpm, 466 gives 2897.
int Fan(WORD count) {
    if (count == 0) return 0;
    int out = 0;
    CZR_Fan().Calc(count, &out);
    return out;
}

int Temp(BYTE raw) {
    int out = 0;
    CZR_Temp().Calc(raw, &out);
    return out;
}

// Low byte first: F4 01 is 0x01F4, or 500.
WORD Word(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

int Refuse(int* out) {
    *out = hwdev::kRefused;
    return 0;
}

// The fan limits and readings share one layout: a 16-bit count per fan.
int ReadFan(CQMX_Ioctl& io, DWORD code, int item, int* out) {
    if (!out) return 0;
    if (!hwdev::InRange(item, 6, 7)) return Refuse(out);
    BYTE reply[6];
    int result = hwdev::Send(io, code, nullptr, 0, reply, sizeof reply);
    *out = Fan(Word(reply + (item - 6) * 2));
    return result;
}

} // namespace

using hwdev::InRange;
using hwdev::Send;

int CQMX_Ioctl::GetMonitorSetup(int nItem, int* pnSetup) {
    if (!pnSetup) return 0;
    if (!InRange(nItem, 0, 9)) return Refuse(pnSetup);
    BYTE reply[2];
    int result = Send(*this, hwdev::kGetMonitorSetup, nullptr, 0, reply, sizeof reply);
    // Item 8 tests byte 1 with mask 0x08; the masked byte equals the mask exactly when the bit is
    // set.
    const hwdev::Bit bit = kSetupBits[nItem];
    *pnSetup = ChkIoctlData(reply[bit.byte] & bit.mask, bit.mask);
    return result;
}

int CQMX_Ioctl::GetVoltParam(int nItem, int* pnUpper, int* pnLower) {
    if (!pnUpper || !pnLower) return 0;
    if (!InRange(nItem, 0, 5)) {
        *pnLower = hwdev::kRefused;
        return Refuse(pnUpper);
    }
    BYTE reply[14];
    int result = Send(*this, hwdev::kGetVoltParam, nullptr, 0, reply, sizeof reply);
    // Two bytes per slot, upper limit first: item 0 has slot 2, so bytes 4 and 5.
    const int slot = kVoltSlot[nItem] * 2;
    *pnUpper = Volt(nItem, reply[slot]);
    *pnLower = Volt(nItem, reply[slot + 1]);
    return result;
}

int CQMX_Ioctl::GetCurrentVolt(int nItem, int* pnVolt) {
    if (!pnVolt) return 0;
    if (!InRange(nItem, 0, 5)) return Refuse(pnVolt);
    BYTE reply[7];
    int result = Send(*this, hwdev::kGetCurrentVolt, nullptr, 0, reply, sizeof reply);
    *pnVolt = Volt(nItem, reply[kVoltSlot[nItem]]);
    return result;
}

int CQMX_Ioctl::GetFanParam(int nItem, int* pnLower) { return ReadFan(*this, hwdev::kGetFanParam, nItem, pnLower); }

int CQMX_Ioctl::GetCurrentFan(int nItem, int* pnRpm) { return ReadFan(*this, hwdev::kGetCurrentFan, nItem, pnRpm); }

int CQMX_Ioctl::GetTempParam(int nItem, int* pnUpper) {
    if (!pnUpper) return 0;
    if (!InRange(nItem, 8, 9)) return Refuse(pnUpper);
    BYTE reply[6];
    int result = Send(*this, hwdev::kGetTempParam, nullptr, 0, reply, sizeof reply);
    // The limits come two bytes apart, the readings one.
    *pnUpper = Temp(reply[(nItem - 8) * 2]);
    return result;
}

int CQMX_Ioctl::GetCurrentTemp(int nItem, int* pnTemp) {
    if (!pnTemp) return 0;
    if (!InRange(nItem, 8, 9)) return Refuse(pnTemp);
    BYTE reply[3];
    int result = Send(*this, hwdev::kGetCurrentTemp, nullptr, 0, reply, sizeof reply);
    *pnTemp = Temp(reply[nItem - 8]);
    return result;
}
