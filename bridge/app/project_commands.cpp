// "save_project_as": the project written as a bundle at a place the user
// chose, which becomes the open project. A run in progress refuses it: the
// dispatch while the worker computes, `App::saveProject` otherwise.
#include <string>

#include "app/app.h"
#include "app/bridge.h"

namespace kestrow::app {
namespace {

Json saveProjectAsCommand(const Json& request, const Progress&) {
  const std::string path = Bridge::string(request, "path");
  const bool saved = Bridge::session().app().saveProject(path);
  return Bridge::answer(request, Json{{"saved", saved}});
}

}  // namespace

CommandTable Bridge::projectOps() { return {{"save_project_as", saveProjectAsCommand}}; }

}  // namespace kestrow::app
