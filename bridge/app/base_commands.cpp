// "version", "tools" and "chart_svg": the commands that need no application state.
#include <filesystem>
#include <system_error>

#include "app/bridge.h"
#include "charts/chart_spec.h"
#include "charts/svg_renderer.h"
#include "data/gdal_env.h"
#include "run/locations.h"
#include "run/run_chart.h"
#include "run/tool_catalog.h"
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

Json toolsCommand(const Json&, const Progress&) {
  Json result = Json::object();
  result["tools"] = Bridge::tools();
  return result;
}

Json chartSVG(const Json& request, const Progress&) {
  const std::string path = Bridge::string(request, "path");
  const std::string bytes = toolkit::readNamedFile(path, run::RunChart::maxChartBytes, "Cannot read the file");
  const charts::ChartSpec spec = charts::ChartSpec::decode(bytes);
  Language language = Language::current();
  if (auto lang = request.find("lang"); lang != request.end() && lang->is_string()) {
    language = Language(lang->get<std::string>());
  }
  Json result = Json::object();
  result["svg"] = charts::SVGRenderer::render(spec, language);
  return result;
}

}  // namespace

CommandTable Bridge::baseOps() {
  return {{"version", version}, {"tools", toolsCommand}, {"chart_svg", chartSVG}};
}

Json Bridge::tools() {
  Json list = Json::array();
  for (const auto& manifest : run::ToolCatalog::manifests()) {
    auto folder = run::ToolCatalog::folder(manifest.id);
    if (!folder) continue;
    auto bytes = toolkit::readRegularFile(*folder / "tool.json", kMaxManifestBytes);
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
