#include <algorithm>
#include <limits>

#include "run/lzfse.h"
#include "run/lzfse_format.h"

namespace kestrow::run::lzfse {

using namespace lzfse_format;

namespace {

enum class Outcome { ok, damaged, full };

// The decoded bytes so far. Space is added in doubling steps as bytes arrive
// and never beyond `capacity`.
class Output {
 public:
  Output(std::vector<std::uint8_t>& v, std::size_t capacity) : v_(v), capacity_(capacity) { v_.clear(); }
  std::size_t size() const { return size_; }
  std::uint8_t* data() { return v_.data(); }
  // Room for `n` more bytes; false when they would pass the capacity.
  bool reserve(std::size_t n) {
    if (n > capacity_ - size_) return false;
    std::size_t need = size_ + n;
    if (need > v_.size()) {
      std::size_t grown = std::max<std::size_t>({need, v_.size() * 2, 4096});
      v_.resize(std::min(grown, capacity_));
    }
    return true;
  }
  void advance(std::size_t n) { size_ += n; }
  void finish() { v_.resize(size_); }

 private:
  std::vector<std::uint8_t>& v_;
  std::size_t capacity_;
  std::size_t size_ = 0;
};

// memcpy wants valid pointers even for no bytes, which an empty block into an
// empty output does not have.
inline void copyBytes(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
  if (n > 0) std::memcpy(dst, src, n);
}

// Copies a match byte by byte where it overlaps itself, in words otherwise.
inline void copyMatch(std::uint8_t* dst, std::size_t distance, std::size_t length) {
  const std::uint8_t* src = dst - distance;
  if (distance >= 8) {
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) std::memcpy(dst + i, src + i, 8);
    for (; i < length; ++i) dst[i] = src[i];
  } else {
    for (std::size_t i = 0; i < length; ++i) dst[i] = src[i];
  }
}

// A bit stream read backward from `end`; bytes below `floor` are never read.
// Reading may run into the bytes before the stream's own start (the block
// header), as the format allows; `consumedWithin` says afterwards whether the
// bits used all lay inside the stream.
class BitReader {
 public:
  bool init(const std::uint8_t* floor, const std::uint8_t* begin, const std::uint8_t* end, int bits) {
    floor_ = floor;
    begin_ = begin;
    end_ = end;
    if (bits < -7 || bits > 0) return false;
    if (bits != 0) {
      if (end - floor < 8) return false;
      buf_ = end - 8;
      accum_ = load64(buf_);
      nbits_ = bits + 64;
    } else {
      if (end - floor < 8) return false;
      buf_ = end - 7;
      accum_ = load64(buf_ - 1) >> 8;
      nbits_ = 56;
    }
    return nbits_ >= 56 && nbits_ < 64 && (accum_ >> nbits_) == 0;
  }
  bool refill() {
    int n = (63 - nbits_) & ~7;
    if (buf_ - floor_ < n / 8) return false;
    buf_ -= n / 8;
    if (n == 0) return true;
    std::uint64_t incoming = load64(buf_) & ((std::uint64_t{1} << n) - 1);
    accum_ = (accum_ << n) | incoming;
    nbits_ += n;
    return true;
  }
  std::uint64_t pull(int n) {
    nbits_ -= n;
    std::uint64_t v = accum_ >> nbits_;
    accum_ &= (std::uint64_t{1} << nbits_) - 1;
    return v;
  }
  bool consumedWithin() const {
    // The unused top bits of the last byte count as read from the start.
    std::int64_t consumed = (end_ - buf_) * 8 - nbits_;
    return consumed <= (end_ - begin_) * 8;
  }

