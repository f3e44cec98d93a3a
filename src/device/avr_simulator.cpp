#include "device/avr_simulator.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <deque>
#include <thread>
#include <utility>

#include "device/avr_code.h"

extern "C" {
#include <simavr/avr_adc.h>
#include <simavr/avr_extint.h>
#include <simavr/avr_ioport.h>
#include <simavr/avr_uart.h>
#include <simavr/sim_avr.h>
#include <simavr/sim_cycle_timers.h>
#include <simavr/sim_elf.h>
#include <simavr/sim_interrupts.h>
}

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>

namespace wirelet::device {

namespace {

// Where each Arduino pin lives: its port letter and bit (the Arduino cores' own tables).
constexpr char kMegaPort[] =
    "EEEEGEHHHHBBBBJJHHDDDDAAAAAAAACCCCCCCCDGGGLLLLLLLLBBBBFFFFFFFFKKKKKKKK";
constexpr std::array<std::uint8_t, 70> kMegaBit{
    0, 1, 4, 5, 5, 3, 3, 4, 5, 6, 4, 5, 6, 7, 1, 0, 1, 0, 3, 2, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3,
    2, 1, 0, 7, 2, 1, 0, 7, 6, 5, 4, 3, 2, 1, 0, 3, 2, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7};
constexpr std::array<PwmOutput, 15> kMegaPwm{{
    {2, 0x90, 5, 0x9A},  {3, 0x90, 3, 0x9C},  {4, 0x44, 5, 0x48},  {5, 0x90, 7, 0x98},
    {6, 0xA0, 7, 0xA8},  {7, 0xA0, 5, 0xAA},  {8, 0xA0, 3, 0xAC},  {9, 0xB0, 5, 0xB4},
    {10, 0xB0, 7, 0xB3}, {11, 0x80, 7, 0x88}, {12, 0x80, 5, 0x8A}, {13, 0x44, 7, 0x47},
    {44, 0x120, 3, 0x12C}, {45, 0x120, 5, 0x12A}, {46, 0x120, 7, 0x128},
}};
// The Uno: D0–D7 on port D, D8–D13 on port B, A0–A5 on port C.
constexpr char kUnoPort[] = "DDDDDDDDBBBBBBCCCCCC";
constexpr std::array<std::uint8_t, 20> kUnoBit{0, 1, 2, 3, 4, 5, 6, 7, 0, 1,
                                               2, 3, 4, 5, 0, 1, 2, 3, 4, 5};
constexpr std::array<PwmOutput, 6> kUnoPwm{{
    {3, 0xB0, 5, 0xB4}, {5, 0x44, 5, 0x48}, {6, 0x44, 7, 0x47},
    {9, 0x80, 7, 0x88}, {10, 0x80, 5, 0x8A}, {11, 0xB0, 7, 0xB3},
}};
constexpr std::array<McuModel, 2> kModels{{
    {"atmega2560", "ATmega2560", 70, 54, std::string_view(kMegaPort, 70), kMegaBit, kMegaPwm, 8},
    {"atmega328p", "ATmega328P", 20, 14, std::string_view(kUnoPort, 20), kUnoBit, kUnoPwm, 2},
}};

// A port's registers in data space: PINx, then DDRx, then PORTx.
std::uint16_t pinRegister(char port) {
  static constexpr std::array<std::uint16_t, 11> kBase{0x20, 0x23, 0x26, 0x29, 0x2C, 0x2F,
                                                       0x32, 0x100, 0x103, 0x106, 0x109};
  const int index = port - 'A' - (port > 'I' ? 1 : 0);  // there is no port I
  return kBase[static_cast<std::size_t>(index)];
}

constexpr avr_cycle_count_t kSampleCycles = 1600;  // a tenth of a millisecond at 16 MHz
constexpr avr_cycle_count_t kClockTickCycles = 64;  // one tick of the sketch's clock, micros(): 4 µs
constexpr double kPartLineMs = 100;  // how long a line without its ending waits to be shown

// simavr reports through one global logger; the sketch's faults are told by how a run ends.
void quietLogger(avr_t*, int, const char*, va_list) {}

void noSleep(avr_t*, avr_cycle_count_t) {}

}  // namespace

const McuModel* findMcu(std::string_view name) {
  for (const McuModel& model : kModels)
    if (model.name == name) return &model;
  return nullptr;
}

std::string endingText(Ending ending) {
  switch (ending) {
    case Ending::stopped:
      return "stopped";
    case Ending::timeUp:
      return "time limit reached";
    case Ending::finished:
      return "the sketch stopped itself";
    case Ending::crashed:
      return "the simulated CPU crashed";
  }
  return "";
}

struct AvrSimulator::Impl {
  avr_t* avr = nullptr;
  const McuModel* model = nullptr;
  std::atomic<bool> stopping{false};
  std::mutex waitLock;
  std::condition_variable wake;

