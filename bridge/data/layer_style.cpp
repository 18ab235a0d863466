#include "data/layer_style.h"

#include <array>
#include <utility>

namespace kestrow::data {

namespace {

template <typename E, std::size_t N>
std::string_view nameOf(const std::array<std::pair<E, std::string_view>, N>& table, E v) {
  for (const auto& [e, name] : table) {
    if (e == v) return name;
  }
  return {};
}

template <typename E, std::size_t N>
std::optional<E> caseOf(const std::array<std::pair<E, std::string_view>, N>& table, std::string_view text) {
  for (const auto& [e, name] : table) {
    if (name == text) return e;
  }
  return std::nullopt;
}

using R = LayerStyle::Renderer;
using M = LayerStyle::Method;
using S = LayerStyle::Stretch;
using P = LayerStyle::PointDisplay;

constexpr std::array<std::pair<R, std::string_view>, 6> kRenderers{{{R::single, "single"},
                                                                     {R::categories, "categories"},
                                                                     {R::graduated, "graduated"},
                                                                     {R::ramp, "ramp"},
                                                                     {R::classified, "classified"},
                                                                     {R::rgb, "rgb"}}};
constexpr std::array<std::pair<M, std::string_view>, 5> kMethods{
    {{M::equal, "equal"}, {M::natural, "natural"}, {M::quantile, "quantile"}, {M::sd, "sd"}, {M::manual, "manual"}}};
constexpr std::array<std::pair<S, std::string_view>, 3> kStretches{
    {{S::minMax, "minMax"}, {S::percent, "percent"}, {S::sd, "sd"}}};
constexpr std::array<std::pair<P, std::string_view>, 2> kDisplays{{{P::cells, "cells"}, {P::points, "points"}}};

}  // namespace

std::string_view LayerStyle::rawValue(Renderer v) { return nameOf(kRenderers, v); }
std::string_view LayerStyle::rawValue(Method v) { return nameOf(kMethods, v); }
std::string_view LayerStyle::rawValue(Stretch v) { return nameOf(kStretches, v); }
std::string_view LayerStyle::rawValue(PointDisplay v) { return nameOf(kDisplays, v); }
std::optional<R> LayerStyle::rendererFromRawValue(std::string_view t) { return caseOf(kRenderers, t); }
std::optional<M> LayerStyle::methodFromRawValue(std::string_view t) { return caseOf(kMethods, t); }
std::optional<S> LayerStyle::stretchFromRawValue(std::string_view t) { return caseOf(kStretches, t); }
std::optional<P> LayerStyle::pointDisplayFromRawValue(std::string_view t) { return caseOf(kDisplays, t); }

}  // namespace kestrow::data
