// Remote RAS datagrams as a station may send them: checked, then served on real areas.
#include "remote_image.h"
#include "remote_protocol.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

class ImageWords : public CRasStatusWords {
public:
    ImageWords() { ResetRemoteStatusImage(&image); }
    int ReadWord(int nWord, WORD* pwValue) override { return ReadStatusWord(image, nWord, pwValue); }
    int WriteWord(int nWord, WORD) override { return nWord >= 15 && nWord <= 21 ? RAS_OK : RAS_ERR_READONLY; }
    RemoteStatusImage image;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ImageWords words;
    static CRasAreas areas(&words);
    static auto request = std::make_unique<RasRequest>();
    static BYTE reply[RAS_BUFFER_SIZE];
    // The "ZR" area reaches the machine's store: left out, it is not input handling.
    if (size >= 40 && data[8 + 33] == RAS_AREA_ZR) return 0;
    int n = size > RAS_BUFFER_SIZE ? RAS_BUFFER_SIZE : static_cast<int>(size);
    if (!ParseRasRequest(data, n, 0x0100007F, request.get())) return 0;
    int length = HandleRasRequest(*request, 0x0100007F, &areas, reply);
    if (length < 0 || length > RAS_BUFFER_SIZE) __builtin_trap();
    return 0;
}
