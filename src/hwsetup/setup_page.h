// What every page of the settings sheet offers the sheet, and the small helpers the pages share.
#pragma once

#include "hwctl.h"
#include "templates/templates.h"

#include <cstring>
#include <functional>
#include <initializer_list>

class CZR_SetupPage : public CPropertyPage {
public:
    explicit CZR_SetupPage(UINT nIDTemplate);

    // 0 when every value of the page's section was read.
    virtual int LoadSettings() = 0;
    virtual void SaveSettings() = 0;
    // 1 when a value the page edits differs from the store or cannot be read.
    virtual int IsChanged() = 0;

    // The values go to the controls again each time the page becomes active after the first.
    BOOL OnSetActive() override;

protected:
    // "Flag", then values 0 to count - 1 of the section handed to `take` as they are read; 0, or
    // the result of the first read that failed.
    int LoadValues(const char* section, int count, const std::function<void(CZR_Registry*, int)>& take);
    // Values 0 to count - 1: `put` fills the buffer and says whether to write it.
    void SaveValues(const char* section, int count, const std::function<bool(CZR_Registry*, int)>& put);
    // 1 at the first value that cannot be read or that `differs` from its member.
    int ValuesChanged(const char* section, int count, const std::function<bool(CZR_Registry*, int)>& differs);

    // The members behind the value indexes of the section: flags, the popup text, one number.
    virtual int* FlagOf(int) { return nullptr; }
    virtual CString* TextOf(int) { return nullptr; }
    virtual int* NumberOf(int) { return nullptr; }
    // One value between the store's buffer and its member; "Event" (1) goes back as stored.
    void TakeMember(CZR_Registry* reg, int index);
    void PutMember(CZR_Registry* reg, int index, const char* section);
    bool MemberDiffers(CZR_Registry* reg, int index);

    void EnableItem(int id, BOOL enable);
    CString ItemText(int id) const;
    // A click on an automatic check box toggles `flag`, then runs `then`.
    void OnCheckBox(int id, int* flag, std::function<void()> then = {});
    // Every change of an edit's text is copied into `text`.
    void OnEditText(int id, CString* text);

private:
    BOOL m_bFirstActive = TRUE;
};

// Copies a text into the store's value buffer, cut to what the buffer holds.
inline void SetRegBuffText(CZR_Registry* reg, const char* text) {
    std::strncpy(reg->m_szValue, text ? text : "", sizeof reg->m_szValue - 1);
    reg->m_szValue[sizeof reg->m_szValue - 1] = '\0';
}

// Reads a flag out of the buffer; true when it differs from the member.
inline bool FlagDiffers(CZR_Registry* reg, int flag) {
    int stored = 0;
    reg->GetRegBuffChk(&stored);
    return stored != flag;
}

// Puts back "Event" (index 1) as the store holds it: "1" when it reads "1", else "0".
void PutEventBack(CZR_Registry* reg, const char* section);

// The program's message box: caption, two lines, buttons; returns 5500 + k - 1 for button k.
INT_PTR SetupMessageBox(CWnd* pParent, const char* title, const char* line1, const char* line2,
                        std::initializer_list<const char*> buttons, int defaultButton = 1);
// The error box: caption "Error Message", one "OK".
inline void SetupErrorBox(CWnd* pParent, const char* line1, const char* line2) {
    SetupMessageBox(pParent, "Error Message", line1, line2, {"OK"});
}

// True on the NT family with at least (or, when `exact`, exactly) this major version.
bool IsNtMajor(unsigned major, bool exact);
