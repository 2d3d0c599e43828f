#include "remote_image.h"

#include <cstring>

namespace {

// Per EventNo 0..17: value slot, state slot, bit.
struct ItemSlots {
    int value, state, bit;
};
constexpr ItemSlots kSlots[18] = {
    {0, 0, 1},   {1, 1, 2},   {2, 2, 3},   {4, 4, 5},   {5, 6, 0},   {6, 5, 6},
    {7, 7, 7},   {8, 8, 8},   {9, 9, 10},  {10, 10, 9}, {-1, -1, -1}, {-1, -1, -1},
    {-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}, {-1, -1, 11}, {-1, -1, 12}, {-1, -1, 13},
};

const char* SectionOf(int nEventNo) {
    if (nEventNo >= 0 && nEventNo <= 5) return "VOLT";
    if (nEventNo <= 7) return "FAN";
    if (nEventNo <= 9) return "TEMP";
    if (nEventNo == 15) return "WDT";
    if (nEventNo == 16) return "MIRROR";
    if (nEventNo == 17) return "SMART";
    return nullptr;
}

int ForwardSwitchOf(int nItem) {
    if (nItem <= 5) return NETRAS_VOLTATE;
    if (nItem <= 7) return NETRAS_FAN;
    return NETRAS_TEMPTURE;
}

} // namespace

int RemoteImageValueSlot(int n) { return n >= 0 && n < 18 ? kSlots[n].value : -1; }
int RemoteImageStateSlot(int n) { return n >= 0 && n < 18 ? kSlots[n].state : -1; }
int RemoteImageBit(int n) { return n >= 0 && n < 18 ? kSlots[n].bit : -1; }

int IsNetRasSwitchOn(int nItem) {
    CZR_Registry reg("NETRAS");
    reg.SetRegAccessKey("NETRAS", nItem);
    if (reg.Read() != ERROR_SUCCESS) return 0;
    int flag = 0;
    reg.GetRegBuffChk(&flag);
    return flag;
}

void ResetRemoteStatusImage(RemoteStatusImage* p) {
    std::memset(p, 0, sizeof *p);
    for (short& v : p->m_nValue) v = static_cast<short>(0xFFFF);
    for (int& s : p->m_nState) s = RAS_STATE_NOT_MONITORED;
}

void FillSensorImage(RemoteStatusImage* p, CQMX_Ioctl* io, int nItem, int nDisabled) {
    if (nItem < 0 || nItem > 9) return;
    int& state = p->m_nState[kSlots[nItem].state];
    if (!IsNetRasSwitchOn(ForwardSwitchOf(nItem))) {
        state = RAS_STATE_NOT_FORWARDED;
        return;
    }
    if (nDisabled) {
        state = RAS_STATE_NOT_MONITORED;
        return;
    }
    int value = 0;
    int ok = nItem <= 5 ? io->GetCurrentVolt(nItem, &value)
             : nItem <= 7 ? io->GetCurrentFan(nItem, &value)
                          : io->GetCurrentTemp(nItem, &value);
    p->m_nValue[kSlots[nItem].value] = static_cast<short>(value & 0xFFFF);
    state = ok == 0 ? RAS_STATE_FAILED : RAS_STATE_READ;
}

void FillDigitalImage(RemoteStatusImage* p, CQMX_Ioctl* io) {
    for (int k = 1; k <= 4; ++k) {
        if (IsNetRasSwitchOn(NETRAS_DIN)) {
            int level = 0;
            int ok = io->GetDIn(k, &level);
            p->m_nDIn[k - 1] = static_cast<short>(level & 0xFFFF);
            p->m_nState[10 + k] = ok == 0 ? RAS_STATE_FAILED : RAS_STATE_READ;
        } else {
            p->m_nState[10 + k] = RAS_STATE_NOT_FORWARDED;
        }
    }
    for (int k = 1; k <= 4; ++k) {
        if (IsNetRasSwitchOn(NETRAS_DOUT)) {
            int level = 0;
            int ok = io->GetDOut(k, &level);
            p->m_nDOut[k - 1] = static_cast<short>(level & 0xFFFF);
            p->m_nState[14 + k] = ok == 0 ? RAS_STATE_FAILED : RAS_STATE_READ;
        } else {
            p->m_nState[14 + k] = RAS_STATE_NOT_FORWARDED;
        }
    }
    if (IsNetRasSwitchOn(NETRAS_LED)) p->m_nLed = static_cast<short>(0xFFFF);
    else p->m_nState[19] = RAS_STATE_NOT_FORWARDED;
}

void SetImageErrorBit(RemoteStatusImage* p, int nEventNo) {
    int bit = RemoteImageBit(nEventNo);
    if (bit >= 0) p->m_wErrBits = static_cast<unsigned short>(p->m_wErrBits | (1u << bit));
}

void RefreshImageEnableBit(RemoteStatusImage* p, int nEventNo) {
    int bit = RemoteImageBit(nEventNo);
    const char* section = SectionOf(nEventNo);
    if (bit < 0 || !section) return;
    CZR_Registry reg(section);
    int flag = 0;
    if (reg.GetRegFlag(section) == ERROR_SUCCESS) reg.GetRegBuffChk(&flag);
    if (flag) p->m_wEnaBits = static_cast<unsigned short>(p->m_wEnaBits | (1u << bit));
    else p->m_wEnaBits = static_cast<unsigned short>(p->m_wEnaBits & ~(1u << bit));
}

void UpdateImageErrSwitch(RemoteStatusImage* p) {
    int state = IsNetRasSwitchOn(NETRAS_ERR) ? 0 : RAS_STATE_NOT_FORWARDED;
    p->m_nErrSwitch[0] = state;
    p->m_nErrSwitch[1] = state;
}
