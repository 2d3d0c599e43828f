// uictl: drives the windows of a running program through its automation socket, as a person would.
// A person reads tables and `key: value` lines, errors one line on stderr; scripts pass --json and
// get the program's reply as it sent it, one line. The exit code is 0 when the reply says "ok".
#include "platform/machine.h"
#include "platform/json.h"

#include "cli/cli11.h"
#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Owns one descriptor to a Unix stream socket: the constructor opens it, the destructor closes it.
// The constructor reports failure through ok(), not by throwing, so callers look at ok() before
// they use call(). The code here makes a new object for each request, and also uses a short-lived
// one just to find out whether a socket answers.
class Connection {
public:
    explicit Connection(const fs::path& path) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string p = path.string();
        // The path must fit in sun_path with its terminating zero, which is why an equal size is
        // refused too. On Linux the field holds 108 bytes, so 107 characters is the longest path.
        // A longer one leaves fd_ at -1 and is never tried.
        if (p.size() >= sizeof addr.sun_path) return;
        std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The descriptor is given up when connect fails, so a non-negative fd_ means connected and
        // not merely created.
        if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Connection() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

    // Sends one request as a line and reads one line back. Nothing is returned when sending fails,
    // or when the peer closes before its line is complete. A line that came but is no JSON is a
    // different case, a discarded value, so callers test for both.
    std::optional<json> call(const json& request) {
        // dump() without an indent writes no raw line breaks, and those inside strings are
        // escaped, so the newline added here is the only one and marks the end of the request.
        std::string out = request.dump() + "\n";
        for (size_t off = 0; off < out.size();) {
            // send may take just part of the bytes, hence the loop over off. MSG_NOSIGNAL turns a
            // closed peer into an error return; without it SIGPIPE would end uictl before it could
            // print a message.
            ssize_t n = ::send(fd_, out.data() + off, out.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return std::nullopt;
            off += static_cast<size_t>(n);
        }
        std::string in;
        char buf[4096];
        // A reply can come in several pieces and be larger than buf: one of 10000 bytes needs at
        // least three reads. The loop goes on until a newline has been seen anywhere in what was
        // gathered.
        while (in.find('\n') == std::string::npos) {
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) return std::nullopt;
            in.append(buf, static_cast<size_t>(n));
        }
        return platform::parseJsonOrDiscarded(in.substr(0, in.find('\n')));
    }

private:
    int fd_ = -1;
};

// The sockets of live programs in the machine (a socket nobody answers on is left over).
std::vector<fs::path> liveSockets(const fs::path& machine) {
    std::vector<fs::path> out;
    std::error_code ec;
    // With the error code overload a directory that is missing or cannot be opened gives an empty
    // loop instead of an exception, so the caller sees no live sockets.
    for (const auto& e : fs::directory_iterator(machine, ec)) {
        std::string name = e.path().filename().string();
        // The name is tested first, so no connection is tried to other entries of the directory.
        // The probing connection is a temporary and is closed again at the end of the condition.
        if (name.rfind("ui-", 0) == 0 && e.path().extension() == ".sock" && Connection(e.path()).ok())
            out.push_back(e.path());
    }
    return out;
}

// Filled by the command line parser. The defaults also mean "not given": 0 for pid and hwnd, empty
// for the strings, and -1 for id because 0 is a value that can be asked for.
struct Options {
    std::string machine;
    int pid = 0;
    std::string socket;
    int timeoutMs = 10000;
    std::uintptr_t hwnd = 0;
    std::string window;
    int id = -1;
    std::string label;
};

// Puts just the options that were given into the request, so the program can tell a missing
// condition from a zero or empty one. With --window Main --id 0 the result is
// {"id":0,"window":"Main"}.
json targetOf(const Options& o) {
    json j;
    if (o.hwnd) j["hwnd"] = o.hwnd;
    if (!o.window.empty()) j["window"] = o.window;
    if (o.id >= 0) j["id"] = o.id;
    if (!o.label.empty()) j["label"] = o.label;
    return j;
}

// Global because fail() and answerFailed() choose their output by it. The parser sets it, so
// before cli::parse has run it is still false.
bool asJson = false;

