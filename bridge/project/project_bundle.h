#pragma once
// The project folder ("<name>.kestrow"): project.json, layouts/ and one folder
// per run under runs/. Every operation goes to the disk; the value only names
// the folder.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project/project.h"
#include "project/project_error.h"
#include "project/run_record.h"
#include "toolkit/localized_text.h"
#include "toolkit/json_coding.h"
#include "toolkit/stored_json.h"
#include "project/timestamp.h"

namespace kestrow::project {

class ProjectBundle {
 public:
  // The folder, standardised ("." and ".." removed, a "//" share kept).
  explicit ProjectBundle(const std::filesystem::path& folder);

  const std::filesystem::path& url() const { return url_; }
  std::filesystem::path projectFile() const { return url_ / "project.json"; }
  std::filesystem::path runsFolder() const { return url_ / "runs"; }
  std::filesystem::path layoutsFolder() const { return url_ / "layouts"; }

  // Makes the folder with runs/ and layouts/ and writes the project with
  // `modified` set to now; existing runs and layouts stay.
  // std::filesystem::filesystem_error or a JSON encoding error on failure.
  static ProjectBundle create(const std::filesystem::path& at, const Project& project);
  void save(const Project& project, std::chrono::system_clock::time_point date) const;
  void save(const Project& project, Timestamp::Seconds date) const;
  // ProjectError: no project.json, one that cannot be read as a project, or an
  // unknown schema. `unread`: the members of the document that are no fields
  // (of an older or newer layout), as JSON pointers.
  // `document`: the document as it was read; `numbers`: those of its
  // numbers this version would write in another text (readDocument's).
  Project load(std::vector<std::string>* unread = nullptr, toolkit::Json* document = nullptr,
               toolkit::NumberTexts* numbers = nullptr) const;
  // The members of `read`, not null (or discarded, which marks a null no
  // field reads), that `written` (what was read of it, written again) lacks,
  // at any level, as JSON pointers below `at`.
  static void unreadMembers(const toolkit::Json& read, const toolkit::Json& written, const std::string& at,
                            std::vector<std::string>& out);
  // What a save writes back of the document `read`, in its shape (the form
  // of `Project::kept`), given `opened`, what this version wrote of it when
  // it was opened, and `now`, what it writes now: the members no field reads
  // (of an older or newer layout), and each stored style setting and layer
  // opacity the layer was not drawn with (of the wrong kind, or a style that
  // is no object), while what is written at its place is as it was opened,
  // that is until the user changes that setting. Layers are matched by id,
  // or through `readAt`: a written layer id -> the JSON pointer of the entry
  // it was read from. `numbers`: those of `read` written back with the text
  // they were read with (load's).
  static toolkit::Json keptAsRead(const toolkit::Json& read, const toolkit::Json& opened, const toolkit::Json& now,
                                  const std::map<std::string, std::string>& readAt = {},
                                  const toolkit::NumberTexts& numbers = {});

  // runs/<time stamp>_<tool> with its outputs/ folder, made with an exclusive
  // mkdir so two processes never share one. The tool id becomes a folder name:
  // ProjectError unless it is [A-Za-z0-9_.-]+ not starting with a dot.
  std::filesystem::path makeRunFolder(std::string_view tool, std::chrono::system_clock::time_point date) const;
  std::filesystem::path makeRunFolder(std::string_view tool, Timestamp::Seconds date) const;
  void writeRun(const RunRecord& record, const std::filesystem::path& in) const;
  // Held by a run from before its folder is made until its record is
  // written (a shared lock of the runs folder, which the kernel lets go of
  // however the process ends): while any process holds one, no run folder
  // without its record is taken for a stopped run's.
  class RunUnderWay {
   public:
    explicit RunUnderWay(const ProjectBundle& bundle);
    ~RunUnderWay();
    RunUnderWay(const RunUnderWay&) = delete;
    RunUnderWay& operator=(const RunUnderWay&) = delete;

