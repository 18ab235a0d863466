#pragma once
// The chart specification: one JSON document (schema "kestrow.chart/1") that
// carries a chart from the worker's report builders, the stored run and the
// bridge's own chart builders to the renderer. It holds no drawing defaults:
// what is absent stays absent, and the renderer decides what that means.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "charts/annotation.h"
#include "charts/axis.h"
#include "charts/chart_data.h"
#include "charts/chart_json.h"
#include "charts/chart_options.h"
#include "charts/facet.h"
#include "charts/legend.h"
#include "charts/map_style.h"
#include "charts/palette_ref.h"
#include "charts/series.h"

namespace kestrow::charts {

enum class ChartKind { histogram, scatter, box, bar, line, heatmap, surface };

template <>
struct EnumTexts<ChartKind> {
  static constexpr std::string_view name = "ChartKind";
  static constexpr std::array<std::string_view, 7> texts = {"histogram", "scatter", "box",    "bar",
                                                            "line",      "heatmap", "surface"};
};

enum class PanelLegends { row };

template <>
struct EnumTexts<PanelLegends> {
  static constexpr std::string_view name = "PanelLegends";
  static constexpr std::array<std::string_view, 1> texts = {"row"};
};

// Figure size in millimetres.
struct ChartSize {
  constexpr ChartSize(double width, double height) : width(width), height(height) {}

  static const ChartSize single;
  static const ChartSize oneAndHalf;
  static const ChartSize double_;

  double width;
  double height;

  static ChartSize read(const Json& j, const ReadPath& path);
  void write(JsonWriter& w) const;
  friend bool operator==(const ChartSize&, const ChartSize&) = default;
  std::size_t hashValue() const;
};

inline constexpr ChartSize ChartSize::single{90, 70};
inline constexpr ChartSize ChartSize::oneAndHalf{140, 90};
inline constexpr ChartSize ChartSize::double_{190, 110};

struct ChartFont {
  ChartFont() = default;
  ChartFont(std::optional<std::string> family, std::optional<double> size) : family(std::move(family)), size(size) {}

  std::optional<std::string> family;
  std::optional<double> size;  // points

  static ChartFont read(const Json& j, const ReadPath& path);
  void write(JsonWriter& w) const;
  friend bool operator==(const ChartFont&, const ChartFont&) = default;
  std::size_t hashValue() const;
};

// The shared key of a multi-panel map figure.
struct PanelKey {
  PanelKey() = default;
  PanelKey(std::optional<LocalizedText> title, std::optional<std::vector<std::int64_t>> panels,
           std::optional<bool> northArrow, std::optional<bool> scaleBar)
      : title(std::move(title)), panels(std::move(panels)), northArrow(northArrow), scaleBar(scaleBar) {}

  std::optional<LocalizedText> title;
  std::optional<std::vector<std::int64_t>> panels;
  std::optional<bool> northArrow;
  std::optional<bool> scaleBar;

  static PanelKey read(const Json& j, const ReadPath& path);
  void write(JsonWriter& w) const;
  friend bool operator==(const PanelKey&, const PanelKey&) = default;
  std::size_t hashValue() const;
};

// Size of one tile of a tile series, in data units.
struct TileSize {
  TileSize() = default;
  TileSize(std::optional<double> width, std::optional<double> height) : width(width), height(height) {}

  std::optional<double> width;
  std::optional<double> height;

  static TileSize read(const Json& j, const ReadPath& path);
  void write(JsonWriter& w) const;
  friend bool operator==(const TileSize&, const TileSize&) = default;
  std::size_t hashValue() const;
};

class ChartSpec {
 public:
  static constexpr std::string_view schemaID = "kestrow.chart/1";
  // Panels nest complete specifications. Deeper nesting than this is corrupted
  // data: every walk over the panels (reading, writing, equality, hashing, the
  // map operations) stops there, so hostile input cannot exhaust the stack.
  static constexpr int maxPanelDepth = 32;
  // A result whose largest map has more cells than this gets a note.
  static constexpr std::int64_t largeMapRows = 1'000'000;

  ChartSpec(std::string kind, ChartSize size, ChartData data, std::vector<Series> series);

  // Reads one UTF-8 JSON text; throws the first DecodingError, in field order.
  static ChartSpec decode(std::string_view bytes);
  // Compact JSON in field order; EncodingError for a non-finite number outside
  // the data columns or panels nested too deep.
  std::string encode() const;

  static ChartSpec read(const Json& j, const ReadPath& path, int depth = 0);
  void write(JsonWriter& w, int depth = 0) const;

  // ---- Map charts ----
  // A chart with a map style, or with a tile or quad series.
  bool isMapChart() const;
  // The cells the map draws: the longest column a series draws (x, else rings);
  // for a figure, the largest panel, panels looking up columns the figure holds.
  std::int64_t mapRows() const;
  // The note on a result whose largest map has more than `largeMapRows` cells.
  static std::optional<LocalizedText> largeMapNote(const std::vector<ChartSpec>& charts);
  // A map style, here or in a panel, without a coordinate system.
  bool lacksMapCRS() const;
  // The specification with `crs` filled in where a map style has none; no map
  // style is made and a present system, the empty text included, stays.
  ChartSpec withMapCRS(const std::string& crs) const;

  // ---- Names ----
  // A text seen in a drawing and the full name it stands for.
  struct NamePair {
    std::string shown;
    std::string full;
    friend bool operator==(const NamePair&, const NamePair&) = default;
  };
  using TextTransform = std::function<LocalizedText(const LocalizedText&)>;
  using CategoryTransform = std::function<std::string(const std::string&)>;

