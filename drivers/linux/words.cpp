/*
 * A single left-to-right scan cuts a line into words, and a second function puts back the quotes
 * and backslashes that the scan removes.
 */
#include "words.h"

namespace hwhost {

std::optional<std::vector<std::string>> splitWords(const std::string& line, std::string& error) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            std::string w;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                // A backslash takes the next character as it is, whichever it is.
                if (d == '\\' && i < line.size()) w += line[i++];
                else if (d == '"') {
                    closed = true;
                    break;
                } else w += d;
            }
            if (!closed) {
                error = "unterminated quote";
                return std::nullopt;
            }
            words.push_back(std::move(w));
        } else {
            // A quote or '#' also ends a bare word, so a"b c" gives the two words a and b c.
            std::size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '"' && line[i] != '#' && line[i] != '\r') ++i;
            words.push_back(line.substr(start, i - start));
        }
    }
    return words;
}

std::string quoteWord(const std::string& word) {
    // An empty word needs quotes too, since written bare it would vanish.
    if (!word.empty() && word.find_first_of(" \t\"#\\") == std::string::npos) return word;
    std::string q = "\"";
    for (char c : word) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q + "\"";
}

} // namespace hwhost