// A process that has ended (or never was) will never open its socket: no wait is of use. An ended
// child its parent has not reaped yet (a zombie) counts as ended.
bool processGone(int pid) {
    // Signal 0 delivers nothing and just checks that the process exists. The errno test matters: a
    // process of another user fails with EPERM, yet it is running.
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::ifstream stat(fs::path("/proc") / std::to_string(pid) / "stat");
    std::string line;
    if (!std::getline(stat, line)) return false; // another mount namespace may hide it: wait as before
    // The line reads "pid (name) state ...", and the name may itself hold parentheses and blanks,
    // so the last one is searched for. In "42 (a) b) Z 1" the state letter Z stands two characters
    // after it.
    std::size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() &&
           (line[end + 2] == 'Z' || line[end + 2] == 'X');
}

// How long the process has run, from /proc; nothing when that cannot be read.
std::optional<long long> processAgeMs(unsigned pid) {
    // The age is the difference of two values counted from boot: the uptime of the system in
    // seconds and the start time of the process in clock ticks.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat"), uptime("/proc/uptime");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    double up = 0;
    // The name in parentheses may hold blanks; the start time is the 20th field after it.
    auto close = text.rfind(')');
    if (close == std::string::npos || !(uptime >> up)) return std::nullopt;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // The body is empty on purpose: each pass overwrites field, so after 20 reads it holds the
    // start time.
    for (int i = 0; i < 20 && fields >> field; ++i) {
    }
    char* end = nullptr;
    double ticks = std::strtod(field.c_str(), &end);
    // strtod leaves end at the beginning when it found no number, which tells an unreadable field
    // from a real 0.
    if (end == field.c_str()) return std::nullopt;
    // Ticks are divided by the ticks per second before subtracting. With an uptime of 500 s, a
    // start at 48000 ticks and 100 ticks per second, the process is 500 - 480 = 20 s old, and the
    // result is 20000.
    return static_cast<long long>((up - ticks / static_cast<double>(::sysconf(_SC_CLK_TCK))) * 1000);
}

// Reports an error and returns the exit code, so that callers can write "return fail(...)". With
// --json the error goes to stdout as an object with "ok" false, the same form a script gets from a
// refusing program.
int fail(const std::string& message) {
    if (!asJson) return cli::failure("uictl", message);
    std::cout << json{{"ok", false}, {"error", message}}.dump() << "\n";
    return cli::kExitFailure;
}

// A text on one line of a table: line breaks and other control characters as escapes.
std::string plain(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Newline and tab get their short names, other control characters a hex form, such as \x1b
        // for escape. The cast to unsigned char in the range test keeps UTF-8 text whole: where
        // char is signed, bytes from 0x80 up would be negative and be taken for control
        // characters.
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(c));
            out += buf;
        } else out += c;
    }
    return out;
}

