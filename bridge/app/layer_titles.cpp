#include "app/layer_titles.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>

#include "app/shown_text.h"
#include "data/layer.h"
#include "data/map_document.h"
#include "data/source_identity.h"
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

std::optional<std::string> titleApart(const std::vector<std::shared_ptr<data::Layer>>& layers, const data::Layer& layer) {
  if (!nameShared(layers, layer.name())) return std::nullopt;
  std::vector<const data::Layer*> offered;
  offered.reserve(layers.size());
  for (const std::shared_ptr<data::Layer>& l : layers) offered.push_back(l.get());
  // A layer no longer on the map is named by its name alone.
  const auto at = std::find(offered.begin(), offered.end(), &layer);
  if (at == offered.end()) return std::nullopt;
  return layerTitlesApart(offered)[static_cast<std::size_t>(at - offered.begin())];
}

toolkit::LocalizedText argumentsRewritten(const toolkit::LocalizedText& said, const ArgumentRewrite& rewrite, bool scrub) {
  const std::map<std::string, toolkit::LocalizedText>* arguments = said.arguments();
  const std::optional<std::string> key = said.id();
  if (!arguments || !key) return scrub ? scrubbed(said) : said;
  toolkit::TextArguments rewritten;
  for (const auto& [name, argument] : *arguments) {
    if (std::optional<toolkit::LocalizedText> words = rewrite(name, argument))
      rewritten.emplace_back(name, std::move(*words));
    else
      rewritten.emplace_back(name, argumentsRewritten(argument, rewrite, scrub));
  }
  return toolkit::L(*key, rewritten);
}

namespace {

// `said` with each file it names joined to the folder it is in, as a file of
// the layer read from `source`: the folder's whole path (`whole`), or its
// name alone, which only a folder read as one source needs (a file
// geodatabase's numbered tables are found in it by no other name). With
// `scrub`, every other argument has its paths cut to their names, as a panel
// shows a text.
toolkit::LocalizedText joinedToFolder(const toolkit::LocalizedText& said, const std::filesystem::path& source,
                                      bool whole, bool scrub) {
  // The files of a layer read from a folder (a file geodatabase) are in
  // that folder; the folder itself, and a file's files, beside it.
  std::optional<bool> readAsFolder;
  const std::string own = source.filename().string();
  return argumentsRewritten(
      said,
      [&](const std::string& name, const toolkit::LocalizedText& argument) -> std::optional<toolkit::LocalizedText> {
        // A file named is an echoed name; its folder is echoed alike.
        if ((name != "file" && name != "read") || argument.textCase() != toolkit::LocalizedText::Case::same)
          return std::nullopt;
        if (!readAsFolder) {
          std::error_code ec;
          readAsFolder = std::filesystem::is_directory(source, ec);
        }
        const bool inside = *readAsFolder && argument.text() != toolkit::echoedPath(own);
        const std::filesystem::path folder = inside ? source : source.parent_path();
        if (whole) return toolkit::LocalizedText::same(toolkit::echoedPath(folder.string()) + "/" + argument.text());
        if (inside) return toolkit::LocalizedText::same(toolkit::echoedPath(own) + "/" + argument.text());
        return scrub ? scrubbed(argument) : argument;
      },
      scrub);
}

}  // namespace

toolkit::LocalizedText byWholePaths(const toolkit::LocalizedText& said, const std::filesystem::path& source) {
  return joinedToFolder(said, source, true, false);
}

toolkit::LocalizedText inItsGeodatabase(const toolkit::LocalizedText& said, const std::filesystem::path& source,
                                        bool scrub) {
  std::error_code ec;
  if (data::MapDocument::extensionOf(source) != "gdb" || !std::filesystem::is_directory(source, ec))
    return scrub ? scrubbed(said) : said;
  return joinedToFolder(said, source, false, scrub);
}

bool nameShared(const std::vector<std::shared_ptr<data::Layer>>& layers, const std::string& name) {
  return std::count_if(layers.begin(), layers.end(), [&](const auto& l) { return l && l->name() == name; }) > 1;
}

toolkit::LocalizedText saidOfLayer(const std::vector<std::shared_ptr<data::Layer>>& layers, const std::string& name,
                                   const std::filesystem::path& source, const toolkit::LocalizedText& said) {
  // The whole paths are the point here: cut to their names, two layers of
  // one name read alike again.
  if (nameShared(layers, name)) return byWholePaths(said, source);
  return inItsGeodatabase(said, source, true);
}

namespace {

std::optional<toolkit::LocalizedText> saidOf(const std::vector<std::shared_ptr<data::Layer>>& layers,
                                             const data::Layer& layer, const std::optional<toolkit::LocalizedText>& said) {
  if (!said) return std::nullopt;
  return saidOfLayer(layers, layer.name(), layer.source(), *said);
}

}  // namespace

std::optional<toolkit::LocalizedText> changedOfLayer(const std::vector<std::shared_ptr<data::Layer>>& layers,
                                                     const data::Layer& layer) {
  const std::optional<toolkit::LocalizedText> said = layer.sourceSaid();
  if (!said) return std::nullopt;
  return changedOfLayer(layers, layer, *said);
}

toolkit::LocalizedText changedOfLayer(const std::vector<std::shared_ptr<data::Layer>>& layers,
                                      const data::Layer& layer, const toolkit::LocalizedText& said) {
  // Features read before are still drawn from a file gone since: what is
  // said beside them says so, as a change's text says what the layer shows.
  if (data::SourceIdentity::notFound(said) && !data::SourceIdentity::drawnFromItsFile(layer))
    return saidOfLayer(layers, layer.name(), layer.source(), data::SourceIdentity::notFoundDrawnAsRead(said, layer));
  return saidOfLayer(layers, layer.name(), layer.source(), said);
}

std::string changeAlertTitle(const std::vector<std::shared_ptr<data::Layer>>& layers, const data::Layer& layer,
                             const toolkit::LocalizedText& said) {
  if (data::SourceIdentity::notFound(said)) return titleApart(layers, layer).value_or(layer.name());
  return toolkit::L("kestrowbridge.appproject.a_layers_files_changed_since_added.1ab96a").text();
}

std::optional<toolkit::LocalizedText> undrawnOfLayer(const std::vector<std::shared_ptr<data::Layer>>& layers,
                                                     const data::Layer& layer) {
  return saidOf(layers, layer, layer.undrawnBecause());
}

std::vector<LeftOutRaster> rastersLeftOut(const std::vector<std::shared_ptr<data::Layer>>& layers,
                                          const std::optional<data::CRS>& display) {
  std::vector<LeftOutRaster> out;
  for (const auto& layer : layers) {
    if (!layer->drawnIn(display)) continue;
    if (const std::optional<toolkit::LocalizedText> said = layer->undrawnBecause())
      out.push_back({changeAlertTitle(layers, *layer, *said), saidOfLayer(layers, layer->name(), layer->source(), *said),
                     layer});
  }
  return out;
}

toolkit::LocalizedText saidOfError(const std::vector<std::shared_ptr<data::Layer>>& layers, const std::exception& error) {
  if (const auto* changed = dynamic_cast<const data::SourceChangedError*>(&error))
    return saidOfLayer(layers, changed->layer, changed->source, changed->message());
  return scrubbed(describedError(error));
}

}  // namespace kestrow::app
