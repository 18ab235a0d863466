/*
 * Keeps observers in a map under one mutex and calls them from a copy made under it.
 */
#include "toolkit/notification_center.h"

#include <vector>

namespace kestrow::toolkit {

NotificationCenter& NotificationCenter::shared() {
  // Never deleted, so it can still be used while static objects are being destroyed.
  static NotificationCenter* centre = new NotificationCenter;
  return *centre;
}

NotificationCenter::Token NotificationCenter::observe(std::string name, Observer observer) {
  std::lock_guard<std::mutex> guard(lock_);
  const Token token = next_++;
  observers_.emplace(token, Entry{std::move(name), std::move(observer)});
  return token;
}

void NotificationCenter::remove(Token token) {
  std::lock_guard<std::mutex> guard(lock_);
  observers_.erase(token);
}

void NotificationCenter::post(std::string_view name, const void* object) {
  // Tokens rise, so observers run in order of registration. One removed after the copy is made is
  // still called this time.
  std::vector<Observer> matching;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& [token, entry] : observers_) {
      if (entry.name == name) matching.push_back(entry.observer);
    }
  }
  for (const auto& observer : matching) observer(name, object);
}

}  // namespace kestrow::toolkit
