#pragma once
// The drawing context of one chart or panel: the checked specification, its
// language and font, the document being written, the page area it may use,
// and what the layout passes hand to one another; beside it the helpers every
// chart kind shares (columns, labels, colours, series data, scales and ticks).

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "charts/chart_error.h"
#include "charts/chart_spec.h"
#include "charts/drawing_values.h"
#include "charts/svg_document.h"

namespace kestrow::charts {
struct HundredthPoint;

class Drawing {
 public:
  using Frame = charts::Frame;
  using XYData = charts::XYData;

  // Colour lists and colour indices stop here: more is never a chart.
  static constexpr std::int64_t maxColors = 100000;
  // The widest and tallest figure drawn, in millimetres.
  static constexpr double largestFigure = 1000;

  struct LaidOut {
    std::vector<LegendItem> legend;
    std::optional<ColorBar> colorBar;
    std::optional<Scale> x;
    std::optional<Scale> y;
    std::optional<Frame> frame;
    // The baseline of the labels under the bands across, where there are any.
    std::optional<double> bandLabelY;
  };
  // A right legend too long for the room beside the plot: its items in
  // columns side by side, those no column holds left out, and the notes below
  // them (what was left out, colours that stand for several entries).
  struct LegendColumns {
    std::vector<std::size_t> starts;  // the first item of each column
    std::vector<double> widths;
    std::size_t shown = 0;  // items drawn: the first `shown` of `order`
    // The items in the order drawn, where some before the last are left
    // out (a size key kept whole); empty: all, in their own order.
    std::vector<std::size_t> order;
    std::size_t drawn(std::size_t k) const { return order.empty() ? k : order[k]; }
    std::vector<std::string> notes;
    double ceiling = 0;  // the highest and lowest y the legend may take
    double floor = 0;
    double height = 0;  // from the first ink to the last, as planned
  };
  struct LaidOutLegend {
    std::optional<std::string> title;
    Legend::Position position = Legend::Position::right;
    double width = 0;
    bool shown = false;
    std::optional<LegendColumns> columns;
  };
  struct Group {
    std::optional<std::string> name;
    std::vector<std::size_t> rows;
    friend bool operator==(const Group&, const Group&) = default;
  };

  // Checks the specification in a fixed order; the first failed check throws.
  static Drawing init(const ChartSpec& spec, const Language& lang);
  // A drawing of another specification that continues this one's document and page area.
  Drawing derived(const ChartSpec& spec) const;
  static const ChartError& tooSmall();
  // Legends that differ only in keying marks drawn without a value are one
  // legend: drawn once for several panels, it is the one that keys them.
  static bool sameLegend(const Drawing& a, const Drawing& b);
  bool keysNoValue() const;
  static std::optional<std::string> tag(std::int64_t index, FacetOptions::Tags style);

  // The SVG text of the whole chart.
  std::string draw();
  // Lays out (or, unless layoutOnly, draws) this drawing's kind into its document.
  void drawKind();
  // The figure of small multiples the facet options ask for.
  void drawFacets(const FacetOptions& f);

  // ---- Panels of one figure ----
  struct Fits {
    std::vector<PanelFit> fits;
    std::vector<std::int64_t> fitOf;
  };
  struct Cells {
    std::vector<double> widths;
    double height = 0;
  };
  // Shared margins found by laying the panels out until their needs settle;
  // `columnOf` splits the fit classes by grid column.
  static Fits panelFits(const std::vector<Drawing>& drawings,
                        const std::optional<std::vector<std::int64_t>>& columnOf);
  // Draws the fitted panels, in order, onto `doc`; the plot frames of those that laid one out,
  // and, when asked for, each panel's legend as it was drawn.
  // Gives each panel the strips of the others, for a cut strip to tell its name from theirs.
  static void stripsApart(std::vector<Drawing>& panels);
  // `planes`, when given, gets each panel's laid-out scales (a map's plane may be wider than its data).
  static std::vector<Frame> drawPanels(const std::vector<Drawing>& drawings, SVGDocument& doc,
                                       const std::optional<std::vector<std::int64_t>>& columnOf,
                                       std::vector<LaidOutLegend>* legends = nullptr,
                                       std::vector<LaidOut>* planes = nullptr);
  // Column widths and one height giving every panel a square plot of `side` points.
  static Cells fittedCells(const std::vector<Drawing>& drawings, const std::vector<std::int64_t>& columnOf,
                           std::int64_t count, double side);

