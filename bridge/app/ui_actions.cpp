#include "app/ui_actions.h"

#include <utility>

namespace kestrow::app {

std::string UIActions::add(Action action) {
  ++next_;
  std::string id = "a" + std::to_string(next_);
  actions_.insert_or_assign(id, std::move(action));
  return id;
}

bool UIActions::fire(std::string_view id, const std::optional<toolkit::JSONValue>& value) {
  auto it = actions_.find(id);
  if (it == actions_.end()) return false;
  // A closure may rebuild the registry; it runs from a copy.
  Action action = it->second;
  action(value);
  return true;
}

void UIActions::removeAll() {
  actions_.clear();
  next_ = 0;
}

}  // namespace kestrow::app
