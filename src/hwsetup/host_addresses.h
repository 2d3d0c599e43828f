// The addresses of the local host name and the dotted-text conversions of the Remote RAS page.
// Kept apart from windows.h: these are the sockets library's own functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Every address the local host name resolves to, in the resolver's order; false when it fails.
bool LocalHostAddresses(std::vector<std::uint32_t>* addresses);
// Host-order address to dotted text (through network order and inet_ntoa).
std::string AddressText(std::uint32_t hostOrder);
// Dotted text to a host-order address (inet_addr, then ntohl): all ones when it cannot be parsed,
// 0 for an empty text.
std::uint32_t AddressValue(const char* text);