  // The page of a free layout: the panels in the cells the layout rows give them, sized
  // by their own sizes, square plots kept square, rows shrunk toward `maxWidth` (mm).
  // (Named apart from the member `laidOut`, which holds a drawing's layout pass.)
  static std::string laidOutPage(const std::vector<ChartSpec>& panels, const std::vector<std::string>& layout,
                             const std::optional<LocalizedText>& title, const std::optional<LocalizedText>& caption,
                             std::optional<double> maxWidth, const Language& language,
                             std::vector<SVGDocument::Hit>* hits = nullptr,
                             const std::optional<std::string>& tagPrefix = std::nullopt);

  // One page of several charts in a grid: one title and caption, a tag per
  // panel (or per group of `groupRows` panels), and the legends shared, one
  // per grid row, gathered into `key`, or kept by each panel.
  struct GridOptions {
    std::optional<LocalizedText> title;
    std::optional<std::int64_t> columns;  // else the first panel's panelColumns
    bool legendsByRow = false;
    std::optional<LocalizedText> caption;  // else the panels' common caption
    std::optional<std::int64_t> groupRows;
    std::optional<double> frame;     // plot side in mm: cells are fitted around it
    std::optional<double> maxWidth;  // mm
    std::optional<PanelKey> key;
    bool mustFit = false;  // colliding texts on the finished page throw tooSmall()
    std::int64_t tagStart = 0;
    // The letter of the page's panel the figure stands in, before each tag's number.
    std::optional<std::string> tagPrefix;
    std::vector<SVGDocument::Hit>* hits = nullptr;  // given the marks' hits of the page drawn
  };
  static std::string grid(const std::vector<ChartSpec>& panels, const GridOptions& options, const Language& language);

  // ---- Shared key of a figure ----
  struct KeyItem {
    struct Heading {
      std::string text;
      friend bool operator==(const Heading&, const Heading&) = default;
    };
    struct Legend {
      std::size_t index;  // into the legends given to keyItems
      friend bool operator==(const Legend&, const Legend&) = default;
    };
    struct Marks {
      friend bool operator==(const Marks&, const Marks&) = default;
    };
    using Kind = std::variant<Heading, Legend, Marks>;
    Kind kind;
    double w = 0;
    double h = 0;
    double bar = 0;  // the height of a legend's colour bar, 0 for a legend without one
  };
  struct KeyFlow {
    std::vector<std::pair<double, double>> places;  // top-left corners, relative to the key's
    double height = 0;
  };
  // The heading, one block per legend drawing (already laid out), then the map marks;
  // `trueAt`: the latitude the marks' bar states, whose label may reach past the bar.
  static std::vector<KeyItem> keyItems(const std::optional<PanelKey>& key, const std::vector<Drawing>& legends,
                                       bool hasMarks, const Language& language, double fs,
                                       std::optional<double> trueAt = std::nullopt);
  // The latitude a map's bar states: a plane's `trueAt`, or in degrees, where
  // the scale along the parallels of `lo` to `hi` changes too much for a
  // bar to hold unsaid, the one it is true at, if any.
  static std::optional<double> statedBarLatitude(MapStyle::Units units, double lo, double hi,
                                                 std::optional<double> trueAt);
  // Items left to right in lines of `width`; a heading ends its line.
  static KeyFlow flowKey(const std::vector<KeyItem>& items, double width, double fs);
  // A key beside rows `room` high: its items flowed into as few lines side
  // by side, and its colour bars as short (down to a readable least), as
  // keep it within that room, so that low rows of thin maps are not drawn
  // as tall as a column of the key's items; it grows no wider than `most`.
  // Answers the key's width.
  static double fitKeyBeside(std::vector<KeyItem>& items, double room, double most, double fs);
  // A key in lines of `width` whose colour bars are cut, down to a readable
  // least, as far as keeps it within `room`: rows lower than a key beside
  // them or in their free cells would otherwise be drawn as tall as the key.
  static KeyFlow fitKey(std::vector<KeyItem>& items, double width, double room, double fs);

