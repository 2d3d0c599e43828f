// SMART access through the operating system: opening, the register table of every command, and the
// records made of the replies.
#include "diskhealth.h"

#include "platform/testing/temp_machine.h"

#include "platform/security.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Drives the SMART functions against a recording device that logs each request and plays back
// queued or default replies. The fixture opens drive 0 and clears the log, so a test sees only its
// own calls. One table of rows checks the request bytes and failure result of six commands. The
// other tests queue replies byte by byte and check how they are turned into status, version,
// attribute, threshold and identify records. Output records are often filled with 0xAB first, so a
// byte that was never written shows up.
constexpr DWORD kSend = 0x0007C084;
constexpr DWORD kReceive = 0x0007C088;
constexpr DWORD kVersion = 0x00074080;

class SmartTest : public ::testing::Test {
protected:
    // The device must exist before OpenSMART(), and the log is cleared last so that the opening
    // does not count among the calls a test inspects.
    SmartTest() : device_(machine_.useRecordingDevice()) {
        device_.addDevice("PhysicalDrive0");
        drive_ = OpenSMART(0);
        EXPECT_NE(drive_, INVALID_HANDLE_VALUE);
        device_.clear();
    }
    ~SmartTest() override { CloseSMART(drive_); }

    // A SENDCMDOUTPARAMS reply: driver error byte, then data (or returned registers) from byte 16.
    void answer(DWORD code, BYTE driverError, const std::vector<BYTE>& data, DWORD error = ERROR_SUCCESS) {
        // Byte 4 is the driver error: nonzero means the drive's command failed even when the call
        // itself returned ERROR_SUCCESS. The error argument covers the other case, a failed call.
        std::vector<BYTE> reply(16 + data.size(), 0);
        reply[4] = driverError;
        std::copy(data.begin(), data.end(), reply.begin() + 16);
        device_.queue(code, {error, reply});
    }

    // Declared before device_, which refers into it: members are initialised in this order and
    // destroyed in reverse.
    platform::testing::TempMachine machine_;
    platform::testing::RecordingDevice& device_;
    HANDLE drive_ = INVALID_HANDLE_VALUE;
};

TEST(SmartOpen, UsesTheLowSixteenBitsOfTheDriveNumber) {
    platform::testing::TempMachine machine;
    auto& device = machine.useRecordingDevice();
    device.addDevice("PhysicalDrive1");
    // 65537 is 0x10001, whose low sixteen bits are 1. In the same way -1 becomes 65535 below, a
    // drive that was not added.
    HANDLE h = OpenSMART(65537);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_NE(CloseSMART(h), 0);
    EXPECT_EQ(OpenSMART(-1), INVALID_HANDLE_VALUE);
    // The failed attempt is logged too, which is how the test sees the name built from -1.
    EXPECT_EQ(device.opens(), (std::vector<std::string>{"PhysicalDrive1", "PhysicalDrive65535"}));
    // The handle was closed above, so closing it a second time must report failure.
    EXPECT_EQ(CloseSMART(h), 0);
}

