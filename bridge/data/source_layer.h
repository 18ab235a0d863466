#pragma once
// A data tool's vector input opened with GDAL: its field definitions, names,
// geometry type and system, and for CSV tables a copy without "NA" cells from
// which columns that are numbers apart from those cells are read.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data/crs.h"
#include "data/gdal_handles.h"
#include "data/na_cells.h"
#include "data/source_text.h"
#include "data/vector_source.h"

namespace kestrow::data {

class SourceFeature;

class SourceLayer {
 public:
  // Throws DataToolError (and the text errors of opening the source).
  explicit SourceLayer(const VectorSource& source);
  SourceLayer(const SourceLayer&) = delete;
  SourceLayer& operator=(const SourceLayer&) = delete;

  std::optional<CRS> crs;
  OGRwkbGeometryType geometryType = wkbUnknown;
  std::vector<OGRFieldDefnH> fields;
  std::vector<std::string> fieldNames;
  std::vector<bool> fromCleaned;
  // Columns read as the text the file writes, where GDAL's detection of types
  // would turn words into Booleans or lose them.
  std::vector<bool> fromWritten;

  GDALDatasetH dataset() const { return ds_.get(); }
  OGRLayerH layer() const { return lyr_; }
  bool hasCleaned() const { return cleaned_.has_value(); }
  OGRLayerH cleanedLayer() const { return cleaned_ ? cleaned_->lyr : nullptr; }
  // The folder of the cleaned copy, while there is one.
  std::optional<std::filesystem::path> cleanedFolder() const;

  // The next feature in GDAL's order, with the copy's feature at the same
  // position; nothing at the end. Throws DataError when SQLite's work on the
  // source ran past its budget or was stopped, which ends a layer early.
  std::optional<SourceFeature> next();
  // Back to the first feature, in the copy too.
  void rewind();

 private:
  // `file`: the file the layer was opened from, a folder's table's own
  // (`member`) or the source's.
  void readWrittenText(const VectorSource& source, const std::filesystem::path& file, bool member,
                       const std::vector<std::string>& kept);
  // The coordinate columns the map layer reads as whole numbers are read so.
  void readWholeCoordinates(const std::vector<std::string>& whole);

  struct Cleaned {
    // Declared so that the dataset closes before the folder is removed.
    NACells nat;
    DatasetHandle ds;
    OGRLayerH lyr = nullptr;
  };
  // The copy closes (and its folder goes) before the main dataset closes.
  SourceText::ReadDataset ds_;
  OGRLayerH lyr_ = nullptr;
  std::optional<Cleaned> cleaned_;
  struct FieldRelease {
    void operator()(OGRFieldDefnH f) const noexcept { OGR_Fld_Destroy(f); }
  };
  std::vector<std::unique_ptr<std::remove_pointer_t<OGRFieldDefnH>, FieldRelease>> ownFields_;
  SourceText::ReadDataset writtenDS_;
  OGRLayerH written_ = nullptr;
  std::string path_;
  std::string fileName_;
  std::string layerName_;
};

class SourceFeature {
 public:
  SourceFeature(FeatureHandle main, FeatureHandle cleaned, const std::vector<bool>& fromCleaned,
                FeatureHandle written = nullptr, const std::vector<bool>* fromWritten = nullptr)
      : main_(std::move(main)),
        cleaned_(std::move(cleaned)),
        written_(std::move(written)),
        fromCleaned_(&fromCleaned),
        fromWritten_(fromWritten) {}

  OGRFeatureH main() const { return main_.get(); }
  OGRFeatureH cleaned() const { return cleaned_.get(); }
  // The feature that supplies field `index`.
  OGRFeatureH supplier(int index) const {
    if (written_ && (*fromWritten_)[static_cast<std::size_t>(index)]) return written_.get();
    return cleaned_ && (*fromCleaned_)[static_cast<std::size_t>(index)] ? cleaned_.get() : main_.get();
  }
  // Unset or null in the feature that supplies the field.
  bool isNull(int index) const { return !OGR_F_IsFieldSetAndNotNull(supplier(index), index); }
  // The cleaned feature's geometry when there is one, else the main one's;
  // may be null.
  OGRGeometryH geometry() const { return OGR_F_GetGeometryRef(cleaned_ ? cleaned_.get() : main_.get()); }

 private:
  FeatureHandle main_;
  FeatureHandle cleaned_;
  FeatureHandle written_;
  const std::vector<bool>* fromCleaned_;
  const std::vector<bool>* fromWritten_;
};

}  // namespace kestrow::data