  // ---- Columns and labels ----
  const Column& column(const std::optional<std::string>& name, std::string_view role) const;
  const std::vector<double>& numbers(const std::optional<std::string>& name, std::string_view role) const;
  std::optional<std::string> label(const std::optional<std::string>& name) const;

  // ---- Colours ----
  std::string paletteName() const;
  std::vector<std::string> seriesColors(std::int64_t n) const;
  // Entry c of the colours of c + 1 series; the one door for a colour index.
  std::string seriesColor(std::int64_t c) const;
  std::vector<std::string> groupColors(const std::vector<std::optional<std::string>>& groups) const;
  std::vector<std::string> levelColors(const std::vector<std::string>& levels) const;

  // ---- Map-like charts ----
  bool equalAxes() const;
  // The side a chart panel of a figure is laid out to (maps take the room
  // their cell leaves), or 0: what depends on the plot's size is measured by
  // it, so a cell's fit does not chase its own margins.
  double figureSide() const;
  double figureNames() const;
  bool bareMap() const;
  // The height of a bare map's panel whose map is drawn `across` wide at its
  // own shape, with the 11 mm of strip and gaps its makers reckon; nothing
  // for any other panel or where the shape cannot be read.
  std::optional<double> bareMapPanelHeight(double across) const;
  // Height in mm of the row a map's own arrow and bar take under it.
  double marksRoom() const;
  double degreeStretch(double ylo, double yhi) const;

  // ---- Series data ----
  static std::vector<std::string> categories(const std::vector<const Column*>& columns,
                                             const std::optional<std::vector<std::string>>& order);
  std::vector<Group> groups(const Series& series, bool inLevelOrder) const;
  std::array<std::vector<double>, 8> quadCorners(const Series& series) const;
  XYData xyData() const;
  // The parsed rings of a rings column, cached for every copy of this drawing.
  const PolygonRows& polygons(const Series& series) const;
  // Path data of the rings of the listed rows in whole hundredths of a point,
  // outer rings clockwise on screen and holes the other way; rows past the geometry are skipped.
  static std::string polygonPath(const PolygonRows& geometry, const std::vector<std::size_t>& rows, const Placed& px,
                                 const Placed& py);
  // Each drawn ring of one row in whole hundredths, oriented as polygonPath writes it.
  static void placedRings(const PolygonRows& geometry, std::size_t row, const Placed& px, const Placed& py,
                          const std::function<void(const std::vector<HundredthPoint>&)>& each);

  // ---- Scales, ticks and texts ----
  struct Tick {
    double value;
    std::string label;
    friend bool operator==(const Tick&, const Tick&) = default;
  };
  static Scale linearScale(std::span<const double> values, const std::optional<Axis>& axis, bool zero, bool pad);
  static std::vector<Tick> ticks(const Scale& scale, const std::optional<Axis>& axis);
  static std::vector<std::string> tickLabels(std::span<const double> values);
  // A text that reads as a number (a numeric column's level, a cell's or a
  // given tick's text), written for a reader: its minus signs as "−". Any
  // other text is shown as it is.
  static std::string numberShown(std::string text);
  static std::string shortened(std::string_view text, double room, double size);

