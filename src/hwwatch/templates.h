// The monitor's resources: dialog templates 104 (user view), 129 (administrator view) and 131
// (notice), and icons 128 (window), 133 (tray, normal) and 140 (tray, error).
#pragma once

#define IDD_MONITOR_USER 104
#define IDD_MONITOR_ADMIN 129
#define IDD_NOTICE 131
#define IDI_MONITOR 128
#define IDI_TRAY_NORMAL 133
#define IDI_TRAY_ERROR 140

// Control ids both views share.
#define IDC_BUZZER_OFF 3
#define IDC_RESET 5
#define IDC_MRVIEW 6
#define IDC_CLOSE 1001
#define IDC_MINIMIZE 1055
#define IDC_SMART_LIST 1101
#define IDC_WATCHDOG_STATE 1004
#define IDC_NOTICE_TEXT 1102
#define IDC_NOTICE_ICON 1103

// Registers the templates and icons with the window layer; safe to call more than once.
void RegisterMonitorResources();
