#pragma once
// The options of a chart axis, and the merging of a panel's axis over the chart's.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "charts/chart_json.h"

namespace kestrow::charts {

struct Axis {
  enum class Scale { linear, log10, category };

  Axis() = default;
  Axis(std::optional<LocalizedText> title, std::optional<Scale> scale)
      : title(std::move(title)), scale(scale) {}

  std::optional<LocalizedText> title;
  std::optional<Scale> scale;
  std::optional<double> min;
  std::optional<double> max;
  std::optional<std::vector<double>> breaks;
  std::optional<std::vector<std::string>> order;
  std::optional<bool> zero;
  std::optional<std::vector<std::string>> labels;
  std::optional<std::map<std::string, LocalizedText>> categoryLabels;
  std::optional<bool> verticalLabels;
  // The axis counts (rows, features, values in a bin): its ticks stand at
  // whole numbers of nought or more only.
  std::optional<bool> counts;

  // Each field of `over` where present, else this axis's; nothing is combined
  // inside a field.
  Axis merged(const Axis& over) const;

  static Axis read(const Json& j, const ReadPath& path);
  void write(JsonWriter& w) const;
  friend bool operator==(const Axis&, const Axis&) = default;
  std::size_t hashValue() const;
};

template <>
struct EnumTexts<Axis::Scale> {
  static constexpr std::string_view name = "Scale";
  static constexpr std::array<std::string_view, 3> texts = {"linear", "log10", "category"};
};

}  // namespace kestrow::charts
