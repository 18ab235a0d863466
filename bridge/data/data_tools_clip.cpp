// Clipping a layer to a rectangle or to the polygons of a mask layer.

#include <cmath>

#include <cpl_error.h>

#include "data/data_source.h"
#include "data/data_tool_error.h"
#include "data/data_tools.h"
#include "data/geometry_clipping.h"
#include "data/gpkg_writer.h"
#include "data/reprojector.h"
#include "data/source_layer.h"
#include "toolkit/echoed.h"

namespace fs = std::filesystem;

namespace kestrow::data {

using toolkit::L;
using GRect = Geometry::Rect;

// OGRGetGEOSVersion accepts null outputs and returns false when GDAL was built without GEOS. The
// pointer is shared by the whole process, so code that swaps it has to put the old one back.
bool (*DataTools::geometryEngine)() = [] { return OGRGetGEOSVersion(nullptr, nullptr, nullptr) != 0; };

namespace {

// The region to clip to, in the layer's coordinates. Both clip overloads fill it and hand it to
// clipLayer, which picks the form that suits the layer's kind and the engine.
struct Area {
  Geometry::Polygons polygons;
  std::vector<GRect> boxes;
  // Set when the region is an axis-parallel rectangle in the layer's own system; a mask or a
  // converted extent leaves it empty.
  std::optional<GRect> rect;
  // The error of a merge the engine refuses, made right after it failed.
  std::function<DataToolError()> mergeFailed;
  // The error of a merged area that is not valid: the engine would fail on
  // every feature it cuts and leave an empty layer.
  std::function<DataToolError()> invalid;
};

bool finite(const Geometry::Polygons& polygons) {
  for (const auto& polygon : polygons) {
    for (const auto& ring : polygon) {
      for (const auto& p : ring) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
      }
    }
  }
  return true;
}

// Bounds the outer ring alone, since holes lie within it. An empty polygon still gets an entry,
// which keeps boxes and polygons in step by position.
std::vector<GRect> boxesOf(const Geometry::Polygons& polygons) {
  std::vector<GRect> boxes;
  boxes.reserve(polygons.size());
  for (const auto& polygon : polygons) boxes.push_back(GRect::bounding(polygon.empty() ? Geometry::Ring{} : polygon[0]));
  return boxes;
}

// A feature whose geometry the engine refuses leaves no result and a failure
// raised since the reset; one outside the area leaves no failure.
bool engineFailed() { return CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal; }

// The refusals and the merge come before produce, so that a region that cannot be used leaves no
// output folder behind.
DataTools::Result clipLayer(SourceLayer& layer, const Area& area, const fs::path& folder, const std::string& name) {
  const GeometryKind kind = DataSource::kind(layer.geometryType);
  const bool engine = DataTools::geometryEngine();
  OGRwkbGeometryType outputType = wkbUnknown;
  if (kind == GeometryKind::point) outputType = OGR_GT_Flatten(layer.geometryType);
  // Cutting can split one line or polygon into several pieces, so the output is declared as the
  // multi type even when the input is single.
  if (kind == GeometryKind::line) outputType = wkbMultiLineString;
  if (kind == GeometryKind::polygon) outputType = wkbMultiPolygon;
  const bool cuts = kind == GeometryKind::line || kind == GeometryKind::polygon;
  // Rectangle arithmetic needs no engine, and neither do points, so this refuses just lines and
  // polygons against a mask or a converted extent.
  if (!engine && !area.rect && cuts) throw DataToolError(L("datakit.datatools.lines_and_polygons_can_be.9239d4"));

  // Only lines and polygons are cut by the merged area; points are tested
  // against its polygons. GDAL 3.6's cascaded union takes a multi-polygon.
  GeometryHandle merged;
  PreparedGeometryHandle prepared;
  // With the engine present a plain rectangle is merged and cut this way too; the rectangle
  // arithmetic below runs when there is no merged area.
  if (engine && cuts) {
    GeometryHandle all = Geometry::multiPolygon(area.polygons);
    CPLErrorReset();
    merged.reset(OGR_G_UnionCascaded(all.get()));
    if (!merged) throw area.mergeFailed();
    if (!OGR_G_IsValid(merged.get())) throw area.invalid();
    // Prepared once for the many tests against the same area. It is declared after merged and so
    // is destroyed first.
    prepared.reset(OGRCreatePreparedGeometry(merged.get()));
  }
  const std::optional<Geometry::BoxIndex> index =
      kind == GeometryKind::point && !area.rect ? std::optional<Geometry::BoxIndex>(area.boxes) : std::nullopt;

  return DataTools::produce(folder, name, [&](const fs::path& file, const std::string& layerName) {
    GPKGWriter writer(file, layerName, DataTools::outputSRS(layer).get(), outputType);
    const auto map = writer.copyFields(layer, {});
    std::int64_t failed = 0, read = 0;
    DataTools::Counts counts;
    // The layer is read here for the first time, so it needs no rewind, unlike in calculate, which
    // walks its layer twice.
    DataTools::walk(layer, [&](SourceFeature& feature) {
      ++read;
      OGRGeometryH g = feature.geometry();
      if (!g || OGR_G_IsEmpty(g)) {
        ++counts.shapelessLeftOut;
        // Named by their place in the input, counted from 1 as the copies
        // of the other tools number them.
        if (counts.shapelessLeftOutIds.size() < GPKGWriter::kShapelessNamed) counts.shapelessLeftOutIds.push_back(read);
        return;
      }
      GeometryHandle linear;
      if (OGR_GT_IsNonLinear(OGR_G_GetGeometryType(g))) {
        // linear owns the straightened copy and must outlive g, which then points to it. If no
        // copy can be made g stays curved, and the switch below still sorts it by its linear type.
        linear.reset(OGR_G_GetLinearGeometry(g, 0, nullptr));
        if (linear) g = linear.get();
      }
      GeometryHandle result;
      switch (OGR_GT_Flatten(OGR_GT_GetLinear(OGR_G_GetGeometryType(g)))) {
        case wkbPoint:
        case wkbMultiPoint:
          result = index ? Geometry::points(g, area.polygons, *index)
                         : Geometry::points(g, area.polygons, area.boxes, area.rect);
          break;
        case wkbLineString:
        case wkbMultiLineString:
        case wkbPolygon:
        case wkbMultiPolygon: {
          const bool polygon = OGR_GT_Flatten(OGR_GT_GetLinear(OGR_G_GetGeometryType(g))) == wkbPolygon ||
                               OGR_GT_Flatten(OGR_GT_GetLinear(OGR_G_GetGeometryType(g))) == wkbMultiPolygon;
          if (merged) {
            // Clears a failure left by an earlier feature; otherwise a feature that merely lies
            // outside the area would be counted as failed.
            CPLErrorReset();
            result = Geometry::intersection(g, merged.get(), polygon ? GeometryKind::polygon : GeometryKind::line,
                                            prepared.get());
            if (!result && engineFailed()) ++failed;
          } else if (area.rect) {
            result = polygon ? Geometry::clipPolygons(g, *area.rect) : Geometry::clipLines(g, *area.rect);
          }
          break;
        }
        default:
          break;
      }
      if (!result) return;
      FeatureHandle out = writer.feature(feature, map);
      // The feature takes ownership of the geometry, hence the release.
      OGR_F_SetGeometryDirectly(out.get(), result.release());
      writer.write(out.get());
    });
    std::vector<toolkit::LocalizedText> notes;
    if (failed > 0) {
      notes.push_back(L("datakit.datatools.feature_s_could_not_be_clipped.f3b586", {{"failed", std::to_string(failed)}}));
    }
    notes.insert(notes.end(), writer.renamed().begin(), writer.renamed().end());
    counts.leftOut = failed;
    return DataTools::finished(writer, std::move(notes), counts);
  });
}

}  // namespace

