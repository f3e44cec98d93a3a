// Text on a character display driven by an HD44780 controller (the common 16×2 and 20×4
// displays), through its 4-bit or 8-bit parallel interface. R/W may be given, or wired to ground;
// the library never reads the display, it waits each instruction's documented execution time.
#pragma once

#include <Arduino.h>
#include <Print.h>

// The controller's instructions and their flags, as its datasheet names them.
#define LCD_CLEARDISPLAY 0x01
#define LCD_RETURNHOME 0x02
#define LCD_ENTRYMODESET 0x04
#define LCD_DISPLAYCONTROL 0x08
#define LCD_CURSORSHIFT 0x10
#define LCD_FUNCTIONSET 0x20
#define LCD_SETCGRAMADDR 0x40
#define LCD_SETDDRAMADDR 0x80

#define LCD_ENTRYRIGHT 0x00
#define LCD_ENTRYLEFT 0x02
#define LCD_ENTRYSHIFTINCREMENT 0x01
#define LCD_ENTRYSHIFTDECREMENT 0x00

#define LCD_DISPLAYON 0x04
#define LCD_DISPLAYOFF 0x00
#define LCD_CURSORON 0x02
#define LCD_CURSOROFF 0x00
#define LCD_BLINKON 0x01
#define LCD_BLINKOFF 0x00

#define LCD_DISPLAYMOVE 0x08
#define LCD_CURSORMOVE 0x00
#define LCD_MOVERIGHT 0x04
#define LCD_MOVELEFT 0x00

#define LCD_8BITMODE 0x10
#define LCD_4BITMODE 0x00
#define LCD_2LINE 0x08
#define LCD_1LINE 0x00
#define LCD_5x10DOTS 0x04
#define LCD_5x8DOTS 0x00

class LiquidCrystal : public Print {
 public:
  // 8-bit interface, with and without R/W.
  LiquidCrystal(uint8_t rs, uint8_t enable, uint8_t d0, uint8_t d1, uint8_t d2, uint8_t d3,
                uint8_t d4, uint8_t d5, uint8_t d6, uint8_t d7);
  LiquidCrystal(uint8_t rs, uint8_t rw, uint8_t enable, uint8_t d0, uint8_t d1, uint8_t d2,
                uint8_t d3, uint8_t d4, uint8_t d5, uint8_t d6, uint8_t d7);
  // 4-bit interface (the display's D4–D7), with and without R/W.
  LiquidCrystal(uint8_t rs, uint8_t rw, uint8_t enable, uint8_t d4, uint8_t d5, uint8_t d6,
                uint8_t d7);
  LiquidCrystal(uint8_t rs, uint8_t enable, uint8_t d4, uint8_t d5, uint8_t d6, uint8_t d7);

  // Starts the display: `cols` × `rows` characters, 5×8 dots (LCD_5x10DOTS for a one-line
  // display with taller characters). Cleared, cursor home, text left to right.
  void begin(uint8_t cols, uint8_t rows, uint8_t charsize = LCD_5x8DOTS);

  void clear();
  void home();
  void setCursor(uint8_t col, uint8_t row);

  void noDisplay();
  void display();
  void noCursor();
  void cursor();
  void noBlink();
  void blink();
  void scrollDisplayLeft();
  void scrollDisplayRight();
  void leftToRight();
  void rightToLeft();
  void autoscroll();
  void noAutoscroll();

  // Character `location` (0–7) drawn from `charmap`: eight rows of five dots, top first. May
  // come before begin(), which then sends it. The cursor goes to the first place.
  void createChar(uint8_t location, uint8_t charmap[]);

  virtual size_t write(uint8_t value);
  void command(uint8_t value);
  using Print::write;

 private:
  void init(bool fourBits, uint8_t rs, uint8_t rw, uint8_t enable, const uint8_t* data);
  void send(uint8_t value, uint8_t mode);
  void writeBits(uint8_t value, uint8_t count);
  void pulseEnable();
  void setControl(uint8_t flag, bool on);
  void setMode(uint8_t flag, bool on);

  uint8_t rs_, rw_, enable_;
  uint8_t data_[8];
  bool fourBits_;
  uint8_t function_;
  uint8_t control_;
  uint8_t mode_;
  uint8_t rows_;
  uint8_t rowStart_[4];
  bool begun_;
  uint8_t pendingChars_;  // a bit for each character made before begin()
  uint8_t charmaps_[8][8];
  void sendChar(uint8_t location, const uint8_t* charmap);
};
