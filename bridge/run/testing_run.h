#pragma once
// Test support of the run kit: temporary folders, fixture bytes and seeded random bytes.
// (Test support only: this header is not part of the library.)

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kestrow::run::testing {

// A fresh folder under the temporary directory, removed with everything in it.
class Temp {
 public:
  Temp() {
    std::string t = (std::filesystem::temp_directory_path() / "kestrow-run-XXXXXX").string();
    path_ = ::mkdtemp(t.data());
  }
  ~Temp() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  Temp(const Temp&) = delete;
  Temp& operator=(const Temp&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void write(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

inline std::vector<std::uint8_t> fileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<std::uint8_t> textBytes(const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); }

// splitmix64, little-endian: the generator the committed digests were made with.
inline std::vector<std::uint8_t> seededBytes(std::uint64_t seed, std::size_t n) {
  std::vector<std::uint8_t> out;
  out.reserve(n + 8);
  std::uint64_t x = seed;
  while (out.size() < n) {
    x += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(z >> (8 * i)));
  }
  out.resize(n);
  return out;
}

}  // namespace kestrow::run::testing
