#pragma once

// A lesson's goal as the virtual board can tell it: what the circuit's parts must have done while
// the sketch ran, judged from the lines `wirelet simulate --circuit` prints ({"ms", "part",
// "glow"}, … {"ms", "serial"}), with the inputs the check gives the parts on the way.
//
// A check is a JSON object: {"seconds": 6, "inputs": [...], "goal": [...]}, every goal of the
// list to be met. Goals (a part by its id; "from"/"to" in ms make one hold all through that
// stretch instead of at some moment):
//   {"lit": "led1"}  {"dark": "led1"}     an LED (or an RGB LED) lit, or dark
//   {"blinks": "led1", "times": 4}        lit and dark in turn, that many changes at least, as
//                                         the eye sees them (the light averaged over 50 ms)
//   {"dims": "led1"}                      glowing part-way (neither off nor full)
//   {"alone": ["led1", "led2", "led3"]}   each lit at some time, never two at once
//   {"angle": "servo1", "below": 20}      a servo's angle (or "above")
//   {"speed": "m1", "above": 0.6}         a motor's speed, 0–1 (or "below", or both: between)
//   {"notes": "pz1", "atLeast": 3}        a piezo playing that many different notes
//   {"sounds": "bz1"}                     a buzzer or piezo sounding
//   {"silent": "bz1"}                     a buzzer or piezo not sounding
//   {"colours": "rgb1", "atLeast": 3}     an RGB LED showing that many different colours
//   {"digits": "seg1", "atLeast": 2}      a 7-segment digit showing that many different digits
//   {"shows": "lcd1", "text": "Hello"}    a display showing the text on a line
//   {"shows": "lcd1", "number": 25, "within": 1}
//                                         … or a number on a line, give or take `within`
//   {"prints": "25"}                      the sketch printing a line that holds the text
// Inputs: {"hold": "btn1", "from": 1000, "to": 2000} (a button, switch or motion), and
// {"set": "temp1", "value": "25"} (as `wirelet simulate --set` takes it; "at": ms to set it later).

#include <expected>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "curriculum/circuit.h"

namespace wirelet::curriculum {

struct GoalInput {
  std::string part;
  std::string set;          // the value to set; "" for a hold
  double from = 0, to = 0;  // a hold's stretch; a set's moment is `from`
};

struct GoalCheck {
  double seconds = 5;
  std::vector<GoalInput> inputs;
  Json goals;  // the list, each checked against `circuit` when read
};

// The check in `check`, its parts looked up in `circuit`, or what is wrong with it.
std::expected<GoalCheck, std::string> readGoalCheck(const Json& check, const Circuit& circuit);

struct GoalVerdict {
  bool met = false;
  std::string why;  // what was seen, or the first goal that was not
};

// Follows what the parts did and judges the goals at the end of the run.
class GoalTracker {
 public:
  explicit GoalTracker(Json goals) : goals_(std::move(goals)) {}
  // One line of `wirelet simulate --circuit`.
  void add(const Json& event);
  // The verdict after a run of `endMs`.
  GoalVerdict verdict(double endMs) const;

 private:
  struct Change {
    double ms;
    Json value;
  };
  Json goals_;
  std::map<std::string, std::vector<Change>> glow_, sound_, pitch_, angle_, speed_, rgb_, segments_,
      text_;
  std::vector<std::string> printed_;
};

}  // namespace wirelet::curriculum
