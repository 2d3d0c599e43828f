/*
 * Turns REGEDIT4 text into key and value entries and writes such entries back as text.
 * parseRegFile splits the input into lines, joins continued values, reads names with parseQuoted
 * and hands the data to parseData, which picks the value type from its prefix. Formatting goes the
 * other way: formatRegFile calls formatValue, which quotes text only when it has no control
 * characters and falls back to hex bytes otherwise. The functions share no state and touch only
 * memory. The first error clears the parsed keys, so a caller gets the whole file or nothing.
 */
#include "regfile.h"

#include <cstdio>

namespace hwreg {
namespace {

// Applies to one part between backslashes, not to the whole path.
constexpr std::size_t kMaxKeyNameLen = 255;
constexpr std::size_t kMaxValueNameLen = 16383;
constexpr std::size_t kWrapColumn = 76;

// Folds only ASCII letters and ignores the locale. Bytes outside a to z must match exactly.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// Also drops a carriage return, which is how files with CRLF line ends parse like those with plain
// line feeds.
std::string_view trimRight(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::string_view trimLeft(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads 1 to 8 hex digits as the whole of `s`.
bool parseHexNumber(std::string_view s, std::uint32_t& out) {
    // Eight digits are exactly 32 bits, so the shifts below cannot push a digit out. For 12c the
    // result grows as 1, 0x12, 0x12c, which is 300.
    if (s.empty() || s.size() > 8) return false;
    out = 0;
    for (char c : s) {
        int d = hexDigit(c);
        if (d < 0) return false;
        out = out << 4 | static_cast<std::uint32_t>(d);
    }
    return true;
}

// A quoted text starting at s[pos] == '"'; only \\ and \" are escapes. Leaves pos after the closing quote.
bool parseQuoted(std::string_view s, std::size_t& pos, std::string& out, std::string& message) {
    out.clear();
    for (++pos; pos < s.size(); ++pos) {
        char c = s[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c == '\\') {
            if (pos + 1 >= s.size() || (s[pos + 1] != '\\' && s[pos + 1] != '"')) {
                message = "unknown escape in quoted text (only \\\\ and \\\" are allowed)";
                return false;
            }
            // Steps over the backslash and takes the next character as it is, so an escaped quote
            // does not end the text. C:\\Error is read as C:\Error.
            c = s[++pos];
        }
        out += c;
    }
    message = "quoted text is not closed";
    return false;
}

bool parseHexBytes(std::string_view s, std::string& out, std::string& message) {
    out.clear();
    s = trimRight(trimLeft(s));
    // No bytes at all is valid and gives an empty value, but a trailing comma is not: after 01,
    // the loop finds an empty byte and fails.
    if (s.empty()) return true;
    while (true) {
        auto comma = s.find(',');
        // Without a further comma the count is npos, and substr then takes the rest of the text as
        // the last byte.
        std::string_view byte = trimRight(trimLeft(s.substr(0, comma)));
        if (byte.size() != 2 || hexDigit(byte[0]) < 0 || hexDigit(byte[1]) < 0) {
            message = "expected two hex digits per byte, separated by commas";
            return false;
        }
        out += static_cast<char>(hexDigit(byte[0]) << 4 | hexDigit(byte[1]));
        if (comma == std::string_view::npos) return true;
        s.remove_prefix(comma + 1);
    }
}

// The data after '=': a quoted text, dword:, hex:, hex(N): or '-'.
bool parseData(std::string_view s, ValueEntry& value, std::string& message) {
    s = trimRight(s);
    // A removal carries no type or data; those fields keep their defaults, and formatValue looks
    // at the remove flag first.
    if (s == "-") {
        value.remove = true;
        return true;
    }
    if (!s.empty() && s.front() == '"') {
        std::size_t pos = 0;
        if (!parseQuoted(s, pos, value.data, message)) return false;
        // The data was trimmed on the right, so anything left after the closing quote is real text
        // and is refused.
        if (pos != s.size()) {
            message = "unexpected text after the closing quote";
            return false;
        }
        value.type = kRegSz;
        return true;
    }
    if (s.substr(0, 6) == "dword:") {
        std::uint32_t v = 0;
        if (!parseHexNumber(s.substr(6), v)) {
            message = "dword: needs 1 to 8 hex digits";
            return false;
        }
        value.type = kRegDword;
        value.data.clear();
        // Stored lowest byte first whatever the machine's own byte order: dword:0000012c becomes
        // 2c 01 00 00.
        for (int i = 0; i < 4; ++i) value.data += static_cast<char>((v >> (8 * i)) & 0xff);
        return true;
    }
    if (s.substr(0, 4) == "hex:") {
        value.type = kRegBinary;
        return parseHexBytes(s.substr(4), value.data, message);
    }
    if (s.substr(0, 4) == "hex(") {
        // The number in brackets is hexadecimal, so hex(10): means type 16. The text starts with
        // hex(, so a match lies at position 4 or later and close - 4 cannot wrap; empty brackets
        // are refused by parseHexNumber.
        auto close = s.find("):");
        std::uint32_t type = 0;
        if (close == std::string_view::npos || !parseHexNumber(s.substr(4, close - 4), type)) {
            message = "hex(N): needs a hex type number";
            return false;
        }
        value.type = type;
        return parseHexBytes(s.substr(close + 2), value.data, message);
    }
    message = "expected a quoted text, dword:, hex:, hex(N): or -";
    return false;
}

// The inverse of parseQuoted: exactly the two characters it unescapes are escaped here, and both
// sides must change together.
std::string escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

// Text that the quoted form carries unchanged: no control characters, no zero byte.
bool quotable(const std::string& s) {
    // Reading the bytes as unsigned matters: as signed char, bytes from 0x80 up could be negative,
    // count as below 0x20 and force accented text into hex.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

void appendHex(std::string& out, const std::string& data) {
    // Starts from the length of the last line already in the output, so the name and prefix count
    // towards the first wrap.
    std::size_t column = out.size() - (out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1);
    char byte[4];
    for (std::size_t i = 0; i < data.size(); ++i) {
        std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(data[i]));
        out += byte;
        column += 2;
        // A line is broken only after a comma with more bytes to come, so the data does not end in
        // a continuation.
        if (i + 1 < data.size()) {
            out += ',';
            ++column;
            // The column is at most 75 before a further byte and comma, so a wrapped line ends at
            // 78 characters plus the backslash. A long value name can still make the first line
            // longer.
            if (column >= kWrapColumn) {
                out += "\\\n  ";
                column = 2;
            }
        }
    }
}

} // namespace

// Gives the command line the same byte syntax as hex: data in a file.
bool parseHexData(std::string_view text, std::string& out, std::string& message) {
    return parseHexBytes(text, out, message);
}

bool validKeyPath(std::string_view path) {
    std::size_t part = 0;
    while (true) {
        auto cut = path.find('\\');
        std::string_view name = path.substr(0, cut);
        if (name.empty() || name.size() > kMaxKeyNameLen) return false;
        // Only the long root names count here, in any case; HKLM and HKCU are left to parseKeyRef.
        // A root on its own is a valid path.
        if (part == 0 && !equalsNoCase(name, "HKEY_LOCAL_MACHINE") && !equalsNoCase(name, "HKEY_CURRENT_USER"))
            return false;
        ++part;
        if (cut == std::string_view::npos) return true;
        path.remove_prefix(cut + 1);
    }
}

bool parseRegFile(std::string_view text, RegFile& out, ParseError& error) {
    out.keys.clear();
    std::vector<std::string_view> lines;
    // The <= makes an empty text yield one empty line, and a text ending in a line feed yields a
    // last empty one. A value whose final line ends in a backslash is therefore joined with that
    // empty line first.
    for (std::size_t start = 0; start <= text.size();) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Turns the zero-based index into a line number counted from 1, and drops the keys read so far
    // so that no half-parsed file can be applied.
    auto fail = [&](std::size_t index, std::string message) {
        error.line = static_cast<int>(index + 1);
        error.message = std::move(message);
        out.keys.clear();
        return false;
    };
    bool header = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = trimRight(lines[i]);
        if (line.find('\0') != std::string_view::npos) return fail(i, "zero byte in the file");
        // Blank lines may stand anywhere, even before the header. A comment is accepted only after
        // it.
        if (trimLeft(line).empty()) continue;
        if (!header) {
            if (line != "REGEDIT4") return fail(i, "expected the header REGEDIT4");
            header = true;
            continue;
        }
        if (line.front() == ';') continue;
        if (line.front() == '[') {
            // A lone [ fails this test too, so the line has at least two characters when both
            // brackets are cut off.
            if (line.back() != ']') return fail(i, "a key line must end with ]");
            std::string_view path = line.substr(1, line.size() - 2);
            KeyEntry key;
            if (!path.empty() && path.front() == '-') {
                key.remove = true;
                path.remove_prefix(1);
            }
            if (!validKeyPath(path))
                return fail(i, "key path must start with HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER and have no empty "
                               "or over-long part");
            key.path = std::string(path);
            out.keys.push_back(std::move(key));
            continue;
        }
        // Joining moves i forward, so the starting line is kept for errors found in the joined
        // text.
        std::size_t first = i;
        if (out.keys.empty()) return fail(i, "a value must follow a [key] line");
        if (out.keys.back().remove) return fail(i, "a key being removed takes no values");
        // A value may continue over several lines, each but the last ending in a backslash.
        std::string joined(line);
        while (!joined.empty() && joined.back() == '\\') {
            joined.pop_back();
            if (++i >= lines.size()) return fail(first, "the value continues past the end of the file");
            if (lines[i].find('\0') != std::string_view::npos) return fail(i, "zero byte in the file");
            joined += trimLeft(trimRight(lines[i]));
        }
        ValueEntry value;
        std::size_t pos = 0;
        std::string message;
        std::string_view v = joined;
        // A lone backslash followed by a blank line joins to nothing, and front() below needs at
        // least one character.
        if (v.empty()) return fail(first, "a line of only continuations holds no value");
        if (v.front() == '@') {
            pos = 1;
        } else if (v.front() == '"') {
            if (!parseQuoted(v, pos, value.name, message)) return fail(first, "value name: " + message);
            // The default value thus has a single spelling, and an empty name in an entry can only
            // come from @.
            if (value.name.empty()) return fail(first, "an empty value name is written @");
            if (value.name.size() > kMaxValueNameLen) return fail(first, "value name is too long");
        } else {
            return fail(first, "expected a [key] line, a \"name\"= or @= value, or a ; comment");
        }
        v = trimLeft(v.substr(pos));
        if (v.empty() || v.front() != '=') return fail(first, "expected = after the value name");
        if (!parseData(trimLeft(v.substr(1)), value, message)) return fail(first, message);
        out.keys.back().values.push_back(std::move(value));
    }
    if (!header) return fail(0, "expected the header REGEDIT4");
    return true;
}

std::string formatValue(const ValueEntry& v) {
    // Appended, not "literal" + std::string&&, which trips GCC 12's -Wrestrict at -O3.
    std::string out = v.name.empty() ? std::string("@=") : std::string("\"").append(escape(v.name)).append("\"=");
    if (v.remove) {
        out += "-";
    } else if (v.type == kRegSz && quotable(v.data)) {
        // Text that is not quotable goes on to the hex branch and comes out as hex(1):, which
        // keeps zero bytes and line ends.
        out.append("\"").append(escape(v.data)).append("\"");
    } else if (v.type == kRegDword && v.data.size() == 4) {
        std::uint32_t n = 0;
        // A dword of another length skips this branch and is written as hex(4): with the bytes it
        // has.
        for (int i = 3; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(v.data[static_cast<std::size_t>(i)]);
        char text[16];
        std::snprintf(text, sizeof text, "dword:%08x", n);
        out += text;
    } else {
        char prefix[24];
        if (v.type == kRegBinary) std::snprintf(prefix, sizeof prefix, "hex:");
        else std::snprintf(prefix, sizeof prefix, "hex(%x):", v.type);
        out += prefix;
        appendHex(out, v.data);
    }
    return out;
}

// The blank line after a key is only for readability, since the parser skips it. Entries keep
// their order, which matters because they are applied in that order.
std::string formatRegFile(const RegFile& file) {
    std::string out = "REGEDIT4\n\n";
    for (const KeyEntry& key : file.keys) {
        out += key.remove ? "[-" + key.path + "]\n" : "[" + key.path + "]\n";
        for (const ValueEntry& v : key.values) out += formatValue(v) + "\n";
        out += "\n";
    }
    return out;
}

} // namespace hwreg
