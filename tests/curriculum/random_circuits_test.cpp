// Seeded random circuits, from nearly valid to nonsense, through validation and both renderers:
// nothing may crash, a drawing is always complete and well-formed, and valid circuits always draw.
#include <gtest/gtest.h>

#include <functional>

#include "curriculum/drawings.h"
#include "support/circuit_generator.h"
#include "support/well_formed.h"

using namespace wirelet::curriculum;
using wirelet::testing::CircuitGenerator;

namespace {


}  // namespace

TEST(RandomCircuits, NeverCrashNeverHalfDrawn) {
  CircuitGenerator generator(20261215);
  int valid = 0, drawn = 0;
  for (int i = 0; i < 10000; ++i) {
    const Json c = generator.circuit();
    const ValidationResult check = validateCircuit(c);
    ASSERT_EQ(check.ok, check.errors.empty()) << c.dump();
    valid += check.ok;
    const bool noParts = c["parts"].is_array() && c["parts"].empty();
    for (const Board& board : boards()) {
      const auto schematic = [](const Json& circuit, const Board& on) {
        return renderSchematic(circuit, on);
      };
      const auto breadboard = [](const Json& circuit, const Board& on) {
        return renderBreadboard(circuit, on);
      };
      for (const auto& render : {std::function(schematic), std::function(breadboard)}) {
        const auto drawing = render(c, board);
        if (check.ok || noParts) {
          ASSERT_TRUE(drawing.has_value()) << c.dump();
        } else {
          ASSERT_FALSE(drawing.has_value()) << c.dump();
          continue;
        }
        ++drawn;
        ASSERT_TRUE(drawing->ends_with("</svg>")) << c.dump();
        ASSERT_TRUE(wirelet::testing::wellFormedXml(*drawing)) << c.dump() << "\n" << *drawing;
        ASSERT_EQ(*drawing, *render(c, board)) << "drawings are deterministic";
      }
    }
  }
  // The generator must reach both sides, or the test proves little.
  EXPECT_GT(valid, 300);
  EXPECT_GT(drawn, 1000);
}
