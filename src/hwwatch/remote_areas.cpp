#include "remote_areas.h"

#include "remote_status_image.h"
#include "remoteio.h"

#include <cstring>

namespace {

int AreaOf(DWORD dwAddress) { return static_cast<int>((dwAddress >> 8) & 0xFF); }

// Word and double-word writes are refused outside these addresses, whatever the area.
bool WritableAddress(DWORD dwAddress) {
    DWORD low = dwAddress & 0xFFFF;
    return low >= 0x4000 && low <= 0x6CFF;
}

bool Known(int area) {
    switch (area) {
    case RAS_AREA_LS: case RAS_AREA_ZR: case RAS_AREA_VLT: case RAS_AREA_FAN: case RAS_AREA_TMP:
    case RAS_AREA_DIN: case RAS_AREA_DOUT: case RAS_AREA_ALM: case RAS_AREA_LAMP: case RAS_AREA_RST:
    case RAS_AREA_ERR: case RAS_AREA_ERRM:
        return true;
    default:
        return false;
    }
}

// First status word and number of words of the word areas that map status words one to one.
bool WordMap(int area, int* first, int* count) {
    switch (area) {
    case RAS_AREA_VLT: *first = 0; *count = 7; return true;
    case RAS_AREA_FAN: *first = 7; *count = 2; return true;
    case RAS_AREA_TMP: *first = 9; *count = 2; return true;
    case RAS_AREA_ALM: *first = 19; *count = 1; return true;
    case RAS_AREA_LAMP: *first = 20; *count = 1; return true;
    case RAS_AREA_ERR: *first = 22; *count = 1; return true;
    case RAS_AREA_ERRM: *first = 23; *count = 1; return true;
    default: return false;
    }
}

// Status word behind bit b of word 0 of a bit area, or -1 when the bit is out of range.
int BitStatusWord(int area, int bit) {
    switch (area) {
    case RAS_AREA_DIN: return bit <= 3 ? 11 + bit : -1;
    case RAS_AREA_DOUT: return bit <= 3 ? 15 + bit : -1;
    case RAS_AREA_ALM: return bit == 0 ? 19 : -1;
    case RAS_AREA_LAMP: return bit == 0 ? 20 : -1;
    case RAS_AREA_ERR: return 24 + bit;  // bits 14 and 15 show enable bits 0 and 1
    case RAS_AREA_ERRM: return 38 + bit; // bits 14 and 15 lie beyond the status words: 9535
    default: return -1;
    }
}

bool HasBits(int area) { return area == RAS_AREA_LS || area == RAS_AREA_ZR || BitStatusWord(area, 0) >= 0; }

} // namespace

int ReadStatusWord(const RemoteStatusImage& im, int nWord, WORD* pwValue) {
    static constexpr int kVoltValue[7] = {5, 0, 1, 2, 3, 4, 6};
    static constexpr int kVoltState[7] = {6, 0, 1, 2, 3, 4, 5};
    int value = 0, state = 0;
    if (nWord >= 0 && nWord <= 6) {
        value = im.m_nValue[kVoltValue[nWord]];
        state = im.m_nState[kVoltState[nWord]];
    } else if (nWord <= 8) {
        value = im.m_nValue[nWord];
        state = im.m_nState[nWord];
    } else if (nWord == 9 || nWord == 10) {
        int slot = nWord == 9 ? 10 : 9; // the CPU temperature first
        value = im.m_nValue[slot];
        state = im.m_nState[slot];
    } else if (nWord <= 14) {
        value = im.m_nDIn[nWord - 11];
        state = im.m_nState[nWord];
    } else if (nWord <= 18) {
        value = im.m_nDOut[nWord - 15];
        state = im.m_nState[nWord];
    } else if (nWord == 19) {
        value = im.m_nLed;
        state = im.m_nState[19];
    } else if (nWord == 20) {
        value = im.m_nSpare;
        state = im.m_nState[20];
    } else if (nWord == 21) {
        value = 0;
        state = 0;
    } else if (nWord == 22 || nWord == 23) {
        value = nWord == 22 ? im.m_wErrBits : im.m_wEnaBits;
        state = im.m_nErrSwitch[nWord - 22];
    } else if (nWord >= 24 && nWord <= 37) {
        value = (im.m_wErrBits >> (nWord - 24)) & 1;
        state = im.m_nErrSwitch[0];
    } else if (nWord >= 38 && nWord <= 51) {
        value = (im.m_wEnaBits >> (nWord - 38)) & 1;
        state = im.m_nErrSwitch[1];
    } else {
        *pwValue = 0;
        return RAS_ERR_FAILED;
    }
    switch (state) {
    case RAS_STATE_READ: *pwValue = static_cast<WORD>(value); return RAS_OK;
    case RAS_STATE_NOT_MONITORED: *pwValue = 0xFFFF; return RAS_OK;
    case RAS_STATE_NOT_FORWARDED: *pwValue = 0; return RAS_ERR_NOT_PERMITTED;
    default: *pwValue = 0; return RAS_ERR_FAILED;
    }
}

