#include "LiquidCrystal.h"

// Timings from the HD44780U datasheet: more than 40 ms after power-up before the first
// instruction; an enable pulse of at least 450 ns; 37 µs for most instructions, 1.52 ms for
// clearing and returning home. Initialisation by instruction (the datasheet's figures 23 and 24):
// "8-bit" three times, waiting 4.1 ms, then 100 µs, then switching to the wanted width.

namespace {
const uint8_t kNoPin = 255;
}

LiquidCrystal::LiquidCrystal(uint8_t rs, uint8_t enable, uint8_t d0, uint8_t d1, uint8_t d2,
                             uint8_t d3, uint8_t d4, uint8_t d5, uint8_t d6, uint8_t d7) {
  const uint8_t data[8] = {d0, d1, d2, d3, d4, d5, d6, d7};
  init(false, rs, kNoPin, enable, data);
}

LiquidCrystal::LiquidCrystal(uint8_t rs, uint8_t rw, uint8_t enable, uint8_t d0, uint8_t d1,
                             uint8_t d2, uint8_t d3, uint8_t d4, uint8_t d5, uint8_t d6,
                             uint8_t d7) {
  const uint8_t data[8] = {d0, d1, d2, d3, d4, d5, d6, d7};
  init(false, rs, rw, enable, data);
}

LiquidCrystal::LiquidCrystal(uint8_t rs, uint8_t rw, uint8_t enable, uint8_t d4, uint8_t d5,
                             uint8_t d6, uint8_t d7) {
  const uint8_t data[8] = {d4, d5, d6, d7, kNoPin, kNoPin, kNoPin, kNoPin};
  init(true, rs, rw, enable, data);
}

LiquidCrystal::LiquidCrystal(uint8_t rs, uint8_t enable, uint8_t d4, uint8_t d5, uint8_t d6,
                             uint8_t d7) {
  const uint8_t data[8] = {d4, d5, d6, d7, kNoPin, kNoPin, kNoPin, kNoPin};
  init(true, rs, kNoPin, enable, data);
}

void LiquidCrystal::init(bool fourBits, uint8_t rs, uint8_t rw, uint8_t enable,
                         const uint8_t* data) {
  rs_ = rs;
  rw_ = rw;
  enable_ = enable;
  for (uint8_t i = 0; i < 8; ++i) data_[i] = data[i];
  fourBits_ = fourBits;
  function_ = (fourBits ? LCD_4BITMODE : LCD_8BITMODE) | LCD_1LINE | LCD_5x8DOTS;
  control_ = LCD_DISPLAYON | LCD_CURSOROFF | LCD_BLINKOFF;
  mode_ = LCD_ENTRYLEFT | LCD_ENTRYSHIFTDECREMENT;
  rows_ = 1;
  begun_ = false;
  pendingChars_ = 0;
  // Pins are set up in begin(): a constructor runs before the board itself is started.
}

void LiquidCrystal::begin(uint8_t cols, uint8_t rows, uint8_t charsize) {
  rows_ = rows < 1 ? 1 : rows > 4 ? 4 : rows;
  function_ = (fourBits_ ? LCD_4BITMODE : LCD_8BITMODE) | (rows_ > 1 ? LCD_2LINE : LCD_1LINE);
  // Taller characters only exist on one-line displays.
  if (charsize != LCD_5x8DOTS && rows_ == 1) function_ |= LCD_5x10DOTS;
  // Lines 3 and 4 of a four-line display continue lines 1 and 2 in the controller's memory.
  rowStart_[0] = 0x00;
  rowStart_[1] = 0x40;
  rowStart_[2] = cols;
  rowStart_[3] = 0x40 + cols;

  pinMode(rs_, OUTPUT);
  if (rw_ != kNoPin) pinMode(rw_, OUTPUT);
  pinMode(enable_, OUTPUT);
  for (uint8_t i = 0; i < (fourBits_ ? 4 : 8); ++i) pinMode(data_[i], OUTPUT);

  delay(50);
  digitalWrite(rs_, LOW);
  digitalWrite(enable_, LOW);
  if (rw_ != kNoPin) digitalWrite(rw_, LOW);

  if (fourBits_) {
    // The display starts in 8-bit mode and sees only the upper half of each write here.
    writeBits(0x03, 4);
    delayMicroseconds(4500);
    writeBits(0x03, 4);
    delayMicroseconds(150);
    writeBits(0x03, 4);
    delayMicroseconds(150);
    writeBits(0x02, 4);
    delayMicroseconds(150);
  } else {
    command(LCD_FUNCTIONSET | function_);
    delayMicroseconds(4500);
    command(LCD_FUNCTIONSET | function_);
    delayMicroseconds(150);
    command(LCD_FUNCTIONSET | function_);
  }
  command(LCD_FUNCTIONSET | function_);
  display();
  clear();
  command(LCD_ENTRYMODESET | mode_);
  begun_ = true;
  for (uint8_t i = 0; i < 8; ++i)
    if (pendingChars_ & (1 << i)) sendChar(i, charmaps_[i]);
  pendingChars_ = 0;
}

