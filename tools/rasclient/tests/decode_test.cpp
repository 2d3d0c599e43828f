// The station's reading of answers: requests rasclient builds, answered by the server's own reply
// building on a status image, decoded into lines.
#include "decode.h"
#include "remote_protocol.h"
#include "remote_status_image.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using rasclient::Access;
using rasclient::DeviceRequest;

class ImageWords : public CRasStatusWords {
public:
    explicit ImageWords(const RemoteStatusImage& image) : image_(image) {}
    int ReadWord(int nWord, WORD* pwValue) override { return ReadStatusWord(image_, nWord, pwValue); }
    int WriteWord(int, WORD) override { return RAS_ERR_READONLY; }

private:
    const RemoteStatusImage& image_;
};

// Every slot read, so that a case sets only what it shows.
RemoteStatusImage Image(const std::function<void(RemoteStatusImage&)>& fill) {
    RemoteStatusImage im{};
    for (short& v : im.m_nValue) v = 0;
    for (int& s : im.m_nState) s = RAS_STATE_READ;
    im.m_nState[3] = RAS_STATE_NOT_MONITORED; // the spare voltage is never filled
    fill(im);
    return im;
}

// The decoded lines and the result line of one read, through the server's reply building.
std::string Read(const RemoteStatusImage& image, const std::string& area, unsigned word, unsigned count,
                 Access access = Access::Words, unsigned bit = 0, bool raw = false) {
    DeviceRequest r;
    r.area = *rasclient::areaCode(area);
    r.word = word;
    r.bit = bit;
    r.access = access;
    r.count = access == Access::DoubleWords ? 2 * count : count;
    rasclient::Bytes request = rasclient::deviceDatagram(r);
    ImageWords words(image);
    CRasAreas areas(&words);
    areas.m_wShared[5] = 0x1234;
    areas.m_wShared[6] = 0x0007;
    const DWORD own = htonl(0x7F000001);
    RasRequest parsed{};
    if (!ParseRasRequest(request.data(), static_cast<int>(request.size()), own, &parsed)) return "not served";
    rasclient::Bytes reply(RAS_BUFFER_SIZE);
    reply.resize(static_cast<std::size_t>(HandleRasRequest(parsed, own, &areas, reply.data())));
    auto d = rasclient::parseDeviceReply(r, reply);
    if (!d) return "no reply";
    std::string out;
    for (const rasclient::Element& e : rasclient::decode(r, *d))
        out += (raw ? rasclient::rawLine(r, e) : rasclient::line(e)) + "\n";
    return out + "result " + std::to_string(d->code) + ", " + std::to_string(d->done) + " done\n";
}

