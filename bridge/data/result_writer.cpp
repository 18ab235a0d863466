#include "data/result_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <set>

#include <cpl_error.h>
#include <stdlib.h>

#include "toolkit/atomic_file.h"
#include "toolkit/num.h"
#include "data/data_error.h"
#include "data/exported_number.h"
#include "data/gdal_env.h"
#include "data/gpkg_writer.h"
#include "data/held_field.h"
#include "data/source_text.h"
#include "data/sqlite_budget.h"
#include "workerclient/bridge_table.h"
#include "workerclient/rna.h"

namespace fs = std::filesystem;

namespace kestrow::data {

using workerclient::BridgeColumn;
using workerclient::BridgeTable;

namespace {

constexpr std::int32_t kNAInteger = std::numeric_limits<std::int32_t>::min();

void quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

// The shortest text that reads back as the value, as every export writes
// it: a run's table reads back as the same doubles (the later steps of a
// toolset compute from them), and a value typed as 0.3 reads 0.3, never
// 0.29999999999999999.
void number(std::string& out, double v) { out += exportedNumber(v); }

bool isNA(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return std::isnan(v) && (bits & 0xFFFFFFFFu) == 1954;
}

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

}  // namespace

void ResultWriter::writeCSV(const BridgeTable& table, const fs::path& path) {
  std::string out;
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    if (c) out.push_back(',');
    quoted(out, table.columns[c].name);
  }
  out.push_back('\n');
  std::vector<std::optional<std::vector<std::optional<std::string>>>> labels;
  for (const auto& column : table.columns) labels.push_back(column.categoryValues());
  for (std::int64_t r = 0; r < table.rowCount; ++r) {
    const auto row = static_cast<std::size_t>(r);
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
      if (c) out.push_back(',');
      const auto& data = table.columns[c].data;
      if (const auto* d = std::get_if<BridgeColumn::Doubles>(&data)) {
        const double v = d->values.at(row);
        if (isNA(v)) {
          out += "NA";
        } else if (std::isnan(v)) {
          out += "NaN";
        } else {
          number(out, v);
        }
      } else if (const auto* i = std::get_if<BridgeColumn::Ints>(&data)) {
        const std::int32_t v = i->values.at(row);
        out += v == kNAInteger ? "NA" : std::to_string(v);
      } else if (const auto* l = std::get_if<BridgeColumn::Logical>(&data)) {
        const std::int32_t v = l->values.at(row);
        out += v == kNAInteger ? "NA" : (v == 0 ? "FALSE" : "TRUE");
      } else if (std::holds_alternative<BridgeColumn::Categorical>(data)) {
        const auto& label = labels[c]->at(row);
        if (label) {
          quoted(out, *label);
        } else {
          out += "NA";
        }
      } else {
        const auto& s = std::get<BridgeColumn::Strings>(data).values.at(row);
        if (s) {
          quoted(out, *s);
        } else {
          out += "NA";
        }
      }
    }
    out.push_back('\n');
  }
  toolkit::writeFileAtomically(path, out);
}

void ResultWriter::writeCSV(const VectorData& data, const std::vector<std::size_t>& rows, const fs::path& path) {
  std::string out;
  for (std::size_t f = 0; f < data.fields().size(); ++f) {
    if (f) out.push_back(',');
    quoted(out, data.fields()[f].name);
  }
  out.push_back('\n');
  for (std::size_t r : rows) {
    for (std::size_t f = 0; f < data.fields().size(); ++f) {
      if (f) out.push_back(',');
      // The layer's own record of a missing value: an empty text is a
      // text, written quoted, and NULL alone is R's NA.
      if (data.isNull(r, f)) {
        out += "NA";
      } else if (const auto& numbers = data.numeric()[f]) {
        // As the file wrote it, where it wrote the shortest text that reads
        // back as the value: "50.58068", never its binary tail.
        out += exportedNumber((*numbers).at(r));
      } else {
        quoted(out, data.attributes().at(r)[f]);
      }
    }
    out.push_back('\n');
  }
  toolkit::writeFileAtomically(path, out);
}

