#pragma once
// The data tools: each reads its inputs and writes one new GeoPackage layer
// into an output folder, never over an existing file, and leaves nothing of
// its own behind when it fails. Shared here: the result, output naming, the
// frame that reserves, writes and moves the output into place, the texts of
// coordinate systems, numbers and keys, and the steps every vector tool takes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/crs.h"
#include "data/gdal_handles.h"
#include "data/vector_source.h"
#include "toolkit/localized_text.h"

namespace kestrow::data {

class GPKGWriter;
class SourceFeature;
class SourceLayer;

struct DataTools {
  // What a tool counted of its output beside the features written, from
  // which the run judges whether the output holds what the user asked for.
  struct Counts {
    // Features of a layer with shapes written without one, copied so or left
    // so by the tool, and the output's ids of the first few.
    std::int64_t shapeless = 0;
    std::vector<std::int64_t> shapelessIds;
    // Shapes written that are not valid.
    std::int64_t invalid = 0;
    // Features left out because the tool could not use their shapes.
    std::int64_t leftOut = 0;
    // Features of the input left out for having no shape (a clip keeps none),
    // and the input's ids of the first few.
    std::int64_t shapelessLeftOut = 0;
    std::vector<std::int64_t> shapelessLeftOutIds;
    // A join: the features that matched a row of the table.
    std::optional<std::int64_t> matched;
    // A calculated field: the values computed (NA values not counted).
    std::optional<std::int64_t> computed;
    // Parts of the request the output likely does not mean as the user
    // wrote them (each said in a note).
    std::int64_t doubtful = 0;
  };
  struct Result {
    std::filesystem::path url;
    std::string layerName;
    std::int64_t featureCount = 0;
    std::vector<toolkit::LocalizedText> notes;
    Counts counts{};
  };

  // --- the tools ---
  // `mapCRS` is the map's system, against which the add's checks judge
  // points given none.
  static Result csvToPoints(const std::filesystem::path& url, const std::string& x, const std::string& y,
                            const std::string& crs, const std::filesystem::path& folder, const std::string& name,
                            const std::optional<CRS>& mapCRS = std::nullopt,
                            const std::shared_ptr<const SourceIdentity>& identity = nullptr,
                            const std::string& layerName = {});
  static Result reproject(const VectorSource& source, const CRS& target, const std::filesystem::path& folder,
                          const std::string& name);
  // Takes the share of the work done; true asks to stop.
  using Stopped = std::function<bool(double)>;
  // One point per cell of the first raster, one field per band of each but
  // alpha bands. A stop throws toolkit::CancellationError and leaves nothing.
  static Result rasterToGrid(const std::vector<std::filesystem::path>& urls, const std::filesystem::path& folder,
                             const std::string& name, const Stopped& stopped = {});
  // What rasterToGrid is doing at the share `done` of its work, for the
  // progress shown beside the share: counting, reading, writing, committing.
  static toolkit::LocalizedText gridStage(double done);
  // The most points a grid may have (a test seam).
  static std::int64_t gridPointBudget;
  // The most cells the last grid held at once, strip and points together
  // (a test seam).
  static std::int64_t gridHeldCells;
  // Every feature of the source, with the fields of the table row whose key
  // text equals its own (none: every table field but the key).
  static Result join(const VectorSource& source, const std::string& key, const VectorSource& table,
                     const std::string& tableKey, const std::optional<std::vector<std::string>>& fields,
                     const std::filesystem::path& folder, const std::string& name);
  // The source with a real field computed by a field expression.
  static Result calculate(const VectorSource& source, const std::string& field, const std::string& expression,
                          const std::filesystem::path& folder, const std::string& name);
  // The extent in its own system, or in the layer's when none is given.
  static Result clip(const VectorSource& source, double xmin, double ymin, double xmax, double ymax,
                     const std::optional<CRS>& extentCRS, const std::filesystem::path& folder, const std::string& name);
  static Result clip(const VectorSource& source, const VectorSource& mask, const std::filesystem::path& folder,
                     const std::string& name);

  // --- shared operations ---
  // None for blank text; throws for text that names no system.
  static std::optional<CRS> parseCRS(const std::string& text);
  // The text parseCRS reads, without the spaces, tabs and line ends around it.
  static std::string crsInputText(const std::string& text);
  // Whole numbers below 1e15 without a point, others as their shortest
  // round-trip text; none for NaN.
  static std::optional<std::string> numberText(double value);
  // The first name `name`, `name-2`, ... in the folder at which no file
  // exists now. Reserves nothing.
  static std::filesystem::path outputURL(const std::filesystem::path& folder, const std::string& name);
  // The text of one field value, by which keys of different types match;
  // none when unset or null.
  static std::optional<std::string> keyText(const SourceFeature& feature, int index);

  // What a tool's writing step returns: the features written and its notes.
  struct Written {
    std::int64_t count = 0;
    std::vector<toolkit::LocalizedText> notes;
    Counts counts{};
  };
  // The body gets the file to write (in a private folder beside the output)
  // and the layer name. The output's name is reserved before the body runs and
  // the finished file takes the reservation's place; a failure removes the
  // private folder and the reservation and nothing else.
  using Body = std::function<Written(const std::filesystem::path& file, const std::string& layerName)>;
  // What a body returns once its writer is done: the writer finished, and
  // the features it wrote without a shape counted, whatever the tool.
  static Written finished(GPKGWriter& writer, std::vector<toolkit::LocalizedText> notes, Counts counts);
  static Result produce(const std::filesystem::path& folder, const std::string& name, const Body& body);

  // --- steps of the vector tools ---
  // A clone of the layer's own reference, else one made from the source's
  // system in longitude-first order, else none.
  static SpatialReferenceHandle outputSRS(const SourceLayer& source);
  // Every feature in GDAL's order.
  static void walk(SourceLayer& source, const std::function<void(SourceFeature&)>& visit);

  // Test seam: runs after the output name is chosen and before it is reserved.
  static std::function<void(const std::filesystem::path&)> beforeReserving;
  // Test seam: whether GDAL has its geometry engine (GEOS).
  static bool (*geometryEngine)();
};

}  // namespace kestrow::data