  // Inputs from other threads, applied at the next sample.
  std::mutex inputLock;
  std::array<std::optional<bool>, kMostPins> driven{};
  std::array<bool, kMostPins> floatingAsked{};
  std::array<int, 16> analog{};
  std::deque<std::uint8_t> toSerial;
  bool inputsChanged = true;

  // The simulation thread's copy of the inputs, taken when they change.
  std::array<std::optional<bool>, kMostPins> drive{};
  std::array<bool, kMostPins> floating{};  // wired to a part, with nothing to hold its level
  std::uint32_t noise = 0x2545F491u;      // what a floating pin picks up, from one sample to the next
  std::array<int, 16> readings{};
  std::array<const PwmOutput*, kMostPins> pwmOf{};  // the timer output on each pin, if any

  // What the run has reported so far.
  std::array<int, kMostPins> lastLevel{};  // -1: not an output (or not reported)
  std::array<int, kMostPins> lastDuty{};   // -1: not driven by its timer
  std::array<int, kMostPins> lastInput{};  // what the pin was last told from outside (-1: nothing)
  std::string line;
  double lastByteMs = 0;
  bool partShown = false;  // the line's start has been reported
  bool uartReady = true;
  avr_uart_t* uart = nullptr;  // the first serial port, its byte time kept true
  const RunCallbacks* callbacks = nullptr;
  // The simulated time at the last sample, for other threads.
  std::atomic<double> published{0};
  std::atomic<unsigned> baud{0};  // the speed the sketch set its first serial port to; 0: none
  std::optional<WaitCode> wait;  // where waiting can be skipped
  // delay() as it runs: the head of its wait loop (the first instruction to come round twice
  // in one call, the call that reads the clock, micros()), the clock when the call began (what
  // its first call returned) and the clock last read, with the cycle it was read at.
  std::uint32_t loopHead = 0;
  std::uint32_t afterHead = 0;  // where the clock's value comes back
  std::vector<std::uint32_t> seenThisCall;
  bool fromOutside = false;  // back in delay() from a call
  std::optional<std::uint32_t> startMicros;
  std::uint32_t readMicros = 0;
  avr_cycle_count_t readAt = 0;

  std::uint32_t returned() const {
    return static_cast<std::uint32_t>(avr->data[22]) | static_cast<std::uint32_t>(avr->data[23]) << 8 |
           static_cast<std::uint32_t>(avr->data[24]) << 16 | static_cast<std::uint32_t>(avr->data[25]) << 24;
  }
  // Follows delay()'s instructions; whether time may move on from this one.
  bool watchDelay(std::uint32_t pc) {
    const bool back = std::exchange(fromOutside, false);
    if (pc == wait->delay.from) {
      seenThisCall.clear();
      startMicros.reset();
      return false;
    }
    if (back && !startMicros) {
      startMicros = readMicros = returned();
      readAt = avr->cycle;
    } else if (back && pc == afterHead) {
      readMicros = returned();
      readAt = avr->cycle;
    }
    if (loopHead == 0) {
      if (std::find(seenThisCall.begin(), seenThisCall.end(), pc) == seenThisCall.end()) {
        seenThisCall.push_back(pc);
        return false;
      }
      // Only a loop whose head calls the clock is understood; any other is run as it is. Where
      // the clock is a function of its own, the head is the call to it that comes round (the
      // loop may begin elsewhere, with a call to yield() for one).
      const std::optional<std::uint32_t> target = callTarget(avr->flash, pc);
      if (wait->clock && target != wait->clock) return false;
      loopHead = pc;
      afterHead = !target ? 0 : (avr->flash[pc + 1] & 0xF0) == 0xD0 ? pc + 2 : pc + 4;
    }
    return pc == loopHead && afterHead != 0 && startMicros.has_value();
  }
  // How far time may move on at the loop's head: to two clock ticks before the wait's next
  // whole millisecond, the only moments at which it can end.
  avr_cycle_count_t cyclesToNextMillisecond() const {
    const auto ticks = static_cast<std::uint32_t>((avr->cycle - readAt) / kClockTickCycles);
    const std::uint32_t elapsed = readMicros + ticks * 4 - *startMicros;
    const std::uint32_t left = 1000 - elapsed % 1000;
    return left > 8 ? static_cast<avr_cycle_count_t>(left - 8) / 4 * kClockTickCycles : 0;
  }

