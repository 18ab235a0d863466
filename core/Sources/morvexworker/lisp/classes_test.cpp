#include "lisp/classes.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "lisp/window_stats_fixture.h"

namespace morvex::methods::lisp {
namespace {

using I = std::vector<int32_t>;
using D = std::vector<double>;
namespace fx = window_stats_fixture;

TEST(LispClasses, EdgeCases) {
  struct Case {
    const char* what;
    D x;
    int32_t k;
    bool ok;
    I codes;
    int32_t count;
  };
  const std::vector<Case> cases = {
      // Quantile breaks (0, 0, 1, 1, 1) and the fallback (0, 1, 1) both reduce to
      // two: the median's end, 1, is a class of its own, so the two values are
      // the two classes.
      {"five ones", {0, 0, 0, 0, 1, 1, 1, 1, 1}, 4, true, {1, 1, 1, 1, 2, 2, 2, 2, 2}, 2},
      {"four ones", {1, 0, 1, 0, 1, 0, 0, 1, 0}, 4, true, {2, 1, 2, 1, 2, 1, 1, 2, 1}, 2},
      {"two and two", {0, 0, 1, 1}, 4, true, {1, 1, 2, 2}, 2},
      {"one to eight", {1, 2, 3, 4, 5, 6, 7, 8}, 4, true, {1, 1, 2, 2, 3, 3, 4, 4}, 4},
      {"eight zeros and a two", {0, 0, 0, 0, 0, 0, 0, 0, 2}, 4, true, {1, 1, 1, 1, 1, 1, 1, 1, 2}, 2},
      // Three values whose median is the largest: the largest alone, the rest below.
      {"a one, a two and seven threes", {3, 1, 3, 3, 2, 3, 3, 3, 3}, 4, true, {2, 1, 2, 2, 1, 2, 2, 2, 2}, 2},
      // Median 0 at the smallest of three values: the zeros alone.
      {"seven zeros, a one and a two", {0, 0, 1, 0, 0, 0, 0, 2, 0}, 4, true, {1, 1, 2, 1, 1, 1, 1, 2, 1}, 2},
      {"single value of two copies", {5, 5}, 4, false, {}, 0},
      {"constant", {3, 3, 3, 3, 3}, 4, false, {}, 0},
      // Quantiles (0, 0, 0, 1) fall back to min, median 0.5 and max.
      {"fallback to the median", {0, 0, 0, 1, 1, 1}, 3, true, {1, 1, 1, 2, 2, 2}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    I codes = {99};
    int32_t count = -1;
    EXPECT_EQ(quantile_classes(c.x, c.k, codes, count), c.ok);
    EXPECT_EQ(codes, c.ok ? c.codes : I{99});
    EXPECT_EQ(count, c.ok ? c.count : -1);
  }
}

// Windows up to 128 values take their breaks from one sort, larger ones from
// selections: both against R, on either side of the change, with ties and
// negative zeros. In R, for n in 128, 129, i = 1:n and k in 3, 4, 8:
//   cls <- function(x, k) {
//     b <- unique(quantile(x, seq(0, 1, length.out = k + 1), names = FALSE))
//     if (length(b) < 3) {
//       if (length(unique(x)) < 2) return("none")
//       b <- unique(c(min(x), median(x), max(x)))
//       # the end the median sits on is a class of its own
//       if (length(b) < 3)
//         b <- if (median(x) == min(x)) c(min(x), min(x), max(x)) else c(min(x), max(x[x < max(x)]), max(x))
//     }
//     paste(.bincode(x, sort(b), TRUE, TRUE), collapse = "")
//   }
//   a <- ((i * 37) %% 23) / 4 - 2; a[a == 0 & i %% 2 == 0] <- -0
//   b <- as.numeric(i %% 9 == 0); c <- as.numeric(i > n %/% 2 + n %/% 4)
//   cls(a, k); cls(b, k); cls(c, k)
TEST(LispClasses, SortedAndSelectedBreaksAgainstR) {
  struct Case {
    int n;
    int32_t k;
    const char* a;
    const char* b;
    const char* c;
  };
  const std::vector<Case> cases = {
      {128, 3, "21321213213132132321321213212132131321323213212132121321313213232132121321213213132132321321213212132131321323213212132121321313", "11111111211111111211111111211111111211111111211111111211111111211111111211111111211111111211111111211111111211111111211111111211", "11111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111122222222222222222222222222222222"},
      {128, 4, "31421324213243132431421314213242132431324314213142132421324313243142131421324213243132431421314213242132431324314213142132421324", "11111111211111111211111111211111111211111111211111111211111111211111111211111111211111111211111111211111111211111111211111111211", "11111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111122222222222222222222222222222222"},
      {128, 8, "52741637416385263852741527416374163852638527415274163741638526385274152741637416385263852741527416374163852638527415274163741638", "11111111211111111211111111211111111211111111211111111211111111211111111211111111211111111211111111211111111211111111211111111211", "11111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111122222222222222222222222222222222"},
      {129, 3, "213212132131321323213212132121321313213232132121321213213132132321321213212132131321323213212132121321313213232132121321213213132", "111111112111111112111111112111111112111111112111111112111111112111111112111111112111111112111111112111111112111111112111111112111", "111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111222222222222222222222222222222222"},
      {129, 4, "314213242132431324314213142132421324313243142131421324213243132431421314213242132431324314213142132421324313243142131421324213243", "111111112111111112111111112111111112111111112111111112111111112111111112111111112111111112111111112111111112111111112111111112111", "111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111222222222222222222222222222222222"},
      {129, 8, "527416374163852638527415274163741638526385274152741637416385263852741527416374163852638527415274163741638526385274152741637416385", "111111112111111112111111112111111112111111112111111112111111112111111112111111112111111112111111112111111112111111112111111112111", "111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111222222222222222222222222222222222"},
  };
  for (const Case& c : cases) {
    D a, b, d;
    for (int i = 1; i <= c.n; ++i) {
      double v = ((i * 37) % 23) / 4.0 - 2.0;
      if (v == 0.0 && i % 2 == 0) v = -0.0;
      a.push_back(v);
      b.push_back(i % 9 == 0 ? 1.0 : 0.0);
      d.push_back(i > c.n / 2 + c.n / 4 ? 1.0 : 0.0);
    }
    for (const auto& [x, want] : {std::pair{&a, c.a}, std::pair{&b, c.b}, std::pair{&d, c.c}}) {
      SCOPED_TRACE("n " + std::to_string(c.n) + ", k " + std::to_string(c.k));
      I codes;
      int32_t count = 0;
      std::string digits = "none";
      if (quantile_classes(*x, c.k, codes, count)) {
        digits.clear();
        for (int32_t code : codes) digits += std::to_string(code);
      }
      EXPECT_EQ(digits, want);
    }
  }
}

TEST(LispClasses, PairCodes) {
  I a, b;
  for (int32_t i = 1; i <= 4; ++i) {
    for (int32_t j = 1; j <= 3; ++j) {
      a.push_back(i);
      b.push_back(j);
    }
  }
  I codes;
  int32_t count = 0;
  pair_classes(a, 4, b, 3, codes, count);
  EXPECT_EQ(codes, (I{1, 2, 3, 10, 11, 12, 19, 20, 21, 28, 29, 30}));
  EXPECT_EQ(count, 36);

  // Ten classes: the occurring labels "1_1", "2_1", "10_2", "10_1" in label_less order.
  pair_classes(I{1, 2, 10, 10}, 10, I{1, 1, 2, 1}, 2, codes, count);
  EXPECT_EQ(codes, (I{1, 4, 3, 2}));
  EXPECT_EQ(count, 4);
}

TEST(LispClasses, LabelOrder) {
  EXPECT_TRUE(label_less("1_10", "1_2"));
  EXPECT_FALSE(label_less("1_2", "1_10"));
  EXPECT_TRUE(label_less("1", "1_2"));
  EXPECT_FALSE(label_less("1_2", "1"));
  EXPECT_TRUE(label_less("_", "0"));
  EXPECT_FALSE(label_less("0", "_"));
  EXPECT_TRUE(label_less("10", "2"));
  EXPECT_FALSE(label_less("2", "2"));
  // Bytes compare unsigned: a UTF-8 lead byte sorts after ASCII.
  EXPECT_TRUE(label_less("z", "\xC3\xA9"));
}

TEST(LispClasses, QuintileBreaks) {
  D distinct;
  for (int i = 0; i < 100; ++i) distinct.push_back(i * i);
  EXPECT_EQ(quintile_breaks(distinct).size(), 6u);
  D zeros_ones(50, 0.0);
  zeros_ones.resize(100, 1.0);
  // unique(quantile(...)) is (0, 1): five equal steps, seq(0, 1, length.out = 6).
  EXPECT_EQ(quintile_breaks(zeros_ones), (D{0, 0.2, 0.4, 0.60000000000000009, 0.8, 1}));
  EXPECT_EQ(quintile_breaks(D(7, 3.0)), (D{3.0, 3.0 + 1e-9}));
}

TEST(LispClasses, MeuseAgainstR) {
  const std::vector<const D*> columns = {&fx::kDist, &fx::kElev, &fx::kOm};
  for (size_t v = 0; v < columns.size(); ++v) {
    for (int32_t k = 3; k <= 8; ++k) {
      SCOPED_TRACE("variable " + std::to_string(v) + ", k " + std::to_string(k));
      I codes;
      int32_t count = 0;
      ASSERT_TRUE(quantile_classes(*columns[v], k, codes, count));
      std::string digits;
      int32_t highest = 0;
      for (int32_t c : codes) {
        digits += std::to_string(c);
        highest = std::max(highest, c);
      }
      EXPECT_EQ(digits, fx::kCodes[v][static_cast<size_t>(k - 3)]);
      EXPECT_EQ(count, highest);
    }
    EXPECT_EQ(quintile_breaks(*columns[v]), fx::kQuintiles[v]);
  }
}

}  // namespace
}  // namespace morvex::methods::lisp
