// The native functions and the codec hold no state: eight threads at once get
// the single-thread results.

#include <thread>

#include <gtest/gtest.h>

#include "run/lzfse.h"
#include "run/native.h"
#include "run/testing_run.h"

namespace kestrow::run {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The digest has its 32 bytes from the start because kestrow_sha256 writes through a bare pointer;
// work() fills the other three.
struct Results {
  Bytes digest = Bytes(32);
  Bytes cipher;
  Bytes decoded;
  Bytes encoded;
  bool operator==(const Results&) const = default;
};

Results work(const Bytes& data, const Bytes& stream) {
  static const std::uint8_t key[32] = {7};
  static const std::uint8_t iv[16] = {9};
  Results r;
  kestrow_sha256(data.data(), data.size(), r.digest.data());
  // Rounds up to the next whole block and adds one when the data already ends on a block: 15 bytes
  // give 16, 16 give 32.
  r.cipher.resize(16 * (data.size() / 16 + 1));
  kestrow_aes256cbc(1, key, iv, data.data(), data.size(), r.cipher.data(), r.cipher.size());
  lzfse::decompress(stream, data.size(), r.decoded);
  lzfse::compress(data, data.size() + 4096, r.encoded);
  return r;
}

TEST(ConcurrencyRunKit, EightThreadsGetTheSingleThreadResults) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i % 97) + ",value,\"quoted\"\n";
  Bytes data(text.begin(), text.end());
  Bytes stream;
  ASSERT_GT(lzfse::compress(data, data.size() + 4096, stream), 0u);
  const Results expected = work(data, stream);
  // Without this the threads could all agree on the same wrong decoding.
  ASSERT_TRUE(expected.decoded == data);
  // Sized before the threads start and never resized, so each thread writes its own element
  // without a lock.
  std::vector<Results> got(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < got.size(); ++t) {
    // t is captured by value because the loop changes it while threads run; the rest is shared by
    // reference and outlives the joins.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) got[t] = work(data, stream);
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_TRUE(g == expected);
}

}  // namespace
}  // namespace kestrow::run
