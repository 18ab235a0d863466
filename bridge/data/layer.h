#pragma once
// A loaded data layer and its content: vector features with their attribute
// texts and numbers, or a sampled raster with its picture.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gdal.h>

#include "data/cg_image.h"
#include "data/content_serial.h"
#include "data/crs.h"
#include "data/geometry.h"
#include "data/layer_style.h"
#include "data/outermost_scope.h"
#include "data/point_grid.h"
#include "data/rendering.h"
#include "data/source_identity.h"
#include "data/uuid.h"
#include "toolkit/layer_info.h"
#include "toolkit/localized_text.h"
#include "toolkit/validation_issue.h"

namespace kestrow::workerclient {
class BridgeTable;
}

namespace kestrow::data {

class BandValues;
class RasterView;

// The geometry kind of a loaded layer (apart from the tool side's kinds).
enum class GeometryKind { point, line, polygon, none };

struct GeometryKinds {
  static std::string_view rawValue(GeometryKind k);
  static std::optional<GeometryKind> fromRawValue(std::string_view text);
};

struct Field {
  enum class Kind { integer, real, string, date, other };
  static std::string_view rawValue(Kind k);
  static std::optional<Kind> kindFromRawValue(std::string_view text);

  std::string name;
  Kind kind = Kind::string;
  // An integer field the file marks as Boolean.
  bool isBoolean = false;

  friend bool operator==(const Field&, const Field&) = default;
};

struct Feature {
  // Each part a list of points in the coordinates of the layer's shown system.
  std::vector<std::vector<Point>> parts;
  // The bounds of the finite points of all parts; null when there is none.
  Rect bbox = Rect::null();
  // Where an area has edges along a meridian the world is cut at, the lines
  // its outline is drawn along, in the coordinates of its parts: its rings
  // without those edges (`EarthCut::outlineOf`). None where the outline is
  // the rings.
  std::optional<std::vector<std::vector<Point>>> outline = std::nullopt;
};

class VectorData {
 public:
  // The caller keeps the invariants: one attribute row per feature, one text
  // per field in each row, and a numeric column (one value per feature, NaN
  // where unset) exactly for the integer and real fields.
  VectorData(GeometryKind kind, std::vector<Field> fields, std::vector<Feature> features,
             std::vector<std::vector<std::string>> attributes, std::vector<std::optional<std::vector<double>>> numeric);

  GeometryKind kind() const { return kind_; }
  const std::vector<Field>& fields() const { return fields_; }
  const std::vector<Feature>& features() const { return features_; }
  std::vector<Feature>& features() { return features_; }
  const std::vector<std::vector<std::string>>& attributes() const { return attributes_; }
  const std::vector<std::optional<std::vector<double>>>& numeric() const { return numeric_; }

  // One point per feature in the file's own coordinates, when the features
  // were reprojected at load.
  std::optional<std::vector<Point>> storedCentres;
  std::optional<PointGrid> pointGrid;
  // Per field, the rows whose text cell the file leaves NULL, where that
  // differs from an empty text; empty for a field without one. Numeric
  // fields mark theirs with NaN.
  std::vector<std::vector<bool>> textNulls;
  // How many features with a shape in the file lie wholly outside the area
  // the display system can show, so that none of them is drawn.
  std::size_t offTheEarth = 0;
  // How many lie partly outside it: a line or an area drawn cut at its edge,
  // a multipoint drawn without its points beyond it.
  std::size_t cutAtTheEdge = 0;
  // How many lines and areas in degrees have an edge longer than 180° that
  // the cut reads as crossing 180° (as GDAL's date-line wrapping reads it),
  // not as the long way round the file could also mean: drawn so, and said.
  std::size_t readAcross180 = 0;
  // Whether such a feature is said to lose its points beyond the edge rather
  // than to be drawn cut: a multipoint is not cut.
  bool losesPointsPastTheEdge() const { return kind_ == GeometryKind::point; }

