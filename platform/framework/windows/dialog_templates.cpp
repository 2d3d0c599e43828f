/*
 * Turns dialog templates held as plain data into the packed WORD stream the Windows dialog manager
 * reads, and opens modeless or modal dialogs from it. Templates registered by number sit in one
 * mutex-guarded map shared by the registration, lookup and by-number functions. The by-number
 * functions copy a template out under the lock, then serialise the copy and call the platform with
 * the lock released. A number has to be registered before a dialog is opened by it.
 */
#include "dialog_templates.h"

#include <cctype>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace framework::windows {
namespace {

// The predefined classes a template names by atom rather than by text.
WORD atomOf(const std::string& className) {
    // Window class names ignore case, so "Button" and "BUTTON" both give 0x0080. Zero means no
    // atom, and the caller writes the name as text.
    std::string c;
    for (char ch : className) c += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (c == "BUTTON") return 0x0080;
    if (c == "EDIT") return 0x0081;
    if (c == "STATIC") return 0x0082;
    if (c == "LISTBOX") return 0x0083;
    if (c == "SCROLLBAR") return 0x0084;
    if (c == "COMBOBOX") return 0x0085;
    return 0;
}

// Low word first, as a little-endian DWORD lies in memory: 0x00C80040 becomes 0x0040, 0x00C8.
void putDword(std::vector<WORD>& out, DWORD v) {
    out.push_back(LOWORD(v));
    out.push_back(HIWORD(v));
}

void putText(std::vector<WORD>& out, const std::string& text) {
    if (!text.empty()) {
        // The first call only measures. With an explicit length no terminator is counted, so one
        // is appended below; empty text skips the conversion, which rejects a zero length, and
        // becomes a single 0.
        int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(n), L'\0');
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
        for (wchar_t ch : wide) out.push_back(static_cast<WORD>(ch));
    }
    out.push_back(0);
}

void putRect(std::vector<WORD>& out, int x, int y, int cx, int cy) {
    // Template coordinates are signed 16-bit values, so -1 is stored as 0xFFFF.
    for (int v : {x, y, cx, cy}) out.push_back(static_cast<WORD>(static_cast<short>(v)));
}

struct Registry {
    std::mutex mutex;
    std::map<int, platform::ui::DialogTemplate> templates;
};

Registry& registry() {
    static Registry* r = new Registry; // libraries register at load time and use them until exit
    return *r;
}

// Returns a copy so the lock ends here. Holding it through a modal dialog would block every other
// registration and lookup until that dialog closed.
std::optional<platform::ui::DialogTemplate> registered(int id) {
    std::lock_guard lock(registry().mutex);
    auto it = registry().templates.find(id);
    if (it == registry().templates.end()) return std::nullopt;
    return it->second;
}

} // namespace

std::vector<WORD> dialogTemplateBytes(const platform::ui::DialogTemplate& t) {
    std::vector<WORD> out;
    DWORD style = t.style | (t.fontName.empty() ? 0 : DS_SETFONT);
    putDword(out, style);
    putDword(out, t.exStyle);
    out.push_back(static_cast<WORD>(t.controls.size()));
    putRect(out, t.x, t.y, t.cx, t.cy);
    out.push_back(0); // no menu
    out.push_back(0); // the dialog class
    putText(out, t.caption);
    // Tests the combined style, not the font name: the dialog manager expects these fields
    // whenever DS_SETFONT is set, even if the template's own style brought the flag.
    if (style & DS_SETFONT) {
        out.push_back(static_cast<WORD>(t.fontSize));
        putText(out, t.fontName);
    }
    for (const platform::ui::ControlTemplate& c : t.controls) {
        // Without a font the header takes 11 words plus the caption: "Error" adds 6, making 17, so
        // one zero pads it to 18.
        if (out.size() % 2) out.push_back(0); // each item starts on a DWORD
        putDword(out, c.style | WS_CHILD);
        putDword(out, c.exStyle);
        putRect(out, c.x, c.y, c.cx, c.cy);
        out.push_back(static_cast<WORD>(c.id));
        // 0xFFFF announces an atom in place of a string, so "STATIC" becomes 0xFFFF, 0x0082.
        if (WORD atom = atomOf(c.className)) {
            out.push_back(0xFFFF);
            out.push_back(atom);
        } else {
            putText(out, c.className);
        }
        putText(out, c.text);
        out.push_back(0); // no creation data
    }
    return out;
}

HWND createDialog(const platform::ui::DialogTemplate& tmpl, HWND parent, DLGPROC proc, LPARAM param) {
    std::vector<WORD> bytes = dialogTemplateBytes(tmpl);
    return CreateDialogIndirectParamA(GetModuleHandleA(nullptr), reinterpret_cast<LPCDLGTEMPLATEA>(bytes.data()),
                                      parent, proc, param);
}

INT_PTR dialogBox(const platform::ui::DialogTemplate& tmpl, HWND parent, DLGPROC proc, LPARAM param) {
    // The buffer outlives the whole modal loop, since the call returns only when the dialog has
    // ended.
    std::vector<WORD> bytes = dialogTemplateBytes(tmpl);
    return DialogBoxIndirectParamA(GetModuleHandleA(nullptr), reinterpret_cast<LPCDLGTEMPLATEA>(bytes.data()),
                                   parent, proc, param);
}

HWND createRegisteredDialog(int id, HWND parent, DLGPROC proc, LPARAM param) {
    std::optional<platform::ui::DialogTemplate> t = registered(id);
    if (!t) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return createDialog(*t, parent, proc, param);
}

INT_PTR registeredDialogBox(int id, HWND parent, DLGPROC proc, LPARAM param) {
    std::optional<platform::ui::DialogTemplate> t = registered(id);
    if (!t) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        // The same value DialogBoxIndirectParamA gives on failure, so callers need one check for
        // both.
        return -1;
    }
    return dialogBox(*t, parent, proc, param);
}

} // namespace framework::windows

namespace platform::ui {

// The registry is the framework DLL's own: the libraries that register their templates at load time
// and the framework's dialogs that find them share it through the DLL's exports.
__declspec(dllexport) void registerDialogTemplate(DialogTemplate tmpl) {
    std::lock_guard lock(framework::windows::registry().mutex);
    int id = tmpl.id;
    framework::windows::registry().templates[id] = std::move(tmpl);
}

// The pointer refers to the stored template, not a copy. Adding other numbers leaves it valid
// because map nodes do not move; registering the same number again changes what it points to.
__declspec(dllexport) const DialogTemplate* findDialogTemplate(int id) {
    std::lock_guard lock(framework::windows::registry().mutex);
    auto it = framework::windows::registry().templates.find(id);
    return it == framework::windows::registry().templates.end() ? nullptr : &it->second;
}

HWND createDialogIndirect(const DialogTemplate& tmpl, HWND parent, DLGPROC proc, LPARAM param) {
    return framework::windows::createDialog(tmpl, parent, proc, param);
}

} // namespace platform::ui
