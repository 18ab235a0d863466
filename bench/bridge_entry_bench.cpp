// The host boundary: a 10 MB request echoed back through kestrow_call against
// bare nlohmann parsing and writing of the same text, and the rate of small
// requests from one and from eight host threads.
#include <benchmark/benchmark.h>

#include <mutex>
#include <string>

#include "app/bridge.h"
#include "app/kestrow.h"

namespace {

using kestrow::app::Bridge;
using kestrow::app::Json;

// About 10 MB of points with numbers, texts and lists.
const std::string& bigValue() {
  static const std::string text = [] {
    std::string s = "[";
    for (int i = 0; s.size() < (10u << 20); ++i) {
      if (i) s += ',';
      s += R"({"id":)" + std::to_string(i) + R"(,"name":"point )" + std::to_string(i) +
           R"(","x":)" + std::to_string(181000 + i * 0.37) + R"(,"y":)" + std::to_string(333000 - i * 0.11) +
           R"(,"tags":["soil","flood"],"ok":true})";
    }
    return s + "]";
  }();
  return text;
}

void installEcho() {
  static std::once_flag once;
  std::call_once(once, [] {
    Bridge::addForTesting("bench.echo", [](const Json& request, const kestrow::app::Progress&) {
      Json r = Json::object();
      r["value"] = request["value"];
      return r;
    });
  });
}

void BM_BareParseAndDump10MB(benchmark::State& state) {
  const std::string request = R"({"op":"bench.echo","value":)" + bigValue() + "}";
  for (auto _ : state) {
    nlohmann::json j = nlohmann::json::parse(request);
    std::string out = j.dump();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(request.size()));
}
BENCHMARK(BM_BareParseAndDump10MB)->Unit(benchmark::kMillisecond);

void BM_KestrowCallEcho10MB(benchmark::State& state) {
  installEcho();
  const std::string request = R"({"op":"bench.echo","value":)" + bigValue() + "}";
  for (auto _ : state) {
    char* reply = kestrow_call(request.c_str(), nullptr, nullptr);
    benchmark::DoNotOptimize(reply);
    kestrow_free(reply);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(request.size()));
}
BENCHMARK(BM_KestrowCallEcho10MB)->Unit(benchmark::kMillisecond);

void BM_VersionCalls(benchmark::State& state) {
  for (auto _ : state) {
    char* reply = kestrow_call(R"({"op":"version"})", nullptr, nullptr);
    benchmark::DoNotOptimize(reply);
    kestrow_free(reply);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VersionCalls)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
