// The native functions: digest against sha256sum and our own SHA-256, the
// cipher against `openssl enc`, the processor test over injected registers.

#include "run/native.h"

#include <cstring>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "project/sha256.h"
#include "run/lzfse.h"
#include "run/testing_run.h"

namespace kestrow::run {
namespace {

using testing::fileBytes;
using testing::seededBytes;
using Bytes = std::vector<std::uint8_t>;

std::string hex(const std::uint8_t* p, std::size_t n) { return project::SHA256Hash::hex({p, n}); }

// The call's status is checked with EXPECT, so a failure is recorded and the caller's comparison
// still runs.
std::string platformDigest(const Bytes& b) {
  std::uint8_t out[32];
  EXPECT_EQ(kestrow_sha256(b.data(), b.size(), out), 0);
  return hex(out, 32);
}

TEST(NativeTest, DigestEqualsSha256sumAndOurOwn) {
  // sha256sum of each file
  struct Case {
    const char* file;
    const char* digest;
  } cases[] = {
      {"/work/shared/data/meuse.csv", "b27776bc1cad63c4bf308923c86a5a76a0a02566ac75984b018df2a477b52f64"},
      {"/work/shared/data/meuse_grid.csv", "5e00c279262cf2f6530010c35ca58ea742d13a8953ef5f2f2c4e942a1ca5853c"},
      {"/work/shared/data/nc.gpkg", "1c437f29f2133f9a1145cc3763f0cf220a3f7c578da2427dd70dd10a43fd5c8f"},
  };
  for (const auto& c : cases) {
    Bytes b = fileBytes(c.file);
    // Stops at an empty read, which would otherwise show up only as a digest mismatch.
    ASSERT_FALSE(b.empty()) << c.file;
    EXPECT_EQ(platformDigest(b), c.digest) << c.file;
    EXPECT_EQ(project::SHA256Hash::hash(b), c.digest) << c.file;
  }
  // The digest of no bytes at all; an empty vector may pass a null pointer with length 0.
  EXPECT_EQ(platformDigest({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // splitmix64 seed 1, 1,048,576 bytes, then sha256sum
  EXPECT_EQ(platformDigest(seededBytes(1, 1048576)), "85b66b3a5816d686deb42f2d2473d9a7121ceb75c822b838f958c76ca86ed8ea");
  // The lengths sit around SHA-256's 64-byte block. 55 bytes is the longest message whose padding
  // byte and 8-byte length still fit in one block, 56 spills into a second, and 64 fills a block
  // exactly. Each n is also the seed of its bytes.
  for (std::size_t n : {1, 55, 56, 64, 1000, 65537}) {
    Bytes b = seededBytes(n, n);
    EXPECT_EQ(platformDigest(b), project::SHA256Hash::hash(b)) << n;
  }
}

TEST(NativeTest, DigestRefusesFourGiBWithoutReading) {
  // An unreadable page: any read of the input would end the process.
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  std::uint8_t out[32];
  std::fill(std::begin(out), std::end(out), 0xAB);
  // The smallest refused length, then the largest a size_t holds.
  EXPECT_EQ(kestrow_sha256(page, std::size_t{1} << 32, out), -1);
  EXPECT_EQ(kestrow_sha256(page, SIZE_MAX, out), -1);
  // The fill is still there, so the refusal came before any write to the output.
  for (std::uint8_t b : out) EXPECT_EQ(b, 0xAB);
  ::munmap(page, 4096);
}

// This key and the vector below are the ones spelled out in the openssl command of
// CipherTextsEqualOpenSSLEnc. Changing either makes the expected cipher texts there wrong.
const std::uint8_t kKey[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                               16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
const std::uint8_t kIV[16] = {0xf0, 0xe0, 0xd0, 0xc0, 0xb0, 0xa0, 0x90, 0x80,
                              0x70, 0x60, 0x50, 0x40, 0x30, 0x20, 0x10, 0x00};

// Byte i is (7i + 3) mod 256, the same formula as in the python3 command below: 3, 10, 17 and so
// on, wrapping at i = 37, where 262 becomes 6. As 7 is odd, the pattern repeats only after 256
// bytes.
Bytes plain(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 7 + 3) % 256);
  return b;
}

TEST(NativeTest, CipherTextsEqualOpenSSLEnc) {
  // python3 -c "import sys;sys.stdout.buffer.write(bytes((i*7+3)%256 for i in range(N)))" > p
  // openssl enc -aes-256-cbc -K 000102...1f -iv f0e0d0c0b0a090807060504030201000 -in p | xxd -p
  // (for 1000 bytes: | sha256sum)
  struct Case {
    // The lengths lie on both sides of a block boundary. 16 and 17 bytes share their first cipher
    // block, since key, vector and first 16 bytes are the same, and differ only in the second.
    std::size_t n;
    const char* cipher;  // hex, or the sha256sum of the cipher text
    bool digest;
  } cases[] = {
      {0, "6dc2fa6c9d4838492909dcf4dd499097", false},
      {1, "0541352b87760d5786d388ce9956c281", false},
      {15, "04449993bfcbf16422055940ec79bbf8", false},
      {16, "b48bd9743e84ac5f365bb038deacb75f3fd7052ff6ad259c159b730f4bb5748b", false},
      {17, "b48bd9743e84ac5f365bb038deacb75fb5414ed75145c025718a44d9cd444087", false},
      {1000, "dd42747ace9f6616f07c45b04659eb0eeac60e6d6c0e5ae39262f6127657fe40", true},
  };
  for (const auto& c : cases) {
    Bytes p = plain(c.n);
    // A writable copy, so that the memcmp after the call can notice a change to the vector.
    std::uint8_t iv[16];
    std::memcpy(iv, kIV, 16);
    // Exactly the smallest capacity accepted: 16 for 0 to 15 bytes, 32 for 16 and 17, and 16 * 63
    // = 1008 for 1000. The cipher text fills it, so the result must equal its size.
    Bytes out(16 * (c.n / 16 + 1));
    std::int64_t n = kestrow_aes256cbc(1, kKey, iv, p.data(), p.size(), out.data(), out.size());
    ASSERT_EQ(n, static_cast<std::int64_t>(out.size())) << c.n;
    EXPECT_EQ(c.digest ? project::SHA256Hash::hash(out) : hex(out.data(), out.size()), c.cipher) << c.n;
    EXPECT_EQ(std::memcmp(iv, kIV, 16), 0) << "the caller's vector changed";
    // Deciphering wants room for the whole input even though the text is shorter: 32 bytes for a
    // result of 17. The buffer is cut to the real length before it is compared.
    Bytes back(out.size());
    std::int64_t m = kestrow_aes256cbc(0, kKey, iv, out.data(), out.size(), back.data(), back.size());
    ASSERT_EQ(m, static_cast<std::int64_t>(c.n)) << c.n;
    back.resize(c.n);
    EXPECT_TRUE(back == p) << c.n;
  }
}

TEST(NativeTest, CipherLengthChecks) {
  Bytes p = plain(16), cipher(32);
  // Makes the valid cipher text that the deciphering cases use: one block of text and one block
  // that is all padding.
  ASSERT_EQ(kestrow_aes256cbc(1, kKey, kIV, p.data(), 16, cipher.data(), 32), 32);
  struct Case {
    const char* what;
    std::int32_t encrypt;
    const std::uint8_t* input;
    // Length and capacity are only what the call is told. In the 2^32 rows the real buffers are
    // far smaller, so those rows depend on the refusal coming before any access.
    std::size_t length;
    std::size_t capacity;
    bool untouched;  // refused before the output is written
  } cases[] = {
      {"16 bytes into 16", 1, p.data(), 16, 16, true},
      {"15 bytes into 15", 1, p.data(), 15, 15, true},
      {"length of 2^32", 1, p.data(), std::size_t{1} << 32, 64, true},
      {"capacity of 2^32", 1, p.data(), 16, std::size_t{1} << 32, true},
      {"decipher into too little", 0, cipher.data(), 32, 31, true},
      {"decipher nothing", 0, cipher.data(), 0, 32, true},
      {"decipher 31 bytes", 0, cipher.data(), 31, 64, true},
      {"decipher 17 bytes", 0, cipher.data(), 17, 64, true},
  };
  for (const auto& c : cases) {
    Bytes out(64, 0xCD);
    EXPECT_EQ(kestrow_aes256cbc(c.encrypt, kKey, kIV, c.input, c.length, out.data(), c.capacity), -1) << c.what;
    if (c.untouched) {
      EXPECT_EQ(out, Bytes(64, 0xCD)) << c.what;
    }
  }
  // A wrong key or a damaged last block shows as bad padding.
  std::uint8_t otherKey[32] = {};
  Bytes out(32);
  // The padding check catches a wrong key only by its garbled last block, which looks well padded
  // about once in 256 keys. Key, vector and text are fixed here, so the result is the same on
  // every run; after changing one of them, check this line again.
  EXPECT_EQ(kestrow_aes256cbc(0, otherKey, kIV, cipher.data(), 32, out.data(), 32), -1);
  Bytes damaged = cipher;
  // One flipped bit in the last cipher block garbles all 16 bytes it deciphers to, and the padding
  // with them. The same flip in the block before would change only one bit of the last block's
  // text.
  damaged[31] ^= 1;
  EXPECT_EQ(kestrow_aes256cbc(0, kKey, kIV, damaged.data(), 32, out.data(), 32), -1);
}

// ---- processor test -----------------------------------------------------------

struct Registers {
  // The defaults describe a processor that passes, and each case below takes one thing away. 7 is
  // the lowest highest-leaf that still reaches leaf 7, where AVX2 is reported.
  std::uint32_t maxLeaf = 7;
  // Bit 12 is FMA, bit 27 OSXSAVE and bit 28 AVX.
  std::uint32_t leaf1Ecx = (1u << 12) | (1u << 27) | (1u << 28);
  // Bits 0, 1 and 2 are the x87, SSE and AVX state the system saves. 0x5 therefore lacks SSE and
  // 0x3 lacks AVX.
  std::uint64_t xcr0 = 0x7;
  std::uint32_t leaf7Ebx = 1u << 5;
};

// The result keeps a pointer to r, so r must outlive it. The lambdas capture nothing and reach the
// registers through the context argument.
cpuprobe::RegisterReads reads(Registers& r) {
  cpuprobe::RegisterReads rr;
  rr.context = &r;
  rr.cpuid = [](void* ctx, std::uint32_t leaf, std::uint32_t) {
    auto* r = static_cast<Registers*>(ctx);
    cpuprobe::CpuidResult out;
    if (leaf == 0) out.eax = r->maxLeaf;
    if (leaf == 1) out.ecx = r->leaf1Ecx;
    if (leaf == 7) out.ebx = r->leaf7Ebx;
    return out;
  };
  rr.xgetbv = [](void* ctx, std::uint32_t) { return static_cast<Registers*>(ctx)->xcr0; };
  return rr;
}

TEST(NativeTest, ProcessorTestOverInjectedRegisters) {
  struct Case {
    const char* what;
    void (*change)(Registers&);
    // Only the exact text "1" forces the answer 0; "10" shows that the whole value is compared,
    // not its start.
    const char* env;
    std::int32_t answer;
  } cases[] = {
      {"all present", [](Registers&) {}, nullptr, 1},
      {"highest leaf 6", [](Registers& r) { r.maxLeaf = 6; }, nullptr, 0},
      {"no FMA", [](Registers& r) { r.leaf1Ecx &= ~(1u << 12); }, nullptr, 0},
      {"no OSXSAVE", [](Registers& r) { r.leaf1Ecx &= ~(1u << 27); }, nullptr, 0},
      {"no AVX", [](Registers& r) { r.leaf1Ecx &= ~(1u << 28); }, nullptr, 0},
      {"XGETBV without SSE state", [](Registers& r) { r.xcr0 = 0x5; }, nullptr, 0},
      {"XGETBV without AVX state", [](Registers& r) { r.xcr0 = 0x3; }, nullptr, 0},
      {"no AVX2", [](Registers& r) { r.leaf7Ebx = 0; }, nullptr, 0},
      {"environment 1", [](Registers&) {}, "1", 0},
      {"environment 10", [](Registers&) {}, "10", 1},
      {"environment yes", [](Registers&) {}, "yes", 1},
      {"environment empty", [](Registers&) {}, "", 1},
  };
  for (const auto& c : cases) {
    // Fresh registers for each case, so one case's change does not carry into the next.
    Registers r;
    c.change(r);
    EXPECT_EQ(cpuHasAvx2Fma(reads(r), c.env), c.answer) << c.what;
  }
}

TEST(NativeTest, ProcessorTestAgreesWithCpuprobe) {
  ::unsetenv("KESTROW_TEST_NO_AVX2");
  // The child inherits the environment, so the variable is removed before the fork and both sides
  // test the bare machine.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // execl returns only when it fails; _exit then ends the child without running the exit handlers
  // it shares with the test process.
  if (child == 0) {
    ::execl(CPUPROBE_PATH, CPUPROBE_PATH, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit status means something only if the child ended by exiting, not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(kestrow_cpu_has_avx2_fma(), WEXITSTATUS(status) == 0 ? 1 : 0);
  ::setenv("KESTROW_TEST_NO_AVX2", "1", 1);
  // The variable is read again at each call, so setting it takes effect at once. With "yes" the
  // answer must return to what the separate program found.
  EXPECT_EQ(kestrow_cpu_has_avx2_fma(), 0);
  ::setenv("KESTROW_TEST_NO_AVX2", "yes", 1);
  EXPECT_EQ(kestrow_cpu_has_avx2_fma(), WEXITSTATUS(status) == 0 ? 1 : 0);
  ::unsetenv("KESTROW_TEST_NO_AVX2");
}

TEST(NativeTest, ProcessorMessages) {
  EXPECT_STREQ(kestrow_cpu_message(0),
               "Kestrow needs a processor with AVX2 and FMA instructions (Intel from 2013, Haswell, or AMD from 2015, "
               "Excavator, and later). This computer's processor does not have them, so Kestrow cannot run here.");
  // The literal is split at another place than in the function, but adjacent literals join into
  // the same text.
  const char* zh =
      "Kestrow 需要支持 AVX2 和 FMA 指令的处理器（Intel 2013 年的 Haswell 或 AMD 2015 年的 Excavator 及以后）。这台电脑的"
      "处理器不支持，因此无法运行 Kestrow。";
  EXPECT_STREQ(kestrow_cpu_message(1), zh);
  EXPECT_STREQ(kestrow_cpu_message(-1), zh);
}

}  // namespace
}  // namespace kestrow::run

namespace kestrow::run {
namespace {

// Runs the whole chain on real files: join, compress, encipher, decipher, decompress, compare.
TEST(NativeTest, ArchiveCompressedAndEncipheredComesBack) {
  Bytes archive;
  for (const char* f : {"/work/shared/data/meuse.csv", "/work/shared/data/meuse_grid.csv", "/work/shared/data/nc.gpkg",
                        KESTROW_SOURCE_DIR "/Resources/i18n/en.json", KESTROW_SOURCE_DIR "/README.md"}) {
    Bytes b = fileBytes(f);
    archive.insert(archive.end(), b.begin(), b.end());
  }
  Bytes z;
  ASSERT_GT(lzfse::compress(archive, archive.size() + 4096, z), 0u);
  EXPECT_LT(z.size(), archive.size() / 2);
  // Room for the longest padding: a size of 100 needs 112 bytes and gets 116. The cut to n
  // afterwards matters, because deciphering refuses a length that is not a multiple of 16.
  Bytes cipher(z.size() + 16);
  std::int64_t n = kestrow_aes256cbc(1, kKey, kIV, z.data(), z.size(), cipher.data(), cipher.size());
  ASSERT_GT(n, 0);
  cipher.resize(static_cast<std::size_t>(n));
  Bytes plainZ(cipher.size());
  std::int64_t m = kestrow_aes256cbc(0, kKey, kIV, cipher.data(), cipher.size(), plainZ.data(), plainZ.size());
  ASSERT_EQ(m, static_cast<std::int64_t>(z.size()));
  // Drops the room left by the padding, so that decompression sees exactly the compressed bytes.
  plainZ.resize(z.size());
  Bytes back;
  ASSERT_EQ(lzfse::decompress(plainZ, archive.size(), back), archive.size());
  EXPECT_TRUE(back == archive);
}

}  // namespace
}  // namespace kestrow::run
