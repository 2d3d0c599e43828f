// CString: the framework's text, a std::string underneath.
#pragma once

#include "framework/api.h"

#include <windows.h>

#include <string>

// Lengths and positions count bytes, not characters, so a multibyte character takes several. The
// inline members here take a null C string as empty text.
class FRAMEWORK_API CString {
public:
    CString() = default;
    CString(const char* s) : s_(s ? s : "") {}
    CString(const std::string& s) : s_(s) {}
    // A zero or negative count gives an empty string; without the check, -1 would become a huge
    // size.
    CString(char c, int count = 1) : s_(static_cast<size_t>(count > 0 ? count : 0), c) {}

    // The pointer lasts until this string is changed or destroyed, so do not keep one taken from a
    // temporary.
    operator LPCSTR() const { return s_.c_str(); }
    const std::string& str() const { return s_; }
    int GetLength() const { return static_cast<int>(s_.size()); }
    BOOL IsEmpty() const { return s_.empty(); }
    void Empty() { s_.clear(); }
    // Throws std::out_of_range for a bad index. A negative one turns into a huge size and is
    // caught too, and GetLength() itself is already out of range.
    char GetAt(int i) const { return s_.at(static_cast<size_t>(i)); }
    char operator[](int i) const { return GetAt(i); }

    CString& operator=(const char* s) {
        s_ = s ? s : "";
        return *this;
    }
    CString& operator+=(const CString& o) {
        s_ += o.s_;
        return *this;
    }
    CString& operator+=(const char* s) {
        s_ += s ? s : "";
        return *this;
    }
    CString& operator+=(char c) {
        s_ += c;
        return *this;
    }
    friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
    friend CString operator+(const CString& a, const char* b) { return CString(a.s_ + (b ? b : "")); }
    friend CString operator+(const char* a, const CString& b) { return CString((a ? a : "") + b.s_); }
    friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
    // A null pointer equals an empty string.
    friend bool operator==(const CString& a, const char* b) { return a.s_ == (b ? b : ""); }

    // Compares bytes, so case matters; rely on the sign of the result, not its size.
    int Compare(const char* s) const { return s_.compare(s ? s : ""); }
    int Find(char c, int start = 0) const;
    int Find(const char* s, int start = 0) const;
    CString Left(int n) const;
    CString Mid(int first, int count = -1) const;
    CString Right(int n) const;
    int Replace(const char* from, const char* to);
    void TrimLeft();
    void TrimRight();
    void MakeUpper();
    // printf-style formatting, as the framework's Format.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Loads a string registered with AfxRegisterString; FALSE when there is none.
    BOOL LoadString(UINT id);

private:
    // May hold zero bytes, which GetLength counts, but a reader of the LPCSTR stops at the first.
    std::string s_;
};

// The string table of a program: resource number to text.
FRAMEWORK_API void AfxRegisterString(UINT id, const char* text);