 private:
  const std::uint8_t* floor_ = nullptr;
  const std::uint8_t* begin_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  const std::uint8_t* buf_ = nullptr;
  std::uint64_t accum_ = 0;
  int nbits_ = 0;
};

struct CompressedHeader {
  std::uint32_t rawBytes;
  std::uint32_t literals, matches, literalPayload, lmdPayload;
  int literalBits, lmdBits;
  std::uint16_t literalState[4];
  std::uint16_t lState, mState, dState;
  std::uint16_t freq[kFrequencyCount];  // L, M, D, literal
};

std::uint64_t bitsOf(std::uint64_t word, int from, int count) { return (word >> from) & ((std::uint64_t{1} << count) - 1); }

// The v2 header from `p` with `remaining` bytes; its size in `size`.
bool readV2Header(const std::uint8_t* p, std::size_t remaining, CompressedHeader& h, std::size_t& size) {
  if (remaining < kV2FixedHeader) return false;
  h.rawBytes = load32(p + 4);
  std::uint64_t f0 = load64(p + 8), f1 = load64(p + 16), f2 = load64(p + 24);
  h.literals = static_cast<std::uint32_t>(bitsOf(f0, 0, 20));
  h.literalPayload = static_cast<std::uint32_t>(bitsOf(f0, 20, 20));
  h.matches = static_cast<std::uint32_t>(bitsOf(f0, 40, 20));
  h.literalBits = static_cast<int>(bitsOf(f0, 60, 3)) - 7;
  for (int i = 0; i < 4; ++i) h.literalState[i] = static_cast<std::uint16_t>(bitsOf(f1, 10 * i, 10));
  h.lmdPayload = static_cast<std::uint32_t>(bitsOf(f1, 40, 20));
  h.lmdBits = static_cast<int>(bitsOf(f1, 60, 3)) - 7;
  size = static_cast<std::size_t>(bitsOf(f2, 0, 32));
  h.lState = static_cast<std::uint16_t>(bitsOf(f2, 32, 10));
  h.mState = static_cast<std::uint16_t>(bitsOf(f2, 42, 10));
  h.dState = static_cast<std::uint16_t>(bitsOf(f2, 52, 10));
  if (size < kV2FixedHeader || size > remaining) return false;
  const std::uint8_t* src = p + kV2FixedHeader;
  const std::uint8_t* end = p + size;
  std::uint32_t accum = 0;
  int nbits = 0;
  for (int i = 0; i < kFrequencyCount; ++i) {
    while (src < end && nbits + 8 <= 32) {
      accum |= std::uint32_t{*src++} << nbits;
      nbits += 8;
    }
    std::uint32_t value;
    int used = frequencyValue(accum, value);
    if (used > nbits) return false;
    h.freq[i] = static_cast<std::uint16_t>(value);
    accum >>= used;
    nbits -= used;
  }
  return nbits < 8 && src == end;
}

bool readV1Header(const std::uint8_t* p, std::size_t remaining, CompressedHeader& h) {
  if (remaining < kV1Header) return false;
  auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(p[at] | (p[at + 1] << 8)); };
  h.rawBytes = load32(p + 4);
  h.literals = load32(p + 12);
  h.matches = load32(p + 16);
  h.literalPayload = load32(p + 20);
  h.lmdPayload = load32(p + 24);
  h.literalBits = static_cast<std::int32_t>(load32(p + 28));
  for (int i = 0; i < 4; ++i) h.literalState[i] = u16(32 + 2 * i);
  h.lmdBits = static_cast<std::int32_t>(load32(p + 40));
  h.lState = u16(44);
  h.mState = u16(46);
  h.dState = u16(48);
  for (int i = 0; i < kFrequencyCount; ++i) h.freq[i] = u16(50 + 2 * i);
  return true;
}

