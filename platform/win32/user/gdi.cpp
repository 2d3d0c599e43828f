// Fonts, icons and text colours as data: enough for dialogs to set them and backends to read them.
#include "model.h"

#include "platform/guard.h"

#include <windows.h>

#include <cstring>

using namespace platform::ui;
using namespace platform::ui::detail;

namespace {

// Keeps fonts, icons and text colours as table entries behind handles, without drawing anything.
// The font calls store a LOGFONTA that fontInfo and GetObjectA read back; LoadIconA ties a handle
// to a registered name, and iconPictures goes back through that name to the images. For a
// control's colour, textColor makes a temporary device context entry, lets the parent's procedure
// change it through SetTextColor, then reads and removes it. The tables are shared under
// state().mutex, while system icons and brushes are numbers computed from their ids and need no
// entry.
struct SystemIcon {
    int id;
    const char* name;
};
// LoadIconA searches these first, so an icon registered under one of these ids is not reached
// through it.
constexpr SystemIcon kSystemIcons[] = {
    {32512, "application"}, {32513, "hand"}, {32514, "question"}, {32515, "exclamation"}, {32516, "asterisk"}};

// The longest textColor waits for the parent's answer, in milliseconds.
constexpr int kColourWaitMs = 2000;

// The handle is computed, so iconName can recognise it by computing it again: id 32513 gives
// 0x7F007F01. Brushes start from other bases, which keeps the ranges apart.
HICON systemIcon(int id) { return reinterpret_cast<HICON>(static_cast<std::uintptr_t>(0x7F000000u + id)); }

HGDIOBJ stockBrush(int i) { return reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(0x7E000000u + i)); }

// A fixed palette; an index not listed gets the middle grey.
COLORREF sysColor(int i) {
    switch (i) {
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT:
    case COLOR_BTNTEXT: return RGB(0, 0, 0);
    case COLOR_BTNFACE: return RGB(192, 192, 192);
    default: return RGB(128, 128, 128);
    }
}

// Stores a copy under a new handle each time, even for equal fonts, so deleting one does not
// affect another.
HFONT makeFont(const LOGFONTA& lf) {
    std::lock_guard lock(state().mutex);
    auto h = reinterpret_cast<HFONT>(newHandle());
    state().fonts[h] = Font{lf};
    return h;
}

} // namespace

namespace platform::ui {

// Registers with an empty picture list, which also replaces pictures stored earlier under the same
// name.
void registerIcon(int id, const std::string& name) { registerIcon(id, name, {}); }

void registerIcon(int id, const std::string& name, std::vector<IconPicture> pictures) {
    std::lock_guard lock(state().mutex);
    state().iconResources[id] = name;
    // Pictures hang on the name, not the id, so two ids with one name share whatever was
    // registered last.
    state().iconPictures[name] = std::move(pictures);
}

std::string iconName(HICON icon) {
    for (const auto& s : kSystemIcons)
        if (systemIcon(s.id) == icon) return s.name;
    std::lock_guard lock(state().mutex);
    auto it = state().icons.find(icon);
    return it == state().icons.end() ? std::string() : it->second;
}

std::vector<IconPicture> iconPictures(HICON icon) {
    // Called before the lock is taken, because iconName locks the same mutex itself.
    std::string name = iconName(icon);
    std::lock_guard lock(state().mutex);
    auto it = state().iconPictures.find(name);
    return it == state().iconPictures.end() ? std::vector<IconPicture>{} : it->second;
}

std::optional<LOGFONTA> fontInfo(HFONT font) {
    std::lock_guard lock(state().mutex);
    auto it = state().fonts.find(font);
    if (it == state().fonts.end()) return std::nullopt;
    return it->second.info;
}

COLORREF textColor(HWND control) {
    HWND parent = GetParent(control);
    // Without a parent there is nobody to ask, so the default text colour applies.
    if (!parent) return sysColor(COLOR_WINDOWTEXT);
    char cls[64] = {};
    {
        std::lock_guard lock(state().mutex);
        if (Window* w = find(control)) std::strncpy(cls, w->className.c_str(), sizeof cls - 1);
    }
    UINT msg = WM_CTLCOLORSTATIC;
    if (std::strcmp(cls, "EDIT") == 0) msg = WM_CTLCOLOREDIT;
    if (std::strcmp(cls, "BUTTON") == 0) {
        // Check boxes and group boxes are drawn like statics; push buttons ask with their own message.
        DWORD kind = static_cast<DWORD>(GetWindowLongA(control, GWL_STYLE)) & BS_TYPEMASK;
        if (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON) msg = WM_CTLCOLORBTN;
    }
    HDC dc;
    {
        std::lock_guard lock(state().mutex);
        // A handle that exists only for this question. It starts with the default colour, which
        // stays if the parent sets none.
        dc = reinterpret_cast<HDC>(newHandle());
        state().dcText[dc] = sysColor(COLOR_WINDOWTEXT);
    }
    // Asked like a paint would: the parent's procedure runs on its own thread; a thread that does
    // not answer in time gives no colour.
    LRESULT ignored = 0;
    // The lock must be free here: the parent's handler calls SetTextColor, which takes it, perhaps
    // on another thread.
    bool answered = sendWithRealTimeout(parent, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control),
                                        kColourWaitMs, &ignored);
    std::lock_guard lock(state().mutex);
    // CLR_INVALID tells the caller that no answer came in time. The entry is removed in either
    // case, so a late SetTextColor finds nothing to change.
    COLORREF c = answered ? state().dcText[dc] : CLR_INVALID;
    state().dcText.erase(dc);
    return c;
}

} // namespace platform::ui