  std::optional<std::size_t> fieldIndex(std::string_view name) const;
  bool isConstant(std::string_view name) const;
  // The display text of a cell; numbers as integers when whole and below 1e15
  // in magnitude, else their shortest round-trip text, "" when missing.
  std::string text(std::size_t row, std::size_t column) const;
  // No value at all: NaN in a numeric field, NULL in a text field.
  bool isNull(std::size_t row, std::size_t column) const;
  // The column's texts as read from the file.
  std::vector<std::string> column(std::size_t column) const;
  bool drawsCells(const LayerStyle& style) const;
  // Tells this content from every other, a copy included.
  std::uint64_t serial() const { return serial_.value(); }

 private:
  ContentSerial serial_;
  GeometryKind kind_;
  std::vector<Field> fields_;
  std::vector<Feature> features_;
  std::vector<std::vector<std::string>> attributes_;
  std::vector<std::optional<std::vector<double>>> numeric_;
};

struct RasterData {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t bandCount = 0;
  std::string dataType;
  std::int64_t gridWidth = 0;
  std::int64_t gridHeight = 0;
  // The sampled first band, rows from the top, NaN for no data; empty for
  // colour rasters.
  std::vector<double> values;
  // The finite low and high of band 1 over the whole source.
  std::optional<std::pair<double, double>> range;
  // Band 1's no-data value, when it has one.
  std::optional<double> noData;
  // Each band's no-data value, as its values are told and as the file
  // stores it, whether a mask band leaves cells of it out, its finite low
  // and high over the whole source as values, and how its numbers are told;
  // in band order, empty for colour rasters.
  struct BandNoData {
    std::optional<double> value;
    bool masked = false;
    std::optional<double> stored;
    std::optional<std::pair<double, double>> range;
    std::shared_ptr<const BandValues> told;
    // Its description, which identify names it by; empty when it has none.
    std::string name;
  };
  std::vector<BandNoData> bandsNoData;
  bool isRGB = false;
  // Band 1's category names by stored value (empty names for values
  // without one); empty when the band has none.
  std::vector<std::string> categories;
  // How band 1's numbers are told, alike in identify, the sheet, the
  // stretch and the legend; none for colour rasters.
  std::shared_ptr<const BandValues> band;
  CGImageRef image;
  std::optional<std::pair<double, double>> stretch;
  // The view the picture was drawn through, made from the bytes the layer's
  // identity holds: identify finds cells through it, never through a grid
  // read again from a file that may since have been replaced.
  std::shared_ptr<const RasterView> view;
};

class Layer {
 public:
  using Content = std::variant<std::shared_ptr<VectorData>, std::shared_ptr<RasterData>>;

  struct ProjectedCentres {
    CRS crs;
    std::vector<Point> points;
  };
  struct Derived {
    std::string run;
    std::string output;
  };

  // Layers are shared: every holder sees the same object.
  static std::shared_ptr<Layer> make(std::string name, std::filesystem::path source,
                                     std::optional<std::string> sublayer, std::string driver, std::optional<CRS> crs,
                                     Content content, Rect extent);

  const UUID& id() const { return id_; }
  // The id in its upper-case text form, as run plans key layers. Replies ask
  // it of every layer many times over, so it is written once per id.
  const std::string& idText() const { return idText_; }
  // A layer read again for a saved project takes the id it was saved with,
  // so what names the layer by its id (runs, panels) finds it again. Only
  // before the layer joins a document.
  void restoreID(const UUID& id) {
    id_ = id;
    idText_ = id_.text();
    changed();
  }
  const std::filesystem::path& source() const { return source_; }
  const std::optional<std::string>& sublayer() const { return sublayer_; }
  const std::string& driver() const { return driver_; }
  const std::optional<CRS>& crs() const { return crs_; }

