/*
 * Tests how the settings store is filled with defaults and read back. Each TempMachine starts with
 * an empty store of its own, and the helpers store, stored and valueCount work on it directly, so
 * CZR_Registry is checked from outside. CreateDefaultReg adds what is missing, section by section,
 * and the Accessors tests call the getters. Those leave the text in m_szValue of the same object
 * or fill a caller's variable, so buffers and variables are often preset with a marker that shows
 * whether a call wrote anything.
 */
#include "hwctl.h"
#include "platform/testing/temp_machine.h"
#include "registry_test_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using platform::testing::TempMachine;

using namespace registry_test;

TEST(CreateDefaultReg, FillsAnEmptyStore) {
    TempMachine machine;
    CZR_Registry reg;
    EXPECT_EQ(reg.CreateDefaultReg(), 0);
    const std::pair<const char*, DWORD> counts[] = {
        {"WDT", 13},   {"VOLT", 11},  {"FAN", 11},    {"TEMP", 11}, {"DIN0", 11},   {"DIN1", 11},   {"DIN2", 11},
        {"DIN3", 11},  {"MIRROR", 11}, {"SMART", 12}, {"MISC", 2},  {"NETRAS", 15}, {"INVERT", 4}, {"RETRY", 2}};
    for (const auto& [section, count] : counts) EXPECT_EQ(valueCount(section), count) << section;

    struct Expected {
        const char* section;
        const char* name;
        const char* text;
    };
    const Expected texts[] = {
        {"WDT", "Flag", "1"},         {"WDT", "Popedit", "Watchdog Timer Error"},
        {"WDT", "Timeout", "5"},      {"WDT", "Reset", "0"},
        {"VOLT", "Popedit", "%s Power Supply Error"}, {"VOLT", "LED", "1"},
        {"VOLT", "Buzzer", "0"},      {"VOLT", "Shutdown", "0"},
        {"FAN", "Popedit", "%s Fan Error"},           {"TEMP", "Popedit", "%s Temperature Error"},
        {"DIN3", "Popedit", "Input DIN3"},            {"MIRROR", "LED", "1"},
        {"MIRROR", "Turnoff", "0"},   {"MIRROR", "Popedit", "Mirror Disk Error. Status is %s."},
        {"SMART", "Polling", "60"},   {"SMART", "Logfile", "0"},
        {"SMART", "Popedit", "SMART Error"},          {"MISC", "Flag", "1"},
        {"MISC", "ShutForce", "0"},   {"NETRAS", "Flag", "0"},
        {"NETRAS", "Voltate", "1"},   {"NETRAS", "Err", "1"},
        {"NETRAS", "Interface", "0.0.0.0"},           {"NETRAS", "Port", "8000"},
        {"NETRAS", "Server2", "0.0.0.0"},             {"NETRAS", "NoLog", "1"},
        {"INVERT", "Dout3", "0"},     {"RETRY", "Retry", "180"},
        {"RETRY", "Wait", "1000"},
    };
    for (const auto& e : texts) EXPECT_EQ(stored(e.section, e.name), e.text) << e.section << " " << e.name;
}

// Empty and non-numeric texts count as readable and stay. VOLT still ends with eleven values,
// Popedit being one of them, so the other ten were added around it.
TEST(CreateDefaultReg, NeverChangesAReadableValue) {
    TempMachine machine;
    store("VOLT", "Popedit", "");
    store("RETRY", "Retry", "abc");
    store("MIRROR", "Event", "0");
    CZR_Registry().CreateDefaultReg();
    EXPECT_EQ(stored("VOLT", "Popedit"), "");
    EXPECT_EQ(stored("RETRY", "Retry"), "abc");
    EXPECT_EQ(stored("MIRROR", "Event"), "0");
    EXPECT_EQ(stored("MIRROR", "LED"), "0"); // takes the text of "Event" from the buffer
    EXPECT_EQ(valueCount("VOLT"), 11u);
}

