// Build-time: checks each lesson file for every board it names and writes them into a C++ source
// the app is built with. A file that does not pass stops the build with its name and the reason.
//
//   wirelet_lesson_pack OUT.cpp LESSON.lesson…
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "curriculum/lesson_file.h"

namespace {

// A raw string literal holding `text`, with a delimiter the text does not hold.
std::string rawLiteral(const std::string& text) {
  std::string delimiter = "lesson";
  while (text.find(")" + delimiter + "\"") != std::string::npos) delimiter += "_";
  return "R\"" + delimiter + "(" + text + ")" + delimiter + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: wirelet_lesson_pack OUT.cpp LESSON.lesson…\n";
    return 2;
  }
  std::ostringstream out;
  out << "// Made at build time from lessons/*.lesson: do not edit.\n"
         "#include \"curriculum/lesson_file.h\"\n\n"
         "namespace wirelet::curriculum {\n\n"
         "std::span<const LessonSource> builtInLessonSources() {\n"
         "  static const LessonSource kSources[] = {\n";
  int failed = 0, count = 0;
  std::set<std::string> ids;
  for (int i = 2; i < argc; ++i) {
    const std::filesystem::path path = argv[i];
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in && text.empty()) {
      std::cerr << path.string() << ": cannot be read\n";
      ++failed;
      continue;
    }
    const auto problems = wirelet::curriculum::lessonFileProblems(text);
    for (const std::string& problem : problems)
      std::cerr << path.string() << ": " << problem << '\n';
    failed += problems.empty() ? 0 : 1;
    if (const auto file = wirelet::curriculum::readLessonFile(text);
        file && !ids.insert(file->id).second) {
      std::cerr << path.string() << ": another lesson already has the id \"" << file->id << "\"\n";
      ++failed;
    }
    out << "      {\"" << path.filename().string() << "\", " << rawLiteral(text) << "},\n";
    ++count;
  }
  if (failed > 0) return 1;
  if (count == 0) {
    std::cerr << "wirelet_lesson_pack: no lesson files\n";
    return 1;
  }
  out << "  };\n  return kSources;\n}\n\n}  // namespace wirelet::curriculum\n";
  // Written only when it changed, so an unchanged lesson rebuilds nothing.
  const std::string made = out.str();
  std::ifstream old(argv[1], std::ios::binary);
  const std::string before{std::istreambuf_iterator<char>(old), std::istreambuf_iterator<char>()};
  if (before != made) std::ofstream(argv[1], std::ios::binary) << made;
  return 0;
}
