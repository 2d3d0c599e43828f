// The .reg parser takes any bytes; what it accepts must format and parse back to the same entries.
#include "regfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    hwreg::RegFile file;
    hwreg::ParseError error;
    if (!hwreg::parseRegFile(text, file, error)) return 0;
    std::string again = hwreg::formatRegFile(file);
    hwreg::RegFile second;
    if (!hwreg::parseRegFile(again, second, error)) std::abort();
    if (hwreg::formatRegFile(second) != again) std::abort();
    return 0;
}