// Columns as wide as their widest cell (in characters, not UTF-8 bytes); the last is not padded.
void printTable(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows,
                const std::string& indent = "") {
    auto width = [](const std::string& s) {
        size_t n = 0;
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so a two-byte
        // letter such as é has width 1.
        for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return n;
    };
    std::vector<size_t> widths(header.size());
    auto measure = [&](const std::vector<std::string>& row) {
        // Widths exist for the columns of the header; cells past them do not take part in
        // measuring.
        for (size_t i = 0; i < row.size() && i < widths.size(); ++i) widths[i] = std::max(widths[i], width(row[i]));
    };
    measure(header);
    for (const auto& r : rows) measure(r);
    auto print = [&](const std::vector<std::string>& row) {
        std::string line = indent;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // Fills the cell up to its column's width and adds two blanks as the gap. In a column
            // 6 wide, a cell of 4 characters is followed by 4 blanks. When the last cell is empty
            // this padding would end the line, so trailing blanks are taken off afterwards.
            if (i + 1 < row.size()) line += std::string(widths[i] - width(row[i]) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::cout << line << "\n";
    };
    print(header);
    for (const auto& r : rows) print(r);
}

// A handle of a reply as --hwnd takes it; "-" for none.
std::string handleText(const json& object, const char* key) {
    // A missing key gives a null value, which is not an unsigned number and so ends as "-", just
    // like a handle of 0. Handles are printed in decimal.
    const json& v = object.value(key, json());
    auto h = v.is_number_unsigned() ? v.get<std::uintptr_t>() : 0;
    return h ? std::to_string(h) : "-";
}

std::string orDash(const std::string& s) { return s.empty() ? "-" : s; }

// Joins the flags of a window with commas. Missing fields count as the usual case: not visible,
// enabled, not focused, not checked. A visible, disabled window with "checked" 2 gives
// "shown,disabled,indeterminate".
std::string stateOf(const json& w) {
    std::string s = w.value("visible", false) ? "shown" : "hidden";
    if (!w.value("enabled", true)) s += ",disabled";
    if (w.value("focused", false)) s += ",focused";
    // 0 adds nothing, 1 is checked, and every other value is shown as indeterminate.
    if (int c = w.value("checked", 0); c) s += c == 1 ? ",checked" : ",indeterminate";
    if (w.value("iconic", false)) s += ",minimized";
    return s;
}

// One row per window, used both for the list command and, indented, for the children in
// printWindow(). A field of the wrong type makes value() throw a json::exception, which main()
// turns into an error message.
void printWindows(const json& windows, const std::string& indent = "") {
    std::vector<std::vector<std::string>> rows;
    for (const json& w : windows)
        rows.push_back({handleText(w, "hwnd"), handleText(w, "parent"), std::to_string(w.value("id", 0)),
                        w.value("class", ""), stateOf(w), plain(w.value("text", ""))});
    printTable({"HWND", "PARENT", "ID", "CLASS", "STATE", "TEXT"}, rows, indent);
}

std::string joined(const json& texts, const char* separator) {
    std::string out;
    // Each text goes through plain(), so a line break inside an item cannot split the output line.
    for (const json& t : texts) out += (out.empty() ? "" : separator) + plain(t.get<std::string>());
    return out;
}

// One window as `key: value` lines, what only some classes have included, then its children.
void printWindow(const json& w) {
    auto line = [](const std::string& key, const std::string& value) {
        // An empty value prints as "text:" with no blank at the end.
        std::cout << key << (value.empty() ? ":" : ": ") << value << "\n";
    };
    line("hwnd", handleText(w, "hwnd"));
    line("parent", handleText(w, "parent"));
    line("class", w.value("class", ""));
    line("id", std::to_string(w.value("id", 0)));
    line("text", plain(w.value("text", "")));
    line("state", stateOf(w));
    // The reply gives the four edges, while a person reads position and size: [10, 20, 110, 70]
    // prints as "10,20 100x50". Without exactly four numbers the line is left out.
    if (const json& r = w.value("rect", json::array()); r.size() == 4) {
        int left = r[0], top = r[1], right = r[2], bottom = r[3];
        line("rect", std::to_string(left) + "," + std::to_string(top) + " " + std::to_string(right - left) + "x" +
                         std::to_string(bottom - top));
    }
    if (w.contains("items")) {
        line("items", joined(w["items"], " | "));
        // A missing selection becomes -1. That, or an index past the items, prints "none", so
        // items is indexed only within its range. Selection 1 of the items A and B prints "1 (B)".
        int sel = w.value("selection", -1);
        line("selection", sel < 0 || sel >= static_cast<int>(w["items"].size())
                              ? std::string("none")
                              : std::to_string(sel) + " (" + plain(w["items"][sel].get<std::string>()) + ")");
    }
    if (w.contains("range"))
        line("range", std::to_string(w.at("range").at(0).get<int>()) + ".." +
                          std::to_string(w.at("range").at(1).get<int>()));
    if (w.contains("position")) line("position", std::to_string(w["position"].get<int>()));
    if (w.contains("icon")) line("icon", w["icon"].get<std::string>());
    if (w.contains("textColor")) line("text color", w["textColor"].get<std::string>());
    if (w.contains("columns")) {
        std::vector<std::string> header;
        for (const json& c : w["columns"]) header.push_back(plain(c.get<std::string>()));
        std::vector<std::vector<std::string>> rows;
        // Missing rows count as none, so the row count is printed even for an empty list. The
        // table itself follows only when there is at least one column.
        for (const json& r : w.value("rows", json::array())) {
            rows.emplace_back();
            for (const json& cell : r) rows.back().push_back(plain(cell.get<std::string>()));
        }
        std::cout << "rows: " << rows.size() << "\n";
        if (!header.empty()) printTable(header, rows, "  ");
    }
    // Goes one level down: the direct children are printed as table rows, and what they contain is
    // not followed.
    if (const json& kids = w.value("children", json::array()); !kids.empty()) {
        std::cout << "children: " << kids.size() << "\n";
        printWindows(kids, "  ");
    }
}

// A reply the program sent, for a person: what each command answers.
void printReply(const std::string& command, const json& reply) {
    // Chooses by the command as typed, not as sent: "wait" goes out as "get" and is printed the
    // same way. Commands without data of their own to show end in "ok".
    if (command == "list") printWindows(reply.value("windows", json::array()));
    else if (command == "get" || command == "wait") printWindow(reply.value("window", json::object()));
    else if (command == "tray") {
        std::vector<std::vector<std::string>> rows;
        for (const json& i : reply.value("icons", json::array()))
            rows.push_back({handleText(i, "hwnd"), std::to_string(i.value("id", 0u)), orDash(i.value("icon", "")),
                            plain(i.value("tip", ""))});
        if (rows.empty()) std::cout << "no tray icon\n";
        else printTable({"HWND", "ID", "ICON", "TIP"}, rows);
    } else std::cout << "ok\n";
}

// Collects 6 bits per character in v and takes out a byte whenever 8 are there. For "TQ==" the
// digits 19 and 16 make 1232; of its 12 bits the top 8 are 77, the letter M, and the other 4 are
// dropped. A character outside the alphabet, line breaks included, gives nothing.
std::optional<std::string> unbase64(const std::string& text) {
    std::string out;
    unsigned v = 0;
    int bits = 0;
    for (char c : text) {
        int d = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26 : c >= '0' && c <= '9' ? c - '0' + 52
              : c == '+' ? 62 : c == '/' ? 63 : c == '=' ? -2 : -1;
        // Padding ends the data, and what follows it is not looked at.
        if (d == -2) break;
        if (d < 0) return std::nullopt;
        // Old bits run off the top of v as it shifts. That is well defined for an unsigned type
        // and loses nothing, since those bits were already written out.
        v = (v << 6) | static_cast<unsigned>(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((v >> bits) & 0xFF);
        }
    }
    return out;
}

// A reply that is not ok: as it came with --json, else its error.
int answerFailed(const json& reply) {
    // fail() prints the error text for a person; the fallback serves a reply that is not ok but
    // carries no "error".
    if (!asJson) return fail(reply.value("error", std::string("the program refused")));
    std::cout << reply.dump() << "\n";
    return cli::kExitFailure;
}

// The picture the program drew, written to `out`; the reply names the file instead of carrying it.
int screenshot(Connection& c, json request, const fs::path& out) {
    // request is a copy that already holds the target or the tray flag, and here it gets its
    // command.
    request["cmd"] = "screenshot";
    auto reply = c.ok() ? c.call(request) : std::nullopt;
    if (!reply || reply->is_discarded()) return fail("the program did not answer");
    if (!reply->value("ok", false)) return answerFailed(*reply);
    // A reply without "png" decodes to an empty string, so the next test covers a missing, an
    // empty and an undecodable picture alike.
    auto png = unbase64(reply->value("png", ""));
    if (!png || png->empty()) return fail("the program sent no picture");
    FILE* f = std::fopen(out.c_str(), "wb");
    bool written = f && std::fwrite(png->data(), 1, png->size(), f) == png->size();
    // fclose writes out what is still buffered, so a full disk may show up only here. Its result
    // therefore counts as much as that of fwrite.
    if (f && std::fclose(f) != 0) written = false;
    if (!written) return fail("cannot write " + out.string() + ": " + std::strerror(errno));
    if (asJson) std::cout << json{{"ok", true}, {"file", out.string()}, {"bytes", png->size()}}.dump() << "\n";
    else std::cout << "saved " << out.string() << " (" << png->size() << " bytes)\n";
    return 0;
}

// pid, program name and the caption of its first shown top-level window, per live socket.
int listPrograms(const fs::path& machine) {
    std::vector<json> rows;
    for (const fs::path& socket : liveSockets(machine)) {
        std::string stem = socket.stem().string(); // ui-<pid>
        // Cuts off the three characters of "ui-", which liveSockets() has made sure of: "ui-123"
        // gives 123.
        int pid = std::atoi(stem.substr(3).c_str());
        std::string name;
        // When /proc has no readable entry for this pid, name stays empty and the program is
        // listed all the same.
        std::ifstream(fs::path("/proc") / std::to_string(pid) / "comm") >> name;
        std::string caption;
        Connection c(socket);
        // The probe in liveSockets() is closed by now, so this is a new connection. A program that
        // does not answer properly keeps its row, with an empty caption.
        if (auto reply = c.ok() ? c.call({{"cmd", "list"}, {"all", false}}) : std::nullopt; reply && !reply->is_discarded()) {
            for (const json& w : reply->value("windows", json::array()))
                if (w.value("shown", false) || w.value("visible", false)) {
                    caption = w.value("text", std::string());
                    break;
                }
            // When no shown window gave a caption, the first window with any text stands in,
            // marked as hidden.
            if (caption.empty())
                for (const json& w : reply->value("windows", json::array()))
                    if (!w.value("text", std::string()).empty()) {
                        caption = w.value("text", std::string()) + " (hidden)";
                        break;
                    }
        }
        rows.push_back({{"pid", pid}, {"program", name}, {"caption", caption}});
    }
    if (asJson) {
        // With --json an empty machine prints nothing at all, which a script reading line by line
        // takes as no programs.
        for (const json& r : rows) std::cout << r.dump() << "\n";
        return 0;
    }
    if (rows.empty()) {
        std::cout << "no program can be driven on the machine " << machine.string() << "\n";
        return 0;
    }
    std::vector<std::vector<std::string>> cells;
    for (const json& r : rows)
        cells.push_back({std::to_string(r["pid"].get<int>()), r["program"].get<std::string>(),
                         plain(r["caption"].get<std::string>())});
    printTable({"PID", "PROGRAM", "WINDOW"}, cells);
    return 0;
}

} // namespace

