// The popup message window: template, layout of the growing list of lines, substitution, timers.
#include "hwctl/popup.h"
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
constexpr int kFirstLine = 6000;
constexpr UINT kShownAgainMs = 5000;
constexpr UINT kSnoozeHourMs = 3600000;
constexpr int kTextSize = 82;  // display text with its terminator
constexpr int kRawLength = 50; // characters of the stored text that are used
constexpr int kLineHeight = 16;

const char* const kDisplayNames[CZR_EVENT_COUNT] = {
    "+3.3V", "+5.0V", "+12V", "-12V", "CPU",  "VIT",  "CPU",  "Power",          "System",
    "CPU",   "DIN0",  "DIN1", "DIN2", "DIN3", "DIN4", "Watchdog Timer", "Mirror Disk", "SMART"};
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
RECT childRect(HWND dialog, HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

} // namespace

CZR_PopupMesbox::CZR_PopupMesbox(HWND parent)
    : CZR_DialogWnd(kTemplate, parent ? parent : GetDesktopWindow()), m_ctlIcon(nullptr), m_chkAfterHour(nullptr),
      m_nLineCount(0), m_nTextWidth(0), m_rcLine{}, m_pParent(parent ? parent : GetDesktopWindow()),
      m_nTemplateId(kTemplate), m_nTimerId(0), m_hFont(nullptr), m_bShown(0) {}

CZR_PopupMesbox::~CZR_PopupMesbox() = default;

int CZR_PopupMesbox::Create() {
    registerTemplate();
    return CreateModeless();
}

int CZR_PopupMesbox::ChkCreate(int* done, int, int EventNo) {
    if (!done || EventNo < 0 || EventNo >= CZR_EVENT_COUNT) return 0;
    return done[EventNo] == 0 ? 1 : 0;
}

BOOL CZR_PopupMesbox::OnInitDialog() {
    CZR_DialogWnd::OnInitDialog();
    m_ctlIcon = GetDlgItem(m_hWnd, kIcon);
    m_chkAfterHour = GetDlgItem(m_hWnd, kAfterHour);
    RECT window{}, client{};
    GetWindowRect(m_hWnd, &window);
    GetClientRect(m_hWnd, &client);
    SetWindowPos(m_hWnd, HWND_TOP, 0, 0, width(window) - width(client) + 256, height(window) - height(client) + 64,
                 SWP_NOMOVE | SWP_SHOWWINDOW);
    m_nTextWidth = 256;
    for (int i = 0; i < CZR_POPUP_LINES; ++i) ShowWindow(GetDlgItem(m_hWnd, kFirstLine + i), SW_HIDE);
    EnableWindow(GetDlgItem(m_hWnd, kBuzzerOff), FALSE);
    m_hFont = CreateFontA(13, 0, 0, 0, FW_BOLD, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
    for (int i = 0; i < CZR_POPUP_LINES; ++i)
        SendMessageA(GetDlgItem(m_hWnd, kFirstLine + i), WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), TRUE);
    SendMessageA(m_ctlIcon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconA(nullptr, IDI_HAND)), 0);
    RECT icon = childRect(m_hWnd, m_ctlIcon);
    MoveWindow(m_ctlIcon, 8, 8, width(icon), height(icon), TRUE);
    m_nTimerId = SetTimer(m_hWnd, kTimer, kShownAgainMs, nullptr);
    return TRUE;
}

void CZR_PopupMesbox::MakPopupMessageDialog(int EventNo, const char* section) {
    // Every line control is in use; the engine's one line per item never gets here.
    if (!m_hWnd || m_nLineCount >= CZR_POPUP_LINES) return;
    CZR_Registry reg(section);
    reg.GetPopEdit(section);
    char raw[kRawLength + 1] = {};
    std::memcpy(raw, reg.m_szValue, strnlen(reg.m_szValue, kRawLength));
    MakPopupMessage(raw, EventNo);

    HWND line = GetDlgItem(m_hWnd, kFirstLine + m_nLineCount);
    bool wide = wideLayout();
    RECT window{}, client{}, lineRect = childRect(m_hWnd, line);
    GetWindowRect(m_hWnd, &window);
    GetClientRect(m_hWnd, &client);
    int frameWidth = width(window) - width(client);
    int need = (wide ? 12 : 11) * static_cast<int>(std::strlen(raw));
    int w = std::max(need, width(lineRect));
    if (m_nTextWidth < w) m_nTextWidth = w;
    int cap = (wide ? 800 : 640) - frameWidth - 40;
    if (m_nTextWidth > cap) m_nTextWidth = cap;

    SetWindowPos(m_hWnd, HWND_TOP, 0, 0, frameWidth + m_nTextWidth + 40, height(window) + kLineHeight,
                 SWP_NOMOVE | SWP_SHOWWINDOW);
    GetClientRect(m_hWnd, &client);
    SetLabelPoint(line, client, &m_rcLine[m_nLineCount]);
    RECT button{};
    SetButtonPoint(GetDlgItem(m_hWnd, kBuzzerOff), client, &button, 0);
    SetButtonPoint(GetDlgItem(m_hWnd, IDOK), client, &button, 1);
    MoveWindow(m_chkAfterHour, 64, client.bottom - 48, 256 - 64, 16, TRUE);
    for (int i = 0; i < m_nLineCount; ++i) {
        m_rcLine[i].right = m_rcLine[i].left + m_nTextWidth;
        MoveWindow(GetDlgItem(m_hWnd, kFirstLine + i), m_rcLine[i].left, m_rcLine[i].top, m_nTextWidth,
                   height(m_rcLine[i]), TRUE);
    }
    ++m_nLineCount;

    GetWindowRect(m_hWnd, &window);
    SetWindowPos(m_hWnd, HWND_TOP, (GetSystemMetrics(SM_CXSCREEN) - width(window)) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - height(window)) / 2, 0, 0, SWP_NOSIZE);
    ShowWindow(m_hWnd, SW_HIDE);
    ShowWindow(m_hWnd, SW_SHOW);
    InvalidateRect(m_hWnd, nullptr, TRUE);
    UpdateWindow(m_hWnd);
}

