#include "curriculum/lessons.h"

#include <array>
#include <utility>

#include "base/utf8.h"
#include "curriculum/sketch_comments.h"
#include "curriculum/svg_writer.h"

namespace wirelet::curriculum {

namespace {

using svg::attr;

// ---- texts -------------------------------------------------------------------------------

// A lesson's words with board fields in braces ({name}, {short}, {vcc}, {adcMax}, {pins.X},
// {labels.X}); the Chinese sketch is the English one with these comments swapped in.
struct LessonText {
  std::string_view id;
  std::string_view stars;
  std::pair<std::string_view, std::string_view> title, intro, parts;
  std::string_view code;
  std::vector<std::pair<std::string_view, std::string_view>> zhComments;
};

const std::vector<LessonText>& lessonTexts() {
  static const std::vector<LessonText> kTexts{
      {.id = "blink",
       .stars = "★",
       .title = {"Make the light blink", "让灯闪烁"},
       .intro = {"First, make the tiny light on the board blink on and off. This is your very "
                 "first program — no wiring needed, just hit ▶ Run!",
                 "先让板子上那颗内置小灯一闪一闪。这是你的第一个程序，不用接任何线，直接点 ▶ 运行！"},
       .parts = {"Needs: {short} + USB cable (that's it)", "需要：{short} + USB 线（就这些）"},
       .code = R"sketch(// Lesson 1: Make the light blink
// {name} has a built-in LED ({labels.led}).

void setup() {
  pinMode({pins.led}, OUTPUT);
}

void loop() {
  digitalWrite({pins.led}, HIGH); // light on
  delay(1000);                     // wait 1000 ms = 1 second
  digitalWrite({pins.led}, LOW);  // light off
  delay(1000);                     // wait 1 second
}
)sketch",
       .zhComments = {{"// Lesson 1: Make the light blink", "// 第 1 课：让灯闪烁"},
                      {"// {name} has a built-in LED ({labels.led}).",
                       "// {name} 上有一颗内置 LED（{labels.led}）。"},
                      {"// light on", "// 灯亮"},
                      {"// wait 1000 ms = 1 second", "// 等 1000 毫秒 = 1 秒"},
                      {"// light off", "// 灯灭"},
                      {"// wait 1 second", "// 等 1 秒"}}},
      {.id = "button",
       .stars = "★★",
       .title = {"A button switch", "按钮开关"},
       .intro = {"Wire up a real LED and a push button: press to turn the light on, release to "
                 "turn it off. {labels.dIn}, {labels.dOut} and GND are all on the {short} board "
                 "(see the diagram) — run jumper wires from there to the breadboard.",
                 "接一颗 LED 和一个按钮：按下灯亮，松开灯灭。{labels.dIn}、{labels.dOut} 和 GND 都在 "
                 "{short} 板子上（见上图），用杜邦线从板子上引到面包板。"},
       .parts = {"Needs: breadboard · LED · 220Ω resistor · push button · jumper wires",
                 "需要：面包板 · LED · 220Ω 电阻 · 按钮 · 杜邦线"},
       .code = R"sketch(// Lesson 2: A button switch
const int buttonPin = {pins.dIn};   // the push button
const int ledPin    = {pins.dOut};   // the LED

void setup() {
  pinMode(buttonPin, INPUT_PULLUP); // built-in pull-up; pressed = LOW
  pinMode(ledPin, OUTPUT);
}

void loop() {
  if (digitalRead(buttonPin) == LOW) { // button is pressed
    digitalWrite(ledPin, HIGH);        // light on
  } else {
    digitalWrite(ledPin, LOW);         // light off
  }
}
)sketch",
       .zhComments = {{"// Lesson 2: A button switch", "// 第 2 课：按钮开关"},
                      {"// the push button", "// 按钮"},
                      {"// the LED", "// LED"},
                      {"// built-in pull-up; pressed = LOW", "// 内部上拉，按下时读到 LOW"},
                      {"// button is pressed", "// 按钮被按下"},
                      {"// light on", "// 灯亮"},
                      {"// light off", "// 灯灭"}}},
      {.id = "fade",
       .stars = "★★★",
       .title = {"Breathing light", "呼吸灯"},
       .intro = {"Make the LED slowly glow brighter and dimmer, like it's breathing. Connect the "
                 "LED to {labels.pwm} (a PWM pin).",
                 "让 LED 像呼吸一样慢慢变亮再变暗。把 LED 接到 {labels.pwm}（一个 PWM 引脚）。"},
       .parts = {"Needs: breadboard · LED · 220Ω resistor · jumper wires",
                 "需要：面包板 · LED · 220Ω 电阻 · 杜邦线"},
       .code = R"sketch(// Lesson 3: Breathing light (PWM)
const int ledPin = {pins.pwm};   // a PWM-capable pin

void setup() {
  pinMode(ledPin, OUTPUT);
}

void loop() {
  for (int b = 0; b <= 255; b++) {  // dim to bright
    analogWrite(ledPin, b);
    delay(6);
  }
  for (int b = 255; b >= 0; b--) {  // bright to dim
    analogWrite(ledPin, b);
    delay(6);
  }
}
)sketch",
       .zhComments = {{"// Lesson 3: Breathing light (PWM)", "// 第 3 课：呼吸灯（PWM）"},
                      {"// a PWM-capable pin", "// 一个支持 PWM 的引脚"},
                      {"// dim to bright", "// 由暗变亮"},
                      {"// bright to dim", "// 由亮变暗"}}},
      {.id = "nightlight",
       .stars = "★★★★",
       .title = {"Automatic night light", "自动小夜灯"},
       .intro =
           {"Use a light sensor so the LED gets brighter in the dark and dimmer in the light — all "
            "by itself. After uploading, open the Serial Monitor to watch the light readings.",
            "用光敏电阻让灯在天黑时自动变亮、变亮时自动变暗。上传后打开串口监视器还能看到光线数值"
            "。"},
       .parts = {"Needs: breadboard · photoresistor · 10kΩ resistor · LED · 220Ω resistor · jumper "
                 "wires (divider runs off {vcc})",
                 "需要：面包板 · 光敏电阻 · 10kΩ 电阻 · LED · 220Ω 电阻 · 杜邦线（分压接 {vcc}）"},
       .code = R"sketch(// Lesson 4: Automatic night light
const int sensorPin = {pins.adc};   // the light sensor
const int ledPin    = {pins.pwm};   // LED on a PWM pin

void setup() {
  pinMode(ledPin, OUTPUT);
  Serial.begin(9600);       // open a line to the computer
}

void loop() {
  int light = analogRead(sensorPin);              // 0 (dark) .. {adcMax} (bright)
  int brightness = map(light, 0, {adcMax}, 255, 0); // darker -> brighter LED
  analogWrite(ledPin, brightness);
  Serial.println(light);    // send the reading back
  delay(50);
}
)sketch",
       .zhComments = {{"// Lesson 4: Automatic night light", "// 第 4 课：自动小夜灯"},
                      {"// the light sensor", "// 光敏电阻"},
                      {"// LED on a PWM pin", "// LED（接 PWM 引脚）"},
                      {"// open a line to the computer", "// 打开和电脑的通信"},
                      {"// 0 (dark) .. {adcMax} (bright)", "// 0（暗） .. {adcMax}（亮）"},
                      {"// darker -> brighter LED", "// 越暗灯越亮"},
                      {"// send the reading back", "// 把数值发回电脑"}}},
  };
  return kTexts;
}

