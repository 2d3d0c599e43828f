/*
 * Implements string operations over one std::string, with positions and lengths counted in bytes.
 * A table of texts keyed by id, shared by the whole process, feeds LoadString; AfxRegisterString
 * must have filled an id before it can be loaded.
 */
#include "framework/cstring.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>

namespace {
std::mutex g_stringsMutex;
// Read and written only with g_stringsMutex held.
std::map<UINT, std::string> g_strings;
} // namespace

void AfxRegisterString(UINT id, const char* text) {
    std::lock_guard lock(g_stringsMutex);
    // Registering an id again replaces its text; null is stored as an empty string, which still
    // loads successfully.
    g_strings[id] = text ? text : "";
}

BOOL CString::LoadString(UINT id) {
    std::lock_guard lock(g_stringsMutex);
    auto it = g_strings.find(id);
    // An unknown id leaves the current text unchanged.
    if (it == g_strings.end()) return FALSE;
    s_ = it->second;
    return TRUE;
}

int CString::Find(char c, int start) const {
    if (start < 0 || start > GetLength()) return -1;
    auto p = s_.find(c, static_cast<size_t>(start));
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::Find(const char* s, int start) const {
    if (!s || start < 0 || start > GetLength()) return -1;
    auto p = s_.find(s, static_cast<size_t>(start));
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

CString CString::Left(int n) const { return CString(s_.substr(0, static_cast<size_t>(std::clamp(n, 0, GetLength())))); }

CString CString::Mid(int first, int count) const {
    // Out-of-range arguments are clamped, as substr throws past the end: on "abcdef", Mid(4, 10)
    // gives "ef" and Mid(9) gives "".
    first = std::clamp(first, 0, GetLength());
    size_t n = count < 0 ? std::string::npos : static_cast<size_t>(count);
    return CString(s_.substr(static_cast<size_t>(first), n));
}

CString CString::Right(int n) const {
    n = std::clamp(n, 0, GetLength());
    return CString(s_.substr(static_cast<size_t>(GetLength() - n)));
}

int CString::Replace(const char* from, const char* to) {
    // An empty search text would match everywhere and the loop below would not end.
    if (!from || !*from) return 0;
    std::string f(from), t(to ? to : "");
    int count = 0;
    // The search resumes after the inserted text, so replacing "a" by "aa" in "aba" stops at
    // "aabaa" with a count of 2.
    for (size_t p = 0; (p = s_.find(f, p)) != std::string::npos; p += t.size(), ++count) s_.replace(p, f.size(), t);
    return count;
}

void CString::TrimLeft() {
    size_t i = 0;
    while (i < s_.size() && std::isspace(static_cast<unsigned char>(s_[i]))) ++i;
    s_.erase(0, i);
}

void CString::TrimRight() {
    while (!s_.empty() && std::isspace(static_cast<unsigned char>(s_.back()))) s_.pop_back();
}

void CString::MakeUpper() {
    for (char& c : s_) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

void CString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Measuring uses up a va_list, so it runs on a copy and args stays fresh for the real pass.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) {
        va_end(args);
        s_.clear();
        return;
    }
    // Formatting into a separate string lets an argument point at this object's own text.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    va_end(args);
    out.resize(static_cast<size_t>(n));
    s_ = std::move(out);
}
