// The commands on the open project as a whole: the question before leaving
// it, opening, starting blank, saving in place or under a new name, the name
// a save dialog proposes, and the temporary folders removed when the host
// quits. While a worker computes, only the proposed name is served: the
// others would change the project the run writes into.
#include <filesystem>
#include <string>
#include <system_error>

#include "app/app.h"
#include "app/bridge.h"
#include "app/request_members.h"
#include "toolkit/localized_text.h"

namespace kestrow::app {
namespace {

std::string untitledName() { return toolkit::L("morvex.mainwindow.untitled_kestrow.675541").text(); }

Json leaveQuestionCommand(const Json& request, const Progress&) {
  App& app = Bridge::session().app();
  const std::string kind = RequestMembers::string(request, "kind").value_or("quit");
  const std::optional<Json> ask = app.leaveQuestion(App::question(kind));
  return Json{{"ask", ask ? *ask : Json(nullptr)}};
}

Json newProjectCommand(const Json& request, const Progress&) {
  Bridge::session().app().startBlank(std::nullopt);
  return Bridge::answer(request, Json::object());
}

Json openProjectCommand(const Json& request, const Progress&) {
  const std::string path = Bridge::path(request, "path", toolkit::FileUse::read);
  Bridge::session().app().openProject(path, false);
  return Bridge::answer(request, Json::object());
}

Json saveProjectCommand(const Json& request, const Progress&) {
  App& app = Bridge::session().app();
  if (app.workspace.isUntitled()) {
    // A blank start holds nothing a save would keep: a save dialog then
    // would only make an empty folder, and a reply of no words leaves the
    // user guessing whether anything was saved.
    if (app.isEmpty()) {
      app.alert(toolkit::L("kestrowbridge.appproject.there_is_no_project_to_save.9e41c2").text(),
                toolkit::L("kestrowbridge.appproject.this_new_project_holds_no.0d7b53").text(), true);
      return Bridge::answer(request, Json{{"saved", false}});
    }
    return Bridge::answer(request, Json{{"saveAs", true}, {"name", untitledName()}});
  }
  // The project written is named: after an open that failed, it is the one
  // that stayed open, not the one the user last chose.
  const bool saved = app.saveProject();
  Json reply{{"saved", saved}};
  if (saved) reply["project"] = app.workspace.bundle().url().string();
  return Bridge::answer(request, std::move(reply));
}

Json saveProjectAsCommand(const Json& request, const Progress&) {
  // A place to write is never guessed: a relative one is refused by name.
  const std::string path = Bridge::path(request, "path", toolkit::FileUse::write);
  // Another project at the place is replaced only once the user said so:
  // the reply asks, and the host sends the request again with "replace".
  const bool replacing = RequestMembers::boolean(request, "replace").value_or(false);
  std::optional<Json> ask;
  const bool saved = Bridge::session().app().saveProject(path, replacing, ask);
  Json reply{{"saved", saved}};
  if (ask) reply["ask"] = std::move(*ask);
  return Bridge::answer(request, std::move(reply));
}

Json saveAsNameCommand(const Json&, const Progress&) { return Json{{"name", Bridge::session().app().saveAsName()}}; }

Json quitCommand(const Json&, const Progress&) {
  Bridge::session().app().workspace.removeTemporaries();
  return Json::object();
}

}  // namespace

CommandTable Bridge::projectOps() {
  return {
      {"leave_question", leaveQuestionCommand},
      {"new_project", newProjectCommand},
      {"open_project", openProjectCommand},
      {"save_project", saveProjectCommand},
      {"save_project_as", saveProjectAsCommand},
      {"save_as_name", saveAsNameCommand},
      {"quit", quitCommand},
  };
}

}  // namespace kestrow::app
