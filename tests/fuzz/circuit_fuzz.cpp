// Fuzz target: a circuit record as the tutor, a course or a command line might give it. The first
// byte picks the board; the rest is the JSON. Validation must never crash, and a circuit it accepts
// must draw as a schematic, and as a breadboard or with a clear refusal — never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/js_text.h"
#include "curriculum/boards.h"
#include "curriculum/circuit.h"
#include "curriculum/drawings.h"
#include "fuzz/fuzz_check.h"

using wirelet::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto& board = wirelet::curriculum::boardById(data[0] % 2 ? "esp32" : "mega");
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto circuit = wirelet::base::parseJson(text);
  if (circuit.is_discarded()) return 0;
  const auto result = wirelet::curriculum::validateCircuit(circuit);
  require(result.ok == result.errors.empty());
  if (!result.ok) return 0;
  const auto schematic = wirelet::curriculum::renderSchematic(circuit, board);
  require(!schematic || schematic->starts_with("<svg"));
  const auto breadboard = wirelet::curriculum::renderBreadboard(circuit, board,
                                                                wirelet::base::Lang::zh);
  require(breadboard ? breadboard->starts_with("<svg") : !breadboard.error().empty());
  return 0;
}
