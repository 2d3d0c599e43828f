/*
 * Checks CZR_Registry within a single process, from the choice of a value name to the bytes that
 * end up in the store. A test picks a key and a value name, through SetRegAccessKey or the public
 * fields, and Read and Write then move text between the store and m_szValue. The on/off helpers
 * work on that buffer alone, so a read has to come before them and a write after. The store is
 * also filled and inspected directly, so that matching errors in Read and Write cannot hide each
 * other. Tests that touch the store create a TempMachine first; the others use only the object's
 * fields.
 */
#include "hwctl.h"
#include "platform/testing/temp_machine.h"
#include "registry_test_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using platform::testing::TempMachine;

using namespace registry_test;

// One row of the table: the value name expected for a section and index, empty where that pair has
// none.
struct NameCase {
    const char* section;
    int index;
    const char* name;
};

TEST(CZR_Registry, SetRegAccessKeyFollowsTheValueTable) {
    // Names are compared as they stand, so spellings such as Voltate and Tempture must stay, and
    // letter case counts: DOut2 for DIN2 but Dout2 for INVERT.
    const NameCase cases[] = {
        {"VOLT", 0, "Flag"},
        {"VOLT", 5, "Popedit"},
        {"DIN2", 8, "DOut2"},
        {"INVERT", 2, "Dout2"},
        {"VOLT", 10, "Shutdown"},
        {"WDT", 10, "Shutdown"},
        {"MIRROR", 10, "Turnoff"},
        {"SMART", 10, "Polling"},
        {"SMART", 11, "Logfile"},
        {"WDT", 11, "Timeout"},
        {"WDT", 12, "Reset"},
        {"NETRAS", 12, "Server1"},
        {"VOLT", 12, ""},
        {"VOLT", 11, ""},
        {"MIRROR", 11, ""},
        {"MISC", 1, "ShutForce"},
        {"MISC", 2, ""},
        {"NETRAS", 1, "Voltate"},
        {"NETRAS", 3, "Tempture"},
        {"NETRAS", 14, "NoLog"},
        {"NETRAS", 15, "PowerInterval"},
        {"NETRAS", 16, "PowerLimit"},
        {"NETRAS", 17, ""},
        {"RETRY", 0, ""},
        {"RETRY", 20, "Retry"},
        {"RETRY", 21, "Wait"},
        {"INVERT", 4, ""},
        {"ANY", 9, "DOut3"},
        {"volt", 11, ""},
        {"wdt", 11, ""},
        {"VOLT", -1, ""},
        {"MISC", -1, ""},
    };
    CZR_Registry reg("VOLT");
    for (const auto& c : cases) {
        // An index without a name must clear the field; without this preset, a call that changed
        // nothing could pass.
        reg.m_strValueName = "stale";
        reg.SetRegAccessKey(c.section, c.index);
        EXPECT_EQ(reg.m_strValueName, c.name) << c.section << " " << c.index;
    }
}

TEST(CZR_Registry, ConstructionSetsPathRootAndClearsTheBuffer) {
    CZR_Registry reg("MIRROR\\Policies\\00");
    EXPECT_EQ(reg.m_strKeyPath, "SOFTWARE\\KX4810D\\MIRROR\\Policies\\00");
    EXPECT_EQ(reg.m_strValueName, "");
    EXPECT_EQ(reg.m_hRootKey, HKEY_LOCAL_MACHINE);
    for (char ch : reg.m_szValue) ASSERT_EQ(ch, 0);
    CZR_Registry bare;
    EXPECT_EQ(bare.m_strKeyPath, "");
    std::strcpy(reg.m_szValue, "copied");
    reg.m_strValueName = "Item";
    CZR_Registry copy(reg);
    // Compares the whole buffer, including the bytes after the terminator, which a string
    // comparison would not reach.
    EXPECT_EQ(std::memcmp(copy.m_szValue, reg.m_szValue, sizeof reg.m_szValue), 0);
    EXPECT_EQ(copy.m_strValueName, "Item");
    bare = reg;
    EXPECT_EQ(bare.m_strKeyPath, reg.m_strKeyPath);
    EXPECT_STREQ(bare.m_szValue, "copied");
}

