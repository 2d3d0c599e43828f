// The monitor's message boxes, all CZR_MdlMsgbox.
#pragma once

#include "hwctl.h"

// "Error Message" with two lines and one "OK".
void ShowErrorBox(const char* line1, const char* line2);
// Two lines with "OK" and "Cancel"; TRUE when "OK" was pressed.
BOOL AskOkCancel(CWnd* owner, const char* caption, const char* line1, const char* line2, int defaultButton);
