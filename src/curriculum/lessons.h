#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "curriculum/boards.h"
#include "curriculum/circuit.h"
#include "curriculum/lesson_file.h"

namespace wirelet::curriculum {

struct Lesson {
  std::string id;     // "blink", "button", "fade", "nightlight", …
  std::string stars;  // "★" to "★★★★"
  Bilingual title;
  Bilingual intro;
  Bilingual parts;
  std::string circuit;         // the hand-laid drawing for the board, as SVG text
  SharedCircuit circuitModel;  // the same record for every board and every call
  Bilingual code;              // starter sketches; the two differ only in their comments
  Bilingual goal;              // what the child makes happen, in words
  std::string solution;        // a sketch that meets the goal: for the tutor, never the child
  Json check;                  // how the virtual board tells the goal is met; null for none

  // {"id", "stars", "title", "intro", "parts", "circuit", "circuitModel", "code"}
  Json toJson() const;
};

// The built-in lessons for `board`, in order (blink, button, fade unless the board says it has
// no PWM, nightlight, …), each the same value on every call. A lesson's number is its position
// from 1.
std::vector<Lesson> lessonsForBoard(const Board& board);

// Lesson files a teacher put in `folder` (every *.lesson, in name order) come after the built-in
// ones, for the boards they name; none until a folder is set.
void setTeacherLessonFolder(std::filesystem::path folder);
// The teacher's files that could not be used, for a grown-up: "NAME: what is wrong".
std::vector<std::string> teacherLessonProblems();

}  // namespace wirelet::curriculum
