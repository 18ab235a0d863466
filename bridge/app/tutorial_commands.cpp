// "tutorial": the guided tutorial of a toolset in the inspector, and the
// application's reaction once a tutorial's example is loaded.
#include <string>

#include "app/app.h"
#include "app/bridge.h"
#include "app/damaged_tool.h"

namespace kestrow::app {

void App::exampleLoaded() {
  page = 4;
  layerIsQuiet = selectedLayerID.has_value();
  inspector->showToolSlot();
  effects.push_back(toolkit::Json{{"zoomFull", true}});
  documentChanged();
}

namespace {

Json tutorialCommand(const Json& request, const Progress&) {
  const std::string tool = Bridge::string(request, "tool");
  if (auto damaged = damagedTool(tool)) throw Bridge::Failure(*damaged);
  Bridge::session().app().inspector->showTutorial(tool);
  return Bridge::answer(request, Json::object());
}

}  // namespace

CommandTable Bridge::tutorialOps() { return {{"tutorial", tutorialCommand}}; }

}  // namespace kestrow::app
