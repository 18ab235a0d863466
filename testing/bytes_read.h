#pragma once
// The bytes this process has read so far (every file and pipe of every
// thread, by the kernel's count): how many times over a read took a file
// much larger than everything else it reads.
#include <cstdint>
#include <fstream>
#include <string>

namespace kestrow::testing {

inline std::uint64_t processBytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

}  // namespace kestrow::testing
