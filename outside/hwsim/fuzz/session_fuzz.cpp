// Whatever a client sends, the daemon's session answers or drops the connection; it never crashes,
// and the board stays servable for the next client. Half of the inputs are taken as raw bytes; the
// other half as a script of well-formed frames, so that the requests behind the frame layer are
// reached without a dictionary.
#include "control.h"
#include "session.h"

#include "platform/frame.h"

#include <cstddef>
#include <cstdint>
#include <ntddscsi.h>
#include <protocols/hwsentry.h>
#include <string>
#include <vector>

namespace {

namespace frame = platform::frame;

constexpr const char* kDevices[] = {"Hwsentry", "PhysicalDrive0", "PhysicalDrive1", "scsi2:", "Scsi0:", "scsi9:", ""};
constexpr std::uint32_t kCodes[] = {
    hwsentry::GetDrvVersion,  hwsentry::GetCurrentVolt, hwsentry::SetWdtCounter,
    hwsentry::SetWdtDOutMask, hwsentry::GetDIn,         hwsentry::SetDInMask,
    hwsentry::GetEvent,       hwsentry::ClearEvent,     hwsentry::StartInsideBuzzer,
    IOCTL_SCSI_MINIPORT,      SMART_GET_VERSION,        SMART_SEND_DRIVE_COMMAND,
    SMART_RCV_DRIVE_DATA};

class Script {
public:
    Script(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
    bool done() const { return at_ >= n_; }
    std::uint8_t byte() { return at_ < n_ ? d_[at_++] : 0; }
    std::uint32_t u32() { return byte() | (byte() << 8) | (byte() << 16) | (static_cast<std::uint32_t>(byte()) << 24); }
    std::vector<std::uint8_t> bytes(std::size_t want) {
        std::size_t take = std::min(want, n_ - std::min(at_, n_));
        std::vector<std::uint8_t> out(d_ + at_, d_ + at_ + take);
        at_ += take;
        return out;
    }

private:
    const std::uint8_t* d_;
    std::size_t n_;
    std::size_t at_ = 0;
};

std::vector<std::uint8_t> scripted(const std::uint8_t* data, std::size_t size) {
    Script s(data, size);
    std::vector<std::uint8_t> out;
    while (!s.done()) {
        frame::Frame f;
        std::uint8_t op = s.byte();
        switch (op % 5) {
        case 0: f = frame::makeOpen(kDevices[s.byte() % std::size(kDevices)]); break;
        case 1: {
            std::uint8_t pick = s.byte();
            std::uint32_t code = pick < 200 ? kCodes[pick % std::size(kCodes)] : s.u32();
            std::uint32_t replySize = s.byte() * 4u;
            auto in = s.bytes(s.byte() * 3u);
            f = frame::makeIoctl(code, replySize, in.data(), in.size());
            break;
        }
        case 2: {
            auto text = s.bytes(s.byte());
            f = frame::makeText(frame::Type::Notify, std::string(text.begin(), text.end()));
            break;
        }
        case 3: {
            auto text = s.bytes(s.byte());
            f = frame::makeText(frame::Type::Control, std::string(text.begin(), text.end()));
            break;
        }
        default: f = frame::Frame{static_cast<frame::Type>(s.byte()), s.bytes(s.byte())}; break;
        }
        auto b = frame::encode(f);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // A fresh board with a clock that moves only when told keeps every run reproducible.
    board::Model sim;
    sim.setManualClock(true);
    hwsim::Control control(sim);
    std::vector<std::uint8_t> input = (data[0] & 1) ? std::vector<std::uint8_t>(data + 1, data + size)
                                                     : scripted(data + 1, size - 1);
    // Frames arrive in two pieces, as a stream may deliver them.
    std::size_t split = input.empty() ? 0 : data[0] % (input.size() + 1);
    board::Session session(sim, control);
    std::vector<std::uint8_t> out;
    if (session.feed(input.data(), split, out)) session.feed(input.data() + split, input.size() - split, out);

    board::Session next(sim, control);
    std::vector<std::uint8_t> probe = frame::encode(frame::makeOpen("Hwsentry"));
    std::vector<std::uint8_t> ioctl = frame::encode(frame::makeIoctl(hwsentry::GetDrvVersion, 2, nullptr, 0));
    probe.insert(probe.end(), ioctl.begin(), ioctl.end());
    out.clear();
    // The next client is answered: its open (whatever the scenario became) and its request.
    if (!next.feed(probe.data(), probe.size(), out) || out.size() < 2 * frame::kHeaderSize) __builtin_trap();
    return 0;
}
