#include "platform/files.h"
#include "platform/guard.h"
#include "platform/machine.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <spawn.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

HINSTANCE result(INT_PTR code) { return reinterpret_cast<HINSTANCE>(code); }

// Callers test the returned number against 32 and may read the last error for detail, so both are
// set together here.
HINSTANCE fail(INT_PTR code, DWORD error) {
    SetLastError(error);
    return result(code);
}

// Splits the parameters as a Win32 program splits its command line: blanks separate, double quotes
// group, backslashes are literal except before a quote.
std::vector<std::string> splitParameters(const std::string& text) {
    std::vector<std::string> args;
    std::string current;
    bool inArg = false, quoted = false;
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c == '\\') {
            std::size_t n = 0;
            while (i < text.size() && text[i] == '\\') ++n, ++i;
            // Before a quote, each pair of backslashes gives one, and an odd one left over makes
            // the quote literal: three and a quote give \" in the argument. After an even count
            // the quote is left for the next turn, where it opens or closes a group.
            if (i < text.size() && text[i] == '"') {
                current.append(n / 2, '\\');
                if (n % 2) {
                    current += '"';
                    ++i;
                }
            } else {
                current.append(n, '\\');
            }
            // Kept apart from the text collected, so that an argument can be empty yet present: a
            // pair of quotes alone yields one empty argument.
            inArg = true;
        } else if (c == '"') {
            // Inside a group, a doubled quote stands for one quote and the group goes on: "a""b"
            // gives a"b.
            if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
                current += '"';
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
            inArg = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            // Runs of blanks add nothing, because an argument is only stored when one has begun.
            if (inArg) args.push_back(current);
            current.clear();
            inArg = false;
            ++i;
        } else {
            current += c;
            inArg = true;
            ++i;
        }
    }
    // The last argument has no blank after it. A group left open simply runs to the end of the
    // text.
    if (inArg) args.push_back(current);
    return args;
}

// The names a program may have here: without its ".exe" first, then as given.
std::vector<std::string> programNames(const std::string& name) {
    std::vector<std::string> names;
    // "mrview.exe" gives "mrview" and then "mrview.exe", in any letter case of the ending. A name
    // that is just ".exe" is too short to be cut and stays as it is.
    if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".exe") == 0)
        names.push_back(name.substr(0, name.size() - 4));
    names.push_back(name);
    return names;
}

// The order is the order of search: the caller's directory, the folder of the running program,
// then the folders in shell.path. Settings that fail to load are reported and only the last group
// drops out.
std::vector<fs::path> searchFolders(const std::optional<fs::path>& directory) {
    std::vector<fs::path> folders;
    if (directory) folders.push_back(*directory);
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    // readlink does not end the text with a 0, so the length it returns is used.
    if (n > 0) folders.push_back(fs::path(std::string(self, static_cast<std::size_t>(n))).parent_path());
    std::string list;
    try {
        list = platform::machineSettings().get("shell.path").value_or("");
    } catch (const platform::MachineError& e) {
        platform::reportMachineError(e.what());
    }
    std::size_t start = 0;
    // The comparison includes the size so that the last item is handled too. For "a;b" the items
    // start at 0 and 2, and start then becomes 4, which ends the loop. Empty items are skipped.
    while (start <= list.size()) {
        std::size_t end = list.find_first_of(";:", start);
        if (end == std::string::npos) end = list.size();
        std::string item = list.substr(start, end - start);
        DWORD error = 0;
        if (!item.empty())
            if (auto folder = platform::hostPath(item, error)) folders.push_back(*folder);
        start = end + 1;
    }
    return folders;
}

enum class Found { Program, NotExecutable, Missing };

// A folder counts as missing, even though its execute bit may be set.
Found probe(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return Found::Missing;
    return ::access(file.c_str(), X_OK) == 0 ? Found::Program : Found::NotExecutable;
}

} // namespace

WIN32_API HINSTANCE WINAPI ShellExecuteA(HWND, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                                         LPCSTR lpDirectory, INT) try {
    if (lpOperation && *lpOperation && strcasecmp(lpOperation, "open") != 0)
        return fail(SE_ERR_NOASSOC, ERROR_NOT_SUPPORTED);
    if (!lpFile || !*lpFile) return fail(SE_ERR_FNF, ERROR_FILE_NOT_FOUND);

    std::optional<fs::path> directory;
    if (lpDirectory && *lpDirectory) {
        DWORD error = 0;
        directory = platform::hostPath(lpDirectory, error);
        std::error_code ec;
        if (!directory || !fs::is_directory(*directory, ec)) return fail(SE_ERR_PNF, ERROR_PATH_NOT_FOUND);
    }

    std::string file = lpFile;
    bool bare = file.find_first_of("\\/:") == std::string::npos;
    std::vector<fs::path> candidates;
    if (bare) {
        for (const fs::path& folder : searchFolders(directory))
            for (const std::string& name : programNames(file)) candidates.push_back(folder / name);
    } else {
        for (const std::string& name : programNames(file)) {
            DWORD error = 0;
            auto host = platform::hostPath(name, error);
            if (!host) return fail(SE_ERR_FNF, error);
            if (host->is_relative() && directory) *host = *directory / *host;
            candidates.push_back(*host);
        }
        std::error_code ec;
        if (!candidates.empty() && !fs::is_directory(candidates.front().parent_path().empty() ? "." : candidates.front().parent_path(), ec))
            return fail(SE_ERR_PNF, ERROR_PATH_NOT_FOUND);
    }
    std::optional<fs::path> program;
    bool sawNotExecutable = false;
    for (const fs::path& candidate : candidates) {
        Found f = probe(candidate);
        if (f == Found::Program) {
            program = candidate;
            break;
        }
        sawNotExecutable |= f == Found::NotExecutable;
    }
    if (!program)
        return sawNotExecutable ? fail(SE_ERR_ACCESSDENIED, ERROR_ACCESS_DENIED) : fail(SE_ERR_FNF, ERROR_FILE_NOT_FOUND);

    std::vector<std::string> args{program->string()};
    for (std::string& a : splitParameters(lpParameters ? lpParameters : "")) args.push_back(std::move(a));
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The child runs on this process's machine, also when a test chose it in-process.
    std::string machineEntry = std::string(platform::kMachineEnv) + "=" + platform::machineDir().string();
    std::vector<char*> envp;
    std::string prefix = std::string(platform::kMachineEnv) + "=";
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) envp.push_back(*e);
    envp.push_back(machineEntry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (directory) posix_spawn_file_actions_addchdir_np(&actions, directory->c_str());
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program->c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        switch (rc) {
        case ENOENT: return fail(SE_ERR_FNF, ERROR_FILE_NOT_FOUND);
        case EACCES:
        case EPERM: return fail(SE_ERR_ACCESSDENIED, ERROR_ACCESS_DENIED);
        case ENOEXEC: return fail(ERROR_BAD_FORMAT, ERROR_BAD_FORMAT);
        case ENOMEM:
        case EAGAIN: return fail(SE_ERR_OOM, ERROR_NOT_ENOUGH_MEMORY);
        default: return fail(0, ERROR_GEN_FAILURE);
        }
    }
    // Nobody waits for a program started this way; collect its exit so it leaves no zombie.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    SetLastError(ERROR_SUCCESS);
    return result(42);
}
WIN32_CATCH(reinterpret_cast<HINSTANCE>(SE_ERR_OOM))
