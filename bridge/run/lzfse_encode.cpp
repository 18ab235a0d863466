#include <algorithm>

#include "run/lzfse.h"
#include "run/lzfse_block.h"
#include "run/lzfse_format.h"

namespace kestrow::run::lzfse_format {
namespace {

constexpr std::size_t kMaxTriplesPerBlock = 10000;
constexpr std::size_t kMaxLiteralsPerBlock = 40000;
constexpr std::size_t kMinMatch = 4;
constexpr int kHashBits = 17;
constexpr std::size_t kWindow = std::size_t{1} << 18;  // above the largest distance
constexpr int kChainDepth = 16;

// Bits written forward: each value above the ones before it, so a reader
// going backward from the end meets the last value first.
class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {
    // Eight zero bytes before the stream: a decoder loads whole words
    // backward and may look below the stream's first byte.
    out_.assign(8, 0);
  }
  void push(int n, std::uint64_t bits) {
    accum_ |= bits << nbits_;
    nbits_ += n;
  }
  void flush() {
    int bytes = nbits_ >> 3;
    std::size_t at = out_.size();
    out_.resize(at + 8);
    store64(out_.data() + at, accum_);
    out_.resize(at + static_cast<std::size_t>(bytes));
    if (bytes == 8) {
      accum_ = 0;
    } else {
      accum_ >>= 8 * bytes;
    }
    nbits_ -= 8 * bytes;
  }
  // The bit count the reader starts from: 0 or minus the unused top bits.
  int finish() {
    int bytes = (nbits_ + 7) >> 3;
    std::size_t at = out_.size();
    out_.resize(at + 8);
    store64(out_.data() + at, accum_);
    out_.resize(at + static_cast<std::size_t>(bytes));
    return nbits_ - 8 * bytes;
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint64_t accum_ = 0;
  int nbits_ = 0;
};

inline void encodeSymbol(std::uint32_t& state, const EncoderEntry& e, BitWriter& out) {
  int hi = static_cast<int>(state) >= e.s0;
  int nbits = hi ? e.k : e.k - 1;
  out.push(nbits, state & ((1u << nbits) - 1));
  state = static_cast<std::uint32_t>((hi ? e.delta0 : e.delta1) + static_cast<int>(state >> nbits));
}

// Scales counts to frequencies summing to `states`; every symbol that occurs
// keeps a frequency of at least 1.
void normalize(const std::uint32_t* counts, int symbols, int states, std::uint16_t* freq) {
  std::uint64_t total = 0;
  for (int i = 0; i < symbols; ++i) total += counts[i];
  int sum = 0, largest = 0;
  for (int i = 0; i < symbols; ++i) {
    if (counts[i] == 0) {
      freq[i] = 0;
      continue;
    }
    auto f = static_cast<int>(std::uint64_t{counts[i]} * static_cast<std::uint64_t>(states) / total);
    freq[i] = static_cast<std::uint16_t>(std::max(f, 1));
    sum += freq[i];
    if (counts[i] > counts[largest]) largest = i;
  }
  if (sum < states) freq[largest] = static_cast<std::uint16_t>(freq[largest] + states - sum);
  while (sum > states) {
    int top = 0;
    for (int i = 1; i < symbols; ++i) {
      if (freq[i] > freq[top]) top = i;
    }
    int take = std::min(sum - states, freq[top] - 1);
    freq[top] = static_cast<std::uint16_t>(freq[top] - take);
    sum -= take;
  }
}

template <std::size_t N>
int symbolOf(const std::array<std::int32_t, N>& base, std::uint32_t v) {
  auto it = std::upper_bound(base.begin(), base.end(), static_cast<std::int32_t>(v));
  return static_cast<int>(it - base.begin()) - 1;
}

}  // namespace

std::vector<std::uint8_t> encodeV2Block(std::span<const std::uint8_t> literals, std::span<const Triple> triples,
                                      std::uint32_t rawBytes) {
  // Literals are decoded four at a time: pad with zeros nobody reads.
  std::vector<std::uint8_t> lits(literals.begin(), literals.end());
  while (lits.empty() || lits.size() % 4 != 0) lits.push_back(0);

  std::uint32_t lCount[kLSymbols] = {}, mCount[kMSymbols] = {}, dCount[kDSymbols] = {};
  std::uint32_t litCount[kLiteralSymbols] = {};
  struct Coded {
    std::uint8_t l, m, d;
  };
  std::vector<Coded> symbols(triples.size());
  for (std::size_t i = 0; i < triples.size(); ++i) {
    const Triple& t = triples[i];
    symbols[i] = {static_cast<std::uint8_t>(symbolOf(kLBase, t.L)), static_cast<std::uint8_t>(symbolOf(kMBase, t.M)),
                  static_cast<std::uint8_t>(symbolOf(kDBase, t.D))};
    ++lCount[symbols[i].l];
    ++mCount[symbols[i].m];
    ++dCount[symbols[i].d];
  }
  for (std::uint8_t c : lits) ++litCount[c];
  std::uint16_t freq[kFrequencyCount];
  std::uint16_t* lFreq = freq;
  std::uint16_t* mFreq = lFreq + kLSymbols;
  std::uint16_t* dFreq = mFreq + kMSymbols;
  std::uint16_t* litFreq = dFreq + kDSymbols;
  normalize(lCount, kLSymbols, kLStates, lFreq);
  normalize(mCount, kMSymbols, kMStates, mFreq);
  normalize(dCount, kDSymbols, kDStates, dFreq);
  normalize(litCount, kLiteralSymbols, kLiteralStates, litFreq);
  EncoderEntry lEnc[kLSymbols], mEnc[kMSymbols], dEnc[kDSymbols], litEnc[kLiteralSymbols];
  buildEncoder(lFreq, kLSymbols, kLStates, lEnc);
  buildEncoder(mFreq, kMSymbols, kMStates, mEnc);
  buildEncoder(dFreq, kDSymbols, kDStates, dEnc);
  buildEncoder(litFreq, kLiteralSymbols, kLiteralStates, litEnc);

  std::vector<std::uint8_t> literalStream;
  std::uint32_t ls[4] = {0, 0, 0, 0};
  int literalBits;
  {
    BitWriter w(literalStream);
    for (std::size_t i = lits.size(); i > 0;) {
      i -= 4;
      w.flush();
      for (int j = 3; j >= 0; --j) encodeSymbol(ls[j], litEnc[lits[i + static_cast<std::size_t>(j)]], w);
    }
    literalBits = w.finish();
  }
  std::vector<std::uint8_t> lmdStream;
  std::uint32_t lState = 0, mState = 0, dState = 0;
  int lmdBits;
  {
    BitWriter w(lmdStream);
    for (std::size_t i = triples.size(); i-- > 0;) {
      const Triple& t = triples[i];
      const Coded& c = symbols[i];
      w.flush();
      w.push(kDExtraBits[c.d], static_cast<std::uint64_t>(t.D - static_cast<std::uint32_t>(kDBase[c.d])));
      encodeSymbol(dState, dEnc[c.d], w);
      w.push(kMExtraBits[c.m], static_cast<std::uint64_t>(t.M - static_cast<std::uint32_t>(kMBase[c.m])));
      encodeSymbol(mState, mEnc[c.m], w);
      w.push(kLExtraBits[c.l], static_cast<std::uint64_t>(t.L - static_cast<std::uint32_t>(kLBase[c.l])));
      encodeSymbol(lState, lEnc[c.l], w);
    }
    lmdBits = w.finish();
  }

  // Header: fixed words, then the frequencies as prefix codes.
  std::vector<std::uint8_t> freqBytes;
  std::uint64_t accum = 0;
  int nbits = 0;
  for (int i = 0; i < kFrequencyCount; ++i) {
    std::uint32_t code;
    int len = frequencyCode(freq[i], code);
    accum |= std::uint64_t{code} << nbits;
    nbits += len;
    while (nbits >= 8) {
      freqBytes.push_back(static_cast<std::uint8_t>(accum));
      accum >>= 8;
      nbits -= 8;
    }
  }
  if (nbits > 0) freqBytes.push_back(static_cast<std::uint8_t>(accum));
  const std::uint64_t headerSize = kV2FixedHeader + freqBytes.size();
  std::uint64_t f0 = lits.size() | std::uint64_t{literalStream.size()} << 20 |
                     std::uint64_t{triples.size()} << 40 | std::uint64_t(literalBits + 7) << 60;
  std::uint64_t f1 = ls[0] | std::uint64_t{ls[1]} << 10 | std::uint64_t{ls[2]} << 20 | std::uint64_t{ls[3]} << 30 |
                     std::uint64_t{lmdStream.size()} << 40 | std::uint64_t(lmdBits + 7) << 60;
  std::uint64_t f2 = headerSize | std::uint64_t{lState} << 32 | std::uint64_t{mState} << 42 |
                     std::uint64_t{dState} << 52;
  // Sized once and filled in place: appending the parts one by one also makes
  // GCC 12 at -O3 report a false overread inside vector::insert.
  std::vector<std::uint8_t> block(headerSize + literalStream.size() + lmdStream.size(), 0);
  store32(block.data(), kCompressedV2);
  store32(block.data() + 4, static_cast<std::uint32_t>(rawBytes));
  store64(block.data() + 8, f0);
  store64(block.data() + 16, f1);
  store64(block.data() + 24, f2);
  auto at = block.begin() + kV2FixedHeader;
  at = std::copy(freqBytes.begin(), freqBytes.end(), at);
  at = std::copy(literalStream.begin(), literalStream.end(), at);
  std::copy(lmdStream.begin(), lmdStream.end(), at);
  return block;
}

}  // namespace kestrow::run::lzfse_format