  double ms() const { return static_cast<double>(avr->cycle) * 1000.0 / kClockHz; }

  // A pin's output level, reported at the cycle the sketch changes it (from the port's own
  // notifications), so pulses of a few microseconds and their widths are seen exactly.
  struct PinWatch {
    Impl* self = nullptr;
    int pin = 0;
  };
  std::array<PinWatch, kMostPins> watches{};
  static void onPinLevel(avr_irq_t*, std::uint32_t value, void* param) {
    const auto* watch = static_cast<const PinWatch*>(param);
    watch->self->outputLevel(watch->pin, static_cast<int>(value & 1u));
    watch->self->trigger(watch->pin, static_cast<int>(value & 1u));
  }

  // Distance sensors, by their trig pin: each answers a trigger pulse of 10 µs or more on its
  // echo pin, high for the sound's round trip (38 ms when nothing is in range), as an HC-SR04
  // does once its burst has gone out.
  struct Echo {
    int echo = -1;
    std::optional<double> roundTripUs;
    avr_cycle_count_t rose = 0;
    bool operator==(const Echo& o) const { return echo == o.echo && roundTripUs == o.roundTripUs; }
  };
  static constexpr double kBurstUs = 460;
  static constexpr double kNoEchoUs = 38000;
  std::array<std::optional<Echo>, kMostPins> echoes{};  // the board's thread's own
  std::array<std::optional<Echo>, kMostPins> echoesAsked{};  // under inputLock
  struct EchoEdge {
    Impl* self = nullptr;
    int pin = 0;
    std::uint32_t level = 0;
  };
  std::array<std::array<EchoEdge, 2>, kMostPins> echoEdges{};
  static avr_cycle_count_t onEchoEdge(avr_t* avr, avr_cycle_count_t, void* param) {
    const auto* edge = static_cast<const EchoEdge*>(param);
    const auto p = static_cast<std::size_t>(edge->pin);
    const McuModel& m = *edge->self->model;
    avr_raise_irq(avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ(m.port[p]), m.bit[p]), edge->level);
    return 0;
  }
  void trigger(int pin, int level) {
    std::optional<Echo>& sensor = echoes[static_cast<std::size_t>(pin)];
    if (!sensor) return;
    if (level == 1) {
      sensor->rose = avr->cycle;
      return;
    }
    const auto cyclesPerUs = static_cast<avr_cycle_count_t>(kClockHz / 1e6);
    if (sensor->rose == 0 || avr->cycle - sensor->rose < 10 * cyclesPerUs) return;
    sensor->rose = 0;
    const auto start = static_cast<avr_cycle_count_t>(kBurstUs) * cyclesPerUs;
    const auto width = static_cast<avr_cycle_count_t>(sensor->roundTripUs.value_or(kNoEchoUs) *
                                                      static_cast<double>(cyclesPerUs));
    auto& edges = echoEdges[static_cast<std::size_t>(sensor->echo)];
    avr_cycle_timer_register(avr, start, onEchoEdge, &edges[1]);
    avr_cycle_timer_register(avr, start + width, onEchoEdge, &edges[0]);
  }
  bool timerDrives(std::size_t p) const {
    const PwmOutput* pwm = pwmOf[p];
    return pwm != nullptr && (reg(pwm->control) & (1u << pwm->connectBit)) != 0;
  }
  void outputLevel(int pin, int level) {
    const auto p = static_cast<std::size_t>(pin);
    const std::uint16_t base = pinRegister(model->port[p]);
    const std::uint8_t mask = static_cast<std::uint8_t>(1u << model->bit[p]);
    // An input's level is the circuit's (sample() follows it); a timer's output its duty.
    if ((reg(static_cast<std::uint16_t>(base + 1)) & mask) == 0 || timerDrives(p)) return;
    if (level == lastLevel[p] && lastDuty[p] == -1) return;
    lastLevel[p] = level;
    lastDuty[p] = -1;
    if (callbacks && callbacks->pin) callbacks->pin({ms(), pin, level, std::nullopt});
  }

