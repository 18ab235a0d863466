#pragma once
// A scope that nests on its thread, the outermost holding what every inner
// one shares: each `Scope` derives from `OutermostScope<Scope>` and finds
// the outermost living on its thread through `current()`.

namespace kestrow::data {

template <class Scope>
class OutermostScope {
 public:
  OutermostScope(const OutermostScope&) = delete;
  OutermostScope& operator=(const OutermostScope&) = delete;

  // The outermost scope of this thread, or none while none lives.
  static Scope* current() { return current_; }

 protected:
  OutermostScope() : outermost_(current_ == nullptr) {
    if (outermost_) current_ = static_cast<Scope*>(this);
  }
  ~OutermostScope() {
    if (outermost_) current_ = nullptr;
  }

 private:
  bool outermost_;
  static inline thread_local Scope* current_ = nullptr;
};

}  // namespace kestrow::data
