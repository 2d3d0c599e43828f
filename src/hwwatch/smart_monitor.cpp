// The SMART monitor: the disks' identity, the periodic check with its log file and event-log
// records, the "SMART" list and the SMART error.
#include "monitor_dlg.h"

#include "monitor_msgbox.h"
#include "templates.h"

#include "diskhealth.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The model text of the identify data with its trailing blanks removed; the first character stays.
void TakeModel(char* model, const IDEVICEINFO& info) {
    // The identify field is 40 characters without a terminator; the 41st byte stays zero and ends
    // the text.
    std::memset(model, 0, 41);
    std::memcpy(model, info.sModelNumber, 40);
    // FindSmartRules compares whole strings, so a blank left at the end would keep a disk from
    // finding its rules.
    for (int k = 39; k >= 1 && (model[k] == ' ' || model[k] == '\0'); --k) model[k] = '\0';
}

// "Flag" (0), "Event" (1) or "Logfile" (11) of section "SMART" reads exactly "1".
bool SmartSwitch(int index) {
    // Read anew on each call, so a changed switch counts from the next check on. A missing value
    // means off.
    CZR_Registry reg("SMART");
    reg.SetRegAccessKey("SMART", index);
    if (reg.Read() != ERROR_SUCCESS) return false;
    return std::strcmp(reg.m_szValue, "1") == 0;
}

// The attribute in its 12-byte form as the event-log record carries it.
void AttributeBytes(const SMARTATTRIBUTE& a, char* out) {
    // The flags go low byte first, so 0x0132 becomes 32 01. With 1 + 2 + 1 + 1 + 6 + 1 bytes the
    // record comes to the 12 that EvaluateSmartDisk passes on.
    out[0] = static_cast<char>(a.bAttrID);
    out[1] = static_cast<char>(a.wStatusFlags & 0xFF);
    out[2] = static_cast<char>(a.wStatusFlags >> 8);
    out[3] = static_cast<char>(a.bAttrValue);
    out[4] = static_cast<char>(a.bWorstValue);
    std::memcpy(out + 5, a.bRawValue, 6);
    out[11] = static_cast<char>(a.bReserved);
}

} // namespace

// Each disk starts as present and supported and loses these marks as steps fail. The model stored
// here later selects the rules, heads the log file and names the disk in the list and in events.
void CMonitorDlg::IdentifySmartDisks() {
    for (int d = 0; d < SMART_DISKS; ++d) {
        SmartDisk& disk = m_SmartDisk[d];
        disk.nPresent = 1;
        disk.nSupported = 1;
        IDEVICEINFO info{};
        if (m_bSmiDriver) {
            if (m_SmiIoctl.GetSmiIdentifyDevice(d, &info) != 1) {
                // A disk that is not present is left out of the list altogether, while one that is
                // merely unsupported is listed as "Not Support".
                disk.nPresent = disk.nSupported = 0;
                continue;
            }
            TakeModel(disk.szModel, info);
            if (m_SmiIoctl.EnableSmiSMART(d) != 1) disk.nSupported = 0;
            continue;
        }
        HANDLE h = OpenSMART(d);
        if (h == INVALID_HANDLE_VALUE) {
            disk.nPresent = disk.nSupported = 0;
            continue;
        }
        if (!GetIdentifyDevice(h, &info)) {
            disk.nPresent = disk.nSupported = 0;
        } else {
            TakeModel(disk.szModel, info);
            GETVERSIONINPARAMS version{};
            // A version of 0.0 counts as no SMART. EnableSMART stands last, so it is tried only on
            // a disk that reports a version.
            if (!GetSMARTVersion(h, &version) || (version.bVersion == 0 && version.bRevision == 0) || !EnableSMART(h))
                disk.nSupported = 0;
        }
        CloseSMART(h);
    }
}

