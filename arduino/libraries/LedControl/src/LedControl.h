// MAX7219 (and MAX7221) LED drivers chained on three pins. Each chip takes 16-bit words, most
// significant bit first, clocked in on the clock's rising edge and taken when LOAD (CS) rises:
// bits 11–8 name a register, bits 7–0 its value. A word for the chip `addr` places in the chain
// travels with a no-op word for every other chip.
//   LedControl lc(12, 11, 10, 1);   // DIN, CLK, CS, chips
//   lc.shutdown(0, false);          // chips start asleep
//   lc.setIntensity(0, 8);          // 0 … 15
//   lc.setRow(0, 2, B01100110);     // row 2, the leftmost column in the highest bit
#pragma once

#include <Arduino.h>

class LedControl {
 public:
  LedControl(int dataPin, int clkPin, int csPin, int numDevices = 1);

  int getDeviceCount() { return devices_; }
  // Asleep (true: the display dark, what it shows kept) or awake.
  void shutdown(int addr, bool status);
  // How many digits (rows) the chip scans, 0 … 7 meaning 1 … 8.
  void setScanLimit(int addr, int limit);
  // Brightness, 0 … 15.
  void setIntensity(int addr, int intensity);
  void clearDisplay(int addr);
  // One LED of the matrix: row 0 … 7, column 0 … 7.
  void setLed(int addr, int row, int col, boolean state);
  // A whole row; the highest bit is column 0.
  void setRow(int addr, int row, byte value);
  // A whole column; the highest bit is row 0.
  void setColumn(int addr, int col, byte value);
  // A hexadecimal digit 0 … 15 on a 7-segment digit 0 … 7, with its dot or not.
  void setDigit(int addr, int digit, byte value, boolean dp);
  // A character: 0–9, A–F (either case), H, L, P, '-', '_', '.', ' '; others show blank.
  void setChar(int addr, int digit, char value, boolean dp);

 private:
  void send(int addr, byte reg, byte value);
  bool valid(int addr) const { return addr >= 0 && addr < devices_; }

  int data_, clk_, cs_, devices_;
  byte rows_[8 * 8];  // what each chip's digit registers hold, for setLed and setColumn
};
