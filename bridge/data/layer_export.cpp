// Any loaded layer saved to a file: GeoPackage, shapefile, GeoJSON, CSV or
// GeoTIFF, written in a private folder and moved into place whole.

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <set>

#include <cpl_conv.h>
#include <ogr_geometry.h>
#include <cpl_error.h>
#include <stdlib.h>

#include "toolkit/atomic_file.h"
#include "toolkit/echoed.h"
#include "toolkit/file_failure.h"
#include "data/data_error.h"
#include "data/data_tool_error.h"
#include "data/exported_number.h"
#include "data/gdal_env.h"
#include "data/held_field.h"
#include "data/result_writer.h"
#include "data/gpkg_writer.h"
#include "data/source_text.h"
#include "toolkit/paths.h"
#include "toolkit/save_path.h"
#include "toolkit/unicode.h"

namespace fs = std::filesystem;

namespace kestrow::data {

using toolkit::L;
using toolkit::LocalizedText;
using Format = ResultWriter::LayerFormat;

int (*ResultWriter::renameFile)(const char*, const char*) = ::rename;

namespace {

// Dates, times and date-times in ISO 8601 (2020-01-01, 13:05:00,
// 2020-01-01T13:05:00.5+08:00): GDAL's own text, 2020/01/01, reads back as
// text in every CSV reader, GDAL's included. None for other fields.
std::optional<std::string> isoDate(OGRFeatureH f, int k) {
  const OGRFieldType type = OGR_Fld_GetType(OGR_F_GetFieldDefnRef(f, k));
  if (type != OFTDate && type != OFTTime && type != OFTDateTime) return std::nullopt;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, zone = 0;
  float second = 0;
  if (!OGR_F_GetFieldAsDateTimeEx(f, k, &year, &month, &day, &hour, &minute, &second, &zone)) return std::nullopt;
  char buf[64];
  std::string out;
  if (type != OFTTime) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    out = buf;
  }
  if (type == OFTDate) return out;
  if (type == OFTDateTime) out += "T";
  const int whole = static_cast<int>(second);
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", hour, minute, whole);
  out += buf;
  // Milliseconds are what GDAL keeps of a fraction.
  const int millis = static_cast<int>(std::lround((second - static_cast<float>(whole)) * 1000));
  if (millis > 0 && millis < 1000) {
    std::snprintf(buf, sizeof buf, ".%03d", millis);
    out += buf;
  }
  // GDAL's zone flag: 1 local time unknown, 100 UTC, 100 ± 4 per hour.
  if (zone == 100) {
    out += "Z";
  } else if (zone > 1) {
    const int quarters = std::abs(zone - 100);
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", zone > 100 ? '+' : '-', quarters / 4, (quarters % 4) * 15);
    out += buf;
  }
  return out;
}


std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

// The files of one shapefile, its spatial indexes included: replacing the
// shapefile replaces all of them, so that none describes the old file.
constexpr std::array<const char*, 8> kShapefileMembers{".shp", ".shx", ".dbf", ".prj", ".cpg", ".qix", ".sbn", ".sbx"};

// A file the source is read with: the source itself, or a file GDAL reads
// beside it under its name (a shapefile's members, a CSV's ".csvt" and
// ".prj"), whose change would change what the source says.
bool isSourceFile(const fs::path& file, const fs::path& source) {
  if (file == source) return true;
  if (file.parent_path() != source.parent_path() || file.stem() != source.stem()) return false;
  const std::string sourceExt = lower(source.extension().string());
  const std::string ext = lower(file.extension().string());
  if (sourceExt == ".shp" || sourceExt == ".dbf") {
    return std::find(kShapefileMembers.begin(), kShapefileMembers.end(), ext) != kShapefileMembers.end();
  }
  return sourceExt == ".csv" && (ext == ".csvt" || ext == ".prj");
}


// Which files read a file of the extension beside them under their name: a
// shapefile's .prj, .cpg and indexes, a CSV's .csvt and .prj.
bool readsBeside(const std::string& reader, const std::string& sidecar) {
  const bool shapefile = reader == ".shp" || reader == ".shx" || reader == ".dbf";
  if (sidecar == ".prj") return shapefile || reader == ".csv";
  if (sidecar == ".csvt") return reader == ".csv";
  return shapefile && std::find(kShapefileMembers.begin(), kShapefileMembers.end(), sidecar) != kShapefileMembers.end();
}

// A file of another dataset beside `file` under its name that reads it (the
// shapefile "a.shp" reads the "a.prj" a CSV "a.csv" would write too), none
// of `written`; none when there is none.
std::optional<fs::path> otherReaderOf(const fs::path& file, const std::vector<fs::path>& written) {
  const std::string sidecar = lower(file.extension().string());
  std::optional<fs::path> member;
  std::error_code ec;
  for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& other = it->path();
    if (other.stem() != file.stem() || std::find(written.begin(), written.end(), other) != written.end()) continue;
    const std::string ext = lower(other.extension().string());
    if (!readsBeside(ext, sidecar)) continue;
    // A shapefile is named by its .shp, as the user added it.
    if (ext == ".shp" || ext == ".csv") return other;
    if (!member) member = other;
  }
  return member;
}

// Whether writing `fresh` over `old` changes nothing another reader of `old`
// reads: the same bytes, or two .prj files of one system in two spellings
// (GDAL's shapefile writer and ours word a system's WKT differently).
bool changesNothing(const fs::path& fresh, const fs::path& old) {
  std::ifstream x(fresh, std::ios::binary), y(old, std::ios::binary);
  if (!x || !y) return false;
  const std::string a(std::istreambuf_iterator<char>(x), {}), b(std::istreambuf_iterator<char>(y), {});
  if (a == b) return true;
  if (lower(old.extension().string()) != ".prj") return false;
  SpatialReferenceHandle p(OSRNewSpatialReference(nullptr)), q(OSRNewSpatialReference(nullptr));
  if (!p || !q || OSRSetFromUserInput(p.get(), a.c_str()) != OGRERR_NONE ||
      OSRSetFromUserInput(q.get(), b.c_str()) != OGRERR_NONE) {
    return false;
  }
  return OSRIsSame(p.get(), q.get()) != 0;
}

