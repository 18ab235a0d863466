#pragma once
// Draws a map document's layers onto a drawing surface through a view
// transform: rasters as images, vector layers as styled paths and point
// symbols, point grids as filled cells, and highlights over the selected and
// identified features. Geometry is kept as paths in map units per layer data
// object, so zooming and panning never rebuild it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/layer.h"
#include "data/map_display.h"
#include "data/map_document.h"
#include "data/point_grid.h"
#include "data/rgb.h"
#include "data/uuid.h"
#include "map/affine_transform.h"
#include "map/drawing_surface.h"
#include "map/font.h"
#include "map/home_frame.h"
#include "map/path.h"

namespace kestrow::map {

class MapRenderer final {
 public:
  struct Identified {
    data::UUID layer;
    std::int64_t feature = 0;
    friend bool operator==(const Identified&, const Identified&) = default;
  };

  MapRenderer() = default;

  // The area being drawn, in surface points; every culling test uses it.
  CGRect clip = CGRect::zero();
  // Highlighted even when not selected, and more heavily.
  std::optional<Identified> identified;
  bool drawsHighlights = true;
  double legendFontSize = 11.0;
  std::optional<std::string> legendFont;
  bool forPrint = false;
  // Black outlines of unfilled polygons turn white over a dark map.
  bool darkBackground = false;
  // A view of a world map past its seam, which shows the world one turn on
  // there: every shape is drawn where the view shows it, one across the
  // seam as one shape, and nothing where the view does not reach.
  std::optional<data::MapDisplay::Turn> carriedTurn;
  // On a print page framed on the part of its data at one edge of a world
  // map (`HomeFrame::split`), what each layer has in the other part, which
  // its legend counts: no frame of the page shows it.
  std::vector<std::pair<data::UUID, OffTheFrame>> atTheOtherEdge;
  // That split, which tells a feature the page draws from one it leaves out.
  std::optional<HomeFrame::Split> framedSplit;
  // The words the legend gives a raster left undrawn (`Layer::undrawnBecause`)
  // in place of its ramp and classes, as the map's alert says them; unset,
  // what the check says.
  std::function<std::optional<toolkit::LocalizedText>(const data::Layer&)> undrawnWords;
  // Where set, the box of every point symbol drawn inside `clip`, outline
  // included, is added to it: what a print panel's scale bar keeps off.
  std::vector<CGRect>* symbolsDrawn = nullptr;

  // The colour of every highlight: the first of "Set1"'s nine colours.
  static const data::RGB& highlight();

  // Map units to surface points: `center` on the middle of `rect`, one point
  // spanning `unitsPerPoint` map units vertically; on a geographic map a
  // degree of longitude shrinks with the cosine of the centre's latitude
  // (never below 0.1). No check of `unitsPerPoint`: zero or NaN gives
  // non-finite coordinates, which the surface leaves out.
  static CGAffineTransform transform(const CGRect& rect, CGPoint center, double unitsPerPoint, bool geographic);

  // Every visible layer, the last listed first, each bracketed by its
  // opacity, with its highlights above it at full opacity. No clip, no
  // background: the caller clips.
  void drawLayers(const data::MapDocument& document, DrawingSurface& surface, const CGAffineTransform& transform);
  void drawLayers(const std::vector<std::shared_ptr<data::Layer>>& layers, DrawingSurface& surface,
                  const CGAffineTransform& transform);
  // How far past its point a point symbol of the document's visible layers
  // paints, outline included: 0 when no layer draws symbols.
  static double symbolReach(const data::MapDocument& document);
  // The outline of each point symbol of a layer of `marks` points, in points:
  // 0 where the outlines would cover the layer.
  static double outlineWidth(std::size_t marks);
  // Drops the caches of every layer not in the set.
  void prune(const std::set<data::UUID>& keeping);
  // One path per feature in map units, built on first use; the caller has
  // checked that the cache belongs to `data`.
  const std::vector<CGPathRef>& paths(const data::Layer& layer, const data::VectorData& data);

  // Paths built since the renderer was made, to see the caches at work.
  std::int64_t pathBuilds() const { return pathBuilds_; }
  // Legend layouts and drawings made since the renderer was made, where none
  // of the same legend in the same room was kept to be taken again.
  std::int64_t legendLayouts() const { return legendLayouts_; }

  // Whether the legend last drawn keeps rows that read as another class,
  // where no cut that fits its room tells them apart.
  bool legendRowsReadAlike() const { return legendRowsReadAlike_; }
  // Whether the legend last drawn cuts a layer's title for want of room.
  bool legendTitleCut() const { return legendTitleCut_; }
  // Whether that cut falls inside a word, one too long for the legend alone.
  bool legendTitleCutInsideWord() const { return legendTitleCutInsideWord_; }
  // The rows of the legend last drawn: each class's name with how far its
  // row may reach as drawn, and the font it is drawn in.
  struct RowsDrawn {
    std::vector<std::pair<std::string, double>> reaches;
    NSFontRef font;
  };
  const RowsDrawn& legendRowsDrawn() const { return legendRowsDrawn_; }
  // Forgets them, for a drawing that may draw no legend.
  void forgetLegendDrawing() {
    legendRowsReadAlike_ = false;
    legendTitleCut_ = false;
    legendTitleCutInsideWord_ = false;
    legendRowsDrawn_ = {};
  }

