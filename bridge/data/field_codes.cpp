/*
 * Settles one code per field name from the whole list of names, not from each name alone. With
 * sources given, inherited codes are fixed first, and charts::DisplayName then names the remaining
 * fields beside them.
 */
#include "data/field_codes.h"

#include "charts/display_name.h"
#include "data/layer.h"

#include <algorithm>
#include <set>

namespace kestrow::data {

std::map<std::string, std::string> fieldCodes(const VectorData& data) {
  std::vector<std::string> names;
  names.reserve(data.fields().size());
  for (const Field& f : data.fields()) names.push_back(f.name);
  return fieldCodes(names);
}

std::map<std::string, std::string> fieldCodes(const std::vector<std::string>& layerFields) {
  return charts::DisplayName::shown(layerFields);
}

std::map<std::string, std::string> fieldCodes(const std::vector<std::string>& layerFields,
                                              const std::vector<std::map<std::string, std::string>>& sources) {
  if (sources.empty()) return fieldCodes(layerFields);
  const std::set<std::string> own(layerFields.begin(), layerFields.end());
  std::map<std::string, std::string> out;
  std::set<std::string> taken;
  std::vector<std::string> rest;
  for (const std::string& name : layerFields) {
    if (out.contains(name) || std::find(rest.begin(), rest.end(), name) != rest.end()) continue;
    const std::string* given = nullptr;
    for (const auto& source : sources)
      if (const auto it = source.find(name); it != source.end()) {
        given = &it->second;
        break;
      }
    // Refused when an earlier field took the code or another field bears it as its name: with
    // fields "a" and "b" and a source giving "a" the code "b", "a" goes to `rest`.
    if (given && !taken.contains(*given) && (*given == name || !own.contains(*given))) {
      out.emplace(name, *given);
      taken.insert(*given);
    } else {
      rest.push_back(name);
    }
  }
  // Only `rest` is looked up afterwards; the inherited codes are in the list so that the new ones
  // are told apart from them.
  std::vector<std::string> beside(taken.begin(), taken.end());
  beside.insert(beside.end(), rest.begin(), rest.end());
  const std::map<std::string, std::string> shown = charts::DisplayName::shown(beside);
  for (const std::string& name : rest) out.emplace(name, shown.at(name));
  return out;
}

// The result refers into `codes` or to `name` itself, so both must outlive its use.
const std::string& fieldCode(const std::map<std::string, std::string>& codes, const std::string& name) {
  const auto it = codes.find(name);
  return it == codes.end() ? name : it->second;
}

}  // namespace kestrow::data
