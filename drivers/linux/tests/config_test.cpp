// The owner's configuration as lm-sensors reads its own: Debian's stock file, continued lines,
// files that cannot be read; and what the owner does with a configuration it cannot use: it says
// so and does not serve, rather than serve channels without the compute they were meant to have.
#include "host_fixture.h"

#include "sensors_conf.h"

#include <array>
#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hwhost::testing {
namespace {

TEST(HostSensorsConfig, DebiansStockFileIsReadWithoutAWordItsContinuedChipLinesIncluded) {
    const fs::path stock = fixtureTree("lm-sensors") / "sensors3.conf";
    SensorsConfig c;
    std::vector<std::string> errors;
    c.parse(readFile(stock), stock.string(), errors);
    EXPECT_TRUE(errors.empty()) << errors.front();
    // Chips named on the first and on the continued line of the same statement.
    EXPECT_EQ(c.feature("lm85-i2c-0-2e", "in1").label, "Vcore");
    EXPECT_EQ(c.feature("emc6d100-i2c-0-2e", "in1").label, "Vcore");
    EXPECT_EQ(c.feature("nct6779-isa-0290", "in3").label, "+3.3V");
    EXPECT_EQ(c.feature("f71889fg-isa-0480", "in0").label, "+3.3V");
}

TEST(HostSensorsConfig, ABackslashContinuesAStatementOutsideCommentsAndStrings) {
    struct Case {
        const char* text;
        const char* chip;  // a chip the label is for
        const char* error; // the one error, or nothing
    };
    const Case cases[] = {
        {"chip \"a-*\" \\\n     \"b-*\"\nlabel in0 \"X\"\n", "b-isa-0290", nullptr},
        {"chip \"a-*\" \\  \r\n\"b-*\"\nlabel in0 \"X\"\n", "b-isa-0290", nullptr},
        // A comment runs to the end of its line, backslash and all.
        {"chip \"a-*\" # and \\\nlabel in0 \"X\"\n", "a-isa-0290", nullptr},
        {"chip \"a-*\"\nlabel in0 \\\n\"X\"\n", "a-isa-0290", nullptr},
        // An error is told at the line its statement starts on.
        {"chip \"a-*\"\nlabel \\\n in0\n", nullptr, "f:2: label needs a feature and one text"},
        {"chip \"a-*\"\ncompute in0 @*2, \\\n\n", nullptr, "f:2: "},
        {"chip \"a-*\"\nlabel in0 \"X\\\"\\\nlabel in1 \"Y\"\n", nullptr, "f:2: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SensorsConfig config;
        std::vector<std::string> errors;
        config.parse(c.text, "f", errors);
        if (c.error) {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].rfind(c.error, 0), 0u) << errors[0];
        } else {
            EXPECT_TRUE(errors.empty()) << errors.front();
            EXPECT_EQ(config.feature(c.chip, "in0").label, "X");
        }
    }
}

TEST(HostSensorsConfig, FilesThatCannotBeReadAreErrorsNeverAnAbort) {
    platform::testing::TempMachine machine;
    const fs::path etc = machine.dir() / "etc", d = etc / "sensors.d";
    std::vector<std::string> errors;
    SensorsConfig::load(etc, errors);
    EXPECT_TRUE(errors.empty()) << "no configuration at all is none";

    writeFile(etc / "sensors.conf", "chip \"a-*\"\nlabel in0 \"fallback\"\n");
    writeFile(d / "good.conf", "chip \"a-*\"\nlabel in1 \"one\"\n");
    writeFile(d / ".hidden", "nonsense\n");
    writeFile(d / "sub" / "x.conf", "nonsense\n");
    fs::create_symlink("loop", d / "loop");
    fs::create_symlink("nowhere.conf", d / "dangling");
    writeFile(d / "locked.conf", "chip \"a-*\"\n");
    ::chmod((d / "locked.conf").c_str(), 0);
    SensorsConfig c = SensorsConfig::load(etc, errors);
    EXPECT_EQ(c.feature("a-isa-0290", "in0").label, "fallback")
        << "sensors.conf where there is no sensors3.conf";
    EXPECT_EQ(c.feature("a-isa-0290", "in1").label, "one");
    std::string all;
    for (const auto& e : errors)
        all += e + "\n";
    EXPECT_NE(all.find((d / "loop").string() + ": cannot be read: a symlink loop"), std::string::npos) << all;
    EXPECT_NE(all.find((d / "dangling").string() + ": cannot be read: No such file"), std::string::npos)
        << all;
    // Root reads a file of mode 0 all the same.
    EXPECT_EQ(all.find((d / "locked.conf").string() + ": cannot be read: permission denied") !=
                  std::string::npos,
              ::geteuid() != 0)
        << all;
    EXPECT_EQ(errors.size(), ::geteuid() != 0 ? 3u : 2u) << all;
}

