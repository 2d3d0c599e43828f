/*
 * Checks the .reg text format and the registry store together, partly by direct calls and partly
 * by running the built tool as a separate process. Tests that touch the registry first create a
 * TempMachine, so that the calls after it work on a store of their own. Many then fill it with
 * fillVariedStore, act on it, and compare export texts, which makes a change anywhere below the
 * exported key visible. The tool tests see only exit codes and printed text, and read the store
 * directly to confirm what the tool did to it.
 */
#include "regfile.h"
#include "store_io.h"

#include "platform/eventlog.h"
#include "platform/testing/full_disk.h"
#include "platform/testing/temp_machine.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using platform::testing::TempMachine;

// Returns void because the ASSERT macros leave the function with a plain return. A null name
// creates the key without a value. The data is stored with exactly its own length, so a terminator
// is present only where the test text includes one.
void put(HKEY root, const char* path, const char* name, DWORD type, const std::string& data) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    if (name) {
        ASSERT_EQ(RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                                 static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
    }
    RegCloseKey(key);
}

// A failed export comes back as text such as <error 2>, so a test can compare success and failure
// with the same string check.
std::string exportText(const std::string& key) {
    hwreg::KeyRef ref;
    EXPECT_TRUE(hwreg::parseKeyRef(key, ref));
    hwreg::RegFile file;
    LONG e = hwreg::exportKey(ref, file);
    return e == ERROR_SUCCESS ? hwreg::formatRegFile(file) : "<error " + std::to_string(e) + ">";
}

struct ToolRun {
    int exitCode;
    std::string output; // standard output and error together
};

// Runs the tool on the given machine; arguments are fixed test texts, quoted for the shell.
ToolRun runTool(const TempMachine& machine, const std::string& args) {
    // --machine is an option of the program itself, not of a subcommand, so it stands before the
    // arguments. Standard error is merged in so that messages can be checked too.
    std::string command = std::string("'") + HWREG_EXE + "' --machine '" + machine.dir().string() + "' " + args + " 2>&1";
    ToolRun run{-1, ""};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) run.output.append(buffer.data(), n);
    // Output has been read to its end by now, so the tool cannot be stuck on a full pipe while
    // pclose waits for it.
    int status = pclose(pipe);
    // A tool ended by a signal has no exit code and is reported as -1, which none of the expected
    // codes match.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Fills the store with one example for each way formatValue can write a value, plus keys that are
// easy to lose: one without values and one with a space in its name.
void fillVariedStore() {
    const char* k = "SOFTWARE\\KX4810D\\VOLT";
    put(HKEY_LOCAL_MACHINE, k, "Flag", REG_SZ, "1");
    // Holds both characters that need an escape, the quote and the backslash.
    put(HKEY_LOCAL_MACHINE, k, "Popedit", REG_SZ, "%s Power \"Supply\" C:\\Error");
    put(HKEY_LOCAL_MACHINE, k, "Empty", REG_SZ, "");
    // The explicit length keeps the zero byte, which a plain literal would drop. It makes the text
    // unquotable, so it is exported as hex(1):61,62,63,00.
    put(HKEY_LOCAL_MACHINE, k, "Terminated", REG_SZ, std::string("abc\0", 4));
    // A line feed would break a quoted value in two, so this one also has to take the hex form.
    put(HKEY_LOCAL_MACHINE, k, "Lines", REG_SZ, "one\ntwo");
    // A byte above 0x7f is not a control character and stays in quotes unchanged.
    put(HKEY_LOCAL_MACHINE, k, "High", REG_SZ, "caf\xe9");
    put(HKEY_LOCAL_MACHINE, k, "", REG_SZ, "default");
    // Lowest byte first, this is 0x12345678 and is exported as dword:12345678.
    put(HKEY_LOCAL_MACHINE, k, "Count", REG_DWORD, std::string("\x78\x56\x34\x12", 4));
    // Two bytes are no proper dword, so this is exported as hex(4):01,02 and must come back with
    // the same length.
    put(HKEY_LOCAL_MACHINE, k, "Short", REG_DWORD, std::string("\x01\x02", 2));
    put(HKEY_LOCAL_MACHINE, k, "Path", REG_EXPAND_SZ, std::string("%TEMP%\0", 7));
    std::string blob;
    // Covers all 256 byte values and is long enough to wrap over several lines.
    for (int i = 0; i < 256; ++i) blob += static_cast<char>(i);
    put(HKEY_LOCAL_MACHINE, "SOFTWARE\\KX4810D\\MIRROR\\Policies\\00", "Policies", REG_BINARY, blob);
    put(HKEY_LOCAL_MACHINE, "SOFTWARE\\KX4810D\\MIRROR\\Policies\\00", "Item", REG_SZ, "Never");
    put(HKEY_LOCAL_MACHINE, "SOFTWARE\\KX4810D\\Empty\\Key", nullptr, 0, "");
    put(HKEY_LOCAL_MACHINE, "SOFTWARE\\KX4810D\\SMART\\Model X\\00", "Name", REG_SZ, "Raw Read Error Rate");
}