  static void onSerialByte(avr_irq_t*, std::uint32_t value, void* param) {
    auto* self = static_cast<Impl*>(param);
    const char c = static_cast<char>(value & 0xFF);
    self->lastByteMs = self->ms();
    if (c == '\n' && self->line.empty() && std::exchange(self->partShown, false)) return;
    if (c == '\n' || self->line.size() >= 1000) {
      self->endLine(false);
      if (c == '\n') return;
    }
    self->line += c;
  }
  // Reports the line printed so far: a whole one, or the start of one that has waited a while
  // (a prompt printed without a line ending), whose ending then adds no empty line.
  void endLine(bool part) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    partShown = part;
    if (part && line.empty()) return;
    if (callbacks && callbacks->serial) callbacks->serial(ms(), line);
    line.clear();
  }
  static void onXon(avr_irq_t*, std::uint32_t, void* param) { static_cast<Impl*>(param)->uartReady = true; }
  static void onXoff(avr_irq_t*, std::uint32_t, void* param) { static_cast<Impl*>(param)->uartReady = false; }

  std::uint8_t reg(std::uint16_t address) const { return avr->data[address]; }

  // simavr times every byte as eleven bits; on the wire a byte is a start bit, its data bits and
  // its stop bits (ten for 8N1). Set again whenever the sketch sets the speed.
  void keepByteTime() {
    if (uart == nullptr || uart->cycles_per_byte == 0) return;
    const auto divisor = static_cast<avr_cycle_count_t>(
        (avr_regbit_get(avr, uart->ubrrh) << 8 | avr_regbit_get(avr, uart->ubrrl)) + 1);
    const avr_cycle_count_t bits = 1 + 5 + avr_regbit_get(avr, uart->ucsz) + 1 + avr_regbit_get(avr, uart->usbs);
    const avr_cycle_count_t cyclesPerBit = (avr_regbit_get(avr, uart->u2x) ? 8 : 16) * divisor;
    const avr_cycle_count_t want = bits * cyclesPerBit;
    uart->cycles_per_byte = want;
    baud.store(static_cast<unsigned>(kClockHz / static_cast<double>(cyclesPerBit)), std::memory_order_relaxed);
  }

  // Reads every pin's state and reports what changed; feeds the inputs.
  void sample() {
    bool changed = false;
    {
      std::lock_guard lock(inputLock);
      changed = std::exchange(inputsChanged, false);
      if (changed) {
        drive = driven;
        floating = floatingAsked;
        readings = analog;
        for (std::size_t p = 0; p < echoes.size(); ++p)
          if (echoes[p] != echoesAsked[p]) echoes[p] = echoesAsked[p];
      }
      keepByteTime();
      if (uartReady && !toSerial.empty()) {
        const std::uint8_t byte = toSerial.front();
        toSerial.pop_front();
        avr_raise_irq(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT), byte);
      }
    }
    if (changed)
      for (std::size_t a = 0; a < static_cast<std::size_t>(model->pins - model->firstAnalog); ++a)
        avr_raise_irq(avr_io_getirq(avr, AVR_IOCTL_ADC_GETIRQ, static_cast<int>(ADC_IRQ_ADC0 + a)),
                      // rounded up, so the converter reads back exactly the reading given
                      static_cast<std::uint32_t>((readings[a] * 5000 + 1022) / 1023));
    const double now = ms();
    published.store(now, std::memory_order_relaxed);
    if (!line.empty() && now - lastByteMs >= kPartLineMs) endLine(true);
    for (int pin = 0; pin < model->pins; ++pin) {
      const auto p = static_cast<std::size_t>(pin);
      const std::uint16_t base = pinRegister(model->port[p]);
      const std::uint8_t mask = static_cast<std::uint8_t>(1u << model->bit[p]);
      const bool output = (reg(static_cast<std::uint16_t>(base + 1)) & mask) != 0;
      const bool high = (reg(static_cast<std::uint16_t>(base + 2)) & mask) != 0;
      if (!output) {
        // An input reads what the circuit drives, else its pull-up. A drive is given again
        // whenever the pin reads otherwise: the sketch setting its pull-up rewrites the pin.
        int want = drive[p] ? int(*drive[p]) : int(high);
        // A floating pin without its pull-up reads whatever it picks up: now this, now that.
        if (!drive[p] && !high && floating[p]) {
          noise ^= noise << 13;
          noise ^= noise >> 17;
          noise ^= noise << 5;
          want = lastInput[p] == -1 ? int(noise & 1) : (noise % 16 == 0 ? 1 - lastInput[p] : lastInput[p]);
        }
        const int reads = (reg(base) & mask) != 0 ? 1 : 0;
        if (want != lastInput[p] || (drive[p] && reads != want)) {
          lastInput[p] = want;
          avr_raise_irq(avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ(model->port[p]), model->bit[p]),
                        static_cast<std::uint32_t>(want));
        }
        if (lastLevel[p] != -1 || lastDuty[p] != -1) {
          // An input again: it drives nothing until it is an output once more.
          lastLevel[p] = lastDuty[p] = -1;
          if (callbacks && callbacks->pin) callbacks->pin({now, pin, std::nullopt, std::nullopt});
        }
        continue;
      }
      lastInput[p] = -1;
      const PwmOutput* pwm = pwmOf[p];
      const int duty = timerDrives(p) ? reg(pwm->compare) : -1;
      if (duty >= 0) {
        if (duty != lastDuty[p]) {
          lastDuty[p] = duty;
          lastLevel[p] = -1;
          if (callbacks && callbacks->pin) callbacks->pin({now, pin, std::nullopt, duty});
        }
      } else if (const int level = int(high); level != lastLevel[p] || lastDuty[p] != -1) {
        lastLevel[p] = level;
        lastDuty[p] = -1;
        if (callbacks && callbacks->pin) callbacks->pin({now, pin, level, std::nullopt});
      }
    }
  }

  ~Impl() {
    if (avr) {
      avr_terminate(avr);  // frees the simulated memories
      std::free(avr);
    }
  }
};

