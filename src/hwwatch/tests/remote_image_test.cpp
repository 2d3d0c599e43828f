#include "remote_image.h"
#include "remote_settings.h"

#include "platform/testing/temp_machine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <protocols/hwsentry.h>

namespace {

constexpr DWORD kCurrentVolt = hwsentry::GetCurrentVolt;
constexpr DWORD kGetDIn = hwsentry::GetDIn;
constexpr DWORD kGetDOut = hwsentry::GetDOut;

class ImageTest : public ::testing::Test {
protected:
    // The device has to be registered before GetDrvHandle opens it. machine_ is declared first
    // because device_ refers to an object it owns.
    ImageTest() : device_(machine_.useRecordingDevice()) {
        machine_.useVirtualClock();
        device_.addDevice("Hwsentry");
        EXPECT_EQ(io_.GetDrvHandle(), 0);
        ResetRemoteStatusImage(&image_);
    }
    ~ImageTest() override { io_.CloseDrvHandle(); }
    // Queues one successful answer for a control code; a test that needs several queues them in
    // the order they are to be read.
    void reply(DWORD code, std::vector<BYTE> bytes) { device_.queue(code, {ERROR_SUCCESS, std::move(bytes)}); }

    platform::testing::TempMachine machine_;
    platform::testing::RecordingDevice& device_;
    CQMX_Ioctl io_;
    RemoteStatusImage image_;
};

TEST_F(ImageTest, ResetMarksEveryValueUnreadAndEveryStateNotMonitored) {
    // A non-zero fill makes a field that the reset forgets show up.
    std::memset(&image_, 0x5A, sizeof image_);
    ResetRemoteStatusImage(&image_);
    // The fields are signed, so 0xFFFF is stored as -1 and would not equal 0xFFFF without the
    // cast.
    for (short v : image_.m_nValue) EXPECT_EQ(static_cast<unsigned short>(v), 0xFFFF);
    for (int s : image_.m_nState) EXPECT_EQ(s, RAS_STATE_NOT_MONITORED);
    EXPECT_EQ(image_.m_nLed, 0);
    EXPECT_EQ(image_.m_wErrBits, 0);
    EXPECT_EQ(image_.m_wEnaBits, 0);
    EXPECT_EQ(image_.m_byUnused[0] | image_.m_byUnused[1], 0);
    EXPECT_EQ(image_.m_nErrSwitch[0] | image_.m_nErrSwitch[1], 0);
}

TEST_F(ImageTest, SwitchesOffMarkEveryUsedStateNotForwardedAndKeepTheValues) {
    SetForwarding("0");
    for (int i = 0; i <= 9; ++i) FillSensorImage(&image_, &io_, i, 0);
    FillDigitalImage(&image_, &io_);
    UpdateImageErrSwitch(&image_);
    for (int slot = 0; slot <= 19; ++slot) {
        // Slot 3 belongs to no item filled here and keeps its reset state, as does slot 20.
        if (slot == 3) continue;
        EXPECT_EQ(image_.m_nState[slot], RAS_STATE_NOT_FORWARDED) << slot;
    }
    EXPECT_EQ(image_.m_nState[3], RAS_STATE_NOT_MONITORED);
    EXPECT_EQ(image_.m_nState[20], RAS_STATE_NOT_MONITORED);
    for (short v : image_.m_nValue) EXPECT_EQ(static_cast<unsigned short>(v), 0xFFFF);
    EXPECT_EQ(image_.m_nErrSwitch[0], RAS_STATE_NOT_FORWARDED);
    EXPECT_TRUE(device_.calls().empty()) << "nothing is read from the driver";
}

TEST_F(ImageTest, SensorsReadIntoTheirSlots) {
    SetForwarding("1");
    // +3.3 V reads 3296 mV; the CPU voltage (value slot 5, state slot 6) is not monitored; the
    // VIT voltage fails (value slot 6, state slot 5).
    reply(kCurrentVolt, {9, 9, 206, 9, 9, 9, 9});
    // The third byte answers item 0: 206 * 16 = 3296. Item 4 is passed with 1 as last argument,
    // which marks it not monitored and leaves its value at 0xFFFF.
    FillSensorImage(&image_, &io_, 0, 0);
    FillSensorImage(&image_, &io_, 4, 1);
    device_.queue(kCurrentVolt, {ERROR_GEN_FAILURE, {}});
    FillSensorImage(&image_, &io_, 5, 0);
    EXPECT_EQ(image_.m_nValue[0], 3296);
    EXPECT_EQ(image_.m_nState[0], RAS_STATE_READ);
    EXPECT_EQ(static_cast<unsigned short>(image_.m_nValue[5]), 0xFFFF);
    EXPECT_EQ(image_.m_nState[6], RAS_STATE_NOT_MONITORED);
    EXPECT_EQ(image_.m_nState[5], RAS_STATE_FAILED);
}

TEST_F(ImageTest, DigitalInputsOutputsAndLed) {
    SetForwarding("1");
    for (BYTE level : {1, 0, 1, 0}) reply(kGetDIn, {level});
    for (BYTE level : {0, 1, 1, 0}) reply(kGetDOut, {level});
    FillDigitalImage(&image_, &io_);
    EXPECT_EQ(image_.m_nDIn[0], 1);
    EXPECT_EQ(image_.m_nDIn[2], 1);
    EXPECT_EQ(image_.m_nDIn[1], 0);
    EXPECT_EQ(image_.m_nDOut[1], 1);
    EXPECT_EQ(image_.m_nDOut[3], 0);
    for (int slot = 11; slot <= 18; ++slot) EXPECT_EQ(image_.m_nState[slot], RAS_STATE_READ) << slot;
    // The LED value goes from 0 after a reset to 0xFFFF after the fill.
    EXPECT_EQ(static_cast<unsigned short>(image_.m_nLed), 0xFFFF);
    EXPECT_EQ(image_.m_nState[19], RAS_STATE_NOT_MONITORED) << "the LED field's state is left as it was";
}

TEST_F(ImageTest, ErrorBitsLatchAndEnableBitsFollowTheSettings) {
    SetSetting("MIRROR", 0, "1");
    SetSetting("VOLT", 0, "0");
    // Item 16 maps to bit 12 and item 4 to bit 0, so the result is 0x1001; item 12 changes
    // nothing.
    SetImageErrorBit(&image_, 16);
    SetImageErrorBit(&image_, 4);
    SetImageErrorBit(&image_, 12); // a digital input has no bit
    EXPECT_EQ(image_.m_wErrBits, (1u << 12) | (1u << 0));
    // Each call brings one item's enable bit in line with its setting: MIRROR sets bit 12, VOLT
    // leaves bit 0 clear.
    RefreshImageEnableBit(&image_, 16);
    RefreshImageEnableBit(&image_, 4);
    EXPECT_EQ(image_.m_wEnaBits, 1u << 12);
    SetSetting("MIRROR", 0, "0");
    RefreshImageEnableBit(&image_, 16);
    EXPECT_EQ(image_.m_wEnaBits, 0);
    EXPECT_EQ(image_.m_wErrBits & (1u << 12), 1u << 12) << "the error stays until reset";
}

// Value and state slots of items 4 and 5 must not be taken for the same number: item 4 uses 5 and
// 6, item 5 uses 6 and 5. A result of -1 means the item has no slot or bit and must not be used as
// an index.
TEST(ImageSlots, CpuAndVitStatesAreCrossedAndTemperatureBitsSwapped) {
    EXPECT_EQ(RemoteImageValueSlot(4), 5);
    EXPECT_EQ(RemoteImageStateSlot(4), 6);
    EXPECT_EQ(RemoteImageValueSlot(5), 6);
    EXPECT_EQ(RemoteImageStateSlot(5), 5);
    EXPECT_EQ(RemoteImageBit(8), 10);
    EXPECT_EQ(RemoteImageBit(9), 9);
    EXPECT_EQ(RemoteImageBit(14), -1);
    EXPECT_EQ(RemoteImageValueSlot(15), -1);
}

} // namespace
