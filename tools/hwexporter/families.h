// Metric families built per scrape and written in the Prometheus text format.
#pragma once

#include <prometheus/metric_family.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace hwexporter {

using Labels = std::vector<std::pair<std::string, std::string>>;
using Families = std::vector<prometheus::MetricFamily>;

// Adds samples to the family of that name in `out`, creating it with its help text and type.
class FamilyWriter {
public:
    explicit FamilyWriter(Families& out) : out_(out) {}
    void gauge(const std::string& name, const std::string& help, const Labels& labels, double value);
    void counter(const std::string& name, const std::string& help, const Labels& labels, double value);
    // One gauge per possible state, 1 for the present one (the "state set" pattern).
    void stateSet(const std::string& name, const std::string& help, const Labels& labels,
                  const std::vector<std::string>& states, const std::string& present);

private:
    prometheus::MetricFamily& family(const std::string& name, const std::string& help, prometheus::MetricType type);
    Families& out_;
};

// Families of several sources merged by name (a name appears once in the output).
void append(Families& to, Families from);
std::string encode(const Families& families);

} // namespace hwexporter
