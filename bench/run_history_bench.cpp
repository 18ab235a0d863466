// Replies of a project with a long run history, through kestrow_call as a
// host sends them: the state, choosing the tool whose runs the history holds,
// and ticking a history box. Each must stay well under 20 ms with 1,000 runs.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <string>

#include "app/app.h"
#include "app/bridge.h"
#include "app/kestrow.h"
#include "project/testing_project.h"
#include "project/timestamp.h"

namespace {

namespace project = kestrow::project;
using kestrow::app::Bridge;

struct History {
  project::testing::TempFolder home;
  std::string folder;

  explicit History(std::int64_t runs) {
    ::setenv("MORVEX_I18N", KESTROW_SOURCE_DIR "/Resources/i18n", 1);
    ::setenv("MORVEX_TOOLS", KESTROW_SOURCE_DIR "/tools", 1);
    ::setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    call(R"({"op":"new_project"})");
    auto& workspace = Bridge::session().app().workspace;
    for (std::int64_t i = 0; i < runs; ++i) {
      const auto date = project::Timestamp::Seconds(std::chrono::seconds(1700000000 + i));
      const auto at = workspace.bundle().makeRunFolder("opgd", date);
      workspace.writeRun(project::RunRecord(project::RunRecord::Tool("opgd", "1"),
                                            project::RunRecord::EngineInfo(kestrow::toolkit::Engine::Kind::morvexcore,
                                                                           "opgd", std::nullopt),
                                            date, 1.5, project::RunRecord::Status::ok, {}, {}, {}),
                         at);
      folder = at.string();
    }
  }
  static void call(const std::string& request) {
    char* reply = kestrow_call(request.c_str(), nullptr, nullptr);
    benchmark::DoNotOptimize(reply);
    kestrow_free(reply);
  }
};

void BM_StateWithRunHistory(benchmark::State& state) {
  History history(state.range(0));
  for (auto _ : state) History::call(R"({"op":"state"})");
}
BENCHMARK(BM_StateWithRunHistory)->Arg(1000)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_ChooseToolWithRunHistory(benchmark::State& state) {
  History history(state.range(0));
  for (auto _ : state) History::call(R"({"op":"tool","tool":"opgd"})");
}
BENCHMARK(BM_ChooseToolWithRunHistory)->Arg(1000)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_TickAHistoryBoxWithRunHistory(benchmark::State& state) {
  History history(state.range(0));
  const std::string tick = R"({"op":"history_check","folder":")" + history.folder + R"("})";
  for (auto _ : state) History::call(tick);
}
BENCHMARK(BM_TickAHistoryBoxWithRunHistory)->Arg(1000)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
