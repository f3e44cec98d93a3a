/*
 * Finds delay() and micros() in an ELF file's symbol table, and decodes AVR call instructions from
 * flash. All addresses are in bytes, while the instructions themselves count in 16-bit words.
 */
#include "device/avr_code.h"

#include <fstream>
#include <iterator>
#include <string>

namespace wirelet::device {

std::optional<WaitCode> waitCode(const std::filesystem::path& elf) {
  std::ifstream in(elf, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto u16 = [&](std::size_t at) -> std::uint32_t {
    // Reads beyond the end give zero, so a truncated file needs no check at each field.
    if (at + 2 > file.size()) return 0;
    return static_cast<std::uint8_t>(file[at]) | static_cast<std::uint8_t>(file[at + 1]) << 8;
  };
  const auto u32 = [&](std::size_t at) -> std::uint32_t { return u16(at) | u16(at + 2) << 16; };
  // A little-endian 32-bit ELF, as avr-gcc writes.
  if (file.size() < 52 || file.compare(0, 4, "\x7f" "ELF") != 0 || file[4] != 1 || file[5] != 1)
    return std::nullopt;
  std::optional<CodeRange> delay;
  std::optional<std::uint32_t> clock;
  const std::size_t sections = u32(0x20), entry = u16(0x2E), count = u16(0x30);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t header = sections + i * entry;
    if (u32(header + 4) != 2) continue;  // SHT_SYMTAB
    const std::size_t symbols = u32(header + 16), size = u32(header + 20);
    // The symbol table's link field is the index of the section holding its names; that section's
    // file offset is needed here.
    const std::size_t names = u32(sections + u32(header + 24) * entry + 16);
    for (std::size_t at = symbols; at + 16 <= symbols + size && at + 16 <= file.size(); at += 16) {
      if ((static_cast<std::uint8_t>(file[at + 12]) & 0xF) != 2) continue;  // STT_FUNC
      // A symbol's first field is an offset into the names, not into the file.
      const std::size_t nameAt = names + u32(at);
      if (nameAt >= file.size()) continue;
      const std::string name(file.c_str() + nameAt);
      if (name == "delay" || name.starts_with("delay."))
        delay = CodeRange{u32(at + 4), u32(at + 4) + u32(at + 8)};
      else if (name == "micros")
        clock = u32(at + 4);
    }
  }
  // The clock alone is not enough: without delay() there is no range to watch.
  if (!delay) return std::nullopt;
  return WaitCode{*delay, clock};
}

// Reads two bytes at pc, and two more for a long call, so the caller must keep pc inside flash.
std::optional<std::uint32_t> callTarget(const std::uint8_t* flash, std::uint32_t pc) {
  const auto word = [&](std::uint32_t at) {
    return static_cast<std::uint32_t>(flash[at] | flash[at + 1] << 8);
  };
  const std::uint32_t op = word(pc);
  if ((op & 0xF000) == 0xD000) {  // rcall: a signed 12-bit word offset
    // For 0xDFFE, 0xFFE less 0x1000 is -2, so the target is pc + 2 - 4, two bytes before the call.
    const std::int32_t k = static_cast<std::int32_t>(op & 0x0FFF) - ((op & 0x0800) ? 0x1000 : 0);
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(pc) + 2 + 2 * k);
  }
  // The mask skips the bits carrying the address's top six bits; the next word holds the low
  // sixteen. 0x940E followed by 0x0123 goes to byte 0x246.
  if ((op & 0xFE0E) == 0x940E)  // call: a 22-bit word address over two words
    return ((((op & 0x01F0) >> 3) | (op & 1)) << 16 | word(pc + 2)) * 2;
  return std::nullopt;
}

}  // namespace wirelet::device
