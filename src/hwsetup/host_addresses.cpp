#include "host_addresses.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>

bool LocalHostAddresses(std::vector<std::uint32_t>* addresses) {
    addresses->clear();
    // gethostbyname with no name means the local host; here that is the host's own name.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0) return false;
    for (addrinfo* a = list; a; a = a->ai_next) {
        std::uint32_t host = ntohl(reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
        bool seen = false;
        for (std::uint32_t x : *addresses) seen = seen || x == host;
        if (!seen) addresses->push_back(host);
    }
    freeaddrinfo(list);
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
