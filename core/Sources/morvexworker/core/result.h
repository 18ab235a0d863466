#pragma once
// What a method returns: output tables of its own (kind 0), fields that extend
// the rows of an input table (kind 1), and chart specifications as JSON texts.
#include <cstdint>
#include <string>
#include <vector>

#include "core/column.h"

namespace morvex {

class Inputs;

struct Output {
  std::string id;
  int32_t kind = 0;    // 0 table, 1 fields
  std::string target;  // input table whose rows a fields output extends
  std::vector<Column> columns;
};

struct ChartEntry {
  std::string id;
  std::string json;
};

class Result {
 public:
  std::vector<Output> outputs;
  std::vector<ChartEntry> charts;

  // The returned reference stays valid until the next output is added.
  Output& add_table(std::string id);
  Output& add_fields(std::string id, std::string target);
  void add_chart(std::string id, std::string json);
};

// Output ids and chart ids form one name space; column names are unique within
// an output, columns of an output share one length, categorical codes lie inside
// their labels, and fields outputs match their target's rows. A violation is the
// method's fault (code 7); a fields target that is no input is code 2.
void validate_result(const Result& result, const Inputs& inputs);

// Error code 7 "Internal error: invalid method output (<detail>)." in both texts.
[[noreturn]] void throw_invalid_output(const std::string& detail);

}  // namespace morvex
