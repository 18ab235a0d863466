#include "toolkit/notification_center.h"

#include <vector>

namespace kestrow::toolkit {

NotificationCenter& NotificationCenter::shared() {
  static NotificationCenter center;
  return center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, Observer observer) {
  std::lock_guard lock(mutex_);
  const Token token = next_++;
  observers_.emplace(token, std::pair{std::move(name), std::move(observer)});
  return token;
}

void NotificationCenter::removeObserver(Token token) {
  std::lock_guard lock(mutex_);
  observers_.erase(token);
}

void NotificationCenter::post(const Notification& notification) {
  std::vector<Observer> due;
  {
    // Called outside the lock, so an observer can change the observers.
    std::lock_guard lock(mutex_);
    for (const auto& [token, entry] : observers_)
      if (entry.first == notification.name) due.push_back(entry.second);
  }
  for (const auto& observer : due) observer(notification);
}

}  // namespace kestrow::toolkit
