/*
 * Checks how an area address plus a word or bit number is turned into status words, shared memory
 * or remote I/O words, and which error code each refusal gives. The fixture joins a CRasAreas to a
 * FakeWords: status reads come from an image the test fills in, and accepted writes are recorded
 * in order. Shared memory is looked at directly in m_wShared, while the ZR area is compared with
 * what QmxDevWordRead and QmxDevWordWrite see in the temporary machine's store.
 */
#include "remote_areas.h"
#include "remote_image.h"

#include "platform/testing/temp_machine.h"
#include "remoteio.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

namespace {

// Status words from an image; writes recorded and answered with `answer`.
class FakeWords : public CRasStatusWords {
public:
    FakeWords() { ResetRemoteStatusImage(&image); }
    int ReadWord(int nWord, WORD* pwValue) override { return ReadStatusWord(image, nWord, pwValue); }
    // Accepts words 15 to 21 only. A refused word is not recorded, whereas an accepted one is
    // recorded even when `answer` is an error, so a test can count the attempts.
    int WriteWord(int nWord, WORD wValue) override {
        if (nWord <= 14 || nWord >= 22) return RAS_ERR_READONLY;
        writes.emplace_back(nWord, wValue);
        return answer;
    }
    RemoteStatusImage image;
    std::vector<std::pair<int, WORD>> writes;
    int answer = RAS_OK;
};

// The area number sits in bits 8 to 15, so 0x40 becomes 0x4000; word and bit numbers are passed
// separately.
DWORD Addr(int area) { return static_cast<DWORD>(area) << 8; }

class AreasTest : public ::testing::Test {
protected:
    platform::testing::TempMachine machine_;
    FakeWords words_;
    CRasAreas areas_{&words_};
};

TEST_F(AreasTest, StatusWordsFollowTheirStates) {
    words_.image.m_nValue[0] = 3300;
    words_.image.m_nState[0] = RAS_STATE_READ;
    WORD w = 1;
    EXPECT_EQ(areas_.ReadWord(Addr(RAS_AREA_VLT), 1, &w), RAS_OK);
    EXPECT_EQ(w, 3300);
    words_.image.m_nState[0] = RAS_STATE_NOT_MONITORED;
    EXPECT_EQ(areas_.ReadWord(Addr(RAS_AREA_VLT), 1, &w), RAS_OK);
    // Not monitored is a successful read with the marker 0xFFFF, unlike the two states below,
    // which return an error.
    EXPECT_EQ(w, 0xFFFF);
    words_.image.m_nState[0] = RAS_STATE_NOT_FORWARDED;
    EXPECT_EQ(areas_.ReadWord(Addr(RAS_AREA_VLT), 1, &w), RAS_ERR_NOT_PERMITTED);
    // The refused read also overwrites the output: w held 0xFFFF from the read before and is now
    // 0.
    EXPECT_EQ(w, 0);
    words_.image.m_nState[0] = RAS_STATE_FAILED;
    EXPECT_EQ(areas_.ReadWord(Addr(RAS_AREA_VLT), 1, &w), RAS_ERR_FAILED);
    // VLT word 0 is the CPU voltage: value slot 5 with state slot 6.
    words_.image.m_nValue[5] = 1500;
    words_.image.m_nState[6] = RAS_STATE_READ;
    EXPECT_EQ(areas_.ReadWord(Addr(RAS_AREA_VLT), 0, &w), RAS_OK);
    EXPECT_EQ(w, 1500);
    EXPECT_EQ(ReadStatusWord(words_.image, 52, &w), RAS_ERR_FAILED);
}

TEST_F(AreasTest, RefusalsByAreaAccessAndRange) {
    struct Case {
        const char* what;
        int code;
        int got;
    };
    WORD w;
    DWORD d;
    int b;
    // The calls run while the array is initialised, in the order listed. They share w, d and b, so
    // only the return codes mean anything here.
    const Case cases[] = {
        {"FAN word 2", RAS_ERR_RANGE, areas_.ReadWord(Addr(RAS_AREA_FAN), 2, &w)},
        {"VLT bit", RAS_ERR_ACCESS, areas_.ReadBit(Addr(RAS_AREA_VLT), 0, 0, &b)},
        {"DIN double word", RAS_ERR_ACCESS, areas_.ReadDWord(Addr(RAS_AREA_DIN), 0, &d)},
        {"area 0x41", RAS_ERR_AREA, areas_.ReadWord(Addr(0x41), 0, &w)},
        {"LS double word 255", RAS_ERR_RANGE, areas_.ReadDWord(Addr(RAS_AREA_LS), 255, &d)},
        {"DIN word 1", RAS_ERR_RANGE, areas_.ReadWord(Addr(RAS_AREA_DIN), 1, &w)},
        {"DIN bit 4", RAS_ERR_RANGE, areas_.ReadBit(Addr(RAS_AREA_DIN), 0, 4, &b)},
        {"VLT write", RAS_ERR_READONLY, areas_.WriteWord(Addr(RAS_AREA_VLT), 1, 5)},
        {"DIN write", RAS_ERR_READONLY, areas_.WriteWord(Addr(RAS_AREA_DIN), 0, 5)},
        {"ERR bit write", RAS_ERR_READONLY, areas_.WriteBit(Addr(RAS_AREA_ERR), 0, 1, 1)},
        {"RST bit", RAS_ERR_ACCESS, areas_.ReadBit(Addr(RAS_AREA_RST), 0, 0, &b)},
        {"write below 0x4000", RAS_ERR_AREA, areas_.WriteWord(0x3F00, 0, 1)},
        {"ERRM bit 14 is beyond the status words", RAS_ERR_FAILED, areas_.ReadBit(Addr(RAS_AREA_ERRM), 0, 14, &b)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.code) << c.what;
    // None of the refused writes reached an output, alarm or reset word of the fake.
    EXPECT_TRUE(words_.writes.empty());
}

TEST_F(AreasTest, PackedInputsAndOutputWritesInOrder) {
    // Inputs 0 and 2 are on, so the packed word is 1 + 4 = 0x0005. States 11 to 14 belong to the
    // four inputs.
    words_.image.m_nDIn[0] = 1;
    words_.image.m_nDIn[2] = 1;
    for (int s = 11; s <= 14; ++s) words_.image.m_nState[s] = RAS_STATE_READ;
    WORD w = 0;
    EXPECT_EQ(areas_.ReadWord(Addr(RAS_AREA_DIN), 0, &w), RAS_OK);
    EXPECT_EQ(w, 0x0005);
    // One input that is not forwarded is enough to refuse the whole packed word.
    words_.image.m_nState[13] = RAS_STATE_NOT_FORWARDED;
    EXPECT_EQ(areas_.ReadWord(Addr(RAS_AREA_DIN), 0, &w), RAS_ERR_NOT_PERMITTED);

    // 0x000A is binary 1010: outputs 0 to 3 get 0, 1, 0, 1 and go out lowest first as status words
    // 15 to 18.
    EXPECT_EQ(areas_.WriteWord(Addr(RAS_AREA_DOUT), 0, 0x000A), RAS_OK);
    std::vector<std::pair<int, WORD>> expected = {{15, 0}, {16, 1}, {17, 0}, {18, 1}};
    EXPECT_EQ(words_.writes, expected);
    // The first refusal ends the write; the outputs before it stay switched.
    words_.writes.clear();
    words_.answer = RAS_ERR_NOT_PERMITTED;
    EXPECT_EQ(areas_.WriteWord(Addr(RAS_AREA_DOUT), 0, 0x000F), RAS_ERR_NOT_PERMITTED);
    EXPECT_EQ(words_.writes.size(), 1u);
    words_.answer = RAS_OK;
    words_.writes.clear();
    EXPECT_EQ(areas_.WriteBit(Addr(RAS_AREA_DOUT), 0, 2, 1), RAS_OK);
    EXPECT_EQ(areas_.WriteWord(Addr(RAS_AREA_RST), 0, 0x0102), RAS_OK);
    EXPECT_EQ(areas_.WriteWord(Addr(RAS_AREA_ALM), 0, 7), RAS_OK);
    // A bit write touches its own output only, bit 2 being word 15 + 2 = 17. The RST and ALM words
    // pass through whole, as words 21 and 19.
    expected = {{17, 1}, {21, 0x0102}, {19, 7}};
    EXPECT_EQ(words_.writes, expected);
}

TEST_F(AreasTest, ErrorAreaBitsRunOnIntoTheEnableBits) {
    // Error bits take positions 0 to 13, so position 14 is enable bit 0 and position 15 is enable
    // bit 1, which is clear here.
    words_.image.m_wErrBits = 1u << 13;
    words_.image.m_wEnaBits = 1u << 0;
    int b = 0;
    EXPECT_EQ(areas_.ReadBit(Addr(RAS_AREA_ERR), 0, 13, &b), RAS_OK);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(areas_.ReadBit(Addr(RAS_AREA_ERR), 0, 14, &b), RAS_OK);
    EXPECT_EQ(b, 1) << "ERR bit 14 is enable bit 0";
    EXPECT_EQ(areas_.ReadBit(Addr(RAS_AREA_ERR), 0, 15, &b), RAS_OK);
    EXPECT_EQ(b, 0);
}

TEST_F(AreasTest, SharedMemoryWordsBitsAndDoubleWords) {
    // 254 is the last word a double word can start at, since it also takes word 255. The low half,
    // 0xAAAA, lands in the lower word.
    EXPECT_EQ(areas_.WriteDWord(Addr(RAS_AREA_LS), 254, 0xBBBBAAAAu), RAS_OK);
    DWORD d = 0;
    EXPECT_EQ(areas_.ReadDWord(Addr(RAS_AREA_LS), 254, &d), RAS_OK);
    EXPECT_EQ(d, 0xBBBBAAAAu);
    EXPECT_EQ(areas_.m_wShared[254], 0xAAAA);
    EXPECT_EQ(areas_.WriteBit(Addr(RAS_AREA_LS), 3, 15, 1), RAS_OK);
    EXPECT_EQ(areas_.m_wShared[3], 0x8000);
    EXPECT_EQ(areas_.WriteBit(Addr(RAS_AREA_LS), 3, 15, 0), RAS_OK);
    EXPECT_EQ(areas_.m_wShared[3], 0);
    EXPECT_EQ(areas_.WriteWord(Addr(RAS_AREA_LS), 256, 1), RAS_ERR_RANGE);
}

TEST_F(AreasTest, ZrBitWriteReadsModifiesAndWritesBackThroughRemoteIo) {
    // Bit 8 is set beforehand to show that the bit write keeps the other bits: 0x0100 with bit 3
    // added is 0x0108.
    ASSERT_EQ(QmxDevWordWrite(10, 0x0100), 0);
    EXPECT_EQ(areas_.WriteBit(Addr(RAS_AREA_ZR), 10, 3, 1), RAS_OK);
    unsigned v = 0;
    ASSERT_EQ(QmxDevWordRead(10, &v), 0);
    EXPECT_EQ(v, 0x0108u);
    EXPECT_EQ(areas_.WriteDWord(Addr(RAS_AREA_ZR), 20, 0x00020001u), RAS_OK);
    DWORD d = 0;
    EXPECT_EQ(areas_.ReadDWord(Addr(RAS_AREA_ZR), 20, &d), RAS_OK);
    EXPECT_EQ(d, 0x00020001u);

    // A store that cannot be read: nothing is written and the station hears 9535.
    std::filesystem::remove(machine_.dir() / "remoteio.words");
    // A directory under the store's name takes the place of the file, so both the read inside the
    // bit write and the plain read fail.
    std::filesystem::create_directory(machine_.dir() / "remoteio.words");
    EXPECT_EQ(areas_.WriteBit(Addr(RAS_AREA_ZR), 10, 3, 1), RAS_ERR_FAILED);
    WORD w;
    EXPECT_EQ(areas_.ReadWord(Addr(RAS_AREA_ZR), 10, &w), RAS_ERR_FAILED);
}

} // namespace
