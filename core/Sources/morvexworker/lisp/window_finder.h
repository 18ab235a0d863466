#pragma once
// Local windows of the fast run mode over a great-circle neighbour index: the
// same lists, in the same order, as the reference mode takes from its full
// matrix of symmetric distances. Queries only read the finder, so any number
// of threads may share one.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "spatial/neighbour_index.h"

namespace morvex {
class Context;
}

namespace morvex::methods::lisp {

struct WindowFinder {
  std::span<const double> lon;  // borrowed: must outlive the finder
  std::span<const double> lat;
  spatial::NeighbourIndexHandle index;
};

void free_window_finder(WindowFinder* finder) noexcept;

struct WindowFinderDeleter {
  void operator()(WindowFinder* finder) const noexcept { free_window_finder(finder); }
};

using WindowFinderHandle = std::unique_ptr<WindowFinder, WindowFinderDeleter>;

WindowFinderHandle make_window_finder(std::span<const double> lon, std::span<const double> lat,
                                      Context& ctx);

// Every point within radius km of point i in ascending index, or, when that is
// fewer than k, the min(n, k) nearest by distance, ties by index.
void local_window(const WindowFinder& finder, int64_t i, double radius, int32_t k,
                  std::vector<int32_t>& window);

}  // namespace morvex::methods::lisp
