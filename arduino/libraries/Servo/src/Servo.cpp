#include "Servo.h"

#include <avr/interrupt.h>
#include <util/atomic.h>

// One timer sends every servo's pulse in turn: the compare interrupt raises a servo's pin and
// sets the next compare to the end of its pulse, where it lowers the pin and raises the next
// one. After the last, it waits for the round's 20 ms to be up and starts again from a zeroed
// counter. The timer counts at F_CPU / 8 (two ticks a microsecond at 16 MHz), so a pulse is
// timed to half a microsecond.
#if defined(TCCR5A)
#define SERVO_TCCRA TCCR5A
#define SERVO_TCCRB TCCR5B
#define SERVO_TCNT TCNT5
#define SERVO_OCR OCR5A
#define SERVO_TIMSK TIMSK5
#define SERVO_TIFR TIFR5
#define SERVO_OCIE OCIE5A
#define SERVO_OCF OCF5A
#define SERVO_CS CS51
#define SERVO_VECT TIMER5_COMPA_vect
#elif defined(TCCR1A) && defined(TIMSK1)
#define SERVO_TCCRA TCCR1A
#define SERVO_TCCRB TCCR1B
#define SERVO_TCNT TCNT1
#define SERVO_OCR OCR1A
#define SERVO_TIMSK TIMSK1
#define SERVO_TIFR TIFR1
#define SERVO_OCIE OCIE1A
#define SERVO_OCF OCF1A
#define SERVO_CS CS11
#define SERVO_VECT TIMER1_COMPA_vect
#else
#error "Servo: this board has no 16-bit timer the library knows"
#endif

namespace {

struct Channel {
  volatile uint8_t* port;
  uint8_t mask;
  uint16_t ticks;  // the pulse width
  bool attached;
};

Channel channels[MAX_SERVOS];
volatile int8_t current = -1;  // the channel whose pulse is on; -1 while waiting for the round

uint16_t toTicks(long us) { return (uint16_t)(us * clockCyclesPerMicrosecond() / 8); }

// A pulse runs about 66 cycles longer than its compare: from raising the pin to reading the
// counter, and from the match through the interrupt's entry to lowering the pin. Taken off.
const uint16_t kTrimTicks = 8;

bool anyAttached() {
  for (uint8_t i = 0; i < MAX_SERVOS; ++i)
    if (channels[i].attached) return true;
  return false;
}

void startTimer() {
  current = -1;
  SERVO_TCCRA = 0;  // normal counting, the pins' own outputs untouched
  SERVO_TCCRB = _BV(SERVO_CS);
  SERVO_TCNT = 0;
  SERVO_OCR = toTicks(100);  // the first round starts at once
  SERVO_TIFR = _BV(SERVO_OCF);
  SERVO_TIMSK |= _BV(SERVO_OCIE);
}

void stopTimer() { SERVO_TIMSK &= ~_BV(SERVO_OCIE); }

}  // namespace

ISR(SERVO_VECT) {
  int8_t c = current;
  if (c < 0) {
    SERVO_TCNT = 0;
  } else if (channels[c].attached) {
    *channels[c].port &= ~channels[c].mask;
  }
  for (++c; c < MAX_SERVOS && !channels[c].attached; ++c) {
  }
  if (c < MAX_SERVOS) {
    *channels[c].port |= channels[c].mask;
    SERVO_OCR = SERVO_TCNT + channels[c].ticks - kTrimTicks;
    current = c;
    return;
  }
  current = -1;
  const uint16_t round = toTicks(REFRESH_INTERVAL);
  const uint16_t now = SERVO_TCNT;
  SERVO_OCR = now + 8 < round ? round : now + 8;
}

Servo::Servo()
    : channel_(INVALID_SERVO), min_(MIN_PULSE_WIDTH), max_(MAX_PULSE_WIDTH),
      micros_(DEFAULT_PULSE_WIDTH) {}

uint8_t Servo::attach(int pin) { return attach(pin, MIN_PULSE_WIDTH, MAX_PULSE_WIDTH); }

uint8_t Servo::attach(int pin, int min, int max) {
  if (attached()) detach();
  uint8_t free = 0;
  while (free < MAX_SERVOS && channels[free].attached) ++free;
  if (free == MAX_SERVOS || digitalPinToPort(pin) == NOT_A_PIN) return INVALID_SERVO;
  if (min < max && min > 0) {
    min_ = min;
    max_ = max;
  } else {
    min_ = MIN_PULSE_WIDTH;
    max_ = MAX_PULSE_WIDTH;
  }
  micros_ = constrain(micros_, min_, max_);
  pinMode(pin, OUTPUT);
  digitalWrite(pin, LOW);
  ATOMIC_BLOCK(ATOMIC_RESTORESTATE) {
    Channel& channel = channels[free];
    channel.port = portOutputRegister(digitalPinToPort(pin));
    channel.mask = digitalPinToBitMask(pin);
    channel.ticks = toTicks(micros_);
    const bool first = !anyAttached();
    channel.attached = true;
    if (first) startTimer();
  }
  channel_ = free;
  return channel_;
}

void Servo::detach() {
  if (!attached()) return;
  ATOMIC_BLOCK(ATOMIC_RESTORESTATE) {
    Channel& channel = channels[channel_];
    channel.attached = false;
    *channel.port &= ~channel.mask;
    if (current == (int8_t)channel_) {
      // Its pulse was on: the round goes on from here with the next one.
      SERVO_OCR = SERVO_TCNT + 8;
    }
    if (!anyAttached()) stopTimer();
  }
  channel_ = INVALID_SERVO;
}

void Servo::write(int value) {
  if (value < MIN_PULSE_WIDTH) {
    value = constrain(value, 0, 180);
    value = min_ + (int)(((long)(max_ - min_) * value + 90) / 180);
  }
  writeMicroseconds(value);
}

void Servo::writeMicroseconds(int value) {
  micros_ = constrain(value, min_, max_);
  if (!attached()) return;
  const uint16_t ticks = toTicks(micros_);
  ATOMIC_BLOCK(ATOMIC_RESTORESTATE) { channels[channel_].ticks = ticks; }
}

int Servo::read() {
  return (int)(((long)(micros_ - min_) * 180 + (max_ - min_) / 2) / (max_ - min_));
}

int Servo::readMicroseconds() { return micros_; }

bool Servo::attached() { return channel_ != INVALID_SERVO; }
