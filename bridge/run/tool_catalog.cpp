#include "run/tool_catalog.h"

#include <algorithm>
#include <mutex>

#include "run/locations.h"
#include "toolkit/paths.h"

namespace fs = std::filesystem;

namespace kestrow::run {
namespace {

constexpr std::size_t kMaxManifestBytes = std::size_t{16} << 20;

}  // namespace

std::vector<toolkit::ToolManifest> ToolCatalog::read(const fs::path& tools) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(tools, ec);
  if (ec) return {};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return {};
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::vector<toolkit::ToolManifest> out;
  for (const auto& name : names) {
    auto bytes = toolkit::readRegularFile(tools / name / "tool.json", kMaxManifestBytes);
    if (!bytes) continue;
    try {
      out.push_back(toolkit::ToolManifest::decode(*bytes));
    } catch (const std::exception&) {
    }
  }
  return out;
}

const std::vector<toolkit::ToolManifest>& ToolCatalog::manifests() {
  static std::vector<toolkit::ToolManifest> list;
  static std::once_flag once;
  std::call_once(once, [] { list = read(Locations::tools()); });
  return list;
}

const toolkit::ToolManifest* ToolCatalog::tool(std::string_view id) {
  // Looked up for every run of a long history on each reply: the members are
  // completed once, not copied out of their toolsets on each look-up.
  static std::vector<toolkit::ToolManifest> runnable;
  static std::once_flag once;
  std::call_once(once, [] {
    for (const auto& m : manifests()) {
      for (auto& t : m.runnableTools()) runnable.push_back(std::move(t));
    }
  });
  for (const auto& t : runnable) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

std::optional<fs::path> ToolCatalog::folderIn(const fs::path& tools, std::string_view of) {
  std::string_view name = of;
  std::size_t i = 0;
  while (i < of.size()) {
    std::size_t dot = of.find('.', i);
    if (dot == std::string_view::npos) dot = of.size();
    if (dot > i) {
      name = of.substr(i, dot - i);
      break;
    }
    i = dot + 1;
  }
  if (!toolkit::isSafeFileName(name)) return std::nullopt;
  return tools / std::string(name);
}

std::optional<fs::path> ToolCatalog::folder(std::string_view of) { return folderIn(Locations::tools(), of); }

}  // namespace kestrow::run
