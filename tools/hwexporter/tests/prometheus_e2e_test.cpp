// End to end on loopback: the hwexporter program scraped by a Prometheus server of the test, in
// local mode on `hwsim serve`, and in fleet mode over Remote RAS from two monitors on two boards.
#include "processes.h"

#include "platform/testing/temp_machine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace {

using namespace hwexporter::testing;
using nlohmann::json;

// command -v prints where the shell finds the program and nothing when it does not, so empty
// output means absent.
bool installed(const char* program) { return !run(std::string("command -v ") + program).empty(); }

// hwsim serve on a machine of its own.
struct Board {
    // Declared before sim and so destroyed after it: the simulator has ended before its machine
    // object goes.
    platform::testing::TempMachine machine;
    std::unique_ptr<Process> sim;

    Board() {
        sim = std::make_unique<Process>(std::vector<std::string>{HWSIM_EXE, "--machine", machine.dir().string(), "serve"});
        // The socket file appears once the simulator serves, and the hwsim commands of the tests
        // need it there.
        waitFor([&] { return std::filesystem::exists(machine.dir() / "hwsim.sock"); }, 10000);
    }
    // The destructor body runs before the members go, so the simulator is asked to stop first; the
    // Process destructor then reaps it, or signals it if it is still running.
    ~Board() { hwsim("stop"); }
    // The arguments go to the shell unquoted, so that "set 12v 10.2" splits into three words; the
    // folder is quoted because its path must stay one word.
    std::string hwsim(const std::string& args) {
        return run(std::string(HWSIM_EXE) + " --machine '" + machine.dir().string() + "' " + args);
    }
};

class PrometheusEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!installed("prometheus") || !installed("promtool"))
            GTEST_SKIP() << "the Debian package prometheus is not installed";
    }

    // The exporter program; its port from its first line.
    int startExporter(const std::filesystem::path& machine, std::vector<std::string> more = {}) {
        // Port 0 lets the kernel choose, which spares the tests a port that another program might
        // take in between. The number actually in use comes back in the first line of output.
        std::vector<std::string> argv{HWEXPORTER_EXE, "--listen", "127.0.0.1:0"};
        argv.insert(argv.end(), more.begin(), more.end());
        exporter_ = std::make_unique<Process>(argv, machine);
        auto line = exporter_->firstLine(10000);
        // 0 stands for a timeout, an early exit or another first line; callers assert a port above
        // 0 before going on.
        if (!line || line->rfind("hwexporter: listening on port ", 0) != 0) return 0;
        // The prefix checked above is 30 characters long, so the number starts at index 30.
        return std::stoi(line->substr(30));
    }

    // A Prometheus server with `scrapeConfig` (YAML of one scrape job), scraping every second.
    void startPrometheus(const std::string& scrapeConfig) {
        auto config = dir_.dir() / "prometheus.yml";
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the server starts. Prometheus refuses a scrape timeout longer than the interval, hence
        // 900 ms under 1 s.
        std::ofstream(config) << "global:\n  scrape_interval: 1s\n  scrape_timeout: 900ms\n"
                              << "scrape_configs:\n" << scrapeConfig;
        promPort_ = freePort(SOCK_STREAM);
        prometheus_ = std::make_unique<Process>(std::vector<std::string>{
            "/usr/bin/prometheus", "--config.file=" + config.string(), "--storage.tsdb.path=" + (dir_.dir() / "tsdb").string(),
            "--web.listen-address=127.0.0.1:" + std::to_string(promPort_), "--log.level=error"});
        // The server accepts connections before its storage is loaded, and /-/ready answers 200
        // once queries can be served.
        ASSERT_TRUE(waitFor([&] { return httpGet(promPort_, "/-/ready").status == 200; }, 30000))
            << "prometheus did not come up";
    }

    // The result vector of an instant query, waiting (bounded) until `accept` likes it.
    json query(const std::string& expr, const std::function<bool(const json&)>& accept) {
        json result;
        // Each attempt overwrites result, so when accept is never satisfied the caller gets the
        // last answer and can print it in its own assertion. Without a single usable answer the
        // result is a null JSON value, whose size() is 0.
        waitFor([&] {
            HttpReply r = httpGet(promPort_, "/api/v1/query?query=" + urlEncode(expr));
            if (r.status != 200) return false;
            // With exceptions switched off a bad body yields a discarded value. It has to be
            // tested before it is indexed, and accept sees a result vector only after a successful
            // status.
            result = json::parse(r.body, nullptr, false);
            return !result.is_discarded() && result["status"] == "success" && accept(result["data"]["result"]);
        }, 30000);
        return result.is_discarded() ? json{} : result["data"]["result"];
    }

    // A sample of an instant query is a pair of time and value, such as [1700000000, "10.2"], with
    // the value as a string.
    static double value(const json& series) { return std::stod(series["value"][1].get<std::string>()); }

    void promtoolAccepts(int port, const std::string& path) {
        HttpReply r = httpGet(port, path);
        ASSERT_EQ(r.status, 200) << path;
        auto file = dir_.dir() / "scrape.txt";
        std::ofstream(file) << r.body;
        int code = 0;
        // promtool reads the metrics from its standard input and exits non-zero for format errors
        // as well as for lint findings.
        std::string out = run("promtool check metrics < '" + file.string() + "'", &code);
        EXPECT_EQ(code, 0) << path << ": " << out;
    }

    // Declared before the processes so that it outlives them: members go in reverse order, first
    // Prometheus, then the exporter, then this folder.
    platform::testing::TempMachine dir_; // the Prometheus server's folder
    std::unique_ptr<Process> exporter_, prometheus_;
    int promPort_ = 0;
};

