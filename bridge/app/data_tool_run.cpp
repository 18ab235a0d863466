// The run of the data tools panel: the form's checks, the default output
// name, the data tool called into the project's "data" folder, and the
// written layer added to the map.

#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/app.h"
#include "app/bridge.h"
#include "app/data_tool_panel.h"
#include "app/layer_titles.h"
#include "data/csv_import.h"
#include "data/data_source.h"
#include "data/data_tool_error.h"
#include "data/source_identity.h"
#include "data/vector_source.h"
#include "toolkit/cancellation.h"
#include "toolkit/echoed.h"
#include "toolkit/num.h"
#include "toolkit/panel_text.h"
#include "toolkit/save_path.h"
#include "toolkit/unicode.h"
#include "toolkit/validation_issue.h"

namespace kestrow::app {

namespace fs = std::filesystem;
using data::DataToolError;
using data::DataTools;
using data::VectorSource;
using toolkit::L;

namespace {

bool isLineBreak(std::string_view character) {
  switch (toolkit::firstScalar(character)) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
      return true;
    default:
      return false;
  }
}

// The text without the white space at its ends that is not a line break: a
// name typed with a trailing line feed keeps it and fails in the tool, as it
// would have been typed.
std::string trimmedSpaces(std::string_view text) {
  auto parts = toolkit::graphemeClusters(text);
  auto isSpace = [](std::string_view c) { return toolkit::isWhitespaceCharacter(c) && !isLineBreak(c); };
  std::size_t b = 0, e = parts.size();
  while (b < e && isSpace(parts[b])) ++b;
  while (e > b && isSpace(parts[e - 1])) --e;
  if (b == e) return {};
  return std::string(parts[b].data(),
                     static_cast<std::size_t>(parts[e - 1].data() + parts[e - 1].size() - parts[b].data()));
}

// A finite decimal number written in full: no hexadecimal form, no infinity
// or NaN, nothing past the range of a double, so no unbounded rectangle
// reaches the clip.
std::optional<double> extentNumber(const std::string& typed) {
  std::string s = trimmedSpaces(typed);
  std::string_view digits = s;
  if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-' && digits[1] != '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  const char c = digits.front() == '-' && digits.size() > 1 ? digits[1] : digits.front();
  if (!(c == '.' || (c >= '0' && c <= '9'))) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::general);
  if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string textOf(const std::map<std::string, std::string>& texts, const std::string& key) {
  auto it = texts.find(key);
  return it == texts.end() ? std::string() : it->second;
}

std::optional<std::string> pickOf(const std::map<std::string, std::string>& picks, const std::string& key) {
  auto it = picks.find(key);
  if (it == picks.end()) return std::nullopt;
  return it->second;
}

DataToolError checkFailed(const char* key) { return DataToolError(L(std::string("morvex.datatoolpanel.") + key)); }

}  // namespace

// Every tool's output is judged here by what it holds: no feature, no shape
// among features meant to have one, no feature matched, no value computed, a
// shape left invalid, a feature left out for its shape, or a request the
// output likely does not mean as written is a warning, however the tool
// ended.
DataToolPanel::Verdict DataToolPanel::judged(const DataTools::Result& result) {
  const DataTools::Counts& c = result.counts;
  if (result.featureCount == 0) return {true, L("morvex.datatoolpanel.the_result_holds_no_feature.d2a7b5")};
  if (c.shapeless > 0 && c.shapeless >= result.featureCount) {
    return {true, L("morvex.datatoolpanel.no_feature_of_the_result.8f3c61")};
  }
  const bool warning = (c.matched && *c.matched == 0) || (c.computed && *c.computed == 0) || c.invalid > 0 ||
                       c.leftOut > 0 || c.doubtful > 0;
  // The features a user will look for in the table, by their ids.
  const auto named = [](std::int64_t count, const std::vector<std::int64_t>& first) {
    std::string ids;
    for (const std::int64_t id : first) ids += (ids.empty() ? "" : ", ") + std::to_string(id);
    if (count > static_cast<std::int64_t>(first.size())) ids += ", \u2026";
    return ids;
  };
  std::optional<toolkit::LocalizedText> note;
  if (c.shapeless > 0) {
    note = L(c.shapeless == 1 ? "morvex.datatoolpanel.feature_has_no_shape.36e6aa"
                              : "morvex.datatoolpanel.features_have_no_shape.5c0e7a",
             {{"count", toolkit::Num::grouped(c.shapeless)},
              {"total", toolkit::Num::grouped(result.featureCount)},
              {"ids", named(c.shapeless, c.shapelessIds)}});
  } else if (c.shapelessLeftOut > 0) {
    note = L(c.shapelessLeftOut == 1 ? "morvex.datatoolpanel.feature_without_a_shape_left_out.fb83dc"
                                     : "morvex.datatoolpanel.features_without_a_shape_left_out.e41c07",
             {{"count", toolkit::Num::grouped(c.shapelessLeftOut)},
              {"ids", named(c.shapelessLeftOut, c.shapelessLeftOutIds)}});
  }
  return {warning, std::move(note)};
}

