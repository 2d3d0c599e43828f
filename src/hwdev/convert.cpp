#include "hwdev.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Two decimals as "%.2f" rounds them, then the integer part of that text: a value whose hundredths
// carry into the units (2896.9957 -> "2897.00") gives the carried number.
int RoundThenTruncate(double value) {
    if (!std::isfinite(value)) return 0;
    char text[512];
    std::snprintf(text, sizeof text, "%.2f", value);
    long long whole = std::strtoll(text, nullptr, 10);
    if (whole > INT_MAX) return INT_MAX;
    if (whole < INT_MIN) return INT_MIN;
    return static_cast<int>(whole);
}

} // namespace

CZR_Volt::~CZR_Volt() = default;

void CZR_Volt::Calc(int nItem, int nRaw, int* pnVolt) {
    if (!pnVolt) return;
    // 16 mV per count before the divider of each supply; -12 V is measured through an offset network.
    const double base = static_cast<double>(static_cast<long long>(nRaw) * 16);
    double value = 0.0;
    switch (nItem) {
    case 0:
    case 4:
    case 5: value = base; break;
    case 1: value = base * 1.68; break;
    case 2: value = base * 3.8; break;
    case 3: value = nRaw >= 182 ? 0.0 : base * 5.1248 - 14914.285; break;
    default: value = 0.0; break;
    }
    *pnVolt = RoundThenTruncate(value);
}

CZR_Fan::~CZR_Fan() = default;

void CZR_Fan::Calc(int nCount, int* pnRpm) {
    if (!pnRpm) return;
    // A count of zero or less measures no revolution at all.
    double speed = nCount > 0 ? 1350000.0 / nCount : 0.0;
    if (!(speed > 1000.0)) speed = 0.0;
    *pnRpm = RoundThenTruncate(speed);
}

CZR_Temp::~CZR_Temp() = default;

void CZR_Temp::Calc(unsigned char byRaw, int* pnTemp) {
    if (!pnTemp) return;
    *pnTemp = static_cast<signed char>(byRaw);
}
