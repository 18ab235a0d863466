#pragma once
// The process-wide notification centre to which the map document, the
// workspace and the runner post change notices. Posting is synchronous: every
// observer of the name has run before `post` returns, on the posting thread.

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace kestrow::toolkit {

struct Notification {
  std::string name;
  // The sender; compared by identity only.
  const void* object = nullptr;
  std::map<std::string, std::any> userInfo;
};

class NotificationCenter {
 public:
  using Observer = std::function<void(const Notification&)>;
  using Token = std::uint64_t;

  static NotificationCenter& shared();

  Token addObserver(std::string name, Observer observer);
  void removeObserver(Token token);
  // Observers may add or remove observers while they run.
  void post(const Notification& notification);

 private:
  std::mutex mutex_;
  Token next_ = 1;
  std::map<Token, std::pair<std::string, Observer>> observers_;
};

// An observation that ends with its owner.
class ScopedObserver {
 public:
  ScopedObserver(std::string name, NotificationCenter::Observer observer)
      : token_(NotificationCenter::shared().addObserver(std::move(name), std::move(observer))) {}
  ~ScopedObserver() { NotificationCenter::shared().removeObserver(token_); }
  ScopedObserver(const ScopedObserver&) = delete;
  ScopedObserver& operator=(const ScopedObserver&) = delete;

 private:
  NotificationCenter::Token token_;
};

}  // namespace kestrow::toolkit
