// Creation of missing settings with their defaults; an existing value is never changed.
#include "hwctl/registry.h"

#include <cstring>

namespace {

// The dotted text of address 0 (any address), as the address-to-text conversion gives it.
const char kAnyAddress[] = "0.0.0.0";

struct Default {
    int index;
    const char* text; // null: keep the buffer's text (see "MIRROR" "LED")
};

// Every index is read; a missing one gets its default. Returns the result of the last read.
int createSection(const char* section, const Default* defaults, std::size_t count) {
    CZR_Registry reg(section);
    int result = 0;
    for (std::size_t i = 0; i < count; ++i) {
        reg.SetRegAccessKey(section, defaults[i].index);
        result = reg.Read();
        if (result == ERROR_SUCCESS) continue;
        if (defaults[i].text) std::strcpy(reg.m_szValue, defaults[i].text);
        reg.Write();
    }
    return result;
}

template <std::size_t N> int createSection(const char* section, const Default (&defaults)[N]) {
    return createSection(section, defaults, N);
}

// The action layout, indexes 0 to 10, with the section's popup text.
int createActionSection(const char* section, const char* popup) {
    const Default defaults[] = {{0, "1"}, {1, "1"}, {2, "1"}, {3, "0"}, {4, "0"}, {5, popup},
                                {6, "0"}, {7, "0"}, {8, "0"}, {9, "0"}, {10, "0"}};
    return createSection(section, defaults);
}

} // namespace

int CZR_Registry::CreateDefaultReg() {
    CreateDefaultRegWdt();
    CreateDefaultRegVolt();
    CreateDefaultRegFan();
    CreateDefaultRegTemp();
    CreateDefaultRegMisc();
    CreateDefaultRegNetRas();
    CreateDefaultRegDIn0();
    CreateDefaultRegDIn1();
    CreateDefaultRegDIn2();
    CreateDefaultRegDIn3();
    CreateDefaultRegMirror();
    CreateDefaultRegInvert();
    CreateDefaultRegRetry();
    CreateDefaultRegSmart();
    return 0;
}

int CZR_Registry::CreateDefaultRegWdt() {
    const Default defaults[] = {{0, "1"}, {1, "1"}, {2, "1"}, {3, "0"},  {4, "0"},  {5, "Watchdog Timer Error"},
                                {6, "0"}, {7, "0"}, {8, "0"}, {9, "0"}, {10, "0"}, {11, "5"},
                                {12, "0"}};
    return createSection("WDT", defaults);
}

int CZR_Registry::CreateDefaultRegVolt() { return createActionSection("VOLT", "%s Power Supply Error"); }
int CZR_Registry::CreateDefaultRegFan() { return createActionSection("FAN", "%s Fan Error"); }
int CZR_Registry::CreateDefaultRegTemp() { return createActionSection("TEMP", "%s Temperature Error"); }
int CZR_Registry::CreateDefaultRegDIn0() { return createActionSection("DIN0", "Input DIN0"); }
int CZR_Registry::CreateDefaultRegDIn1() { return createActionSection("DIN1", "Input DIN1"); }
int CZR_Registry::CreateDefaultRegDIn2() { return createActionSection("DIN2", "Input DIN2"); }
int CZR_Registry::CreateDefaultRegDIn3() { return createActionSection("DIN3", "Input DIN3"); }

int CZR_Registry::CreateDefaultRegMisc() {
    const Default defaults[] = {{0, "1"}, {1, "0"}};
    return createSection("MISC", defaults);
}

int CZR_Registry::CreateDefaultRegNetRas() {
    const Default defaults[] = {{0, "0"},  {1, "1"},  {2, "1"},         {3, "1"},         {4, "1"},
                                {5, "1"},  {6, "1"},  {7, "1"},         {8, "1"},         {9, kAnyAddress},
                                {10, "8000"}, {11, "0"}, {12, kAnyAddress}, {13, kAnyAddress}, {14, "1"}};
    return createSection("NETRAS", defaults);
}

int CZR_Registry::CreateDefaultRegMirror() {
    // "LED" has no default of its own: it takes the text of "Event" still in the buffer.
    const Default defaults[] = {{0, "1"}, {1, "1"}, {2, nullptr}, {3, "0"}, {4, "0"}, {5, "Mirror Disk Error. Status is %s."},
                                {6, "0"}, {7, "0"}, {8, "0"},     {9, "0"}, {10, "0"}};
    return createSection("MIRROR", defaults);
}

int CZR_Registry::CreateDefaultRegInvert() {
    const Default defaults[] = {{0, "0"}, {1, "0"}, {2, "0"}, {3, "0"}};
    return createSection("INVERT", defaults);
}

int CZR_Registry::CreateDefaultRegRetry() {
    const Default defaults[] = {{20, "180"}, {21, "1000"}};
    return createSection("RETRY", defaults);
}

int CZR_Registry::CreateDefaultRegSmart() {
    const Default defaults[] = {{0, "1"}, {1, "1"}, {2, "1"}, {3, "0"}, {4, "0"},   {5, "SMART Error"},
                                {6, "0"}, {7, "0"}, {8, "0"}, {9, "0"}, {10, "60"}, {11, "0"}};
    return createSection("SMART", defaults);
}
