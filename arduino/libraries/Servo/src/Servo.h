// Hobby servos on any digital pin: each attached servo gets a pulse every 20 ms whose width sets
// its angle (544 µs for 0°, 2400 µs for 180° unless attach() is given other limits). The pulses
// are timed by one 16-bit timer: Timer 5 on the Mega (its PWM pins 44–46 are taken while a servo
// is attached), Timer 1 on other AVR boards (pins 9 and 10 there).
#pragma once

#include <Arduino.h>

#define MIN_PULSE_WIDTH 544       // µs, the shortest pulse: 0°
#define MAX_PULSE_WIDTH 2400      // µs, the longest: 180°
#define DEFAULT_PULSE_WIDTH 1500  // µs, what a servo gets when attached: the middle
#define REFRESH_INTERVAL 20000    // µs between the starts of two rounds of pulses
#define MAX_SERVOS 12
#define INVALID_SERVO 255

class Servo {
 public:
  Servo();
  // Starts sending pulses on `pin`; the channel used, or INVALID_SERVO when all are taken.
  uint8_t attach(int pin);
  // The same, with the pulse widths (µs) that stand for 0° and 180°.
  uint8_t attach(int pin, int min, int max);
  // Stops the pulses; the pin stays low.
  void detach();
  // An angle (0–180); a value of MIN_PULSE_WIDTH or more is taken as a pulse width in µs.
  void write(int value);
  void writeMicroseconds(int value);
  int read();              // the angle last written, 0–180
  int readMicroseconds();  // the pulse width now sent, µs
  bool attached();

 private:
  uint8_t channel_;  // INVALID_SERVO while detached
  int min_;
  int max_;
  int micros_;  // the pulse width written last
};
