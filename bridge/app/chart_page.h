#pragma once
// The chart page: the list of the charts of the shown runs (families of
// repeated chart outputs as one entry) and the layer chart, the variable
// choice inside a family, the SVG of what is selected and its exports. Its
// actions hold the page weakly, so a page is owned through `make`.

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "app/chart_families.h"
#include "app/svg_geometry.h"
#include "app/ui.h"
#include "app/workspace.h"
#include "charts/chart_data.h"
#include "charts/chart_spec.h"
#include "charts/palette_ref.h"
#include "charts/svg_renderer.h"
#include "data/crs.h"
#include "data/map_document.h"
#include "data/symbology.h"
#include "toolkit/localized_text.h"

namespace kestrow::app {

class ChartPage : public std::enable_shared_from_this<ChartPage> {
 public:
  using Effect = toolkit::Json;

  // One chart file of one run.
  struct RunChoice {
    std::filesystem::path url;
    std::string run;
    std::string output;
  };
  // The chart of a map layer; always the last entry.
  struct LayerChoice {};
  using Choice = std::variant<RunChoice, ChartFamilies::Family, LayerChoice>;
  // A deque: a tick splices one run's choices in or out, mostly among the
  // newest, which stand first, and the thousands after them stay in place.
  using ChoiceList = std::deque<std::pair<std::string, Choice>>;

  // The link between a chart's categories and a map layer's features: the
  // layer's field `field` holds the texts the chart's column `column` draws.
  struct Link {
    std::vector<std::string> categories;
    std::shared_ptr<data::Layer> layer;
    std::size_t field = 0;
    std::string column;
  };
  // A category and the point of the label that draws it.
  struct Position {
    std::string category;
    SVGGeometry::Point point;
  };

  static std::shared_ptr<ChartPage> make(data::MapDocument& document, Workspace& workspace);
  ChartPage(const ChartPage&) = delete;
  ChartPage& operator=(const ChartPage&) = delete;

  data::MapDocument& document;
  Workspace& workspace;
  std::function<void(const Effect&)> onEffect;
  std::function<Node(const UI&)> displayControl;
  // Read-only outside the page: the page alone changes the list, so the
  // version it keeps of it (`titlesVersion_`) never misses a change.
  const ChoiceList& choices = choices_;
  std::int64_t selected = 0;
  std::int64_t view = 0;
  std::vector<std::string> variableTitles;
  std::optional<charts::ChartSpec> spec;
  std::string exportName = "chart";
  std::optional<charts::ChartData> exportData;
  // Read-only outside the page: each new drawing takes a new number
  // (`svgSerial_`), so that a reply tells it from the one it wrote without
  // comparing megabytes of text.
  const std::optional<std::string>& svg = svg_;
  // A drawing made elsewhere shown as the page's, for the hit tests.
  void showSVG(std::optional<std::string> drawing);
  std::optional<charts::PaletteRef> mapPalette;
  std::optional<toolkit::LocalizedText> exportNote;
  std::string statusText;
  std::optional<Link> link;
  std::optional<std::string> layerID;
  std::string kind = "histogram";
  std::optional<std::string> xField;
  std::optional<std::string> yField;
  std::optional<std::string> chartlessRun;
  // Where the chart on show drew its categories across, from the renderer:
  // the hit tests find a category by its band, whatever its label shows.
  std::optional<charts::SVGRenderer::BandPlaces> bandPlaces;
  // Where the chart on show drew each data mark, from the renderer.
  std::vector<charts::SVGDocument::Hit> hits;
  // The charts a family of charts on show draws as its panels, in order;
  // empty for a single chart.
  std::vector<charts::ChartSpec> familyPanels;
  // Read back from the SVG by the first hit test after a render.
  std::optional<SVGGeometry> geometry;
  // The categories' positions, found once per render with the geometry:
  // hover asks for them on every pointer move.
  std::optional<std::vector<Position>> positionCache;