TEST(RasClientDecode, EveryAreaReadsAsNamedValuesInTheToolsUnits) {
    struct Case {
        const char* what;
        RemoteStatusImage image;
        std::string area;
        unsigned word, count;
        Access access;
        unsigned bit;
        std::string expected;
    };
    const Case cases[] = {
        {"voltages, a negative one, the spare and one not monitored", Image([](RemoteStatusImage& im) {
             im.m_nValue[5] = 1650;
             im.m_nValue[0] = 3296;
             im.m_nValue[1] = 5040;
             im.m_nValue[2] = 12100;
             im.m_nValue[3] = static_cast<short>(0xFFFF);
             im.m_nValue[4] = -11962; // 0xD146 on the wire
             im.m_nState[5] = RAS_STATE_NOT_MONITORED;
         }),
         "VLT", 0, 7, Access::Words, 0,
         "VLT 0     CPU                  +1.650 V\n"
         "VLT 1     +3.3V                +3.296 V\n"
         "VLT 2     +5.0V                +5.040 V\n"
         "VLT 3     +12V                 +12.100 V\n"
         "VLT 4     Spare                not fitted\n"
         "VLT 5     -12V                 -11.962 V\n"
         "VLT 6     VIT                  not monitored\n"
         "result 0, 7 done\n"},
        {"a fan the driver could not read ends the read", Image([](RemoteStatusImage& im) {
             im.m_nValue[7] = 2900;
             im.m_nState[8] = RAS_STATE_FAILED;
         }),
         "FAN", 0, 2, Access::Words, 0, "FAN 0     CPU Fan              2900 rpm\nresult 9535, 1 done\n"},
        {"temperatures, the CPU's first and below zero", Image([](RemoteStatusImage& im) {
             im.m_nValue[10] = -5;
             im.m_nValue[9] = 41;
         }),
         "TMP", 0, 2, Access::Words, 0,
         "TMP 0     CPU Temp             -5.0 C\nTMP 1     System Temp          +41.0 C\nresult 0, 2 done\n"},
        {"forwarding switched off",
         Image([](RemoteStatusImage& im) { im.m_nState[7] = RAS_STATE_NOT_FORWARDED; }), "FAN", 0, 1,
         Access::Words, 0, "result 9534, 0 done\n"},
        {"inputs packed into one word", Image([](RemoteStatusImage& im) {
             im.m_nDIn[0] = 1;
             im.m_nDIn[2] = 1;
         }),
         "DIN", 0, 1, Access::Words, 0,
         "DIN 0     inputs               1=on 2=off 3=on 4=off\nresult 0, 1 done\n"},
        {"outputs one bit each", Image([](RemoteStatusImage& im) { im.m_nDOut[1] = 1; }), "DOUT", 0, 2,
         Access::Bits, 1,
         "DOUT 0.1  output 2             on\nDOUT 0.2  output 3             off\nresult 0, 2 done\n"},
        {"the error word by the names of its bits",
         Image([](RemoteStatusImage& im) { im.m_wErrBits = 0x1002; }), "ERR", 0, 1, Access::Words, 0,
         "ERR 0     errors               +3.3V, Mirror Disk\nresult 0, 1 done\n"},
        {"error bits 14 and 15 show enable bits 0 and 1", Image([](RemoteStatusImage& im) {
             im.m_wErrBits = 0x1000;
             im.m_wEnaBits = 0x0001;
         }),
         "ERR", 0, 4, Access::Bits, 12,
         "ERR 0.12  Mirror Disk error    yes\nERR 0.13  SMART error          no\n"
         "ERR 0.14  CPU enabled          yes\nERR 0.15  +3.3V enabled        no\nresult 0, 4 done\n"},
        {"no item enabled", Image([](RemoteStatusImage&) {}), "ERRM", 0, 1, Access::Words, 0,
         "ERRM 0    enabled              none\nresult 0, 1 done\n"},
        {"the power request word", Image([](RemoteStatusImage&) {}), "RST", 0, 1, Access::Words, 0,
         "RST 0     power request        none\nresult 0, 1 done\n"},
        {"the shared memory has no names", Image([](RemoteStatusImage&) {}), "LS", 5, 1, Access::DoubleWords,
         0, "LS 5: 0x00071234 (463412)\nresult 0, 2 done\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Read(c.image, c.area, c.word, c.count, c.access, c.bit), c.expected);
    }
}

TEST(RasClientDecode, RawLinesAndJsonKeepTheWords) {
    RemoteStatusImage image = Image([](RemoteStatusImage& im) { im.m_nValue[4] = -11962; });
    EXPECT_EQ(Read(image, "VLT", 4, 2, Access::Words, 0, true), "VLT 4: 0xFFFF (65535)\nVLT 5: 0xD146 (53574)\nresult 0, 2 done\n");

    DeviceRequest r;
    r.area = 0x50;
    r.word = 4;
    r.count = 2;
    rasclient::DeviceReply d;
    d.done = 2;
    d.values = {0xFFFF, 0xD146};
    nlohmann::json j = rasclient::answerJson("10.0.0.7", r, d);
    EXPECT_EQ(j["from"], "10.0.0.7");
    EXPECT_EQ(j["request"], "read");
    EXPECT_EQ(j["area"], "VLT");
    EXPECT_EQ(j["result_text"], "done");
    ASSERT_EQ(j["values"].size(), 2u);
    EXPECT_EQ(j["values"][0], (nlohmann::json{{"address", "VLT 4"}, {"name", "Spare"}, {"raw", 65535}, {"text", "not fitted"}}));
    EXPECT_EQ(j["values"][1]["value"], -11962);
    EXPECT_EQ(j["values"][1]["unit"], "mV");
    d.values = {0x1002};
    r.area = 0x6A;
    r.word = 0;
    r.count = 1;
    EXPECT_EQ(rasclient::answerJson("10.0.0.7", r, d)["values"][0]["set"],
              (nlohmann::json{"+3.3V", "Mirror Disk"}));
}

} // namespace
