// A stepper motor on two or four control wires, stepped at a set speed. With four wires each
// step drives the pins through the phases
//   1 0 1 0,  0 1 1 0,  0 1 0 1,  1 0 0 1
// (forward; backward runs them the other way), with two wires through their middle columns
//   0 1,  1 1,  1 0,  0 0.
// step() blocks until every step is made; the speed is in turns per minute.
#pragma once

#include <Arduino.h>

class Stepper {
 public:
  Stepper(int stepsPerTurn, int pin1, int pin2);
  Stepper(int stepsPerTurn, int pin1, int pin2, int pin3, int pin4);

  // Turns per minute; 0 or less leaves the speed as it was.
  void setSpeed(long turnsPerMinute);
  // Moves `steps` steps (negative: backward), waiting between them as the speed says.
  void step(int steps);
  int version() { return 5; }

 private:
  void drive(int phase);

  int stepsPerTurn_;
  int pins_[4];
  int wires_;
  int position_ = 0;             // the step within the turn, 0 … stepsPerTurn - 1
  unsigned long stepMicros_ = 0;  // between two steps
  unsigned long lastStep_ = 0;
};
