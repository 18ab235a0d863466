// Number texts written for every coordinate and label of charts and maps, the
// compact JSON of parameter documents, and typed number lists.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "toolkit/json_coding.h"
#include "toolkit/json_value.h"
#include "toolkit/num.h"
#include "toolkit/number_list.h"

namespace {

using namespace kestrow::toolkit;

std::vector<double> coordinates(std::size_t n) {
  std::mt19937_64 gen(42);
  std::uniform_real_distribution<double> u(-180000.0, 180000.0);
  std::vector<double> v(n);
  for (auto& x : v) x = u(gen);
  return v;
}

void BM_NumShort(benchmark::State& state) {
  auto v = coordinates(4096);
  for (auto _ : state) {
    std::size_t total = 0;
    for (double x : v) total += Num::short_(x).size();
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(v.size()));
}
BENCHMARK(BM_NumShort);

void BM_NumFixed(benchmark::State& state) {
  auto v = coordinates(4096);
  for (auto _ : state) {
    std::size_t total = 0;
    for (double x : v) total += Num::fixed(x, 2, true).size();
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(v.size()));
}
BENCHMARK(BM_NumFixed);

void BM_JsonText(benchmark::State& state) {
  auto v = coordinates(static_cast<std::size_t>(state.range(0)));
  JSONValue::Array a;
  for (double x : v) a.emplace_back(x);
  JSONValue doc = JSONValue::object({{"buffers", JSONValue(std::move(a))}, {"name", "wells/数"}, {"k", 3}});
  for (auto _ : state) benchmark::DoNotOptimize(doc.jsonText());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_JsonText)->Arg(10000);

void BM_NumberListParse(benchmark::State& state) {
  const std::string text = "0:4000:1, 7.5; 1e-3 2e3\n9999:6000:-1";
  for (auto _ : state) benchmark::DoNotOptimize(NumberList::parse(text));
}
BENCHMARK(BM_NumberListParse);

// A host's request of about 1 MB of numbers each of five characters or more,
// as a state with a large view or a long selection sends: none is past a
// double's range, so reading it should cost what the parse costs.
void BM_RequestOfNumbers1MB(benchmark::State& state) {
  std::string request = R"({"op":"state","rows":[)";
  for (const double x : coordinates(80000)) request += std::to_string(x) + ",";
  request.back() = ']';
  request += "}";
  for (auto _ : state) {
    NumberTexts numbers;
    benchmark::DoNotOptimize(parseRequestDocument(request, numbers));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(request.size()));
}
BENCHMARK(BM_RequestOfNumbers1MB)->Unit(benchmark::kMillisecond);

}  // namespace
