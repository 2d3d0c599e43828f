// Settings of a test's machine: one value of a section, as the settings program writes it.
#pragma once

#include "hwctl.h"

#include <cstring>

inline int SetSetting(const char* section, int item, const char* text) {
    CZR_Registry reg(section);
    reg.SetRegAccessKey(section, item);
    std::strncpy(reg.m_szValue, text, sizeof reg.m_szValue - 1);
    return reg.Write();
}

// Every forwarding switch of "NETRAS" (items 1 to 8) on or off.
inline void SetForwarding(const char* text) {
    for (int item = 1; item <= 8; ++item) SetSetting("NETRAS", item, text);
}
