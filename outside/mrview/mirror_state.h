// What the viewer shows of the mirror array: texts for the array, the two disks and the active
// disk, read through the mirror controller channel.
#pragma once

#include "hwdev.h"

#include <string>

namespace mrview {

struct MirrorTexts {
    std::string array;
    std::string master;
    std::string slave;
    std::string active;
    friend bool operator==(const MirrorTexts&, const MirrorTexts&) = default;
};

std::string arrayText(int status);
std::string diskText(int type, int state);
std::string activeText(int drive);

// Keeps the controller channel open between readings and reopens it after a failure, so that a
// controller that comes (back) is found without restarting the viewer.
class MirrorReader {
public:
    MirrorTexts read();

private:
    CQMX_SmiIoctl channel_;
    bool open_ = false;
};

} // namespace mrview
