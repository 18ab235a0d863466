#pragma once

#include <algorithm>
// The small values the drawing steps pass between them: rectangles, scales and
// their placement on the page, the series data of an x–y chart, parsed polygon
// rows with their cache, the fill colour bar, legend items and panel margins.

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrow::charts {

// A rectangle in points, y growing downwards.
struct Frame {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const Frame&, const Frame&) = default;
};

struct LinearScale {
  double lo = 0, hi = 1;
  bool log = false;
  friend bool operator==(const LinearScale&, const LinearScale&) = default;
};

// A continuous axis (data values, also on a logarithmic axis) or one band per category.
struct Scale {
  using Linear = LinearScale;
  using Band = std::vector<std::string>;

  static Scale linear(double lo, double hi, bool log = false) { return Scale{Linear{lo, hi, log}}; }
  static Scale band(std::vector<std::string> categories) { return Scale{std::move(categories)}; }

  bool isBand() const { return v.index() == 1; }
  const Linear* asLinear() const { return std::get_if<Linear>(&v); }
  const Band* asBand() const { return std::get_if<Band>(&v); }

  std::variant<Linear, Band> v;
  friend bool operator==(const Scale&, const Scale&) = default;
};

// A scale placed on a page range: r0 is where lo (or the first band's start) falls.
struct Placed {
  Scale scale;
  double r0 = 0, r1 = 0;

  double pos(double v) const;
  double center(std::size_t i) const;
};

struct TileExtent {
  double width = 0, height = 0;
  friend bool operator==(const TileExtent&, const TileExtent&) = default;
};

struct XYData {
  Scale xScale;
  Scale yScale;
  std::vector<std::vector<double>> x;
  std::vector<std::vector<double>> y;
  std::vector<std::optional<std::vector<double>>> xError;
  std::vector<std::optional<std::vector<double>>> yError;
  std::optional<TileExtent> tile;
};

struct PolygonRows {
  struct Vertex {
    double x = 0, y = 0;
    friend bool operator==(const Vertex&, const Vertex&) = default;
  };
  using Ring = std::vector<Vertex>;
  using Polygon = std::vector<Ring>;
  struct Bounds {
    double x0 = std::numeric_limits<double>::infinity(), y0 = std::numeric_limits<double>::infinity();
    double x1 = -std::numeric_limits<double>::infinity(), y1 = -std::numeric_limits<double>::infinity();
    bool empty() const { return x1 < x0; }
  };

  // One entry per cell; a missing or empty text has no polygons. Throws the
  // rings error, naming the first 40 characters of the first text that breaks the grammar.
  static PolygonRows fromCells(const std::vector<std::optional<std::string>>& cells);

  std::vector<std::vector<Polygon>> rows;
  // The box of each polygon of each row, beside `rows`.
  std::vector<std::vector<Bounds>> boxes;
  Bounds bounds;

 private:
  bool parse(const std::string& text, std::vector<Polygon>& out);
};

// Shared by every copy of one drawing, so a rings column is parsed once per chart.
class PolygonCache {
 public:
  std::map<std::string, PolygonRows> rows;
  // How many rings columns were parsed through this cache.
  std::size_t parses = 0;
};

struct ColorBar {
  std::optional<std::string> title;
  double lo = 0;
  double hi = 1;
  std::function<std::string(double)> color;
  // Some values lie above hi (below lo) and take its colour: a scale whose
  // ends were set says so with "≥" ("≤") at that end.
  bool above = false;
  bool below = false;
};

struct LegendItem {
  struct Size {
    double radius = 0;
  };
  enum class Mark { point, ring, line, box, heading };
  using Swatch = std::variant<Size, Mark>;

  std::string label;
  std::string color;
  Swatch swatch = Mark::point;
  bool dash = false;
  // Stands for the marks drawn grey for want of a value.
  bool noValue = false;
  // The chart's own words for a state it draws ("Within chance"), not a name
  // from the data: kept whole, wrapped to the key's room.
  bool phrase = false;
  // Set when the label says that no mark falls in its class here: the label
  // without that note. Keys are the same whether or not their classes hold
  // marks.
  std::optional<std::string> plain = std::nullopt;

  // A NaN radius never matches, so a size swatch holding one differs from itself.
  friend bool operator==(const LegendItem& a, const LegendItem& b);
};

struct PanelFit {
  double left = 0, right = 0, top = 0, bottom = 0;
  std::optional<double> mapScale;
  friend bool operator==(const PanelFit&, const PanelFit&) = default;
};

struct PanelContext {
  std::optional<std::string> tag;
  std::optional<std::string> strip;
  // The strips of the figure's other panels, which a cut strip must not read like.
  std::vector<std::string> rivals;
  bool legend = true;
  std::optional<std::string> caption;
  double gap = 0;
  std::optional<PanelFit> fit;
  std::optional<double> frameSide;
  // The room, in sizes, a name on an axis or in a key keeps: less in a
  // figure too crowded for its panels' side.
  double names = 10;
};

// The outline of a filled mark `side` points across at its narrowest: the
// width asked for, thinned on marks so small that it would hide their fill.
inline double outlineWidth(double nominal, double side) { return std::min(nominal, 0.15 * std::max(side, 0.0)); }

// Letters below this size are not drawn: no reader can read them.
inline constexpr double smallestLetters = 4;

}  // namespace kestrow::charts
