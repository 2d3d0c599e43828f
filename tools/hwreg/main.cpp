// hwreg: export, import, list, get and set settings of the machine's registry (REGEDIT4 text).
#include "regfile.h"
#include "store_io.h"

#include "platform/machine.h"
#include "platform/registry.h"

#include "cli/cli11.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

// Exit code for a failure of the store or of writing the output, as opposed to kExitInput, which
// means an argument or input file was refused before the registry was changed. Scripts and the
// tests tell the two apart.
constexpr int kExitRegistry = 1;
constexpr int kExitInput = 2;

int fail(int code, const std::string& message) {
    std::cerr << "hwreg: " << message << '\n';
    return code;
}

// Prints its own message on failure, so callers return kExitInput directly instead of going
// through fail().
bool keyArg(const std::string& text, hwreg::KeyRef& key) {
    if (hwreg::parseKeyRef(text, key)) return true;
    std::cerr << "hwreg: not a key of HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER: " << text << '\n';
    return false;
}

// Value data from the command line: text as given, a dword in decimal or 0x hex, hex bytes 01,02,...
bool valueData(const std::string& type, const std::string& text, hwreg::ValueEntry& value, std::string& message) {
    if (type == "sz") {
        value.type = hwreg::kRegSz;
        value.data = text;
        return true;
    }
    if (type == "dword") {
        char* end = nullptr;
        // strtoull sets errno on overflow but does not clear it on success, so an old value would
        // make a good number look out of range.
        errno = 0;
        unsigned long long n = std::strtoull(text.c_str(), &end, 0);
        // strtoull accepts a minus sign and wraps the result, so the sign is refused by hand. The
        // end pointer catches trailing text such as 12x, and errno catches numbers too large even
        // for 64 bits.
        if (text.empty() || text[0] == '-' || *end != '\0' || errno != 0 || n > 0xFFFFFFFFull) {
            message = "a dword is a number from 0 to 4294967295 (decimal or 0x hex)";
            return false;
        }
        value.type = hwreg::kRegDword;
        value.data.clear();
        // Stores the lowest byte first, the same layout parseData builds for dword: in a file. 300
        // is 0x12c and becomes the bytes 2c 01 00 00.
        for (int i = 0; i < 4; ++i) value.data += static_cast<char>((n >> (8 * i)) & 0xff);
        return true;
    }
    // The option's IsMember check lets only sz, dword and binary through, so what is left here is
    // binary.
    value.type = hwreg::kRegBinary;
    return hwreg::parseHexData(text, value.data, message);
}

