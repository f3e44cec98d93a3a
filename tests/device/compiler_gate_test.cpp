// A sketch built with the real compiler reaches no file outside the sketch, its toolchain and
// its libraries, however it spells the way out; the file's bytes reach neither the log nor the
// program.
#include <gtest/gtest.h>

#include <fstream>

#include "support/scratch_dir.h"
#include "support/simulated_sketch.h"

using namespace wirelet;

TEST(CompilerGate, ASketchCannotBringInAFileFromOutside) {
  const wirelet::testing::ScratchDir elsewhere("gate-secret");
  const std::string secret = (elsewhere / "secret").string();
  std::ofstream(secret) << "int x = TOPSECRET_9f3a;\n";
  const struct {
    const char* what;
    std::string code;
    std::string said;  // what the refusal says
  } cases[] = {
      {"an include hidden from a lexer behind a raw string",
       "const char *s = R\"(\")\" \"/*\";\n#include \"" + secret + "\"\nvoid setup() {}\nvoid loop() {}\n",
       "#include \"" + secret + "\" reaches outside the sketch"},
      {"an incbin spelled with an escape",
       "void setup() { asm volatile(\".\\151ncbin \\\"" + secret + "\\\"\"); }\nvoid loop() {}\n",
       "may not read files or make directives"},
      {"an incbin made of two joined strings",
       "void setup() { asm volatile(\".in\" \"cbin \\\"" + secret + "\\\"\"); }\nvoid loop() {}\n",
       "may not read files or make directives"},
      {"a directive slipped in through a section's name",
       "__attribute__((noinline, used, section(\".text.x\\n.in\" \"clude \\\"" + secret +
           "\\\"\\n\"))) void f() { asm volatile(\"nop\"); }\nvoid setup() { f(); }\nvoid loop() {}\n",
       "may not read files or make directives"},
      {"a macro that makes the directive",
       "void setup() { asm volatile(\".macro m a\\n.in\\\\a \\\"" + secret +
           "\\\"\\n.endm\\nm cbin\"); }\nvoid loop() {}\n",
       "may not read files or make directives"},
  };
  for (const auto& c : cases) {
    const auto built = host::compile_for_simulation(c.code, "arduino:avr:mega", wirelet::testing::setup());
    ASSERT_FALSE(built) << c.what;
    EXPECT_NE(built.error().find(c.said), std::string::npos) << c.what << ": " << built.error();
    EXPECT_EQ(built.error().find("TOPSECRET"), std::string::npos) << c.what << ": " << built.error();
  }
  // The gate lets the usual things through: the core, a library of ours, the chip's headers and
  // the little assembly they hold.
  const auto built = host::compile_for_simulation(
      "#include <Servo.h>\n#include <avr/wdt.h>\nServo s;\n"
      "void setup() { s.attach(9); wdt_reset(); asm volatile(\"nop\"); }\nvoid loop() {}\n",
      "arduino:avr:mega", wirelet::testing::setup());
  EXPECT_TRUE(built) << built.error();
}
