// Transforms, rectangles and paths against the hand-worked figures of their rules.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "map/path.h"

namespace kestrow::map {
namespace {

using T = CGAffineTransform;
// A NaN compares unequal to everything, itself included, so results that should be NaN are checked
// with std::isnan, while infinity can be compared with EXPECT_EQ.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Fields are compared one at a time and exactly, so a failure names the field that differs. A zero
// of either sign passes, which matters for inverses, where a negated zero term can give -0.
void expectFields(const T& t, const T& want) {
  EXPECT_EQ(t.a, want.a);
  EXPECT_EQ(t.b, want.b);
  EXPECT_EQ(t.c, want.c);
  EXPECT_EQ(t.d, want.d);
  EXPECT_EQ(t.tx, want.tx);
  EXPECT_EQ(t.ty, want.ty);
}

// The rows fix the order of composition: in x.concatenating(y), x acts first. Translating by (1,
// 1) and then scaling by (2, 3) therefore scales the shift to (2, 3), while the reverse order
// leaves it at (1, 1). scaledBy and translatedBy put the new step before the existing transform,
// so translatedBy(1, 2) on a scale of (2, 3) shifts by (2, 6).
TEST(TransformTest, ConstructorsAndOperations) {
  struct Case {
    const char* what;
    T got;
    T want;
  } cases[] = {
      {"identity", T::identity(), {1, 0, 0, 1, 0, 0}},
      {"translation", T::translation(3, -4), {1, 0, 0, 1, 3, -4}},
      {"scale", T::scale(2, 5), {2, 0, 0, 5, 0, 0}},
      {"singular inverts to itself", T{2, 0, 0, 0, 5, 5}.inverted(), {2, 0, 0, 0, 5, 5}},
      {"identity inverse", T::identity().inverted(), T::identity()},
      {"scale and shift inverse", T{2, 0, 0, 4, 10, 20}.inverted(), {0.5, 0, 0, 0.25, -5, -5}},
      {"scale then translate", T::scale(2, 3).concatenating(T::translation(1, 1)), {2, 0, 0, 3, 1, 1}},
      {"translate then scale", T::translation(1, 1).concatenating(T::scale(2, 3)), {2, 0, 0, 3, 2, 3}},
      {"scaledBy", T::translation(1, 2).scaledBy(2, 3), {2, 0, 0, 3, 1, 2}},
      {"translatedBy", T::scale(2, 3).translatedBy(1, 2), {2, 0, 0, 3, 2, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectFields(c.got, c.want);
  }
}

TEST(TransformTest, ZeroTermsSpreadNonFiniteFieldsAsTheFullProductDoes) {
  // 0 · ∞ is NaN: an infinite c reaches a, tx and b, d through the zero terms.
  const T t{1, 0, inf, 1, 0, 0};
  // Scaling first gives a = 2·1 + 0·∞ = NaN, while c = 0·1 + 3·∞ stays infinite. Skipping the zero
  // terms as a shortcut would leave a at 2 and fail here.
  const T s = t.scaledBy(2, 3);
  EXPECT_TRUE(std::isnan(s.a));
  EXPECT_TRUE(std::isnan(s.tx));
  EXPECT_EQ(s.c, inf);
  const T full = T::scale(2, 3).concatenating(t);
  EXPECT_TRUE(std::isnan(full.a));
  // Even a shift by nothing has to go through the product; returning t unchanged would keep a at
  // 1.
  const T tr = t.translatedBy(0, 0);
  EXPECT_TRUE(std::isnan(tr.a));
  EXPECT_TRUE(std::isnan(tr.tx));
  // A NaN field makes a transform unequal even to itself.
  const T n{nan, 0, 0, 1, 0, 0};
  EXPECT_FALSE(n == n);
  EXPECT_TRUE(T::identity() == T::identity());
}

TEST(TransformTest, ConcatenatingTheInverseMapsPointsBack) {
  // The determinant is 1.5·2 − 0.25·(−0.75) = 3.1875. It must not be zero, because a singular
  // transform inverts to itself and the round trip would not hold.
  const T t = T{1.5, 0.25, -0.75, 2, 30, -12};
  const T round = t.concatenating(t.inverted());
  for (CGPoint p : {CGPoint{0, 0}, CGPoint{1e3, -7}, CGPoint{-12.5, 0.001}}) {
    const CGPoint q = applying(p, round);
    // The tolerance is absolute near zero and grows with the coordinate: 1e-12 for x = 0, about
    // 1e-9 for x = 1000.
    EXPECT_NEAR(q.x, p.x, 1e-12 * (1 + std::fabs(p.x)));
    EXPECT_NEAR(q.y, p.y, 1e-12 * (1 + std::fabs(p.y)));
  }
}

TEST(TransformTest, PointsSizesAndRectangles) {
  // This maps (x, y) to (−y, x), so a 4 × 2 rectangle at the origin covers x from −2 to 0 and y
  // from 0 to 4.
  const T quarter{0, 1, -1, 0, 0, 0};
  EXPECT_EQ(applying(CGRect{0, 0, 4, 2}, quarter), (CGRect{-2, 0, 2, 4}));
  EXPECT_TRUE(applying(CGRect::null(), quarter).isNull());
  // A size takes the linear part alone, giving (3·2, 4·3); the point below also gets the shift of
  // (100, 200).
  EXPECT_EQ(applying(CGSize{3, 4}, T{2, 0, 0, 3, 100, 200}), (CGSize{6, 12}));
  EXPECT_EQ(applying(CGPoint{3, 4}, T{2, 0, 0, 3, 100, 200}), (CGPoint{106, 212}));
  // A negative rectangle is taken by its edges.
  EXPECT_EQ(applying(CGRect{4, 2, -4, -2}, T::identity()), (CGRect{0, 0, 4, 2}));
}

TEST(RectTest, PlatformOperations) {
  // Negative sizes run back from the origin, so this rectangle spans x from 0 to 4 and y from 0 to
  // 6, and the operations below work on those edges.
  const CGRect r{4, 6, -4, -6};
  EXPECT_EQ(r.minX(), 0);
  EXPECT_EQ(r.maxX(), 4);
  EXPECT_EQ(r.midX(), 2);
  EXPECT_EQ(r.minY(), 0);
  EXPECT_EQ(r.maxY(), 6);
  EXPECT_EQ(r.absWidth(), 4);
  EXPECT_EQ(r.standardized(), (CGRect{0, 0, 4, 6}));
  // The null rectangle adds nothing to a union; it does not count as a point at the origin.
  EXPECT_EQ(CGRect::null().united(r), r);
  EXPECT_EQ(r.united(CGRect{10, 10, 1, 1}), (CGRect{0, 0, 11, 11}));
  EXPECT_TRUE(r.intersects(CGRect{3, 5, 10, 10}));
  EXPECT_FALSE(r.intersects(CGRect{5, 0, 1, 1}));
  EXPECT_FALSE(r.intersects(CGRect::null()));
  // Containment is half-open: the minimum edges belong to the rectangle, the maximum edges do not,
  // so x = 4 is outside.
  EXPECT_TRUE(r.contains({0, 0}));
  EXPECT_FALSE(r.contains({4, 1}));
  EXPECT_EQ(r.insetBy(1, 2), (CGRect{1, 2, 2, 2}));
  // Insetting by 3 on both sides would leave a width of 4 − 6 = −2, which gives the null
  // rectangle, not one with a negative size.
  EXPECT_TRUE(r.insetBy(3, 0).isNull());
  EXPECT_EQ(r.offsetBy(1, -1), (CGRect{1, -1, 4, 6}));
}

using E = CGPath::Element;

TEST(PathTest, BuildingKeepsExactlyWhatWasAppended) {
  auto p = CGMutablePath::make();
  p->addLines({});
  EXPECT_TRUE(p->isEmpty());
  p->addLines({{1, 2}});
  EXPECT_EQ(p->elements, (std::vector<E>{E::move({1, 2})}));
  p->addLine({3, 4});  // no check that a move came first, nothing merged
  p->addLine({3, 4});
  p->closeSubpath();
  p->closeSubpath();
  // One move, two equal lines and two closes, with repeats kept.
  EXPECT_EQ(p->elements.size(), 5u);
  auto q = CGMutablePath::make();
  q->addLine({1, 1});
  EXPECT_EQ(q->elements, (std::vector<E>{E::line({1, 1})}));
}

TEST(PathTest, BoundingBoxes) {
  EXPECT_TRUE(CGPath::make()->boundingBox().isNull());
  auto closeOnly = CGMutablePath::make();
  // A close carries no point, so the box stays null. A lone move does have a point and gives a box
  // of zero size at that point.
  closeOnly->closeSubpath();
  EXPECT_TRUE(closeOnly->boundingBox().isNull());
  auto one = CGMutablePath::make();
  one->move({3, 4});
  EXPECT_EQ(one->boundingBox(), (CGRect{3, 4, 0, 0}));
  // The curve stays between 0 and 1 in y, its controls reach 10 and -10.
  auto curve = CGMutablePath::make();
  curve->move({0, 0});
  // The end point comes first in the call, then the two controls. The box covers the controls as
  // well, hence y from −10 to 10.
  curve->addCurve({3, 0}, {1, 10}, {2, -10});
  EXPECT_EQ(curve->boundingBox(), (CGRect{0, -10, 3, 20}));
}

TEST(PathTest, RectangleTest) {
  // The odd starting values show that isRect really writes its result, here the standardized form:
  // x from 5 − 4 = 1, y from 6 − 2 = 4.
  CGRect slot{7, 7, 7, 7};
  auto r = CGPath::rect(CGRect{5, 6, -4, -2});
  ASSERT_TRUE(r->isRect(&slot));
  EXPECT_EQ(slot, (CGRect{1, 4, 4, 2}));
  // Clockwise from a vertical first edge, and a zero-width rectangle.
  auto v = CGMutablePath::make();
  v->addLines({{0, 0}, {0, 3}, {2, 3}, {2, 0}});
  v->closeSubpath();
  EXPECT_TRUE(v->isRect(nullptr));
  EXPECT_TRUE(CGPath::rect(CGRect{1, 1, 0, 5})->isRect());

  auto lineInsteadOfClose = CGMutablePath::make();
  lineInsteadOfClose->addLines({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}});
  auto sixth = CGPath::rect(CGRect{0, 0, 1, 1});
  sixth->elements.push_back(E::line({0, 0}));
  auto skew = CGMutablePath::make();
  // The edge from (1, 0) to (2, 1) is slanted, so four points and a close are not enough by
  // themselves.
  skew->addLines({{0, 0}, {1, 0}, {2, 1}, {0, 1}});
  skew->closeSubpath();
  for (const auto& p : {CGPathRef(lineInsteadOfClose), sixth, CGPathRef(skew)}) {
    // On failure the caller's rectangle must keep its old value.
    CGRect untouched{9, 9, 9, 9};
    EXPECT_FALSE(p->isRect(&untouched));
    EXPECT_EQ(untouched, (CGRect{9, 9, 9, 9}));
  }
}

TEST(PathTest, RoundedRectangles) {
  // Curve points are compared with ==, so this constant and the order of the arithmetic below have
  // to reproduce the path's own doubles.
  constexpr double k = 0.5522847498;
  // Corners are limited to half of each side, here 5 and 2. The top edge shrinks to nothing, yet
  // its line to (5, 0) is still emitted, which keeps the element count at ten.
  auto big = CGPath::roundedRect(CGRect{0, 0, 10, 4}, 100, 100);
  ASSERT_EQ(big->elements.size(), 10u);
  EXPECT_EQ(big->elements[0], E::move({5, 0}));
  EXPECT_EQ(big->elements[1], E::line({5, 0}));
  EXPECT_EQ(big->elements[2], E::curve({5 + 5 * k, 0}, {10, 2 - 2 * k}, {10, 2}));
  EXPECT_EQ(big->elements[9], E::close());
  // Corners of zero collapse the curves onto the corners.
  auto sharp = CGPath::roundedRect(CGRect{0, 0, 10, 4}, 0, 0);
  EXPECT_EQ(sharp->elements[2], E::curve({10, 0}, {10, 0}, {10, 0}));
  EXPECT_EQ(sharp->boundingBox(), (CGRect{0, 0, 10, 4}));
  auto nanCorner = CGPath::roundedRect(CGRect{0, 0, 10, 4}, nan, 1);
  // Limiting the corner must let NaN through to the points, not replace it with half the side.
  EXPECT_TRUE(std::isnan(nanCorner->elements[0].points[0].x));
  auto moved = CGPath::roundedRect(CGRect{0, 0, 10, 4}, 1, 1, T::translation(100, 0));
  EXPECT_EQ(moved->elements[0], E::move({101, 0}));
}

TEST(PathTest, CopiesAreIndependentPlainPaths) {
  auto m = CGMutablePath::make();
  m->move({1, 1});
  CGPathRef c = m->copy();
  // A copy of a mutable path is typed as a plain, non-const CGPath, which lets the next line edit
  // its elements.
  static_assert(std::is_same_v<decltype(c), std::shared_ptr<CGPath>>);
  c->elements.push_back(E::line({2, 2}));
  EXPECT_EQ(m->elements.size(), 1u);
  CGPathRef scaled = m->copy(T::scale(3, 3));
  EXPECT_EQ(scaled->elements[0], E::move({3, 3}));
  // Two holders of one path see each other's changes.
  CGPathRef shared = c;
  shared->elements.clear();
  EXPECT_TRUE(c->isEmpty());
}

TEST(PathTest, TransformInPlaceAndVisits) {
  auto p = CGMutablePath::make();
  p->move({1, 2});
  // The end point is passed first and the control second, but the visit below reports the control
  // first: (4, 4), then (6, 6) after the shift.
  p->addQuadCurve({5, 6}, {3, 4});
  p->addCurve({11, 12}, {7, 8}, {9, 10});
  p->closeSubpath();
  p->transformInPlace(T::translation(1, 0));
  std::vector<CGPathElementType> types;
  std::vector<CGPoint> points;
  p->applyWithBlock([&](const CGPathElement& e) {
    types.push_back(e.type);
    // The element type decides how many points may be read; a close has none, so its points are
    // left alone.
    const int n = e.type == CGPathElementType::addQuadCurveToPoint ? 2
                  : e.type == CGPathElementType::addCurveToPoint  ? 3
                  : e.type == CGPathElementType::closeSubpath     ? 0
                                                                  : 1;
    for (int k = 0; k < n; ++k) points.push_back(e.points[k]);
  });
  EXPECT_EQ(types, (std::vector<CGPathElementType>{CGPathElementType::moveToPoint,
                                                   CGPathElementType::addQuadCurveToPoint,
                                                   CGPathElementType::addCurveToPoint, CGPathElementType::closeSubpath}));
  EXPECT_EQ(points, (std::vector<CGPoint>{{2, 2}, {4, 4}, {6, 6}, {8, 8}, {10, 10}, {12, 12}}));
}

}  // namespace
}  // namespace kestrow::map
