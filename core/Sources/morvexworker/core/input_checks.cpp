/*
 * Walks the raw tables in request order and throws at the first problem, with an English and a
 * Chinese text. validate_inputs tests the list itself, then for each table its name, its shape and
 * its columns through check_column, which reports by way of column_error. Counts and pointers are
 * tested before anything is indexed by them, so the order of the steps matters.
 */
#include "core/input_checks.h"

#include <set>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/inputs.h"
#include "core/params.h"

namespace morvex {

namespace {

[[noreturn]] void column_error(std::string_view table, std::string_view column, const char* en_end,
                               const char* zh_end) {
  std::string t(table);
  std::string c(column);
  throw_error(MORVEX_E_INVALID_INPUT, "Field '" + c + "' of '" + t + "'" + en_end,
              quoted_zh(t) + "的字段" + quoted_zh(c) + zh_end);
}

void check_column(std::string_view table, int64_t nrow, const morvex_column& col) {
  std::string_view name = name_of(col.name);
  if (col.name == nullptr) column_error(table, name, " has no name.", "没有名称。");
  // From here nrow stands for the column's own length too, which is why the loops below can run to
  // nrow.
  if (col.n != nrow) {
    column_error(table, name, " has a different number of rows.", "的行数不一致。");
  }
  const bool has_rows = nrow > 0;
  auto no_data = [&] { column_error(table, name, " has no data.", "没有数据。"); };
  // Zero rows give n = 0, so the loops are skipped and a null data pointer is accepted.
  const size_t n = has_rows ? static_cast<size_t>(nrow) : 0;
  // The cast sends a negative type to default: -1 becomes 4294967295.
  switch (static_cast<uint32_t>(col.type)) {
    case 0:
      if (has_rows && col.values == nullptr) no_data();
      return;
    case 1:
      if (has_rows && col.ints == nullptr) no_data();
      return;
    case 2:
      if (has_rows && col.ints == nullptr) no_data();
      for (size_t i = 0; i < n; ++i) {
        int32_t v = col.ints[i];
        if (v != 0 && v != 1 && v != MORVEX_NA_INTEGER) {
          column_error(table, name, " has a logical value other than TRUE/FALSE/NA.",
                       "含有 TRUE/FALSE/NA 以外的逻辑值。");
        }
      }
      return;
    case 3:
      if (has_rows && col.ints == nullptr) no_data();
      // Tested even without rows, and before the label loop and the code check that rely on
      // nlabels.
      if (col.nlabels < 0 || (col.nlabels > 0 && col.labels == nullptr)) {
        column_error(table, name, " has an invalid label table.", "的标签表无效。");
      }
      for (int32_t k = 0; k < col.nlabels; ++k) {
        if (col.labels[k] == nullptr) column_error(table, name, " has an empty label.", "有空标签。");
      }
      for (size_t i = 0; i < n; ++i) {
        int32_t v = col.ints[i];
        // Codes count from 1: with 3 labels, 1 to 3 pass while 0 and 4 fail. Without labels only
        // the missing value passes.
        if (v != MORVEX_NA_INTEGER && (v < 1 || v > col.nlabels)) {
          column_error(table, name, " has a category code outside its label table.",
                       "的类别编码超出标签表范围。");
        }
      }
      return;
    case 4:
      if (has_rows && col.strings == nullptr) no_data();
      return;
    default:
      column_error(table, name, " has an unknown type.", "的类型未知。");
  }
}

}  // namespace

void validate_inputs(const morvex_table* tables, int32_t count) {
  if (count < 0 || (tables == nullptr && count != 0)) {
    throw_error(MORVEX_E_INVALID_INPUT, "Invalid input table list.", "输入表列表无效。");
  }
  std::set<std::string_view> seen;
  for (int32_t i = 0; i < count; ++i) {
    const morvex_table& t = tables[i];
    std::string_view name = name_of(t.name);
    // A null name reads as empty text, so a null and an empty name collide. A lone table has
    // nothing to collide with.
    if (count >= 2 && !seen.insert(name).second) {
      std::string n(name);
      throw_error(MORVEX_E_INVALID_INPUT, "Two inputs are both named '" + n + "'.",
                  "有两个输入都名为" + quoted_zh(n) + "。");
    }
    // Must come before the column loop, which dereferences cols.
    if (t.ncol < 0 || t.nrow < 0 || (t.ncol > 0 && t.cols == nullptr)) {
      std::string n(name);
      throw_error(MORVEX_E_INVALID_INPUT, "Input '" + n + "' is malformed.",
                  "输入" + quoted_zh(n) + "格式错误。");
    }
    for (int32_t c = 0; c < t.ncol; ++c) check_column(name, t.nrow, t.cols[c]);
  }
}

}  // namespace morvex