  // ---- Plot frame, axes and titles ----
  struct LegendPlan {
    Legend::Position position = Legend::Position::right;
    std::optional<std::string> title;
    double top = 0;
    double shift = 0;
    std::optional<LegendColumns> columns;
  };
  struct Framed {
    Frame frame;
    Placed x;
    Placed y;
  };
  Framed frame(const Scale& x, const Scale& y, const std::optional<Axis>& xAxis, const std::optional<Axis>& yAxis,
               std::optional<std::string> xTitle, std::optional<std::string> yTitle,
               const std::vector<LegendItem>& legend, const std::optional<ColorBar>& colorBar);
  // The scales of a map's plane, widened about the data along the short side
  // where the map drawn to its true shape would be too thin to read, with
  // the frame laid out for that plane on a page of its own where the last
  // trial was of it (most maps need no widening: their one trial is their
  // frame).
  struct ReadablePlane {
    Scale x, y;
    std::optional<std::pair<Framed, SVGDocument>> laid;
  };
  ReadablePlane readablePlane(const Scale& x, const Scale& y, const std::optional<Axis>& xAxis,
                              const std::optional<Axis>& yAxis, const std::optional<std::string>& xTitle,
                              const std::optional<std::string>& yTitle, const std::vector<LegendItem>& legend,
                              const std::optional<ColorBar>& colorBar);
  // `own` is the data's y scale before a widening: a plane widened to a
  // readable height keeps the shortening of a degree its data has, so that
  // a widening that stops at a pole does not move it.
  Framed framePlane(const Scale& x, const Scale& y, const Scale& own, const std::optional<Axis>& xAxis,
                    const std::optional<Axis>& yAxis, std::optional<std::string> xTitle,
                    std::optional<std::string> yTitle, const std::vector<LegendItem>& legend,
                    const std::optional<ColorBar>& colorBar);
  // Writes the background and titles (or a panel's caption); the top and bottom room they take.
  std::pair<double, double> titles();
  // The room a panel's frame keeps above and below a bare map drawn in it:
  // its gap, tag and strip above; its caption, or its edge, and the map's
  // axis room below.
  static std::pair<double, double> bareMapFrameRoom(const PanelContext& panel, double fs);
  std::vector<std::string> captionLines() const;
  // A text broken into lines no wider than `limit` at `size`: after a blank or
  // a full-width character, never before closing punctuation nor inside one
  // of `names` (the names a cut chart shows), where its line holds it.
  static std::vector<std::string> wrapped(std::string_view text, double limit, double size,
                                          const std::vector<std::string>& names = {});
  std::vector<std::string> tickShown(const std::vector<std::string>& labels) const;
  void box(const Frame& f);
  std::optional<std::string> stripShown(const std::optional<std::string>& strip) const;

  // Reference lines clipped to the plot, their labels and free texts unclipped beside them.
  void annotations(const Frame& plot, const Placed& x, const Placed& y);

  // ---- Chart kinds ----
  void drawHistogram();
  void drawBox();
  void drawXY();
  void drawBar();
  // The heatmap of `heatmapSpec`: the drawing's own specification, or one a surface prepared.
  void drawHeatmap(const ChartSpec& heatmapSpec);
  void drawSurface();
  void drawHorizontalBar(const Series& series, const Column& categories);