// The return value tells whether the last value was already there, not whether the step worked:
// the first call reports the missing value and still fills the section, so the second call gives
// ERROR_SUCCESS.
TEST(CreateDefaultReg, SectionStepsReturnTheLastRead) {
    TempMachine machine;
    CZR_Registry reg;
    EXPECT_EQ(reg.CreateDefaultRegVolt(), ERROR_FILE_NOT_FOUND); // "Shutdown" was missing
    EXPECT_EQ(reg.CreateDefaultRegVolt(), ERROR_SUCCESS);
    EXPECT_EQ(reg.CreateDefaultRegRetry(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(reg.CreateDefaultRegRetry(), ERROR_SUCCESS);
    EXPECT_EQ(valueCount("FAN"), 0u); // one section only
}

TEST(Accessors, ReadTheirIndexOrRefuseAWrongSection) {
    TempMachine machine;
    CZR_Registry().CreateDefaultReg();
    store("WDT", "Timeout", "30");
    struct Case {
        const char* section;
        int (CZR_Registry::*get)(const char*);
        int result;
        const char* text; // the buffer afterwards; "before" when the store was not touched
    };
    // A result of 1 means that the getter does not serve the section. 0 does not prove a read,
    // though: GetRegShutdown for SMART and MIRROR and GetRegWdtReset for VOLT return 0 and leave
    // the buffer as it was.
    const Case cases[] = {
        {"VOLT", &CZR_Registry::GetRegFlag, 0, "1"},
        {"VOLT", &CZR_Registry::GetPopEdit, 0, "%s Power Supply Error"},
        {"WDT", &CZR_Registry::GetRegTimeout, 0, "30"},
        {"VOLT", &CZR_Registry::GetRegTimeout, 1, "before"},
        {"WDT", &CZR_Registry::GetRegShutdown, 0, "0"},
        {"SMART", &CZR_Registry::GetRegShutdown, 0, "before"},
        {"MIRROR", &CZR_Registry::GetRegShutdown, 0, "before"},
        {"MISC", &CZR_Registry::GetRegShutForce, 0, "0"},
        {"VOLT", &CZR_Registry::GetRegShutForce, 1, "before"},
        {"MIRROR", &CZR_Registry::GetRegTurnoff, 0, "0"},
        {"SMART", &CZR_Registry::GetRegTurnoff, 1, "before"},
        {"SMART", &CZR_Registry::GetRegPollingTime, 0, "60"},
        {"WDT", &CZR_Registry::GetRegPollingTime, 1, "before"},
        {"SMART", &CZR_Registry::GetRegLogFile, 0, "0"},
        {"MIRROR", &CZR_Registry::GetRegLogFile, 1, "before"},
        {"WDT", &CZR_Registry::GetRegWdtReset, 0, "0"},
        {"NETRAS", &CZR_Registry::GetRegWdtReset, 0, "0.0.0.0"}, // index 12 is "Server1" there
        {"VOLT", &CZR_Registry::GetRegWdtReset, 0, "before"},      // the empty name: key proven only
        {"DIN1", &CZR_Registry::GetRegDout3, 0, "0"},
        {"FAN", &CZR_Registry::GetRegMessage, 0, "0"},
        {"TEMP", &CZR_Registry::GetRegLed, 0, "1"},
        {"MIRROR", &CZR_Registry::GetRegEventFlag, 0, "1"},
    };
    for (const auto& c : cases) {
        // A new object for each row, because m_szValue keeps the text of the last read.
        CZR_Registry reg(c.section);
        std::strcpy(reg.m_szValue, "before");
        EXPECT_EQ((reg.*c.get)(c.section), c.result) << c.section;
        EXPECT_STREQ(reg.m_szValue, c.text) << c.section;
    }
}

// The stored "1" is not read for SMART, so GetRegBuffChk judges the untouched buffer of the new
// object and gives 0. After an earlier read through the same object the buffer would still hold
// that text.
TEST(Accessors, ShutdownOfSmartOnAFreshObjectReadsOff) {
    TempMachine machine;
    store("SMART", "Shutdown", "1");
    CZR_Registry reg("SMART");
    EXPECT_EQ(reg.GetRegShutdown("SMART"), 0);
    int flag = 9;
    reg.GetRegBuffChk(&flag);
    EXPECT_EQ(flag, 0);
}

TEST(Accessors, RetryParamConvertsOrFallsBack) {
    struct Case {
        const char* stored; // null: missing
        int index;
        int expected;
    };
    // Missing values give 2 and 5000, which are not the 180 and 1000 that CreateDefaultReg writes.
    // A stored text is converted as far as it is a number, so " 42x" is 42, and one without a
    // number gives 0, not the fallback.
    const Case cases[] = {{nullptr, 20, 2},  {nullptr, 21, 5000}, {"180", 20, 180}, {"abc", 20, 0},
                          {" 42x", 21, 42}, {"-3", 20, -3},      {"", 21, 0}};
    for (const auto& c : cases) {
        // The rows for missing values need an empty store, so no row may see what another has
        // stored.
        TempMachine one;
        if (c.stored) store("RETRY", c.index == 20 ? "Retry" : "Wait", c.stored);
        int value = -1;
        EXPECT_EQ(CZR_Registry().GetRegRetryParam("RETRY", c.index, &value), 1);
        EXPECT_EQ(value, c.expected) << (c.stored ? c.stored : "<missing>") << " " << c.index;
    }
    TempMachine machine;
    int untouched = 77;
    // Index 0 also returns 1 but writes nothing, so the result can't tell a caller whether its
    // variable was set.
    EXPECT_EQ(CZR_Registry().GetRegRetryParam("RETRY", 0, &untouched), 1);
    EXPECT_EQ(untouched, 77);
}

// A missing value and "1 " both give 0: nothing but the exact text "1" inverts. The result is 1
// either way.
TEST(Accessors, InvertParamReadsExactlyOne) {
    TempMachine machine;
    int inverted = 5;
    EXPECT_EQ(CZR_Registry().GetRegInvertParam("INVERT", 1, &inverted), 1);
    EXPECT_EQ(inverted, 0);
    store("INVERT", "Dout1", "1");
    store("INVERT", "Dout2", "1 ");
    EXPECT_EQ(CZR_Registry().GetRegInvertParam("INVERT", 1, &inverted), 1);
    EXPECT_EQ(inverted, 1);
    EXPECT_EQ(CZR_Registry().GetRegInvertParam("INVERT", 2, &inverted), 1);
    EXPECT_EQ(inverted, 0);
}

TEST(Accessors, TurnoffEntryFillsWhatItCanRead) {
    TempMachine machine;
    store("MIRROR\\Policies\\00", "Item", "5 Minutes");
    store("MIRROR\\Policies\\00", "Time", "300");
    store("MIRROR\\Policies\\01", "Item", "Never");
    store("MIRROR\\Policies\\02", "Item", "A name that is much too long for the list");
    store("MIRROR\\Policies\\02", "Time", "60");

    char item[CZR_TURNOFF_ITEM_SIZE] = "old";
    unsigned long time = 12345;
    EXPECT_EQ(CZR_Registry("MIRROR\\Policies\\00").GetRegTurnoffEntry(item, &time), 0);
    EXPECT_STREQ(item, "5 Minutes");
    EXPECT_EQ(time, 300u);

    time = 12345;
    // The name is filled even though Time is missing, while the time keeps its 12345. A caller
    // must not use the pair unless the result is 0.
    EXPECT_EQ(CZR_Registry("MIRROR\\Policies\\01").GetRegTurnoffEntry(item, &time), ERROR_FILE_NOT_FOUND);
    EXPECT_STREQ(item, "Never");
    EXPECT_EQ(time, 12345u);

    std::strcpy(item, "old");
    EXPECT_EQ(CZR_Registry("MIRROR\\Policies\\07").GetRegTurnoffEntry(item, &time), ERROR_FILE_NOT_FOUND);
    EXPECT_STREQ(item, "old");

    // A longer text is cut to the caller's buffer; nothing is written beyond it.
    char guarded[CZR_TURNOFF_ITEM_SIZE + 4];
    std::memset(guarded, '#', sizeof guarded);
    // Cutting is no error: the result is 0, and one byte of the buffer goes to the terminator.
    // With the 4 bytes of tiny below that leaves "A n".
    EXPECT_EQ(CZR_Registry("MIRROR\\Policies\\02").GetRegTurnoffEntry(guarded, &time), 0);
    EXPECT_EQ(std::string(guarded), "A name that is much");
    EXPECT_EQ(std::string(guarded + CZR_TURNOFF_ITEM_SIZE, 4), "####");
    char tiny[4];
    EXPECT_EQ(CZR_Registry("MIRROR\\Policies\\02").GetRegTurnoffEntry(tiny, &time, sizeof tiny), 0);
    EXPECT_STREQ(tiny, "A n");
    EXPECT_EQ(time, 60u);
}

// Builds a policy record of zeros with the spindown time at offset 64, low byte first: 0x01020304
// is stored as 04 03 02 01. A record under 68 bytes has no room for the four bytes and stays all
// zero.
std::string policies(DWORD spindown, std::size_t size = 176) {
    std::string blob(size, '\0');
    if (size >= 68)
        for (int i = 0; i < 4; ++i) blob[64 + i] = static_cast<char>((spindown >> (8 * i)) & 0xff);
    return blob;
}

TEST(Accessors, HdPowerCfgReadsTheCurrentSchemesSpindown) {
    const std::string cfg = "Control Panel\\PowerCfg";
    struct Case {
        const char* what;
        const char* current; // null: value missing
        DWORD currentType;
        const char* scheme; // sub-key created below PowerPolicies, null: none
        std::string blob;
        unsigned long expected;
    };
    // CurrentPowerPolicy names the sub-key to read. In the failing rows the caller's 300 stays. A
    // record of 256 bytes is still taken and one of 257 refused; the 66-byte record ends inside
    // the time, which needs bytes 64 to 67.
    const Case cases[] = {
        {"found", "3", REG_SZ, "3", policies(1200), 1200},
        {"scheme key missing", "3", REG_SZ, "1", policies(1200), 300},
        {"current policy missing", nullptr, REG_SZ, "3", policies(1200), 300},
        {"current policy not text", "3", REG_BINARY, "3", policies(1200), 300},
        {"record too long", "3", REG_SZ, "3", policies(1200, 257), 300},
        {"record too short", "3", REG_SZ, "3", policies(1200, 66), 300},
        {"largest record", "3", REG_SZ, "3", policies(0x01020304, 256), 0x01020304},
    };
    for (const auto& c : cases) {
        TempMachine machine;
        if (c.current) storeAt(HKEY_CURRENT_USER, cfg, "CurrentPowerPolicy", c.current, c.currentType);
        if (c.scheme)
            storeAt(HKEY_CURRENT_USER, cfg + "\\PowerPolicies\\" + c.scheme, "Policies", c.blob, REG_BINARY);
        unsigned long seconds = 300;
        CZR_Registry().GetRegHdPowerCfg(&seconds);
        EXPECT_EQ(seconds, c.expected) << c.what;
    }
    // No power keys at all: the caller's value stays here too.
    TempMachine nothing;
    unsigned long seconds = 300;
    CZR_Registry().GetRegHdPowerCfg(&seconds);
    EXPECT_EQ(seconds, 300u);
}

} // namespace
