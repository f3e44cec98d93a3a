#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "curriculum/boards.h"
#include "curriculum/circuit.h"

namespace wirelet::curriculum {

// A text in both languages.
struct Bilingual {
  std::string en;
  std::string zh;
  // The Chinese text for "zh", the English one for anything else.
  const std::string& in(std::string_view lang) const { return lang == "zh" ? zh : en; }
};

struct Lesson {
  std::string id;     // "blink", "button", "fade", "nightlight"
  std::string stars;  // "★" to "★★★★"
  Bilingual title;
  Bilingual intro;
  Bilingual parts;
  std::string circuit;         // the hand-laid drawing for the board, as SVG text
  SharedCircuit circuitModel;  // the same record for every board and every call
  Bilingual code;              // starter sketches; the two differ only in their comments

  // {"id", "stars", "title", "intro", "parts", "circuit", "circuitModel", "code"}
  Json toJson() const;
};

// The lessons for `board`, in order: blink, button, fade (unless the board says it has no
// PWM), nightlight. A lesson's number is its position from 1.
std::vector<Lesson> lessonsForBoard(const Board& board);

}  // namespace wirelet::curriculum
