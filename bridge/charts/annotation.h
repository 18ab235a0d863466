/*
 * Holds one mark drawn over a plot as a single flat record: a mandatory kind plus optional
 * settings shared by the four kinds. No field is tied to a kind here, so code using a record has
 * to test each optional before reading it. The tables at the end give the enumerators their JSON
 * spellings.
 */
#pragma once
// Reference lines and texts drawn over a chart's plot.

#include <optional>
#include <string>

#include "charts/chart_json.h"

namespace kestrow::charts {

struct Annotation {
  enum class Kind { hline, vline, abline, text };
  enum class Pos { center, below, left, above, right };
  enum class Align { start, middle, end };

  explicit Annotation(Kind type) : type(type) {}

  Kind type;
  std::optional<double> value;
  std::optional<double> intercept;
  std::optional<double> slope;
  std::optional<double> x;
  std::optional<double> y;
  std::optional<LocalizedText> text;
  std::optional<bool> dash;
  std::optional<Pos> pos;
  std::optional<double> offset;
  std::optional<bool> strong;
  std::optional<Align> align;
  std::optional<std::string> panel;

  static Annotation read(const Json& j, const ReadPath& path);
  void write(JsonWriter& w) const;
  // Compares member by member, so an unset dash differs from one set to false.
  friend bool operator==(const Annotation&, const Annotation&) = default;
  std::size_t hashValue() const;
};

template <>
struct EnumTexts<Annotation::Kind> {
  static constexpr std::string_view name = "Kind";
  static constexpr std::array<std::string_view, 4> texts = {"hline", "vline", "abline", "text"};
};
template <>
struct EnumTexts<Annotation::Pos> {
  static constexpr std::string_view name = "Pos";
  // Texts follow enumerator order: Pos::above has value 3 and texts[3] is "above". Reorder both
  // together.
  static constexpr std::array<std::string_view, 5> texts = {"center", "below", "left", "above", "right"};
};
template <>
struct EnumTexts<Annotation::Align> {
  static constexpr std::string_view name = "Align";
  static constexpr std::array<std::string_view, 3> texts = {"start", "middle", "end"};
};

}  // namespace kestrow::charts
