#include "Stepper.h"

namespace {

// The control wires' levels for each of the four phases, one bit per wire (wire 1 highest).
const uint8_t kFourWires[4] = {0b1010, 0b0110, 0b0101, 0b1001};
const uint8_t kTwoWires[4] = {0b01, 0b11, 0b10, 0b00};

}  // namespace

Stepper::Stepper(int stepsPerTurn, int pin1, int pin2)
    : stepsPerTurn_(stepsPerTurn > 0 ? stepsPerTurn : 1), pins_{pin1, pin2, -1, -1}, wires_(2) {
  pinMode(pin1, OUTPUT);
  pinMode(pin2, OUTPUT);
}

Stepper::Stepper(int stepsPerTurn, int pin1, int pin2, int pin3, int pin4)
    : stepsPerTurn_(stepsPerTurn > 0 ? stepsPerTurn : 1), pins_{pin1, pin2, pin3, pin4}, wires_(4) {
  for (int i = 0; i < 4; ++i) pinMode(pins_[i], OUTPUT);
}

void Stepper::setSpeed(long turnsPerMinute) {
  if (turnsPerMinute <= 0) return;
  // One minute, in microseconds, shared out over the steps of as many turns.
  stepMicros_ = 60UL * 1000UL * 1000UL / (unsigned long)stepsPerTurn_ / (unsigned long)turnsPerMinute;
}

void Stepper::step(int steps) {
  const bool forward = steps > 0;
  unsigned int left = forward ? steps : -steps;
  while (left > 0) {
    const unsigned long now = micros();
    const unsigned long waited = now - lastStep_;
    if (waited < stepMicros_) {
      // A long wait in whole milliseconds, the last one to the microsecond.
      const unsigned long wait = stepMicros_ - waited;
      if (wait > 2000)
        delay((wait - 1000) / 1000);
      else
        yield();
      continue;
    }
    lastStep_ = now;
    if (forward)
      position_ = position_ + 1 == stepsPerTurn_ ? 0 : position_ + 1;
    else
      position_ = position_ == 0 ? stepsPerTurn_ - 1 : position_ - 1;
    drive(position_ % 4);
    --left;
  }
}

void Stepper::drive(int phase) {
  const uint8_t levels = wires_ == 4 ? kFourWires[phase] : kTwoWires[phase];
  for (int i = 0; i < wires_; ++i) digitalWrite(pins_[i], (levels >> (wires_ - 1 - i)) & 1 ? HIGH : LOW);
}