struct Source {
  SourceText::ReadDataset ds;
  OGRLayerH layer = nullptr;
};

Source openSource(const Layer& l) {
  GDALEnv::setUp();
  CPLErrorReset();
  Source s{SourceText::openVector(l.source(), l.openOptions), nullptr};
  if (s.ds) {
    s.layer = SourceText::layerOf(s.ds.get(), l.sublayer(), l.source().filename().string());
  }
  if (!s.ds || !s.layer) throw DataError::cannotOpen(l.source().filename().string());
  return s;
}

SpatialReferenceHandle sourceSRS(const Layer& l, OGRLayerH src) {
  if (OGRSpatialReferenceH own = OGR_L_GetSpatialRef(src)) return SpatialReferenceHandle(OSRClone(own));
  std::optional<CRS> crs = l.crs();
  if (!crs && l.assignedCRS()) crs = CRS::fromUserInput(*l.assignedCRS());
  if (!crs) return nullptr;
  SpatialReferenceHandle srs(OSRNewSpatialReference(crs->wkt.c_str()));
  if (srs) OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
  return srs;
}

// A write into `file` that failed names the file the user chose, with the
// cause: a lack of room in the folder written, else what GDAL said.
[[noreturn]] void writeFailed(const fs::path& file, const fs::path& destination) {
  throw DataError::cannotWrite(destination.filename().string(), file.parent_path());
}

// Our own writer's failure carries the system's error number.
[[noreturn]] void writeFailed(const fs::path& destination, const fs::filesystem_error& e) {
  throw DataError(toolkit::FileFailure::text(toolkit::FileUse::write, destination.filename().string(), e));
}

// `named`: the file as the user named it, for the messages.
void writePRJ(OGRSpatialReferenceH srs, const fs::path& file, const fs::path& named) {
  char* raw = nullptr;
  const OGRErr err = OSRExportToWkt(srs, &raw);
  GDALText wkt(raw);
  fs::path prjNamed = named;
  prjNamed.replace_extension(".prj");
  if (err != OGRERR_NONE || !wkt || !*wkt) throw DataError::cannotWrite(prjNamed.filename().string());
  fs::path prj = file;
  prj.replace_extension(".prj");
  try {
    toolkit::writeFileAtomically(prj, wkt.get());
  } catch (const fs::filesystem_error& e) {
    writeFailed(prjNamed, e);
  }
}

// Closes a dataset GDAL wrote: GDAL 3.6's close returns nothing, so a failure
// shows only as the last error it raises.
void closeWritten(DatasetHandle& ds, const fs::path& file, const fs::path& destination) {
  CPLErrorReset();
  ds.reset();
  if (CPLGetLastErrorType() == CE_Failure) writeFailed(file, destination);
}

// GDAL's GeoJSON and shapefile writers drop the error of a write that the
// disk refused, and their close says nothing: the file is read back whole,
// every feature, before it may replace anything.
void requireWhole(const fs::path& file, std::size_t rows, const fs::path& destination) {
  // The shapefile driver writes its files under a lower-case extension.
  fs::path written = file;
  std::error_code ec;
  if (!fs::exists(written, ec)) written.replace_extension(lower(file.extension().string()));
  CPLErrorReset();
  DatasetHandle back = GDALEnv::open(written.string(), GDAL_OF_VECTOR | GDAL_OF_READONLY);
  OGRLayerH layer = back ? GDALDatasetGetLayer(back.get(), 0) : nullptr;
  std::size_t count = 0;
  if (layer) {
    OGR_L_ResetReading(layer);
    while (FeatureHandle f{OGR_L_GetNextFeature(layer)}) ++count;
  }
  if (layer && count == rows && CPLGetLastErrorType() != CE_Failure) return;
  // What GDAL says of a cut file is a reading's words, no cause of the write.
  const int room = toolkit::FileFailure::roomError(file.parent_path());
  throw DataError(toolkit::FileFailure::text(toolkit::FileUse::write, destination.filename().string(), room ? room : EIO));
}

// The coordinates of a shape in the order its WKT and GeoJSON write them:
// x, y and z of each point, part after part.
void coordinatesOf(OGRGeometryH g, std::vector<double>& out) {
  if (const int parts = OGR_G_GetGeometryCount(g); parts > 0) {
    for (int i = 0; i < parts; ++i) coordinatesOf(OGR_G_GetGeometryRef(g, i), out);
    return;
  }
  const bool z = OGR_G_Is3D(g);
  for (int k = 0; k < OGR_G_GetPointCount(g); ++k) {
    out.push_back(OGR_G_GetX(g, k));
    out.push_back(OGR_G_GetY(g, k));
    if (z) out.push_back(OGR_G_GetZ(g, k));
  }
}

// Whether a format holds an infinite number as such: a GeoPackage's and a
// shapefile's reals do, and a CSV writes R's "Inf"; JSON has no such number,
// so a GeoJSON writes it as null, which RFC 7946 allows, and the export says
// so.
bool holdsInfinity(Format format) { return format != Format::geojson; }

