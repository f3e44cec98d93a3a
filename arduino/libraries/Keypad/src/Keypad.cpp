/*
 * Turns a scanned key matrix into key states. getKey() and waitForKey() both run update(), the
 * only place where the state moves on, so a sketch must keep calling one of them for a hold or a
 * release to be noticed.
 */
#include "Keypad.h"

Keypad::Keypad(char* keymap, byte* rowPins, byte* colPins, byte rows, byte cols)
    : keymap_(keymap), rowPins_(rowPins), colPins_(colPins), rows_(rows), cols_(cols) {
  for (byte r = 0; r < rows_; ++r) pinMode(rowPins_[r], INPUT_PULLUP);
  // Columns float until their turn: two keys in one row never short two driven pins.
  for (byte c = 0; c < cols_; ++c) pinMode(colPins_[c], INPUT);
}

char Keypad::scan() {
  char found = NO_KEY;
  for (byte c = 0; c < cols_ && found == NO_KEY; ++c) {
    pinMode(colPins_[c], OUTPUT);
    digitalWrite(colPins_[c], LOW);
    delayMicroseconds(10);  // the wires settle
    for (byte r = 0; r < rows_; ++r)
      if (digitalRead(rowPins_[r]) == LOW) {
        // The map is one flat array: with four columns, row 1 and column 2 give index 6.
        found = keymap_[r * cols_ + c];
        break;
      }
    pinMode(colPins_[c], INPUT);
  }
  return found;
}

void Keypad::become(KeyState state) {
  state_ = state;
  if (listener_ != nullptr) listener_(key_);
}

bool Keypad::update() {
  const unsigned long now = millis();
  // Unsigned subtraction stays right when millis() wraps; looked_ lets the very first look
  // through.
  if (looked_ && now - lastLook_ < debounceMs_) return false;
  looked_ = true;
  lastLook_ = now;
  const char down = scan();
  switch (state_) {
    case IDLE:
      if (down == NO_KEY) return false;
      key_ = down;
      pressedAt_ = now;
      become(PRESSED);
      return true;
    case PRESSED:
      // Another key found counts as a release too; it is reported only after RELEASED and IDLE
      // have passed.
      if (down != key_) {
        become(RELEASED);
      } else if (now - pressedAt_ >= holdMs_) {
        become(HOLD);
      }
      return false;
    case HOLD:
      if (down != key_) become(RELEASED);
      return false;
    case RELEASED:
      // The listener is called with key_, so the key is cleared only afterwards.
      become(IDLE);
      key_ = NO_KEY;
      return false;
  }
  return false;
}

char Keypad::getKey() { return update() ? key_ : NO_KEY; }

char Keypad::waitForKey() {
  for (;;) {
    const char key = getKey();
    if (key != NO_KEY) return key;
    yield();
  }
}
