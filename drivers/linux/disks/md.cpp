#include "md.h"

#include "block_devices.h"

#include <algorithm>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace hostdisks {
namespace {

bool oneOf(const std::string& s, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(), [&](const char* w) { return s == w; });
}

// "none" or a number; anything else is noted as a problem.
std::optional<std::uint64_t> sectorOrNone(const std::string& text, const std::string& file, MdArray& a) {
    // Empty text counts as "none" because readArray passes an empty string for a file it cannot
    // read.
    if (text == "none" || text.empty()) return std::nullopt;
    auto v = parseUnsigned(text);
    if (!v) a.problems.push_back(file + ": \"" + text + "\"");
    return v;
}

// Rounds down, and caps done at total so the result stays within 0 to 1000: 1500 of 4000 gives
// 375. Dividing before multiplying by 1000 avoids overflowing the 64-bit counts.
unsigned permille(std::uint64_t done, std::uint64_t total) {
    if (total == 0) return 0;
    const long double share = static_cast<long double>(std::min(done, total)) / static_cast<long double>(total);
    return static_cast<unsigned>(share * 1000);
}

} // namespace

SyncProgress parseSyncCompleted(const std::string& text) {
    SyncProgress p;
    if (text == "none") return p;
    if (text == "delayed") {
        p.kind = SyncProgress::Delayed;
        return p;
    }
    // Set in advance so that each early return below reports Unreadable; only a complete pair with
    // done not above total becomes Running. "1500 / 4000" gives done 1500 and total 4000.
    p.kind = SyncProgress::Unreadable;
    std::size_t slash = text.find('/');
    if (slash == std::string::npos) return p;
    // Also copes with a string of nothing but spaces, which ends up empty.
    auto trim = [](std::string s) {
        s.erase(0, s.find_first_not_of(' '));
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    };
    auto done = parseUnsigned(trim(text.substr(0, slash)));
    auto total = parseUnsigned(trim(text.substr(slash + 1)));
    if (!done || !total || *done > *total) return p;
    p.kind = SyncProgress::Running;
    p.done = *done;
    p.total = *total;
    return p;
}

MemberFlags parseMemberState(const std::string& text) {
    MemberFlags f;
    std::stringstream in(text);
    std::string word;
    // Words are compared exactly, without trimming. Those in the final list are known but have no
    // bearing on the mirror's state, so they are dropped; any other word goes to unknown, as "foo"
    // does in "in_sync,foo".
    while (std::getline(in, word, ',')) {
        if (word == "in_sync") f.inSync = true;
        else if (word == "faulty") f.faulty = true;
        else if (word == "spare") f.spare = true;
        else if (word == "write_mostly") f.writeMostly = true;
        else if (word == "blocked") f.blocked = true;
        else if (word == "replacement") f.replacement = true;
        else if (!oneOf(word, {"write_error", "want_replacement", "external_bbl", "clustered", "failfast",
                               "journal", ""}))
            f.unknown.push_back(word);
    }
    return f;
}

std::vector<std::string> listArrays(const Roots& roots) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(roots.sys / "block", ec)) {
        if (fs::exists(entry.path() / "md", ec)) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end(), naturalLess);
    return names;
}

