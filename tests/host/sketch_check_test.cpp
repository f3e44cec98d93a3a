// What a sketch may reach when it is built, and how much of a tool's output a run log keeps.
#include "host/sketch_check.h"

#include <gtest/gtest.h>

using wirelet::host::boundedToolOutput;
using wirelet::host::sketchReachesOutside;

TEST(SketchCheck, IncludesStayWithTheSketchAndItsLibraries) {
  struct Case {
    const char* name;
    std::string code;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"a library", "#include <Servo.h>\nvoid setup(){}\n", false},
      {"a file beside the sketch", "#include \"notes.h\"\n", false},
      {"a sub folder", "  #  include <util/delay.h>\n", false},
      {"a path in a comment", "// #include \"/etc/passwd\"\n/* #include \"../x\" */ void f();\n", false},
      {"a path in a string", "const char* s = \"#include </etc/passwd>\";\n", false},
      {"an absolute path", "#include \"/etc/passwd\"\n", true},
      {"a device", "#include </dev/zero>\n", true},
      {"climbing out", "#include \"../../../../.git-credentials\"\n", true},
      {"climbing out of a library folder", "#include <Servo/../../../../etc/hosts>\n", true},
      {"from the home folder", "#include \"~/.ssh/id_rsa\"\n", true},
      {"a continued line", "#inc\\\nlude \"/etc/passwd\"\n", true},
      {"a comment inside the directive", "#/**/include/**/\"/etc/passwd\"\n", true},
      {"include_next", "#include_next </etc/passwd>\n", true},
      {"a computed include", "#define F \"/etc/passwd\"\n#include F\n", true},
      {"the assembler's include", "asm(\".include \\\"/etc/passwd\\\"\");\n", true},
      {"a digraph for #", "%:include \"/etc/passwd\"\n", true},
      {"a trigraph for #", "?\?=include \"/etc/passwd\"\n", true},
      {"a line number", "#line 10\nvoid f();\n", false},
      {"a line naming a file", "#line 1 \"/home/kid/.git-credentials\"\nint x = y;\n", true},
      {"a line from a macro", "#define F \"/etc/passwd\"\n#line 1 F\n", true},
      {"a line marker", "# 1 \"/etc/passwd\"\n", true},
      {"the assembler's incbin", "asm(\".INCBIN \\\"/home/kid/.ssh/id_rsa\\\"\");\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto refusal = sketchReachesOutside(c.code);
    EXPECT_EQ(refusal.has_value(), c.refused) << refusal.value_or("");
  }
  // The line names where it is, so the tutor can point at it.
  const auto refusal = sketchReachesOutside("void setup(){}\n\n#include \"/etc/passwd\"\n");
  ASSERT_TRUE(refusal);
  EXPECT_EQ(*refusal,
            "wirelet_sketch.ino:3: error: #include \"/etc/passwd\" reaches outside the sketch: a "
            "sketch can only #include its board's libraries, like #include <Servo.h>");
}

TEST(SketchCheck, ToolOutputKeepsItsStartAndCountsTheRest) {
  std::string flood;
  for (int i = 0; i < 100'000; ++i) flood += "x.ino:" + std::to_string(i) + ": error: nested\n";
  const std::string kept = boundedToolOutput(flood);
  EXPECT_LE(kept.size(), 64u * 1024 + 40);
  EXPECT_TRUE(kept.starts_with("x.ino:0: error: nested\n"));
  EXPECT_TRUE(kept.ends_with("x.ino:199: error: nested\n… 99800 more lines\n")) << kept.substr(kept.size() - 80);
  // Long lines: the byte budget ends it first, on a whole line.
  const std::string wide = boundedToolOutput(std::string(40'000, 'a') + "\n" + std::string(40'000, 'b') + "\nc\n");
  EXPECT_EQ(wide, std::string(40'000, 'a') + "\n… 2 more lines\n");
  // One line longer than the budget still shows its start, cut between characters.
  const std::string one = boundedToolOutput(std::string(70'000, 'a') + "é", 200, 64 * 1024);
  EXPECT_TRUE(one.ends_with("\n… 1 more line\n"));
  // Short output is kept as it is.
  EXPECT_EQ(boundedToolOutput("ok\n"), "ok\n");
  EXPECT_EQ(boundedToolOutput(""), "");
}
