#pragma once

// What the simulated Mega reads of a sketch's program, beside running it.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace wirelet::device {

// Where the sketch's delay() lies in flash (byte addresses), and where the clock it reads,
// micros(), begins, from the ELF's symbol table: while the CPU is there with interrupts on, it
// only waits for the timer, so the simulation can jump to the next timer event instead of running
// the wait instruction by instruction. The compiler may have renamed delay ("delay.constprop.1");
// simulated builds keep it from being inlined into the sketch (a build that inlined it anyway
// runs its waits instruction by instruction).
struct CodeRange {
  std::uint32_t from = 0, to = 0;
};
struct WaitCode {
  CodeRange delay;
  std::optional<std::uint32_t> clock;  // micros(), unless it was inlined into delay()
};
std::optional<WaitCode> waitCode(const std::filesystem::path& elf);

// Where the call at `pc` goes (byte addresses), if it is a call.
std::optional<std::uint32_t> callTarget(const std::uint8_t* flash, std::uint32_t pc);

}  // namespace wirelet::device
