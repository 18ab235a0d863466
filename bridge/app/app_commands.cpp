// "state", "act", "panel_run", "tool", "category", "sidebar_mode" and
// "set_language": the commands of the panels, the tool list and the sidebar.
// Each answers with the application state but "set_language", which answers
// the language now in force.
#include <algorithm>
#include <cctype>
#include <limits>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/bridge.h"
#include "app/damaged_tool.h"
#include "app/language_choice.h"
#include "app/request_members.h"
#include "app/ui.h"
#include "data/sqlite_budget.h"
#include "run/tool_catalog.h"
#include "toolkit/json_value.h"
#include "toolkit/unicode.h"

namespace kestrow::app {
namespace {

// The panel whose prepared run "panel_run" carries out.
std::shared_ptr<ToolPanel> pendingPanel(const App& app) {
  const std::shared_ptr<ToolPanel>& shown = app.inspector->shownPanel;
  if (shown && shown->pendingRun) return shown;
  // A tutorial's run goes on while the inspector shows a layer.
  if (const auto& tutorial = app.inspector->shownTutorial; tutorial && tutorial->panel && tutorial->panel->pendingRun)
    return tutorial->panel;
  return nullptr;
}

// A host that lost the shown page's drawing (or never kept it) says which
// one it holds: "drawing" with its key, or null for none. The text then
// travels again wherever that is not the page's drawing.
Json stateCommand(const Json& request, const Progress&) {
  if (RequestMembers::member(request, "drawing")) {
    Bridge::session().app().sentDrawing = RequestMembers::string(request, "drawing");
  }
  return Bridge::answer(request, Json::object());
}

Json actCommand(const Json& request, const Progress&) {
  Bridge::Session& s = Bridge::session();
  UIActions& actions = s.actions();
  if (const Json* before = RequestMembers::member(request, "before"); before && before->is_array()) {
    for (const Json& pair : *before) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) continue;
      actions.fire(pair[0].get<std::string>(), toolkit::JSONValue(pair[1].get<std::string>()));
    }
  }
  std::optional<toolkit::JSONValue> value;
  if (const Json* member = RequestMembers::member(request, "value")) {
    try {
      value = toolkit::JSONValue::fromJSON(*member);
    } catch (const std::exception&) {
      value.reset();
    }
  }
  bool ran = false;
  Json extra = Json::object();
  const Json* action = RequestMembers::member(request, "action");
  const Json* before = RequestMembers::member(request, "before");
  const bool setBefore = before && before->is_array() && !before->empty();
  // A request that names no action does nothing: the reply says why, where
  // it said only ok. Values set before are a change of their own. An action
  // of another kind is said as every optional member of another kind is, in
  // the reply's "mistyped".
  if (action && !action->is_string()) {
    RequestMembers::Reading::recordMistyped("action", RequestMembers::Kind::text);
  } else if (!action || toolkit::isInvisible(action->get_ref<const std::string&>())) {
    if (!setBefore) extra["note"] = RequestMembers::lacking("action").text();
  } else {
    const std::string& id = action->get_ref<const std::string&>();
    const UIValue::Acting acting(request);
    ran = actions.fire(id, value);
    if (acting.note()) extra["note"] = acting.note()->text();
    // An id no control of the window holds now (one from an older state,
    // or mistyped) does nothing: the reply says so, where it said only ok.
    if (!ran) {
      extra["unknownAction"] = {
          {"action", RequestMembers::echoed(id)},
          {"text", toolkit::L("kestrowbridge.appcommands.no_control_has_the_action.6e0d2f", {{"action", RequestMembers::echoed(id)}})
                       .text()}};
    }
  }
  if (ran && pendingPanel(s.app())) extra["run"] = true;
  return Bridge::answer(request, extra);
}

