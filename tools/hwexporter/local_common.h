// What the local sources share: the chip's and array's names, disk identities, the controller
// requests hwdev has no call for, and readings with a state of their own.
#pragma once

#include "local.h"

#include <diskhealth.h>
#include <hwdev.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hwexporter {

inline constexpr const char* kChip = "hwsentry";
inline constexpr const char* kArray = "dualsafe";

// chip, item (the EventNo) and sensor (its name): the labels of every item's metric.
Labels itemLabels(int item);

struct Identity {
    std::string serial, model;
};
Identity identityOf(const _IDEVICEINFO& info);

// A request to the controller's miniport that hwdev has no call for: its data area, or nothing when
// the controller did not carry it out.
std::optional<std::vector<BYTE>> miniport(CQMX_SmiIoctl& smi, DWORD function, int drive, DWORD length);
// The controller's device status carries the disk's power mode (1 standby) at data offset 80;
// asking for it does not spin the disk up, a SMART command would.
bool asleep(CQMX_SmiIoctl& smi, int drive);

// A reading whose state lives as long as the reading does.
template <class State> Reading readingOf() {
    auto state = std::make_shared<State>();
    return [state](Families& out) { return state->read(out); };
}

} // namespace hwexporter
