#include "workspace/virtual_board_view.h"

#include <cmath>

#include "base/fill_text.h"
#include "curriculum/circuit_life.h"
#include "curriculum/part_names.h"
#include "curriculum/pinout.h"

namespace wirelet::workspace {

using Json = nlohmann::ordered_json;
using base::fillText;

// The circuit's parts as the virtual board's pins leave them: {"<part>": {"glow", "sound"}} for
// every LED and buzzer, with "rgb", "segments", "speed", "pitch", "angle" or the display's
// "text", "on", "contrast", "cursor", "blink" and "glyphs", or a matrix's "rows" ("00111100": the
// dots lit, dark while it sleeps) for the parts that show those; empty
// while it does not run.
Json liveParts(const Workspace& ws, const SharedCircuit& circuit) {
  Json parts = Json::object();
  const VirtualBoardState& v = ws.state().virtualBoard;
  if (!v.on || !circuit) return parts;
  curriculum::PinOutputs pins;
  for (const std::string& name : circuit->signalPins())
    if (const auto pin = curriculum::virtualPinOf(name, ws.board()))
      if (const auto at = v.outputs.find(*pin); at != v.outputs.end()) pins[name] = at->second;
  for (const curriculum::PartShow& show : curriculum::showParts(*circuit, pins)) {
    Json look = {{"glow", show.glow}, {"sound", show.sounding}};
    const std::string_view shows = curriculum::shownBy(circuit->kind(show.part));
    if (shows == "rgb") look["rgb"] = show.rgb;
    if (shows == "segments") {
      look["segments"] = show.segments;
      if (const auto digit = curriculum::digitShown(show.segments)) look["digit"] = *digit;
    }
    if (shows == "speed") look["speed"] = show.speed;
    parts[std::to_string(show.part)] = std::move(look);
  }
  for (const auto& [part, watched] : v.watched) {
    Json& look = parts[std::to_string(part)];
    if (look.is_null()) look = {{"glow", 0}, {"sound", false}};
    const std::string_view shows = curriculum::shownBy(circuit->kind(part));
    if (shows == "pitch") look["pitch"] = watched.pitch;
    if (shows == "angle" && watched.angle) look["angle"] = *watched.angle;
    if (shows == "text") {
      look["text"] = watched.text;
      look["on"] = watched.on;
      look["contrast"] = watched.contrast;
      look["cursor"] = watched.cursor ? Json{watched.cursor->first, watched.cursor->second} : Json();
      look["blink"] = watched.blink;
      // Only the custom characters a line shows.
      Json glyphs = Json::object();
      for (const std::string& line : watched.text)
        for (const char c : line)
          if (c >= 0 && c < 8)
            glyphs[std::to_string(c)] = std::vector<int>(watched.glyphs.begin() + c * 8,
                                                         watched.glyphs.begin() + c * 8 + 8);
      look["glyphs"] = std::move(glyphs);
    }
    if (shows == "rows") look["rows"] = curriculum::matrixRows(watched);
  }
  // What the child set: a switch flipped or tilted, a hand waved, the stick's place, the
  // temperature and distance.
  const curriculum::CircuitControls controls = curriculum::circuitControls(*circuit);
  const auto look = [&](int part) -> Json& {
    Json& entry = parts[std::to_string(part)];
    if (entry.is_null()) entry = {{"glow", 0}, {"sound", false}};
    return entry;
  };
  for (const curriculum::ButtonControl& button : controls.buttons)
    if (!button.heldLook.empty()) look(button.part)[std::string(button.heldLook)] = v.held.contains(button.part);
  for (const curriculum::SwitchControl& flip : controls.switches) look(flip.part)["flipped"] = v.flipped.contains(flip.part);
  for (const curriculum::SliderControl& slider : controls.sliders) {
    const double value = curriculum::sliderValue(slider.kind, v.sliderAt(curriculum::controlKey(slider)));
    if (slider.kind == "temperature") look(slider.part)["celsius"] = std::round(value);
    if (slider.kind == "x" || slider.kind == "y") look(slider.part)[slider.kind] = value;
  }
  for (const curriculum::EchoControl& echo : controls.echoes)
    look(echo.part)["cm"] = std::round(curriculum::sliderValue("distance", v.sliderAt(echo.part)));
  return parts;
}

// The strip under the drawing while the virtual board runs: the board's own LED, a button for
// every push button, a slider for every light sensor and knob.
Json virtualBoardStrip(const Workspace& ws, const SharedCircuit& circuit, const TextTable& t) {
  const VirtualBoardState& v = ws.state().virtualBoard;
  if (!v.on) return nullptr;
  const auto ledPin = curriculum::virtualPinOf(ws.board().ledPin, ws.board());
  const auto led = ledPin ? v.outputs.find(*ledPin) : v.outputs.end();
  Json strip = {{"title", t.virtualBoard},
                {"boardLed", {{"text", t.simBoardLed},
                              {"glow", led == v.outputs.end() ? 0.0 : led->second}}},
                {"buttons", Json::array()},
                {"sliders", Json::array()}};
  if (v.slow) strip["slow"] = t.simSlow;
  if (!circuit) return strip;
  const curriculum::CircuitControls controls = curriculum::circuitControls(*circuit);
  const auto name = [&](int part) { return curriculum::partName(*circuit, part, ws.state().lang); };
  for (const curriculum::ButtonControl& button : controls.buttons) {
    const bool tilt = button.gesture == "tilt", wave = button.gesture == "wave";
    strip["buttons"].push_back(
        {{"part", button.part},
         {"icon", tilt ? "↗" : wave ? "👋" : "🔘"},
         {"text", fillText(tilt ? t.simTilt : wave ? t.simWave : t.simPress, {{"name", name(button.part)}})},
         {"pressed", v.held.contains(button.part)}});
  }
  for (const curriculum::SwitchControl& flip : controls.switches)
    strip["buttons"].push_back({{"part", flip.part},
                                {"icon", "🔀"},
                                {"text", fillText(t.simFlip, {{"name", name(flip.part)}})},
                                {"pressed", v.flipped.contains(flip.part)}});
  // Each slider's place (0–1023) and, for a thermometer or distance, the value it stands for.
  const auto slider = [&](int key, int part, std::string_view kind) {
    const curriculum::SliderRange range = curriculum::sliderRange(kind);
    const int place = v.sliderAt(key).value_or(
        static_cast<int>(std::lround((range.start - range.lo) / (range.hi - range.lo) * 1023)));
    std::string shown;
    if (!range.unit.empty())
      shown = std::to_string(std::lround(range.lo + (range.hi - range.lo) * place / 1023.0)) + " " + std::string(range.unit);
    std::string text = name(part);
    if (kind == "x" || kind == "y") text += kind == "x" ? " ↔" : " ↕";
    strip["sliders"].push_back(
        {{"part", key}, {"kind", kind}, {"text", std::move(text)}, {"value", place}, {"shown", std::move(shown)}});
  };
  for (const curriculum::SliderControl& s : controls.sliders) slider(curriculum::controlKey(s), s.part, s.kind);
  for (const curriculum::EchoControl& echo : controls.echoes) slider(echo.part, echo.part, "distance");
  return strip;
}

}  // namespace wirelet::workspace