std::vector<ResultWriter::Renamed> writeVector(const Layer& l, Format format, const fs::path& file,
                                               const fs::path& destination, std::vector<ResultWriter::Nulled>* nulled) {
  Source src = openSource(l);
  auto srs = sourceSRS(l, src.layer);
  const OGRwkbGeometryType type = OGR_L_GetGeomType(src.layer);
  const std::string layerName = destination.stem().string();
  // A GeoPackage is made, and its layer named, as every other writer of the
  // product makes one; the other formats take the file's name as it is.
  std::optional<GPKGWriter> geopackage;
  DatasetHandle ds;
  OGRLayerH out = nullptr;
  if (format == Format::geopackage) {
    geopackage.emplace(file, layerName, srs.get(), type, destination.filename().string());
    out = geopackage->layer();
  } else {
    GDALDriverH driver = GDALGetDriverByName(format == Format::shapefile ? "ESRI Shapefile" : "GeoJSON");
    ds.reset(driver ? GDALCreate(driver, file.c_str(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr);
    if (!ds) writeFailed(file, destination);
    CStringList options;
    if (format == Format::shapefile) options.add("ENCODING=UTF-8");
    if (format == Format::geojson) {
      // Significant figures alone also apply to the coordinates, which then
      // read back exactly, as no count of decimals does for small ones.
      options.add("RFC7946=NO");
      options.add("SIGNIFICANT_FIGURES=17");
    }
    out = GDALDatasetCreateLayer(ds.get(), layerName.c_str(), srs.get(), type, options.list());
    if (!out) writeFailed(file, destination);
  }

  std::set<std::string> used;
  if (format == Format::geopackage) used = type == wkbNone ? std::set<std::string>{"fid"} : std::set<std::string>{"fid", "geom"};
  std::vector<ResultWriter::Renamed> renamed;
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn(src.layer);
  const int fieldCount = OGR_FD_GetFieldCount(defn);
  const auto vector = l.vector();
  std::vector<int> map(static_cast<std::size_t>(fieldCount), -1);
  if (vector) HeldField::requireSameFields(l, src.layer);
  struct Held {
    int at;
    std::size_t index;
    HeldField field;
  };
  std::vector<Held> heldAt;
  int outputIndex = 0;
  for (int i = 0; i < fieldCount; ++i) {
    OGRFieldDefnH fd = OGR_FD_GetFieldDefn(defn, i);
    const std::string name = OGR_Fld_GetNameRef(fd);
    std::string wanted = format == Format::shapefile ? ResultWriter::bytePrefix(name, 10) : name;
    for (int k = 2; used.count(lower(wanted)); ++k) {
      const std::string suffix = "_" + std::to_string(k);
      wanted = format == Format::shapefile ? ResultWriter::bytePrefix(name, 10 - suffix.size()) + suffix : name + suffix;
    }
    used.insert(lower(wanted));
    if (wanted != name) renamed.push_back(ResultWriter::Renamed{name, wanted});

    // The layer's own type: GDAL's reading of a CSV again may differ from it.
    const HeldField held = HeldField::of(vector.get(), static_cast<std::size_t>(i), fd);
    const OGRFieldType t = held.type;
    OGRFieldDefnH nf = OGR_Fld_Create(wanted.c_str(), t);
    if (!nf) writeFailed(file, destination);
    // GDAL's GeoJSON writer rounds a real of the Float32 subtype (a
    // GeoPackage's FLOAT column) to single precision; the layer holds the
    // double the file holds, and that is written.
    OGR_Fld_SetSubType(nf, format == Format::geojson && t == OFTReal ? OFSTNone : held.subtype);
    const std::vector<double>* numbers =
        vector && static_cast<std::size_t>(i) < vector->fields().size() && vector->numeric()[static_cast<std::size_t>(i)]
            ? &*vector->numeric()[static_cast<std::size_t>(i)]
            : nullptr;
    if (t == OFTString && format == Format::shapefile) {
      std::size_t width = 80;
      if (vector && static_cast<std::size_t>(i) < vector->fields().size()) {
        width = 1;
        for (const auto& row : vector->attributes()) width = std::max(width, row[static_cast<std::size_t>(i)].size());
        width = std::min<std::size_t>(width, 254);
      }
      OGR_Fld_SetWidth(nf, static_cast<int>(width));
    } else if (t == OFTReal && format == Format::shapefile && numbers) {
      try {
        auto [w, d] = ResultWriter::dbfRealWidth(*numbers, name);
        OGR_Fld_SetWidth(nf, w);
        OGR_Fld_SetPrecision(nf, d);
      } catch (...) {
        OGR_Fld_Destroy(nf);
        throw;
      }
    } else if (t != OFTReal && held.from == HeldField::From::source) {
      OGR_Fld_SetWidth(nf, OGR_Fld_GetWidth(fd));
      OGR_Fld_SetPrecision(nf, OGR_Fld_GetPrecision(fd));
    }
    if (geopackage) {
      try {
        geopackage->addField(nf, wanted);
      } catch (...) {
        OGR_Fld_Destroy(nf);
        throw;
      }
      OGR_Fld_Destroy(nf);
    } else {
      const OGRErr err = OGR_L_CreateField(out, nf, TRUE);
      OGR_Fld_Destroy(nf);
      if (err != OGRERR_NONE) writeFailed(file, destination);
    }
    if (held.from != HeldField::From::source) {
      heldAt.push_back(Held{outputIndex, static_cast<std::size_t>(i), held});
    } else {
      map[static_cast<std::size_t>(i)] = outputIndex;
    }
    ++outputIndex;
  }

  // Shapefile and GeoJSON answer "unsupported" (no transaction); a GeoPackage
  // that accepted every feature may still fail at the commit.
  const OGRErr started = ds ? GDALDatasetStartTransaction(ds.get(), FALSE) : OGRERR_UNSUPPORTED_OPERATION;
  OGRFeatureDefnH outDefn = OGR_L_GetLayerDefn(out);
  OGR_L_ResetReading(src.layer);
  std::size_t row = 0;
  // Of a GeoJSON, the reals it writes, in their order: each feature's real
  // values, then its coordinates.
  std::vector<double> reals;
  std::vector<std::size_t> infinite(static_cast<std::size_t>(OGR_FD_GetFieldCount(outDefn)), 0);
  std::vector<std::string> outputNames;
  for (int k = 0; k < OGR_FD_GetFieldCount(outDefn); ++k) outputNames.emplace_back(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(outDefn, k)));
  while (FeatureHandle f{OGR_L_GetNextFeature(src.layer)}) {
    // A row past the layer's is a change, said before any value of it is sought.
    if (vector && row == vector->features().size()) HeldField::requireSameCount(l, row + 1);
    FeatureHandle nf(OGR_F_Create(outDefn));
    if (OGR_F_SetFromWithMap(nf.get(), f.get(), TRUE, map.data()) != OGRERR_NONE) writeFailed(file, destination);
    for (const auto& h : heldAt) h.field.set(nf.get(), h.at, *vector, row, h.index);
    for (int k = 0; k < OGR_FD_GetFieldCount(outDefn) && !holdsInfinity(format); ++k) {
      if (OGR_Fld_GetType(OGR_FD_GetFieldDefn(outDefn, k)) != OFTReal || !OGR_F_IsFieldSetAndNotNull(nf.get(), k))
        continue;
      if (const double v = OGR_F_GetFieldAsDouble(nf.get(), k); std::isinf(v)) {
        OGR_F_SetFieldNull(nf.get(), k);
        infinite[static_cast<std::size_t>(k)] += 1;
      }
    }
    if (format == Format::geojson) {
      for (int k = 0; k < OGR_FD_GetFieldCount(outDefn); ++k) {
        if (OGR_Fld_GetType(OGR_FD_GetFieldDefn(outDefn, k)) != OFTReal || !OGR_F_IsFieldSetAndNotNull(nf.get(), k))
          continue;
        if (const double v = OGR_F_GetFieldAsDouble(nf.get(), k); std::isfinite(v)) reals.push_back(v);
      }
      if (OGRGeometryH g = OGR_F_GetGeometryRef(nf.get())) coordinatesOf(g, reals);
    }
    if (geopackage) {
      geopackage->write(nf.get());
    } else if (OGR_L_CreateFeature(out, nf.get()) != OGRERR_NONE) {
      writeFailed(file, destination);
    }
    ++row;
  }
  HeldField::requireSameCount(l, row);
  if (geopackage) {
    geopackage->finish();
  } else {
    if (started == OGRERR_NONE && GDALDatasetCommitTransaction(ds.get()) != OGRERR_NONE) {
      writeFailed(file, destination);
    }
    closeWritten(ds, file, destination);
  }
  // GDAL's GeoJSON writer has no option for the shortest text of a number,
  // and rounds a tail of zeros or nines away as binary noise, writing
  // another double: each real it wrote is written again as the value it
  // stands for.
  if (format == Format::geojson) {
    const auto written = toolkit::readRegularFile(file, std::numeric_limits<std::size_t>::max());
    if (!written) writeFailed(file, destination);
    try {
      toolkit::writeFileAtomically(file, shortestNumbers(*written, true, &reals));
    } catch (const fs::filesystem_error& e) {
      writeFailed(destination, e);
    }
  }
  requireWhole(file, row, destination);
  for (std::size_t k = 0; k < infinite.size() && nulled; ++k) {
    if (infinite[k] > 0) nulled->push_back({outputNames[k], infinite[k]});
  }
  if (format == Format::geojson && (!l.crs() || !l.crs()->epsg) && srs) writePRJ(srs.get(), file, destination);
  return renamed;
}

// The GeoPackage writer's failures are an export's "cannot write" of the
// file the user named, as every other format's: a write the disk refused
// already says so with its cause, which the library's last words, read
// again here, may no longer name.
std::vector<ResultWriter::Renamed> exportVector(const Layer& l, Format format, const fs::path& file,
                                                const fs::path& destination, std::vector<ResultWriter::Nulled>* nulled) {
  try {
    return writeVector(l, format, file, destination, nulled);
  } catch (const GPKGWriter::Refused& e) {
    throw DataError(e.message());
  } catch (const DataToolError&) {
    writeFailed(file, destination);
  }
}

// Texts with a comma, quote, line end, or exactly NA go in quotes.
std::string csvText(const std::string& t) {
  if (t.find_first_of(",\"\n\r") == std::string::npos && t != "NA") return t;
  std::string out = "\"";
  for (char c : t) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  return out + "\"";
}

// WKT whose numbers are each the shortest text of the coordinate it
// stands for. GDAL's own text is not always that coordinate: its rounding
// takes a tail of zeros or nines for binary noise, and its fixed form keeps
// too few digits of a small one. GDAL 3.6 reads OGR_WKT_PRECISION once per
// process, at the first WKT it writes, so the digits are passed explicitly.
std::optional<std::string> shortestWKT(OGRGeometryH g) {
  OGRWktOptions options;
  options.precision = 17;
  options.round = false;
  OGRErr err = OGRERR_NONE;
  std::string text = OGRGeometry::FromHandle(g)->exportToWkt(options, &err);
  if (err != OGRERR_NONE) return std::nullopt;
  std::vector<double> exact;
  coordinatesOf(g, exact);
  return shortestNumbers(text, false, &exact);
}

void exportCSV(const Layer& l, const fs::path& file, const fs::path& destination) {
  Source src = openSource(l);
  const auto vector = l.vector();
  if (!vector) writeFailed(file, destination);
  std::set<std::string> fieldNames;
  for (const auto& f : vector->fields()) fieldNames.insert(lower(f.name));
  auto free = [&](const std::string& wanted) {
    std::string name = wanted;
    for (int k = 2; fieldNames.count(lower(name)); ++k) name = wanted + "_" + std::to_string(k);
    return name;
  };
  std::vector<std::string> header;
  const bool xy = vector->kind() == GeometryKind::point && !l.csv;
  const bool wkt = vector->kind() == GeometryKind::line || vector->kind() == GeometryKind::polygon;
  if (xy) {
    header.push_back(free("x"));
    header.push_back(free("y"));
  }
  if (wkt) header.push_back(free("WKT"));
  for (const auto& f : vector->fields()) header.push_back(f.name);
  std::string out;
  for (std::size_t i = 0; i < header.size(); ++i) out += (i ? "," : "") + csvText(header[i]);
  out.push_back('\n');

  OGRFeatureDefnH defn = OGR_L_GetLayerDefn(src.layer);
  HeldField::requireSameFields(l, src.layer);
  const int fieldCount = OGR_FD_GetFieldCount(defn);
  std::vector<HeldField> held;
  for (int i = 0; i < fieldCount; ++i) {
    held.push_back(HeldField::of(vector.get(), static_cast<std::size_t>(i), OGR_FD_GetFieldDefn(defn, i)));
  }
  OGR_L_ResetReading(src.layer);
  std::size_t row = 0;
  while (FeatureHandle f{OGR_L_GetNextFeature(src.layer)}) {
    if (row == vector->features().size()) HeldField::requireSameCount(l, row + 1);
    std::vector<std::string> cells;
    OGRGeometryH g = OGR_F_GetGeometryRef(f.get());
    if (xy) {
      // A multi-point's own x is 0 ("incompatible geometry"): its first member speaks for it.
      OGRGeometryH p = g;
      if (p && wkbFlatten(OGR_G_GetGeometryType(p)) != wkbPoint && OGR_G_GetGeometryCount(p) > 0) p = OGR_G_GetGeometryRef(p, 0);
      if (p && !OGR_G_IsEmpty(p) && wkbFlatten(OGR_G_GetGeometryType(p)) == wkbPoint) {
        cells.push_back(exportedNumber(OGR_G_GetX(p, 0)));
        cells.push_back(exportedNumber(OGR_G_GetY(p, 0)));
      } else {
        cells.emplace_back();
        cells.emplace_back();
      }
    }
    if (wkt) {
      auto text = g ? shortestWKT(g) : std::nullopt;
      cells.push_back(text ? "\"" + *text + "\"" : std::string());
    }
    for (std::size_t i = 0; i < vector->fields().size(); ++i) {
      const int k = static_cast<int>(i);
      const bool present = k < fieldCount && OGR_F_IsFieldSetAndNotNull(f.get(), k);
      const auto& numbers = vector->numeric()[i];
      if (held[i].from != HeldField::From::source) {
        cells.push_back(csvText(held[i].text(*vector, row, i)));
      } else if (vector->fields()[i].kind == Field::Kind::integer && present &&
          OGR_Fld_GetType(OGR_F_GetFieldDefnRef(f.get(), k)) != OFTString) {
        cells.push_back(std::to_string(OGR_F_GetFieldAsInteger64(f.get(), k)));
      } else if (numbers) {
        const double v = row < numbers->size() ? (*numbers)[row] : NAN;
        cells.push_back(std::isnan(v) ? std::string() : exportedNumber(v));
      } else if (present) {
        if (auto iso = isoDate(f.get(), k)) {
          cells.push_back(std::move(*iso));
        } else {
          cells.push_back(csvText(OGR_F_GetFieldAsString(f.get(), k)));
        }
      } else {
        cells.emplace_back();
      }
    }
    for (std::size_t i = 0; i < cells.size(); ++i) out += (i ? "," : "") + cells[i];
    out.push_back('\n');
    ++row;
  }
  HeldField::requireSameCount(l, row);
  try {
    toolkit::writeFileAtomically(file, out);
  } catch (const fs::filesystem_error& e) {
    writeFailed(destination, e);
  }
  if (auto srs = sourceSRS(l, src.layer)) writePRJ(srs.get(), file, destination);
}

// A copy no larger than its source needs: the source's lossless compression
// (any other, or none, becomes DEFLATE, so every value is kept), its
// predictor, its tiles (256 × 256 for a source in strips or of another
// format, or strips where a side is shorter than such a tile, which would be
// mostly padding), and the overviews of a cloud-optimised file.
std::vector<std::string> rasterCopyOptions(GDALDatasetH src) {
  std::string compression = "DEFLATE";
  std::vector<std::string> options;
  if (const char* c = GDALGetMetadataItem(src, "COMPRESSION", "IMAGE_STRUCTURE")) {
    static const std::set<std::string> lossless{"DEFLATE", "LZW", "ZSTD", "LZMA", "PACKBITS"};
    if (lossless.count(c)) {
      compression = c;
      if (const char* p = GDALGetMetadataItem(src, "PREDICTOR", "IMAGE_STRUCTURE")) options.push_back(std::string("PREDICTOR=") + p);
    }
  }
  options.push_back("COMPRESS=" + compression);
  int bx = 0, by = 0;
  GDALRasterBandH band = GDALGetRasterCount(src) > 0 ? GDALGetRasterBand(src, 1) : nullptr;
  if (band) GDALGetBlockSize(band, &bx, &by);
  const bool tiled = band && bx > 0 && by > 0 && bx < GDALGetRasterXSize(src) && bx % 16 == 0 && by % 16 == 0;
  if (tiled || (GDALGetRasterXSize(src) >= 256 && GDALGetRasterYSize(src) >= 256)) {
    options.push_back("TILED=YES");
    options.push_back("BLOCKXSIZE=" + std::to_string(tiled ? bx : 256));
    options.push_back("BLOCKYSIZE=" + std::to_string(tiled ? by : 256));
  }
  if (band && GDALGetOverviewCount(band) > 0) options.push_back("COPY_SRC_OVERVIEWS=YES");
  options.push_back("BIGTIFF=IF_SAFER");
  return options;
}

void exportRaster(const Layer& l, const fs::path& file, const fs::path& destination) {
  GDALEnv::setUp();
  CPLErrorReset();
  const SourceText::ReadDataset src = SourceText::openEvenRefused(l.source(), GDAL_OF_RASTER);
  if (!src) throw DataError::cannotOpen(l.source().filename().string());
  GDALDriverH driver = GDALGetDriverByName("GTiff");
  const CStringList options(rasterCopyOptions(src.get()));
  DatasetHandle copy(driver ? GDALCreateCopy(driver, file.c_str(), src.get(), FALSE, options.list(), nullptr, nullptr)
                            : nullptr);
  if (!copy) writeFailed(file, destination);
  closeWritten(copy, file, destination);
}

// The export's private folder beside the destination (one file system, so
// every move is one rename), removed with everything in it.
struct ExportFolder {
  fs::path path;
  explicit ExportFolder(const fs::path& destination) {
    std::string pattern = (destination.parent_path() / ".kestrow-export-XXXXXX").string();
    if (::mkdtemp(pattern.data())) {
      path = pattern;
    } else {
      error = errno;
    }
  }
  int error = 0;
  ~ExportFolder() {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

}  // namespace

std::string_view ResultWriter::rawValue(Format f) {
  switch (f) {
    case Format::geopackage: return "geopackage";
    case Format::shapefile: return "shapefile";
    case Format::geojson: return "geojson";
    case Format::csv: return "csv";
    case Format::geotiff: return "geotiff";
  }
  return {};
}

std::optional<Format> ResultWriter::formatFromRawValue(std::string_view text) {
  for (auto f : {Format::geopackage, Format::shapefile, Format::geojson, Format::csv, Format::geotiff}) {
    if (rawValue(f) == text) return f;
  }
  return std::nullopt;
}

std::string ResultWriter::fileExtension(Format f) {
  switch (f) {
    case Format::geopackage: return "gpkg";
    case Format::shapefile: return "shp";
    case Format::geojson: return "geojson";
    case Format::csv: return "csv";
    case Format::geotiff: return "tif";
  }
  return {};
}

LocalizedText ResultWriter::title(Format f) {
  switch (f) {
    case Format::geopackage: return LocalizedText::same("GeoPackage");
    case Format::shapefile: return LocalizedText::same("Shapefile");
    case Format::geojson: return LocalizedText::same("GeoJSON");
    case Format::csv: return LocalizedText::same("CSV");
    case Format::geotiff: return LocalizedText::same("GeoTIFF");
  }
  return {};
}

std::vector<Format> ResultWriter::exportFormats(const Layer& layer) {
  if (layer.isRaster()) return {Format::geotiff};
  return {Format::geopackage, Format::shapefile, Format::geojson, Format::csv};
}

Format ResultWriter::defaultExportFormat(const Layer& layer) {
  if (layer.isRaster()) return Format::geotiff;
  if (layer.derived) return Format::geopackage;
  if (layer.driver() == "ESRI Shapefile") return Format::shapefile;
  if (layer.driver() == "CSV") return Format::csv;
  if (layer.driver() == "GeoJSON") return Format::geojson;
  return Format::geopackage;
}

namespace {

std::string firstThree(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size() && i < 3; ++i) out += (i ? ", " : "") + toolkit::echoed(names[i]);
  return out + (names.size() > 3 ? ", \xE2\x80\xA6" : "");
}

// A DBF, and GDAL's CSV writer, write a NULL text as an empty one: the text
// fields holding both lose the difference between them.
std::optional<LocalizedText> emptyTextNote(const VectorData& v, std::string_view format) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < v.fields().size(); ++i) {
    if (v.numeric()[i]) continue;
    bool empty = false, null = false;
    for (std::size_t r = 0; r < v.attributes().size() && !(empty && null); ++r) {
      if (v.isNull(r, i)) {
        null = true;
      } else if (v.attributes()[r][i].empty()) {
        empty = true;
      }
    }
    if (empty && null) names.push_back(v.fields()[i].name);
  }
  if (names.empty()) return std::nullopt;
  return L("datakit.resultwriterlayerexport.empty_texts_and_missing_values.7d21c4",
           {{"aFormat", toolkit::withIndefiniteArticle(std::string(format))}, {"names", firstThree(names)}});
}

}  // namespace

