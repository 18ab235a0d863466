#pragma once
// How a CSV file becomes points: the x and y columns and the coordinate system
// as typed. Stored in tutorial data files, project layers and run inputs; the
// texts are kept exactly as given.

#include <cstddef>
#include <functional>
#include <string>

#include "toolkit/json_coding.h"

namespace kestrow::toolkit {

struct CSVPoints {
  std::string x;
  std::string y;
  std::string crs;

  // All three members are required texts; others are ignored.
  static CSVPoints fromJSON(const Json& j, const CodingPath& path = {});
  // Always all three, in the order x, y, crs.
  Json toJSON() const;
  friend bool operator==(const CSVPoints&, const CSVPoints&) = default;
  // Combines x, y and crs in this order.
  std::size_t hashValue() const;
};

}  // namespace kestrow::toolkit

template <>
struct std::hash<kestrow::toolkit::CSVPoints> {
  std::size_t operator()(const kestrow::toolkit::CSVPoints& c) const { return c.hashValue(); }
};
