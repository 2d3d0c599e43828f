/*
 * Exercises the registry through the Win32 Reg* calls, on temporary machines whose store is a real
 * SQLite file. The helpers at the top create keys, write text and list sub-keys; later ones build,
 * damage or inspect store files directly, past the registry. The process keeps a store open
 * between calls, so tests that need the file to be complete, or opened anew, call
 * platform::releaseRegistry first. The groups go from the rules of single calls to unusable files,
 * transactions, change scopes and file modes.
 */
#include "platform/eventlog.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/testing/full_disk.h"
#include "platform/testing/temp_machine.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using platform::testing::TempMachine;

// A failure is recorded without ending the test, and the handle is then null. The caller closes
// the key.
HKEY create(HKEY root, const char* path, DWORD* disposition = nullptr, REGSAM access = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, disposition),
              ERROR_SUCCESS)
        << path;
    return key;
}

// Stores the characters without a terminator, so "1" is one byte of REG_SZ and reading it back
// depends on the registry adding the zero.
LONG setText(HKEY key, const char* name, const std::string& text) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                          static_cast<DWORD>(text.size()));
}

std::vector<std::string> subKeys(HKEY key) {
    std::vector<std::string> names;
    // Holds the longest key name, 255 characters, and its terminator.
    char name[256];
    for (DWORD i = 0;; ++i) {
        // In and out: the call replaces the capacity with the length of the name, so it is set
        // again on each pass.
        DWORD cch = sizeof name;
        LONG e = RegEnumKeyExA(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
        if (e == ERROR_NO_MORE_ITEMS) break;
        EXPECT_EQ(e, ERROR_SUCCESS);
        // Without this, an error that persists would keep the loop running for ever.
        if (e != ERROR_SUCCESS) break;
        names.emplace_back(name, cch);
    }
    return names;
}

TEST(Registry, MissingKeysAndValuesAreNotFound) {
    TempMachine machine;
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nothing", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    DWORD size = 16;
    BYTE data[16];
    // Asks the root itself, which exists but has no such value; the same call further down asks an
    // ordinary key.
    EXPECT_EQ(RegQueryValueExA(HKEY_LOCAL_MACHINE, "None", nullptr, nullptr, data, &size), ERROR_FILE_NOT_FOUND);
    HKEY made = create(HKEY_CURRENT_USER, "A\\B");
    EXPECT_EQ(RegQueryValueExA(made, "None", nullptr, nullptr, data, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueA(made, "None"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(made), ERROR_SUCCESS);
    // The two roots are separate trees.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "A\\B", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST(Registry, CreateReportsDispositionAndNamesIgnoreCase) {
    TempMachine machine;
    DWORD disposition = 0;
    HKEY first = create(HKEY_LOCAL_MACHINE, "SOFTWARE\\KX4810D\\VOLT", &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    // Differs in case and ends in a backslash, whose empty last part is skipped, so it names the
    // key already made.
    HKEY again = create(HKEY_LOCAL_MACHINE, "software\\kx4810d\\volt\\", &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    ASSERT_EQ(setText(first, "Flag", "1"), ERROR_SUCCESS);
    ASSERT_EQ(setText(again, "FLAG", "0"), ERROR_SUCCESS); // the same value
    char text[8] = {};
    DWORD size = sizeof text, type = 0;
    EXPECT_EQ(RegQueryValueExA(first, "flag", nullptr, &type, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
    // Size counts the one stored byte and not the added terminator.
    EXPECT_EQ(std::string(text, size), "0");
    // Starts at a wrong number, so a call that left it unset would be noticed.
    DWORD values = 99;
    ASSERT_EQ(RegQueryInfoKeyA(first, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, 1u);
    // The name keeps the case it was created with.
    char name[16];
    DWORD cch = sizeof name;
    ASSERT_EQ(RegEnumValueA(first, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    // The second write, as "FLAG", replaced the data but not the spelling.
    EXPECT_STREQ(name, "Flag");
    RegCloseKey(first);
    RegCloseKey(again);
}

// One stored value and one read of it. The field reported is the size after the call: the room
// needed, terminator included, for a size query or a buffer that is too small, and the stored
// length after a successful copy.
struct SizeCase {
    const char* what;
    DWORD type;
    std::string stored;
    DWORD bufferSize; // 0: size query only
    LONG result;
    DWORD reported;
    // Shows the description when a case fails, in place of a dump of the bytes.
    friend void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.what; }
};

class QuerySizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(QuerySizes, FollowThePlatformsRules) {
    const SizeCase& c = GetParam();
    TempMachine machine;
    HKEY key = create(HKEY_LOCAL_MACHINE, "K");
    ASSERT_EQ(RegSetValueExA(key, "V", 0, c.type, reinterpret_cast<const BYTE*>(c.stored.data()),
                             static_cast<DWORD>(c.stored.size())),
              ERROR_SUCCESS);
    // Larger than the buffer sizes the cases claim, and filled with a marker, so bytes that should
    // not have been written can be told from those that were.
    std::vector<BYTE> buffer(300, 0xAA);
    DWORD size = c.bufferSize, type = 0;
    // A null buffer turns the call into a size query.
    LONG e = RegQueryValueExA(key, "V", nullptr, &type, c.bufferSize ? buffer.data() : nullptr, &size);
    EXPECT_EQ(e, c.result);
    EXPECT_EQ(size, c.reported);
    EXPECT_EQ(type, c.type);
    if (e == ERROR_SUCCESS && c.bufferSize) {
        // Built from size bytes, so zeros inside binary data are compared as well.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), size), c.stored);
        if (c.type == REG_SZ && (c.stored.empty() || c.stored.back() != '\0')) {
            EXPECT_EQ(buffer[size], 0); // handed out terminated
        }
    }
    if (e == ERROR_MORE_DATA) {
        EXPECT_EQ(buffer[0], 0xAA); // nothing copied
    }
    RegCloseKey(key);
}

// The two long texts sit on either side of the limit: 255 characters and a terminator need exactly
// 256 bytes, 256 characters need 257. Binary data gets no terminator, so 3 bytes fit in 3. Strings
// that contain a zero are given with their length, as the constructor would otherwise stop there.
INSTANTIATE_TEST_SUITE_P(
    Registry, QuerySizes,
    ::testing::Values(SizeCase{"text fits with its terminator", REG_SZ, "abc", 4, ERROR_SUCCESS, 3},
                      SizeCase{"no room for the terminator", REG_SZ, "abc", 3, ERROR_MORE_DATA, 4},
                      SizeCase{"size query counts the terminator", REG_SZ, "abc", 0, ERROR_SUCCESS, 4},
                      SizeCase{"empty text", REG_SZ, "", 256, ERROR_SUCCESS, 0},
                      SizeCase{"255 characters in 256 bytes", REG_SZ, std::string(255, 'x'), 256, ERROR_SUCCESS, 255},
                      SizeCase{"256 characters in 256 bytes", REG_SZ, std::string(256, 'x'), 256, ERROR_MORE_DATA, 257},
                      SizeCase{"text stored with its terminator", REG_SZ, std::string("ab\0", 3), 3, ERROR_SUCCESS, 3},
                      SizeCase{"binary fits exactly", REG_BINARY, std::string("\x01\x00\x02", 3), 3, ERROR_SUCCESS, 3},
                      SizeCase{"binary too long", REG_BINARY, std::string(257, '\x07'), 256, ERROR_MORE_DATA, 257}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores: "empty text" becomes
        // "empty_text". Two descriptions must not become equal this way, since the names have to
        // be unique.
        std::string n = info.param.what;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(Registry, SubKeysEnumerateInStableCaseInsensitiveOrder) {
    TempMachine machine;
    HKEY parent = create(HKEY_LOCAL_MACHINE, "P");
    // Made in a mixed order, so the sorted list below cannot come from the order of creation.
    for (const char* name : {"b", "01", "A", "00", "c"}) RegCloseKey(create(parent, name));
    EXPECT_EQ(subKeys(parent), (std::vector<std::string>{"00", "01", "A", "b", "c"}));
    // One byte short: "00" needs three with its terminator.
    char small[2];
    DWORD cch = sizeof small;
    EXPECT_EQ(RegEnumKeyExA(parent, 0, small, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    DWORD count = 0, maxLen = 0;
    ASSERT_EQ(RegQueryInfoKeyA(parent, nullptr, nullptr, nullptr, &count, &maxLen, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(count, 5u);
    // The longest name has two characters; the terminator is not counted here.
    EXPECT_EQ(maxLen, 2u);
    RegCloseKey(parent);
}

TEST(Registry, ValuesEnumerateInCreationOrderWithTheirData) {
    TempMachine machine;
    HKEY key = create(HKEY_CURRENT_USER, "V");
    ASSERT_EQ(setText(key, "Zeta", "1"), ERROR_SUCCESS);
    ASSERT_EQ(setText(key, "Alpha", "22"), ERROR_SUCCESS);
    ASSERT_EQ(setText(key, "Zeta", "333"), ERROR_SUCCESS); // an update keeps the place
    std::vector<std::pair<std::string, std::string>> seen;
    for (DWORD i = 0;; ++i) {
        char name[32], data[32];
        // All of these are overwritten by the call and so belong inside the loop.
        DWORD cch = sizeof name, cb = sizeof data, type = 0;
        LONG e = RegEnumValueA(key, i, name, &cch, nullptr, &type, reinterpret_cast<BYTE*>(data), &cb);
        if (e == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(e, ERROR_SUCCESS);
        EXPECT_EQ(type, REG_SZ);
        seen.emplace_back(name, std::string(data, cb));
    }
    // Zeta stays first with its new data, where an update done as delete and insert would have
    // moved it behind Alpha.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{"Zeta", "333"}, {"Alpha", "22"}}));
    DWORD maxName = 0, maxData = 0;
    ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxName, &maxData,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    // "Alpha" has 5 characters and "333" has 3 bytes. Neither maximum counts a terminator,
    // although a size query for "333" would report 4.
    EXPECT_EQ(maxName, 5u);
    EXPECT_EQ(maxData, 3u);
    RegCloseKey(key);
}

TEST(Registry, HandlesCarryTheirRights) {
    TempMachine machine;
    RegCloseKey(create(HKEY_LOCAL_MACHINE, "R"));
    HKEY reader = nullptr, writer = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "R", 0, KEY_READ, &reader), ERROR_SUCCESS);
    EXPECT_EQ(setText(reader, "V", "1"), ERROR_ACCESS_DENIED);
    // The value does not exist either, so this also shows that the rights are checked before the
    // lookup.
    EXPECT_EQ(RegDeleteValueA(reader, "V"), ERROR_ACCESS_DENIED);
    // The key is there already; create opens it with write access only.
    writer = create(HKEY_LOCAL_MACHINE, "R", nullptr, KEY_WRITE);
    EXPECT_EQ(setText(writer, "V", "1"), ERROR_SUCCESS);
    DWORD size = 0;
    // Even a size query counts as reading.
    EXPECT_EQ(RegQueryValueExA(writer, "V", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegQueryValueExA(reader, "V", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(reader), ERROR_SUCCESS);
    // A closed handle is refused rather than ignored, here and in the query that follows.
    EXPECT_EQ(RegCloseKey(reader), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExA(reader, "V", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(writer), ERROR_SUCCESS);
    // Closing a root succeeds, unlike the second close of an ordinary handle.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST(Registry, DeletingKeysFollowsTheNtRules) {
    TempMachine machine;
    // Despite its name, the handle is that of D\Child; D is made along the way.
    HKEY parent = create(HKEY_LOCAL_MACHINE, "D\\Child");
    ASSERT_EQ(setText(parent, "V", "x"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "D"), ERROR_ACCESS_DENIED); // has a sub-key
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "D\\Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "d\\child"), ERROR_SUCCESS);
    // An open handle of a deleted key reports it.
    EXPECT_EQ(setText(parent, "V", "y"), ERROR_KEY_DELETED);
    DWORD size = 0;
    // Reported as a deleted key and not as a missing value, though the value went with it.
    EXPECT_EQ(RegQueryValueExA(parent, "V", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "D\\Child", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    // Allowed now that its only sub-key is gone.
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "D"), ERROR_SUCCESS);
    // An empty path would name the root itself.
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""), ERROR_INVALID_PARAMETER);
    RegCloseKey(parent);
}

TEST(Registry, DataOutlivesTheConnectionAndNamesAreBoundNotSpliced) {
    TempMachine machine;
    // Would end the statement and drop the table of values if it were pasted into SQL text. It is
    // used as key name, value name and data.
    const std::string tricky = "x'); DROP TABLE vals; --";
    HKEY key = create(HKEY_LOCAL_MACHINE, tricky.c_str());
    ASSERT_EQ(setText(key, tricky.c_str(), tricky), ERROR_SUCCESS);
    RegCloseKey(key);
    // Closes the store, so the reads below come from the file and not from what the process
    // remembers.
    platform::releaseRegistry();
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, tricky.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    char text[64];
    DWORD size = sizeof text;
    ASSERT_EQ(RegQueryValueExA(key, tricky.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::string(text, size), tricky);
    RegCloseKey(key);
    EXPECT_EQ(platform::registryIntegrityCheck(), "ok");
}

TEST(Registry, TheStoreFollowsTheEnvironmentAsItChanges) {
    // Two machines exist at once, each with one key the other lacks; which of the two opens tells
    // the store in force.
    TempMachine a;
    RegCloseKey(create(HKEY_LOCAL_MACHINE, "In\\A"));
    const std::filesystem::path dirA = a.dir();
    TempMachine b;
    RegCloseKey(create(HKEY_LOCAL_MACHINE, "In\\B"));
    auto opens = [](const char* path) {
        HKEY key = nullptr;
        LONG e = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key);
        if (e == ERROR_SUCCESS) RegCloseKey(key);
        return e == ERROR_SUCCESS;
    };
    // Copies the text, because the pointer from getenv may not outlive a later setenv. An unset
    // variable stays distinct from an empty one, so it can be unset again at the end.
    auto saved = [](const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    const auto machineEnv = saved(platform::kMachineEnv), stateEnv = saved("XDG_STATE_HOME");
    // Must come before the variables are changed: a machine set explicitly would hide them.
    platform::useMachine({}); // the environment chooses
    ::setenv(platform::kMachineEnv, dirA.c_str(), 1);
    EXPECT_TRUE(opens("In\\A"));
    EXPECT_FALSE(opens("In\\B"));
    ::setenv(platform::kMachineEnv, b.dir().c_str(), 1);
    EXPECT_FALSE(opens("In\\A"));
    EXPECT_TRUE(opens("In\\B"));
    ::setenv("SYSMON_TEST_UNRELATED", "moves the end of the list", 1); // changes nothing of the choice
    EXPECT_TRUE(opens("In\\B"));
    ::unsetenv("SYSMON_TEST_UNRELATED");
    ::unsetenv(platform::kMachineEnv); // the next variable decides: a machine of its own
    ::setenv("XDG_STATE_HOME", (b.dir() / "state").c_str(), 1);
    // Neither key exists in the third machine, so both must fail before going back to the first
    // one is tried.
    EXPECT_FALSE(opens("In\\A"));
    EXPECT_FALSE(opens("In\\B"));
    ::setenv(platform::kMachineEnv, dirA.c_str(), 1);
    EXPECT_TRUE(opens("In\\A"));
    // Puts back both variables, as they belong to the process and would reach the tests that
    // follow.
    for (const auto& [name, value] : {std::pair{platform::kMachineEnv, machineEnv}, std::pair{"XDG_STATE_HOME", stateEnv}})
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    platform::useMachine(b.dir());
}

TEST(Registry, EachMachineHasItsOwnStore) {
    {
        // Lives only in this block, so its store is out of use before the next machine is made.
        TempMachine a;
        HKEY key = create(HKEY_LOCAL_MACHINE, "Only\\In\\A");
        RegCloseKey(key);
    }
    TempMachine b;
    HKEY key = nullptr;
    // Asks for the topmost part: not even a parent key may carry over.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Only", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

} // namespace

namespace {

TEST(Registry, ADamagedDatabaseIsReportedNotRebuilt) {
    platform::testing::TempMachine machine;
    // Written before the first registry call on this machine, so the store finds it in place when
    // it opens.
    std::ofstream(platform::registryDatabasePath(), std::ios::binary) << std::string(4096, 'x');
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &key), ERROR_REGISTRY_CORRUPT);
    // Creating is where a damaged file could be replaced by a new store, so it must fail as
    // opening does.
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_REGISTRY_CORRUPT);
    EXPECT_NE(platform::registryIntegrityCheck(), "ok");
    std::ifstream in(platform::registryDatabasePath(), std::ios::binary);
    // Compares the whole contents: a refusal that still wrote to the file would not be enough.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), std::string(4096, 'x'));
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string fileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A new store on a full disk: the call says so, nothing half made is left in the registry's place
// (an empty file there would read as a damaged store for good), and the same process makes the
// store once there is space again.
TEST(Registry, ANewStoreOnAFullDiskIsRefusedWholeAndMadeOnceSpaceIsBack) {
    TempMachine machine("eventlog.syslog = 0\n");
    platform::testing::FullDisk disk(machine.dir(), 1u << 20);
    // The small disk has to be mounted; where that is not possible the test is skipped, not
    // failed.
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    ASSERT_TRUE(disk.fill());
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\KX4810D", 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_DISK_FULL);
    // Only the file that takes up the space may be there: no database, no log and no temporary
    // file.
    for (const auto& entry : std::filesystem::directory_iterator(machine.dir()))
        EXPECT_EQ(entry.path().filename(), ".filler") << entry.path();
    disk.release();
    // The store is not released in between, so this also shows that the earlier failure is not
    // held against later calls.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\KX4810D", 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(platform::registryIntegrityCheck(), "ok");
}

// A store of this machine with settings in it, closed, so that its file holds everything.
void makeStore() {
    HKEY key = create(HKEY_LOCAL_MACHINE, "SOFTWARE\\KX4810D\\VOLT");
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(setText(key, ("Value" + std::to_string(i)).c_str(), "some text"), ERROR_SUCCESS);
    RegCloseKey(key);
    // Closing the connection matters to callers that go on to change the file's bytes.
    platform::releaseRegistry();
}

// Another program's database of `table`, in the journal mode it was made with.
void makeDatabase(const std::filesystem::path& file, const char* table, const char* mode) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // The mode comes before the table, so the file is written in that mode from the start. A table
    // name cannot be a bound parameter, hence the joined text; the names come from this test
    // alone.
    std::string sql = std::string("PRAGMA journal_mode=") + mode + "; CREATE TABLE " + table +
                      "(id INTEGER PRIMARY KEY, text TEXT); INSERT INTO " + table +
                      "(text) VALUES('theirs');";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// Damages the b-tree of `table` behind a sound header: its root page claims more cells than it has.
void damageTable(const std::filesystem::path& file, const char* table) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // Every page into the file itself, so that the log holds no sound copy of the damaged one.
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    std::string sql =
        std::string("SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master WHERE "
                    "name = '") +
        table + "'";
    sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    // SQLite numbers pages from 1, and both numbers are needed after the connection is closed.
    std::int64_t page = sqlite3_column_int64(s, 0), size = sqlite3_column_int64(s, 1);
    sqlite3_finalize(s);
    sqlite3_close(db);
    // Page 1 begins with the file header, which has to stay sound for the damage to go unnoticed
    // on opening.
    ASSERT_GT(page, 1);
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    // Bytes 3 and 4 of a b-tree page hold its number of cells, high byte first. For page 5 of 4096
    // bytes the offset is 4 * 4096 + 3 = 16387, and the two bytes written claim 32767 cells.
    f.seekp((page - 1) * size + 3);
    f.write("\x7f\xff", 2);
}

// Sorted because a directory is listed in no fixed order, and two listings are compared below.
std::vector<std::string> filesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Files in the registry's place that are not a usable registry: each is named on stderr with the
// file, refused on every call, and left exactly as it was, with no file made beside it.
TEST(Registry, AStoreThatCannotBeUsedIsNamedRefusedAndLeftAlone) {
    // Here make puts the unusable thing at the given path, error is the result expected of the
    // registry calls, and said is how the message goes on after the file's name.
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        LONG error;
        const char* said;
        const char* check; // what the integrity check reports
    };
    const Case cases[] = {
        {"random bytes",
         [](const std::filesystem::path& f) { std::ofstream(f, std::ios::binary) << std::string(4096, 'x'); },
         ERROR_REGISTRY_CORRUPT, "damaged: file is not a database", "file is not a database"},
        {"empty file", [](const std::filesystem::path& f) { std::ofstream(f, std::ios::binary).flush(); },
         ERROR_REGISTRY_CORRUPT, "the file is empty (0 bytes), not a settings store",
         "the file is empty (0 bytes), not a settings store"},
        {"another program's database",
         [](const std::filesystem::path& f) {
             // The event log is a sound SQLite database of another kind.
             DeregisterEventSource(RegisterEventSourceA(nullptr, "Test"));
             platform::releaseEventLog(); // the file alone then holds its tables
             // The original stays in the directory as well, which is why the listing of neighbours
             // is taken only after make has run.
             std::filesystem::copy_file(f.parent_path() / "eventlog.db", f);
         },
         ERROR_REGISTRY_CORRUPT, "not a settings store: a database with other tables (records",
         "not a settings store"},
        // Not even switched to the registry's journal mode, which would leave log files beside it.
        {"another program's database in its own journal mode",
         [](const std::filesystem::path& f) { makeDatabase(f, "orders", "DELETE"); }, ERROR_REGISTRY_CORRUPT,
         "not a settings store: a database with other tables (orders)", "not a settings store"},
        // The header is sound and the keys can be read: only the check of every page finds it.
        {"a store with damaged pages behind a sound header",
         [](const std::filesystem::path& f) {
             // A real store comes first, then one of its tables is damaged, so the header and the
             // list of tables are those of a registry.
             makeStore();
             damageTable(f, "vals");
         },
         ERROR_REGISTRY_CORRUPT, "damaged: ", "Page 5"},
        // A member of a shared machine's group may put a link to a file of the owner's there.
        {"a link in the store's place",
         [](const std::filesystem::path& f) {
             std::filesystem::path target = f.parent_path() / "someone-elses";
             std::ofstream(target) << "theirs";
             ::chmod(target.c_str(), 0644);
             std::filesystem::create_symlink(target, f);
         },
         ERROR_ACCESS_DENIED, "cannot be read", "not a database"},
        {"a file that cannot be read",
         [](const std::filesystem::path& f) { std::filesystem::create_directory(f); }, ERROR_ACCESS_DENIED,
         "cannot be read", "cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new machine for each case, so nothing remembered about one file reaches the next.
        TempMachine machine("eventlog.syslog = 0\n");
        std::filesystem::path file = platform::registryDatabasePath();
        c.make(file);
        // is_regular_file follows links, so for the link case this is the content of the target,
        // which must stay unchanged too. A directory has no bytes to compare.
        std::string before = std::filesystem::is_regular_file(file) ? fileBytes(file) : "";
        std::vector<std::string> beside = filesIn(machine.dir());
        ::testing::internal::CaptureStderr();
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &key), c.error);
        EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  c.error);
        // A third kind of call, on the root handle, which needs no earlier open to succeed.
        EXPECT_EQ(RegQueryInfoKeyA(HKEY_LOCAL_MACHINE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr),
                  c.error);
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("registry: " + file.string() + ": " + c.said), std::string::npos) << said;
        // Several calls were refused but only one line may appear: the problem is reported once,
        // not on each call.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(platform::registryIntegrityCheck().find(c.check), std::string::npos)
            << platform::registryIntegrityCheck();
        // Released before the comparison, so anything written or left behind on closing would show
        // as well.
        platform::releaseRegistry();
        if (std::filesystem::is_regular_file(file)) {
            EXPECT_EQ(fileBytes(file), before);
        }
        // No log or shared-memory file may have appeared, and nothing may have gone.
        EXPECT_EQ(filesIn(machine.dir()), beside);
    }
}

} // namespace

namespace {

TEST(Registry, ATransactionTakesEffectWholeOrNotAtAll) {
    platform::testing::TempMachine machine;
    // Makes a key and a value, lets a delete fail, then either writes a second value or, given
    // null, returns an error of its own after the first writes have succeeded.
    auto writeTwo = [](const char* second) {
        HKEY key = create(HKEY_LOCAL_MACHINE, "T\\Deep");
        LONG e = setText(key, "A", "1");
        // A failing step inside is undone alone; the work decides what the whole comes to.
        if (e == ERROR_SUCCESS) {
            EXPECT_EQ(RegDeleteValueA(key, "Missing"), ERROR_FILE_NOT_FOUND);
        }
        if (e == ERROR_SUCCESS) e = second ? setText(key, second, "2") : ERROR_INVALID_DATA;
        RegCloseKey(key);
        return e;
    };
    // The error comes from the work and not from the registry, and it must still undo the key and
    // the value.
    EXPECT_EQ(platform::registryTransaction([&] { return writeTwo(nullptr); }), ERROR_INVALID_DATA);
    HKEY key = nullptr;
    // Asks for the parent: the keys made on the way down are undone too.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "T", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    // Both writes succeed before the throw, so only the exception can cause the undoing, and it
    // must also reach the caller. The return type is spelled out because a body without a return
    // statement would give void.
    EXPECT_THROW(platform::registryTransaction([&]() -> LONG {
                     writeTwo("B");
                     throw std::runtime_error("stop");
                 }),
                 std::runtime_error);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "T", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(platform::registryTransaction([&] { return writeTwo("B"); }), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "T\\Deep", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    // A and B: the failed delete between them cost neither.
    EXPECT_EQ(values, 2u);
    RegCloseKey(key);
}

} // namespace

namespace {

// What another program sees of the store: the values of a key, read through a connection of its own.
int valuesSeenOutside(const char* keyPath) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(platform::registryDatabasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK)
        return -1;
    sqlite3_stmt* s = nullptr;
    // Matches the full path from the root's name, as in "HKEY_LOCAL_MACHINE\S".
    sqlite3_prepare_v2(db, "SELECT count(*) FROM vals JOIN keys ON keys.id = vals.key WHERE keys.path = ?1",
                       -1, &s, nullptr);
    sqlite3_bind_text(s, 1, keyPath, -1, SQLITE_STATIC);
    // Should the prepare fail, the statement is null and the step returns an error, which also
    // ends in -1.
    int n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
}

TEST(Registry, AChangeScopeTakesEffectWholeAtItsEnd) {
    platform::testing::TempMachine machine;
    const char* path = "HKEY_LOCAL_MACHINE\\S";
    {
        // The changes in this block stay open until this object is destroyed.
        platform::RegistryChangeScope outer;
        {
            platform::RegistryChangeScope inner; // the outermost scope decides
            HKEY key = create(HKEY_LOCAL_MACHINE, "S");
            EXPECT_EQ(setText(key, "A", "1"), ERROR_SUCCESS);
            // A change that fails is undone alone; the others stay in the scope's transaction.
            EXPECT_EQ(RegDeleteValueA(key, "Missing"), ERROR_FILE_NOT_FOUND);
            RegCloseKey(key);
        }
        // The inner scope has ended, yet its key is still found and the transaction is still open
        // for the next value.
        HKEY key = create(HKEY_LOCAL_MACHINE, "S");
        EXPECT_EQ(setText(key, "B", "2"), ERROR_SUCCESS);
        char text[8] = {};
        DWORD size = sizeof text;
        EXPECT_EQ(RegQueryValueExA(key, "A", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
                  ERROR_SUCCESS);
        EXPECT_STREQ(text, "1"); // the process reads its own changes
        RegCloseKey(key);
        // A second connection sees only what is committed, so values still held in the scope do
        // not count.
        EXPECT_EQ(valuesSeenOutside(path), 0); // the key itself is not there yet outside either
    }
    EXPECT_EQ(valuesSeenOutside(path), 2);

    // The exception leaves through the scope's destructor, which must undo the changes there
    // rather than commit them.
    EXPECT_THROW(
        {
            platform::RegistryChangeScope whole;
            HKEY key = create(HKEY_LOCAL_MACHINE, "S");
            setText(key, "C", "3");
            RegCloseKey(key);
            throw std::runtime_error("stop");
        },
        std::runtime_error);
    // Still A and B; a kept C would make it 3.
    EXPECT_EQ(valuesSeenOutside(path), 2);
    // S was committed by the first scope, so this opens it again.
    HKEY key = create(HKEY_LOCAL_MACHINE, "S");
    // Asked through the process's own store this time: C was written there and must not live on in
    // what it remembers.
    EXPECT_EQ(RegQueryValueExA(key, "C", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

} // namespace

namespace {

// lstat reports on a link itself and not on its target. The mask keeps the permission bits and
// drops the file type, so a real mode is at most 07777 and cannot equal the 0xFFFF of a failure.
unsigned modeOf(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFu;
}

// Every file of the store has the machine's mode whatever the umask, and none of them is opened
// through a link a member of a shared machine's group put in its place.
TEST(Registry, TheStoresFilesHaveTheMachinesModeAndNoLinkIsFollowed) {
    struct Case {
        bool shared;
        mode_t umask;
    };
    // The umasks pull against the mode wanted: 077 would take the group's access from a shared
    // store, and 0 would leave a private one open if the files relied on it.
    for (Case c : {Case{false, 0}, Case{false, 022}, Case{true, 077}, Case{true, 0}}) {
        // The umask is printed in decimal, so 022 shows as 18 and 077 as 63.
        SCOPED_TRACE(std::string(c.shared ? "machine.group" : "owner only") + ", umask " +
                     std::to_string(c.umask));
        // Set before the machine and its files are made, and put back at the end of each pass,
        // since it applies to the whole process.
        mode_t before = ::umask(c.umask);
        // Uses the group the test already runs with, so no other membership is needed.
        TempMachine machine(c.shared ? "machine.group = " + std::to_string(::getegid()) + "\n" : "");
        // Planted before the store is made: the counters' file as a link to a file of the owner's.
        std::filesystem::path target = machine.dir() / "someone-elses";
        std::ofstream(target) << "theirs";
        std::filesystem::create_symlink(target, machine.dir() / "registry.db-gen");
        HKEY key = create(HKEY_LOCAL_MACHINE, "S");
        // The planted link must not stop the store from working; it just may not be written
        // through.
        EXPECT_EQ(setText(key, "A", "1"), ERROR_SUCCESS);
        RegCloseKey(key);
        const unsigned mode = c.shared ? 0660u : 0600u;
        // Looked at while the store is open, because SQLite normally removes the log and
        // shared-memory files when the last connection closes.
        for (const char* name : {"registry.db", "registry.db-wal", "registry.db-shm"})
            EXPECT_EQ(modeOf(machine.dir() / name), mode) << name;
        // Writing through the link would have changed this text.
        EXPECT_EQ(fileBytes(target), "theirs");
        platform::releaseRegistry();
        // Removes the link and not its target, so that the name is free for a real file.
        std::filesystem::remove(machine.dir() / "registry.db-gen");
        key = create(HKEY_LOCAL_MACHINE, "S"); // a new process: the counters' file is made now
        RegCloseKey(key);
        EXPECT_EQ(modeOf(machine.dir() / "registry.db-gen"), mode);
        platform::releaseRegistry();
        ::umask(before);
    }
}

} // namespace