std::string readAll(std::istream& in) {
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Settings of the machine's registry, as REGEDIT4 text"};
    cli::prepare(app, "hwreg");
    // Exactly one subcommand must be given, so a single one of the branches below runs.
    app.require_subcommand(1);
    std::string machine;
    app.add_option("--machine", machine, "machine directory (default: the platform's choice)");

    // CLI11 writes the parsed arguments into these variables by reference, so they must live until
    // the parse is done. The starting value is what an omitted key argument leaves in place.
    std::string exportKey = hwreg::kProductKey, exportFile;
    auto* exp = app.add_subcommand("export", "write a key and everything below it as a .reg file");
    exp->add_option("key", exportKey, "key to export")->capture_default_str();
    exp->add_option("-o,--output", exportFile, "file to write (default: standard output)");

    std::string importFile;
    auto* imp = app.add_subcommand("import", "apply a .reg file; the whole file is checked first");
    imp->add_option("file", importFile, "file to read, - for standard input")->required();

    std::string listKey = hwreg::kProductKey;
    auto* list = app.add_subcommand("list", "show the sub-keys and values of a key");
    list->add_option("key", listKey, "key to list")->capture_default_str();

    // get and set bind to the same variables, which works because one run accepts only one of
    // them.
    std::string key, name, data, type = "sz";
    auto* get = app.add_subcommand("get", "print one value (@ for the default value)");
    get->add_option("key", key)->required();
    get->add_option("name", name)->required();
    auto* set = app.add_subcommand("set", "store one value (@ for the default value)");
    set->add_option("key", key)->required();
    set->add_option("name", name)->required();
    set->add_option("data", data)->required();
    set->add_option("-t,--type", type, "sz, dword or binary (hex bytes 01,02,...)")
        ->check(CLI::IsMember({"sz", "dword", "binary"}))
        ->capture_default_str();

    auto* check = app.add_subcommand("check", "check the registry database file for damage");

    if (auto code = cli::parse(app, argc, argv)) return *code;
    // Has to come before the access check and the subcommands, so that they work on the named
    // directory.
    if (!machine.empty()) platform::useMachine(machine);
    // An empty name is how ValueEntry marks the default value, so @ is translated once here for
    // both get and set.
    if (name == "@") name.clear();
    // A store this user may not open is not a key that does not exist.
    if (std::string denied =
            platform::machineAccessDenied({"registry.db", "registry.db-wal", "registry.db-shm"});
        !denied.empty())
        return fail(kExitRegistry, denied);

    if (*exp) {
        hwreg::KeyRef ref;
        if (!keyArg(exportKey, ref)) return kExitInput;
        hwreg::RegFile file;
        // ERROR_SUCCESS is 0, so the condition is true only for a failure, and e then holds the
        // code to describe.
        if (LONG e = hwreg::exportKey(ref, file)) return fail(kExitRegistry, ref.full() + ": " + hwreg::describe(e));
        std::string text = hwreg::formatRegFile(file);
        if (exportFile.empty()) {
            std::cout << text;
            // Output is buffered, so a full disk or closed pipe may show only at the flush. Its
            // result decides the exit code.
            return std::cout.flush() ? 0 : fail(kExitRegistry, "cannot write standard output");
        }
        // Opened only after the export has succeeded, so a failed export does not truncate an
        // existing file. Binary mode keeps the line ends as formatted.
        std::ofstream out(exportFile, std::ios::binary | std::ios::trunc);
        out << text;
        // Closing writes out what is still buffered and sets the stream's fail state if that goes
        // wrong. The test after it therefore covers opening, writing and closing at once.
        out.close();
        return out ? 0 : fail(kExitRegistry, "cannot write " + exportFile);
    }
    if (*imp) {
        std::string text;
        if (importFile == "-") {
            text = readAll(std::cin);
        } else {
            std::ifstream in(importFile, std::ios::binary);
            if (!in) return fail(kExitInput, "cannot read " + importFile);
            text = readAll(in);
        }
        hwreg::RegFile file;
        hwreg::ParseError error;
        // The whole text is parsed before applyRegFile is called, which is why the message can
        // promise that nothing was changed.
        if (!hwreg::parseRegFile(text, file, error))
            return fail(kExitInput, importFile + ":" + std::to_string(error.line) + ": " + error.message +
                                        " (nothing was changed)");
        std::string where;
        if (LONG e = hwreg::applyRegFile(file, where))
            return fail(kExitRegistry, "import stopped at " + where + ": " + hwreg::describe(e));
        return 0;
    }
    if (*list) {
        hwreg::KeyRef ref;
        if (!keyArg(listKey, ref)) return kExitInput;
        hwreg::RegFile file;
        if (LONG e = hwreg::exportKey(ref, file)) return fail(kExitRegistry, ref.full() + ": " + hwreg::describe(e));
        // The first exported entry is the listed key itself, with its path as stored. The entries
        // after it are the keys below it at any depth.
        const std::string& top = file.keys.front().path;
        for (std::size_t i = 1; i < file.keys.size(); ++i) {
            const std::string& path = file.keys[i].path;
            // Keeps direct sub-keys only, by looking for another backslash after the one that
            // follows the listed key. Below a top of 35 characters the search starts at 36, so
            // MIRROR is printed and MIRROR\Policies is skipped.
            if (path.find('\\', top.size() + 1) == std::string::npos) std::cout << path.substr(top.size() + 1) << "\\\n";
        }
        for (const auto& v : file.keys.front().values) std::cout << hwreg::formatValue(v) << '\n';
        return 0;
    }
    if (*get) {
        hwreg::KeyRef ref;
        if (!keyArg(key, ref)) return kExitInput;
        hwreg::ValueEntry value;
        if (LONG e = hwreg::getValue(ref, name, value))
            return fail(kExitRegistry, ref.full() + " \"" + name + "\": " + hwreg::describe(e));
        if (value.type == hwreg::kRegSz) {
            std::cout << value.data << '\n';
        } else if (value.type == hwreg::kRegDword && value.data.size() == 4) {
            std::uint32_t n = 0;
            // Rebuilds the number from the highest byte down: 1f 00 00 00 gives 31. The cast to
            // unsigned char stops bytes from 0x80 up being sign-extended into the upper bits.
            for (int i = 3; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(value.data[static_cast<std::size_t>(i)]);
            std::cout << n << '\n';
        } else {
            // Binary data, other types and a dword that is not four bytes long have no plain form,
            // so they are shown as a .reg value line.
            std::cout << hwreg::formatValue(value) << '\n';
        }
        return 0;
    }
    if (*set) {
        hwreg::KeyRef ref;
        if (!keyArg(key, ref)) return kExitInput;
        hwreg::ValueEntry value;
        value.name = name;
        std::string message;
        // Data is converted before the store is touched, so a malformed number or byte list leaves
        // the old value in place.
        if (!valueData(type, data, value, message)) return fail(kExitInput, message);
        if (LONG e = hwreg::setValue(ref, value))
            return fail(kExitRegistry, ref.full() + " \"" + name + "\": " + hwreg::describe(e));
        return 0;
    }
    if (*check) {
        std::string report = platform::registryIntegrityCheck();
        std::cout << platform::registryDatabasePath().string() << ": " << report << '\n';
        // The report text itself is the verdict: anything other than exactly ok counts as a failed
        // check.
        return report == "ok" ? 0 : kExitRegistry;
    }
    return 0;
}
