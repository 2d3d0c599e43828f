// Started by the ShellExecuteA tests: writes its arguments, folder and machine to "probe.out" in
// its working folder, whole or not at all.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
    {
        std::ofstream out("probe.out.part");
        out << "cwd=" << std::filesystem::current_path().string() << "\n";
        const char* machine = std::getenv("SYSMON_MACHINE");
        out << "machine=" << (machine ? machine : "") << "\n";
        for (int i = 1; i < argc; ++i) out << "arg=" << argv[i] << "\n";
    }
    return std::rename("probe.out.part", "probe.out") == 0 ? 0 : 1;
}
