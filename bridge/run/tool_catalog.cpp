#include "run/tool_catalog.h"

#include <algorithm>

#include "project/project_error.h"
#include "project/project_paths.h"
#include "run/locations.h"
#include "toolkit/library_lifetime.h"
#include "toolkit/once_per_process.h"
#include "toolkit/paths.h"

namespace fs = std::filesystem;

namespace kestrow::run {
namespace {

constexpr std::size_t kMaxManifestBytes = std::size_t{16} << 20;

// The containment check compares full paths: a tools folder given as a
// relative path (MORVEX_TOOLS may be one) is taken against the working folder.
std::string fullPath(const fs::path& folder) {
  std::error_code ec;
  const fs::path full = fs::absolute(folder, ec);
  return ec ? folder.string() : full.string();
}

}  // namespace

std::vector<toolkit::ToolManifest> ToolCatalog::read(const fs::path& tools, std::vector<std::string>* unreadable) {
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
  const std::string root = fullPath(tools);
  for (const auto& name : names) {
    std::error_code status;
    // A folder without a manifest is no tool; one whose manifest cannot be
    // used is a tool the user is told about.
    if (!fs::exists(fs::symlink_status(tools / name / "tool.json", status))) continue;
    const auto file = project::ProjectPaths::inside(name + "/tool.json", root);
    std::optional<std::string> bytes;
    if (file) bytes = toolkit::readRegularFile(*file, kMaxManifestBytes);
    try {
      if (!bytes) throw std::runtime_error("unreadable");
      out.push_back(toolkit::ToolManifest::decode(*bytes));
    } catch (const std::exception&) {
      if (unreadable) unreadable->push_back(name);
    }
  }
  return out;
}

namespace {

struct Catalog {
  std::vector<toolkit::ToolManifest> manifests;
  std::optional<toolkit::LocalizedText> problem;
  std::vector<std::string> unreadable;
  // Looked up for every run of a long history on each reply: the members are
  // completed once, not copied out of their toolsets on each look-up.
  std::vector<toolkit::ToolManifest> runnable;
};

Catalog readCatalog() {
  Catalog c;
  std::vector<std::string>& unreadable = c.unreadable;
  c.manifests = ToolCatalog::read(Locations::tools(), &unreadable);
  if (Locations::toolsProblem()) {
    c.problem = Locations::toolsProblem();
  } else if (!unreadable.empty()) {
    std::string list;
    for (const auto& name : unreadable) list += (list.empty() ? "" : ", ") + name;
    c.problem = toolkit::L("runkit.toolcatalog.some_tools_could_not_be.3b90a2", {{"names", list}});
  }
  for (const auto& m : c.manifests) {
    for (auto& t : m.runnableTools()) c.runnable.push_back(std::move(t));
  }
  return c;
}

toolkit::OncePerProcess<Catalog>& catalogRead() {
  static auto* read = toolkit::LibraryLifetime::held(new toolkit::OncePerProcess<Catalog>(readCatalog));
  return *read;
}

const Catalog& catalog() { return catalogRead().get(); }

}  // namespace

const std::vector<toolkit::ToolManifest>& ToolCatalog::manifests() { return catalog().manifests; }

const std::optional<toolkit::LocalizedText>& ToolCatalog::problem() { return catalog().problem; }

const std::vector<std::string>& ToolCatalog::unreadable() { return catalog().unreadable; }

void ToolCatalog::resetForTesting() {
  Locations::resetToolsForTesting();
  catalogRead().resetForTesting();
}

fs::path ToolCatalog::fileIn(const fs::path& folder, std::string_view name) {
  const auto file = project::ProjectPaths::inside(name, fullPath(folder));
  if (!file) {
    throw project::ProjectError(
        toolkit::L("runkit.toolcatalog.leads_outside_its_tool_folder.5d1e07", {{"name", std::string(name)}}));
  }
  return *file;
}

const toolkit::ToolManifest* ToolCatalog::tool(std::string_view id) {
  for (const auto& t : catalog().runnable) {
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
  // A tool folder that is a link out of the tools folder is no tool's.
  if (!project::ProjectPaths::inside(name, fullPath(tools))) return std::nullopt;
  return tools / std::string(name);
}

std::optional<fs::path> ToolCatalog::folder(std::string_view of) { return folderIn(Locations::tools(), of); }

}  // namespace kestrow::run
