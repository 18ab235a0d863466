// The commands of the host's own windows: the start sequence and the welcome
// window, about and licences, settings, the two-step language change, the
// cancel of a run and the menu words. None fails: a member missing or of
// another type falls back to its default.
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include "app/about_text.h"
#include "app/app.h"
#include "app/bridge.h"
#include "app/language_choice.h"
#include "toolkit/processors.h"
#include "app/product_info.h"
#include "app/request_members.h"
#include "app/tool_icons.h"
#include "app/workspace.h"
#include "data/brewer_palette.h"
#include "project/project_paths.h"
#include "project/tutorial.h"
#include "run/locations.h"
#include "run/tool_catalog.h"
#include "toolkit/interface_language.h"
#include "toolkit/paths.h"
#include "toolkit/settings_store.h"

namespace kestrow::app {
namespace {

using toolkit::InterfaceLanguage;
using toolkit::JSONValue;
using toolkit::L;
using toolkit::Language;
using toolkit::SettingsStore;

constexpr std::string_view kWelcomeShown = "welcomeShown";
constexpr std::string_view kWelcomeLanguageChosen = "welcomeLanguageChosen";
constexpr std::string_view kThreads = "threads";
// Tutorials are small documents; the catalog reads manifests under the same cap.
constexpr std::size_t kMaxTutorialBytes = std::size_t{16} << 20;

SettingsStore& store() { return SettingsStore::standard(); }

std::string rendered(std::string_view key, const toolkit::TextArguments& arguments = {}) {
  return L(std::string(key), arguments).text();
}

Json start(const Json& request, const Progress&) {
  SettingsStore& s = store();
  Language language = InterfaceLanguage::current(s);
  // A code that selects no language the catalogue has texts in (a line of
  // text, megabytes long, or "qq") leaves the language as it was: the window
  // never fails, and its reply says why.
  std::optional<toolkit::LocalizedText> refusal;
  if (auto lang = RequestMembers::string(request, "lang"); lang && !lang->empty()) {
    const LanguageChoice::Selected selected = LanguageChoice::select(*lang);
    language = selected.language.value_or(Language::current());
    refusal = selected.refusal;
  }
  Language::setCurrent(language);
  const bool shown = s.boolean(kWelcomeShown).value_or(false);
  const bool chosen = s.boolean(kWelcomeLanguageChosen).value_or(false);
  const bool askLanguage = !shown && !chosen ? !s.string(InterfaceLanguage::key) : chosen;
  s.remove(kWelcomeLanguageChosen);
  const bool firstLaunch = chosen || !shown;
  if (firstLaunch) s.set(kWelcomeShown, JSONValue(true));
  s.synchronize();
  Json reply = Json::object();
  reply["lang"] = language.code();
  reply["firstLaunch"] = firstLaunch;
  reply["askLanguage"] = askLanguage;
  reply["version"] = run::Locations::appVersion();
  const auto& problem = run::ToolCatalog::problem();
  std::string problems = problem ? problem->text() : std::string();
  if (const auto unread = s.problem()) problems += (problems.empty() ? "" : "\n") + unread->text();
  reply["problem"] = problems.empty() ? Json(nullptr) : Json(problems);
  if (refusal) reply["note"] = refusal->text();
  // Untitled projects a session left when it ended without being closed,
  // with runs, layers or files made in them: never removed unasked, they are offered
  // back, each opened through "open_project" with its path; none, none said.
  Json left = Json::array();
  std::vector<std::string> names;
  for (const Workspace::LeftUntitled& project : Workspace::leftUntitled(Workspace::untitledRoot())) {
    const std::string name = project.folder.filename().string();
    left.push_back({{"path", project.folder.string()}, {"name", name}, {"runs", project.runs}, {"layers", project.layers},
                    {"files", project.files}});
    names.push_back("\u201C" + name + "\u201D");
  }
  if (!names.empty()) {
    reply["leftNote"] = rendered("kestrowbridge.appwindows.untitled_projects_left_with_work.b4e17c",
                                 {{"names", toolkit::LocalizedText::inWordsFirst(names, 5)}});
    reply["leftProjects"] = std::move(left);
  }
  return reply;
}

// "%.0f" without the host's locale.
std::string wholeSeconds(double seconds) {
  char text[400];
  auto [end, ec] = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 0);
  if (ec != std::errc()) return "0";
  return std::string(text, end);
}

// The tutorial is a path stored in a manifest: it must stay inside the tool's
// folder. Anything unreadable costs only the estimate.
double tutorialSeconds(const toolkit::ToolManifest& manifest) {
  auto folder = run::ToolCatalog::folder(manifest.id);
  if (!folder || !manifest.tutorial) return 0;
  auto file = project::ProjectPaths::inside(*manifest.tutorial, folder->string());
  if (!file) return 0;
  auto bytes = toolkit::readRegularFile(*file, kMaxTutorialBytes);
  if (!bytes) return 0;
  try {
    return project::Tutorial::decode(*bytes).estimatedSeconds;
  } catch (const std::exception&) {
    return 0;
  }
}

std::string categoryColour(const std::optional<toolkit::ToolCategory>& category) {
  if (!category) return "accent";
  using toolkit::ToolCategory;
  // Positions in the 9-colour "Set1" scheme.
  static const std::map<ToolCategory, std::size_t> positions = {
      {ToolCategory::heterogeneity, 4}, {ToolCategory::pattern, 1}, {ToolCategory::prediction, 2},
      {ToolCategory::evaluation, 3},    {ToolCategory::data, 6},
  };
  const auto colours = data::BrewerPalette::named("Set1")->colors(9);
  return Bridge::hexString(colours.at(positions.at(*category)));
}

Json card(const toolkit::ToolManifest& manifest) {
  Json c = Json::object();
  c["id"] = manifest.id;
  c["title"] = manifest.displayTitle(Language::current());
  c["summary"] = manifest.summary ? manifest.summary->text() : std::string();
  c["time"] = rendered("morvex.appwindows.about_s.9d61b2", {{"value", wholeSeconds(tutorialSeconds(manifest))}});
  c["color"] = categoryColour(manifest.category);
  c["symbol"] = ToolIcons::symbol(manifest.id);
  return c;
}

void addContact(Json& reply) {
  const Json contact = ProductInfo::contact(ProductInfo::website(), ProductInfo::address());
  for (auto it = contact.begin(); it != contact.end(); ++it) reply[it.key()] = *it;
}

Json welcome(const Json& request, const Progress&) {
  Json reply = Json::object();
  if (RequestMembers::boolean(request, "askLanguage").value_or(false)) {
    reply["languageLabel"] = rendered("morvex.appwindows.language.2cbea2");
    reply["languages"] = LanguageChoice::titles();
    reply["language"] = LanguageChoice::storedIndex();
  }
  Json cards = Json::array();
  for (const auto& manifest : run::ToolCatalog::manifests()) {
    if (manifest.tutorial) cards.push_back(card(manifest));
  }
  reply["title"] = rendered("morvex.appwindows.welcome_to_kestrow.b33a81");
  reply["heading"] = rendered("morvex.appwindows.start_with_a_method_s.2aa959");
  reply["sub"] = rendered("morvex.appwindows.each_card_loads_small_example.010147");
  reply["cards"] = std::move(cards);
  addContact(reply);
  return reply;
}

Json welcomeLanguage(const Json& request, const Progress&) {
  const RequestMembers::Position chosen = LanguageChoice::index(request);
  if (chosen.note) return Json{{"relaunch", false}, {"note", chosen.note->text()}};
  const std::int64_t index = *chosen.value;
  const Language language = LanguageChoice::language(index);
  SettingsStore& s = store();
  InterfaceLanguage::store(LanguageChoice::code(index), s);
  s.synchronize();
  App& app = Bridge::session().app();
  const bool relaunch = language.code() != Language::current().code() && !app.isRunning() && app.isEmpty();
  if (relaunch) {
    s.set(kWelcomeLanguageChosen, JSONValue(true));
    s.synchronize();
  }
  return Json{{"relaunch", relaunch}};
}

Json about(const Json&, const Progress&) {
  Json reply = Json::object();
  reply["title"] = rendered("morvex.appwindows.about_kestrow.a27a09");
  reply["head"] = "Kestrow " + run::Locations::appVersion() + " (" + std::string(ProductInfo::platformWord) + ")";
  reply["text"] = rendered(ProductInfo::legalNoticeKey);
  addContact(reply);
  reply["markdown"] = Bridge::aboutMarkdown();
  reply["licences"] = rendered("morvex.appwindows.show_licence_texts.913d88");
  return reply;
}

Json licencesCommand(const Json&, const Progress&) {
  return Json{{"title", rendered("morvex.appwindows.licences.fbcca5")}, {"files", Bridge::licences()}};
}

// The settings window's thread entries: every core, then 1 to the
// processor count.
std::int64_t threadEntries() { return 1 + std::max(toolkit::activeProcessorCount(), 1); }

Json settings(const Json&, const Progress&) {
  const int n = toolkit::activeProcessorCount();
  Json threads = Json::array();
  threads.push_back(rendered("morvex.appwindows.all_cores.af8ba5", {{"cores", std::to_string(n)}}));
  for (int k = 1; k <= std::max(n, 1); ++k) threads.push_back(std::to_string(k));
  // Runs read the count as a 32-bit value; one edited out of that range is
  // the all-processors entry.
  std::int64_t thread = store().integer(kThreads).value_or(0);
  if (thread < 0 || thread > std::numeric_limits<std::int32_t>::max()) thread = 0;
  Json reply = Json::object();
  reply["title"] = rendered("morvex.appwindows.settings.effffa");
  reply["labels"] = Json::array(
      {rendered("morvex.appwindows.language.2cbea2"), rendered("morvex.appwindows.threads_for_runs.f4a714")});
  reply["languages"] = LanguageChoice::titles();
  reply["language"] = LanguageChoice::storedIndex();
  reply["confirm"] = rendered("morvex.appwindows.confirm.f858fb");
  reply["languageNote"] = rendered("morvex.appwindows.the_interface_results_charts_and.bf0004");
  reply["threads"] = std::move(threads);
  reply["thread"] = thread;
  reply["note"] = rendered("morvex.appwindows.results_do_not_depend_on.e2f1b2");
  return reply;
}

Json settingsSet(const Json& request, const Progress&) {
  SettingsStore& s = store();
  // Only the entries the settings window lists are kept (0, every core, or
  // 1 to the processor count): another would be shown beside a list without
  // it and stored for runs the window cannot choose again.
  Json reply = Json::object();
  if (RequestMembers::member(request, "thread")) {
    const RequestMembers::Position thread =
        RequestMembers::position(request, "thread", std::nullopt, 0, threadEntries() - 1);
    if (thread.value) s.set(kThreads, JSONValue(*thread.value));
    if (thread.note) reply["note"] = thread.note->text();
  }
  s.synchronize();
  return reply;
}

Json runningBlock() {
  // The title the busy alert of every other command gives: one situation,
  // one wording; the question keeps its own text and buttons.
  return Json{{"title", rendered("morvex.mainwindow.a_tool_is_running.0aceb8")},
              {"text", rendered("morvex.main.wait_until_it_finishes_or.c42b00")},
              {"buttons",
               Json::array({rendered("morvex.main.wait.d5d1fc"), rendered("morvex.main.cancel_the_analysis.2d8dad")})}};
}

Json languageChange(const Json& request, const Progress&) {
  // The host's list and ours differ: nothing is asked of a language that
  // is not there, as its apply says.
  const RequestMembers::Position chosen = LanguageChoice::index(request);
  // Its own reply, as its question is.
  if (chosen.note) return Json{{"note", chosen.note->text()}};
  const std::int64_t index = *chosen.value;
  App& app = Bridge::session().app();
  if (app.isRunning()) return Json{{"running", runningBlock()}};
  if (app.isEmpty()) return Json::object();
  const bool untitled = app.workspace.isUntitled();
  Json ask = Json::object();
  ask["question"] = rendered("morvex.main.kestrow_restarts_in_save_the.8a06cc",
                             {{"name", LanguageChoice::language(index).nativeName()}});
  ask["text"] = untitled ? rendered("morvex.mainwindow.its_layers_runs_and_results.000cbb")
                         : rendered("morvex.mainwindow.the_project_is_not_opened.01f8d2");
  ask["buttons"] = Json::array({rendered("morvex.mainwindow.save.5126e8"), rendered("morvex.mainwindow.cancel.5eebbb"),
                                rendered("morvex.mainwindow.don_t_save.ca6189")});
  ask["untitled"] = untitled;
  ask["saveName"] = rendered("morvex.mainwindow.untitled_kestrow.675541");
  return Json{{"ask", std::move(ask)}};
}

Json languageApply(const Json& request, const Progress&) {
  const RequestMembers::Position chosen = LanguageChoice::index(request);
  App& app = Bridge::session().app();
  bool relaunch = false;
  // A save onto another project asks first, as Save As does.
  std::optional<Json> ask;
  const std::optional<toolkit::LocalizedText>& outOfRange = chosen.note;
  const std::int64_t index = chosen.value.value_or(0);
  if (outOfRange) {
    // Neither saved nor stored: the host's list and ours differ.
  } else if (app.isRunning()) {
    return Bridge::busyAnswer(request, Json{{"relaunch", false}});
  } else {
    bool saved = true;
    if (RequestMembers::boolean(request, "save").value_or(false)) {
      auto path = RequestMembers::string(request, "path");
      if (path) {
        saved = app.saveProject(*path, RequestMembers::boolean(request, "replace").value_or(false), ask);
      } else {
        saved = app.saveProject();
      }
    }
    if (saved) {
      SettingsStore& s = store();
      InterfaceLanguage::store(LanguageChoice::code(index), s);
      s.synchronize();
      relaunch = true;
    }
  }
  Json reply{{"relaunch", relaunch}};
  if (ask) reply["ask"] = std::move(*ask);
  if (outOfRange) reply["note"] = outOfRange->text();
  return Bridge::answer(request, std::move(reply));
}

Json runCancel(const Json&, const Progress&) {
  App& app = Bridge::session().app();
  if (auto box = app.runner.cancelFlag) box->cancel();
  return Json{{"running", app.isRunning()}};
}

// What "run_cancel" answers when it set the box of a run whose inputs are
// being read: a run is pending.
Json cancelledReading(const Json&, const Progress&) { return Json{{"running", true}}; }

// The reply's own "ok" takes the place of the word "ok", so the host gets its
// text under a name of its own as well.
Json menuWordsCommand(const Json&, const Progress&) {
  Json words = Bridge::menuWords();
  words["okButton"] = words["ok"];
  return words;
}

// A window command with the members it reads. These commands never fail,
// so a member the host misnamed ("lang" for "index") would pass without a
// word: the reply names it, and what the command did stays as it was.
std::pair<const std::string, Command> reading(const std::string& name, std::vector<std::string_view> known,
                                              Json (*handler)(const Json&, const Progress&)) {
  return {name, [name, known = std::move(known), handler](const Json& request, const Progress& progress) {
            const RequestMembers::Reading reading;
            Json reply = handler(request, progress);
            Json notes = reading.notes(request, name, known);
            for (auto& [member, note] : notes.items()) reply[member] = std::move(note);
            return reply;
          }};
}

}  // namespace

CommandTable Bridge::windowOps() {
  return {
      reading("start", {"lang"}, start),
      reading("welcome", {"askLanguage"}, welcome),
      reading("welcome_language", {"index"}, welcomeLanguage),
      reading("about", {}, about),
      reading("licences", {}, licencesCommand),
      reading("settings", {}, settings),
      reading("settings_set", {"thread"}, settingsSet),
      reading("language_change", {"index"}, languageChange),
      reading("language_apply", {"index", "save", "path", "replace"}, languageApply),
      reading("run_cancel", {}, runCancel),
      reading("menu_words", {}, menuWordsCommand),
  };
}

Json Bridge::cancelledWhileReading(const Json& request) {
  return reading("run_cancel", {}, cancelledReading).second(request, Progress());
}

}  // namespace kestrow::app
