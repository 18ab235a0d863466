// Parsing and evaluation from several threads at once, with the table of
// functions built on first use by whichever thread comes first.

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "toolkit/expression_evaluator.h"
#include "toolkit/testing_catalogue.h"

namespace kestrow::toolkit {
namespace {

TEST(ConcurrencyExpression, EightThreadsParseAndEvaluateWhileTheFunctionTableIsBuilt) {
  const ExpressionColumns columns = {{"a", {1, 4, 9}}, {"b", {0, 1, 2}}};
  std::atomic<bool> go{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 200; ++i) {
        FieldExpression e(t % 2 ? "ifelse(is.na(b), 0, sqrt(a) * 2 + b) > 3" : "max(a, b, round(log(a, 10), 2))");
        auto v = e.evaluate(columns, 3);
        const std::vector<double> expected =
            t % 2 ? std::vector<double>{0, 1, 1} : std::vector<double>{1, 4, 9};
        if (v != expected) ++wrong;
        try {
          FieldExpression bad("nope(a)");
          ++wrong;
        } catch (const ExpressionError&) {
        }
      }
    });
  }
  go = true;
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace kestrow::toolkit
