#include "curriculum/boards.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "curriculum/pinout.h"

using namespace wirelet::curriculum;

// What the rest of the app takes on trust about every board of the catalogue.
TEST(Boards, EveryBoardIsWholeAndItsRolesCanDoTheirJob) {
  const auto list = boards();
  ASSERT_GE(list.size(), 3u);
  EXPECT_EQ(list.front().id, "mega");  // the default, as stores written before other boards hold
  for (const Board& board : list) {
    SCOPED_TRACE(board.id);
    const struct {
      const char* role;
      std::uint16_t can;
    } roles[] = {{"LED", kOut}, {"DOUT", kOut}, {"DIN", kIn}, {"PWM", kPwm}, {"ADC", kAnalog},
                 {"VCC", kPower}, {"GND", kGround}};
    for (const auto& r : roles) {
      const BoardPin* pin = resolvePin(board, r.role);
      ASSERT_NE(pin, nullptr) << r.role;
      EXPECT_EQ(pin->can & r.can, r.can) << r.role << " is " << pin->name;
    }
    EXPECT_EQ(resolvePin(board, "LED")->name, board.ledPin);
    EXPECT_NE(findPin(board, board.vcc), nullptr);
    // Every pin sits inside a header the drawing knows.
    for (const BoardPin& pin : pinsOf(board)) {
      const auto header = std::find_if(board.headers.begin(), board.headers.end(),
                                       [&](const BoardHeader& h) { return h.header == pin.header; });
      ASSERT_NE(header, board.headers.end()) << pin.name << " on " << pin.header;
      EXPECT_LT(pin.place, header->slots * header->rows) << pin.name;
    }
    // A board that builds with Arduino's AVR core has a virtual board and numbers A0 after its
    // digital pins.
    if (board.toolchain == Toolchain::avr) {
      EXPECT_TRUE(hasVirtualBoard(board));
      ASSERT_TRUE(board.analogBase.has_value());
      EXPECT_EQ(findPin(board, "A0")->number, board.analogBase);
      EXPECT_EQ(virtualPinName(*board.analogBase + 2, board), "A2");
      EXPECT_EQ(virtualPinName(13, board), "13");
    }
    if (board.coreIndexUrl) {
      EXPECT_TRUE(board.coreIndexUrl->starts_with("https://"));
    }
  }
}

// Lessons name pins on the Uno's header; a board claiming that header must have each of them
// with the same number in sketches.
TEST(Boards, BoardsSharingTheUnoHeaderHaveItsPins) {
  const Board& uno = *findBoard("uno");
  for (const Board& board : boards()) {
    if (!board.unoHeader) continue;
    for (const BoardPin& pin : pinsOf(uno)) {
      if (!pin.number) continue;
      const BoardPin* same = findPin(board, pin.name);
      ASSERT_NE(same, nullptr) << board.id << " " << pin.name;
      EXPECT_EQ(same->sketch, pin.sketch) << board.id << " " << pin.name;
      // What a lesson may ask of a pin (I2C and serial pins differ between the boards).
      const std::uint16_t asked = pin.can & (kIn | kOut | kPwm | kAnalog);
      EXPECT_EQ(same->can & asked, asked) << board.id << " " << pin.name << " does less";
    }
  }
  EXPECT_FALSE(findBoard("esp32")->unoHeader);
}

TEST(Boards, LookupFallsBackToTheFirstBoard) {
  const struct {
    std::optional<std::string_view> id;
    const char* expected;
  } cases[] = {{"esp32", "esp32"}, {"mega", "mega"},       {"ESP32", "mega"},
               {"", "mega"},       {std::nullopt, "mega"}, {"esp32 ", "mega"}};
  for (const auto& c : cases) EXPECT_EQ(boardById(c.id).id, c.expected) << c.id.value_or("(none)");
  EXPECT_EQ(findBoard("ESP32"), nullptr);
  EXPECT_EQ(findBoard("esp32")->id, "esp32");
  EXPECT_EQ(boardById("uno").id, "uno");
}
