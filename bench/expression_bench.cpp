// Field expressions at the sizes users meet: a calculated field over ten
// million rows beside the same formula as a hand-written loop, and lexing and
// parsing of long texts (bytes per second, linear in size).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "toolkit/expression_evaluator.h"

namespace {

using kestrow::bench::peakRssMB;

using namespace kestrow::toolkit;

// Two benchmarks share one set of columns and run the same formula over it, one through a
// FieldExpression parsed before timing starts and one through a plain loop, so their item rates
// compare directly. The other two build a synthetic text first, then time the lexer alone or the
// construction of a FieldExpression.
const std::size_t kRows = 10000000;

// Built on the first call and kept until the process ends, so re-entering a benchmark does not
// regenerate the data and pointers into the columns stay valid.
const ExpressionColumns& tenMillionRows() {
  static const ExpressionColumns columns = [] {
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> u(0.01, 100.0);
    std::vector<double> a(kRows), b(kRows), c(kRows);
    for (std::size_t i = 0; i < kRows; ++i) {
      a[i] = u(gen);
      // Rows 3, 13, 23 and so on are missing in b, so both branches of the ifelse run.
      b[i] = i % 10 == 3 ? std::numeric_limits<double>::quiet_NaN() : u(gen);
      c[i] = u(gen);
    }
    return ExpressionColumns{{"a", std::move(a)}, {"b", std::move(b)}, {"c", std::move(c)}};
  }();
  return columns;
}

void BM_ExpressionTenMillionRows(benchmark::State& state) {
  const auto& columns = tenMillionRows();
  // Read once the columns exist, so building them does not count as growth.
  const double before = peakRssMB();
  FieldExpression e("ifelse(is.na(b), 0, log(a) * 2 + b) > c");
  for (auto _ : state) {
    auto v = e.evaluate(columns, static_cast<std::int64_t>(kRows));
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRows));
  // Rows per second, inverted to seconds per row: a pass of 0.2 s over ten million rows gives
  // 2e-8, or 20 ns.
  state.counters["ns_per_row"] = benchmark::Counter(static_cast<double>(state.iterations() * kRows),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                    benchmark::Counter::kIs1000) ;
  state.counters["column_MB"] = static_cast<double>(kRows * sizeof(double)) / (1024.0 * 1024.0);
  state.counters["peak_rss_MB"] = peakRssMB();
  state.counters["rss_growth_MB"] = peakRssMB() - before;
}
BENCHMARK(BM_ExpressionTenMillionRows)->Unit(benchmark::kMillisecond);

// The same formula written out by hand, the yardstick of the evaluator.
void BM_HandWrittenTenMillionRows(benchmark::State& state) {
  const auto& columns = tenMillionRows();
  const double* a = columns.at("a").data();
  const double* b = columns.at("b").data();
  const double* c = columns.at("c").data();
  for (auto _ : state) {
    // Allocated inside the loop, so the time includes creating the result vector.
    std::vector<double> v(kRows);
    for (std::size_t i = 0; i < kRows; ++i) {
      // In row 3 b is NaN, so t is 0; c is at least 0.01, so the row yields 0.
      const double t = std::isnan(b[i]) ? 0 : std::log(a[i]) * 2 + b[i];
      v[i] = std::isnan(t) || std::isnan(c[i]) ? std::numeric_limits<double>::quiet_NaN() : t > c[i] ? 1 : 0;
    }
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRows));
}
BENCHMARK(BM_HandWrittenTenMillionRows)->Unit(benchmark::kMillisecond);

std::string longExpression(std::size_t bytes) {
  std::string text;
  // The loop stops after the first whole term that reaches the target. A term with its operator
  // takes at most 51 characters, so 64 spare bytes avoid a reallocation.
  text.reserve(bytes + 64);
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    if (i) text += i % 3 ? " + " : " * ";
    text += "ifelse(is.na(`f" + std::to_string(i % 500) + "`), 0, round(log(x" + std::to_string(i % 97) + ", 10), 2))";
  }
  return text;
}

void BM_ExpressionLexAndParse(benchmark::State& state) {
  const std::string text = longExpression(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    FieldExpression e(text);
    benchmark::DoNotOptimize(e.fieldNames().size());
  }
  // Counts the real text length, which can exceed the requested size by part of a term.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ExpressionLexAndParse)->Arg(256 << 10)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

void BM_ExpressionLexOnly(benchmark::State& state) {
  const std::string text = longExpression(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ExpressionLexer::tokens(text).size());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ExpressionLexOnly)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
