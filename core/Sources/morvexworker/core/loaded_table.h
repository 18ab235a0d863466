#pragma once
// A table read from a file: it owns its columns and presents them as the C table
// record the method entry takes. Every pointer of the record points into the
// object itself, so it is built once in place and never copied or moved.
#include <string>
#include <vector>

#include "core/column.h"
#include "core/morvex.h"

namespace morvex::io {

class LoadedTable {
 public:
  LoadedTable(std::string name, std::vector<Column> columns);
  LoadedTable(const LoadedTable&) = delete;
  LoadedTable& operator=(const LoadedTable&) = delete;
  LoadedTable(LoadedTable&&) = delete;
  LoadedTable& operator=(LoadedTable&&) = delete;
  ~LoadedTable() = default;

  const std::string& name() const noexcept { return name_; }
  const std::vector<Column>& columns() const noexcept { return columns_; }
  // Row count is the first column's length, 0 without columns.
  const morvex_table& view() const noexcept { return view_; }

 private:
  std::string name_;
  std::vector<Column> columns_;
  std::vector<morvex_column> records_;
  TextPointerArrays pointer_arrays_;
  morvex_table view_{};
};

}  // namespace morvex::io