TEST(Hwreg, ExportThenImportOnAnEmptyMachineReproducesTheStore) {
    std::string exported;
    {
        TempMachine source;
        fillVariedStore();
        // Asks in lower case with the short root name, while the comparison below uses the stored
        // spelling, so the test also shows that an export does not depend on how the key was
        // typed.
        exported = exportText("hklm\\software\\kx4810d");
    }
    TempMachine target;
    hwreg::RegFile file;
    hwreg::ParseError error;
    ASSERT_TRUE(hwreg::parseRegFile(exported, file, error)) << error.line << ": " << error.message << "\n" << exported;
    std::string where;
    ASSERT_EQ(hwreg::applyRegFile(file, where), ERROR_SUCCESS) << where;
    // Comparing the two texts covers keys, order, types and data in one step. The single values
    // below look at the bytes directly, so that an error which export and import share would still
    // show.
    EXPECT_EQ(exportText(hwreg::kProductKey), exported);
    hwreg::KeyRef volt;
    ASSERT_TRUE(hwreg::parseKeyRef("HKLM\\SOFTWARE\\KX4810D\\VOLT", volt));
    hwreg::ValueEntry value;
    ASSERT_EQ(hwreg::getValue(volt, "Terminated", value), ERROR_SUCCESS);
    EXPECT_EQ(value.data, std::string("abc\0", 4));
    ASSERT_EQ(hwreg::getValue(volt, "Flag", value), ERROR_SUCCESS);
    EXPECT_EQ(value.data, "1"); // stored without a terminator, as the system stores text
    EXPECT_EQ(value.type, REG_SZ);
}

TEST(Hwreg, ExportNamesKeysAsStoredAndWrapsLongHex) {
    TempMachine machine;
    fillVariedStore();
    std::string text = exportText("HKEY_LOCAL_MACHINE\\software\\KX4810D\\mirror");
    // rfind with position 0 can match only at the start, so a result of 0 means the text begins
    // with these lines. The key was asked for in mixed case but must appear as stored.
    EXPECT_EQ(text.rfind("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\KX4810D\\MIRROR]\n", 0), 0u) << text;
    EXPECT_NE(text.find("\"Policies\"=hex:00,01,02,"), std::string::npos);
    // Measures each line without its line feed. A wrapped hex line reaches at most 79 characters,
    // backslash included.
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 80u);
    // Code 2 is ERROR_FILE_NOT_FOUND: a missing key is an error, not an empty export.
    EXPECT_EQ(exportText("HKLM\\SOFTWARE\\Missing"), "<error 2>");
}

// One refused text: a label for the failure output, the text itself, and the line number, counted
// from 1, that the error must name.
struct Malformed {
    const char* what;
    const char* text;
    int line;
};

