/*
 * Turns the text of a lesson into a LessonFile and then, for one board at a time, into a
 * BoardLesson. readLessonFile splits the text at its bracketed headers, checks that the required
 * pieces are there and leaves the braces in them untouched. lessonFor has fill replace those
 * braces with one board's values and parses the circuit only afterwards, since its pins may come
 * from braces. The circuit, its pins on the board and the check are then tested in that order.
 * Errors travel as std::expected text, and lessonFileProblems runs both stages for the boards a
 * file names.
 */
#include "curriculum/lesson_file.h"

#include <algorithm>
#include <optional>

#include "base/js_text.h"
#include "curriculum/lesson_goal.h"
#include "curriculum/part_names.h"
#include "curriculum/pinout.h"
#include "curriculum/sketch_comments.h"

namespace wirelet::curriculum {

namespace {

// '\r' is among the stripped characters, so lines that end in CRLF compare like those that end in
// LF. A text of nothing but blanks gives "", which callers use as their test for a blank line.
std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return "";
  const auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

// A run of spaces and tabs is one gap, so no word is empty; the pin reading in readLessonFile
// relies on that. For a word that reaches the end, std::min turns npos into the text's size.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto start = text.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    const auto end = std::min(text.find_first_of(" \t", start), text.size());
    out.emplace_back(text.substr(start, end - start));
    at = end;
  }
  return out;
}

// A section's name from a line that holds only "[name]".
std::optional<std::string> sectionName(std::string_view line) {
  const std::string bare = trimmed(line);
  // Three characters is the least that leaves a name between the brackets, so "[]" is ordinary
  // text.
  if (bare.size() < 3 || bare.front() != '[' || bare.back() != ']') return std::nullopt;
  const std::string name = bare.substr(1, bare.size() - 2);
  // A line of JSON such as "[1, 2]" fails this test and stays content of its section. A line like
  // "[abc]" passes, and readLessonFile then refuses it as an unknown section.
  if (!std::all_of(name.begin(), name.end(),
                   [](char c) { return (c >= 'a' && c <= 'z') || c == '.'; }))
    return std::nullopt;
  return name;
}

// A name added here is merely let through: readLessonFile also has to store the section's text,
// and to list the name as required if a lesson must have it.
const std::vector<std::string_view>& knownSections() {
  static const std::vector<std::string_view> kNames{
      "title.en", "title.zh", "intro.en", "intro.zh", "parts.en", "parts.zh", "goal.en",
      "goal.zh",  "code",     "code.zh",  "solution", "pins",     "circuit",  "check"};
  return kNames;
}

// How a lesson's own pin is written for `board`: its own line, else the pin of the Uno's header
// when the board shares it; none when neither.
const std::string* ownPinName(const LessonFile& file, const Board& board, std::string_view name) {
  // The result points into file.pins, so it lasts as long as that map is left alone. With "red:
  // D10 esp32=GPIO25" the board esp32 gets GPIO25, a board with the Uno's header gets D10, and a
  // board that is neither gets null.
  const auto pin = file.pins.find(std::string(name));
  if (pin == file.pins.end()) return nullptr;
  auto on = pin->second.find(board.id);
  if (on == pin->second.end() && board.unoHeader) on = pin->second.find("");
  return on == pin->second.end() ? nullptr : &on->second;
}

// The pin a lesson's own pin name stands for on `board`.
const BoardPin* ownPin(const LessonFile& file, const Board& board, std::string_view name) {
  // Null has two causes: [pins] gives nothing for this board, or what it gives is not found on the
  // board. fill asks ownPinName again to tell them apart in its message.
  const std::string* written = ownPinName(file, board, name);
  return written == nullptr ? nullptr : findPin(board, *written);
}

// How a child reads a pin on the board, as the roles' labels say it: "Pin 10 ~", "A3", "GPIO 25".
std::string readableLabel(const BoardPin& pin) {
  const bool digit = !pin.label.empty() && pin.label[0] >= '0' && pin.label[0] <= '9';
  return digit ? "Pin " + pin.label : pin.label;
}

// Where a filled text goes. It decides how {pin.…} is written: in the pin's sketch form for code,
// as its name for text and circuit alike.
enum class Where { text, code, circuit };

