// "version", "tools" and "chart_svg": the commands that need no application
// state ("chart_svg" follows the map's display system where one is shown).
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/app.h"
#include "app/bridge.h"
#include "app/language_choice.h"
#include "app/damaged_tool.h"
#include "app/request_members.h"
#include "charts/chart_spec.h"
#include "charts/svg_renderer.h"
#include "data/gdal_env.h"
#include "run/locations.h"
#include "run/run_chart.h"
#include "run/tool_catalog.h"
#include "toolkit/echoed.h"
#include "toolkit/file_failure.h"
#include "toolkit/json_coding.h"
#include "toolkit/paths.h"

namespace kestrow::app {
namespace {

namespace fs = std::filesystem;
using toolkit::Language;

// The catalog reads manifests under the same cap.
constexpr std::size_t kMaxManifestBytes = std::size_t{16} << 20;

Json version(const Json&, const Progress&) {
  Json result = Json::object();
  result["app"] = run::Locations::appVersion();
  result["platform"] = run::Locations::platform();
  result["gdal"] = data::GDALEnv::version();
  return result;
}

// The reason the list may be empty or a fall-back, as "start" gives it.
Json toolsCommand(const Json&, const Progress&) {
  Json result = Json::object();
  result["tools"] = Bridge::tools();
  const auto& problem = run::ToolCatalog::problem();
  result["problem"] = problem ? Json(problem->text()) : Json();
  // The list leaves a damaged tool out; this says which, and why.
  Json damaged = Json::array();
  for (const std::string& folder : run::ToolCatalog::unreadable()) {
    if (auto text = damagedTool(folder)) damaged.push_back(Json{{"id", RequestMembers::echoed(folder)}, {"text", text->text()}});
  }
  result["damaged"] = std::move(damaged);
  return result;
}

// A chart file the decoder refuses, named as the host sent it: the decoder's
// own English never reaches the user.
Bridge::Failure notAChart(const std::string& named, const toolkit::DecodingError& e) {
  const std::string path = toolkit::echoedPath(named);
  if (e.kind() == toolkit::DecodingError::Kind::dataCorrupted && e.codingPath().empty())
    return Bridge::Failure(toolkit::L("kestrowbridge.bridge.is_not_valid_json_chart.ca29f4", {{"file", path}}));
  const std::string member = toolkit::codingPathText(e.codingPath());
  if (member.empty()) return Bridge::Failure(toolkit::L("kestrowbridge.bridge.is_not_a_chart_no_member.6d5feb", {{"file", path}}));
  return Bridge::Failure(
      toolkit::L("kestrowbridge.bridge.is_not_a_chart_this_version.066ee8", {{"file", path}, {"member", member}}));
}

Json chartSVG(const Json& request, const Progress&) {
  // Read before the path and the file, so that a failure still says a
  // mistyped language.
  const std::optional<std::string> lang = RequestMembers::string(request, "lang");
  const std::string path = Bridge::path(request, "path", toolkit::FileUse::read);
  if (auto fault = toolkit::FileFailure::unreachable(path)) throw Bridge::Failure(*fault);
  std::string bytes;
  try {
    bytes = toolkit::readNamedFile(path, run::RunChart::maxChartBytes, "Cannot read the file");
  } catch (const fs::filesystem_error& e) {
    // The capped reader refuses pipes, devices and oversized files alike:
    // the file itself tells which it was.
    throw Bridge::Failure(toolkit::FileFailure::unreadable(path, path, e.code().value(), run::RunChart::maxChartBytes));
  } catch (const std::exception& e) {
    throw Bridge::Failure(toolkit::FileFailure::text(toolkit::FileUse::read, path, e));
  }
  charts::ChartSpec spec = [&] {
    try {
      return charts::ChartSpec::decode(bytes);
    } catch (const toolkit::DecodingError& e) {
      throw notAChart(path, e);
    }
  }();
  // Maps are drawn as the chart page draws them: in the map's display
  // system, else, before any map was shown, in the system of the layer the
  // run mapped, never in the degrees the worker may store them in.
  spec = run::RunChart::ofItsRun(std::move(spec), path);
  const App* app = Bridge::session().madeApp();
  const std::optional<data::CRS> display =
      app && app->document.displayCRS() ? app->document.displayCRS() : run::RunChart::layerCRSOf(path);
  // A tag is read as set_language reads it ("ZH", "zh-CN" are Chinese); one
  // the catalogues lack keeps its own fonts, its texts in English, and the
  // reply says so, where it rendered English without a word.
  Language language = Language::current();
  std::optional<toolkit::LocalizedText> refusal;
  if (lang) {
    const LanguageChoice::Selected selected = LanguageChoice::select(*lang);
    if (selected.language) {
      language = *selected.language;
    } else {
      refusal = selected.refusal;
      if (LanguageChoice::isLanguageTag(*lang)) language = LanguageChoice::interfaceLanguage(*lang);
    }
  }
  Json result = Json::object();
  result["svg"] = charts::SVGRenderer::render(run::RunChart::shown(spec, display), language);
  if (refusal) result["note"] = refusal->text();
  return result;
}

}  // namespace

std::optional<toolkit::LocalizedText> damagedTool(std::string_view tool) {
  const std::string_view folder = tool.substr(0, tool.find('.'));
  const auto& damaged = run::ToolCatalog::unreadable();
  if (folder.empty() || std::find(damaged.begin(), damaged.end(), folder) == damaged.end()) return std::nullopt;
  return toolkit::L("kestrowbridge.bridge.the_tool_is_damaged.4e81c3", {{"tool", RequestMembers::echoed(tool)}});
}

CommandTable Bridge::baseOps() {
  return {{"version", version}, {"tools", toolsCommand}, {"chart_svg", chartSVG}};
}

Json Bridge::tools() {
  Json list = Json::array();
  for (const auto& manifest : run::ToolCatalog::manifests()) {
    auto folder = run::ToolCatalog::folder(manifest.id);
    if (!folder) continue;
    std::optional<std::string> bytes;
    try {
      bytes = toolkit::readRegularFile(run::ToolCatalog::fileIn(*folder, "tool.json"), kMaxManifestBytes);
    } catch (const std::exception&) {
    }
    if (!bytes) continue;
    Json parsed;
    try {
      parsed = toolkit::parseJsonDocument(*bytes);
    } catch (const toolkit::DecodingError&) {
      continue;
    }
    std::error_code ec;
    const bool tutorial = fs::exists(*folder / "tutorial" / "tutorial.json", ec);
    Json entry = Json::object();
    entry["id"] = manifest.id;
    entry["manifest"] = std::move(parsed);
    entry["tutorial"] = tutorial;
    list.push_back(std::move(entry));
  }
  return list;
}

}  // namespace kestrow::app
