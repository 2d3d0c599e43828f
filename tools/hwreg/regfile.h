// The REGEDIT4 text format: parsed completely into memory before anything is applied.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hwreg {

inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;

struct ValueEntry {
    std::string name; // empty: the key's default value ("@")
    bool remove = false; // "name"=-
    std::uint32_t type = kRegSz;
    std::string data; // the exact bytes to store
};

struct KeyEntry {
    std::string path; // full path from the root name, e.g. HKEY_LOCAL_MACHINE\SOFTWARE\KX4810D
    bool remove = false; // [-path]
    std::vector<ValueEntry> values;
};

struct RegFile {
    std::vector<KeyEntry> keys;
};

struct ParseError {
    int line = 0;
    std::string message;
};

// Parses the whole text; on failure `error` names the first offending line and `out` is unusable.
bool parseRegFile(std::string_view text, RegFile& out, ParseError& error);
std::string formatRegFile(const RegFile& file);
// One value line as the file carries it (without the line end); hex data may wrap onto more lines.
std::string formatValue(const ValueEntry& value);
// Data of a hex: value ("01,02,ff"); false when malformed.
bool parseHexData(std::string_view text, std::string& out, std::string& message);

// True when the path starts with a root this registry serves and has no empty part.
bool validKeyPath(std::string_view path);

} // namespace hwreg