void DataToolPanel::run() {
  Job work;
  try {
    work = job();
  } catch (const std::exception& e) {
    fail(e);
    return;
  }
  // An empty field takes the default name. A name of blanks, or one that
  // begins or ends with one, is refused as every save refuses it, rather
  // than trimmed into a name the user never typed.
  const std::string typed = textOf(text, "name");
  const std::string name = typed.empty() ? work.first : typed;
  if (const auto refusal = toolkit::SavePath::nameRefusal(name, ".gpkg")) {
    fail(data::DataToolError(*refusal));
    return;
  }
  const fs::path folder = workspace.bundle().url() / "data";
  const auto displayCRS = document.displayCRS();
  DataTools::Result result;
  std::shared_ptr<data::Layer> added;
  try {
    workspace.requireFolder();
    workspace.bundle().requireInside(folder);
    result = work.second(folder, name);
  } catch (const toolkit::CancellationError&) {
    fail(DataToolError(L("morvex.datatoolpanel.the_tool_was_stopped_nothing.e07a5c")));
    return;
  } catch (const std::exception& e) {
    fail(e);
    return;
  }
  try {
    // The output is read back whole to be shown: a step of its own, said so.
    Bridge::session().report(1, L("morvex.datatoolpanel.adding_to_the_map.c2d8a6",
                                  {{"lastPathComponent", result.url.filename().string()}}).text());
    added = data::DataSource::loadVector(result.url, result.layerName, displayCRS, std::nullopt, {});
    // The map shows the output by its file's name, as the user gave it,
    // whatever the GeoPackage had to call its layer.
    added->setName(result.url.stem().string());
  } catch (const std::exception& e) {
    // A stop heard while the finished output is read back keeps it: the
    // user is told where it lies and may add it later.
    if (Bridge::session().stopAsked()) {
      statusStyle = "orange";
      statusText = scrubbed(L("morvex.datatoolpanel.adding_was_stopped_the_output.ba81a9",
                              {{"file", toolkit::echoedPath(result.url.filename().string())}}));
      return;
    }
    // A written file the map cannot show is no output: none stays behind in
    // the project's data folder without a layer.
    std::error_code ec;
    fs::remove(result.url, ec);
    fail(e);
    return;
  }
  document.add(added, false);
  const Verdict verdict = judged(result);
  statusStyle = verdict.warning ? "orange" : "note";
  const std::string file = toolkit::echoedPath(result.url.filename().string());
  const std::string count = toolkit::Num::grouped(result.featureCount);
  std::vector<toolkit::LocalizedText> lines;
  if (verdict.warning) {
    lines.push_back(result.featureCount == 1
                        ? L("morvex.datatoolpanel.warning_feature.61d0a2", {{"lastPathComponent", file}})
                        : L("morvex.datatoolpanel.warning_features.0c9f3e",
                            {{"featureCount", count}, {"lastPathComponent", file}}));
  } else {
    lines.push_back(result.featureCount == 1
                        ? L("morvex.datatoolpanel.done_feature.3b7f21", {{"lastPathComponent", file}})
                        : L("morvex.datatoolpanel.done_features_data.eb8ce4",
                            {{"featureCount", count}, {"lastPathComponent", file}}));
  }
  // Features written beyond what the display system shows are in the
  // file but not on the map: a count of them beside the count written.
  if (const auto off = featuresOffTheEarth(*added, displayCRS)) lines.push_back(*off);
  if (verdict.note) lines.push_back(*verdict.note);
  lines.insert(lines.end(), result.notes.begin(), result.notes.end());
  statusText = scrubbed(toolkit::LocalizedText::list(std::move(lines), toolkit::LocalizedText::same("\n")));
  if (onFinished) onFinished(added);
}

