#include "core/column.h"

#include <utility>

namespace morvex {

size_t Column::size() const noexcept {
  if (type == 0) return values.size();
  if (type == 4) return strings.size();
  return codes.size();
}

namespace {
Column with_type(std::string name, int32_t type) {
  Column c;
  c.name = std::move(name);
  c.type = type;
  return c;
}
}  // namespace

Column make_numeric_column(std::string name, std::vector<double> values) {
  Column c = with_type(std::move(name), 0);
  c.values = std::move(values);
  return c;
}

Column make_integer_column(std::string name, std::vector<int32_t> values) {
  Column c = with_type(std::move(name), 1);
  c.codes = std::move(values);
  return c;
}

Column make_logical_column(std::string name, std::vector<int32_t> values) {
  Column c = with_type(std::move(name), 2);
  c.codes = std::move(values);
  return c;
}

Column make_categorical_column(std::string name, std::vector<int32_t> codes,
                               std::vector<std::string> labels) {
  Column c = with_type(std::move(name), 3);
  c.codes = std::move(codes);
  c.labels = std::move(labels);
  return c;
}

Column make_string_column(std::string name, std::vector<std::optional<std::string>> values) {
  Column c = with_type(std::move(name), 4);
  c.strings = std::move(values);
  return c;
}

}  // namespace morvex
