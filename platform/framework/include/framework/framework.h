// The application framework: include this one header.
#pragma once

#include "framework/cstring.h"
#include "framework/wnd.h"
#include "framework/controls.h"
#include "framework/dialog.h"
#include "framework/ddx.h"
#include "framework/propsheet.h"
#include "framework/app.h"
#include "framework/socket.h"
#include "framework/file.h"
#include "framework/time.h"
