#pragma once
// The LZFSE stream format, shared by our encoder and decoder: block magics,
// the L/M/D value tables, the finite-state entropy tables and the backward
// bit streams. Internal to the codec.
//
// A stream is a sequence of blocks, each opened by a four-byte magic, ended by
// "bvx$". A compressed block carries literals and (L, M, D) triples — L
// literals, then M bytes copied from D bytes back — each entropy-coded by
// finite-state tables whose symbol frequencies the block header holds. The
// bit streams are written forward and read backward from their end.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kestrow::run::lzfse_format {

constexpr std::uint32_t magic(const char (&m)[5]) {
  return std::uint32_t(std::uint8_t(m[0])) | std::uint32_t(std::uint8_t(m[1])) << 8 |
         std::uint32_t(std::uint8_t(m[2])) << 16 | std::uint32_t(std::uint8_t(m[3])) << 24;
}
constexpr std::uint32_t kEndOfStream = magic("bvx$");
constexpr std::uint32_t kRaw = magic("bvx-");
constexpr std::uint32_t kCompressedV1 = magic("bvx1");
constexpr std::uint32_t kCompressedV2 = magic("bvx2");
constexpr std::uint32_t kLZVN = magic("bvxn");

constexpr int kLSymbols = 20, kMSymbols = 20, kDSymbols = 64, kLiteralSymbols = 256;
constexpr int kLStates = 64, kMStates = 64, kDStates = 256, kLiteralStates = 1024;
constexpr int kFrequencyCount = kLSymbols + kMSymbols + kDSymbols + kLiteralSymbols;  // 360
constexpr std::uint32_t kMaxLValue = 315, kMaxMValue = 2359, kMaxDValue = 262139;

// The fixed part of a v2 header: magic, raw size, three packed words.
constexpr std::size_t kV2FixedHeader = 32;
// The v1 header as its C record lays it out (770 bytes of fields, padded to 4).
constexpr std::size_t kV1Header = 772;

constexpr std::array<std::uint8_t, kLSymbols> kLExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                            0, 0, 0, 0, 0, 0, 2, 3, 5, 8};
constexpr std::array<std::int32_t, kLSymbols> kLBase = {0, 1, 2,  3,  4,  5,  6,  7,  8,  9,
                                                        10, 11, 12, 13, 14, 15, 16, 20, 28, 60};
constexpr std::array<std::uint8_t, kMSymbols> kMExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                            0, 0, 0, 0, 0, 0, 3, 5, 8, 11};
constexpr std::array<std::int32_t, kMSymbols> kMBase = {0, 1, 2,  3,  4,  5,  6,  7,  8,  9,
                                                        10, 11, 12, 13, 14, 15, 16, 24, 56, 312};
constexpr std::array<std::uint8_t, kDSymbols> kDExtraBits = {
    0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4,  4,  4,  4,  5,  5,  5,  5,  6,  6,  6,  6,  7,  7,  7,  7,
    8, 8, 8, 8, 9, 9, 9, 9, 10, 10, 10, 10, 11, 11, 11, 11, 12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15};
constexpr std::array<std::int32_t, kDSymbols> kDBase = {
    0,      1,      2,      3,     4,     6,     8,     10,    12,    16,    20,    24,     28,     36,     44,     52,
    60,     76,     92,     108,   124,   156,   188,   220,   252,   316,   380,   444,    508,    636,    764,    892,
    1020,   1276,   1532,   1788,  2044,  2556,  3068,  3580,  4092,  5116,  6140,  7164,   8188,   10236,  12284,  14332,
    16380,  20476,  24572,  28668, 32764, 40956, 49148, 57340, 65532, 81916, 98300, 114684, 131068, 163836, 196604, 229372};

inline std::uint32_t load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
inline void store64(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, 8); }

inline int leadingZeros(std::uint32_t v) { return __builtin_clz(v); }

// Decoding entries. States of a symbol are the consecutive range of its
// frequency; state j of a symbol with frequency f reads k or k - 1 bits.
struct DecoderEntry {
  std::int8_t k;
  std::uint8_t symbol;
  std::int16_t delta;
};
struct ValueDecoderEntry {
  std::uint8_t totalBits;  // state bits + extra value bits
  std::uint8_t valueBits;
  std::int16_t delta;
  std::int32_t base;
};

