// The tools' command lines on CLI11, with the conventions of cli/program.h.
#pragma once

#include "cli/program.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace cli {

// Names the program (usage lines show the name, never the path it was started by) and adds --version.
inline void prepare(CLI::App& app, const std::string& name) {
    app.name(name);
    app.set_version_flag("--version", versionLine(name), "print the version and exit");
}

namespace detail {

struct Word {
    std::string text;
    bool option = false; // an option the top level does not know
};

// The first word of the command line that is neither a known option nor an option's value.
inline std::optional<Word> firstWord(CLI::App& app, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") return i + 1 < argc ? std::optional<Word>(Word{argv[i + 1]}) : std::nullopt;
        if (arg.size() > 1 && arg[0] == '-') {
            std::string name = arg.substr(0, arg.find('='));
            const CLI::Option* option = app.get_option_no_throw(name);
            if (!option) return Word{arg, true};
            if (name == arg && option->get_items_expected_max() > 0) ++i;
            continue;
        }
        return Word{arg};
    }
    return std::nullopt;
}

inline bool isCommand(CLI::App& app, const std::string& word) {
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
        if (sub->check_name(word)) return true;
    return false;
}

inline std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

} // namespace detail

// Parses the command line. Returns nothing when the program is to go on, else its exit code:
// 0 after --help or --version (printed on stdout), kExitUsage after a one-line usage error on stderr.
inline std::optional<int> parse(CLI::App& app, int argc, char** argv) {
    // The top level's footer (schemas, references) is not repeated on every command's help.
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
        if (sub->get_footer() == app.get_footer()) sub->footer("");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        auto word = detail::firstWord(app, argc, argv);
        if (app.get_subcommands().empty() && word && word->option)
            return usageError(app.get_name(), "unknown option '" + word->text + "'");
        if (!app.get_subcommands([](CLI::App*) { return true; }).empty() && app.get_subcommands().empty()) {
            if (word && !detail::isCommand(app, word->text))
                return usageError(app.get_name(), "unknown command '" + word->text + "'");
            if (!word) return usageError(app.get_name(), "a command is required");
        }
        return usageError(app.get_name(), detail::oneLine(e.what()));
    }
    return std::nullopt;
}

} // namespace cli
