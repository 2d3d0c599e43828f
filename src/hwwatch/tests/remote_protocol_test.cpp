/*
 * Checks the request protocol byte by byte, without a socket. Serve passes a datagram through
 * ParseRasRequest and then HandleRasRequest, as a server would, and returns the reply bytes. The
 * areas behind it keep their shared memory between calls of one test, so a write can be checked by
 * a later read or directly in m_wShared. The last test covers the sender filter and the reply
 * delay, which are plain functions of their arguments.
 */
#include "remote_image.h"
#include "remote_protocol.h"
#include "ras_datagram.h"

#include "platform/testing/temp_machine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace ras_test;

namespace {

class ImageWords : public CRasStatusWords {
public:
    ImageWords() { ResetRemoteStatusImage(&image); }
    int ReadWord(int nWord, WORD* pwValue) override { return ReadStatusWord(image, nWord, pwValue); }
    int WriteWord(int, WORD) override {
        ++writes;
        return RAS_OK;
    }
    RemoteStatusImage image;
    int writes = 0;
};

constexpr DWORD kOwn = 0x0A00A8C0; // 192.168.0.10 in network order

class ProtocolTest : public ::testing::Test {
protected:
    // The reply to a datagram, empty when it is ignored or not answered.
    Bytes Serve(const Bytes& d, DWORD own = kOwn) {
        // An ignored datagram and a handled one that wants no reply both come back empty; a test
        // that must tell them apart looks at the shared memory.
        if (!ParseRasRequest(d.data(), static_cast<int>(d.size()), own, request_.get())) return {};
        Bytes reply(RAS_BUFFER_SIZE);
        // The handler writes into a buffer of full size and returns the length used, to which the
        // reply is then cut.
        int n = HandleRasRequest(*request_, own, &areas_, reply.data());
        reply.resize(static_cast<std::size_t>(n));
        return reply;
    }
    platform::testing::TempMachine machine_;
    ImageWords words_;
    CRasAreas areas_{&words_};
    std::unique_ptr<RasRequest> request_ = std::make_unique<RasRequest>();
};

TEST_F(ProtocolTest, MalformedDatagramsAreIgnored) {
    // A valid request comes first, so that each copy below is refused for its one altered part.
    Bytes good = Datagram(Device(13, 0x40, 0, 0, kWords, 0));
    EXPECT_FALSE(Serve(good).empty());
    Bytes eight(good.begin(), good.begin() + 8);
    Bytes wrongMagic = good;
    wrongMagic[0] = 0x43;
    Bytes flagsA = good;
    flagsA[1] = 0x40;
    Bytes longPayload = good;
    // Byte 7 is the low byte of the big-endian payload length, which goes from 40 to 41.
    longPayload[7] = static_cast<std::uint8_t>(longPayload[7] + 1); // one byte more than received
    Bytes longList = Datagram(Device(13, 0x40, 0, 0, kWords, 0), 1, {kOwn});
    // Bytes 8 to 11 hold the entry count; 200 entries would take 800 bytes.
    longList[11] = 200;                                              // list beyond the datagram
    Bytes hugeList = longList;
    hugeList[10] = 1;                                                // 257 entries
    hugeList[11] = 1;
    for (const Bytes* d : {&eight, &wrongMagic, &flagsA, &longPayload, &longList, &hugeList})
        EXPECT_TRUE(Serve(*d).empty());
    EXPECT_EQ(ParseRasRequest(nullptr, 0, kOwn, request_.get()), 0);
}

TEST_F(ProtocolTest, AddressListsInclusionExclusionAndFirstReplier) {
    Bytes check = Device(13, 0x40, 0, 0, kWords, 0);
    const DWORD other = 0x0B00A8C0;
    // Flag bit 0 says a list is present, bit 1 turns it into an exclusion list, and bit 2 lets
    // only the first address listed reply.
    EXPECT_FALSE(Serve(Datagram(check, 0x01, {other, kOwn})).empty());
    EXPECT_TRUE(Serve(Datagram(check, 0x01, {other})).empty());
    EXPECT_TRUE(Serve(Datagram(check, 0x03, {kOwn})).empty());
    EXPECT_FALSE(Serve(Datagram(check, 0x03, {other})).empty());
    EXPECT_FALSE(Serve(Datagram(check, 0x05, {kOwn, other})).empty());
    EXPECT_TRUE(Serve(Datagram(check, 0x05, {other, kOwn})).empty());
    // Not the first: a write is still carried out, silently.
    EXPECT_TRUE(Serve(Datagram(Device(6, 0x40, 9, 0, kWords, 1, {0x1234}), 0x05, {other, kOwn})).empty());
    EXPECT_EQ(areas_.m_wShared[9], 0x1234);
}

TEST_F(ProtocolTest, ReadStopsAtTheFirstRefusedElement) {
    // States and values 7 and 8 back words 0 and 1 of area 0x52. Three words are asked for, so the
    // third is refused while the two already read are still returned.
    for (int s : {7, 8}) words_.image.m_nState[s] = RAS_STATE_READ;
    words_.image.m_nValue[7] = 2900;
    words_.image.m_nValue[8] = 3100;
    Bytes reply = Serve(Datagram(Device(5, 0x52, 0, 0, kWords, 3)));
    ASSERT_EQ(reply.size(), 32u + 23u);
    EXPECT_EQ(reply[0], 0x62);
    // 24 echoed bytes plus a result block of 23: 16 bytes up to and including the count, 4 of data
    // and 3 zero bytes. With the 8-byte header that makes 55.
    EXPECT_EQ(reply[7], 24 + 23);
    // Request bytes 0 to 23 echoed with 1 to 5 cleared.
    EXPECT_EQ(reply[8], 7);
    EXPECT_EQ(reply[11] | reply[12] | reply[13], 0);
    // Payload byte 6 returns at offset 8 + 6 with its filler value 0xA0 + 6.
    EXPECT_EQ(reply[14], 0xA6);
    EXPECT_EQ(LE32(reply, 32), 23u);
    EXPECT_EQ(LE32(reply, 36), 9511u);
    EXPECT_EQ(LE32(reply, 40), 0x5200u);
    EXPECT_EQ(LE16(reply, 46), 2u);
    EXPECT_EQ(LE16(reply, 48), 2900u);
    EXPECT_EQ(LE16(reply, 50), 3100u);
    EXPECT_EQ(reply[52] | reply[53] | reply[54], 0);
}

TEST_F(ProtocolTest, BitsRunOnIntoTheNextWordAndPackIntoOneDataWord) {
    // Five bits from bit 14 take bits 14 and 15 of word 0, then bits 0 to 2 of word 1. The first
    // bit read lands in bit 0 of the data word.
    areas_.m_wShared[0] = 0x8000;
    areas_.m_wShared[1] = 0x0005;
    Bytes reply = Serve(Datagram(Device(5, 0x40, 0, 14, kBits, 5)));
    ASSERT_EQ(reply.size(), 32u + 21u);
    EXPECT_EQ(LE16(reply, 46), 5u);
    EXPECT_EQ(LE16(reply, 48), 0b10110u); // bit 14 = 0, bit 15 = 1, bits 0..2 of word 1 = 1, 0, 1
}

TEST_F(ProtocolTest, WritesAndDoubleWords) {
    // The count is in words even for double word access: 4 covers two double words and fills words
    // 10 to 13.
    Bytes reply = Serve(Datagram(Device(6, 0x40, 10, 0, kDWords, 4, {1, 2, 3, 4})));
    ASSERT_EQ(reply.size(), 48u);
    EXPECT_EQ(LE32(reply, 32), 16u);
    EXPECT_EQ(LE32(reply, 36), 0u);
    EXPECT_EQ(LE16(reply, 46), 4u);
    EXPECT_EQ(areas_.m_wShared[13], 4);
    reply = Serve(Datagram(Device(5, 0x40, 10, 0, kDWords, 2)));
    EXPECT_EQ(LE32(reply, 48), 0x00020001u);
    // A count that asks for more data than the request carries writes nothing.
    reply = Serve(Datagram(Device(6, 0x40, 20, 0, kWords, 3, {7, 7})));
    EXPECT_EQ(LE32(reply, 36), 9511u);
    EXPECT_EQ(LE16(reply, 46), 0u);
    EXPECT_EQ(areas_.m_wShared[20], 0);
    // An unknown access kind: refused and nothing counted.
    reply = Serve(Datagram(Device(6, 0x40, 20, 0, 0x0901, 1, {7})));
    EXPECT_EQ(LE32(reply, 36), 9532u);
}

TEST_F(ProtocolTest, ReplyWantedZero) {
    EXPECT_TRUE(Serve(Datagram(Device(5, 0x40, 0, 0, kWords, 1, {}, false))).empty());
    EXPECT_TRUE(Serve(Datagram(Device(6, 0x40, 5, 0, kWords, 1, {0x55}, false))).empty());
    // Without a wanted reply the write still takes effect.
    EXPECT_EQ(areas_.m_wShared[5], 0x55);
}

TEST_F(ProtocolTest, CheckUnknownSubcommandAndOversizedRead) {
    Bytes reply = Serve(Datagram(Device(13, 0x40, 0, 0, kWords, 0)));
    ASSERT_EQ(reply.size(), 40u);
    EXPECT_EQ(LE32(reply, 32), 8u);
    EXPECT_EQ(LE32(reply, 36), 0u);
    reply = Serve(Datagram(Device(99, 0x40, 0, 0, kWords, 0)));
    EXPECT_EQ(LE32(reply, 36), 9531u);
    // 989 words are refused before anything is read, hence the count of 0. 988 pass that check and
    // the read runs until word 256 is out of range.
    reply = Serve(Datagram(Device(5, 0x40, 0, 0, kWords, 989)));
    EXPECT_EQ(LE32(reply, 36), 9511u);
    EXPECT_EQ(LE16(reply, 46), 0u);
    reply = Serve(Datagram(Device(5, 0x40, 0, 0, kWords, 988)));
    EXPECT_EQ(LE16(reply, 46), 256u) << "stops at the end of the shared memory";
}

TEST_F(ProtocolTest, DiscoveryAnswersTheBindAddress) {
    // With no own address the last four bytes are zero. Otherwise the address starts at byte 17,
    // after the 8-byte header, the command byte and eight characters.
    Bytes reply = Serve(Datagram(Find()), 0);
    Bytes expected = {0x62, 0, 0, 0, 0, 0, 0, 13, 0x1C, 'F', 'i', 'n', 'd', ' ', 'I', 'P', 0, 0, 0, 0, 0};
    EXPECT_EQ(reply, expected);
    reply = Serve(Datagram(Find()));
    EXPECT_EQ(reply[17], 192);
    EXPECT_EQ(reply[20], 10);
    // The command byte 28 alone is not enough; the word after it must match too.
    EXPECT_TRUE(Serve(Datagram({28, 'F', 'i', 'n', 'x'})).empty());
}

TEST(RasRules, SenderFilterAndReplyDelay) {
    const DWORD s1 = 0xC0A8000A; // 192.168.0.10, host order
    // The first argument switches the filter, the next two are the permitted servers and the last
    // is the sender. With the filter off, no server needs to be set.
    EXPECT_EQ(RasSenderAllowed(0, 0, 0, 0x01020304), 1);
    EXPECT_EQ(RasSenderAllowed(1, s1, 0, s1), 1);
    EXPECT_EQ(RasSenderAllowed(1, s1, 0, s1 + 1), 0);
    EXPECT_EQ(RasSenderAllowed(1, 0, s1, s1), 1);
    EXPECT_EQ(RasSenderAllowed(1, 0, 0, 0), 0) << "missing servers admit nobody";
    auto r = std::make_unique<RasRequest>();
    std::memset(r.get(), 0, sizeof *r);
    r->byHeader[2] = 0x08;
    // The address is in network order, so its last octet is the top byte: 0xC8 AND 0x7F is 0x48,
    // or 72. Without header flag 0x08 there is no delay.
    EXPECT_EQ(RasReplyDelay(*r, 0xC8FFFFFFu), 0x48u); // last octet 200 AND 0x7F
    r->byHeader[2] = 0;
    EXPECT_EQ(RasReplyDelay(*r, 0xC8FFFFFFu), 0u);
}

} // namespace
