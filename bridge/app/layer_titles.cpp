#include "app/layer_titles.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>

#include "data/layer.h"
#include "toolkit/echoed.h"
#include "toolkit/localized_text.h"
#include "toolkit/num.h"

namespace kestrow::app {

std::vector<std::string> layerTitlesApart(const std::vector<const data::Layer*>& offered) {
  // A file and its table as one names them: "three.gpkg/ta".
  const auto withTable = [](const data::Layer& layer, const std::string& file) {
    const std::optional<std::string> table = layer.sublayer();
    return table ? file + "/" + *table : file;
  };
  const auto fileName = [&](const data::Layer& layer) {
    return withTable(layer, layer.source().filename().string());
  };
  const auto wholePath = [&](const data::Layer& layer) { return withTable(layer, layer.source().string()); };
  std::map<std::string, std::vector<std::size_t>> byName;
  for (std::size_t i = 0; i < offered.size(); ++i) {
    if (offered[i]) byName[offered[i]->name()].push_back(i);
  }
  std::vector<std::string> titles;
  titles.reserve(offered.size());
  for (std::size_t i = 0; i < offered.size(); ++i) {
    if (!offered[i]) {
      titles.emplace_back();
      continue;
    }
    const data::Layer& layer = *offered[i];
    const std::vector<std::size_t>& alike = byName[layer.name()];
    const std::string name = toolkit::shownName(layer.name());
    if (alike.size() < 2) {
      titles.push_back(name);
      continue;
    }
    // Words only this one of its name has.
    const auto own = [&](const auto& of) {
      const std::string mine = of(layer);
      return std::count_if(alike.begin(), alike.end(), [&](std::size_t k) { return of(*offered[k]) == mine; }) == 1;
    };
    if (own(fileName) || own(wholePath)) {
      titles.push_back(toolkit::L("kestrowbridge.layertitles.layer_of_file.3b8e52",
                                  {{"layer", name},
                                   {"file", toolkit::echoedPath(own(fileName) ? fileName(layer) : wholePath(layer))}})
                           .text());
      continue;
    }
    const auto at = std::find(alike.begin(), alike.end(), i);
    titles.push_back(toolkit::L("kestrowbridge.layertitles.layer_among_its_name.8c1f07",
                                {{"layer", name},
                                 {"place", toolkit::Num::grouped(static_cast<std::int64_t>(at - alike.begin() + 1))},
                                 {"count", toolkit::Num::grouped(static_cast<std::int64_t>(alike.size()))}})
                         .text());
  }
  return titles;
}

}  // namespace kestrow::app