// Replaces the board fields in braces; every other brace is left alone.
std::string fill(std::string_view text, const Board& board) {
  const std::pair<std::string_view, const std::string*> fields[] = {
      {"{name}", &board.name},
      {"{short}", &board.shortName},
      {"{vcc}", &board.vcc},
      {"{pins.led}", &board.pins.led},
      {"{pins.dOut}", &board.pins.dOut},
      {"{pins.dIn}", &board.pins.dIn},
      {"{pins.pwm}", &board.pins.pwm},
      {"{pins.adc}", &board.pins.adc},
      {"{labels.led}", &board.labels.led},
      {"{labels.dOut}", &board.labels.dOut},
      {"{labels.dIn}", &board.labels.dIn},
      {"{labels.pwm}", &board.labels.pwm},
      {"{labels.adc}", &board.labels.adc}};
  const std::string adcMax = std::to_string(board.adcMax);
  std::string out;
  out.reserve(text.size() + 64);
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '{') {
      if (text.substr(i).starts_with("{adcMax}")) {
        out += adcMax;
        i += 8;
        continue;
      }
      for (const auto& [key, value] : fields)
        if (text.substr(i).starts_with(key)) {
          out += *value;
          i += key.size();
          replaced = true;
          break;
        }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

// The sketch with each line's comment (from "//" to the end of the line) swapped for its
// Chinese form; everything before the slashes stays as it is.
std::string chineseSketch(const LessonText& text) {
  std::string out;
  std::string_view rest = text.code;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (const auto slashes = line.find("//"); slashes != std::string_view::npos) {
      for (const auto& [en, zh] : text.zhComments)
        if (line.substr(slashes) == en) {
          out += line.substr(0, slashes);
          line = zh;
          break;
        }
    }
    out += line;
    if (end != std::string_view::npos) out += '\n';
  }
  return out;
}

