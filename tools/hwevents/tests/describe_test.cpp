#include "describe.h"
#include "time_filter.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

platform::EventRecord record(DWORD id, std::vector<std::string> strings = {"System Error"}, std::vector<BYTE> data = {},
                             std::string source = hwevents::kSystemSource) {
    platform::EventRecord r;
    r.id = 7;
    // The milliseconds let the formatLine check show that they are cut off: its line reads
    // 12:00:05.
    r.time = "2026-01-04 12:00:05.250";
    r.source = std::move(source);
    r.type = EVENTLOG_ERROR_TYPE;
    r.eventId = id;
    r.strings = std::move(strings);
    r.data = std::move(data);
    return r;
}

// Flags and raw value are little-endian. Value 0x64 is 100 and worst 0x63 is 99; the raw bytes 10
// 00 00 00 00 01 give 2^40 + 16 = 1099511627792, a result that needs all six of them.
const std::vector<BYTE> kAttribute = {0x05, 0x33, 0x00, 0x64, 0x63, 0x10, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00};

TEST(Describe, TheSystemsCodesReadAsItemAndAction) {
    struct Case {
        DWORD id;
        const char* message;
        const char* action;
    } cases[] = {
        {0xC0000002u, "+12V: error detected", "error"},
        {0xC0000102u, "+12V: error LED lit", "led"},
        {0xC0000602u, "+12V: DOUT1 switched on", "dout1"},
        {0xC0000202u, "+12V: buzzer sounded", "buzzer"},
        {0xC0000302u, "+12V: popup message shown", "popup"},
        {0xC0000408u, "System Temp: system shut down", "shutdown"},
        {0xC0000500u, "+3.3V: DOUT0 switched on", "dout0"},
        {0xC0000704u, "CPU: DOUT2 switched on", "dout2"},
        {0xC0000806u, "CPU Fan: DOUT3 switched on", "dout3"},
        {0xC0000109u, "CPU Temp: error LED lit", "led"},
        {0xC000000Eu, "DIN4: error detected", "error"},
        {0xC000020Fu, "Watchdog Timer: buzzer sounded", "buzzer"},
        {0xC0000310u, "Mirror Disk: popup message shown", "popup"},
        // Outside the system's codes: said so, with what the record carries.
        {0xC0000012u, "unknown event 18: System Error", ""},
        {0xC0000902u, "unknown event 2306: System Error", ""},
        {0x40000602u, "unknown event 1538: System Error", ""},
        {0xE0000602u, "unknown event 1538: System Error", ""},
    };
    for (const Case& c : cases) {
        hwevents::Description d = hwevents::describe(record(c.id));
        EXPECT_EQ(d.message, c.message) << std::hex << c.id;
        EXPECT_EQ(d.action, c.action) << std::hex << c.id;
    }
}

TEST(Describe, SmartRecordsShowTheirTextAndAttribute) {
    auto attribute = record(0xC0000011u, {"\nAttribute (5) Reallocated Sectors\nDevice (0) DISK MODEL"}, kAttribute);
    EXPECT_EQ(hwevents::describe(attribute).message,
              "SMART: Attribute (5) Reallocated Sectors; Device (0) DISK MODEL "
              "[attribute 5: flags 0x0033, value 100, worst 99, raw 1099511627792, reserved 0]");
    // Without data the text stands alone, with no attribute in brackets.
    auto gone = record(0xC0000011u, {"\nDevice (1) DISK MODEL\nSMART Status Changed to Not Support."});
    EXPECT_EQ(hwevents::describe(gone).message, "SMART: Device (1) DISK MODEL; SMART Status Changed to Not Support.");

    nlohmann::json j = hwevents::toJson(attribute);
    EXPECT_EQ(j["item"]["number"], 17);
    EXPECT_EQ(j["item"]["section"], "SMART");
    EXPECT_EQ(j["smart"]["attribute"], 5);
    EXPECT_EQ(j["smart"]["flags"], 0x33);
    EXPECT_EQ(j["smart"]["raw"], 1099511627792ull);
    EXPECT_EQ(j["event_id_hex"], "0xC0000011");
    EXPECT_EQ(j["data"], "05 33 00 64 63 10 00 00 00 00 01 00");
}

TEST(Describe, TheMonitorsStoreRecordReadsAsItsText) {
    auto r = record(0xC0001000u, {"Settings store: The configuration registry database is corrupt.; the monitor "
                                  "works without its settings until the store is repaired."});
    hwevents::Description d = hwevents::describe(r);
    EXPECT_EQ(d.message, r.strings[0]);
    EXPECT_EQ(d.action, "store");
    EXPECT_FALSE(d.item);
    nlohmann::json j = hwevents::toJson(r);
    EXPECT_EQ(j["action"], "store");
    EXPECT_FALSE(j.contains("item"));
    EXPECT_EQ(hwevents::describe(record(0xC0001000u)).message, "Settings store: cannot be used");
    // The same code from elsewhere, or with another severity, is not the monitor's record.
    EXPECT_EQ(hwevents::describe(record(0x40001000u)).message, "unknown event 4096: System Error");
    EXPECT_EQ(hwevents::describe(record(0xC0001000u, {"x"}, {}, "Other")).message, "event 4096: x");
}

TEST(Describe, OtherSourcesShowTheirStringsAndData) {
    // The identifier is one of the system's, but the source decides, so the record gets no item.
    // Empty strings drop out and a line feed becomes a separator.
    auto r = record(0xC0000602u, {"first", "", "second\nline"}, {0x00, 0xFF}, "Other");
    EXPECT_EQ(hwevents::describe(r).message, "event 1538: first, second; line [data: 00 FF]");
    EXPECT_FALSE(hwevents::describe(r).item);
    EXPECT_FALSE(hwevents::toJson(r).contains("item"));
    EXPECT_EQ(hwevents::formatLine(r), "#7     2026-01-04 12:00:05  error       Other            0xC0000602  "
                                       "event 1538: first, second; line [data: 00 FF]");
}

TEST(TimeBound, AcceptsDatesTimesAndAges) {
    using namespace std::chrono;
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 0;
    tm.tm_mday = 4;
    tm.tm_hour = 12;
    // -1 lets mktime work out daylight saving. Noon is local time because parseTimeBound writes
    // ages in local time.
    tm.tm_isdst = -1;
    auto noon = system_clock::from_time_t(std::mktime(&tm));
    EXPECT_EQ(hwevents::parseTimeBound("2026-01-04", noon), "2026-01-04");
    EXPECT_EQ(hwevents::parseTimeBound("2026-01-04T08:30", noon), "2026-01-04 08:30");
    EXPECT_EQ(hwevents::parseTimeBound("2026-01-04 08:30:15", noon), "2026-01-04 08:30:15");
    EXPECT_EQ(hwevents::parseTimeBound("90m", noon), "2026-01-04 10:30:00");
    EXPECT_EQ(hwevents::parseTimeBound("1d", noon), "2026-01-03 12:00:00");
    // The whole text must fit one of the forms: an unpadded month or hour and an unknown unit such
    // as x are refused.
    for (const char* bad : {"", "yesterday", "2026-1-4", "10x", "2026-01-04 8:30", "' OR 1=1 --"})
        EXPECT_THROW(hwevents::parseTimeBound(bad, noon), std::invalid_argument) << bad;
}

} // namespace
