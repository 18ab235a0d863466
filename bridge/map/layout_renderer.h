#pragma once
// The print layout's renderer: a layout and the map document become a page
// of map and chart panels with a side strip carrying the title, north arrow,
// scale bar and legend. It owns the map renderer that draws the maps and
// measures and draws the legend; chart files are read only through the
// owner's two functions.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/map_display.h"
#include "data/map_document.h"
#include "map/drawing_surface.h"
#include "map/font.h"
#include "map/layout.h"
#include "map/map_renderer.h"

namespace kestrow::map {

class LayoutRenderer final {
 public:
  // A chart drawn for a panel: its SVG without its note, and the note, which
  // the page writes under it at the page's own size: scaled down with the
  // chart into a panel a figure's note could not be read.
  struct PanelChart {
    std::string svg;
    std::optional<std::string> note;
  };
  // The chart file at a URL drawn for a panel; where given, `tagPrefix` is
  // the panel's letter, which a figure's own panels carry before their
  // numbers, so that none reads as another of the page's panels.
  std::function<std::optional<PanelChart>(const std::filesystem::path&, const std::optional<std::string>& tagPrefix)>
      chartSVG;
  // A chart panel's chart id to its file.
  std::function<std::filesystem::path(const std::string&)> chartURL;
  MapRenderer map;

  struct Fit {
    // How much map x distances shrink on paper: the latitude's cosine on a geographic map.
    double aspect = 1;
    // Map units per point in y.
    double upp = 0;
  };

  // The extent a map panel shows unless it is zoomed or moved: the
  // document's full extent, or, where its layers lie across the seam of a
  // world display (degrees, a cylindrical world system), the extent they
  // span carried whole one turn east, as the chart maps carry a set.
  // Measured once for the document's layers and display system as they
  // stand, not at every call a page's drawing makes.
  CGRect homeExtent(const data::MapDocument& document) const;
  // Where the display is a world map whose seam parts the document's layers
  // at its two edges, though together they span less than a third of a
  // turn, so that no frame shows them whole (Robinson, Mollweide: a map no turn of
  // one width carries round): the meridian, in degrees, of a system
  // centred on them, which would. The home extent then frames the part
  // that reaches farther from the seam, not the world between the two.
  std::optional<double> splitAtTheSeam(const data::MapDocument& document) const;
  // How often the home extent has been measured, to see that it is not
  // measured again for a document that has not changed.
  std::int64_t homeComputations() const { return homeComputations_; }
  // How many conversions of the display system to degrees it has made, to
  // see that one serves every panel and drawing of a system and layer set.
  std::int64_t degreeConversions() const { return degreeConversions_; }

  // The extent in 97 % of the frame in its tighter direction, centred.
  static Fit fit(const CGRect& extent, const CGRect& frame, bool geographic);
  // `fit` in the frame less the reach of the document's point symbols, so a
  // symbol at the extent's edge paints inside the frame: what drawing and
  // panning a map panel use.
  static Fit panelFit(const data::MapDocument& document, const CGRect& extent, const CGRect& frame);
  // The page's frames, the strip widened (at most four times) for a legend
  // that needs columns. Configures `map` for print first.
  Layout::Frames frames(const Layout& layout, const data::MapDocument& document, const CGRect& page);
  void draw(const Layout& layout, const data::MapDocument& document, DrawingSurface& surface, const CGRect& page);
  // The page as SVG text; the title becomes the document's title element.
  std::string svg(const Layout& layout, const data::MapDocument& document);

  // 1.6 × the size wide, 1.55 × that + the line of "N" high.
  static CGSize northArrowSize(const NSFont& font);
  void drawNorthArrow(DrawingSurface& surface, double x, double top, const NSFont& font) const;
  // Longitude and latitude lines at pretty values strictly inside the frame,
  // labelled along its bottom and left edges.
  // Labels give way to `keepClear` (the panel's letter), and are thinned
  // where they would stand over one another; a line is drawn only with its
  // label, at a coarser step where the usual one has room for none. Which
  // lines were left out because none of them had room for its label. The
  // bands of the labels drawn go to `labelBands` where given.
  enum class GraticuleLeftOut { none, meridians, parallels, all };
  GraticuleLeftOut drawGraticule(DrawingSurface& surface, const CGRect& frame, const CGAffineTransform& transform,
                     const NSFont& font, std::optional<CGRect> keepClear = std::nullopt,
                     std::vector<CGRect>* labelBands = nullptr) const;