DataTools::Result DataTools::clip(const VectorSource& source, double xmin, double ymin, double xmax, double ymax,
                                  const std::optional<CRS>& extentCRS, const fs::path& folder, const std::string& name) {
  // The finiteness tests are needed beside the comparisons, because a comparison with NaN is
  // false: with ymin NaN, ymax <= ymin alone would let the extent pass.
  if (!std::isfinite(xmin) || !std::isfinite(ymin) || !std::isfinite(xmax) || !std::isfinite(ymax) || xmax <= xmin ||
      ymax <= ymin) {
    throw DataToolError(L("datakit.datatools.the_extent_needs_xmin_xmax.12f5df"));
  }
  SourceLayer layer(source);
  // The fifth point repeats the first and closes the ring, which lets the loop below read
  // outline[edge + 1] for the last edge.
  Geometry::Ring outline{{xmin, ymin}, {xmax, ymin}, {xmax, ymax}, {xmin, ymax}, {xmin, ymin}};
  Area area;
  if (!extentCRS || (layer.crs && layer.crs->isSame(*extentCRS))) {
    area.rect = GRect{xmin, ymin, xmax, ymax};
  } else if (!layer.crs) {
    throw DataToolError(L("datakit.datatools.has_no_coordinate_system_give.8494fb", {{"name", toolkit::echoed(source.name)}}));
  } else {
    auto reprojector = Reprojector::make(*extentCRS, *layer.crs);
    if (!reprojector) {
      throw DataToolError::gdal(L("datakit.datatools.cannot_transform_the_extent_to.a78406", {{"label", layer.crs->label()}}));
    }
    std::vector<double> xs, ys;
    // A straight edge generally becomes a curve in another system, so 64 points are taken along
    // each. For x from 5.73 to 5.75, k = 32 gives 5.74. k stops at 63 because the next edge starts
    // with that corner; with the closing point added below this makes 4 * 64 + 1 = 257 points.
    for (std::size_t edge = 0; edge < 4; ++edge) {
      const Geometry::P a = outline[edge], b = outline[edge + 1];
      for (int k = 0; k < 64; ++k) {
        xs.push_back(a.x + (k / 64.0) * (b.x - a.x));
        ys.push_back(a.y + (k / 64.0) * (b.y - a.y));
      }
    }
    xs.push_back(outline.back().x);
    ys.push_back(outline.back().y);
    reprojector->transform(xs, ys);
    outline.clear();
    for (std::size_t i = 0; i < xs.size(); ++i) {
      // One point that cannot be represented in the layer's system is enough to refuse the extent.
      if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) {
        throw DataToolError(L("datakit.datatools.the_extent_cannot_be_transformed.9b4b0b"));
      }
      outline.push_back(Geometry::P{xs[i], ys[i]});
    }
  }
  area.polygons = {{outline}};
  area.boxes = boxesOf(area.polygons);
  area.mergeFailed = [] { return DataToolError::gdal(L("datakit.datatools.the_extent_is_not_a_valid.8de21e")); };
  area.invalid = [] { return DataToolError(L("datakit.datatools.the_extent_is_not_a_valid.8de21e")); };
  return clipLayer(layer, area, folder, name);
}

