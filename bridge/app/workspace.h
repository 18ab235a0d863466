#pragma once
// The project that is open in the application: its bundle folder, whether it
// is an untitled scratch bundle, the runs of this and of the projects retired
// in this session, and which runs the map shows. Used only under the session
// lock.

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/map_document.h"
#include "project/project.h"
#include "project/project_bundle.h"
#include "project/run_record.h"
#include "toolkit/defaults.h"
#include "toolkit/json_value.h"
#include "toolkit/localized_text.h"
#include "toolkit/manifest.h"
#include "workerclient/platform.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace kestrow::app {

class Workspace {
 public:
  static constexpr std::string_view runsChanged = "Kestrow.Workspace.runsChanged";

  struct RunEntry {
    std::filesystem::path folder;
    project::RunRecord record;
    // For runs of a retired project: the name it was shown under.
    std::optional<std::string> earlierProject;

    // Whether this is the run made in `folder`: a run shown before the
    // project was saved under another name is the same run at its new
    // place, found there by its folder's name, tool and start.
    bool isRun(const std::filesystem::path& otherFolder, const project::RunRecord& otherRecord) const {
      return folder.filename() == otherFolder.filename() && record.tool == otherRecord.tool &&
             record.started == otherRecord.started;
    }
  };
  struct ProjectRuns {
    std::string label;
    bool isCurrent = false;
    std::vector<RunEntry> runs;  // newest first
  };
  struct MissingLayer {
    std::size_t index = 0;
    project::ProjectLayer layer;
    // Whether its file was there at the open (and could not be read): a file
    // found only afterwards is back, and loads at the next open.
    bool thereAtOpen = false;
  };

  // Cleans the untitled root and starts an untitled bundle in it.
  explicit Workspace(data::MapDocument& document);
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  const project::ProjectBundle& bundle() const { return bundle_; }
  bool isUntitled() const { return isUntitled_; }
  data::MapDocument& document() const { return document_; }
  const std::vector<std::filesystem::path>& temporaries() const { return temporaries_; }
  const std::vector<ProjectRuns>& earlier() const { return earlier_; }
  // Changes whenever the earlier projects' runs do.
  std::uint64_t earlierVersion() const { return earlierVersion_; }
  const std::set<std::string>& shownRuns() const { return shownRuns_; }
  // Changes whenever the shown runs do, so that a holder can tell without
  // comparing the set.
  std::uint64_t shownVersion() const { return shownVersion_; }
  // The standardized paths whose shown state changed after `version`, each
  // once; nothing when those changes are no longer known one by one, and the
  // holder then looks at the whole set.
  std::optional<std::vector<std::string>> shownChangesSince(std::uint64_t version) const;

  bool isExample = false;
  std::optional<std::string> exampleTitle;
  std::optional<std::string> exampleID;
  std::vector<std::string> recentDisplayCRS;
  std::vector<MissingLayer> missingLayers;
  // The folder the open project was last saved in, as its document keeps
  // it: a place kept from outside the project is also looked for from there.
  std::optional<std::string> savedIn;
  // Where a stored data path of the open project names a file: from the
  // project's folder, or, where nothing is there and the file is at the
  // place it had when the project was saved elsewhere, that place.
  std::string dataPlace(const std::string& stored) const;
  // Where a save keeps that place: where `dataPlace` finds the file or, found
  // at neither place (its disk not mounted now), the place it had when the
  // project was saved, which last held it; the new folder never did.
  std::string keptPlace(const std::string& stored) const;
  // Where the file of a stored data path is at neither place `dataPlace`
  // tries, the sentence naming the place it had when the project was saved:
  // every saying of the file missing names that place after the one from
  // the project's folder, where the file never was.
  std::optional<toolkit::LocalizedText> notWhereSaved(const std::string& stored) const;
  // The members of the opened project.json this version does not read (JSON
  // pointers), which a save writes back as they were read.
  std::vector<std::string> unreadMembers;
  // Takes what a save writes of the open project now as what was written of
  // it on opening: a stored setting the project was not drawn with is written
  // back as it stood until what is written at its place changes.
  void markOpened();
  // Takes a stored setting the open refused as a value (a display system
  // no map can be drawn in), and said so, for one the save writes afresh:
  // written back as it stood, every open would refuse it again.
  void refusedOnOpening(const std::string& member);
  // The open project's document as it was read (null for a new project).
  const toolkit::Json& readDocument() const { return readDocument_; }
  // Whether the layout shown differs from the one read on opening: until it
  // does, the stored list of layouts is written back as it was read.
  bool layoutChanged = false;
  // The open project's layers by id -> the JSON pointer of the entry each
  // was read from.
  std::map<std::string, std::string> readLayerAt;
  // The done runs of the open project, by folder, whose inputs no longer
  // held the bytes the runs hashed when it was opened: the history marks them.
  std::set<std::string> runsOnChangedData;
  // Tool id -> the form values of a tool changed after its last run and not
  // run since: read from the project when it opens, kept up to date by the
  // App before each save, written into the project.
  std::map<std::string, toolkit::ParamValues> unrunEdits;
  // The bundle's entries that are links leading out of it, as the last open
  // found them or the last save left them out of the copy.
  std::vector<std::string> linksLeft;
  // The entries that are neither files, folders nor links (a named pipe, a
  // device) that the last save left out of the copy.
  std::vector<std::string> othersLeft;
  // What the last Save As could not copy because it was no longer there:
  // the project's own files its layers and runs name, relative to its
  // folder, either with the whole folder (renamed or removed while open) or
  // removed from it (a run folder deleted while open).
  std::vector<std::string> notCopied;
  // The run folders without a record that the open found holding what a run
  // stopped before it finished wrote (ProjectBundle::settleStoppedRuns).
  std::vector<std::string> stoppedRuns;
  // Whether `notCopied` went with the whole folder.
  bool folderWasGone = false;