  // --- navigation ---
  void reload();
  // Reloads when the list was made in another language than the current
  // one, and draws again when what the drawing shows changed since it was
  // drawn (the display system, a layer, its data or style): the host holds
  // the current picture, never one made before.
  void followChanges();
  void show(const Workspace::RunEntry& entry);
  void show(const std::string& run);
  void show(const std::string& output, const std::optional<std::string>& run);
  // The page dictionary. With a drawing, "drawing" is its key, which
  // changes whenever the drawing does: the text travels under "svg" only
  // where `sentKey` is not that key, and the caller keeps what it sent.
  toolkit::Json page(std::optional<std::string>* sentKey = nullptr) const;
  std::vector<Node> bar(const UI& ui);
  std::vector<Node> panel(const UI& ui);
  std::optional<std::string> shownRun() const;
  // The variable pop-up of the selected family, keeping that view when it
  // still names one.
  void rebuildVariables(std::int64_t keeping);

  // Identifies a choice across rebuilds of the list.
  static std::string selectionKey(const Choice& choice);

  // --- drawing and export ---
  void render();
  // The title of a chart file, read from its head where it can be; never throws.
  static std::optional<toolkit::LocalizedText> chartTitle(const std::filesystem::path& file);
  void export_(const std::string& kind, const std::string& path);

  // Export tables: a chart's data without polygon rings, and several tables
  // stacked under a leading column naming each one.
  static charts::ChartData withoutGeometry(const charts::ChartSpec& spec);
  static charts::ChartData stacked(const std::vector<std::pair<std::string, charts::ChartData>>& tables);

  // --- layer charts ---
  // The chart of the chosen layer, kind and fields; none while they do not fit.
  std::optional<charts::ChartSpec> layerSpec() const;
  // Why the layer chart of the chosen layer draws nothing: it has no field
  // that the chosen kind can draw. None when a chart can be drawn, or when
  // there is no layer (the panel's note speaks to that).
  std::optional<toolkit::LocalizedText> layerChartGap() const;
  // The map layer and field whose features carry the categories on show.
  std::optional<Link> linkTarget() const;
  // The categories a bar or box chart draws across, with no layer: what its
  // hover tips name when no map layer carries them.
  std::optional<Link> ownCategories() const;
  // The categories of a band axis: its order, else the column's texts in order of first appearance.
  static std::vector<std::string> axisCategories(const std::optional<charts::Axis>& axis, const charts::Column& data);
  // The distinct texts of a field in the order of its legend.
  static std::vector<std::string> categoryOrder(const data::VectorData& content, std::size_t field);
  // The category of a bar chart's features that have no value.
  static std::string missingCategory(const data::Symbology::FieldClasses& classes);
  // The features of a category (a class's text, or `missingCategory`) among
  // a field's classes, as every count, tip and selection tells them.
  static std::vector<std::size_t> categoryRows(const data::Symbology::FieldClasses& classes,
                                               const std::string& category);
  // The classes of the linked layer's field, made once for the chart on show
  // rather than at every tip and click; none without a linked field.
  const data::Symbology::FieldClasses* linkClasses() const;
  // Colours the bars of a linked bar chart like the map's classes.
  // (Named apart from the stored `mapPalette`, which it fills.)
  static std::optional<charts::PaletteRef> mapPaletteOf(const std::optional<charts::ChartSpec>& spec, const Link& link);

  // --- hit tests on the drawn chart ---
  const std::optional<SVGGeometry>& svgGeometry();
  std::vector<Position> positions();
  std::string drawnCategory(const std::string& category, const std::string& column) const;
  std::optional<std::string> category(SVGGeometry::Point at, double slop);
  void select(const std::string& category, bool adding);
  std::optional<std::string> tooltip(const std::string& category) const;
  // The tip of the data mark under a point, on any chart or panel of a
  // figure: a bar, box, bin, cell, tile or point names the values it stands
  // for; none off the marks.
  std::optional<std::string> markTooltip(SVGGeometry::Point at) const;
  std::vector<std::array<double, 4>> outlines(double slop);

 private:
  ChartPage(data::MapDocument& document, Workspace& workspace);

  ChoiceList choices_;
  std::optional<std::string> svg_;
  // The number of the drawing on show, from `svgCount_`: a drawing shown
  // again (`drawnAgain`) takes back the number it was first shown under.
  std::uint64_t svgSerial_ = 0;
  std::uint64_t svgCount_ = 0;
  // While `render` runs, the drawing, data and marks it replaces: a drawing
  // shown again takes them back rather than copying megabytes from the kept
  // one (a map of 180,000 samples has as many marks, each with its lists).
  struct Replaced {
    std::string svg;
    std::uint64_t serial = 0;
    std::optional<charts::ChartData> data;
    std::vector<charts::SVGDocument::Hit> hits;
  };
  std::optional<Replaced> replaced_;
  // The drawing as `page` last wrote it (`writtenText`), the number of the
  // drawing it was written from, and its key ("drawing" in the page).
  mutable std::optional<std::uint64_t> writtenFrom_;
  mutable toolkit::Json writtenSVG_;
  mutable std::string writtenKey_;