DataToolPanel::Job DataToolPanel::job() {
  const auto displayCRS = document.displayCRS();
  Work work;
  switch (kind) {
    case Kind::csvToPoints: {
      if (!csvFile) throw checkFailed("choose_a_csv_file.7f2057");
      auto x = pickOf(picks, "x");
      if (!x) throw checkFailed("choose_the_x_column.afde67");
      auto y = pickOf(picks, "y");
      if (!y) throw checkFailed("choose_the_y_column.419c54");
      // The form shows a map layer's CSV as that layer: its file is read as
      // the bytes the layer holds, as a tool's layer input is.
      std::shared_ptr<const data::SourceIdentity> identity;
      std::string layerName;
      for (const auto& l : csvPointLayers()) {
        if (l->source() != *csvFile) continue;
        identity = l->identity;
        layerName = l->name();
        break;
      }
      work = [file = *csvFile, x = *x, y = *y, crs = textOf(text, "crs"), displayCRS, identity, layerName](
                 const fs::path& folder, const std::string& name) {
        return DataTools::csvToPoints(file, x, y, crs, folder, name, displayCRS, identity, layerName);
      };
      break;
    }
    case Kind::reproject: {
      auto input = layer(layerID);
      if (!input) throw checkFailed("choose_a_layer.8ecdfc");
      auto target = DataTools::parseCRS(textOf(text, "crs"));
      if (!target) throw checkFailed("enter_the_target_coordinate_system.7cbc7b");
      work = [source = VectorSource(*input), target = *target](const fs::path& folder, const std::string& name) {
        return DataTools::reproject(source, target, folder, name);
      };
      break;
    }
    case Kind::rasterToGrid: {
      auto grid = layer(layerID);
      if (!grid) throw checkFailed("choose_the_raster_that_sets.931f0b");
      // The grid's raster first, then the others in the order they were
      // ticked, each once and only while it is on the map.
      std::vector<fs::path> files{grid->source()};
      // The first raster whose file no longer holds the bytes its layer
      // shows, said of that layer.
      const auto changedOf = [](const data::Layer& raster) -> std::optional<data::SourceChangedError> {
        if (auto said = data::SourceIdentity::changed(raster)) return data::SourceChangedError(*said, raster.name(), raster.source());
        return std::nullopt;
      };
      std::optional<data::SourceChangedError> changed = changedOf(*grid);
      const auto shown = rasterLayers();
      for (const data::UUID& id : stacked) {
        if (id == grid->id()) continue;
        const auto it = std::find_if(shown.begin(), shown.end(), [&id](const auto& r) { return r->id() == id; });
        if (it == shown.end()) continue;
        if (!changed) changed = changedOf(**it);
        files.push_back((*it)->source());
      }
      // The host's progress and stop, as for a run. A raster whose file no
      // longer holds its layer's bytes gives no grid: the check said why
      // (that it cannot be read whole, or that it changed) before any read.
      work = [files, changed, tool = title(kind)](const fs::path& folder, const std::string& name) {
        if (changed) throw *changed;
        // Each share told with the stage it belongs to, never below one told.
        double told = 0;
        return DataTools::rasterToGrid(files, folder, name, [&tool, &told](double done) {
          told = std::max(told, done);
          return Bridge::session().report(
              told, L("morvex.datatoolpanel.tool_stage.3b9e57", {{"tool", tool}, {"stage", DataTools::gridStage(told)}}).text());
        });
      };
      break;
    }
    case Kind::join: {
      auto input = layer(layerID);
      if (!input) throw checkFailed("choose_a_layer.8ecdfc");
      auto key = pickOf(picks, "key");
      if (!key) throw checkFailed("choose_the_key_field.d6e34a");
      auto tableLayer = layer(otherID);
      std::optional<VectorSource> table;
      if (tableLayer) {
        table = VectorSource(*tableLayer);
      } else if (csvFile) {
        table = VectorSource::csvTable(*csvFile);
      } else {
        throw checkFailed("choose_the_table.f10f65");
      }
      auto tableKey = pickOf(picks, "tableKey");
      if (!tableKey) throw checkFailed("choose_the_table_s_key.c22d23");
      std::optional<std::vector<std::string>> fields;
      if (joinFields) {
        std::optional<std::vector<std::string>> order;
        if (tableLayer && tableLayer->vector()) {
          order.emplace();
          for (const auto& f : tableLayer->vector()->fields()) order->push_back(f.name);
        } else if (csvInfo) {
          order = csvInfo->columns;
        }
        if (order) {
          fields.emplace();
          for (const auto& f : *order) {
            if (joinFields->count(f)) fields->push_back(f);
          }
        }
      }
      work = [source = VectorSource(*input), key = *key, table = *table, tableKey = *tableKey, fields](
                 const fs::path& folder, const std::string& name) {
        return DataTools::join(source, key, table, tableKey, fields, folder, name);
      };
      break;
    }
    case Kind::calculate: {
      auto input = layer(layerID);
      if (!input) throw checkFailed("choose_a_layer.8ecdfc");
      work = [source = VectorSource(*input), field = textOf(text, "field"), expr = textOf(text, "expr")](
                 const fs::path& folder, const std::string& name) {
        return DataTools::calculate(source, field, expr, folder, name);
      };
      break;
    }
    case Kind::clip: {
      auto input = layer(layerID);
      if (!input) throw checkFailed("choose_a_layer.8ecdfc");
      if (clipByLayer) {
        auto mask = layer(otherID);
        if (!mask) throw checkFailed("choose_the_polygon_layer.117a09");
        work = [source = VectorSource(*input), mask = VectorSource(*mask)](const fs::path& folder,
                                                                           const std::string& name) {
          return DataTools::clip(source, mask, folder, name);
        };
      } else {
        std::array<double, 4> box{};
        const std::array<const char*, 4> keys{"xmin", "ymin", "xmax", "ymax"};
        for (std::size_t i = 0; i < keys.size(); ++i) {
          auto v = extentNumber(textOf(text, keys[i]));
          if (!v) throw checkFailed("enter_the_extent_as_four.912676");
          box[i] = *v;
        }
        std::optional<data::CRS> extentCRS = extentInMapCRS ? displayCRS : std::nullopt;
        work = [source = VectorSource(*input), box, extentCRS](const fs::path& folder, const std::string& name) {
          return DataTools::clip(source, box[0], box[1], box[2], box[3], extentCRS, folder, name);
        };
      }
      break;
    }
  }
  return {defaultName(), std::move(work)};
}

