// The owner's configuration readers on any text: the mapping file and lm-sensors' configuration.
// Each either reads a statement or names what is wrong with it; none may crash, hang or read past
// its text, and a compute that was read evaluates at any value.
#include "mapping.h"
#include "sensors_conf.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        hwhost::ConfigFile f = hwhost::ConfigFile::parse(text, "hwhost.conf");
        hwhost::readHostSettings(f);
        hwhost::DriverMapping m = hwhost::readDriverMapping(f);
        for (const auto& s : m.sensors)
            if (s && s->compute) s->compute->inverse.eval(s->compute->forward.eval(1.5));
    } catch (const hwhost::ConfigError&) {
    }
    hwhost::SensorsConfig c;
    std::vector<std::string> errors;
    c.parse(text, "sensors3.conf", errors);
    for (const char* chip : {"it8728-isa-0a40", "lm85-i2c-0-2e", "nct6779-isa-0290"})
        for (const char* channel : {"in0", "in1", "in2", "fan1", "temp1"}) {
            hwhost::FeatureConfig feature = c.feature(chip, channel);
            if (feature.compute) feature.compute->forward.eval(-3.25);
        }
    return 0;
}
