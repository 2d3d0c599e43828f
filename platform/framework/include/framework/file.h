// CFile and CStdioFile: files opened with the framework's mode flags, in binary or text form.
#pragma once

#include "framework/cstring.h"

#include <cstdio>

#ifndef ERROR_NEGATIVE_SEEK
#define ERROR_NEGATIVE_SEEK 131L
#endif

// Why an Open failed, with the platform's error code.
class FRAMEWORK_API CFileException {
public:
    enum {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14
    };
    // The cause that belongs to a platform error code.
    static int OsErrorToException(LONG lOsError);

    int m_cause = none;
    LONG m_lOsError = 0;
    CString m_strFileName;
};

// Failures of Read, Write and Seek leave the file usable and are kept: GetError tells the first
// one (a platform error code, 0 when none), so that a caller can abandon its work without
// exceptions.
class FRAMEWORK_API CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

    CFile() = default;
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // The name may be a Win32 path (see platform/files.h). FALSE with *pError filled on failure;
    // the last error is set either way.
    virtual BOOL Open(LPCSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr);
    virtual void Close();
    // Closes without reporting anything.
    void Abort();
    UINT Read(void* lpBuf, UINT nCount);
    void Write(const void* lpBuf, UINT nCount);
    void Flush();
    ULONGLONG Seek(LONGLONG lOff, UINT nFrom);
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG GetPosition() const;
    ULONGLONG GetLength() const;
    CString GetFilePath() const { return m_strFileName; }
    BOOL IsOpen() const { return m_pStream != nullptr; }
    DWORD GetError() const { return m_dwError; }

protected:
    // Text form: "\n" is written as "\r\n" and "\r\n" read as "\n", as on the platform.
    BOOL m_bText = FALSE;
    std::FILE* m_pStream = nullptr;
    CString m_strFileName;
    void fail(DWORD error);
    // A stream switching between reading and writing must be repositioned in between.
    void prepare(bool writing);

private:
    DWORD m_dwError = 0;
    int m_lastOp = 0; // 0 none, 1 read, 2 write
};

class FRAMEWORK_API CStdioFile : public CFile {
public:
    CStdioFile() = default;
    // Opens in text form unless typeBinary is given.
    BOOL Open(LPCSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr) override;
    void WriteString(LPCSTR lpsz);
    // The next line without its line end; FALSE at the end of the file.
    BOOL ReadString(CString& rString);
    // At most nMax - 1 characters of the next line, its "\n" kept; null at the end of the file.
    LPSTR ReadString(LPSTR lpsz, UINT nMax);
};
