#include "session.h"
#include "platform/json.h"

#include "codes.h"
#include "devices.h"
#include "readings_page.h"

#include "platform/frame.h"

#include <windows.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <sys/socket.h>

namespace board {

namespace frame = platform::frame;

namespace {

// One line for people in front of what the platform handed over.
std::string describe(const nlohmann::json& n) {
    if (!n.is_object()) return n.dump();
    std::string from;
    if (n.contains("program") && n["program"].is_string()) from = " from " + n["program"].get<std::string>();
    // With both fields the result reads " from app[123]".
    if (n.contains("pid") && n["pid"].is_number_integer()) from += "[" + std::to_string(n["pid"].get<long long>()) + "]";
    std::string kind = n.value("kind", std::string());
    std::string head;
    if (kind == "power") {
        head = "power request: " + (n.contains("action") && n["action"].is_string() ? n["action"].get<std::string>() : "?");
        if (n.contains("force") && n["force"] == true) head += " (forced)";
    } else if (kind == "tone" && n.contains("frequency") && n.contains("duration")) {
        // Without both numbers a tone falls through to the plain "notification" heading.
        head = "tone " + n["frequency"].dump() + " Hz for " + n["duration"].dump() + " ms";
    } else {
        head = "notification";
    }
    // The whole document follows the heading, so fields not picked out above still reach the
    // journal.
    return head + from + ": " + n.dump();
}

} // namespace

Peer peerOf(int fd) {
    Peer p;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0) {
        p.uid = static_cast<long>(cred.uid);
        p.gid = static_cast<long>(cred.gid);
        p.pid = static_cast<long>(cred.pid);
    }
    std::vector<gid_t> groups(64);
    len = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &len) != 0 && errno == ERANGE) {
        groups.resize(len / sizeof(gid_t));
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &len) != 0) len = 0;
    }
    for (std::size_t i = 0; i < len / sizeof(gid_t); ++i)
        p.groups.push_back(static_cast<long>(groups[i]));
    return p;
}

bool actsOnHardware(std::uint32_t code, const std::vector<std::uint8_t>& in) {
    using namespace op;
    static const std::uint32_t reading[] = {
        GetDrvVersion, GetDrvVersionEx, GetMonitorSetup, GetVoltParam,  GetCurrentVolt, GetFanParam,
        GetCurrentFan, GetTempParam,    GetCurrentTemp,  GetWdtCounter, GetWdtDOutMask, GetWdtStatus,
        GetWdtTimeout, GetWdtResetMask, GetDOut,         GetRasErrOut,  GetDIn,         GetDInMask,
        GetResetMask,  GetEvent,        ChkInsideBuzzer};
    for (std::uint32_t r : reading)
        if (code == r) return false;
    constexpr std::uint32_t kSmartGetVersion = 0x00074080, kSmartSend = 0x0007C084,
                            kSmartReceive = 0x0007C088;
    if (code == kSmartGetVersion || code == kSmartReceive) return false;
    // SMART RETURN STATUS is sent, not received; ENABLE and DISABLE switch the drive.
    if (code == kSmartSend) return !(in.size() > 10 && in[10] == 0xB0 && in[4] == 0xDA);
    if (code == kIoctlScsiMiniport && in.size() >= 20) {
        // Probe, array and device status, access status, SMART status, attributes, thresholds, identify.
        static const std::uint32_t readingFunctions[] = {0x01, 0x03, 0x04, 0xB1, 0xC2, 0xC3, 0xC4, 0xC5};
        std::uint32_t function = getU32(in, 16) >> 16;
        for (std::uint32_t r : readingFunctions)
            if (function == r) return false;
    }
    return true;
}

