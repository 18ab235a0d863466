#pragma once
// Fonts of the map canvas: a family name, a size and a bold flag, with the
// one text-width estimate that lays out every map page and legend alike on
// every machine. This table of widths is the map canvas's own; the charts
// estimate theirs separately.

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "map/affine_transform.h"

namespace kestrow::map {

class NSFont;
using NSFontRef = std::shared_ptr<const NSFont>;

class NSFont {
 public:
  struct Weight {
    double value = 0;
    static constexpr Weight regular() { return {0.0}; }
    static constexpr Weight semibold() { return {0.3}; }
    static constexpr Weight bold() { return {0.4}; }
    friend bool operator==(const Weight&, const Weight&) = default;
  };

  NSFont(std::optional<std::string> family, double size, bool bold)
      : familyName_(std::move(family)), pointSize_(size), isBold_(bold) {}
  static NSFontRef make(std::optional<std::string> family, double size, bool bold) {
    return std::make_shared<const NSFont>(std::move(family), size, bold);
  }
  // Family before the first hyphen that ends a non-empty part; bold when the
  // rest holds "bold" in any case. Nothing for an empty name or one of
  // hyphens only.
  static NSFontRef named(std::string_view name, double size);
  static NSFontRef systemFont(double size) { return make(".system", size, false); }
  static NSFontRef boldSystemFont(double size) { return make(".system", size, true); }
  static NSFontRef systemFont(double size, Weight weight) { return make(".system", size, weight.value >= 0.3); }

  const std::optional<std::string>& familyName() const { return familyName_; }
  double pointSize() const { return pointSize_; }
  bool isBold() const { return isBold_; }
  double descender() const { return pointSize_ * -0.23; }

  // Width in points of the text as one line, by Unicode scalar.
  double width(std::string_view text) const;
  // Ems of one scalar and of a text; the width is ems × size (× 1.06 bold).
  static double ems(char32_t scalar);
  static double ems(std::string_view text) { return addEms(0, text); }
  // `sum` plus the text's scalars, added one at a time in text order.
  static double addEms(double sum, std::string_view text);
  double points(double ems) const { return isBold_ ? ems * pointSize_ * 1.06 : ems * pointSize_; }
  // Width in points the text takes at most where a renderer draws it in a
  // wider fallback sans (DejaVu Sans, as on Debian): by scalar, the larger of
  // the estimate and that face's advance in this font's weight, a blank
  // beside an ideograph at least the half em the CJK face gives it. Never below
  // `width`; room for text that must not reach an edge is measured with it.
  double drawnWidth(std::string_view text) const;
  // Width in points that fallback sans lays the text out at, as librsvg
  // draws a page: by scalar that face's advance in this font's weight, a
  // full em for an ideograph (whatever the weight) and half an em for a
  // blank beside one, less the blank a full-width closing mark ending the
  // text leaves after its ink. A title, drawn where it was measured, fits
  // its strip by this measure.
  double laidOutWidth(std::string_view text) const;
  double lineHeight() const { return pointSize_ * 1.15; }

 private:
  std::optional<std::string> familyName_;
  double pointSize_;
  bool isBold_;
};

struct NSFontTraitMask {
  std::int64_t rawValue = 0;
  static constexpr NSFontTraitMask boldFontMask() { return {2}; }

  constexpr bool isEmpty() const { return rawValue == 0; }
  constexpr bool contains(NSFontTraitMask m) const { return (rawValue & m.rawValue) == m.rawValue; }
  constexpr NSFontTraitMask unioned(NSFontTraitMask m) const { return {rawValue | m.rawValue}; }
  constexpr NSFontTraitMask intersected(NSFontTraitMask m) const { return {rawValue & m.rawValue}; }
  constexpr NSFontTraitMask symmetricDifference(NSFontTraitMask m) const { return {rawValue ^ m.rawValue}; }
  constexpr NSFontTraitMask subtracting(NSFontTraitMask m) const { return {rawValue & ~m.rawValue}; }
  constexpr bool isDisjoint(NSFontTraitMask m) const { return (rawValue & m.rawValue) == 0; }
  void insert(NSFontTraitMask m) { rawValue |= m.rawValue; }
  void remove(NSFontTraitMask m) { rawValue &= ~m.rawValue; }
  friend bool operator==(const NSFontTraitMask&, const NSFontTraitMask&) = default;
};

class NSFontManager {
 public:
  static const NSFontManager& shared();
  NSFontTraitMask traits(const NSFont& font) const {
    return font.isBold() ? NSFontTraitMask::boldFontMask() : NSFontTraitMask{};
  }
};

// Text attributes by key text; the font key holds an `NSFontRef`, the colour key an `NSColorRef`.
struct AttributeKey {
  std::string rawValue;
  static const AttributeKey& font();
  static const AttributeKey& foregroundColor();
};
using TextAttributes = std::map<std::string, std::any>;

// One line of text: the font's width, 1.15 × its size high. Without a font
// attribute (or with one that is no font) a 12-point regular system font.
CGSize textSize(std::string_view text, const std::optional<TextAttributes>& attributes);

}  // namespace kestrow::map
