#pragma once
// Shapefiles written by GDAL for the source-text tests, whose character cells
// are then set to the raw bytes under test.
// (Test support only: this header is not part of the library.)

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>

#include "data/dbf_text.h"
#include "data/gdal_env.h"

namespace kestrow::data::testing {

namespace fs = std::filesystem;

inline std::string fileBytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void putBytes(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << bytes;
}

struct ShapeField {
  std::string name;
  int width;
};

// A point shapefile with ENCODING=UTF-8 (language driver byte 0 and a .cpg),
// one feature per row; the cells hold ASCII placeholders.
inline fs::path writeShapefile(const fs::path& folder, const std::string& stem, const std::vector<ShapeField>& fields,
                               std::size_t rows, bool prj = true) {
  GDALEnv::setUp();
  const fs::path shp = folder / (stem + ".shp");
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("ESRI Shapefile"), shp.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  EXPECT_NE(ds, nullptr);
  const char* layerOptions[] = {"ENCODING=UTF-8", nullptr};
  OGRSpatialReferenceH srs = prj ? OSRNewSpatialReference(nullptr) : nullptr;
  if (srs) OSRImportFromEPSG(srs, 4326);
  OGRLayerH layer = GDALDatasetCreateLayer(ds, stem.c_str(), srs, wkbPoint, const_cast<char**>(layerOptions));
  if (srs) OSRDestroySpatialReference(srs);
  for (const auto& f : fields) {
    OGRFieldDefnH d = OGR_Fld_Create(f.name.c_str(), OFTString);
    OGR_Fld_SetWidth(d, f.width);
    EXPECT_EQ(OGR_L_CreateField(layer, d, TRUE), OGRERR_NONE);
    OGR_Fld_Destroy(d);
  }
  for (std::size_t r = 0; r < rows; ++r) {
    OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
    for (std::size_t i = 0; i < fields.size(); ++i) OGR_F_SetFieldString(feature, static_cast<int>(i), "x");
    OGRGeometryH g = OGR_G_CreateGeometry(wkbPoint);
    OGR_G_SetPoint_2D(g, 0, static_cast<double>(r), 1.0);
    OGR_F_SetGeometryDirectly(feature, g);
    EXPECT_EQ(OGR_L_CreateFeature(layer, feature), OGRERR_NONE);
    OGR_F_Destroy(feature);
  }
  GDALClose(ds);
  return shp;
}

// Sets the character cells, row by row, to the given bytes padded with blanks.
inline void setCells(const fs::path& dbf, const std::vector<std::vector<std::string>>& rows) {
  std::string bytes = fileBytes(dbf);
  auto text = DBFText::make(bytes);
  ASSERT_TRUE(text);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::size_t start = text->headerLength() + r * text->recordLength();
    for (std::size_t i = 0; i < rows[r].size(); ++i) {
      const auto& f = text->text()[i];
      std::string cell = rows[r][i];
      ASSERT_LE(cell.size(), f.width);
      cell.resize(f.width, ' ');
      bytes.replace(start + f.offset, f.width, cell);
    }
  }
  putBytes(dbf, bytes);
}

// Sets the bytes of field name k (11-byte slot, NUL-padded).
inline void setFieldName(const fs::path& dbf, std::size_t k, const std::string& name) {
  std::string bytes = fileBytes(dbf);
  std::string slot = name;
  slot.resize(11, '\0');
  bytes.replace(32 + 32 * k, 11, slot);
  putBytes(dbf, bytes);
}

struct GDALTable {
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> rows;
};

inline GDALTable readTable(GDALDatasetH ds) {
  GDALTable t;
  OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
  for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i) t.names.push_back(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, i)));
  OGR_L_ResetReading(layer);
  while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
    std::vector<std::string> row;
    for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i) row.push_back(OGR_F_GetFieldAsString(f, i));
    t.rows.push_back(row);
    OGR_F_Destroy(f);
  }
  return t;
}

// Gives the file its modification time back after a change of its bytes.
inline void keepTime(const fs::path& p, const struct timespec& mtime) {
  struct timespec times[2] = {mtime, mtime};
  ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

inline struct timespec modificationTime(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mtim;
}

}  // namespace kestrow::data::testing