   private:
    int fd_ = -1;
  };
  // The run folders without a record that a run stopped before it finished
  // (its process killed) left, named as runs name them, once no run of any
  // process is under way: the names of those that hold a file, which are
  // kept as they stand, are answered. A folder holding no file is removed
  // where `removeEmpty` (a bundle one session alone may hold), and passed
  // over elsewhere: a saved project may be shared with a host that takes no
  // lock (an earlier version, a network share's), whose run has written
  // nothing yet. Nothing is touched while a run is under way or where the
  // runs folder leads out of the bundle.
  std::vector<std::string> settleStoppedRuns(bool removeEmpty) const;
  // Test hook: while this environment variable is set, every `writeRun`
  // fails, as writing a read-only record fails.
  static constexpr const char* kRunRecordsRefusedVariable = "KESTROW_TEST_RUN_RECORDS_REFUSED";
  // Errors of reading and decoding passed on unchanged.
  RunRecord readRun(const std::filesystem::path& in) const;
  // The run folders holding a run.json, in code-point order (oldest first).
  std::vector<std::string> runNames() const;
  // Every entry of the runs folder in that order, for a caller that looks at
  // each run.json itself; `folder` where the listing says the entry is a
  // folder, not a link (false where it cannot tell).
  struct RunFolder {
    std::string name;
    bool folder = false;
  };
  std::vector<RunFolder> runFolderNames() const;

  std::string storedPath(std::string_view path) const;
  std::string absolutePath(std::string_view stored) const;
  // Whether a stored path is kept relative to the bundle and leads out of
  // it: its place is taken from wherever the bundle is now.
  static bool keptFromOutside(std::string_view stored);
  // The places a stored data path names, in the order they are tried: from
  // where the bundle is now and, for a place kept from outside it by a
  // bundle saved in another folder (`savedIn`, the project's), from there:
  // a project moved without its data finds the data where it was.
  std::vector<std::string> placesOf(std::string_view stored, const std::optional<std::string>& savedIn) const;
  // Whether `savedIn` names a folder other than this bundle's, links resolved.
  bool savedElsewhere(const std::optional<std::string>& savedIn) const;

  // Checked forms for readers of stored paths. A layout path must stay inside
  // the bundle, an output or log path inside its run folder; a data-source
  // path may lie anywhere but must name a plain file, and one that names a
  // file of the bundle must really lie there. ProjectError otherwise.
  std::string layoutPath(std::string_view stored) const;
  static std::string runFilePath(const std::filesystem::path& runFolder, std::string_view stored);
  std::string dataSourcePath(std::string_view stored) const;
  // The one check for every reader of a run's files: the stored path stays
  // inside the run folder with its links resolved, and the run folder itself
  // (runs/<run>, reached through whatever links runs/ and the run folder
  // are) inside the real folder of its bundle, so a run folder or runs/ that
  // is a link out holds nothing of the project. Nothing when refused.
  static std::optional<std::string> runFile(const std::filesystem::path& runFolder, std::string_view stored);
  // Whether runs/ is a link that leads out of the bundle: no run of this
  // project is listed from it or written through it.
  bool runsLeaveBundle() const;
  // Before anything is written into `folder` (data/, layouts/ or a folder
  // below them): with its links resolved it must stay inside the real folder
  // of the bundle, so that a received project whose folder is a link out
  // cannot choose where the user's files are written. ProjectError otherwise.
  void requireInside(const std::filesystem::path& folder) const;

  friend bool operator==(const ProjectBundle&, const ProjectBundle&) = default;

 private:
  std::filesystem::path url_;
};

// A member of the project document that belongs to no layer, named alike
// wherever the user is told of it (a setting not read, a refusal): one this
// version reads by what it is to the user, with its name in the file ("the
// display coordinate system (“displayCRS”)", "entry 2 of the list of layouts
// (“layouts”)", "entry 9 of the list of layers (“layers”)", counted from 1,
// in the language it is shown in); any other by its place in the file,
// dotted as a layer's members are ("zukunft").
toolkit::LocalizedText projectMemberText(const toolkit::CodingPath& path);

// A member within a layer's entry (`member`: its path from the entry),
// dotted ("style.classes"), or, inside a list, by its entry counted from 1
// ("entry 2 of the layer’s list of files (“source.files”)"), as a pointer
// counts from 0 and a reader from 1.
toolkit::LocalizedText layerMemberText(const toolkit::CodingPath& member);

}  // namespace kestrow::project