bool Session::feed(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
    buffer_.insert(buffer_.end(), data, data + size);
    std::size_t offset = 0;
    bool keep = true;
    while (keep) {
        frame::Frame f;
        std::size_t consumed = 0;
        frame::Status status = frame::decode(buffer_.data() + offset, buffer_.size() - offset, f, consumed);
        if (status == frame::Status::NeedMore) break;
        if (status != frame::Status::Ok) {
            sim_.note("protocol", std::string("client dropped: ") + frame::statusText(status));
            keep = false;
            break;
        }
        offset += consumed;
        frame::Frame reply;
        bool offerPage = false;
        switch (f.type) {
        case frame::Type::Open: {
            std::string name;
            std::uint32_t error = ERROR_SUCCESS;
            if (device_) {
                error = ERROR_INVALID_PARAMETER;  // one handle per connection
            } else if (!frame::readOpen(f, name)) {
                error = ERROR_INVALID_NAME;
            } else if (auto hosted = host_ ? host_->serves(name) : std::nullopt) {
                device_ = *hosted;
                hostDevice_ = true;
                name = *hosted;
            } else if (auto dev = resolveDevice(sim_.board(), name)) {
                device_ = dev->name;
                name = dev->name;
                driver_ = dev->kind == DeviceKind::Driver;
                offerPage = driver_ && page_ && page_->available();
            } else {
                error = ERROR_FILE_NOT_FOUND;
            }
            JournalEntry e;
            e.kind = "open";
            e.device = name.size() > 256 ? name.substr(0, 256) : name;
            e.error = error;
            sim_.record(std::move(e));
            reply = frame::makeError(frame::Type::OpenReply, error);
            break;
        }
        case frame::Type::Ioctl: {
            std::uint32_t code = 0, replySize = 0;
            std::vector<std::uint8_t> in;
            const bool wellFormed = device_ && frame::readIoctl(f, code, replySize, in);
            // Served as a request, a reading may latch (an input) and anything that acts may change
            // an answer: the page answers again after its next refresh.
            if (wellFormed && page_ && (driver_ || actsOnHardware(code, in))) page_->invalidate();
            if (!device_) {
                reply = frame::makeIoctlReply(ERROR_INVALID_HANDLE, {});
            } else if (!wellFormed) {
                reply = frame::makeIoctlReply(ERROR_INVALID_PARAMETER, {});
            } else if (actsOnHardware(code, in) && !control_.mayAct(peer_)) {
                Reply r;
                r.error = ERROR_ACCESS_DENIED;
                r.operation = driverOperationName(code);
                if (r.operation.empty()) r.operation = diskOperationName(code);
                if (r.operation.empty()) r.operation = portOperationName(code, in);
                journalRequest(sim_, *device_, code, in, replySize, r);
                reply = frame::makeIoctlReply(r.error, {});
            } else {
                // The reply frame must fit the protocol whatever size the client claims.
                replySize = std::min<std::uint32_t>(replySize, frame::kMaxPayload - 4);
                Reply r;
                if (hostDevice_) {
                    r = host_->request(*device_, code, in, replySize);
                    if (r.bytes.size() > replySize) r.bytes.resize(replySize);
                    journalRequest(sim_, *device_, code, in, replySize, r);
                } else {
                    r = serveRequest(sim_, *device_, code, in, replySize);
                }
                reply = frame::makeIoctlReply(r.error, r.bytes);
            }
            break;
        }
        case frame::Type::Notify: {
            std::string text = frame::text(f);
            auto doc = platform::parseJsonOrDiscarded(text);
            if (text.size() > 4096) text.resize(4096);
            sim_.note("notify", doc.is_discarded() ? text : describe(doc));
            reply = frame::makeError(frame::Type::NotifyReply, doc.is_discarded() ? ERROR_INVALID_DATA : ERROR_SUCCESS);
            break;
        }
        case frame::Type::Refresh: {
            const bool mayRefresh = pageGiven_ && f.payload.empty();
            const std::uint32_t error = mayRefresh ? page_->refresh(sim_) : ERROR_INVALID_HANDLE;
            if (mayRefresh) {
                // The readings a client then takes from the page are no requests: the journal says
                // when the page was brought up to date.
                JournalEntry e;
                e.kind = "refresh";
                e.device = *device_;
                e.error = error;
                e.text = error ? "readings page left stale: its requests answer" : "readings page refreshed";
                sim_.record(std::move(e));
            }
            reply = frame::makeError(frame::Type::RefreshReply, error);
            break;
        }
        case frame::Type::Control:
            // A command may change anything the page says.
            if (page_) page_->invalidate();
            reply = frame::makeText(frame::Type::ControlReply, control_.handleFrom(frame::text(f), peer_));
            break;
        default:
            sim_.note("protocol", "client dropped: unexpected frame type " + std::to_string(static_cast<int>(f.type)));
            keep = false;
            continue;
        }
        std::vector<std::uint8_t> bytes = frame::encode(reply);
        if (offerPage) {
            pageAt_ = out.size();
            pageGiven_ = true;
        }
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset));
    return keep;
}

} // namespace board
