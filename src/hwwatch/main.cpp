// The monitor's application object; the framework's entry runs it.
#include "monitor_app.h"

CMonitorApp theApp;
