/*
 * Declares value types whose members are nearly all std::optional, so an option left unset stays
 * distinct from one set to zero, false or an empty list. The blocks share one shape: a static read
 * builds the value, write emits it, and equality and hashValue work on the same members. The
 * EnumTexts specialisations at the end give the nested enums their JSON texts, which the readEnum
 * and writeEnum calls depend on.
 */
#pragma once
// The option blocks of particular chart kinds and of the colour and size scales.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "charts/chart_json.h"
#include "charts/palette_ref.h"

namespace kestrow::charts {

struct HistogramOptions {
  HistogramOptions() = default;
  // Not explicit, so an optional list of breaks converts to options by itself. closed and density
  // stay empty and are assigned afterwards.
  HistogramOptions(std::optional<std::vector<double>> breaks, std::optional<std::int64_t> bins = std::nullopt)
      : breaks(std::move(breaks)), bins(bins) {}

  std::optional<std::vector<double>> breaks;
  std::optional<std::int64_t> bins;
  std::optional<std::string> closed;
  std::optional<bool> density;

  static HistogramOptions read(const Json& j, const ReadPath& path);
  void write(JsonWriter& w) const;
  // Compares member by member, and an unset density differs from density false. A NaN among the
  // breaks makes a block unequal even to itself.
  friend bool operator==(const HistogramOptions&, const HistogramOptions&) = default;
  std::size_t hashValue() const;
};

struct FitOptions {
  enum class Method { lm, identity };

  // Being the only constructor besides copy and move, this makes a method mandatory; explicit
  // keeps a bare Method from turning into options unnoticed.
  explicit FitOptions(Method method, std::optional<bool> r2 = std::nullopt) : method(method), r2(r2) {}

  Method method;
  std::optional<bool> r2;
  std::optional<std::string> observed;

  static FitOptions read(const Json& j, const ReadPath& path);
  void write(JsonWriter& w) const;
  friend bool operator==(const FitOptions&, const FitOptions&) = default;
  std::size_t hashValue() const;
};

struct HeatmapOptions {
  enum class Transform { none, neglog10 };

  // Has to be spelled out, because the constructor below suppresses the implicit one and read
  // starts from an empty block.
  HeatmapOptions() = default;
  explicit HeatmapOptions(std::optional<Transform> transform) : transform(transform) {}

  std::optional<Transform> transform;
  std::optional<double> midpoint;
  std::optional<double> min;
  std::optional<double> max;
  std::optional<std::int64_t> digits;
  std::optional<LocalizedText> legendTitle;

  static HeatmapOptions read(const Json& j, const ReadPath& path);
  void write(JsonWriter& w) const;
  friend bool operator==(const HeatmapOptions&, const HeatmapOptions&) = default;
  std::size_t hashValue() const;
};

struct SurfaceOptions {
  enum class View { lines, tiles };

  SurfaceOptions() = default;
  explicit SurfaceOptions(std::optional<View> view) : view(view) {}

  std::optional<View> view;

  static SurfaceOptions read(const Json& j, const ReadPath& path);
  void write(JsonWriter& w) const;
  friend bool operator==(const SurfaceOptions&, const SurfaceOptions&) = default;
  std::size_t hashValue() const;
};

struct FillScale {
  FillScale() = default;
  // The order is min, max, midpoint, all of one type, so swapped arguments still compile. title
  // has no parameter and is set later.
  FillScale(std::optional<PaletteRef> palette, std::optional<double> min = std::nullopt,
            std::optional<double> max = std::nullopt, std::optional<double> midpoint = std::nullopt)
      : palette(std::move(palette)), min(min), max(max), midpoint(midpoint) {}

  std::optional<PaletteRef> palette;
  std::optional<double> min;
  std::optional<double> max;
  std::optional<double> midpoint;
  std::optional<LocalizedText> title;

  static FillScale read(const Json& j, const ReadPath& path);
  void write(JsonWriter& w) const;
  friend bool operator==(const FillScale&, const FillScale&) = default;
  std::size_t hashValue() const;
};

// No constructor is declared, so this is an aggregate: reordering the members would change what a
// braced list initialises.
struct SizeScale {
  std::optional<LocalizedText> title;
  std::optional<std::vector<double>> breaks;
  std::optional<double> maxRadius;

  static SizeScale read(const Json& j, const ReadPath& path);
  void write(JsonWriter& w) const;
  friend bool operator==(const SizeScale&, const SizeScale&) = default;
  std::size_t hashValue() const;
};

// Texts stand at the index of their enumerator: texts[1], "identity", belongs to Method::identity,
// whose value is 1. A new enumerator needs its text at the same position and a larger array.
template <>
struct EnumTexts<FitOptions::Method> {
  static constexpr std::string_view name = "Method";
  static constexpr std::array<std::string_view, 2> texts = {"lm", "identity"};
};
template <>
struct EnumTexts<HeatmapOptions::Transform> {
  static constexpr std::string_view name = "Transform";
  static constexpr std::array<std::string_view, 2> texts = {"none", "neglog10"};
};
template <>
struct EnumTexts<SurfaceOptions::View> {
  static constexpr std::string_view name = "View";
  static constexpr std::array<std::string_view, 2> texts = {"lines", "tiles"};
};

}  // namespace kestrow::charts
