/*
 * Drives a chain of MAX7219 chips by shifting register writes out on three pins. The public
 * setters silently ignore arguments out of range and reach the chips through send(). Nothing is
 * read back, so the drawing calls also record each row in rows_, which lets setLed() change one
 * bit and resend the whole row.
 */
#include "LedControl.h"

namespace {

// The chip's registers (MAX7219 datasheet, register address map).
const byte kNoOp = 0x00;
const byte kDigit0 = 0x01;
const byte kDecodeMode = 0x09;
const byte kIntensity = 0x0A;
const byte kScanLimit = 0x0B;
const byte kShutdown = 0x0C;
const byte kDisplayTest = 0x0F;

// Segments without decoding: bit 7 DP, then A, B, C, D, E, F, G down to bit 0.
byte segmentsOf(char c) {
  // B and D get their lower-case shapes, since as capitals they would look like 8 and 0.
  switch (c) {
    case '0': return 0b01111110;
    case '1': return 0b00110000;
    case '2': return 0b01101101;
    case '3': return 0b01111001;
    case '4': return 0b00110011;
    case '5': return 0b01011011;
    case '6': return 0b01011111;
    case '7': return 0b01110000;
    case '8': return 0b01111111;
    case '9': return 0b01111011;
    case 'A': case 'a': return 0b01110111;
    case 'B': case 'b': return 0b00011111;
    case 'C': case 'c': return 0b01001110;
    case 'D': case 'd': return 0b00111101;
    case 'E': case 'e': return 0b01001111;
    case 'F': case 'f': return 0b01000111;
    case 'H': case 'h': return 0b00110111;
    case 'L': case 'l': return 0b00001110;
    case 'P': case 'p': return 0b01100111;
    case '-': return 0b00000001;
    case '_': return 0b00001000;
    case '.': return 0b10000000;
    // A space ends up here as well: no segment lit.
    default: return 0;
  }
}

}  // namespace

// The chip count is held to 1 to 8, because rows_ has room for eight chips of eight rows.
LedControl::LedControl(int dataPin, int clkPin, int csPin, int numDevices)
    : data_(dataPin), clk_(clkPin), cs_(csPin), devices_(numDevices < 1 ? 1 : numDevices > 8 ? 8 : numDevices) {
  pinMode(data_, OUTPUT);
  pinMode(clk_, OUTPUT);
  pinMode(cs_, OUTPUT);
  // CS rests high, so that each send() can pull it low and end with the rising edge that loads the
  // words.
  digitalWrite(cs_, HIGH);
  for (int i = 0; i < 64; ++i) rows_[i] = 0;
  for (int addr = 0; addr < devices_; ++addr) {
    send(addr, kDisplayTest, 0);
    setScanLimit(addr, 7);
    send(addr, kDecodeMode, 0);  // every digit register is raw segments (or a matrix row)
    clearDisplay(addr);
    shutdown(addr, true);
  }
}

// With three chips and addr 1, the loop shifts out a no-op, the real word and another no-op;
// raising CS then makes all three take their words together.
void LedControl::send(int addr, byte reg, byte value) {
  digitalWrite(cs_, LOW);
  // The farthest chip's word goes first: each word pushes the ones before it along the chain.
  for (int chip = devices_ - 1; chip >= 0; --chip) {
    shiftOut(data_, clk_, MSBFIRST, chip == addr ? reg : kNoOp);
    shiftOut(data_, clk_, MSBFIRST, chip == addr ? value : 0);
  }
  digitalWrite(cs_, HIGH);
}

void LedControl::shutdown(int addr, bool status) {
  // The register works the other way round from `status`: 0 sleeps, 1 runs.
  if (valid(addr)) send(addr, kShutdown, status ? 0 : 1);
}

void LedControl::setScanLimit(int addr, int limit) {
  if (valid(addr) && limit >= 0 && limit < 8) send(addr, kScanLimit, limit);
}

void LedControl::setIntensity(int addr, int intensity) {
  if (valid(addr) && intensity >= 0 && intensity < 16) send(addr, kIntensity, intensity);
}

void LedControl::clearDisplay(int addr) {
  if (!valid(addr)) return;
  for (int row = 0; row < 8; ++row) {
    rows_[addr * 8 + row] = 0;
    // The digit registers are consecutive, so rows 0 to 7 map to 0x01 to 0x08.
    send(addr, kDigit0 + row, 0);
  }
}

void LedControl::setLed(int addr, int row, int col, boolean state) {
  if (!valid(addr) || row < 0 || row > 7 || col < 0 || col > 7) return;
  byte& bits = rows_[addr * 8 + row];
  // Column 0 is the top bit: column 2 gives 0x20.
  const byte mask = 0x80 >> col;
  bits = state ? (bits | mask) : (bits & ~mask);
  send(addr, kDigit0 + row, bits);
}

void LedControl::setRow(int addr, int row, byte value) {
  if (!valid(addr) || row < 0 || row > 7) return;
  rows_[addr * 8 + row] = value;
  send(addr, kDigit0 + row, value);
}

void LedControl::setColumn(int addr, int col, byte value) {
  if (!valid(addr) || col < 0 || col > 7) return;
  // A chip register holds a row, so one column takes eight sends; 0b10000001 lights rows 0 and 7.
  for (int row = 0; row < 8; ++row) setLed(addr, row, col, (value >> (7 - row)) & 1);
}

void LedControl::setDigit(int addr, int digit, byte value, boolean dp) {
  // Larger values would index past the sixteen digits.
  if (value > 15) return;
  setChar(addr, digit, "0123456789ABCDEF"[value], dp);
}

void LedControl::setChar(int addr, int digit, char value, boolean dp) {
  if (!valid(addr) || digit < 0 || digit > 7) return;
  byte segments = segmentsOf(value);
  // The dot is only ever added, so '.' stays lit even with `dp` false.
  if (dp) segments |= 0x80;
  rows_[addr * 8 + digit] = segments;
  send(addr, kDigit0 + digit, segments);
}