std::vector<LocalizedText> ResultWriter::exportNotes(const Layer& layer, Format format) {
  std::vector<LocalizedText> notes;
  auto v = layer.vector();
  if (!v || format == Format::geopackage || format == Format::geotiff) return notes;
  if (format == Format::csv || format == Format::shapefile) {
    if (auto note = emptyTextNote(*v, format == Format::csv ? "CSV" : "Shapefile")) notes.push_back(std::move(*note));
  }
  // A CSV names no coordinate system, and a GeoJSON one read as RFC 7946
  // takes longitude and latitude: the system written is said.
  const std::optional<CRS> crs = layer.crs();
  if (format == Format::csv) {
    if (v->kind() == GeometryKind::line || v->kind() == GeometryKind::polygon) {
      notes.push_back(L("datakit.resultwriterlayerexport.in_a_csv_this_layer.b29ebb"));
    }
    if (crs && v->kind() != GeometryKind::none) {
      notes.push_back(L("datakit.resultwriterlayerexport.coordinates_in_a_csv_are.4f1c2e", {{"crs", crs->label()}}));
    }
    return notes;
  }
  if (format == Format::geojson) {
    if (crs && !crs->epsg) notes.push_back(L("datakit.resultwriterlayerexport.geojson_cannot_name_this_coordinate.b8b26b"));
    if (crs && crs->epsg != 4326) {
      notes.push_back(L("datakit.resultwriterlayerexport.coordinates_in_geojson_keep_the.8a03d7", {{"crs", crs->label()}}));
    }
    return notes;
  }
  std::vector<std::string> longNames, longTexts;
  for (std::size_t i = 0; i < v->fields().size(); ++i) {
    if (v->fields()[i].name.size() > 10) longNames.push_back(v->fields()[i].name);
    if (v->numeric()[i]) continue;
    for (const auto& row : v->attributes()) {
      if (row[i].size() > 254) {
        longTexts.push_back(v->fields()[i].name);
        break;
      }
    }
  }
  if (!longNames.empty()) {
    notes.push_back(longNames.size() == 1
                        ? L("datakit.resultwriterlayerexport.a_shapefile_s_field_name.3c71e2",
                            {{"shapefileNameLimit", "10"}, {"names", firstThree(longNames)}})
                        : L("datakit.resultwriterlayerexport.a_shapefile_s_field_names.f5b64b",
                            {{"shapefileNameLimit", "10"},
                             {"count", std::to_string(longNames.size())},
                             {"names", firstThree(longNames)}}));
  }
  if (!longTexts.empty()) {
    notes.push_back(L("datakit.resultwriterlayerexport.a_shapefile_s_text_holds.58a3fa",
                      {{"shapefileTextLimit", "254"}, {"names", firstThree(longTexts)}}));
  }
  return notes;
}