  struct Single {
    std::filesystem::path url;
    std::string run;
  };
  // The chart files of one stored run, each found inside the run's folder,
  // with the outputs they were found from: a finished run's folder does not
  // change, so the page finds them once, not on every reply of a long history.
  struct RunCharts {
    std::vector<project::OutputRecord> outputs;
    std::vector<std::pair<std::string, std::filesystem::path>> charts;  // output id, file
    // Per chart, its family and its title in the list (the family's title for
    // a member), in the language and catalogue they were made for.
    struct Label {
      std::optional<ChartFamilies::Instance> family;
      std::string title;
    };
    std::vector<Label> labels;
    std::string labelLanguage;
    const void* labelCatalogue = nullptr;
    // The local start time that tells runs of one tool apart ("" when the
    // start is no time), for the start text and time zone it was made for.
    std::string started;
    std::string zone;
    std::optional<std::string> clock;
    // Changes whenever the charts or their labels are made again.
    std::uint64_t version = 0;
    // The record of the last build's listing that the outputs were found
    // equal to: while that listing stands, its records do not change.
    const project::RunRecord* checked = nullptr;
  };
  static RunCharts findCharts(const Workspace::RunEntry& entry);
  // By the run folder's standardized path; only the runs of the last reload.
  std::unordered_map<std::string, RunCharts> runCharts_;
  // What the chart list was last built from: the listing (held, so that its
  // address names it), the shown runs, the language and the catalogue. A
  // reload that finds none of them changed keeps the list as it is.
  struct Built {
    Workspace::RunList listed;
    std::uint64_t shown = 0;
    std::string language;
    const void* catalogue = nullptr;
  };
  std::optional<Built> built_;
  // What the last drawing was made from, in state numbers: the last one
  // handed out when it began, the map's list of layers, its chosen system
  // and each layer's state. While no number was handed out since, nothing
  // it was drawn from changed, and a reply compares one number.
  struct DrawnFrom {
    std::uint64_t latest = 0;
    std::uint64_t list = 0;
    std::uint64_t crs = 0;
    std::vector<std::uint64_t> layers;
  };
  std::optional<DrawnFrom> drawnFrom_;
  DrawnFrom whatItShows() const;
  // Whether the map is still the one the last drawing was made from; when it
  // is, the drawing is known to hold up to `latest`.
  bool stillShows(std::uint64_t latest);
  // The standardized folder of each entry of the listing the list was last
  // built from, in listing order, and the entries in the order of their
  // folders, in which the shown runs are walked in step.
  std::vector<std::string> listedFolders_;
  std::vector<std::size_t> folderOrder_;
  // Per entry of that listing, a number for its tool and one for its folder
  // name, equal where they are: a tick asks which shown runs share a tool
  // or a name, and compares numbers, not texts, across a long history.
  std::vector<std::uint32_t> listedTools_;
  std::vector<std::uint32_t> listedNames_;
  // What `listedEntries` answered last, for the shown runs of that version.
  std::vector<char> listedShown_;
  std::uint64_t listedShownAt_ = 0;
  // Per vector content (by serial), each field's first non-empty text with
  // its hash, for the link of a drawn chart to a map layer.
  struct FirstTexts {
    std::vector<std::optional<std::string>> texts;
    std::vector<std::size_t> hashes;
  };
  mutable std::unordered_map<std::uint64_t, FirstTexts> firstTexts_;
  // The last search for a linked layer: what it was asked, the map it looked
  // at (each layer held weakly, with its vector content's serial and the run
  // it came from) and what it found (the layer's place on the map and the
  // field). A map and a question alike find the same link again.
  struct LinkSearch {
    struct Mark {
      std::weak_ptr<data::Layer> layer;
      std::optional<std::uint64_t> content;
      std::optional<std::string> run;
    };
    std::vector<Mark> map;
    std::vector<std::string> categories;
    std::string column;
    std::optional<std::string> run;
    std::optional<std::pair<std::string, std::string>> chosen;  // layer id and x field
    std::optional<std::pair<std::size_t, std::size_t>> found;
  };
  mutable std::optional<LinkSearch> linkSearch_;
  // The classes `linkClasses` made, with the content (by serial, features)
  // and field they are of.
  struct LinkedClasses {
    std::uint64_t content = 0;
    std::size_t features = 0;
    std::size_t field = 0;
    data::Symbology::FieldClasses classes;
  };
  mutable std::optional<LinkedClasses> linkedClasses_;
  bool sameMap(const std::vector<LinkSearch::Mark>& marks) const;
  // The place on the map of the layer and the field that carry the
  // categories, with the layers of `run` looked at first.
  std::optional<std::pair<std::size_t, std::size_t>> findLink(const std::vector<std::string>& categories,
                                                             const std::string* run) const;
  // The choices of each shown run as the last build placed them, in list
  // order: a tick in a long history makes the choices of that run alone and
  // moves the others over, or splices that run's choices in or out.
  struct Block {
    std::size_t entry = 0;  // in the listing
    std::string folder;
    std::string prefix;
    std::uint64_t charts = 0;
    std::size_t size = 0;
  };
  std::vector<Block> blocks_;
  // Whether `blocks_` describes `choices` with runs that share no families,
  // and the time zone their prefixes were made for.
  bool spliceable_ = false;
  std::string blocksZone_;
  // Where each run's block starts and ends in the list, by run folder name,
  // for the list of `titlesVersion_` it was made for; made when a run is
  // shown, so showing one in a long list walks no other run's choices.
  std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> blockRanges_;
  std::uint64_t rangesVersion_ = 0;
  // Where runs do not stand alone (their folder names repeat across the
  // session's projects, or they share families): each run folder name's
  // choices, by one walk of the list of `runChoicesVersion_`.
  std::unordered_map<std::string, std::vector<std::size_t>> runChoices_;
  std::uint64_t runChoicesVersion_ = 0;
  // The choices of one run folder name, in list order.
  std::vector<std::size_t> choicesOf(const std::string& run);
  // Per choice, its title before the number that tells equal titles apart,
  // that title's hash, its group of equal titles and its number among them
  // (1 for the first, whose title is its base alone).
  static constexpr std::uint32_t kNoGroup = ~std::uint32_t{0};
  struct BaseTitle {
    std::string text;
    std::size_t hash = 0;
    std::uint32_t group = kNoGroup;
    std::uint32_t number = 1;
  };
  std::deque<BaseTitle> baseTitles_;
  // The distinct base titles met, each with how many choices carry it, found
  // by hash in an open-addressed table of group numbers (plus one): a title
  // is looked up once, when its choice is made, and numbering the list
  // compares group numbers, not texts.
  struct TitleGroup {
    std::string text;
    std::size_t hash = 0;
    std::uint32_t size = 0;
    // Scratch of a splice's numbering.
    std::uint32_t after = 0;
    bool touched = false;
    // The base as the bar writes it, up to its closing quote; empty until
    // then. Kept once for all its twins, so that writing thousands of titles
    // reads a few texts that stay in the cache.
    std::string written = {};
  };
  std::vector<TitleGroup> groups_;
  std::vector<std::uint32_t> groupSlots_;
  std::uint32_t groupOf(const BaseTitle& title);
  // Gives a choice its number, writing its title only where it changes.
  static void number(BaseTitle& base, std::string& title, std::uint32_t n);
  // Changes whenever the page changes `choices_`; the bar's written list
  // stands while it does not.
  std::uint64_t titlesVersion_ = 0;
  struct WrittenTitles {
    std::uint64_t version = 0;
    toolkit::Json text;
  };
  WrittenTitles writtenTitles_;
  std::uint64_t chartsVersion_ = 0;
  void build(const Workspace::RunList& listed, const toolkit::Language& language);
  // Whether each entry of the listing is a finished run the chart list shows;
  // for the listing of the last build, only the entries whose folders the
  // shown runs changed since are looked at again.
  std::vector<char> listedEntries(const Workspace::RunList& listed, bool sameListing);
  // The list with the few runs whose box changed spliced in or out; false,
  // with nothing changed, where the other runs' choices would change too.
  bool splice(const Workspace::RunList& listed, const std::vector<char>& now, const toolkit::Language& language,
              const std::string& zone);
  // The run's labels made again where the language or catalogue changed,
  // and the text its choices' titles begin with.
  std::string labelled(RunCharts& charts, const project::RunRecord& record, bool timed, const std::string& zone,
                       const toolkit::Language& language);
  // Appends the choices of one run's charts; families gather under the
  // first member of each run name and family id in `latest`.
  using LatestFamilies = std::map<std::pair<std::string, std::string>, std::size_t>;
  static void appendChoices(const RunCharts& charts, const std::string& prefix, const std::string& run,
                            LatestFamilies& latest, ChoiceList& choices, std::deque<BaseTitle>& titles);
  static void sortMembers(ChoiceList& choices, std::size_t from, std::size_t to);
  // Every choice's title: its base, numbered where an earlier one is equal.
  void countTitles();
  // `reload` without drawing: the list made again where it changed, the
  // selection and its variables kept.
  void relist();
  std::optional<Single> single() const;
  const Choice* selectedChoice() const;
  void select(std::int64_t index, std::int64_t keeping);

