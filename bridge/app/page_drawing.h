#pragma once
// The drawing of a page that shows one (the print layout, the chart page), as
// a host keeps it: every reply that shows the page names the drawing by its
// key, and its text travels only to a host that does not hold that key.

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/json_coding.h"

namespace kestrow::app {

// A drawing's key, made of its text alone: two drawings of one length and
// hash are taken for one.
inline std::string drawingKey(std::string_view svg) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016zx", std::hash<std::string_view>{}(svg));
  return std::to_string(svg.size()) + "-" + hex;
}

// Names the drawing in the page ("drawing") and tells whether its text must
// go with it: not while `held` is that key, or always when there is no
// `held` to go by. `held` then holds the key, as the host will.
inline bool sendsDrawing(toolkit::Json& page, const std::string& key, std::optional<std::string>* held) {
  page["drawing"] = key;
  const bool sends = !held || *held != key;
  if (held) *held = key;
  return sends;
}

}  // namespace kestrow::app