AvrSimulator::AvrSimulator(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AvrSimulator::~AvrSimulator() = default;

std::expected<std::unique_ptr<AvrSimulator>, std::string> AvrSimulator::load(
    const std::filesystem::path& elf, std::string_view mcu) {
  const McuModel* model = findMcu(mcu);
  if (model == nullptr) return std::unexpected("no simulator for the " + std::string(mcu));
  static std::once_flag quiet;
  std::call_once(quiet, [] { avr_global_logger_set(quietLogger); });
  elf_firmware_t firmware{};
  if (elf_read_firmware(elf.c_str(), &firmware) != 0 || firmware.flashsize == 0)
    return std::unexpected("not a compiled sketch: " + elf.string());
  auto impl = std::make_unique<Impl>();
  impl->model = model;
  impl->avr = avr_make_mcu_by_name(std::string(model->name).c_str());
  if (impl->avr == nullptr) return std::unexpected("simavr has no " + std::string(model->title));
  avr_t* avr = impl->avr;
  avr_init(avr);
  avr->log = LOG_NONE;
  avr_load_firmware(avr, &firmware);
  for (void* copied : {static_cast<void*>(firmware.flash), static_cast<void*>(firmware.eeprom),
                       static_cast<void*>(firmware.fuse), static_cast<void*>(firmware.lockbits)})
    std::free(copied);
  avr->frequency = static_cast<std::uint32_t>(kClockHz);
  avr->vcc = avr->avcc = avr->aref = 5000;
  avr->sleep = noSleep;
  // simavr re-reads the pin of every external interrupt on every cycle to repeat level-triggered
  // interrupts, which slows the whole board about sixfold; edge and change interrupts (what
  // sketches use) work without it.
  for (int line = 0; line < model->externalInterrupts; ++line)
    avr_extint_set_strict_lvl_trig(avr, static_cast<std::uint8_t>(line), 0);
  // The first serial port's bytes come to us only, not to simavr's console.
  std::uint32_t flags = 0;
  avr_ioctl(avr, AVR_IOCTL_UART_GET_FLAGS('0'), &flags);
  flags &= ~static_cast<std::uint32_t>(AVR_UART_FLAG_STDIO);
  avr_ioctl(avr, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
  Impl* self = impl.get();
  for (avr_io_t* io = avr->io_port; io != nullptr; io = io->next)
    if (std::string_view(io->kind) == "uart" && reinterpret_cast<avr_uart_t*>(io)->name == '0')
      impl->uart = reinterpret_cast<avr_uart_t*>(io);
  avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT),
                          Impl::onSerialByte, self);
  avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XON),
                          Impl::onXon, self);
  avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XOFF),
                          Impl::onXoff, self);
  for (const PwmOutput& pwm : model->pwm) impl->pwmOf[static_cast<std::size_t>(pwm.pin)] = &pwm;
  for (int pin = 0; pin < model->pins; ++pin) {
    const auto p = static_cast<std::size_t>(pin);
    impl->watches[p] = {self, pin};
    impl->echoEdges[p] = {{{self, pin, 0}, {self, pin, 1}}};
    avr_irq_register_notify(
        avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ(model->port[p]), model->bit[p]),
        Impl::onPinLevel, &impl->watches[p]);
  }
  impl->lastLevel.fill(-1);
  impl->lastDuty.fill(-1);
  impl->lastInput.fill(-1);
  impl->wait = waitCode(elf);
  return std::unique_ptr<AvrSimulator>(new AvrSimulator(std::move(impl)));
}