  // What the layer is called and what it holds; every change raises `revision`.
  const std::string& name() const { return name_; }
  void setName(std::string name);
  const Content& content() const { return content_; }
  Rect extent;
  std::optional<Rect> fileExtent;
  std::optional<CRS> shownCRS;
  // The display system that has no place for any of the layer's cells: the
  // layer is kept, read in its own system, and not drawn while that system
  // is shown.
  std::optional<CRS> outsideOf;
  // Whether that system has a place for some of its cells, all of them
  // there no data: it shows nothing of the layer, though not for want of room.
  bool noDataInsideOf = false;
  std::vector<std::string> openOptions;
  std::optional<toolkit::LocalizedText> encodingNote;
  std::optional<toolkit::LocalizedText> headerNote;
  // Rows the reader kept without a shape (a CSV row whose coordinates are
  // empty or words, a feature without geometry), with their count.
  std::optional<toolkit::LocalizedText> shapelessNote;
  // Rows of a CSV file with more values than its header has columns, whose
  // values past the last column the reader dropped, with their count.
  std::optional<toolkit::LocalizedText> overlongRowsNote;
  // Columns of a CSV file kept as text because reading them as numbers would
  // have lost some of the values the file writes.
  std::vector<std::string> keptAsText;
  // Coordinate columns of a CSV file that GDAL types Real as points and the
  // layer reads as whole numbers, as the file read as a table types them.
  std::vector<std::string> wholeCoordinates;
  // The system the user gave a file that names none, and the description's
  // caches of converted centres and of the suggested projection. Each is set
  // through its setter alone, which takes a new state number, so that a
  // holder of many layers' descriptions sees from the latest number alone
  // that none of them changed (StateSerial::latest).
  const std::optional<std::string>& assignedCRS() const { return assignedCRS_; }
  void setAssignedCRS(std::optional<std::string> crs);
  const std::optional<ProjectedCentres>& projectedCentres() const { return projectedCentres_; }
  void setProjectedCentres(std::optional<ProjectedCentres> centres);
  const std::optional<std::string>& suggestion() const { return suggestion_; }
  void setSuggestion(std::optional<std::string> suggestion);
  std::optional<toolkit::CSVPoints> csv;
  std::optional<Derived> derived;
  // What the layer was read from; every later read of its source checks it
  // (SourceIdentity::changed). None for a layer made in memory.
  std::shared_ptr<const SourceIdentity> identity;
  // What that check says of the layer's files now, as a short token: empty
  // while they hold its bytes (or it keeps no identity), else one for each
  // thing said of them. A drawing key carries it, as a layer whose file
  // changed or went is drawn so. Only files whose own look moved since they
  // were last hashed (when the identity was taken, or by the last check)
  // are hashed, and only when the look of the whole (SourceIdentity::look)
  // moved.
  std::string sourceState() const;
  // What that check says of them in the session's words; none while they
  // hold its bytes.
  std::optional<toolkit::LocalizedText> sourceSaid() const;
  // Of a raster whose files no longer hold the bytes its picture was drawn
  // from, what that check says of them; else none (a layer of features
  // draws the features it holds whatever its file holds now). The one
  // decision whether a raster is drawn: the map, the print page, its legend
  // and exports and every text that says why ask it, and within a command
  // (`CheckOnce`) it is taken once, so none of them tells another story.
  std::optional<toolkit::LocalizedText> undrawnBecause() const;
  // A raster's picture where nothing leaves it undrawn, else none: no drawer
  // shows cells that identify and the file no longer have.
  CGImageRef drawableImage() const;
  // After a read of its files that the check let start: SourceChangedError
  // with what the check says when they no longer hold the layer's bytes.
  // Only files whose look moved since they were checked are hashed again:
  // a read to answer the user (identify, a view's picture) costs no more
  // than a reply that looks at the files; a run or an export proves the
  // bytes in full instead. A change found so is the answer of the rest of
  // the command's `CheckOnce`.
  void requireHeldSinceChecked() const;
  // Whether what the check says of its files now is yet to be alerted: true
  // once for each change of their bytes found (or their going), so a host
  // that paints again shows one alert for a change rather than one for
  // every paint.
  bool changeToAlert() const;


