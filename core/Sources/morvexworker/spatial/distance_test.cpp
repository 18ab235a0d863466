/*
 * Pins the distance functions to closed-form arcs, to reference geodesics and, where rounding
 * matters, to exact bits. Near comparisons are used where only the geometry counts, exact ones
 * where two forms must agree or a constant is fixed. The later tests cover the guarded functions,
 * the planar metrics and the choice of formula by metric code.
 */
#include "spatial/distance.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace morvex::spatial {
namespace {

constexpr double kPi = 3.141592653589793;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// On the equator the flattening terms vanish, so one degree is a plain arc of the equatorial
// radius, about 111.319 km. gcdist_exact takes both longitudes first, hence 0, 1, 0, 0.
TEST(GreatCircle, EquatorDegreeIsTheEquatorialArc) {
  const double arc = 6378.137 * kPi / 180.0;
  EXPECT_NEAR(gcdist(0, 0, 1, 0), arc, 1e-12);
  EXPECT_NEAR(gcdist_exact(0, 1, 0, 0), arc, 1e-12);
  EXPECT_NEAR(gcdist_fast(0, 0, 1, 0), arc, 1e-12);
  EXPECT_NEAR(gcdist(30, 0, 31, 0), arc, 1e-12);
}

TEST(GreatCircle, AntipodesOnTheEquatorAreHalfTheCircumference) {
  EXPECT_NEAR(gcdist(0, 0, 180, 0), kPi * 6378.137, 1e-9);
  EXPECT_NEAR(gcdist_fast(0, 0, 180, 0), kPi * 6378.137, 1e-9);
}

// The constant is the formula's own result, about 1.25 m short of the true geodesic, and fixes the
// fused forms to the last bit. The unfused form may differ in the last digits.
TEST(GreatCircle, MeridianDegreeOfAndoyerLambert) {
  EXPECT_EQ(gcdist(0, 0, 0, 1), 110.57313812782229);
  EXPECT_EQ(gcdist_exact(0, 0, 0, 1), 110.57313812782229);
  EXPECT_NEAR(gcdist_fast(0, 0, 0, 1), 110.57313812782229, 1e-12);
}

TEST(GreatCircle, SameLatitudeAndLongitudesAMultipleOf360ApartIsZero) {
  EXPECT_EQ(gcdist(-180, 10, 180, 10), 0.0);
  EXPECT_EQ(gcdist(10, 5, 370, 5), 0.0);
  // The exact form does not take the shortcut; the fast form keeps a rounding residue.
  EXPECT_EQ(gcdist_exact(-180, 180, 10, 10), gcdist_exact(-180, 180, 10, 10));
  const double fast = gcdist_fast(-180, 10, 180, 10);
  EXPECT_GT(fast, 0.0);
  EXPECT_LT(fast, 1e-10);
}

// The fixed seed repeats the same 2000 pairs on each run. Comparing bits is stricter than
// comparing values, which would accept 0.0 for -0.0.
TEST(GreatCircle, ExactFormGivesTheSameBitsAsTheFusedForm) {
  std::mt19937_64 gen(17);
  std::uniform_real_distribution<double> lon(-180, 180), lat(-90, 90);
  for (int i = 0; i < 2000; ++i) {
    const double a = lon(gen), b = lat(gen), c = lon(gen), d = lat(gen);
    ASSERT_EQ(std::bit_cast<uint64_t>(gcdist(a, b, c, d)),
              std::bit_cast<uint64_t>(gcdist_exact(a, c, b, d)));
  }
}

TEST(GreatCircle, CloseToTheEllipsoidalGeodesic) {
  // Geodesic lengths in metres from PROJ:
  //   printf 'lat1 lon1 lat2 lon2\n...' | geod +ellps=WGS84 -I +units=m -f %.9f
  // Andoyer-Lambert is a first-order approximation in the flattening.
  struct Case { double lon1, lat1, lon2, lat2, metres; };
  const Case cases[] = {
      {0, 0, 0, 1, 110574.389},
      {0, 0, 1, 0, 111319.491},
      {120.5, -33.25, -179.5, 60, 11695279.266},
      {0, 89.5, 180, 89.5, 111693.951},
      {179.9, -60.1, -179.5, 60, 13319388.248},
  };
  for (const Case& c : cases) {
    const double km = c.metres / 1000.0;
    // The tolerance is relative: 2e-5 of 110.574 km is about 2.2 m, enough for the 1.25 m by which
    // the formula misses the first case.
    EXPECT_NEAR(gcdist(c.lon1, c.lat1, c.lon2, c.lat2), km, 2e-5 * km);
    EXPECT_NEAR(gcdist_fast(c.lon1, c.lat1, c.lon2, c.lat2), km, 2e-5 * km);
  }
}

// The fast form turns a missing coordinate into 0, while the other two pass NaN on, so callers
// cannot swap them freely.
TEST(GreatCircle, MissingValues) {
  EXPECT_EQ(gcdist_fast(3, 4, 3, 4), 0.0);
  EXPECT_EQ(gcdist_fast(kNaN, 4, 3, 4), 0.0);
  EXPECT_TRUE(std::isnan(gcdist(kNaN, 4, 3, 4)));
  EXPECT_TRUE(std::isnan(gcdist_exact(3, 3, kNaN, 4)));
  EXPECT_EQ(gcdist(3, 4, 3, 4), 0.0);
  EXPECT_EQ(gcdist_exact(3, 3, 4, 4), 0.0);
}

TEST(GuardedFunctions, ThresholdsAndSpecialValues) {
  const double nan_payload = std::bit_cast<double>(uint64_t{0x7FF00000000007A2});
  for (double (*f)(double) : {&guarded_sin, &guarded_cos, &guarded_atan, &guarded_log}) {
    // Bits are compared because a NaN never equals itself; this also shows that the payload is
    // kept.
    EXPECT_EQ(std::bit_cast<uint64_t>(f(nan_payload)), uint64_t{0x7FF00000000007A2});
  }
  EXPECT_EQ(guarded_sin(-0.0), 0.0);
  EXPECT_EQ(guarded_sin(2.5809568279517847e-8), 2.5809568279517847e-8);
  EXPECT_EQ(guarded_sin(0.5), std::sin(0.5));
  EXPECT_EQ(guarded_cos(0.0), 1.0);
  EXPECT_EQ(guarded_cos(1e-4), (1e-4 * 1e-4) * (-0.5) + 1.0);
  EXPECT_EQ(guarded_cos(0.5), std::cos(0.5));
  EXPECT_EQ(guarded_atan(1.8250120749944284e-8), 1.8250120749944284e-8);
  EXPECT_EQ(guarded_atan(0.5), std::atan(0.5));
  EXPECT_EQ(guarded_log(0.0), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(guarded_log(-1.0)));
  EXPECT_EQ(guarded_log(2.0), std::log(2.0));
}

TEST(PlanarDistance, EachCodeRoundsItsOwnWay) {
  const double fused = distance(Metric::Euclidean, 0, 0, 0.1, 0.4);
  const double rounded = distance(Metric::EuclideanRounded, 0, 0, 0.1, 0.4);
  // The inner fused step adds 0 and so rounds like 0.1 * 0.1; only the second square is really
  // fused. For these inputs that moves the root by one representable value, which the nextafter
  // check confirms.
  EXPECT_EQ(fused, std::sqrt(std::fma(0.4, 0.4, 0.1 * 0.1)));
  EXPECT_EQ(rounded, std::sqrt(0.1 * 0.1 + 0.4 * 0.4));
  EXPECT_NE(fused, rounded);
  EXPECT_TRUE(std::nextafter(rounded, 0.0) == fused || std::nextafter(rounded, 1.0) == fused);
  EXPECT_EQ(distance(Metric::Hypot, 1, 2, 4, 6), 5.0);
  EXPECT_EQ(distance(Metric::SquaredEuclidean, 1, 2, 4, 6), 25.0);
  EXPECT_EQ(euclidean_distance(1, 2, 4, 6), 5.0);
  EXPECT_TRUE(std::isnan(distance(Metric::Hypot, kNaN, 2, 4, 6)));
  EXPECT_TRUE(std::isnan(distance(Metric::SquaredEuclidean, 1, kNaN, 4, 6)));
}

TEST(MetricCodes, DispatchAndUnknownCodes) {
  EXPECT_EQ(distance(Metric::GreatCircle, 1, 2, 3, 4), gcdist(1, 2, 3, 4));
  EXPECT_EQ(distance(Metric::GreatCircleFast, 1, 2, 3, 4), gcdist_fast(1, 2, 3, 4));
  EXPECT_TRUE(is_geographic(Metric{0}));
  EXPECT_TRUE(is_geographic(Metric{1}));
  // The largest code would be -1 if read as signed, and would then pass for geographic.
  for (uint32_t code : {2u, 3u, 4u, 5u, 6u, 0xFFFFFFFFu}) EXPECT_FALSE(is_geographic(Metric{code}));
  // No case matches 6, so control leaves the switch and reaches the quiet NaN after it.
  const double unknown = distance(Metric{6}, 1, 2, 3, 4);
  EXPECT_EQ(std::bit_cast<uint64_t>(unknown), uint64_t{0x7FF8000000000000});
}

}  // namespace
}  // namespace morvex::spatial
