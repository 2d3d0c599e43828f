// The framework's dialog templates on Windows: the templates registered as data become the
// platform's in-memory dialog templates, for CreateDialogIndirectParamA and DialogBoxIndirectParamA.
#pragma once

#include "platform/ui.h"

#include <windows.h>

#include <vector>

namespace framework::windows {

// DLGTEMPLATE with its DLGITEMTEMPLATEs, DWORD-aligned as the platform reads them. Texts are ANSI
// and become UTF-16; the font is set when the template names one; controls get WS_CHILD.
std::vector<WORD> dialogTemplateBytes(const platform::ui::DialogTemplate& tmpl);

// A modeless dialog from the template, owned by `parent` (may be null).
HWND createDialog(const platform::ui::DialogTemplate& tmpl, HWND parent, DLGPROC proc, LPARAM param);
// A modal dialog: the platform's own loop runs until EndDialog, whose result is returned.
INT_PTR dialogBox(const platform::ui::DialogTemplate& tmpl, HWND parent, DLGPROC proc, LPARAM param);

// CreateDialogParamA and DialogBoxParamA for the templates registered under a resource number
// (platform::ui::registerDialogTemplate): null or -1 with ERROR_RESOURCE_NAME_NOT_FOUND for a
// number nobody registered.
HWND createRegisteredDialog(int id, HWND parent, DLGPROC proc, LPARAM param);
INT_PTR registeredDialogBox(int id, HWND parent, DLGPROC proc, LPARAM param);

} // namespace framework::windows
