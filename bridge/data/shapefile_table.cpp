#include "data/shapefile_table.h"

#include <algorithm>
#include <string>

#include "data/data_error.h"
#include "data/dbf_text.h"
#include "data/source_text.h"
#include "toolkit/paths.h"

namespace fs = std::filesystem;

namespace kestrow::data {

using toolkit::L;

namespace {

// A header holds at most 65,535 bytes.
constexpr std::size_t kHeaderBytes = 65536;

}  // namespace

void ShapefileTable::require(const fs::path& file, OGRLayerH layer) {
  std::string ext = file.extension().string();
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (ext != ".shp") return;
  const std::string name = file.filename().string();
  const auto dbf = SourceText::dbfFile(file);
  if (!dbf) {
    throw DataError(L("datakit.datasource.the_shapefile_s_attribute_table.5e0d21",
                      {{"name", name}, {"dbf", file.stem().string() + ".dbf"}}));
  }
  const auto damaged = [&] {
    return DataError(L("datakit.datasource.the_shapefile_s_attribute_table.9b7c40", {{"name", name}}));
  };
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(*dbf, ec);
  const auto head = ec ? std::nullopt : toolkit::readFileHead(*dbf, kHeaderBytes);
  const auto text = head ? DBFText::make(*head) : std::nullopt;
  if (!text) throw damaged();
  // The header ends after its field descriptors and their end mark, or 263
  // bytes later where a database container's path follows them.
  const std::uint64_t described = 32 + 32 * static_cast<std::uint64_t>(text->names().size()) + 1;
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
  if (text->headerLength() > described + 263 || text->fieldsEnd() > text->recordLength() ||
      (!text->names().empty() && OGR_FD_GetFieldCount(defn) == 0)) {
    throw damaged();
  }

  const std::uint64_t complete = (size - text->headerLength()) / text->recordLength();
  const std::uint64_t rows = std::min(complete, text->count());
  const GIntBig shapes = OGR_L_GetFeatureCount(layer, TRUE);
  if (rows != text->count() || (shapes >= 0 && rows != static_cast<std::uint64_t>(shapes))) {
    throw DataError(L("datakit.datasource.the_shapefile_s_attribute_table.c3f8a6",
                      {{"name", name}, {"rows", std::to_string(rows)}, {"shapes", std::to_string(shapes)}}));
  }
}

}  // namespace kestrow::data
