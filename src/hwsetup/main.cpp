// The one application object of hwsetup.
#include "app.h"

CSetupApp theApp;