TEST(Hwreg, MalformedFilesAreRefusedWithTheirLine) {
    const Malformed cases[] = {
        {"no header", "[HKEY_LOCAL_MACHINE\\A]\n", 1},
        {"other header", "Windows Registry Editor Version 5.00\n", 1},
        {"empty file", "", 1},
        {"value before a key", "REGEDIT4\n\"a\"=\"b\"\n", 2},
        {"unknown root", "REGEDIT4\n\n[HKEY_USERS\\A]\n", 3},
        {"empty path part", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\\\\B]\n", 2},
        {"key line not closed", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\n", 2},
        {"name not closed", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"a=\"b\"\n", 3},
        {"text not closed", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=\"b\n", 3},
        {"junk after text", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=\"b\" x\n", 3},
        {"unknown escape", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=\"\\n\"\n", 3},
        {"bad dword", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=dword:123456789\n", 3},
        {"bad hex byte", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=\"ok\"\n\"b\"=hex:01,2\n", 4},
        {"hex continued past the end", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=hex:01,\\\n", 3},
        {"bad hex after continuation", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=hex:01,\\\n  zz\n", 3},
        {"value of a removed key", "REGEDIT4\n[-HKEY_LOCAL_MACHINE\\A]\n\"a\"=\"b\"\n", 3},
        {"bare word", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\nFlag=1\n", 3},
        {"unknown data form", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=qword:1\n", 3},
        {"empty quoted name", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"\"=\"b\"\n", 3},
        {"only a continuation", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\\\n\n", 3},
    };
    for (const auto& c : cases) {
        hwreg::RegFile file;
        hwreg::ParseError error;
        EXPECT_FALSE(hwreg::parseRegFile(c.text, file, error)) << c.what;
        EXPECT_EQ(error.line, c.line) << c.what << ": " << error.message;
        // The line number alone is not enough for a user, so an error without a message also fails
        // the test.
        EXPECT_FALSE(error.message.empty()) << c.what;
    }
}

TEST(Hwreg, AcceptsWhatAnAdministratorWrites) {
    // Mixes what a hand-edited file may hold: CRLF line ends, a comment, the default value, a
    // removal, a dword, continued hex, a typed hex value and a removed key.
    const char* text = "REGEDIT4\r\n\r\n; settings of the box\r\n[HKEY_CURRENT_USER\\Control Panel\\PowerCfg]\r\n"
                       "\"CurrentPowerPolicy\"=\"3\"\r\n@=\"x\"\r\n\"Old\"=-\r\n\"N\"=dword:0000012c\r\n"
                       "\"B\"=hex:01,\\\r\n  02\r\n\"E\"=hex(2):25,00\r\n[-HKEY_LOCAL_MACHINE\\Gone]\r\n";
    hwreg::RegFile file;
    hwreg::ParseError error;
    ASSERT_TRUE(hwreg::parseRegFile(text, file, error)) << error.line << ": " << error.message;
    ASSERT_EQ(file.keys.size(), 2u);
    const auto& v = file.keys[0].values;
    // The removal "Old"=- counts as an entry of its own, so six values are expected and the
    // indexes below follow the file's order.
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].data, "3");
    EXPECT_EQ(v[1].name, "");
    EXPECT_TRUE(v[2].remove);
    // 0x12c is 300, stored lowest byte first as 2c 01 00 00.
    EXPECT_EQ(v[3].data, std::string("\x2c\x01\x00\x00", 4));
    EXPECT_EQ(v[4].data, "\x01\x02");
    // The number in hex(2): becomes the type, which is REG_EXPAND_SZ.
    EXPECT_EQ(v[5].type, 2u);
    EXPECT_TRUE(file.keys[1].remove);
}

TEST(Hwreg, ImportRemovesKeysAndValues) {
    TempMachine machine;
    fillVariedStore();
    hwreg::RegFile file;
    hwreg::ParseError error;
    // VOLT has no value called Never, so this also requires that removing a missing value does not
    // make the import fail.
    ASSERT_TRUE(hwreg::parseRegFile("REGEDIT4\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\KX4810D\\MIRROR]\n"
                                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KX4810D\\VOLT]\n\"Flag\"=-\n\"Never\"=-\n",
                                    file, error));
    std::string where;
    ASSERT_EQ(hwreg::applyRegFile(file, where), ERROR_SUCCESS) << where;
    EXPECT_EQ(exportText("HKLM\\SOFTWARE\\KX4810D\\MIRROR"), "<error 2>");
    hwreg::KeyRef volt;
    ASSERT_TRUE(hwreg::parseKeyRef("HKLM\\SOFTWARE\\KX4810D\\VOLT", volt));
    hwreg::ValueEntry value;
    EXPECT_EQ(hwreg::getValue(volt, "Flag", value), ERROR_FILE_NOT_FOUND);
    // Removing one value must leave its neighbours in the same key alone.
    EXPECT_EQ(hwreg::getValue(volt, "Popedit", value), ERROR_SUCCESS);
}

TEST(Hwreg, AnImportThatFailsHalfWayChangesNothing) {
    TempMachine machine;
    fillVariedStore();
    // Exports the whole root rather than the product key, because the import below also creates a
    // key outside it.
    std::string before = exportText("HKEY_LOCAL_MACHINE");
    hwreg::RegFile file;
    hwreg::ParseError error;
    // Well-formed throughout; the last entry is refused only when applied (a root is never removed).
    ASSERT_TRUE(hwreg::parseRegFile("REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\KX4810D\\VOLT]\n\"Flag\"=\"0\"\n"
                                    "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\KX4810D\\MIRROR]\n[HKEY_LOCAL_MACHINE\\New]\n"
                                    "[-HKEY_LOCAL_MACHINE]\n",
                                    file, error));
    std::string where;
    // The three entries before the refused one change a value, remove a tree and create a key. The
    // comparison below shows that each of these was undone.
    EXPECT_EQ(hwreg::applyRegFile(file, where), ERROR_ACCESS_DENIED);
    EXPECT_EQ(where, "HKEY_LOCAL_MACHINE");
    EXPECT_EQ(exportText("HKEY_LOCAL_MACHINE"), before);
}

TEST(HwregTool, RefusesAMalformedFileWithItsLineAndChangesNothing) {
    TempMachine machine;
    fillVariedStore();
    std::string before = exportText("HKEY_LOCAL_MACHINE");
    std::string file = (machine.dir() / "bad.reg").string();
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // the tool opens it.
    std::ofstream(file) << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\KX4810D\\VOLT]\n\"Flag\"=\"0\"\n"
                           "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\KX4810D\\MIRROR]\n"
                           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KX4810D\\FAN]\n\"Flag\"=dword:xyz\n";
    ToolRun run = runTool(machine, "import '" + file + "'");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.output.find("bad.reg:7: dword:"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("nothing was changed"), std::string::npos) << run.output;
    EXPECT_EQ(exportText("HKEY_LOCAL_MACHINE"), before);
}

TEST(HwregTool, SetGetListAndExportRoundTripThroughTheCommandLine) {
    TempMachine machine;
    EXPECT_EQ(runTool(machine, "set 'HKLM\\SOFTWARE\\KX4810D\\NETRAS' Port 8000").exitCode, 0);
    EXPECT_EQ(runTool(machine, "set 'HKLM\\SOFTWARE\\KX4810D\\NETRAS' Mask 0x1F -t dword").exitCode, 0);
    // 4294967296 is one more than 32 bits can hold. It is refused as input with code 2, and the
    // value read back further down is still 31.
    EXPECT_EQ(runTool(machine, "set 'HKLM\\SOFTWARE\\KX4810D\\NETRAS' Mask 4294967296 -t dword").exitCode, 2);
    EXPECT_EQ(runTool(machine, "set 'HKEY_USERS\\X' A b").exitCode, 2);
    // Key and value name are given in lower case, so the lookup must ignore case in both.
    ToolRun got = runTool(machine, "get 'hklm\\software\\kx4810d\\netras' port");
    EXPECT_EQ(got.exitCode, 0);
    EXPECT_EQ(got.output, "8000\n");
    // The value was set as 0x1F and is printed in decimal.
    EXPECT_EQ(runTool(machine, "get 'HKLM\\SOFTWARE\\KX4810D\\NETRAS' Mask").output, "31\n");
    ToolRun missing = runTool(machine, "get 'HKLM\\SOFTWARE\\KX4810D\\NETRAS' Nothing");
    // A missing value is a registry result and gives 1, unlike the refused arguments above, which
    // give 2.
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.output.find("2 (the key or value does not exist)"), std::string::npos) << missing.output;
    ToolRun listed = runTool(machine, "list");
    // Without an argument the product key is listed. It has one sub-key and no values of its own,
    // so this is the entire output.
    EXPECT_EQ(listed.output, "NETRAS\\\n");
    std::string file = (machine.dir() / "out.reg").string();
    EXPECT_EQ(runTool(machine, "export -o '" + file + "'").exitCode, 0);
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file written by the tool must equal, byte for byte, an export made inside the test
    // process.
    EXPECT_EQ(text, exportText(hwreg::kProductKey));
    EXPECT_EQ(runTool(machine, "check").exitCode, 0);
}

TEST(HwregTool, AFullDiskIsNamedAndTheValueStoredOnceSpaceIsBack) {
    TempMachine machine;
    // Gives the machine directory a disk of 1 MiB, small enough to fill quickly.
    platform::testing::FullDisk disk(machine.dir(), 1u << 20);
    // Where such a disk cannot be mounted, the test is skipped with the reason instead of failing.
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    // Creates the database while there is still room, so the later failure comes from storing a
    // value, not from creating the file.
    ASSERT_EQ(runTool(machine, "set 'HKLM\\SOFTWARE\\KX4810D\\VOLT' Flag 1").exitCode, 0);
    ASSERT_TRUE(disk.fill());
    // A value large enough that no free corner of the database's pages can take it.
    std::string big(64 * 1024, 'x');
    ToolRun full = runTool(machine, "set 'HKLM\\SOFTWARE\\KX4810D\\VOLT' Popedit " + big);
    // The tool must report the full disk as a registry failure and say that nothing was stored,
    // not end with success.
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_NE(full.output.find("112 (the disk is full: nothing was stored)"), std::string::npos) << full.output;
    disk.release();
    // The same command succeeds once space is back, so the failed attempt must not have left the
    // store locked or damaged.
    EXPECT_EQ(runTool(machine, "set 'HKLM\\SOFTWARE\\KX4810D\\VOLT' Popedit " + big).exitCode, 0);
    EXPECT_EQ(runTool(machine, "get 'HKLM\\SOFTWARE\\KX4810D\\VOLT' Popedit").output, big + "\n");
    EXPECT_EQ(runTool(machine, "check").exitCode, 0);
}

TEST(HwregTool, CheckGetAndSetNameAStoreThatCannotBeUsed) {
    // Pairs a kind of unusable file with the words the check command must print for it.
    const std::pair<const char*, const char*> cases[] = {
        {"random", "file is not a database"},
        {"empty", "the file is empty (0 bytes), not a settings store"},
        {"foreign", "not a settings store"},
    };
    for (const auto& [kind, said] : cases) {
        SCOPED_TRACE(kind);
        // A new machine for each kind, so registry.db does not exist until the lines below write
        // it.
        TempMachine machine;
        std::filesystem::path file = machine.dir() / "registry.db";
        if (std::string(kind) == "random") std::ofstream(file, std::ios::binary) << std::string(8192, 'x');
        // Opening the stream already creates the file; nothing is written, so it stays at 0 bytes.
        if (std::string(kind) == "empty") std::ofstream(file, std::ios::binary).flush();
        if (std::string(kind) == "foreign") {
            // Registering an event source makes the platform create eventlog.db, a valid database
            // with other tables. Copied to registry.db, it shows that being a readable database is
            // not enough.
            DeregisterEventSource(RegisterEventSourceA(nullptr, "Test"));
            platform::releaseEventLog(); // the file alone then holds its tables
            std::filesystem::copy_file(machine.dir() / "eventlog.db", file);
        }
        ToolRun check = runTool(machine, "check");
        EXPECT_EQ(check.exitCode, 1);
        EXPECT_NE(check.output.find(file.string() + ": "), std::string::npos) << check.output;
        EXPECT_NE(check.output.find(said), std::string::npos) << check.output;
        ToolRun set = runTool(machine, "set 'HKLM\\SOFTWARE\\KX4810D\\VOLT' Flag 1");
        EXPECT_EQ(set.exitCode, 1);
        EXPECT_NE(set.output.find("1015 (the registry database is damaged)"), std::string::npos) << set.output;
        // The result code alone does not say which file is meant, so the output must name its path
        // as well.
        EXPECT_NE(set.output.find("registry: " + file.string()), std::string::npos) << set.output;
    }
}

} // namespace
