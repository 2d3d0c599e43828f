// The settings that the monitoring driver acts on by itself, turned into the numbers it takes:
// watchdog time-out and masks, remote reset-port mask, digital input masks. A mask is 1 when the
// function is switched off and 0 when it is switched on.
#pragma once

#include "hwctl/export.h"

class HWCTL_API CZR_Wdt {
public:
    virtual ~CZR_Wdt();
    // 1 when "WDT" "Flag" is "1".
    int ChkWdt();
    // Item 1 to 4 = DOUT0 to DOUT3, 5 = LED, 6 = OS restart.
    void SetMask(int item, int* mask);
    // The time-out in seconds; 5 when it is 0, unreadable or not a number.
    void SetCounter(int* counter);
};

class HWCTL_API CZR_Reset {
public:
    virtual ~CZR_Reset();
    void SetMask(int* mask);
};

class HWCTL_API CZR_Universal {
public:
    virtual ~CZR_Universal();
    // Input 1 to 4 = "DIN0" to "DIN3"; any other input is masked.
    void GetDinMaskFromReg(int input, int* mask);
};