Ending AvrSimulator::run(const RunOptions& options, const RunCallbacks& callbacks) {
  Impl& s = *impl_;
  s.callbacks = &callbacks;
  const avr_cycle_count_t limit =
      options.seconds ? static_cast<avr_cycle_count_t>(*options.seconds * kClockHz) : ~0ull;
  using Clock = std::chrono::steady_clock;
  auto wallStart = Clock::now();
  avr_cycle_count_t cycleStart = s.avr->cycle;
  avr_cycle_count_t nextSample = s.avr->cycle;
  Ending ending = Ending::stopped;
  for (;;) {
    if (s.stopping.load(std::memory_order_relaxed)) break;
    if (s.avr->cycle >= limit) {
      ending = Ending::timeUp;
      break;
    }
    const int state = avr_run(s.avr);
    if (state == cpu_Done) {
      ending = Ending::finished;
      break;
    }
    if (state == cpu_Crashed) {
      ending = Ending::crashed;
      break;
    }
    // Waiting in delay(): the sketch only watches the clock, so time may move on without
    // running the wait instruction by instruction — but only at the head of its loop, where it
    // next reads the clock, and only to just before the wait's next whole millisecond, so a
    // wait never ends later than on the chip.
    const bool inDelay =
        s.wait && s.avr->pc >= s.wait->delay.from && s.avr->pc < s.wait->delay.to;
    if (!inDelay) s.fromOutside = true;
    if (inDelay && s.watchDelay(s.avr->pc) && s.avr->sreg[S_I] && s.avr->interrupt_state == 0 &&
        !avr_has_pending_interrupts(s.avr)) {
      // What the pins do now is told at this moment, before time leaps: a pin made an output
      // (which changes no level the port reports) shows at once, not a millisecond later.
      nextSample = s.avr->cycle + kSampleCycles;
      s.sample();
      // Through as many timer events as fall before then while none of them asks for an
      // interrupt (whose handler must run: it keeps the clock).
      const avr_cycle_count_t until = std::min(s.avr->cycle + s.cyclesToNextMillisecond(), limit);
      while (s.avr->cycle < until && !avr_has_pending_interrupts(s.avr)) {
        const avr_cycle_count_t idle = avr_cycle_timer_process(s.avr);
        if (avr_has_pending_interrupts(s.avr) || idle == 0) break;
        s.avr->cycle += std::min<avr_cycle_count_t>(idle, until - s.avr->cycle);
      }
    }
    if (s.avr->cycle < nextSample) continue;
    nextSample = s.avr->cycle + kSampleCycles;
    s.sample();
    if (!options.realTime) continue;
    // Paced: sleep while ahead of the wall clock; when far behind, stop trying to catch up.
    const auto simulated = std::chrono::nanoseconds(
        static_cast<std::int64_t>(static_cast<double>(s.avr->cycle - cycleStart) * 1e9 / kClockHz));
    const auto ahead = simulated - (Clock::now() - wallStart);
    if (ahead > std::chrono::milliseconds(4)) {
      std::unique_lock lock(s.waitLock);
      s.wake.wait_for(lock, ahead, [&] { return s.stopping.load(); });
    } else if (ahead < -std::chrono::milliseconds(250)) {
      wallStart = Clock::now();
      cycleStart = s.avr->cycle;
    }
  }
  if (options.last || ending != Ending::timeUp) {
    if (!s.line.empty() && callbacks.serial) callbacks.serial(s.ms(), s.line);
    s.line.clear();
  }
  s.published.store(s.ms(), std::memory_order_relaxed);
  s.callbacks = nullptr;
  return ending;
}

