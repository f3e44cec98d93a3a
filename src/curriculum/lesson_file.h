#pragma once

// A lesson as a teacher writes it: one text file with a few "key: value" lines at the top and
// then sections, each opened by a line holding only its name in brackets:
//
//   id: traffic
//   stars: ★★
//   boards: mega esp32          the boards it suits
//   needs: pwm                  (optional) what the board must offer
//
//   [title.en] [title.zh] [intro.en] [intro.zh] [parts.en] [parts.zh] [goal.en] [goal.zh]
//   [code]       the starter sketch, English comments
//   [code.zh]    its comments in Chinese, a line each: "// english => // 中文"
//   [solution]   (optional) a sketch that meets the goal; never shown to the child
//   [pins]       (optional) pins of its own, a line each: "red: D10 esp32=GPIO25" (a bare pin
//                is on the Uno's header and serves every board that shares it; board=PIN for
//                one board)
//   [circuit]    the circuit record (JSON)
//   [check]      (optional) how the virtual board tells the goal is met (JSON)
//
// Texts, code and circuit may hold the board's fields in braces: {name}, {short}, {vcc},
// {adcMax}, {pins.led|dOut|dIn|pwm|adc} and {labels.…} (the seven roles' pins as sketches write
// them and as the board prints them), and the lesson's own pins: {pin.red} (in a sketch its
// number, in the circuit its name) and {label.red} (as a child reads it on the board).

#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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

// A lesson file as read, its board fields still in braces.
struct LessonFile {
  std::string id;
  std::string stars;
  std::vector<std::string> boards;
  bool needsPwm = false;
  Bilingual title, intro, parts, goal;
  std::string code;
  std::vector<std::pair<std::string, std::string>> zhComments;
  std::string solution;
  // name → board id ("" for the Uno's header) → pin
  std::map<std::string, std::map<std::string, std::string>> pins;
  std::string circuit;                                             // JSON text
  std::string check;                                               // JSON text, "" for none
};

// A lesson file's text read into its parts, or the first thing wrong with it ("line 12: …").
std::expected<LessonFile, std::string> readLessonFile(std::string_view text);

// The lesson's words, code and circuit for `board`, or why they do not fit it (a field the
// board lacks, a circuit that does not pass its checks there).
struct BoardLesson {
  Bilingual title, intro, parts, goal, code;
  std::string solution;
  SharedCircuit circuit;
  Json check;  // null for none
};
std::expected<BoardLesson, std::string> lessonFor(const LessonFile& file, const Board& board);

// Whether the lesson is meant for `board`: named in its boards, and the board offers what it needs.
bool suits(const LessonFile& file, const Board& board);

// Everything wrong with a lesson file: unreadable, or not fitting one of the boards it names.
std::vector<std::string> lessonFileProblems(std::string_view text);

// The lesson files built into the app, in order: their names and texts.
struct LessonSource {
  std::string_view name;
  std::string_view text;
};
std::span<const LessonSource> builtInLessonSources();

}  // namespace wirelet::curriculum
