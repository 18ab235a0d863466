// "add_data", "add_items", "add_csv" and "add_done": the steps of an import
// batch. The two answers to the plan's dialogs reply without the state, so
// what they add reaches the host with "add_done"; the alerts they raise are
// said once, in their own reply.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/bridge.h"
#include "app/request_members.h"
#include "toolkit/localized_text.h"

namespace kestrow::app {
namespace {

void finishImport(App& app) {
  std::vector<std::shared_ptr<data::Layer>> layers = std::move(app.imported);
  app.imported.clear();
  app.importSaid.clear();
  if (!layers.empty()) app.layersImported(layers);
}

Json addDataCommand(const Json& request, const Progress&) {
  App& app = Bridge::session().app();
  const std::vector<std::string> paths = Bridge::paths(request, "paths");
  const std::vector<Json> plan = app.importPlan(paths);
  if (plan.empty()) finishImport(app);
  Json extra{{"plan", Json(plan)}};
  // One of another kind is said by the reply's "mistyped" note, which says
  // what it must be.
  if (!RequestMembers::member(request, "paths"))
    extra["note"] = RequestMembers::lacking("paths").text();
  return Bridge::answer(request, extra);
}

// The reply of a dialog's answer: the alerts it raised (a file or a layer
// that could not be added and why, a warning on what it added), taken from
// the queue so that they are said once, by the answer that raised them. An
// answer that said nothing of them left the host to learn of a failure from
// whatever it sent next; one that also left them queued had them said again
// by "add_done", or by a later request when the host sent none.
Json answerWithItsAlerts(App& app, std::size_t before) {
  Json alerts = Json::array();
  std::vector<Json> kept(app.effects.begin(), app.effects.begin() + static_cast<std::ptrdiff_t>(before));
  for (std::size_t i = before; i < app.effects.size(); ++i) {
    if (app.effects[i].contains("alert")) {
      alerts.push_back(std::move(app.effects[i]["alert"]));
    } else {
      kept.push_back(std::move(app.effects[i]));
    }
  }
  app.effects = std::move(kept);
  return alerts.empty() ? Json::object() : Json{{"alerts", std::move(alerts)}};
}

Json addItemsCommand(const Json& request, const Progress&) {
  const std::string path = Bridge::path(request, "path", toolkit::FileUse::read);
  // A choice with an entry of another kind or not whole adds nothing: read
  // as none, it added no item and said nothing.
  const RequestMembers::Positions chosen = RequestMembers::positions(request, "chosen");
  if (chosen.note) return Json{{"note", chosen.note->text()}};
  App& app = Bridge::session().app();
  const std::size_t before = app.effects.size();
  // A position past 64 bits is past any list: it stands as the last 64-bit
  // one, so that it adds nothing either.
  std::vector<std::int64_t> positions = chosen.values;
  if (!chosen.beyond.empty()) positions.push_back(std::numeric_limits<std::int64_t>::max());
  const std::optional<std::size_t> listed = app.addItems(path, positions);
  Json reply = answerWithItsAlerts(app, before);
  // A position past the chooser's list adds nothing at all, as a table's
  // selection selects nothing, and says so in the one wording.
  if (listed) {
    if (std::optional<toolkit::LocalizedText> outside =
            RequestMembers::outsideOf("chosen", chosen, static_cast<std::int64_t>(*listed)))
      reply["note"] = outside->text();
  }
  return reply;
}

// A coordinate column by its name, or by its position among the `count`
// numeric columns of the dialog (a JSON number, read as every position is
// read); its note when the number names none, so that the import does not
// begin for it.
App::CSVColumn csvColumn(const Json& request, const char* key, std::optional<std::size_t> count,
                         std::optional<toolkit::LocalizedText>& said) {
  const Json* member = RequestMembers::member(request, key);
  if (member->is_string()) return {member->get<std::string>(), std::nullopt};
  // A file that cannot be read is said by the import, whatever the place.
  const std::int64_t low = count ? 0 : std::numeric_limits<std::int64_t>::min();
  const std::int64_t high = count ? static_cast<std::int64_t>(*count) - 1 : std::numeric_limits<std::int64_t>::max();
  const RequestMembers::Position position = RequestMembers::position(request, key, std::nullopt, low, high);
  if (position.note)
    said = said ? toolkit::L("kestrowbridge.bridge.and_then.6c3f02", {{"first", *said}, {"next", *position.note}})
                : *position.note;
  return {{}, position.value};
}

Json addCSVCommand(const Json& request, const Progress&) {
  // Every member the import cannot go on without is said at once.
  Bridge::required(request, {{"path", RequestMembers::Kind::path},
                             {"x", RequestMembers::Kind::column},
                             {"y", RequestMembers::Kind::column}});
  const std::string path = Bridge::path(request, "path", toolkit::FileUse::read);
  App& app = Bridge::session().app();
  const std::optional<std::size_t> count = app.csvColumns(path);
  std::optional<toolkit::LocalizedText> said;
  const App::CSVColumn x = csvColumn(request, "x", count, said);
  const App::CSVColumn y = csvColumn(request, "y", count, said);
  if (said) throw Bridge::Failure(*said);
  const std::string crs = RequestMembers::string(request, "crs").value_or("");
  const std::size_t before = app.effects.size();
  app.addCSV(path, x, y, crs);
  return answerWithItsAlerts(app, before);
}

Json addDoneCommand(const Json& request, const Progress&) {
  finishImport(Bridge::session().app());
  return Bridge::answer(request, Json::object());
}

}  // namespace

CommandTable Bridge::importOps() {
  return {{"add_csv", addCSVCommand},
          {"add_data", addDataCommand},
          {"add_done", addDoneCommand},
          {"add_items", addItemsCommand}};
}

}  // namespace kestrow::app
