// A CSV file as points: the dialog that proposes the coordinate columns and
// system, and the points loaded from the user's answer.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/data_error.h"
#include "app/request_members.h"
#include "data/csv_import.h"
#include "toolkit/echoed.h"
#include "toolkit/file_failure.h"
#include "toolkit/localized_text.h"
#include "toolkit/unicode.h"

namespace kestrow::app {

namespace fs = std::filesystem;
using data::CSVImport;
using toolkit::Json;
using toolkit::L;

namespace {

// The note shows only the start of an offending cell.
constexpr std::size_t kCellCharacters = 30;

std::string firstCharacters(const std::string& text, std::size_t count) {
  std::string out;
  std::size_t n = 0;
  for (std::string_view cluster : toolkit::graphemeClusters(text)) {
    if (n++ == count) break;
    out += cluster;
  }
  return out;
}

std::int64_t positionOf(const std::vector<std::string>& names, const std::optional<std::string>& name,
                        std::int64_t fallback) {
  if (!name) return fallback;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == *name) return static_cast<std::int64_t>(i);
  }
  return fallback;
}

// The columns as the dialog lists them: whole when short, else cut as a
// reply quotes any text, so that a reply stays bounded whatever the file's
// names; two that would show alike carry their place in the list.
std::vector<std::string> listedNames(const std::vector<std::string>& names) {
  std::vector<std::string> cut;
  cut.reserve(names.size());
  for (const std::string& name : names) cut.push_back(toolkit::cut(name, toolkit::kEchoedCharacters));
  return toolkit::apart(std::move(cut));
}

std::vector<std::string> numericColumns(const CSVImport::Info& info) {
  std::vector<std::string> numeric;
  for (const CSVImport::Column& column : info.columns) {
    if (column.range) numeric.push_back(column.name);
  }
  return numeric;
}

// The column a host's answer names. A position counts the dialog's
// "columns". A name is the column whose exact name it is, or the numeric
// column the dialog listed by it, or the one it is the cut of; a name that
// fits more than one column so (a cut that equals another column's name,
// say) is refused, lest it pick the wrong one without a word. Any other
// name goes on to be refused as a column the file does not have.
// The command held a position to the columns the dialog listed; one the
// file has lost since is said in the same words.
std::string chosenColumn(const CSVImport::Info& info, const App::CSVColumn& pick, std::string_view key) {
  const std::vector<std::string> numeric = numericColumns(info);
  if (pick.position) {
    if (*pick.position >= 0 && static_cast<std::size_t>(*pick.position) < numeric.size()) {
      return numeric[static_cast<std::size_t>(*pick.position)];
    }
    throw DataError(RequestMembers::outsideRange(key, std::to_string(*pick.position), 0,
                                                 static_cast<std::int64_t>(numeric.size()) - 1)
                        .text());
  }
  std::set<std::string> fits;
  for (const CSVImport::Column& column : info.columns) {
    if (column.name == pick.name) fits.insert(column.name);
  }
  const std::vector<std::string> listed = listedNames(numeric);
  for (std::size_t i = 0; i < numeric.size(); ++i) {
    if (listed[i] == pick.name || toolkit::cut(numeric[i], toolkit::kEchoedCharacters) == pick.name) fits.insert(numeric[i]);
  }
  if (fits.size() > 1) {
    throw DataError(L("morvex.importer.cut_column_name_fits_several.b83e07", {{"name", toolkit::echoed(pick.name)}}).text());
  }
  return fits.empty() ? pick.name : *fits.begin();
}

}  // namespace

