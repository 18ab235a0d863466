#pragma once
// The worker's file layer: whole-file reads, CSV text split into cells, CSV files
// read as input tables and tables written back as CSV. Texts are bytes; no
// character-set conversion happens here. Every defect is error code 2.
#include <string>
#include <string_view>
#include <vector>

#include "core/loaded_table.h"
#include "core/morvex.h"

namespace morvex::io {

struct CsvCell {
  std::string text;     // for a quoted cell: between the quotes, doubled quotes reduced
  bool quoted = false;  // a quoted cell is never a missing value
};

using CsvRow = std::vector<CsvCell>;

// Columns named here (exact, case-sensitive) are read as the kind of the first
// list, in the order integer, categorical, text, that names them.
struct CsvColumnKinds {
  std::vector<std::string> integer_columns;
  std::vector<std::string> categorical_columns;
  std::vector<std::string> text_columns;
};

// Regular files only, read-only and size-capped.
std::string read_file(const std::string& path);

// UTF-8 with an optional byte-order mark; comma separators; CR, LF or CR LF ends
// a record; empty lines are dropped; rows may differ in length.
std::vector<CsvRow> parse_csv(std::string_view text);

// Row 0 is the header; every data row must have the header's cell count. Columns
// not named in the kinds are numeric when every cell converts, else text.
LoadedTable read_csv_table(const std::string& path, std::string name, const CsvColumnKinds& kinds);

// Names, strings and labels always quoted, missing values never, so "NA" texts
// survive a round trip through read_csv_table. Lines end with LF.
std::string write_csv(const morvex_table& table);

}  // namespace morvex::io
