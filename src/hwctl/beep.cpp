// The buzzer window: template 136, never shown, only the host of the tone timer.
#include "hwctl/alarm.h"

#include "hwdev.h"
#include "platform/ui.h"

// Runs a repeating tone from the timer of a hidden dialog. Create() registers the template and
// makes the window, OnInitDialog() arms the timer, and each OnTimer() either sounds and arms it
// again or destroys the window. BuzzerStartFlag is shared by the whole process and decides which,
// so it must be 1 when the timer fires. StopBuzzer() only clears it; the window goes at the next
// tick.
int BuzzerStartFlag = 0;

namespace {

constexpr int kTemplate = 136;
constexpr UINT_PTR kTimer = 1;
constexpr DWORD kToneHz = 600;
constexpr DWORD kToneMs = 1000;

void registerTemplate() {
    platform::ui::DialogTemplate t;
    t.id = kTemplate;
    t.caption = "Buzzer Start";
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    t.cx = 188;
    t.cy = 63;
    platform::ui::registerDialogTemplate(std::move(t));
}

} // namespace

CZR_Beep::CZR_Beep(CWnd* pParent)
    : CDialog(kTemplate, pParent), m_nTimerId(0), m_pParent(pParent), m_nTemplateId(kTemplate) {
    HandleTimer([this](UINT_PTR id) { OnTimer(id); });
}

CZR_Beep::~CZR_Beep() = default;

int CZR_Beep::Create() {
    registerTemplate();
    // The template has to be registered first, because the dialog is created by its number.
    return CDialog::Create(kTemplate, m_pParent) ? 1 : 0;
}

void CZR_Beep::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }

// Answers whether the item may still sound: its mark must be 0 and state must be 1. It sets no
// mark; that is left to the caller.
int CZR_Beep::ChkBuzzer(int state, int* done, int EventNo) {
    if (!done || EventNo < 0 || EventNo >= CZR_EVENT_COUNT) return 0;
    return done[EventNo] == 0 && state == 1 ? 1 : 0;
}

void CZR_Beep::StopBuzzer() { BuzzerStartFlag = 0; }

int CZR_Beep::GetStartBuzzerFlag() { return BuzzerStartFlag; }

BOOL CZR_Beep::OnInitDialog() {
    CDialog::OnInitDialog();
    // The first tone sounds one period after the start.
    m_nTimerId = SetTimer(kTimer, 3000);
    return TRUE;
}

void CZR_Beep::OnTimer(UINT_PTR) {
    // The timer is used as a single shot, so no further tick can queue up while the tone plays.
    KillTimer(kTimer);
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        if (BuzzerStartFlag == 1) {
            Beep(kToneHz, kToneMs);
            // Beep() returns when the tone has ended, so tones start about 1000 + 3000 ms apart.
            m_nTimerId = SetTimer(kTimer, 3000);
        } else {
            DestroyWindow();
        }
    } else if (version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
        // This family has no tone of its own that can be trusted: the board's buzzer sounds instead.
        CQMX_Ioctl io;
        if (BuzzerStartFlag == 1) {
            io.GetDrvHandle();
            io.StartInsideBuzzer(kToneHz, kToneMs);
            m_nTimerId = SetTimer(kTimer, 4000);
            io.CloseDrvHandle();
        } else {
            DestroyWindow();
        }
    }
}
