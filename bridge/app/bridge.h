#pragma once
// The session behind the entry points and the dispatch of requests to commands.
// Every command runs under the one session lock; the session lives until the
// process ends.

#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/request_members.h"
#include "app/ui_actions.h"
#include "app/workspace.h"
#include "toolkit/file_failure.h"
#include "toolkit/json_coding.h"
#include "toolkit/localized_text.h"

namespace kestrow::charts {
struct RGB;
}
namespace kestrow::data {
class Layer;
}

namespace kestrow::app {

using toolkit::Json;

class App;
class GenerationBox;
struct MapViewGeometry;

// Takes a fraction and an optional message; answers true when the host asked
// to stop.
using Progress = std::function<bool(double fraction, const std::optional<std::string>& message)>;
// Takes the request object ("op" still in it) and the progress function and
// answers the result object, or throws.
using Command = std::function<Json(const Json& request, const Progress& progress)>;
using CommandTable = std::map<std::string, Command, std::less<>>;

struct Bridge {
  class Session {
   public:
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Not re-entrant. A command may unlock it for a stretch in which it touches
    // no shared state, and must lock it again before it returns.
    std::mutex& lock() { return lock_; }
    UIActions& actions() { return actions_; }
    // The application state, made on first use; under the lock.
    App& app();
    // The application state if a command has made it, without making it.
    App* madeApp() const { return app_.get(); }
    // Whether a worker computes while the lock is released for it; read and
    // written under the lock.
    bool computing() const { return computing_; }
    // Hands a fraction and a message to the progress function of the command
    // being served and answers whether the host asked to stop; false outside
    // a command or when the host gave no callback.
    bool report(double fraction, const std::optional<std::string>& message) const {
      told_ = {fraction, message};
      return ask(fraction, message);
    }
    // Whether the host asked to stop, asked with the share and the words last
    // told in this command: a read that only listens for the stop leaves the
    // bar where it stood and what it says. Before anything was told the host
    // is asked with `listening`, which shows no bar: a command that reads
    // quickly never shows one.
    bool stopAsked() const { return told_ ? ask(told_->first, told_->second) : ask(listening, std::nullopt); }
    // The share of a call that tells no progress and only asks for the stop
    // (not a number, as the host's header says).
    static constexpr double listening = std::numeric_limits<double>::quiet_NaN();

    // "panel_run" reads the run's inputs holding the lock, for as long as a
    // large file takes: while it does, the run's cancel box is here, and
    // "run_cancel" sets it without waiting for the lock. Held from `begin`
    // until the worker computes (the lock is then free) or the command ends.
    class ReadingRun {
     public:
      ReadingRun(Session& session, std::shared_ptr<GenerationBox> box);
      ~ReadingRun();
      ReadingRun(const ReadingRun&) = delete;
      ReadingRun& operator=(const ReadingRun&) = delete;

     private:
      Session& session_;
    };
    // Whether the inputs being read are of a run cancelled meanwhile.
    bool readingCancelled() const;
    // Cancels the run whose inputs are being read; false when none is.
    bool cancelReading();
    // The reading is over: the worker computes, or the command ended.
    void endReading();

   private:
    friend struct Bridge;
    std::mutex lock_;
    // Made by the first command that needs the application state.
    std::shared_ptr<App> app_;
    UIActions actions_;
    std::optional<CommandTable> ops_;
    bool computing_ = false;
    const Progress* progress_ = nullptr;
    bool ask(double fraction, const std::optional<std::string>& message) const {
      return progress_ && *progress_ && (*progress_)(fraction, message);
    }
    // What `report` last told the command being served; nothing before it did.
    mutable std::optional<std::pair<double, std::optional<std::string>>> told_;
    // Never held while taking `lock_`.
    mutable std::mutex readingLock_;
    std::shared_ptr<GenerationBox> reading_;
  };

  class Failure : public toolkit::BilingualError {
   public:
    explicit Failure(toolkit::LocalizedText message) : BilingualError(std::move(message)) {}
  };

  // Made on first use, safely from several threads; destroyed when a host
  // unloads the library, never at the process's exit.
  static Session& session();

  // Runs the command the request's "op" names under the session lock, after
  // the GDAL set-up; unknown names fail with Failure. The command's errors
  // pass unchanged.
  static Json handle(const Json& request, const Progress& progress);

  // Served while a worker computes: "run_cancel", the commands that change
  // nothing in the session, the settings or the project, and the window
  // commands that change only the language or a setting. Any other command
  // would write into the project the run writes into, and is refused.
  static bool servedWhileComputing(std::string_view name);
  // The reply to "run_cancel" that set the box of a run whose inputs were
  // being read, served without the session lock.
  static Json cancelledWhileReading(const Json& request);