TEST(CZR_Registry, FreshStoreReadsFailAndFlagsReadOff) {
    TempMachine machine;
    CZR_Registry reg("VOLT");
    EXPECT_EQ(reg.GetRegFlag("VOLT"), ERROR_FILE_NOT_FOUND);
    // The 7 shows that the call really sets the flag: the failed read left the buffer zeroed,
    // which is not "1", so 0 comes out.
    int flag = 7;
    reg.GetRegBuffChk(&flag);
    EXPECT_EQ(flag, 0);
    // RETRY has no name at index 0, and an empty name succeeds when the key exists, so this error
    // can only mean a missing key.
    reg.SetRegAccessKey("RETRY", 0);
    EXPECT_EQ(reg.Read(), ERROR_FILE_NOT_FOUND); // the key itself is missing
}

TEST(CZR_Registry, WriteStoresTheTextWithoutTerminatorAndReadGivesItBack) {
    TempMachine machine;
    CZR_Registry reg("VOLT");
    reg.SetRegAccessKey("VOLT", 0);
    reg.SetRegBuffChk(0);
    ASSERT_EQ(reg.Write(), ERROR_SUCCESS);
    EXPECT_EQ(stored("VOLT", "Flag"), "0"); // data length 1
    // Only one byte is stored, so Read has to add the terminator itself; without it the buffer
    // would hold "0unk" after the read.
    std::strcpy(reg.m_szValue, "junk");
    ASSERT_EQ(reg.Read(), ERROR_SUCCESS);
    EXPECT_STREQ(reg.m_szValue, "0");

    // 255 characters and a terminator fill the 256-byte buffer exactly, the longest text that can
    // make the round trip.
    const std::string longest(255, 'w');
    std::strcpy(reg.m_szValue, longest.c_str());
    ASSERT_EQ(reg.Write(), ERROR_SUCCESS);
    std::memset(reg.m_szValue, 0, sizeof reg.m_szValue);
    ASSERT_EQ(reg.Read(), ERROR_SUCCESS);
    EXPECT_EQ(std::string(reg.m_szValue), longest);
}

TEST(CZR_Registry, ReadsOfOneObjectSeeTheKeyAsAFreshOpenWould) {
    TempMachine machine;
    store("VOLT", "Flag", "1");
    CZR_Registry reg("VOLT");
    ASSERT_EQ(reg.GetRegFlag("VOLT"), ERROR_SUCCESS);
    EXPECT_STREQ(reg.m_szValue, "1");
    {
        CZR_Registry copy(reg); // shares no open key: its end closes nothing of reg's
        EXPECT_EQ(copy.GetRegFlag("VOLT"), ERROR_SUCCESS);
    }
    store("VOLT", "Flag", "0");
    ASSERT_EQ(reg.GetRegFlag("VOLT"), ERROR_SUCCESS);
    EXPECT_STREQ(reg.m_szValue, "0");
    // The key deleted and made anew between two reads: the second reads the new key.
    ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, (kProduct + "VOLT").c_str()), ERROR_SUCCESS);
    EXPECT_EQ(reg.GetRegFlag("VOLT"), ERROR_FILE_NOT_FOUND);
    EXPECT_STREQ(reg.m_szValue, "0");
    store("VOLT", "Flag", "1");
    ASSERT_EQ(reg.GetRegFlag("VOLT"), ERROR_SUCCESS);
    EXPECT_STREQ(reg.m_szValue, "1");
    // Another key by the public path: never read through the one opened before.
    reg.m_strKeyPath = kProduct + "FAN";
    EXPECT_EQ(reg.GetRegFlag("FAN"), ERROR_FILE_NOT_FOUND);
}