  // The legend: every visible layer with classes, categories or a ramp, as a
  // bold heading, its note, its ramp and one row per entry. Every length is a
  // multiple of k = legendFontSize / 11. A legend font size that is not a
  // finite number above 0 gives no legend from any of these.

  // Exactly one of title, entry, ramp and note is set.
  struct LegendLine {
    std::optional<std::string> title;
    std::optional<data::LegendEntry> entry;
    std::optional<data::Rendering::Ramp> ramp;
    // A layer's note, an and-more line or a footer line.
    std::optional<std::string> note;
    // Rows this line stands for that are not listed: above 0 only on an and-more line.
    std::int64_t notListed = 0;
    // A note wrapped on the page: its whole text on its first line, and the
    // lines after that marked as its own.
    std::optional<std::string> wholeNote;
    bool continuesNote = false;
    // A note of what the map leaves out (features beyond the system's area,
    // classes no feature drawn takes): it keeps its room before any row.
    bool leftOut = false;
    // Such a note of the features the map leaves out or cuts, which speaks
    // of the whole map rather than of the rows beside it.
    bool ofTheMap = false;
    // A later line of an entry's label too long for its room (in `note`),
    // drawn under the label.
    bool continuesEntry = false;
    // An entry's label so wrapped: its whole label, on its first line.
    std::optional<std::string> wholeEntry;
    // A row left blank at the top of a column that goes on with the layer
    // whose title heads the column before: its first class would otherwise
    // stand on that title's line and read as another title.
    bool besideTitle = false;
  };
  using LegendLines = std::vector<LegendLine>;

  struct LegendColumns {
    LegendLines head;
    std::vector<LegendLines> columns;
    std::vector<double> widths;
    double gap = 0;
    LegendLines foot;
    std::optional<std::string> footText;
  };

  struct LegendPlan {
    LegendLines lines;
    NSFontRef font;
    NSFontRef bold;
    double k = 1;
    // All lines in one column.
    double width = 0;
    double height = 0;
    // All the plan is made of (every line, both fonts, the language its
    // counts are said in), by which its layouts and drawings are kept; a
    // plan made otherwise than by `legendPlan` has none and keeps none.
    std::string key;
  };

  struct LegendListing {
    std::int64_t rows = 0;
    std::vector<std::string> notes;
  };
  struct PageLegendListing {
    std::int64_t rows = 0;
    std::int64_t columns = 0;
    std::vector<std::string> notes;
  };

  std::optional<LegendPlan> legendPlan(const data::MapDocument& document, std::int64_t rowCap) const;
  // One column of at most 100 entries per layer, 8k padding on each side when framed.
  std::optional<CGSize> legendSize(const data::MapDocument& document, bool framed) const;
  // The natural width of columns of the given height, without cap or footer,
  // with the gap the last keeps to the edge; notes wrap and ask for none.
  std::optional<double> legendColumnsWidth(const data::MapDocument& document, double height) const;
  // What a single column of the given height lists.
  std::optional<LegendListing> legendListing(const data::MapDocument& document, double height) const;
  // What columns in the given room list, the footer's message last.
  std::optional<PageLegendListing> pageLegendListing(const data::MapDocument& document, double width,
                                                     double height) const;
  // Without a corner, a framed box 10 points inside the clip's lower left
  // corner, cut to one column; with one, an unframed block of columns hanging
  // from it. Everything between one save and its restore; nothing at all,
  // and no box, without a legend.
  std::optional<CGRect> drawLegend(const data::MapDocument& document, DrawingSurface& surface,
                                   std::optional<CGPoint> topLeft, double maxWidth, double maxHeight) const;

