#include "data/source_layer.h"

#include <set>

#include <cpl_error.h>

#include "data/data_tool_error.h"
#include "data/gdal_env.h"
#include "data/source_text.h"

namespace fs = std::filesystem;

namespace kestrow::data {

using toolkit::L;

SourceLayer::SourceLayer(const VectorSource& source) {
  GDALEnv::setUp();
  CPLErrorReset();
  const std::string fileName = source.url.filename().string();
  ds_ = SourceText::openVector(source.url, source.openOptions);
  if (!ds_) throw DataToolError::gdal(L("datakit.datatools.cannot_open.26a84b", {{"lastPathComponent", fileName}}));
  if (source.sublayer) lyr_ = GDALDatasetGetLayerByName(ds_.get(), source.sublayer->c_str());
  if (!lyr_) lyr_ = GDALDatasetGetLayer(ds_.get(), 0);
  if (!lyr_) throw DataToolError(L("datakit.datatools.no_vector_layer_in.0ba792", {{"lastPathComponent", fileName}}));

  OGRFeatureDefnH defn = OGR_L_GetLayerDefn(lyr_);
  const int count = OGR_FD_GetFieldCount(defn);
  for (int i = 0; i < count; ++i) {
    OGRFieldDefnH field = OGR_FD_GetFieldDefn(defn, i);
    fields.push_back(field);
    fieldNames.emplace_back(OGR_Fld_GetNameRef(field));
  }
  fromCleaned.assign(fields.size(), false);
  crs = CRS::fromSRS(OGR_L_GetSpatialRef(lyr_));
  if (!crs) crs = source.crs;

  GDALDriverH driver = GDALGetDatasetDriver(ds_.get());
  if (driver && std::string(GDALGetDriverShortName(driver)) == "CSV") {
    std::set<int> textColumns;
    for (int i = 0; i < count; ++i) {
      if (OGR_Fld_GetType(fields[static_cast<std::size_t>(i)]) == OFTString) textColumns.insert(i);
    }
    // Anything wrong with the copy only means the table is read without it.
    if (auto copy = NACells::copy(source.url, textColumns)) {
      CStringList options(source.openOptions);
      DatasetHandle copyDS = GDALEnv::open(copy->url().string(), GDAL_OF_VECTOR, options);
      OGRLayerH copyLayer = copyDS ? GDALDatasetGetLayer(copyDS.get(), 0) : nullptr;
      if (copyLayer && OGR_FD_GetFieldCount(OGR_L_GetLayerDefn(copyLayer)) == count) {
        OGRFeatureDefnH copyDefn = OGR_L_GetLayerDefn(copyLayer);
        bool switched = false;
        for (int i : textColumns) {
          OGRFieldDefnH cleanedField = OGR_FD_GetFieldDefn(copyDefn, i);
          const OGRFieldType t = OGR_Fld_GetType(cleanedField);
          if (t == OFTInteger || t == OFTInteger64 || t == OFTReal) {
            fromCleaned[static_cast<std::size_t>(i)] = true;
            fields[static_cast<std::size_t>(i)] = cleanedField;
            switched = true;
          }
        }
        if (switched) cleaned_.emplace(Cleaned{std::move(*copy), std::move(copyDS), copyLayer});
      }
      // An unused copy closes here, then its folder goes with `copy`.
    }
    // A failed copy leaves GDAL's error behind; it is not this source's.
    CPLErrorReset();
  }
  geometryType = OGR_L_GetGeomType(lyr_);
}

std::optional<fs::path> SourceLayer::cleanedFolder() const {
  if (!cleaned_) return std::nullopt;
  return cleaned_->nat.folder();
}

std::optional<SourceFeature> SourceLayer::next() {
  FeatureHandle main(OGR_L_GetNextFeature(lyr_));
  if (!main) return std::nullopt;
  FeatureHandle copy;
  if (cleaned_) copy.reset(OGR_L_GetNextFeature(cleaned_->lyr));
  return SourceFeature(std::move(main), std::move(copy), fromCleaned);
}

void SourceLayer::rewind() {
  OGR_L_ResetReading(lyr_);
  if (cleaned_) OGR_L_ResetReading(cleaned_->lyr);
}

}  // namespace kestrow::data