  // A listing of runs, newest first, that every holder shares: it stays
  // whole while held, whatever is listed after it.
  class RunList {
   public:
    RunList() : RunList(std::make_shared<const std::vector<RunEntry>>()) {}
    explicit RunList(std::shared_ptr<const std::vector<RunEntry>> entries)
        : entries_(std::move(entries)), places_(std::make_shared<Places>()) {}
    const std::vector<RunEntry>& entries() const { return *entries_; }
    std::vector<RunEntry>::const_iterator begin() const { return entries_->begin(); }
    std::vector<RunEntry>::const_iterator end() const { return entries_->end(); }
    std::size_t size() const { return entries_->size(); }
    bool empty() const { return entries_->empty(); }
    const RunEntry& operator[](std::size_t i) const { return (*entries_)[i]; }
    const RunEntry& at(std::size_t i) const { return entries_->at(i); }
    const RunEntry& front() const { return entries_->front(); }
    // A run's place among the runs the history lists under its tool's name
    // (a toolset's steps together, as they stand there), newest first (1
    // the newest): with its start, the way a text names a run, as runs of
    // one minute look alike there.
    std::size_t placeOf(const RunEntry& entry) const;

   private:
    // Every row's place, worked out at the first question of any copy of
    // this listing: a reply asks it of each row it names, and the tool a
    // row is listed under is found by walking the manifests.
    struct Places {
      std::once_flag made;
      std::vector<std::size_t> at;
      std::map<std::string, std::size_t, std::less<>> listedUnder;
      // The rows of each run folder's name and start, in listing order.
      std::map<std::pair<std::string, std::string>, std::vector<std::size_t>> rowsOf;
    };
    const Places& places() const;

    std::shared_ptr<const std::vector<RunEntry>> entries_;
    std::shared_ptr<Places> places_;
  };

  // Unreadable run folders are left out. The run files are looked at once
  // after each expireRuns (every host request starts with one) and after
  // every change the workspace makes; a record is read again only when its
  // file changed since it was last read. Each input kept from outside the
  // project names the place `dataPlace` finds its file at, from the
  // project's folder: every reader of a run looks for what it read where the
  // layers are looked for.
  RunList runs() const;
  // The run folders of the last look whose run.json could not be read (damaged,
  // cut short, a key named twice): left out of the history, never touched.
  std::vector<std::string> unreadableRuns() const;
  RunList sessionRuns() const;
  // The path of an output of the tool's newest successful run among `runs`,
  // as a JSON string, for filling a parameter from an earlier run.
  std::optional<toolkit::JSONValue> lastOutput(std::string_view tool, std::string_view output) const;
  void expireRuns();
  void setShown(const RunEntry& entry, bool shown);
  // The bundle's write error passes unchanged; a successful run starts shown.
  void writeRun(const project::RunRecord& record, const std::filesystem::path& folder);
  // ProjectError, and the open project as it was, when the new bundle's lock
  // cannot be had.
  void startUntitled();
  // An untitled project's document written into its bundle when what a save
  // would write of it changed since it was last written: a session killed
  // at any moment leaves its bundle with the layers its user last saw. The
  // bundle's write error passes unchanged. A titled project is written only
  // when its user saves it.
  void keepUntitled();
  // Why the untitled bundle of the start could not be had (its lock refused):
  // the session then works in a bundle that is never made.
  std::optional<toolkit::LocalizedText> untitledRefused;
  // The untitled bundles of the session with their locks, at its end.
  void removeTemporaries();
  // The bundle's load error passes unchanged, the workspace untouched.
  std::pair<project::Project, std::vector<project::ProjectLayer>> open(const std::filesystem::path& url,
                                                                        bool untitled);
  // Into the bundle's own folder, an absent or empty folder, or an existing
  // bundle, which it replaces only once the copy is complete. ProjectError
  // for anything else, which stays untouched.
  void save(const std::filesystem::path& to);
  // Whether `save(to)` would replace another saved project standing there:
  // the user's word is needed first, as the project's runs go with it.
  bool replacesAnother(const std::filesystem::path& to) const;
  // The open project written into its own folder. ProjectError, and
  // project.json untouched, when its folder is no longer there (renamed or
  // removed while open) or its project.json is no longer what this
  // workspace opened or last saved there: another window or program saved it
  // since, and its save is kept. The runs made here since then are in the
  // runs folder already (each run writes its folder as it ends): the refusal
  // names them.
  void saveInPlace();
  // Before a run or a data tool writes into the bundle: ProjectError when its
  // folder is no longer there. Writing would make a folder of the old name
  // anew, without the project, and the history would read that one instead
  // of the runs it holds.
  void requireFolder() const;
  project::Project projectModel() const;
  // The model as it reads once saved at `destination`, from the bundle
  // `written` that holds its files now (the copy made for a Save As).
  project::Project projectModel(const std::filesystem::path& destination, const project::ProjectBundle& written) const;
  std::string projectLabel() const;

