#pragma once
// Vector files read through GDAL into the layer model: what a file holds, one
// layer converted into the display system, the system a file declares, and a
// layer's geometries and representative points read again from its file.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <ogr_api.h>

#include "data/crs.h"
#include "data/gdal_handles.h"
#include "data/layer.h"
#include "data/raster_view.h"
#include "data/reprojector.h"
#include "data/source_text.h"

namespace kestrow::data {

struct DataSource {
  struct Item {
    std::string name;
    bool isRaster = false;
    GeometryKind geometry = GeometryKind::none;
    std::optional<std::int64_t> featureCount;
    friend bool operator==(const Item&, const Item&) = default;
  };

  // A layer that reading will refuse, and why.
  struct Refusal {
    std::string layer;
    toolkit::LocalizedText why;
  };
  // The layers of the file, and in `unlisted` (when given) what is said of
  // the layers the file declares that GDAL leaves out, one text for each
  // reason: tables a GeoPackage's contents name that it does not hold, or
  // whose shape column it does not describe; tables a geodatabase's catalogue
  // names whose files are gone. A layer that reading would refuse (a
  // shapefile without its .dbf, a shape column the table lacks, shapes that
  // cannot be read among the first and last rows) is listed without a count,
  // and why in `refused`.
  static std::vector<Item> inspect(const std::filesystem::path& file,
                                   std::vector<toolkit::LocalizedText>* unlisted = nullptr,
                                   std::vector<Refusal>* refused = nullptr);
  // What a folder or a zip archive holds that its listing `items` leaves
  // out, one line for each reason: a shapefile GDAL could not open, one in a
  // folder inside, data files of other formats (read only when added on
  // their own; of a folder, those at its top), then, for an archive, once,
  // what to do about them unless `advise` is false (a refusal of the
  // archive says it already).
  // Empty for any other source. `shapefilesRefused`, where given, counts
  // the lines that are a shapefile's own reason (DataError::shapefileReason).
  static std::vector<toolkit::LocalizedText> leftOut(const std::filesystem::path& file, const std::vector<Item>& items,
                                                     bool advise = true, std::size_t* shapefilesRefused = nullptr);
  // The shapefiles at the top of a folder or zip archive of several that
  // its listing `items` leaves out (GDAL skips one it cannot open), each with
  // why it cannot be read. Such a source holds several layers whatever GDAL
  // lists: each shapefile is a layer of it by its own name, offered or
  // refused, so a sound one beside a damaged one is never taken for the
  // source's only layer and named after the folder. Empty for any other
  // source, and for one of a single shapefile.
  static std::vector<Refusal> unlistedShapefiles(const std::filesystem::path& file, const std::vector<Item>& items);
  // Names each between “ and ”, listed as the language lists them in a
  // sentence (“a” and “b” in English, “a”、“b” in Chinese), the first five
  // of more than six named and the rest counted (“a”, …, “e”, … and 3 more).
  static toolkit::LocalizedText quotedNames(const std::vector<std::string>& names);
  // One vector layer (the named one, else the first) with its coordinates in
  // the display system, read from `opened` when given (the file opened once
  // for a batch of its layers: opening a file of many layers reads the
  // description of them all), else from the file opened with `openOptions`.
  // Throws DataError.
  static std::shared_ptr<Layer> loadVector(const std::filesystem::path& file,
                                           const std::optional<std::string>& layer = std::nullopt,
                                           const std::optional<CRS>& displayCRS = std::nullopt,
                                           const std::optional<CRS>& assignCRS = std::nullopt,
                                           const std::vector<std::string>& openOptions = {},
                                           GDALDatasetH opened = nullptr);
  // The file opened for vector access as loadVector opens it without options;
  // null when it cannot be.
  static SourceText::ReadDataset openVector(const std::filesystem::path& file);
  // Never fails: every problem gives nothing.
  static std::optional<CRS> fileCRS(const std::filesystem::path& file,
                                    const std::optional<std::string>& sublayer = std::nullopt);
  static GeometryKind kind(OGRwkbGeometryType type);
  // One WKT text per feature of the layer's file (nothing for a missing or
  // empty geometry), converted when a reprojector is given. Throws DataError.
  static std::vector<std::optional<std::string>> wktGeometries(const Layer& layer,
                                                               const Reprojector* transform = nullptr);
  // One point per feature of the layer's file: a point's own, else a point on
  // its surface; NaN for none. Throws DataError.
  static std::pair<std::vector<double>, std::vector<double>> surfacePoints(const Layer& layer);

  // Asked with the share of a long pass done; true stops it.
  using Stopped = std::function<bool(double)>;
  // A raster sampled to at most 1600 cells a side, shown in the display
  // system, with its picture. Throws DataError, or toolkit::CancellationError
  // when `stopped` answers true.
  // A raster with no cell inside the area the display system shows is read
  // in its own system and marked outside that one (Layer::outsideOf).
  static std::shared_ptr<Layer> loadRaster(const std::filesystem::path& file, const std::optional<CRS>& displayCRS,
                                           const std::string& palette, const Stopped& stopped = {});
  // Where a layer lies in degrees (Layer::lonLatRect) as a sentence says it:
  // each bound to hundredths with its hemisphere, longitudes brought onto
  // the world, and whether it spans every longitude (a cap round a pole),
  // whose west and east are then one meridian and say nothing.
  struct PlaceInDegrees {
    std::string west, east, south, north;
    bool allLongitudes = false;
  };
  static PlaceInDegrees placeInDegrees(const Rect& lonLat);
  // That the file's raster has no cell inside the area `crs` can show, and
  // where it lies where that is known; or, `noDataThere`, that its cells
  // there are all no data.
  static toolkit::LocalizedText outsideText(const std::string& name, const std::optional<CRS>& crs,
                                            const std::optional<Rect>& lonLat = std::nullopt, bool noDataThere = false);
  struct PixelValues {
    std::int64_t col = 0;
    std::int64_t row = 0;
    std::vector<double> values;  // one per band, NaN for no data
    std::vector<std::string> names;  // one per band: its description, or empty
    std::vector<std::string> texts;  // one per band: the value as told, empty for no data
  };
  // The cell under a map position, GDAL's at that exact position (the
  // inverse of the grid's geotransform after the conversion from the
  // display system), whatever picture or zoom shows it; nothing where GDAL
  // has no cell, or off the Earth. A cell the mask or the no-data value
  // leaves out has NaN values. Throws DataError when the raster's file is
  // no longer there.
  static std::optional<PixelValues> pixelValues(const Layer& layer, Point at, const std::optional<CRS>& displayCRS);
  // The same under many positions, in their order, from one look at the
  // file.
  static std::vector<std::optional<PixelValues>> pixelValues(const Layer& layer, const std::vector<Point>& at,
                                                             const std::optional<CRS>& displayCRS);
  // A resampled raster drawn at the pixels of a view (RasterView::within):
  // each pixel shows the cell its centre lies in, in the layer's colours;
  // none when the raster is not resampled, or its file no longer holds the
  // bytes the layer was read from. The last few pictures are kept, so a
  // view drawn again is not warped again.
  static CGImageRef viewImage(const Layer& layer, const RasterView::Picture& picture);
  // Straight RGBA bytes premultiplied by their alpha.
  static CGImageRef makeImage(std::vector<std::uint8_t> rgba, std::int64_t width, std::int64_t height);
};

}  // namespace kestrow::data
