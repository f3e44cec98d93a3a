// A matrix keypad: a key joins its row's wire to its column's wire. The rows listen with their
// pull-ups while one column at a time is pulled low, so a row that reads low has its key pressed
// in that column. The keys' characters are given row by row:
//   char keys[4][4] = {{'1','2','3','A'}, {'4','5','6','B'}, {'7','8','9','C'}, {'*','0','#','D'}};
//   Keypad pad(makeKeymap(keys), rowPins, colPins, 4, 4);
//   char key = pad.getKey();   // NO_KEY unless a key was just pressed
// One key at a time: the first pressed key found, scanning the columns in order.
#pragma once

#include <Arduino.h>

#define makeKeymap(x) ((char*)x)
#define NO_KEY '\0'

enum KeyState { IDLE, PRESSED, HOLD, RELEASED };

class Keypad {
 public:
  Keypad(char* keymap, byte* rowPins, byte* colPins, byte rows, byte cols);

  // The key pressed since the last look, or NO_KEY; looks at the keypad at most once per
  // debounce time.
  char getKey();
  // Waits until a key is pressed; that key.
  char waitForKey();
  // The key's state after the last look: IDLE, PRESSED, HOLD (pressed longer than the hold
  // time), RELEASED.
  KeyState getState() { return state_; }
  // Whether `key` is the key down now (pressed or held).
  bool isPressed(char key) { return key != NO_KEY && key == key_ && (state_ == PRESSED || state_ == HOLD); }
  void setDebounceTime(unsigned int ms) { debounceMs_ = ms < 1 ? 1 : ms; }
  void setHoldTime(unsigned int ms) { holdMs_ = ms; }
  // Called with the key at each change of its state.
  void addEventListener(void (*listener)(char)) { listener_ = listener; }

 private:
  // The key down now, or NO_KEY.
  char scan();
  // Looks once (when the debounce time has passed); true when a key was pressed just now.
  bool update();
  void become(KeyState state);

  char* keymap_;
  byte* rowPins_;
  byte* colPins_;
  byte rows_, cols_;
  unsigned int debounceMs_ = 10;
  unsigned int holdMs_ = 500;
  unsigned long lastLook_ = 0;
  unsigned long pressedAt_ = 0;
  bool looked_ = false;
  char key_ = NO_KEY;
  KeyState state_ = IDLE;
  void (*listener_)(char) = nullptr;
};
