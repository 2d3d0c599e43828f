// The addresses of the local host name and the dotted-text conversions of the Remote RAS page.
// The lookup is the platform's Winsock gethostbyname; the header itself needs no windows.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Every address of the local host (gethostbyname with no name), in its order; false when it fails.
bool LocalHostAddresses(std::vector<std::uint32_t>* addresses);
// Host-order address to dotted text (through network order and inet_ntoa).
std::string AddressText(std::uint32_t hostOrder);
// Dotted text to a host-order address (inet_addr, then ntohl): all ones when it cannot be parsed,
// 0 for an empty text.
std::uint32_t AddressValue(const char* text);
