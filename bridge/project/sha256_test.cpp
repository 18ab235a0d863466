// Our SHA-256 against sha256sum (digests committed) and OpenSSL's EVP, with
// both compression kernels.

#include "project/sha256.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <random>

#include <gtest/gtest.h>

#include "project/testing_project.h"

#include "testing_deadline.h"
namespace kestrow::project {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::writeBytes;

const fs::path kData = fs::path(KESTROW_SOURCE_DIR) / "bridge" / "project" / "testdata";

std::string evp(const std::vector<std::uint8_t>& bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha256(), nullptr), 1);
  return SHA256Hash::hex({md, n});
}

// splitmix64 bytes, little-endian; the same generator in Python wrote the
// files whose sha256sum is committed below.
std::vector<std::uint8_t> seededBytes(std::uint64_t seed, std::size_t n) {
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

std::string withKernel(sha256_kernels::Kernel k, const std::vector<std::uint8_t>& bytes) {
  // The kernels alone, padded by hand as FIPS 180-4 says.
  std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::vector<std::uint8_t> m = bytes;
  m.push_back(0x80);
  while (m.size() % 64 != 56) m.push_back(0);
  std::uint64_t bits = bytes.size() * 8ull;
  for (int i = 7; i >= 0; --i) m.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  k(h, m.data(), m.size() / 64);
  std::uint8_t d[32];
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 4; ++j) d[4 * i + j] = static_cast<std::uint8_t>(h[i] >> (24 - 8 * j));
  }
  return SHA256Hash::hex(d);
}

TEST(SHA256HashTest, StandardExamples) {
  EXPECT_EQ(SHA256Hash::hash(std::string_view("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(SHA256Hash::hash(std::string_view("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(SHA256Hash::hash(std::string_view("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(SHA256HashTest, FilesEqualSha256sum) {
  TempFolder tmp;
  // sha256sum of each file
  struct Case {
    fs::path file;
    const char* digest;
    std::uint64_t bytes;
  } cases[] = {
      {kData / "meuse.csv", "b27776bc1cad63c4bf308923c86a5a76a0a02566ac75984b018df2a477b52f64", 10521},
      {kData / "nc.dbf", "2543a88d45018aa3cbcae6aa533285b31846471248048df67ce6b68fc64f8ecd", 43882},
      {kData / "nc.shp", "e66da6bad0da15c421dff0ff862617f2c6cd354befb223317a8353a2714ca7c8", 46196},
      {tmp.path() / "empty", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", 0},
      // python3 gen.py r1 1 1048576 (splitmix64 seed 1), then sha256sum r1
      {tmp.path() / "r1", "85b66b3a5816d686deb42f2d2473d9a7121ceb75c822b838f958c76ca86ed8ea", 1048576},
      // splitmix64 seed 3, 3,000,001 bytes: three full chunks and a short one
      {tmp.path() / "r3", "5ac510ba549c34cc25a6aafa27b984235ec7a087c7008530f9d36d99acc75e5d", 3000001},
  };
  writeBytes(tmp.path() / "empty", "");
  auto r1 = seededBytes(1, 1048576), r3 = seededBytes(3, 3000001);
  writeBytes(tmp.path() / "r1", std::string(r1.begin(), r1.end()));
  writeBytes(tmp.path() / "r3", std::string(r3.begin(), r3.end()));
  for (const auto& c : cases) {
    FileDigest d = SHA256Hash::hashFile(c.file);
    EXPECT_EQ(d.sha256, c.digest) << c.file;
    EXPECT_EQ(d.bytes, c.bytes) << c.file;
  }
  EXPECT_EQ(SHA256Hash::hash(r3), "5ac510ba549c34cc25a6aafa27b984235ec7a087c7008530f9d36d99acc75e5d");
}

TEST(SHA256HashTest, UnreadableSourcesFailBeforeReading) {
  TempFolder tmp;
  ASSERT_EQ(::mkfifo((tmp.path() / "fifo").c_str(), 0600), 0);
  for (const fs::path& p : {tmp.path() / "missing", tmp.path(), tmp.path() / "fifo", fs::path("/dev/zero")}) {
    // Reading the pipe or the device would never end.
    EXPECT_THROW(deadlines::withinDeadline("Hashing the file", [&] { return SHA256Hash::hashFile(p); }),
                 fs::filesystem_error)
        << p;
  }
}

TEST(SHA256HashTest, EveryShortLengthEqualsOpenSSL) {
  auto bytes = seededBytes(7, 200);
  for (std::size_t n = 0; n <= 200; ++n) {
    std::vector<std::uint8_t> m(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    std::string want = evp(m);
    ASSERT_EQ(SHA256Hash::hash(m), want) << n;
    ASSERT_EQ(withKernel(sha256_kernels::portable, m), want) << n;
    if (sha256_kernels::processorHasShaExtensions()) {
      ASSERT_EQ(withKernel(sha256_kernels::shaExtensions, m), want) << n;
    }
  }
}

TEST(SHA256HashTest, SplitUpdatesGiveTheSameDigest) {
  auto bytes = seededBytes(11, 5000);
  std::string want = evp(bytes);
  for (std::size_t step : {1, 63, 64, 65, 127, 1000}) {
    SHA256Hash s;
    for (std::size_t i = 0; i < bytes.size(); i += step) {
      s.update(bytes.data() + i, std::min(step, bytes.size() - i));
    }
    EXPECT_EQ(SHA256Hash::hex(s.finalize()), want) << step;
  }
  // Byte-wise and buffer updates mixed, in seeded random sizes.
  std::mt19937 rng(5);
  for (int round = 0; round < 20; ++round) {
    SHA256Hash s;
    std::size_t i = 0;
    while (i < bytes.size()) {
      std::size_t n = std::min<std::size_t>(rng() % 150, bytes.size() - i);
      if (rng() % 2) {
        for (std::size_t k = 0; k < n; ++k) s.update(bytes[i + k]);
      } else {
        s.update(bytes.data() + i, n);
      }
      i += n;
    }
    EXPECT_EQ(SHA256Hash::hex(s.finalize()), want) << round;
    EXPECT_EQ(s.length(), bytes.size());
  }
}

TEST(SHA256HashTest, KernelsAgreeOnLongInputs) {
  auto bytes = seededBytes(13, 1 << 20);
  std::string want = evp(bytes);
  EXPECT_EQ(withKernel(sha256_kernels::portable, bytes), want);
  if (sha256_kernels::processorHasShaExtensions()) {
    EXPECT_EQ(withKernel(sha256_kernels::shaExtensions, bytes), want);
  } else {
    GTEST_SKIP() << "no SHA extensions on this processor";
  }
}

}  // namespace
}  // namespace kestrow::project
