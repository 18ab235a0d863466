// "page", "history_select" and "history_check": the main page the host
// shows, the past run picked in the history and which past runs the chart
// page lists; "chart_click", "chart_hover" and
// "chart_outlines": the pointer on the drawn chart.
#include <cmath>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/bridge.h"
#include "app/request_members.h"
#include "toolkit/echoed.h"
#include "toolkit/localized_text.h"

namespace kestrow::app {
namespace {

Json pageCommand(const Json& request, const Progress&) {
  // A number that names no page leaves the one shown: kept, it showed none.
  const RequestMembers::Position page = RequestMembers::position(request, "page", 0, 0, 4);
  if (page.note) return Bridge::answerNoting(request, *page.note);
  Bridge::session().app().showPage(*page.value, true);
  return Bridge::answer(request, Json::object());
}

// A folder that names no run of this session is ignored, and so is a run's
// folder deleted since: the history names it still, and a choice of it must
// not fail. While a worker computes the dispatch refuses the command before
// it gets here.
Json historySelectCommand(const Json& request, const Progress&) {
  const std::string folder = Bridge::pathNamed(request, "folder");
  if (const Bridge::SessionRun entry = Bridge::entry(folder)) {
    Bridge::session().app().selectRun(*entry);
    return Bridge::answer(request, Json::object());
  }
  // A folder no run of the session is in (one from another session, or
  // gone) selects nothing: the reply says so, where it said only ok.
  return Bridge::answer(request, Json{{"note", toolkit::L("kestrowbridge.pagecommands.no_run_in_folder.7b3d92",
                                                          {{"folder", toolkit::echoedPath(folder)}})
                                                   .text()}});
}

Json historyCheckCommand(const Json& request, const Progress&) {
  const std::string folder = Bridge::pathNamed(request, "folder");
  const bool on = RequestMembers::boolean(request, "on").value_or(true);
  App& app = Bridge::session().app();
  if (const Bridge::SessionRun entry = Bridge::entry(folder)) {
    app.workspace.setShown(*entry, on);
    // Off the chart page the list waits for the page: showing it reloads
    // the list, which knows the shown runs changed by their version. A tick
    // among hundreds of twin titles renumbers every one of them.
    if (app.page == 3) app.charts->reload();
    return Bridge::answer(request, Json::object());
  }
  return Bridge::answerNoting(request, toolkit::L("kestrowbridge.pagecommands.no_run_in_folder_to_show.7b3d93",
                                                  {{"folder", toolkit::echoedPath(folder)}}));
}

// The tolerance of the chart's hit tests, in its own units.
double slop(const Json& request) { return RequestMembers::number(request, "slop").value_or(4); }

std::optional<std::string> categoryAt(App& app, const Json& request) {
  const auto [x, y] = Bridge::point(request, "at");
  return app.charts->category({x, y}, slop(request));
}

Json chartClickCommand(const Json& request, const Progress&) {
  App& app = Bridge::session().app();
  const bool shift = RequestMembers::boolean(request, "shift").value_or(false);
  if (const auto category = categoryAt(app, request)) app.charts->select(*category, shift);
  return Bridge::answer(request, Json::object());
}

Json chartHoverCommand(const Json& request, const Progress&) {
  App& app = Bridge::session().app();
  std::optional<std::string> tip;
  if (const auto category = categoryAt(app, request)) {
    tip = app.charts->tooltip(*category);
  } else {
    const auto [x, y] = Bridge::point(request, "at");
    tip = app.charts->markTooltip({x, y});
  }
  return Json{{"tip", tip.value_or("")}};
}

Json chartOutlinesCommand(const Json& request, const Progress&) {
  Json rects = Json::array();
  for (const auto& r : Bridge::session().app().charts->outlines(slop(request))) rects.push_back(Json(r));
  return Json{{"rects", std::move(rects)}};
}

}  // namespace

std::pair<double, double> Bridge::point(const Json& request, std::string_view key) {
  double xy[2] = {0, 0};
  if (const Json* member = RequestMembers::member(request, key)) {
    // A point in another form would be read as the view's corner and
    // answered as if the user had pointed there.
    const bool pair = member->is_array() && member->size() == 2 && (*member)[0].is_number() &&
                      (*member)[1].is_number();
    if (!pair || !std::isfinite((*member)[0].get<double>()) || !std::isfinite((*member)[1].get<double>())) {
      throw Failure(toolkit::L("kestrowbridge.bridge.is_not_a_point_send.2f7c90", {{"key", std::string(key)}}));
    }
    xy[0] = (*member)[0].get<double>();
    xy[1] = (*member)[1].get<double>();
  }
  return {xy[0], xy[1]};
}

namespace {

std::shared_ptr<data::Layer> documentLayer(const Json& request, bool exporting) {
  Bridge::required(request, {{"layer", RequestMembers::Kind::layer}});
  const std::string& id = RequestMembers::member(request, "layer")->get_ref<const std::string&>();
  for (const std::shared_ptr<data::Layer>& layer : Bridge::session().app().document.layers()) {
    if (layer->idText() == id) return layer;
  }
  // A layer whose file was missing at the open is the project's still: it
  // is no such layer only to a map that has nothing of it to draw.
  if (const std::optional<std::size_t> missing = Bridge::missingLayer(request))
    throw Bridge::Failure(Bridge::waitsForItsFile(*missing, exporting));
  throw Bridge::Failure(toolkit::L("kestrowbridge.appstate.no_such_layer.321390"));
}

}  // namespace

std::shared_ptr<data::Layer> Bridge::layer(const Json& request) { return documentLayer(request, false); }

std::shared_ptr<data::Layer> Bridge::layerToExport(const Json& request) { return documentLayer(request, true); }

std::optional<std::size_t> Bridge::missingLayer(const Json& request) {
  const Json* member = RequestMembers::member(request, "layer");
  if (!member || !member->is_string()) return std::nullopt;
  const std::vector<Workspace::MissingLayer>& missing = session().app().workspace.missingLayers;
  for (std::size_t i = 0; i < missing.size(); ++i) {
    if (missing[i].layer.id == member->get_ref<const std::string&>()) return i;
  }
  return std::nullopt;
}

toolkit::LocalizedText Bridge::waitsForItsFile(std::size_t missing, bool exporting) {
  const Workspace& workspace = session().app().workspace;
  const Workspace::MissingLayer& m = workspace.missingLayers.at(missing);
  return toolkit::L(exporting ? "kestrowbridge.pagecommands.layer_waits_for_its_file_to_export.9c4e27"
                              : "kestrowbridge.pagecommands.layer_waits_for_its_file.6d2e91",
                    {{"layer", toolkit::echoed(m.layer.name)},
                     {"file", toolkit::echoedPath(workspace.bundle().absolutePath(m.layer.source.path))}});
}

Bridge::SessionRun Bridge::entry(const std::string& folder) {
  SessionRun found{session().app().workspace.sessionRuns()};
  for (const Workspace::RunEntry& entry : found.listing) {
    if (entry.folder.native() == folder) {
      found.run = &entry;
      break;
    }
  }
  return found;
}

CommandTable Bridge::pageOps() {
  return {{"chart_click", chartClickCommand},
          {"chart_hover", chartHoverCommand},
          {"chart_outlines", chartOutlinesCommand},
          {"history_check", historyCheckCommand},
          {"history_select", historySelectCommand},
          {"page", pageCommand}};
}

}  // namespace kestrow::app