  // The folder "Kestrow" in the private per-user folder; empty when that
  // folder cannot be made, and then `unmade` (when given) names the folder
  // that could not be.
  static std::filesystem::path untitledRoot(std::filesystem::path* unmade = nullptr);
  // Deletes the "Untitled-" entries of `root` whose lock file no process
  // holds and that hold no run, no layer and no file but a fresh bundle's
  // project file, and lock files older than
  // `cutoff` left without their bundle.
  static void removeOldUntitled(const std::filesystem::path& root, std::filesystem::file_time_type cutoff);
  // An untitled bundle of `root` whose session ended without closing it,
  // with what the user made in it.
  struct LeftUntitled {
    std::filesystem::path folder;
    std::size_t runs = 0;
    std::size_t layers = 0;
    // Files in it besides its project file, a run's own among them.
    std::size_t files = 0;
    bool holdsWork() const { return runs > 0 || layers > 0 || files > 0; }
  };
  // Those that hold work, by name; no session holds their locks.
  static std::vector<LeftUntitled> leftUntitled(const std::filesystem::path& root);

  // Test seam: the folder copy of `save`.
  static std::function<void(const std::filesystem::path&, const std::filesystem::path&)> copyForTesting;
  // Test seam: the errno an untitled bundle's lock is refused with, as in a
  // process with no descriptor left (which a sanitizer's runtime, needing
  // descriptors of its own, cannot be tested in); 0 takes the lock.
  static int untitledLockRefusedForTesting;

 private:
  void retire();
  std::string placeOf(const std::string& stored, bool nowhereIsWhereSaved) const;
  // The run records of `copy`, the open project's copy on its way to
  // `destination`, with their inputs' paths as they read from there.
  void placeRuns(const project::ProjectBundle& copy, const std::filesystem::path& destination) const;
  // Each run's input kept from outside the project, at its `keptPlace`,
  // written back as a place from the project's folder now.
  void placeRunsFromHere() const;
  // Each run record of `in` whose input paths `stored` gives otherwise,
  // written back with them; records that cannot be read are passed over, and
  // one that cannot be written fails the save with a ProjectError naming its
  // run and why.
  void rewriteRunInputs(const project::ProjectBundle& in,
                        const std::function<std::string(const std::string&)>& stored) const;
  // Where a save goes: the open folder and the destination, links resolved,
  // whether the open folder is gone, and whether the destination is that
  // very folder under a new name (renamed or moved while open).
  struct Place {
    std::filesystem::path source;
    std::filesystem::path destination;
    bool sourceGone = false;
    bool ownFolder = false;
  };
  Place place(const std::filesystem::path& to) const;
  // ProjectError when project.json at `at` is no longer what this workspace
  // read or wrote last: another window or program saved it since.
  void requireUnchanged(const project::ProjectBundle& at) const;
  // The project's own files that its runs and layers name, relative to
  // `source`; a run's outputs go with its run folder.
  std::set<std::string> ownFiles(const std::filesystem::path& source) const;
  std::filesystem::path newUntitledBundle();
  // A project's document as compared for `keepUntitled`, without its time.
  static std::string modelText(project::Project model);
  // That text of what `saveInPlace` wrote last into the open bundle.
  std::optional<std::string> writtenModel_;
  // The generation of what a save writes of the open project: every change
  // of a layer, of the map's list or of its system takes a new state number
  // (data::StateSerial), and the workspace's own members a save writes stand
  // beside it. While it is the one of the last write, nothing a save would
  // write changed, and `keepUntitled` neither builds nor reads the document.
  struct Generation {
    std::uint64_t state = 0;
    std::map<std::string, toolkit::ParamValues> unrunEdits;
    std::vector<std::string> recentDisplayCRS;
    std::size_t missingLayers = 0;
    bool layoutChanged = false;
    bool layoutFile = false;
    bool operator==(const Generation&) const = default;
  };
  Generation generation() const;
  // The generation of what `saveInPlace` wrote last into the open bundle, or
  // that `keepUntitled` found it still to be; none once the bundle or what
  // was read of it is another.
  std::optional<Generation> writtenGeneration_;
  void forgetWritten();

