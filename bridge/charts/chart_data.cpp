/*
 * Stores the columns of a chart's table, each a list of numbers or of optional strings, and
 * converts them to and from JSON and out to CSV. The lists are immutable once built and held
 * through shared pointers, so selecting rows builds a new column. A missing value is NaN among
 * numbers and an empty optional among strings, and JSON null is read as either. Column does the
 * reading and writing of its own values, while ChartData finds columns by name and lays them side
 * by side as rows.
 */
#include "charts/chart_data.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "charts/chart_hash.h"
#include "toolkit/num.h"

namespace kestrow::charts {

// ---- Values ------------------------------------------------------------------

Column::Values Column::Values::numbers(Numbers values) {
  return Values(std::make_shared<const Numbers>(std::move(values)));
}

Column::Values Column::Values::strings(Strings values) {
  return Values(std::make_shared<const Strings>(std::move(values)));
}

// Null when the values are strings, so callers use the result both as the test of kind and as the
// access. The pointer does not own the list and must not outlive its last holder.
const Column::Values::Numbers* Column::Values::numbers() const {
  auto* p = std::get_if<0>(&v_);
  return p ? p->get() : nullptr;
}

const Column::Values::Strings* Column::Values::strings() const {
  auto* p = std::get_if<1>(&v_);
  return p ? p->get() : nullptr;
}

std::size_t Column::Values::count() const {
  return std::visit([](const auto& p) { return p->size(); }, v_);
}

bool operator==(const Column::Values& a, const Column::Values& b) {
  // Lists of different kinds are unequal even when both are empty.
  if (a.v_.index() != b.v_.index()) return false;
  if (a.holdsNumbers()) {
    const auto& pa = std::get<0>(a.v_);
    const auto& pb = std::get<0>(b.v_);
    // Two values sharing one list are equal without a walk over the elements.
    return pa == pb || *pa == *pb;
  }
  const auto& pa = std::get<1>(a.v_);
  const auto& pb = std::get<1>(b.v_);
  return pa == pb || *pa == *pb;
}

std::size_t Column::Values::hashValue() const {
  // Starting from the kind makes an empty number list start from 0 and an empty string list from
  // 1, in keeping with operator==, which tells them apart.
  std::size_t seed = v_.index();
  if (const Numbers* n = numbers()) {
    toolkit::hashMix(seed, n->size());
    for (double d : *n) toolkit::hashMix(seed, hashOf(d));
  } else {
    toolkit::hashMix(seed, hashOf(*strings()));
  }
  return seed;
}

// ---- Column ------------------------------------------------------------------

Column::Column(std::string name, std::vector<double> numbers, std::optional<LocalizedText> label)
    : name(std::move(name)), label(std::move(label)), values(Values::numbers(std::move(numbers))) {}

Column::Column(std::string name, std::vector<std::optional<std::string>> strings, std::optional<LocalizedText> label)
    : name(std::move(name)), label(std::move(label)), values(Values::strings(std::move(strings))) {}

Column::Column(std::string name, Values values, std::optional<LocalizedText> label)
    : name(std::move(name)), label(std::move(label)), values(std::move(values)) {}

namespace {
// Rows count from zero, so position 3 in a column of three values is already outside.
[[noreturn]] void outside(std::size_t position, std::size_t count) {
  throw std::out_of_range("row " + std::to_string(position) + " is outside a column of " + std::to_string(count) +
                          " values");
}
}  // namespace

// Positions may repeat and come in any order: from 10, 20, 30 the positions 2, 0, 2 give 30, 10,
// 30. Name, label and kind are kept, and no positions give an empty column of the same kind.
Column Column::subset(std::span<const std::size_t> positions) const {
  const std::size_t n = count();
  // Every position is checked before any value is copied, since the indexing below has no bounds
  // check of its own.
  for (std::size_t p : positions) {
    if (p >= n) outside(p, n);
  }
  if (const auto* nums = numbers()) {
    Values::Numbers out;
    out.reserve(positions.size());
    for (std::size_t p : positions) out.push_back((*nums)[p]);
    return Column(name, Values::numbers(std::move(out)), label);
  }
  const auto& strs = *strings();
  Values::Strings out;
  out.reserve(positions.size());
  for (std::size_t p : positions) out.push_back(strs[p]);
  return Column(name, Values::strings(std::move(out)), label);
}

// Gives nullopt for a missing value of either kind, NaN or an absent string; a row past the end
// throws instead.
std::optional<std::string> Column::text(std::size_t row) const {
  if (row >= count()) outside(row, count());
  if (const auto* nums = numbers()) {
    const double v = (*nums)[row];
    if (std::isnan(v)) return std::nullopt;
    return toolkit::Num::short_(v);
  }
  return (*strings())[row];
}

namespace {

Column::Values::Numbers readNumberValues(const Json& j, const ReadPath& path) {
  if (!j.is_array()) typeMismatch(path, "an array", j);
  Column::Values::Numbers out;
  out.reserve(j.size());
  for (std::size_t i = 0; i < j.size(); ++i) {
    const Json& e = j[i];
    if (e.is_null()) {
      // A null keeps its place as NaN, so later values stay in their rows.
      out.push_back(std::numeric_limits<double>::quiet_NaN());
    } else if (e.is_number_float()) {
      const double d = e.get<double>();
      if (!std::isfinite(d)) readNumber(e, path.element(i));  // throws: the literal overflowed
      out.push_back(d);
    } else if (e.is_number()) {
      // Integers become doubles too, and beyond 2^53 in magnitude they may be rounded.
      out.push_back(e.get<double>());
    } else {
      typeMismatch(path.element(i), "a number", e);
    }
  }
  return out;
}

Column::Values::Strings readStringValues(const Json& j, const ReadPath& path) {
  if (!j.is_array()) typeMismatch(path, "an array", j);
  Column::Values::Strings out;
  out.reserve(j.size());
  for (std::size_t i = 0; i < j.size(); ++i) {
    const Json& e = j[i];
    if (e.is_null()) {
      // Adds an absent string, distinct from an empty text, which is kept as a present value.
      out.emplace_back();
    } else if (e.is_string()) {
      out.emplace_back(e.get_ref<const std::string&>());
    } else {
      typeMismatch(path.element(i), "a string", e);
    }
  }
  return out;
}

}  // namespace

Column Column::read(const Json& j, const ReadPath& path) {
  RecordReader r(j, path);
  std::string name = r.required("name", readText);
  std::optional<LocalizedText> label = r.optional("label", readLocalizedText);
  // Numbers are looked for first, so strings are ignored when both keys are present. A key holding
  // null is an error and does not fall through to the other key.
  if (const Json* numbers = r.member("numbers")) {
    const ReadPath at = path.member("numbers");
    if (numbers->is_null()) valueNotFound(at, "Expected a value for key \"numbers\" but found null instead.");
    return Column(std::move(name), Values::numbers(readNumberValues(*numbers, at)), std::move(label));
  }
  if (const Json* strings = r.member("strings")) {
    const ReadPath at = path.member("strings");
    if (strings->is_null()) valueNotFound(at, "Expected a value for key \"strings\" but found null instead.");
    return Column(std::move(name), Values::strings(readStringValues(*strings, at)), std::move(label));
  }
  throw DecodingError(DecodingError::Kind::keyNotFound, path.codingPath(), "a column needs 'numbers' or 'strings'");
}

void Column::write(JsonWriter& w) const {
  w.beginObject();
  w.key("name");
  w.text(name);
  writeOptional(w, "label", label, writeLocalizedText);
  // Exactly one of the two keys is written, even for an empty list, so read can recover the kind
  // from the key alone.
  if (const auto* nums = numbers()) {
    w.key("numbers");
    w.beginArray();
    for (double d : *nums) w.dataNumber(d);
    w.endArray();
  } else {
    w.key("strings");
    w.beginArray();
    for (const auto& s : *strings()) {
      if (s) {
        w.text(*s);
      } else {
        // Written as null to hold the row's place; readStringValues turns it back into an absent
        // string.
        w.null();
      }
    }
    w.endArray();
  }
  w.endObject();
}

std::size_t Column::hashValue() const { return hashMembers(name, label, values); }

// ---- ChartData ---------------------------------------------------------------

const Column* ChartData::column(std::string_view name) const {
  // With repeated names the first column wins. The pointer is into columns and is invalidated when
  // that vector reallocates.
  for (const auto& c : columns) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// The first column sets the number of rows for the whole table, whatever the lengths of the
// others.
std::size_t ChartData::rowCount() const { return columns.empty() ? 0 : columns.front().count(); }

namespace {
void appendCell(std::string& out, std::string_view text) {
  // A text reading NA is quoted to tell it from the bare NA that csv writes for an absent string.
  const bool quote = text == "NA" || text.find_first_of(",\"\n\r") != std::string_view::npos;
  if (!quote) {
    out.append(text);
    return;
  }
  out.push_back('"');
  for (char c : text) {
    // Quotes inside a quoted cell are doubled: the text a"b becomes "a""b".
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}
}  // namespace

std::string ChartData::csv() const {
  std::string out;
  // Column names pass through the same quoting as cells. Without columns the result is a single
  // line break.
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (c > 0) out.push_back(',');
    appendCell(out, columns[c].name);
  }
  out.push_back('\n');
  const std::size_t rows = rowCount();
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (c > 0) out.push_back(',');
      const Column& col = columns[c];
      // A column shorter than the first is filled with NA; values of a longer one beyond the first
      // column's length are not written.
      if (r >= col.count()) {
        out += "NA";
      } else if (const auto* nums = col.numbers()) {
        out += toolkit::Num::short_((*nums)[r]);
      } else if (const auto& s = (*col.strings())[r]) {
        appendCell(out, *s);
      } else {
        out += "NA";
      }
    }
    out.push_back('\n');
  }
  return out;
}

ChartData ChartData::read(const Json& j, const ReadPath& path) {
  RecordReader r(j, path);
  return ChartData(r.required("columns", readRecords<Column>));
}

void ChartData::write(JsonWriter& w) const {
  w.beginObject();
  w.key("columns");
  writeList(w, columns, writeRecord<Column>);
  w.endObject();
}

std::size_t ChartData::hashValue() const { return hashMembers(columns); }

}  // namespace kestrow::charts