// One compressed block whose header is `h`, its payload following `payload`.
Outcome decodeCompressed(const CompressedHeader& h, const std::uint8_t* blockStart, const std::uint8_t* payload,
                         std::size_t remaining, Output& out, std::size_t& previousDistance) {
  if (h.literalBits < -7 || h.literalBits > 0 || h.lmdBits < -7 || h.lmdBits > 0) return Outcome::damaged;
  if (std::uint64_t{h.literalPayload} + h.lmdPayload > remaining) return Outcome::damaged;
  if (h.literals % 4 != 0 || h.literals > (1u << 20)) return Outcome::damaged;
  // A table of one symbol reads no bits, so counts are capped to the v2
  // fields' width: a forged v1 count cannot spin the loop for long.
  if (h.matches > (1u << 20)) return Outcome::damaged;
  const std::uint16_t* lFreq = h.freq;
  const std::uint16_t* mFreq = lFreq + kLSymbols;
  const std::uint16_t* dFreq = mFreq + kMSymbols;
  const std::uint16_t* litFreq = dFreq + kDSymbols;
  if (!frequenciesFill(lFreq, kLSymbols, kLStates) || !frequenciesFill(mFreq, kMSymbols, kMStates) ||
      !frequenciesFill(dFreq, kDSymbols, kDStates) || !frequenciesFill(litFreq, kLiteralSymbols, kLiteralStates)) {
    return Outcome::damaged;
  }
  for (std::uint16_t s : h.literalState) {
    if (s >= kLiteralStates) return Outcome::damaged;
  }
  if (h.lState >= kLStates || h.mState >= kMStates || h.dState >= kDStates) return Outcome::damaged;

  DecoderEntry literalTable[kLiteralStates];
  ValueDecoderEntry lTable[kLStates], mTable[kMStates], dTable[kDStates];
  buildDecoder(litFreq, kLiteralSymbols, kLiteralStates, literalTable);
  buildValueDecoder(lFreq, kLSymbols, kLStates, kLExtraBits.data(), kLBase.data(), lTable);
  buildValueDecoder(mFreq, kMSymbols, kMStates, kMExtraBits.data(), kMBase.data(), mTable);
  buildValueDecoder(dFreq, kDSymbols, kDStates, kDExtraBits.data(), kDBase.data(), dTable);

  // Literals: four interleaved states.
  std::vector<std::uint8_t> literals(h.literals);
  {
    const std::uint8_t* begin = payload;
    const std::uint8_t* end = payload + h.literalPayload;
    BitReader in;
    if (!in.init(blockStart, begin, end, h.literalBits)) return Outcome::damaged;
    std::uint32_t s[4] = {h.literalState[0], h.literalState[1], h.literalState[2], h.literalState[3]};
    for (std::uint32_t i = 0; i < h.literals; i += 4) {
      if (!in.refill()) return Outcome::damaged;
      for (int j = 0; j < 4; ++j) {
        const DecoderEntry& e = literalTable[s[j]];
        literals[i + j] = e.symbol;
        s[j] = static_cast<std::uint32_t>(e.delta + static_cast<int>(in.pull(e.k)));
      }
    }
    if (!in.consumedWithin()) return Outcome::damaged;
  }

  // Triples.
  const std::uint8_t* begin = payload + h.literalPayload;
  const std::uint8_t* end = begin + h.lmdPayload;
  BitReader in;
  if (!in.init(blockStart, begin, end, h.lmdBits)) return Outcome::damaged;
  std::uint32_t ls = h.lState, ms = h.mState, ds = h.dState;
  auto value = [&](const ValueDecoderEntry* table, std::uint32_t& state) {
    const ValueDecoderEntry& e = table[state];
    std::uint64_t v = in.pull(e.totalBits);
    state = static_cast<std::uint32_t>(e.delta + static_cast<int>(v >> e.valueBits));
    return e.base + static_cast<std::int32_t>(v & ((std::uint64_t{1} << e.valueBits) - 1));
  };
  std::size_t blockLeft = h.rawBytes;
  std::size_t literalAt = 0;
  for (std::uint32_t i = 0; i < h.matches; ++i) {
    if (!in.refill()) return Outcome::damaged;
    std::size_t L = static_cast<std::size_t>(value(lTable, ls));
    std::size_t M = static_cast<std::size_t>(value(mTable, ms));
    std::size_t D = static_cast<std::size_t>(value(dTable, ds));
    if (D == 0) D = previousDistance;
    previousDistance = D;
    if (L > h.literals - literalAt || L + M > blockLeft) return Outcome::damaged;
    if (M > 0 && (D == 0 || D > out.size() + L)) return Outcome::damaged;
    if (!out.reserve(L + M)) return Outcome::full;
    std::uint8_t* dst = out.data() + out.size();
    copyBytes(dst, literals.data() + literalAt, L);
    literalAt += L;
    copyMatch(dst + L, D, M);
    out.advance(L + M);
    blockLeft -= L + M;
  }
  if (!in.consumedWithin()) return Outcome::damaged;
  return blockLeft == 0 ? Outcome::ok : Outcome::damaged;
}