namespace {

// GDAL 3.6's GPKG driver empties a file that exists at the path it creates,
// so the new GeoPackage is made in a private folder beside the output and
// moved into place only once it is whole and closed.
class PrivateOutput {
 public:
  explicit PrivateOutput(const fs::path& target) : target_(target) {
    std::string pattern = ((target.parent_path().empty() ? fs::path(".") : target.parent_path()) /
                           ".kestrow-write-XXXXXX")
                              .string();
    if (::mkdtemp(pattern.data())) folder_ = pattern;
  }
  ~PrivateOutput() {
    if (folder_.empty()) return;
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  bool ok() const { return !folder_.empty(); }
  fs::path file() const { return folder_ / target_.filename(); }
  bool commit() {
    std::error_code ec;
    fs::rename(file(), target_, ec);
    return !ec;
  }

 private:
  fs::path target_;
  fs::path folder_;
};

using FieldDefinition = std::unique_ptr<std::remove_pointer_t<OGRFieldDefnH>, detail::HandleRelease<OGR_Fld_Destroy>>;

struct UniqueNames {
  std::set<std::string> used;
  std::string take(const std::string& wanted) {
    std::string name = wanted;
    for (int k = 2; used.count(lower(name)); ++k) name = wanted + "_" + std::to_string(k);
    used.insert(lower(name));
    return name;
  }
};

}  // namespace

std::vector<ResultWriter::Renamed> ResultWriter::writeDerived(const Layer& from, const BridgeTable& adding,
                                                              const fs::path& to, const std::string& layerName) {
  GDALEnv::setUp();
  CPLErrorReset();
  const std::string sourceName = from.source().filename().string();
  const std::string outputName = to.filename().string();
  auto source = SourceText::openVector(from.source(), from.openOptions);
  if (!source) throw DataError::cannotOpen(sourceName);
  OGRLayerH src = SourceText::layerOf(source.get(), from.sublayer(), sourceName);
  if (!src) throw DataError::cannotOpen(sourceName);

  PrivateOutput output(to);
  if (!output.ok()) throw DataError::cannotWrite(outputName);

  SpatialReferenceHandle srs;
  if (OGRSpatialReferenceH own = OGR_L_GetSpatialRef(src)) {
    srs.reset(OSRClone(own));
  } else {
    std::optional<CRS> crs = from.crs();
    if (!crs && from.assignedCRS()) crs = CRS::fromUserInput(*from.assignedCRS());
    if (crs) {
      srs.reset(OSRNewSpatialReference(crs->wkt.c_str()));
      if (srs) OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
    }
  }
  const OGRwkbGeometryType geometryType = OGR_L_GetGeomType(src);
  GPKGWriter writer(output.file(), layerName, srs.get(), geometryType);

  UniqueNames names;
  names.used = geometryType == wkbNone ? std::set<std::string>{"fid"} : std::set<std::string>{"fid", "geom"};
  std::vector<std::string> resultNames;
  for (const auto& column : adding.columns) resultNames.push_back(names.take(column.name));

  std::vector<Renamed> renamed;
  struct Copied {
    int source;
    int output;
    OGRFieldType type;
    // The layer's field whose values are written instead of the source's.
    std::optional<std::size_t> index;
    HeldField held;
  };
  std::vector<Copied> copied;
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn(src);
  const auto vector = from.vector();
  const bool sameRows = vector && static_cast<std::int64_t>(vector->features().size()) == adding.rowCount;
  for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i) {
    OGRFieldDefnH fd = OGR_FD_GetFieldDefn(defn, i);
    const std::string name = OGR_Fld_GetNameRef(fd);
    bool replaced = false;
    for (const auto& column : adding.columns) replaced = replaced || column.name == name;
    if (replaced) continue;
    const std::string outName = names.take(name);
    if (outName != name) renamed.push_back(Renamed{name, outName});
    const OGRFieldType type = OGR_Fld_GetType(fd);
    std::optional<std::size_t> k;
    if (sameRows) {
      if (static_cast<std::size_t>(i) < vector->fields().size() && vector->fields()[static_cast<std::size_t>(i)].name == name) {
        k = static_cast<std::size_t>(i);
      } else {
        k = vector->fieldIndex(name);
      }
    }
    // The input layer's own type: GDAL's reading of a CSV again may differ from it.
    HeldField held = HeldField::of(k ? vector.get() : nullptr, k.value_or(0), fd);
    if (held.from == HeldField::From::source) k.reset();
    if (k) {
      FieldDefinition own(OGR_Fld_Create(outName.c_str(), held.type));
      OGR_Fld_SetSubType(own.get(), held.subtype);
      writer.addField(own.get(), outName);
    } else {
      writer.addField(fd, outName);
    }
    copied.push_back(Copied{i, static_cast<int>(copied.size()), type, k, held});
  }
  std::vector<std::optional<std::vector<std::optional<std::string>>>> labels;
  for (std::size_t j = 0; j < adding.columns.size(); ++j) {
    const auto& column = adding.columns[j];
    const OGRFieldType type = std::visit(
        [](const auto& d) -> OGRFieldType {
          using T = std::decay_t<decltype(d)>;
          if constexpr (std::is_same_v<T, BridgeColumn::Doubles>) return OFTReal;
          if constexpr (std::is_same_v<T, BridgeColumn::Ints> || std::is_same_v<T, BridgeColumn::Logical>) return OFTInteger;
          return OFTString;
        },
        column.data);
    writer.addField(resultNames[j], type);
    labels.push_back(column.categoryValues());
  }

