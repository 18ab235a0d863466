#include "core/loaded_table.h"

#include <utility>

namespace morvex::io {

LoadedTable::LoadedTable(std::string name, std::vector<Column> columns)
    : name_(std::move(name)), columns_(std::move(columns)) {
  records_.reserve(columns_.size());
  for (const Column& c : columns_) {
    morvex_column r{};
    r.name = c.name.c_str();
    r.type = c.type;
    r.n = static_cast<int64_t>(c.size());
    switch (c.type) {
      case 0:
        r.values = c.values.data();
        break;
      case 1:
      case 2:
        r.ints = c.codes.data();
        break;
      case 3: {
        r.ints = c.codes.data();
        std::vector<const char*>& labels = pointer_arrays_.emplace_back();
        labels.reserve(c.labels.size());
        for (const std::string& l : c.labels) labels.push_back(l.c_str());
        r.labels = labels.data();
        r.nlabels = static_cast<int32_t>(labels.size());
        break;
      }
      case 4: {
        std::vector<const char*>& cells = pointer_arrays_.emplace_back();
        cells.reserve(c.strings.size());
        for (const auto& s : c.strings) cells.push_back(s ? s->c_str() : nullptr);
        r.strings = cells.data();
        break;
      }
      default:
        break;
    }
    records_.push_back(r);
  }
  view_.name = name_.c_str();
  view_.cols = records_.data();
  view_.ncol = static_cast<int32_t>(records_.size());
  view_.nrow = columns_.empty() ? 0 : static_cast<int64_t>(columns_.front().size());
}

}  // namespace morvex::io
