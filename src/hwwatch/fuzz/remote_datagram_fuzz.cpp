// Remote RAS datagrams as a station may send them: checked, then served on real areas.
#include "remote_status_image.h"
#include "remote_protocol.h"

#include "platform/testing/temp_machine.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <memory>

namespace {

class ImageWords : public CRasStatusWords {
public:
    ImageWords() {
        std::memset(&image, 0, sizeof image);
        for (int s = 0; s < 21; ++s) image.m_nState[s] = s % 4; // every state somewhere
    }
    int ReadWord(int nWord, WORD* pwValue) override { return ReadStatusWord(image, nWord, pwValue); }
    int WriteWord(int nWord, WORD) override { return nWord >= 15 && nWord <= 21 ? RAS_OK : RAS_ERR_READONLY; }
    RemoteStatusImage image;
};

} // namespace

// The "ZR" area writes to the machine's store: a machine of the fuzzer's own.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static platform::testing::TempMachine machine;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ImageWords words;
    static CRasAreas areas(&words);
    static auto request = std::make_unique<RasRequest>();
    static BYTE reply[RAS_BUFFER_SIZE];
    int n = size > RAS_BUFFER_SIZE ? RAS_BUFFER_SIZE : static_cast<int>(size);
    if (!ParseRasRequest(data, n, 0x0100007F, request.get())) return 0;
    int length = HandleRasRequest(*request, 0x0100007F, &areas, reply);
    if (length < 0 || length > RAS_BUFFER_SIZE) __builtin_trap();
    return 0;
}