CRasAreas::CRasAreas(CRasStatusWords* pWords) : m_pWords(pWords) { std::memset(m_wShared, 0, sizeof m_wShared); }

int CRasAreas::ZrRead(DWORD dwWord, WORD* pwValue) {
    unsigned int v = 0;
    if (QmxDevWordRead(dwWord, &v) != 0) return RAS_ERR_FAILED;
    *pwValue = static_cast<WORD>(v & 0xFFFF);
    return RAS_OK;
}

int CRasAreas::ReadStatusBit(int nWord, int* pnValue) {
    WORD w = 0;
    int code = m_pWords->ReadWord(nWord, &w);
    *pnValue = w != 0 ? 1 : 0;
    return code;
}

int CRasAreas::ReadPacked(int nFirstStatus, WORD* pwValue) {
    WORD packed = 0;
    for (int k = 0; k < 4; ++k) {
        WORD w = 0;
        int code = m_pWords->ReadWord(nFirstStatus + k, &w);
        if (code != RAS_OK) return code;
        if (w != 0) packed = static_cast<WORD>(packed | (1u << k));
    }
    *pwValue = packed;
    return RAS_OK;
}

int CRasAreas::ReadBit(DWORD dwAddress, DWORD dwWord, int nBit, int* pnValue) {
    int area = AreaOf(dwAddress);
    if (!Known(area)) return RAS_ERR_AREA;
    if (!HasBits(area)) return RAS_ERR_ACCESS;
    if (area == RAS_AREA_LS || area == RAS_AREA_ZR) {
        if (dwWord >= RAS_SHARED_WORDS) return RAS_ERR_RANGE;
        WORD w = m_wShared[dwWord];
        if (area == RAS_AREA_ZR) {
            int code = ZrRead(dwWord, &w);
            if (code != RAS_OK) return code;
        }
        *pnValue = (w >> nBit) & 1;
        return RAS_OK;
    }
    int status = BitStatusWord(area, nBit);
    if (dwWord != 0 || status < 0) return RAS_ERR_RANGE;
    return ReadStatusBit(status, pnValue);
}

int CRasAreas::ReadWord(DWORD dwAddress, DWORD dwWord, WORD* pwValue) {
    int area = AreaOf(dwAddress);
    if (!Known(area)) return RAS_ERR_AREA;
    if (area == RAS_AREA_LS || area == RAS_AREA_ZR) {
        if (dwWord >= RAS_SHARED_WORDS) return RAS_ERR_RANGE;
        if (area == RAS_AREA_ZR) return ZrRead(dwWord, pwValue);
        *pwValue = m_wShared[dwWord];
        return RAS_OK;
    }
    int first = 0, count = 0;
    if (area == RAS_AREA_DIN || area == RAS_AREA_DOUT) {
        if (dwWord != 0) return RAS_ERR_RANGE;
        return ReadPacked(area == RAS_AREA_DIN ? 11 : 15, pwValue);
    }
    if (area == RAS_AREA_RST) {
        if (dwWord != 0) return RAS_ERR_RANGE;
        *pwValue = 0;
        return RAS_OK;
    }
    WordMap(area, &first, &count);
    if (dwWord >= static_cast<DWORD>(count)) return RAS_ERR_RANGE;
    return m_pWords->ReadWord(first + static_cast<int>(dwWord), pwValue);
}

int CRasAreas::ReadDWord(DWORD dwAddress, DWORD dwWord, DWORD* pdwValue) {
    int area = AreaOf(dwAddress);
    if (!Known(area)) return RAS_ERR_AREA;
    if (area != RAS_AREA_LS && area != RAS_AREA_ZR) return RAS_ERR_ACCESS;
    if (dwWord >= RAS_SHARED_WORDS - 1) return RAS_ERR_RANGE;
    WORD lo = 0, hi = 0;
    if (area == RAS_AREA_LS) {
        lo = m_wShared[dwWord];
        hi = m_wShared[dwWord + 1];
    } else {
        int code = ZrRead(dwWord, &lo);
        if (code == RAS_OK) code = ZrRead(dwWord + 1, &hi);
        if (code != RAS_OK) return code;
    }
    *pdwValue = static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16);
    return RAS_OK;
}

