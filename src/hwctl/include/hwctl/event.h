// The error-action engine: for an item in error, the LED, the four digital outputs, the buzzer, the
// popup line and the shutdown configured in its settings section, each once between two resets,
// each announced by an event-log record of the source "System Monitor" when the item records.
#pragma once

#include "hwctl/export.h"
#include "hwctl/alarm.h"
#include "hwctl/popup.h"

#include <deque>
#include <string>
#include <vector>

// One digital output DOUT0 to DOUT3 (output number 1 to 4) and the items it has fired for.
class HWCTL_API DoutAction {
public:
    // Switches the output off.
    explicit DoutAction(int output);
    DoutAction(const DoutAction&) = default;
    DoutAction& operator=(const DoutAction&) = default;
    virtual ~DoutAction();

    void ResetOutput();
    int IsFree(int state, int EventNo);
    // Switches the output on when the section's value for it reads "1"; 1 when it did.
    int CheckOutput(const char* section);
    void FireOutput(int state, int EventNo, const char* section);
    // Drives the output to level, inverted when "INVERT" says so.
    void SetOutput(int level);

    int m_nOutput;
    int m_nFired[CZR_EVENT_COUNT];
};

// Shuts the operating system down, with the shutdown privilege enabled for the call.
class HWCTL_API ShutdownAction {
public:
    ShutdownAction();
    virtual ~ShutdownAction();
    void RunShutdown();

    int m_nShutdownStart;
};

class HWCTL_API CZR_Event {
public:
    CZR_Event();
    CZR_Event(const CZR_Event&) = delete;
    CZR_Event& operator=(const CZR_Event&) = delete;
    virtual ~CZR_Event();

    // The actions of one item in error (state 1); 1 when the item newly asks for the buzzer.
    int ChkEvent(int state, int EventNo);
    // (Re)starts the buzzer window; 1 when started.
    int StartBuzzer();
    // Runs the shutdown requested in this pass; 1 when there was one. The caller clears the request.
    int StartShutdown();
    void SetBuzzerStartFlag(int flag);
    void SetShutdownStartFlag(int flag);
    // LED and outputs off, every action ready to fire again. Buzzer and popup stay as they are.
    void ClearEventFlag();
    // One event-log record; 1 when it is in the log. A record the log refuses (a full disk, a
    // store that stays busy) is kept and written, in order, before any later one: by the next
    // record or by RetryRecords, which the monitor calls on every pass.
    int RecordEventViewer(int code);
    int RecordEventViewerSmart(int code, int dataSize, char* data, CString text);
    // Writes the kept records, oldest first; returns how many are still kept.
    int RetryRecords();
    int GetKeptRecords() const { return static_cast<int>(m_Kept.size()); }
    // Records given up because too many were kept already.
    int GetDroppedRecords() const { return m_nDroppedRecords; }
    // The error of the last write the log refused; ERROR_SUCCESS once it takes records again.
    DWORD GetRecordError() const { return m_dwRecordError; }

    int RecordedFlags[CZR_EVENT_COUNT];

protected:
    int StartBuzzer(int state, int* done, int EventNo, CString section);
    void StartPopupMessage(int state, int* done, int EventNo, CString section);
    int StartShutdown(int state, int* done, int EventNo, CString section);

    CZR_PopupMesbox* m_pPopup;
    CZR_Beep* m_pBeep;
    CZR_Alarm m_Alarm;
    DoutAction m_Dout0;
    DoutAction m_Dout1;
    DoutAction m_Dout2;
    DoutAction m_Dout3;
    ShutdownAction m_Shutdown;
    int m_nBuzzerDone[CZR_EVENT_COUNT];
    int m_nPopupDone[CZR_EVENT_COUNT];
    int m_nShutdownDone[CZR_EVENT_COUNT];
    int m_bPopupCreated;

private:
    struct KeptRecord {
        int code;
        std::string text;
        std::vector<char> data;
        std::string time; // when the event was to be recorded, which the record keeps
    };
    int Record(int code, const char* text, int dataSize, const char* data);
    std::deque<KeptRecord> m_Kept;
    int m_nDroppedRecords = 0;
    DWORD m_dwRecordError = ERROR_SUCCESS;
};
