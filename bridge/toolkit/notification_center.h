#pragma once
// The process-wide notification centre: a name and the posting object, handed
// synchronously, on the posting thread, to every observer of that name. The
// system itself observes nothing; hosts and tests may.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace kestrow::toolkit {

class NotificationCenter {
 public:
  using Observer = std::function<void(std::string_view name, const void* object)>;
  using Token = std::uint64_t;

  static NotificationCenter& shared();

  // Observers run after the centre's lock is released, so one may post or
  // remove itself.
  Token observe(std::string name, Observer observer);
  void remove(Token token);
  void post(std::string_view name, const void* object);

 private:
  struct Entry {
    std::string name;
    Observer observer;
  };
  std::mutex lock_;
  Token next_ = 1;
  std::map<Token, Entry> observers_;
};

// Removes its observer when it ends.
class NotificationObservation {
 public:
  NotificationObservation(std::string name, NotificationCenter::Observer observer)
      : token_(NotificationCenter::shared().observe(std::move(name), std::move(observer))) {}
  ~NotificationObservation() { NotificationCenter::shared().remove(token_); }
  NotificationObservation(const NotificationObservation&) = delete;
  NotificationObservation& operator=(const NotificationObservation&) = delete;

 private:
  NotificationCenter::Token token_;
};

}  // namespace kestrow::toolkit
