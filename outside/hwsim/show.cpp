/*
 * Turns two kinds of JSON into text on a stream: the whole board state as titled sections, and one
 * journal entry as a single line. Both printers read fields by key from const json, so the keys
 * they read without a contains() or value() fallback must be there. Column layout goes through one
 * printf-style helper, while units and names come from lookup functions shared with other code.
 * The plain journal line turns the entry's hex strings back into bytes and has describeRequest
 * word them; the hex line prints those strings as they stand.
 */
#include "show.h"

#include "scenario.h"

#include "requests.h"
#include "units.h"

#include <cli/smart_attributes.h>
#include <cstdio>
#include <string>

namespace hwsim {
namespace {

using nlohmann::json;

std::string onOff(bool v) { return v ? "on" : "off"; }

// The result is cut at 255 characters, so texts of open length, such as a disk's model, go
// straight to the stream. The arguments pass through C varargs: a std::string must be handed over
// as c_str(), and each type must match its format by hand.
std::string fmt(const char* f, auto... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, f, args...);
    return buf;
}

// The tools' one text per quantity, for the values and the limits alike.
std::string unitOf(const json& r, int v) { return board::unitText(board::sensorInfo(r["item"].get<int>()).quantity, v); }

// A limit missing from the reading is shown as "-"; one that is there gets the same unit as the
// value.
std::string limitText(const json& r, const char* key) { return r.contains(key) ? unitOf(r, r[key].get<int>()) : "-"; }

} // namespace

