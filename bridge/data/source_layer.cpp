#include "data/source_layer.h"

#include <algorithm>
#include <set>

#include <cpl_error.h>

#include "data/csv_import.h"
#include "data/data_error.h"
#include "data/data_tool_error.h"
#include "data/gdal_env.h"
#include "data/source_text.h"
#include "data/sqlite_budget.h"

namespace fs = std::filesystem;

namespace kestrow::data {

using toolkit::L;

namespace {

// The CSV file a source's table is written in: the source itself, or the
// file in its folder that the folder's reading found for the sublayer.
fs::path tableFileOf(const VectorSource& source) {
  // The table lives in the reading: both end here, and only its file name
  // leaves.
  const SourceText::Reading reading = SourceText::reading(source.url, source.sublayer);
  if (reading.tables.empty()) return source.url;
  const SourceText::Table* table = reading.table(source.sublayer);
  return table ? source.url / table->file : source.url;
}

}  // namespace

SourceLayer::SourceLayer(const VectorSource& source) {
  GDALEnv::setUp();
  CPLErrorReset();
  const std::string fileName = source.url.filename().string();
  // A map layer's file is read as the bytes the layer shows, or not at all.
  try {
    SourceIdentity::requireUnchanged(source.identity.get(), source.url, source.name);
  } catch (const DataError& e) {
    throw DataToolError(e.message());
  }
  // A folder's CSV table is opened as its own file, which it reads as:
  // GDAL opening the folder reads every table of it to give one.
  const fs::path file = tableFileOf(source);
  const bool member = file != source.url;
  ds_ = SourceText::openVector(file, source.openOptions);
  if (!ds_) throw DataToolError::gdal(L("datakit.datatools.cannot_open.26a84b", {{"lastPathComponent", fileName}}));
  lyr_ = SourceText::layerOf(ds_.get(), member ? std::nullopt : source.sublayer, fileName);
  if (!lyr_) throw DataToolError(L("datakit.datatools.no_vector_layer_in.0ba792", {{"lastPathComponent", fileName}}));
  fileName_ = fileName;
  layerName_ = OGR_L_GetName(lyr_);
  path_ = source.url.string();
  SQLiteBudget::renew(ds_.get(), path_, layerName_);

  OGRFeatureDefnH defn = OGR_L_GetLayerDefn(lyr_);
  const int count = OGR_FD_GetFieldCount(defn);
  for (int i = 0; i < count; ++i) {
    OGRFieldDefnH field = OGR_FD_GetFieldDefn(defn, i);
    fields.push_back(field);
    fieldNames.emplace_back(OGR_Fld_GetNameRef(field));
  }
  fromCleaned.assign(fields.size(), false);
  fromWritten.assign(fields.size(), false);
  crs = CRS::fromSRS(OGR_L_GetSpatialRef(lyr_));
  if (!crs) crs = source.crs;

  GDALDriverH driver = GDALGetDatasetDriver(ds_.get());
  if (driver && std::string(GDALGetDriverShortName(driver)) == "CSV") {
    // A folder's table is read as its file alone: its own NA cells and
    // written text, never those of the folder's first table.
    std::set<int> textColumns;
    for (int i = 0; i < count; ++i) {
      if (OGR_Fld_GetType(fields[static_cast<std::size_t>(i)]) == OFTString) textColumns.insert(i);
    }
    // Anything wrong with the copy only means the table is read without it.
    if (auto copy = NACells::copy(file, textColumns)) {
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
    // As the map layer reads its columns; read as `CSVImport::read` does
    // for an input that is no map layer.
    const CSVImport::ColumnsAsRead asRead =
        source.keptAsText && source.wholeCoordinates
            ? CSVImport::ColumnsAsRead{*source.keptAsText, *source.wholeCoordinates}
            : CSVImport::columnsAsRead(file, source.openOptions);
    readWrittenText(source, file, member, asRead.keptAsText);
    readWholeCoordinates(asRead.wholeCoordinates);
  }
  geometryType = OGR_L_GetGeomType(lyr_);
}

void SourceLayer::readWrittenText(const VectorSource& source, const fs::path& file, bool member,
                                  const std::vector<std::string>& kept) {
  if (kept.empty()) return;
  std::vector<std::string> plain;
  for (const auto& o : source.openOptions) {
    if (o.rfind("AUTODETECT_", 0) != 0) plain.push_back(o);
  }
  writtenDS_ = SourceText::openVector(file, plain);
  try {
    written_ = writtenDS_ ? SourceText::layerOf(writtenDS_.get(), member ? std::nullopt : source.sublayer, fileName_)
                          : nullptr;
  } catch (const DataError&) {
    written_ = nullptr;
  }
  OGRFeatureDefnH defn = written_ ? OGR_L_GetLayerDefn(written_) : nullptr;
  if (!defn || OGR_FD_GetFieldCount(defn) != static_cast<int>(fields.size())) {
    written_ = nullptr;
    writtenDS_.reset();
    CPLErrorReset();
    return;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (std::find(kept.begin(), kept.end(), fieldNames[i]) == kept.end()) continue;
    fromWritten[i] = true;
    fromCleaned[i] = false;
    fields[i] = OGR_FD_GetFieldDefn(defn, static_cast<int>(i));
  }
}

void SourceLayer::readWholeCoordinates(const std::vector<std::string>& whole) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fromWritten[i] || fromCleaned[i] || OGR_Fld_GetType(fields[i]) != OFTReal) continue;
    if (std::find(whole.begin(), whole.end(), fieldNames[i]) == whole.end()) continue;
    // Every value is whole: written as 64-bit integers, none is cut.
    ownFields_.emplace_back(OGR_Fld_Create(fieldNames[i].c_str(), OFTInteger64));
    fields[i] = ownFields_.back().get();
  }
}

std::optional<fs::path> SourceLayer::cleanedFolder() const {
  if (!cleaned_) return std::nullopt;
  return cleaned_->nat.folder();
}

std::optional<SourceFeature> SourceLayer::next() {
  FeatureHandle main(OGR_L_GetNextFeature(lyr_));
  if (!main) {
    // A statement SQLite ended early (a view without end, the host's stop)
    // reads as the end of the layer.
    SQLiteBudget::require(ds_.get(), fileName_, layerName_);
    return std::nullopt;
  }
  FeatureHandle copy;
  if (cleaned_) copy.reset(OGR_L_GetNextFeature(cleaned_->lyr));
  FeatureHandle written;
  if (written_) written.reset(OGR_L_GetNextFeature(written_));
  return SourceFeature(std::move(main), std::move(copy), fromCleaned, std::move(written), &fromWritten);
}

void SourceLayer::rewind() {
  // Each pass over the layer is a reading of its own.
  SQLiteBudget::renew(ds_.get(), path_, layerName_);
  OGR_L_ResetReading(lyr_);
  if (cleaned_) OGR_L_ResetReading(cleaned_->lyr);
  if (written_) OGR_L_ResetReading(written_);
}

}  // namespace kestrow::data
