/*
 * Moves the name and columns into the object first, then builds the C records over them, so the
 * pointers refer to storage that stays put.
 */
#include "core/loaded_table.h"

#include <utility>

namespace morvex::io {

LoadedTable::LoadedTable(std::string name, std::vector<Column> columns)
    : name_(std::move(name)), columns_(std::move(columns)) {
  records_.reserve(columns_.size());
  // Walks the member, since the parameter has been moved from.
  for (const Column& c : columns_) records_.push_back(column_record(c, pointer_arrays_));
  view_.name = name_.c_str();
  view_.cols = records_.data();
  view_.ncol = static_cast<int32_t>(records_.size());
  view_.nrow = columns_.empty() ? 0 : static_cast<int64_t>(columns_.front().size());
}

}  // namespace morvex::io
