// "layout_panel", "layout_drag" and "layout_zoom": the print layout page's
// panel choice, panning and zooming. Each answers with the application state.
#include "app/app.h"
#include "app/bridge.h"
#include "app/request_members.h"

namespace kestrow::app {
namespace {

Json layoutPanelCommand(const Json& request, const Progress&) {
  App& app = Bridge::session().app();
  const std::int64_t panel = RequestMembers::integer(request, "panel").value_or(0);
  const std::int64_t count = app.layout->layout.panelCount();
  Json extra = Json::object();
  // A panel the template does not have keeps the choice as it was; the
  // reply says so and names the panels there are, where it said only ok.
  if (panel >= 0 && panel < count) {
    app.layout->selected = panel;
  } else {
    extra["note"] = toolkit::L("kestrowbridge.layoutcommands.no_such_panel.e4a2c7",
                               {{"panel", std::to_string(panel)}, {"last", std::to_string(count - 1)}})
                        .text();
  }
  app.showLayoutSettings();
  // The reply shows the page with its drawing, as every action's reply does.
  app.sentLayoutSVG.reset();
  return Bridge::answer(request, extra);
}

Json layoutDragCommand(const Json& request, const Progress&) {
  Bridge::session().app().layout->drag(RequestMembers::number(request, "dx").value_or(0),
                                       RequestMembers::number(request, "dy").value_or(0));
  return Bridge::answer(request, Json::object());
}

Json layoutZoomCommand(const Json& request, const Progress&) {
  Bridge::session().app().layout->zoom(RequestMembers::integer(request, "panel").value_or(0),
                                       RequestMembers::number(request, "steps").value_or(0));
  return Bridge::answer(request, Json::object());
}

}  // namespace

CommandTable Bridge::layoutOps() {
  return {{"layout_drag", layoutDragCommand}, {"layout_panel", layoutPanelCommand}, {"layout_zoom", layoutZoomCommand}};
}

}  // namespace kestrow::app
