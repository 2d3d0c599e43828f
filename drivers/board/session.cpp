/*
 * Turns one client's byte stream into frames and answers each with a reply frame, in the order
 * they came. An open ties the session to a device name, and the ioctls that follow go to
 * serveRequest() under that name; notifications and control texts need no open device. Between
 * calls the session keeps the unfinished bytes and the opened name. Refused requests get an error
 * reply and the connection goes on, while broken framing or an unexpected frame type ends it.
 */
#include "session.h"

#include "devices.h"

#include "platform/frame.h"

#include <windows.h>

#include <nlohmann/json.hpp>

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

// False tells the caller to drop the client. `out` may then still hold replies to good frames that
// came before the bad one.
bool Session::feed(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
    buffer_.insert(buffer_.end(), data, data + size);
    std::size_t offset = 0;
    bool keep = true;
    while (keep) {
        frame::Frame f;
        std::size_t consumed = 0;
        frame::Status status = frame::decode(buffer_.data() + offset, buffer_.size() - offset, f, consumed);
        // The start of an incomplete frame stays in buffer_ and is tried again when more bytes
        // arrive. One call may also bring several frames, hence the loop.
        if (status == frame::Status::NeedMore) break;
        // After a framing error there is no known place where the next frame starts, so the rest
        // of the stream cannot be read.
        if (status != frame::Status::Ok) {
            sim_.note("protocol", std::string("client dropped: ") + frame::statusText(status));
            keep = false;
            break;
        }
        offset += consumed;
        frame::Frame reply;
        switch (f.type) {
        case frame::Type::Open: {
            std::string name;
            std::uint32_t error = ERROR_SUCCESS;
            // A second open is refused without disturbing the first. Its name is not read, so the
            // journal entry has an empty device.
            if (device_) {
                error = ERROR_INVALID_PARAMETER;  // one handle per connection
            } else if (!frame::readOpen(f, name)) {
                error = ERROR_INVALID_NAME;
            } else if (auto dev = resolveDevice(sim_.board(), name)) {
                // Only the name is kept, not the resolved device: serveRequest() looks it up again
                // for each request, because the board can change in between.
                device_ = dev->name;
                name = dev->name;
            } else {
                error = ERROR_FILE_NOT_FOUND;
            }
            JournalEntry e;
            e.kind = "open";
            // The client chooses the name, so its share of the journal is limited, also for names
            // that failed to open.
            e.device = name.size() > 256 ? name.substr(0, 256) : name;
            e.error = error;
            sim_.record(std::move(e));
            reply = frame::makeError(frame::Type::OpenReply, error);
            break;
        }
        case frame::Type::Ioctl: {
            std::uint32_t code = 0, replySize = 0;
            std::vector<std::uint8_t> in;
            // An ioctl refused here or just below never reaches serveRequest() and so leaves no
            // journal entry.
            if (!device_) {
                reply = frame::makeIoctlReply(ERROR_INVALID_HANDLE, {});
            } else if (!frame::readIoctl(f, code, replySize, in)) {
                reply = frame::makeIoctlReply(ERROR_INVALID_PARAMETER, {});
            } else {
                // The reply frame must fit the protocol whatever size the client claims.
                replySize = std::min<std::uint32_t>(replySize, frame::kMaxPayload - 4);
                Reply r = serveRequest(sim_, *device_, code, in, replySize);
                reply = frame::makeIoctlReply(r.error, r.bytes);
            }
            break;
        }
        case frame::Type::Notify: {
            std::string text = frame::text(f);
            // With exceptions switched off, bad JSON yields a discarded value instead of throwing.
            // Parsing comes before the cut below, which would break a valid document longer than
            // 4096 bytes.
            auto doc = nlohmann::json::parse(text, nullptr, false);
            if (text.size() > 4096) text.resize(4096);
            // Text that is not JSON is still journalled, though the client gets
            // ERROR_INVALID_DATA.
            sim_.note("notify", doc.is_discarded() ? text : describe(doc));
            reply = frame::makeError(frame::Type::NotifyReply, doc.is_discarded() ? ERROR_INVALID_DATA : ERROR_SUCCESS);
            break;
        }
        case frame::Type::Control:
            reply = frame::makeText(frame::Type::ControlReply, control_.handle(frame::text(f)));
            break;
        default:
            sim_.note("protocol", "client dropped: unexpected frame type " + std::to_string(static_cast<int>(f.type)));
            keep = false;
            // Goes back to the loop test, which ends the loop. A break would only leave the switch
            // and send an empty reply.
            continue;
        }
        std::vector<std::uint8_t> bytes = frame::encode(reply);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    // Removes all handled frames in one go; erasing after each one would move the remaining bytes
    // every time.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset));
    return keep;
}

} // namespace board
