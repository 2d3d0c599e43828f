// The mirror controller channel: port scan, request header, functions and their answers.
#include "smi_fixture.h"

#include "diskhealth/records.h"

#include <functional>
#include <ostream>

namespace {

using smi::Field;
using smi::Reply;

// With no port present the scan tries each name once and gives up with 1. Note the sense of the
// result: GetSmiDrvHandle returns 0 for success, while the request functions return 1. The second
// half shows that each request on the closed channel fails without reaching a device.
TEST(SmiScan, NoPortAnswersAfterSixteenOpens) {
    platform::testing::TempMachine machine;
    auto& device = machine.useRecordingDevice();
    CQMX_SmiIoctl smi;
    EXPECT_EQ(smi.GetSmiDrvHandle(), 1);
    // Later calls rely on this value to see that the channel is closed.
    EXPECT_EQ(smi.m_hScsiPort, INVALID_HANDLE_VALUE);
    std::vector<std::string> expected;
    for (int i = 0; i < 16; ++i) expected.push_back("scsi" + std::to_string(i) + ":");
    // Compares order as well as count: scsi0: up to scsi15:, each opened once. Failed opens are
    // recorded too.
    EXPECT_EQ(device.opens(), expected);

    // 7 marks the outputs, 0xAB the records, so that any write by a refused call is visible.
    int value = 7, type = 7, state = 7;
    SMARTATTRIBUTE attributes[30];
    std::memset(attributes, 0xAB, sizeof attributes);
    EXPECT_EQ(smi.GetSmiAryStatus(&value), 0);
    EXPECT_EQ(smi.GetSmiActiveDrive(&value), 0);
    EXPECT_EQ(smi.GetSmiDevStatus(0, &type, &state), 0);
    EXPECT_EQ(smi.SetSmiDevStandby(0), 0);
    EXPECT_EQ(smi.GetSmiAccessStatus(&value), 0);
    EXPECT_EQ(smi.EnableSmiSMART(0), 0);
    EXPECT_EQ(smi.DisableSmiSMART(0), 0);
    EXPECT_EQ(smi.GetSmiSMARTStatus(0, &value), 0);
    EXPECT_EQ(smi.ReadSmiSMARTAttribute(0, attributes), 0);
    // None of the nine calls may get as far as the device.
    EXPECT_TRUE(device.calls().empty());
    EXPECT_EQ(value, 7);
    EXPECT_EQ(type, 7);
    EXPECT_EQ(attributes[0].bAttrID, 0xAB); // untouched: the handle test comes first
}

// Port 0 exists but answers 0x80010001 where 0x80010000 is required, ports 1 and 2 don't exist,
// and port 3 answers correctly. Port 5 is there to show that the scan ends at the first match.
TEST(SmiScan, WrongProbeAnswerIsSkipped) {
    platform::testing::TempMachine machine;
    auto& device = machine.useRecordingDevice();
    device.addDevice("scsi0:");
    device.addDevice("scsi3:");
    device.addDevice("scsi5:");
    device.queue(smi::kMiniport, {ERROR_SUCCESS, Reply(0x80010001, 0)}, "scsi0:");
    device.queue(smi::kMiniport, {ERROR_SUCCESS, Reply(0x80010000, 0)}, "scsi3:");
    CQMX_SmiIoctl smi;
    EXPECT_EQ(smi.GetSmiDrvHandle(), 0);
    EXPECT_NE(smi.m_hScsiPort, INVALID_HANDLE_VALUE);
    EXPECT_EQ(device.opens().size(), 4u); // scsi0: to scsi3:, then the scan stops

    auto calls = device.calls();
    // Four opens but two requests: only ports that could be opened are probed.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].device, "scsi0:");
    EXPECT_EQ(calls[1].device, "scsi3:");
    // The bare 28-byte header, numbers little-endian: header length 0x1C = 28, the signature,
    // timeout 0x012C = 300, control code 0x00010000, then return code and data length, both 0.
    const std::vector<BYTE> probe = {0x1C, 0, 0, 0, 'S', 'M', 'D', 'R', 'I', 'V', 'E', 'R', 0x2C, 0x01, 0, 0,
                                     0,    0, 1, 0, 0,   0,   0,   0,   0,   0,   0,   0};
    EXPECT_EQ(calls[1].code, smi::kMiniport);
    EXPECT_EQ(calls[1].request, probe);
    // The probe carries no data, so the reply is a header alone.
    EXPECT_EQ(calls[1].replySize, 28u);

    // The rejected port was closed: requests now go to scsi3: only.
    device.clear();
    // Queued for scsi3: only. A request to any other port wouldn't get this answer.
    device.queue(smi::kMiniport, {ERROR_SUCCESS, Reply(0x80B00000, 0)}, "scsi3:");
    EXPECT_EQ(smi.SetSmiDevStandby(0), 1);
    ASSERT_EQ(device.calls().size(), 1u);
    EXPECT_EQ(device.calls()[0].device, "scsi3:");
    // Closing reports success as nonzero, the opposite of GetSmiDrvHandle.
    EXPECT_NE(smi.CloseSmiDrvHandle(), 0);
}

// The reply holds the right code, but the call itself failed, so its content must not count. Using
// the last port also shows that the scan reaches scsi15: and leaves no handle behind when its
// probe fails.
TEST(SmiScan, FailedProbeCallIsSkippedToo) {
    platform::testing::TempMachine machine;
    auto& device = machine.useRecordingDevice();
    device.addDevice("scsi15:");
    device.queue(smi::kMiniport, {ERROR_GEN_FAILURE, Reply(0x80010000, 0)}, "scsi15:");
    CQMX_SmiIoctl smi;
    EXPECT_EQ(smi.GetSmiDrvHandle(), 1);
    EXPECT_EQ(smi.m_hScsiPort, INVALID_HANDLE_VALUE);
}

// One request to the controller: the header fields it must carry, the canned answer, and what the
// caller gets back.
struct Row {
    std::string name;
    std::function<int(CQMX_SmiIoctl&, int*)> call;
    // Function in the upper bits, drive number in the lowest: 0x00040001 asks for the status of
    // drive 1.
    ULONG controlCode;
    // Data bytes after the 28-byte header, the same for request and reply.
    ULONG length;
    std::vector<BYTE> reply;
    // The function's own return value: 1 when the answer was accepted, 0 when not.
    int result;
    std::vector<int> outputs; // expected out[0..]; 7 means untouched
};

// Test names carry the row's name; gtest need not dump the bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// An accepted answer is the function code with the top bit set and no drive number: 0x00040001 is
// answered by 0x80040000, and 0x80040001 is rejected. Array status and active drive send the same
// request and read data bytes 4 and 28 of the reply. The access query differs: 0x80B10001 means 0,
// and other return codes mean 1, even 0x12345678. SMART health reads 0 for the bytes 4F C2; the
// rows with one byte changed show that either one is enough to report 1.
const std::vector<Row> kRows = {
    {"AryStatus", [](CQMX_SmiIoctl& s, int* o) { return s.GetSmiAryStatus(o); }, 0x00030000, 84,
     Reply(0x80030000, 84, {{4, 4}, {28, 1}}), 1, {4}},
    {"AryStatusWrongAnswer", [](CQMX_SmiIoctl& s, int* o) { return s.GetSmiAryStatus(o); }, 0x00030000, 84,
     Reply(0x80040000, 84, {{4, 4}}), 0, {7}},
    {"ActiveDrive", [](CQMX_SmiIoctl& s, int* o) { return s.GetSmiActiveDrive(o); }, 0x00030000, 84,
     Reply(0x80030000, 84, {{4, 4}, {28, 1}}), 1, {1}},
    {"DevStatusDrive1", [](CQMX_SmiIoctl& s, int* o) { return s.GetSmiDevStatus(1, o, o + 1); }, 0x00040001, 88,
     Reply(0x80040000, 88, {{0, 0}, {4, 2}}), 1, {0, 2}},
    {"DevStatusDriveEchoed", [](CQMX_SmiIoctl& s, int* o) { return s.GetSmiDevStatus(1, o, o + 1); }, 0x00040001, 88,
     Reply(0x80040001, 88, {{0, 0xFF}}), 0, {7, 7}},
    {"DevStatusNoDevice", [](CQMX_SmiIoctl& s, int* o) { return s.GetSmiDevStatus(0, o, o + 1); }, 0x00040000, 88,
     Reply(0x80040000, 88, {{0, 0xFF}}), 1, {255, 0}},
    {"Standby", [](CQMX_SmiIoctl& s, int*) { return s.SetSmiDevStandby(0); }, 0x00B00000, 0, Reply(0x80B00000, 0), 1, {}},
    {"StandbyRefused", [](CQMX_SmiIoctl& s, int*) { return s.SetSmiDevStandby(1); }, 0x00B00001, 0, Reply(0, 0), 0, {}},
    {"AccessNone", [](CQMX_SmiIoctl& s, int* o) { return s.GetSmiAccessStatus(o); }, 0x00B10000, 0,
     Reply(0x80B10001, 0), 1, {0}},
    {"AccessSome", [](CQMX_SmiIoctl& s, int* o) { return s.GetSmiAccessStatus(o); }, 0x00B10000, 0,
     Reply(0x80B10000, 0), 1, {1}},
    {"AccessOtherCode", [](CQMX_SmiIoctl& s, int* o) { return s.GetSmiAccessStatus(o); }, 0x00B10000, 0,
     Reply(0x12345678, 0), 1, {1}},
    {"EnableSmart", [](CQMX_SmiIoctl& s, int*) { return s.EnableSmiSMART(1); }, 0x00C00001, 0, Reply(0x80C00000, 0), 1, {}},
    {"DisableSmart", [](CQMX_SmiIoctl& s, int*) { return s.DisableSmiSMART(0); }, 0x00C10000, 0, Reply(0x80C10000, 0), 1, {}},
    {"SmartStatusHealthy", [](CQMX_SmiIoctl& s, int* o) { return s.GetSmiSMARTStatus(0, o); }, 0x00C20000, 2,
     Reply(0x80C20000, 2, {{0, 0x4F}, {1, 0xC2}}), 1, {0}},
    {"SmartStatusExceeded", [](CQMX_SmiIoctl& s, int* o) { return s.GetSmiSMARTStatus(1, o); }, 0x00C20001, 2,
     Reply(0x80C20000, 2, {{0, 0xF4}, {1, 0x2C}}), 1, {1}},
    {"SmartStatusLowByteAlone", [](CQMX_SmiIoctl& s, int* o) { return s.GetSmiSMARTStatus(0, o); }, 0x00C20000, 2,
     Reply(0x80C20000, 2, {{0, 0xF4}, {1, 0x00}}), 1, {1}},
    {"SmartStatusHighByteAlone", [](CQMX_SmiIoctl& s, int* o) { return s.GetSmiSMARTStatus(0, o); }, 0x00C20000, 2,
     Reply(0x80C20000, 2, {{0, 0x4F}, {1, 0x2C}}), 1, {1}},
};

// The base fixture has already opened scsi2: and cleared the record, so the probe isn't among the
// calls counted here.
class SmiRequest : public SmiTest, public ::testing::WithParamInterface<Row> {};

// Checks the whole request, header and data, before the decoded outputs.
TEST_P(SmiRequest, SendsTheHeaderAndDecodesTheAnswer) {
    const Row& row = GetParam();
    // One answer is queued for one expected request.
    answer(row.reply);
    int out[2] = {7, 7};
    EXPECT_EQ(row.call(smi_, out), row.result);
    auto calls = device_.calls();
    ASSERT_EQ(calls.size(), 1u);
    const auto& request = calls[0].request;
    // ASSERT, because the field reads and iterators below need at least the 28 header bytes.
    ASSERT_EQ(request.size(), 28 + row.length);
    EXPECT_EQ(calls[0].replySize, 28 + row.length);
    EXPECT_EQ(Field(request, 0), 28u);
    EXPECT_EQ(std::string(request.begin() + 4, request.begin() + 12), "SMDRIVER");
    EXPECT_EQ(Field(request, 12), 300u);
    EXPECT_EQ(Field(request, 16), row.controlCode);
    // The return code is the controller's to fill in, so it goes out as 0.
    EXPECT_EQ(Field(request, 20), 0u);
    EXPECT_EQ(Field(request, 24), row.length);
    // The data area is sent zeroed. ASSERT ends the test at the first wrong byte instead of
    // reporting up to 88 of them.
    for (std::size_t i = 28; i < request.size(); ++i) ASSERT_EQ(request[i], 0) << "data byte " << i - 28;
    // Rows that reject the answer list 7 here, which proves the outputs weren't written.
    for (std::size_t i = 0; i < row.outputs.size(); ++i) EXPECT_EQ(out[i], row.outputs[i]) << "output " << i;
}

// Row names become test names, so they must be unique in this table and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(SmiTable, SmiRequest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return info.param.name; });

// Both replies hold content that would be accepted if the call had succeeded: array status 3, and
// access code 0x80B10001. The device error takes precedence, and the outputs keep their 7.
TEST_F(SmiTest, FailedCallLeavesStatusOutputsAndIsNotRetried) {
    device_.queue(smi::kMiniport, {ERROR_BUSY, Reply(0x80030000, 84, {{4, 3}})}, kPort);
    int status = 7, accessed = 7;
    EXPECT_EQ(smi_.GetSmiAryStatus(&status), 0);
    EXPECT_EQ(status, 7);
    device_.queue(smi::kMiniport, {ERROR_GEN_FAILURE, Reply(0x80B10001, 0)}, kPort);
    EXPECT_EQ(smi_.GetSmiAccessStatus(&accessed), 0);
    EXPECT_EQ(accessed, 7);
    // One call for each function: even ERROR_BUSY isn't tried again.
    EXPECT_EQ(device_.calls().size(), 2u);
}

// Drive numbers beyond the mirror's two disks would reach into the function bits of the code.
TEST_F(SmiTest, DrivesOtherThanZeroAndOneAreRefused) {
    int type = 7, state = 7, exceeded = 7;
    SMARTATTRIBUTE attributes[30];
    std::memset(attributes, 0xAB, sizeof attributes);
    EXPECT_EQ(smi_.GetSmiDevStatus(2, &type, &state), 0);
    // Combined with the status function 0x00040000, this drive number would give 0x00C40000, the
    // code for reading thresholds.
    EXPECT_EQ(smi_.GetSmiDevStatus(0x00C00000, &type, &state), 0);
    EXPECT_EQ(smi_.SetSmiDevStandby(-1), 0);
    EXPECT_EQ(smi_.EnableSmiSMART(2), 0);
    EXPECT_EQ(smi_.GetSmiSMARTStatus(2, &exceeded), 0);
    EXPECT_EQ(smi_.ReadSmiSMARTAttribute(2, attributes), 0);
    // The drive number is checked before a request is built, so nothing is sent.
    EXPECT_TRUE(device_.calls().empty());
    EXPECT_EQ(type, 7);
    EXPECT_EQ(exceeded, 7);
    EXPECT_EQ(attributes[29].bReserved, 0); // the port is open: the reader leaves zeroed records
}

// Unlike the status functions, the record readers clear the caller's memory when they fail. Two
// ways to fail are covered: an answer with another function's code, and a device error. Answers
// are used in the order queued, so the calls below must keep that order.
TEST_F(SmiTest, RecordReadersZeroTheRecordsWhenTheRequestFails) {
    answer(Reply(0x80C40000, 512)); // answers another function
    answer(Reply(0x80C40000, 512));
    // An empty reply along with the error: nothing could be copied from it.
    device_.queue(smi::kMiniport, {ERROR_GEN_FAILURE, {}}, kPort);
    SMARTATTRIBUTE attributes[30];
    SMARTATTRTHRESHOLD thresholds[30];
    IDEVICEINFO info;
    std::memset(attributes, 0xAB, sizeof attributes);
    std::memset(thresholds, 0xAB, sizeof thresholds);
    // The 0xAB fill makes certain that zeros found later were written by the readers.
    std::memset(&info, 0xAB, sizeof info);
    EXPECT_EQ(smi_.ReadSmiSMARTAttribute(0, attributes), 0);
    EXPECT_EQ(smi_.GetSmiIdentifyDevice(1, &info), 0);
    EXPECT_EQ(smi_.ReadSmiSMARTAttributeThresholds(0, thresholds), 0);
    const std::vector<BYTE> zero(sizeof attributes, 0);
    EXPECT_EQ(std::memcmp(attributes, zero.data(), sizeof attributes), 0);
    EXPECT_EQ(std::memcmp(thresholds, zero.data(), sizeof thresholds), 0);
    EXPECT_EQ(std::memcmp(&info, zero.data(), sizeof info), 0);
    auto calls = device_.calls();
    ASSERT_EQ(calls.size(), 3u);
    // The three functions differ in the upper bits, and drive 1 in the second call appears as the
    // lowest bit of 0x00C50001.
    EXPECT_EQ(Field(calls[0].request, 16), 0x00C30000u);
    EXPECT_EQ(Field(calls[1].request, 16), 0x00C50001u);
    EXPECT_EQ(Field(calls[2].request, 16), 0x00C40000u);
    // The request announces a full 512-byte page.
    EXPECT_EQ(Field(calls[0].request, 24), 512u);
}

// Feeds one made-up page to each reader and checks that fields come from the right offsets. Each
// page sets just its first record or a few words; the rest is zero.
TEST_F(SmiTest, RecordReadersFillFromThePages) {
    // Two leading bytes, then a 12-byte record: id 9, flags 32 00 read as 0x0032, value 0x64 =
    // 100, worst 0x63 = 99, six raw bytes and a reserved one. Reading from offset 0 would give id
    // 0x10 instead.
    std::vector<BYTE> data = {0x10, 0x00, 0x09, 0x32, 0x00, 0x64, 0x63, 1, 2, 3, 4, 5, 6, 0x77};
    answer(smi::PageReply(0x80C30000, smi::Page(data)));
    SMARTATTRIBUTE attributes[30];
    ASSERT_EQ(smi_.ReadSmiSMARTAttribute(1, attributes), 1);
    EXPECT_EQ(attributes[0].bAttrID, 9);
    EXPECT_EQ(attributes[0].wStatusFlags, 0x0032);
    EXPECT_EQ(attributes[0].bAttrValue, 100);
    EXPECT_EQ(attributes[0].bWorstValue, 99);
    EXPECT_EQ(attributes[0].bRawValue[5], 6);
    EXPECT_EQ(attributes[0].bReserved, 0x77);

    // Same layout of two bytes plus a 12-byte record, but here the id is followed by the threshold
    // and ten reserved bytes. 0x42 sits in the last one, so it checks the record's far end.
    std::vector<BYTE> limits = {0x10, 0x00, 0x05, 0x24, 9, 9, 9, 9, 9, 9, 9, 9, 9, 0x42};
    answer(smi::PageReply(0x80C40000, smi::Page(limits)));
    SMARTATTRTHRESHOLD thresholds[30];
    ASSERT_EQ(smi_.ReadSmiSMARTAttributeThresholds(0, thresholds), 1);
    EXPECT_EQ(thresholds[0].bAttrID, 5);
    EXPECT_EQ(thresholds[0].bWarrantyThreshold, 0x24);
    EXPECT_EQ(thresholds[0].bReserved[9], 0x42);

    std::vector<BYTE> identify(512, 0);
    // Identify data is made of 16-bit words, and text has its two characters exchanged in each.
    // Word 27 holds "BA" and must come out as "AB"; the zeros after it end the string.
    identify[2 * 27] = 'B';
    identify[2 * 27 + 1] = 'A';
    identify[2 * 1] = 0x10;
    // Byte 177 is the high byte of word 88, so the reader must take the upper half of that word.
    identify[177] = 0x20;
    answer(smi::PageReply(0x80C50000, identify));
    IDEVICEINFO info;
    ASSERT_EQ(smi_.GetSmiIdentifyDevice(0, &info), 1);
    EXPECT_EQ(std::string(info.sModelNumber), "AB");
    EXPECT_EQ(info.wNumCyls, 0x10);
    EXPECT_EQ(info.bUdmaMode, 0x20);
}

// The using-declaration makes the inherited member public, so the test can call it directly
// without a port or a reply.
class ByteOrder : public CQMX_SmiIoctl {
public:
    using CQMX_SmiIoctl::ChangeByteOrder;
};

// The conversion works in place on a caller's buffer and takes its length in bytes. The three
// cases are an even length, an odd length, and a length shorter than the text.
TEST(SmiByteOrder, ExchangesTheBytesOfEveryWord) {
    ByteOrder b;
    char text[] = "bAcD";
    b.ChangeByteOrder(text, 4);
    EXPECT_STREQ(text, "AbDc");
    char odd[] = "bAc";
    b.ChangeByteOrder(odd, 3); // the odd last byte has no partner
    EXPECT_STREQ(odd, "Abc");
    char part[] = "bAcD";
    // Only the first two bytes are exchanged; "cD" lies past the given length and must stay as it
    // is.
    b.ChangeByteOrder(part, 2);
    EXPECT_STREQ(part, "AbcD");
}

} // namespace