  // The non-empty text member `key`; Failure naming the key otherwise.
  static std::string string(const Json& request, std::string_view key);
  // Fails, naming each of `members` that the request lacks (or sends as an
  // empty text) and each it sends as another kind, when any is so. Every
  // member a command requires is a text.
  static void required(const Json& request,
                       std::initializer_list<std::pair<std::string_view, RequestMembers::Kind>> members);
  // A path a host sends to be read or written (`use`); Failure, in one
  // wording per cause, where it is empty, holds a control character, is a
  // blank name, is an address, does not begin at the root or, to be read,
  // names nothing there. Every command that takes a path reads it through
  // this, so one rule holds.
  static std::string path(const Json& request, std::string_view key, toolkit::FileUse use);
  // A path a host sends to name something the session knows by it (a run's
  // folder), which may be gone since: held to the rule of `path` for its
  // form, and never looked for.
  static std::string pathNamed(const Json& request, std::string_view key);
  // `RequestMembers::paths`, each element held to the rule of `path`.
  static std::vector<std::string> paths(const Json& request, std::string_view key);
  // The map view geometry of the request's "view" object; none without one,
  // and none where `viewRefused` says why.
  static std::optional<MapViewGeometry> view(const Json& request);
  // Why the request's view names no view: map units per point ("upp") sent
  // as 0 or less give no view a point of which shows a place (a negative one
  // was taken as the smallest, a scale of "1 : 0"). The command then does
  // what it does without a view, and its reply says this.
  static std::optional<toolkit::LocalizedText> viewRefused(const Json& request);

  // The command tables merged into the dispatch table.
  static CommandTable baseOps();
  static CommandTable appOps();
  // Parts of the application's table: "report_finish" and
  // "report_pdf_failed", the results export's answers; "page",
  // "history_select", "history_check" and the chart commands, the chart page's;
  // "layout_panel", "layout_drag" and "layout_zoom", the print layout's;
  // "tutorial", a toolset's guided tutorial in the inspector.
  static CommandTable layoutOps();
  // The map page and its layer list.
  static CommandTable mapOps();
  static CommandTable reportOps();
  static CommandTable pageOps();
  static CommandTable tutorialOps();
  // The attribute table page: row slices, shown layer, filter, sort,
  // selection, zoom and CSV export.
  static CommandTable tableOps();
  // "add_data", "add_items", "add_csv" and "add_done": an import batch.
  static CommandTable importOps();
  // The commands on the open project as a whole.
  static CommandTable projectOps();
  // The eleven commands of the host's own windows.
  static CommandTable windowOps();

  // Adds every entry of `from`; a name already present ends the process, since
  // only a programming fault can cause it.
  static void merge(CommandTable& into, const CommandTable& from);

  // The point [x, y] under `key`: a missing or malformed member or element
  // reads as 0, elements after the second are ignored.
  static std::pair<double, double> point(const Json& request, std::string_view key);
  // The document's layer whose upper-case id text is exactly the request's
  // "layer"; Failure otherwise.
  static std::shared_ptr<data::Layer> layer(const Json& request);
  // The same for a command that exports the layer: one waiting for its file
  // is said to have nothing to export, not nothing to show.
  static std::shared_ptr<data::Layer> layerToExport(const Json& request);
  // The project's layer the request's "layer" names among those whose files
  // were missing at the open, by its place in the list; none otherwise.
  static std::optional<std::size_t> missingLayer(const Json& request);
  // What a command other than a removal can say of that layer; an export
  // says it has nothing to export.
  static toolkit::LocalizedText waitsForItsFile(std::size_t missing, bool exporting = false);
  // A run of this session, held by the listing it was found in: a long
  // history's run records are not copied to be looked at once.
  struct SessionRun {
    Workspace::RunList listing;
    const Workspace::RunEntry* run = nullptr;
    explicit operator bool() const { return run != nullptr; }
    const Workspace::RunEntry& operator*() const { return *run; }
  };
  // The run of this session whose folder has exactly that path.
  static SessionRun entry(const std::string& folder);

  // The "tools" command's array: one object per tool of the catalog.
  static Json tools();

  // The about window's Markdown, the licence texts beside the program and the
  // menu words in the current language; they change nothing and never fail.
  static std::string aboutMarkdown();
  static Json licences();
  static Json menuWords();

  // A reply carrying what the host must act on: the action registry emptied,
  // the queued effects under "effects" (the queue emptied), then `extra`,
  // whose members replace those of the same name. Under the session lock.
  static Json answer(const Json& request, const Json& extra);
  // That reply for a request whose members named nothing there is (a page,
  // a row, a folder), with the reason under "note".
  static Json answerNoting(const Json& request, const toolkit::LocalizedText& why);
  // The reply to a command a run in progress refused: the busy alert with
  // the state, "blocked": true so that a host tells it from the command done,
  // then `extra`. Every refusal for a running tool answers through this.
  static Json busyAnswer(const Json& request, const Json& extra = Json::object());
  // A colour for the host: "#" and six lower-case hex digits. Each channel is
  // clamped to [0, 1] (not a number counts as 1) and scaled to 0...255 with
  // halves away from zero, so 0.5 gives 80.
  static std::string hexString(const charts::RGB& colour);

  // Test seam: adds a command to the dispatch table (building it first).
  static void addForTesting(const std::string& name, Command command);
  // Test seam: the session as a new process's first command finds it, no
  // application state and no actions; the commands added for testing stay.
  static void resetForTesting();

 private:
  // Under the session lock.
  static const CommandTable& ops(Session& session);
};

}  // namespace kestrow::app