// Returns 1 only if all steps succeed, in this order with SMART enabled first; the first failure
// skips the rest. The status call counts only by its success: `exceeded` is not used, since
// EvaluateSmartDisk judges the attributes itself.
int CMonitorDlg::ReadSmartData(int d, SMARTATTRIBUTE* attrs, SMARTATTRTHRESHOLD* thresholds) {
    int exceeded = 0;
    if (m_bSmiDriver) {
        return m_SmiIoctl.EnableSmiSMART(d) == 1 && m_SmiIoctl.GetSmiSMARTStatus(d, &exceeded) == 1 &&
               m_SmiIoctl.ReadSmiSMARTAttribute(d, attrs) == 1 &&
               m_SmiIoctl.ReadSmiSMARTAttributeThresholds(d, thresholds) == 1;
    }
    HANDLE h = OpenSMART(d);
    if (h == INVALID_HANDLE_VALUE) return 0;
    bool ok = EnableSMART(h) && GetSMARTStatus(h, &exceeded) && ReadSMARTAttribute(h, attrs) &&
              ReadSMARTAttributeThresholds(h, thresholds);
    // Reached after success and failure alike, so the handle is closed either way.
    CloseSMART(h);
    return ok ? 1 : 0;
}

// Keeps one file per disk and day, named by year, month, day and disk number. Each check appends a
// block of rows; 0 is returned only when the file can be neither opened nor created.
int CMonitorDlg::WriteSmartLog(int d, const char* model, const SMARTATTRIBUTE* attrs) {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    char name[MAX_PATH + 32];
    std::snprintf(name, sizeof name, "%s%d%02d%02d_%d.log", static_cast<const char*>(m_strLogFolder), t.wYear,
                  t.wMonth, t.wDay, d);
    // "rb+" opens an existing file without emptying it and fails on a missing one; only then may
    // "wb" create it, as that mode would wipe the day's earlier rows.
    FILE* f = std::fopen(name, "rb+");
    bool fresh = false;
    if (!f) {
        f = std::fopen(name, "wb");
        fresh = true;
    }
    if (!f) return 0;
    if (fresh) std::fprintf(f, "%s\r\n", model);
    // "rb+" starts at the beginning of the file, so without this the new rows would overwrite the
    // old.
    std::fseek(f, 0, SEEK_END);
    std::fputs("\r\n", f);
    // Every slot gives a row, empty ones with id 0 too, so the blocks all have the same length.
    // The rows of one block share one time.
    for (int k = 0; k < SMART_ATTRIBUTE_COUNT; ++k) {
        const SMARTATTRIBUTE& a = attrs[k];
        std::fprintf(f, "%02d:%02d:%02d,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u\r\n", t.wHour, t.wMinute, t.wSecond,
                     unsigned{a.bAttrID}, unsigned{a.wStatusFlags}, unsigned{a.bAttrValue}, unsigned{a.bWorstValue},
                     unsigned{a.bRawValue[0]}, unsigned{a.bRawValue[1]}, unsigned{a.bRawValue[2]},
                     unsigned{a.bRawValue[3]}, unsigned{a.bRawValue[4]}, unsigned{a.bRawValue[5]},
                     unsigned{a.bReserved});
    }
    std::fclose(f);
    return 1;
}

// Returns 0 when the data cannot be read, with the indicator left at -1. Otherwise the indicator
// is 1 if at least one attribute is in error and 0 if none is.
int CMonitorDlg::EvaluateSmartDisk(int d, int* indicator) {
    *indicator = -1;
    SMARTATTRIBUTE attrs[SMART_ATTRIBUTE_COUNT] = {};
    SMARTATTRTHRESHOLD thresholds[SMART_ATTRIBUTE_COUNT] = {};
    if (ReadSmartData(d, attrs, thresholds) != 1) return 0;
    SmartDisk& disk = m_SmartDisk[d];
    if (SmartSwitch(11)) {
        // A failed log is only announced; the disk is still judged.
        if (WriteSmartLog(d, disk.szModel, attrs) == 0)
            ShowPassErrorBox("The SMART log file has not been opened.", "Please check account authority.");
    }
    // Null for a model without rules; then the disk's own thresholds alone decide.
    const SmartRuleRecord* rules = FindSmartRules(disk.szModel);
    bool events = SmartSwitch(1);
    int any = 0;
    for (int k = 0; k < SMART_ATTRIBUTE_COUNT; ++k) {
        const SMARTATTRIBUTE& a = attrs[k];
        if (a.bAttrID == 0) continue;
        bool error = false;
        for (const SMARTATTRTHRESHOLD& t : thresholds) {
            if (t.bAttrID != a.bAttrID) continue;
            // Reaching the threshold is already an error: value 36 against threshold 36 counts, 37
            // does not. An attribute without a threshold entry stays good here.
            error = a.bAttrValue <= t.bWarrantyThreshold;
            break;
        }
        const SmartRuleEntry* rule = nullptr;
        if (rules)
            for (const SmartRuleEntry& e : rules->entries)
                if (e.bAttrID != 0 && e.bAttrID == a.bAttrID) {
                    rule = &e;
                    break;
                }
        // The table can only add an error, never lift the one found by the disk's own threshold.
        if (!error && rule) error = BreaksTableRule(*rule, a.bAttrValue, a.bRawValue);
        if (!error) continue;
        any = 1;
        // Entered at each check for each bad attribute, before the event switch is looked at, so
        // the error state does not depend on event logging.
        EnterErrorState();
        if (!events) continue;
        bool known = false;
        // An attribute already noted for this disk is not recorded again, so a lasting error does
        // not fill the event log at each check.
        for (const SmartReported& r : disk.reported) known = known || r.bAttrID == a.bAttrID;
        if (known) continue;
        for (SmartReported& r : disk.reported)
            if (r.bAttrID == 0) {
                r.bAttrID = a.bAttrID;
                r.nFlag = 1;
                break;
            }
        char data[12];
        AttributeBytes(a, data);
        CString text;
        // Without a rule for the attribute its name stays blank and the number alone identifies
        // it.
        text.Format("\nAttribute (%d) %s\nDevice (%d) %s", a.bAttrID, rule ? rule->szName : "", d, disk.szModel);
        m_Event.RecordEventViewerSmart(17, 12, data, text);
        m_Event.RecordedFlags[17] = 1;
    }
    *indicator = any;
    return 1;
}

