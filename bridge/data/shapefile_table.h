#pragma once
// A shapefile's attribute table and records checked beside GDAL's reading of
// it: GDAL reads a shapefile whose .dbf is missing or damaged as shapes
// without columns, or with fewer rows than shapes, and a record whose shape
// it cannot make (no parts, no place in the index) as a row without a shape,
// and says nothing.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data/gdal_handles.h"

namespace kestrow::data {

// Where the index (.shx) of a shapefile places its records, each entry held
// against the record's own 8-byte header in the shapes file. GDAL reads a
// record wherever the index places it without asking whether one begins
// there, so a wrong place reads as a row without a shape, or with another
// row's, and nothing is said; only the record's header shows it, so every
// header is read when the shapefile is opened, before any row is shown, and
// this is the one judgement of a place both the open and the index's fault
// rest on.
struct RecordPlaces {
  // The entries the index holds.
  std::uint64_t listed = 0;
  // Of them, those placing a record where none begins with the entry's
  // length (or in no content at all, or past the end of the shapes file).
  std::uint64_t misplaced = 0;
  // Of the misplaced, those placed past the end of the shapes file.
  std::uint64_t pastEnd = 0;
  // Whether each record begins where the one before it ends, as a writer
  // lays them out.
  bool laidOut = true;
  // Where the last record listed ends, in bytes.
  std::uint64_t end = 100;
  // The places of the index beside `shp`; nothing where the index or the
  // shapes file cannot be read, or the index has no header.
  static std::optional<RecordPlaces> of(const std::string& shp);
};

struct ShapefileTable {
  // The ".shp" that `layer` of the source `file` reads, however the file was
  // given: the ".shp" itself, a folder of shapefiles, or a zip archive of
  // them. Nothing for a layer that is no shapefile's.
  static std::optional<std::string> shapesFile(const std::filesystem::path& file, OGRLayerH layer);
  // The file a message about `layer` names: a shapefile of a folder or an
  // archive by its own ".shp", the one that is bad beside others that are
  // sound; any other layer by the file given.
  static std::string blamed(const std::filesystem::path& file, OGRLayerH layer);
  // Throws DataError naming the file when `layer`, GDAL's reading of a
  // shapefile of `file`, lacks a whole attribute table; other sources pass.
  static void require(const std::filesystem::path& file, OGRLayerH layer);
  // How many of the records `fids` (features GDAL gave no shape, or an empty
  // one) hold a shape in the file `shp`: every record but a null shape.
  static std::size_t recordsWithShapes(const std::string& shp, const std::vector<std::int64_t>& fids);

  // What is wrong with the index (.shx) of the shapefile `shp`, as its bytes
  // and those of the shapes file show it: missing; cut short; sound in
  // itself but made for other shapes; listing shapes where the shapes file
  // holds none (its places overwritten); or no index at all by its header.
  // Nothing where the index is sound, or where the shapes file is the one
  // at fault (cut short itself). `shp` is a file that passed
  // GDALEnv::refusal or a member of an archive GDAL reads.
  struct IndexFault {
    enum class Kind { missing, cutShort, ofOtherShapes, misplaced, damaged };
    Kind kind;
    // For `misplaced`: how many of the shapes it lists are placed where no
    // shape is, of how many.
    std::uint64_t misplaced = 0, listed = 0;
  };
  static std::optional<IndexFault> indexFault(const std::string& shp);

  // Whether the shapes file `shp` itself is damaged: too short for its
  // header, not beginning as a shapes file does, or shorter than its header
  // says (cut short).
  static bool shapesDamaged(const std::string& shp);

  // What is wrong with the files of the shapefile `shp`, the first a user
  // must mend: its index and its table both missing; its shapes file
  // damaged; its index (IndexFault); its table missing; its table's header
  // unreadable; its table holding whole rows for other than every shape its
  // index lists (cut short, or its header's count of rows wrong). Nothing
  // where each file is sound by its own bytes. One decision, wherever the
  // shapefile is read from.
  struct MemberFault {
    enum class Kind { indexAndTableMissing, shapesDamaged, index, tableMissing, tableDamaged, tableShort };
    Kind kind;
    // For `index`: what is wrong with it.
    IndexFault index{IndexFault::Kind::damaged};
    // For `tableShort`: the table's whole rows, and the shapes.
    std::uint64_t rows = 0, shapes = 0;
  };
  static std::optional<MemberFault> memberFault(const std::string& shp);
};

}  // namespace kestrow::data
