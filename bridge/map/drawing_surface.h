#pragma once
// What maps, legends and layout pages draw on: paths, boxes, ellipses, cell
// mosaics, one-line texts and images, in page points with y upwards from the
// lower left corner, under a stack of clips and opacities.

#include <string_view>

#include "data/cg_image.h"
#include "map/color.h"
#include "map/font.h"
#include "map/path.h"

namespace kestrow::map {

class DrawingSurface {
 public:
  virtual ~DrawingSurface() = default;

  virtual void save() = 0;
  // Closes the clips opened since the matching `save()` and brings its opacity back.
  virtual void restore() = 0;
  virtual void clip(const CGPath& to) = 0;
  virtual void setAlpha(double alpha) = 0;
  // Nothing when both colours are absent.
  virtual void draw(const CGPath& path, const CGColorRef& fill, bool evenOdd, const CGColorRef& stroke,
                    double lineWidth) = 0;
  virtual void rect(const CGRect& rect, const CGColorRef& fill, const CGColorRef& stroke, double lineWidth) = 0;
  virtual void ellipse(const CGRect& in, const CGColorRef& fill, const CGColorRef& stroke, double lineWidth) = 0;
  // Every closed outline of the path in one colour, crisp edges, no outline.
  virtual void cells(const CGPath& path, const CGColorRef& fill) = 0;
  // `at` is the lower left corner of the line; the baseline lies 0.23 × size above it.
  virtual void text(std::string_view text, CGPoint at, const NSFont& font, const NSColor& color) = 0;
  // The same line ending at `end.x`: where the engine that draws it ends its
  // glyphs, not where the estimate of their widths would.
  virtual void textEndingAt(std::string_view text, CGPoint end, const NSFont& font, const NSColor& color) {
    this->text(text, {end.x - font.width(text), end.y}, font, color);
  }
  // Stretched over the rectangle, not smoothed.
  virtual void image(const data::CGImage& image, const CGRect& in) = 0;

  void stroke(const CGPath& path, const CGColorRef& color, double width) { draw(path, nullptr, false, color, width); }
};

}  // namespace kestrow::map