std::pair<int, int> ResultWriter::decimalPlaces(double x) {
  if (x == 0) return {1, 1};
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  std::string text = lower(std::string(buf, r.ptr));
  int exponent = 0;
  if (auto e = text.find('e'); e != std::string::npos) {
    std::string_view ex(text.c_str() + e + 1);
    if (!ex.empty() && ex.front() == '+') ex.remove_prefix(1);
    std::from_chars(ex.data(), ex.data() + ex.size(), exponent);
    text.resize(e);
  }
  int intDigits = static_cast<int>(text.size()), fraction = 0;
  if (auto dot = text.find('.'); dot != std::string::npos) {
    intDigits = static_cast<int>(dot);
    const std::string after = text.substr(dot + 1);
    fraction = after == "0" ? 0 : static_cast<int>(after.size());
  }
  return {std::max(1, intDigits + exponent), std::max(0, fraction - exponent)};
}

std::pair<int, int> ResultWriter::dbfRealWidth(const std::vector<double>& values, const std::string& field) {
  int whole = 1, decimals = 1, sign = 0;
  for (double v : values) {
    if (!std::isfinite(v)) continue;
    if (v < 0) sign = 1;
    auto [w, d] = decimalPlaces(std::fabs(v));
    whole = std::max(whole, w);
    decimals = std::max(decimals, d);
  }
  const int width = whole + sign + 1 + decimals;
  if (width >= 256) throw DataError(L("datakit.resultwriterlayerexport.a_shapefile_cannot_hold_the.e4baa0", {{"field", field}}));
  return {width, decimals};
}

