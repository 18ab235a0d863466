#pragma once
// The print layout of a project: page size in millimetres, a template of one,
// two or four panels showing maps or charts, a title and the page elements,
// with the page geometry that follows from it and its stored JSON form.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "map/affine_transform.h"
#include "toolkit/json_coding.h"

namespace kestrow::map {

// The heights a layout's strip asks for: `least` it cannot do without (its
// title's first line, arrow, bar and one legend row), `wanted` to show all.
struct LayoutStripHeights {
  double least = 0;
  double wanted = 0;
};

struct Layout {
  enum class Template { single, oneByTwo, twoByTwo };

  struct Panel {
    enum class Kind { map, chart };
    Kind kind = Kind::map;
    // minX, minY, maxX, maxY in display units; used only with exactly four numbers.
    std::optional<std::vector<double>> extent;
    std::optional<std::string> chart;

    // Extents compare numerically, so a NaN makes two panels unequal.
    friend bool operator==(const Panel&, const Panel&) = default;

    static Panel fromJSON(const toolkit::Json& j, const toolkit::CodingPath& path = {});
  };

  struct Frames {
    std::vector<CGRect> panels;
    CGRect strip;
    // The panels would be narrower than `panelsKeep` in the room the strip
    // asked for, so the strip was held back for them (see `frames`).
    bool stripHeldBack = false;
    friend bool operator==(const Frames&, const Frames&) = default;
  };

  static constexpr double pointsPerMM = 2.834645669291339;
  static constexpr std::pair<double, double> sizeRangeMM{30, 1000};
  static const std::array<std::pair<const char*, double>, 3>& widths();

  double widthMM = 297;
  double heightMM = 210;
  Template templ = Template::single;
  std::string title;
  std::string font = "Helvetica";
  double fontSize = 8;
  std::vector<Panel> panels{Panel{}};
  bool labels = true;
  bool legend = true;
  bool scaleBar = true;
  bool northArrow = true;
  bool graticule = false;

  friend bool operator==(const Layout&, const Layout&) = default;

  std::int64_t panelCount() const;
  // Clamped to 30 to 1000 mm; a non-finite size gives 190 mm.
  CGSize pageSize() const;
  // 5 % of the shorter side, kept between 4 and 10 mm.
  static double margin(const CGRect& page);
  using StripHeights = LayoutStripHeights;
  // `mapTallness` is the height over the width of what the map panels show
  // (1 for a square); every panel takes that shape where its cell allows.
  // A tall page puts the strip below the panels when they gain by it, and so
  // does a row of two panels on a wide page where the strip asked beside
  // them would leave them narrower than `panelsKeep`; a strip beside them
  // grows past the grid's height for what it wants. Where
  // `panelsKeep` is above 0, what the strip asks beyond the room it takes
  // when nothing asks for any is held back so that the panels stay at least
  // that wide, beside it in its width and below it in its height, and the
  // frames say whether the panels, at the shape they are drawn at, would be
  // narrower than that in the room the strip asked for.
  // `keepBeside` keeps a wide page's strip beside its panels however they fare.
  Frames frames(const CGRect& page, double stripWidth, double titleHeight, double mapTallness = 1,
                StripHeights stripHeights = {}, double panelsKeep = 0, bool keepBeside = false) const;
  // The font size as the layout page keeps it: 5 to 24 points, NaN as 5. The
  // stored value comes from a file and is drawn only through this.
  static double clampedFontSize(double size);

  // Reading starts from the default, pads the panels up to the template's
  // count and throws toolkit::DecodingError with the key path of a wrong value.
  static Layout fromJSON(const toolkit::Json& j, const toolkit::CodingPath& path = {});
  // All 12 keys in field order, compact. Throws charts::EncodingError for a
  // NaN or an infinity (a JSON library would write null).
  std::string jsonText() const;
  toolkit::Json toJSON() const;

  static std::string_view rawValue(Template t);
  static std::string_view rawValue(Panel::Kind k);
  static std::optional<Template> templateFromRawValue(std::string_view text);
  static std::optional<Panel::Kind> kindFromRawValue(std::string_view text);
  static constexpr std::array<Template, 3> allTemplates{Template::single, Template::oneByTwo, Template::twoByTwo};
};

}  // namespace kestrow::map