TEST_F(PrometheusEndToEnd, LocalScrapeShowsTheLowVoltageAndItsLatchedError) {
    Board board;
    int port = startExporter(board.machine.dir());
    ASSERT_GT(port, 0);
    startPrometheus("  - job_name: box\n    static_configs:\n      - targets: ['127.0.0.1:" + std::to_string(port) + "']\n");
    // Prometheus may already have stored scrapes at the normal 12 V. The query therefore waits for
    // a value below 11, which lies between the old 12 and the new 10.2.
    board.hwsim("set 12v 10.2");

    json volts = query("sysmon_voltage_volts{sensor=\"+12V\"}",
                       [](const json& r) { return r.size() == 1 && value(r[0]) < 11; });
    ASSERT_EQ(volts.size(), 1u) << volts.dump();
    EXPECT_NEAR(value(volts[0]), 10.2, 0.1);
    EXPECT_EQ(volts[0]["metric"]["chip"], "hwsentry");
    // The alert of docs/metrics.md finds it.
    json out = query("sysmon_voltage_volts < sysmon_voltage_min_volts", [](const json& r) { return r.size() == 1; });
    // Comparing two metrics keeps the left-hand series where the comparison holds for equal
    // labels, so one result means that no other sensor reads below its minimum.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]["metric"]["sensor"], "+12V");
    // The == 1 filters out items whose error is 0, so the size of the result is the number of
    // items in error.
    json error = query("sysmon_item_error{sensor=\"+12V\"} == 1", [](const json& r) { return r.size() == 1; });
    EXPECT_EQ(error.size(), 1u) << error.dump();
    promtoolAccepts(port, "/metrics");
}

