/*
 * Builds random circuit records as JSON, either loosely formed ones that may break the format in
 * places or well-formed ones with known part kinds and terminals. Both ways make the parts first
 * and the nets after them, because endpoints are picked from the parts already made. The loose way
 * remembers those parts in a member, while the well-formed way keeps a local list of terminals.
 * All randomness passes through one engine, so adding, removing or reordering a draw changes the
 * circuits that a given seed yields from there on.
 */
#pragma once

// Seeded random circuit records for tests.

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "curriculum/circuit.h"

namespace wirelet::testing {

using wirelet::curriculum::Json;
using wirelet::curriculum::terminalsOf;

class CircuitGenerator {
 public:
  explicit CircuitGenerator(unsigned seed) : rng_(seed) {}

  // A circuit of any kind, from nearly valid to nonsense.
  Json circuit() {
    Json c = Json::object();
    c["schemaVersion"] = chance(95) ? Json(1) : oddValue();
    const int parts = pick(0, 7);
    Json list = Json::array();
    // part() fills this list and endpoint() reads it, so it is emptied before the parts and must
    // be full before the nets. An entry drawn as an odd value never gets into it.
    made_.clear();
    for (int i = 0; i < parts; ++i) list.push_back(chance(97) ? part(i) : oddValue());
    c["parts"] = chance(98) ? list : oddValue();
    Json nets = Json::array();
    for (int i = pick(0, 6); i > 0; --i) nets.push_back(chance(97) ? net() : oddValue());
    c["nets"] = chance(98) ? nets : oddValue();
    if (chance(10)) c["meta"] = {{"title", text()}};
    return c;
  }

  // A circuit that validates: up to `maxParts` parts of every kind, nets joining their
  // terminals and the board pins in any way.
  Json validCircuit(int maxParts = 6) {
    // Repeated names are weights: of the 24 entries three are resistors and two are LEDs, so a
    // resistor comes up one time in eight.
    static const char* const kKinds[] = {
        "led",   "resistor", "pushbutton", "photoresistor", "potentiometer", "capacitor",
        "npn",   "buzzer",   "piezo",      "rgb_led",       "servo",         "seven_segment",
        "motor", "diode",    "lcd1602",    "led",           "resistor",      "resistor",
        "slide_switch", "tilt_switch", "tmp36", "ultrasonic", "joystick", "pir"};
    static const char* const kPins[] = {"LED", "DOUT", "DIN", "PWM", "ADC", "VCC", "GND"};
    static const char* const kRoles[] = {"gnd", "vcc", "signal", "pwm", "sense", "anode"};
    Json parts = Json::array();
    std::vector<std::pair<std::string, std::string>> terminals;
    // maxParts must be at least 1, since pick() needs its low bound to be no higher than its high
    // one.
    for (int i = 0, count = pick(1, maxParts); i < count; ++i) {
      const std::string kind = from(kKinds), id = "p" + std::to_string(i);
      Json part = {{"id", id}, {"kind", kind}};
      if (chance(40)) part["value"] = chance(50) ? "220Ω" : "10kΩ";
      parts.push_back(part);
      // The result is dereferenced unchecked, so each name in kKinds has to be one that
      // terminalsOf knows.
      const auto kindTerminals = wirelet::curriculum::terminalsOf(kind);
      for (std::string_view t : *kindTerminals)
        terminals.emplace_back(id, std::string(t));
    }
    Json nets = Json::array();
    for (int i = pick(1, 7); i > 0; --i) {
      Json endpoints = Json::array();
      // Draws are independent, so a net may name one terminal twice, and a terminal may turn up in
      // several nets or in none.
      for (int k = pick(2, 4); k > 0; --k) {
        if (chance(25)) {
          endpoints.push_back({{"pin", from(kPins)}});
        } else {
          const auto& [part, terminal] = terminals[static_cast<std::size_t>(
              pick(0, static_cast<int>(terminals.size()) - 1))];
          endpoints.push_back({{"part", part}, {"terminal", terminal}});
        }
      }
      Json net = {{"endpoints", endpoints}};
      if (chance(60)) net["role"] = from(kRoles);
      nets.push_back(net);
    }
    return {{"schemaVersion", 1}, {"parts", parts}, {"nets", nets}};
  }

 private:
  // The draw runs from 1 to 100, so 0 never holds, 100 always does, and 95 fails only for 96 to
  // 100.
  bool chance(int percent) { return pick(1, 100) <= percent; }
  // Both ends are included, which is why callers that index a list pass its size minus one.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  template <typename T, std::size_t N>
  const T& from(const T (&items)[N]) {
    return items[pick(0, N - 1)];
  }