std::string ResultWriter::bytePrefix(const std::string& text, std::size_t maxBytes) {
  std::string out;
  for (auto cluster : toolkit::graphemeClusters(text)) {
    if (out.size() + cluster.size() > maxBytes) break;
    out.append(cluster);
  }
  return out;
}

namespace {

// The layers of the GeoPackage at `file` when it holds more than one: such
// a file is more than the one layer the user sees replaced, and replacing it
// would lose them all. None for a file that is no GeoPackage GDAL reads.
std::vector<std::string> otherGeoPackageLayers(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return {};
  CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
  const DatasetHandle ds = GDALEnv::open(file.string(), GDAL_OF_VECTOR | GDAL_OF_READONLY);
  CPLErrorReset();
  if (!ds || std::string_view(GDALGetDriverShortName(GDALGetDatasetDriver(ds.get()))) != "GPKG") return {};
  std::vector<std::string> names;
  for (int i = 0; i < GDALDatasetGetLayerCount(ds.get()); ++i) {
    names.emplace_back(OGR_L_GetName(GDALDatasetGetLayer(ds.get(), i)));
  }
  return names.size() > 1 ? names : std::vector<std::string>{};
}

// The format another export writes under `extension`, when it is not `format`.
std::optional<ResultWriter::LayerFormat> otherFormatOf(const std::string& extension, ResultWriter::LayerFormat format) {
  for (const auto f : {ResultWriter::LayerFormat::geopackage, ResultWriter::LayerFormat::shapefile,
                       ResultWriter::LayerFormat::geojson, ResultWriter::LayerFormat::csv,
                       ResultWriter::LayerFormat::geotiff}) {
    if (f != format && extension == "." + ResultWriter::fileExtension(f)) return f;
  }
  return std::nullopt;
}

}  // namespace

