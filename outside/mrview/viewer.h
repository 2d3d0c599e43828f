// The viewer's one window: the mirror array and disk states, refreshed every second.
#pragma once

#include "mirror_state.h"

#include "framework/framework.h"

namespace mrview {

enum : int {
    kIdArray = 1001,
    kIdMaster = 1002,
    kIdSlave = 1003,
    kIdActive = 1004,
    kIdUpdated = 1005,
};
inline constexpr const char* kCaption = "Mirror Disk Viewer";

class CMirrorViewDlg : public CDialog {
public:
    CMirrorViewDlg();
    BOOL OnInitDialog() override;
    void Refresh();

private:
    MirrorReader reader_;
};

} // namespace mrview
