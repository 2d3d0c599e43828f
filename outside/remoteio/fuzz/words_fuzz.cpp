// The words file as anything may leave it (short, long, any bytes): every word reads as its two
// bytes little-endian or as zero past the end, and a word written reads back.
#include "remoteio.h"

#include "platform/testing/temp_machine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

std::filesystem::path g_dir;

} // namespace

// A machine of the fuzzer's own for its whole run, removed at its end.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static platform::testing::TempMachine machine;
    g_dir = machine.dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::ofstream(g_dir / "remoteio.words", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // The words the file holds, the first ones past its end, and the last word.
    const unsigned held = static_cast<unsigned>(size < 512 ? size / 2 : 256);
    for (unsigned word : {held, held + 1u, 255u}) {
        if (word >= 256) continue;
        unsigned value = 0xFFFFFFFF;
        if (QmxDevWordRead(word, &value) != 0) __builtin_trap();
        const unsigned expected = 2 * word + 1 < size ? data[2 * word] | (data[2 * word + 1] << 8) : 0;
        if (value != expected) __builtin_trap();
    }
    for (unsigned word = 0; word < held; ++word) {
        unsigned value = 0xFFFFFFFF;
        if (QmxDevWordRead(word, &value) != 0) __builtin_trap();
        const unsigned expected = 2 * word + 1 < size ? data[2 * word] | (data[2 * word + 1] << 8) : 0;
        if (value != expected) __builtin_trap();
    }
    unsigned value = 0;
    if (QmxDevWordRead(256, &value) == 0 || QmxDevWordWrite(256, 1) == 0) __builtin_trap();
    const unsigned word = size > 0 ? data[0] : 0, written = size > 1 ? data[size - 1] * 257u : 0x1234;
    if (QmxDevWordWrite(word, written) != 0 || QmxDevWordRead(word, &value) != 0 || value != (written & 0xFFFF))
        __builtin_trap();
    return 0;
}
