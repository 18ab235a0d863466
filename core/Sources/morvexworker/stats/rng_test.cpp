/*
 * Compares the generator with streams and saved states from R, using exact equality. Besides the
 * values, the tests watch the position in the exported state, which shows how many uniforms a call
 * consumed. In an exported vector, index 0 is the kind code, index 1 the position and index 2 the
 * first generator word.
 */
#include "stats/rng.h"

#include <bit>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.h"

namespace morvex::r {
namespace {

// Starts from a fresh state on each call, so the result depends only on the seed and the count.
std::vector<double> uniforms(int32_t seed, int n) {
  RngState s;
  set_seed(s, seed);
  std::vector<double> out;
  for (int i = 0; i < n; ++i) out.push_back(unif_rand(s));
  return out;
}

// Streams must equal R's bit for bit.
TEST(RngTest, UniformStreamsEqualR) {
  struct Case {
    int32_t seed;
    std::vector<double> expected;
  };
  // The negative seed covers the conversion to unsigned, where -5 becomes 2^32 - 5.
  const Case cases[] = {
      // set.seed(42); runif(3)
      {42, {0.91480604349635541, 0.93707541329786181, 0.28613953478634357}},
      // set.seed(1); runif(3)
      {1, {0.26550866314209998, 0.37212389963679016, 0.57285336335189641}},
      // set.seed(-5); runif(2)
      {-5, {0.73459476791322231, 0.33969277143478394}},
  };
  for (const auto& c : cases) {
    const auto got = uniforms(c.seed, static_cast<int>(c.expected.size()));
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i], c.expected[i]) << "seed " << c.seed << " draw " << i;
    }
  }
}

TEST(RngTest, StreamAcrossRegenerationEqualsR) {
  // set.seed(11); runif(700); .Random.seed[1:3]; runif(2)
  RngState s;
  set_seed(s, 11);
  auto start = export_seed(s);
  EXPECT_EQ(start[0], 10403);
  // Seeding leaves the position at the end of the block, so no word has been handed out yet.
  EXPECT_EQ(start[1], 624);
  EXPECT_EQ(start[2], -1785029545);
  EXPECT_EQ(start[3], 1125555372);
  EXPECT_EQ(start[4], 2075931069);
  // 700 draws need two blocks: 624 words from the first and 76 from the second, which is the
  // position checked below.
  const auto first = runif(s, 700, 0.0, 1.0);
  EXPECT_EQ(first[0], 0.27724979422055184841);
  EXPECT_EQ(first[699], 0.72557403170503675938);
  const auto after = export_seed(s);
  EXPECT_EQ(after[1], 76);
  // The first word differs from start[2] because regeneration overwrites the block in place.
  EXPECT_EQ(after[2], -1004189728);
  EXPECT_EQ(unif_rand(s), 0.57025954662822187);
  EXPECT_EQ(unif_rand(s), 0.25345856137573719);
}

TEST(RngTest, NormalsEqualR) {
  RngState s;
  set_seed(s, 42);
  // set.seed(42); rnorm(3)
  EXPECT_EQ(norm_rand(s), 1.3709584471466685);
  EXPECT_EQ(export_seed(s)[1], 2);  // two uniforms per normal
  EXPECT_EQ(norm_rand(s), -0.56469817139608869);
  EXPECT_EQ(norm_rand(s), 0.36312841133733920);
  // set.seed(3); runif(2, 1, 5); rnorm(2, 10, 3)
  set_seed(s, 3);
  // Each uniform on (1, 5) takes one word, so the normals below start from the third word of this
  // seed's stream.
  EXPECT_EQ(runif(s, 2, 1.0, 5.0), (std::vector<double>{1.6721661053597927, 4.2300655962899327}));
  EXPECT_EQ(rnorm(s, 2, 10.0, 3.0), (std::vector<double>{9.1224228313646005, 10.7763646487237548}));
}

