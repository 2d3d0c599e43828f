/*
 * Reads small kernel text files and symbolic links, and turns their text into values. Failure is
 * an empty optional, or an empty string from linkName, and nothing is thrown for a file that
 * cannot be read. readAttributeLine builds on readAttribute and passes its failure on with errno
 * still set.
 */
#include "sysfs.h"

#include "platform/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace hwhost {

std::optional<std::string> readAttribute(const fs::path& file) {
    platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    // Attribute files hold one page at most.
    char buf[4096];
    ssize_t n;
    do
        n = ::read(fd.get(), buf, sizeof buf);
    while (n < 0 && errno == EINTR);
    if (n < 0) return std::nullopt; // errno survives the close
    std::string text(buf, static_cast<std::size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::optional<std::string> readAttributeLine(const fs::path& file) {
    std::optional<std::string> text = readAttribute(file);
    if (!text) return text;
    std::string line = text->substr(0, text->find('\n'));
    const char* blanks = " \t\r";
    std::size_t begin = line.find_first_not_of(blanks);
    // A blank first line is an empty string, not a failure.
    if (begin == std::string::npos) return std::string();
    return line.substr(begin, line.find_last_not_of(blanks) - begin + 1);
}

std::optional<long long> parseInteger(const std::string& text) {
    std::size_t i = 0, end = text.size();
    while (i < end && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    while (end > i && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n'))
        --end;
    bool negative = false;
    if (i < end && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // Refuses a lone sign and more than 18 digits. The largest value let through,
    // 999999999999999999, fits a long long, so the loop cannot overflow; leading zeros count
    // towards the limit.
    if (i == end || end - i > 18) return std::nullopt;
    long long v = 0;
    for (; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        v = v * 10 + (text[i] - '0');
    }
    return negative ? -v : v;
}

std::string linkName(const fs::path& link) {
    std::error_code ec;
    fs::path target = fs::read_symlink(link, ec);
    if (ec) return {};
    return target.filename().string();
}

} // namespace hwhost