  project::ProjectBundle bundle_;
  bool isUntitled_ = true;
  // The SHA-256 of project.json as this workspace read or wrote it last;
  // nothing where it has no such file.
  std::optional<std::string> document_hash_;
  // The open project's document as it was read, and what this version wrote
  // of it once its layers were on the map.
  toolkit::Json readDocument_;
  toolkit::NumberTexts readNumbers_;
  std::optional<toolkit::Json> openedDocument_;
  // The device and inode of the bundle folder then: how Save As knows the
  // folder under a new name.
  std::optional<std::array<std::int64_t, 2>> folder_identity_;
  // The run folders this workspace wrote a record into since it last read or
  // wrote project.json: what a refused save has already put on disk.
  std::vector<std::filesystem::path> runsSinceDocument_;
  // The run folder names the bundle held then: the runs the project had,
  // which a Save As names when they are gone.
  std::vector<std::string> runsAtDocument_;
  void rememberDocument();
  data::MapDocument& document_;
  std::vector<std::filesystem::path> temporaries_;
  std::vector<ProjectRuns> earlier_;
  // Changes whenever `earlier_` does.
  std::uint64_t earlierVersion_ = 0;
  // The listing `sessionRuns` made last, with the listing of the open
  // project and the earlier version it was made from: every reply lists the
  // session's runs, and a copy of thousands of entries each time made every
  // holder see a new listing and rebuild what it had made from the last one.
  struct SessionListing {
    RunList current;
    std::uint64_t earlier = 0;
    RunList listed;
  };
  mutable std::optional<SessionListing> sessionListing_;
  std::set<std::string> shownRuns_;
  std::uint64_t shownVersion_ = 0;
  // The path each of the last few versions of `shownRuns_` changed, the
  // oldest first: a tick of one box costs its holders that box alone.
  struct ShownChange {
    std::uint64_t version;
    std::string path;
  };
  std::deque<ShownChange> shownChanges_;
  void show(std::string path);
  void shownChanged(const std::string& path);

  // The records read from run.json files, by folder, with what the file was
  // when read: every reply lists the runs, and a long history would
  // otherwise be parsed again each time.
  struct ReadRecord {
    std::array<std::int64_t, 6> file{};
    project::RunRecord record;
  };
  mutable std::mutex recordsLock_;
  mutable std::map<std::string, ReadRecord> records_;
  // The files the last look found and the listing made from them, which
  // serves without another look while current (until it expires).
  struct Scanned {
    std::string name;
    std::array<std::int64_t, 6> file{};
    bool operator==(const Scanned&) const = default;
  };
  mutable std::vector<Scanned> scan_;
  // The records as read, and as served (`placed`).
  mutable std::optional<RunList> read_;
  mutable std::optional<RunList> listing_;
  // The records as read by the last look, served with their inputs at the
  // places `dataPlace` found (stored path -> the path served), while the
  // project is not where it was saved: a reply that finds the same places
  // serves the same listing, so its holders keep what they made of it.
  struct PlacedListing {
    RunList read;
    std::map<std::string, std::string> places;
    RunList served;
  };
  mutable std::optional<PlacedListing> placedListing_;
  RunList readRuns() const;
  RunList placed(const RunList& read) const;
  mutable std::vector<std::string> unreadableRuns_;
  mutable std::filesystem::path scannedFolder_;
  mutable bool current_ = false;
  // While the kernel watches the runs folder of the last look and every run
  // folder's record, a reply without change events needs no look at all; the
  // folder's identity tells a renamed parent, which moves no event.
  mutable workerclient::platform::FolderWatch watch_;
  mutable std::array<std::int64_t, 2> watchedFolder_{};
};

}  // namespace kestrow::app