std::string DataToolPanel::defaultName() {
  const auto input = layer(layerID);
  const std::string base = input ? input->name() : std::string();
  switch (kind) {
    case Kind::csvToPoints:
      return (csvFile ? csvFile->stem().string() : std::string("csv")) + "_points";
    case Kind::reproject: {
      std::string tail = "reprojected";
      try {
        if (auto crs = DataTools::parseCRS(textOf(text, "crs")); crs && crs->epsg)
          tail = "epsg" + std::to_string(*crs->epsg);
      } catch (const std::exception&) {
      }
      return base + "_" + tail;
    }
    case Kind::rasterToGrid:
      return base + "_grid";
    case Kind::join:
      return base + "_join";
    case Kind::calculate: {
      const std::string field = textOf(text, "field");
      return base + "_" + (field.empty() ? std::string("calc") : field);
    }
    case Kind::clip:
      return base + "_clip";
  }
  return base;
}

void DataToolPanel::loadColumns(const fs::path& url, data::CSVImport::Use use) {
  data::CSVImport::Info info;
  CSVInfo read;
  read.url = url;
  try {
    // Asked under the map's system, as the add dialog asks and the tool runs.
    info = data::CSVImport::inspect(url, document.displayCRS(), use);
  } catch (const std::exception& e) {
    fail(e);
    read.refusal = statusText.text();
    csvInfo = std::move(read);
    return;
  }
  for (const auto& c : info.columns) {
    read.columns.push_back(c.name);
    if (c.range) read.numeric.push_back(c.name);
  }
  read.looksGeographic = info.looksGeographic;
  read.notes = info.notes;
  csvInfo = std::move(read);
  const auto [x, y] = data::CSVImport::proposedColumns(info);
  if (!picks.count("x") && x) picks["x"] = *x;
  if (!picks.count("y") && y) picks["y"] = *y;
}

void DataToolPanel::fail(const std::exception& error) {
  statusStyle = "red";
  statusText = saidOfError(document.layers(), error);
}

}  // namespace kestrow::app
