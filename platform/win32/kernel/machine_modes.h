// What the machine's own set-up shares with the mode helpers: they run where the machine's lock is held.
#pragma once

#include "platform/machine.h"

#include <sys/types.h>

namespace platform::detail {

inline constexpr gid_t kNoGroup = static_cast<gid_t>(-1);
// The group of machine.conf "machine.group", or kNoGroup.
gid_t machineGroupOf(const MachineSettings& settings);
void protectPath(const std::filesystem::path& path, gid_t group);

} // namespace platform::detail