void CZR_PopupMesbox::SetLabelPoint(HWND line, const RECT&, RECT* rect) {
    int top = 8 + kLineHeight * m_nLineCount;
    SetRect(rect, 40, top, 40 + m_nTextWidth, top + kLineHeight);
    MoveWindow(line, rect->left, rect->top, width(*rect), height(*rect), TRUE);
}

void CZR_PopupMesbox::SetButtonPoint(HWND button, const RECT& client, RECT* rect, int side) {
    RECT own = childRect(m_hWnd, button);
    int bottom = client.bottom - 8;
    int centre = width(client) / 2;
    int left = side == 0 ? centre - 10 - width(own) : centre + 10;
    SetRect(rect, left, bottom - height(own), left + width(own), bottom);
    MoveWindow(button, rect->left, rect->top, width(own), height(own), TRUE);
}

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
    HWND line = GetDlgItem(m_hWnd, kFirstLine + m_nLineCount);
    ShowWindow(line, SW_SHOW);
    SetWindowTextA(line, out);
}

int CZR_PopupMesbox::ChkErrorData(int EventNo, int position, char* text) {
    text[position] = '\0';
    if (EventNo == 16) {
        GetMirrorErrorData(text);
    } else if (EventNo >= 0 && EventNo < CZR_EVENT_COUNT) {
        std::strncat(text, kDisplayNames[EventNo], static_cast<std::size_t>(kTextSize - 1 - position));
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

void CZR_PopupMesbox::ClosePopupMsgbox() { DestroyWindow(); }

int CZR_PopupMesbox::ChkShowWindow(int nCmdShow) {
    if (m_bShown == 0) return 0;
    ShowWindow(m_hWnd, nCmdShow);
    return 1;
}

void CZR_PopupMesbox::OnTimer(UINT_PTR) {
    KillTimer(m_hWnd, kTimer);
    if (m_bShown == 1) {
        BringWindowToTop(m_hWnd);
        ShowWindow(m_hWnd, SW_RESTORE);
        CZR_Beep beep;
        EnableWindow(GetDlgItem(m_hWnd, kBuzzerOff), beep.GetStartBuzzerFlag() == 1);
    } else {
        ShowWindow(m_hWnd, SW_SHOW);
    }
    m_nTimerId = SetTimer(m_hWnd, kTimer, kShownAgainMs, nullptr);
}

void CZR_PopupMesbox::Snooze() {
    m_bShown = 0;
    KillTimer(m_hWnd, kTimer);
    ShowWindow(m_hWnd, SW_HIDE);
    UINT ms = SendMessageA(m_chkAfterHour, BM_GETCHECK, 0, 0) == BST_CHECKED ? kSnoozeHourMs : kShownAgainMs;
    m_nTimerId = SetTimer(m_hWnd, kTimer, ms, nullptr);
}

void CZR_PopupMesbox::OnOK() { Snooze(); }
void CZR_PopupMesbox::OnClose() { Snooze(); }

void CZR_PopupMesbox::OnShowWindow(BOOL show) {
    if (!show) return;
    SendMessageA(m_chkAfterHour, BM_SETCHECK, BST_UNCHECKED, 0);
    m_bShown = 1;
}

void CZR_PopupMesbox::OnCommand(int id) {
    if (id == kBuzzerOff) OnBuzzeroff();
}

void CZR_PopupMesbox::OnBuzzeroff() {
    CZR_Beep beep;
    beep.StopBuzzer();
    EnableWindow(GetDlgItem(m_hWnd, kBuzzerOff), FALSE);
}

HBRUSH CZR_PopupMesbox::OnCtlColor(HDC dc, HWND control) {
    int id = GetDlgCtrlID(control);
    if (id < kFirstLine || id >= kFirstLine + CZR_POPUP_LINES) return nullptr;
    SetTextColor(dc, RGB(255, 0, 0));
    return GetSysColorBrush(COLOR_BTNFACE);
}

void CZR_PopupMesbox::OnDestroy() {
    KillTimer(m_hWnd, kTimer);
    if (m_hFont) DeleteObject(m_hFont);
    m_hFont = nullptr;
}