namespace kestrow::run::lzfse {

using namespace lzfse_format;

namespace {

class Encoder {
 public:
  Encoder(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out) : in_(input), out_(out) {}

  void run() {
    const std::uint8_t* p = in_.data();
    const std::size_t n = in_.size();
    std::vector<std::int32_t> head(std::size_t{1} << kHashBits, -1);
    std::vector<std::int32_t> chain(std::min(kWindow, std::max<std::size_t>(n, 1)), -1);
    const std::size_t chainMask = chain.size() == kWindow ? kWindow - 1 : 0;
    auto slot = [&](std::size_t i) { return chainMask ? (i & chainMask) : i; };
    auto hash = [&](std::size_t i) { return (load32(p + i) * 2654435761u) >> (32 - kHashBits); };
    auto insert = [&](std::size_t i) {
      std::uint32_t h = hash(i);
      chain[slot(i)] = head[h];
      head[h] = static_cast<std::int32_t>(i);
    };

    std::size_t pos = 0, literalStart = 0;
    while (n >= kMinMatch && pos + kMinMatch <= n) {
      std::size_t bestLength = 0, bestDistance = 0;
      std::size_t limit = std::min<std::size_t>(kMaxMValue, n - pos);
      std::int32_t candidate = head[hash(pos)];
      for (int depth = 0; candidate >= 0 && depth < kChainDepth; ++depth) {
        std::size_t c = static_cast<std::size_t>(candidate);
        std::size_t distance = pos - c;
        if (distance > kMaxDValue) break;
        if (p[c + bestLength] == p[pos + bestLength]) {
          std::size_t len = matchLength(p + c, p + pos, limit);
          if (len > bestLength) {
            bestLength = len;
            bestDistance = distance;
            if (len == limit) break;
          }
        }
        std::int32_t next = chain[slot(c)];
        if (next >= candidate) break;  // overwritten by a newer position
        candidate = next;
      }
      insert(pos);
      if (bestLength < kMinMatch) {
        ++pos;
        continue;
      }
      emit(p + literalStart, pos - literalStart, static_cast<std::uint32_t>(bestLength),
           static_cast<std::uint32_t>(bestDistance));
      std::size_t end = pos + bestLength;
      for (std::size_t i = pos + 1; i < end && i + kMinMatch <= n; ++i) insert(i);
      pos = end;
      literalStart = pos;
    }
    emit(p + literalStart, n - literalStart, 0, 0);
    flushBlock();
    flushRaw();
    std::size_t at = out_.size();
    out_.resize(at + 4);
    store32(out_.data() + at, kEndOfStream);
  }