// The exporter behind TLS and basic authentication from its web configuration file: Prometheus
// scrapes it with its own tls_config and basic_auth; a job without credentials is refused (401).
TEST_F(PrometheusEndToEnd, ScrapeOverTlsWithBasicAuthentication) {
    if (!installed("openssl")) GTEST_SKIP() << "openssl is not installed";
    Board board;
    auto dir = dir_.dir();
    int code = 0;
    // The certificate is self-signed and so serves as its own ca_file below. It needs the IP
    // address as subjectAltName because Prometheus, a Go program, ignores the common name when it
    // checks the host. -nodes leaves the key without a passphrase, which nobody could type here.
    std::string out = run("cd '" + dir.string() +
                              "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout tls.key "
                              "-out tls.crt -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1",
                          &code);
    ASSERT_EQ(code, 0) << out;
    // "secret" at bcrypt's cost 4, as htpasswd -B -C 4 writes it.
    std::ofstream(dir / "web.yml")
        << "tls_server_config:\n  cert_file: tls.crt\n  key_file: tls.key\n"
        << "basic_auth_users:\n  prometheus: $2y$04$fst6Vc5SZPVMNPoClJe0v.1PIY4DSYhSz4/HIwkHebawiKI.QjSoC\n";
    // The cert_file and key_file in web.yml are relative and are looked up in the folder of
    // web.yml, so the working directory of the exporter does not matter.
    int port = startExporter(board.machine.dir(), {"--web.config.file", (dir / "web.yml").string()});
    ASSERT_GT(port, 0);
    const std::string target = "127.0.0.1:" + std::to_string(port);
    // Both jobs scrape the same port and trust the same certificate; they differ in the
    // credentials alone, so the stranger cannot fail over TLS.
    startPrometheus(
        "  - job_name: box\n    scheme: https\n    basic_auth: {username: prometheus, password: secret}\n"
        "    tls_config: {ca_file: '" +
        (dir / "tls.crt").string() +
        "'}\n"
        "    static_configs:\n      - targets: ['" +
        target +
        "']\n"
        "  - job_name: stranger\n    scheme: https\n"
        "    tls_config: {ca_file: '" +
        (dir / "tls.crt").string() +
        "'}\n"
        "    static_configs:\n      - targets: ['" +
        target + "']\n");
    json volts = query("sysmon_voltage_volts{sensor=\"+12V\",job=\"box\"}",
                       [](const json& r) { return r.size() == 1; });
    ASSERT_EQ(volts.size(), 1u) << volts.dump();
    EXPECT_NEAR(value(volts[0]), 12.0, 0.1);
    // Prometheus writes up itself for each target, 0 when the scrape failed. The box job has just
    // delivered a sample from the same port, so a dead exporter is not the reason.
    json refused = query("up{job=\"stranger\"} == 0", [](const json& r) { return r.size() == 1; });
    EXPECT_EQ(refused.size(), 1u) << refused.dump();
    // httpGet() sets a status only for a reply that starts with HTTP/1., so 0 covers a closed
    // connection and a TLS alert alike.
    HttpReply plain = httpGet(port, "/metrics");
    EXPECT_EQ(plain.status, 0) << "no plain HTTP on the TLS port";
}

// A machine folder the exporter's user cannot read is said with its path and group, exit 1 (run as
// nobody when the test runs as root, whom no mode stops).
TEST(ExporterProgram, MachineFolderItCannotReadIsPermissionDenied) {
    platform::testing::TempMachine machine;
    std::string as;
    if (::geteuid() == 0) {
        as = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        // The trial run prints nothing when it works and "no" when setpriv or the program fails,
        // so non-empty output means that this environment cannot switch users.
        if (!run(as + HWEXPORTER_EXE " --version > /dev/null || echo no").empty())
            GTEST_SKIP() << "the program cannot be run as nobody from here";
    }
    std::filesystem::permissions(machine.dir(), std::filesystem::perms::owner_all);
    int code = 0;
    std::string out =
        run(as + HWEXPORTER_EXE " --listen 127.0.0.1:0 --machine '" + machine.dir().string() + "'", &code);
    EXPECT_EQ(code, 1) << out;
    EXPECT_NE(out.find("hwexporter: permission denied: " + machine.dir().string() + " (its group '"),
              std::string::npos)
        << out;
}

TEST(ExporterProgram, WrongSettingsAreSaidInOneLineWithTheirExitCode) {
    platform::testing::TempMachine dir;
    // none.crt does not exist, yet the expected message is about the absent key_file: the pair is
    // checked before either file is opened.
    std::ofstream(dir.dir() / "web.yml") << "tls_server_config:\n  cert_file: none.crt\n";
    struct Case {
        std::string args, says;
        int code;
    } cases[] = {
        {"--listen x", "hwexporter: --listen: 'x' is not host:port", 2},
        {"--listen :65536", "is not host:port", 2},
        {"--probe-allow 10.0.0.0/40", "hwexporter: --probe-allow: '10.0.0.0/40' is not a network", 2},
        {"--web.config.file '" + (dir.dir() / "none.yml").string() + "'", "hwexporter: cannot read", 1},
        {"--web.config.file '" + (dir.dir() / "web.yml").string() + "'", "has a cert_file but no key_file",
         1},
    };
    for (const Case& c : cases) {
        int code = 0;
        std::string out =
            run(std::string(HWEXPORTER_EXE) + " --machine '" + dir.dir().string() + "' " + c.args, &code);
        EXPECT_EQ(code, c.code) << c.args << ": " << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.args << ": " << out;
        // run() merges standard error into the output, so one newline means that neither a usage
        // text nor a second message follows on either stream.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << c.args << ": " << out;
    }
}

