/*
 * Turns the mirror controller's numeric codes into the texts the viewer shows. A reading opens the
 * channel if needed, asks for the array, both disks and then the active disk, and passes each code
 * through its text function. A query that fails marks only its own field, but closes the channel
 * at the end, so the next reading starts with a new open.
 */
#include "mirror_state.h"

namespace mrview {

namespace {
const char* const kNoAnswer = "No Answer";
}

std::string arrayText(int status) {
    switch (status) {
    case 0: return "Mirrored";
    case 1: return "No Device";
    case 2: return "Not Configured";
    case 3: return "Rebuilding";
    case 4: return "Reduced";
    case 5: return "Dead";
    default: return "Unknown (" + std::to_string(status) + ")";
    }
}

std::string diskText(int type, int state) {
    switch (type) {
    case 0:
        // The state counts only for type 0; for the other types the type alone decides the text.
        switch (state) {
        case 0: return "Good";
        case 1: return "No Device";
        case 2: return "Broken";
        default: return "State " + std::to_string(state);
        }
    case 1: return "CD-ROM";
    case 254: return "Unknown Device";
    case 255: return "No Device";
    default: return "Type " + std::to_string(type);
    }
}

std::string activeText(int drive) {
    switch (drive) {
    case 0: return "Master";
    case 1: return "Slave";
    default: return "Unknown (" + std::to_string(drive) + ")";
    }
}

MirrorTexts MirrorReader::read() {
    // The open call reports success with 0, while the queries below return nonzero for it.
    if (!open_) open_ = channel_.GetSmiDrvHandle() == 0;
    if (!open_) return {"No Controller", "-", "-", "-"};
    MirrorTexts t;
    bool failed = false;
    int status = 0;
    if (channel_.GetSmiAryStatus(&status)) {
        t.array = arrayText(status);
    } else {
        t.array = kNoAnswer;
        failed = true;
    }
    std::string* disks[] = {&t.master, &t.slave};
    for (int d = 0; d < 2; ++d) {
        int type = 0, state = 0;
        if (channel_.GetSmiDevStatus(d, &type, &state)) {
            *disks[d] = diskText(type, state);
        } else {
            *disks[d] = kNoAnswer;
            failed = true;
        }
    }
    int drive = 0;
    // "Both" needs every earlier query to have succeeded. status is still 0 after a failed query,
    // so testing it alone would show a silent controller as mirrored.
    if (!failed && status == 0) t.active = "Both";
    else if (channel_.GetSmiActiveDrive(&drive)) t.active = activeText(drive);
    else {
        t.active = kNoAnswer;
        failed = true;
    }
    if (failed) {
        channel_.CloseSmiDrvHandle();
        open_ = false;
    }
    return t;
}

} // namespace mrview
