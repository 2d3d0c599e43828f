// rasclient: a Remote RAS station for people. Exit code 0 when the server answered "done", 1 when
// it answered another result, nobody answered or the request could not be sent, 2 on a usage error.
#include "client.h"
#include "decode.h"
#include "protocol.h"

#include "cli/cli11.h"

#include <iostream>

using namespace rasclient;

namespace {

enum class Output { Decoded, Raw, Json };

struct Common {
    std::string host = "127.0.0.1";
    int port = 8001; // the server listens on its "Port" setting (8000 by default) plus one
    int timeout = 1000;
    Output output = Output::Decoded;
};

int ask(const Common& c, const DeviceRequest& r) {
    Client client(false);
    if (!client.ready() || !client.send(c.host, c.port, deviceDatagram(r))) {
        return cli::failure("rasclient", client.error());
    }
    for (;;) {
        auto reply = client.receive(c.timeout);
        if (!reply)
            return cli::failure("rasclient", "no answer from " + c.host + ":" + std::to_string(c.port) + " within " +
                                                 std::to_string(c.timeout) + " ms");
        auto d = parseDeviceReply(r, reply->bytes);
        if (!d) continue; // not an answer to this request
        if (c.output == Output::Json) {
            std::cout << answerJson(reply->from, r, *d).dump() << "\n";
        } else {
            for (const Element& e : decode(r, *d)) std::cout << (c.output == Output::Raw ? rawLine(r, e) : line(e)) << "\n";
            std::cout << "result " << d->code << " (" << resultText(d->code) << ")";
            if (r.subcommand == 5 || r.subcommand == 6) std::cout << ", " << d->done << " done";
            std::cout << "\n";
        }
        return d->code == 0 ? 0 : 1;
    }
}

// The command line excludes giving both flags; with neither, access is by words.
Access accessOf(bool bits, bool dwords) { return bits ? Access::Bits : dwords ? Access::DoubleWords : Access::Words; }

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Remote RAS client: discover servers, read and write their areas, send power requests.\n"
                 "The server listens on its configured port plus one. Reads print each value by name in\n"
                 "volts, rpm or degrees C (--raw: the words as sent)."};
    cli::prepare(app, "rasclient");
    Common c;
    app.add_option("--host", c.host, "server name or address (a broadcast address for discover)")->capture_default_str();
    app.add_option("--port", c.port, "UDP port of the server")->check(CLI::Range(1, 65535))->capture_default_str();
    app.add_option("--timeout", c.timeout, "milliseconds to wait for answers")->check(CLI::Range(1, 60000))->capture_default_str();
    bool raw = false, json = false;
    auto* rawFlag = app.add_flag("--raw", raw, "values as the words the server sent (hexadecimal and decimal)");
    app.add_flag("--json", json, "one JSON object per answer (schema in docs/remoteras.md)")->excludes(rawFlag);
    app.require_subcommand(1);
    app.fallthrough(); // the common options may also follow the subcommand

    auto* discover = app.add_subcommand("discover", "ask every server that hears the request for its address");
    auto areaCheck = CLI::Validator([](std::string& s) { return areaCode(s) ? std::string() : "unknown area " + s; }, "AREA");

    std::string area;
    unsigned word = 0, bit = 0, count = 1;
    bool bits = false, dwords = false;
    std::vector<std::uint32_t> values;
    auto* read = app.add_subcommand("read", "read bits, words or double words of an area");
    auto addAddress = [&](CLI::App* sub) {
        sub->add_option("area", area, "LS, ZR, VLT, FAN, TMP, DIN, DOUT, ALM, LAMP, RST, ERR, ERRM or a code")
            ->required()->check(areaCheck);
        sub->add_option("word", word, "first word number")->required()->check(CLI::Range(0, 65535));
        auto* b = sub->add_flag("--bits", bits, "bit access");
        sub->add_flag("--dwords", dwords, "double-word access")->excludes(b);
        sub->add_option("--bit", bit, "first bit number (bit access)")->check(CLI::Range(0, 31));
    };
    addAddress(read);
    read->add_option("--count", count, "how many bits, words or double words (as accessed)")->check(CLI::Range(1, 32767));

    auto* write = app.add_subcommand("write", "write bits, words or double words of an area");
    addAddress(write);
    write->add_option("values", values, "one value per bit, word or double word")->required();

    int action = 0;
    bool force = false;
    auto* power = app.add_subcommand("power", "ask the computer to shut down, restart, log off or power off");
    power->add_option("action", action, "shutdown, reboot, logoff or poweroff")
        ->required()
        ->transform(CLI::CheckedTransformer(std::map<std::string, int>{{"shutdown", 1}, {"reboot", 2}, {"logoff", 3}, {"poweroff", 4}},
                                            CLI::ignore_case));
    power->add_flag("--force", force, "forced: applications are not asked");

    if (auto code = cli::parse(app, argc, argv)) return *code;
    c.output = json ? Output::Json : raw ? Output::Raw : Output::Decoded;

    if (*discover) {
        Client client(true);
        if (!client.ready() || !client.send(c.host, c.port, findDatagram()))
            return cli::failure("rasclient", client.error());
        int found = 0;
        // Every server answers once; the wait ends with the timeout.
        while (auto reply = client.receive(c.timeout)) {
            if (auto address = parseFindReply(reply->bytes)) {
                if (c.output == Output::Json)
                    std::cout << nlohmann::json{{"from", reply->from}, {"serves_on", *address}}.dump() << "\n";
                else
                    std::cout << reply->from << " serves on " << *address << "\n";
                ++found;
            }
        }
        std::string where = c.host + ":" + std::to_string(c.port) + " within " + std::to_string(c.timeout) + " ms";
        if (found == 0)
            return cli::failure("rasclient", "nothing answered on " + where +
                                                 " (is Remote RAS switched on? it listens on its \"Port\" plus one)");
        if (c.output != Output::Json)
            std::cout << found << (found == 1 ? " server" : " servers") << " answered on " << where << "\n";
        return 0;
    }
    DeviceRequest r;
    if (*power) {
        r.subcommand = 6;
        r.area = 0x60;
        r.values = {powerCode(action, force)};
        return ask(c, r);
    }
    r.area = *areaCode(area);
    r.word = word;
    r.bit = bit;
    r.access = accessOf(bits, dwords);
    if (*write) {
        r.subcommand = 6;
        r.values = values;
        r.count = static_cast<unsigned>(r.access == Access::DoubleWords ? 2 * values.size() : values.size());
        return ask(c, r);
    }
    // The protocol counts words; a double word is two.
    r.count = r.access == Access::DoubleWords ? 2 * count : count;
    return ask(c, r);
}
