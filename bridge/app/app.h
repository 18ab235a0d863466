#pragma once
// The application state behind the commands: the map document, the workspace
// on it, the runner, and the host actions ("effects") queued since the last
// reply.

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/runner.h"
#include "app/workspace.h"
#include "data/map_document.h"
#include "toolkit/json_coding.h"

namespace kestrow::app {

class App {
 public:
  // `sessionLock` is the lock every command holds; the runner gives it up
  // while a worker computes and calls `onComputing` on each side of that.
  App(std::mutex& sessionLock, std::function<void(bool)> onComputing);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  data::MapDocument document;
  Workspace workspace;
  Runner runner;
  std::vector<toolkit::Json> effects;

  // A run is in progress exactly while the runner holds a cancel box.
  bool isRunning() const { return static_cast<bool>(runner.cancelFlag); }
  // Both texts already rendered in the interface language.
  void alert(const std::string& title, const std::string& text);
  // The alert that a tool is running; callers test `isRunning` themselves.
  void busy();
  // The project into its bundle, or into the bundle folder `path` names with
  // the extension "kestrow". False after the busy alert while a run is in
  // progress, or after an alert when the project could not be written.
  bool saveProject();
  bool saveProject(const std::filesystem::path& path);
};

}  // namespace kestrow::app
