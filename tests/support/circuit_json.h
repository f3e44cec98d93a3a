#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "curriculum/circuit.h"

namespace wirelet::testing {

// A circuit record with these parts and nets (JSON array texts).
inline curriculum::Json circuit(const std::string& parts, const std::string& nets) {
  return curriculum::Json::parse(R"({"schemaVersion":1,"parts":)" + parts + R"(,"nets":)" + nets +
                                 "}");
}

// An LED with its 220Ω resistor from each of `leds` to ground ("led0", "r0", …), and a push
// button from each of `buttons` to ground ("btn0", …).
inline curriculum::Json onPins(const std::vector<std::string>& leds,
                               const std::vector<std::string>& buttons = {}) {
  using curriculum::Json;
  Json parts = Json::array(), nets = Json::array();
  const auto end = [](const std::string& part, const char* terminal) {
    return Json{{"part", part}, {"terminal", terminal}};
  };
  for (std::size_t i = 0; i < leds.size(); ++i) {
    const std::string led = "led" + std::to_string(i), r = "r" + std::to_string(i);
    parts.push_back({{"id", led}, {"kind", "led"}});
    parts.push_back({{"id", r}, {"kind", "resistor"}, {"value", "220Ω"}});
    nets.push_back({{"endpoints", {{{"pin", leds[i]}}, end(r, "a")}}});
    nets.push_back({{"endpoints", {end(r, "b"), end(led, "anode")}}});
    nets.push_back({{"endpoints", {end(led, "cathode"), {{"pin", "GND"}}}}});
  }
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const std::string button = "btn" + std::to_string(i);
    parts.push_back({{"id", button}, {"kind", "pushbutton"}});
    nets.push_back({{"endpoints", {{{"pin", buttons[i]}}, end(button, "a")}}});
    nets.push_back({{"endpoints", {end(button, "b"), {{"pin", "GND"}}}}});
  }
  return {{"schemaVersion", 1}, {"parts", parts}, {"nets", nets}};
}

// The record read as the app reads it where a circuit enters; a record that fails the checks is
// a mistake in the test.
inline curriculum::Circuit checked(const curriculum::Json& record) {
  auto read = curriculum::Circuit::read(record);
  if (!read) throw std::logic_error(curriculum::joinedErrors(read.error()) + ": " + record.dump());
  return std::move(*read);
}

}  // namespace wirelet::testing