  // ---- Marks and overlays of x–y charts ----
  struct PointLabel {
    std::string text;
    double x, y, r;
    std::string color;
  };
  struct DrawnMark {
    double x, y, r;
  };
  // ---- Map marks ----
  struct ArrowShape {
    std::vector<std::pair<double, double>> corners;  // tip, right base, notch, left base
    std::pair<double, double> n;                      // the letter's anchor
  };
  struct ArrowBox {
    double minX = 0, minY = 0, w = 0, h = 0;
  };
  struct MapMarks {
    struct Bar {
      double metres;
      std::string label;
      double width;
    };
    bool arrow = false;
    std::optional<Bar> bar;
    double fs = 8;
    double angle = 0;
    ArrowShape arrowShape() const;
    ArrowBox arrowBox() const;
    // (w, h) of the block, arrow above the bar or beside it.
    std::pair<double, double> size(bool stacked) const;
  };
  struct MarksPlan {
    MapMarks marks;
    double x = 0, y = 0;
    bool stacked = false;
    std::int64_t score = 0;
    double cellRoom = 0;
  };
  static std::pair<double, std::string> scaleBar(double wantMetres);
  // `marked`: the latitudes the data's marks cover, which decide whether a
  // bar in degrees holds (the plane's own where not given). `trueAt`: the
  // latitude a plane's `groundFactor` holds at, which its bar states.
  MapMarks mapMarks(MapStyle::Units units, bool arrow, bool bar, double width, double xlo, double xhi, double ylo,
                    double yhi, double most, std::optional<double> angle, std::optional<double> groundFactor,
                    std::optional<std::pair<double, double>> marked = std::nullopt,
                    std::optional<double> trueAt = std::nullopt) const;
  // The span of the data's own y scale, before any widening of its plane.
  static std::optional<std::pair<double, double>> dataSpan(const XYData& data);
  void drawMarks(const MapMarks& marks, double x, double y, bool stacked);
  std::int64_t mapMarksInside(double x0, double y0, double x1, double y1, const XYData& data, const Placed& px,
                              const Placed& py) const;
  std::optional<MarksPlan> marksPlan(const XYData& data, const Frame& plot, const Placed& px, const Placed& py) const;
  void drawMapMarks(const XYData& data, const Frame& plot, const Placed& px, const Placed& py);

  std::optional<ColorBar> fillColorBar() const;
  void drawTiles(const Series& series, const std::vector<double>& x, const std::vector<double>& y,
                 const std::vector<std::size_t>& rows, const TileExtent& size, const std::optional<ColorBar>& bar,
                 const Placed& px, const Placed& py);
  void drawQuads(const Series& series, const std::vector<std::size_t>& rows, const std::optional<ColorBar>& bar,
                 const Placed& px, const Placed& py);
  void drawFilledPolygons(const Series& series, const std::vector<std::size_t>& rows,
                          const std::optional<ColorBar>& bar, const Placed& px, const Placed& py);
  void drawPolygons(const Series& series, const std::vector<std::size_t>& rows, const std::string& color,
                    const Placed& px, const Placed& py);
  void drawOutline(const Series& series, const Placed& px, const Placed& py);
  void drawBand(const Series& series, const std::vector<double>& x, const std::vector<double>& lower,
                const std::vector<std::size_t>& rows, const std::string& color, const Placed& px, const Placed& py);
  void drawFit(const FitOptions& fit, const Frame& plot, const Placed& px, const Placed& py);
  void drawPointLabels(std::vector<PointLabel> labels, const std::vector<DrawnMark>& marks, const Frame& plot);

  // ---- Legends ----
  std::optional<LegendPlan> legendPlan(const std::vector<LegendItem>& items, const std::optional<ColorBar>& colorBar,
                                       double& top, double& bottom, double& right) const;
  void drawLegend(const LegendPlan& plan, const std::vector<LegendItem>& items,
                  const std::optional<ColorBar>& colorBar, const Frame& plot);
  // The lowest point a right legend drawn beside `plot` reaches; a column
  // never wraps, so a long one may run below the plot and its cell.
  double rightLegendBottom(const LegendPlan& plan, const std::vector<LegendItem>& items,
                           const std::optional<ColorBar>& colorBar, const Frame& plot);
  // y is the title's baseline with a title (the bar starts 0.6 fs lower), else the bar's top.
  void drawColorBar(const ColorBar& bar, double x, double y, double height);
  // The labelled ticks of a colour bar `height` points high: its scale's, and
  // at an end that values pass, that end as "≥ hi" ("≤ lo") in place of the
  // ticks too near it to read.
  // The labelled ticks of a bar `height` high (none: every tick, as for measuring
  // the labels' width); a bar of no height, beside a plot lower than a line, holds one.
  std::vector<Tick> colorBarTicks(const ColorBar& bar, std::optional<double> height) const;
  std::string legendLabel(const std::string& key) const;
  // x is the left edge of the symbol column, y the item's centre line.
  void drawSwatch(const LegendItem& item, double x, double y);
  static double sizeSwatchWidth(const std::vector<LegendItem>& items);
  // A heading and one circle per break; the circles match points of radius R × √(v / M).
  std::vector<LegendItem> sizeLegend(const Series& series, const std::vector<double>& sizes, double largest,
                                     double radius) const;
  // The items of the specification's legend sections; an entry's colour k is the
  // default colour at k modulo their count, as a series with colour k shows it.
  std::vector<LegendItem> sectionItems(const std::vector<std::string>& defaultColors) const;