TEST(RngTest, DegenerateArgumentsDrawNothing) {
  RngState s;
  set_seed(s, 7);
  // A copy of the whole state; the comparison at the end fails if a single call below moved the
  // position.
  const RngState before = s;
  EXPECT_EQ(runif_one(s, 3.0, 3.0), 3.0);
  EXPECT_EQ(std::bit_cast<uint64_t>(runif_one(s, 1.0, 0.0)), UINT64_C(0x7FF8000000000000));
  EXPECT_TRUE(std::isnan(runif_one(s, 0.0, INFINITY)));
  // Negative zero passes the sigma < 0 test and equals 0, so it counts as a constant and not as an
  // error.
  EXPECT_EQ(rnorm_one(s, 2.5, -0.0), 2.5);
  EXPECT_EQ(rnorm_one(s, INFINITY, 1.0), INFINITY);
  EXPECT_TRUE(std::isnan(rnorm_one(s, NAN, 1.0)));
  EXPECT_TRUE(std::isnan(rnorm_one(s, 0.0, -1.0)));
  EXPECT_EQ(runif(s, 0, 0.0, 1.0).size(), 0u);
  EXPECT_EQ(runif(s, 3, 2.0, 2.0), (std::vector<double>{2.0, 2.0, 2.0}));
  EXPECT_EQ(s.words, before.words);
}

TEST(RngTest, IndexDrawsConsumeAsR) {
  RngState s;
  set_seed(s, 5);
  // log2(0.5) is -1, so the bit count is negative and the function returns before drawing.
  EXPECT_EQ(unif_index(s, 0.5), 0.0);
  EXPECT_EQ(unif_index(s, 0.0), 0.0);
  EXPECT_EQ(export_seed(s)[1], 624);  // no draw yet
  // One possible value needs 0 bits, yet the loop in rbits still runs once and moves the position
  // to 1.
  EXPECT_EQ(unif_index(s, 1.0), 0.0);
  EXPECT_EQ(export_seed(s)[1], 1);
  const double v = unif_index(s, 65536.0);  // 16 bits: two uniforms
  EXPECT_EQ(export_seed(s)[1], 3);
  EXPECT_GE(v, 0.0);
  EXPECT_LT(v, 65536.0);
  EXPECT_EQ(v, std::floor(v));
}

TEST(RngTest, UnseededStateFillsFrom4357) {
  // set.seed(1); s <- .Random.seed; s[2] <- 625L; .Random.seed <- s; runif(3)
  RngState fresh;
  EXPECT_EQ(fresh.words[0], 625u);
  // Position 625 makes the first draw fill the block from the fixed start and then regenerate it,
  // after which three words are used.
  EXPECT_EQ(runif(fresh, 3, 0.0, 1.0),
            (std::vector<double>{0.66757647763006389, 0.36908387253060937, 0.72483069472946227}));
  // .Random.seed[1:4] afterwards
  const auto after = export_seed(fresh);
  EXPECT_EQ(after[1], 3);
  EXPECT_EQ(after[2], 264998155);
  EXPECT_EQ(after[3], -278134854);
}

TEST(RngTest, ZeroOutputBecomesHalfStep) {
  // A state whose next tempered word is 0: tempering maps 0 to 0.
  RngState s;
  set_seed(s, 1);
  (void)unif_rand(s);  // regenerate, position 1
  // Index 2 is mt[1] because the position occupies index 0. With the position at 1, this is the
  // word the next draw reads.
  s.words[2] = 0u;     // mt[1]
  EXPECT_EQ(std::bit_cast<uint64_t>(unif_rand(s)), UINT64_C(0x3DE00000000FFFFF));
}

TEST(RngTest, SeedRoundTrip) {
  RngState s;
  set_seed(s, 2024);
  for (int i = 0; i < 10; ++i) (void)unif_rand(s);
  const auto exported = export_seed(s);
  ASSERT_EQ(exported.size(), 626u);
  RngState back = import_seed(exported);
  EXPECT_EQ(back.words, s.words);
  // Equal words alone would not show that both states go on alike, so five further draws are
  // compared as well.
  EXPECT_EQ(runif(back, 5, 0.0, 1.0), runif(s, 5, 0.0, 1.0));

  auto low = exported;
  // Positions 0 and -3 are both below 1, and import replaces them with 624.
  low[1] = 0;
  EXPECT_EQ(import_seed(low).words[0], 624u);
  low[1] = -3;
  EXPECT_EQ(import_seed(low).words[0], 624u);
}

}  // namespace
}  // namespace morvex::r
