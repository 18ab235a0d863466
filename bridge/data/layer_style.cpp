/*
 * Converts a layer's style to compact JSON text and back, and holds the switch to outlines only.
 * Four tables pair enumerators with their stored texts and serve both directions, so a text that
 * is written can be read again. Reading starts from a default style, lets the keys it finds
 * replace fields, then limits three of the numbers to their ranges. Writing sends the fields
 * through one JsonWriter in a fixed key order, and the JSON value is made by parsing that text, so
 * the two forms agree.
 */
#include "data/layer_style.h"

#include <algorithm>
#include <array>
#include <utility>

#include "charts/chart_json.h"

namespace kestrow::data {

namespace {

// Searches the rows in order. A value with no row gives an empty view, not an error, so a new
// enumerator needs its row before it can be stored. The views point at string literals and stay
// valid after the call.
template <typename E, std::size_t N>
std::string_view nameOf(const std::array<std::pair<E, std::string_view>, N>& table, E v) {
  for (const auto& [e, name] : table) {
    if (e == v) return name;
  }
  return {};
}

// The reverse search, by exact text: "minMax" is found, "minmax" is not. The nullopt is how the
// enumeration readers in fromJSON learn that a text is unknown.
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

// Stored styles hold these texts, so changing one makes styles already written fail to read. The
// array size must match the rows: a spare pair would be zero-filled and act as a second row for
// the first enumerator.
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

void LayerStyle::setOutlineOnly(bool on) {
  noFill = on;
  if (!on) return;
  // Only exact white gives way to black; RGB{0.99, 1, 1} counts as chosen and stays. A default
  // style goes from white to black here, and switching off later returns before this line, so the
  // white does not come back.
  if (!stroke || (stroke->r == 1.0 && stroke->g == 1.0 && stroke->b == 1.0)) stroke = RGB{0, 0, 0};
}

LayerStyle LayerStyle::fromJSON(const toolkit::Json& j, const toolkit::CodingPath& path) {
  using namespace toolkit::coding;
  const ObjectReader o(j, path);
  LayerStyle s;
  auto color = [](const toolkit::Json& v, const toolkit::CodingPath& p) { return rgbFromJSON(v, p); };
  auto text = [](const toolkit::Json& v, const toolkit::CodingPath& p) { return readString(v, p); };
  auto number = [](const toolkit::Json& v, const toolkit::CodingPath& p) { return readDouble(v, p); };
  auto whole = [](const toolkit::Json& v, const toolkit::CodingPath& p) { return readInt(v, p); };
  auto flag = [](const toolkit::Json& v, const toolkit::CodingPath& p) { return readBool(v, p); };
  // Replaces a field only when the key holds a value. A missing key and a null both give nothing,
  // so {"opacity": null} keeps the default of 1. A value of the wrong type throws out of fromJSON,
  // and no half-read style is returned.
  auto take = [&](std::string_view key, auto& field, auto&& read) {
    if (auto v = o.optional(key, read)) field = std::move(*v);
  };

  if (auto v = o.optional("renderer", [](const toolkit::Json& x, const toolkit::CodingPath& p) {
        return readEnum<Renderer>(x, p, rendererFromRawValue, "LayerStyle.Renderer");
      }))
    s.renderer = *v;
  take("fill", s.fill, color);
  // Null is a deliberate "no outline"; only a missing key keeps the white default.
  if (auto it = j.find("stroke"); it != j.end()) {
    // This key bypasses o.optional, which cannot tell null from missing, so the path for a failure
    // has to be passed by hand.
    s.stroke = it->is_null() ? std::nullopt : std::optional<RGB>(rgbFromJSON(*it, o.pathOf("stroke")));
  }
  take("opacity", s.opacity, number);
  take("pointRadius", s.pointRadius, number);
  take("lineWidth", s.lineWidth, number);
  // Assigned without take because the default is already unset, so a missing key changes nothing.
  s.field = o.optional("field", text);
  take("palette", s.palette, text);
  take("paletteChosen", s.paletteChosen, flag);
  take("reverse", s.reverse, flag);
  if (auto v = o.optional("method", [](const toolkit::Json& x, const toolkit::CodingPath& p) {
        return readEnum<Method>(x, p, methodFromRawValue, "LayerStyle.Method");
      }))
    s.method = *v;
  take("classes", s.classes, whole);
  take("manualBreaks", s.manualBreaks, readDoubles);
  take("sizeByClass", s.sizeByClass, flag);
  s.domainMin = o.optional("domainMin", number);
  s.domainMax = o.optional("domainMax", number);
  s.midpoint = o.optional("midpoint", number);
  if (auto v = o.optional("stretch", [](const toolkit::Json& x, const toolkit::CodingPath& p) {
        return readEnum<Stretch>(x, p, stretchFromRawValue, "LayerStyle.Stretch");
      }))
    s.stretch = *v;
  take("stretchLow", s.stretchLow, number);
  take("stretchHigh", s.stretchHigh, number);
  take("stretchSD", s.stretchSD, number);
  s.noData = o.optional("noData", color);
  s.legendTitle = o.optional("legendTitle", text);
  s.decimals = o.optional("decimals", whole);
  // Styles stored before the display setting existed sized points by class
  // and meant them to be drawn as points.
  const auto display = o.optional("pointDisplay", [](const toolkit::Json& x, const toolkit::CodingPath& p) {
    return readEnum<PointDisplay>(x, p, pointDisplayFromRawValue, "LayerStyle.PointDisplay");
  });
  // Needs sizeByClass to be read already. With {"sizeByClass": true} alone the result is points;
  // an explicit "cells" beside it wins.
  s.pointDisplay = display.value_or(s.sizeByClass ? PointDisplay::points : PointDisplay::cells);
  s.cellStroke = o.optional("cellStroke", color);
  take("noFill", s.noFill, flag);
  // A stored value past what the style can be given (a hand-edited radius of
  // -5, an opacity of 2.5) reads as the nearest one it can: the editor's
  // range of radii, an outline of no width at least. A count of classes is
  // the symbology's to bound, by the field and palette it classes.
  s.opacity = std::clamp(s.opacity, 0.0, 1.0);
  // A stored -5 becomes 1 and a stored 20 becomes 12. The limits apply on reading only: a radius
  // of 15 set in memory is written as 15 and comes back as 12.
  s.pointRadius = std::clamp(s.pointRadius, 1.0, 12.0);
  s.lineWidth = std::max(s.lineWidth, 0.0);
  return s;
}

std::string LayerStyle::jsonText() const {
  charts::JsonWriter w;
  auto color = [&](std::string_view key, const RGB& c) {
    w.key(key);
    // Colours are stored with 8 bits a component: 0.3 is written as 4D and reads back as 77/255,
    // so a style with such a colour is not equal to itself after a round trip.
    w.text(c.hex());
  };
  auto number = [&](std::string_view key, double d) {
    w.key(key);
    w.number(d);
  };
  auto text = [&](std::string_view key, std::string_view t) {
    w.key(key);
    w.text(t);
  };
  auto flag = [&](std::string_view key, bool b) {
    w.key(key);
    w.flag(b);
  };
  w.beginObject();
  text("renderer", rawValue(renderer));
  color("fill", fill);
  if (stroke) {
    color("stroke", *stroke);
  } else {
    // The null has to be written, since a missing key would read back as the white default.
    w.key("stroke");
    w.null();
  }
  number("opacity", opacity);
  number("pointRadius", pointRadius);
  number("lineWidth", lineWidth);
  // Unset optional fields other than the stroke leave their key out, which reads back as unset.
  if (field) text("field", *field);
  text("palette", palette);
  // Written only when set: files without it read as the program's choice.
  if (paletteChosen) flag("paletteChosen", true);
  flag("reverse", reverse);
  text("method", rawValue(method));
  w.key("classes");
  w.integer(classes);
  w.key("manualBreaks");
  w.beginArray();
  // The breaks keep the order they have in the style; nothing sorts them here or on reading.
  for (double b : manualBreaks) w.number(b);
  w.endArray();
  flag("sizeByClass", sizeByClass);
  if (domainMin) number("domainMin", *domainMin);
  if (domainMax) number("domainMax", *domainMax);
  if (midpoint) number("midpoint", *midpoint);
  text("stretch", rawValue(stretch));
  number("stretchLow", stretchLow);
  number("stretchHigh", stretchHigh);
  number("stretchSD", stretchSD);
  if (noData) color("noData", *noData);
  if (legendTitle) text("legendTitle", *legendTitle);
  if (decimals) {
    w.key("decimals");
    w.integer(*decimals);
  }
  text("pointDisplay", rawValue(pointDisplay));
  if (cellStroke) color("cellStroke", *cellStroke);
  flag("noFill", noFill);
  w.endObject();
  return w.take();
}

// Goes through the text so that key order and number formatting are decided in one place. A NaN or
// an infinity throws from jsonText before parsing begins.
toolkit::Json LayerStyle::toJSON() const { return toolkit::parseJsonDocument(jsonText()); }

}  // namespace kestrow::data