TEST(SmartOpen, EnablesThePrivilegesEvenForAMissingDrive) {
    platform::testing::TempMachine machine("security.privileges = all\n");
    machine.useRecordingDevice();
    platform::resetPrivileges();
    // No drive was added, so the opening fails; the privileges must have been requested all the
    // same.
    EXPECT_EQ(OpenSMART(3), INVALID_HANDLE_VALUE);
    const std::vector<std::string> expected = {
        "SeAssignPrimaryTokenPrivilege", "SeAuditPrivilege", "SeBackupPrivilege", "SeChangeNotifyPrivilege",
        "SeCreatePagefilePrivilege", "SeCreatePermanentPrivilege", "SeCreateTokenPrivilege", "SeDebugPrivilege",
        "SeIncreaseBasePriorityPrivilege", "SeIncreaseQuotaPrivilege", "SeLoadDriverPrivilege",
        "SeLockMemoryPrivilege", "SeMachineAccountPrivilege", "SeProfileSingleProcessPrivilege",
        "SeRemoteShutdownPrivilege", "SeRestorePrivilege", "SeSecurityPrivilege", "SeShutdownPrivilege",
        "SeSystemEnvironmentPrivilege", "SeSystemProfilePrivilege", "SeSystemtimePrivilege",
        "SeTakeOwnershipPrivilege", "SeTcbPrivilege", "SeUnsolicitedInputPrivilege"};
    std::vector<std::string> asked;
    for (const auto& r : platform::privilegeRequests()) {
        EXPECT_EQ(r.attributes, SE_PRIVILEGE_ENABLED) << r.name;
        asked.push_back(r.name);
    }
#ifdef _WIN32
    // The platform's own token decides: a name it does not know is skipped, and what it holds is enabled.
    std::vector<std::string> known;
    LUID luid;
    for (const auto& name : expected)
        if (LookupPrivilegeValueA(nullptr, name.c_str(), &luid)) known.push_back(name);
    // The comparison depends on order as well as content, so the names must be requested in the
    // listed order with the unknown ones left out.
    EXPECT_EQ(asked, known);
    for (const auto& r : platform::privilegeRequests())
        EXPECT_EQ(platform::privilegeEnabled(r.name), r.assigned) << r.name;
#else
    EXPECT_EQ(asked, expected);
    for (const auto& name : expected) EXPECT_TRUE(platform::privilegeEnabled(name)) << name;
#endif
}

// One command of the register table: how to call it, and the control code, request bytes and reply
// size the driver must see. The call is wrapped so that all commands fit one signature taking just
// the handle.
struct Row {
    std::string name;
    std::function<BOOL(HANDLE)> call;
    DWORD code;
    DWORD bufferSize;
    std::vector<BYTE> registers; // Features, Sector count, Sector number, Cyl low, Cyl high, Drive/head, Command
    // The reply buffer is 19 bytes plus room for what comes back: 19 + 8 = 27 for the status
    // registers and 19 + 512 = 531 for a data page.
    DWORD replySize;
};

// Test names carry the row's name; gtest need not dump the bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// The lambdas in kRows capture nothing, so the output records they need live at namespace scope.
// Their contents are not checked.
SMARTATTRIBUTE g_attributes[30];
SMARTATTRTHRESHOLD g_thresholds[30];
IDEVICEINFO g_info;
int g_exceeded;

// The SMART rows share command 0xB0 and the cylinder key 0x4F, 0xC2 and differ in the Features
// byte. Identify is a plain ATA command, 0xEC, and carries no key.
const std::vector<Row> kRows = {
    {"Enable", [](HANDLE h) { return EnableSMART(h); }, kSend, 0, {0xD8, 1, 1, 0x4F, 0xC2, 0xA0, 0xB0}, 19},
    {"Disable", [](HANDLE h) { return DisableSMART(h); }, kSend, 0, {0xD9, 1, 1, 0x4F, 0xC2, 0xA0, 0xB0}, 19},
    {"Status", [](HANDLE h) { return GetSMARTStatus(h, &g_exceeded); }, kSend, 0,
     {0xDA, 1, 1, 0x4F, 0xC2, 0xA0, 0xB0}, 27},
    {"Attributes", [](HANDLE h) { return ReadSMARTAttribute(h, g_attributes); }, kReceive, 512,
     {0xD0, 1, 1, 0x4F, 0xC2, 0xA0, 0xB0}, 531},
    {"Thresholds", [](HANDLE h) { return ReadSMARTAttributeThresholds(h, g_thresholds); }, kReceive, 512,
     {0xD1, 1, 1, 0x4F, 0xC2, 0xA0, 0xB0}, 531},
    {"Identify", [](HANDLE h) { return GetIdentifyDevice(h, &g_info); }, kReceive, 512,
     {0x00, 1, 1, 0x00, 0x00, 0xA0, 0xEC}, 531},
};

class Command : public SmartTest, public ::testing::WithParamInterface<Row> {};