// Replaces the board's fields and the lesson's pins in braces; every other brace is left alone.
// A field the board cannot fill is an error.
std::expected<std::string, std::string> fill(std::string_view text, const LessonFile& file,
                                             const Board& board, Where where) {
  // Each key includes its closing brace, so none can match the front of a longer field and the
  // order of the list does not matter.
  const std::pair<std::string_view, const std::string*> fields[] = {
      {"{name}", &board.name},
      {"{short}", &board.shortName},
      {"{vcc}", &board.vcc},
      {"{pins.led}", &board.pins.led},
      {"{pins.dOut}", &board.pins.dOut},
      {"{pins.dIn}", &board.pins.dIn},
      {"{pins.pwm}", &board.pins.pwm},
      {"{pins.adc}", &board.pins.adc},
      {"{labels.led}", &board.labels.led},
      {"{labels.dOut}", &board.labels.dOut},
      {"{labels.dIn}", &board.labels.dIn},
      {"{labels.pwm}", &board.labels.pwm},
      {"{labels.adc}", &board.labels.adc}};
  const std::string adcMax = std::to_string(board.adcMax);
  std::string out;
  out.reserve(text.size() + 64);
  // One pass from left to right. Replaced values go straight to `out` and are not scanned again,
  // so a brace within a board's value would stay as it is.
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '{') {
      out += text[i++];
      continue;
    }
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("{adcMax}")) {
      out += adcMax;
      i += 8;
      continue;
    }
    bool replaced = false;
    for (const auto& [key, value] : fields)
      if (rest.starts_with(key)) {
        out += *value;
        i += key.size();
        replaced = true;
        break;
      }
    if (replaced) continue;
    // "{pin." does not match "{pins.", as the dot must follow at once. An unknown "{pins.…}" is
    // therefore copied as written, while an unknown "{pin.…}" is an error.
    for (std::string_view prefix : {std::string_view("{pin."), std::string_view("{label.")}) {
      if (!rest.starts_with(prefix)) continue;
      const auto close = rest.find('}');
      if (close == std::string_view::npos) break;
      // For "{pin.red}" the closing brace is at 8 and the prefix is 5 long, which leaves the three
      // characters "red".
      const std::string_view name = rest.substr(prefix.size(), close - prefix.size());
      const BoardPin* pin = ownPin(file, board, name);
      if (pin == nullptr) {
        if (const std::string* written = ownPinName(file, board, name))
          return std::unexpected("[pins] " + std::string(name) + ": " + *written +
                                 " is not a pin of the " + board.name);
        return std::unexpected("{" + std::string(rest.substr(1, close - 1)) + "} names no pin of " +
                               board.id + " in [pins]");
      }
      if (prefix == "{label.")
        out += readableLabel(*pin);
      else
        out += where == Where::code ? pin->sketch : pin->name;
      i += close + 1;
      replaced = true;
      break;
    }
    // Copies the brace alone and goes on right behind it, so a field inside other braces, as in
    // the circuit's JSON or a sketch's block, is still found.
    if (!replaced) out += text[i++];
  }
  return out;
}

// The sketch with each line's comment (from "//" to the end of the line) swapped for its
// Chinese form; everything before the slashes stays as it is.
std::string chineseSketch(const LessonFile& file) {
  // Works on the sketch before fill has run, so the English half of a [code.zh] line must match
  // the comment as the file writes it, braces included. A comment without an entry stays English.
  std::string out;
  std::string_view rest = file.code;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    // The first "//" in the line counts, and all that follows it must equal the English text
    // exactly. If two entries have the same English, the earlier one is used.
    if (const auto slashes = line.find("//"); slashes != std::string_view::npos) {
      for (const auto& [en, zh] : file.zhComments)
        if (line.substr(slashes) == en) {
          out += line.substr(0, slashes);
          line = zh;
          break;
        }
    }
    out += line;
    if (end != std::string_view::npos) out += '\n';
  }
  return out;
}

// What a section holds: its lines as written, without the blank lines at its end.
std::string sectionText(const std::vector<std::string_view>& lines) {
  // Blank lines at the start and in the middle stay. Newlines go between lines and not after the
  // last, so a caller that wants a final newline adds it.
  std::size_t count = lines.size();
  while (count > 0 && trimmed(lines[count - 1]).empty()) --count;
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    out += lines[i];
    if (!out.empty() && out.back() == '\r') out.pop_back();
    if (i + 1 < count) out += '\n';
  }
  return out;
}

}  // namespace

