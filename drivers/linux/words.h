// Splitting a configuration line into words: blanks separate, double quotes keep a word whole
// (with \" and \\ inside), '#' outside quotes starts a comment.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hwhost {

// Nothing, with a message, for an unterminated quote.
std::optional<std::vector<std::string>> splitWords(const std::string& line, std::string& error);
// The word as it would be written back: quoted when it holds a blank, a quote or '#'.
std::string quoteWord(const std::string& word);

} // namespace hwhost
