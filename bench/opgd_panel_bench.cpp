// opgd on 100,000 points as a user runs it: the form filled through "act" and
// the run through "panel_run", against the runner given the same values. The
// worker's computation is in both; what the first takes beyond the second is
// the application's share (the form, its checks and the state replies). Both
// run on the threads a fresh setting gives, all of the machine's.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "app/app.h"
#include "app/bridge.h"
#include "app/kestrow.h"
#include "toolkit/json_value.h"
#include "toolkit/manifest.h"

namespace {

namespace fs = std::filesystem;
using kestrow::app::Bridge;
using Reply = nlohmann::json;

constexpr long long kRows = 100000;

Reply call(const Reply& request) {
  char* reply = kestrow_call(request.dump().c_str(), nullptr, nullptr);
  const Reply out = Reply::parse(reply ? reply : "null");
  kestrow_free(reply);
  if (!out.value("ok", false)) throw std::runtime_error(out.dump());
  return out;
}

const Reply* find(const Reply& nodes, const std::function<bool(const Reply&)>& test) {
  if (nodes.is_array()) {
    for (const Reply& n : nodes) {
      if (const Reply* hit = find(n, test)) return hit;
    }
    return nullptr;
  }
  if (!nodes.is_object()) return nullptr;
  if (test(nodes)) return &nodes;
  if (nodes.value("k", "") != "popup" && nodes.contains("items")) return find(nodes["items"], test);
  return nullptr;
}

const Reply& found(const Reply* node, const std::string& what) {
  if (!node) throw std::runtime_error("no " + what + " in the form");
  return *node;
}

std::string actionOf(const Reply& state, const std::string& id) {
  return found(find(state["inspector"]["nodes"], [&](const Reply& n) { return n.value("id", "") == id; }), id)
      .value("action", "");
}

Reply act(const std::string& action, const Reply& value = Reply()) {
  Reply request{{"op", "act"}, {"action", action}};
  if (!value.is_null()) request["value"] = value;
  return call(request);
}

std::int64_t indexIn(const Reply& state, const std::string& id, const std::string& item) {
  const Reply& popup = found(find(state["inspector"]["nodes"], [&](const Reply& n) { return n.value("id", "") == id; }), id);
  for (std::size_t i = 0; i < popup["items"].size(); ++i) {
    if (popup["items"][i] == item) return static_cast<std::int64_t>(i);
  }
  throw std::runtime_error(item + " not offered by " + id);
}

// Ticks the boxes of the field list under the label, one state at a time, as
// a host does.
void tick(const std::string& label, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const Reply state = call({{"op", "state"}});
    const Reply& column = found(find(state["inspector"]["nodes"],
                                     [&](const Reply& n) {
                                       return n.value("k", "") == "column" && n.contains("items") &&
                                              !n["items"].empty() && n["items"][0].value("text", "") == label;
                                     }),
                                label);
    const Reply& box = found(find(column, [&](const Reply& n) {
                               return n.value("k", "") == "checkbox" && n.value("text", "") == name;
                             }),
                             name);
    act(box.value("action", ""), true);
  }
}

// 100,000 points over meuse's extent with a response, three continuous and two
// categorical factors, put on the map through the import commands; answers the
// layer's id.
const std::string& pointsOnMap() {
  static const std::string id = [] {
    static const kestrow::bench::Scratch scratch;
    const fs::path& folder = scratch.path;
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    setenv("MORVEX_TOOLS", KESTROW_SOURCE_DIR "/tools", 1);
    setenv("MORVEX_WORKER", MORVEXWORKER_PATH, 1);
    const fs::path file = folder / "points.csv";
    std::ofstream out(file);
    out << "x,y,zinc,dist,elev,om,ffreq,soil\n";
    char line[160];
    for (long long i = 0; i < kRows; ++i) {
      const long long a = (i * 7919) % 2785, b = (i * 104729) % 3897;
      const int n = std::snprintf(line, sizeof line, "%lld.%lld,%lld.%lld,%lld,%lld.%03lld,%lld.%02lld,%lld.%lld,%lld,%lld\n",
                                  178605 + a, i % 10, 329714 + b, i % 7, 100 + (a * 3 + b) % 1800, a % 1000 / 1000,
                                  a % 1000, 5 + b % 6, i % 100, 1 + (a + b) % 17, i % 10, 1 + a % 3, 1 + b % 3);
      out.write(line, n);
    }
    out.close();
    call({{"op", "set_language"}, {"language", "en"}});
    call({{"op", "add_data"}, {"paths", {file.string()}}});
    call({{"op", "add_csv"}, {"path", file.string()}, {"x", "x"}, {"y", "y"}, {"crs", "EPSG:28992"}});
    const Reply state = call({{"op", "add_done"}});
    return state["selectedLayer"].get<std::string>();
  }();
  return id;
}

// The opgd form filled for zinc against dist, elev, om (discretised) and
// ffreq, soil (categorical); answers the state.
Reply opgdFilled() {
  Reply state = call({{"op", "tool"}, {"tool", "opgd"}});
  state = act(actionOf(state, "param:layer"), indexIn(state, "param:layer", "points"));
  act(actionOf(state, "param:y"), indexIn(state, "param:y", "zinc"));
  tick("Continuous factors", {"dist", "elev", "om"});
  tick("Categorical factors", {"ffreq", "soil"});
  return call({{"op", "state"}});
}

void BM_OpgdFormThroughAct(benchmark::State& state) {
  pointsOnMap();
  for (auto _ : state) benchmark::DoNotOptimize(opgdFilled());
}
BENCHMARK(BM_OpgdFormThroughAct)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpgdThroughActAndPanelRun(benchmark::State& state) {
  pointsOnMap();
  for (auto _ : state) {
    const Reply filled = opgdFilled();
    const Reply ran = act(actionOf(filled, "run"));
    if (!ran.value("run", false)) throw std::runtime_error("the form did not start a run: " + ran.dump());
    benchmark::DoNotOptimize(call({{"op", "panel_run"}}));
  }
}
BENCHMARK(BM_OpgdThroughActAndPanelRun)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_OpgdThroughTheRunnerAlone(benchmark::State& state) {
  const std::string& layer = pointsOnMap();
  std::ifstream in(KESTROW_SOURCE_DIR "/tools/opgd/tool.json");
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  const kestrow::toolkit::ToolManifest tool = kestrow::toolkit::ToolManifest::decode(text);
  const auto params = *kestrow::toolkit::JSONValue::parse(
                           R"({"layer":")" + layer +
                           R"(","y":"zinc","cont":["dist","elev","om"],"cat":["ffreq","soil"]})")
                           .object();
  for (auto _ : state) {
    std::lock_guard<std::mutex> hold(Bridge::session().lock());
    benchmark::DoNotOptimize(Bridge::session().app().runner.run(tool, params, {}, 0, {}));
  }
}
BENCHMARK(BM_OpgdThroughTheRunnerAlone)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