  ChartSpec spec;
  Language lang;
  double fs;
  std::string family;
  SVGDocument doc;
  std::size_t rows;
  Frame region;
  std::optional<PanelContext> panel;
  std::string clipID = "plot";
  std::string idSuffix;
  std::map<std::string, std::vector<std::string>> groupOverride;
  std::map<std::string, std::vector<std::string>> bandOverride;
  LaidOut laidOut;
  // How the labels of a band axis are set: their size, every step-th band
  // labelled, a turned axis's labels stood upright, and in how many tiers
  // from the axis neighbours stand (each tier a whole label further out).
  struct BandLabelling {
    double size;
    std::size_t step;
    bool upright = false;
    std::size_t tiers = 1;
  };
  // The labellings of the x and y band axes the margins are sized for, once
  // a first layout has found the labels set smaller than the font size.
  std::optional<std::pair<BandLabelling, BandLabelling>> bandLabelsSized;
  LaidOutLegend laidOutLegend;
  PanelFit laidOutFit;
  // The room the last frame had for its plot, in points: width and height.
  std::pair<double, double> laidOutRoom;
  std::optional<std::vector<double>> histogramBreaks;
  bool layoutOnly = false;
  std::optional<XYData> mapData;
  bool legendProbe = false;
  std::shared_ptr<PolygonCache> polygonCache;
  // The panel of a figure this drawing is, and for a facet the chart's rows
  // that its own data rows are: a mark's hit names the rows of the chart shown.
  std::optional<std::size_t> figurePanel;
  std::optional<std::vector<std::size_t>> rowSource;
  // Records where a data mark was drawn, for the page's hit tests: the rows it
  // stands for, or a histogram bin's breaks and count.
  SVGDocument::Hit& hit(double x, double y, double w, double h, std::vector<std::size_t> rows);
  // The same for the polygons of a row, by their rings as placed.
  void hitRings(const PolygonRows& geometry, std::size_t row, const Placed& px, const Placed& py);
  void hitBin(double x, double y, double w, double h, double lo, double hi, double count);

 private:
  Drawing(const ChartSpec& spec, const Language& lang, double fs, std::string family);
  // A column's values for rows 0 … rows − 1, as numbers or category positions;
  // rows past the column's end are missing.
  std::vector<double> seriesValues(const Column& column, const std::vector<std::string>* categories) const;
  std::vector<double> rowNumbers(const std::optional<std::string>& name, std::string_view role) const;
  std::optional<LegendColumns> rightColumns(const std::vector<LegendItem>& items,
                                           const std::optional<ColorBar>& colorBar,
                                           const std::optional<std::string>& title, double top, double bottom,
                                           const std::function<double(const LegendItem&)>& itemWidth) const;
  double rightColumn(const LegendPlan& plan, const std::vector<LegendItem>& items,
                     const std::optional<ColorBar>& colorBar, const Frame& plot, bool draw);
};

// The value at row r, NaN past the list's end: columns that the length check lets
// through with another length never make a read run off their storage.
inline double valueAt(const std::vector<double>& values, std::size_t r) {
  return r < values.size() ? values[r] : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace kestrow::charts
