// Points from a CSV table's coordinate columns, and reprojected copies of
// vector layers.

#include <algorithm>

#include <cpl_error.h>

#include "data/csv_import.h"
#include "data/data_tool_error.h"
#include "data/geometry_clipping.h"
#include "data/data_tools.h"
#include "data/gpkg_writer.h"
#include "data/reprojector.h"
#include "data/source_layer.h"
#include "toolkit/echoed.h"

namespace fs = std::filesystem;

namespace kestrow::data {

using toolkit::L;

namespace {

// Flattening drops the Z and M flags, so a 3D polygon counts too. A geometry collection holding
// polygons does not.
bool polygonal(OGRGeometryH g) {
  const OGRwkbGeometryType type = OGR_GT_Flatten(OGR_G_GetGeometryType(g));
  return type == wkbPolygon || type == wkbMultiPolygon;
}

}  // namespace

// The system, both columns and the coordinates are checked before produce is called, so input
// refused here leaves no output folder behind. Blank crsText is allowed and gives points without a
// system; text that names no known system throws in parseCRS, before the table is opened.
DataTools::Result DataTools::csvToPoints(const fs::path& url, const std::string& x, const std::string& y,
                                         const std::string& crsText, const fs::path& folder, const std::string& name,
                                         const std::optional<CRS>& mapCRS,
                                         const std::shared_ptr<const SourceIdentity>& identity,
                                         const std::string& layerName) {
  const auto crs = parseCRS(crsText);
  // A map layer's CSV is read as the bytes the layer shows, as any tool's input.
  VectorSource read = VectorSource::csvPoints(url, x, y, crs);
  // Identity and name have to be set before SourceLayer is built from this source.
  read.identity = identity;
  if (!layerName.empty()) read.name = layerName;
  SourceLayer source(read);
  // Names must match the header exactly, case included. x is looked up first, so it is the one
  // reported when both are missing.
  for (const std::string* column : {&x, &y}) {
    if (std::find(source.fieldNames.begin(), source.fieldNames.end(), *column) == source.fieldNames.end()) {
      throw DataToolError(L("datakit.datatools.has_no_column.148280",
                            {{"lastPathComponent", url.filename().string()}, {"col", *column}}));
    }
  }
  // The add's own checks, so the tool never makes points the add refuses.
  CSVImport::requireCoordinates(url, CSVImport::inspect(url, mapCRS), x, y, crs, crsInputText(crsText));
  // The inner layerName hides the parameter of the same name: the layer is called what produce
  // chose for the output, not what the map calls its layer.
  return produce(folder, name, [&](const fs::path& file, const std::string& layerName) {
    GPKGWriter writer(file, layerName, outputSRS(source).get(), wkbPoint);
    const auto map = writer.copyFields(source, {});
    walk(source, [&](SourceFeature& feature) {
      FeatureHandle out = writer.feature(feature, map);
      // OGR_F_SetGeometry copies, so the source feature keeps its own geometry. A row without a
      // point skips this and is still written with its attributes.
      if (OGRGeometryH g = feature.geometry()) OGR_F_SetGeometry(out.get(), g);
      writer.write(out.get());
    });
    std::vector<toolkit::LocalizedText> notes;
    if (writer.shapeless() > 0)
      notes.push_back(CSVImport::unplacedNote(url, x, y, writer.shapeless(), writer.count()));
    notes.insert(notes.end(), writer.renamed().begin(), writer.renamed().end());
    return finished(writer, std::move(notes), {});
  });
}

// Every check that can refuse the source or the target comes before produce, so a refusal makes no
// folder.
DataTools::Result DataTools::reproject(const VectorSource& from, const CRS& target, const fs::path& folder,
                                       const std::string& name) {
  SourceLayer source(from);
  if (!source.crs) throw DataToolError(L("datakit.datatools.has_no_coordinate_system_so.f2abde", {{"name", toolkit::echoed(from.name)}}));
  // The same system under another text is written as it is, its
  // coordinates untouched.
  const bool same = source.crs->isSame(target);
  // A null reprojector has two meanings, told apart by same: nothing to transform, or no
  // transformation could be made, which throws.
  auto reprojector = same ? nullptr : Reprojector::make(*source.crs, target);
  if (!reprojector && !same) {
    throw DataToolError::gdal(
        L("datakit.datatools.cannot_transform_to.3b8c01", {{"name", toolkit::echoed(from.name)}, {"label", target.label()}}));
  }
  SpatialReferenceHandle srs(OSRNewSpatialReference(target.wkt.c_str()));
  if (!srs) throw DataToolError(L("datakit.datatools.unknown_coordinate_system.a0a2ee"));
  // Puts x or longitude first. Under GDAL 3's default, EPSG:4326 would take its coordinates as
  // latitude first.
  OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);

  return produce(folder, name, [&](const fs::path& file, const std::string& layerName) {
    GPKGWriter writer(file, layerName, srs.get(), source.geometryType);
    const auto map = writer.copyFields(source, {});
    std::int64_t failed = 0, repaired = 0;
    Counts counts;
    // Without the engine the validity test below is skipped, so shapes are neither repaired nor
    // counted as invalid.
    const bool engine = geometryEngine();
    walk(source, [&](SourceFeature& feature) {
      FeatureHandle out = writer.feature(feature, map);
      if (OGRGeometryH g = feature.geometry()) {
        // OGR_G_Transform changes a geometry in place, and the untouched original is needed below
        // to tell whether the shape was valid before.
        GeometryHandle copy(OGR_G_Clone(g));
        // A failed transform drops the copy, and the feature is written with its attributes alone.
        // For the same system there is no reprojector, so the clone passes through as it is.
        if (copy && reprojector && OGR_G_Transform(copy.get(), reprojector->handle()) != OGRERR_NONE) {
          copy.reset();
          ++failed;
        }
        // A ring the new system folds over itself (round a pole, across the
        // antimeridian) would make every later clip or overlay leave the
        // feature out: it is made valid, or counted.
        if (copy && reprojector && engine && polygonal(copy.get()) && !OGR_G_IsValid(copy.get()) &&
            OGR_G_IsValid(g)) {
          // Reached when the source shape was valid and the new one is not; a shape already
          // invalid in the source is neither repaired nor counted. If the repair yields nothing,
          // the invalid shape is still written.
          if (GeometryHandle valid = Geometry::madeValid(copy.get())) {
            copy = std::move(valid);
            ++repaired;
          } else {
            ++counts.invalid;
          }
        }
        // The Directly form takes ownership, hence the release; the handle would otherwise free
        // the geometry a second time.
        if (copy) OGR_F_SetGeometryDirectly(out.get(), copy.release());
      }
      writer.write(out.get());
    });
    std::vector<toolkit::LocalizedText> notes;
    if (failed > 0) notes.push_back(L("datakit.datatools.feature_s_could_not_be.b01b36", {{"failed", std::to_string(failed)}}));
    if (repaired > 0) {
      notes.push_back(L("datakit.datatools.shapes_made_valid_after.4b21c7", {{"repaired", std::to_string(repaired)}}));
    }
    if (counts.invalid > 0) {
      notes.push_back(
          L("datakit.datatools.shapes_left_invalid_after.9e0d53", {{"invalid", std::to_string(counts.invalid)}}));
    }
    notes.insert(notes.end(), writer.renamed().begin(), writer.renamed().end());
    return finished(writer, std::move(notes), counts);
  });
}

}  // namespace kestrow::data