// An LZVN block: byte opcodes, each with up to 3 literals or a literal run and
// a match, ended by the end-of-stream opcode.
Outcome decodeLZVN(const std::uint8_t* p, std::size_t n, std::size_t rawBytes, Output& out) {
  std::size_t pos = 0, left = rawBytes, distance = 0;
  auto emit = [&](std::size_t L, std::size_t M, std::size_t D) -> Outcome {
    if (L > n - pos || L + M > left) return Outcome::damaged;
    if (M > 0 && (D == 0 || D > out.size() + L)) return Outcome::damaged;
    if (!out.reserve(L + M)) return Outcome::full;
    std::uint8_t* dst = out.data() + out.size();
    copyBytes(dst, p + pos, L);
    pos += L;
    copyMatch(dst + L, D, M);
    out.advance(L + M);
    left -= L + M;
    return Outcome::ok;
  };
  for (;;) {
    if (pos >= n) return Outcome::damaged;
    std::uint8_t op = p[pos];
    std::size_t L = 0, M = 0;
    Outcome o = Outcome::ok;
    if (op == 0x06) {  // end of stream
      return left == 0 ? Outcome::ok : Outcome::damaged;
    } else if (op == 0x0E || op == 0x16) {  // nop
      ++pos;
      continue;
    } else if ((op >= 0x70 && op <= 0x7F) || (op >= 0xD0 && op <= 0xDF)) {
      return Outcome::damaged;
    } else if (op == 0xE0) {  // long literal run
      if (n - pos < 2) return Outcome::damaged;
      L = std::size_t{p[pos + 1]} + 16;
      pos += 2;
      o = emit(L, 0, 0);
    } else if ((op & 0xF0) == 0xE0) {  // short literal run
      pos += 1;
      o = emit(op & 0x0F, 0, 0);
    } else if (op == 0xF0) {  // long match, previous distance
      if (n - pos < 2) return Outcome::damaged;
      M = std::size_t{p[pos + 1]} + 16;
      pos += 2;
      o = emit(0, M, distance);
    } else if ((op & 0xF0) == 0xF0) {  // short match, previous distance
      pos += 1;
      o = emit(0, op & 0x0F, distance);
    } else if ((op & 0xE0) == 0xA0) {  // medium distance
      if (n - pos < 3) return Outcome::damaged;
      std::uint16_t w = static_cast<std::uint16_t>(p[pos + 1] | (p[pos + 2] << 8));
      L = (op >> 3) & 3;
      M = ((std::size_t{op} & 7) << 2 | (w & 3)) + 3;
      distance = w >> 2;
      pos += 3;
      o = emit(L, M, distance);
    } else {
      L = op >> 6;
      M = ((op >> 3) & 7) + 3;
      std::uint8_t low = op & 7;
      if (low == 6) {  // previous distance
        if (L == 0) return Outcome::damaged;
        pos += 1;
      } else if (low == 7) {  // large distance
        if (n - pos < 3) return Outcome::damaged;
        distance = static_cast<std::size_t>(p[pos + 1] | (p[pos + 2] << 8));
        pos += 3;
      } else {  // small distance
        if (n - pos < 2) return Outcome::damaged;
        distance = (std::size_t{low} << 8) | p[pos + 1];
        pos += 2;
      }
      o = emit(L, M, distance);
    }
    if (o != Outcome::ok) return o;
  }
}

}  // namespace

std::size_t decompress(std::span<const std::uint8_t> input, std::size_t capacity, std::vector<std::uint8_t>& output) {
  Output out(output, capacity);
  // Kept from block to block: a decoder that resets it would refuse streams
  // whose encoder carries the last distance over.
  std::size_t previousDistance = 0;
  const std::uint8_t* p = input.data();
  std::size_t remaining = input.size();
  auto fail = [&](Outcome o) -> std::size_t {
    output.clear();
    return o == Outcome::full ? capacity + 1 : 0;
  };
  for (;;) {
    if (remaining < 4) return fail(Outcome::damaged);
    std::uint32_t m = load32(p);
    if (m == kEndOfStream) {
      out.finish();
      return out.size();
    }
    if (m == kRaw) {
      if (remaining < 8) return fail(Outcome::damaged);
      std::size_t n = load32(p + 4);
      if (n > remaining - 8) return fail(Outcome::damaged);
      if (!out.reserve(n)) return fail(Outcome::full);
      copyBytes(out.data() + out.size(), p + 8, n);
      out.advance(n);
      p += 8 + n;
      remaining -= 8 + n;
    } else if (m == kCompressedV1 || m == kCompressedV2) {
      CompressedHeader h;
      std::size_t headerSize = kV1Header;
      bool read = m == kCompressedV2 ? readV2Header(p, remaining, h, headerSize) : readV1Header(p, remaining, h);
      if (!read) return fail(Outcome::damaged);
      Outcome o = decodeCompressed(h, p, p + headerSize, remaining - headerSize, out, previousDistance);
      if (o != Outcome::ok) return fail(o);
      std::size_t block = headerSize + h.literalPayload + h.lmdPayload;
      p += block;
      remaining -= block;
    } else if (m == kLZVN) {
      if (remaining < 12) return fail(Outcome::damaged);
      std::size_t raw = load32(p + 4), payload = load32(p + 8);
      if (payload > remaining - 12) return fail(Outcome::damaged);
      Outcome o = decodeLZVN(p + 12, payload, raw, out);
      if (o != Outcome::ok) return fail(o);
      p += 12 + payload;
      remaining -= 12 + payload;
    } else {
      return fail(Outcome::damaged);
    }
  }
}

}  // namespace kestrow::run::lzfse
