#pragma once
// Test support: a call that could hang (a read of a named pipe or a device, a
// view that names itself, a stop that is never heard) runs under a deadline of
// its own. A call still running at its deadline fails its case and ends the
// program: the thread it runs on cannot be stopped, and what it holds would
// only hang the cases after it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include <gtest/gtest.h>

namespace kestrow::deadlines {

// Far beyond what any such call takes, even instrumented by a sanitizer on a
// busy machine, and well inside the time ctest gives a case.
inline constexpr std::chrono::seconds kHangDeadline{60};

// Reports the case that runs now as failed, with the reason, and ends the
// program with a failure status.
[[noreturn]] inline void failTheCaseAndEnd(const std::string& reason) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "the program";
  std::fprintf(stderr, "%s\n[  FAILED  ] %s\n", reason.c_str(), name.c_str());
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(1);
}

// call(), run on a thread of its own; its result (or what it threw) once it
// ends within `limit`. A call that has not ended by then fails the case and
// ends the program.
template <class Call>
std::invoke_result_t<Call&> withinDeadline(const char* what, Call&& call,
                                           std::chrono::seconds limit = kHangDeadline) {
  using Result = std::invoke_result_t<Call&>;
  std::packaged_task<Result()> task(std::forward<Call>(call));
  std::future<Result> result = task.get_future();
  std::thread runner(std::move(task));
  if (result.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << what << " did not end within " << limit.count() << " s";
    failTheCaseAndEnd(std::string(what) + " did not end within " + std::to_string(limit.count()) + " s");
  }
  runner.join();
  return result.get();
}

}  // namespace kestrow::deadlines
