// What the kernel hands back: sense data and data bytes of an ATA command, and the text of md's
// sysfs files. None of it may make a reader go past its buffer or take a wrong state for a good one.
#include "ata_device.h"
#include "md.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace hostdisks;

const AtaCommand kCommands[] = {identifyDevice(), smartReadData(),   smartReadThresholds(), smartReturnStatus(),
                                smartEnable(),    checkPowerMode(), standbyImmediate()};

// Input layout: one byte each for the command, SCSI status, host status and transferred length,
// then up to 64 bytes of sense data, then the data sector. With fewer than four bytes there is no
// answer to build.
void answer(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return;
    const AtaCommand& c = kCommands[data[0] % std::size(kCommands)];
    ScsiResult r;
    r.status = data[1];
    // Most values of the byte give host status 0, because any other ends interpretAnswer before it
    // looks at the sense data: 0x13 becomes 0, while 0x10 stays.
    r.hostStatus = data[2] & 0x0F ? 0 : data[2];
    // Steps of four reach both sides of a full sector: 127 gives 508 bytes, 128 gives 512.
    r.transferred = static_cast<std::size_t>(data[3]) * 4;
    std::size_t senseSize = std::min<std::size_t>(size - 4, 64);
    r.sense.assign(data + 4, data + 4 + senseSize);
    std::vector<std::uint8_t> sector(c.sectors() * kSectorSize, 0);
    const std::uint8_t* rest = data + 4 + senseSize;
    std::copy_n(rest, std::min<std::size_t>(sector.size(), size - 4 - senseSize), sector.begin());
    AtaOutcome o = interpretAnswer(c, r, sector);
    if (o.ok() && c.sectors() && o.data.size() != kSectorSize) __builtin_trap();
    if (o.ok() && c.sectors()) {
        sectorChecksumOk(o.data);
        identifyChecksumOk(o.data);
        identifyFacts(o.data);
    }
    decodeSense(std::span<const std::uint8_t>(data, size));
}

void sysfsText(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    SyncProgress p = parseSyncCompleted(text);
    if (p.kind == SyncProgress::Running && p.done > p.total) __builtin_trap();
    parseMemberState(text);
    parseUnsigned(text);

    // An array whose every field comes from the input.
    std::vector<std::string> words;
    std::size_t at = 0;
    // The <= lets an empty last line count as a word; after it, at is size + 1 and the loop ends.
    // Missing lines are filled in below as empty strings, so the fixed indexes stay in range.
    while (at <= text.size() && words.size() < 16) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    words.resize(16);
    MdArray a;
    a.level = words[0];
    a.arrayState = words[1];
    a.syncAction = words[2];
    a.sync = parseSyncCompleted(words[3]);
    a.degraded = static_cast<int>(parseUnsigned(words[4]).value_or(0) % 4);
    a.resyncStart = parseUnsigned(words[5]);
    a.sectors = parseUnsigned(words[6]).value_or(0);
    for (std::size_t m = 7; m + 2 < words.size(); m += 3) {
        MdMember member;
        member.device = "sd" + std::to_string(m);
        member.disk = member.device;
        member.flags = parseMemberState(words[m]);
        if (auto slot = parseUnsigned(words[m + 1]); slot && *slot < 64) member.slot = static_cast<int>(*slot);
        member.recoveryStart = parseUnsigned(words[m + 2]);
        a.members.push_back(member);
    }
    MirrorState s = mirrorState(a);
    if (s.rebuildPermille && *s.rebuildPermille > 1000) __builtin_trap();
    // An array that lacks a member must not be shown as good, whatever its other fields say.
    if (s.arrayStatus == kArrayGood && a.degraded > 0) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The top bit of the first byte picks the reader, and that byte is not passed on. Plain ASCII
    // text has the bit clear and so goes to sysfsText.
    if (data[0] & 0x80) answer(data + 1, size - 1);
    else sysfsText(data + 1, size - 1);
    return 0;
}
