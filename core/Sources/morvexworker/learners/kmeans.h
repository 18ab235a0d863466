#pragma once
// R's kmeans: its checks and messages, initial centres drawn through R's
// sample.int, repeated starts keeping the best, the three algorithms, R's fault
// codes and warnings, and R's result components. DSI's k-means zoning calls it.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "learners/random_stream.h"
#include "learners/warning.h"

namespace morvex {
class Context;
}

namespace morvex::r {

enum class KmeansAlgorithm : int32_t { HartiganWong = 0, Lloyd = 1, Forgy = 2, MacQueen = 3 };

struct KmeansRun {
  std::vector<double> centres;  // k x p
  std::vector<int32_t> cluster;
  std::vector<int32_t> size;
  std::vector<double> withinss;
  int32_t iter = 0;
  int32_t ifault = 0;
  bool has_ifault = false;
};

struct KmeansResult {
  int32_t k = 0;
  int32_t p = 0;
  std::vector<int32_t> cluster;
  std::vector<double> centers;  // k x p, column-major
  double totss = 0;
  std::vector<double> withinss;
  double tot_withinss = 0;
  double betweenss = 0;
  std::vector<int32_t> size;
  int32_t iter = 0;
  std::optional<int32_t> ifault;
  std::vector<Warning> warnings;
};

// x is m x p column-major. With a context the starts run on its pool, their
// centres drawn first in the stream's order and the best kept in start order:
// the result, warnings and errors are a serial run's.
KmeansResult kmeans(std::span<const double> x, int32_t m, int32_t p, int32_t k, const RandomStream& stream,
                    int32_t iter_max, int32_t nstart, KmeansAlgorithm algorithm, Context* context);
KmeansResult kmeans_with_centers(std::span<const double> x, int32_t m, int32_t p, std::span<const double> centres,
                                 int32_t k, int32_t iter_max, KmeansAlgorithm algorithm, Context* context);

// The named steps.
std::vector<int64_t> kmeans_sample_rows(const RandomStream& stream, int64_t n, int64_t size);
std::vector<int32_t> unique_rows(std::span<const double> x, int32_t rows, int32_t columns);
KmeansRun kmeans_single_start(KmeansAlgorithm algorithm, std::span<const double> x, int32_t m, int32_t p,
                              std::vector<double> centres, int32_t k, int32_t iter_max, std::vector<Warning>& warnings,
                              Context* context);
int32_t kmeans_interrupt_callback(void* data);
void add_empty_cluster_warning(std::vector<Warning>& warnings);

}  // namespace morvex::r
