// What a disk answers to IDENTIFY DEVICE and to the SMART commands, built from the scenario's disk.
#pragma once

#include "board.h"

#include <cstdint>
#include <vector>

namespace board {

inline constexpr std::size_t kSectorSize = 512;
inline constexpr std::size_t kMaxAttributes = 30;

std::vector<std::uint8_t> identifyPage(const Disk& disk);
std::vector<std::uint8_t> attributePage(const Disk& disk);
std::vector<std::uint8_t> thresholdPage(const Disk& disk);
// True when the disk reports a threshold exceeded: forced by its status, or (auto) when a
// pre-failure attribute has fallen to its threshold.
bool smartExceeded(const Disk& disk);
// The cylinder registers of SMART RETURN STATUS: 4F C2 healthy, F4 2C threshold exceeded.
std::pair<std::uint8_t, std::uint8_t> smartStatusRegisters(const Disk& disk);

} // namespace board