TEST(CZR_Registry, FailedReadsKeepTheBuffer) {
    TempMachine machine;
    // One character more than fits: 256 characters leave no place for the terminator, so the read
    // must fail instead of cutting the text.
    store("VOLT", "Popedit", std::string(256, 'x'));
    store("VOLT", "Blob", std::string(256, '\x01'), REG_BINARY);
    store("VOLT", "Empty", "");
    CZR_Registry reg("VOLT");
    std::strcpy(reg.m_szValue, "before");
    EXPECT_EQ(reg.GetPopEdit("VOLT"), ERROR_MORE_DATA);
    EXPECT_STREQ(reg.m_szValue, "before");
    reg.m_strValueName = "Blob"; // binary data that fills the buffer leaves no room for the terminator
    EXPECT_EQ(reg.Read(), ERROR_MORE_DATA);
    EXPECT_STREQ(reg.m_szValue, "before");
    EXPECT_EQ(reg.GetRegBuzzer("VOLT"), ERROR_FILE_NOT_FOUND);
    EXPECT_STREQ(reg.m_szValue, "before");
    reg.m_strValueName = "Empty"; // a stored empty text is read, not skipped
    EXPECT_EQ(reg.Read(), ERROR_SUCCESS);
    EXPECT_STREQ(reg.m_szValue, "");
}

TEST(CZR_Registry, EmptyValueNameOnlyProvesTheKey) {
    TempMachine machine;
    store("RETRY", "Retry", "180");
    CZR_Registry reg("RETRY");
    std::strcpy(reg.m_szValue, "untouched");
    reg.SetRegAccessKey("RETRY", 0);
    EXPECT_EQ(reg.Read(), ERROR_SUCCESS);
    EXPECT_STREQ(reg.m_szValue, "untouched");
    EXPECT_EQ(reg.Write(), ERROR_SUCCESS);
    // The count is still 1, so the write with an empty name succeeded without adding an unnamed
    // value beside Retry.
    EXPECT_EQ(valueCount("RETRY"), 1u);
    EXPECT_EQ(stored("RETRY", ""), "<missing>");
}

TEST(CZR_Registry, WriteRefusesAnUnterminatedBuffer) {
    TempMachine machine;
    CZR_Registry reg("VOLT");
    reg.SetRegAccessKey("VOLT", 5);
    // No zero is left in the buffer, so the text has no end within it. Write must notice this and
    // store nothing, not even a shortened text.
    std::memset(reg.m_szValue, 'z', sizeof reg.m_szValue);
    EXPECT_EQ(reg.Write(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(stored("VOLT", "Popedit"), "<missing>");
}

TEST(CZR_Registry, OnlyTheExactTextOneIsOn) {
    const std::pair<const char*, int> cases[] = {{"1", 1}, {"0", 0}, {"1 ", 0}, {"01", 0}, {"", 0}, {"11", 0}, {"on", 0}};
    CZR_Registry reg("VOLT");
    for (const auto& [text, expected] : cases) {
        std::strcpy(reg.m_szValue, text);
        int flag = -1;
        reg.GetRegBuffChk(&flag);
        EXPECT_EQ(flag, expected) << '"' << text << '"';
    }
    std::string shown = "Enable";
    std::strcpy(reg.m_szValue, "1");
    reg.GetRegBuffChk(&shown);
    EXPECT_EQ(shown, "Enable");
    std::strcpy(reg.m_szValue, "0");
    reg.GetRegBuffChk(&shown);
    EXPECT_EQ(shown, "Disable");
    // Any nonzero number is meant to be stored as "1", the one text that reads back as on.
    reg.SetRegBuffChk(5);
    EXPECT_STREQ(reg.m_szValue, "1");
    reg.SetRegBuffChk(0);
    EXPECT_STREQ(reg.m_szValue, "0");
}

TEST(CZR_Registry, SectionNamesAreExactButStoredNamesIgnoreCase) {
    TempMachine machine;
    store("volt", "FLAG", "1"); // the platform compares key and value names without case
    CZR_Registry reg("VOLT");
    EXPECT_EQ(reg.GetRegFlag("VOLT"), ERROR_SUCCESS);
    EXPECT_STREQ(reg.m_szValue, "1");
}

} // namespace