TEST_P(Command, SendsItsRegisters) {
    const Row& row = GetParam();
    // No reply is queued here, so the command runs on the device's default answer.
    EXPECT_NE(row.call(drive_), 0);
    auto calls = device_.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].code, row.code);
    EXPECT_EQ(calls[0].replySize, row.replySize);
    // The request is 35 bytes: the buffer size in bytes 0 to 3, the seven registers in 4 to 10,
    // the drive number in 12. Everything else must be zero.
    std::vector<BYTE> expected(35, 0);
    std::memcpy(expected.data(), &row.bufferSize, 4);
    std::copy(row.registers.begin(), row.registers.end(), expected.begin() + 4);
    expected[12] = 1; // bDriveNumber, whatever drive was opened
    EXPECT_EQ(calls[0].request, expected);
}

TEST_P(Command, FailsOnAFailedCall) {
    // A default answer applies to every call with this code, so no reply has to be queued.
    device_.setDefault(GetParam().code, {ERROR_GEN_FAILURE, {}});
    EXPECT_EQ(GetParam().call(drive_), 0);
    EXPECT_EQ(GetParam().call(INVALID_HANDLE_VALUE), 0);
}

INSTANTIATE_TEST_SUITE_P(RegisterTable, Command, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return info.param.name; });

TEST_F(SmartTest, StatusReadsTheCylinderRegisters) {
    struct Case {
        BYTE driverError, cylLow, cylHigh;
        BOOL result;
        int exceeded;
    };
    // Only the untouched pair 0x4F, 0xC2 means healthy. A drive over its threshold returns 0xF4,
    // 0x2C, but one changed byte is enough to count as exceeded. In the last case the driver error
    // outranks the registers: the call fails and the verdict is 0.
    const Case cases[] = {
        {0, 0x4F, 0xC2, 1, 0}, {0, 0xF4, 0x2C, 1, 1}, {0, 0xF4, 0xC2, 1, 1}, {0, 0x4F, 0x2C, 1, 1}, {1, 0xF4, 0x2C, 0, 0},
    };
    for (const auto& c : cases) {
        // Data starts at reply byte 16, so the cylinder registers arrive in bytes 19 and 20.
        answer(kSend, c.driverError, {0xDA, 1, 1, c.cylLow, c.cylHigh, 0xA0, 0xB0, 0});
        // 7 is neither verdict, so the check also proves that the function stores 0 when it fails.
        int exceeded = 7;
        EXPECT_EQ(GetSMARTStatus(drive_, &exceeded), c.result) << int(c.cylLow) << "/" << int(c.cylHigh);
        EXPECT_EQ(exceeded, c.exceeded) << int(c.cylLow) << "/" << int(c.cylHigh);
    }
    // The registers say exceeded, but the call failed, so they must be ignored.
    answer(kSend, 0, {0, 0, 0, 0xF4, 0x2C}, ERROR_GEN_FAILURE);
    int exceeded = 7;
    EXPECT_EQ(GetSMARTStatus(drive_, &exceeded), 0);
    EXPECT_EQ(exceeded, 0);
}

TEST_F(SmartTest, VersionRecordIsTheDriversReply) {
    // The 24 bytes are laid out as version in byte 0, revision in 1, device map in 3 and
    // capabilities as a little-endian DWORD from byte 4.
    std::vector<BYTE> version(24, 0);
    version[0] = 1;
    version[3] = 0x0F;
    version[4] = 7;
    device_.queue(kVersion, {ERROR_SUCCESS, version});
    GETVERSIONINPARAMS v;
    std::memset(&v, 0xAB, sizeof v);
    EXPECT_NE(GetSMARTVersion(drive_, &v), 0);
    EXPECT_EQ(v.bVersion, 1);
    EXPECT_EQ(v.bRevision, 0);
    EXPECT_EQ(v.bIDEDeviceMap, 0x0F);
    EXPECT_EQ(v.fCapabilities, 7u);
    EXPECT_EQ(v.dwReserved[3], 0u); // zeroed before the call
    auto calls = device_.calls();
    ASSERT_EQ(calls.size(), 1u);
    // The version query sends no input; it only supplies a 24-byte reply buffer.
    EXPECT_TRUE(calls[0].request.empty());
    EXPECT_EQ(calls[0].replySize, 24u);
}