// Works in two passes: the first sorts lines into sections and reads the keys at the top, the
// second takes [code.zh] and [pins] apart. The views in `sections` point into `text`, but the
// result holds copies, so `text` need not outlive the call.
std::expected<LessonFile, std::string> readLessonFile(std::string_view text) {
  LessonFile file;
  std::map<std::string, std::vector<std::string_view>> sections;
  std::map<std::string, int> sectionLine;
  std::string current;
  int number = 0;
  std::size_t at = 0;
  // Reports the line in `number`, which both passes must keep in step with the line they are
  // reading.
  const auto fail = [&](const std::string& why) {
    return std::unexpected("line " + std::to_string(number) + ": " + why);
  };
  // With <= a text that is empty or ends in a newline gets one more pass, over an empty line. On
  // the last pass `end` is the size and `at` moves beyond it, which ends the loop.
  while (at <= text.size()) {
    const auto end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++number;
    if (const auto name = sectionName(line)) {
      if (std::find(knownSections().begin(), knownSections().end(), *name) == knownSections().end())
        return fail("unknown section [" + *name + "]");
      if (sections.contains(*name)) return fail("[" + *name + "] comes twice");
      current = *name;
      // Makes the entry even if no line follows, so that a second header of the same name is
      // noticed.
      sections[current];
      sectionLine[current] = number;
      continue;
    }
    // After the first header, lines are kept raw and no longer read as keys. The '#' rule below
    // must not reach them, or a sketch would lose its #include lines.
    if (!current.empty()) {
      sections[current].push_back(line);
      continue;
    }
    const std::string bare = trimmed(line);
    if (bare.empty() || bare.starts_with('#')) continue;
    const auto colon = bare.find(':');
    if (colon == std::string::npos) return fail("expected \"key: value\" or a [section]");
    const std::string key = trimmed(std::string_view(bare).substr(0, colon));
    const std::string value = trimmed(std::string_view(bare).substr(colon + 1));
    if (key == "id")
      file.id = value;
    else if (key == "stars")
      file.stars = value;
    else if (key == "boards")
      file.boards = words(value);
    else if (key == "needs") {
      for (const std::string& need : words(value)) {
        if (need != "pwm") return fail("a lesson can need only: pwm");
        file.needsPwm = true;
      }
    } else
      return fail("unknown key \"" + key + "\"");
  }
  // What is missing is no line's fault.
  const auto missing = [](const std::string& why) { return std::unexpected(why); };
  if (file.id.empty()) return missing("the lesson has no id");
  if (!std::all_of(file.id.begin(), file.id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
      }))
    return missing("an id is made of a–z, 0–9, _ and -");
  if (file.stars.empty()) return missing("the lesson has no stars");
  if (file.boards.empty()) return missing("the lesson names no boards");
  // lessonFileProblems dereferences findBoard(id) for these ids without a test and depends on this
  // check.
  for (const std::string& id : file.boards)
    if (findBoard(id) == nullptr) return missing("no board called \"" + id + "\"");
  for (std::string_view required : {"title.en", "title.zh", "intro.en", "intro.zh", "parts.en",
                                    "parts.zh", "goal.en", "goal.zh", "code", "circuit"})
    if (!sections.contains(std::string(required)) ||
        sectionText(sections[std::string(required)]).empty())
      return missing("the lesson has no [" + std::string(required) + "]");
  // operator[] would add an empty entry for an absent name, so the optional sections are tested
  // with contains first.
  const auto textOf = [&](const char* name) { return sectionText(sections[name]); };
  file.title = {textOf("title.en"), textOf("title.zh")};
  file.intro = {textOf("intro.en"), textOf("intro.zh")};
  file.parts = {textOf("parts.en"), textOf("parts.zh")};
  file.goal = {textOf("goal.en"), textOf("goal.zh")};
  // Gives back the one final newline that sectionText leaves off. Without a [solution] the field
  // stays empty and gets no lone newline.
  file.code = textOf("code") + "\n";
  if (sections.contains("solution")) file.solution = textOf("solution") + "\n";
  file.circuit = textOf("circuit");
  file.check = sections.contains("check") ? textOf("check") : "";
  for (const auto& [name, lines] : sections) {
    if (name != "code.zh" && name != "pins") continue;
    number = sectionLine[name];
    for (std::string_view line : lines) {
      ++number;
      const std::string bare = trimmed(line);
      if (bare.empty()) continue;
      if (name == "code.zh") {
        const auto arrow = bare.find(" => ");
        if (arrow == std::string::npos || !bare.starts_with("//"))
          return fail("a comment's Chinese is written \"// english => // 中文\"");
        // Skips the four characters of " => ". As `bare` is trimmed, a line with nothing after its
        // arrow has lost the last blank and was refused above.
        file.zhComments.emplace_back(bare.substr(0, arrow), bare.substr(arrow + 4));
        continue;
      }
      // A bare pin is on the Uno's header, which the Mega shares; board=PIN is for one board.
      const auto colon = bare.find(':');
      if (colon == std::string::npos)
        return fail("a pin is written \"name: D10 esp32=GPIO25\"");
      // A name that comes again on a later line adds to the same map, so a board given on both
      // lines is caught as a duplicate.
      auto& onBoards = file.pins[trimmed(std::string_view(bare).substr(0, colon))];
      for (const std::string& pair : words(std::string_view(bare).substr(colon + 1))) {
        const auto equals = pair.find('=');
        // Refuses "=D10", "esp32=" and a board that already has its pin. A bare pin is looked up
        // under "", so a second bare one is refused too. For a bare pin equals + 1 wraps round to
        // 0, which no word's size equals.
        if (equals == 0 || equals + 1 == pair.size() || onBoards.contains(pair.substr(0, equals == std::string::npos ? 0 : equals)))
          return fail("a pin is written \"name: D10 esp32=GPIO25\", each board once");
        if (equals == std::string::npos)
          onBoards[""] = pair;
        else
          onBoards[pair.substr(0, equals)] = pair.substr(equals + 1);
      }
    }
  }
  return file;
}

