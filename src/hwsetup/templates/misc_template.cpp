// Template 135: the Remote Reset page, and the registration of every resource of the program.
#include "templates/templates.h"

#include <framework/cstring.h>

using namespace setup_style;

namespace {

// The program's picture, the monitor with sliders, at the sizes of a caption, a tray and a dialog.
#include "../icons/settings_16.xpm"
#include "../icons/settings_22.xpm"
#include "../icons/settings_24.xpm"
#include "../icons/settings_32.xpm"

} // namespace

platform::ui::DialogTemplate MiscPageTemplate() {
    platform::ui::DialogTemplate t;
    t.id = 135;
    t.caption = "Remote Reset";
    t.style = kPage;
    t.cx = 230;
    t.cy = 65;
    t.controls = {
        {1046, "BUTTON", "Remote Reset", kGroup, 10, 10, 210, 35},
        {1045, "BUTTON", "Enable", kCheck, 20, 25, 50, 12},
    };
    return t;
}

void RegisterSetupResources() {
    for (const CZR_MonitorPageIds& ids : g_MonitorPageIds) platform::ui::registerDialogTemplate(MonitorPageTemplate(ids));
    platform::ui::registerDialogTemplate(WdtPageTemplate());
    platform::ui::registerDialogTemplate(MirrorPageTemplate());
    platform::ui::registerDialogTemplate(NetRasPageTemplate());
    platform::ui::registerDialogTemplate(MiscPageTemplate());
    // The sheet's caption until the title replaces it.
    AfxRegisterString(103, "System Monitor Property");
    platform::ui::registerIcon(128, "hwsetup", {settings_16, settings_22, settings_24, settings_32});
}