  // The chart files last read, each with the state of its file when it was
  // read (taken before the read, so a file changed meanwhile is read again
  // next time), and the last drawing made of them with everything it read
  // beside them: a reply that draws the same charts the same way again (a
  // tick, a tool choice) reads and draws nothing.
  struct FileState {
    std::int64_t device = 0, inode = 0, size = 0, modified = 0, changed = 0;
    bool found = false;
    friend bool operator==(const FileState&, const FileState&) = default;
  };
  static FileState fileState(const std::filesystem::path& file);
  struct DrawingKey {
    std::string language;
    std::optional<data::CRS> crs;
    std::optional<charts::PaletteRef> palette;
    // A family drawn whole: its id, title and members' outputs.
    std::optional<std::tuple<std::string, toolkit::LocalizedText, std::vector<std::string>>> family;
  };
  struct Drawing {
    DrawingKey key;
    std::optional<toolkit::LocalizedText> note;
    std::string svg;
    std::uint64_t svgSerial = 0;
    charts::ChartData data;
    std::string name;
    std::string status;
    std::optional<charts::SVGRenderer::BandPlaces> places;
    std::vector<charts::SVGDocument::Hit> hits;
  };
  struct Read {
    std::vector<std::pair<std::filesystem::path, FileState>> files;
    std::vector<charts::ChartSpec> charts;
    std::optional<Drawing> drawing;
  };
  std::optional<Read> read_;
  // The family members' titles last read from their files' heads, by file,
  // with each file's state before the read.
  std::map<std::filesystem::path, std::pair<FileState, std::optional<toolkit::LocalizedText>>> titles_;
  // The charts of the files, read where they are not the ones last read.
  const std::vector<charts::ChartSpec>& readCharts(const std::vector<std::filesystem::path>& files);
  // The last drawing shown again when it was made the way `key` asks.
  bool drawnAgain(const DrawingKey& key);
  void keepDrawing(DrawingKey key);