  // A note's lines: `wrapWords`'s lines, but a word too wide for the width
  // alone parts inside (at its word edges, then between its characters)
  // rather than run past it.
  static std::vector<std::string> wrap(std::string_view text, const NSFont& font, double width);

  struct WordLines {
    std::vector<std::string> lines;
    // A word is wider than the width on its own.
    bool overflows = false;
    // A word parts between its characters, where lines of whole words would
    // leave a character alone on one.
    bool partsWords = false;
  };
  // Greedy lines broken only between words (at spaces, and between the
  // words of ideographic text where the line-breaking rules allow it, a
  // number keeping to its unit or to the end of its sentence), each filled
  // with what of the next word fits, measured as a fallback sans draws them
  // (`NSFont::drawnWidth`); a word too wide alone parts where
  // those rules alone allow it. A line never parts inside one of `units`
  // (names from the data) but where that name alone is too wide, and holds
  // no character alone where parting a word between its characters gives
  // it company.
  static WordLines wrapWords(std::string_view text, const NSFont& font, double width,
                             std::span<const std::string> units = {});
  struct TitleLines {
    NSFontRef font;
    std::vector<std::string> lines;
    // Words are left out for want of room, behind a "…".
    bool cut = false;
  };
  // A page title in at most `maxHeight`: in bold from 1.25 × `fs` down to
  // `fs`, the largest size whose lines fit without a word too wide, measured
  // as the page lays them out (`NSFont::laidOutWidth`); at `fs` the lines up
  // to the last that fits (one at least) or the first too wide, that one cut
  // with "…" and closing the brackets it leaves open. No lines for a blank
  // title; none parts inside one of `units`, as `wrapWords` keeps them.
  static TitleLines fitTitle(std::string_view text, const std::string& family, double fs, double width,
                             double maxHeight, std::span<const std::string> units = {});

  // The font size a page is drawn at: the layout's, or smaller where the
  // page cannot hold its strip at that size.
  double pageFontSize(const Layout& layout, const data::MapDocument& document, const CGRect& page);
  // The size the smallest of a page's panel letters is drawn at, none where
  // its panels are not lettered: the page's font size, or less on a panel
  // too small for it.
  std::optional<double> panelLetterSize(const Layout& layout, const data::MapDocument& document, const CGRect& page);
  // The size a page's title is drawn at, none for a page without one: 1.25 ×
  // the page's font size, or less where its lines would not fit.
  std::optional<double> titleSize(const Layout& layout, const data::MapDocument& document, const CGRect& page);
  // Whether the legend of the page last drawn keeps rows that read as
  // another class: no cut that fits its room tells them apart.
  bool legendRowsReadAlike() const { return map.legendRowsReadAlike(); }
  // The rows of that legend, each with the reach its cut was given.
  const MapRenderer::RowsDrawn& legendRowsDrawn() const { return map.legendRowsDrawn(); }
  // Whether a map of the page last drawn leaves out its graticule, as no
  // line of it had room for its label.
  bool graticuleLeftOut() const {
    return std::find(graticuleLeftOut_.begin(), graticuleLeftOut_.end(), GraticuleLeftOut::all) != graticuleLeftOut_.end();
  }
  // The direction the first graticule that drew one direction only drew
  // none of.
  GraticuleLeftOut graticuleHalfLeftOut() const {
    for (const GraticuleLeftOut left : graticuleLeftOut_) {
      if (left == GraticuleLeftOut::meridians || left == GraticuleLeftOut::parallels) return left;
    }
    return GraticuleLeftOut::none;
  }
  // What each panel of the page last drawn left out of its graticule, by
  // the panel's place: panels of other extents leave out other lines.
  const std::vector<GraticuleLeftOut>& graticuleLeftOutByPanel() const { return graticuleLeftOut_; }
  // How much of a chart's note a panel shows under its chart: all of it, its
  // first lines cut with "…" (none at all where its room is too small for a
  // line).
  enum class NoteShown { whole, cut };
  // What each panel of the page last drawn shows of its chart's note, by the
  // panel's place (`whole` for a panel without one).
  const std::vector<NoteShown>& chartNotesShown() const { return chartNotes_; }
  // Whether the page last drawn cuts its title, or a legend title, for want
  // of room.
  bool titleCut() const { return titleCut_; }
  // Whether the page last drawn leaves out a scale bar it asks for, as no
  // round length as long as its label has room in the strip or its panel.
  bool scaleBarLeftOut() const { return scaleBarLeftOut_; }
  // Whether the page last drawn was to carry a scale bar and carries none
  // on some map, as the map's scale varies too much across it for any one
  // length to stand for it.
  bool scaleBarLeftOutForItsScale() const { return barLeftOut_; }
  // Whether a map of the page last drawn is framed on the part of the data
  // a world's seam parts them in (`splitAtTheSeam`), the meridian a system
  // centred on them would take, and whether the parts reach alike.
  struct SplitShown {
    double centre = 0;
    bool tie = false;
  };
  std::optional<SplitShown> splitAtTheSeamShown() const { return splitShown_; }
  bool legendTitleCut() const { return map.legendTitleCut(); }
  bool legendTitleCutInsideWord() const { return map.legendTitleCutInsideWord(); }
  // How often `Layout::frames` has been asked in the last negotiation of the
  // legend's room, the page measured without the legend among them, to see it.
  std::int64_t layoutFramesCalls() const { return layoutFramesCalls_; }
  // How many pages it has drawn, to see that a page is not drawn twice.
  std::int64_t drawings() const { return drawings_; }
  // The room the legend gets in the strip of these frames.
  double legendRoom(const Layout& layout, const data::MapDocument& document, const Layout::Frames& frames,
                    const CGRect& page);