// hwhost itself on a mapping file, with what it prints and its exit code.
struct Outcome {
    std::string out;
    int code;
};

Outcome hwhost(const fs::path& machine, const std::string& args) {
    // Bounded: an owner that serves what it should refuse would never end.
    std::string cmd =
        "SYSMON_MACHINE='" + machine.string() + "' timeout 10 '" HWHOST_EXE "' " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    std::array<char, 4096> buf{};
    while (p && fgets(buf.data(), buf.size(), p))
        out += buf.data();
    int st = p ? pclose(p) : -1;
    return {out, WIFEXITED(st) ? WEXITSTATUS(st) : -1};
}

class HostConfigRefusal : public HostFixture {
protected:
    fs::path config() const { return machine_.dir() / "hwhost.conf"; }
    void prepare(const std::string& driver) {
        fs::copy(fixtureTree("industrial"), root(),
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::create_directories(root() / "dev");
        writeFile(config(), mapping(driver, "devices = record " + recordDir().string() + "\n"));
    }
};

TEST_F(HostConfigRefusal, AComputeThatCannotBeReadIsAnErrorCheckShowsAndServeRefuses) {
    prepare(kIndustrialDriver);
    EXPECT_EQ(hwhost(machine_.dir(), "check '" + config().string() + "'").code, 0);
    // The +12 V divider written wrong: served raw, +12 V would read 3 V with raw limits.
    const fs::path board = root() / "etc/sensors.d/it8728-board.conf";
    std::string text = readFile(board);
    text.replace(text.find("compute in2 @*(1+30/10)"), 23, "compute in2 @*(1+30/10");
    writeFile(board, text);
    EXPECT_THROW(Owner(ConfigFile::load(config()), [](const std::string&) {}), ConfigError);

    const std::string where = board.string() + ":11: ";
    Outcome check = hwhost(machine_.dir(), "check '" + config().string() + "'");
    EXPECT_EQ(check.code, 1) << check.out;
    EXPECT_NE(check.out.find(where), std::string::npos) << check.out;
    Outcome serve = hwhost(machine_.dir(), "serve --config '" + config().string() + "'");
    EXPECT_EQ(serve.code, 1) << serve.out;
    EXPECT_NE(serve.out.find(where), std::string::npos) << serve.out;
    EXPECT_NE(serve.out.find("not serving"), std::string::npos) << serve.out;
    EXPECT_FALSE(fs::exists(machine_.dir() / "hwhost.sock"));
}

TEST_F(HostConfigRefusal, AMappingOfNothingOrNoneIsRefusedUnlessAskedFor) {
    prepare("");
    const std::string file = "'" + config().string() + "'",
                      missing = "'" + (machine_.dir() / "none.conf").string() + "'";
    for (const std::string& args : {"check " + file, "serve --config " + file, "check " + missing}) {
        Outcome r = hwhost(machine_.dir(), args);
        EXPECT_EQ(r.code, 1) << args << ": " << r.out;
        EXPECT_NE(r.out.find(args.find("none.conf") != std::string::npos ? "No such file"
                                                                         : "maps no item and no disk"),
                  std::string::npos)
            << r.out;
    }
    for (const std::string& args : {"check --allow-empty " + file, "check --allow-empty " + missing}) {
        Outcome r = hwhost(machine_.dir(), args);
        EXPECT_EQ(r.code, 0) << args << ": " << r.out;
    }
}

} // namespace
} // namespace hwhost::testing