  // Appearance and selection: every replacement or change raises `revision`.
  bool visible() const { return visible_; }
  // Visible, and placed by the display system: what the map draws and
  // identify, the legend and the full extent count.
  bool drawnIn(const std::optional<CRS>& display) const;
  // Whether `display` is the system outside which the layer lies.
  bool outside(const std::optional<CRS>& display) const;
  const LayerStyle& style() const { return style_; }
  const std::set<std::int64_t>& selection() const { return selection_; }
  const Rendering& rendering() const { return rendering_; }
  // How many times what the layer shows (its id, name, content, appearance
  // and selection) changed.
  std::int64_t revision() const { return revision_; }
  // Tells this state of the layer from every other state of every layer in
  // this process: a holder that kept it has seen every change when it is
  // the same number, whatever now lives at the layer's address.
  std::uint64_t stateSerial() const { return state_.value(); }

  void setVisible(bool visible);
  void setStyle(LayerStyle style);
  void setSelection(std::set<std::int64_t> selection);
  void setRendering(Rendering rendering);
  // A raster's picture drawn again for a new style, with the stretch it was
  // drawn with; nothing for a vector layer.
  void setRasterImage(CGImageRef image, std::optional<std::pair<double, double>> stretch);
  // Data read afresh into another display system; one change in all.
  void replaceContent(Content fresh, Rect freshExtent, std::optional<CRS> freshShownCRS);
  // Changes in place; a change that throws is abandoned and does not count.
  void updateStyle(const std::function<void(LayerStyle&)>& change);
  void updateSelection(const std::function<void(std::set<std::int64_t>&)>& change);
  void updateRendering(const std::function<void(Rendering&)>& change);

  bool isRaster() const;
  bool isOutlineOnly() const;
  std::shared_ptr<VectorData> vector() const;
  std::shared_ptr<RasterData> raster() const;
  // The encoding note, then the header note, each when present.
  std::vector<toolkit::LocalizedText> importNotes() const;
  // `crs`, else the system of `assignedCRS` (which may not parse), else none.
  std::optional<CRS> effectiveCRS() const;
  void relocate(std::filesystem::path to) { source_ = std::move(to); }
  // The extent, grown by a point grid's cells when the style draws them.
  Rect drawnExtent() const;
  // The file extent in longitude and latitude, from 84 points of its border.
  std::optional<Rect> lonLatRect() const;
  // A new layer from the source, read as this one was but into the display
  // system. Throws the loaders' errors.
  // `stopped` is asked, with the share done, during a raster's long passes;
  // true stops the reading with toolkit::CancellationError. A vector layer
  // of a file of several is read through `opened` where given, the file
  // opened for all of them (DataSource::openVector).
  std::shared_ptr<Layer> readAgain(const std::optional<CRS>& displayCRS,
                                   const std::function<bool(double)>& stopped = {},
                                   GDALDatasetH opened = nullptr) const;
  // Whether readAgain reads the layer as one of several of its file, by name.
  bool readByNameFromItsFile() const { return !isRaster() && !(csv && !csv->x.empty()) && sublayer_.has_value(); }

