// What the words of a read mean: each element of an answer by its name, in the units every tool
// shows (volts with three decimals, rpm, degrees C), inputs and outputs on or off, the error and
// enable words by the names of their bits.
#pragma once

#include "protocol.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace rasclient {

struct Element {
    std::string address; // "VLT 5", "DIN 0.2"
    std::string name;    // "-12V", "input 3"; empty where the area gives words no meaning
    std::uint32_t raw = 0;
    std::string text;             // "-11.962 V", "not monitored", "+3.3V, Mirror"
    std::optional<int> value;     // in `unit`, when a quantity was read
    std::string unit;             // "mV", "rpm", "C"
    std::vector<std::string> set; // a word of bits: the names of the bits that are 1
};

// The elements of a read's reply, one per value (bits, words or double words as accessed).
std::vector<Element> decode(const DeviceRequest& request, const DeviceReply& reply);

// "VLT 5    -12V          -11.962 V"; for an element without a name "LS 5: 0x1234 (4660)".
std::string line(const Element& e);
// As rasclient printed them before decoding: "VLT 5: 0xD146 (53574)".
std::string rawLine(const DeviceRequest& request, const Element& e);

// One answer as one JSON object (`rasclient --json`).
nlohmann::json answerJson(const std::string& from, const DeviceRequest& request, const DeviceReply& reply);

} // namespace rasclient
