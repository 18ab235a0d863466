#pragma once
// The model behind a step's ticked field list: an original and a generated
// section, tick counts, and ticking that keeps every name in at most one list.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrow::toolkit {

struct FieldListModel {
  std::vector<std::string> fields;
  std::set<std::string> catalogue;
  std::vector<std::string> original;
  std::vector<std::string> generated;

  FieldListModel(std::vector<std::string> fields, std::optional<std::set<std::string>> catalogue,
                 std::vector<std::string> original, std::vector<std::string> generated,
                 std::optional<std::string> hidden = std::nullopt);

  bool isGenerated(const std::string& name) const;
  std::vector<std::string> originalSection() const;
  std::vector<std::string> generatedSection() const;
  std::size_t originalTicked() const;
  std::size_t generatedTicked() const;
  bool catalogueApplies() const;
  std::vector<std::string> markable(const std::set<std::string>& except) const;

  void tick(const std::string& name, bool on);
  void setSection(bool generatedSection, bool on);
  void markUnticked(const std::set<std::string>& except);

  friend bool operator==(const FieldListModel&, const FieldListModel&) = default;
};

}  // namespace kestrow::toolkit