  // The description tools and validation see. Fills the caches of converted
  // centres and of the suggested projection, and keeps the description until
  // what it is made of (content, name, assigned system, compute system) changes.
  // The answer stands until the next call.
  const toolkit::LayerInfo& layerInfo(const std::string& id, const std::optional<CRS>& computeCRS = std::nullopt);
  // The same under the layer's own id (`idText`), which a kept description
  // answers without its text being made or compared.
  const toolkit::LayerInfo& layerInfo(const std::optional<CRS>& computeCRS);
  // The description the last `layerInfo` gave, told from every other made in
  // this process: it stays the same number while that description is unchanged,
  // so a holder of descriptions of many layers sees what it must take again.
  std::uint64_t layerInfoSerial() const { return described_ ? described_->serial.value() : 0; }
  // The worker table of the named fields, in order; those in `categorical`
  // as categories (Boolean fields as logical). Throws BridgeError.
  workerclient::BridgeTable bridgeTable(const std::string& name, const std::vector<std::string>& fields,
                                        const std::set<std::string>& categorical) const;

 private:
  Layer() = default;

  UUID id_ = UUID::random();
  std::string idText_ = id_.text();
  std::string name_;
  Content content_;
  std::filesystem::path source_;
  std::optional<std::string> sublayer_;
  std::string driver_;
  std::optional<CRS> crs_;
  bool visible_ = true;
  LayerStyle style_;
  std::set<std::int64_t> selection_;
  Rendering rendering_;
  std::int64_t revision_ = 0;
  StateSerial state_;
  std::optional<std::string> assignedCRS_;
  std::optional<ProjectedCentres> projectedCentres_;
  std::optional<std::string> suggestion_;
  // What the description is made of beside the state above.
  StateSerial describedBy_;
  void changed() {
    ++revision_;
    state_.renew();
  }
  // The last longitude and latitude rectangle, with the file extent (bit for
  // bit) and assigned system it was found for: the display menu asks every
  // layer on every reply.
  struct LonLatMemo {
    std::array<std::uint64_t, 4> extent;
    std::optional<std::string> assigned;
    std::optional<Rect> rect;
  };
  mutable std::optional<LonLatMemo> lonLatMemo_;
  // The last outcome of the identity check, with the identity and look it
  // was found for; a look taken while a file was settling tells no later
  // write within its tick, so it is never answered from.
  struct SourceStateMemo {
    std::shared_ptr<const SourceIdentity> identity;
    std::string look;
    bool settled = false;
    std::string state;
    std::optional<toolkit::LocalizedText> said;
    // The files as that check saw them.
    std::shared_ptr<const SourceIdentity::SeenFiles> seen;
  };
  mutable std::optional<SourceStateMemo> sourceStateMemo_;
  // The change of its files last alerted: what the check said and the
  // digests of what they held.
  mutable std::optional<std::string> alertedChange_;
  // The command's answer where a `CheckOnce` holds one, else `checkedNow`.
  SourceStateMemo checkedSource() const;
  SourceStateMemo checkedNow() const;

 public:
  // While one lives on a thread, each layer's files are checked once (the
  // first ask looks, every later one of the scope takes that answer): a
  // file written or put back in the middle of a command cannot leave a
  // drawing without its reason, nor a reason beside a picture. Scopes on one
  // thread nest; the outermost holds the answers.
  class CheckOnce : public OutermostScope<CheckOnce> {
   public:
    CheckOnce() = default;
    // The answers so far are dropped: the files may have moved since (a
    // command gave up the session while the worker computed for minutes).
    static void forget();

   private:
    friend class Layer;
    std::map<const Layer*, SourceStateMemo> answers_;
  };

 private:
  struct DescribedAs {
    std::uint64_t content = 0;
    std::string id, name;
    // `id` is the layer's own id text.
    bool ownID = false;
    std::optional<std::string> computeCRS;
    // The assigned system and the caches it was made from, as they stood
    // after it was made.
    std::uint64_t inputs = 0;
    toolkit::LayerInfo info;
    ContentSerial serial;
  };
  std::optional<DescribedAs> described_;
  toolkit::LayerInfo describe(const std::string& id, const std::optional<CRS>& computeCRS);
  // Without an id, under the layer's own.
  const toolkit::LayerInfo& describedAs(const std::string* id, const std::optional<CRS>& computeCRS);
};

}  // namespace kestrow::data
