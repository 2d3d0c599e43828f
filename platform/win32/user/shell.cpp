// The notification area: icons per (window, number), kept only when the backend has a tray.
#include "model.h"

#include "platform/guard.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

using namespace platform::ui;
using namespace platform::ui::detail;

namespace {

// The record's first form as the 32-bit platform lays it out, the size the system's programs pass;
// its fields up to the icon sit where this ABI's record has them, and its tip has 64 characters.
constexpr DWORD kFirstForm32 = 88;

} // namespace

WIN32_API BOOL WINAPI Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA data) try {
    if (!data || data->cbSize < kFirstForm32) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!backend().hasTray()) return FALSE;
    TrayIcon changed;
    bool removed = false;
    {
        std::lock_guard lock(state().mutex);
        auto& tray = state().tray;
        auto it = std::find_if(tray.begin(), tray.end(),
                               [&](const TrayIcon& t) { return t.hwnd == data->hWnd && t.id == data->uID; });
        // The tip is read only up to its terminator or the end of the field the record's form has.
        std::size_t tipField = data->cbSize >= offsetof(NOTIFYICONDATAA, dwState) ? sizeof data->szTip : 64;
        auto tip = [&] { return std::string(data->szTip, strnlen(data->szTip, tipField)); };
        switch (message) {
        case NIM_ADD:
            if (it != tray.end() || !find(data->hWnd)) return FALSE;
            changed = TrayIcon{data->hWnd, data->uID, data->uFlags, 0, nullptr, ""};
            if (data->uFlags & NIF_MESSAGE) changed.callbackMessage = data->uCallbackMessage;
            if (data->uFlags & NIF_ICON) changed.icon = data->hIcon;
            if (data->uFlags & NIF_TIP) changed.tip = tip();
            tray.push_back(changed);
            break;
        case NIM_MODIFY:
            if (it == tray.end()) return FALSE;
            it->flags |= data->uFlags;
            if (data->uFlags & NIF_MESSAGE) it->callbackMessage = data->uCallbackMessage;
            if (data->uFlags & NIF_ICON) it->icon = data->hIcon;
            if (data->uFlags & NIF_TIP) it->tip = tip();
            changed = *it;
            break;
        case NIM_DELETE:
            if (it == tray.end()) return FALSE;
            changed = *it;
            removed = true;
            tray.erase(it);
            break;
        default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
        }
    }
    notifyTray(changed, removed);
    return TRUE;
}
WIN32_CATCH(FALSE)
