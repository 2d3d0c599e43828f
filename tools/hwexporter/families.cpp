/*
 * Builds metric families and writes them as Prometheus text. FamilyWriter makes a sample from its
 * labels, sets the value and adds it to the family of that name. `append` joins the results of
 * several readings, and `encode` serialises the whole.
 */
#include "families.h"

#include <prometheus/text_serializer.h>

#include <sstream>

namespace hwexporter {
namespace {

prometheus::ClientMetric sample(const Labels& labels) {
    prometheus::ClientMetric m;
    for (const auto& [name, value] : labels) m.label.push_back({name, value});
    return m;
}

} // namespace

prometheus::MetricFamily& FamilyWriter::family(const std::string& name, const std::string& help,
                                               prometheus::MetricType type) {
    // The first call for a name fixes its help and type. The reference returned points into `out_`
    // and can dangle after a later push_back, so callers use it at once.
    for (auto& f : out_)
        if (f.name == name) return f;
    out_.push_back({name, help, type, {}});
    return out_.back();
}

void FamilyWriter::gauge(const std::string& name, const std::string& help, const Labels& labels, double value) {
    auto m = sample(labels);
    m.gauge.value = value;
    family(name, help, prometheus::MetricType::Gauge).metric.push_back(std::move(m));
}

void FamilyWriter::counter(const std::string& name, const std::string& help, const Labels& labels, double value) {
    auto m = sample(labels);
    m.counter.value = value;
    family(name, help, prometheus::MetricType::Counter).metric.push_back(std::move(m));
}

void FamilyWriter::stateSet(const std::string& name, const std::string& help, const Labels& labels,
                            const std::vector<std::string>& states, const std::string& present) {
    // Every listed state is written each time, so a state that has passed drops to 0. A `present`
    // that is not in the list leaves them all at 0.
    for (const std::string& s : states) {
        Labels l = labels;
        l.emplace_back("state", s);
        gauge(name, help, l, s == present ? 1 : 0);
    }
}

// `from` is taken by value, so families can be moved out of it while a caller that passed its own
// list, as the SMART reading does, keeps that list whole.
void append(Families& to, Families from) {
    for (auto& f : from) {
        bool merged = false;
        for (auto& t : to)
            if (t.name == f.name) {
                t.metric.insert(t.metric.end(), f.metric.begin(), f.metric.end());
                merged = true;
            }
        if (!merged) to.push_back(std::move(f));
    }
}

std::string encode(const Families& families) {
    std::ostringstream out;
    prometheus::TextSerializer().Serialize(out, families);
    return out.str();
}

} // namespace hwexporter
