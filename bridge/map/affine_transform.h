#pragma once
// The affine map from map units to page points, and its action on the data
// layers' points, sizes and rectangles.

#include "data/geometry.h"

namespace kestrow::map {

using CGPoint = data::Point;
using CGSize = data::Size;
using CGRect = data::Rect;

// (x, y) maps to (a·x + c·y + tx, b·x + d·y + ty).
struct CGAffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static constexpr CGAffineTransform identity() { return {}; }
  static constexpr CGAffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static constexpr CGAffineTransform scale(double x, double y) { return {x, 0, 0, y, 0, 0}; }

  // This transform first, then `t2`.
  CGAffineTransform concatenating(const CGAffineTransform& t2) const;
  // The scale or translation applied before this transform. The zero terms of
  // the full product are formed too, so an infinite or NaN field spreads
  // exactly as it does through `concatenating`.
  CGAffineTransform scaledBy(double x, double y) const;
  CGAffineTransform translatedBy(double x, double y) const;
  // A transform with determinant exactly zero maps back through itself.
  CGAffineTransform inverted() const;

  // Field by field, so a NaN field makes two transforms unequal.
  friend bool operator==(const CGAffineTransform&, const CGAffineTransform&) = default;
};

CGPoint applying(const CGPoint& p, const CGAffineTransform& t);
// No translation.
CGSize applying(const CGSize& s, const CGAffineTransform& t);
// The axis-aligned box around the four mapped corners; the null rectangle passes through.
CGRect applying(const CGRect& r, const CGAffineTransform& t);

}  // namespace kestrow::map
