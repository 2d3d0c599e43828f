// A machine whose mirror controller answers on one SCSI port of a recording device.
#pragma once

#include "hwdev.h"

#include "platform/testing/temp_machine.h"

#include <protocols/smdriver.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ntddscsi.h>
#include <string>
#include <vector>

namespace smi {

inline constexpr DWORD kMiniport = IOCTL_SCSI_MINIPORT;

// A reply buffer as the controller leaves it: the header with its ReturnCode, then `length` data bytes.
inline std::vector<BYTE> Reply(ULONG returnCode, ULONG length, const std::vector<std::pair<int, BYTE>>& bytes = {}) {
    std::vector<BYTE> r(smdriver::kHeaderLength + length, 0);
    smdriver::writeReply(r, returnCode, length);
    for (auto [offset, value] : bytes)
        r[smdriver::kHeaderLength + offset] = value;
    return r;
}

inline std::vector<BYTE> Page(const std::vector<BYTE>& data) {
    std::vector<BYTE> page(data);
    page.resize(512, 0);
    return page;
}

inline std::vector<BYTE> PageReply(ULONG returnCode, const std::vector<BYTE>& page) {
    std::vector<BYTE> r = Reply(returnCode, 512);
    std::memcpy(r.data() + 28, page.data(), 512);
    return r;
}

// The request header fields of a recorded call.
inline ULONG Field(const std::vector<BYTE>& request, int offset) {
    ULONG v = 0;
    std::memcpy(&v, request.data() + offset, 4);
    return v;
}

} // namespace smi

class SmiTest : public ::testing::Test {
protected:
    static constexpr const char* kPort = "scsi2:";

    SmiTest() : device_(machine_.useRecordingDevice()) {
        device_.addDevice(kPort);
        answer(smi::Reply(0x80010000, 0));
        EXPECT_EQ(smi_.GetSmiDrvHandle(), 0);
        device_.clear();
    }
    ~SmiTest() override { smi_.CloseSmiDrvHandle(); }

    void answer(std::vector<BYTE> reply) { device_.queue(smi::kMiniport, {ERROR_SUCCESS, std::move(reply)}, kPort); }

    platform::testing::TempMachine machine_;
    platform::testing::RecordingDevice& device_;
    CQMX_SmiIoctl smi_;
};
