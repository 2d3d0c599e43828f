#include "remote_protocol.h"

#include <cstring>

namespace {

DWORD GetBE32(const BYTE* p) {
    return (static_cast<DWORD>(p[0]) << 24) | (static_cast<DWORD>(p[1]) << 16) | (static_cast<DWORD>(p[2]) << 8) | p[3];
}
WORD GetLE16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
DWORD GetLE32(const BYTE* p) { return GetLE16(p) | (static_cast<DWORD>(GetLE16(p + 2)) << 16); }
void PutBE32(BYTE* p, DWORD v) {
    p[0] = static_cast<BYTE>(v >> 24);
    p[1] = static_cast<BYTE>(v >> 16);
    p[2] = static_cast<BYTE>(v >> 8);
    p[3] = static_cast<BYTE>(v);
}
void PutLE16(BYTE* p, WORD v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}
void PutLE32(BYTE* p, DWORD v) {
    PutLE16(p, static_cast<WORD>(v));
    PutLE16(p + 2, static_cast<WORD>(v >> 16));
}

enum Kind { kBits, kWords, kDWords, kUnknown };

Kind KindOf(WORD kind) {
    switch (kind) {
    case 0x0100: return kBits;
    case 0x0101: case 0x0301: case 0x0501: case 0x0601: case 0x0701: return kWords;
    case 0x0201: case 0x0401: return kDWords;
    default: return kUnknown;
    }
}

// Whether this station answers (the first-replier rule): with "only the first listed station
// replies" on an inclusion list, only the station that is the first entry.
bool Replies(const RasRequest& r, DWORD own) {
    BYTE b = r.byHeader[2];
    if ((b & RAS_FLAGB_FIRST) && (b & RAS_FLAGB_LIST) && !(b & RAS_FLAGB_EXCLUDE))
        return r.dwListCount > 0 && r.dwList[0] == own;
    return true;
}

// The reply header and the echoed request bytes 0 to 23 (bytes 1 to 5 cleared); the result block
// of blockLength bytes follows at offset 32.
int DeviceReplyHeader(const RasRequest& r, BYTE* out, int blockLength) {
    std::memset(out, 0, 8);
    out[0] = RAS_REPLY_MAGIC;
    PutBE32(out + 4, static_cast<DWORD>(24 + blockLength));
    std::memcpy(out + 8, r.byPayload, 24);
    std::memset(out + 9, 0, 5);
    return 32 + blockLength;
}

int DeviceReply(const RasRequest& r, BYTE* out, const BYTE* block, int blockLength) {
    std::memcpy(out + 32, block, static_cast<size_t>(blockLength));
    return DeviceReplyHeader(r, out, blockLength);
}

struct Element {
    DWORD word;
    int bit;
};

// Element k: bits run on through the bits of following words; words and double words by word.
Element ElementAt(Kind kind, DWORD firstWord, int firstBit, DWORD k) {
    if (kind == kBits) return {firstWord + (static_cast<DWORD>(firstBit) + k) / 16, static_cast<int>((firstBit + k) % 16)};
    return {firstWord + (kind == kDWords ? 2 * k : k), 0};
}

int Read(const RasRequest& r, CRasAreas* areas, BYTE* reply) {
    const BYTE* p = r.byPayload;
    DWORD address = GetLE32(p + 32);
    WORD kindCode = static_cast<WORD>(p[36] | (p[37] << 8));
    WORD count = GetLE16(p + 38);
    Kind kind = KindOf(kindCode);
    DWORD firstWord = address >> 16;
    int firstBit = static_cast<int>(address & 0x1F);

    // The block is built in the reply itself; the data and the three zero bytes after it start at 0.
    BYTE* block = reply + 32;
    BYTE* data = block + 16;
    DWORD code = RAS_OK;
    DWORD done = 0; // elements
    DWORD elements = kind == kBits ? count : kind == kDWords ? count / 2u : count;
    DWORD words = kind == kBits ? (count + 15u) / 16u : count;
    if (kind == kUnknown) {
        code = RAS_ERR_ACCESS;
    } else if (words > RAS_MAX_READ_WORDS) {
        // More than one reply holds: refused as out of range, nothing read.
        code = RAS_ERR_RANGE;
    } else {
        std::memset(data, 0, words * 2 + 3);
        for (; done < elements; ++done) {
            Element e = ElementAt(kind, firstWord, firstBit, done);
            int rc;
            if (kind == kBits) {
                int bit = 0;
                rc = areas->ReadBit(address, e.word, e.bit, &bit);
                if (rc == RAS_OK && bit) data[(done / 16) * 2 + (done % 16) / 8] |= static_cast<BYTE>(1u << (done % 8));
            } else if (kind == kWords) {
                WORD w = 0;
                rc = areas->ReadWord(address, e.word, &w);
                if (rc == RAS_OK) PutLE16(data + 2 * done, w);
            } else {
                DWORD d = 0;
                rc = areas->ReadDWord(address, e.word, &d);
                if (rc == RAS_OK) PutLE32(data + 4 * done, d);
            }
            if (rc != RAS_OK) {
                code = static_cast<DWORD>(rc);
                break;
            }
        }
    }
    DWORD dataBytes = kind == kBits ? (done + 15) / 16 * 2 : kind == kDWords ? done * 4 : done * 2;
    DWORD length = 19 + dataBytes;
    // Refused before reading: no data, only the three zero bytes.
    if (kind == kUnknown || words > RAS_MAX_READ_WORDS) std::memset(data, 0, 3);
    PutLE32(block, length);
    PutLE32(block + 4, code);
    PutLE32(block + 8, address);
    block[12] = p[36];
    block[13] = p[37];
    PutLE16(block + 14, static_cast<WORD>(kind == kDWords ? done * 2 : done));
    return DeviceReplyHeader(r, reply, static_cast<int>(length));
}

int Write(const RasRequest& r, CRasAreas* areas, BYTE* reply, bool wanted) {
    const BYTE* p = r.byPayload;
    DWORD address = GetLE32(p + 32);
    WORD count = GetLE16(p + 38);
    Kind kind = KindOf(static_cast<WORD>(p[36] | (p[37] << 8)));
    DWORD firstWord = address >> 16;
    int firstBit = static_cast<int>(address & 0x1F);
    DWORD code = RAS_OK, done = 0;
    DWORD elements = kind == kBits ? count : kind == kDWords ? count / 2u : count;
    DWORD need = kind == kBits ? (count + 15u) / 16u * 2u : kind == kDWords ? elements * 4u : elements * 2u;
    const BYTE* data = p + 40;
    if (kind == kUnknown) {
        code = RAS_ERR_ACCESS;
    } else if (r.dwPayloadLength < 40 || need > r.dwPayloadLength - 40) {
        // The count asks for more data than the request carries: nothing is written.
        code = RAS_ERR_RANGE;
    } else {
        for (; done < elements; ++done) {
            Element e = ElementAt(kind, firstWord, firstBit, done);
            int rc;
            if (kind == kBits) rc = areas->WriteBit(address, e.word, e.bit, (GetLE16(data + (done / 16) * 2) >> (done % 16)) & 1);
            else if (kind == kWords) rc = areas->WriteWord(address, e.word, GetLE16(data + 2 * done));
            else rc = areas->WriteDWord(address, e.word, GetLE32(data + 4 * done));
            if (rc != RAS_OK) {
                code = static_cast<DWORD>(rc);
                break;
            }
        }
    }
    if (!wanted) return 0;
    BYTE block[16];
    PutLE32(block, 16);
    PutLE32(block + 4, code);
    PutLE32(block + 8, address);
    block[12] = p[36];
    block[13] = p[37];
    PutLE16(block + 14, static_cast<WORD>(kind == kUnknown ? 0 : kind == kDWords ? done * 2 : done));
    return DeviceReply(r, reply, block, 16);
}

} // namespace

