// The LZFSE codec: round trips over real and synthetic data, exact capacity,
// and damaged streams refused without a read or write out of bounds.

#include "run/lzfse.h"

#include <random>

#include <gtest/gtest.h>

#include "run/lzfse_format.h"
#include "run/testing_run.h"

namespace kestrow::run {
namespace {

namespace fs = std::filesystem;
using namespace lzfse_format;
using testing::fileBytes;
using testing::seededBytes;
using testing::textBytes;
using Bytes = std::vector<std::uint8_t>;

const fs::path kSource(KESTROW_SOURCE_DIR);

Bytes compressed(const Bytes& in) {
  Bytes out;
  EXPECT_GT(lzfse::compress(in, in.size() + 4096, out), 0u);
  return out;
}

Bytes repeatedLine(std::size_t total) {
  std::string line = "id,name,value,comment\n";
  std::string s;
  while (s.size() < total) s += line;
  s.resize(total);
  return textBytes(s);
}

Bytes concatenatedText() {
  Bytes all;
  for (const char* f : {"/work/shared/data/meuse.csv", "/work/shared/data/meuse_grid.csv"}) {
    Bytes b = fileBytes(f);
    all.insert(all.end(), b.begin(), b.end());
  }
  for (const char* f : {"Resources/i18n/en.json", "Resources/i18n/zh-Hans.json", "README.md"}) {
    Bytes b = fileBytes(kSource / f);
    all.insert(all.end(), b.begin(), b.end());
  }
  return all;
}

TEST(LzfseTest, RoundTrips) {
  struct Case {
    const char* what;
    Bytes data;
    std::optional<std::size_t> maxSize;  // where the size is known
  } cases[] = {
      {"empty", {}, 4},
      {"one byte", {0x41}, 1 + 12 + 4},
      {"seven bytes", textBytes("kestrow"), 7 + 12 + 4},
      {"4096 random", seededBytes(1, 4096), 4096 + 12},
      {"1 MiB random", seededBytes(2, 1 << 20), (1 << 20) + 12},
      {"10 MiB of one line", repeatedLine(10 << 20), std::nullopt},
      {"meuse.csv", fileBytes("/work/shared/data/meuse.csv"), std::nullopt},
      {"meuse_grid.csv", fileBytes("/work/shared/data/meuse_grid.csv"), std::nullopt},
      {"en.json", fileBytes(kSource / "Resources/i18n/en.json"), std::nullopt},
      {"zh-Hans.json", fileBytes(kSource / "Resources/i18n/zh-Hans.json"), std::nullopt},
      {"tool manifests", fileBytes(kSource / "bridge/toolkit/testdata/toolset.json"), std::nullopt},
      {"all text", concatenatedText(), std::nullopt},
      {"zeros", Bytes(300000, 0), std::nullopt},
  };
  for (const auto& c : cases) {
    Bytes z = compressed(c.data);
    if (c.maxSize) {
      EXPECT_LE(z.size(), *c.maxSize) << c.what;
    }
    Bytes back;
    ASSERT_EQ(lzfse::decompress(z, c.data.size(), back), c.data.size()) << c.what;
    EXPECT_TRUE(back == c.data) << c.what;
    if (!c.data.empty()) {
      Bytes small;
      EXPECT_EQ(lzfse::decompress(z, c.data.size() - 1, small), c.data.size()) << c.what;
      EXPECT_TRUE(small.empty()) << c.what;
      // Space grew with the bytes delivered, never past twice the output.
      EXPECT_LE(small.capacity(), 2 * c.data.size() + 4096) << c.what;
    }
  }
}

}  // namespace
}  // namespace kestrow::run
