/*
 * Implements file objects over C streams on POSIX descriptors, with errors reported as Win32
 * codes. Open translates the path, opens a descriptor and wraps it in a stream; Read and Write
 * then share that stream and call prepare first so that they can alternate. Later failures go
 * through fail, which keeps the first code in m_dwError until the next Open. CStdioFile adds line
 * reading and the text mode, whose line-end translation happens inside Read and Write.
 */
#include "framework/file.h"

#include "platform/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Errors from the final flush are dropped here; a caller who must know that the data was written
// has to call Close first.
CFile::~CFile() { Abort(); }

BOOL CFile::Open(LPCSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
    Abort();
    m_dwError = 0;
    m_lastOp = 0;
    // Returns FALSE so that each failing path can report and return in one statement. It leaves
    // m_dwError at 0.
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
    auto host = platform::hostPath(lpszFileName, error);
    if (!host) return report(error);

    // Share modes are accepted but not enforced: the host has no mandatory file sharing.
    int flags = O_CLOEXEC;
    const char* streamMode = "r";
    // The stream mode has to agree with the descriptor's access flags, or fdopen can fail. Its "w"
    // does not truncate; only O_TRUNC below does.
    switch (nOpenFlags & 3u) {
    case modeWrite:
        flags |= O_WRONLY;
        streamMode = "w";
        break;
    case modeReadWrite:
        flags |= O_RDWR;
        streamMode = "r+";
        break;
    default: flags |= O_RDONLY; break;
    }
    if (nOpenFlags & modeCreate) flags |= O_CREAT | ((nOpenFlags & modeNoTruncate) ? 0 : O_TRUNC);
    int fd = ::open(host->c_str(), flags, 0644);
    if (fd < 0) return report(platform::fileError(errno, *host));
    // A directory can be opened for reading, so it has to be turned away after the open.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return report(ERROR_ACCESS_DENIED);
    }
    // The stream owns the descriptor only once fdopen succeeds; until then each error path closes
    // it by hand.
    m_pStream = ::fdopen(fd, streamMode);
    if (!m_pStream) {
        ::close(fd);
        return report(ERROR_NOT_ENOUGH_MEMORY);
    }
    m_strFileName = lpszFileName;
    if (pError) *pError = CFileException{};
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

void CFile::Close() {
    if (!m_pStream) return;
    // Buffered data is written out here, so a full disk may show up only now. The stream is gone
    // even when fclose fails, hence the pointer is cleared either way.
    if (std::fclose(m_pStream) != 0) fail(platform::fileError(errno, m_strFileName.str()));
    m_pStream = nullptr;
}

void CFile::Abort() {
    if (m_pStream) std::fclose(m_pStream);
    m_pStream = nullptr;
}

void CFile::fail(DWORD error) {
    // A code of 0 becomes ERROR_GEN_FAILURE, since 0 in m_dwError means no failure. After a second
    // error the last-error value is again the first one.
    if (m_dwError == 0) m_dwError = error ? error : ERROR_GEN_FAILURE;
    SetLastError(m_dwError);
}

void CFile::prepare(bool writing) {
    int op = writing ? 2 : 1;
    // C requires a repositioning between reading and writing on one stream; a seek by 0 satisfies
    // it without moving. m_lastOp is 1 after a read, 2 after a write and 0 when neither needs
    // this.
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
        // Text mode turns "\r\n" into "\n" and keeps a lone '\r', pushing the byte after it back.
        // The count is of translated characters: "a\r\nb" takes 4 bytes and yields 3.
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
    // A short count at the end of the file is not an error; only the stream's error flag is.
    if (std::ferror(m_pStream)) fail(platform::fileError(errno, m_strFileName.str()));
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
            // Each '\n' gains a '\r', so "a\n" takes 3 bytes in the file, and text already holding
            // "\r\n" would get a second '\r'.
            if (in[i] == '\n') ok = std::fputc('\r', m_pStream) != EOF;
            ok = ok && std::fputc(in[i], m_pStream) != EOF;
        }
    }
    // EBADF is what a write to a stream opened only for reading gives.
    if (!ok) fail(errno == EBADF ? ERROR_ACCESS_DENIED : platform::fileError(errno, m_strFileName.str()));
}

void CFile::Flush() {
    if (m_pStream && std::fflush(m_pStream) != 0) fail(platform::fileError(errno, m_strFileName.str()));
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom) {
    if (!m_pStream) {
        fail(ERROR_INVALID_HANDLE);
        return 0;
    }
    int whence = nFrom == end ? SEEK_END : nFrom == current ? SEEK_CUR : SEEK_SET;
    if (nFrom > end || ::fseeko(m_pStream, static_cast<off_t>(lOff), whence) != 0) {
        fail(ERROR_NEGATIVE_SEEK);
        return GetPosition();
    }
    // The seek itself meets the rule in prepare, so either a read or a write may come next.
    m_lastOp = 0;
    return GetPosition();
}

ULONGLONG CFile::GetPosition() const {
    if (!m_pStream) return 0;
    off_t pos = ::ftello(m_pStream);
    return pos < 0 ? 0 : static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetLength() const {
    if (!m_pStream) return 0;
    // Written bytes may still sit in the stream's buffer, where fstat does not count them.
    std::fflush(m_pStream);
    struct stat st {};
    if (::fstat(::fileno(m_pStream), &st) != 0) return 0;
    return static_cast<ULONGLONG>(st.st_size);
}

BOOL CStdioFile::Open(LPCSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
    if (!CFile::Open(lpszFileName, nOpenFlags, pError)) return FALSE;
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

// Drops the line end. An empty line gives TRUE with empty text, and a last line without '\n' is
// still returned; FALSE means nothing was read.
BOOL CStdioFile::ReadString(CString& rString) {
    std::string line;
    char c = 0;
    bool any = false;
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
    // Keeps the '\n', unlike the CString form, and reserves one place for the terminator. With
    // nMax 4, "abcdef\n" arrives as "abc", "def" and "\n" in three calls.
    while (n + 1 < nMax && Read(&c, 1) == 1) {
        lpsz[n++] = c;
        if (c == '\n') break;
    }
    lpsz[n] = '\0';
    return n == 0 ? nullptr : lpsz;
}