// Fills the page up to 512 bytes with zeros; a longer head would be cut.
std::vector<BYTE> Page(std::vector<BYTE> head) {
    head.resize(512, 0);
    return head;
}

// After two leading bytes the page holds 30 entries of 12 bytes: id, two flag bytes, value, worst
// value, six raw bytes and a reserved byte. The first entry starts at offset 2, the second at 14.
TEST_F(SmartTest, AttributePageFillsTheRecords) {
    std::vector<BYTE> page = Page({0x10, 0x00, 0x09, 0x32, 0x00, 0x64, 0x64, 1, 2, 3, 4, 5, 6, 0x5A,
                                   0xC2, 0x80, 0x00, 0x30, 0x20, 0xFF, 0, 0, 0, 0, 0, 0x11});
    // 2 + 12 * 29 = 350 is the id of entry 29, which catches a loop that stops one entry short.
    page[2 + 12 * 29] = 0xE7; // the last of the 30 entries
    answer(kReceive, 0, page);
    SMARTATTRIBUTE a[30];
    std::memset(a, 0xAB, sizeof a);
    ASSERT_NE(ReadSMARTAttribute(drive_, a), 0);
    EXPECT_EQ(a[0].bAttrID, 9);
    // The flags are little-endian: bytes 0x32, 0x00 make 0x0032.
    EXPECT_EQ(a[0].wStatusFlags, 0x0032);
    EXPECT_EQ(a[0].bAttrValue, 100);
    EXPECT_EQ(a[0].bWorstValue, 100);
    EXPECT_EQ(std::vector<BYTE>(a[0].bRawValue, a[0].bRawValue + 6), (std::vector<BYTE>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(a[0].bReserved, 0x5A);
    EXPECT_EQ(a[1].bAttrID, 0xC2);
    EXPECT_EQ(a[1].wStatusFlags, 0x0080);
    EXPECT_EQ(a[1].bRawValue[0], 0xFF);
    EXPECT_EQ(a[1].bReserved, 0x11);
    EXPECT_EQ(a[29].bAttrID, 0xE7);
    // An empty entry keeps its place as a record with id 0; later entries do not move up.
    EXPECT_EQ(a[2].bAttrID, 0);
    // The pad bytes at offsets 1 and 13 are zero.
    const BYTE* bytes = reinterpret_cast<const BYTE*>(a);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[13], 0);
}

TEST_F(SmartTest, ThresholdPageIsCopiedAsItStands) {
    std::vector<BYTE> page(512);
    // Neighbouring bytes differ by 7 modulo 256, so a copy that starts one byte off cannot match.
    // The first record byte must be 2 * 7 + 3 = 17.
    for (int i = 0; i < 512; ++i) page[i] = static_cast<BYTE>(i * 7 + 3);
    answer(kReceive, 0, page);
    SMARTATTRTHRESHOLD t[30];
    ASSERT_NE(ReadSMARTAttributeThresholds(drive_, t), 0);
    EXPECT_EQ(std::memcmp(t, page.data() + 2, sizeof t), 0);
}

TEST_F(SmartTest, IdentifyDataFillsTheRecord) {
    std::vector<BYTE> data(512, 0);
    // ATA text holds the first character of each pair in the high byte of the word, and i ^ 1
    // swaps the pair. "SN" at word 10 puts 'N' in byte 20 and 'S' in byte 21.
    auto put = [&data](int word, const char* text) {
        for (std::size_t i = 0; text[i]; ++i) data[2 * word + (i ^ 1)] = static_cast<BYTE>(text[i]);
    };
    data[2] = 0x3F; data[3] = 0x3F;   // word 1: cylinders 16191
    data[6] = 16;                     // word 3: heads
    data[12] = 63;                    // word 6: sectors per track
    put(10, "SN-0042 ABCDEFGHIJKL");  // 20 characters, no terminator
    put(23, "FW1.20  ");
    put(27, "ABMODEL");               // the first model word holds the bytes B, A
    // Words 60 and 61 hold the sector count, low word first, so these bytes read as 0x12345678.
    data[120] = 0x78; data[121] = 0x56; data[122] = 0x34; data[123] = 0x12;
    // Word 88 has 0x3F in its low byte and 0x20 in its high byte; only the high byte reaches
    // bUdmaMode.
    data[176] = 0x3F; data[177] = 0x20;
    ASSERT_EQ(data[54], 0x42);
    ASSERT_EQ(data[55], 0x41);
    answer(kReceive, 0, data);
    IDEVICEINFO info;
    std::memset(&info, 0xAB, sizeof info);
    ASSERT_NE(GetIdentifyDevice(drive_, &info), 0);
    EXPECT_EQ(info.wNumCyls, 0x3F3F);
    EXPECT_EQ(info.wNumHeads, 16);
    EXPECT_EQ(info.wSectorsPerTrack, 63);
    // The serial number fills its field without a terminator, so it is read by length.
    EXPECT_EQ(std::string(info.sSerialNumber, 20), "SN-0042 ABCDEFGHIJKL");
    EXPECT_EQ(std::string(info.sFirmwareRev, 8), "FW1.20  ");
    EXPECT_EQ(info.sModelNumber[0], 'A');
    EXPECT_EQ(info.sModelNumber[1], 'B');
    EXPECT_EQ(std::string(info.sModelNumber), "ABMODEL");
    EXPECT_EQ(info.dwTotalSectors, 0x12345678u);
    EXPECT_EQ(info.bUdmaMode, 0x20);
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&info);
    for (int i : {74, 75, 81, 82, 83}) EXPECT_EQ(bytes[i], 0) << "pad byte " << i;
}

