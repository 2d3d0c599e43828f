// The popup message window: template, layout of the growing list of lines, substitution, timers.
#include "hwctl/popup.h"
#include "hwctl/items.h"
#include "hwctl/registry.h"

#include "hwdev.h"
#include "platform/ui.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kTemplate = 102;
constexpr UINT_PTR kTimer = 1;
constexpr int kBuzzerOff = 1015;
constexpr int kAfterHour = 1007;
constexpr int kIcon = 1008;
// Line i is the control 6000 + i; OnCtlColor recognises the lines by this range of ids.
constexpr int kFirstLine = 6000;
constexpr UINT kShownAgainMs = 5000;
constexpr UINT kSnoozeHourMs = 3600000;
constexpr int kTextSize = 82;  // display text with its terminator
constexpr int kRawLength = 50; // characters of the stored text that are used
constexpr int kLineHeight = 16;

const char* const kMirrorStates[] = {"Good", "not Exist", "Unconfig", "ReBuild", "Reduced", "Dead"};

void registerTemplate() {
    platform::ui::DialogTemplate t;
    t.id = kTemplate;
    t.caption = "Popup Message";
    t.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SYSMODAL | DS_CENTER | DS_SETFONT;
    t.exStyle = WS_EX_APPWINDOW;
    t.cx = 148;
    t.cy = 172;
    t.controls.push_back({kBuzzerOff, "BUTTON", "Buzzer Off", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 11, 154, 50, 14});
    t.controls.push_back({IDOK, "BUTTON", "OK", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 83, 154, 50, 14});
    for (int i = 0; i < CZR_POPUP_LINES - 1; ++i)
        t.controls.push_back({kFirstLine + i, "STATIC", "Watchdog Timer Error", WS_VISIBLE | SS_CENTER, 0, 7 + 9 * i, 135, 8});
    // The ids of the lines run on without a gap only while CZR_POPUP_LINES is 18. The positions
    // are provisional: SetLabelPoint moves a line when it is used.
    t.controls.push_back({kFirstLine + 17, "STATIC", "Watchdog Timer Error", WS_VISIBLE | SS_CENTER, 9, 161, 135, 8});
    t.controls.push_back({kAfterHour, "BUTTON", "Show this message after an hour",
                          WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 0, 129, 14});
    t.controls.push_back({kIcon, "STATIC", "", WS_VISIBLE | SS_ICON, 8, 8, 20, 20});
    platform::ui::registerDialogTemplate(std::move(t));
}

// The wider text and screen of the later NT releases, tested as those releases were recognised.
bool wideLayout() {
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
    GetVersionExA(&v);
    return v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion >= 5 && v.dwMinorVersion >= 1;
}

int width(const RECT& r) { return r.right - r.left; }
int height(const RECT& r) { return r.bottom - r.top; }

// A control's rectangle in its dialog's client coordinates.
RECT childRect(const CWnd& dialog, const CWnd* control) {
    RECT r{};
    control->GetWindowRect(&r);
    dialog.ScreenToClient(&r);
    return r;
}

} // namespace

CZR_PopupMesbox::CZR_PopupMesbox(CWnd* pParent)
    : CDialog(kTemplate, pParent ? pParent : CWnd::FromHandle(GetDesktopWindow())), m_nLineCount(0),
      m_nTextWidth(0), m_rcLine{}, m_pParent(m_pParentWnd), m_nTemplateId(kTemplate), m_nTimerId(0),
      m_hFont(nullptr), m_bShown(0) {
    HandleCommand(kBuzzerOff, &CZR_PopupMesbox::OnBuzzeroff);
    HandleTimer([this](UINT_PTR id) { OnTimer(id); });
    HandleClose([this] { OnClose(); });
    HandleShowWindow([this](BOOL show, UINT status) { OnShowWindow(show, status); });
    HandleCtlColor([this](HDC dc, CWnd* wnd, UINT kind) { return OnCtlColor(dc, wnd, kind); });
    HandleDestroy([this] { OnDestroy(); });
}

