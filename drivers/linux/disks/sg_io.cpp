#include "transport.h"

#include "platform/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/nvme_ioctl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace hostdisks {
namespace {

constexpr unsigned kTimeoutMs = 15000;  // a disk spinning up takes seconds, never this long
constexpr std::uint16_t kDriverSense = 0x08;

platform::UniqueFd openNode(const std::filesystem::path& node) {
    return platform::UniqueFd(::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
}

class SgIoTransport final : public ScsiTransport {
public:
    ScsiResult execute(const std::filesystem::path& node, const Cdb& cdb, std::span<std::uint8_t> data) override {
        ScsiResult r;
        platform::UniqueFd fd = openNode(node);
        if (!fd) {
            r.error = errno;
            return r;
        }
        Cdb command = cdb;
        std::uint8_t sense[64] = {};
        sg_io_hdr_t io{};
        io.interface_id = 'S';
        io.dxfer_direction = data.empty() ? SG_DXFER_NONE : SG_DXFER_FROM_DEV;
        io.cmd_len = static_cast<unsigned char>(command.size());
        io.cmdp = command.data();
        io.mx_sb_len = sizeof sense;
        io.sbp = sense;
        io.dxfer_len = static_cast<unsigned>(data.size());
        io.dxferp = data.empty() ? nullptr : data.data();
        io.timeout = kTimeoutMs;
        if (::ioctl(fd.get(), SG_IO, &io) < 0) {
            r.error = errno;
            return r;
        }
        r.status = io.status;
        r.hostStatus = io.host_status;
        r.driverStatus = static_cast<std::uint16_t>(io.driver_status & ~kDriverSense);
        r.sense.assign(sense, sense + std::min<std::size_t>(io.sb_len_wr, sizeof sense));
        r.transferred = io.resid > 0 && static_cast<std::size_t>(io.resid) <= data.size()
                            ? data.size() - static_cast<std::size_t>(io.resid)
                            : data.size();
        return r;
    }

    int sgVersion(const std::filesystem::path& node) override {
        platform::UniqueFd fd = openNode(node);
        int version = 0;
        if (!fd || ::ioctl(fd.get(), SG_GET_VERSION_NUM, &version) < 0) return 0;
        return version;
    }

    int nvmeLogPage(const std::filesystem::path& node, std::uint8_t logId,
                    std::span<std::uint8_t> data) override {
        platform::UniqueFd fd = openNode(node);
        if (!fd) return errno;
        nvme_admin_cmd cmd{};
        cmd.opcode = 0x02; // Get Log Page
        cmd.nsid = 0xFFFFFFFFu;
        cmd.addr = reinterpret_cast<std::uintptr_t>(data.data());
        cmd.data_len = static_cast<std::uint32_t>(data.size());
        // Dwords to read, less one, beside the page's id; a page is read whole.
        cmd.cdw10 = ((static_cast<std::uint32_t>(data.size() / 4) - 1) & 0xFFFFu) << 16 | logId;
        cmd.timeout_ms = kTimeoutMs;
        int rc = ::ioctl(fd.get(), NVME_IOCTL_ADMIN_CMD, &cmd);
        if (rc < 0) return errno;
        return rc == 0 ? 0 : EIO;
    }
};

class NoTransport final : public ScsiTransport {
public:
    ScsiResult execute(const std::filesystem::path&, const Cdb&, std::span<std::uint8_t>) override {
        ScsiResult r;
        r.error = ENOTTY;
        return r;
    }
    int sgVersion(const std::filesystem::path&) override { return 0; }
};

} // namespace

std::shared_ptr<ScsiTransport> makeSgIoTransport() { return std::make_shared<SgIoTransport>(); }
std::shared_ptr<ScsiTransport> makeNoTransport() { return std::make_shared<NoTransport>(); }

} // namespace hostdisks
