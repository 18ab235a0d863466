#pragma once
// R's default generator: Mersenne-Twister with R's seeding, unif_rand with R's
// fixup away from 0 and 1, index draws by rejection (R 3.6 and later) and
// normal draws by inversion. There is no global state: every computation owns
// an RngState and passes it to each draw.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace morvex::r {

// The words of R's .Random.seed after its kind code: word 0 the position of the
// next word (624 regenerates, 625 means never seeded), words 1..624 mt[].
struct RngState {
  std::array<uint32_t, 625> words{625u};
};

void set_seed(RngState& state, int32_t seed);

double mt_genrand(RngState& state);  // [0, 1), a multiple of 2^-32
double unif_rand(RngState& state);   // (0, 1)
double rbits(RngState& state, int32_t bits);
double unif_index(RngState& state, double dn);  // whole number in [0, dn)
double norm_rand(RngState& state);

// R's runif(1, a, b) and rnorm(1, mu, sigma): NaN for invalid arguments, the
// constant without a draw for degenerate ones.
double runif_one(RngState& state, double a, double b);
double rnorm_one(RngState& state, double mu, double sigma);
std::vector<double> runif(RngState& state, int64_t n, double a, double b);
std::vector<double> rnorm(RngState& state, int64_t n, double mu, double sigma);

// R's .Random.seed for Mersenne-Twister / Inversion / Rejection: 10403 and the
// 625 words.
inline constexpr int32_t kRandomSeedKind = 10403;
RngState import_seed(std::span<const int32_t> values);
std::vector<int32_t> export_seed(const RngState& state);

}  // namespace morvex::r
