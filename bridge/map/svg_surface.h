#pragma once
// The drawing surface that writes SVG: one element per drawing, clips as
// nested groups with their shapes in the defs, opacity multiplied into each
// element, images as inline PNG, and other SVG pictures embedded whole.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "charts/svg_document.h"
#include "map/drawing_surface.h"

namespace kestrow::map {

class SVGSurface final : public DrawingSurface {
 public:
  // Page size in points; the document is sized in millimetres.
  SVGSurface(CGSize pageSize, std::string family);

  // The finished text in the current interface language; callable more than once.
  std::string render(const std::optional<std::string>& title) const;
  // The picture placed in the rectangle; its ids get a prefix of their own.
  void embed(std::string_view svg, const CGRect& in);

  void save() override;
  void restore() override;
  void clip(const CGPath& to) override;
  void setAlpha(double alpha) override { alpha_ = alpha; }
  void draw(const CGPath& path, const CGColorRef& fill, bool evenOdd, const CGColorRef& stroke,
            double lineWidth) override;
  void rect(const CGRect& rect, const CGColorRef& fill, const CGColorRef& stroke, double lineWidth) override;
  void ellipse(const CGRect& in, const CGColorRef& fill, const CGColorRef& stroke, double lineWidth) override;
  void cells(const CGPath& path, const CGColorRef& fill) override;
  void text(std::string_view text, CGPoint at, const NSFont& font, const NSColor& color) override;
  void textEndingAt(std::string_view text, CGPoint end, const NSFont& font, const NSColor& color) override;
  void image(const data::CGImage& image, const CGRect& in) override;

  // Whether images are drawn cell by cell in their own colours, as a printed
  // page needs (a picture is smoothed by the engine that stretches it), or
  // as one inline picture, as a screen's map that redraws on every change does.
  void setCellsAsRectangles(bool on) { cellsAsRectangles_ = on; }

  const charts::SVGDocument& document() const { return doc_; }

  // "#RRGGBB" and the colour's own alpha.
  static std::pair<std::string, double> color(const CGColor& color);

 private:
  using Attributes = charts::SVGDocument::Attributes;
  // Path data; elements with a NaN point are left out.
  std::string data(const CGPath& path) const;
  // Nothing when a number of the shape is NaN.
  std::optional<std::string> shape(const CGPath& path) const;
  std::optional<Attributes> paint(const CGColorRef& fill, bool evenOdd, const CGColorRef& stroke,
                                  double lineWidth) const;
  // Page y of a surface y.
  double flip(double y) const { return height_ - y; }
  // The image's cells as rectangles of their colours, one path per colour;
  // false, with nothing written, where the grid is too varied for that.
  bool cellRects(const data::CGImage& image, const CGRect& in);
  // The image as an inline PNG stretched over `in`.
  void picture(const data::CGImage& image, const CGRect& in);
  // A line of text starting at `at.x`, or ending there.
  void line(std::string_view text, CGPoint at, const NSFont& font, const NSColor& color, bool ending);

  charts::SVGDocument doc_;
  double height_;
  std::string family_;
  double alpha_ = 1.0;
  std::int64_t groups_ = 0;
  std::vector<std::pair<double, std::int64_t>> stack_;
  std::int64_t ids_ = 0;
  bool cellsAsRectangles_ = false;
};

}  // namespace kestrow::map
