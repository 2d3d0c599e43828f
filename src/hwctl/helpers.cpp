// Watchdog, reset-port and input-mask helpers: stateless readers of the settings store.
#include "hwctl/helpers.h"
#include "hwctl/registry.h"

#include <cstdlib>

namespace {

// A switch is on only when its value was read and is exactly "1".
int switchOn(CZR_Registry& reg, int readResult) {
    // The read is an argument of this call, so it has already filled reg when the flag is taken
    // from it.
    if (readResult != ERROR_SUCCESS) return 0;
    int flag = 0;
    reg.GetRegBuffChk(&flag);
    return flag;
}

} // namespace

CZR_Wdt::~CZR_Wdt() = default;

int CZR_Wdt::ChkWdt() {
    CZR_Registry reg("WDT");
    return switchOn(reg, reg.GetRegFlag("WDT"));
}

// The watchdog's own flag comes first: while it is off, or for an item outside 1 to 6, no item
// value is read and the mask is 1. With that flag and the LED value both "1", item 5 gives on = 1
// and mask 0.
void CZR_Wdt::SetMask(int item, int* mask) {
    int on = 0;
    if (item >= 1 && item <= 6 && ChkWdt() == 1) {
        CZR_Registry reg("WDT");
        int result = 1;
        switch (item) {
        case 1: result = reg.GetRegDout0("WDT"); break;
        case 2: result = reg.GetRegDout1("WDT"); break;
        case 3: result = reg.GetRegDout2("WDT"); break;
        case 4: result = reg.GetRegDout3("WDT"); break;
        case 5: result = reg.GetRegLed("WDT"); break;
        // The range check above leaves only item 6 for this branch.
        default: result = reg.GetRegWdtReset("WDT"); break;
        }
        on = switchOn(reg, result);
    }
    *mask = 1 - on;
}

void CZR_Wdt::SetCounter(int* counter) {
    CZR_Registry reg("WDT");
    // atoi yields 0 for text that is no number, so "abc" ends as 5 just like a failed read, while
    // "30" stays 30.
    int seconds = reg.GetRegTimeout("WDT") == ERROR_SUCCESS ? std::atoi(reg.m_szValue) : 0;
    *counter = seconds == 0 ? 5 : seconds;
}

CZR_Reset::~CZR_Reset() = default;

void CZR_Reset::SetMask(int* mask) {
    CZR_Registry reg("MISC");
    *mask = 1 - switchOn(reg, reg.GetRegFlag("MISC"));
}

CZR_Universal::~CZR_Universal() = default;

void CZR_Universal::GetDinMaskFromReg(int input, int* mask) {
    static const char* const kSections[] = {"DIN0", "DIN1", "DIN2", "DIN3"};
    // Checked before the table is indexed; input 1 maps to entry 0, "DIN0".
    if (input < 1 || input > 4) {
        *mask = 1;
        return;
    }
    const char* section = kSections[input - 1];
    CZR_Registry reg(section);
    *mask = 1 - switchOn(reg, reg.GetRegFlag(section));
}
