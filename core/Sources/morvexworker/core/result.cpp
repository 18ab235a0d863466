/*
 * Builds a method's result piece by piece and checks the finished whole against the inputs. The
 * add functions check nothing, so duplicate ids or uneven columns surface only in validate_result,
 * which throws at the first fault it meets.
 */
#include "core/result.h"

#include <set>
#include <string_view>
#include <utility>

#include "core/error.h"
#include "core/inputs.h"

namespace morvex {

Output& Result::add_table(std::string id) {
  Output& out = outputs.emplace_back();
  out.id = std::move(id);
  out.kind = 0;
  return out;
}

Output& Result::add_fields(std::string id, std::string target) {
  Output& out = outputs.emplace_back();
  out.id = std::move(id);
  out.kind = 1;
  out.target = std::move(target);
  return out;
}

void Result::add_chart(std::string id, std::string json) {
  charts.push_back(ChartEntry{std::move(id), std::move(json)});
}

void throw_invalid_output(const std::string& detail) {
  throw_error(MORVEX_E_INTERNAL, "Internal error: invalid method output (" + detail + ").",
              "内部错误：方法输出无效（" + detail + "）。");
}

void validate_result(const Result& result, const Inputs& inputs) {
  // Holds views into the ids of the result, which stays unchanged while the set is in use.
  std::set<std::string_view> ids;
  for (const Output& out : result.outputs) {
    if (!ids.insert(out.id).second) throw_invalid_output("duplicate output id " + out.id);
    std::set<std::string_view> names;
    for (const Column& col : out.columns) {
      // The name is checked before the length, so a column with both faults is reported as a
      // duplicate.
      if (!names.insert(col.name).second) {
        throw_invalid_output("duplicate column " + col.name + " in " + out.id);
      }
      if (col.size() != out.columns.front().size()) {
        throw_invalid_output("column " + col.name + " in " + out.id + " has a different length");
      }
      if (col.type == 3) {
        const size_t nlabels = col.labels.size();
        for (int32_t code : col.codes) {
          if (code == MORVEX_NA_INTEGER) continue;
          // Codes count from 1, so with two labels 1 and 2 are valid. Testing for less than 1
          // first keeps negatives away from the unsigned cast.
          if (code < 1 || static_cast<size_t>(code) > nlabels) {
            throw_invalid_output("category code outside labels in " + col.name);
          }
        }
      }
    }
    if (out.kind == 1) {
      // Looked up before the columns are considered, so an unknown target fails even for an output
      // without columns.
      const morvex_table& target = inputs.table(out.target);
      if (!out.columns.empty() &&
          static_cast<int64_t>(out.columns.front().size()) != target.nrow) {
        throw_invalid_output("fields " + out.id + " not aligned with input");
      }
    }
  }
  for (const ChartEntry& chart : result.charts) {
    if (!ids.insert(chart.id).second) throw_invalid_output("duplicate output id " + chart.id);
  }
}

}  // namespace morvex
