// The map page and its layer list: choosing, showing, ordering, removing,
// zooming to and exporting layers and opening their attribute table, the
// drawing the host paints, the pointer tool and the legend switch, identify
// and selection by pointer, the pointer read-out and the display coordinate
// system with its search.
#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <string>

#include "app/app.h"
#include "app/bridge.h"
#include "app/layer_titles.h"
#include "app/request_members.h"
#include "data/crs_catalog.h"
#include "data/data_source.h"
#include "data/source_identity.h"
#include "map/png_writer.h"
#include "toolkit/base64.h"
#include "toolkit/localized_text.h"
#include "toolkit/panel_text.h"

namespace kestrow::app {
namespace {

data::Point pointOf(const Json& request, std::string_view key) {
  const auto [x, y] = Bridge::point(request, key);
  return {x, y};
}

Json selectLayerCommand(const Json& request, const Progress&) {
  App& app = Bridge::session().app();
  if (RequestMembers::boolean(request, "again").value_or(false)) {
    if (app.layerIsQuiet) {
      if (const std::shared_ptr<data::Layer> layer = app.layerWithID(app.selectedLayerID))
        app.userSelectedLayer(layer);
    }
    return Bridge::answer(request, Json::object());
  }
  // One waiting for its file has nothing to select: the selection stays.
  if (const std::optional<std::size_t> missing = Bridge::missingLayer(request))
    return Bridge::answerNoting(request, Bridge::waitsForItsFile(*missing));
  std::shared_ptr<data::Layer> layer;
  try {
    layer = Bridge::layer(request);
  } catch (const Bridge::Failure&) {
    layer = nullptr;
  }
  app.userSelectedLayer(layer);
  return Bridge::answer(request, Json::object());
}

Json layerVisibleCommand(const Json& request, const Progress&) {
  const std::shared_ptr<data::Layer> layer = Bridge::layer(request);
  layer->setVisible(RequestMembers::boolean(request, "on").value_or(true));
  return Bridge::answer(request, Json::object());
}

Json layerMoveCommand(const Json& request, const Progress&) {
  App& app = Bridge::session().app();
  const auto count = static_cast<std::int64_t>(app.document.layers().size());
  // A negative target is refused like a source outside the list: the
  // document's move takes no negative index. Either changes nothing, and the
  // reply says why, where it said only ok.
  const RequestMembers::Position from = RequestMembers::position(request, "from", 0, 0, count - 1);
  if (from.note) return Bridge::answerNoting(request, *from.note);
  // A layer goes before the one at `to`; a place at or past the end puts it
  // last, as the document's move does, whatever its size (99 and 2^63 alike).
  // Only what names no place at all (negative, not whole) is refused, its
  // note stating the bound the command keeps: the low end only.
  const RequestMembers::Position to = RequestMembers::place(request, "to", 0, count, [](const std::string& shown) {
    return toolkit::L("kestrowbridge.mapcommands.a_place_past_the_end_is_last.3f81a6",
                      {{"member", std::string("to")}, {"value", shown}});
  });
  if (to.note) return Bridge::answerNoting(request, *to.note);
  const std::int64_t target = *to.value;
  app.document.move(*from.value, *from.value < target ? target - 1 : target);
  app.documentChanged();
  return Bridge::answer(request, Json::object());
}

Json layerRemoveCommand(const Json& request, const Progress&) {
  // A layer waiting for its file is removed from the project as any other:
  // the alert of the open offers that, and the next save no longer keeps it.
  if (const std::optional<std::size_t> missing = Bridge::missingLayer(request)) {
    App& app = Bridge::session().app();
    app.workspace.missingLayers.erase(app.workspace.missingLayers.begin() + static_cast<std::ptrdiff_t>(*missing));
    app.documentChanged();
    return Bridge::answer(request, Json::object());
  }
  const std::shared_ptr<data::Layer> layer = Bridge::layer(request);
  Bridge::session().app().removeLayer(layer);
  return Bridge::answer(request, Json::object());
}

Json layerZoomCommand(const Json& request, const Progress&) {
  const std::shared_ptr<data::Layer> layer = Bridge::layer(request);
  Bridge::session().app().zoomToLayer(*layer);
  return Bridge::answer(request, Json::object());
}

Json layerDrawCommand(const Json& request, const Progress&) {
  const std::shared_ptr<data::Layer> layer = Bridge::layer(request);
  // A raster whose file no longer holds the bytes it was read from has no
  // cell identify would find, so none is drawn (`Layer::undrawnBecause`);
  // its place stays, and the picture is back once the file is (or the layer
  // is reloaded). Features are held whole and stay drawn as identify finds
  // them. The drawing and what is said of the file below take the command's
  // one look at it.
  App& app = Bridge::session().app();
  Json drawing = app.drawing(*layer);
  // A resampled raster drawn for the host's view is warped at the view's own
  // pixels, so that each shows the cell its centre lies in.
  if (const std::optional<MapViewGeometry> view = Bridge::view(request); view && drawing["image"].is_string()) {
    if (const std::optional<data::RasterView::Picture> pixels = view->pixelsOver(layer->extent)) {
      if (const data::CGImageRef image = data::DataSource::viewImage(*layer, *pixels)) {
        drawing["image"] = toolkit::base64(map::PNGWriter::png(*image));
        const data::Rect& r = pixels->drawn;
        drawing["imageBounds"] = Json::array({r.minX(), r.minY(), r.maxX(), r.maxY()});
      } else if (layer->undrawnBecause()) {
        // The picture's read found the file moved since the command's check:
        // the layer is drawn as that answer has it (no picture, its reason
        // below), not as the overview the check let through.
        drawing = app.drawing(*layer);
      }
    } else if (layer->raster() && layer->raster()->view && layer->raster()->view->resampled()) {
      // The view shows no part of it.
      drawing["image"] = nullptr;
    }
  }
  if (const std::optional<toolkit::LocalizedText> refused = Bridge::viewRefused(request)) drawing["note"] = refused->text();
  const std::optional<toolkit::LocalizedText> changed = layer->sourceSaid();
  // A file changed since is said with the drawing, as every other read of
  // the layer says it, and a file not found is said as missing, not as
  // changed: both in the words of the alert, its file named as every panel
  // names it.
  if (changed) {
    // Told apart from another layer of its name, as its chooser tells it.
    const auto& layers = app.document.layers();
    const toolkit::LocalizedText said = changedOfLayer(layers, *layer, *changed);
    drawing[data::SourceIdentity::notFound(*changed) ? "missing" : "changed"] = said.text();
    // Alerted once for each change, not at every paint.
    if (layer->changeToAlert()) {
      Json alert{{"title", changeAlertTitle(layers, *layer, *changed)}, {"text", said.text()}};
      drawing["effects"] = Json::array({Json{{"alert", std::move(alert)}}});
    }
  }
  return drawing;
}

// A raster has no attribute table: nothing changes.
Json layerTableCommand(const Json& request, const Progress&) {
  const std::shared_ptr<data::Layer> layer = Bridge::layer(request);
  App& app = Bridge::session().app();
  if (layer->vector()) {
    app.selectedLayerID = layer->id();
    app.layerIsQuiet = true;
    app.showPage(2, true);
    app.table->reloadLayers(layer);
    app.table->sayIfChanged();
  }
  return Bridge::answer(request, Json::object());
}

Json layerExportChoicesCommand(const Json& request, const Progress&) {
  const std::shared_ptr<data::Layer> layer = Bridge::layerToExport(request);
  return Bridge::session().app().exportChoices(*layer);
}

Json layerExportCommand(const Json& request, const Progress&) {
  Bridge::required(request, {{"layer", RequestMembers::Kind::layer},
                             {"format", RequestMembers::Kind::text},
                             {"path", RequestMembers::Kind::path}});
  const std::shared_ptr<data::Layer> layer = Bridge::layerToExport(request);
  const std::string format = Bridge::string(request, "format");
  const std::string path = Bridge::path(request, "path", toolkit::FileUse::write);
  Bridge::session().app().exportLayer(*layer, format, path);
  return Bridge::answer(request, Json::object());
}

// The numbering of the map's tools is the host's: any whole number is kept
// as sent, 7 among them.
Json mapToolCommand(const Json& request, const Progress&) {
  // The tools are the host's to number, from 0: a number below names none,
  // and the tool in use stays.
  const RequestMembers::Position tool =
      RequestMembers::position(request, "tool", 0, 0, std::numeric_limits<std::int64_t>::max());
  if (tool.note) return Bridge::answerNoting(request, *tool.note);
  Bridge::session().app().mapTool = *tool.value;
  return Bridge::answer(request, Json::object());
}

Json legendCommand(const Json& request, const Progress&) {
  App& app = Bridge::session().app();
  app.showsLegend = RequestMembers::boolean(request, "on").value_or(!app.showsLegend);
  return Bridge::answer(request, Json::object());
}

Json identifyCommand(const Json& request, const Progress&) {
  if (const std::optional<MapViewGeometry> view = Bridge::view(request)) {
    Bridge::session().app().identify(pointOf(request, "at"), *view);
    return Bridge::answer(request, Json::object());
  }
  // The point is on the host's drawing: without the view it names no place.
  // A view of another kind is said by the reply's note on mistyped members.
  if (const std::optional<toolkit::LocalizedText> refused = Bridge::viewRefused(request))
    return Bridge::answerNoting(request, *refused);
  if (RequestMembers::member(request, "view")) return Bridge::answer(request, Json::object());
  return Bridge::answer(request, Json{{"note", toolkit::L("kestrowbridge.mapcommands.identify_has_no_view.e51a93").text()}});
}

Json selectCommand(const Json& request, const Progress&) {
  if (const std::optional<MapViewGeometry> view = Bridge::view(request)) {
    const std::vector<std::string> modifiers = RequestMembers::strings(request, "modifiers");
    Bridge::session().app().select(pointOf(request, "from"), pointOf(request, "to"),
                                   std::set<std::string>(modifiers.begin(), modifiers.end()), *view);
  } else if (const std::optional<toolkit::LocalizedText> refused = Bridge::viewRefused(request)) {
    return Bridge::answerNoting(request, *refused);
  }
  return Bridge::answer(request, Json::object());
}

Json zoomSelectionCommand(const Json& request, const Progress&) {
  Bridge::session().app().zoomToSelectionMenu();
  return Bridge::answer(request, Json::object());
}

Json clearSelectionCommand(const Json& request, const Progress&) {
  App& app = Bridge::session().app();
  // A copy: the selection notices may reach code that changes the list.
  const std::vector<std::shared_ptr<data::Layer>> layers = app.document.layers();
  for (const std::shared_ptr<data::Layer>& layer : layers) app.document.setSelection({}, layer);
  return Bridge::answer(request, Json::object());
}

Json pointerCommand(const Json& request, const Progress&) {
  // Read before the view is looked at: without a view the pointer and the
  // scale are not wanted, not misnamed.
  const double dpi = RequestMembers::number(request, "dpi").value_or(96);
  const bool pointed = RequestMembers::member(request, "at") != nullptr;
  const std::optional<MapViewGeometry> view = Bridge::view(request);
  if (!view) {
    const std::optional<toolkit::LocalizedText> refused = Bridge::viewRefused(request);
    return refused ? Json{{"note", refused->text()}} : Json::object();
  }
  const App& app = Bridge::session().app();
  std::optional<data::Point> at;
  if (pointed) at = view->mapPoint(pointOf(request, "at"));
  return Json{{"pointer", app.pointerText(at)}, {"scale", app.scaleText(*view, dpi)}};
}

Json displayCRSCommand(const Json& request, const Progress&) {
  const std::string code = Bridge::string(request, "crs");
  Bridge::session().app().setDisplayCRS(code);
  return Bridge::answer(request, Json::object());
}

Json crsSearchCommand(const Json& request, const Progress&) {
  const std::string query = RequestMembers::string(request, "query").value_or("");
  Json rows = Json::array();
  for (const data::CRSCatalog::Entry& entry : data::CRSCatalog::search(query, 300))
    rows.push_back(Json{{"code", entry.code}, {"name", entry.name}});
  const auto text = [](const char* key) { return toolkit::L(key).text(); };
  return Json{{"rows", std::move(rows)},
              {"title", text("morvex.displaycrsmenu.coordinate_system_of_the_map.aadb5c")},
              {"text", text("morvex.displaycrsmenu.for_showing_only_results_do.698f15")},
              {"placeholder", text("morvex.displaycrsmenu.epsg_code_or_name_or.41b651")},
              {"columns", Json::array({text("morvex.displaycrsmenu.code.0e4ea1"),
                                       text("morvex.displaycrsmenu.name.1191e2")})},
              {"buttons", Json::array({text("morvex.displaycrsmenu.use.b09886"),
                                       text("morvex.displaycrsmenu.cancel.5eebbb")})}};
}

}  // namespace

CommandTable Bridge::mapOps() {
  return {{"select_layer", selectLayerCommand},
          {"layer_visible", layerVisibleCommand},
          {"layer_move", layerMoveCommand},
          {"layer_remove", layerRemoveCommand},
          {"layer_zoom", layerZoomCommand},
          {"layer_table", layerTableCommand},
          {"layer_draw", layerDrawCommand},
          {"layer_export_choices", layerExportChoicesCommand},
          {"layer_export", layerExportCommand},
          {"map_tool", mapToolCommand},
          {"legend", legendCommand},
          {"identify", identifyCommand},
          {"select", selectCommand},
          {"zoom_selection", zoomSelectionCommand},
          {"clear_selection", clearSelectionCommand},
          {"pointer", pointerCommand},
          {"display_crs", displayCRSCommand},
          {"crs_search", crsSearchCommand}};
}

}  // namespace kestrow::app
