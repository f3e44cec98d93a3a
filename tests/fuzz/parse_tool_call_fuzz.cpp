// Fuzz target: a tool call with arbitrary arguments. The first byte picks the tool name, the rest
// is the arguments' JSON (or, when it is not JSON, a text argument). Parsing must never throw or
// crash, and an accepted call must keep the guarantees the workspace relies on.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/js_text.h"
#include "base/utf8.h"
#include "fuzz/fuzz_check.h"
#include "tutor/tools.h"

using wirelet::fuzz::require;
using wirelet::tutor::Json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* kNames[] = {"loadLesson", "setCode",  "setChildInfo", "updateCircuit",
                                 "saveCourse", "loadCourse", "switchTab",  "run",
                                 "clearCode",  "unknown"};
  const std::string name = kNames[data[0] % 10];
  const std::string text = wirelet::base::lossyUtf8(
      std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  Json args = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) args = text;

  const auto action = wirelet::tutor::parseToolCall({name, args});
  if (!action) {
    require(name != "run" && name != "clearCode");
    return 0;
  }
  const Json json = wirelet::tutor::actionJson(*action);
  require(json["kind"] == name);
  for (const char* field : {"name", "courseId"})
    if (json.contains(field)) {
      const auto& value = json[field].get_ref<const std::string&>();
      require(!value.empty() && wirelet::base::jsTrim(value) == value);
    }
  for (const char* field : {"lesson", "age"})
    if (json.contains(field))
      require(json[field].is_number_integer() || std::isfinite(json[field].get<double>()));
  if (json.contains("source"))
    require(!wirelet::base::jsTrim(json["source"].get_ref<const std::string&>()).empty());
  if (json.contains("circuit")) {
    require(json["circuit"]["schemaVersion"] == 1);
    require(json["circuit"]["parts"].is_array() && json["circuit"]["nets"].is_array());
  }
  if (json.contains("tab")) require(json["tab"] == "circuit" || json["tab"] == "code");
  require(wirelet::tutor::needsConfirmation(*action) == (name == "run" || name == "clearCode"));
  return 0;
}
