#pragma once
// A value found once per process at its first use (the tools folder, the tool
// catalogue), which a test can have found afresh, as a new process would. What
// an earlier finding handed out stays valid until the process ends: callers
// keep references to it.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace kestrow::toolkit {

template <class T>
class OncePerProcess {
 public:
  explicit OncePerProcess(std::function<T()> find) : find_(std::move(find)) {}
  OncePerProcess(const OncePerProcess&) = delete;
  OncePerProcess& operator=(const OncePerProcess&) = delete;

  const T& get() {
    if (const T* value = current_.load(std::memory_order_acquire)) return *value;
    const std::lock_guard<std::mutex> guard(lock_);
    if (const T* value = current_.load(std::memory_order_relaxed)) return *value;
    found_.push_back(std::make_unique<const T>(find_()));
    current_.store(found_.back().get(), std::memory_order_release);
    return *found_.back();
  }
  // Test seam: the next get() finds the value again.
  void resetForTesting() {
    const std::lock_guard<std::mutex> guard(lock_);
    current_.store(nullptr, std::memory_order_release);
  }

 private:
  std::function<T()> find_;
  std::mutex lock_;
  std::atomic<const T*> current_{nullptr};
  std::vector<std::unique_ptr<const T>> found_;
};

}  // namespace kestrow::toolkit
