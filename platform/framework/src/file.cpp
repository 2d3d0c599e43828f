/*
 * Implements file objects over a C stdio stream, with one set of helpers per platform for opening,
 * seeking, measuring and translating errors. Open drops the old stream, clears the error state and
 * stores the new stream, which the object owns until Close, Abort or destruction. Read and Write
 * go through prepare, which keeps reads and writes on the one stream in legal order, and do the
 * line-end translation when text mode is on; the string methods are built on them. Failures are
 * not thrown: fail records the first one in m_dwError and sets the thread's last error.
 */
#include "framework/file.h"

#include <cerrno>
#include <fcntl.h>

#if defined(_WIN32)
#include <io.h>
#else
#include "platform/files.h"
#include "platform/unique_fd.h"

#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#if defined(_WIN32)
// The runtime keeps the platform's code of its last failed call beside errno.
DWORD streamError(const CString&) { return _doserrno ? static_cast<DWORD>(_doserrno) : ERROR_GEN_FAILURE; }
int seekStream(FILE* f, LONGLONG off, int whence) { return _fseeki64(f, off, whence); }
LONGLONG streamPosition(FILE* f) { return _ftelli64(f); }
LONGLONG streamLength(FILE* f) { return _filelengthi64(_fileno(f)); }

// The platform's own open, with the share mode it enforces; the stream is binary, text is ours.
FILE* openStream(LPCSTR name, UINT flags, DWORD& error) {
    // The same access right is stated three times, for the handle, the descriptor and the stream,
    // and the three have to agree in each case below.
    DWORD access = GENERIC_READ;
    int fdFlags = _O_RDONLY;
    const char* streamMode = "rb";
    switch (flags & 3u) {
    case CFile::modeWrite:
        access = GENERIC_WRITE;
        fdFlags = _O_WRONLY;
        streamMode = "wb";
        break;
    case CFile::modeReadWrite:
        access = GENERIC_READ | GENERIC_WRITE;
        fdFlags = _O_RDWR;
        streamMode = "r+b";
        break;
    default: break;
    }
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    // The share value lists what other openers may still do, so denying writes leaves only
    // FILE_SHARE_READ and exclusive use leaves nothing.
    switch (flags & 0x70u) {
    case CFile::shareExclusive: share = 0; break;
    case CFile::shareDenyWrite: share = FILE_SHARE_READ; break;
    case CFile::shareDenyRead: share = FILE_SHARE_WRITE; break;
    default: break;
    }
    // modeNoTruncate counts only together with modeCreate: modeCreate alone empties an existing
    // file, both together keep its contents, and without modeCreate the file has to exist.
    DWORD creation = !(flags & CFile::modeCreate)      ? OPEN_EXISTING
                     : (flags & CFile::modeNoTruncate) ? OPEN_ALWAYS
                                                       : CREATE_ALWAYS;
    HANDLE h = ::CreateFileA(name, access, share, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = ::GetLastError();
        return nullptr;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), fdFlags | _O_BINARY);
    // Ownership moves one layer at a time. Until this call succeeds the handle has to be closed
    // directly; afterwards the descriptor owns it, so a failing _fdopen needs only _close.
    if (fd < 0) {
        ::CloseHandle(h);
        error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    FILE* f = _fdopen(fd, streamMode);
    if (!f) {
        _close(fd);
        error = ERROR_NOT_ENOUGH_MEMORY;
    }
    return f;
}
#else
DWORD streamError(const CString& name) { return platform::fileError(errno, name.str()); }
int seekStream(FILE* f, LONGLONG off, int whence) { return ::fseeko(f, static_cast<off_t>(off), whence); }
LONGLONG streamPosition(FILE* f) { return ::ftello(f); }
LONGLONG streamLength(FILE* f) {
    struct stat st {};
    return ::fstat(::fileno(f), &st) == 0 ? static_cast<LONGLONG>(st.st_size) : -1;
}