Json panelRunCommand(const Json& request, const Progress& progress) {
  App& app = Bridge::session().app();
  // Any answer but 0 stops the run as "run_cancel" does, at whichever part
  // of it the host answers: the inputs' reading and the computation end, and
  // the run is cancelled. Once the worker wrote its outputs the run is done:
  // their reading hears no stop (the cancel box is then no reading's), so a
  // finished computation is never recorded as failed, whatever the data's
  // size. The read budget still bounds every reading, and the host still
  // hears the reading's calls: a host that counts them to show the run
  // alive, or acts on the file meanwhile, sees the read as it is.
  Bridge::Session& session = Bridge::session();
  const Bridge::Session::ReadingRun reading(session, app.runner.cancelFlag);
  const data::SQLiteBudget::Stop stop([&session] {
    if (session.stopAsked()) static_cast<void>(session.cancelReading());
    return session.readingCancelled();
  });
  std::optional<toolkit::LocalizedText> notStarted;
  if (std::shared_ptr<ToolPanel> panel = pendingPanel(app)) {
    notStarted = panel->continueRun([&progress, &app](double fraction, const std::optional<std::string>& message) {
      if (!progress || !progress(fraction, message)) return;
      if (const std::shared_ptr<GenerationBox> box = app.runner.cancelFlag) box->cancel();
    });
  }
  // A run whose worker never began fails the request, with the state that
  // shows it failed: a host that reads only "ok" would take it for done. A
  // computation that began and failed is a run's own outcome, answered as
  // one that finished.
  if (notStarted) throw RequestMembers::FailedWith(*notStarted, Bridge::answer(request, Json::object()));
  return Bridge::answer(request, Json::object());
}

Json toolCommand(const Json& request, const Progress&) {
  const std::string tool = Bridge::string(request, "tool");
  // An id that names no tool would select nothing to show and leave the host
  // with an empty panel and no word why.
  if (!App::knowsTool(tool)) {
    if (auto damaged = damagedTool(tool)) throw Bridge::Failure(*damaged);
    throw Bridge::Failure(toolkit::L("kestrowbridge.bridge.there_is_no_tool.5d0c1e", {{"tool", RequestMembers::echoed(tool)}}));
  }
  Bridge::session().app().choose(tool);
  return Bridge::answer(request, Json::object());
}

Json categoryCommand(const Json& request, const Progress&) {
  const std::string name = Bridge::string(request, "category");
  App& app = Bridge::session().app();
  const std::optional<toolkit::ToolCategory> category = toolkit::ToolCategories::fromRawValue(name);
  if (!category)
    return Bridge::answerNoting(request, toolkit::L("kestrowbridge.appcommands.no_such_category.5b17c2",
                                                    {{"category", RequestMembers::echoed(name)}}));
  if (!app.expandedCategories.erase(*category)) app.expandedCategories.insert(*category);
  return Bridge::answer(request, Json::object());
}

Json sidebarModeCommand(const Json& request, const Progress&) {
  // The views are the host's to number, from 0: a number below names none,
  // and the view shown stays.
  const RequestMembers::Position mode =
      RequestMembers::position(request, "mode", 0, 0, std::numeric_limits<std::int64_t>::max());
  if (mode.note) return Bridge::answerNoting(request, *mode.note);
  Bridge::session().app().sidebarMode = *mode.value;
  return Bridge::answer(request, Json::object());
}

Json setLanguageCommand(const Json& request, const Progress&) {
  // A request without a code chose no language: taken for English, it turned
  // a Chinese session English without a word.
  // One of another kind is said in the reply's "mistyped", as every
  // optional member of another kind is.
  const std::optional<std::string> code = RequestMembers::string(request, "lang");
  if (!code) {
    Json reply{{"lang", toolkit::Language::current().code()}};
    if (!RequestMembers::member(request, "lang")) reply["note"] = RequestMembers::lacking("lang").text();
    return reply;
  }
  // The language of a code the catalogue has no texts in would render every
  // later reply in English under another name: such a code changes nothing,
  // and the reply says so.
  const LanguageChoice::Selected selected = LanguageChoice::select(*code);
  if (selected.language) toolkit::Language::setCurrent(*selected.language);
  Json reply{{"lang", toolkit::Language::current().code()}};
  if (selected.refusal) reply["note"] = selected.refusal->text();
  return reply;
}

}  // namespace

CommandTable Bridge::appOps() {
  CommandTable table = {{"state", stateCommand},
                        {"act", actCommand},
                        {"panel_run", panelRunCommand},
                        {"tool", toolCommand},
                        {"category", categoryCommand},
                        {"sidebar_mode", sidebarModeCommand},
                        {"set_language", setLanguageCommand}};
  merge(table, pageOps());
  merge(table, mapOps());
  merge(table, layoutOps());
  merge(table, reportOps());
  merge(table, tableOps());
  merge(table, tutorialOps());
  merge(table, importOps());
  merge(table, projectOps());
  return table;
}

}  // namespace kestrow::app