// ---- circuit models ----------------------------------------------------------------------

Json part(const char* id, const char* kind) {
  return Json{{"id", id}, {"kind", kind}};
}
Json part(const char* id, const char* kind, const char* field, const char* value) {
  Json p = part(id, kind);
  p[field] = value;
  return p;
}
Json pin(const char* name) {
  return Json{{"pin", name}};
}
Json end(const char* part, const char* terminal) {
  return Json{{"part", part}, {"terminal", terminal}};
}
Json net(const char* id, const char* role, const std::vector<Json>& endpoints) {
  Json n = Json{{"id", id}, {"role", role}};
  n["endpoints"] = endpoints;
  return n;
}
SharedCircuit model(Json parts, Json nets) {
  Json circuit = Json::object();
  circuit["schemaVersion"] = 1;
  circuit["parts"] = std::move(parts);
  circuit["nets"] = std::move(nets);
  return std::move(*shareCircuit(std::move(circuit)));  // the lessons' own circuits always pass
}

const SharedCircuit& blinkModel() {
  static const SharedCircuit kModel = [] {
    Json circuit = Json::object();
    circuit["schemaVersion"] = 1;
    circuit["parts"] = Json::array();
    circuit["nets"] = Json::array();
    circuit["meta"] = Json{{"title", "Blink"}, {"lessonId", "blink"}};
    return std::move(*shareCircuit(std::move(circuit)));
  }();
  return kModel;
}

const SharedCircuit& buttonModel() {
  static const SharedCircuit kModel =
      model(Json::array({part("btn1", "pushbutton"), part("r1", "resistor", "value", "220Ω"),
                         part("led1", "led", "color", "red")}),
            Json::array({net("n_din", "signal", {pin("DIN"), end("btn1", "a")}),
                         net("n_btn_gnd", "gnd", {end("btn1", "b"), pin("GND")}),
                         net("n_dout", "signal", {pin("DOUT"), end("r1", "a")}),
                         net("n_r_led", "anode", {end("r1", "b"), end("led1", "anode")}),
                         net("n_led_gnd", "gnd", {end("led1", "cathode"), pin("GND")})}));
  return kModel;
}

const SharedCircuit& fadeModel() {
  static const SharedCircuit kModel = model(
      Json::array({part("r1", "resistor", "value", "220Ω"), part("led1", "led", "color", "red")}),
      Json::array({net("n_pwm", "pwm", {pin("PWM"), end("r1", "a")}),
                   net("n_r_led", "anode", {end("r1", "b"), end("led1", "anode")}),
                   net("n_led_gnd", "gnd", {end("led1", "cathode"), pin("GND")})}));
  return kModel;
}