std::optional<MdArray> readArray(const Roots& roots, const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
    const fs::path md = roots.sys / "block" / name / "md";
    std::error_code ec;
    if (!fs::is_directory(md, ec)) return std::nullopt;
    MdArray a;
    a.name = name;
    auto text = [&](const char* file) { return readAttributeLine(md / file).value_or(""); };
    a.level = text("level");
    a.arrayState = text("array_state");
    a.uuid = text("uuid");
    a.raidDisks = static_cast<int>(parseUnsigned(text("raid_disks")).value_or(0));
    a.degraded = static_cast<int>(parseUnsigned(text("degraded")).value_or(0));
    a.syncAction = text("sync_action");
    const std::string completed = text("sync_completed");
    a.sync = parseSyncCompleted(completed.empty() ? "none" : completed);
    if (a.sync.kind == SyncProgress::Unreadable) a.problems.push_back("sync_completed: \"" + completed + "\"");
    a.resyncStart = sectorOrNone(text("resync_start"), "resync_start", a);
    a.sectors =
        parseUnsigned(readAttributeLine(roots.sys / "block" / name / "size").value_or("")).value_or(0);
    if (!oneOf(a.arrayState, {"clear", "inactive", "suspended", "readonly", "read-auto", "clean", "active",
                              "write-pending", "active-idle", "broken"}))
        a.problems.push_back("array_state: \"" + a.arrayState + "\"");
    if (!a.syncAction.empty() &&
        !oneOf(a.syncAction, {"idle", "resync", "recover", "check", "repair", "reshape", "frozen"}))
        a.problems.push_back("sync_action: \"" + a.syncAction + "\"");

    std::vector<fs::path> members;
    for (const auto& entry : fs::directory_iterator(md, ec))
        if (entry.path().filename().string().rfind("dev-", 0) == 0) members.push_back(entry.path());
    std::sort(members.begin(), members.end(),
              [](const fs::path& x, const fs::path& y) { return naturalLess(x.filename().string(), y.filename().string()); });
    for (const fs::path& dir : members) {
        MdMember m;
        m.device = dir.filename().string().substr(4);
        m.disk = wholeDiskOf(roots, m.device).value_or("");
        const std::string state = readAttributeLine(dir / "state").value_or("");
        m.flags = parseMemberState(state);
        for (const auto& w : m.flags.unknown) a.problems.push_back(m.device + " state: \"" + w + "\"");
        const std::string slot = readAttributeLine(dir / "slot").value_or("none");
        if (slot != "none") {
            auto v = parseUnsigned(slot);
            if (v && *v < 64) m.slot = static_cast<int>(*v);
            else a.problems.push_back(m.device + " slot: \"" + slot + "\"");
        }
        m.recoveryStart = sectorOrNone(readAttributeLine(dir / "recovery_start").value_or("none"),
                                       m.device + " recovery_start", a);
        a.members.push_back(std::move(m));
    }
    return a;
}

std::optional<std::string> chooseArray(const Roots& roots, const std::string& configured, std::string& why) {
    const std::vector<std::string> arrays = listArrays(roots);
    if (!configured.empty()) {
        std::string name = configured;
        if (name.rfind("uuid:", 0) == 0) {
            const std::string uuid = name.substr(5);
            for (const auto& n : arrays)
                if (auto a = readArray(roots, n); a && a->uuid == uuid) return n;
            why = "no md array has the UUID " + uuid;
            return std::nullopt;
        }
        if (name.rfind("/dev/", 0) == 0) {
            // /dev/md/<name> is a link to ../mdN.
            std::error_code ec;
            fs::path link = roots.dev / name.substr(5);
            fs::path target = fs::read_symlink(link, ec);
            name = ec ? link.filename().string() : target.filename().string();
        }
        if (std::find(arrays.begin(), arrays.end(), name) != arrays.end()) return name;
        why = "no md array " + configured;
        return std::nullopt;
    }
    std::vector<std::string> mirrors;
    for (const auto& n : arrays)
        if (auto a = readArray(roots, n); a && a->level == "raid1") mirrors.push_back(n);
    if (mirrors.size() == 1) return mirrors.front();
    why = mirrors.empty() ? "no raid1 md array" : "several raid1 md arrays; the mapping must name one";
    return std::nullopt;
}

