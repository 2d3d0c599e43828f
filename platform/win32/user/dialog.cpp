// The dialog manager: dialogs from templates, the modal loop, Enter/Escape/Tab and the default procedure.
#include "model.h"

#include "platform/guard.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

using namespace platform::ui;
using namespace platform::ui::detail;

namespace platform::ui::detail {
// Builds dialogs from registered templates, runs them modally and turns Enter, Escape, Tab and
// mnemonics into commands and focus moves. A modal box goes from template to createDialogIndirect
// to runModalLoop, which passes each message through preTranslate and IsDialogMessageA and
// destroys the window once EndDialog has marked it. DefDlgProcA offers a message to the dialog's
// own procedure first and then falls back to the defaults. The window table is shared and guarded
// by state().mutex, which is let go before a message is sent or a dialog procedure runs, since
// those handlers look windows up themselves.
HWND createWindow(DWORD exStyle, LPCSTR className, LPCSTR text, DWORD style, int x, int y, int cx, int cy,
                  HWND parent, HMENU menu, LPVOID param, DLGPROC dlgProc);
}

namespace {

thread_local int t_modalDepth = 0;

// Returns a snapshot, so callers can send messages to the children without holding the lock. An
// owned popup has the same parent field but no WS_CHILD, and is left out.
std::vector<HWND> childrenOf(HWND parent) {
    std::vector<HWND> out;
    std::lock_guard lock(state().mutex);
    for (HWND h : state().order)
        if (Window* w = find(h); w && w->parent == parent && (w->style & WS_CHILD)) out.push_back(h);
    return out;
}

// Every control of a dialog in creation order, descending into child dialogs (property pages).
void controlsOf(HWND dlg, std::vector<HWND>& out) {
    // The child dialog itself is never listed, only what it contains, so Tab order and id searches
    // see the pages and their frame as one flat list.
    for (HWND c : childrenOf(dlg)) {
        bool isDialog = false;
        {
            std::lock_guard lock(state().mutex);
            // A nested dialog needs WS_EX_CONTROLPARENT or DS_CONTROL to be opened up; without
            // either it counts as a single control.
            if (Window* w = find(c)) isDialog = w->dialog && (w->exStyle & WS_EX_CONTROLPARENT || w->style & DS_CONTROL);
        }
        if (isDialog) {
            DWORD style = static_cast<DWORD>(GetWindowLongA(c, GWL_STYLE));
            // A hidden or disabled page adds nothing, so controls on the property pages not in
            // front cannot be reached by Tab, mnemonic or findControl.
            if ((style & WS_VISIBLE) && !(style & WS_DISABLED)) controlsOf(c, out);
        } else {
            out.push_back(c);
        }
    }
}

// Looks at the control's own style bits only. A hidden page around it does not show here;
// controlsOf has already dropped such pages.
bool tabStop(HWND h) {
    DWORD style = static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE));
    return (style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

// Asks the control instead of comparing class names, so any window that answers with one of the
// two push button codes counts.
bool isPushButton(HWND h) {
    LRESULT code = SendMessageA(h, WM_GETDLGCODE, 0, 0);
    return (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
}

// A null target, as WM_NEXTDLGCTL gets in a dialog without tab stops, leaves the focus where it
// is.
void focusControl(HWND dlg, HWND ctl) {
    if (!ctl) return;
    SetFocus(ctl);
    // The dialog manager selects the whole text of an edit it moves to.
    if (SendMessageA(ctl, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageA(ctl, EM_SETSEL, 0, -1);
    (void)dlg;
}

// Climbs while the window is a WS_CHILD and accepts only a dialog that is not one itself. From an
// edit on a property page it therefore passes the page and returns the outer dialog, so keys work
// across the whole box. The result is null when the climb ends at an ordinary window.
HWND findDialogAncestor(HWND hwnd) {
    HWND top = nullptr;
    std::lock_guard lock(state().mutex);
    for (Window* w = find(hwnd); w; w = (w->style & WS_CHILD) ? find(w->parent) : nullptr)
        if (w->dialog && !(w->style & WS_CHILD)) top = w->hwnd;
    return top;
}

// A visible button that reports itself as the default wins over the stored id, which comes from
// the template or DM_SETDEFID. IDOK is the answer only when the window no longer exists.
int defaultId(HWND dlg) {
    std::vector<HWND> all;
    controlsOf(dlg, all);
    for (HWND c : all)
        if (IsWindowVisible(c) && (SendMessageA(c, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON)) return GetDlgCtrlID(c);
    std::lock_guard lock(state().mutex);
    Window* w = find(dlg);
    return w ? w->defId : IDOK;
}

// Searches child dialogs too, unlike GetDlgItem, which sees direct children only. With duplicate
// ids the first in creation order is returned.
HWND findControl(HWND dlg, int id) {
    std::vector<HWND> all;
    controlsOf(dlg, all);
    for (HWND c : all)
        if (GetDlgCtrlID(c) == id) return c;
    return nullptr;
}

// The control whose mnemonic is `ch`, as the dialog manager looks for it: from the control after the
// focus on, round the end, among the shown and enabled statics (but those that show "&" as it is),
// group boxes and buttons.
HWND mnemonicControl(HWND dlg, char ch) {
    std::vector<HWND> all;
    controlsOf(dlg, all);
    auto focus = std::find(all.begin(), all.end(), GetFocus());
    // With five controls and the focus on index 3, start is 4 and the visits go 4, 0, 1, 2, 3, so
    // the focused control comes last and repeated presses cycle through controls that share a
    // letter. A focus outside the dialog starts at 0.
    size_t start = focus == all.end() ? 0 : static_cast<size_t>(focus - all.begin()) + 1;
    // The cast keeps characters above 127 from reaching toupper as negative values, which it does
    // not accept.
    int want = std::toupper(static_cast<unsigned char>(ch));
    for (size_t k = 0; k < all.size(); ++k) {
        HWND c = all[(start + k) % all.size()];
        DWORD style = static_cast<DWORD>(GetWindowLongA(c, GWL_STYLE));
        if (!(style & WS_VISIBLE) || (style & WS_DISABLED)) continue;
        LRESULT code = SendMessageA(c, WM_GETDLGCODE, 0, 0);
        if (!(code & (DLGC_STATIC | DLGC_BUTTON))) continue;
        std::string text;
        bool prefix = true;
        {
            std::lock_guard lock(state().mutex);
            Window* w = find(c);
            // The control was queried without the lock and may have been destroyed meanwhile, so
            // it is looked up afresh.
            if (!w) continue;
            text = w->text;
            prefix = !(upper(w->className) == "STATIC" && (w->style & SS_NOPREFIX));
        }
        // Zero means no mnemonic, and the test below keeps it from matching a zero character.
        char m = prefix ? mnemonicOf(text) : 0;
        if (m && std::toupper(static_cast<unsigned char>(m)) == want) return c;
    }
    return nullptr;
}

// A mnemonic acts as the platform's dialog manager has it: a button is clicked (a check box toggled,
// a radio button chosen, a push button's owner told), a static or group box moves the focus to the
// next tab stop after it. False when no control of the dialog has it.
bool pressMnemonic(HWND dlg, char ch) {
    HWND c = mnemonicControl(dlg, ch);
    if (!c) return false;
    // The letter counts as used even if no tab stop follows the static, so the caller does not
    // pass the character on.
    if (SendMessageA(c, WM_GETDLGCODE, 0, 0) & DLGC_STATIC) {
        if (HWND next = GetNextDlgTabItem(dlg, c, FALSE))
            SendMessageA(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), TRUE);
    } else {
        SendMessageA(c, BM_CLICK, 0, 0);
    }
    return true;
}

// An id without a control is still sent, with a null lParam; that is how Escape reaches a dialog
// that has no Cancel button. The command goes to the dialog given, even if the control sits on a
// child page.
void pressCommand(HWND dlg, int id) {
    HWND ctl = findControl(dlg, id);
    if (ctl && !IsWindowEnabled(ctl)) return; // a disabled button is not pressed
    SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(ctl));
}

} // namespace

namespace platform::ui {

// Drops a marker and keeps the character after it: "&File" gives "File" and "R&&D" gives "R&D". An
// ampersand at the very end has nothing to mark and stays.
std::string withoutMnemonic(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

// The first single ampersand decides. In "R&&D &x" the doubled pair is stepped over as a literal
// and the result is 'x'. A trailing ampersand is never examined, so it yields 0.
char mnemonicOf(const std::string& text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] != '&') return text[i + 1];
        ++i;
    }
    return 0;
}

SIZE Backend::textExtent(const LOGFONTA& font, const std::string& text) const {
    int pixels = font.lfHeight < 0 ? -font.lfHeight : font.lfHeight > 0 ? font.lfHeight * 4 / 5 : 11;
    return SIZE{static_cast<LONG>(text.size()) * 6 * pixels / 11, MulDiv(pixels, 13, 11)};
}

SIZE dialogBaseUnits(const std::string& fontName, int fontSize) {
    LOGFONTA lf{};
    // Points become pixels at 96 dpi: 8 points give 10.67, rounded to 11, and the minus sign marks
    // it as character height.
    lf.lfHeight = -MulDiv(fontSize, 96, 72);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    std::strncpy(lf.lfFaceName, fontName.c_str(), LF_FACESIZE - 1);
    Backend& b = backend();
    // Measured once per backend and font: every dialog and every conversion asks.
    static std::mutex mutex;
    // The backend's name is part of the key because two backends may measure the same font
    // differently.
    static std::map<std::tuple<std::string, std::string, int>, SIZE> cache;
    auto key = std::tuple{b.name(), fontName, fontSize};
    {
        std::lock_guard lock(mutex);
        if (auto it = cache.find(key); it != cache.end()) return it->second;
    }
    // Measured without the lock, so two threads may both measure a new font; the later one just
    // overwrites the entry. Over the 52 letters a width of 312 gives a base of 6, while 313
    // already gives 7. The lower bound of 1 keeps later conversions from collapsing to zero.
    SIZE extent = b.textExtent(lf, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The platform rounds the average width; the face drawn here stands in for the one the
    // templates were laid out for, so a face wider on average than its base unit takes the next
    // one up and its dialogs grow with it instead of cutting their texts. For the face they were
    // made with (and for any face whose average is a whole number) this is the platform's value.
    SIZE base{std::max<LONG>(1, (extent.cx + 51) / 52), std::max<LONG>(1, extent.cy)};
    std::lock_guard lock(mutex);
    cache[key] = base;
    return base;
}

// A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
// height: with a base width of 6, 50 units are 75 pixels.
int unitsToPixelsX(int units) { return MulDiv(units, dialogBaseUnits().cx, 4); }
int unitsToPixelsY(int units) { return MulDiv(units, dialogBaseUnits().cy, 8); }

// Registering an id a second time replaces the earlier template.
void registerDialogTemplate(DialogTemplate tmpl) {
    std::lock_guard lock(state().mutex);
    int id = tmpl.id;
    state().templates[id] = std::move(tmpl);
}

// The pointer refers to the stored entry, not to a copy. The callers here copy the template before
// any dialog code runs.
const DialogTemplate* findDialogTemplate(int id) {
    std::lock_guard lock(state().mutex);
    auto it = state().templates.find(id);
    return it == state().templates.end() ? nullptr : &it->second;
}

// The order matters: the frame is created hidden, then the font and controls, then WM_INITDIALOG
// runs, then the focus is set, and only then is the window shown. The procedure thus finds all its
// controls, and the user never sees a half-built dialog. Returns null if the window could not be
// made or was destroyed during initialisation.
HWND createDialogIndirect(const DialogTemplate& t, HWND parent, DLGPROC proc, LPARAM param) {
    SIZE base = dialogBaseUnits(t.fontName, t.fontSize);
    auto px = [&](int units) { return MulDiv(units, base.cx, 4); };
    auto py = [&](int units) { return MulDiv(units, base.cy, 8); };
    // The template gives the size of the client area; AdjustWindowRectEx enlarges it by the frame
    // and caption the styles call for.
    RECT rc{0, 0, px(t.cx), py(t.cy)};
    DWORD style = t.style;
    DWORD ex = t.exStyle;
    if (style & DS_MODALFRAME) ex |= WS_EX_DLGMODALFRAME;
    if (style & DS_CONTROL) ex |= WS_EX_CONTROLPARENT;
    if (style & DS_SYSMODAL) ex |= WS_EX_TOPMOST;
    AdjustWindowRectEx(&rc, style, FALSE, ex);
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    int x = px(t.x), y = py(t.y);
    // A child's position is already relative to its parent. A top-level dialog needs screen
    // coordinates, so the template position is offset by the parent's client origin, or ignored
    // altogether with DS_CENTER.
    if (!(style & WS_CHILD)) {
        if (style & DS_CENTER) {
            FrameMetrics m = metrics();
            x = (m.screenWidth - w) / 2;
            y = (m.screenHeight - h) / 2;
        } else if (parent) {
            POINT o{0, 0};
            ClientToScreen(parent, &o);
            x += o.x;
            y += o.y;
        }
    }
    HWND dlg = createWindow(ex, "#32770", t.caption.c_str(), style & ~WS_VISIBLE, x, y, w, h, parent, nullptr,
                            nullptr, proc);
    if (!dlg) return nullptr;
    HFONT font = CreateFontA(-MulDiv(t.fontSize, 96, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                             t.fontName.c_str());
    {
        std::lock_guard lock(state().mutex);
        if (Window* d = find(dlg)) {
            // ownedFont marks the font for deletion in WM_NCDESTROY. The base units are kept so
            // that MapDialogRect converts with the same values as this layout.
            d->ownedFont = font;
            d->font = font;
            d->baseUnits = base;
        }
    }
    for (const ControlTemplate& c : t.controls) {
        // The platform's dialog template holds an id in a WORD: IDC_STATIC (-1) reads back as 65535.
        WORD id = static_cast<WORD>(c.id);
        HWND ctl = createWindow(c.exStyle, c.className.c_str(), c.text.c_str(), c.style | WS_CHILD, px(c.x), py(c.y),
                                px(c.cx), py(c.cy), dlg, reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)),
                                nullptr, nullptr);
        // A control that cannot be created is skipped, and the dialog comes up without it.
        if (!ctl) continue;
        SendMessageA(ctl, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        // The class has to be checked as well, because the same low style bits mean other things
        // elsewhere: value 1 is BS_DEFPUSHBUTTON on a button but ES_CENTER on an edit. If several
        // buttons carry the style, the last one sets defId.
        if ((c.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && upper(c.className) == "BUTTON") {
            std::lock_guard lock(state().mutex);
            if (Window* d = find(dlg)) d->defId = id;
        }
    }
    SendMessageA(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    HWND first = GetNextDlgTabItem(dlg, nullptr, FALSE);
    // Called directly, since the return value has a meaning of its own here: nonzero asks for the
    // default focus, zero says the procedure has set the focus itself. Without a procedure the
    // default applies.
    LRESULT focusDefault = proc ? proc(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) : TRUE;
    // The procedure may have destroyed the dialog, in which case the handle must not be used
    // further.
    if (!IsWindow(dlg)) return nullptr;
    if (focusDefault) {
        // Looked up again because WM_INITDIALOG may have hidden, disabled or added controls since
        // the first search.
        first = GetNextDlgTabItem(dlg, nullptr, FALSE);
        if (first) focusControl(dlg, first);
    }
    if (style & WS_VISIBLE) ShowWindow(dlg, SW_SHOWNORMAL);
    return dlg;
}

// Runs until the dialog is marked ended, is destroyed or the thread gets a quit message. It takes
// over the dialog and destroys it before returning.
INT_PTR runModalLoop(HWND dlg) {
    HWND owner = GetParent(dlg);
    // Remembered so that an owner which was already disabled, for example by an outer box, is not
    // enabled when this one closes.
    bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled) EnableWindow(owner, FALSE);
    bool ended = false;
    {
        std::lock_guard lock(state().mutex);
        Window* w = find(dlg);
        // EndDialog may have been called during WM_INITDIALOG; such a dialog is never shown.
        ended = !w || w->ended;
    }
    if (!ended && !IsWindowVisible(dlg)) ShowWindow(dlg, SW_SHOWNORMAL);
    ++t_modalDepth;
    // Stays the result if the window vanishes without EndDialog or the loop ends on a quit
    // message.
    INT_PTR result = IDCANCEL;
    MSG msg{};
    for (;;) {
        {
            // Tested before each wait, so a dialog that ended during initialisation or in the last
            // message does not block in GetMessageA.
            std::lock_guard lock(state().mutex);
            Window* w = find(dlg);
            if (!w) break;
            if (w->ended) {
                result = w->endResult;
                break;
            }
        }
        // No window filter: the thread's other windows keep getting their messages while the box
        // is up.
        if (!GetMessageA(&msg, nullptr, 0, 0)) {
            // The quit message ends the box and goes on to the loop outside.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (!preTranslate(msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    --t_modalDepth;
    // Enabled before the dialog is destroyed, so that there is a window able to take the
    // activation when the box goes.
    if (ownerWasEnabled && IsWindow(owner)) EnableWindow(owner, TRUE);
    // EndDialog only hides and marks the window; this is where it is really destroyed.
    if (IsWindow(dlg)) DestroyWindow(dlg);
    if (owner && IsWindow(owner)) {
        // The owner becomes active again, with the focus where it had it before the box.
        SetActiveWindow(owner);
        // The control focused last may be gone by now, and then the owner itself gets the focus.
        // An owner that is not shown gets none.
        HWND back = nullptr;
        {
            std::lock_guard lock(state().mutex);
            Window* o = find(owner);
            if (o && shown(*o)) back = o->lastFocus && find(o->lastFocus) ? o->lastFocus : owner;
        }
        if (back) SetFocus(back);
    }
    return result;
}

// Swaps the hook of the calling thread's queue and hands back the previous one, so a caller can
// put it back later.
PreTranslateHook setPreTranslateHook(PreTranslateHook hook) {
    std::lock_guard lock(state().mutex);
    auto q = currentQueue();
    std::swap(q->hook, hook);
    return hook;
}

// The hook is copied out under the lock and called after its release. True means the message has
// been dealt with and must not be dispatched again.
bool preTranslate(MSG& msg) {
    PreTranslateHook hook;
    {
        std::lock_guard lock(state().mutex);
        hook = currentQueue()->hook;
    }
    // A thread with a hook (the framework) runs the dialog manager itself, from its dialogs' own
    // pre-translation, so that a dialog can keep a key from it.
    if (hook) return hook(msg);
    // Thread messages have no window, such as the WM_NULL that EndDialog posts, and belong to no
    // dialog.
    if (!msg.hwnd) return false;
    HWND dlg = findDialogAncestor(msg.hwnd);
    return dlg && IsDialogMessageA(dlg, &msg);
}

} // namespace platform::ui

WIN32_API HWND WINAPI CreateDialogParamA(HINSTANCE, LPCSTR name, HWND parent, DLGPROC proc,
                                         LPARAM param) try {
    // A name is either an integer resource or decimal text: "101" and MAKEINTRESOURCE(101) find
    // the same template. Null and text without leading digits become id 0.
    int id = IS_INTRESOURCE(name) ? static_cast<int>(reinterpret_cast<std::uintptr_t>(name)) : std::atoi(name ? name : "");
    const DialogTemplate* t = findDialogTemplate(id);
    if (!t) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // The dialog is built from a copy, so a procedure that registers the same id again does not
    // change the template in use.
    DialogTemplate copy = *t;
    return createDialogIndirect(copy, parent, proc, param);
}
WIN32_CATCH(nullptr)

WIN32_API INT_PTR WINAPI DialogBoxParamA(HINSTANCE inst, LPCSTR name, HWND parent, DLGPROC proc,
                                         LPARAM param) try {
    int id = IS_INTRESOURCE(name) ? static_cast<int>(reinterpret_cast<std::uintptr_t>(name)) : std::atoi(name ? name : "");
    const DialogTemplate* t = findDialogTemplate(id);
    if (!t) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    DialogTemplate copy = *t;
    copy.style &= ~WS_VISIBLE; // shown by the loop, after initialisation
    HWND dlg = createDialogIndirect(copy, parent, proc, param);
    (void)inst;
    // This covers a dialog destroyed in its own WM_INITDIALOG too; the caller gets the same -1 as
    // for a failed creation.
    if (!dlg) return -1;
    return runModalLoop(dlg);
}
WIN32_CATCH(-1)

WIN32_API BOOL WINAPI EndDialog(HWND hDlg, INT_PTR result) try {
    DWORD thread;
    {
        std::lock_guard lock(state().mutex);
        Window* w = find(hDlg);
        if (!w || !w->dialog) return FALSE;
        // Only marks the dialog, so the procedure that called this can finish with a valid window.
        // A modeless dialog is merely hidden and has to be destroyed by its creator.
        w->ended = true;
        w->endResult = result;
        // The caller may be on another thread, so the wake-up goes to the thread that owns the
        // dialog.
        thread = w->thread;
    }
    ShowWindow(hDlg, SW_HIDE);
    // Wakes a modal loop that waits for messages.
    PostThreadMessageA(thread, WM_NULL, 0, 0);
    return TRUE;
}
WIN32_CATCH(FALSE)

WIN32_API LRESULT WINAPI DefDlgProcA(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) try {
    DLGPROC proc = nullptr;
    {
        std::lock_guard lock(state().mutex);
        Window* w = find(hDlg);
        if (!w) return 0;
        // Copied out so that the procedure can run without the lock.
        proc = w->dlgProc;
        w->dlgResult = 0;
    }
    if (proc) {
        INT_PTR r = proc(hDlg, msg, wParam, lParam);
        // The procedure may have destroyed the window, so nothing of it is read after this point.
        if (!IsWindow(hDlg)) return r;
        // For colour messages and WM_INITDIALOG the procedure's return value is the answer itself.
        // For other messages nonzero only means "handled" and the answer is taken from
        // DWLP_MSGRESULT; zero goes on to the defaults below.
        bool direct = (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC) || msg == WM_INITDIALOG;
        if (r) return direct ? r : GetWindowLongPtrA(hDlg, DWLP_MSGRESULT);
    }
    switch (msg) {
    case WM_CLOSE: {
        // Closing acts as a press of Cancel: the procedure decides what happens, and a disabled
        // Cancel button blocks it. A dialog without such a button still gets the command.
        HWND cancel = findControl(hDlg, IDCANCEL);
        if (cancel && !IsWindowEnabled(cancel)) return 0;
        SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
        return 0;
    }
    case WM_NEXTDLGCTL: {
        HWND to;
        // The message has two forms. With a nonzero low word in lParam, wParam is the control to
        // go to; otherwise wParam chooses the direction, nonzero meaning backwards.
        if (LOWORD(lParam)) to = reinterpret_cast<HWND>(wParam);
        else to = GetNextDlgTabItem(hDlg, GetFocus(), wParam != 0);
        focusControl(hDlg, to);
        return 0;
    }
    // The id sits in the low word, which the Enter handling takes out again with LOWORD.
    case DM_GETDEFID: return MAKELONG(static_cast<WORD>(defaultId(hDlg)), DC_HASDEFID);
    case DM_SETDEFID: {
        std::lock_guard lock(state().mutex);
        if (Window* w = find(hDlg)) w->defId = static_cast<int>(wParam);
        return TRUE;
    }
    case WM_NCDESTROY: {
        HFONT font = nullptr;
        {
            std::lock_guard lock(state().mutex);
            if (Window* w = find(hDlg)) font = w->ownedFont;
        }
        if (font) DeleteObject(font);
        return 0;
    }
    default: return DefWindowProcA(hDlg, msg, wParam, lParam);
    }
}
WIN32_CATCH(0)

WIN32_API BOOL WINAPI IsDialogMessageA(HWND hDlg, LPMSG m) try {
    // FALSE leaves the message to the caller. After TRUE it has been consumed or dispatched here,
    // and dispatching it again would deliver it twice.
    if (!m || !hDlg || (m->hwnd != hDlg && !IsChild(hDlg, m->hwnd))) return FALSE;
    if (m->message == WM_KEYDOWN) {
        LRESULT code = SendMessageA(m->hwnd, WM_GETDLGCODE, m->wParam, reinterpret_cast<LPARAM>(m));
        // A control that wants all keys gets Enter, Escape and Tab as ordinary input through the
        // dispatch at the end.
        if (!(code & DLGC_WANTALLKEYS)) {
            switch (m->wParam) {
            case VK_RETURN: {
                // A focused push button takes Enter before the default button does. From any other
                // control the id from DM_GETDEFID is pressed.
                HWND focus = GetFocus();
                if (focus && (focus == hDlg || IsChild(hDlg, focus)) && isPushButton(focus) && IsWindowVisible(focus))
                    pressCommand(hDlg, GetDlgCtrlID(focus));
                else
                    pressCommand(hDlg, LOWORD(SendMessageA(hDlg, DM_GETDEFID, 0, 0)));
                return TRUE;
            }
            case VK_ESCAPE: pressCommand(hDlg, IDCANCEL); return TRUE;
            case VK_TAB:
                if (!(code & DLGC_WANTTAB)) {
                    // A negative key state means Shift is held, which reverses the direction. Tab
                    // is consumed even if there is nowhere to go.
                    HWND next = GetNextDlgTabItem(hDlg, GetFocus(), GetKeyState(VK_SHIFT) < 0);
                    if (next) SendMessageA(hDlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), TRUE);
                    return TRUE;
                }
                break;
            default: break;
            }
        }
    }
    // Alt+letter is a mnemonic wherever the focus is; the plain letter too where the focused control
    // takes no characters (a button, a check box).
    if (m->message == WM_SYSCHAR && pressMnemonic(hDlg, static_cast<char>(m->wParam))) return TRUE;
    if (m->message == WM_CHAR) {
        LRESULT code = SendMessageA(m->hwnd, WM_GETDLGCODE, m->wParam, reinterpret_cast<LPARAM>(m));
        if (!(code & (DLGC_WANTCHARS | DLGC_WANTMESSAGE)) &&
            pressMnemonic(hDlg, static_cast<char>(m->wParam)))
            return TRUE;
    }
    // Translating a key here posts the WM_CHAR or WM_SYSCHAR that comes back through this function
    // and is then tried as a mnemonic.
    TranslateMessage(m);
    DispatchMessageA(m);
    return TRUE;
}
WIN32_CATCH(FALSE)

WIN32_API HWND WINAPI GetDlgItem(HWND hDlg, int id) try {
    std::lock_guard lock(state().mutex);
    for (HWND h : state().order)
        if (Window* w = find(h); w && w->parent == hDlg && (w->style & WS_CHILD) && w->id == id) return h;
    return nullptr;
}
WIN32_CATCH(nullptr)

WIN32_API int WINAPI GetDlgCtrlID(HWND hWnd) try {
    std::lock_guard lock(state().mutex);
    Window* w = find(hWnd);
    return w ? w->id : 0;
}
WIN32_CATCH(0)

WIN32_API LRESULT WINAPI SendDlgItemMessageA(HWND hDlg, int id, UINT msg, WPARAM w, LPARAM l) try {
    HWND c = GetDlgItem(hDlg, id);
    return c ? SendMessageA(c, msg, w, l) : 0;
}
WIN32_CATCH(0)

WIN32_API BOOL WINAPI SetDlgItemTextA(HWND hDlg, int id, LPCSTR text) try {
    HWND c = GetDlgItem(hDlg, id);
    return c ? SetWindowTextA(c, text) : FALSE;
}
WIN32_CATCH(FALSE)

WIN32_API UINT WINAPI GetDlgItemTextA(HWND hDlg, int id, LPSTR buffer, int size) try {
    HWND c = GetDlgItem(hDlg, id);
    if (!c) {
        // A missing control leaves an empty string, so the caller does not read old buffer
        // content.
        if (buffer && size > 0) buffer[0] = '\0';
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(c, buffer, size));
}
WIN32_CATCH(0)

WIN32_API BOOL WINAPI SetDlgItemInt(HWND hDlg, int id, UINT value, BOOL isSigned) try {
    // The same 32 bits are written either way: 0xFFFFFFFF becomes "-1" signed and "4294967295"
    // unsigned.
    std::string s = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    return SetDlgItemTextA(hDlg, id, s.c_str());
}
WIN32_CATCH(FALSE)

WIN32_API UINT WINAPI GetDlgItemInt(HWND hDlg, int id, BOOL* ok, BOOL isSigned) try {
    char text[64] = {};
    GetDlgItemTextA(hDlg, id, text, sizeof text);
    char* p = text;
    while (*p == ' ') ++p;
    char* end = nullptr;
    long long v = isSigned ? std::strtoll(p, &end, 10) : static_cast<long long>(std::strtoull(p, &end, 10));
    while (end && *end == ' ') ++end;
    // The whole text must be a number, apart from spaces around it: " 42 " gives 42, "12a" and an
    // empty text fail. The minus sign is tested separately because strtoull accepts it and wraps
    // the value round. An unsigned overflow turns negative in the cast and fails the range check.
    bool good = end != p && end && *end == '\0' && (isSigned || *p != '-') &&
                (isSigned ? (v >= INT32_MIN && v <= INT32_MAX) : (v >= 0 && v <= static_cast<long long>(UINT32_MAX)));
    if (ok) *ok = good;
    // A failure and a genuine 0 look alike, so only *ok tells them apart. A negative result comes
    // back as its bit pattern.
    return good ? static_cast<UINT>(v) : 0;
}
WIN32_CATCH(0)

WIN32_API BOOL WINAPI CheckDlgButton(HWND hDlg, int id, UINT check) try {
    HWND c = GetDlgItem(hDlg, id);
    if (!c) return FALSE;
    SendMessageA(c, BM_SETCHECK, check, 0);
    return TRUE;
}
WIN32_CATCH(FALSE)

WIN32_API UINT WINAPI IsDlgButtonChecked(HWND hDlg, int id) try {
    HWND c = GetDlgItem(hDlg, id);
    // A missing control reads the same as an unchecked one.
    return c ? static_cast<UINT>(SendMessageA(c, BM_GETCHECK, 0, 0)) : 0;
}
WIN32_CATCH(0)

WIN32_API HWND WINAPI GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL previous) try {
    std::vector<HWND> all;
    controlsOf(hDlg, all);
    std::vector<HWND> stops;
    for (HWND c : all)
        if (tabStop(c)) stops.push_back(c);
    if (stops.empty()) return nullptr;
    auto it = std::find(stops.begin(), stops.end(), hCtl);
    if (it == stops.end()) {
        // From a control that is no tab stop (a static), the search starts where it stands.
        auto at = std::find(all.begin(), all.end(), hCtl);
        // A null or foreign control starts from the outside: the first stop going forwards, the
        // last going backwards.
        if (at == all.end()) return previous ? stops.back() : stops.front();
        if (previous) {
            // A reverse iterator made from a position refers to the element before it, so the
            // search skips the control itself.
            for (auto c = std::make_reverse_iterator(at); c != all.rend(); ++c)
                if (tabStop(*c)) return *c;
            return stops.back();
        }
        for (auto c = std::next(at); c != all.end(); ++c)
            if (tabStop(*c)) return *c;
        return stops.front();
    }
    size_t i = static_cast<size_t>(it - stops.begin());
    size_t n = stops.size();
    // Wraps at both ends: of three stops, forwards from index 2 gives 0, and backwards from 0
    // gives (0 + 3 - 1) % 3 = 2. Adding n first keeps the unsigned index from going below zero. A
    // single stop returns itself.
    return stops[previous ? (i + n - 1) % n : (i + 1) % n];
}
WIN32_CATCH(nullptr)

WIN32_API BOOL WINAPI MapDialogRect(HWND dlg, LPRECT r) try {
    if (!r) return FALSE;
    // The dialog's own font decides; a window that is no dialog has the templates' font.
    SIZE base{};
    {
        std::lock_guard lock(state().mutex);
        if (Window* w = find(dlg); w && w->dialog) base = w->baseUnits;
    }
    if (base.cx <= 0 || base.cy <= 0) base = dialogBaseUnits();
    // With a base of 6 by 13, a left of 7 becomes 10.5, rounded to 11, and a top of 7 becomes
    // 11.375, also 11.
    r->left = MulDiv(r->left, base.cx, 4);
    r->right = MulDiv(r->right, base.cx, 4);
    r->top = MulDiv(r->top, base.cy, 8);
    r->bottom = MulDiv(r->bottom, base.cy, 8);
    return TRUE;
}
WIN32_CATCH(FALSE)

WIN32_API LONG WINAPI GetDialogBaseUnits(void) try {
    SIZE base = dialogBaseUnits();
    return MAKELONG(base.cx, base.cy);
}
WIN32_CATCH(0)
