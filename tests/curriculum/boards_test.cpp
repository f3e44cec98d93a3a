#include "curriculum/boards.h"

#include <gtest/gtest.h>

using namespace wirelet::curriculum;

TEST(Boards, CatalogueHoldsBothBoardsInOrder) {
  const auto list = boards();
  ASSERT_EQ(list.size(), 2u);
  const Board& mega = list[0];
  const Board& esp = list[1];
  const struct {
    const char* field;
    std::string mega, esp;
  } cases[] = {
      {"id", mega.id, esp.id},
      {"name", mega.name, esp.name},
      {"short", mega.shortName, esp.shortName},
      {"fqbn", mega.fqbn, esp.fqbn},
      {"core", mega.core, esp.core},
      {"detectFqbn", mega.detectFqbn, esp.detectFqbn},
      {"vcc", mega.vcc, esp.vcc},
      {"adcMax", std::to_string(mega.adcMax), std::to_string(esp.adcMax)},
      {"pins",
       mega.pins.led + "|" + mega.pins.dOut + "|" + mega.pins.dIn + "|" + mega.pins.pwm + "|" +
           mega.pins.adc,
       esp.pins.led + "|" + esp.pins.dOut + "|" + esp.pins.dIn + "|" + esp.pins.pwm + "|" +
           esp.pins.adc},
      {"labels",
       mega.labels.led + "|" + mega.labels.dOut + "|" + mega.labels.dIn + "|" + mega.labels.pwm +
           "|" + mega.labels.adc,
       esp.labels.led + "|" + esp.labels.dOut + "|" + esp.labels.dIn + "|" + esp.labels.pwm + "|" +
           esp.labels.adc},
  };
  const struct {
    const char* mega;
    const char* esp;
  } expected[] = {
      {"mega", "esp32"},
      {"Arduino Mega 2560", "ESP32 Dev Module"},
      {"Mega2560", "ESP32"},
      {"arduino:avr:mega", "esp32:esp32:esp32"},
      {"arduino:avr", "esp32:esp32"},
      {"arduino:avr:mega", "esp32:esp32:esp32"},
      {"5V", "3V3"},
      {"1023", "4095"},
      {"LED_BUILTIN|8|2|9|A0", "2|18|4|18|34"},
      {"Pin 13|Pin 8|Pin 2|Pin 9 ~|A0", "GPIO 2|GPIO 18|GPIO 4|GPIO 18|GPIO 34"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].mega, expected[i].mega) << cases[i].field;
    EXPECT_EQ(cases[i].esp, expected[i].esp) << cases[i].field;
  }
  EXPECT_EQ(mega.coreIndexUrl, std::nullopt);
  ASSERT_TRUE(esp.coreIndexUrl.has_value());
  EXPECT_TRUE(esp.coreIndexUrl->starts_with("https://"));
  EXPECT_TRUE(esp.coreIndexUrl->ends_with("/arduino-esp32/package_esp32_index.json"));
  EXPECT_FALSE(mega.features.has_value());
  EXPECT_FALSE(esp.features.has_value());
}

TEST(Boards, LookupFallsBackToTheFirstBoard) {
  const struct {
    std::optional<std::string_view> id;
    const char* expected;
  } cases[] = {{"esp32", "esp32"}, {"mega", "mega"},       {"ESP32", "mega"},
               {"", "mega"},       {std::nullopt, "mega"}, {"esp32 ", "mega"}};
  for (const auto& c : cases) EXPECT_EQ(boardById(c.id).id, c.expected) << c.id.value_or("(none)");
  EXPECT_EQ(findBoard("ESP32"), nullptr);
  EXPECT_EQ(findBoard("esp32"), &boards()[1]);
}
