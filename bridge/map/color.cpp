#include "map/color.h"

namespace kestrow::map {

std::optional<CGColorSpaceRef> CGColorSpace::named(std::string name) {
  return std::make_shared<const CGColorSpace>(std::move(name));
}

CGColorRef CGColor::srgb(double red, double green, double blue, double alpha) {
  return std::make_shared<const CGColor>(std::vector<double>{red, green, blue, alpha}, alpha,
                                         std::make_shared<const CGColorSpace>(CGColorSpace::sRGB));
}

CGColorRef CGColor::gray(double gray, double alpha) { return srgb(gray, gray, gray, alpha); }

CGColorRef CGColor::converted(const CGColorRef& color, const CGColorSpaceRef&, CGColorRenderingIntent) {
  return color;
}

const std::shared_ptr<const NSColorSpace>& NSColorSpace::sRGB() {
  static const auto space = std::make_shared<const NSColorSpace>();
  return space;
}

NSColorRef NSColor::withAlphaComponent(double alpha) const {
  double c[3] = {0, 0, 0};
  if (const auto& list = cgColor_->components()) {
    for (std::size_t k = 0; k < 3 && k < list->size(); ++k) c[k] = (*list)[k];
  }
  return make(CGColor::srgb(c[0], c[1], c[2], alpha));
}

NSColorRef NSColor::usingColorSpace(const NSColorRef& color, const std::shared_ptr<const NSColorSpace>&) {
  return color;
}

const NSColorRef& NSColor::black() {
  static const NSColorRef c = make(CGColor::srgb(0, 0, 0, 1));
  return c;
}

const NSColorRef& NSColor::labelColor() {
  static const NSColorRef c = make(CGColor::srgb(0, 0, 0, 1));
  return c;
}

const NSColorRef& NSColor::separatorColor() {
  static const NSColorRef c = make(CGColor::srgb(150.0 / 255, 150.0 / 255, 150.0 / 255, 1));
  return c;
}

const NSColorRef& NSColor::textBackgroundColor() {
  static const NSColorRef c = make(CGColor::srgb(1, 1, 1, 1));
  return c;
}

}  // namespace kestrow::map