int RasSenderAllowed(int nFilter, DWORD dwServer1, DWORD dwServer2, DWORD dwSender) {
    if (!nFilter) return 1;
    // 0.0.0.0 and 255.255.255.255 (a missing or unreadable setting) never admit anyone.
    auto admits = [dwSender](DWORD server) { return server != 0 && server != 0xFFFFFFFFu && server == dwSender; };
    return admits(dwServer1) || admits(dwServer2) ? 1 : 0;
}

int ParseRasRequest(const BYTE* d, int n, DWORD own, RasRequest* r) {
    // Not the whole request (3 KB a datagram): the fields, and the payload's zeros past its length
    // as far as anything reads them.
    std::memset(r->byHeader, 0, sizeof r->byHeader);
    r->dwPayloadLength = 0;
    r->dwListCount = 0;
    std::memset(r->byPayload, 0, RAS_ZEROED_PAYLOAD);
    if (!d || n < 9 || n > RAS_BUFFER_SIZE) return 0;
    if (d[0] != RAS_MAGIC || (d[1] & 0xC0) != 0) return 0;
    std::memcpy(r->byHeader, d, 4);
    r->dwPayloadLength = GetBE32(d + 4);
    DWORD offset = 8;
    if (d[2] & RAS_FLAGB_LIST) {
        if (n < 12) return 0;
        DWORD count = GetBE32(d + 8);
        if (count > RAS_MAX_LIST || 12 + 4 * count > static_cast<DWORD>(n)) return 0;
        r->dwListCount = count;
        for (DWORD i = 0; i < count; ++i) std::memcpy(&r->dwList[i], d + 12 + 4 * i, 4);
        offset = 12 + 4 * count;
    }
    if (r->dwPayloadLength > static_cast<DWORD>(n) - offset) return 0;
    if (d[2] & RAS_FLAGB_LIST) {
        bool found = false;
        for (DWORD i = 0; i < r->dwListCount; ++i) found = found || r->dwList[i] == own;
        if ((d[2] & RAS_FLAGB_EXCLUDE) ? found : !found) return 0;
    }
    std::memcpy(r->byPayload, d + offset, r->dwPayloadLength);
    return 1;
}

