// A CSV file reached through its folder is read as the file added alone:
// the same columns of the same kinds and values, the same notes, or the same
// refusal, whatever its encoding, header and cells.
#include <algorithm>
#include <cmath>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <ogr_api.h>
#include <rapidcheck.h>

#include "data/csv_import.h"
#include "data/data_error.h"
#include "data/data_source.h"
#include "data/source_layer.h"
#include "data/vector_source.h"
#include "data/testing_data.h"
#include "data/testing_shapefile.h"
#include "property.h"

namespace kestrow::data {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// What a read gave: the refusal's words, or the table's columns, cells and notes.
struct Read {
  std::optional<std::pair<std::string, std::string>> refusal;  // English, Chinese
  std::vector<Field> fields;
  std::vector<std::vector<std::string>> cells;
  std::vector<std::vector<double>> numbers;  // NaN where missing; empty for a text column
  std::vector<std::pair<std::string, std::string>> notes;
  friend bool operator==(const Read& a, const Read& b) {
    const auto sameNumbers = [](const std::vector<double>& x, const std::vector<double>& y) {
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!(x[i] == y[i] || (std::isnan(x[i]) && std::isnan(y[i])))) return false;
      }
      return true;
    };
    if (a.refusal != b.refusal || a.fields != b.fields || a.cells != b.cells || a.notes != b.notes) return false;
    if (a.numbers.size() != b.numbers.size()) return false;
    for (std::size_t i = 0; i < a.numbers.size(); ++i) {
      if (!sameNumbers(a.numbers[i], b.numbers[i])) return false;
    }
    return true;
  }
};

std::string described(const Read& r) {
  std::string out = r.refusal ? "refused: " + r.refusal->first : "read:";
  for (const Field& f : r.fields) out += " " + f.name + "/" + std::string(Field::rawValue(f.kind));
  out += " rows " + std::to_string(r.cells.size());
  for (const auto& [en, zh] : r.notes) out += "\n  note: " + en;
  return out;
}

Read readOf(const std::function<std::shared_ptr<Layer>()>& load) {
  Read out;
  try {
    const std::shared_ptr<Layer> layer = load();
    const auto data = layer->vector();
    if (!data) return out;
    out.fields = data->fields();
    out.cells = data->attributes();
    for (const auto& column : data->numeric()) out.numbers.push_back(column.value_or(std::vector<double>{}));
    for (const auto& note : layer->importNotes()) out.notes.emplace_back(note.en(), note.zh());
  } catch (const DataError& e) {
    out.refusal.emplace(e.message().en(), e.message().zh());
  }
  return out;
}

std::string utf16(const std::string& ascii, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char c : ascii) out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
  return out;
}

// A table as a spreadsheet or a script writes one: names Latin or Chinese,
// repeated or empty, numbers, words, NA and blanks, one or several columns,
// in UTF-8 with or without its mark, UTF-16 (letters of ASCII only) or
// GB18030, and now and then a NUL or a stray quote.
std::string generatedTable() {
  const bool ascii = *rc::gen::arbitrary<bool>();
  std::vector<std::string> names{"x", "v", "soil", "code", ""};
  std::vector<std::string> values{"1", "2.5", "-7", "NA", "clay", "", "yes", "1e3"};
  if (!ascii) {
    names.push_back("\xE5\x90\x8D\xE7\xA7\xB0");   // 名称
    values.push_back("\xE6\xB2\x99\xE5\x9C\x9F");  // 沙土
  }
  const auto columns = *rc::gen::inRange<std::size_t>(1, 5);
  const std::string separator = *rc::gen::element<std::string>(",", ";");
  const std::string end = *rc::gen::element<std::string>("\n", "\r\n");
  std::string text;
  for (std::size_t i = 0; i < columns; ++i) text += (i ? separator : "") + *rc::gen::elementOf(names);
  const int rows = *rc::gen::inRange(0, 5);
  for (int r = 0; r < rows; ++r) {
    text += end;
    for (std::size_t i = 0; i < columns; ++i) text += (i ? separator : "") + *rc::gen::elementOf(values);
  }
  text += end;
  const int oddity = *rc::gen::inRange(0, 8);
  if (oddity == 0) text.insert(text.size() - end.size(), std::string(1, '\0'));
  if (oddity == 1) text.insert(text.size() - end.size(), separator + "a\"b");
  if (ascii) {
    switch (*rc::gen::inRange(0, 4)) {
      case 1: return "\xEF\xBB\xBF" + text;
      case 2: return utf16(text, false);
      case 3: return utf16(text, true);
      default: return text;
    }
  }
  // The Chinese words in GB18030, as a Chinese spreadsheet saves them.
  if (*rc::gen::arbitrary<bool>()) {
    std::string gb;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text.compare(i, 6, "\xE5\x90\x8D\xE7\xA7\xB0") == 0) {
        gb += "\xC3\xFB\xB3\xC6";
        i += 5;
      } else if (text.compare(i, 6, "\xE6\xB2\x99\xE5\x9C\x9F") == 0) {
        gb += "\xC9\xB3\xCD\xC1";
        i += 5;
      } else {
        gb += text[i];
      }
    }
    return gb;
  }
  return text;
}