const SharedCircuit& nightlightModel() {
  static const SharedCircuit kModel =
      model(Json::array({part("ldr1", "photoresistor"), part("r1", "resistor", "value", "10kΩ"),
                         part("r2", "resistor", "value", "220Ω"),
                         part("led1", "led", "color", "yellow")}),
            Json::array({net("n_vcc", "vcc", {pin("VCC"), end("ldr1", "a")}),
                         net("n_sense", "sense", {end("ldr1", "b"), end("r1", "a"), pin("ADC")}),
                         net("n_r1_gnd", "gnd", {end("r1", "b"), pin("GND")}),
                         net("n_pwm", "pwm", {pin("PWM"), end("r2", "a")}),
                         net("n_r2_led", "anode", {end("r2", "b"), end("led1", "anode")}),
                         net("n_led_gnd", "gnd", {end("led1", "cathode"), pin("GND")})}));
  return kModel;
}

// ---- hand-laid drawings ------------------------------------------------------------------

constexpr std::string_view kGndLabel = "#e2e8f0";
constexpr std::string_view kSignalLabel = "#67e8f9";
constexpr std::string_view kSupplyLabel = "#fbbf24";
constexpr std::string_view kAnalogueLabel = "#22d3ee";

constexpr std::string_view kWireGnd = "#1f2937";
constexpr std::string_view kWireInput = "#3b82f6";
constexpr std::string_view kWireOutput = "#f97316";
constexpr std::string_view kWirePwm = "#8b5cf6";
constexpr std::string_view kWireSupply = "#f87171";
constexpr std::string_view kWireSense = "#22d3ee";
constexpr std::string_view kWireReturn = "#22c55e";

constexpr std::string_view kCaption = "#7a6c4f";

constexpr std::array<std::string_view, 3> k220Bands{"#dc2626", "#dc2626", "#92400e"};
constexpr std::array<std::string_view, 3> k10kBands{"#92400e", "#1f2937", "#f97316"};

// The pieces the three breadboard drawings share.
class Bench {
 public:
  Bench(double width, double height, std::string_view patternId) : out_(width, height) {
    out_.open("defs");
    out_.open("pattern", {attr("id", patternId), attr("width", 18), attr("height", 18),
                          attr("patternUnits", "userSpaceOnUse")});
    out_.empty("circle", {attr("cx", 5), attr("cy", 5), attr("r", 2.2), attr("fill", "#d8cbb0")});
    out_.close("pattern");
    out_.close("defs");
    pattern_ = "url(#" + std::string(patternId) + ")";
  }

  void strip(double x, double y, double w, double h, const Board& board, double nameX, double nameY,
             bool usb) {
    out_.empty("rect",
               {attr("x", x), attr("y", y), attr("width", w), attr("height", h), attr("rx", 10),
                attr("fill", "#0e3a52"), attr("stroke", "#38bdf8"), attr("stroke-width", 2)});
    if (usb)
      out_.empty("rect", {attr("x", 42), attr("y", 26), attr("width", 24), attr("height", 16),
                          attr("rx", 2), attr("fill", "#0b2030"), attr("stroke", "#1e3a5f")});
    out_.element("text",
                 {attr("x", nameX), attr("y", nameY), attr("text-anchor", "middle"),
                  attr("fill", "#7dd3fc"), attr("font-size", 11), attr("font-weight", "bold")},
                 base::asciiUpper(board.name));
  }

  void header(double x, double dotY, std::string_view label, std::string_view colour) {
    out_.element("text",
                 {attr("x", x), attr("y", 46), attr("text-anchor", "middle"), attr("fill", colour),
                  attr("font-size", 11), attr("font-weight", "bold")},
                 label);
    out_.empty("circle", {attr("cx", x), attr("cy", dotY), attr("r", 4), attr("fill", "#fcd34d")});
  }