void LiquidCrystal::clear() {
  command(LCD_CLEARDISPLAY);
  delayMicroseconds(2000);
}

void LiquidCrystal::home() {
  command(LCD_RETURNHOME);
  delayMicroseconds(2000);
}

void LiquidCrystal::setCursor(uint8_t col, uint8_t row) {
  if (row >= rows_) row = rows_ - 1;
  command(LCD_SETDDRAMADDR | (col + rowStart_[row]));
}

// Display on/off, cursor and blink share one instruction; so do the entry direction and
// autoscroll: each call sets or clears its flag and sends the instruction with all of them.
void LiquidCrystal::setControl(uint8_t flag, bool on) {
  control_ = on ? (control_ | flag) : (control_ & ~flag);
  command(LCD_DISPLAYCONTROL | control_);
}
void LiquidCrystal::setMode(uint8_t flag, bool on) {
  mode_ = on ? (mode_ | flag) : (mode_ & ~flag);
  command(LCD_ENTRYMODESET | mode_);
}

void LiquidCrystal::noDisplay() { setControl(LCD_DISPLAYON, false); }
void LiquidCrystal::display() { setControl(LCD_DISPLAYON, true); }
void LiquidCrystal::noCursor() { setControl(LCD_CURSORON, false); }
void LiquidCrystal::cursor() { setControl(LCD_CURSORON, true); }
void LiquidCrystal::noBlink() { setControl(LCD_BLINKON, false); }
void LiquidCrystal::blink() { setControl(LCD_BLINKON, true); }

void LiquidCrystal::scrollDisplayLeft() { command(LCD_CURSORSHIFT | LCD_DISPLAYMOVE | LCD_MOVELEFT); }
void LiquidCrystal::scrollDisplayRight() { command(LCD_CURSORSHIFT | LCD_DISPLAYMOVE | LCD_MOVERIGHT); }

void LiquidCrystal::leftToRight() { setMode(LCD_ENTRYLEFT, true); }
void LiquidCrystal::rightToLeft() { setMode(LCD_ENTRYLEFT, false); }
void LiquidCrystal::autoscroll() { setMode(LCD_ENTRYSHIFTINCREMENT, true); }
void LiquidCrystal::noAutoscroll() { setMode(LCD_ENTRYSHIFTINCREMENT, false); }

void LiquidCrystal::createChar(uint8_t location, uint8_t charmap[]) {
  location &= 0x07;
  if (!begun_) {
    for (uint8_t i = 0; i < 8; ++i) charmaps_[location][i] = charmap[i];
    pendingChars_ |= 1 << location;
    return;
  }
  sendChar(location, charmap);
}

void LiquidCrystal::sendChar(uint8_t location, const uint8_t* charmap) {
  command(LCD_SETCGRAMADDR | (location << 3));
  for (uint8_t i = 0; i < 8; ++i) write(charmap[i]);
  // Back to the text, or the next characters would go into the drawing memory too.
  command(LCD_SETDDRAMADDR);
}

size_t LiquidCrystal::write(uint8_t value) {
  send(value, HIGH);
  return 1;
}

void LiquidCrystal::command(uint8_t value) { send(value, LOW); }

void LiquidCrystal::send(uint8_t value, uint8_t mode) {
  digitalWrite(rs_, mode);
  if (rw_ != kNoPin) digitalWrite(rw_, LOW);
  if (fourBits_) {
    writeBits(value >> 4, 4);
    writeBits(value, 4);
  } else {
    writeBits(value, 8);
  }
}

void LiquidCrystal::writeBits(uint8_t value, uint8_t count) {
  for (uint8_t i = 0; i < count; ++i) digitalWrite(data_[i], (value >> i) & 0x01);
  pulseEnable();
}

void LiquidCrystal::pulseEnable() {
  digitalWrite(enable_, LOW);
  delayMicroseconds(1);
  digitalWrite(enable_, HIGH);
  delayMicroseconds(1);
  digitalWrite(enable_, LOW);
  delayMicroseconds(50);  // the instruction runs: 37 µs
}
