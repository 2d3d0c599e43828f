// Files a person or a crash may leave on the machine: machine.conf as typed by hand, and a
// REQUEST.LOG of any content. The settings either load or are refused with MachineError; the log
// is always rewritten with the new request on top and no more than its line limit.
#include "remote_request.h"

#include "platform/testing/temp_machine.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::filesystem::path g_dir;

void Write(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

std::string Read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

// A machine of the fuzzer's own for its whole run, removed at its end.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static platform::testing::TempMachine machine;
    g_dir = machine.dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string conf = in.ConsumeRandomLengthString(4096);
    const std::string key = in.ConsumeRandomLengthString(64);
    const std::string log = in.ConsumeRemainingBytesAsString();

    const std::filesystem::path confFile = g_dir / "fuzz.conf";
    Write(confFile, conf);
    try {
        platform::MachineSettings settings = platform::MachineSettings::load(confFile);
        (void)settings.get(key);
        (void)settings.deviceBackend(key);
        (void)settings.os();
    } catch (const platform::MachineError&) {
        // A malformed file is refused with its reason: the behaviour wanted.
    }

    const std::filesystem::path logFile = g_dir / "REQUEST.LOG";
    Write(logFile, log);
    CRemoteRequest request;
    request.SetLogName(logFile.c_str());
    request.WriteRequestLog(0x0100007F, 0x0101);
    const std::string written = Read(logFile);
    // The first line is the new request's, after its "yyyy/mm/dd  hh:mm" stamp.
    if (written.find("  from:127.0.0.1  request:FORCE ") != 17) __builtin_trap();
    std::size_t lines = 0;
    for (char ch : written) lines += ch == '\n';
    if (lines > REQUEST_LOG_LINES) __builtin_trap();
    return 0;
}