CZR_PopupMesbox::~CZR_PopupMesbox() = default;

// The template must be registered before the base class looks it up by its id.
int CZR_PopupMesbox::Create() {
    registerTemplate();
    return CDialog::Create(kTemplate, m_pParent) ? 1 : 0;
}

// Answers 1 while the event's entry in done is still 0. This only tests the entry and does not
// mark it; done needs CZR_EVENT_COUNT entries.
int CZR_PopupMesbox::ChkCreate(int* done, int, int EventNo) {
    if (!done || EventNo < 0 || EventNo >= CZR_EVENT_COUNT) return 0;
    return done[EventNo] == 0 ? 1 : 0;
}

void CZR_PopupMesbox::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, kIcon, m_ctlIcon);
    DDX_Control(pDX, kAfterHour, m_chkAfterHour);
}

BOOL CZR_PopupMesbox::OnInitDialog() {
    CDialog::OnInitDialog();
    RECT window{}, client{};
    GetWindowRect(&window);
    GetClientRect(&client);
    // Window size less client size is the frame, so the client area becomes 256 by 64 pixels: the
    // room for the check box and buttons before a line is added.
    SetWindowPos(nullptr, 0, 0, width(window) - width(client) + 256, height(window) - height(client) + 64,
                 SWP_NOMOVE | SWP_SHOWWINDOW);
    m_nTextWidth = 256;
    for (int i = 0; i < CZR_POPUP_LINES; ++i) GetDlgItem(kFirstLine + i)->ShowWindow(SW_HIDE);
    GetDlgItem(kBuzzerOff)->EnableWindow(FALSE);
    m_hFont = CreateFontA(13, 0, 0, 0, FW_BOLD, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
    for (int i = 0; i < CZR_POPUP_LINES; ++i) GetDlgItem(kFirstLine + i)->SetFont(m_hFont);
    m_ctlIcon.SetIcon(LoadIconA(nullptr, IDI_HAND));
    RECT icon = childRect(*this, &m_ctlIcon);
    m_ctlIcon.MoveWindow(8, 8, width(icon), height(icon));
    m_nTimerId = SetTimer(kTimer, kShownAgainMs);
    return TRUE;
}

// Puts the section's popup text into the next free line control and enlarges the window around it.
// m_nLineCount selects that control here, in MakPopupMessage and in SetLabelPoint, so it must not
// be raised until all three are done with the line.
void CZR_PopupMesbox::MakPopupMessageDialog(int EventNo, CString section) {
    // Every line control is in use; the engine's one line per item never gets here.
    if (!m_hWnd || m_nLineCount >= CZR_POPUP_LINES) return;
    // The constructor zeroes the buffer and a failed read leaves it alone, so a missing text gives
    // an empty line.
    CZR_Registry reg(section);
    reg.GetPopEdit(section);
    char raw[kRawLength + 1] = {};
    std::memcpy(raw, reg.m_szValue, strnlen(reg.m_szValue, kRawLength));
    MakPopupMessage(raw, EventNo);

    CWnd* line = GetDlgItem(kFirstLine + m_nLineCount);
    bool wide = wideLayout();
    RECT window{}, client{}, lineRect = childRect(*this, line);
    GetWindowRect(&window);
    GetClientRect(&client);
    int frameWidth = width(window) - width(client);
    // The width is estimated from the stored text, before substitution. In the wide layout 30
    // characters need 360 pixels, and a frame of 6 gives a cap of 754. A shorter line does not
    // narrow the text area again.
    int need = (wide ? 12 : 11) * static_cast<int>(std::strlen(raw));
    int w = std::max(need, width(lineRect));
    if (m_nTextWidth < w) m_nTextWidth = w;
    int cap = (wide ? 800 : 640) - frameWidth - 40;
    if (m_nTextWidth > cap) m_nTextWidth = cap;

    SetWindowPos(nullptr, 0, 0, frameWidth + m_nTextWidth + 40, height(window) + kLineHeight,
                 SWP_NOMOVE | SWP_SHOWWINDOW);
    // Read again because the buttons and the check box are placed from the new bottom edge. With
    // three lines the client is 112 high: the lines end at 56, the check box takes 64 to 80 and
    // the buttons end at 104.
    GetClientRect(&client);
    SetLabelPoint(line, client, &m_rcLine[m_nLineCount]);
    RECT button{};
    SetButtonPoint(GetDlgItem(kBuzzerOff), client, &button, 0);
    SetButtonPoint(GetDlgItem(IDOK), client, &button, 1);
    m_chkAfterHour.MoveWindow(64, client.bottom - 48, 256 - 64, 16);
    // The new line may have widened the text area, so the earlier ones are stretched to match and
    // stay centred alike.
    for (int i = 0; i < m_nLineCount; ++i) {
        m_rcLine[i].right = m_rcLine[i].left + m_nTextWidth;
        GetDlgItem(kFirstLine + i)->MoveWindow(&m_rcLine[i]);
    }
    ++m_nLineCount;
    CenterWindow();
    // A window that is already visible gets no show message, so it is hidden first; OnShowWindow
    // then clears the check box and sets m_bShown.
    ShowWindow(SW_HIDE);
    ShowWindow(SW_SHOW);
    RedrawWindow();
}

void CZR_PopupMesbox::SetLabelPoint(CWnd* line, const RECT&, RECT* rect) {
    int top = 8 + kLineHeight * m_nLineCount;
    SetRect(rect, 40, top, 40 + m_nTextWidth, top + kLineHeight);
    line->MoveWindow(rect);
}

// Side 0 goes left of the centre, any other side right, 10 pixels away from it. In a client 296
// wide, buttons 75 wide stand at 63 to 138 and 158 to 233.
void CZR_PopupMesbox::SetButtonPoint(CWnd* button, const RECT& client, RECT* rect, int side) {
    RECT own = childRect(*this, button);
    int bottom = client.bottom - 8;
    int centre = width(client) / 2;
    int left = side == 0 ? centre - 10 - width(own) : centre + 10;
    SetRect(rect, left, bottom - height(own), left + width(own), bottom);
    button->MoveWindow(rect);
}

// With "%s Power Supply Error" and event 1, the "%" is stored and arms the test, the "s" takes it
// out again and ChkErrorData appends "+5.0V", giving "+5.0V Power Supply Error". A later "%s" is
// dropped, and a "%" before another character stays.
void CZR_PopupMesbox::MakPopupMessage(const char* text, int EventNo) {
    char out[kTextSize] = {};
    int n = 0;
    bool armed = false, replaced = false;
    for (const char* p = text ? text : ""; *p && n < kTextSize - 1; ++p) {
        char c = *p;
        if (armed && (c == 's' || c == 'S')) {
            // The "%" goes again; only the first placeholder gets the item's value.
            --n;
            out[n] = '\0';
            if (!replaced) n += ChkErrorData(EventNo, n, out);
            replaced = true;
            armed = false;
            continue;
        }
        out[n++] = c;
        armed = c == '%';
    }
    out[n] = '\0';
    if (!m_hWnd || m_nLineCount >= CZR_POPUP_LINES) return;
    CWnd* line = GetDlgItem(kFirstLine + m_nLineCount);
    line->ShowWindow(SW_SHOW);
    line->SetWindowText(out);
}

int CZR_PopupMesbox::ChkErrorData(int EventNo, int position, char* text) {
    text[position] = '\0';
    if (EventNo == 16) {
        GetMirrorErrorData(text);
    } else if (EventNo >= 0 && EventNo < CZR_EVENT_COUNT) {
        std::strncat(text, CZR_ItemNames[EventNo], static_cast<std::size_t>(kTextSize - 1 - position));
    }
    return static_cast<int>(std::strlen(text)) - position;
}

int CZR_PopupMesbox::GetMirrorErrorData(char* text) {
    CQMX_SmiIoctl mirror;
    if (mirror.GetSmiDrvHandle() != 0) return 0;
    int state = -1;
    int result = mirror.GetSmiAryStatus(&state);
    if (result && state >= 0 && state < static_cast<int>(std::size(kMirrorStates))) {
        std::size_t used = std::strlen(text);
        std::strncat(text, kMirrorStates[state], kTextSize - 1 - used);
    }
    mirror.CloseSmiDrvHandle();
    return result;
}

// Unlike OK and the close box, this ends the window; OnDestroy then stops the timer and releases
// the font.
void CZR_PopupMesbox::ClosePopupMsgbox() { DestroyWindow(); }

// A snoozed popup stays hidden whatever nCmdShow asks, and the caller gets 0.
int CZR_PopupMesbox::ChkShowWindow(int nCmdShow) {
    if (m_bShown == 0) return 0;
    ShowWindow(nCmdShow);
    return 1;
}

void CZR_PopupMesbox::OnTimer(UINT_PTR) {
    KillTimer(kTimer);
    // A shown popup is brought forward at each tick and its buzzer button follows the buzzer flag.
    // A snoozed one is shown, which makes OnShowWindow set m_bShown for the next tick.
    if (m_bShown == 1) {
        BringWindowToTop();
        ShowWindow(SW_RESTORE);
        CZR_Beep beep;
        GetDlgItem(kBuzzerOff)->EnableWindow(beep.GetStartBuzzerFlag() == 1);
    } else {
        ShowWindow(SW_SHOW);
    }
    // Set afresh so that the interval is five seconds again after an hour's snooze.
    m_nTimerId = SetTimer(kTimer, kShownAgainMs);
}

// "OK" and the close box: hidden until the timer brings the window back.
void CZR_PopupMesbox::Snooze() {
    // Hiding the window does not clear this, because OnShowWindow returns early when bShow is
    // false.
    m_bShown = 0;
    KillTimer(kTimer);
    ShowWindow(SW_HIDE);
    m_nTimerId = SetTimer(kTimer, m_chkAfterHour.GetCheck() == BST_CHECKED ? kSnoozeHourMs : kShownAgainMs);
}

// The base OnOK is not called, as it would end the dialog; the window and its lines are kept for
// the next showing.
void CZR_PopupMesbox::OnOK() { Snooze(); }
void CZR_PopupMesbox::OnClose() { Snooze(); }

void CZR_PopupMesbox::OnShowWindow(BOOL bShow, UINT nStatus) {
    CDialog::OnShowWindow(bShow, nStatus);
    if (!bShow) return;
    // The choice of an hour holds for one snooze and has to be made again at the next showing.
    m_chkAfterHour.SetCheck(BST_UNCHECKED);
    m_bShown = 1;
}

void CZR_PopupMesbox::OnBuzzeroff() {
    CZR_Beep beep;
    beep.StopBuzzer();
    GetDlgItem(kBuzzerOff)->EnableWindow(FALSE);
}

HBRUSH CZR_PopupMesbox::OnCtlColor(HDC hdc, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH brush = CDialog::OnCtlColor(hdc, pWnd, nCtlColor);
    int id = pWnd ? pWnd->GetDlgCtrlID() : 0;
    if (id >= kFirstLine && id < kFirstLine + CZR_POPUP_LINES) SetTextColor(hdc, RGB(255, 0, 0));
    return brush;
}

void CZR_PopupMesbox::OnDestroy() {
    KillTimer(kTimer);
    CDialog::OnDestroy();
    if (m_hFont) DeleteObject(m_hFont);
    m_hFont = nullptr;
}