DataTools::Result DataTools::clip(const VectorSource& source, const VectorSource& maskSource, const fs::path& folder,
                                  const std::string& name) {
  SourceLayer layer(source);
  SourceLayer mask(maskSource);
  // When neither has a system, their coordinates are taken as they stand and no conversion is
  // made.
  if (layer.crs.has_value() != mask.crs.has_value()) {
    throw DataToolError(L("datakit.datatools.and_must_both_have_a.d63380", {{"name", toolkit::echoed(source.name)}, {"name2", toolkit::echoed(maskSource.name)}}));
  }
  std::unique_ptr<Reprojector> reprojector;
  if (layer.crs && !layer.crs->isSame(*mask.crs)) {
    reprojector = Reprojector::make(*mask.crs, *layer.crs);
    if (!reprojector) {
      throw DataToolError::gdal(
          L("datakit.datatools.cannot_transform_to.693210", {{"name", toolkit::echoed(maskSource.name)}, {"label", layer.crs->label()}}));
    }
  }
  Area area;
  // The polygons of the mask's features land in one list. A feature that holds none adds nothing,
  // so a mask of points leaves it empty and is refused below.
  walk(mask, [&](SourceFeature& feature) {
    if (OGRGeometryH g = feature.geometry()) {
      for (auto& polygon : Geometry::polygons(g)) area.polygons.push_back(std::move(polygon));
    }
  });
  if (area.polygons.empty()) {
    throw DataToolError(L("datakit.datatools.has_no_polygons_to_clip.038d2e", {{"name", toolkit::echoed(maskSource.name)}}));
  }
  if (reprojector) {
    // Both buffers are reused from ring to ring and resized to fit before they are filled. The
    // ring's own vertices are converted; no points are added between them.
    std::vector<double> xs, ys;
    for (auto& polygon : area.polygons) {
      for (auto& ring : polygon) {
        xs.resize(ring.size());
        ys.resize(ring.size());
        for (std::size_t i = 0; i < ring.size(); ++i) {
          xs[i] = ring[i].x;
          ys[i] = ring[i].y;
        }
        reprojector->transform(xs, ys);
        for (std::size_t i = 0; i < ring.size(); ++i) ring[i] = Geometry::P{xs[i], ys[i]};
      }
    }
  }
  // The engine would merge non-finite points without a word: such a mask
  // is refused as an extent outline is.
  if (!finite(area.polygons)) {
    throw DataToolError(L("datakit.datatools.the_mask_cannot_be_transformed.c6af6e", {{"name", toolkit::echoed(maskSource.name)}}));
  }
  area.boxes = boxesOf(area.polygons);
  area.mergeFailed = [name = maskSource.name] {
    return DataToolError::gdal(L("datakit.datatools.cannot_merge_the_polygons_of.9acd1c", {{"name", name}}));
  };
  area.invalid = [name = maskSource.name] {
    return DataToolError(L("datakit.datatools.the_polygons_of_the_mask.7c2d58", {{"name", name}}));
  };
  return clipLayer(layer, area, folder, name);
}

}  // namespace kestrow::data
