// The event log as the monitor writes it: a source is registered, reports, and is let go.
#include "api_test.h"

namespace {

TEST(ApiEventLog, ASourceReportsAnErrorWithItsTexts) {
    HANDLE source = RegisterEventSourceA(nullptr, "System Monitor Api Test");
    ASSERT_NE(source, nullptr);
    const char* strings[] = {"+12V", "error detected"};
    EXPECT_TRUE(ReportEventA(source, EVENTLOG_ERROR_TYPE, 0, 2, nullptr, 2, 0, strings, nullptr));
    EXPECT_TRUE(DeregisterEventSource(source));
}

} // namespace