 private:
  struct Fonts;
  struct Scale;
  struct MapPanels;
  struct Strip;
  struct Settled;
  struct Home;

  // The home extent and the display's seam, for the document as it stands.
  const Home& home(const data::MapDocument& document) const;
  // Whether a panel showing `extent` shows the world one turn on past the
  // display's seam, a set carried round it drawn whole there.
  static bool showsATurnOn(const Home& home, const CGRect& extent);
  void configure(const Layout& layout, const data::MapDocument& document, double fontSize);
  // The frames and the font size of a page: the largest size, down to 5
  // points, at which everything the strip must show fits inside it.
  Settled settle(const Layout& layout, const data::MapDocument& document, const CGRect& page);
  Layout::Frames negotiate(const Layout& layout, const data::MapDocument& document, const CGRect& page,
                           const Fonts& fonts);
  // The map slots with a usable extent and, when they all share one scale,
  // that scale: the one answer to whether a page shows a map and whether
  // its strip carries a bar, for the room negotiated and the room drawn.
  MapPanels mapPanels(const Layout& layout, const data::MapDocument& document, const Layout::Frames& frames) const;
  // The walk down the strip: title lines, arrow, bar and the legend's corner and room.
  Strip stripOf(const Layout& layout, const data::MapDocument& document, const Layout::Frames& frames,
                const CGRect& page, const Fonts& fonts) const;
  std::optional<CGRect> letterBox(const Layout& layout, const CGRect& frame, std::size_t i, const Fonts& fonts) const;
  void drawStrip(const Strip& strip, const data::MapDocument& document, DrawingSurface& surface,
                 const Fonts& fonts) const;

  std::int64_t layoutFramesCalls_ = 0;
  std::vector<GraticuleLeftOut> graticuleLeftOut_;
  std::vector<NoteShown> chartNotes_;
  bool titleCut_ = false;
  bool scaleBarLeftOut_ = false;
  bool barLeftOut_ = false;
  std::optional<SplitShown> splitShown_;
  mutable std::shared_ptr<const Home> home_;
  mutable std::int64_t homeComputations_ = 0;
  mutable std::int64_t degreeConversions_ = 0;
  std::int64_t drawings_ = 0;
};

}  // namespace kestrow::map
