// hwctl: settings store, error actions, popup, buzzer and alarm, message box, helpers, tray.
#pragma once

#include <windows.h>

#include "hwctl/export.h"

#if __has_include("hwctl/registry.h")
#include "hwctl/registry.h"
#endif
#if __has_include("hwctl/msgbox.h")
#include "hwctl/msgbox.h"
#endif
#if __has_include("hwctl/tasktray.h")
#include "hwctl/tasktray.h"
#endif
#if __has_include("hwctl/event.h")
#include "hwctl/event.h"
#endif
#if __has_include("hwctl/popup.h")
#include "hwctl/popup.h"
#endif
#if __has_include("hwctl/alarm.h")
#include "hwctl/alarm.h"
#endif
#if __has_include("hwctl/helpers.h")
#include "hwctl/helpers.h"
#endif
