#pragma once
// Colours of the map canvas: sRGB component lists with an alpha, wrapped as
// text colours, and the few named colours pages and legends draw with.
// Components are kept as given; nothing clamps them.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrow::map {

class CGColorSpace {
 public:
  // A name, not a space object.
  static constexpr const char* sRGB = "kCGColorSpaceSRGB";
  explicit CGColorSpace(std::optional<std::string> name) : name_(std::move(name)) {}
  // Never fails, though callers receive an optional.
  static std::optional<std::shared_ptr<const CGColorSpace>> named(std::string name);
  const std::optional<std::string>& name() const { return name_; }

 private:
  std::optional<std::string> name_;
};
using CGColorSpaceRef = std::shared_ptr<const CGColorSpace>;

enum class CGColorRenderingIntent { defaultIntent };

class CGColor;
using CGColorRef = std::shared_ptr<const CGColor>;

class CGColor {
 public:
  CGColor(std::optional<std::vector<double>> components, double alpha, CGColorSpaceRef colorSpace)
      : components_(std::move(components)), alpha_(alpha), colorSpace_(std::move(colorSpace)) {}

  static CGColorRef srgb(double red, double green, double blue, double alpha);
  static CGColorRef gray(double gray, double alpha);
  // The colour itself, whatever is asked for.
  static CGColorRef converted(const CGColorRef& color, const CGColorSpaceRef& to, CGColorRenderingIntent intent);

  const std::optional<std::vector<double>>& components() const { return components_; }
  double alpha() const { return alpha_; }
  const CGColorSpaceRef& colorSpace() const { return colorSpace_; }

 private:
  std::optional<std::vector<double>> components_;
  double alpha_;
  CGColorSpaceRef colorSpace_;
};

class NSColorSpace {
 public:
  static const std::shared_ptr<const NSColorSpace>& sRGB();
};

class NSColor;
using NSColorRef = std::shared_ptr<const NSColor>;

class NSColor {
 public:
  explicit NSColor(CGColorRef color) : cgColor_(std::move(color)) {}
  static NSColorRef make(CGColorRef color) { return std::make_shared<const NSColor>(std::move(color)); }

  const CGColorRef& cgColor() const { return cgColor_; }
  // A new colour from the first three components (black without a list) and `alpha`.
  NSColorRef withAlphaComponent(double alpha) const;
  // The receiver itself.
  static NSColorRef usingColorSpace(const NSColorRef& color, const std::shared_ptr<const NSColorSpace>& space);

  // Made once on first use, shared afterwards.
  static const NSColorRef& black();
  static const NSColorRef& labelColor();
  static const NSColorRef& separatorColor();
  static const NSColorRef& textBackgroundColor();

 private:
  CGColorRef cgColor_;
};

}  // namespace kestrow::map
