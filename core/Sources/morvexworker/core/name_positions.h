#pragma once
// Where each name of a list first stands, found at once: a step that asks it
// for each of a catalogue's hundreds of variables would otherwise search the
// list of covariates once for every variable.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace morvex {

class NamePositions {
 public:
  // Holds views of `names`, which outlive it.
  explicit NamePositions(std::span<const std::string> names) : size_(names.size()) {
    first_.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) first_.emplace(names[i], i);
  }
  // The first position of `name`, or the list's length where it is absent,
  // as far as `std::find` would go.
  size_t of(std::string_view name) const {
    const auto at = first_.find(name);
    return at == first_.end() ? size_ : at->second;
  }
  bool contains(std::string_view name) const { return first_.contains(name); }

 private:
  size_t size_;
  std::unordered_map<std::string_view, size_t> first_;
};

}  // namespace morvex