Json App::csvDialog(const fs::path& file) {
  // Asked under the map's system, as the add will be.
  const CSVImport::Info info = CSVImport::inspect(file, document.displayCRS());
  const std::vector<std::string> numeric = numericColumns(info);
  if (numeric.size() < 2) throw DataError(L("morvex.importer.the_file_needs_two_numeric.a49121").text());

  std::vector<std::string> notes;
  for (const toolkit::LocalizedText& note : info.notes) notes.push_back(note.text());
  for (const CSVImport::NearlyNumeric& nearly : info.nearlyNumeric) {
    const char* key = nearly.count == 1 ? "morvex.importer.is_numbers_apart_from_one_cell.3c71d2"
                                        : "morvex.importer.is_numbers_apart_from_cell.fbf71e";
    notes.push_back(L(key, {{"column", toolkit::echoed(nearly.column)},
                            {"count", std::to_string(nearly.count)},
                            {"value", firstCharacters(nearly.value, kCellCharacters)},
                            {"row", std::to_string(nearly.row)}})
                        .text());
  }
  for (const auto& [column, count] : info.naTexts) {
    notes.push_back(count == 1 ? L("morvex.importer.holds_the_text_na_in_one_cell.24d459", {{"column", toolkit::echoed(column)}}).text()
                               : L("morvex.importer.holds_the_text_na_in.6a3d18",
                                   {{"column", toolkit::echoed(column)}, {"count", std::to_string(count)}})
                                     .text());
  }
  std::string text = L("morvex.importer.rows_choose_the_coordinate_columns.efe556",
                       {{"rowCount", std::to_string(info.rowCount)}})
                         .text();
  if (!notes.empty()) {
    text += "\n\n";
    for (std::size_t i = 0; i < notes.size(); ++i) text += (i ? "\n" : "") + notes[i];
  }

  const auto [xName, yName] = CSVImport::proposedColumns(info);
  // The hint and the proposed system say what the add would do with the
  // proposed columns under the map's system: degrees it would refuse as its
  // lengths are proposed in degrees.
  const bool degrees = info.looksGeographic;
  std::string crs;
  if (degrees) {
    crs = "EPSG:4326";
  } else if (const std::optional<data::CRS>& map = info.mapCRS; map && !map->isGeographic) {
    // Named as the system menu names it: its code, its text only where it
    // has none.
    crs = map->userInput();
  }

  // The columns as the dialog's lists show them, as the layer's table shows
  // them; the host answers with a name in "columns", exact where it is
  // short, or with its position there.
  const Json titles = toolkit::echoedApart(numeric);
  const Json listed = listedNames(numeric);
  // Two files of one name in one add get a dialog each: their titles name
  // the whole paths, or the user cannot tell which dialog answers which.
  const std::string named = importedApart(file).value_or(file.filename().string());
  return Json{
      {"path", file.string()},
      {"csv",
       Json{{"title", L("morvex.importer.coordinates_of.bab323", {{"lastPathComponent", toolkit::echoedPath(named)}})
                          .text()},
            {"text", text},
            {"columns", listed},
            {"columnTitles", titles},
            {"x", positionOf(numeric, xName, 0)},
            {"y", positionOf(numeric, yName, 1)},
            {"crs", crs},
            {"labels", Json::array({L("morvex.importer.x_longitude_easting.a20ef0").text(),
                                    L("morvex.importer.y_latitude_northing.002736").text(),
                                    L("morvex.datatoolpanel.coordinate_system.c7bfa5").text()})},
            {"placeholder", L("morvex.importer.e_g_epsg_4326_epsg.c9d89c").text()},
            {"hint", L(degrees ? "morvex.importer.the_values_look_like_longitude.4d28ee"
                                            : "morvex.importer.the_values_look_like_projected.2ba153")
                         .text()},
            {"buttons", Json::array({L("morvex.importer.add.704ee9").text(),
                                     L("morvex.displaycrsmenu.cancel.5eebbb").text()})}}}};
}

std::optional<std::size_t> App::csvColumns(const std::string& path) {
  const fs::path file = importedPath(path);
  if (const auto listed = offeredColumns.find(file); listed != offeredColumns.end()) return listed->second;
  // Answered without a dialog: the file's columns now, unless it cannot be
  // read, which the import then says.
  if (toolkit::FileFailure::unreachable(path)) return std::nullopt;
  try {
    return numericColumns(CSVImport::inspect(file, document.displayCRS())).size();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void App::addCSV(const std::string& path, const CSVColumn& xChosen, const CSVColumn& yChosen, const std::string& crsText) {
  if (!reachable(path)) return;
  const fs::path file = importedPath(path);
  std::shared_ptr<data::Layer> layer;
  // The text as the system is read from it (white space at its ends is no
  // part of it), which the layer keeps and the project stores.
  const std::string text = toolkit::trimmedWhitespace(crsText);
  std::string x, y;
  try {
    const CSVImport::Info info = CSVImport::inspect(file, document.displayCRS());
    x = chosenColumn(info, xChosen, "x");
    y = chosenColumn(info, yChosen, "y");
    CSVImport::requireTwoCoordinateColumns(file, x, y);
    std::optional<data::CRS> crs;
    if (!text.empty()) {
      crs = data::CRS::fromUserInput(text);
      if (!crs) throw DataError(L("morvex.importer.unknown_coordinate_system.1a9886", {{"text", toolkit::echoed(text)}}).text());
    }
    CSVImport::requireCoordinates(file, info, x, y, crs, text);
    layer = CSVImport::load(file, x, y, crs, document.displayCRS());
  } catch (const std::exception& e) {
    importFailed(file, e);
    return;
  }
  layer->csv = toolkit::CSVPoints{x, y, text};
  layer->setAssignedCRS(text.empty() ? std::nullopt : std::optional(text));
  add(std::move(layer));
}

}  // namespace kestrow::app