// Counts its own calls and checks the disks once the count has passed the period. `buzzer` is only
// ever set to 1 here, so the caller's value survives otherwise.
void CMonitorDlg::SmartStep(int* buzzer) {
    if (!SmartSwitch(0)) {
        m_lstSmart.EnableWindow(FALSE);
        if (m_lstSmart.GetItemCount() > 0) m_lstSmart.DeleteAllItems();
        // The largest count exceeds any period computed below, so the first step with SMART
        // switched on again checks at once.
        m_nSmartPollCount = UINT_MAX;
        return;
    }
    m_lstSmart.EnableWindow(TRUE);
    unsigned int period = 0;
    {
        CZR_Registry reg("SMART");
        if (reg.GetRegPollingTime("SMART") == ERROR_SUCCESS)
            period = static_cast<unsigned int>(std::strtoul(reg.m_szValue, nullptr, 10)) * 60u;
    }
    // An unreadable, zero or non-numeric period stops the checks; list and count stay as they are.
    if (period == 0) return;
    // A setting of 5 gives a period of 300. After a check the count climbs from 0 to 301, and the
    // next step checks again.
    if (m_nSmartPollCount <= period) {
        ++m_nSmartPollCount;
        return;
    }
    m_nSmartPollCount = 0;

    m_lstSmart.DeleteAllItems();
    bool found = false;
    for (int d = 0; d < SMART_DISKS; ++d) {
        SmartDisk& disk = m_SmartDisk[d];
        if (!disk.nPresent) continue;
        int indicator = 0;
        if (disk.nSupported) {
            if (EvaluateSmartDisk(d, &indicator) == 0) {
                // Clearing the mark keeps later checks from trying this disk again, so the change
                // is recorded once.
                disk.nSupported = 0;
                if (SmartSwitch(1)) {
                    CString text;
                    text.Format("\nDevice (%d) %s\nSMART Status Changed to Not Support.", d, disk.szModel);
                    m_Event.RecordEventViewerSmart(17, 0, nullptr, text);
                }
            } else if (indicator > 0) {
                found = true;
            }
        }
        char number[16];
        std::snprintf(number, sizeof number, "%d", d);
        // The row is not the disk number: with disk 0 absent, disk 1 takes row 0.
        int row = m_lstSmart.InsertItem(m_lstSmart.GetItemCount(), number);
        m_lstSmart.SetItemText(row, 1, disk.szModel);
        // Support is tested first because a failed read leaves the indicator at -1, which would
        // otherwise show as "Error".
        m_lstSmart.SetItemText(row, 2, !disk.nSupported ? "Not Support" : indicator != 0 ? "Error" : "No Error");
    }
    if (!found) return;
    if (m_Event.ChkEvent(1, 17) == 1) {
        GetDlgItem(IDC_BUZZER_OFF)->EnableWindow(TRUE);
        *buzzer = 1;
    }
    // Set for every check that found an error, whether or not the event switch above lets the
    // buzzer sound.
    m_pRemote->SetImageErrorBit(17);
}