  // The specifications with every name longer than 20 characters replaced by
  // its display name, consistently across the list; the list itself when none is.
  // A name met only as a category whose display name would be numbered stays
  // whole: the drawing cuts it to its room keeping the part that tells it apart.
  static std::vector<ChartSpec> withNamesCut(const std::vector<ChartSpec>& specs);
  ChartSpec withNamesCut() const;
  // The shortened names a drawing of `specs` shows, with their full names,
  // ellipsis cuts in `svg` included; ascending by `shown`.
  static std::vector<NamePair> namesShortened(const std::vector<ChartSpec>& specs, std::string_view svg,
                                              const std::set<std::string>& known);

  // The chart model's walk over every title, label and category value, in a
  // fixed order; `columns` names the data columns whose texts are categories.
  void mapNames(const TextTransform& text, const CategoryTransform& category, const std::set<std::string>& columns);
  // A series here or in a panel names the column as fill, size, error, xError or yUpper.
  bool referenced(std::string_view name) const;
  // The columns named by series x, y, group and text and by the facet, panels included.
  std::set<std::string> labelColumns() const;
  // The long names found; those found in texts (titles, labels) also into `inTexts`.
  static std::set<std::string> longNames(const std::vector<ChartSpec>& specs, std::set<std::string>* inTexts = nullptr);
  // A title that is one long name, the same in both languages (a panel's map
  // of a variable): as a panel's strip it is fitted to the panel, not cut.
  static bool titleIsOneName(const std::optional<LocalizedText>& title);

  friend bool operator==(const ChartSpec& a, const ChartSpec& b) { return equal(a, b, 0); }
  std::size_t hashValue() const { return hash(0); }

  std::string schema;
  std::string kind;
  std::optional<std::string> id;
  std::optional<LocalizedText> title;
  std::optional<LocalizedText> subtitle;
  std::optional<LocalizedText> caption;
  ChartSize size;
  std::optional<ChartFont> font;
  std::optional<Language> language;
  std::optional<PaletteRef> palette;
  ChartData data;
  std::optional<Axis> x;
  std::optional<Axis> y;
  std::optional<Legend> legend;
  std::vector<Series> series;
  std::optional<HistogramOptions> histogram;
  std::optional<FitOptions> fit;
  std::optional<HeatmapOptions> heatmap;
  std::optional<SurfaceOptions> surface;
  std::optional<FillScale> fillScale;
  std::optional<SizeScale> sizeScale;
  std::optional<FacetOptions> facet;
  std::optional<std::vector<Annotation>> annotations;
  std::optional<bool> square;
  std::optional<bool> equalAxes;
  std::optional<MapStyle> map;
  std::optional<TileSize> tileSize;
  std::optional<std::vector<ChartSpec>> panels;
  std::optional<std::int64_t> panelColumns;
  std::optional<std::int64_t> panelTagStart;
  std::optional<PanelLegends> panelLegends;
  std::optional<std::int64_t> panelGroupRows;
  std::optional<double> panelFrame;
  std::optional<double> panelMaxWidth;
  // The panel grid rows; their grammar belongs to the renderer.
  std::optional<std::vector<std::string>> panelLayout;
  std::optional<PanelKey> panelKey;
  // Names drawn here that are fields of the run's layers, each to the code the
  // layer's screens show it under; given by whoever draws a run's charts and
  // never stored, so a figure names a field as the layer table does although
  // it draws only some of the layer's fields. Other long names are shortened
  // among themselves, told apart from these codes. A specification cut for
  // drawing holds here too every long name it replaced, to the name it shows.
  std::map<std::string, std::string> fieldCodes;
  // The codes among those that stand for fields of the run's layers: each is
  // the short name made to be read whole, so an axis gives it its room
  // rather than cut it. Set where the long names are cut, never stored.
  std::set<std::string> fieldCodesShown;
  // Where the figure stands in a panel of a page that letters its own panels:
  // that panel's letter, which the figure's panels carry before their
  // numbers ("a1", "a2"), so that no panel reads as another of the page's.
  // Given by whoever places the figure, never stored.
  std::optional<std::string> panelTagPrefix;

 private:
  // Every field but `panels`, in declaration order.
  auto fieldsButPanels() const {
    return std::tie(schema, kind, id, title, subtitle, caption, size, font, language, palette, data, x, y, legend,
                    series, histogram, fit, heatmap, surface, fillScale, sizeScale, facet, annotations, square,
                    equalAxes, map, tileSize, panelColumns, panelTagStart, panelLegends, panelGroupRows, panelFrame,
                    panelMaxWidth, panelLayout, panelKey, panelTagPrefix);
  }
  static bool equal(const ChartSpec& a, const ChartSpec& b, int depth);
  std::size_t hash(int depth) const;
  std::int64_t mapRows(const ChartData& figure, int depth) const;
  bool lacksMapCRS(int depth) const;
  ChartSpec withMapCRS(const std::string& crs, int depth) const;
  void mapNames(const TextTransform& text, const CategoryTransform& category, const std::set<std::string>& columns,
                int depth);
  bool referenced(std::string_view name, int depth) const;
  void addLabelColumns(std::set<std::string>& out, int depth) const;
};

}  // namespace kestrow::charts

template <>
struct std::hash<kestrow::charts::ChartSpec> {
  std::size_t operator()(const kestrow::charts::ChartSpec& s) const { return s.hashValue(); }
};