  void breadboard(double x, double y, double w, double h, double fieldX, double fieldY,
                  double fieldW, double fieldH) {
    out_.empty("rect",
               {attr("x", x), attr("y", y), attr("width", w), attr("height", h), attr("rx", 8),
                attr("fill", "#efe9dc"), attr("stroke", "#cfc6b2"), attr("stroke-width", 2)});
    out_.empty("rect", {attr("x", fieldX), attr("y", fieldY), attr("width", fieldW),
                        attr("height", fieldH), attr("fill", pattern_)});
  }

  void gndRail(double y, double right, double captionY) {
    out_.empty("line", {attr("x1", 56), attr("y1", y), attr("x2", right), attr("y2", y),
                        attr("stroke", "#3b82f6"), attr("stroke-width", 3)});
    out_.element("text",
                 {attr("x", 48), attr("y", y + 4), attr("text-anchor", "end"),
                  attr("fill", "#60a5fa"), attr("font-size", 12), attr("font-weight", "bold")},
                 "−");
    out_.element("text",
                 {attr("x", right), attr("y", captionY), attr("text-anchor", "end"),
                  attr("fill", "#94a3b8"), attr("font-size", 10)},
                 "GND rail (−)");
  }

  void wire(std::string_view d, std::string_view colour, double width = 3.5) {
    out_.empty("path", {attr("d", d), attr("fill", "none"), attr("stroke", colour),
                        attr("stroke-width", width), attr("stroke-linecap", "round")});
  }
  void wire(double x, double y1, double y2, std::string_view colour) {
    wire("M" + svg::number(x) + "," + svg::number(y1) + " L" + svg::number(x) + "," +
             svg::number(y2),
         colour);
  }

  void lead(double x, double y1, double y2) {
    out_.empty("line", {attr("x1", x), attr("y1", y1), attr("x2", x), attr("y2", y2),
                        attr("stroke", "#9ca3af"), attr("stroke-width", 2.5)});
  }

  // Body with its top-left corner at (x, y); bands 6, 12 and 18 below the top.
  void resistor(double x, double y, std::array<std::string_view, 3> bands) {
    out_.empty("rect", {attr("x", x), attr("y", y), attr("width", 14), attr("height", 30),
                        attr("rx", 3), attr("fill", "#e6cfa6"), attr("stroke", "#b89b6a")});
    for (int i = 0; i < 3; ++i)
      out_.empty("line",
                 {attr("x1", x), attr("y1", y + 6 * (i + 1)), attr("x2", x + 14),
                  attr("y2", y + 6 * (i + 1)), attr("stroke", bands[i]), attr("stroke-width", 2)});
  }

  void caption(double x, double y, std::string_view text, std::string_view anchor = "start") {
    if (anchor == "start")
      out_.element(
          "text", {attr("x", x), attr("y", y), attr("fill", kCaption), attr("font-size", 9)}, text);
    else
      out_.element("text",
                   {attr("x", x), attr("y", y), attr("text-anchor", anchor), attr("fill", kCaption),
                    attr("font-size", 9)},
                   text);
  }

  // The usual LED column under a pin: wire down to a 220 Ω resistor, a lead, the LED, and its
  // return to the rail. The value caption sits beside the resistor; "+" marks the anode.
  void ledColumn(double x, double top, double resistorTop, double rail, std::string_view wireColour,
                 double valueX, std::string_view valueAnchor, double plusX) {
    wire(x, top, resistorTop, wireColour);
    resistor(x - 7, resistorTop, k220Bands);
    caption(valueX, resistorTop + 18, "220Ω", valueAnchor);
    lead(x, resistorTop + 30, resistorTop + 40);
    led(x, resistorTop + 52, x + 20, resistorTop + 54, plusX, resistorTop + 48);
    wire(x, resistorTop + 64, rail, kWireReturn);
  }

  void led(double cx, double cy, double labelX, double labelY, double plusX, double plusY) {
    out_.empty("circle", {attr("cx", cx), attr("cy", cy), attr("r", 12), attr("fill", "#fca5a5"),
                          attr("stroke", "#ef4444"), attr("stroke-width", 2)});
    caption(labelX, labelY, "LED");
    out_.element("text",
                 {attr("x", plusX), attr("y", plusY), attr("fill", "#ef4444"),
                  attr("font-size", 11), attr("font-weight", "bold")},
                 "+");
  }

