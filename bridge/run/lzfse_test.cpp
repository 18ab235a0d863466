// The LZFSE codec: round trips over real and synthetic data, exact capacity,
// and damaged streams refused without a read or write out of bounds.

#include "run/lzfse.h"

#include <random>

#include <gtest/gtest.h>

#include "run/lzfse_block.h"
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

namespace kestrow::run {
namespace {

Bytes withEnd(Bytes block) {
  for (char c : {'b', 'v', 'x', '$'}) block.push_back(static_cast<std::uint8_t>(c));
  return block;
}

std::size_t decoded(const Bytes& stream, std::size_t capacity, Bytes* out = nullptr) {
  Bytes local;
  Bytes& o = out ? *out : local;
  return lzfse::decompress(stream, capacity, o);
}

Bytes rawBlock(const Bytes& data, std::uint32_t declared) {
  Bytes b(8 + data.size());
  store32(b.data(), kRaw);
  store32(b.data() + 4, declared);
  std::copy(data.begin(), data.end(), b.begin() + 8);
  return b;
}

TEST(LzfseTest, HandBuiltBlocksOfEveryKind) {
  // A v2 block: "abcd" and a match of 8 at distance 4, then "xy" and a repeat
  // of the last distance (D = 0) for 3 more.
  Bytes lits = textBytes("abcdxy");
  std::vector<Triple> t = {{4, 8, 4}, {2, 3, 0}};
  Bytes z = withEnd(encodeV2Block(lits, t, 17));
  Bytes out;
  ASSERT_EQ(decoded(z, 100, &out), 17u);
  EXPECT_EQ(std::string(out.begin(), out.end()), "abcdabcdabcdxycdx");
  // Raw, then v2 reaching back into the raw block's bytes.
  Bytes two = rawBlock(textBytes("hello "), 6);
  Bytes v2 = encodeV2Block(textBytes("w"), std::vector<Triple>{{1, 5, 7}}, 6);
  two.insert(two.end(), v2.begin(), v2.end());
  ASSERT_EQ(decoded(withEnd(two), 100, &out), 12u);
  EXPECT_EQ(std::string(out.begin(), out.end()), "hello whello");
  // LZVN: three literals, a small-distance match, a short literal run, a
  // match of 2 with the previous distance (3), end of stream and its padding.
  Bytes vn = {'b', 'v', 'x', 'n', 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes ops = {0xE3, 'a', 'b', 'c',  // 3 literals
               0x00, 0x03,           // L 0, M 3, D 3
               0x0E,                 // nop
               0xE1, 'z',            // 1 literal
               0xF2,                 // match of 2 at the previous distance
               0x06, 0, 0, 0, 0, 0, 0, 0};
  store32(vn.data() + 4, 9);
  store32(vn.data() + 8, static_cast<std::uint32_t>(ops.size()));
  vn.insert(vn.end(), ops.begin(), ops.end());
  ASSERT_EQ(decoded(withEnd(vn), 100, &out), 9u);
  EXPECT_EQ(std::string(out.begin(), out.end()), "abcabczbc");
}

// An empty raw block has no bytes to copy, also into an output that holds none
// yet (a stream that starts with one, or a capacity of nothing).
TEST(LzfseTest, AnEmptyRawBlockCopiesNothing) {
  Bytes out;
  EXPECT_EQ(decoded(withEnd(rawBlock({}, 0)), 0, &out), 0u);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(decoded(withEnd(rawBlock({}, 0)), 100, &out), 0u);
  EXPECT_TRUE(out.empty());
  Bytes two = rawBlock({}, 0);
  Bytes hello = rawBlock(textBytes("hello"), 5);
  two.insert(two.end(), hello.begin(), hello.end());
  ASSERT_EQ(decoded(withEnd(two), 100, &out), 5u);
  EXPECT_EQ(std::string(out.begin(), out.end()), "hello");
}

TEST(LzfseTest, V1BlocksDecode) {
  // The v1 header holds the same fields unpacked; rebuild one from a v2 block.
  Bytes data = repeatedLine(5000);
  Bytes v2 = compressed(data);
  ASSERT_EQ(load32(v2.data()), kCompressedV2);
  std::uint64_t f0 = load64(v2.data() + 8), f1 = load64(v2.data() + 16), f2 = load64(v2.data() + 24);
  auto bits = [](std::uint64_t w, int from, int n) { return static_cast<std::uint32_t>((w >> from) & ((1ull << n) - 1)); };
  std::size_t headerSize = bits(f2, 0, 32);
  std::uint32_t litPayload = bits(f0, 20, 20), lmdPayload = bits(f1, 40, 20);
  Bytes v1(kV1Header, 0);
  auto put16 = [&](std::size_t at, std::uint32_t v) {
    v1[at] = static_cast<std::uint8_t>(v);
    v1[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  store32(v1.data(), kCompressedV1);
  store32(v1.data() + 4, load32(v2.data() + 4));
  store32(v1.data() + 8, litPayload + lmdPayload);
  store32(v1.data() + 12, bits(f0, 0, 20));
  store32(v1.data() + 16, bits(f0, 40, 20));
  store32(v1.data() + 20, litPayload);
  store32(v1.data() + 24, lmdPayload);
  store32(v1.data() + 28, static_cast<std::uint32_t>(static_cast<int>(bits(f0, 60, 3)) - 7));
  for (int i = 0; i < 4; ++i) put16(32 + 2 * i, bits(f1, 10 * i, 10));
  store32(v1.data() + 40, static_cast<std::uint32_t>(static_cast<int>(bits(f1, 60, 3)) - 7));
  put16(44, bits(f2, 32, 10));
  put16(46, bits(f2, 42, 10));
  put16(48, bits(f2, 52, 10));
  // The frequencies: decoded from the v2 header's prefix codes.
  std::uint32_t accum = 0;
  int nbits = 0;
  std::size_t src = kV2FixedHeader;
  for (int i = 0; i < kFrequencyCount; ++i) {
    while (src < headerSize && nbits + 8 <= 32) {
      accum |= std::uint32_t{v2[src++]} << nbits;
      nbits += 8;
    }
    std::uint32_t value;
    int used = frequencyValue(accum, value);
    accum >>= used;
    nbits -= used;
    put16(50 + 2 * static_cast<std::size_t>(i), value);
  }
  v1.insert(v1.end(), v2.begin() + static_cast<std::ptrdiff_t>(headerSize),
            v2.begin() + static_cast<std::ptrdiff_t>(headerSize + litPayload + lmdPayload));
  Bytes out;
  ASSERT_EQ(decoded(withEnd(v1), data.size(), &out), data.size());
  EXPECT_TRUE(out == data);
}

TEST(LzfseTest, DamagedStreamsAreRefused) {
  Bytes data = fileBytes(kSource / "Resources/i18n/zh-Hans.json");
  Bytes z = compressed(data);
  for (std::size_t cut = 0; cut < z.size(); ++cut) {
    Bytes part(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(cut));
    ASSERT_EQ(decoded(part, data.size()), 0u) << cut;
  }
  struct Case {
    const char* what;
    Bytes stream;
  } cases[] = {
      {"unknown magic", withEnd({'b', 'v', 'x', '3', 0, 0, 0, 0})},
      {"no end", rawBlock(textBytes("abc"), 3)},
      {"raw longer than the input", withEnd(rawBlock(textBytes("abc"), 4))},
      {"raw claiming 4 GiB", withEnd(rawBlock(textBytes("abc"), 0xFFFFFFFF))},
      {"distance before the start", withEnd(encodeV2Block(textBytes("ab"), std::vector<Triple>{{2, 4, 3}}, 6))},
      {"repeat with no distance", withEnd(encodeV2Block(textBytes("ab"), std::vector<Triple>{{2, 4, 0}}, 6))},
      {"match past the declared size", withEnd(encodeV2Block(textBytes("ab"), std::vector<Triple>{{2, 4, 2}}, 5))},
      {"literals past the declared size", withEnd(encodeV2Block(textBytes("abcd"), std::vector<Triple>{{4, 0, 1}}, 3))},
      {"fewer bytes than declared", withEnd(encodeV2Block(textBytes("abcd"), std::vector<Triple>{{4, 0, 1}}, 5))},
      {"more literals than coded", withEnd(encodeV2Block(textBytes("abcd"), std::vector<Triple>{{9, 0, 1}}, 9))},
  };
  for (const auto& c : cases) EXPECT_EQ(decoded(c.stream, 1 << 20), 0u) << c.what;

  // v2 headers edited by hand.
  Bytes good = withEnd(encodeV2Block(textBytes("abcdabcd"), std::vector<Triple>{{8, 0, 1}}, 8));
  ASSERT_EQ(decoded(good, 100), 8u);
  std::uint64_t f2 = load64(good.data() + 24);
  std::size_t headerSize = static_cast<std::size_t>(f2 & 0xFFFFFFFF);
  auto edited = [&](const std::function<void(Bytes&)>& f) {
    Bytes b = good;
    f(b);
    return b;
  };
  auto withHeaderSize = [&](std::uint64_t size) {
    return edited([&](Bytes& b) { store64(b.data() + 24, (f2 & ~0xFFFFFFFFull) | size); });
  };
  struct Edit {
    const char* what;
    Bytes stream;
  } edits[] = {
      {"header size below the fixed part", withHeaderSize(31)},
      {"header size one short", withHeaderSize(headerSize - 1)},
      {"header size one long", withHeaderSize(headerSize + 1)},
      {"header size past the input", withHeaderSize(1u << 30)},
      // The first frequency (L symbol 0) coded 00 -> 10: the L table then sums to 65.
      {"frequency sum", edited([&](Bytes& b) { b[32] ^= 0x02; })},
      {"literal state out of range", edited([&](Bytes& b) {
         std::uint64_t f1 = load64(b.data() + 16);
         store64(b.data() + 16, f1 | 0x3FF);  // 1023 < 1024 is fine: use the L state instead
         std::uint64_t g = load64(b.data() + 24);
         store64(b.data() + 24, g | (0x3FFull << 32));  // L state 1023 >= 64
       })},
      {"literal payload past the input", edited([&](Bytes& b) {
         std::uint64_t f0 = load64(b.data() + 8);
         store64(b.data() + 8, f0 | (0xFFFFFull << 20));
       })},
      {"literal count not a multiple of 4", edited([&](Bytes& b) {
         std::uint64_t f0 = load64(b.data() + 8);
         store64(b.data() + 8, (f0 & ~0xFFFFFull) | 9);
       })},
  };
  for (const auto& e : edits) EXPECT_EQ(decoded(e.stream, 100), 0u) << e.what;
}

TEST(LzfseTest, SeededMutationsDecodeOrFailCleanly) {
  std::vector<Bytes> streams;
  streams.push_back(compressed(fileBytes("/work/shared/data/meuse.csv")));
  streams.push_back(compressed(repeatedLine(20000)));
  Bytes mixed = rawBlock(textBytes("hello "), 6);
  Bytes v2 = encodeV2Block(textBytes("w"), std::vector<Triple>{{1, 5, 7}}, 6);
  mixed.insert(mixed.end(), v2.begin(), v2.end());
  Bytes vn = {'b', 'v', 'x', 'n', 9, 0, 0, 0, 18, 0, 0, 0, 0xE3, 'a', 'b', 'c', 0x00, 0x03, 0x0E, 0xE1, 'z', 0xF2,
              0x06, 0, 0, 0, 0, 0, 0, 0};
  mixed.insert(mixed.end(), vn.begin(), vn.end());
  streams.push_back(withEnd(mixed));
  std::mt19937 rng(20000);
  std::size_t decodedOk = 0;
  for (int round = 0; round < 20000; ++round) {
    Bytes s = streams[static_cast<std::size_t>(round) % streams.size()];
    int flips = 1 + static_cast<int>(rng() % 4);
    for (int f = 0; f < flips; ++f) {
      std::size_t at = rng() % s.size();
      if (rng() % 3 == 0) {
        s[at] = static_cast<std::uint8_t>(rng());
      } else {
        s[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
      }
    }
    Bytes out;
    std::size_t n = lzfse::decompress(s, 1 << 20, out);
    ASSERT_TRUE(n == 0 || n == (1u << 20) + 1 || n == out.size()) << round;
    if (n > 0 && n <= (1u << 20)) ++decodedOk;
  }
  // Some mutations land in literals and still decode; most are refused.
  EXPECT_GT(decodedOk, 0u);
  EXPECT_LT(decodedOk, 20000u);
}

TEST(LzfseTest, CompressRefusesASmallCapacity) {
  Bytes data = seededBytes(9, 1000);
  Bytes out;
  EXPECT_EQ(lzfse::compress(data, 1000, out), 0u);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(lzfse::compress(data, 1012, out), 1012u);
}

}  // namespace
}  // namespace kestrow::run
