// Every starter sketch, in both languages, really compiles for the Mega on a machine without
// arduino-cli: ▶ Run's host command falls back to Debian's arduino-builder and avr-gcc.
#include <gtest/gtest.h>

#include <cstdlib>

#include "curriculum/lessons.h"
#include "host/run_sketch.h"
#include "support/scratch_dir.h"

using namespace std::chrono_literals;
using namespace wirelet;

TEST(StarterSketches, AllCompileForTheMega) {
  wirelet::testing::ScratchDir dir("starter-sketches");
  const curriculum::Board& mega = curriculum::boardById("mega");
  for (const auto& lesson : curriculum::lessonsForBoard(mega)) {
    for (const auto& [lang, code] :
         {std::pair{"en", lesson.code.en}, std::pair{"zh", lesson.code.zh}}) {
      const auto result =
          host::run_sketch({code, mega.fqbn, mega.core, mega.coreIndexUrl, std::nullopt},
                           {.locate = [] { return std::string("/nonexistent/arduino-cli"); },
                            .folder = dir / "wirelet_sketch",
                            .compileLimit = 120s,
                            .uploadLimit = 1s});
      ASSERT_TRUE(result.has_value()) << lesson.id << " (" << lang << "):\n" << result.error();
      EXPECT_NE(result->find("✅ Compiled\n"), std::string::npos) << lesson.id << " " << lang;
    }
  }
}
