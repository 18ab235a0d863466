// Any layer of the map saved as a file: the formats offered before the host's
// save dialog, and the export itself with its alerts.
#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/layer_titles.h"
#include "data/result_writer.h"
#include "toolkit/echoed.h"
#include "toolkit/localized_text.h"
#include "toolkit/panel_text.h"
#include "toolkit/save_path.h"
#include "toolkit/value_checks.h"

namespace kestrow::app {

using data::ResultWriter;
using toolkit::Json;
using toolkit::L;

namespace {

const char* const exportTitleKey = "kestrowbridge.appproject.export_layer.f7a980";
constexpr std::size_t kLongestFileName = 255;

}  // namespace

Json App::exportChoices(const data::Layer& layer) const {
  const std::vector<ResultWriter::LayerFormat> offered = ResultWriter::exportFormats(layer);
  const ResultWriter::LayerFormat proposed = ResultWriter::defaultExportFormat(layer);
  Json formats = Json::array();
  std::int64_t position = 0;
  for (std::size_t i = 0; i < offered.size(); ++i) {
    if (offered[i] == proposed) position = static_cast<std::int64_t>(i);
    const toolkit::LocalizedText notes =
        toolkit::LocalizedText::list(ResultWriter::exportNotes(layer, offered[i]), toolkit::LocalizedText::same("\n"));
    formats.push_back(Json{{"id", std::string(ResultWriter::rawValue(offered[i]))},
                           {"title", ResultWriter::title(offered[i]).text()},
                           {"ext", ResultWriter::fileExtension(offered[i])},
                           {"notes", notes.text()}});
  }
  // The name proposed is one the export takes: no "/" or control character,
  // not hidden by a first dot, and within the 255 bytes of a file name with
  // room for the longest extension an export writes (".geojson"), cut at
  // whole characters.
  std::string name = layer.name();
  for (char& c : name) {
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = '_';
  }
  if (!name.empty() && name.front() == '.') name = "_" + name;
  name = ResultWriter::bytePrefix(name, kLongestFileName - std::string_view(".geojson").size());
  return Json{{"formats", std::move(formats)},
              {"default", position},
              {"name", std::move(name)},
              {"title", L(exportTitleKey).text()},
              {"formatLabel", L("morvex.layerexportpanel.format.1a5682").text()}};
}

// No check for a running tool: the export reads the layer and writes only
// the file the user chose.
void App::exportLayer(const data::Layer& layer, const std::string& format, const std::string& path) {
  const std::optional<ResultWriter::LayerFormat> chosen = ResultWriter::formatFromRawValue(format);
  if (!chosen) {
    // The ids as the command takes them, byte for byte: a title such as
    // "GeoJSON" names no format here.
    std::vector<toolkit::LocalizedText> ids;
    for (int f = 0; f <= static_cast<int>(ResultWriter::LayerFormat::geotiff); ++f) {
      ids.push_back(toolkit::LocalizedText::same(
          std::string(ResultWriter::rawValue(static_cast<ResultWriter::LayerFormat>(f)))));
    }
    alert(L(exportTitleKey).text(),
          toolkit::PanelText::scrub(
              L("kestrowbridge.appproject.is_not_a_format_id.7c2d15", {{"format", toolkit::echoed(format)}, {"ids", toolkit::LocalizedText::list(std::move(ids), toolkit::listSeparator())}}).text()));
    return;
  }
  if (const auto refusal = toolkit::SavePath::refusal(path)) {
    alert(L(exportTitleKey).text(), toolkit::PanelText::scrub(refusal->text()));
    return;
  }
  std::vector<ResultWriter::Renamed> renamed;
  std::vector<ResultWriter::Nulled> nulled;
  try {
    renamed = ResultWriter::exportLayer(layer, *chosen, path, &nulled);
  } catch (const std::exception& error) {
    alert(L(exportTitleKey).text(), saidOfError(document.layers(), error).text());
    return;
  }
  std::vector<std::string> lines;
  for (const ResultWriter::Renamed& r : renamed) lines.push_back(toolkit::echoed(r.from) + " \u2192 " + toolkit::echoed(r.to));
  tell(L("morvex.layerexportpanel.exported_these_fields_have_another.7af882").text(), lines);
  std::vector<std::string> missing;
  for (const ResultWriter::Nulled& n : nulled) {
    missing.push_back(toolkit::PanelText::scrub(
        L("datakit.resultwriterlayerexport.infinite_values_written_as_null.6b1f4e",
          {{"format", ResultWriter::title(*chosen)}, {"field", toolkit::echoed(n.field)}, {"count", std::to_string(n.count)}})
            .text()));
  }
  // As a save dialog does, the format's extension is added to a name
  // without it; the user is told the name the file was saved under.
  const std::string extension = "." + ResultWriter::fileExtension(*chosen);
  if (const auto note = toolkit::SavePath::renamedNote(path, toolkit::SavePath::extended(path, extension), extension)) {
    missing.push_back(toolkit::PanelText::scrub(note->text()));
  }
  tell(L(exportTitleKey).text(), missing);
}

}  // namespace kestrow::app
