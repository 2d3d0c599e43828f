#include "host_addresses.h"

#include <windows.h>

#include <cstring>

bool LocalHostAddresses(std::vector<std::uint32_t>* addresses) {
    addresses->clear();
    // No name is the local host: the platform answers with the addresses of its interfaces.
    HOSTENT* host = gethostbyname(nullptr);
    if (!host || host->h_addrtype != AF_INET || host->h_length != 4 || !host->h_addr_list) return false;
    for (int i = 0; host->h_addr_list[i]; ++i) {
        std::uint32_t a;
        std::memcpy(&a, host->h_addr_list[i], 4);
        addresses->push_back(ntohl(a));
    }
    return true;
}

std::string AddressText(std::uint32_t hostOrder) {
    in_addr a{};
    a.s_addr = htonl(hostOrder);
    return inet_ntoa(a);
}

std::uint32_t AddressValue(const char* text) {
    // An emptied field means no server, whatever the resolver library makes of "".
    if (!text || text[std::strspn(text, " ")] == '\0') return 0;
    return ntohl(inet_addr(text));
}