void AvrSimulator::stop() {
  impl_->stopping = true;
  std::lock_guard lock(impl_->waitLock);
  impl_->wake.notify_all();
}

const McuModel& AvrSimulator::model() const {
  return *impl_->model;
}

void AvrSimulator::setAnalog(int pin, int reading) {
  if (!impl_->model->isAnalog(pin)) return;
  std::lock_guard lock(impl_->inputLock);
  impl_->analog[static_cast<std::size_t>(pin - impl_->model->firstAnalog)] = std::clamp(reading, 0, 1023);
  impl_->inputsChanged = true;
}

void AvrSimulator::setInput(int pin, std::optional<bool> level) {
  if (pin < 0 || pin >= impl_->model->pins) return;
  std::lock_guard lock(impl_->inputLock);
  impl_->driven[static_cast<std::size_t>(pin)] = level;
  impl_->inputsChanged = true;
}

void AvrSimulator::setFloating(int pin, bool floating) {
  if (pin < 0 || pin >= impl_->model->pins) return;
  std::lock_guard lock(impl_->inputLock);
  impl_->floatingAsked[static_cast<std::size_t>(pin)] = floating;
  impl_->inputsChanged = true;
}

void AvrSimulator::setEcho(int trig, int echo, std::optional<double> roundTripUs) {
  const int pins = impl_->model->pins;
  if (trig < 0 || trig >= pins || echo < 0 || echo >= pins) return;
  std::lock_guard lock(impl_->inputLock);
  impl_->echoesAsked[static_cast<std::size_t>(trig)] = Impl::Echo{echo, roundTripUs, 0};
  impl_->inputsChanged = true;
}

void AvrSimulator::sendSerial(const std::string& bytes) {
  std::lock_guard lock(impl_->inputLock);
  for (char c : bytes) impl_->toSerial.push_back(static_cast<std::uint8_t>(c));
}

std::optional<unsigned> AvrSimulator::serialBaud() const {
  const unsigned baud = impl_->baud.load(std::memory_order_relaxed);
  return baud ? std::optional(baud) : std::nullopt;
}

double AvrSimulator::simulatedMs() const {
  return impl_->published.load(std::memory_order_relaxed);
}

std::expected<std::unique_ptr<BoardThread>, std::string> BoardThread::start(
    const std::filesystem::path& elf, std::string_view mcu, Events events) {
  auto board = AvrSimulator::load(elf, mcu);
  if (!board) return std::unexpected(board.error());
  return std::unique_ptr<BoardThread>(new BoardThread(std::move(*board), std::move(events)));
}

namespace {
std::atomic<int> boardNiceness{0};
}  // namespace

void BoardThread::setNiceness(int niceness) { boardNiceness.store(niceness, std::memory_order_relaxed); }

BoardThread::BoardThread(std::unique_ptr<AvrSimulator> board, Events events)
    : board_(std::move(board)), events_(std::move(events)) {
  thread_ = std::thread([this, niceness = boardNiceness.load(std::memory_order_relaxed)] {
    // On Linux a thread has a niceness of its own.
    if (niceness != 0) ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), niceness);
    const Ending ending = board_->run({.realTime = true, .seconds = std::nullopt}, {events_.pin, events_.serial});
    if (ending != Ending::stopped && events_.ended) events_.ended(ending);
  });
}

BoardThread::~BoardThread() {
  board_->stop();
  thread_.join();
}

}  // namespace wirelet::device
