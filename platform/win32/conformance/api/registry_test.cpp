// The settings store as the programs use it: keys, values, sizes, enumeration and its errors.
#include "api_test.h"

#include <cstring>
#include <vector>

namespace {

// Fixture that gives each test a fresh key under HKEY_LOCAL_MACHINE\SOFTWARE. key_ stays open for
// the whole test, while path_ lets a test reach the same key by name through a second handle.
class ApiRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = "SOFTWARE\\" + api_test::uniqueName("key");
        DWORD disposition = 0;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key_, &disposition),
                  ERROR_SUCCESS);
        // Proves the test starts with an empty key, not one left by an earlier run.
        EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    }
    void TearDown() override {
        // Subkeys go first because a key that still has some cannot be deleted. These three are
        // the only subkeys the tests create, so a test that adds another name must add it here
        // too. Results are ignored, as most tests create none of them.
        for (const char* sub : {"b", "a", "C"})
            RegDeleteKeyA(key_, sub);
        RegCloseKey(key_);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, path_.c_str());
    }
    // The stored size includes the terminator, so "abc" takes 4 bytes and an empty text takes 1.
    // The size checks in the tests below count on this.
    void setText(const char* name, const char* text) {
        ASSERT_EQ(RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                 static_cast<DWORD>(std::strlen(text) + 1)),
                  ERROR_SUCCESS);
    }

    std::string path_;
    HKEY key_ = nullptr;
};

TEST_F(ApiRegistry, ACreatedKeyIsOpenedAgainAsExisting) {
    HKEY again = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path_.c_str(), 0, nullptr, 0, KEY_READ, nullptr, &again,
                              &disposition),
              ERROR_SUCCESS);
    // The same call creates or opens; the disposition alone tells which of the two happened.
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    RegCloseKey(again);
}

TEST_F(ApiRegistry, MissingKeysAndValuesAreNotFound) {
    HKEY missing = nullptr;
    EXPECT_EQ(RegOpenKeyExA(key_, "no such key", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key_, "no such value", nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueA(key_, "no such value"), ERROR_FILE_NOT_FOUND);
}

TEST_F(ApiRegistry, ATextValueTellsItsSizeAndRefusesAShortBuffer) {
    setText("Text", "abc");
    DWORD type = 0, size = 0;
    // With no data buffer the call succeeds and just reports the type and size, which lets a
    // caller allocate before reading.
    ASSERT_EQ(RegQueryValueExA(key_, "Text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, 4u);

    char small[2] = {'x', 'x'};
    // size goes in as the buffer's capacity and comes out as the value's size, so it must be set
    // again before each read. Here 2 goes in, the call refuses, and 4 comes out, telling the
    // caller how much to supply.
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExA(key_, "Text", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);

    char exact[4] = {};
    size = sizeof exact;
    ASSERT_EQ(RegQueryValueExA(key_, "Text", nullptr, nullptr, reinterpret_cast<BYTE*>(exact), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(exact, "abc");
}

TEST_F(ApiRegistry, ANumberAndAnEmptyTextRoundTrip) {
    // Four different bytes, so a swapped byte order or a shortened copy would not compare equal.
    DWORD number = 0x01020304;
    ASSERT_EQ(
        RegSetValueExA(key_, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number),
        ERROR_SUCCESS);
    setText("Empty", "");
    DWORD read = 0, type = 0, size = sizeof read;
    ASSERT_EQ(RegQueryValueExA(key_, "Number", nullptr, &type, reinterpret_cast<BYTE*>(&read), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(read, number);
    // Starts as "x" so the comparison with "" below proves that the terminator was written.
    char text[8] = {'x'};
    size = sizeof text;
    ASSERT_EQ(RegQueryValueExA(key_, "Empty", nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(size, 1u);
    EXPECT_STREQ(text, "");
}

TEST_F(ApiRegistry, ValueNamesIgnoreCase) {
    setText("Flag", "1");
    DWORD size = 0;
    // Written as "Flag" and asked for as "FLAG"; the size of 2 is the character "1" with its
    // terminator.
    EXPECT_EQ(RegQueryValueExA(key_, "FLAG", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 2u);
}

TEST_F(ApiRegistry, SubkeysAreEnumeratedByIndexUntilNoMoreItems) {
    // Created out of order and in mixed case on purpose. The expected listing is a, b, C, which is
    // sorted without regard to case: creation order would give b first, and plain byte order would
    // give C first.
    for (const char* sub : {"b", "a", "C"}) {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExA(key_, sub, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(k);
    }
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        char name[32];
        // On entry this is the room in the buffer with the terminator, on return the name's length
        // without it. Left over from the round before, it would be too small for the next name.
        DWORD length = sizeof name;
        LONG r = RegEnumKeyExA(key_, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(r, ERROR_SUCCESS);
        EXPECT_EQ(std::strlen(name), length);
        names.push_back(name);
        // Stops the test if the enumeration does not report its end; three subkeys should end it
        // at index 3.
        ASSERT_LT(i, 10u);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "C"}));

    DWORD subkeys = 0, longestSubkey = 0, values = 0;
    ASSERT_EQ(RegQueryInfoKeyA(key_, nullptr, nullptr, nullptr, &subkeys, &longestSubkey, nullptr, &values,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 3u);
    // The longest name is counted in characters without the terminator, so "a", "b" and "C" give
    // 1.
    EXPECT_EQ(longestSubkey, 1u);
    EXPECT_EQ(values, 0u);
}

TEST_F(ApiRegistry, AKeyWithSubkeysIsNotDeleted) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(key_, "a", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
    RegCloseKey(k);
    // The refusal must leave the key whole: the subkey is still there to be deleted on the next
    // line, and key_ still works.
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, path_.c_str()), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(key_, "a"), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExA(key_, "a", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
}

TEST_F(ApiRegistry, AClosedKeyIsNoLongerAKey) {
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path_.c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    // Closing the second handle does not affect key_, which TearDown still uses. The closed
    // handle's value is no longer accepted.
    EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);
}

} // namespace