// The table's reads, alone and through its folder beside another table.
std::pair<Read, Read> readsOf(const std::string& bytes) {
  TempDir dir;
  const fs::path folder = dir / "tables";
  fs::create_directories(folder);
  const fs::path file = folder / "t.csv";
  testing::putBytes(file, bytes);
  // A table beside it, so that the folder holds layers to choose from.
  testing::putBytes(folder / "other.csv", "k,n\n1,2\n");
  return {readOf([&] { return CSVImport::loadTable(file); }),
          readOf([&] { return DataSource::loadVector(folder, std::string("t"), std::nullopt, std::nullopt, {}); })};
}

// The property's shrunk cases: a quote in a name of a folder's table other
// than its first (its names were GDAL's, the quote dropped), a table GDAL
// cannot open (the folder gave up on every table), a file of white space
// (refused for no rows alone, for not opening in the folder).
TEST(CSVFolderTest, ShrunkCasesReadAsTheFileAlone) {
  const struct {
    std::string bytes;
    std::optional<std::string> field;  // a column the file alone reads
    bool refused;
  } cases[] = {
      {"v,a\"b\r\n", "a\"b", false},
      {"\r\nclay,a\"b\r\n", std::nullopt, true},
      {"\r\n", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const auto [alone, reached] = readsOf(c.bytes);
    EXPECT_EQ(alone.refusal.has_value(), c.refused) << described(alone);
    if (c.field) {
      EXPECT_TRUE(std::any_of(alone.fields.begin(), alone.fields.end(), [&](const Field& f) { return f.name == *c.field; }))
          << described(alone);
    }
    EXPECT_EQ(reached, alone) << described(alone) << "\n" << described(reached);
  }
}

KESTROW_PROPERTY(CSVFolderProperty, AFoldersTableReadsAsTheFileAlone, 200, ()) {
  const auto [alone, reached] = readsOf(generatedTable());
  RC_LOG() << "alone: " << described(alone) << "\nthrough the folder: " << described(reached) << "\n";
  RC_ASSERT(reached == alone);
}

// What a data tool's read of a table gave: the refusal's words, or each
// column's name and type and each row's cells as the tool takes them.
struct ToolRead {
  std::optional<std::string> refusal;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> cells;  // "" where null
  friend bool operator==(const ToolRead&, const ToolRead&) = default;
};

ToolRead toolReadOf(const VectorSource& source) {
  ToolRead out;
  try {
    SourceLayer layer(source);
    for (std::size_t i = 0; i < layer.fields.size(); ++i)
      out.columns.push_back(layer.fieldNames[i] + "/" + OGR_GetFieldTypeName(OGR_Fld_GetType(layer.fields[i])) +
                            (layer.fromCleaned[i] ? "/cleaned" : "") + (layer.fromWritten[i] ? "/written" : ""));
    while (const std::optional<SourceFeature> f = layer.next()) {
      std::vector<std::string> row;
      for (int i = 0; i < static_cast<int>(layer.fields.size()); ++i)
        row.push_back(f->isNull(i) ? "" : OGR_F_GetFieldAsString(f->supplier(i), i));
      out.cells.push_back(std::move(row));
    }
  } catch (const std::exception& e) {
    out.refusal = e.what();
  }
  return out;
}

// A data tool reads a folder's table as the file alone, beside a table of
// one column (which GDAL, opening the folder, cannot open) or not.
KESTROW_PROPERTY(CSVFolderProperty, ADataToolReadsAFoldersTableAsTheFileAlone, 100, ()) {
  TempDir dir;
  const fs::path folder = dir / "tables";
  fs::create_directories(folder);
  const fs::path file = folder / "t.csv";
  testing::putBytes(file, generatedTable());
  testing::putBytes(folder / "other.csv", "k,n\n1,2\n");
  if (*rc::gen::arbitrary<bool>()) testing::putBytes(folder / "one.csv", "soil\nclay\n");
  const ToolRead alone = toolReadOf(VectorSource(file));
  const ToolRead reached = toolReadOf(VectorSource(folder, std::string("t")));
  RC_LOG() << "alone: " << alone.refusal.value_or("read") << " " << alone.columns.size() << " columns, "
           << alone.cells.size() << " rows\nthrough the folder: " << reached.refusal.value_or("read") << "\n";
  // A file refused alone is refused through its folder too, in words of
  // its own there.
  RC_ASSERT(alone.refusal.has_value() == reached.refusal.has_value());
  if (!alone.refusal) RC_ASSERT(reached == alone);
}

// Coordinates x and y and a few more columns, each of one kind of number
// as a spreadsheet writes it: integers, reals, whole numbers written as
// reals ("1.0"), large integers, with blank and NA cells among them.
std::string generatedColumns() {
  const std::vector<std::vector<std::string>> kinds{
      {"0", "1", "-7", "42", "181072"}, {"0.5", "-2.25", "3.14159", "1e3"}, {"1.0", "2.0", "-3.0"}, {"3000000000", "-4294967296"}};
  const auto columns = *rc::gen::inRange<std::size_t>(2, 5);
  std::vector<std::size_t> kindOf;
  std::string text;
  for (std::size_t i = 0; i < columns; ++i) {
    kindOf.push_back(*rc::gen::inRange<std::size_t>(0, kinds.size()));
    text += (i ? "," : "") + (i == 0 ? std::string("x") : i == 1 ? std::string("y") : "c" + std::to_string(i));
  }
  const int rows = *rc::gen::inRange(1, 6);
  for (int r = 0; r < rows; ++r) {
    text += "\n";
    for (std::size_t i = 0; i < columns; ++i) {
      const int cell = *rc::gen::inRange(0, 10);
      text += (i ? "," : "") + (cell == 0 ? std::string() : cell == 1 ? std::string("NA") : *rc::gen::elementOf(kinds[kindOf[i]]));
    }
  }
  return text + "\n";
}

std::vector<std::string> kindsOf(const Read& r) {
  std::vector<std::string> out;
  for (const Field& f : r.fields) out.push_back(f.name + "/" + std::string(Field::rawValue(f.kind)));
  return out;
}

// A table's columns are typed once, by what their cells hold: the file read
// as a table, as points from x and y, and through its folder reads the same
// kinds, the coordinates too.
// The property's shrunk case and its neighbours: whole numbers read as
// points were "real" where the table reads them "integer".
TEST(CSVFolderTest, CoordinatesReadAsPointsHaveTheKindsTheTableGivesThem) {
  const struct {
    std::string bytes;
    std::vector<std::string> kinds;
  } cases[] = {
      {"x,y\n0,0\n", {"x/integer", "y/integer"}},
      {"x,y\n1.0,2\n3.0,4\n", {"x/real", "y/integer"}},
      {"x,y,c2\nNA,3,1.0\n4,5,2\n", {"x/integer", "y/integer", "c2/real"}},
      {"x,y\n3000000000,0.5\n", {"x/integer", "y/real"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    TempDir dir;
    const fs::path file = dir / "p.csv";
    testing::putBytes(file, c.bytes);
    const Read points = readOf([&] { return CSVImport::load(file, "x", "y", std::nullopt, std::nullopt); });
    ASSERT_FALSE(points.refusal) << described(points);
    EXPECT_EQ(kindsOf(points), c.kinds) << described(points);
    EXPECT_EQ(kindsOf(readsOf(c.bytes).first), c.kinds);
  }
}

KESTROW_PROPERTY(CSVFolderProperty, AFileReadsTheSameColumnTypesAsATableAsPointsAndInItsFolder, 100, ()) {
  const std::string bytes = generatedColumns();
  const auto [alone, reached] = readsOf(bytes);
  TempDir dir;
  const fs::path file = dir / "p.csv";
  testing::putBytes(file, bytes);
  const Read points = readOf([&] { return CSVImport::load(file, "x", "y", std::nullopt, std::nullopt); });
  RC_LOG() << bytes << "\nalone: " << described(alone) << "\nthrough the folder: " << described(reached)
           << "\nas points: " << described(points) << "\n";
  RC_ASSERT(kindsOf(reached) == kindsOf(alone));
  if (!points.refusal) RC_ASSERT(kindsOf(points) == kindsOf(alone));
  // Read again after the dialog's look at the file, whose reads the points
  // then take the table's types from.
  try {
    static_cast<void>(CSVImport::inspect(file));
  } catch (const DataError&) {
  }
  const Read looked = readOf([&] { return CSVImport::load(file, "x", "y", std::nullopt, std::nullopt); });
  RC_LOG() << "as points after the dialog: " << described(looked) << "\n";
  RC_ASSERT(looked == points);
}

}  // namespace
}  // namespace kestrow::data
