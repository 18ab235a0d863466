#pragma once
// The k nearest neighbours of every point of a point set, and the neighbour
// lists made from them. knn runs in parallel over the neighbour index;
// knearneigh compares all pairs on one thread in the manner of spdep's
// knearneigh, with its bounded candidate buffer and its ties error. Both give
// the same neighbours: ascending distance, equal distances by lower index.
#include <cstdint>
#include <span>
#include <vector>

#include "spatial/distance.h"

namespace morvex {
class Context;
}

namespace morvex::spatial {

struct KnnResult {
  int64_t n = 0;
  int32_t k = 0;
  std::vector<int32_t> index;  // n x k, row-major, -1 for no neighbour
  std::vector<double> dist;    // n x k, in the metric's unit
};

// Compressed rows: the neighbours of point i are neighbours[offsets[i] .. offsets[i + 1]).
struct NeighbourList {
  std::vector<int64_t> offsets{0};
  std::vector<int32_t> neighbours;
};

// Coordinate lengths, k against the point count, then finite coordinates; code 2.
void check_knn_input(std::span<const double> x, std::span<const double> y, int k,
                     bool include_self);
// Raises the "fewer valid neighbours" error naming point i + 1.
[[noreturn]] void fewer_neighbours_error(int64_t i);

KnnResult knn(Context& ctx, std::span<const double> x, std::span<const double> y, int32_t k,
              Metric metric, bool include_self);
// Where the all-pairs search reports how far it has come: the run's progress
// runs from `from` to `to` under `message` as the points are done.
struct SearchProgress {
  double from = 0;
  double to = 0;
  const char* message = "";
};

// The context, when given, is used for cancellation and, with `progress`, for
// progress while the points are searched.
KnnResult knearneigh(std::span<const double> x, std::span<const double> y, int32_t k,
                     Metric metric, bool include_self, Context* ctx = nullptr,
                     const SearchProgress* progress = nullptr);

// One point's row of knearneigh with the point itself left out, for callers
// that use each row once and keep no table: its k nearest into index and dist
// (k entries each), as knearneigh's row p holds them. The caller has checked
// the input (check_knn_input); k of 999 or more, too many ties and too few
// finite distances raise knearneigh's errors.
void knearneigh_row(std::span<const double> x, std::span<const double> y, int32_t k, Metric metric,
                    int64_t p, std::span<int32_t> index, std::span<double> dist);

// Code 7 unless the table is n x k and every entry a point index: a result
// built by hand may hold -1 or stray indices, and reading them would leave
// the point set.
void check_knn_result(const KnnResult& result);

// Every directed relation point -> neighbour, each row sorted by point index.
NeighbourList knn2nb(const KnnResult& result);
// Every relation in both directions, each row sorted and without repeats.
NeighbourList knn2nb_symmetric(const KnnResult& result);

}  // namespace morvex::spatial
