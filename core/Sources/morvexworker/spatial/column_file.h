#pragma once
// The column file (".mcol"): one table of double, integer and categorical
// columns stored back to back in little-endian binary, read without any text
// conversion into the same loaded table the CSV reader gives.
#include <string>

#include "core/loaded_table.h"

namespace morvex::io {

// Every defect of the layout raises one code 2 error naming the path; sizes are
// checked against the bytes left before anything is allocated for them.
LoadedTable read_column_file(const std::string& path, std::string name);

}  // namespace morvex::io
