#pragma once
// Jenks natural breaks: the split of the sorted values into k classes of
// consecutive values with the smallest total within-class sum of squares, by the
// classic dynamic programme and backtracking through its table of class starts.
#include <cstdint>
#include <span>
#include <vector>

namespace morvex {
class Context;
}

namespace morvex::gd {

// min(distinct, breaks_wanted - 1), after checking both.
int32_t natural_class_count(int32_t breaks_wanted, int32_t distinct);

// breaks_wanted - 1 classes at most; context (may be null) for cancellation checks.
std::vector<double> natural_breaks(std::span<const double> values, int32_t breaks_wanted,
                                   Context* context);

// How the pool shares the programme out: groups of blocks of four rows, whose
// blocks a thread takes in runs of at most max_run, with up to depth groups in
// hand at once (the oldest being finished and merged, the others scanning the
// rows already merged). The table is the same under every layout; the tests
// run small tables under many.
struct JenksLayout {
  int64_t group_blocks = 256;
  int64_t max_run = 64;
  int64_t depth = 3;
};

// The programme run once for the largest number of classes a search needs; the
// breaks of every smaller number of classes are read from it. Immutable once built.
struct JenksTable {
  // With parallel false the programme stays on the calling thread (the serial
  // run modes) and the context serves only for cancellation checks.
  JenksTable(std::span<const double> values, int32_t max_intervals, Context* context,
             bool parallel = true, const JenksLayout& layout = {});

  std::vector<double> breaks(int32_t breaks_wanted) const;

  std::vector<double> sorted;
  int32_t distinct = 0;
  int32_t max_classes = 0;
  // Class-major: class j, row l (both 1-based) at (j - 1) * N + (l - 1).
  std::vector<double> class_starts;
};

}  // namespace morvex::gd
