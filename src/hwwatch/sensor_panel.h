// Which control of each view shows which sensor field; 0 where an item has no such field.
#pragma once

#include "monitor_dlg.h"

struct PanelControls {
    int label;
    int status;
    int value;
    int upper;
    int lower;
};

const PanelControls& UserPanel(int item);
const PanelControls& AdminPanel(int item);
// The label text of a sensor: "+3.3V", "+5V", ..., "CPU".
const char* PanelLabel(int item);

// The kinds of sensor by EventNo.
inline bool IsVoltItem(int i) { return i >= 0 && i <= 5; }
inline bool IsFanItem(int i) { return i == 6 || i == 7; }
inline bool IsTempItem(int i) { return i == 8 || i == 9; }
