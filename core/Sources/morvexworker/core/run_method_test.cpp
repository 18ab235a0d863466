/*
 * Drives computations through run_method and the C functions and checks the records that come
 * back. Most cases use the hidden methods, which need no input tables and can fail or wait on
 * demand, so status, messages, logs and cancellation are tested apart from real computations. One
 * case calls make_result directly to follow its pointers into the block. Results are held in a
 * small owner that frees them when the test scope ends.
 */
#include "core/run_method.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/result.h"

namespace morvex {
namespace {

// Frees its result on destruction, so one result belongs in one Owned. run returns it as a
// temporary, which C++17 constructs directly in the caller's variable without a copy.
struct Owned {
  morvex_result* r;
  explicit Owned(morvex_result* p) : r(p) {}
  ~Owned() { morvex_free_result(r); }
  const morvex_result* operator->() const { return r; }
};

Owned run(const char* method, const char* params, const morvex_options* options = nullptr) {
  return Owned(run_method(method, params, nullptr, 0, options, nullptr, nullptr));
}

TEST(RunMethod, EntryFailures) {
  // The second value is the mode. Pairing 2 and -1 with a method that exists shows that the mode
  // alone causes the failure, on both sides of the accepted range.
  const morvex_options mode2{1, 2};
  const morvex_options mode_neg{1, -1};
  struct Case {
    const char* method;
    const morvex_options* options;
    int status;
    const char* en;
    const char* zh;
  } cases[] = {
      {"__fds", &mode2, 1, "Unknown run mode.", "未知的运行模式。"},
      {"__fds", &mode_neg, 1, "Unknown run mode.", "未知的运行模式。"},
      {nullptr, nullptr, 3, "No method given.", "未指定方法。"},
      {"", nullptr, 3, "Unknown method ''.", "未知方法“”。"},
      {"GCF", nullptr, 3, "Unknown method 'GCF'.", "未知方法“GCF”。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method ? c.method : "(null)");
    Owned r = run(c.method, "{}", c.options);
    EXPECT_EQ(r->status, c.status);
    EXPECT_STREQ(r->message_en, c.en);
    EXPECT_STREQ(r->message_zh, c.zh);
    EXPECT_EQ(r->n_outputs, 0);
    // A non-null owner shows that the result was built as a block and is not the static
    // out-of-memory fallback.
    EXPECT_NE(r->owner, nullptr);
  }
}

TEST(RunMethod, HiddenMethodRunsWithNullOptionsAndBlankParams) {
  // Null becomes an empty string in run_method, so all three spellings must parse as no
  // parameters.
  for (const char* params : {static_cast<const char*>(nullptr), "", " \t\r\n"}) {
    Owned r = run("__fds", params);
    EXPECT_EQ(r->status, 0) << r->message_en;
    EXPECT_STREQ(r->message_en, "");
    EXPECT_STREQ(r->message_zh, "");
    ASSERT_EQ(r->n_outputs, 1);
    EXPECT_STREQ(r->outputs[0].table.name, "fds");
  }
}

// Both failures carry status 7, but they take different handlers. run_test_crash logs one line
// before it throws; the standard error keeps that line, while the bad_alloc handler passes an
// empty list.
TEST(RunMethod, StandardErrorKeepsLogsAndBadAllocDropsThem) {
  Owned thrown = run("__crash", R"({"mode":"throw"})");
  EXPECT_EQ(thrown->status, 7);
  EXPECT_STREQ(thrown->message_en, "Internal error: deliberate failure");
  EXPECT_EQ(thrown->n_logs, 1);
  Owned oom = run("__crash", R"({"mode":"bad_alloc"})");
  EXPECT_EQ(oom->status, 7);
  EXPECT_STREQ(oom->message_zh, "内存不足。");
  EXPECT_EQ(oom->n_logs, 0);
}

TEST(RunMethod, MakeResultPointsIntoItsBlock) {
  Result res;
  // A table without columns covers the row count's empty case, where there is no first column to
  // ask.
  res.add_table("empty");
  Output& t = res.add_table("t");
  t.columns.push_back(make_string_column("s", {std::string("a"), std::nullopt}));
  t.columns.push_back(make_categorical_column("c", {2, MORVEX_NA_INTEGER}, {"lo", "hi"}));
  t.columns.push_back(make_numeric_column("d", {1.5, 2.5}));
  res.add_fields("f", "input");
  res.add_chart("chart", "{}");
  std::vector<LogEntry> logs{{1, "w", "警"}};
  Owned r(make_result(0, "", "", std::move(res), std::move(logs)));
  ASSERT_EQ(r->n_outputs, 3);
  EXPECT_EQ(r->outputs[0].table.ncol, 0);
  EXPECT_EQ(r->outputs[0].table.nrow, 0);
  const morvex_table& tt = r->outputs[1].table;
  EXPECT_STREQ(tt.name, "t");
  EXPECT_EQ(tt.nrow, 2);
  EXPECT_STREQ(tt.cols[0].strings[0], "a");
  // A missing string arrives as a null pointer, which keeps it distinct from an empty string.
  EXPECT_EQ(tt.cols[0].strings[1], nullptr);
  EXPECT_EQ(tt.cols[1].nlabels, 2);
  EXPECT_STREQ(tt.cols[1].labels[1], "hi");
  EXPECT_EQ(tt.cols[1].values, nullptr);
  EXPECT_EQ(tt.cols[2].values[1], 2.5);
  EXPECT_EQ(r->outputs[2].kind, 1);
  EXPECT_STREQ(r->outputs[2].target, "input");
  EXPECT_STREQ(r->charts[0].id, "chart");
  EXPECT_EQ(r->logs[0].level, 1);
  EXPECT_STREQ(r->logs[0].text_zh, "警");
}

TEST(CInterface, MethodsVersionStatusAndRun) {
  std::vector<std::string> names;
  for (const char* const* p = morvex_methods(); *p; ++p) names.emplace_back(*p);
  EXPECT_EQ(names, (std::vector<std::string>{"gcf", "opgd", "gc", "lisp", "dsi", "gos", "sie", "sda", "sdo"}));
  // Compares addresses, not contents: repeated calls must return the same static array.
  EXPECT_EQ(morvex_methods(), morvex_methods());
  EXPECT_STREQ(morvex_version(), "0.1.0");
  EXPECT_EQ(morvex_api_version(), 1);
  EXPECT_STREQ(morvex_status_name(8), "MORVEX_E_WORKER_CRASHED");
  EXPECT_STREQ(morvex_status_name(10), "MORVEX_E_UNKNOWN");
  EXPECT_STREQ(morvex_status_name(-1), "MORVEX_E_UNKNOWN");
  // With a null out the caller gets only the status, and morvex_run has to free the result itself.
  EXPECT_EQ(morvex_run("GCF", "", nullptr, 0, nullptr, nullptr, nullptr, nullptr), 3);
  morvex_result* out = nullptr;
  EXPECT_EQ(morvex_run("__fds", "", nullptr, 0, nullptr, nullptr, nullptr, &out), 0);
  ASSERT_NE(out, nullptr);
  morvex_free_result(out);
  morvex_free_result(nullptr);
  EXPECT_EQ(std::string(column_type_name(5)), "?");
  EXPECT_EQ(std::string(column_type_name(-1)), "?");
  // The missing-value marker must be told apart from an ordinary quiet NaN, so a plain NaN test
  // would not satisfy both lines.
  EXPECT_EQ(morvex_is_na(morvex_na_real()), 1);
  EXPECT_EQ(morvex_is_na(std::numeric_limits<double>::quiet_NaN()), 0);
}

// The callback asks to stop at its first call, long before the ten seconds are over. run_test_busy
// reports no progress itself, so the second case depends on the cancellation checks in its loop.
TEST(RunMethod, CancellingCallbackEndsTheRunWithStatusFive) {
  auto cancel = [](void*, double, const char*) -> int32_t { return 1; };
  Owned r(run_method("__sleep", R"({"seconds": 10})", nullptr, 0, nullptr, cancel, nullptr));
  EXPECT_EQ(r->status, 5);
  EXPECT_STREQ(r->message_en, "Cancelled by the user.");
  Owned busy(run_method("__busy", R"({"seconds": 10, "parallel": true})", nullptr, 0, nullptr, cancel, nullptr));
  EXPECT_EQ(busy->status, 5);
}

}  // namespace
}  // namespace morvex
