#pragma once
// The pool behind the worker's parallel loops. The calling thread works as one of
// the pool's threads, nested loops run serially, and a failed run raises the error
// of its lowest failing chunk, so a parallel loop fails as a serial one would.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace morvex {

class Context;

class ThreadPool {
 public:
  explicit ThreadPool(int32_t threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  int32_t thread_count() const noexcept { return thread_count_; }

  // Runs task(k) for every k in [0, count); raises the lowest failed chunk's error.
  void run(int64_t count, const std::function<void(int64_t)>& task);
  // How many threads (the calling one included) ran at least one task in the last
  // run through the pool's threads; 0 before the first. Serial runs leave it alone.
  int32_t threads_in_last_run() const noexcept;

  struct State;

 private:
  std::shared_ptr<State> state_;
  int32_t thread_count_;
};

int64_t chunk_count(int64_t n, int64_t grain) noexcept;
std::pair<int64_t, int64_t> chunk_range(int64_t n, int64_t grain, int64_t k) noexcept;

// body(begin, end) once per chunk of `grain` consecutive indices covering [0, n).
void parallel_for(Context& ctx, int64_t n, int64_t grain,
                  const std::function<void(int64_t, int64_t)>& body);

// Partial results per chunk, folded on the calling thread in chunk order.
template <class T, class Map, class Combine>
T parallel_reduce(Context& ctx, int64_t n, int64_t grain, T init, Map map, Combine combine) {
  const int64_t chunks = chunk_count(n, grain);
  std::vector<T> partial(static_cast<size_t>(chunks), init);
  const int64_t g = grain < 1 ? 1 : grain;
  parallel_for(ctx, n, grain, [&](int64_t begin, int64_t end) {
    // Every chunk but the last holds g indices, so begin / g is the chunk's index.
    partial[static_cast<size_t>(begin / g)] = map(begin, end);
  });
  T result = init;
  for (auto& p : partial) result = combine(result, p);
  return result;
}

}  // namespace morvex