std::vector<ResultWriter::Renamed> ResultWriter::exportLayer(const Layer& layer, Format format, const fs::path& destination,
                                                             std::vector<Nulled>* nulled) {
  const auto formats = exportFormats(layer);
  if (std::find(formats.begin(), formats.end(), format) == formats.end()) {
    throw DataError(L("datakit.resultwriterlayerexport.cannot_hold_this_layer.4e3b08", {{"title", title(format)}}));
  }
  // Without its extension GDAL's shapefile driver makes a folder of the name.
  fs::path dest = toolkit::standardizedFile(destination);
  const std::string extension = "." + fileExtension(format);
  // A name whose extension is another format's would be written as
  // "a.csv.gpkg", a file the user did not name and will not find.
  if (const auto other = otherFormatOf(lower(dest.extension().string()), format); other && !dest.stem().empty()) {
    throw DataError(L("datakit.resultwriterlayerexport.names_another_format.3d8e51",
                      {{"file", toolkit::echoedPath(dest.filename().string())},
                       {"named", title(*other)},
                       {"aNamed", toolkit::withIndefiniteArticle(title(*other).text())},
                       {"aTitle", toolkit::withIndefiniteArticle(title(format).text())},
                       {"ext", extension}}));
  }
  dest = toolkit::SavePath::extended(dest.string(), extension);
  if (format == Format::geopackage) {
    if (const std::vector<std::string> others = otherGeoPackageLayers(dest); !others.empty()) {
      std::vector<std::string> quoted;
      for (const std::string& n : others) quoted.push_back("\u201c" + toolkit::echoed(n) + "\u201d");
      throw DataError(L("datakit.resultwriterlayerexport.holds_other_layers.9a4f06",
                        {{"file", toolkit::echoedPath(dest.filename().string())},
                         {"count", std::to_string(others.size())},
                         {"layers", firstThree(quoted)}}));
    }
  }
  const fs::path source = toolkit::standardizedFile(layer.source());
  if (dest == source) throw DataError(L("datakit.resultwriterlayerexport.this_is_the_layer_s.4c79e1"));
  // Shapes and rasters are copied from the layer's files: an export writes
  // the bytes the layer shows, or nothing.
  const std::optional<SourceIdentity> read = SourceIdentity::requireUnchanged(layer);
  ExportFolder folder(dest);
  if (folder.path.empty()) {
    throw DataError(toolkit::FileFailure::text(toolkit::FileUse::write, dest.filename().string(), folder.error,
                                                 dest.parent_path()));
  }
  const fs::path fresh = folder.path / "new";
  const fs::path aside = folder.path / "old";
  std::error_code ec;
  fs::create_directory(fresh, ec);
  fs::create_directory(aside, ec);
  // GDAL's drivers read a file name their own way (the shapefile driver
  // takes a backslash for a folder's end on every system): the files are
  // written under a plain name and take the user's as they move into place.
  const std::string plain = "export";
  const fs::path file = fresh / (plain + dest.extension().string());
  const auto placed = [&](const fs::path& written) {
    const std::string name = written.filename().string();
    return dest.parent_path() / (dest.stem().string() + name.substr(std::min(plain.size(), name.size())));
  };
  std::vector<Renamed> renamed;
  switch (format) {
    case Format::geopackage:
    case Format::shapefile:
    case Format::geojson: renamed = exportVector(layer, format, file, dest, nulled); break;
    case Format::csv: exportCSV(layer, file, dest); break;
    case Format::geotiff: exportRaster(layer, file, dest); break;
  }

  SourceIdentity::requireHeldTo(read, layer);

  // Only the files written are replaced, and the members of a shapefile they
  // replace; none may be a file of the layer's own source.
  std::vector<fs::path> replaced;
  for (fs::directory_iterator it(fresh, ec), end; !ec && it != end; it.increment(ec)) {
    replaced.push_back(placed(it->path()));
  }
  if (ec) throw DataError::cannotWrite(dest.filename().string());
  struct stat old {};
  if (format == Format::shapefile && ::lstat(dest.c_str(), &old) == 0) {
    for (const char* member : kShapefileMembers) {
      fs::path p = dest;
      p.replace_extension(member);
      if (std::find(replaced.begin(), replaced.end(), p) == replaced.end()) replaced.push_back(p);
    }
  }
  for (const auto& p : replaced) {
    if (isSourceFile(p, source)) throw DataError(L("datakit.resultwriterlayerexport.this_is_the_layer_s.4c79e1"));
  }
  // The user was asked of the file they named alone: a file written beside it
  // (a CSV's .prj) replaces another only where no other dataset of its name
  // reads it, or where it changes nothing, so that exporting "a.csv" never
  // relabels the shapefile "a.shp".
  for (fs::directory_iterator it(fresh, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path at = placed(it->path());
    struct stat st {};
    if (at == dest || ::lstat(at.c_str(), &st) != 0 || changesNothing(it->path(), at)) continue;
    if (const std::optional<fs::path> other = otherReaderOf(at, replaced)) {
      throw DataError(L("datakit.resultwriterlayerexport.is_also_read_with.6b2f91",
                        {{"sidecar", toolkit::echoedPath(at.filename().string())},
                         {"file", toolkit::echoedPath(dest.filename().string())},
                         {"other", toolkit::echoedPath(other->filename().string())}}));
    }
  }
  // Only files and links are moved aside; anything else at a name stops the export.
  for (const auto& p : replaced) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      throw DataError::cannotWrite(dest.filename().string());
    }
  }

  // Old files aside, new ones in; on a failed rename everything goes back.
  std::vector<std::pair<fs::path, fs::path>> movedAside, movedIn;
  auto undo = [&] {
    for (auto it = movedIn.rbegin(); it != movedIn.rend(); ++it) ::unlink(it->second.c_str());
    for (auto it = movedAside.rbegin(); it != movedAside.rend(); ++it) ::rename(it->second.c_str(), it->first.c_str());
    throw DataError::cannotWrite(dest.filename().string());
  };
  for (const auto& p : replaced) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) continue;
    const fs::path to = aside / p.filename();
    if (renameFile(p.c_str(), to.c_str()) != 0) undo();
    movedAside.emplace_back(p, to);
  }
  for (fs::directory_iterator it(fresh, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path to = placed(it->path());
    if (renameFile(it->path().c_str(), to.c_str()) != 0) undo();
    movedIn.emplace_back(it->path(), to);
  }
  return renamed;
}

}  // namespace kestrow::data