TEST_F(SmartTest, TextCopyStopsAtTheFirstZeroByte) {
    std::vector<BYTE> data(512, 0);
    // Model "AB", then a zero, then stray bytes that must not be copied.
    data[54] = 'B'; data[55] = 'A'; data[56] = 'C'; data[57] = 0; data[58] = 'E'; data[59] = 'D';
    // After swapping, the characters are A, B, then byte 57, which is zero. The copy ends there,
    // although C, D and E follow.
    answer(kReceive, 0, data);
    IDEVICEINFO info;
    ASSERT_NE(GetIdentifyDevice(drive_, &info), 0);
    // Building the string with a length of 40 also compares the bytes after the zero, which must
    // be cleared.
    EXPECT_EQ(std::string(info.sModelNumber, 40), std::string("AB") + std::string(38, '\0'));
}

TEST_F(SmartTest, RecordsStayZeroedOnFailure) {
    // The failing call still delivers a full buffer of 0x5A, so a function that parses the reply
    // without checking the result is caught.
    device_.setDefault(kReceive, {ERROR_GEN_FAILURE, std::vector<BYTE>(531, 0x5A)});
    SMARTATTRIBUTE a[30];
    SMARTATTRTHRESHOLD t[30];
    IDEVICEINFO info;
    std::memset(a, 0xAB, sizeof a);
    std::memset(t, 0xAB, sizeof t);
    std::memset(&info, 0xAB, sizeof info);
    EXPECT_EQ(ReadSMARTAttribute(drive_, a), 0);
    EXPECT_EQ(ReadSMARTAttributeThresholds(drive_, t), 0);
    EXPECT_EQ(GetIdentifyDevice(drive_, &info), 0);
    // Sized by the attribute records, the largest of the three, so it is long enough for each
    // comparison.
    const std::vector<BYTE> zero(sizeof a, 0);
    EXPECT_EQ(std::memcmp(a, zero.data(), sizeof a), 0);
    EXPECT_EQ(std::memcmp(t, zero.data(), sizeof t), 0);
    EXPECT_EQ(std::memcmp(&info, zero.data(), sizeof info), 0);
}

} // namespace
