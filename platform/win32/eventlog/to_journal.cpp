// The host's copy of a record: to the journal with structured fields where journald listens, else
// the plain syslog line.
#include "to_journal.h"

#include <windows.h>

#include <systemd/sd-journal.h>
#include <sys/uio.h>
#include <syslog.h>

#include <cstdio>

namespace platform {
namespace {

int priorityOf(WORD type) {
    switch (type) {
    case EVENTLOG_ERROR_TYPE: return LOG_ERR;
    case EVENTLOG_WARNING_TYPE: return LOG_WARNING;
    case EVENTLOG_AUDIT_FAILURE: return LOG_NOTICE;
    default: return LOG_INFO;
    }
}

std::uint32_t fnv1a(const std::string& s) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

std::string hex(std::uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*x", digits, v);
    return buf;
}

} // namespace

std::string journalMessageId(const std::string& source, DWORD eventId) {
    // A fixed prefix of ours, then the source and the event identifier: one id per code and source.
    return "7e3f0b5c92a44d18" + hex(fnv1a(source), 8) + hex(eventId, 8);
}

std::vector<std::string> journalFields(const EventRecord& r, const std::string& identifier) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%X", static_cast<unsigned>(r.eventId & 0xFFFF));
    std::vector<std::string> f{
        "MESSAGE=" + syslogText(r),
        "MESSAGE_ID=" + journalMessageId(r.source, r.eventId),
        "PRIORITY=" + std::to_string(priorityOf(r.type)),
        "SYSLOG_FACILITY=" + std::to_string(LOG_USER >> 3),
        "SYSLOG_IDENTIFIER=" + identifier,
        "EVENTLOG_SOURCE=" + r.source,
        "EVENTLOG_TYPE=" + eventTypeName(r.type),
        "EVENTLOG_CATEGORY=" + std::to_string(r.category),
        "EVENTLOG_ID=0x" + hex(r.eventId, 8),
        "EVENTLOG_CODE=" + std::string(code),
        // The code's low byte: for the monitor's records the item (its EventNo), the high byte the action.
        "EVENTLOG_ITEM=" + std::to_string(r.eventId & 0xFF),
    };
    if (r.id) f.push_back("EVENTLOG_RECORD=" + std::to_string(r.id));
    for (const std::string& s : r.strings) f.push_back("EVENTLOG_STRING=" + s);
    if (!r.data.empty()) {
        std::string d = "EVENTLOG_DATA=";
        for (BYTE b : r.data) d += hex(b, 2);
        f.push_back(d);
    }
    return f;
}

void copyToHost(const EventRecord& r, const std::string& identifier) {
    std::vector<std::string> fields = journalFields(r, identifier);
    std::vector<iovec> iov;
    iov.reserve(fields.size());
    for (std::string& f : fields) iov.push_back({f.data(), f.size()});
    if (sd_journal_sendv(iov.data(), static_cast<int>(iov.size())) == 0) return;
    // No journal here: the syslog line, as before.
    syslog(LOG_USER | priorityOf(r.type), "%s", syslogText(r).c_str());
}

} // namespace platform