 private:
  static std::size_t matchLength(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
    std::size_t len = 0;
    while (len + 8 <= limit) {
      std::uint64_t x = load64(a + len) ^ load64(b + len);
      if (x) return len + static_cast<std::size_t>(__builtin_ctzll(x) >> 3);
      len += 8;
    }
    while (len < limit && a[len] == b[len]) ++len;
    return len;
  }

  // L literals from `literals`, then a match of M bytes at distance D.
  void emit(const std::uint8_t* literals, std::size_t L, std::uint32_t M, std::uint32_t D) {
    while (L > kMaxLValue || literals_.size() + L > kMaxLiteralsPerBlock) {
      std::size_t take = std::min<std::size_t>({L, kMaxLValue, kMaxLiteralsPerBlock - literals_.size()});
      if (take == 0) {
        flushBlock();
        continue;
      }
      addTriple(literals, static_cast<std::uint32_t>(take), 0, 0);
      literals += take;
      L -= take;
    }
    if (L > 0 || M > 0) addTriple(literals, static_cast<std::uint32_t>(L), M, D);
  }

  void addTriple(const std::uint8_t* literals, std::uint32_t L, std::uint32_t M, std::uint32_t D) {
    literals_.insert(literals_.end(), literals, literals + L);
    std::uint32_t coded;
    if (M == 0) {
      // No bytes are copied; keep the previous distance where there is one.
      coded = previous_ ? 0 : 1;
      if (!previous_) previous_ = 1;
    } else {
      coded = D == previous_ ? 0 : D;
      previous_ = D;
    }
    triples_.push_back({L, M, coded});
    blockRaw_ += L + M;
    if (triples_.size() >= kMaxTriplesPerBlock) flushBlock();
  }

