/*
 * Decides whether a simulated run met a lesson's goals. readGoalCheck validates the JSON check
 * against the circuit, so that what it lets through names existing parts and has the fields its
 * goal needs. GoalTracker::add sorts the run's events into series of timed changes, one per part
 * and kind of output. GoalTracker::verdict then judges the goals against those series, stopping at
 * the first that fails. It reads goal fields without testing them again, so goals must have passed
 * readGoalCheck, and events must be added in order of time.
 */
#include "curriculum/lesson_goal.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>

#include "curriculum/circuit_life.h"

namespace wirelet::curriculum {

namespace {

// Each goal's key, and what it names: one part, a list of parts, or a text.
enum class Names { part, parts, text };
// One row of the table that readGoalCheck validates by and verdict looks goals up in.
// "below|above" in `number` is compared as a whole and stands for either field; other values are
// the field's own name.
struct GoalKind {
  std::string_view key;
  Names names;
  std::string_view number;  // the number it needs: "times", "atLeast", "below|above"; "" none
};
// A new goal needs a row here with the array's size raised, a branch in verdict, and its name in
// the error text of readGoalCheck. What "shows" needs is tested apart, since it takes either a
// text or a number.
constexpr std::array<GoalKind, 14> kGoals{{
    {"lit", Names::part, ""},
    {"dark", Names::part, ""},
    {"blinks", Names::part, "times"},
    {"dims", Names::part, ""},
    {"alone", Names::parts, ""},
    {"angle", Names::part, "below|above"},
    {"speed", Names::part, "below|above"},
    {"notes", Names::part, "atLeast"},
    {"sounds", Names::part, ""},
    {"silent", Names::part, ""},
    {"colours", Names::part, "atLeast"},
    {"digits", Names::part, "atLeast"},
    {"shows", Names::part, ""},
    {"prints", Names::text, ""},
}};

// The table's order decides, not the order in the JSON: a goal holding two of the keys is taken
// for the one listed first. The pointer is into the constant table and stays valid.
const GoalKind* kindOf(const Json& goal) {
  for (const GoalKind& kind : kGoals)
    if (goal.contains(std::string(kind.key))) return &kind;
  return nullptr;
}

// "pin 13": a board pin's own light, as the goal names it.
bool isPinName(const std::string& id) {
  // At least one digit must follow the blank: "pin 13" passes, "pin " and "pin x" do not.
  // GoalTracker::add builds its keys in the same form, which is how a goal finds the pin's light.
  return id.size() > 4 && id.starts_with("pin ") &&
         std::all_of(id.begin() + 4, id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A board pin's name is accepted without a look at the circuit, since the light belongs to the
// board and not to a part.
bool hasPart(const Circuit& circuit, const std::string& id) {
  if (isPinName(id)) return true;
  for (std::size_t i = 0; i < circuit.parts().size(); ++i)
    if (circuit.id(static_cast<int>(i)) == id) return true;
  return false;
}

// Writes a number for messages with at most one decimal: 24.71 is rounded to 24.7, printed as
// "24.700000" and cut to "24.7"; 50 becomes "50." and then "50". The point stops the cutting, so
// 100 keeps its zeros.
std::string number(double value) {
  std::string text = std::to_string(std::round(value * 10) / 10);
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text;
}

constexpr double kTogetherMs = 20;  // two lights lit together for less than this look apart
constexpr double kVisibleMs = 50;   // what the eye averages a light over

// The numbers in a display's line: "Temp: 24.71 C" holds 24.71.
std::vector<double> numbersIn(const std::string& line) {
  std::vector<double> out;
  for (std::size_t i = 0; i < line.size();) {
    // A minus counts only directly before a digit, so "-5" is negative while the dash in "a - b"
    // is passed over. The casts are needed because isdigit is undefined for negative chars, which
    // the bytes of a degree sign can be.
    const bool sign = line[i] == '-' && i + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[i + 1]));
    if (!sign && !std::isdigit(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    // A point belongs to the number only if a digit follows, so "25." at the end of a sentence
    // reads as 25.
    while (end < line.size() && (std::isdigit(static_cast<unsigned char>(line[end])) ||
                                 (line[end] == '.' && end + 1 < line.size() &&
                                  std::isdigit(static_cast<unsigned char>(line[end + 1])))))
      ++end;
    out.push_back(std::strtod(line.substr(i, end - i).c_str(), nullptr));
    i = end;
  }
  return out;
}

}  // namespace

// Returns at the first problem. Fields left out keep the defaults of GoalCheck. Types are tested
// before get is called, because get throws on a value of the wrong type.
std::expected<GoalCheck, std::string> readGoalCheck(const Json& check, const Circuit& circuit) {
  GoalCheck out;
  if (!check.is_object()) return std::unexpected("a check is a JSON object");
  // Refusing other keys means that a misspelt one, such as "input", is reported instead of being
  // passed over.
  for (const auto& [key, value] : check.items())
    if (key != "seconds" && key != "inputs" && key != "goal")
      return std::unexpected("a check holds only seconds, inputs and goal, not \"" + key + "\"");
  if (check.contains("seconds")) {
    if (!check["seconds"].is_number() || check["seconds"].get<double>() <= 0 ||
        check["seconds"].get<double>() > 60)
      return std::unexpected("seconds is a number of simulated seconds, up to 60");
    out.seconds = check["seconds"].get<double>();
  }
  // Gives the id back if `value` is a string naming a part or a board pin. `what` opens the
  // message, so the writer sees which input or goal is meant.
  const auto partOf = [&](const Json& value,
                          const std::string& what) -> std::expected<std::string, std::string> {
    if (!value.is_string()) return std::unexpected(what + " names a part by its id");
    const std::string id = value.get<std::string>();
    if (!hasPart(circuit, id))
      return std::unexpected(what + ": the circuit has no part \"" + id + "\"");
    return id;
  };
  if (check.contains("inputs")) {
    if (!check["inputs"].is_array()) return std::unexpected("inputs is a list");
    for (const Json& input : check["inputs"]) {
      GoalInput in;
      // The two contains are equal when both keys are there or neither is; an input must have just
      // one of them.
      if (!input.is_object() || (input.contains("hold") == input.contains("set")))
        return std::unexpected(
            "an input is {\"hold\": PART, \"from\", \"to\"} or {\"set\": PART, \"value\"}");
      auto part = partOf(input.contains("hold") ? input["hold"] : input["set"], "an input");
      if (!part) return std::unexpected(part.error());
      in.part = *part;
      if (input.contains("hold")) {
        // `to` must be greater than `from`, so a hold of no length is refused.
        if (!input.contains("from") || !input.contains("to") || !input["from"].is_number() ||
            !input["to"].is_number() || input["to"].get<double>() <= input["from"].get<double>())
          return std::unexpected("a hold lasts from one time (ms) to a later one");
        in.from = input["from"].get<double>();
        in.to = input["to"].get<double>();
      } else {
        if (!input.contains("value") || !input["value"].is_string())
          return std::unexpected(
              "a set gives its value as text, as wirelet simulate --set takes it");
        in.set = input["value"].get<std::string>();
        if (input.contains("at") && (!input["at"].is_number() || input["at"].get<double>() < 0))
          return std::unexpected("a set's moment (at) is a time in ms");
        // For a set, `from` is the moment it happens; without "at" that is 0, the start of the
        // run.
        in.from = input.value("at", 0.0);
      }
      out.inputs.push_back(std::move(in));
    }
  }
  // An empty list is refused because verdict succeeds when no goal fails, so a check without goals
  // would pass any run.
  if (!check.contains("goal") || !check["goal"].is_array() || check["goal"].empty())
    return std::unexpected("goal is a list of what the parts must do");
  for (const Json& goal : check["goal"]) {
    // A goal that is not an object and one without a known key end in the same message.
    const GoalKind* kind = goal.is_object() ? kindOf(goal) : nullptr;
    if (kind == nullptr)
      return std::unexpected(
          "a goal is one of lit, dark, blinks, dims, alone, angle, speed, notes, sounds, silent, "
          "colours, digits, shows, prints");
    const Json& named = goal[std::string(kind->key)];
    if (kind->names == Names::part) {
      if (auto part = partOf(named, std::string(kind->key)); !part)
        return std::unexpected(part.error());
    } else if (kind->names == Names::parts) {
      // One light alone could not be lit together with another, so fewer than two names leave
      // nothing to judge.
      if (!named.is_array() || named.size() < 2)
        return std::unexpected("alone names two parts or more");
      for (const Json& part : named)
        if (auto found = partOf(part, "alone"); !found) return std::unexpected(found.error());
    } else if (!named.is_string() || named.get<std::string>().empty()) {
      // An empty text is refused because find would report it in any line, and the goal would be
      // met by the first thing printed.
      return std::unexpected("prints gives the text a printed line holds");
    }
    // One of the two bounds is enough; with both, verdict wants a value between them.
    if (kind->number == "below|above") {
      if (!(goal.contains("below") && goal["below"].is_number()) &&
          !(goal.contains("above") && goal["above"].is_number()))
        return std::unexpected(std::string(kind->key) + " needs below or above");
    } else if (!kind->number.empty() && !(goal.contains(std::string(kind->number)) &&
                                          goal[std::string(kind->number)].is_number()))
      return std::unexpected(std::string(kind->key) + " needs " + std::string(kind->number));
    // Either a text, or a number with an optional tolerance that must not be negative. If both are
    // given, verdict goes by the text.
    if (kind->key == "shows" && !(goal.contains("text") && goal["text"].is_string()) &&
        !(goal.contains("number") && goal["number"].is_number() &&
          (!goal.contains("within") || (goal["within"].is_number() && goal["within"].get<double>() >= 0))))
      return std::unexpected("shows needs the text, or a number (and how far off it may be, within)");
    // Both or neither, which is why verdict can look for "from" alone to know whether a stretch is
    // given.
    if (goal.contains("from") != goal.contains("to") ||
        (goal.contains("from") && (!goal["from"].is_number() || !goal["to"].is_number())))
      return std::unexpected("a stretch of time has both from and to, in ms");
  }
  // The goals stay JSON; verdict finds their kinds again with kindOf.
  out.goals = check["goal"];
  return out;
}

// Files one event under its part, without judging anything. An event with no "ms" is ignored. A
// printed line or a pin's light ends the work at once; other events need a "part" and may carry
// several fields, each added to its own series.
void GoalTracker::add(const Json& event) {
  if (!event.is_object() || !event.contains("ms")) return;
  const double ms = event["ms"].get<double>();
  if (event.contains("serial") && event["serial"].is_string()) {
    // The moment is not kept: "prints" searches the lines of the whole run.
    printed_.push_back(event["serial"].get<std::string>());
    return;
  }
  if (event.contains("pin") && (event.contains("level") || event.contains("duty"))) {
    // Brings both kinds of pin output to one scale: duty 255 becomes 1 and duty 128 about 0.502,
    // just enough to count as lit. Duty goes first if an event has both.
    const double glow =
        event.contains("duty") ? event["duty"].get<double>() / 255 : event["level"].get<double>();
    // Pins share the map with the parts' glow, so lit, dark, dims, blinks and alone work on "pin
    // 13" as on an LED.
    glow_["pin " + std::to_string(event["pin"].get<int>())].push_back({ms, glow});
    return;
  }
  if (!event.contains("part")) return;
  const std::string part = event["part"].get<std::string>();
  // Ties an event's field to the series it feeds. The value is kept as JSON and converted in
  // verdict, so a new kind of output needs a row here and a member to hold it.
  const std::pair<const char*, std::map<std::string, std::vector<Change>>*> fields[] = {
      {"glow", &glow_},   {"sound", &sound_}, {"pitch", &pitch_},       {"angle", &angle_},
      {"speed", &speed_}, {"rgb", &rgb_},     {"segments", &segments_}, {"text", &text_}};
  for (const auto& [field, series] : fields)
    if (event.contains(field)) (*series)[part].push_back({ms, event[field]});
}

// Tries the goals in their order and returns at the first that fails, with the reason. If none
// fails, `seen` holds what was observed for each, joined into one text. endMs closes what is still
// going on at the end of the run, for blinks and alone.
GoalVerdict GoalTracker::verdict(double endMs) const {
  std::vector<std::string> seen;
  // How lit a part is over time: an LED's glow, an RGB LED's strongest channel.
  const auto litSeries = [&](const std::string& part) {
    std::vector<std::pair<double, double>> out;
    // An RGB series is used ahead of a glow series. Its strongest channel counts, so {0.2, 0.7, 0}
    // is 0.7. A part that sent no events gives an empty series, which the callers treat as unlit
    // from the start.
    if (const auto rgb = rgb_.find(part); rgb != rgb_.end()) {
      for (const Change& c : rgb->second)
        out.emplace_back(c.ms, std::max({c.value[0].get<double>(), c.value[1].get<double>(),
                                         c.value[2].get<double>()}));
    } else if (const auto glow = glow_.find(part); glow != glow_.end()) {
      for (const Change& c : glow->second) out.emplace_back(c.ms, c.value.get<double>());
    }
    return out;
  };
  // Whether `holds` is true of a numeric series at some moment, or all through [from, to].
  const auto judge = [&](const std::vector<std::pair<double, double>>& series, double start,
                         const Json& goal, auto holds) {
    // Without a stretch one fitting moment is enough, and the state before the first change counts
    // as a moment too.
    if (!goal.contains("from")) {
      if (holds(start)) return true;
      return std::any_of(series.begin(), series.end(),
                         [&](const auto& c) { return holds(c.second); });
    }
    // `value` ends up as the last change at or before `from`, the state in which the stretch
    // begins; later changes up to `to` are tested as they come. With light on at 0 and off at
    // 1200, "lit" holds for 500–1000, as the loop stops before 1200, but not for 500–1500.
    const double from = goal["from"].get<double>(), to = goal["to"].get<double>();
    double value = start;
    for (const auto& [ms, v] : series) {
      if (ms > to) break;
      if (ms <= from)
        value = v;
      else if (!holds(v))
        return false;
    }
    return holds(value);
  };
  const auto stretch = [](const Json& goal) {
    return goal.contains("from") ? " all through " + number(goal["from"].get<double>()) + "–" +
                                       number(goal["to"].get<double>()) + " ms"
                                 : std::string();
  };
  const auto fail = [&](std::string why) { return GoalVerdict{false, std::move(why)}; };
  for (const Json& goal : goals_) {
    const GoalKind* kind = kindOf(goal);
    if (kind == nullptr) continue;
    const std::string key(kind->key);
    const std::string part = kind->names == Names::part ? goal[key].get<std::string>() : "";
    if (key == "lit" || key == "dark" || key == "dims") {
      // The ranges leave gaps and overlap: a glow of 0.3 is neither lit nor dark but dims, and 0.6
      // is both lit and dims.
      const auto holds = [&](double glow) {
        return key == "lit" ? glow >= 0.5 : key == "dark" ? glow < 0.1 : glow > 0.1 && glow < 0.9;
      };
      const std::string words = key == "lit" ? "lit" : key == "dark" ? "dark" : "glowing part-way";
      if (!judge(litSeries(part), 0, goal, holds))
        return fail(part + " was " +
                    (goal.contains("from") ? "not " + words + stretch(goal) : "never " + words));
      seen.push_back(part + " " + words + stretch(goal));
    } else if (key == "blinks") {
      // What the eye sees: the light averaged over the last kVisibleMs, lit past 0.6 and dark
      // below 0.4 again. A board resetting over and over (lit but for dips of no time) looks
      // steadily lit, and flicker faster than that is no blink.
      const auto series = litSeries(part);
      // Entry k of `at` belongs to series[k - 1], since entry 0 is the start of the run with the
      // light off. Lit at 100 and dark at 600 gives at {0, 100, 600} and litUntil {0, 0, 500}.
      std::vector<double> at{0}, litUntil{0};  // change times, and the lit time before each
      bool on = false;
      for (const auto& [ms, glow] : series) {
        litUntil.push_back(litUntil.back() + (on ? ms - at.back() : 0));
        at.push_back(ms);
        on = glow >= 0.5;
      }
      // Milliseconds of light from the start up to t: the sum at the last change, plus the time
      // since then if the light is on. In the example above, t = 300 gives 0 + 200 and t = 700
      // gives 500. t must not be below 0, or no entry would lie before it and the index would
      // wrap.
      const auto litBefore = [&](double t) {
        const auto k = static_cast<std::size_t>(std::upper_bound(at.begin(), at.end(), t) - at.begin()) - 1;
        const bool lit = k > 0 && series[k - 1].second >= 0.5;
        return litUntil[k] + (lit ? t - at[k] : 0);
      };
      int changes = 0;
      bool looksLit = false;
      // Looks every 10 ms, starting at 50 so that the window never reaches back before 0.
      for (double t = kVisibleMs; t <= endMs; t += kVisibleMs / 5) {
        const double share = (litBefore(t) - litBefore(t - kVisibleMs)) / kVisibleMs;
        // The gap between 0.6 and 0.4 keeps a share near one half from switching back and forth:
        // 10 ms on and 10 ms off stays within it and counts no change. A light going on at 100 has
        // a share of 0.8 at 140 and is seen as lit there; going off at 600, it is seen as dark at
        // 640.
        if (looksLit ? share < 0.4 : share > 0.6) {
          looksLit = !looksLit;
          ++changes;
        }
      }
      // Going on and going off count separately, so one full flash is two changes.
      const int times = goal["times"].get<int>();
      if (changes < times)
        return fail(part + " went on or off " + std::to_string(changes) + " times, not " +
                    std::to_string(times));
      seen.push_back(part + " blinking");
    } else if (key == "alone") {
      std::vector<std::string> parts;
      for (const Json& p : goal[key]) parts.push_back(p.get<std::string>());
      // Every moment a light changes, in order; at each, who is lit.
      std::vector<std::tuple<double, std::size_t, double>> changes;
      for (std::size_t i = 0; i < parts.size(); ++i)
        for (const auto& [ms, glow] : litSeries(parts[i])) changes.emplace_back(ms, i, glow);
      // The sort is stable so that changes of one light at the same moment keep their order and
      // the last of them decides.
      std::stable_sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) {
        return std::get<0>(a) < std::get<0>(b);
      });
      std::vector<bool> lit(parts.size(), false), ever(parts.size(), false);
      std::optional<double> togetherSince;
      std::string together;
      for (std::size_t i = 0; i < changes.size();) {
        const double ms = std::get<0>(changes[i]);
        // Tested before the new changes are applied, since the overlap lasted until now. Green on
        // at 1000 with red off at 1010 is an overlap of 10 ms and passes; red off at 1030 makes it
        // 30 and fails, reported at 1000 ms.
        if (togetherSince && ms - *togetherSince >= kTogetherMs)
          return fail(together + " were lit together at " + number(*togetherSince) + " ms");
        // Takes in all changes of the same moment before asking who is lit, so red going off as
        // green comes on is no overlap, whichever is listed first.
        for (; i < changes.size() && std::get<0>(changes[i]) == ms; ++i)
          lit[std::get<1>(changes[i])] = std::get<2>(changes[i]) >= 0.5;
        std::vector<std::string> on;
        for (std::size_t p = 0; p < parts.size(); ++p)
          if (lit[p]) {
            on.push_back(parts[p]);
            ever[p] = true;
          }
        // The start is kept while two or more stay lit, even if the pair changes; `together` names
        // the pair that began it.
        if (on.size() >= 2 && !togetherSince) {
          togetherSince = ms;
          together = on[0] + " and " + on[1];
        } else if (on.size() < 2) {
          togetherSince.reset();
        }
      }
      // An overlap still open after the last change has no later event to end it, so it is
      // measured up to the end of the run.
      if (togetherSince && endMs - *togetherSince >= kTogetherMs)
        return fail(together + " were lit together at " + number(*togetherSince) + " ms");
      // Without this, lights that stay dark would pass, as they are not lit together either.
      for (std::size_t p = 0; p < parts.size(); ++p)
        if (!ever[p]) return fail(parts[p] + " was never lit");
      std::string names;
      for (std::size_t p = 0; p < parts.size(); ++p)
        names += (p == 0 ? "" : p + 1 == parts.size() ? " and " : ", ") + parts[p];
      seen.push_back(names + " each lit, never two at once");
    } else if (key == "angle" || key == "speed") {
      const auto& all = key == "angle" ? angle_ : speed_;
      std::vector<std::pair<double, double>> series;
      if (const auto at = all.find(part); at != all.end())
        for (const Change& c : at->second) series.emplace_back(c.ms, c.value.get<double>());
      // Below, above, or between the two.
      const std::optional<double> under =
          goal.contains("below") ? std::optional(goal["below"].get<double>()) : std::nullopt;
      const std::optional<double> over =
          goal.contains("above") ? std::optional(goal["above"].get<double>()) : std::nullopt;
      // readGoalCheck made sure that at least one bound exists. Both comparisons are strict, so a
      // start equal to a bound does not satisfy the goal; that is how a servo without an angle is
      // kept from meeting it.
      const auto holds = [&](double v) { return (!under || v < *under) && (!over || v > *over); };
      // A servo has no angle before its first pulse; a motor stands still.
      const double start = key == "speed" ? 0.0 : under ? *under : *over;
      const std::string unit = key == "angle" ? "°" : "";
      const std::string words =
          under && over ? "between " + number(*over) + unit + " and " + number(*under) + unit
          : under       ? "below " + number(*under) + unit
                        : "above " + number(*over) + unit;
      if (!judge(series, start, goal, holds))
        return fail(part + (goal.contains("from")
                                ? " was not " + words + stretch(goal)
                                : (key == "angle" ? " never turned " : " never ran ") + words));
      seen.push_back(part + (key == "angle" ? " turned " : " ran ") + words + stretch(goal));
    } else if (key == "notes") {
      std::vector<double> notes;
      if (const auto at = pitch_.find(part); at != pitch_.end())
        for (const Change& c : at->second) {
          const double hz = c.value.get<double>();
          // A pitch of 0 is silence and no note. A pitch within 3 % of one already kept is the
          // same note: after 440, 445 is dropped (5 is less than 13.2) and 466 is counted.
          // Neighbouring semitones are about 6 % apart and so stay distinct.
          if (hz > 0 && std::none_of(notes.begin(), notes.end(),
                                     [&](double n) { return std::abs(n - hz) < 0.03 * n; }))
            notes.push_back(hz);
        }
      const auto wanted = static_cast<std::size_t>(goal["atLeast"].get<int>());
      if (notes.size() < wanted)
        return fail(part + " played " + std::to_string(notes.size()) + " different notes, not " +
                    std::to_string(wanted));
      seen.push_back(part + " played " + std::to_string(notes.size()) + " notes");
    } else if (key == "sounds" || key == "silent") {
      // A sound that is on or off and a pitch in hertz are both turned into 1 and 0, so that judge
      // can treat them like a light.
      std::vector<std::pair<double, double>> series;
      if (const auto at = sound_.find(part); at != sound_.end())
        for (const Change& c : at->second)
          series.emplace_back(c.ms, c.value.get<bool>() ? 1.0 : 0.0);
      if (const auto at = pitch_.find(part); at != pitch_.end())
        for (const Change& c : at->second)
          series.emplace_back(c.ms, c.value.get<double>() > 0 ? 1.0 : 0.0);
      const bool sounds = key == "sounds";
      const auto holds = [&](double v) { return sounds ? v > 0 : v == 0; };
      const std::string words = sounds ? "sounding" : "silent";
      if (!judge(series, 0, goal, holds))
        return fail(part + " was " +
                    (goal.contains("from") ? "not " + words + stretch(goal) : "never " + words));
      seen.push_back(part + " " + words + stretch(goal));
    } else if (key == "colours") {
      std::set<std::array<int, 3>> colours;
      if (const auto at = rgb_.find(part); at != rgb_.end())
        for (const Change& c : at->second) {
          std::array<int, 3> mix{};
          for (std::size_t i = 0; i < 3; ++i)
            mix[i] = static_cast<int>(std::lround(c.value[i].get<double>() * 4));
          // A mix whose channels all round to 0 is the light being off and is not counted as a
          // colour.
          if (mix != std::array<int, 3>{}) colours.insert(mix);
        }
      const auto wanted = static_cast<std::size_t>(goal["atLeast"].get<int>());
      if (colours.size() < wanted)
        return fail(part + " showed " + std::to_string(colours.size()) +
                    " different colours, not " + std::to_string(wanted));
      seen.push_back(part + " showed " + std::to_string(colours.size()) + " colours");
    } else if (key == "digits") {
      std::set<int> digits;
      // Patterns for which digitShown gives no digit, such as a half-drawn one, are passed over.
      // The set counts a digit once however often it returns.
      if (const auto at = segments_.find(part); at != segments_.end())
        for (const Change& c : at->second)
          if (const auto digit = digitShown(c.value.get<std::string>())) digits.insert(*digit);
      const auto wanted = static_cast<std::size_t>(goal["atLeast"].get<int>());
      if (digits.size() < wanted)
        return fail(part + " showed " + std::to_string(digits.size()) + " different digits, not " +
                    std::to_string(wanted));
      seen.push_back(part + " showed " + std::to_string(digits.size()) + " digits");
    } else if (key == "shows") {
      // A text, or a number give or take `within` ("24.71" and "25" both show 25 within 1).
      const bool byNumber = !goal.contains("text");
      const double target = byNumber ? goal["number"].get<double>() : 0;
      const double within = goal.value("within", 0.0);
      // For a text this is what is searched for. For a number it serves the messages alone,
      // rounded to one decimal, while the comparison uses `target` as given.
      const std::string wanted =
          byNumber ? number(target) + (within > 0 ? " (give or take " + number(within) + ")" : "")
                   : goal["text"].get<std::string>();
      // Lines are tested one by one, so a text that runs on from one line of the display to the
      // next is not found.
      const auto holds = [&](const std::string& line) {
        if (!byNumber) return line.find(wanted) != std::string::npos;
        const std::vector<double> numbers = numbersIn(line);
        // The small margin makes up for binary rounding: 25 − 24.7 comes out slightly above 0.3
        // and would otherwise fail a `within` of 0.3. One fitting number in the line is enough.
        return std::any_of(numbers.begin(), numbers.end(),
                           [&](double n) { return std::abs(n - target) <= within + 1e-9; });
      };
      bool shown = false;
      std::string last;  // the last line with something on it, to say what was seen instead
      if (const auto at = text_.find(part); at != text_.end())
        for (const Change& c : at->second)
          for (const Json& line : c.value) {
            if (!line.is_string()) continue;
            const std::string text = line.get<std::string>();
            if (holds(text)) shown = true;
            if (text.find_first_not_of(' ') != std::string::npos) last = text;
          }
      if (!shown) {
        // Cuts the blanks after the text from the message. If no line had anything on it, `last`
        // is empty and this position is not used.
        const auto end = last.find_last_not_of(' ');
        return fail(part + " never showed “" + wanted + "”" +
                    (last.empty() ? "" : "; it showed “" + last.substr(0, end + 1) + "”"));
      }
      seen.push_back(part + " showed “" + wanted + "”");
    } else if (key == "prints") {
      const std::string wanted = goal[key].get<std::string>();
      // The text must lie within a single entry of `printed_`; entries are not joined for the
      // search.
      if (std::none_of(printed_.begin(), printed_.end(), [&](const std::string& line) {
            return line.find(wanted) != std::string::npos;
          }))
        return fail("no printed line held “" + wanted + "”");
      seen.push_back("printed “" + wanted + "”");
    }
  }
  // Reached only when no goal failed, so the text lists what was seen for the goals, in their
  // order.
  std::string why;
  for (const std::string& s : seen) why += (why.empty() ? "" : "; ") + s;
  return {true, why};
}

}  // namespace wirelet::curriculum