  svg::Writer& out() { return out_; }
  std::string finish() { return out_.finish(); }

 private:
  svg::Writer out_;
  std::string pattern_;
};

std::string blinkDrawing(const Board& board) {
  svg::Writer out(440, 180);
  out.empty("rect",
            {attr("x", 60), attr("y", 22), attr("width", 320), attr("height", 120), attr("rx", 14),
             attr("fill", "#0e3a52"), attr("stroke", "#38bdf8"), attr("stroke-width", 2)});
  out.empty("rect", {attr("x", 74), attr("y", 44), attr("width", 26), attr("height", 18),
                     attr("rx", 3), attr("fill", "#0b2030"), attr("stroke", "#1e3a5f")});
  out.element("text",
              {attr("x", 87), attr("y", 80), attr("text-anchor", "middle"), attr("fill", "#64748b"),
               attr("font-size", 8)},
              "USB");
  out.element("text",
              {attr("x", 232), attr("y", 46), attr("text-anchor", "middle"),
               attr("fill", "#7dd3fc"), attr("font-size", 12), attr("font-weight", "bold")},
              base::asciiUpper(board.name));
  out.empty("circle", {attr("cx", 300), attr("cy", 92), attr("r", 9), attr("fill", "#fde68a"),
                       attr("stroke", "#f59e0b"), attr("stroke-width", 2)});
  out.element("text",
              {attr("x", 300), attr("y", 74), attr("text-anchor", "middle"),
               attr("fill", "#67e8f9"), attr("font-size", 11), attr("font-weight", "bold")},
              board.labels.led);
  out.element("text",
              {attr("x", 300), attr("y", 120), attr("text-anchor", "middle"),
               attr("fill", "#94a3b8"), attr("font-size", 9)},
              "built-in LED");
  out.element("text",
              {attr("x", 220), attr("y", 166), attr("text-anchor", "middle"),
               attr("fill", "#94a3b8"), attr("font-size", 11)},
              "It's on the board — no wiring needed ✨");
  return out.finish();
}

std::string buttonDrawing(const Board& board) {
  Bench b(460, 344, "bbBtn");
  b.strip(34, 10, 392, 58, board, 232, 23, true);
  b.header(130, 62, "GND", kGndLabel);
  b.header(250, 62, board.labels.dIn, kSignalLabel);
  b.header(352, 62, board.labels.dOut, kSignalLabel);
  b.breadboard(34, 150, 392, 182, 50, 160, 360, 120);
  b.gndRail(300, 404, 320);
  b.wire(130, 62, 300, kWireGnd);
  b.wire(250, 62, 184, kWireInput);
  auto& out = b.out();
  out.empty("rect",
            {attr("x", 228), attr("y", 184), attr("width", 44), attr("height", 32), attr("rx", 5),
             attr("fill", "#475569"), attr("stroke", "#334155"), attr("stroke-width", 2)});
  out.empty("circle", {attr("cx", 250), attr("cy", 200), attr("r", 8), attr("fill", "#64748b"),
                       attr("stroke", "#94a3b8")});
  b.caption(250, 232, "button", "middle");
  b.wire(250, 216, 300, kWireInput);
  b.ledColumn(352, 62, 166, 300, kWireOutput, 372, "start", 332);
  return b.finish();
}

std::string fadeDrawing(const Board& board) {
  Bench b(460, 320, "bbFade");
  b.strip(34, 10, 392, 58, board, 232, 23, true);
  b.header(150, 62, "GND", kGndLabel);
  b.header(320, 62, board.labels.pwm, kSignalLabel);
  b.out().element("text",
                  {attr("x", 392), attr("y", 46), attr("text-anchor", "middle"),
                   attr("fill", "#a78bfa"), attr("font-size", 9)},
                  "PWM");
  b.breadboard(34, 146, 392, 166, 50, 156, 360, 108);
  b.gndRail(284, 404, 304);
  b.wire(150, 62, 284, kWireGnd);
  b.ledColumn(320, 62, 160, 284, kWirePwm, 340, "start", 300);
  return b.finish();
}

