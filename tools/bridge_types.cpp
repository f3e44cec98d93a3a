// Writes the page's TypeScript types of the bridge contract to the file named on the command
// line; a file that already says the same is left alone, so the page is not bundled again.
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/bridge_contract.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: wirelet_bridge_types OUTPUT.ts\n";
    return 2;
  }
  const std::string types = wirelet::app::pageContractTypes();
  std::ifstream old(argv[1], std::ios::binary);
  std::stringstream before;
  before << old.rdbuf();
  if (old && before.str() == types) return 0;
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << types;
  if (!out.flush()) {
    std::cerr << "wirelet_bridge_types: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
