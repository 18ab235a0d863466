#pragma once
// Wall-clock and process CPU seconds since a start, taken at the progress
// reports that end a step's stages: a stage's share of the wall time, and its
// CPU seconds per wall second (about the thread count when the stage keeps
// every thread busy, 1 when it runs serially).
#include <sys/resource.h>

#include <chrono>
#include <string>

namespace kestrow::bench {

struct StageMark {
  double wall = -1;
  double cpu = -1;
  bool taken() const { return wall >= 0; }
};

class StageClock {
 public:
  StageClock() : start_(std::chrono::steady_clock::now()), cpu_start_(cpu_seconds()) {}
  StageMark now() const {
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(),
            cpu_seconds() - cpu_start_};
  }
  // Marks m once, the first time it is asked to.
  void mark(StageMark& m) const {
    if (!m.taken()) m = now();
  }

 private:
  static double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
  }
  std::chrono::steady_clock::time_point start_;
  double cpu_start_;
};

// The stage from `from` to `to` of a step of `total` wall seconds: its share
// of the wall time and its CPU per wall second.
template <class Counters>
void stage_counters(Counters& counters, const char* name, const StageMark& from, const StageMark& to, double total) {
  const double wall = to.wall - from.wall;
  counters[std::string("share_") + name] = wall / total;
  counters[std::string("cpu_") + name] = wall > 0 ? (to.cpu - from.cpu) / wall : 0;
}

}  // namespace kestrow::bench