bool suits(const LessonFile& file, const Board& board) {
  if (std::find(file.boards.begin(), file.boards.end(), board.id) == file.boards.end())
    return false;
  // A need rules a board out only when its features are given and say false for pwm; a board
  // without features passes.
  return !(file.needsPwm && board.features && board.features->pwm == false);
}

std::expected<BoardLesson, std::string> lessonFor(const LessonFile& file, const Board& board) {
  BoardLesson lesson;
  std::string problem;
  // Fills both languages of one text. The first problem is kept and later ones are dropped, with
  // the English error ahead of the Chinese; `into` is set only if both succeed.
  const auto both = [&](const Bilingual& text, Bilingual& into) {
    auto en = fill(text.en, file, board, Where::text);
    auto zh = fill(text.zh, file, board, Where::text);
    if (!en || !zh) {
      if (problem.empty()) problem = en ? zh.error() : en.error();
      return;
    }
    into = {std::move(*en), std::move(*zh)};
  };
  both(file.title, lesson.title);
  both(file.intro, lesson.intro);
  both(file.parts, lesson.parts);
  both(file.goal, lesson.goal);
  auto en = fill(file.code, file, board, Where::code);
  auto zh = fill(chineseSketch(file), file, board, Where::code);
  auto solution = fill(file.solution, file, board, Where::code);
  // The record's own JSON braces come through, because fill copies those that open no field.
  auto circuit = fill(file.circuit, file, board, Where::circuit);
  for (const auto* filled : {&en, &zh, &solution, &circuit})
    if (!*filled && problem.empty()) problem = filled->error();
  if (!problem.empty()) return std::unexpected(problem);
  // Passes on the filled sketches, because a field and its value differ in length: "{pin.red}" has
  // nine characters, a pin number perhaps two.
  lesson.code = {alignComments(*en), alignComments(*zh)};
  lesson.solution = std::move(*solution);
  const Json record = base::parseJson(*circuit);
  if (record.is_discarded()) return std::unexpected("[circuit] is not JSON");
  auto read = Circuit::read(record);
  if (!read) return std::unexpected("[circuit]: " + joinedErrors(read.error()));
  if (const auto pins = checkPins(*read, board); !pins.ok)
    return std::unexpected("[circuit] on " + board.id + ": " + joinedErrors(pins));
  // The check is parsed as the file has it, without fill, so braces in it are plain JSON.
  // readGoalCheck runs here for its errors alone: the lesson keeps the JSON, not the GoalCheck.
  if (!file.check.empty()) {
    lesson.check = base::parseJson(file.check);
    if (lesson.check.is_discarded() || !lesson.check.is_object())
      return std::unexpected("[check] is not a JSON object");
    if (auto checked = readGoalCheck(lesson.check, *read); !checked)
      return std::unexpected("[check]: " + checked.error());
  }
  // "{parts}" in the Needs line: the circuit's own parts, so the list cannot drift from it.
  lesson.parts = {fillNeeded(lesson.parts.en, *read, base::Lang::en),
                  fillNeeded(lesson.parts.zh, *read, base::Lang::zh)};
  // Comes last because it empties `read`, which the goal check and the parts list above still use.
  lesson.circuit = std::make_shared<const Circuit>(std::move(*read));
  return lesson;
}

// An unreadable file gives a single entry, as there is nothing to try on a board. Otherwise a
// board adds at most one entry, the first problem lessonFor meets; an empty list means none was
// found.
std::vector<std::string> lessonFileProblems(std::string_view text) {
  const auto file = readLessonFile(text);
  if (!file) return {file.error()};
  std::vector<std::string> problems;
  for (const std::string& id : file->boards)
    if (const auto lesson = lessonFor(*file, *findBoard(id)); !lesson)
      problems.push_back(id + ": " + lesson.error());
  return problems;
}

}  // namespace wirelet::curriculum