FILE* openStream(LPCSTR name, UINT nOpenFlags, DWORD& error) {
    // hostPath fills in error itself when it cannot give a path, so the caller gets that code
    // unchanged.
    auto host = platform::hostPath(name, error);
    if (!host) return nullptr;

    // Share modes are accepted but not enforced: the host has no mandatory file sharing.
    int flags = O_CLOEXEC;
    const char* streamMode = "r";
    switch (nOpenFlags & 3u) {
    case CFile::modeWrite:
        flags |= O_WRONLY;
        streamMode = "w";
        break;
    case CFile::modeReadWrite:
        flags |= O_RDWR;
        streamMode = "r+";
        break;
    default: flags |= O_RDONLY; break;
    }
    // Truncation is decided here alone: fdopen with "w" does not empty the file, so modeNoTruncate
    // holds for write-only streams too.
    if (nOpenFlags & CFile::modeCreate) flags |= O_CREAT | ((nOpenFlags & CFile::modeNoTruncate) ? 0 : O_TRUNC);
    platform::UniqueFd fd(::open(host->c_str(), flags, 0644));
    if (!fd) {
        error = platform::fileError(errno, *host);
        return nullptr;
    }
    struct stat st {};
    // A read-only open of a directory succeeds on POSIX systems, so it is refused here. This and
    // the other early returns leave closing the descriptor to UniqueFd, which gives it up only
    // once the stream exists.
    if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) {
        error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    FILE* f = ::fdopen(fd.get(), streamMode);
    if (!f) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    (void)fd.release(); // the stream closes it
    return f;
}
#endif

} // namespace

// Many system codes fold into one cause, for instance four different path errors into badPath. A
// code without a case becomes genericException, so m_lOsError is the place to look for the exact
// reason.
int CFileException::OsErrorToException(LONG lOsError) {
    switch (lOsError) {
    case ERROR_SUCCESS: return none;
    case ERROR_FILE_NOT_FOUND: return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_FILENAME_EXCED_RANGE: return badPath;
    case ERROR_TOO_MANY_OPEN_FILES: return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED: return accessDenied;
    case ERROR_INVALID_HANDLE: return invalidFile;
    case ERROR_SHARING_VIOLATION: return sharingViolation;
    case ERROR_DISK_FULL: return diskFull;
    case ERROR_HANDLE_EOF: return endOfFile;
    default: return genericException;
    }
}

CFile::~CFile() { Abort(); }