  // `kept`: the specification is one of `read_`'s charts, whose drawing may be kept.
  void show(const std::optional<charts::ChartSpec>& spec, const toolkit::Language& language, bool kept = false);
  // Draws the members as read; its drawing is always kept, being of `read_`'s charts.
  void renderFamily(const ChartFamilies::Family& family, const std::vector<charts::ChartSpec>& read,
                    const toolkit::Language& language);
  void rendered(std::string svg, charts::ChartData data, std::string name);
  Node exportButton(const UI& ui, const std::string& title, const std::string& kind);

  // The layer chart's choices kept valid against the map, and its pop-ups.
  void resolveLayerChoices();
  std::vector<Node> controls(const UI& ui);
  Node cut(const UI& ui, const std::map<std::string, std::string>& codes, const std::vector<std::string>& names,
           std::int64_t selected, std::function<void(std::int64_t)> action);

  // The action wrapped so that it runs only while the page lives.
  template <typename... Args>
  std::function<void(Args...)> weakly(std::type_identity_t<std::function<void(ChartPage&, Args...)>> action);
};

template <typename... Args>
std::function<void(Args...)> ChartPage::weakly(
    std::type_identity_t<std::function<void(ChartPage&, Args...)>> action) {
  return [page = weak_from_this(), action = std::move(action)](Args... args) {
    if (auto self = page.lock(); self && action) action(*self, args...);
  };
}

}  // namespace kestrow::app
