#include "data/shapefile_table.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <cpl_vsi.h>

#include "data/data_error.h"
#include "data/dbf_text.h"
#include "data/gdal_env.h"
#include "data/gdal_handles.h"
#include "data/source_text.h"
#include "toolkit/paths.h"

namespace fs = std::filesystem;

namespace kestrow::data {

using toolkit::L;

namespace {

// A header holds at most 65,535 bytes.
constexpr std::size_t kHeaderBytes = 65536;

// The first four bytes of a shapes file and of its index.
constexpr std::uint32_t kFileCode = 9994;

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return text;
}

bool inArchive(const std::string& path) { return path.starts_with("/vsizip/"); }

std::optional<std::uint64_t> sizeOf(const std::string& path) {
  VSIStatBufL st{};
  if (VSIStatExL(path.c_str(), &st, VSI_STAT_EXISTS_FLAG | VSI_STAT_NATURE_FLAG | VSI_STAT_SIZE_FLAG) != 0 ||
      !VSI_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(st.st_size);
}

// A member of an archive through GDAL's reader; a file on disk through the
// one guarded reader (GDALEnv::refusal vetted the files beside it already).
std::optional<std::string> headOf(const std::string& path, std::size_t limit) {
  if (!inArchive(path)) return toolkit::readFileHead(path, limit);
  VSIFileHandle f(VSIFOpenL(path.c_str(), "rb"));
  if (!f) return std::nullopt;
  std::string bytes(limit, '\0');
  bytes.resize(VSIFReadL(bytes.data(), 1, limit, f.get()));
  return bytes;
}

std::uint32_t bigEndian(const unsigned char* b) {
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

// The file beside `path` of the same name with one of the extensions, the
// first that exists.
std::optional<std::string> besideWith(const std::string& path, std::initializer_list<const char*> extensions) {
  const std::size_t dot = path.rfind('.');
  const std::string stem = dot == std::string::npos || path.find('/', dot) != std::string::npos ? path : path.substr(0, dot);
  for (const char* ext : extensions) {
    if (sizeOf(stem + ext)) return stem + ext;
  }
  return std::nullopt;
}

// Calls `each(offset, words)` with the offset and the content length, in
// 16-bit words, of each of the first `listed` entries of the index `shx`,
// in order; false where they cannot all be read.
template <class Each>
bool eachEntry(const std::string& shx, std::uint64_t listed, Each&& each) {
  VSIFileHandle index(VSIFOpenL(shx.c_str(), "rb"));
  if (!index || VSIFSeekL(index.get(), 100, SEEK_SET) != 0) return false;
  std::vector<unsigned char> chunk(8 * 8192);
  for (std::uint64_t done = 0; done < listed;) {
    const std::uint64_t take = std::min<std::uint64_t>(listed - done, chunk.size() / 8);
    if (VSIFReadL(chunk.data(), 8, take, index.get()) != take) return false;
    for (std::uint64_t i = 0; i < take; ++i) each(bigEndian(chunk.data() + 8 * i), bigEndian(chunk.data() + 8 * i + 4));
    done += take;
  }
  return true;
}

// Eight bytes of a file at any place, read through a window of it so that
// records read in the order they are laid out cost one read per window.
class WindowedReader {
 public:
  explicit WindowedReader(VSILFILE* file) : file_(file), window_(1 << 16) {}
  bool read(std::uint64_t at, std::array<unsigned char, 8>& out) {
    if (at < from_ || at + out.size() > from_ + held_) {
      if (VSIFSeekL(file_, at, SEEK_SET) != 0) return false;
      from_ = at;
      held_ = VSIFReadL(window_.data(), 1, window_.size(), file_);
      if (held_ < out.size()) return false;
    }
    std::copy_n(window_.begin() + static_cast<std::ptrdiff_t>(at - from_), out.size(), out.begin());
    return true;
  }

 private:
  VSILFILE* file_;
  std::vector<unsigned char> window_;
  std::uint64_t from_ = 0, held_ = 0;
};

// The rows of the attribute table `text` (the head of a file of `size`
// bytes) that it holds whole, of those its header counts.
std::uint64_t wholeRows(std::uint64_t size, const DBFText& text) {
  return std::min((size - text.headerLength()) / text.recordLength(), text.count());
}

}  // namespace

std::optional<RecordPlaces> RecordPlaces::of(const std::string& shp) {
  const auto shx = besideWith(shp, {".shx", ".SHX", ".Shx"});
  const auto shapesSize = sizeOf(shp);
  const auto indexSize = shx ? sizeOf(*shx) : std::nullopt;
  if (!shapesSize || !indexSize || *indexSize < 100) return std::nullopt;
  VSIFileHandle shapes(VSIFOpenL(shp.c_str(), "rb"));
  if (!shapes) return std::nullopt;
  WindowedReader headers(shapes.get());
  RecordPlaces places;
  places.listed = (*indexSize - 100) / 8;
  std::uint64_t next = 50;
  const bool read = eachEntry(*shx, places.listed, [&](std::uint64_t offset, std::uint64_t words) {
    places.laidOut = places.laidOut && offset == next;
    next = offset + 4 + words;
    places.end = 2 * next;
    // A record is its 8-byte header, whose content length is the index's,
    // and its content, at least the 4 bytes of its type.
    std::array<unsigned char, 8> header{};
    const bool beyond = 2 * offset + 8 + 2 * words > *shapesSize;
    const bool placed = offset >= 50 && words >= 2 && !beyond && headers.read(2 * offset, header) &&
                        bigEndian(header.data() + 4) == words;
    places.misplaced += !placed;
    places.pastEnd += !placed && beyond && offset >= 50 && words >= 2;
  });
  if (!read) return std::nullopt;
  return places;
}

std::optional<std::string> ShapefileTable::shapesFile(const fs::path& file, OGRLayerH layer) {
  if (lowered(file.extension().string()) == ".shp") return file.string();
  std::string folder;
  if (const auto archive = GDALEnv::archivePath(file)) {
    folder = *archive;
  } else {
    std::error_code ec;
    if (!fs::is_directory(file, ec)) return std::nullopt;
    folder = file.string();
  }
  if (!folder.ends_with('/')) folder += '/';
  const std::string name = OGR_L_GetName(layer);
  if (folder.starts_with("/vsizip/") && !GDALEnv::withinArchive(name + ".shp")) return std::nullopt;
  return besideWith(folder + name + ".shp", {".shp", ".SHP", ".Shp"});
}

std::string ShapefileTable::blamed(const fs::path& file, OGRLayerH layer) {
  if (lowered(file.extension().string()) == ".shp") return file.filename().string();
  const auto shp = shapesFile(file, layer);
  return shp ? fs::path(*shp).filename().string() : file.filename().string();
}

void ShapefileTable::require(const fs::path& file, OGRLayerH layer) {
  const auto shp = shapesFile(file, layer);
  if (!shp) return;
  const bool own = lowered(file.extension().string()) == ".shp";
  const std::string shpName = blamed(file, layer);
  const auto place = own                          ? DataError::ShapefilePlace::alone
                     : GDALEnv::archivePath(file) ? DataError::ShapefilePlace::archive
                                                  : DataError::ShapefilePlace::folder;
  const std::string container = own ? "" : file.filename().string();
  using Kind = MemberFault::Kind;
  const auto said = [&](Kind kind) { return DataError(DataError::shapefileSaid({kind}, shpName, place, container)); };
  // GDAL reads a folder's or an archive's shapefile whose shapes file holds
  // no shapes file's bytes, where it refuses the same file given alone.
  if (shapesDamaged(*shp)) throw said(Kind::shapesDamaged);
  const auto dbf = besideWith(*shp, {".dbf", ".DBF", ".Dbf"});
  if (!dbf) throw said(Kind::tableMissing);
  const std::string name = own ? shpName : fs::path(*dbf).filename().string();
  const auto damaged = [&] { return said(Kind::tableDamaged); };
  const std::optional<std::uint64_t> size = sizeOf(*dbf);
  const auto head = size ? headOf(*dbf, kHeaderBytes) : std::nullopt;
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

  const std::uint64_t rows = wholeRows(*size, *text);
  const GIntBig shapes = OGR_L_GetFeatureCount(layer, TRUE);
  const bool rowsShort = rows != text->count() || (shapes >= 0 && rows != static_cast<std::uint64_t>(shapes));
  // A record its index places where none begins is a shape GDAL cannot
  // read, or reads as another's; the layer is refused before any shape is
  // read.
  const auto places = RecordPlaces::of(*shp);
  const bool misplaced = places && places->misplaced > 0;
  // GDAL counts the shapes by the index: where the count or a place is
  // wrong, the index is asked first, so a sound table is never blamed for
  // another file's index.
  if (rowsShort || misplaced) {
    if (auto index = DataError::shapefileIndexReason(*shp, shpName, "", place, container)) {
      throw DataError(*index);
    }
  }
  if (rowsShort) {
    MemberFault fault{Kind::tableShort};
    fault.rows = rows;
    fault.shapes = static_cast<std::uint64_t>(std::max<GIntBig>(shapes, 0));
    throw DataError(DataError::shapefileSaid(fault, shpName, place, container));
  }
  if (misplaced) {
    throw DataError(L("datakit.datasource.holds_shapes_that_cannot.9a4e17",
                      {{"file", shpName},
                       {"layer", OGR_L_GetName(layer)},
                       {"count", std::to_string(places->misplaced)},
                       {"total", std::to_string(places->listed)}}));
  }
  // A shapefile named on its own had its text decided before it was opened;
  // one of a folder or an archive is decided here, the same way.
  if (!own) {
    const char* given = GDALGetMetadataItem(static_cast<GDALMajorObjectH>(layer), "SOURCE_ENCODING", "SHAPEFILE");
    std::string declared = given ? given : "";
    if (declared.empty()) {
      const auto cpg = besideWith(*shp, {".cpg", ".CPG", ".Cpg"});
      if (const auto named = cpg ? headOf(*cpg, 1 << 20) : std::nullopt) declared = SourceText::declaredBy(*named);
    }
    if (!declared.empty()) {
      if (const auto all = headOf(*dbf, *size)) SourceText::requireDeclared(*all, declared, name);
    }
  }
}

std::optional<ShapefileTable::IndexFault> ShapefileTable::indexFault(const std::string& shp) {
  using Kind = IndexFault::Kind;
  const auto shx = besideWith(shp, {".shx", ".SHX", ".Shx"});
  if (!shx) return IndexFault{Kind::missing};
  const auto shapesSize = sizeOf(shp);
  const auto indexSize = sizeOf(*shx);
  const auto shapesHead = shapesSize ? headOf(shp, 100) : std::nullopt;
  // A shapes file without its own header is what is at fault.
  if (!indexSize || !shapesHead || shapesHead->size() < 100) return std::nullopt;
  const auto* shapesHeader = reinterpret_cast<const unsigned char*>(shapesHead->data());
  if (bigEndian(shapesHeader) != kFileCode) return std::nullopt;
  const auto indexHead = headOf(*shx, 100);
  if (!indexHead) return std::nullopt;
  // Bytes that do not begin as an index does are no index at all; the
  // start of one, an index cut short.
  const std::string_view code("\0\0\x27\x0A", 4);
  if (!code.starts_with(std::string_view(*indexHead).substr(0, 4))) return IndexFault{Kind::damaged};
  if (indexHead->size() < 100) return IndexFault{Kind::cutShort};
  const auto* indexHeader = reinterpret_cast<const unsigned char*>(indexHead->data());
  // The header gives the file's length in 16-bit words: an index shorter
  // than it says, or ending within an entry, lost its end.
  if (2 * std::uint64_t{bigEndian(indexHeader + 24)} > *indexSize || (*indexSize - 100) % 8 != 0) {
    return IndexFault{Kind::cutShort};
  }
  const auto places = RecordPlaces::of(shp);
  if (!places) return std::nullopt;
  const std::uint64_t declaredShapes = 2 * std::uint64_t{bigEndian(shapesHeader + 24)};
  const bool shapesCut = declaredShapes > *shapesSize;
  // The kind of shapes and their extent are written alike at the head of
  // both files: an index laid out as a writer lays one out with a head of
  // its own is another shapefile's.
  if (places->laidOut && !std::equal(indexHeader + 28, indexHeader + 100, shapesHeader + 28)) {
    return IndexFault{Kind::ofOtherShapes};
  }
  if (places->misplaced > 0) {
    // Records past the end of a shapes file cut short are its own loss;
    // one whole that the index lists more shapes beyond holds other shapes.
    if (places->laidOut && places->misplaced == places->pastEnd) {
      if (shapesCut) return std::nullopt;
      return IndexFault{Kind::ofOtherShapes};
    }
    return IndexFault{Kind::misplaced, places->misplaced, places->listed};
  }
  // Every shape placed, but the shapes go on past the last one it lists.
  if (places->laidOut && places->end != declaredShapes && !shapesCut) return IndexFault{Kind::ofOtherShapes};
  return std::nullopt;
}

bool ShapefileTable::shapesDamaged(const std::string& shp) {
  const auto size = sizeOf(shp);
  const auto head = size ? headOf(shp, 100) : std::nullopt;
  if (!head || head->size() < 100) return true;
  const auto* header = reinterpret_cast<const unsigned char*>(head->data());
  return bigEndian(header) != kFileCode || 2 * std::uint64_t{bigEndian(header + 24)} > *size;
}

std::optional<ShapefileTable::MemberFault> ShapefileTable::memberFault(const std::string& shp) {
  using Kind = MemberFault::Kind;
  const auto shx = besideWith(shp, {".shx", ".SHX", ".Shx"});
  const auto dbf = besideWith(shp, {".dbf", ".DBF", ".Dbf"});
  // GDAL stops at the first file it misses and names nothing else, so a
  // user who put one back would be refused again for the other.
  if (!shx && !dbf) return MemberFault{Kind::indexAndTableMissing};
  if (shapesDamaged(shp)) return MemberFault{Kind::shapesDamaged};
  if (const auto index = indexFault(shp)) return MemberFault{Kind::index, *index};
  if (!dbf) return MemberFault{Kind::tableMissing};
  const auto size = sizeOf(*dbf);
  const auto head = size ? headOf(*dbf, kHeaderBytes) : std::nullopt;
  const auto text = head ? DBFText::make(*head) : std::nullopt;
  if (!text) return MemberFault{Kind::tableDamaged};
  // The index is sound here: it lists every shape.
  const auto indexSize = shx ? sizeOf(*shx) : std::nullopt;
  const std::uint64_t rows = wholeRows(*size, *text);
  const std::uint64_t shapes = indexSize && *indexSize >= 100 ? (*indexSize - 100) / 8 : rows;
  if (rows != text->count() || rows != shapes) {
    MemberFault fault{Kind::tableShort};
    fault.rows = rows;
    fault.shapes = shapes;
    return fault;
  }
  return std::nullopt;
}

std::size_t ShapefileTable::recordsWithShapes(const std::string& shp, const std::vector<std::int64_t>& fids) {
  if (fids.empty()) return 0;
  const auto shx = besideWith(shp, {".shx", ".SHX", ".Shx"});
  VSIFileHandle index(shx ? VSIFOpenL(shx->c_str(), "rb") : nullptr);
  VSIFileHandle shapes(VSIFOpenL(shp.c_str(), "rb"));
  // Without its index GDAL reads no record at all; nothing is held back.
  if (!index || !shapes) return 0;
  std::size_t held = 0;
  for (const std::int64_t fid : fids) {
    // The index entry: the record's offset and length in 16-bit words.
    std::array<unsigned char, 8> entry{};
    if (fid < 0 || VSIFSeekL(index.get(), 100 + 8 * static_cast<vsi_l_offset>(fid), SEEK_SET) != 0 ||
        VSIFReadL(entry.data(), 1, entry.size(), index.get()) != entry.size()) {
      ++held;
      continue;
    }
    const std::uint32_t offset = bigEndian(entry.data());
    const std::uint32_t words = bigEndian(entry.data() + 4);
    // Only a record that says it is a null shape (type 0) holds none; an
    // index entry of no place, or a record too short to say, is a lost shape.
    std::array<unsigned char, 4> type{};
    const bool null = offset >= 50 && words >= 2 &&
                      VSIFSeekL(shapes.get(), 2 * static_cast<vsi_l_offset>(offset) + 8, SEEK_SET) == 0 &&
                      VSIFReadL(type.data(), 1, type.size(), shapes.get()) == type.size() &&
                      type == std::array<unsigned char, 4>{};
    if (!null) ++held;
  }
  return held;
}

}  // namespace kestrow::data
