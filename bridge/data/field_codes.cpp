#include "data/field_codes.h"

#include "charts/display_name.h"
#include "data/layer.h"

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

const std::string& fieldCode(const std::map<std::string, std::string>& codes, const std::string& name) {
  const auto it = codes.find(name);
  return it == codes.end() ? name : it->second;
}

}  // namespace kestrow::data
