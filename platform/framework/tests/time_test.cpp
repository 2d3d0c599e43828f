// CTime on the platform clock: the fields, the day of the week and Format with the logs' codes.
#include "framework/time.h"

#include "platform/testing/temp_machine.h"

#include <gtest/gtest.h>

namespace {

TEST(CTimeTest, CurrentTimeIsThePlatformClocks) {
    platform::testing::TempMachine machine;
    platform::setClock(std::make_shared<platform::VirtualClock>(0, platform::LocalTime{2005, 3, 2, 29, 12, 6, 59, 0}));
    CTime now = CTime::GetCurrentTime();
    platform::setClock(nullptr);
    EXPECT_EQ(now.GetYear(), 2005);
    EXPECT_EQ(now.GetMonth(), 3);
    EXPECT_EQ(now.GetDay(), 29);
    EXPECT_EQ(now.GetHour(), 12);
    EXPECT_EQ(now.GetMinute(), 6);
    EXPECT_EQ(now.GetSecond(), 59);
    EXPECT_EQ(now.GetDayOfWeek(), 3); // a Tuesday
    EXPECT_EQ(now.Format("%Y/%m/%d  %H:%M"), "2005/03/29  12:06");
    EXPECT_EQ(now.Format("%Y%m%d"), "20050329");
    EXPECT_EQ(now.Format("%H:%M:%S %a %b"), "12:06:59 Tue Mar");
}

TEST(CTimeTest, VirtualTimeMovesTheDate) {
    platform::testing::TempMachine machine;
    auto& clock = machine.useVirtualClock();
    CTime before = CTime::GetCurrentTime();
    clock.advance(24LL * 3600 * 1000);
    CTime after = CTime::GetCurrentTime();
    EXPECT_EQ(after.GetTime() - before.GetTime(), 24 * 3600);
    EXPECT_TRUE(before < after);
}

TEST(CTimeTest, FieldsFoldAndFormatEdgesHold) {
    struct Case {
        CTime t;
        const char* text;
    } cases[] = {
        {CTime(2005, 12, 31, 23, 59, 60), "2006/01/01 00:00:00"}, // a second past the year folds over
        {CTime(2004, 2, 29, 0, 0, 0), "2004/02/29 00:00:00"},
        {CTime(2005, 2, 29, 0, 0, 0), "2005/03/01 00:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.t.Format("%Y/%m/%d %H:%M:%S"), c.text);
    EXPECT_EQ(CTime(2005, 1, 1, 0, 0, 0).Format(""), "");
    // A result longer than the first buffer is not lost.
    std::string longFormat(300, 'x');
    EXPECT_EQ(CTime(2005, 1, 1, 0, 0, 0).Format((longFormat + "%Y").c_str()), longFormat + "2005");
    SYSTEMTIME st{2005, 12, 2, 6, 8, 30, 15, 0};
    EXPECT_EQ(CTime(st).Format("%Y%m%d %H%M%S"), "20051206 083015");
}

} // namespace