MirrorState mirrorState(const std::optional<MdArray>& array) {
    MirrorState s;
    if (!array) return s;  // the array is gone: "No Device"
    const MdArray& a = *array;

    // Master and slave are slots 0 and 1; a member without a slot takes an empty one, the failed
    // member first (it is the disk that left), then a spare.
    std::array<const MdMember*, 2> at{};
    // If two members report the same slot, the first in sorted order keeps it.
    for (const auto& m : a.members)
        if (m.slot && *m.slot < 2 && !at[static_cast<std::size_t>(*m.slot)]) at[static_cast<std::size_t>(*m.slot)] = &m;
    // With sdb1 in slot 1 and both a faulty sda1 and a spare sdc1 without slots, sda1 takes
    // position 0 and sdc1 is left out.
    for (bool faultyPass : {true, false})
        for (const auto& m : a.members) {
            if (m.slot || m.flags.faulty != faultyPass || m.flags.replacement) continue;
            for (auto& p : at)
                if (!p) {
                    p = &m;
                    break;
                }
        }
    bool unknownMember = false;
    int working = 0;
    for (std::size_t d = 0; d < 2; ++d) {
        MirrorDrive& drive = s.drives[d];
        // An empty position keeps the defaults: no device, disk missing.
        if (!at[d]) continue;
        const MdMember& m = *at[d];
        drive.type = kDeviceDisk;
        drive.disk = m.disk;
        drive.device = m.device;
        if (!m.flags.unknown.empty()) {
            drive.state = kDiskError;
            unknownMember = true;
        } else if (m.flags.faulty) {
            drive.state = kDiskBroken;
        } else {
            // In sync, or a spare being rebuilt into its slot: the disk itself is good.
            drive.state = kDiskGood;
        }
        if (drive.state == kDiskGood && m.flags.inSync) {
            // The lower slot wins, so the master is active whenever it is good and in sync.
            if (s.active == 0xFFFFFFFF) s.active = static_cast<std::uint32_t>(d);
            ++working;
        }
    }
    // Members beyond the two visible drives still hold the data; counting them keeps a three-way
    // mirror living on slot 2 alone from being reported dead.
    for (const auto& m : a.members)
        if (m.slot && *m.slot >= 2 && m.flags.inSync && !m.flags.faulty) ++working;

    const bool rebuildTarget = std::any_of(a.members.begin(), a.members.end(), [](const MdMember& m) {
        return m.slot && !m.flags.inSync && !m.flags.faulty && m.recoveryStart;
    });
    // "check" and "repair" are absent on purpose: by themselves they do not turn a good mirror
    // into a rebuilding one.
    const bool syncing = oneOf(a.syncAction, {"resync", "recover", "reshape"});
    const bool owed = a.sync.kind == SyncProgress::Delayed || a.resyncStart.has_value();

    // The first match wins, so the order is the priority. Unknown text outranks everything, a
    // mirror without a working member is dead even if a sync is pending, and reduced is reached
    // only when no rebuild is running or owed.
    if (!a.problems.empty() || unknownMember) s.arrayStatus = kArrayError;
    else if (a.arrayState == "clear" || (a.arrayState == "inactive" && a.members.empty())) s.arrayStatus = kArrayNotConfigured;
    else if (a.level != "raid1") s.arrayStatus = kArrayNotConfigured;
    else if (a.arrayState == "inactive" || a.arrayState == "broken" || working == 0) s.arrayStatus = kArrayDead;
    else if (syncing || owed || (a.degraded > 0 && rebuildTarget)) s.arrayStatus = kArrayRebuilding;
    else if (a.degraded > 0) s.arrayStatus = kArrayReduced;
    else s.arrayStatus = kArrayGood;

    if (s.arrayStatus == kArrayRebuilding) {
        // A running sync's own counters come first, then the array's resync position, then a
        // member's recovery position: 250000 of 1000000 sectors gives 250.
        if (a.sync.kind == SyncProgress::Running) s.rebuildPermille = permille(a.sync.done, a.sync.total);
        else if (a.resyncStart && a.sectors) s.rebuildPermille = permille(*a.resyncStart, a.sectors);
        else {
            for (const auto& m : a.members)
                if (m.recoveryStart && a.sectors) s.rebuildPermille = permille(*m.recoveryStart, a.sectors);
        }
        // Tests for a missing value, not for zero, so that a rebuilding array carries a number
        // even when no source gave one.
        if (!s.rebuildPermille) s.rebuildPermille = 0;
    }
    return s;
}

} // namespace hostdisks