  // The samples mix plain ids with the empty string, markup, quotes and multi-byte UTF-8, which
  // output that must escape its text has to survive.
  std::string text() {
    static const char* const kTexts[] = {"r1",  "led1", "btn1",         "x",       "",    "<b>",
                                         "a&b", "长",   "\xE2\x9C\xA8", "q\"uote", "]]>", "&amp;"};
    return from(kTexts);
  }
  // Odd for most fields but not sure to be invalid: an integer draw of 1 is a fine schemaVersion,
  // and a text is a fine value.
  Json oddValue() {
    switch (pick(0, 6)) {
      case 0:
        return nullptr;
      case 1:
        return pick(-5, 5);
      case 2:
        return 1.5;
      case 3:
        return text();
      case 4:
        return Json::array({1, "a"});
      case 5:
        return Json::object();
      default:
        return true;
    }
  }
  Json part(int index) {
    static const char* const kKinds[] = {
        "led", "resistor", "pushbutton", "photoresistor", "potentiometer", "capacitor",
        "npn", "buzzer",   "led",        "resistor",      "stepper"};
    static const char* const kIds[] = {"r1", "r2", "led1", "c1", "q1", "<p&1>"};
    static const char* const kColours[] = {"red", "green", "blue", "yellow", "white", "plaid"};
    Json p = Json::object();
    // About 85 in 100 parts get their own id ("p3" for index 3), and 5 have none. The rest draw
    // from kIds, where two parts can get the same id, or take an odd value.
    if (chance(95))
      p["id"] = chance(90)   ? Json("p" + std::to_string(index))
                : chance(90) ? Json(from(kIds))
                             : oddValue();
    if (chance(97)) p["kind"] = chance(95) ? Json(from(kKinds)) : oddValue();
    // The copy is taken before value and color are set, as endpoint() needs only the id and kind.
    made_.push_back(p);
    if (chance(40)) p["value"] = chance(80) ? Json(text()) : oddValue();
    if (chance(30)) p["color"] = chance(90) ? Json(from(kColours)) : oddValue();
    return p;
  }
  Json endpoint() {
    static const char* const kPins[] = {"LED", "DOUT", "DIN", "PWM", "ADC", "VCC", "GND", "D13"};
    static const char* const kTerminals[] = {"a",         "b",       "anode", "cathode", "t1",
                                             "wiper",     "t2",      "pos",   "neg",     "base",
                                             "collector", "emitter", "zz"};
    static const char* const kIds[] = {"r1", "r2", "led1", "c1", "q1", "<p&1>", "nope"};
    Json e = Json::object();
    if (chance(45)) {
      e["pin"] = chance(95) ? Json(from(kPins)) : oddValue();
      if (chance(3)) e["part"] = from(kIds);
    } else if (!made_.empty() && chance(90)) {
      // Usually a part of this circuit on one of its own terminals.
      const Json& p = made_[pick(0, static_cast<int>(made_.size()) - 1)];
      if (p.contains("id")) e["part"] = p["id"];
      // A part may lack its kind or hold a non-string there, and get<std::string>() would throw on
      // that, so both are checked before the lookup.
      const auto terminals = p.contains("kind") && p["kind"].is_string()
                                 ? terminalsOf(p["kind"].get<std::string>())
                                 : std::nullopt;
      if (terminals && chance(95))
        e["terminal"] = std::string((*terminals)[pick(0, static_cast<int>(terminals->size()) - 1)]);
      else if (chance(97))
        e["terminal"] = from(kTerminals);
    } else {
      if (chance(98)) e["part"] = chance(95) ? Json(from(kIds)) : oddValue();
      if (chance(97)) e["terminal"] = chance(95) ? Json(from(kTerminals)) : oddValue();
    }
    return e;
  }
  Json net() {
    static const char* const kRoles[] = {"gnd", "vcc", "signal", "pwm", "sense", "anode", "odd"};
    Json n = Json::object();
    if (chance(50)) n["id"] = text();
    if (chance(70)) n["role"] = from(kRoles);
    Json endpoints = Json::array();
    // With 0 to 5 draws a net can be empty or have a single endpoint.
    for (int i = pick(0, 5); i > 0; --i) endpoints.push_back(chance(98) ? endpoint() : oddValue());
    n["endpoints"] = chance(98) ? endpoints : oddValue();
    return n;
  }

  std::mt19937 rng_;
  std::vector<Json> made_;  // the parts of the circuit being made
};

}  // namespace wirelet::testing