// hwwatch with Remote RAS on, answering on loopback at `port`.
struct Box : Board {
    int port;
    // A member of the derived struct, so the monitor is ended before ~Board stops the simulator it
    // reads from.
    std::unique_ptr<Process> monitor;

    explicit Box(int udpPort) : port(udpPort) {
        // The single quotes are for the shell, which would otherwise eat the backslashes of the
        // key.
        const std::string key = "'HKEY_LOCAL_MACHINE\\SOFTWARE\\KX4810D\\NETRAS'";
        // The server answers one above the Port setting: for port 40001 the value written is
        // 40000. The settings are in place before the monitor starts.
        const std::pair<const char*, std::string> settings[] = {
            {"Flag", "1"}, {"Interface", "127.0.0.1"}, {"Port", std::to_string(port - 1)}, {"Filter", "0"}};
        for (const auto& [name, data] : settings)
            run(std::string(HWREG_EXE) + " --machine '" + machine.dir().string() + "' set " + key + " " + name + " " + data);
        monitor = std::make_unique<Process>(std::vector<std::string>{HWWATCH_EXE}, machine.dir());
    }
};

TEST_F(PrometheusEndToEnd, FleetProbesTellTwoBoxesApartByTarget) {
    Box a(freePort(SOCK_DGRAM)), b(freePort(SOCK_DGRAM));
    std::string ta = "127.0.0.1:" + std::to_string(a.port), tb = "127.0.0.1:" + std::to_string(b.port);
    // The empty path leaves SYSMON_MACHINE unset by Process; with --no-local the exporter has no
    // board of its own to read.
    int port = startExporter({}, {"--no-local"});
    ASSERT_GT(port, 0);
    // A probe answers once the monitor's Remote RAS server is up.
    ASSERT_TRUE(waitFor([&] { return sample(httpGet(port, "/probe?target=" + ta).body, "sysmon_probe_success") == 1; }, 30000));
    a.hwsim("set 12v 10.2");
    startPrometheus("  - job_name: boxes\n    metrics_path: /probe\n    static_configs:\n"
                    "      - targets: ['" + ta + "', '" + tb + "']\n"
                    "    relabel_configs:\n"
                    "      - source_labels: [__address__]\n        target_label: __param_target\n"
                    "      - source_labels: [__param_target]\n        target_label: instance\n"
                    "      - target_label: __address__\n        replacement: 127.0.0.1:" + std::to_string(port) + "\n");

    // Early scrapes may hold just one box, or box a still at 12 V, so the wait asks for two series
    // with one of them below 11.
    json volts = query("sysmon_voltage_volts{sensor=\"+12V\"}", [&](const json& r) {
        return r.size() == 2 && std::any_of(r.begin(), r.end(), [](const json& s) { return value(s) < 11; });
    });
    ASSERT_EQ(volts.size(), 2u) << volts.dump();
    for (const json& s : volts) {
        if (s["metric"]["instance"] == ta) EXPECT_NEAR(value(s), 10.2, 0.1);
        else EXPECT_NEAR(value(s), 12.0, 0.1) << s.dump();
    }
    // The monitor of box a raised the +12 V error; box b has none.
    json errors = query("sysmon_item_error{sensor=\"+12V\"} == 1", [](const json& r) { return r.size() == 1; });
    ASSERT_EQ(errors.size(), 1u) << errors.dump();
    EXPECT_EQ(errors[0]["metric"]["instance"], ta);
    promtoolAccepts(port, "/probe?target=" + tb);
}

} // namespace