// The time and the readings come from the top level of the document, everything else from its
// "scenario" object.
void printState(std::ostream& out, const json& state) {
    const json& s = state["scenario"];
    out << fmt("Board at %.1f s   driver %s, version %d.%d.%d\n", state["time_ms"].get<double>() / 1000.0,
               s["driver"]["present"].get<bool>() ? "present" : "absent", s["driver"]["version"][0].get<int>(),
               s["driver"]["version"][1].get<int>(), s["driver"]["version"][2].get<int>());
    out << "\nSensors        value         raw      lower      upper  monitored  event\n";
    for (const json& r : state["readings"]) {
        // The two flags are independent: an event stays latched after the value has come back
        // within its limits, so a row can say LATCHED without "(out of limits)".
        out << fmt("  %-11s %12s %5d %10s %10s  %-9s  %s%s\n", r["name"].get<std::string>().c_str(),
                   unitOf(r, r["value"].get<int>()).c_str(), r["raw"].get<int>(), limitText(r, "lower").c_str(),
                   limitText(r, "upper").c_str(), r["monitored"].get<bool>() ? "yes" : "no",
                   r["event"].get<bool>() ? "LATCHED" : "-", r["out_of_limits"].get<bool>() ? "  (out of limits)" : "");
    }
    out << "\nInputs         ";
    for (std::size_t k = 0; k < s["inputs"].size(); ++k) {
        const json& in = s["inputs"][k];
        out << fmt("DIN%zu=%d%s%s  ", k, in["level"].get<bool>() ? 1 : 0, in["mask"].get<bool>() ? " masked" : "",
                   in["latched"].get<bool>() ? " latched" : "");
    }
    out << "\nOutputs        ";
    // Exactly four outputs are read by index, so the array must hold them all. They count from 0
    // here but from 1 in the device requests: output 2 of SetDOut is DOUT1.
    for (std::size_t k = 0; k < 4; ++k) out << fmt("DOUT%zu=%d  ", k, s["outputs"][k].get<bool>() ? 1 : 0);
    out << "LED=" << onOff(s["ras_led"].get<bool>()) << "  IDE error=" << onOff(s["ide_error"].get<bool>()) << "\n";
    out << "Remote reset   input " << (s["remote_reset"].get<bool>() ? "active" : "idle")
        << (s["reset_mask"].get<bool>() ? ", masked" : ", watched") << "   machine resets: " << s["machine_resets"] << "\n";
    const json& w = s["watchdog"];
    std::string masks;
    // A set mask bit keeps the output out of the expiry, so the clear ones are listed: masks of
    // true, false, true, false give " DOUT1 DOUT3". The reset mask below reads the same way.
    for (std::size_t k = 0; k < 4; ++k)
        if (!w["dout_mask"][k].get<bool>()) masks += " DOUT" + std::to_string(k);
    out << "Watchdog       " << (w["running"].get<bool>() ? "counting down, " + std::to_string(w["remaining"].get<int>()) + " s left" : "stopped")
        << " (count " << w["count"] << " s), timeout latch " << onOff(w["timeout"].get<bool>())
        << ", on expiry:" << (masks.empty() ? " no outputs" : masks) << (w["reset_mask"].get<bool>() ? "" : " + machine reset") << "\n";
    const json& bz = s["buzzer"];
    out << "Buzzer         " << (bz["sounding"].get<bool>() ? fmt("sounding %d Hz, %d ms", bz["frequency"].get<int>(), bz["duration"].get<int>()) : std::string("silent")) << "\n";
    std::string events;
    for (const json& e : s["events"]) {
        int item = e.get<int>();
        // Appended, not "literal" + std::string&&, which trips GCC 12's -Wrestrict at -O3.
        events.append(" ").append(std::to_string(item)).append(" (").append(board::eventItemName(item)).append(")");
    }
    out << "Events latched" << (events.empty() ? " none" : events) << "\n";

    const json& m = s["mirror"];
    out << "\nMirror         ";
    // Without a controller none of the other mirror fields are read.
    if (!m["present"].get<bool>()) {
        out << "no controller\n";
    } else {
        out << "scsi" << m["port"] << ": " << arrayStatusName(m["status"].get<int>()) << " (" << m["status"] << ")";
        // Status 3 is a rebuild, the one state whose progress is printed. It is held in
        // thousandths: 425 prints as 42.5 %.
        if (m["status"] == 3) out << fmt(" %.1f %%", m["rebuild_permille"].get<int>() / 10.0);
        out << ", active "
            << driveName(m["active"].get<int>()) << ", master "
            << memberName(m["disks"][0]["type"].get<int>(), m["disks"][0]["state"].get<int>()) << ", slave "
            << memberName(m["disks"][1]["type"].get<int>(), m["disks"][1]["state"].get<int>())
            << (m["accessed"].get<bool>() ? ", accessed" : ", idle") << "\n";
    }
    for (std::size_t d = 0; d < s["disks"].size(); ++d) {
        const json& k = s["disks"][d];
        out << "Disk " << d << "         ";
        // An absent disk still gets its line, which keeps the printed number equal to the drive's
        // index.
        if (!k["present"].get<bool>()) {
            out << "absent\n";
            continue;
        }
        out << k["model"].get<std::string>() << ", serial " << k["serial"].get<std::string>() << ", firmware "
            << k["firmware"].get<std::string>() << ", " << k["total_sectors"] << " sectors, SMART "
            << onOff(k["smart_enabled"].get<bool>()) << ", status " << k["status"].get<std::string>()
            << (k["standby"].get<bool>() ? ", standby" : "") << "\n";
        out << "    id  name                     flags  value worst threshold  raw\n";
        for (const json& a : k["attributes"]) {
            // A threshold of 0 can never fail, and reaching the threshold already counts: value 5
            // against threshold 5 is failing, 6 is not.
            bool failing = a["threshold"].get<int>() != 0 && a["value"].get<int>() <= a["threshold"].get<int>();
            // The raw value is 64 bits wide, and the cast makes it match %llu where uint64_t is a
            // different type. A name longer than 23 characters shifts the columns and is not cut.
            out << fmt(
                "   %3d  %-23s  0x%04X  %3d   %3d   %3d      %llu%s\n", a["id"].get<int>(),
                std::string(cli::smartAttributeName(a["id"].get<int>())).c_str(), a["flags"].get<int>(),
                a["value"].get<int>(), a["worst"].get<int>(), a["threshold"].get<int>(),
                static_cast<unsigned long long>(a["raw"].get<std::uint64_t>()), failing ? "  FAILING" : "");
        }
    }
    if (!s["faults"].empty()) {
        out << "\nFaults pending\n";
        // The code is optional, and its leading space is printed with it, so a fault without one
        // has no gap before the colon.
        for (const json& f : s["faults"])
            out << "  " << f["device"].get<std::string>() << (f.contains("code") ? " " : "")
                << (f.contains("code") ? f["code"].get<std::string>() : std::string())
                << ": " << f["kind"].get<std::string>() << " x" << f["count"] << "\n";
    }
}