  OGR_L_ResetReading(src);
  std::int64_t row = 0;
  bool sourceLeft = false;
  OGRFeatureDefnH outDefn = OGR_L_GetLayerDefn(writer.layer());
  const int base = static_cast<int>(copied.size());
  while (FeatureHandle f{OGR_L_GetNextFeature(src)}) {
    if (row >= adding.rowCount) {
      sourceLeft = true;
      break;
    }
    const auto r = static_cast<std::size_t>(row);
    FeatureHandle nf(OGR_F_Create(outDefn));
    if (OGRGeometryH g = OGR_F_GetGeometryRef(f.get())) OGR_F_SetGeometry(nf.get(), g);
    for (const auto& c : copied) {
      if (c.index) {
        c.held.set(nf.get(), c.output, *vector, r, *c.index);
        continue;
      }
      if (!OGR_F_IsFieldSetAndNotNull(f.get(), c.source)) continue;
      if (c.type == OFTInteger || c.type == OFTInteger64) {
        OGR_F_SetFieldInteger64(nf.get(), c.output, OGR_F_GetFieldAsInteger64(f.get(), c.source));
      } else if (c.type == OFTReal) {
        OGR_F_SetFieldDouble(nf.get(), c.output, OGR_F_GetFieldAsDouble(f.get(), c.source));
      } else {
        OGR_F_SetFieldString(nf.get(), c.output, OGR_F_GetFieldAsString(f.get(), c.source));
      }
    }
    for (std::size_t j = 0; j < adding.columns.size(); ++j) {
      const int at = base + static_cast<int>(j);
      const auto& data = adding.columns[j].data;
      if (const auto* d = std::get_if<BridgeColumn::Doubles>(&data)) {
        const double v = d->values.at(r);
        if (std::isnan(v)) {
          OGR_F_SetFieldNull(nf.get(), at);
        } else {
          OGR_F_SetFieldDouble(nf.get(), at, v);
        }
      } else if (const auto* i = std::get_if<BridgeColumn::Ints>(&data)) {
        if (i->values.at(r) == kNAInteger) {
          OGR_F_SetFieldNull(nf.get(), at);
        } else {
          OGR_F_SetFieldInteger(nf.get(), at, i->values[r]);
        }
      } else if (const auto* l = std::get_if<BridgeColumn::Logical>(&data)) {
        if (l->values.at(r) == kNAInteger) {
          OGR_F_SetFieldNull(nf.get(), at);
        } else {
          OGR_F_SetFieldInteger(nf.get(), at, l->values[r]);
        }
      } else if (labels[j]) {
        const auto& label = labels[j]->at(r);
        if (label) {
          OGR_F_SetFieldString(nf.get(), at, label->c_str());
        } else {
          OGR_F_SetFieldNull(nf.get(), at);
        }
      } else {
        const auto& s = std::get<BridgeColumn::Strings>(data).values.at(r);
        if (s) {
          OGR_F_SetFieldString(nf.get(), at, s->c_str());
        } else {
          OGR_F_SetFieldNull(nf.get(), at);
        }
      }
    }
    writer.write(nf.get());
    ++row;
  }
  // A reading SQLite ended early (past its budget, or stopped) is no end of
  // the layer: it is refused as such, not as a count of rows that differs.
  SQLiteBudget::require(source.get(), sourceName, OGR_L_GetName(src));
  if (sourceLeft) throw DataError(toolkit::L("datakit.resultwriter.the_result_has_fewer_rows.be5cc5"));
  if (row != adding.rowCount) {
    throw DataError(toolkit::L("datakit.resultwriter.the_result_has_rows_for.ed55f5",
                               {{"rowCount", std::to_string(adding.rowCount)}, {"row", std::to_string(row)}}));
  }
  writer.finish();
  if (!output.commit()) throw DataError::cannotWrite(outputName);
  return renamed;
}

}  // namespace kestrow::data
