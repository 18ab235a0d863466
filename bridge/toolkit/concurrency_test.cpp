// Shared state of the toolkit used from several threads at once: the worker-
// message index built on first use, the default-function registry and the
// compiled panel-text expressions.

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "toolkit/catalog.h"
#include "toolkit/defaults.h"
#include "toolkit/panel_text.h"
#include "toolkit/testing_catalogue.h"

namespace kestrow::toolkit {
namespace {

template <class Fn>
void onThreads(int n, Fn&& fn) {
  std::vector<std::thread> threads;
  std::atomic<bool> go{false};
  for (int t = 0; t < n; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      fn(t);
    });
  }
  go = true;
  for (auto& th : threads) th.join();
}

TEST(ConcurrencyToolkit, WorkerMessageIndexIsBuiltOnceUnderContention) {
  // A catalogue of its own, so that its index is certainly not built yet.
  Catalog catalogue(testing::catalogueFolder());
  std::vector<std::string> results(8);
  onThreads(8, [&](int t) {
    for (int i = 0; i < 50; ++i) {
      auto text = catalogue.engineText(std::to_string(t) + " rows were dropped. File not found.", Language("ja"));
      results[static_cast<std::size_t>(t)] = text.value_or("none");
    }
  });
  for (int t = 0; t < 8; ++t) {
    EXPECT_EQ(results[static_cast<std::size_t>(t)], std::to_string(t) + " 行が削除されました。ファイルが見つかりません。");
  }
  EXPECT_EQ(&catalogue.engineIndexBuilt(), &catalogue.engineIndexBuilt());
}

TEST(ConcurrencyToolkit, RegistryAndPanelTextFromManyThreads) {
  std::atomic<int> answers{0};
  onThreads(6, [&](int t) {
    const std::string name = "test.concurrent." + std::to_string(t);
    DefaultFunctions::register_(name, [t](const JSONObject&, const DefaultContext&) -> std::optional<JSONValue> {
      return JSONValue(t);
    });
    for (int i = 0; i < 100; ++i) {
      auto v = DefaultFunctions::evaluate(name, {}, DefaultContext({}, {}));
      if (v && v->number() == static_cast<double>(t)) ++answers;
      EXPECT_EQ(PanelText::scrub("/home/u/d" + std::to_string(i) + "/f.csv"), "f.csv");
    }
  });
  EXPECT_EQ(answers.load(), 600);
}

}  // namespace
}  // namespace kestrow::toolkit
