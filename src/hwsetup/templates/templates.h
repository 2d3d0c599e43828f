// The dialog templates of the settings program, as data in dialog units.
#pragma once

#include "platform/ui.h"

// Control ids of one page of the monitor family, in the order of its columns.
struct CZR_MonitorPageIds {
    int nTemplate;
    const char* pszSection;
    const char* pszCaption;
    const char* pszGroup;
    int nEnable;
    int nAction;
    int nDOut[4];
    int nBuzzer;
    int nPopup;
    int nLed;
    int nShutdown;
    int nText;
};

// Voltage, Fan, Temperature, DIN0 to DIN3, SMART.
enum { MONITOR_VOLT, MONITOR_FAN, MONITOR_TEMP, MONITOR_DIN0, MONITOR_DIN1, MONITOR_DIN2, MONITOR_DIN3, MONITOR_SMART,
       MONITOR_PAGE_COUNT };
extern const CZR_MonitorPageIds g_MonitorPageIds[MONITOR_PAGE_COUNT];

platform::ui::DialogTemplate MonitorPageTemplate(const CZR_MonitorPageIds& ids);
platform::ui::DialogTemplate WdtPageTemplate();
platform::ui::DialogTemplate MirrorPageTemplate();
platform::ui::DialogTemplate NetRasPageTemplate();
platform::ui::DialogTemplate MiscPageTemplate();

// Registers every page template, the sheet's caption string and its icon; safe to call again.
void RegisterSetupResources();

// Styles shared by the templates.
namespace setup_style {
inline constexpr DWORD kGroup = WS_VISIBLE | BS_GROUPBOX;
inline constexpr DWORD kCheck = WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
inline constexpr DWORD kEdit = WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
inline constexpr DWORD kLabel = WS_VISIBLE | SS_LEFT;
inline constexpr DWORD kList = WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL;
inline constexpr DWORD kPage = WS_CHILD | DS_CONTROL;
inline constexpr int kNoId = 0xFFFF;
// Size of a check box whose template gives only its position.
inline constexpr int kCheckCx = 58, kCheckCy = 10;
} // namespace setup_style