BOOL CFile::Open(LPCSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
    // Reopening closes the previous stream without reporting errors from its last flush; call
    // Close first if they matter.
    Abort();
    m_dwError = 0;
    m_lastOp = 0;
    // Gives the failure to both channels, the last error and the optional exception object, and
    // returns FALSE so that callers can return its result directly.
    auto report = [&](DWORD error) {
        SetLastError(error);
        if (pError) {
            pError->m_lOsError = static_cast<LONG>(error);
            pError->m_cause = CFileException::OsErrorToException(static_cast<LONG>(error));
            pError->m_strFileName = lpszFileName ? lpszFileName : "";
        }
        return FALSE;
    };
    if (!lpszFileName) return report(ERROR_INVALID_PARAMETER);
    DWORD error = ERROR_SUCCESS;
    m_pStream = openStream(lpszFileName, nOpenFlags, error);
    if (!m_pStream) return report(error);
    m_strFileName = lpszFileName;
    if (pError) *pError = CFileException{};
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

void CFile::Close() {
    if (!m_pStream) return;
    // Closing writes out what is still buffered, so a full disk may show up only here. The pointer
    // is cleared even after a failure, because fclose ends the stream either way.
    if (std::fclose(m_pStream) != 0) fail(streamError(m_strFileName));
    m_pStream = nullptr;
}

void CFile::Abort() {
    if (m_pStream) std::fclose(m_pStream);
    m_pStream = nullptr;
}

void CFile::fail(DWORD error) {
    // The first error sticks until the next Open: if a write fails with ERROR_DISK_FULL and a
    // later seek fails too, both m_dwError and the last error still say ERROR_DISK_FULL. A zero
    // code becomes ERROR_GEN_FAILURE, since 0 means no error here.
    if (m_dwError == 0) m_dwError = error ? error : ERROR_GEN_FAILURE;
    SetLastError(m_dwError);
}

void CFile::prepare(bool writing) {
    int op = writing ? 2 : 1;
    // C requires a repositioning between reading and writing on the same stream; a seek by zero
    // meets that without moving. The last operation is 1 for a read, 2 for a write and 0 when none
    // has happened since Open or a successful Seek. The stream must not be null.
    if (m_lastOp != 0 && m_lastOp != op) std::fseek(m_pStream, 0, SEEK_CUR);
    m_lastOp = op;
}

UINT CFile::Read(void* lpBuf, UINT nCount) {
    if (!m_pStream) {
        fail(ERROR_INVALID_HANDLE);
        return 0;
    }
    prepare(false);
    auto* out = static_cast<char*>(lpBuf);
    UINT n = 0;
    if (!m_bText) {
        n = static_cast<UINT>(std::fread(out, 1, nCount, m_pStream));
    } else {
        // nCount limits the bytes delivered, not those consumed: asking for 3 from "a\r\nb"
        // returns 'a', '\n', 'b' and moves the file by 4. A '\r' without '\n' after it is kept,
        // and the byte read ahead is pushed back.
        while (n < nCount) {
            int c = std::getc(m_pStream);
            if (c == EOF) break;
            if (c == '\r') {
                int next = std::getc(m_pStream);
                if (next == '\n') c = '\n';
                else if (next != EOF) std::ungetc(next, m_pStream);
            }
            out[n++] = static_cast<char>(c);
        }
    }
    if (std::ferror(m_pStream)) fail(streamError(m_strFileName));
    return n;
}

void CFile::Write(const void* lpBuf, UINT nCount) {
    if (!m_pStream) {
        fail(ERROR_INVALID_HANDLE);
        return;
    }
    prepare(true);
    const auto* in = static_cast<const char*>(lpBuf);
    bool ok = true;
    if (!m_bText) {
        ok = std::fwrite(in, 1, nCount, m_pStream) == nCount;
    } else {
        for (UINT i = 0; i < nCount && ok; ++i) {
            // Each '\n' gets a '\r' in front, even if the caller already supplied one, so text
            // callers should pass a bare '\n'.
            if (in[i] == '\n') ok = std::fputc('\r', m_pStream) != EOF;
            ok = ok && std::fputc(in[i], m_pStream) != EOF;
        }
    }
    // EBADF is what writing to a stream opened for reading gives, so it is reported as denied
    // access.
    if (!ok) fail(errno == EBADF ? ERROR_ACCESS_DENIED : streamError(m_strFileName));
}

void CFile::Flush() {
    if (m_pStream && std::fflush(m_pStream) != 0) fail(streamError(m_strFileName));
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom) {
    if (!m_pStream) {
        fail(ERROR_INVALID_HANDLE);
        return 0;
    }
    int whence = nFrom == end ? SEEK_END : nFrom == current ? SEEK_CUR : SEEK_SET;
    // An origin beyond end would otherwise have fallen through to SEEK_SET above. Each failure
    // here is reported as ERROR_NEGATIVE_SEEK, and the result is the position the stream still
    // has.
    if (nFrom > end || seekStream(m_pStream, lOff, whence) != 0) {
        fail(ERROR_NEGATIVE_SEEK);
        return GetPosition();
    }
    // A successful seek already separates reads from writes, so prepare need not add its own.
    m_lastOp = 0;
    return GetPosition();
}

ULONGLONG CFile::GetPosition() const {
    if (!m_pStream) return 0;
    LONGLONG pos = streamPosition(m_pStream);
    return pos < 0 ? 0 : static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetLength() const {
    if (!m_pStream) return 0;
    // The length comes from the file, not the stream, so buffered writes have to be pushed out
    // first to be counted.
    std::fflush(m_pStream);
    LONGLONG length = streamLength(m_pStream);
    return length < 0 ? 0 : static_cast<ULONGLONG>(length);
}

BOOL CStdioFile::Open(LPCSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
    if (!CFile::Open(lpszFileName, nOpenFlags, pError)) return FALSE;
    // Text is the default; only typeBinary turns translation off. It is set after the base Open
    // succeeds, so a failed Open leaves the old mode.
    m_bText = (nOpenFlags & typeBinary) == 0;
    return TRUE;
}

void CStdioFile::WriteString(LPCSTR lpsz) {
    if (!lpsz) {
        fail(ERROR_INVALID_PARAMETER);
        return;
    }
    Write(lpsz, static_cast<UINT>(std::char_traits<char>::length(lpsz)));
}

BOOL CStdioFile::ReadString(CString& rString) {
    std::string line;
    char c = 0;
    bool any = false;
    // Reading through Read keeps the line-end translation. The newline is dropped, and the flag
    // tells an empty line (TRUE, empty string) from the end of the file (FALSE); a last line
    // without a newline still counts.
    while (Read(&c, 1) == 1) {
        any = true;
        if (c == '\n') break;
        line += c;
    }
    rString = CString(line);
    return any ? TRUE : FALSE;
}

LPSTR CStdioFile::ReadString(LPSTR lpsz, UINT nMax) {
    if (!lpsz || nMax == 0) {
        fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    UINT n = 0;
    char c = 0;
    // nMax includes the terminator: with 4, "abcdef" yields "abc" and the next call goes on at
    // 'd'. Unlike the CString form, this one keeps the newline, so a caller can tell a whole line
    // from a cut one.
    while (n + 1 < nMax && Read(&c, 1) == 1) {
        lpsz[n++] = c;
        if (c == '\n') break;
    }
    lpsz[n] = '\0';
    return n == 0 ? nullptr : lpsz;
}
