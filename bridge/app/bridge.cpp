#include "app/bridge.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>

#include "app/app.h"
#include "app/export_results.h"
#include "app/request_members.h"
#include "charts/chart_palette.h"
#include "data/gdal_env.h"
#include "data/layer.h"
#include "data/sqlite_budget.h"
#include "toolkit/unicode.h"
#include "toolkit/echoed.h"
#include "toolkit/file_failure.h"
#include "toolkit/library_lifetime.h"
#include "toolkit/paths.h"
#include "toolkit/save_path.h"

namespace kestrow::app {

using toolkit::L;

namespace {

// The members each command reads on one path or another, "view" among them
// for every command that may answer with the state. A command that failed
// before it came to one of them (a layer that is not there, before the path
// to write it to) does not name it: it reads as misnamed. What a command
// reads beyond these is known from its reading.
const std::vector<std::string_view>& declaredMembers(std::string_view command) {
  static const std::map<std::string_view, std::vector<std::string_view>, std::less<>> members = {
      {"chart_svg", {"path", "lang"}},
      {"select_layer", {"layer", "again", "view"}},
      {"layer_visible", {"layer", "on", "view"}},
      {"layer_move", {"from", "to", "view"}},
      {"layer_remove", {"layer", "view"}},
      {"layer_zoom", {"layer", "view"}},
      {"layer_table", {"layer", "view"}},
      {"layer_draw", {"layer", "view"}},
      {"layer_export_choices", {"layer"}},
      {"layer_export", {"layer", "format", "path", "view"}},
      {"map_tool", {"tool", "view"}},
      {"legend", {"on", "view"}},
      {"identify", {"view", "at"}},
      {"select", {"view", "from", "to", "modifiers"}},
      {"zoom_selection", {"view"}},
      {"clear_selection", {"view"}},
      {"pointer", {"view", "at", "dpi"}},
      {"display_crs", {"crs", "view"}},
      {"crs_search", {"query"}},
      {"set_language", {"lang"}},
      {"state", {"view", "drawing"}},
      {"act", {"before", "value", "action", "view"}},
      {"panel_run", {"view"}},
      {"page", {"page", "view"}},
      {"category", {"category", "view"}},
      {"tool", {"tool", "view"}},
      {"tutorial", {"tool", "view"}},
      {"sidebar_mode", {"mode", "view"}},
      {"history_select", {"folder", "view"}},
      {"history_check", {"folder", "on", "view"}},
      {"leave_question", {"kind", "view"}},
      {"new_project", {"view"}},
      {"open_project", {"path", "view"}},
      {"save_project", {"view"}},
      {"save_project_as", {"path", "replace", "view"}},
      {"add_data", {"paths", "view"}},
      {"add_items", {"path", "chosen"}},
      {"add_csv", {"path", "x", "y", "crs"}},
      {"add_done", {"view"}},
      {"chart_click", {"at", "slop", "shift", "view"}},
      {"chart_hover", {"at", "slop"}},
      {"chart_outlines", {"slop"}},
      {"report_finish", {"pngs", "view"}},
      {"report_pdf_failed", {"path", "view"}},
      {"table_rows", {"from", "count"}},
      {"table_layer", {"index", "view"}},
      {"table_filter", {"text", "view"}},
      {"table_selected_only", {"on", "view"}},
      {"table_sort", {"key", "view"}},
      {"table_select", {"rows", "view"}},
      {"table_zoom", {"view"}},
      {"table_clear", {"view"}},
      {"table_export", {"path", "view"}},
      {"layout_panel", {"panel", "view"}},
      {"layout_drag", {"dx", "dy", "view"}},
      {"layout_zoom", {"panel", "steps", "view"}},
  };
  static const std::vector<std::string_view> none;
  const auto it = members.find(command);
  return it == members.end() ? none : it->second;
}

// The commands read their members on some paths only, so which members a
// request carried for nothing is known once it has been answered: the reply
// names them, and what the command did stays as it was.
CommandTable noted(CommandTable commands) {
  for (auto& [name, command] : commands) {
    command = [name, handler = std::move(command)](const Json& request, const Progress& progress) {
      const RequestMembers::Reading reading;
      const std::vector<std::string_view>& declared = declaredMembers(name);
      Json reply;
      try {
        reply = handler(request, progress);
      } catch (const RequestMembers::FailedWith& e) {
        // A failure that carries members of its own (the state a failed run
        // left) keeps them beside the notes.
        Json notes = reading.notes(request, name, declared);
        if (notes.empty()) throw;
        Json carried = e.note();
        for (auto& [member, note] : notes.items()) carried[member] = std::move(note);
        throw RequestMembers::FailedWith(e.message(), std::move(carried));
      } catch (const toolkit::BilingualError& e) {
        Json notes = reading.notes(request, name, declared);
        if (notes.empty()) throw;
        throw RequestMembers::FailedWith(e.message(), std::move(notes));
      }
      Json notes = reading.notes(request, name, declared);
      for (auto& [member, note] : notes.items()) reply[member] = std::move(note);
      return reply;
    };
  }
  return commands;
}

}  // namespace

Bridge::Session& Bridge::session() {
  static Session* s = toolkit::LibraryLifetime::heldBeforeTheRest(new Session());
  return *s;
}

void Bridge::merge(CommandTable& into, const CommandTable& from) {
  for (const auto& [name, command] : from) {
    if (!into.emplace(name, command).second) {
      std::fprintf(stderr, "KestrowBridge: the command \"%s\" is defined twice\n", name.c_str());
      std::abort();
    }
  }
}

const CommandTable& Bridge::ops(Session& session) {
  if (!session.ops_) {
    CommandTable base = baseOps();
    // "version" answers exactly its three members, whatever else a request holds.
    CommandTable table = {{"version", base.at("version")}};
    base.erase("version");
    merge(table, noted(std::move(base)));
    merge(table, noted(appOps()));
    merge(table, windowOps());
    session.ops_ = std::move(table);
  }
  return *session.ops_;
}

Json Bridge::handle(const Json& request, const Progress& progress) {
  Session& s = session();
  std::unique_lock<std::mutex> guard(s.lock_, std::defer_lock);
  // A cancel that waited for the reading of the inputs would come once the
  // file was read, and the run then computes before it is stopped.
  if (const auto op = request.find("op"); op != request.end() && *op == "run_cancel" && !guard.try_lock()) {
    if (s.cancelReading()) return cancelledWhileReading(request);
    guard.lock();
  }
  if (!guard.owns_lock()) guard.lock();
  data::GDALEnv::setUp();
  std::string name;
  // A request without "op", or with one of blanks, was said to name the
  // command "": the host would look for an empty text it never sent.
  const auto op = request.find("op");
  if (op == request.end()) throw Failure(L("kestrowbridge.bridge.request_has_no_op.61d2a8"));
  // A number or a list is no command's name either.
  if (!op->is_string()) throw Failure(L("kestrowbridge.bridge.op_is_not_a_text.7b3e52"));
  name = op->get<std::string>();
  if (toolkit::isBlank(name)) throw Failure(L("kestrowbridge.bridge.op_is_blank.3c94e7"));
  const CommandTable& table = ops(s);
  auto it = table.find(name);
  if (it == table.end()) throw Failure(L("kestrowbridge.bridge.unknown_request.d329d7", {{"name", RequestMembers::echoed(name)}}));
  // Refused work answers in one form while a tool runs: the state with the
  // busy alert, so the host shows one message for one situation and keeps its
  // view of the running tool, and "blocked", so that a save refused is never
  // read as a save done. A save says besides that nothing was saved, as its
  // own reply does whenever nothing was.
  if (s.computing_ && !servedWhileComputing(name)) {
    const bool saves = name == "save_project" || name == "save_project_as";
    return busyAnswer(request, saves ? Json{{"saved", false}} : Json::object());
  }
  // Within one request the run files are listed once; what another program
  // changed in between shows from the next request on.
  if (s.app_) {
    s.app_->workspace.expireRuns();
    s.app_->refusedInRequest.clear();
  }
  // Work a command does through the panels' actions reports through it too.
  struct Serving {
    Session& s;
    const Progress* before;
    std::optional<std::pair<double, std::optional<std::string>>> told;
    ~Serving() {
      s.progress_ = before;
      s.told_ = std::move(told);
    }
  } serving{s, s.progress_, s.told_};
  s.progress_ = &progress;
  s.told_.reset();
  // A file the command reads may make SQLite compute at length; the host's
  // stop ends that too.
  const data::SQLiteBudget::Stop stop([&s] { return s.stopAsked(); });
  // What the command draws of a layer and what it says of its files rest on
  // one look at them.
  const data::Layer::CheckOnce checkedOnce;
  // Whatever the command did, done or failed partway, the untitled project
  // keeps it on the disk before the host hears of it; the commands that
  // change nothing of a project are passed over.
  struct Kept {
    Session& s;
    bool changes;
    ~Kept() {
      if (changes && s.app_ && !s.computing_) s.app_->keepUntitledWork();
    }
  } kept{s, !servedWhileComputing(name) && name != "quit"};
  return it->second(request, progress);
}

// The commands served while the worker computes with the session lock given
// up. Each was read through for what it changes: none writes a document, a
// file or the project, and a setting only where the run reads none of it. In memory they change only their reply's
// own effects and action ids, the print layout's remembered map extent
// ("state" on the layout page with a view) and caches (the table's search
// texts and summaries, the chart page's hit geometry). A command found to
// write anything else belongs on the refused side. The run itself holds no
// dataset or spatial-reference object of the bridge while it computes (the
// worker is another process), so the layers' own objects these read are not
// shared with it.
bool Bridge::servedWhileComputing(std::string_view name) {
  static const std::set<std::string, std::less<>> served = {
      // application commands
      "chart_hover", "chart_outlines", "crs_search", "layer_draw", "layer_export_choices", "pointer",
      "save_as_name", "state", "table_rows",
      // base and window commands
      "about", "chart_svg", "language_change", "licences", "menu_words", "run_cancel", "settings", "tools",
      "version", "welcome",
      // the commands of the host's own windows that never fail: they change
      // the interface language or a setting, which a computing run reads
      // nothing of (its thread count was handed to it), and answer a run in
      // progress themselves ("language_apply" with the busy reply, it and
      // "welcome_language" with "relaunch": false)
      "language_apply", "set_language", "settings_set", "start", "welcome_language",
  };
  return served.contains(name);
}

Bridge::Session::ReadingRun::ReadingRun(Session& session, std::shared_ptr<GenerationBox> box) : session_(session) {
  const std::lock_guard<std::mutex> guard(session_.readingLock_);
  session_.reading_ = std::move(box);
}

Bridge::Session::ReadingRun::~ReadingRun() { session_.endReading(); }

bool Bridge::Session::readingCancelled() const {
  const std::lock_guard<std::mutex> guard(readingLock_);
  return reading_ && reading_->cancelled();
}

bool Bridge::Session::cancelReading() {
  const std::lock_guard<std::mutex> guard(readingLock_);
  if (!reading_) return false;
  reading_->cancel();
  return true;
}

void Bridge::Session::endReading() {
  const std::lock_guard<std::mutex> guard(readingLock_);
  reading_.reset();
}

void Bridge::resetForTesting() {
  Session& s = session();
  std::shared_ptr<App> app;
  {
    std::lock_guard<std::mutex> guard(s.lock_);
    app = std::move(s.app_);
    s.actions_ = UIActions();
    s.computing_ = false;
  }
  ExportResults::resetForTesting();
}

App& Bridge::Session::app() {
  if (!app_) {
    app_ = std::make_shared<App>(lock_, [this](bool computing) {
      computing_ = computing;
      if (computing) endReading();
    });
  }
  return *app_;
}

void Bridge::required(const Json& request, std::initializer_list<std::pair<std::string_view, RequestMembers::Kind>> members) {
  // Every member the command cannot go on without is said at once: a host
  // that mended only the first named would be failed again for the next.
  std::optional<toolkit::LocalizedText> said;
  for (const auto& [key, kind] : members) {
    const Json* member = RequestMembers::member(request, key);
    std::optional<toolkit::LocalizedText> fault;
    // An empty text names nothing, as a missing one does; nor does a layer
    // id or a column name of blanks, which no layer or column has.
    const bool blanksName = kind == RequestMembers::Kind::layer || kind == RequestMembers::Kind::column;
    const bool empty = kind != RequestMembers::Kind::path && member && member->is_string() &&
                       (blanksName ? toolkit::isInvisible(member->get_ref<const std::string&>())
                                   : member->get_ref<const std::string&>().empty());
    // A column is named by its text or by its place: a number, which the
    // command reads as every position is read.
    const bool placed = kind == RequestMembers::Kind::column && member && member->is_number();
    if (!member || empty) {
      fault = RequestMembers::lacking(key);
    } else if (!member->is_string() && !placed) {
      fault = RequestMembers::ofAnotherKind(key, kind, member);
    }
    if (fault) said = said ? L("kestrowbridge.bridge.and_then.6c3f02", {{"first", *said}, {"next", *fault}}) : *fault;
  }
  if (said) throw Failure(*said);
}

std::string Bridge::string(const Json& request, std::string_view key) {
  required(request, {{key, RequestMembers::Kind::text}});
  return RequestMembers::member(request, key)->get<std::string>();
}

namespace {

// Every cause a path can be wrong for is said here, before any command
// reads or writes it, as a refusal of the request: a command that worded
// its own had a tab before the root read as "not found" by one, "not full"
// by another and let pass silently by a third.
// `looked` says whether a path to be read is looked for.
const std::string& fullPath(const std::string& path, toolkit::FileUse use, bool looked = true) {
  if (path.empty()) throw Bridge::Failure(toolkit::L("kestrowbridge.bridge.the_path_is_empty.8c1f20"));
  // A NUL is said in one wording, to read or to write, the whole path shown
  // by signs: the system ends the path at it, so no file has the name that
  // holds it. Said as a missing file, a file to be written seemed to be
  // looked for; said as a name no one could type again, a read and a save of
  // the same path gave two causes for one.
  if (auto nul = toolkit::FileFailure::nulRefusal(path)) throw Bridge::Failure(*nul);
  // A name of blanks, or with blanks at an end (a line break or a tab among
  // them), is said as such first, as the save dialogs say it: that is what
  // the user would mend.
  if (auto refused = toolkit::FileFailure::blankRefusal(path, use)) throw Bridge::Failure(*refused);
  // An address names no file here, whichever reader or writer it met: GDAL's
  // virtual files (/vsicurl/) begin at the root and are no more a file.
  // Quoted as the user gave it, prefix and all: without it "/vsizip//x.zip"
  // read as the local path "/x.zip".
  if (toolkit::hasVirtualFilePrefix(path) || toolkit::hasScheme(path) || path.find("://") != std::string::npos)
    throw Bridge::Failure(toolkit::L("kestrowbridge.bridge.an_address_is_no_file.2e7b94", {{"path", toolkit::echoedPath(path)}}));
  // Anything before the root, seen or not (a tab, a filler), leaves the path
  // relative to a folder the user never chose.
  if (path.front() != '/') throw Bridge::Failure(toolkit::SavePath::notAFullPath(path));
  // A name with a line break or another control character is no name to
  // save under, as the save dialogs say; one to read may be a file's that
  // is there.
  if (use == toolkit::FileUse::write && toolkit::SavePath::holdsControlCharacter(path))
    throw Bridge::Failure(toolkit::SavePath::controlRefusal(path));
  if (use == toolkit::FileUse::read && looked) {
    // A file named with a closing "/" is the file, as the import reads it.
    std::string named = path;
    while (named.size() > 1 && named.back() == '/') named.pop_back();
    struct stat st {};
    if (::stat(named.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
      throw Bridge::Failure(toolkit::FileFailure::text(toolkit::FileUse::read, path, ENOENT));
  }
  return path;
}

// The text member `key`, present though it may be empty: an empty path is
// a path of its own cause, not a member the request lacks.
const std::string& pathMember(const Json& request, std::string_view key) {
  const Json* member = RequestMembers::member(request, key);
  Bridge::required(request, {{key, RequestMembers::Kind::path}});
  return member->get_ref<const std::string&>();
}

}  // namespace

std::string Bridge::path(const Json& request, std::string_view key, toolkit::FileUse use) {
  return fullPath(pathMember(request, key), use);
}

std::string Bridge::pathNamed(const Json& request, std::string_view key) {
  return fullPath(pathMember(request, key), toolkit::FileUse::read, false);
}

std::vector<std::string> Bridge::paths(const Json& request, std::string_view key) {
  std::vector<std::string> out = RequestMembers::strings(request, key, RequestMembers::Kind::paths);
  for (const std::string& path : out) fullPath(path, toolkit::FileUse::read);
  return out;
}

void Bridge::addForTesting(const std::string& name, Command command) {
  Session& s = session();
  std::lock_guard<std::mutex> guard(s.lock_);
  ops(s);
  merge(*s.ops_, {{name, std::move(command)}});
}

std::string Bridge::hexString(const charts::RGB& colour) {
  const auto channel = [](double c) -> int {
    if (!(c < 1)) return 255;
    return static_cast<int>(std::round(std::max(c, 0.0) * 255));
  };
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", channel(colour.r), channel(colour.g), channel(colour.b));
  return text;
}

}  // namespace kestrow::app
