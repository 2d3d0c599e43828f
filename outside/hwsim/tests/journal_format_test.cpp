// `hwsim journal` as people read it: each request's operation, what it asked, the result and what
// the answer says; `--hex` the whole exchange.
#include "board_fixture.h"
#include "control.h"
#include "hwsim.h"
#include "show.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace hwsim::testing {
using namespace board::testing;
namespace {

// The line of the newest journal entry after `act`, without its sequence number and time.
std::string Line(const std::function<void(SimFixture&)>& act, bool hex = false) {
    // A new fixture for each call keeps faults, events and changed disks of one case out of the
    // next.
    SimFixture f;
    act(f);
    auto entries = f.sim().journal(0, 1);
    if (entries.empty()) return "no entry";
    std::ostringstream out;
    printJournalEntry(out, journalEntryJson(entries.back()), hex);
    // The 17 characters are the sequence number in 6, the time in 9 and a space after each, as
    // printJournalEntry lays them out. The count holds while neither outgrows its width.
    return out.str().substr(17);
}

// Each case prepares a board, sends one request and gives the full line expected, newline
// included. Most change the board directly rather than through commands, so a wrong line points at
// the description or the printing.
TEST(HwsimJournalLines, EachRequestReadsAsItsOperationWhatItAskedAndWhatTheAnswerSays) {
    struct Case {
        const char* what;
        std::function<void(SimFixture&)> act;
        std::string line;
    };
    const Case cases[] = {
        {"readings in the tools' units, in the order of the reply",
         [](SimFixture& f) { f.driver(kGetCurrentVolt); },
         "ioctl   Hwsentry GetCurrentVolt -> ok: CPU +1.744 V, VIT +1.504 V, +3.3V +3.296 V, +5.0V +4.999 V, "
         "+12V +11.977 V, -12V -11.962 V\n"},
        {"fans", [](SimFixture& f) { f.driver(kGetCurrentFan); },
         "ioctl   Hwsentry GetCurrentFan -> ok: CPU Fan 4500 rpm, Power Fan 2700 rpm\n"},
        {"an output by the name hwsim show gives it",
         [](SimFixture& f) {
             // The request numbers outputs from 1, so 2 is printed as DOUT1.
             f.driver(kSetDOut, {2, 1}, 0);
         },
         "ioctl   Hwsentry SetDOut DOUT1 on -> ok\n"},
        {"a request a fault answered still says what it asked",
         [](SimFixture& f) {
             // The fault names no code, so it meets whichever request comes next, and its count of
             // 1 covers just that one. "DIN0" in the line comes from the request's byte 1, as
             // there is no answer to read.
             f.board().faults.push_back({"hwsentry", std::nullopt, FaultKind::Busy, 0, 1});
             f.driver(kGetDIn, {1}, 1);
         },
         "ioctl   Hwsentry GetDIn DIN0 -> error 170 (busy)\n"},
        {"a code the driver does not know", [](SimFixture& f) { f.driver(0xA0280000); },
         "ioctl   Hwsentry 0xA0280000 -> error 1 (invalid function)\n"},
        {"latched events by item",
         [](SimFixture& f) {
             // Two events far apart in the mask show that each is listed by item number and name,
             // in rising order.
             f.board().events = eventBit(2) | eventBit(kWatchdogEvent);
             f.driver(kGetEvent);
         },
         "ioctl   Hwsentry GetEvent -> ok: latched 2 (+12V), 15 (Watchdog Timer)\n"},
        {"the items not monitored",
         [](SimFixture& f) {
             f.board().sensors[2].monitored = false;
             f.driver(kGetMonitorSetup);
         },
         "ioctl   Hwsentry GetMonitorSetup -> ok: not monitored 2 (+12V)\n"},
        {"a tone",
         [](SimFixture& f) {
             // Both numbers are 16 bits, low byte first: 0x0258 is 600 Hz and 0x03E8 is 1000 ms.
             f.driver(kStartInsideBuzzer, {0x58, 0x02, 0xE8, 0x03}, 0);
         },
         "ioctl   Hwsentry StartInsideBuzzer 600 Hz, 1000 ms -> ok\n"},
        {"the watchdog's count", [](SimFixture& f) { f.driver(kSetWdtCounter, {30}, 0); },
         "ioctl   Hwsentry SetWdtCounter 30 s -> ok\n"},
        {"the controller refuses a drive it does not have",
         [](SimFixture& f) { f.call("Scsi2:", kScsiMiniport, miniport(0x04, 5, 88), 116); },
         "ioctl   Scsi2: IOCTL_SCSI_MINIPORT DeviceStatus drive 5 -> ok: failed: no such drive\n"},
        {"the array's state, members and active drive",
         [](SimFixture& f) { f.call("Scsi2:", kScsiMiniport, miniport(0x03, 0, 84), 112); },
         "ioctl   Scsi2: IOCTL_SCSI_MINIPORT ArrayStatus -> ok: good, 2 members, active master\n"},
        {"a rebuild with its progress",
         [](SimFixture& f) {
             f.board().mirror.status = 3;
             // Thousandths again: 425 must come out as 42.5 %.
             f.board().mirror.rebuildPermille = 425;
             f.board().mirror.active = 1;
             // Taking a disk out brings the count to one and so also checks the singular "1
             // member". The active drive is still named from its index, 1 for the slave.
             f.board().disks[1].present = false;
             f.call("Scsi2:", kScsiMiniport, miniport(0x03, 0, 84), 112);
         },
         "ioctl   Scsi2: IOCTL_SCSI_MINIPORT ArrayStatus -> ok: rebuilding 42.5 %, 1 member, active slave\n"},
        {"a member disk's state and power mode",
         [](SimFixture& f) {
             // The line joins two sources: the state belongs to the mirror's member, the power
             // mode to the disk itself.
             f.board().mirror.disks[1].state = 2;
             f.board().disks[1].standby = true;
             f.call("Scsi2:", kScsiMiniport, miniport(0x04, 1, 88), 116);
         },
         "ioctl   Scsi2: IOCTL_SCSI_MINIPORT DeviceStatus drive 1 -> ok: broken, standby\n"},
        {"a disk spun up", [](SimFixture& f) { f.call("Scsi2:", kScsiMiniport, miniport(0x04, 0, 88), 116); },
         "ioctl   Scsi2: IOCTL_SCSI_MINIPORT DeviceStatus drive 0 -> ok: good, active\n"},
        {"a member without a disk",
         [](SimFixture& f) {
             // Without the disk the state reads "none", and no power mode follows it.
             f.board().disks[0].present = false;
             f.call("Scsi2:", kScsiMiniport, miniport(0x04, 0, 88), 116);
         },
         "ioctl   Scsi2: IOCTL_SCSI_MINIPORT DeviceStatus drive 0 -> ok: none\n"},
        {"the controller's SMART status",
         [](SimFixture& f) { f.call("Scsi2:", kScsiMiniport, miniport(0xC2, 0, 2), 30); },
         "ioctl   Scsi2: IOCTL_SCSI_MINIPORT SMARTStatus drive 0 -> ok: within thresholds\n"},
        {"a disk beyond a threshold",
         [](SimFixture& f) {
             // The status is set by itself, with no attribute moved below its threshold, so the
             // line depends on the drive's answer alone.
             f.board().disks[0].status = SmartStatus::Exceeded;
             f.call("PhysicalDrive0", kSmartSend, driveCommand(0xDA), 24);
         },
         "ioctl   PhysicalDrive0 SMART_SEND_DRIVE_COMMAND RETURN STATUS -> ok: threshold exceeded\n"},
        {"a disk's attribute page",
         [](SimFixture& f) { f.call("PhysicalDrive0", kSmartRcv, driveCommand(0xD0), 528); },
         "ioctl   PhysicalDrive0 SMART_RCV_DRIVE_DATA READ ATTRIBUTES -> ok\n"},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message; as the check is an EXPECT, the remaining cases
        // still run.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Line(c.act), c.line);
    }
}

TEST(HwsimJournalLines, HexShowsTheWholeExchange) {
    // The 16 is the entry's reply_size, not the length of the answer, which is the seven bytes in
    // brackets. The third, CE, is 206 counts or 3.296 V, as in the first case above.
    EXPECT_EQ(Line([](SimFixture& f) { f.driver(kGetCurrentVolt); }, true),
              "ioctl   Hwsentry 0xA0286884 GetCurrentVolt in=[] out 16 -> ok [6D5ECEBAC52400]\n");
    // A page is not cut short.
    std::string page = Line([](SimFixture& f) { f.call("PhysicalDrive0", kSmartRcv, driveCommand(0xD0), 528); }, true);
    EXPECT_NE(page.find(" -> ok ["), std::string::npos) << page;
    // The marker " -> ok [" is 8 characters long; after it come 1056 hex digits for 528 bytes, the
    // closing bracket and the newline. Taking off 9 leaves 1057, which is 2 * 528 + 1.
    EXPECT_EQ(page.size() - page.find(" -> ok [") - 9, 2u * 528 + 1) << page;
}

} // namespace
} // namespace hwsim::testing