// False when the frequencies do not sum to the state count exactly.
inline bool frequenciesFill(const std::uint16_t* freq, int symbols, int states) {
  std::uint32_t sum = 0;
  for (int i = 0; i < symbols; ++i) sum += freq[i];
  return sum == static_cast<std::uint32_t>(states);
}

template <class Emit>
inline void forEachState(const std::uint16_t* freq, int symbols, int states, Emit&& emit) {
  const int nClz = leadingZeros(static_cast<std::uint32_t>(states));
  for (int i = 0; i < symbols; ++i) {
    int f = freq[i];
    if (f == 0) continue;
    int k = leadingZeros(static_cast<std::uint32_t>(f)) - nClz;
    int j0 = ((2 * states) >> k) - f;
    for (int j = 0; j < f; ++j) {
      if (j < j0) {
        emit(i, k, ((f + j) << k) - states);
      } else {
        emit(i, k - 1, (j - j0) << (k - 1));
      }
    }
  }
}

inline void buildDecoder(const std::uint16_t* freq, int symbols, int states, DecoderEntry* table) {
  forEachState(freq, symbols, states, [&](int symbol, int k, int delta) {
    *table++ = {static_cast<std::int8_t>(k), static_cast<std::uint8_t>(symbol), static_cast<std::int16_t>(delta)};
  });
}

inline void buildValueDecoder(const std::uint16_t* freq, int symbols, int states, const std::uint8_t* extraBits,
                              const std::int32_t* base, ValueDecoderEntry* table) {
  forEachState(freq, symbols, states, [&](int symbol, int k, int delta) {
    *table++ = {static_cast<std::uint8_t>(k + extraBits[symbol]), extraBits[symbol], static_cast<std::int16_t>(delta),
                base[symbol]};
  });
}

struct EncoderEntry {
  std::int16_t s0;  // states at or above it write k bits, below it k - 1
  std::int16_t k;
  std::int16_t delta0;
  std::int16_t delta1;
};

inline void buildEncoder(const std::uint16_t* freq, int symbols, int states, EncoderEntry* table) {
  const int nClz = leadingZeros(static_cast<std::uint32_t>(states));
  int offset = 0;
  for (int i = 0; i < symbols; ++i) {
    int f = freq[i];
    if (f == 0) {
      table[i] = {0, 0, 0, 0};
      continue;
    }
    int k = leadingZeros(static_cast<std::uint32_t>(f)) - nClz;
    table[i].s0 = static_cast<std::int16_t>((f << k) - states);
    table[i].k = static_cast<std::int16_t>(k);
    table[i].delta0 = static_cast<std::int16_t>(offset - f + (states >> k));
    table[i].delta1 = static_cast<std::int16_t>(k > 0 ? offset - f + (states >> (k - 1)) : 0);
    offset += f;
  }
}

// Frequencies in a v2 header: a prefix code read from the low bits.
//   0: 00   1: 10   2: 001   3: 101   4..7: 011 + 2 bits
//   8..23: 0111 + 4 bits   24..1047: 1111 + 10 bits
inline int frequencyCode(std::uint32_t v, std::uint32_t& code) {
  if (v == 0) return code = 0, 2;
  if (v == 1) return code = 2, 2;
  if (v == 2) return code = 1, 3;
  if (v == 3) return code = 5, 3;
  if (v < 8) return code = 3 | ((v - 4) << 3), 5;
  if (v < 24) return code = 7 | ((v - 8) << 4), 8;
  return code = 15 | ((v - 24) << 4), 14;
}

inline int frequencyValue(std::uint32_t bits, std::uint32_t& value) {
  if ((bits & 1) == 0) return value = (bits >> 1) & 1, 2;
  if ((bits & 3) == 1) return value = 2 + ((bits >> 2) & 1), 3;
  if ((bits & 7) == 3) return value = 4 + ((bits >> 3) & 3), 5;
  if ((bits & 15) == 7) return value = 8 + ((bits >> 4) & 15), 8;
  return value = 24 + ((bits >> 4) & 1023), 14;
}

}  // namespace kestrow::run::lzfse_format