std::string nightlightDrawing(const Board& board) {
  Bench b(470, 352, "bbNight");
  b.strip(34, 10, 402, 56, board, 235, 22, false);
  b.header(80, 60, board.vcc, kSupplyLabel);
  b.header(150, 60, board.labels.adc, kAnalogueLabel);
  b.header(230, 60, "GND", kGndLabel);
  b.header(380, 60, board.labels.pwm, kSignalLabel);
  b.breadboard(34, 150, 402, 190, 50, 160, 370, 130);
  b.gndRail(312, 414, 330);
  b.wire(230, 60, 312, kWireGnd);
  b.wire(80, 60, 150, kWireSupply);
  auto& out = b.out();
  out.empty("circle", {attr("cx", 80), attr("cy", 166), attr("r", 13), attr("fill", "#1e293b"),
                       attr("stroke", "#a5f3fc"), attr("stroke-width", 2)});
  out.empty("path", {attr("d", "M74,162 l5,-4 l-5,-4 M86,170 l-5,4 l5,4"), attr("fill", "none"),
                     attr("stroke", "#a5f3fc"), attr("stroke-width", 1.4)});
  b.caption(100, 162, "LDR");
  b.lead(80, 179, 194);
  b.wire("M80,196 L150,196 L150,60", kWireSense, 3);
  out.empty("circle", {attr("cx", 80), attr("cy", 196), attr("r", 3.5), attr("fill", "#22c55e")});
  b.resistor(73, 206, k10kBands);
  b.caption(100, 224, "10kΩ");
  b.wire(80, 236, 312, kWireReturn);
  b.ledColumn(380, 60, 160, 312, kWirePwm, 356, "end", 362);
  return b.finish();
}

using Drawing = std::string (*)(const Board&);

struct LessonShape {
  const SharedCircuit& (*model)();
  Drawing drawing;
};

constexpr std::array<LessonShape, 4> kShapes{{
    {blinkModel, blinkDrawing},
    {buttonModel, buttonDrawing},
    {fadeModel, fadeDrawing},
    {nightlightModel, nightlightDrawing},
}};

Bilingual both(const std::pair<std::string_view, std::string_view>& text, const Board& board) {
  return {fill(text.first, board), fill(text.second, board)};
}

}  // namespace

Json Lesson::toJson() const {
  const auto bilingual = [](const Bilingual& text) {
    return Json{{"en", text.en}, {"zh", text.zh}};
  };
  Json lesson = Json::object();
  lesson["id"] = id;
  lesson["stars"] = stars;
  lesson["title"] = bilingual(title);
  lesson["intro"] = bilingual(intro);
  lesson["parts"] = bilingual(parts);
  lesson["circuit"] = circuit;
  lesson["circuitModel"] = circuitModel->record();
  lesson["code"] = bilingual(code);
  return lesson;
}

std::vector<Lesson> lessonsForBoard(const Board& board) {
  const bool pwm = !(board.features && board.features->pwm == false);
  std::vector<Lesson> lessons;
  for (std::size_t i = 0; i < kShapes.size(); ++i) {
    const LessonText& text = lessonTexts()[i];
    if (text.id == "fade" && !pwm) continue;
    lessons.push_back({.id = std::string(text.id),
                       .stars = std::string(text.stars),
                       .title = both(text.title, board),
                       .intro = both(text.intro, board),
                       .parts = both(text.parts, board),
                       .circuit = kShapes[i].drawing(board),
                       .circuitModel = kShapes[i].model(),
                       .code = {alignComments(fill(text.code, board)),
                                alignComments(fill(chineseSketch(text), board))}});
  }
  return lessons;
}

}  // namespace wirelet::curriculum
