#include "project/project_bundle.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <system_error>

#include "project/document.h"
#include "project/project_paths.h"
#include "toolkit/paths.h"

namespace fs = std::filesystem;

namespace kestrow::project {

using toolkit::L;

namespace {

// Read with readdir: a long run history is listed on every request, and a
// directory iterator builds a whole path per entry.
std::vector<std::string> entryNames(const fs::path& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) names.clear();
      break;
    }
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

std::string lastComponent(const fs::path& p) {
  fs::path name = p.filename();
  if (name.empty()) name = p.parent_path().filename();
  return name.string();
}

}  // namespace

ProjectBundle::ProjectBundle(const fs::path& folder) : url_(toolkit::standardizedFile(folder)) {
  // "Study.kestrow/" standardises with an empty last element; drop it so the
  // derived names join cleanly.
  if (url_.has_parent_path() && url_.filename().empty() && url_ != url_.root_path()) url_ = url_.parent_path();
}

ProjectBundle ProjectBundle::create(const fs::path& at, const Project& project) {
  ProjectBundle bundle(at);
  fs::create_directories(bundle.runsFolder());
  fs::create_directories(bundle.layoutsFolder());
  bundle.save(project, std::chrono::system_clock::now());
  return bundle;
}

void ProjectBundle::save(const Project& project, std::chrono::system_clock::time_point date) const {
  save(project, Timestamp::floor(date));
}

void ProjectBundle::save(const Project& project, Timestamp::Seconds date) const {
  Project copy = project;
  copy.modified = Timestamp::iso8601(date);
  writeDocument(projectFile(), copy.toJSON());
}

Project ProjectBundle::load() const {
  std::string name = lastComponent(url_);
  // The document of a project received from someone else may be a link to
  // one of their files: it is not this project's and is not read.
  if (toolkit::linkLeaves(projectFile(), toolkit::resolvedFile(url_))) {
    throw ProjectError(L("projectcore.project.cannot_be_opened_its_project_json.5b2c8e", {{"name", name}}));
  }
  Project project;
  try {
    project = Project::fromJSON(readDocument(projectFile()));
  } catch (const std::exception&) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(projectFile(), ec))) {
      throw ProjectError(L("projectcore.project.cannot_be_opened_its_project.460014", {{"name", name}}));
    }
    throw ProjectError(L("projectcore.project.has_no_project_json_it.2d3d9f", {{"name", name}}));
  }
  if (project.schema != Project::schemaID) {
    throw ProjectError(L("projectcore.project.unknown_project_format.2ad22f", {{"schema", project.schema}}));
  }
  return project;
}

fs::path ProjectBundle::makeRunFolder(std::string_view tool, std::chrono::system_clock::time_point date) const {
  return makeRunFolder(tool, Timestamp::floor(date));
}

fs::path ProjectBundle::makeRunFolder(std::string_view tool, Timestamp::Seconds date) const {
  if (!toolkit::isSafeFileName(tool)) {
    throw ProjectError(L("projectcore.project.tool_id_cannot_name_a.7c41d2", {{"id", std::string(tool)}}));
  }
  fs::path runs = runsFolder();
  fs::create_directories(runs);
  std::vector<std::string> listed = entryNames(runs);

  // Names that already begin with a time stamp and "_", by prefix; the prefix
  // length only changes with the number of year digits.
  Timestamp::Seconds t = date;
  std::string prefix = Timestamp::fileSafe(t) + "_";
  std::set<std::string, std::less<>> prefixes;
  std::size_t prefixLength = 0;
  for (;;) {
    if (prefix.size() != prefixLength) {
      prefixLength = prefix.size();
      prefixes.clear();
      for (const auto& n : listed) {
        if (n.size() >= prefixLength) prefixes.insert(n.substr(0, prefixLength));
      }
    }
    if (!prefixes.contains(prefix)) break;
    t += std::chrono::seconds(1);
    prefix = Timestamp::fileSafe(t) + "_";
  }

  std::set<std::string, std::less<>> existing(listed.begin(), listed.end());
  for (;;) {
    std::string name = ProjectPaths::runFolderName(tool, t, existing);
    fs::path folder = runs / name;
    // Another process may take the same name between listing and making it;
    // the exclusive mkdir decides, and the loser takes the next suffix.
    if (::mkdir(folder.c_str(), 0777) == 0) {
      fs::create_directories(folder / "outputs");
      return folder;
    }
    if (errno != EEXIST) {
      throw fs::filesystem_error("cannot create the run folder", folder,
                                 std::error_code(errno, std::generic_category()));
    }
    existing.insert(std::move(name));
  }
}

void ProjectBundle::writeRun(const RunRecord& record, const fs::path& in) const {
  writeDocument(in / "run.json", record.toJSON());
}

RunRecord ProjectBundle::readRun(const fs::path& in) const { return RunRecord::fromJSON(readDocument(in / "run.json")); }

std::vector<std::string> ProjectBundle::runNames() const {
  fs::path runs = runsFolder();
  std::vector<std::string> kept;
  // A run reached through a link out of the bundle is someone else's folder:
  // none of its files is read as this project's.
  const fs::path real = toolkit::resolvedFile(url_);
  if (toolkit::linkLeaves(runs, real)) return kept;
  for (auto& name : runFolderNames()) {
    std::error_code ec;
    const fs::path record = runs / name / "run.json";
    if (toolkit::linkLeaves(runs / name, real) || toolkit::linkLeaves(record, real)) continue;
    if (fs::exists(record, ec)) kept.push_back(std::move(name));
  }
  return kept;
}

std::vector<std::string> ProjectBundle::runFolderNames() const {
  std::vector<std::string> names = entryNames(runsFolder());
  std::sort(names.begin(), names.end());
  return names;
}

std::string ProjectBundle::storedPath(std::string_view path) const { return ProjectPaths::relative(path, url_.string()); }

std::string ProjectBundle::absolutePath(std::string_view stored) const {
  return ProjectPaths::resolve(stored, url_.string());
}

std::string ProjectBundle::layoutPath(std::string_view stored) const {
  auto path = ProjectPaths::inside(stored, url_.string());
  if (!path) {
    throw ProjectError(L("projectcore.project.the_stored_path_leaves_its.91b0e5", {{"path", std::string(stored)}}));
  }
  return *path;
}

std::string ProjectBundle::runFilePath(const fs::path& runFolder, std::string_view stored) {
  auto path = ProjectPaths::inside(stored, runFolder.string());
  if (!path) {
    throw ProjectError(L("projectcore.project.the_stored_path_leaves_its.91b0e5", {{"path", std::string(stored)}}));
  }
  return *path;
}

std::string ProjectBundle::dataSourcePath(std::string_view stored) const {
  if (!ProjectPaths::isPlainFilePath(stored)) {
    throw ProjectError(L("projectcore.project.the_data_source_is_not.4e8a17", {{"path", std::string(stored)}}));
  }
  return absolutePath(stored);
}

}  // namespace kestrow::project