namespace {

// The errors the board answers with, by the name a Win32 programmer knows them.
std::string errorText(std::uint32_t error) {
    const char* name = error == 1      ? "invalid function"
                       : error == 2    ? "file not found"
                       : error == 31   ? "general failure"
                       : error == 87   ? "invalid parameter"
                       : error == 170  ? "busy"
                       : error == 1117 ? "I/O device error"
                       : error == 1167 ? "device not connected"
                                       : nullptr;
    // A number without a name stands alone, as in "error 5"; a known one reads "error 170 (busy)".
    std::string text = "error " + std::to_string(error);
    if (name) text.append(" (").append(name).append(")");
    return text;
}

} // namespace

namespace {

// The journal's hex strings back into bytes; a malformed pair ends the bytes.
board::Bytes bytesOf(const std::string& hex) {
    board::Bytes b;
    // Takes two digits a step, so "0201" gives 0x02 and 0x01. The bound leaves out a lone last
    // digit and makes an empty string give no bytes.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        unsigned v = 0;
        if (std::sscanf(hex.c_str() + i, "%2x", &v) != 1) break;
        b.push_back(static_cast<std::uint8_t>(v));
    }
    return b;
}

} // namespace

void printJournalEntry(std::ostream& out, const json& e, bool hex) {
    // Number and time take 6 + 1 + 9 + 1 = 17 columns, which the journal format test cuts off by
    // count; change the widths there too.
    out << fmt("%6llu %9.3f %-7s ", static_cast<unsigned long long>(e["seq"].get<std::uint64_t>()),
               e["time_ms"].get<double>() / 1000.0, e["kind"].get<std::string>().c_str());
    if (e.contains("device")) out << e["device"].get<std::string>() << " ";
    if (e["kind"] == "ioctl") {
        std::uint32_t error = e["error"].get<std::uint32_t>();
        std::string result = error ? errorText(error) : std::string("ok");
        if (hex) {
            out << e["code"].get<std::string>() << " " << e.value("operation", std::string("?")) << " in=["
                << e["request"].get<std::string>() << "] out " << e["reply_size"] << " -> " << result;
            // An empty reply prints no brackets, whereas an empty request shows as "in=[]".
            std::string reply = e["reply"].get<std::string>();
            if (!reply.empty()) out << " [" << reply << "]";
        } else {
            // The operation (its code when the device did not know it), what was asked, the result
            // and what the answer says.
            std::string code = e["code"].get<std::string>();
            // The code is text such as "0xA0286884", and stoul in base 16 accepts the prefix.
            // After an error no reply bytes are passed on, so the line describes what was asked
            // but claims nothing about an answer.
            board::Essentials what = board::describeRequest(static_cast<std::uint32_t>(std::stoul(code, nullptr, 16)),
                                                            bytesOf(e["request"].get<std::string>()),
                                                            error ? board::Bytes{} : bytesOf(e["reply"].get<std::string>()));
            // An entry without an operation name falls back to its code, which keeps an unknown
            // request identifiable.
            out << e.value("operation", code) << (what.request.empty() ? "" : " " + what.request) << " -> " << result
                << (what.reply.empty() ? "" : ": " + what.reply);
        }
    } else if (e["kind"] == "open") {
        std::uint32_t error = e["error"].get<std::uint32_t>();
        out << (error ? errorText(error) : std::string("ok"));
    }
    // This applies whatever the kind; an entry that is neither "ioctl" nor "open" has only this
    // text after its device.
    if (e.contains("text")) out << e["text"].get<std::string>();
    out << "\n";
}

} // namespace hwsim
