// Runs a fuzz target without a fuzzer: every file named on the command line, then a fixed number
// of deterministic mutations of them (byte flips, insertions, cuts and splices), so the target's
// checks run in every test run. A failed check aborts the process.
//   replay [--mutations N] [--seconds S] FILE...
// With --seconds, mutations go on until that time has passed (or N were tried, when given too).
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {
void run(const std::string& input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}
}  // namespace

int main(int argc, char** argv) {
  long mutations = 1000000;
  bool mutationsGiven = false;
  long seconds = 0;
  std::vector<std::string> seeds;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--mutations") == 0 && i + 1 < argc) {
      mutations = std::atol(argv[++i]);
      mutationsGiven = true;
      continue;
    }
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atol(argv[++i]);
      continue;
    }
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::cerr << "replay: cannot read " << argv[i] << "\n";
      return 2;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    seeds.push_back(bytes.str());
  }
  if (seeds.empty()) seeds.push_back("\x00{}");
  for (const auto& seed : seeds) run(seed);

  std::mt19937_64 random(42);
  const auto below = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random() % n); };
  static const char* kTokens[] = {"{", "}", "[", "]", ",", ":", "\"", "0x", "1e", "-", ".", " ",
                                  "null", "true", "\"lesson\"", "\"age\"", "\"name\"", "\"parts\"",
                                  "\"nets\"", "\"tab\"", "\"code\"", "\xE3\x80\x80", "Infinity"};
  if (seconds > 0 && !mutationsGiven) mutations = -1;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  long m = 0;
  for (; mutations < 0 || m < mutations; ++m) {
    if (seconds > 0 && m % 1024 == 0 && std::chrono::steady_clock::now() >= until) break;
    std::string input = seeds[below(seeds.size())];
    for (int edits = 1 + static_cast<int>(below(4)); edits > 0; --edits) {
      const std::size_t at = below(input.size() + 1);
      switch (below(5)) {
        case 0:
          if (at < input.size()) input[at] = static_cast<char>(random());
          break;
        case 1:
          input.insert(at, kTokens[below(std::size(kTokens))]);
          break;
        case 2:
          input.erase(at, below(8));
          break;
        case 3: {
          const std::string& other = seeds[below(seeds.size())];
          const std::size_t from = below(other.size());
          input.insert(at, other.substr(from, below(other.size() - from + 1)));
          break;
        }
        default:
          if (!input.empty()) input[0] = static_cast<char>(below(10));
      }
    }
    run(input);
  }
  std::cout << "replay: " << seeds.size() << " seeds and " << m << " mutations passed\n";
  return 0;
}
