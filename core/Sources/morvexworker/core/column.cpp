/*
 * Builds owned columns and converts them to and from the C record. The type code decides which
 * vector holds the cells, and the factories, size() and both conversions must agree on that
 * choice. column_record only lends pointers, while copy_column takes copies that no longer depend
 * on the record.
 */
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

// The column and `arrays` must outlive the record, and the column must not be changed or even
// moved meanwhile: a short string keeps its characters inside the string object, so moving it
// leaves c_str() pointers stale.
morvex_column column_record(const Column& c, TextPointerArrays& arrays) {
  // Zeroed first, so the pointers a type does not use stay null and nlabels stays 0.
  morvex_column rec{};
  rec.name = c.name.c_str();
  rec.type = c.type;
  rec.n = static_cast<int64_t>(c.size());
  switch (c.type) {
    case MORVEX_COL_DOUBLE:
      rec.values = c.values.data();
      break;
    case MORVEX_COL_STRING: {
      auto& cells = arrays.emplace_back();
      cells.reserve(c.strings.size());
      // A missing cell becomes a null pointer and an empty text a pointer to "", so the two stay
      // distinct.
      for (const auto& s : c.strings) cells.push_back(s ? s->c_str() : nullptr);
      // Taken after the last push_back, since growth could move the buffer.
      rec.strings = cells.data();
      break;
    }
    case MORVEX_COL_INTEGER:
    case MORVEX_COL_LOGICAL:
      rec.ints = c.codes.data();
      break;
    case MORVEX_COL_CATEGORICAL: {
      rec.ints = c.codes.data();
      auto& labels = arrays.emplace_back();
      labels.reserve(c.labels.size());
      for (const auto& l : c.labels) labels.push_back(l.c_str());
      rec.labels = labels.data();
      rec.nlabels = static_cast<int32_t>(c.labels.size());
      break;
    }
    default:
      break;
  }
  return rec;
}

Column copy_column(const morvex_column& c) {
  Column out;
  out.name = c.name ? c.name : "";
  out.type = c.type;
  // The count must not be negative, as the cast would turn it into a huge size.
  const size_t n = static_cast<size_t>(c.n);
  switch (c.type) {
    case MORVEX_COL_DOUBLE:
      out.values.assign(c.values, c.values + n);
      break;
    case MORVEX_COL_STRING:
      out.strings.reserve(n);
      for (size_t i = 0; i < n; ++i) {
        if (c.strings[i]) {
          out.strings.emplace_back(c.strings[i]);
        } else {
          out.strings.emplace_back(std::nullopt);
        }
      }
      break;
    // Integer, logical and categorical cells share `ints`. Records of the first two made by
    // column_record have nlabels 0, so the label loop does nothing for them.
    default:
      out.codes.assign(c.ints, c.ints + n);
      for (int32_t l = 0; l < c.nlabels; ++l) out.labels.emplace_back(c.labels[l]);
      break;
  }
  return out;
}

}  // namespace morvex
