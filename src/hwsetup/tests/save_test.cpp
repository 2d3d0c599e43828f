// A save of the sheet is whole: the process that saves is killed as each change of the store
// begins, and every time the store holds the settings as they were before the save.
#include "setup_fixture.h"

#include "platform/registry.h"

#include <csignal>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Settings = std::map<std::string, std::string>; // "SECTION\\Name" below the product key: text

void Collect(const std::string& path, Settings& out) {
    HKEY key = nullptr;
    std::string full = "SOFTWARE\\KX4810D" + (path.empty() ? "" : "\\" + path);
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, full.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS) << full;
    char name[256];
    BYTE data[512];
    for (DWORD i = 0;; ++i) {
        DWORD cch = sizeof name, size = sizeof data;
        if (RegEnumValueA(key, i, name, &cch, nullptr, nullptr, data, &size) != ERROR_SUCCESS) break;
        out[path + "\\" + name] = std::string(reinterpret_cast<char*>(data), size);
    }
    std::vector<std::string> subs;
    for (DWORD i = 0;; ++i) {
        DWORD cch = sizeof name;
        if (RegEnumKeyExA(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        subs.emplace_back(name, cch);
    }
    RegCloseKey(key);
    for (const std::string& s : subs)
        Collect(path.empty() ? s : path + "\\" + s, out);
}

Settings Snapshot() {
    Settings s;
    Collect("", s);
    return s;
}

class HwsetupSave : public SetupTest {
protected:
    // Puts `settings` back where they differ from the store.
    static void Restore(const Settings& settings) {
        Settings now = Snapshot();
        ASSERT_EQ(platform::registryTransaction([&] {
                      for (const auto& [path, text] : settings) {
                          if (now[path] == text) continue;
                          std::size_t cut = path.rfind('\\');
                          CZR_Registry reg(path.substr(0, cut).c_str());
                          reg.m_strValueName = path.substr(cut + 1);
                          std::snprintf(reg.m_szValue, sizeof reg.m_szValue, "%s", text.c_str());
                          if (LONG e = reg.Write()) return e;
                      }
                      return static_cast<LONG>(ERROR_SUCCESS);
                  }),
                  ERROR_SUCCESS);
    }

    // Runs the save in a process of its own; what it printed (the save's number of changes), or
    // "killed" when it died by SIGKILL.
    std::string Save(long killAt, const char* how = "ok") {
        int out[2];
        if (pipe(out) != 0) return "no pipe";
        pid_t pid = fork();
        if (pid == 0) {
            setenv("SYSMON_MACHINE", machine_.dir().c_str(), 1);
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            std::string n = std::to_string(killAt);
            execl(SAVE_HELPER, SAVE_HELPER, n.c_str(), how, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        std::string said;
        char buf[64];
        for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
            said.append(buf, static_cast<std::size_t>(n));
        close(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return "killed";
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? said : "status " + std::to_string(status);
    }
};

TEST_F(HwsetupSave, AKillAtAnyChangeOfTheSaveLeavesEveryOldSetting) {
    // Flags spelled as the pages read off but never write: the save rewrites every one of them, on
    // the first page and on the last.
    Settings old = Snapshot();
    for (auto& [path, text] : old)
        if (text == "0" || text == "1") text = "00";
    Restore(old);
    old = Snapshot();

    long changes = std::strtol(Save(0).c_str(), nullptr, 10);
    Settings saved = Snapshot();
    std::size_t differ = 0;
    for (const auto& [path, text] : saved)
        differ += old[path] != text;
    ASSERT_GT(changes, 100);
    ASSERT_GT(differ, 100u);
    ASSERT_NE(saved["WDT\\Flag"], old["WDT\\Flag"]);
    ASSERT_NE(saved["SMART\\Flag"], old["SMART\\Flag"]);

    std::vector<long> points{1, 2, changes - 1, changes};
    for (long at = 3; at < changes - 1; at += changes / 24)
        points.push_back(at);
    // The sheet's own OK button, and Enter, which the sheet takes before any control sees it.
    for (const char* how : {"ok", "enter"}) {
        for (long at : points) {
            SCOPED_TRACE(std::string(how) + ": killed at change " + std::to_string(at) + " of " +
                         std::to_string(changes));
            Restore(old);
            ASSERT_EQ(Save(at, how), "killed");
            EXPECT_EQ(Snapshot(), old);
        }
        Restore(old);
        EXPECT_EQ(Save(changes + 1, how), std::to_string(changes) + "\n") << how;
        EXPECT_EQ(Snapshot(), saved) << how;
    }
}

} // namespace
