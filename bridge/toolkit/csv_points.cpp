/*
 * Copies three texts between a struct and a JSON object and folds them into one hash.
 */
#include "toolkit/csv_points.h"

#include "toolkit/hashing.h"

namespace kestrow::toolkit {

CSVPoints CSVPoints::fromJSON(const Json& j, const CodingPath& path) {
  coding::ObjectReader r(j, path);
  CSVPoints c;
  c.x = r.required("x", coding::readString);
  c.y = r.required("y", coding::readString);
  c.crs = r.required("crs", coding::readString);
  return c;
}

Json CSVPoints::toJSON() const {
  Json j = Json::object();
  j["x"] = x;
  j["y"] = y;
  j["crs"] = crs;
  return j;
}

std::size_t CSVPoints::hashValue() const {
  std::size_t seed = 0;
  // The seed carries over from text to text, so the order of this list affects the result.
  for (const std::string* s : {&x, &y, &crs}) hashMix(seed, std::hash<std::string>{}(*s));
  return seed;
}

}  // namespace kestrow::toolkit