WIN32_API HFONT WINAPI CreateFontA(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight,
                                   DWORD bItalic, DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet,
                                   DWORD iOutPrecision, DWORD iClipPrecision, DWORD iQuality,
                                   DWORD iPitchAndFamily, LPCSTR face) try {
    LOGFONTA lf{};
    lf.lfHeight = cHeight;
    lf.lfWidth = cWidth;
    lf.lfEscapement = cEscapement;
    lf.lfOrientation = cOrientation;
    lf.lfWeight = cWeight;
    lf.lfItalic = static_cast<BYTE>(bItalic);
    lf.lfUnderline = static_cast<BYTE>(bUnderline);
    lf.lfStrikeOut = static_cast<BYTE>(bStrikeOut);
    lf.lfCharSet = static_cast<BYTE>(iCharSet);
    lf.lfOutPrecision = static_cast<BYTE>(iOutPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(iClipPrecision);
    lf.lfQuality = static_cast<BYTE>(iQuality);
    lf.lfPitchAndFamily = static_cast<BYTE>(iPitchAndFamily);
    // Longer face names are cut to 31 characters; the zeroed structure supplies the terminator
    // that strncpy then leaves out.
    if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return makeFont(lf);
}
WIN32_CATCH(nullptr)

WIN32_API HFONT WINAPI CreateFontIndirectA(const LOGFONTA* lf) try { return lf ? makeFont(*lf) : nullptr; }
WIN32_CATCH(nullptr)

WIN32_API int WINAPI GetObjectA(HGDIOBJ h, int c, LPVOID pv) try {
    auto info = fontInfo(static_cast<HFONT>(h));
    // Only fonts are known here; any other handle gives 0.
    if (!info) return 0;
    // A null buffer asks for the size needed.
    if (!pv) return sizeof(LOGFONTA);
    // A smaller buffer gets just the first part of the structure, and the return value says how
    // many bytes were copied.
    int n = c < static_cast<int>(sizeof(LOGFONTA)) ? c : static_cast<int>(sizeof(LOGFONTA));
    std::memcpy(pv, &*info, static_cast<size_t>(n));
    return n;
}
WIN32_CATCH(0)

WIN32_API BOOL WINAPI DeleteObject(HGDIOBJ h) try {
    std::lock_guard lock(state().mutex);
    // Only font handles are in this table, so a brush or stock handle returns FALSE and nothing
    // changes.
    return state().fonts.erase(static_cast<HFONT>(h)) ? TRUE : FALSE;
}
WIN32_CATCH(FALSE)

WIN32_API HGDIOBJ WINAPI GetStockObject(int i) try {
    if (i == DEFAULT_GUI_FONT) {
        // Made on the first request and shared by later ones, so the handle stays the same.
        static HFONT gui = CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
        return gui;
    }
    return stockBrush(i);
}
WIN32_CATCH(nullptr)

WIN32_API COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) try {
    std::lock_guard lock(state().mutex);
    auto it = state().dcText.find(hdc);
    // Valid only for a handle that textColor has open at the moment; any other gives the invalid
    // colour.
    if (it == state().dcText.end()) return 0xFFFFFFFFu;
    COLORREF old = it->second;
    it->second = color;
    return old;
}
WIN32_CATCH(CLR_INVALID)

WIN32_API COLORREF WINAPI GetTextColor(HDC hdc) try {
    std::lock_guard lock(state().mutex);
    auto it = state().dcText.find(hdc);
    return it == state().dcText.end() ? 0xFFFFFFFFu : it->second;
}
WIN32_CATCH(CLR_INVALID)

WIN32_API int WINAPI SetBkMode(HDC, int mode) try { return mode == TRANSPARENT ? OPAQUE : TRANSPARENT; }
WIN32_CATCH(0)
WIN32_API COLORREF WINAPI SetBkColor(HDC, COLORREF) try { return sysColor(COLOR_BTNFACE); }
WIN32_CATCH(CLR_INVALID)
WIN32_API DWORD WINAPI GetSysColor(int i) try { return sysColor(i); }
WIN32_CATCH(0)
WIN32_API HBRUSH WINAPI GetSysColorBrush(int i) try {
    return reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(0x7D000000u + i));
}
WIN32_CATCH(nullptr)

WIN32_API HICON WINAPI LoadIconA(HINSTANCE, LPCSTR name) try {
    // Icons are found by integer id only, so a text name fails like an unknown id.
    if (!name || !IS_INTRESOURCE(name)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    int id = static_cast<int>(reinterpret_cast<std::uintptr_t>(name));
    for (const auto& s : kSystemIcons)
        if (s.id == id) return systemIcon(id);
    std::unique_lock lock(state().mutex);
    auto& st = state();
    auto it = st.iconResources.find(id);
    if (it == st.iconResources.end()) {
        // Released first, so the error is set outside the lock.
        lock.unlock();
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // One handle per resource, as a shared icon of the platform.
    for (auto& [h, n] : st.icons)
        if (n == it->second) return h;
    // Reached only on the first load of a name; later loads find the entry in the loop above.
    auto h = reinterpret_cast<HICON>(newHandle());
    st.icons[h] = it->second;
    return h;
}
WIN32_CATCH(nullptr)

WIN32_API BOOL WINAPI DestroyIcon(HICON) try { return TRUE; }
WIN32_CATCH(FALSE)
