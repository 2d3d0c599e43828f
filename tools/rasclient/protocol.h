// The station's side of Remote RAS: request datagrams and their replies, by area name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rasclient {

using Bytes = std::vector<std::uint8_t>;

enum class Access { Bits, Words, DoubleWords };

struct Area {
    std::string name;
    int code;
};
// The twelve areas; a name (any letter case) or a number (0x.. or decimal) gives the code.
const std::vector<Area>& areas();
std::optional<int> areaCode(const std::string& nameOrNumber);
std::string areaName(int code);
// The monitor's item (its event number: 0 +3.3V ... 4 CPU voltage ... 9 CPU temperature, 15
// watchdog, 16 mirror, 17 SMART) behind word `word` of VLT, FAN or TMP, and behind bit `bit` of the
// error and enable words (ERR, ERRM word 0); -1 where there is none (the spare voltage, bit 4).
int wordItem(int area, unsigned word);
int bitItem(unsigned bit);
// The text of a result code ("done", "word or bit number out of range" ...).
std::string resultText(std::uint32_t code);

struct DeviceRequest {
    int subcommand = 5; // 5 read, 6 write, 13 check
    int area = 0;
    unsigned word = 0;
    unsigned bit = 0;
    Access access = Access::Words;
    unsigned count = 1; // bits, or words (two per double word)
    std::vector<std::uint32_t> values; // writes: one per bit, word or double word
};

Bytes deviceDatagram(const DeviceRequest& r);
Bytes findDatagram();
// A power request code: the action (1 shut down, 2 restart, 3 log off, 4 power off), forced or not.
std::uint16_t powerCode(int action, bool force);

struct DeviceReply {
    std::uint32_t code = 0;
    unsigned done = 0;                 // elements done (bits, or words)
    std::vector<std::uint32_t> values; // reads: one per bit, word or double word
};
// Decodes the reply to `request`; nothing when it is not one.
std::optional<DeviceReply> parseDeviceReply(const DeviceRequest& request, const Bytes& reply);
// The address a discovery reply names (dotted), nothing when it is not one.
std::optional<std::string> parseFindReply(const Bytes& reply);

} // namespace rasclient
