#pragma once
// Test support for the renderer's tests: small specifications and a way to
// read a ChartError back as its key, arguments and both renderings.
// (Test support only: this header is not part of the library.)

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "charts/chart_error.h"
#include "charts/chart_spec.h"

namespace kestrow::charts::testing {

inline ChartSpec scatter(std::vector<Column> columns = {}, std::vector<Series> series = {}) {
  return ChartSpec("scatter", ChartSize(160, 100), ChartData(std::move(columns)), std::move(series));
}

struct Refusal {
  std::string key;
  std::map<std::string, std::string> arguments;
  std::string en;
  std::string zh;
};

inline Refusal refusal(const ChartError& e) {
  Refusal r;
  r.key = e.message().id().value_or("");
  if (const auto* a = e.message().arguments()) {
    for (const auto& [k, v] : *a) r.arguments[k] = v.render(toolkit::Language::en());
  }
  r.en = e.message().render(toolkit::Language::en());
  r.zh = e.message().render(toolkit::Language::zhHans());
  return r;
}

// The ChartError `f` throws, or a test failure when it throws none.
inline Refusal refusalOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ChartError& e) {
    return refusal(e);
  }
  ADD_FAILURE() << "no ChartError";
  return {};
}

}  // namespace kestrow::charts::testing
