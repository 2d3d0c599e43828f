// Texts read back from the pixels of a window drawn by the Qt backend, for tests: what a person sees,
// compared with what the model holds.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace platform::qt {

// Whether the OCR engine (tesseract) is on PATH (and SM_OCR is not "off").
bool ocrAvailable();
// Every shown text of a top-level window (its controls, its pages' controls, its tabs) that the OCR
// engine reads otherwise than the model holds it, as "CLASS id: 'model' read 'screen'". A number
// ("10.21", "-11.96") must read exactly; a word may differ only in spaces and letter case, which
// the engine cannot tell at this size. Each control is read on its own, enlarged.
std::vector<std::string> unreadTexts(HWND topLevel);

} // namespace platform::qt