  // The layout's steps, open to tests.
  static double width(const LegendLines& lines, const NSFont& font, const NSFont& bold, double k);
  // The first title, with the lines of its layer's note after it.
  static std::pair<LegendLines, LegendLines> heading(const LegendLines& lines);
  static std::vector<LegendLines> columns(const LegendLines& lines, double room, double rowH, double rampExtra);
  static LegendLines fitted(const LegendLines& lines, double room, double rowH, double rampExtra);
  // The cap c with which min(w, c) over the widths fills the room; the
  // greatest finite double when they fit uncapped.
  static double widthLimit(const std::vector<double>& widths, double room);
  LegendColumns legendColumns(const LegendPlan& plan, double width, double height) const;
  // The height the legend takes in one column in a strip this wide, a row
  // to each class and its notes wrapped as the columns wrap them.
  static double legendHeight(const LegendPlan& plan, double width);
  static LegendLine moreRows(std::int64_t n, bool onPage);
  // Features of the layer that lie wholly outside what the display system
  // can show.
  static std::size_t offTheEarth(const data::Layer& layer);
  struct OnTheMap {
    // The indices of the layer's legend entries some drawn feature takes.
    std::vector<std::size_t> entries;
    // What the legend says of the features and classes it leaves out.
    LegendLines notes;
  };
  OnTheMap entriesOnTheMap(const data::Layer& layer) const;
  OffTheFrame atTheOtherEdgeOf(const data::Layer& layer) const;
  // The rows the short and-more line for n takes in a page legend of this
  // plan and strip width, as the column layout wraps it.
  static std::int64_t moreRowsLines(const LegendPlan& plan, std::int64_t n, double stripWidth);
  // The lines the notes of what the map leaves out take, wrapped in a strip this wide.
  static std::int64_t leftOutLines(const LegendPlan& plan, double stripWidth);
  // The lines of the map view's box, its notes wrapped to the room the clip leaves.
  LegendLines boxLines(const LegendPlan& plan) const;
  // The text, or its longest prefix of whole characters that fits with "…".
  static std::string fit(std::string_view text, const NSFont& font, double width);
  // Each label cut to its width as `fit` cuts it, except where that would make
  // different labels read alike (names that differ only at the end): those
  // keep the part that tells them apart after an inner "…", as much of their
  // start as still fits before it; cut as chart labels are, by this font.
  static std::vector<std::string> fitDistinct(const std::vector<std::pair<std::string_view, double>>& labels,
                                              const NSFont& font);
  // A row of a legend's columns: its label, the room its cut takes by the
  // estimate, and how far it may reach as drawn.
  struct RowRoom {
    std::string_view label;
    double room, reach;
  };
  struct RowsCut {
    std::vector<std::string> labels;
    // Some row reads as a class other than its own.
    bool alike = false;
  };
  // The rows as the legend draws them, told apart from each other and from
  // `others`, the classes it does not list, which are cut in the room of the
  // narrowest row.
  static RowsCut cutRows(const std::vector<RowRoom>& rows, const std::vector<std::string_view>& others,
                         const NSFont& font);
  // The same, cut now, not taken from the legends cut lately.
  static RowsCut cutRowsAnew(const std::vector<RowRoom>& rows, const std::vector<std::string_view>& others,
                             const NSFont& font);

 private:
  void draw(const std::shared_ptr<data::VectorData>& data, const data::Layer& layer, DrawingSurface& surface,
            const CGAffineTransform& transform);
  void drawHighlights(const data::VectorData& data, const data::Layer& layer, DrawingSurface& surface,
                      const CGAffineTransform& transform);
  void drawCells(const data::PointGrid& grid, const data::Layer& layer, DrawingSurface& surface,
                 const CGAffineTransform& transform);
  void drawPoints(const data::VectorData& data, const data::Layer& layer, DrawingSurface& surface,
                  const CGAffineTransform& transform);
  CGPathRef makePath(const data::Feature* first, std::size_t count, bool closed);
  // The view's transform, and where a turn is carried the transforms one
  // turn either side of it.
  std::vector<CGAffineTransform> turnsShown(const CGAffineTransform& transform) const;
  // The features' parts where the carried view shows them, mapped; built
  // on every draw, since the turn a part takes depends on the view.
  CGPathRef carriedPath(const data::Feature* first, std::size_t count, bool closed,
                        const CGAffineTransform& transform) const;
  // The areas' outlines, mapped: their rings, less the edges along a
  // meridian the world is cut at where a feature has any; carried as
  // `carriedPath` carries the rings.
  CGPathRef outlinePath(const data::Feature* first, std::size_t count, const CGAffineTransform& transform) const;

  // The layouts and drawings of the legends drawn last, by their plans'
  // keys and rooms: a request that changes nothing the legend depends on (a
  // map panel dragged or zoomed, a panel chosen) lays out and draws the same
  // legend again, and the cut of long names costs far more than the rest of
  // the page. A copy of the renderer starts with none of them.
  struct LegendMemo;
  struct LegendMemoHolder {
    LegendMemoHolder();
    LegendMemoHolder(const LegendMemoHolder&);
    LegendMemoHolder& operator=(const LegendMemoHolder&);
    ~LegendMemoHolder();
    std::unique_ptr<LegendMemo> memo;
  };
  LegendColumns legendColumnsAnew(const LegendPlan& plan, double width, double height) const;
  std::optional<CGRect> drawLegendAnew(const LegendPlan& plan, DrawingSurface& surface, std::optional<CGPoint> topLeft,
                                       double maxWidth, double maxHeight, const data::MapDocument& document) const;

  mutable LegendMemoHolder legendMemo_;
  mutable std::int64_t legendLayouts_ = 0;
  std::map<data::UUID, CGPathRef> paths_;
  std::map<data::UUID, std::vector<CGPathRef>> featurePaths_;
  // Held, not just remembered by address: a freed object's address may be
  // reused by new data, which must not pass for the cached one.
  std::map<data::UUID, std::shared_ptr<const data::VectorData>> pathsOf_;
  std::int64_t pathBuilds_ = 0;
  // Drawing a legend finds it; the caller asks after the drawing.
  mutable bool legendRowsReadAlike_ = false;
  mutable RowsDrawn legendRowsDrawn_;
  mutable bool legendTitleCut_ = false;
  mutable bool legendTitleCutInsideWord_ = false;
};

}  // namespace kestrow::map
