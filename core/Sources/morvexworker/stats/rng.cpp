/*
 * Produces uniform, index and normal draws from a state the caller owns. Everything rests on
 * mt_genrand, which hands out one tempered word per call and rebuilds the 624-word block when it
 * is used up; unif_rand keeps its result off 0, and the other draws are built on unif_rand. The
 * number of uniforms each function takes is part of its result, since one more or one fewer shifts
 * every later draw. A state has to be seeded or imported first, or it starts from a fixed default
 * block.
 */
#include "stats/rng.h"

#include <bit>
#include <cmath>

#include "core/error.h"
#include "stats/rmath.h"

namespace morvex::r {
namespace {

constexpr int kN = 624;
constexpr int kM = 397;
constexpr uint32_t kMatrixA = 0x9908B0DFu;
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7FFFFFFFu;
constexpr double k2to32 = 2.3283064365386963e-10;
// Half of 1 / (2^32 - 1): R's replacement for an output of exactly 0.
constexpr double kHalfStep = std::bit_cast<double>(UINT64_C(0x3DE00000000FFFFF));
constexpr double kBig = 134217728.0;  // 2^27

// Builds each word from the high halves of two successive generator states, the first giving the
// upper 16 bits and the second the lower 16.
void fill_from_4357(uint32_t* mt) {
  uint32_t s = 4357u;
  for (int k = 0; k < kN; ++k) {
    mt[k] = s & 0xFFFF0000u;
    s = 69069u * s + 1u;
    mt[k] |= (s & 0xFFFF0000u) >> 16;
    s = 69069u * s + 1u;
  }
}

// Works in place, so the order matters: the first 227 words combine with old words 397 places on,
// later ones with words already renewed 227 places back, and the last wraps round to the new
// mt[0].
void regenerate(uint32_t* mt) {
  auto twist = [](uint32_t upper, uint32_t lower, uint32_t far) {
    const uint32_t y = (upper & kUpperMask) | (lower & kLowerMask);
    return far ^ (y >> 1) ^ ((y & 1u) ? kMatrixA : 0u);
  };
  int k = 0;
  for (; k < kN - kM; ++k) mt[k] = twist(mt[k], mt[k + 1], mt[k + kM]);
  for (; k < kN - 1; ++k) mt[k] = twist(mt[k], mt[k + 1], mt[k + (kM - kN)]);
  mt[kN - 1] = twist(mt[kN - 1], mt[0], mt[kM - 1]);
}

}  // namespace

void set_seed(RngState& state, int32_t seed) {
  uint32_t s = static_cast<uint32_t>(seed);
  // These 50 steps are thrown away, so that nearby seeds do not start with nearby words.
  for (int j = 0; j < 50; ++j) s = 69069u * s + 1u;
  for (int j = 0; j < 625; ++j) {
    s = 69069u * s + 1u;
    state.words[static_cast<size_t>(j)] = s;
  }
  // The loop also fills word 0, and that step must stay because it moves the sequence on for the
  // words after it. The value is then replaced by 624, so the first draw regenerates.
  state.words[0] = 624u;
}

double mt_genrand(RngState& state) {
  uint32_t* mt = state.words.data() + 1;
  // Read unsigned: a position below 0 (never produced here) regenerates too.
  uint32_t i = state.words[0];
  if (i >= static_cast<uint32_t>(kN)) {
    if (i == 625u) fill_from_4357(mt);
    regenerate(mt);
    i = 0;
  }
  uint32_t y = mt[i];
  ++i;
  // Tempering changes only the local copy; the stored word must stay raw because the next
  // regeneration reads it.
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  state.words[0] = i;
  return static_cast<double>(y) * k2to32;
}

double unif_rand(RngState& state) {
  const double u = mt_genrand(state);
  if (u <= 0.0) return kHalfStep;
  if (1.0 - u <= 0.0) return 1.0 - kHalfStep;
  return u;
}

double rbits(RngState& state, int32_t bits) {
  uint64_t v = 0;
  // The test is <=, so bits = 15 takes one uniform and bits = 16 takes two, of which the mask then
  // keeps only the second's 16 bits.
  for (int32_t k = 0; k <= bits; k += 16) {
    const auto part = static_cast<uint64_t>(std::floor(unif_rand(state) * 65536.0));
    v = 65536u * v + part;
  }
  // A shift by 64 would be undefined, hence the separate case.
  const uint64_t mask = bits >= 64 ? ~UINT64_C(0) : (UINT64_C(1) << bits) - 1u;
  return static_cast<double>(v & mask);
}

double unif_index(RngState& state, double dn) {
  // Written as a negation so that NaN also returns 0 without a draw.
  if (!(dn > 0.0)) return 0.0;
  // For dn = 5 this gives 3 bits, so candidates run from 0 to 7 and 5, 6 and 7 are drawn again.
  // For dn = 1 it gives 0 bits, which still costs one uniform.
  const auto bits = static_cast<int32_t>(std::ceil(std::log2(dn)));
  if (bits < 0) return 0.0;
  double dv;
  do {
    dv = rbits(state, bits);
  } while (dn <= dv);
  return dv;
}

double norm_rand(RngState& state) {
  double u = unif_rand(state);
  // The first uniform supplies a whole number below 2^27 and the second its fraction, giving the
  // inversion finer steps than a single 32-bit draw.
  u = static_cast<int32_t>(kBig * u) + unif_rand(state);
  return qnorm(u / kBig, 0.0, 1.0, true, false);
}

double runif_one(RngState& state, double a, double b) {
  if (!std::isfinite(a) || !std::isfinite(b) || b < a) return std::bit_cast<double>(UINT64_C(0x7FF8000000000000));
  if (a == b) return a;
  double u;
  do {
    u = unif_rand(state);
  } while (u <= 0.0 || u >= 1.0);
  // fma rounds once; a separate multiplication and addition could differ in the last bit.
  return std::fma(u, b - a, a);
}

double rnorm_one(RngState& state, double mu, double sigma) {
  if (std::isnan(mu) || !std::isfinite(sigma) || sigma < 0.0) return std::bit_cast<double>(UINT64_C(0x7FF8000000000000));
  // An infinite mean is returned unchanged, and neither case uses up a draw.
  if (sigma == 0.0 || !std::isfinite(mu)) return mu;
  return std::fma(sigma, norm_rand(state), mu);
}

std::vector<double> runif(RngState& state, int64_t n, double a, double b) {
  if (n < 0) throw_error(MORVEX_E_INVALID_PARAMS, "runif(): invalid n.", "runif()：n 无效。");
  std::vector<double> out(static_cast<size_t>(n));
  for (auto& v : out) v = runif_one(state, a, b);
  return out;
}

std::vector<double> rnorm(RngState& state, int64_t n, double mu, double sigma) {
  if (n < 0) throw_error(MORVEX_E_INVALID_PARAMS, "rnorm(): invalid n.", "rnorm()：n 无效。");
  std::vector<double> out(static_cast<size_t>(n));
  for (auto& v : out) v = rnorm_one(state, mu, sigma);
  return out;
}

RngState import_seed(std::span<const int32_t> values) {
  if (values.size() != 626 || values[0] != kRandomSeedKind) {
    throw_error(MORVEX_E_INVALID_PARAMS,
                "Random seed state must be R's .Random.seed for Mersenne-Twister / Inversion / "
                "Rejection (626 integers starting with 10403).",
                "随机数状态必须是 R 的 .Random.seed（Mersenne-Twister / Inversion / Rejection，626 "
                "个整数，以 10403 开头）。");
  }
  RngState state;
  for (size_t j = 0; j < 625; ++j) state.words[j] = static_cast<uint32_t>(values[j + 1]);
  // A position below 1 is replaced by 624, so the next draw regenerates the block first.
  if (values[1] < 1) state.words[0] = 624u;
  bool all_zero = true;
  // Starts at 1 to leave out the position. A block of zeros regenerates to zeros, so the generator
  // would be stuck.
  for (size_t j = 1; j < 625; ++j) all_zero = all_zero && state.words[j] == 0u;
  if (all_zero) {
    throw_error(MORVEX_E_INVALID_PARAMS, "Random seed state is all zero.", "随机数状态全为零。");
  }
  return state;
}

std::vector<int32_t> export_seed(const RngState& state) {
  std::vector<int32_t> out;
  out.reserve(626);
  out.push_back(kRandomSeedKind);
  // The conversion keeps the bits, so words from 2^31 up appear as negative integers, and
  // import_seed reverses it exactly.
  for (uint32_t w : state.words) out.push_back(static_cast<int32_t>(w));
  return out;
}

}  // namespace morvex::r
