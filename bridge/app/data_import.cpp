// Files into the map: the import plan of dropped or picked paths, the layers
// chosen from a multi-layer file, and the one way every layer enters the map.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "app/app.h"
#include "app/layer_titles.h"
#include "app/bridge.h"
#include "run/data_loading.h"
#include "data/data_error.h"
#include "data/data_source.h"
#include "data/earth_cut.h"
#include "data/opened_once.h"
#include "data/map_document.h"
#include "data/source_text.h"
#include "data/stored_extent.h"
#include "data/sqlite_budget.h"
#include "toolkit/cancellation.h"
#include "toolkit/echoed.h"
#include "toolkit/localized_text.h"
#include "toolkit/file_failure.h"
#include "toolkit/panel_text.h"

namespace kestrow::app {

namespace fs = std::filesystem;
using data::DataSource;
using toolkit::Json;
using toolkit::L;

namespace {

// The tables of a folder an alert names: the first few, the rest counted.
constexpr std::size_t kTablesNamed = 5;

// A folder or archive of no layer whose shapefiles are each refused for
// their own files (`refused` of the `lines` left out) is said by those
// reasons alone, as each shapefile given alone is: that it holds no layer,
// said first, would say less than they do. Throws DataError.
void refusedForTheirFiles(const std::vector<toolkit::LocalizedText>& lines, std::size_t refused) {
  if (refused > 0 && refused == lines.size()) {
    throw data::DataError(toolkit::LocalizedText::list(lines, toolkit::LocalizedText::same("\n")));
  }
}

// A raster read with the host's progress and stop, told every half per cent:
// its range is a pass over every cell, long for a large file.
std::shared_ptr<data::Layer> readRaster(const fs::path& file, const std::optional<data::CRS>& displayCRS) {
  const std::string message = L("morvex.importer.reading.6c0f3a", {{"name", toolkit::echoedPath(file.filename().string())}}).text();
  double told = -1;
  return DataSource::loadRaster(file, displayCRS, run::DataLoading::rasterPalette, [&message, &told](double done) {
    if (told >= 0 && done - told < 0.005 && done < 1) return false;
    told = done;
    return Bridge::session().report(done, message);
  });
}

Json chooser(const fs::path& file, const std::vector<DataSource::Item>& items) {
  Json labels = Json::array();
  for (const DataSource::Item& item : items) {
    std::string label = toolkit::shownName(item.name);
    if (item.featureCount) label += "  (" + std::to_string(*item.featureCount) + ")";
    if (item.isRaster) label += L("morvex.importer.raster.54ab51").text();
    labels.push_back(std::move(label));
  }
  return Json{{"path", file.string()},
              {"layers",
               Json{{"title", L("morvex.importer.layers_in.115e80", {{"lastPathComponent", toolkit::echoedPath(file.filename().string())}})
                                  .text()},
                    {"text", L("morvex.importer.choose_the_layers_to_add.03a8d8").text()},
                    {"items", std::move(labels)},
                    {"buttons", Json::array({L("morvex.importer.add.704ee9").text(),
                                             L("morvex.displaycrsmenu.cancel.5eebbb").text()})}}}};
}

// Why a layer of a file of several cannot be added, naming the layer when
// the reason does not.
std::string layerRefusal(const fs::path& file, const std::string& layer, const std::string& why) {
  if (why.find("“" + layer + "”") != std::string::npos) return why;
  return L("morvex.importer.the_layer_of_cannot_be_added.8c51f4",
           {{"layer", layer}, {"lastPathComponent", file.filename().string()}, {"why", why}})
      .text();
}

std::string refusalLine(const fs::path& file, const DataSource::Refusal& refusal) {
  return layerRefusal(file, refusal.layer, toolkit::PanelText::scrub(refusal.why.text()));
}

bool isTable(const data::Layer& layer) {
  const auto vector = layer.vector();
  return vector && vector->kind() == data::GeometryKind::none;
}

// Geometry with a coordinate system; what the layer was loaded with counts,
// not a system the user merely assigned.
bool has(const data::Layer& layer) { return !isTable(layer) && layer.crs().has_value(); }

bool placed(const data::Layer& layer) { return isTable(layer) || layer.crs().has_value(); }

}  // namespace

std::optional<fs::path> App::gdbFolder(const fs::path& path) {
  fs::path at = path;
  while (std::distance(at.begin(), at.end()) >= 2) {
    if (data::MapDocument::extensionOf(at) == "gdb") {
      std::error_code ec;
      if (fs::is_directory(at, ec) && at != path) return at;
      return std::nullopt;
    }
    at = at.parent_path();
  }
  return std::nullopt;
}

bool App::reachable(const std::string& given) {
  const std::optional<toolkit::LocalizedText> fault = toolkit::FileFailure::unreachable(given);
  if (fault) importAlert(toolkit::PanelText::scrub(fault->text()));
  return !fault;
}

fs::path App::importedPath(std::string given) {
  for (;;) {
    if (given.size() > 1 && given.back() == '/') {
      given.pop_back();
    } else if (given.size() > 2 && given.ends_with("/.")) {
      given.resize(given.size() - 2);
    } else {
      return fs::path(given);
    }
  }
}

std::vector<Json> App::importPlan(const std::vector<std::string>& paths) {
  workspace.isExample = false;
  imported.clear();
  importSaid.clear();
  offered.clear();
  offeredColumns.clear();
  importFiles.clear();
  // Every file given, before any is read: the first of two of one name is
  // refused before the second is met.
  const auto fileOf = [](const std::string& given) {
    const fs::path path = importedPath(given);
    return gdbFolder(path).value_or(path);
  };
  std::set<fs::path> listed;
  for (const std::string& given : paths) {
    // One that names no place to look (too long, a loop) names no file.
    if (given.empty() || toolkit::FileFailure::unreachable(given)) continue;
    if (fs::path file = fileOf(given); listed.insert(file).second) importFiles.push_back(std::move(file));
  }
  std::set<fs::path> seen;
  std::vector<Json> plan;
  for (const std::string& given : paths) {
    if (given.empty()) {
      if (!seen.insert(fs::path()).second) continue;
      importAlert(L("morvex.importer.a_path_to_add_is_empty.4e7a19").text());
      continue;
    }
    // A path given twice is said once: the import drops a text said before.
    if (!reachable(given)) continue;
    const fs::path file = fileOf(given);
    if (!seen.insert(file).second) continue;
    const std::string extension = data::MapDocument::extensionOf(file);
    // What a folder or archive holds that was not read, said under its
    // refusal: the members by their paths inside it, which are no paths of
    // this computer to shorten.
    std::vector<std::string> members;
    try {
      if (data::MapDocument::tableExtensions().contains(extension)) {
        Json dialog = csvDialog(file);
        offeredColumns[file] = dialog["csv"]["columns"].size();
        plan.push_back(std::move(dialog));
      } else if (data::MapDocument::rasterExtensions().contains(extension)) {
        add(readRaster(file, document.displayCRS()));
      } else {
        std::vector<toolkit::LocalizedText> unlisted;
        std::vector<DataSource::Refusal> refused;
        std::vector<DataSource::Item> items;
        try {
          items = DataSource::inspect(file, &unlisted, &refused);
        } catch (const data::DataError&) {
          std::size_t shapefilesRefused = 0;
          const std::vector<toolkit::LocalizedText> lines = DataSource::leftOut(file, {}, false, &shapefilesRefused);
          refusedForTheirFiles(lines, shapefilesRefused);
          // The refusal of an archive of no shapefile at its top says to unzip it.
          for (const toolkit::LocalizedText& line : lines) members.push_back(line.text());
          throw;
        }
        std::size_t shapefilesRefused = 0;
        const std::vector<toolkit::LocalizedText> lines = DataSource::leftOut(file, items, true, &shapefilesRefused);
        if (items.empty() && unlisted.empty()) refusedForTheirFiles(lines, shapefilesRefused);
        for (const toolkit::LocalizedText& line : lines) members.push_back(line.text());
        // An add never ends with nothing added and nothing said.
        if (items.empty()) {
          throw data::DataError(unlisted.empty() ? L("datakit.datasource.has_no_vector_layer.c99ade",
                                                     {{"lastPathComponent", toolkit::echoedPath(file.filename().string())}})
                                                 : toolkit::LocalizedText::list(unlisted, toolkit::LocalizedText::same("\n")));
        }
        // A layer that cannot be added is refused, as where it is the
        // source's only one; files merely not read are a note.
        for (const toolkit::LocalizedText& said : unlisted) importAlert(said.text());
        importTell(members);
        members.clear();
        if (items.size() >= 2) {
          // The chooser offers such layers without a count; this says why
          // adding them will not succeed, and choosing them says no more. A
          // file of one layer says it when the layer is refused, below. A
          // refusal, as the same shapefile's given alone is.
          for (const DataSource::Refusal& r : refused) importAlert(refusalLine(file, r));
          offered[file] = items;
          plan.push_back(chooser(file, items));
        } else {
          addItems(items, file, items.size() >= 2);
        }
      }
    } catch (const std::exception& e) {
      importFailed(file, e, members);
    }
  }
  return plan;
}

std::optional<std::size_t> App::addItems(const std::string& path, const std::vector<std::int64_t>& chosen) {
  // The layers chosen are those the plan listed for the path given, so a file
  // inside a geodatabase stands for its folder here as it did there.
  if (!reachable(path)) return std::nullopt;
  const fs::path given = importedPath(path);
  const fs::path file = gdbFolder(given).value_or(given);
  // A choice with a position outside the chooser's list adds nothing, and
  // the file is not read for it where the chooser listed it.
  const auto outside = [&chosen](std::size_t count) {
    return std::any_of(chosen.begin(), chosen.end(),
                       [count](std::int64_t at) { return at < 0 || at >= static_cast<std::int64_t>(count); });
  };
  const auto it = offered.find(file);
  if (it != offered.end() && outside(it->second.size())) return it->second.size();
  std::vector<DataSource::Item> all;
  std::vector<DataSource::Refusal> refused;
  try {
    all = DataSource::inspect(file, nullptr, &refused);
  } catch (const std::exception& e) {
    importFailed(file, e);
    return std::nullopt;
  }
  // A choice is of the layers the chooser listed, by name: a layer removed
  // from the file since is said, and the position of a removed one never
  // stands for another layer.
  const std::vector<DataSource::Item>& listed = it != offered.end() ? it->second : all;
  if (outside(listed.size())) return listed.size();
  std::vector<DataSource::Item> items;
  std::vector<std::string> gone;
  // A layer whose row count moved since it was listed is added as it is
  // now, and the count it comes in with is said.
  std::vector<std::string> recounted;
  for (const std::int64_t at : chosen) {
    const DataSource::Item& shown = listed[static_cast<std::size_t>(at)];
    const std::string& name = shown.name;
    const auto present = std::find_if(all.begin(), all.end(), [&](const DataSource::Item& i) { return i.name == name; });
    if (present != all.end()) {
      items.push_back(*present);
      if (shown.featureCount && present->featureCount && *shown.featureCount != *present->featureCount) {
        recounted.push_back(L(*present->featureCount == 1 ? "morvex.importer.now_holds_one_row_not_the.3e6c07"
                                                          : "morvex.importer.now_holds_rows_not_the.8f3a61",
                              {{"layer", name},
                               {"lastPathComponent", toolkit::echoedPath(file.filename().string())},
                               {"count", std::to_string(*present->featureCount)},
                               {"listed", std::to_string(*shown.featureCount)}})
                                .text());
      }
    } else if (std::find(gone.begin(), gone.end(), name) == gone.end()) {
      gone.push_back(name);
    }
  }
  try {
    addItems(items, file, listed.size() >= 2 || all.size() >= 2, refused);
  } catch (const std::exception& e) {
    importFailed(file, e);
  }
  for (const std::string& name : gone) {
    importAlert(L("morvex.importer.is_no_longer_in_it_was.b4e9d2",
                  {{"layer", name}, {"lastPathComponent", toolkit::echoedPath(file.filename().string())}})
                    .text());
  }
  for (const std::string& text : recounted) importAlert(text);
  return listed.size();
}

void App::addItems(const std::vector<DataSource::Item>& items, const fs::path& file, bool several,
                   const std::vector<DataSource::Refusal>& refused) {
  // The file is opened once for all its chosen layers, and its files looked
  // at once: a folder's, not once per table.
  const data::SourceText::LookOnce looked;
  const data::EarthCut::MadeOnce cutOnce;
  const data::OpenedOnce openedOnce;
  data::SourceText::ReadDataset opened;
  if (std::count_if(items.begin(), items.end(), [](const DataSource::Item& i) { return !i.isRaster; }) > 1) {
    opened = DataSource::openVector(file);
  }
  // Each chosen layer of a file of several is read on its own: one refused
  // is named with its reason, and the others are added all the same. A stop
  // ends them all.
  const std::size_t before = imported.size();
  std::vector<std::string> refusals;
  for (const DataSource::Item& item : items) {
    try {
      if (several && data::SQLiteBudget::stopAsked()) data::SQLiteBudget::stopped(file.filename().string());
      if (item.isRaster) {
        // The same opening a saved project uses, with the add's progress and stop.
        add(readRaster(file, document.displayCRS()));
        continue;
      }
      // A layer the listing refused is not read: the chooser said why, and
      // reading would say it again in other words.
      const auto refusal = std::find_if(refused.begin(), refused.end(),
                                        [&item](const DataSource::Refusal& r) { return r.layer == item.name; });
      if (several && refusal != refused.end()) {
        refusals.push_back(refusalLine(file, *refusal));
        continue;
      }
      // A file of one layer is read without naming it, as its own default.
      const std::optional<std::string> name = several ? std::optional(item.name) : std::nullopt;
      std::shared_ptr<data::Layer> layer =
          DataSource::loadVector(file, name, document.displayCRS(), std::nullopt, {}, opened.get());
      const std::vector<toolkit::LocalizedText> notes = layer->importNotes();
      add(std::move(layer));
      std::vector<std::string> lines;
      for (const toolkit::LocalizedText& note : notes) lines.push_back(note.text());
      importTell(lines);
    } catch (const toolkit::CancellationError&) {
      throw;
    } catch (const std::exception& e) {
      if (!several || data::SQLiteBudget::stopAsked()) throw;
      refusals.push_back(layerRefusal(file, item.name, toolkit::PanelText::scrub(describedError(e).text())));
    }
  }
  // A folder's CSV files come in as tables, where the same file given alone
  // comes in as points through its coordinate dialog: said, or a user finds
  // the layers in no tool's list and cannot tell why.
  std::vector<std::string> tables;
  for (std::size_t i = before; i < imported.size(); ++i) {
    if (isTable(*imported[i]) && imported[i]->driver() == "CSV" && fs::is_directory(file))
      tables.push_back("\u201C" + toolkit::echoed(imported[i]->name()) + "\u201D");
  }
  if (!tables.empty()) {
    importTell({L(tables.size() == 1 ? "morvex.importer.folder_table_has_no_places.21c354"
                                     : "morvex.importer.folder_tables_have_no_places.b36c8a",
                  {{"tables", toolkit::LocalizedText::inWordsFirst(tables, kTablesNamed)},
                   {"folder", toolkit::echoedPath(file.filename().string())}})
                    .text()});
  }
  // Beside layers that came in, the chooser's word on the refused ones is
  // enough; a choice that adds nothing at all says again why.
  if (imported.size() == before) {
    std::set<std::string> distinct;
    std::string said;
    for (const std::string& line : refusals) {
      if (!distinct.insert(line).second) continue;
      if (!said.empty()) said += '\n';
      said += line;
    }
    if (!said.empty()) importAlert(said);
  } else {
    for (const std::string& line : refusals) {
      if (!importSaid.contains(line)) importAlert(line);
    }
  }
}

void App::add(std::shared_ptr<data::Layer> layer) {
  const std::vector<std::shared_ptr<data::Layer>>& layers = document.layers();
  const bool mapHasSystem = std::any_of(layers.begin(), layers.end(), [](const auto& l) { return has(*l); });
  std::vector<std::shared_ptr<data::Layer>> named;
  if (has(*layer) && !mapHasSystem) {
    for (const auto& l : layers) {
      if (!isTable(*l) && !l->crs()) named.push_back(l);
    }
  } else if (!placed(*layer) && mapHasSystem) {
    named.push_back(layer);
  }
  document.add(layer, false);
  imported.push_back(layer);
  std::vector<std::string> lines;
  if (const std::optional<std::string> sound = keepASoundDisplay()) lines.push_back(*sound);
  if (layer->shapelessNote) lines.push_back(layer->shapelessNote->text());
  if (layer->overlongRowsNote) lines.push_back(layer->overlongRowsNote->text());
  // On a map in degrees, coordinates beyond any longitude and latitude (metres,
  // cell numbers) are drawn far from everything else: the coordinates the
  // file stores, which a layer of no system is drawn at.
  const std::optional<data::CRS> shown = document.displayCRS();
  for (const auto& l : named) {
    const data::Rect e = data::storedExtent(*l).rect;
    const bool beyondDegrees = !(e.minX() >= -180 && e.maxX() <= 180 && e.minY() >= -90 && e.maxY() <= 90);
    const char* key = shown && shown->isGeographic && beyondDegrees
                          ? "morvex.importer.has_no_coordinate_system_its.6d2f90"
                          : "morvex.importer.has_no_coordinate_system_it.159406";
    lines.push_back(L(key, {{"name", l->name()}}).text());
  }
  if (layer->outside(shown)) lines.push_back(keptNotDrawn(*layer));
  if (const auto off = featuresOffTheEarth(*layer)) lines.push_back(*off);
  importTell(lines);
}

void App::importTell(const std::vector<std::string>& lines) {
  std::vector<std::string> fresh;
  for (const std::string& line : lines) {
    if (importSaid.insert(line).second) fresh.push_back(line);
  }
  tell(L("morvex.importer.add_data.46fa35").text(), fresh);
}

void App::importAlert(const std::string& text) {
  importSaid.insert(text);
  // A refusal is said in the reply of every request that meets it: one said
  // before in the import is said again, or the host, told only "ok", takes
  // a request that added nothing for one that succeeded.
  if (refusedInRequest.insert(text).second) alert(L("morvex.importer.add_data.46fa35").text(), text);
}

std::optional<std::string> App::importedApart(const fs::path& file) const {
  std::vector<LayerPlace> alike;
  std::optional<std::size_t> at;
  for (const fs::path& f : importFiles) {
    if (f.filename() != file.filename()) continue;
    if (f == file) at = alike.size();
    alike.push_back(LayerPlace{f.string(), ""});
  }
  if (!at || alike.size() < 2) return std::nullopt;
  return fileApart(alike, *at);
}

void App::importFailed(const fs::path& file, const std::exception& error, const std::vector<std::string>& after) {
  const std::string name = file.filename().string();
  const std::string shown = toolkit::echoedPath(name);
  // Two files of one name in one add were refused in words alike: each is
  // named as the choosers tell same-named layers apart, by its whole path.
  const std::optional<std::string> apart = importedApart(file);
  const std::string named = apart ? toolkit::echoedPath(*apart) : shown;
  if (dynamic_cast<const toolkit::CancellationError*>(&error)) {
    importAlert(L("datakit.sqlitebudget.reading_was_stopped.a06c3f", {{"file", named}}).text());
    return;
  }
  toolkit::LocalizedText described = describedError(error);
  // Paths in a reason are cut to their last part (a library's words may
  // hold any); the file's own name goes in after, whole where it must be.
  constexpr std::string_view kFile = "\x01file\x01";
  // A reason may name the file under any argument, and by its name or as
  // it is shown.
  if (apart)
    described = argumentsRewritten(
        described, [&](const std::string&, const toolkit::LocalizedText& argument) -> std::optional<toolkit::LocalizedText> {
          if (argument.textCase() != toolkit::LocalizedText::Case::same) return std::nullopt;
          if (argument.text() != name && argument.text() != shown) return argument;
          return toolkit::LocalizedText::same(std::string(kFile));
        });
  std::string why = toolkit::PanelText::scrub(described.text());
  // A reason that names the file, as it is shown, is said alone: a name
  // holding a sign ("c\\u200Bd.csv") was said twice, as the file that could
  // not be opened and as the one not found. So is a refusal of the points'
  // coordinates: the file was read.
  const bool coordinates = described.id() == "morvex.importer.these_coordinates_are_not_longitude.d33a3c";
  // Where the name is not the file's own, only a reason that names it by
  // its path names it: a library's words name it by its last part.
  const bool namesIt = apart ? why.find(kFile) != std::string::npos
                             : why.find(name) != std::string::npos || why.find(shown) != std::string::npos;
  for (std::size_t at; (at = why.find(kFile)) != std::string::npos;) why.replace(at, kFile.size(), named);
  std::string message = coordinates || namesIt
                            ? why
                            : L("morvex.importer.could_not_open_n.3b2729", {{"lastPathComponent", named}, {"why", why}}).text();
  for (const std::string& line : after) message += "\n" + line;
  importAlert(message);
}

}  // namespace kestrow::app
