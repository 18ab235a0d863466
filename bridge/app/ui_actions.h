#pragma once
// The registry of the closures behind interactive UI nodes, keyed by action ids
// "a1", "a2", ... in registration order since it was last emptied.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/json_value.h"

namespace kestrow::app {

class UIActions {
 public:
  using Action = std::function<void(const std::optional<toolkit::JSONValue>&)>;

  // Stores the closure under a fresh id and answers that id.
  std::string add(Action action);
  // Runs the closure of the id with the value; false (nothing runs) for an
  // unknown id.
  bool fire(std::string_view id, const std::optional<toolkit::JSONValue>& value);
  // Forgets every closure; the next id is "a1" again.
  void removeAll();

  std::int64_t next() const { return next_; }
  std::size_t count() const { return actions_.size(); }

 private:
  std::map<std::string, Action, std::less<>> actions_;
  std::int64_t next_ = 0;
};

}  // namespace kestrow::app
