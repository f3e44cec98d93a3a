#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/lang.h"
#include "curriculum/circuit.h"

namespace wirelet::curriculum {

// What a kind of part is called for a child ("light sensor"); the kind itself when unknown.
std::string_view kindName(std::string_view kind, base::Lang lang);

// What a part is called on the drawings: its colour and kind, then its value ("red LED",
// "resistor 220Ω").
std::string partCaption(const CircuitPart& part, base::Lang lang);

// What the child calls a part: its colour and kind, numbered when the circuit holds more than one
// of the same ("button 2"); never its id.
std::string partName(const Circuit& circuit, int part, base::Lang lang);

// The circuit's parts as a shopping list, equal parts counted once ("3 × 220Ω resistor"), in
// the order they first appear; a colour only where one kind comes in several ("red LED").
std::vector<std::string> neededParts(const Circuit& circuit, base::Lang lang);
// `text` with each "{parts}" made that list on one line: "Needs: breadboard · {parts} · jumper
// wires" → "Needs: breadboard · LED · 220Ω resistor · jumper wires".
std::string fillNeeded(std::string_view text, const Circuit& circuit, base::Lang lang);

}  // namespace wirelet::curriculum