int CRasAreas::WriteBit(DWORD dwAddress, DWORD dwWord, int nBit, int nValue) {
    int area = AreaOf(dwAddress);
    if (!Known(area)) return RAS_ERR_AREA;
    if (!HasBits(area)) return RAS_ERR_ACCESS;
    WORD mask = static_cast<WORD>(1u << nBit);
    if (area == RAS_AREA_LS || area == RAS_AREA_ZR) {
        if (dwWord >= RAS_SHARED_WORDS) return RAS_ERR_RANGE;
        if (area == RAS_AREA_LS) {
            m_wShared[dwWord] = static_cast<WORD>(nValue ? (m_wShared[dwWord] | mask) : (m_wShared[dwWord] & ~mask));
            return RAS_OK;
        }
        WORD w = 0;
        int code = ZrRead(dwWord, &w);
        if (code != RAS_OK) return code;
        w = static_cast<WORD>(nValue ? (w | mask) : (w & ~mask));
        return QmxDevWordWrite(dwWord, w) == 0 ? RAS_OK : RAS_ERR_FAILED;
    }
    int status = BitStatusWord(area, nBit);
    if (dwWord != 0 || status < 0) return RAS_ERR_RANGE;
    if (area == RAS_AREA_DIN || area == RAS_AREA_ERR || area == RAS_AREA_ERRM) return RAS_ERR_READONLY;
    return m_pWords->WriteWord(status, static_cast<WORD>(nValue ? 1 : 0));
}

int CRasAreas::WriteWord(DWORD dwAddress, DWORD dwWord, WORD wValue) {
    int area = AreaOf(dwAddress);
    if (!Known(area) || !WritableAddress(dwAddress)) return RAS_ERR_AREA;
    if (area == RAS_AREA_LS || area == RAS_AREA_ZR) {
        if (dwWord >= RAS_SHARED_WORDS) return RAS_ERR_RANGE;
        if (area == RAS_AREA_ZR) return QmxDevWordWrite(dwWord, wValue) == 0 ? RAS_OK : RAS_ERR_FAILED;
        m_wShared[dwWord] = wValue;
        return RAS_OK;
    }
    if (area == RAS_AREA_DIN || area == RAS_AREA_DOUT || area == RAS_AREA_RST) {
        if (dwWord != 0) return RAS_ERR_RANGE;
        if (area == RAS_AREA_DIN) return RAS_ERR_READONLY;
        if (area == RAS_AREA_RST) return m_pWords->WriteWord(21, wValue);
        // Outputs 1 to 4 in this order; a refusal leaves the outputs already switched.
        for (int k = 0; k < 4; ++k) {
            int code = m_pWords->WriteWord(15 + k, static_cast<WORD>((wValue >> k) & 1));
            if (code != RAS_OK) return code;
        }
        return RAS_OK;
    }
    int first = 0, count = 0;
    WordMap(area, &first, &count);
    if (dwWord >= static_cast<DWORD>(count)) return RAS_ERR_RANGE;
    return m_pWords->WriteWord(first + static_cast<int>(dwWord), wValue);
}

int CRasAreas::WriteDWord(DWORD dwAddress, DWORD dwWord, DWORD dwValue) {
    int area = AreaOf(dwAddress);
    if (!Known(area) || !WritableAddress(dwAddress)) return RAS_ERR_AREA;
    if (area != RAS_AREA_LS && area != RAS_AREA_ZR) return RAS_ERR_ACCESS;
    if (dwWord >= RAS_SHARED_WORDS - 1) return RAS_ERR_RANGE;
    WORD lo = static_cast<WORD>(dwValue & 0xFFFF), hi = static_cast<WORD>(dwValue >> 16);
    if (area == RAS_AREA_LS) {
        m_wShared[dwWord] = lo;
        m_wShared[dwWord + 1] = hi;
        return RAS_OK;
    }
    if (QmxDevWordWrite(dwWord, lo) != 0) return RAS_ERR_FAILED;
    return QmxDevWordWrite(dwWord + 1, hi) == 0 ? RAS_OK : RAS_ERR_FAILED;
}