  void flushBlock() {
    if (triples_.empty()) return;
    block_ = encodeV2Block(literals_, triples_, static_cast<std::uint32_t>(blockRaw_));
    std::size_t blockStart = rawEnd_;
    if (block_.size() >= blockRaw_ + 8) {
      rawEnd_ += blockRaw_;  // stored: joins the raw run before it
    } else {
      flushRaw();
      out_.insert(out_.end(), block_.begin(), block_.end());
      rawStart_ = rawEnd_ = blockStart + blockRaw_;
    }
    triples_.clear();
    literals_.clear();
    blockRaw_ = 0;
    previous_ = 0;
  }

  void flushRaw() {
    while (rawStart_ < rawEnd_) {
      std::size_t n = std::min<std::size_t>(rawEnd_ - rawStart_, 0x7FFFFFFF);
      std::size_t at = out_.size();
      out_.resize(at + 8 + n);
      store32(out_.data() + at, kRaw);
      store32(out_.data() + at + 4, static_cast<std::uint32_t>(n));
      std::memcpy(out_.data() + at + 8, in_.data() + rawStart_, n);
      rawStart_ += n;
    }
  }

  std::span<const std::uint8_t> in_;
  std::vector<std::uint8_t>& out_;
  std::vector<std::uint8_t> literals_;
  std::vector<Triple> triples_;
  std::vector<std::uint8_t> block_;
  std::size_t blockRaw_ = 0;
  std::uint32_t previous_ = 0;
  std::size_t rawStart_ = 0, rawEnd_ = 0;  // input bytes waiting for a raw block
};

}  // namespace

std::size_t compress(std::span<const std::uint8_t> input, std::size_t capacity, std::vector<std::uint8_t>& output) {
  output.clear();
  Encoder(input, output).run();
  if (output.size() > capacity) {
    output.clear();
    return 0;
  }
  return output.size();
}

}  // namespace kestrow::run::lzfse
