/*
 * Declares the commands of the hwsim program, parses the arguments once and then runs the chosen
 * command. Options are written into local variables, several of which serve more than one
 * subcommand, which works because exactly one subcommand is accepted per run. `serve` runs the
 * daemon in this process and `default-scenario` prints without one; the rest turn their options
 * into a JSON request and hand it to call(), patch() or journal(). Errors travel as exceptions to
 * the end of the function, where they become a message and an exit code.
 */
#include "cli.h"
#include "platform/json.h"

#include "commands.h"
#include "scenario.h"
#include "show.h"
#include "model.h"
#include "units.h"

#include "platform/machine.h"

#include "cli/cli11.h"

#include <fstream>
#include <iostream>

namespace hwsim {

using nlohmann::json;

// The parser keeps references to the variables declared below, so they have to live in this
// function until parsing is done. Their initial values are what a command sees when an option is
// left out, and many branches test for exactly those.
int runCli(int argc, char** argv) {
    CLI::App app{"hwsim: the simulated board (monitoring driver, mirror controller, two disks).\n"
                 "`hwsim serve` runs the daemon on the machine's device socket; the other commands talk to it.\n"
                 "Units: voltages in volts (or with mV), fans in rpm, temperatures in degrees C; --raw for counts.\n"
                 "See docs/hwsim.md for the scenario and state schemas.",
                 "hwsim"};
    cli::prepare(app, "hwsim");
    // Exactly one command must be given; the dispatch below relies on it when it takes the first
    // parsed subcommand.
    app.require_subcommand(1);
    app.footer("Scenario (load, save, patch, serve --scenario; every key optional, overlaying the default board):\n"
               "  {driver:{present,version[3]}, sensors:{v3_3|v5|v12|vn12|vcore|vit:{raw,upper,lower,monitored},\n"
               "   fan_cpu|fan_power:{raw,lower,monitored}, temp_system|temp_cpu:{raw,upper,monitored}},\n"
               "   inputs[5]:{level,mask,latched}, outputs[4], ras_led, ide_error, reset_mask, remote_reset,\n"
               "   watchdog:{count,running,remaining,timeout,dout_mask[4],reset_mask}, buzzer:{sounding,frequency,duration},\n"
               "   events[items], mirror:{present,port,other_ports[],status,rebuild_permille,\n"
               "   active,accessed,disks[2]:{type,state}},\n"
               "   disks[2]:{present,model,serial,firmware,cylinders,heads,sectors_per_track,total_sectors,udma_mode,\n"
               "   smart_enabled,status,standby,attributes[<=30]:{id,flags,value,worst,raw,reserved,threshold}},\n"
               "   faults[]:{device,code,kind,error,count}, machine_resets}\n"
               "State (show --json): {time_ms, manual_clock, journal_seq, readings[10]:{item,key,name,unit,raw,value,\n"
               "   upper,lower,monitored,out_of_limits,event}, scenario}\n"
               "Journal (journal --json): {seq,time_ms,kind,device,code,operation,request,reply_size,reply,error,text}\n"
               "`hwsim default-scenario` prints the default board; docs/hwsim.md explains every field.");
    std::string machine;
    app.add_option("--machine", machine, "machine directory (default: $SYSMON_MACHINE or the per-user machine)");

    std::string scenarioFile;
    auto* serveCmd = app.add_subcommand("serve", "run the simulator daemon on the machine's device socket");
    serveCmd->add_option("--scenario", scenarioFile, "start from this scenario (a file, a name such as degraded-mirror, or '{...}') instead of the default board");
    bool manualClock = false;
    serveCmd->add_flag("--manual-clock", manualClock, "time moves only with `hwsim advance` (for tests)");
    // 0 means that no TCP port was asked for. The range check starts at 1, so the user cannot type
    // that value.
    unsigned tcpPort = 0;
    serveCmd
        ->add_option(
            "--tcp", tcpPort,
            "also serve the devices on 127.0.0.1:PORT, to this user only (Windows programs under Wine)")
        ->check(CLI::Range(1, 65535));
    std::size_t journalSize = kJournalCapacity;
    serveCmd->add_option("--journal-size", journalSize, "how many of the newest requests the journal keeps")
        ->check(CLI::Range(std::size_t{1}, std::size_t{10000000}))->capture_default_str();

    // Shared by `show` and `journal`, which each declare their own --json.
    bool asJson = false;
    auto* showCmd = app.add_subcommand("show", "show the whole board");
    showCmd->add_flag("--json", asJson, "print the state document (schema in docs/hwsim.md)");

    // `sensor` also serves `limit` and `monitor`, and `raw` serves `limit`. The value stays text
    // because its meaning depends on the sensor: it may carry a unit, and volts, rpm and degrees
    // convert differently.
    std::string sensor, value;
    bool raw = false;
    auto* setCmd = app.add_subcommand("set", "set a sensor reading, e.g. `hwsim set 12v 10.5` or `hwsim set fan-cpu 0`");
    setCmd->add_option("sensor", sensor, "3.3v 5v 12v -12v vcore vit fan-cpu fan-power temp-system temp-cpu, or 0-9")->required();
    setCmd->add_option("value", value, "volts, rpm or degrees C (a raw count with --raw)")->required();
    setCmd->add_flag("--raw", raw, "the value is a raw count");

    // Also text, so that three cases stay apart: empty for an option not given, "0" for no limit,
    // and anything else for a quantity to convert.
    std::string upper, lower;
    auto* limitCmd = app.add_subcommand("limit", "set a sensor's limits held by the driver");
    limitCmd->add_option("sensor", sensor, "the sensor")->required();
    limitCmd->add_option("--upper", upper, "upper limit (voltages, temperatures); 0 for none");
    limitCmd->add_option("--lower", lower, "lower limit (voltages, fans); 0 for none");
    limitCmd->add_flag("--raw", raw, "the limits are raw counts");

    std::string onoff;
    auto* monitorCmd = app.add_subcommand("monitor", "switch the driver's monitoring of a sensor (the setup bitmap)");
    monitorCmd->add_option("sensor", sensor, "the sensor")->required();
    monitorCmd->add_option("state", onoff, "on or off")->required();

    int channel = 0;
    std::string level, mask;
    auto* inputCmd = app.add_subcommand("input", "drive a digital input (1-5 = DIN0-DIN3 and the fifth input)");
    inputCmd->add_option("channel", channel, "1-5")->required()->check(CLI::Range(1, 5));
    inputCmd->add_option("level", level, "1/on (active) or 0/off");
    inputCmd->add_option("--mask", mask, "the driver's mask of the input (normally set by the monitor)");

    auto* resetCmd = app.add_subcommand("remote-reset", "drive the remote-reset input");
    resetCmd->add_option("level", level, "1/on (active) or 0/off")->required();

    // -1 stands for all items. The range check applies only to a typed value, so it cannot be
    // entered by hand.
    int item = -1;
    auto* clearCmd = app.add_subcommand("clear", "clear latched events (all, or one item 0-15)");
    clearCmd->add_option("item", item, "event item")->check(CLI::Range(0, 15));

    // Both belong to `disk`; the mirror command collects its options in its own structure, because
    // mirrorChange() turns them into the request.
    std::string present, status;
    MirrorOptions mirror;
    auto* mirrorCmd = app.add_subcommand("mirror", "change the mirror controller");
    mirrorCmd->add_option("--present", mirror.present, "on or off");
    mirrorCmd->add_option("--port", mirror.port, "SCSI port number 0-15 it answers on")->check(CLI::Range(0, 15));
    mirrorCmd->add_option("--status", mirror.status, "good no-device not-configured rebuilding reduced dead, or a number");
    mirrorCmd->add_option("--progress", mirror.progress, "how far the rebuild is, in percent (0-100, tenths count)");
    mirrorCmd->add_option("--active", mirror.active, "0 master, 1 slave")->check(CLI::Range(0, 255));
    mirrorCmd->add_option("--master", mirror.master, "master disk: good no-device broken or a state number, or the types cdrom unknown none");
    mirrorCmd->add_option("--slave", mirror.slave, "slave disk: as --master");
    mirrorCmd->add_flag("--access", mirror.access, "the disks were accessed (resets the monitor's idle count)");

    int diskNo = 0;
    std::string smart, model, serial, firmware, standby;
    auto* diskCmd = app.add_subcommand("disk", "change a disk (0 or 1)");
    diskCmd->add_option("disk", diskNo, "0 or 1")->required()->check(CLI::Range(0, 1));
    diskCmd->add_option("--present", present, "on or off");
    diskCmd->add_option("--smart", smart, "SMART enabled on or off");
    diskCmd->add_option("--status", status, "auto (from the attributes), healthy or exceeded");
    diskCmd->add_option("--model", model, "model text (40 characters at most)");
    diskCmd->add_option("--serial", serial, "serial number (20 at most)");
    diskCmd->add_option("--firmware", firmware, "firmware revision (8 at most)");
    diskCmd->add_option("--standby", standby, "on or off");

    int attrId = 0;
    // Optional, because 0 is a meaningful attribute value and has to differ from an option that
    // was not given.
    std::optional<int> attrValue, attrWorst, attrFlags, attrThreshold;
    // The raw value has 48 bits, more than an int holds.
    std::optional<std::uint64_t> attrRaw;
    bool remove = false;
    auto* attrCmd = app.add_subcommand("attr", "set a SMART attribute of a disk (added when missing)");
    attrCmd->add_option("disk", diskNo, "0 or 1")->required()->check(CLI::Range(0, 1));
    attrCmd->add_option("id", attrId, "attribute id 1-255")->required()->check(CLI::Range(1, 255));
    attrCmd->add_option("--value", attrValue, "current normalised value");
    attrCmd->add_option("--worst", attrWorst, "worst value");
    attrCmd->add_option("--raw", attrRaw, "raw value (48 bits)");
    attrCmd->add_option("--flags", attrFlags, "status flags");
    attrCmd->add_option("--threshold", attrThreshold, "threshold of the threshold page");
    attrCmd->add_flag("--remove", remove, "remove the attribute");

    std::string device, kind, code;
    int count = 1;
    // 0 means not given, in which case the request leaves the error out and the daemon's default
    // applies.
    std::uint32_t errorCode = 0;
    bool clearFaults = false;
    auto* faultCmd = app.add_subcommand("fault", "make the next requests of a device answer busy or fail");
    // Neither device nor kind is marked required, since --clear needs neither; the fault branch
    // checks for them itself.
    faultCmd->add_option("device", device, "Hwsentry, PhysicalDrive0, Scsi2: ... or * for every device");
    faultCmd->add_option("kind", kind, "busy or fail")->check(CLI::IsMember({"busy", "fail"}));
    faultCmd->add_option("--count", count, "how many requests (default 1)")->check(CLI::Range(1, 1000000));
    faultCmd->add_option("--code", code, "only this control code (as hwsim journal prints it)");
    faultCmd->add_option("--error", errorCode, "the error a failure gives (default 31, ERROR_GEN_FAILURE)");
    faultCmd->add_flag("--clear", clearFaults, "remove every pending fault");

    double seconds = 0;
    auto* advanceCmd = app.add_subcommand("advance", "move the simulator's clock forward (watchdog, buzzer) at once");
    // The upper bound is one year, 86400 * 365 = 31536000 seconds, and the lower bound of zero
    // keeps the clock from going back.
    advanceCmd->add_option("seconds", seconds, "seconds")->required()->check(CLI::Range(0.0, 86400.0 * 365));

    std::string clockMode;
    auto* clockCmd = app.add_subcommand("clock", "let the simulator's time follow the real clock or only `advance`");
    clockCmd->add_option("mode", clockMode, "real or manual")->required()->check(CLI::IsMember({"real", "manual"}));

    // The input of `load` and the output of `save`; "-" means standard input for one and standard
    // output for the other.
    std::string file;
    bool merge = false;
    auto* loadCmd = app.add_subcommand("load", "load a scenario into the running simulator, e.g. `hwsim load degraded-mirror`");
    loadCmd->add_option("scenario", file, "a file, the name of one in the scenarios folder, '-' for standard input, or inline JSON such as '{}'")->required();
    loadCmd->add_flag("--merge", merge, "apply the file on top of the present board instead of the default one");
    auto* saveCmd = app.add_subcommand("save", "save the running simulator's board as a scenario file");
    saveCmd->add_option("file", file, "scenario file ('-' for standard output)")->required();
    std::string patchText;
    auto* patchCmd = app.add_subcommand("patch", "apply a scenario fragment, e.g. '{\"mirror\":{\"status\":4}}'");
    patchCmd->add_option("json", patchText, "JSON fragment of the scenario schema")->required();
    app.add_subcommand("default-scenario", "print the default scenario");

    std::uint64_t since = 0;
    std::size_t limit = 50;
    bool follow = false;
    auto* journalCmd = app.add_subcommand("journal", "read the journal of requests and board happenings");
    journalCmd->add_option("--since", since, "entries after this sequence number");
    journalCmd->add_option("--limit", limit, "the newest N entries (default 50, 0 for all kept)");
    bool journalHex = false;
    // The option is kept so that --hex can exclude it: asking for both is refused while parsing,
    // and the choice of format below never has to settle a conflict.
    auto* journalJson = journalCmd->add_flag("--json", asJson, "one JSON object per line (schema in docs/hwsim.md)");
    journalCmd->add_flag("--hex", journalHex, "each request's control code and its whole request and reply in hexadecimal")
        ->excludes(journalJson);
    journalCmd->add_flag("--follow", follow, "keep printing new entries");
    JournalFilter journalFilter;
    journalCmd->add_option("--device", journalFilter.device, "only requests to this device (Hwsentry, PhysicalDrive0, Scsi2:)");
    journalCmd->add_option("--operation", journalFilter.operation, "only operations whose name holds this text (GetCurrentVolt, SMART)");
    journalCmd->add_option("--kind", journalFilter.kind,
                           "only entries of this kind (ioctl, open, refresh, control, notify, board)");

    app.add_subcommand("stop", "stop the daemon");

    // Any value ends the program here, an exit code of 0 included, because the test is whether
    // there is a code and not what it is.
    if (auto code = cli::parse(app, argc, argv)) return *code;
    // Has to come before the dispatch, since the commands find the daemon through the machine
    // directory.
    if (!machine.empty()) platform::useMachine(machine);
    // The program's own path helps to locate the scenarios folder. argv[0] is read only when there
    // is one, as argc may be 0.
    const auto folders = scenarioFolders(argc > 0 ? argv[0] : nullptr);

    try {
        auto* cmd = app.get_subcommands().front();
        // A subcommand declared above needs a branch in this chain; without one it would do
        // nothing and still return 0.
        const std::string name = cmd->get_name();
        if (name == "serve") {
            json scenario;
            // Read before the daemon starts, so a missing or faulty scenario ends the command with
            // an error and not with a daemon on the wrong board.
            if (!scenarioFile.empty()) scenario = readScenario(scenarioFile, folders);
            // A null pointer selects the default board. This is the one command whose exit code
            // comes from the function it calls.
            return serve(scenarioFile.empty() ? nullptr : &scenario, manualClock, journalSize, tcpPort);
        }
        if (name == "default-scenario") {
            // Built in this process, so it works with no daemon running.
            std::cout << toJson(defaultBoard()).dump(2) << "\n";
        } else if (name == "show") {
            json state = call({{"cmd", "state"}})["state"];
            if (asJson) std::cout << state.dump(2) << "\n";
            else printState(std::cout, state);
        } else if (name == "set") {
            int i = sensorItem(sensor);
            // The nested braces build a scenario fragment that names a single field:
            // {"sensors":{KEY:{"raw":N}}}, with KEY and N taken from the sensor and the text. The
            // rest of the board is not mentioned and so stays as it is.
            patch({{"sensors", {{sensorInfo(i).key, {{"raw", rawFromText(i, value, raw)}}}}}});
        } else if (name == "limit") {
            int i = sensorItem(sensor);
            Quantity q = sensorInfo(i).quantity;
            json s = json::object();
            // A plain "0" means no limit and becomes count 0 without conversion, since zero volts
            // or zero rpm need not be count 0. Only that exact text counts: "0.0" is converted
            // like any other quantity, and with --raw a 0 goes through rawFromText() as a count.
            auto limitRaw = [&](const std::string& t) { return (t == "0" && !raw) ? 0 : rawFromText(i, t, raw); };
            if (!upper.empty()) {
                // Fans have no upper limit and temperatures no lower one. Both are refused before
                // anything is sent, so a command with one good and one bad limit changes nothing.
                if (q == Quantity::Fan) throw UsageError("a fan has only a lower limit");
                s["upper"] = limitRaw(upper);
            }
            if (!lower.empty()) {
                if (q == Quantity::Temperature) throw UsageError("a temperature has only an upper limit");
                // The lowest allowed fan speed is the highest allowed count.
                s["lower"] = (q == Quantity::Fan && lower == "0" && !raw) ? 0 : limitRaw(lower);
            }
            // Reached when neither option was given; an empty patch would otherwise look like a
            // success.
            if (s.empty()) throw UsageError("give --upper and/or --lower");
            patch({{"sensors", {{sensorInfo(i).key, s}}}});
        } else if (name == "monitor") {
            int i = sensorItem(sensor);
            // parseSwitch() reads the on/off text, so a word it refuses stops the command before
            // the patch goes out.
            patch({{"sensors", {{sensorInfo(i).key, {{"monitored", parseSwitch(onoff)}}}}}});
        } else if (name == "input") {
            // Inputs go through a command of their own and not through a scenario patch, with the
            // channel counted from 1 as the user typed it.
            json c = {{"cmd", "input"}, {"channel", channel}};
            if (!level.empty()) c["level"] = parseSwitch(level);
            if (!mask.empty()) c["mask"] = parseSwitch(mask);
            // Checked before call(), so a command without either option sends nothing.
            if (level.empty() && mask.empty()) throw UsageError("give a level and/or --mask");
            call(c);
        } else if (name == "remote-reset") {
            call({{"cmd", "remote_reset"}, {"level", parseSwitch(level)}});
        } else if (name == "clear") {
            json c = {{"cmd", "clear"}};
            // Leaving the item out is how the request asks for all of them.
            if (item >= 0) c["item"] = item;
            call(c);
        } else if (name == "mirror") {
            patch({{"mirror", mirrorChange(mirror)}});
        } else if (name == "disk") {
            // Collects only the options that were given. An empty string counts as not given, so
            // `--model ""` does not blank the model.
            json d = json::object();
            if (!present.empty()) d["present"] = parseSwitch(present);
            if (!smart.empty()) d["smart_enabled"] = parseSwitch(smart);
            if (!status.empty()) d["status"] = status;
            if (!model.empty()) d["model"] = model;
            if (!serial.empty()) d["serial"] = serial;
            if (!firmware.empty()) d["firmware"] = firmware;
            if (!standby.empty()) d["standby"] = parseSwitch(standby);
            if (d.empty()) throw UsageError("nothing to change (see hwsim disk --help)");
            // The position in the array selects the disk, so the other one needs a placeholder:
            // disk 1 gives [{}, {...}], and the empty object changes nothing in disk 0.
            json disks = json::array({json::object(), json::object()});
            disks[static_cast<std::size_t>(diskNo)] = d;
            patch({{"disks", disks}});
        } else if (name == "attr") {
            // Only the given fields are sent along with disk and id, so changing the value of an
            // attribute does not also send a raw value or threshold of 0.
            json c = {{"cmd", "attribute"}, {"disk", diskNo}, {"id", attrId}};
            if (remove) c["remove"] = true;
            if (attrValue) c["value"] = *attrValue;
            if (attrWorst) c["worst"] = *attrWorst;
            if (attrRaw) c["raw"] = *attrRaw;
            if (attrFlags) c["flags"] = *attrFlags;
            if (attrThreshold) c["threshold"] = *attrThreshold;
            call(c);
        } else if (name == "fault") {
            // --clear wins: a device or kind given beside it is ignored and all pending faults go.
            if (clearFaults) {
                call({{"cmd", "clear_faults"}});
            } else {
                if (device.empty() || kind.empty()) throw UsageError("give a device and busy or fail (or --clear)");
                json c = {{"cmd", "fault"}, {"device", device}, {"kind", kind}, {"count", count}};
                // The code is passed on as the text the user typed, the form in which the journal
                // prints it.
                if (!code.empty()) c["code"] = code;
                if (errorCode) c["error"] = errorCode;
                call(c);
            }
        } else if (name == "advance") {
            call({{"cmd", "advance"}, {"seconds", seconds}});
        } else if (name == "clock") {
            call({{"cmd", "clock"}, {"manual", clockMode == "manual"}});
        } else if (name == "load") {
            // The scenario is read here and sent as JSON, so file names are resolved in this
            // process's folder and "-" reads this terminal's input. The base decides what the keys
            // it leaves out fall back to: the present board with --merge, otherwise the default
            // one.
            call({{"cmd", "load"}, {"base", merge ? "current" : "default"}, {"scenario", readScenario(file, folders)}});
        } else if (name == "save") {
            // Fetched in full before the file is opened, so an unreachable daemon does not leave
            // an existing file emptied.
            std::string text = call({{"cmd", "scenario"}})["scenario"].dump(2) + "\n";
            if (file == "-") {
                std::cout << text;
            } else {
                std::ofstream out(file);
                // A file that could not be opened is caught here as well, because writing to a
                // failed stream fails too.
                if (!(out << text)) throw std::runtime_error("cannot write " + file);
            }
        } else if (name == "patch") {
            json doc = platform::parseJsonOrDiscarded(patchText);
            // This parser marks bad text as discarded and does not throw, so the mark is turned
            // into a usage error that quotes the text.
            if (doc.is_discarded()) throw UsageError("not valid JSON: " + patchText);
            patch(doc);
        } else if (name == "journal") {
            // asJson and journalHex cannot both be set, as the options exclude each other; with
            // neither, entries are printed as readable lines. A limit of 0 means all entries kept.
            journal(since, limit, asJson ? JournalFormat::Json : journalHex ? JournalFormat::Hex : JournalFormat::Lines, follow,
                    journalFilter);
        } else if (name == "stop") {
            call({{"cmd", "shutdown"}});
        }
    } catch (const UsageError& e) {
        // The two specific handlers stand before the general one, which would otherwise take their
        // exceptions if they derive from std::exception. A usage error has its own exit code, so
        // scripts can tell a mistyped command from one that failed.
        return cli::failure("hwsim", e.what(), cli::kExitUsage);
    } catch (const ScenarioError& e) {
        // The prefix tells the user that the fault lies in the scenario's content and not in the
        // command line or the connection.
        return cli::failure("hwsim", std::string("scenario: ") + e.what());
    } catch (const std::exception& e) {
        return cli::failure("hwsim", e.what());
    }
    return 0;
}

} // namespace hwsim