// Runs in a fixed order: parse the options, settle the machine directory, find a socket that
// answers, build the request, then send it. "programs" leaves before the socket search, as it
// visits all live sockets itself.
int main(int argc, char** argv) {
    CLI::App app{"Drive the windows of a running System Monitor program"};
    cli::prepare(app, "uictl");
    app.require_subcommand(1);
    Options o;
    app.add_option("--machine", o.machine, "machine directory (default: the platform's machine)");
    app.add_option("--pid", o.pid, "process whose windows to drive");
    app.add_option("--socket", o.socket, "automation socket to use");
    app.add_option("--timeout", o.timeoutMs, "milliseconds to wait for the program or a window")->capture_default_str();

    // The commands share the fields of o for their target. They do not get in each other's way,
    // because require_subcommand(1) lets exactly one command run.
    auto addTarget = [&](CLI::App* c) {
        c->add_option("--hwnd", o.hwnd, "window handle");
        c->add_option("--window", o.window, "caption of a shown top-level window");
        c->add_option("--id", o.id, "control id inside the window");
        c->add_option("--label", o.label, "text of a shown control inside the window");
    };
    bool all = false;
    auto* list = app.add_subcommand("list", "list the top-level windows");
    list->add_flag("--all", all, "list every window and control");
    auto* get = app.add_subcommand("get", "read a window or control with its children");
    addTarget(get);
    auto* wait = app.add_subcommand("wait", "wait until a window or control is shown, then read it");
    addTarget(wait);
    auto* click = app.add_subcommand("click", "click a control");
    addTarget(click);
    std::string text;
    bool append = false;
    auto* type = app.add_subcommand("type", "type into an edit (replacing its text)");
    addTarget(type);
    type->add_option("--text", text, "the text to type")->required();
    type->add_flag("--append", append, "keep the present text");
    int index = -1;
    std::string item;
    auto* choose = app.add_subcommand("choose", "choose a row of a combo box or a tab");
    addTarget(choose);
    choose->add_option("--index", index, "the row or tab by its number, from 0");
    choose->add_option("--item", item, "the row or tab by its text, e.g. choose --window 'System Monitor Property' --id 12320 --item Voltage");
    int delta = 1;
    auto* spin = app.add_subcommand("spin", "press an arrow of an up-down control");
    addTarget(spin);
    spin->add_option("--delta", delta, "steps up (positive) or down (negative)")->capture_default_str();
    std::string key;
    auto* press =
        app.add_subcommand("key", "press a key in a window: enter, escape, tab, space, a letter or digit");
    addTarget(press);
    press
        ->add_option("--key", key,
                     "enter, escape, tab, space, a letter or digit, after any of shift+, ctrl+, alt+")
        ->required();
    auto* close = app.add_subcommand("close", "press the close box of a window");
    addTarget(close);
    app.add_subcommand("tray", "list the tray icons");
    auto* trayClick = app.add_subcommand("tray-dblclick", "double-click a tray icon (the first by default)");
    // Kept apart from o.id, whose default of -1 means not given; here 0 is a usable default.
    unsigned trayId = 0;
    trayClick->add_option("--hwnd", o.hwnd, "the window that owns the icon (see tray)");
    trayClick->add_option("--id", trayId, "the icon's id under that window (see tray)");
    std::string shotFile;
    bool shotTray = false;
    auto* shot = app.add_subcommand("screenshot", "save a window (or, without one, the whole screen) as PNG");
    addTarget(shot);
    shot->add_option("--out", shotFile, "PNG file to write")->required();
    shot->add_flag("--tray", shotTray, "the program's tray icon as the tray host shows it, read from the display");
    auto* programs = app.add_subcommand("programs", "list the programs of the machine that can be driven: pid, name, caption");
    // Before or after the command: scripts write it where they like.
    const char* jsonHelp =
        "print the program's reply as JSON on one line (programs: one JSON object per program and line)";
    app.add_flag("--json", asJson, jsonHelp);
    // The filter that accepts everything makes get_subcommands return all defined commands;
    // without it the call returns those found while parsing, and there are none yet. The loop must
    // come after the last add_subcommand, or a later command would not know --json.
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) sub->add_flag("--json", asJson, jsonHelp);
    if (auto code = cli::parse(app, argc, argv)) return *code;

    fs::path machine;
    try {
        machine = o.machine.empty() ? platform::machineDir() : fs::path(o.machine);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    // The named directory is passed on before the access check below, which takes no argument of
    // its own.
    if (!o.machine.empty()) platform::useMachine(machine);
    // A machine this user may not enter has programs all the same: not "nothing to drive".
    if (std::string denied = platform::machineAccessDenied(); !denied.empty()) return fail(denied);
    if (*programs) return listPrograms(machine);
    // One deadline covers both the search for the socket and the wait for a window. The steady
    // clock keeps it right when the system time is changed.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(o.timeoutMs);
    auto expired = [&] { return std::chrono::steady_clock::now() >= deadline; };
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };

    // A process that is not there, or that has run longer than the wait without opening its socket,
    // never will: said at once rather than after the timeout.
    if (o.pid && o.socket.empty()) {
        fs::path named = machine / ("ui-" + std::to_string(o.pid) + ".sock");
        std::error_code ec;
        if (!fs::exists(named, ec)) {
            if (processGone(static_cast<int>(o.pid)))
                return fail("process " + std::to_string(o.pid) + " does not run (it has ended)");
            // With the default of 10000 ms, a process that has run for 15 s without a socket fails
            // here at once, while one started 3 s ago is waited for. An unknown age also leads to
            // waiting.
            if (auto age = processAgeMs(o.pid); age && *age > o.timeoutMs)
                return fail("no socket " + named.string() + ": process " + std::to_string(o.pid) +
                            " runs no automation on this machine");
        }
    }
    // The program's socket: named, by process, or the only live one of the machine.
    fs::path socket;
    for (;;) {
        // --socket wins over --pid, and --pid over searching the machine. In a search, no live
        // socket means trying again, but several end the command at once, since waiting would not
        // settle which one is meant.
        if (!o.socket.empty()) socket = o.socket;
        else if (o.pid) socket = machine / ("ui-" + std::to_string(o.pid) + ".sock");
        else if (auto live = liveSockets(machine); live.size() == 1) socket = live.front();
        else if (live.size() > 1) return fail("several programs run on this machine: name one with --pid (see uictl programs)");
        // A socket file may exist before or after anyone listens on it, so the loop ends on an
        // accepted connection, not on the file being there.
        if (!socket.empty() && Connection(socket).ok()) break;
        // The process can also end during the wait, so this is asked again in every round.
        if (o.pid && o.socket.empty() && processGone(o.pid))
            return fail("process " + std::to_string(o.pid) + " does not run (it has ended)");
        // The deadline is looked at after an attempt, so even --timeout 0 tries once.
        if (expired()) return fail("no program answers on " + (socket.empty() ? machine.string() : socket.string()));
        // Forgets the path of this round; otherwise a later search that finds no live socket would
        // go on with the old one.
        socket.clear();
        pause();
    }

    json request;
    auto* sub = app.get_subcommands().front();
    std::string name = sub->get_name();
    if (name == "screenshot") {
        Connection c(socket);
        // With --tray the window options are not sent. screenshot() adds the command and does its
        // own output, so this path never reaches the loop below.
        json request = shotTray ? json{{"tray", true}} : targetOf(o);
        return screenshot(c, request, shotFile);
    }
    if (name == "list") request = {{"cmd", "list"}, {"all", all}};
    else if (name == "tray") request = {{"cmd", "tray"}};
    else if (name == "tray-dblclick") {
        request = {{"cmd", "tray-dblclick"}};
        // The id counts under its window, so both are sent together or not at all; with neither,
        // the choice of icon is left to the program.
        if (o.hwnd) {
            request["hwnd"] = o.hwnd;
            request["id"] = trayId;
        }
    } else {
        request = targetOf(o);
        // Waiting is done on this side: "wait" sends "get" again and again until the window is
        // visible.
        request["cmd"] = name == "wait" ? "get" : name;
        if (name == "type") {
            request["text"] = text;
            request["replace"] = !append;
        }
        if (name == "choose") {
            // The text wins when both --item and --index are given.
            if (!item.empty()) request["item"] = item;
            else request["index"] = index;
        }
        if (name == "spin") request["delta"] = delta;
        if (name == "key") request["key"] = key;
    }

    for (;;) {
        // Each round opens its own connection, and the previous one is closed at the end of its
        // round.
        Connection c(socket);
        auto reply = c.ok() ? c.call(request) : std::nullopt;
        if (!reply || reply->is_discarded()) return fail("the program did not answer");
        bool ok = reply->value("ok", false);
        // For commands other than "wait", shown is the same as ok. "wait" also needs the window to
        // be visible, as a hidden one can be read too.
        bool shown = ok && (name != "wait" || reply->at("window").value("visible", false));
        // Only "wait" comes round again. A reply that is not ok is no reason for it to stop, as
        // the window may not exist yet, but no reply at all ends it above. Once the deadline has
        // passed, the last reply decides what is printed.
        if (name != "wait" || shown || expired()) {
            if (asJson) std::cout << reply->dump() << "\n";
            else if (!ok) return answerFailed(*reply);
            else if (!shown) return fail("not shown within " + std::to_string(o.timeoutMs) + " ms");
            else if (name == "tray" && reply->value("icons", json::array()).empty() &&
                     !reply->value("host", true))
                return fail("no tray icon: the display has no tray host, so the program shows none");
            else try {
                printReply(name, *reply);
            } catch (const json::exception&) {
                return fail("the program's reply is not understood: " + reply->dump());
            }
            // Reached with a failure only under --json, where the reply was printed as it came: a
            // refusal, or a window still not shown at the deadline, then gives exit code 1.
            return shown || (ok && name != "wait") ? 0 : 1;
        }
        pause();
    }
}
