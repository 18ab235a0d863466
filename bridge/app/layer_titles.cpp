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

std::optional<std::string> fileApart(const std::vector<LayerPlace>& alike, std::size_t at) {
  // A file and its table as one names them: "three.gpkg/ta".
  const auto shown = [](const std::string& file, const std::string& table) {
    return table.empty() ? file : file + "/" + table;
  };
  const auto fileName = [&](const LayerPlace& p) {
    return shown(std::filesystem::path(p.path).filename().string(), p.table);
  };
  const auto wholePath = [&](const LayerPlace& p) { return shown(p.path, p.table); };
  // Words only this one of its name has.
  const auto own = [&](const auto& of) {
    const std::string mine = of(alike[at]);
    return !alike[at].path.empty() &&
           std::count_if(alike.begin(), alike.end(), [&](const LayerPlace& p) { return of(p) == mine; }) == 1;
  };
  if (own(fileName)) return fileName(alike[at]);
  if (own(wholePath)) return wholePath(alike[at]);
  return std::nullopt;
}

std::vector<std::string> layerTitlesApart(const std::vector<const data::Layer*>& offered) {
  std::map<std::string, std::vector<std::size_t>> byName;
  for (std::size_t i = 0; i < offered.size(); ++i) {
    if (offered[i]) byName[offered[i]->name()].push_back(i);
  }
  const auto placeOf = [](const data::Layer& layer) {
    return LayerPlace{layer.source().string(), layer.sublayer().value_or("")};
  };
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
    std::vector<LayerPlace> places;
    for (const std::size_t k : alike) places.push_back(placeOf(*offered[k]));
    const auto at = static_cast<std::size_t>(std::find(alike.begin(), alike.end(), i) - alike.begin());
    if (const std::optional<std::string> file = fileApart(places, at)) {
      titles.push_back(
          toolkit::L("kestrowbridge.layertitles.layer_of_file.3b8e52", {{"layer", name}, {"file", toolkit::echoedPath(*file)}})
              .text());
      continue;
    }
    titles.push_back(toolkit::L("kestrowbridge.layertitles.layer_among_its_name.8c1f07",
                                {{"layer", name},
                                 {"place", toolkit::Num::grouped(static_cast<std::int64_t>(at + 1))},
                                 {"count", toolkit::Num::grouped(static_cast<std::int64_t>(alike.size()))}})
                         .text());
  }
  return titles;
}

}  // namespace kestrow::app