int HandleRasRequest(const RasRequest& r, DWORD own, CRasAreas* areas, BYTE* reply) {
    const BYTE* p = r.byPayload;
    bool replies = Replies(r, own);
    if (p[0] == RAS_CMD_DEVICE) {
        bool wanted = p[3] != 0;
        WORD sub = GetLE16(p + 4);
        if (sub == RAS_SUB_WRITE) return Write(r, areas, reply, wanted && replies);
        if (!replies || !wanted) return 0;
        if (sub == RAS_SUB_READ) return Read(r, areas, reply);
        BYTE block[8];
        PutLE32(block, 8);
        PutLE32(block + 4, sub == RAS_SUB_CHECK ? RAS_OK : RAS_ERR_SUBCOMMAND);
        return DeviceReply(r, reply, block, 8);
    }
    if (p[0] == RAS_CMD_FIND && std::memcmp(p + 1, "Find", 4) == 0) {
        if (!replies) return 0;
        std::memset(reply, 0, 8);
        reply[0] = RAS_REPLY_MAGIC;
        PutBE32(reply + 4, 13);
        static const BYTE kFound[9] = {0x1C, 'F', 'i', 'n', 'd', ' ', 'I', 'P', 0};
        std::memcpy(reply + 8, kFound, 9);
        std::memcpy(reply + 17, &own, 4);
        return 21;
    }
    return 0;
}

DWORD RasReplyDelay(const RasRequest& r, DWORD own) {
    if (!(r.byHeader[2] & RAS_FLAGB_DELAY)) return 0;
    BYTE last;
    std::memcpy(&last, reinterpret_cast<const BYTE*>(&own) + 3, 1);
    return last & 0x7Fu;
}
