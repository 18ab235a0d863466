/*
 * Turns the request's tables into lookups by name and typed reads of their columns. Inputs keeps a
 * pointer and a FieldIndex for each table; a column found through the index or by the plain scan
 * then goes to the as_ functions, which test the type and return a view, or to to_doubles, which
 * builds a vector. Names go through name_of, so a null name equals the empty text in both kinds of
 * lookup. Values are not checked here, so validate_inputs has to run first.
 */
#include "core/inputs.h"

#include <string>

#include "core/error.h"
#include "core/params.h"

namespace morvex {

namespace {

[[noreturn]] void field_missing(const morvex_table& table, std::string_view name) {
  std::string n(name);
  std::string t(name_of(table.name));
  throw_error(MORVEX_E_INVALID_INPUT, "Field '" + n + "' not found in '" + t + "'.",
              "在" + quoted_zh(t) + "中找不到字段" + quoted_zh(n) + "。");
}

}  // namespace

FieldIndex::FieldIndex(const morvex_table& table) : table_(&table) {
  if (table.cols == nullptr || table.ncol <= 0) return;
  at_.reserve(static_cast<size_t>(table.ncol));
  // try_emplace leaves an existing entry alone, so of two columns named 'x' at 0 and 2 the index
  // keeps 0, as the scan in find_field would. The keys are views of the column names, not copies.
  for (int32_t i = 0; i < table.ncol; ++i) at_.try_emplace(name_of(table.cols[i].name), i);
}

const morvex_column* FieldIndex::find(std::string_view name) const noexcept {
  const auto it = at_.find(name);
  return it == at_.end() ? nullptr : &table_->cols[it->second];
}

const morvex_column& FieldIndex::get(std::string_view name) const {
  if (const morvex_column* f = find(name)) return *f;
  // field_missing does not return, so no value is needed after it; get_field relies on the same.
  field_missing(*table_, name);
}

Inputs::Inputs(const morvex_table* tables, int32_t count) {
  // A null list or a count of zero or less leaves the object empty, and first and position then
  // raise their errors.
  if (tables == nullptr || count <= 0) return;
  tables_.reserve(static_cast<size_t>(count));
  fields_.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    // Both vectors grow in step, so one index from position serves tables_ and fields_ alike. Keep
    // them parallel.
    tables_.push_back(&tables[i]);
    fields_.emplace_back(tables[i]);
  }
}

const morvex_table& Inputs::first() const {
  if (tables_.empty()) throw_error(MORVEX_E_INVALID_INPUT, "No input data.", "没有输入数据。");
  return *tables_.front();
}

// A linear scan over the tables, made on each call to table or fields; the first match wins. A
// caller reading many fields does better to keep the FieldIndex it gets.
size_t Inputs::position(std::string_view name) const {
  for (size_t i = 0; i < tables_.size(); ++i) {
    if (name_of(tables_[i]->name) == name) return i;
  }
  std::string n(name);
  throw_error(MORVEX_E_INVALID_INPUT, "Input '" + n + "' is missing.", "缺少输入" + quoted_zh(n) + "。");
}

const morvex_table& Inputs::table(std::string_view name) const { return *tables_[position(name)]; }

const FieldIndex& Inputs::fields(std::string_view name) const { return fields_[position(name)]; }

const morvex_column* find_field(const morvex_table& table, std::string_view name) noexcept {
  if (table.cols == nullptr) return nullptr;
  for (int32_t i = 0; i < table.ncol; ++i) {
    if (name_of(table.cols[i].name) == name) return &table.cols[i];
  }
  return nullptr;
}

const morvex_column& get_field(const morvex_table& table, std::string_view name) {
  if (const morvex_column* f = find_field(table, name)) return *f;
  field_missing(table, name);
}

namespace {

const char* type_name_zh(int32_t code) noexcept {
  switch (code) {
    case 0: return "数值";
    case 1: return "整数";
    case 2: return "逻辑";
    case 3: return "类别";
    case 4: return "文本";
    default: return "?";
  }
}

// A negative row count becomes 0 instead of wrapping to a huge size_t.
size_t rows(const morvex_column& field) noexcept {
  return field.n > 0 ? static_cast<size_t>(field.n) : 0;
}

}  // namespace

void field_type_error(const morvex_column& field, std::string_view expected_en,
                      std::string_view expected_zh) {
  std::string name(name_of(field.name));
  std::string en = "Field '" + name + "' must be ";
  en += expected_en;
  en += " (it is ";
  en += column_type_name(field.type);
  en += ").";
  std::string zh = "字段" + quoted_zh(name) + "必须是";
  zh += expected_zh;
  zh += "（实际为";
  zh += type_name_zh(field.type);
  zh += "）。";
  throw_error(MORVEX_E_INVALID_INPUT, std::move(en), std::move(zh));
}

std::span<const double> as_numeric(const morvex_column& field) {
  if (field.type != 0) field_type_error(field, "numeric", "数值型");
  // A null pointer gives an empty view whatever n says, so the length of the span can be smaller
  // than the field's row count.
  return {field.values, field.values == nullptr ? 0 : rows(field)};
}

std::span<const int32_t> as_codes(const morvex_column& field) {
  // Logical and categorical columns share the ints storage with integers, so one view serves all
  // three.
  if (field.type != 1 && field.type != 2 && field.type != 3) {
    field_type_error(field, "integer or categorical", "整数或类别型");
  }
  return {field.ints, field.ints == nullptr ? 0 : rows(field)};
}

std::span<const char* const> as_text(const morvex_column& field) {
  if (field.type != 4) field_type_error(field, "text", "文本型");
  return {field.strings, field.strings == nullptr ? 0 : rows(field)};
}

std::span<const char* const> as_labels(const morvex_column& field) {
  if (field.type != 3) field_type_error(field, "categorical", "类别型");
  // The length is the number of labels, not of rows. Code k belongs to element k - 1, because
  // codes count from 1.
  size_t n = field.labels != nullptr && field.nlabels > 0 ? static_cast<size_t>(field.nlabels) : 0;
  return {field.labels, n};
}

std::vector<double> to_doubles(const morvex_column& field) {
  if (field.type == 0) {
    std::span<const double> v = as_numeric(field);
    return {v.begin(), v.end()};
  }
  // as_codes would also accept types 2 and 3, so they must be refused here; otherwise category
  // code 2 would silently turn into 2.0.
  if (field.type != 1) field_type_error(field, "numeric", "数值型");
  std::span<const int32_t> v = as_codes(field);
  const double na = morvex_na_real();
  std::vector<double> out(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    // The missing marker is itself an int32_t value, so a plain cast would make it an ordinary
    // number.
    out[i] = v[i] == MORVEX_NA_INTEGER ? na : static_cast<double>(v[i]);
  }
  return out;
}

namespace {

std::vector<double> numeric_values(const morvex_column& field, std::string_view name) {
  // Tested ahead of to_doubles so that the caller sees this message and not the one from
  // field_type_error.
  if (field.type != 0 && field.type != 1) {
    const std::string n(name);
    throw_error(MORVEX_E_INVALID_INPUT, "Field '" + n + "' is not numeric.", "字段“" + n + "”不是数值型。");
  }
  return to_doubles(field);
}

}  // namespace

std::vector<double> numeric_field(const morvex_table& table, std::string_view name) {
  return numeric_values(get_field(table, name), name);
}

std::vector<double> numeric_field(const FieldIndex& fields, std::string_view name) {
  return numeric_values(fields.get(name), name);
}

}  // namespace morvex
