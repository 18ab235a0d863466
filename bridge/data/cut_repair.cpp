// The repair of characters cut off at the fixed widths of DBF names and cells.

#include <limits>
#include <map>
#include <memory>
#include <set>

#include <unicode/unistr.h>

#include "data/source_text.h"
#include "toolkit/paths.h"

namespace fs = std::filesystem;

namespace kestrow::data {

using toolkit::L;

namespace {

bool validIn(std::string_view cell, std::string_view encoding) { return SourceText::CellTest(encoding).valid(cell); }

// Plain char may be signed, which would make a byte such as 0xE4 negative and break the range
// tests in cutTail.
unsigned byteAt(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// The bytes as text for a message: decoded from the encoding, invalid
// sequences shown as U+FFFD; nothing that converts gives "".
std::string textOf(std::string_view bytes, std::string_view encoding) {
  auto d = SourceText::decoded(bytes, encoding);
  if (!d) return "";
  std::string out;
  icu::UnicodeString::fromUTF8(*d).toUTF8String(out);
  return out;
}

}  // namespace

// Finds the smallest k from 1 to 3 where the last k bytes begin a character without finishing it
// and the bytes before them are valid. A UTF-8 cell ending in E4 B8 fails at k = 1, since B8 leads
// nothing, and gives 2. An empty cell, or damage elsewhere than in the tail, gives nullopt.
std::optional<int> SourceText::cutTail(std::string_view cell, std::string_view encoding) {
  const bool utf8 = encoding == "UTF-8";
  const bool gb18030 = encoding.find("18030") != std::string_view::npos;
  for (std::size_t k = 1; k <= 3; ++k) {
    if (k > cell.size()) break;
    const std::size_t at = cell.size() - k;
    const unsigned b = byteAt(cell, at);
    bool passes = false;
    if (utf8) {
      // The lead byte must announce more than k bytes, so a complete character never counts as
      // cut: a three-byte lead passes at k = 1 or 2, not at 3.
      passes = (b >= 0xC2 && b <= 0xDF && k == 1) || (b >= 0xE0 && b <= 0xEF && k <= 2) ||
               (b >= 0xF0 && b <= 0xF4 && k <= 3);
      for (std::size_t i = at + 1; passes && i < cell.size(); ++i) {
        passes = byteAt(cell, i) >= 0x80 && byteAt(cell, i) <= 0xBF;
      }
    } else if (b >= 0x81 && b <= 0xFE) {
      auto digit = [](unsigned c) { return c >= '0' && c <= '9'; };
      // Trail bytes can fall in the lead range too, so the validity test on the bytes before is
      // what settles k = 1. The longer tails are GB18030's four-byte form, lead, digit, lead,
      // digit, stopped after two or three bytes.
      if (k == 1) passes = true;
      if (k == 2) passes = gb18030 && digit(byteAt(cell, at + 1));
      if (k == 3) passes = gb18030 && digit(byteAt(cell, at + 1)) && byteAt(cell, at + 2) >= 0x81 && byteAt(cell, at + 2) <= 0xFE;
    }
    if (passes && validIn(cell.substr(0, at), encoding)) return static_cast<int>(k);
  }
  return std::nullopt;
}

// The result is a view into the same bytes, and leading blanks stay.
std::string_view SourceText::padless(std::string_view cell) {
  while (!cell.empty() && (cell.back() == '\0' || cell.back() == ' ')) cell.remove_suffix(1);
  return cell;
}

// Works in three walks over the cells: find the cuts, check that removing them makes no two values
// alike, then blank them in a copy. It gives nullopt both when nothing is cut and when some bad
// cell is not a plain cut.
std::optional<SourceText::Repaired> SourceText::withoutCuts(std::string_view data, const DBFText& text,
                                                            const std::string& file, std::string_view encoding) {
  std::map<std::size_t, int> cuts;  // cell start in the file -> bytes cut
  std::optional<std::string_view> example;
  bool repairable = true;
  // The cells must be views into data itself, or this subtraction means nothing.
  auto positionOf = [&](std::string_view cell) { return static_cast<std::size_t>(cell.data() - data.data()); };
  auto columnOf = [&](std::size_t start) -> std::int64_t {
    // All field names share column -1. Other cells are told apart by their offset within the
    // record: with a header of 97 and records of 21 bytes, a cell at 119 is in column 1.
    if (start < text.headerLength()) return -1;
    return static_cast<std::int64_t>((start - text.headerLength()) % text.recordLength());
  };

  CellTest test(encoding);
  text.forEachCell([&](std::string_view cell) {
    if (test.valid(cell)) return true;
    const std::size_t start = positionOf(cell);
    const bool name = start < text.headerLength();
    // A name shorter than the ten bytes a DBF field name can hold never reached the limit, so its
    // bad bytes are not a cut.
    if (name && cell.size() < 10) return repairable = false;
    auto k = cutTail(cell, encoding);
    if (!k) return repairable = false;
    std::string_view stem = padless(cell.substr(0, cell.size() - static_cast<std::size_t>(*k)));
    // With nothing left in front of the cut, the repair would turn a value into a blank.
    if (stem.empty()) return repairable = false;
    cuts[start] = *k;
    if (!example) example = stem;
    return true;
  });
  if (!repairable || cuts.empty()) return std::nullopt;

  std::set<std::int64_t> columns;
  for (const auto& [start, k] : cuts) columns.insert(columnOf(start));
  std::map<std::int64_t, std::map<std::string_view, std::string_view>> stems;
  text.forEachCell([&](std::string_view cell) {
    const std::size_t start = positionOf(cell);
    const std::int64_t column = columnOf(start);
    // Columns without a cut keep their values unchanged, so they need no comparison.
    if (!columns.count(column)) return true;
    const std::string_view full = padless(cell);
    auto cut = cuts.find(start);
    const std::size_t removed = cut == cuts.end() ? 0 : static_cast<std::size_t>(cut->second);
    const std::string_view stem = padless(cell.substr(0, cell.size() - removed));
    // Whole cells take part as well: an uncut "ab" and a cell "ab" plus a stray lead byte share
    // the stem "ab" but differ in full, which throws. Repeats of the same cut bytes agree and
    // pass.
    auto [it, fresh] = stems[column].emplace(stem, full);
    if (!fresh && it->second != full) {
      throw DataError(L("datakit.sourcetext.in_two_different_names_or.6c83d5",
                        {{"t", file}, {"short", textOf(stem, encoding)}}));
    }
    return true;
  });

  // Copied only now that every bad cell is known to be a cut.
  std::string repaired(data);
  text.forEachCell([&](std::string_view cell) {
    const std::size_t start = positionOf(cell);
    auto cut = cuts.find(start);
    if (cut == cuts.end()) return true;
    // Overwriting instead of erasing keeps the length, so every offset in the header and records
    // still holds. Names are padded with NUL, cells with spaces.
    const char blank = start < text.headerLength() ? '\0' : ' ';
    for (std::size_t i = cell.size() - static_cast<std::size_t>(cut->second); i < cell.size(); ++i) {
      repaired[start + i] = blank;
    }
    return true;
  });

  // The count is of cells, so a value repeated in five records counts five times. The example was
  // set along with the first cut, so it has a value here.
  auto note = L("datakit.sourcetext.names_or_cells_were_cut.074d93",
                {{"t", file}, {"count", std::to_string(cuts.size())}, {"example", textOf(*example, encoding)}});
  return Repaired{std::move(repaired), note};
}

// Builds an in-memory folder with the repaired table and the shapefile's other parts under their
// own names, so that they are found side by side.
SourceText::Reading SourceText::uncut(const std::string& repaired, const fs::path& dbfFile, const fs::path& source) {
  auto copy = std::make_shared<const MemoryCopy>();
  const std::string& folder = copy->folder();
  const std::string sourceName = source.filename().string();
  memoryFile(repaired, folder + "/" + dbfFile.filename().string(), sourceName);
  const std::string stem = source.stem().string();
  std::error_code ec;
  // A bare file name has an empty parent, which cannot be listed; "." stands for the current
  // folder.
  fs::path parent = source.parent_path().empty() ? fs::path(".") : source.parent_path();
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.stem().string() != stem) continue;
    std::string ext = p.extension().string();
    for (char& c : ext) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    // The .dbf is left out on purpose, as copying it would put the cut bytes back over the
    // repaired table. Extensions match in either case, while the stem must match exactly.
    if (ext != ".shp" && ext != ".shx" && ext != ".prj" && ext != ".cpg") continue;
    auto bytes = toolkit::readRegularFile(p, std::numeric_limits<std::size_t>::max());
    if (!bytes) continue;
    memoryFile(*bytes, folder + "/" + p.filename().string(), sourceName);
  }
  // The Reading takes over the shared pointer to the copy, so the memory folder's owner lives on
  // after this function returns.
  return Reading{folder + "/" + sourceName, {}, std::nullopt, {}, std::move(copy)};
}

}  // namespace kestrow::data
