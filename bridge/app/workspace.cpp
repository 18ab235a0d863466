#include "app/workspace.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <system_error>

#include "app/runner.h"
#include "data/class_breaks.h"
#include "data/content_serial.h"
#include "data/csv_import.h"
#include "data/layer_style.h"
#include "data/uuid.h"
#include "project/document.h"
#include "project/project_error.h"
#include "project/project_paths.h"
#include "project/sha256.h"
#include "run/last_run_output.h"
#include "run/locations.h"
#include "toolkit/echoed.h"
#include "toolkit/file_failure.h"
#include "toolkit/library_lifetime.h"
#include "toolkit/notification_center.h"
#include "toolkit/paths.h"
#include "workerclient/platform.h"

namespace kestrow::app {

namespace fs = std::filesystem;
using project::Project;
using project::ProjectBundle;
using project::ProjectError;
using project::ProjectPaths;
using project::RunRecord;
using toolkit::JSONValue;
using toolkit::LocalizedText;

std::function<void(const fs::path&, const fs::path&)> Workspace::copyForTesting;
int Workspace::untitledLockRefusedForTesting = 0;

namespace {

constexpr std::string_view kUntitledPrefix = "Untitled-";
constexpr std::string_view kLockSuffix = ".lock";

std::string standardPath(const fs::path& p) { return toolkit::standardizedText(p); }
std::string resolvedPath(const fs::path& p) { return toolkit::standardizedFile(toolkit::resolvedFile(p)).string(); }

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::string bundleName(const fs::path& folder) {
  fs::path f = toolkit::standardizedFile(folder);
  if (!f.has_filename()) f = f.parent_path();
  return f.stem().string();
}

void post(const Workspace* workspace) { toolkit::NotificationCenter::shared().post({std::string(Workspace::runsChanged), workspace, {}}); }

// The lock files this process holds, by bundle path. Their descriptors stay
// open until the process ends or the bundle is removed, the library unloaded
// or not: the lock is what tells other processes' clean-up that the bundle is
// live, however old its folder's date looks.
struct HeldLocks {
  std::mutex lock;
  std::map<std::string, int> byPath;
};

HeldLocks& heldLocks() {
  static auto* held = toolkit::LibraryLifetime::held(new HeldLocks);
  return *held;
}

int tryLock(const fs::path& lockFile, bool create);

enum class Holding { before, now, refused };

bool markedLive(const fs::path& lockFile);

// A session's mark on its lock file beside the flock: a lock of the open
// file description, which a look at the bundle reads without taking it
// (F_OFD_GETLK). A look that took the flock, however briefly, made an open
// of the bundle in that instant refused as another session's.
bool markLive(int fd) {
  struct flock mark {};
  mark.l_type = F_WRLCK;
  mark.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &mark) == 0;
}

Holding holdUntitledLock(const fs::path& bundle) {
  HeldLocks& held = heldLocks();
  const std::string path = bundle.string() + std::string(kLockSuffix);
  {
    std::lock_guard<std::mutex> guard(held.lock);
    if (held.byPath.count(path)) return Holding::before;
    if (const int refused = Workspace::untitledLockRefusedForTesting) {
      errno = refused;
      return Holding::refused;
    }
  }
  // A flock held without the mark is no session's: another start's clean-up
  // deciding on a bundle that looks empty, or an older version's look. It is
  // let go of within moments, and waited for that long, with the table of
  // this process's locks free meanwhile: every other bundle's open and end
  // goes through it.
  int fd = tryLock(path, true);
  for (int wait = 0; fd < 0 && errno == EWOULDBLOCK && wait < 100 && !markedLive(path); ++wait) {
    ::usleep(10'000);
    fd = tryLock(path, true);
  }
  const int error = errno;
  std::lock_guard<std::mutex> guard(held.lock);
  // Another session of this process took it meanwhile, and holds it still.
  if (held.byPath.count(path)) {
    if (fd >= 0) ::close(fd);
    return Holding::before;
  }
  if (fd < 0) {
    errno = error;
    return Holding::refused;
  }
  if (!markLive(fd)) {
    const int refused = errno;
    ::close(fd);
    errno = refused;
    return Holding::refused;
  }
  held.byPath.emplace(path, fd);
  return Holding::now;
}

// A lock taken for a bundle that then could not be opened, given up: its
// file stays, as the bundle does.
void letGoOfUntitledLock(const fs::path& bundle) {
  HeldLocks& held = heldLocks();
  std::lock_guard<std::mutex> guard(held.lock);
  const auto it = held.byPath.find(bundle.string() + std::string(kLockSuffix));
  if (it == held.byPath.end()) return;
  ::close(it->second);
  held.byPath.erase(it);
}

// A lock file without its bundle would tell recovery of a bundle that is
// not there, so it goes once the folder has; it is unlinked while still held
// so that no other process takes it in between.
void releaseUntitledLock(const fs::path& bundle) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(bundle, ec)) || (ec && ec != std::errc::no_such_file_or_directory)) return;
  HeldLocks& held = heldLocks();
  const std::string path = bundle.string() + std::string(kLockSuffix);
  std::lock_guard<std::mutex> guard(held.lock);
  const auto it = held.byPath.find(path);
  if (it == held.byPath.end()) return;
  ::unlink(path.c_str());
  ::close(it->second);
  held.byPath.erase(it);
}

// Answers the descriptor holding the lock, or -1 when another process holds it
// or the file cannot be opened.
int tryLock(const fs::path& lockFile, bool create) {
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
  const int fd = ::open(lockFile.c_str(), flags, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Whether a session's mark is on the lock file, read without taking
// anything: closing this descriptor lets go of no lock of the session's,
// as the mark belongs to the session's own open of the file. A file that
// cannot be opened or asked for another reason than being absent counts as
// marked: what cannot be told apart from a live session is left alone.
bool markedLive(const fs::path& lockFile) {
  const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno != ENOENT;
  struct flock probe {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  const bool marked = ::fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type != F_UNLCK;
  ::close(fd);
  return marked;
}

// Whether a session, of this process or another, has the bundle open. The
// kernel lets go of a lock when its process ends however it ends, so a lock
// nobody holds is one its owner left when killed.
bool heldByASession(const fs::path& bundle) { return markedLive(bundle.string() + std::string(kLockSuffix)); }

// The runs recorded in an untitled bundle, and whether its project lists
// layers. A project file that cannot be read counts as listing some: what
// cannot be read is kept, never removed.
Workspace::LeftUntitled workOf(const fs::path& bundle) {
  Workspace::LeftUntitled work;
  work.folder = bundle;
  std::error_code ec;
  for (fs::directory_iterator it(bundle / "runs", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ignored;
    if (fs::is_regular_file(it->path() / "run.json", ignored)) ++work.runs;
  }
  const ProjectBundle project(bundle);
  std::error_code ignored;
  // A session writes into its bundle before any save: a data tool's output,
  // a layout, a run stopped before its record. Any file but the project file
  // a fresh bundle starts with is the user's.
  // A write of the project file cut short by the kill leaves its temporary
  // beside it, which holds nothing the file does not (the file is replaced
  // only once the temporary is whole): no work of its own.
  const std::string cutShort = "." + project.projectFile().filename().string() + ".";
  for (fs::recursive_directory_iterator it(bundle, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) continue;
    if (it->path() == project.projectFile()) continue;
    const std::string name = it->path().filename().string();
    if (it->path().parent_path() == project.url() && name.starts_with(cutShort) &&
        name.size() == cutShort.size() + 6)
      continue;
    ++work.files;
  }
  if (fs::exists(fs::symlink_status(project.projectFile(), ignored))) {
    try {
      work.layers = project.load().layers.size();
    } catch (const std::exception&) {
      work.layers = 1;
    }
  }
  return work;
}

// The entry's own date, a link's and not its target's; one that cannot be
// read counts as infinitely old.
bool olderThan(const fs::path& entry, fs::file_time_type cutoff) {
  struct stat st {};
  if (::lstat(entry.c_str(), &st) != 0) return true;
  const auto since = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  return fs::file_time_type::clock::from_sys(std::chrono::system_clock::time_point(
             std::chrono::duration_cast<std::chrono::system_clock::duration>(since))) < cutoff;
}

LocalizedText refusal(const fs::path& destination) {
  return LocalizedText::key("morvex.workspace.the_destination_is_not_an.3f7a1c", {{"path", destination.string()}});
}

ProjectError copyFailure(const fs::path& destination, const std::exception& e) {
  return ProjectError(LocalizedText::key("morvex.workspace.the_project_could_not_be_copied.8c21d4",
                                    {{"path", destination.string()},
                                     {"reason", toolkit::FileFailure::text(toolkit::FileUse::write, destination.string(), e)}}));
}

// Absent, an empty folder or a bundle the project store loads; never a
// folder that holds the source, whatever it is: replacing it would delete the
// project being saved. True for a bundle, which the save replaces.
bool checkDestination(const fs::path& source, const fs::path& destination) {
  if (startsWith(source.string(), destination.string() + "/")) {
    throw ProjectError(LocalizedText::key("morvex.workspace.holds_the_open_project.4a8d17",
                                          {{"path", destination.string()}, {"name", source.filename().string()}}));
  }
  std::error_code ec;
  const auto status = fs::symlink_status(destination, ec);
  if (ec || !fs::exists(status)) {
    if (ec && ec != std::errc::no_such_file_or_directory) throw ProjectError(refusal(destination));
    return false;
  }
  if (!fs::is_directory(status)) throw ProjectError(refusal(destination));
  if (fs::is_empty(destination, ec) && !ec) return false;
  try {
    ProjectBundle(destination).load();
  } catch (const std::exception&) {
    throw ProjectError(refusal(destination));
  }
  return true;
}

// A folder beside `destination` for the copy, made with mkdtemp so it never
// meets another folder. Its name is short and fixed: one made from the
// destination's would be longer than the longest name the destination may
// have.
fs::path siblingTemporary(const fs::path& destination) {
  std::string pattern = (destination.parent_path() / ".kestrow.saving-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    throw fs::filesystem_error("cannot make a temporary folder", destination.parent_path(),
                               std::error_code(errno, std::generic_category()));
  }
  return pattern;
}

}  // namespace

fs::path Workspace::untitledRoot(fs::path* unmade) {
  std::string base;
  const auto refused = [&](const fs::path& folder) {
    if (unmade) *unmade = folder;
    return fs::path();
  };
  if (workerclient::platform::privateFolder(base) != 0) return refused(base);
  const fs::path root = fs::path(base) / "Kestrow";
  if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) return refused(root);
  struct stat st {};
  if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return refused(root);
  return root;
}

void Workspace::removeOldUntitled(const fs::path& root, fs::file_time_type cutoff) {
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (startsWith(name, kUntitledPrefix)) names.push_back(std::move(name));
  }
  for (const auto& name : names) {
    const fs::path entry = root / name;
    std::error_code ignored;
    if (name.size() > kLockSuffix.size() && name.ends_with(kLockSuffix)) {
      const fs::path bundle = root / name.substr(0, name.size() - kLockSuffix.size());
      if (fs::exists(fs::symlink_status(bundle, ignored))) continue;
      if (!olderThan(entry, cutoff)) continue;
      const int fd = tryLock(entry, false);
      if (fd < 0) continue;
      ::unlink(entry.c_str());
      ::close(fd);
      continue;
    }
    // A bundle whose session is gone is removed at any age when it holds
    // nothing the user made; one with runs or layers is kept, to be offered
    // back at start, at any age. A live session's bundle and one that holds
    // work are passed over without taking their lock, so that an open of
    // either in another window meets no lock of this clean-up; only a bundle
    // that looks empty is locked, and looked at again under the lock, as
    // work may have come meanwhile.
    const fs::path lockFile = root / (name + std::string(kLockSuffix));
    const bool folder = fs::is_directory(fs::symlink_status(entry, ignored));
    if (markedLive(lockFile) || (folder && workOf(entry).holdsWork())) continue;
    const int fd = tryLock(lockFile, true);
    if (fd < 0) continue;
    if (folder && workOf(entry).holdsWork()) {
      ::close(fd);
      continue;
    }
    fs::remove_all(entry, ignored);
    if (!fs::exists(fs::symlink_status(entry, ignored))) ::unlink(lockFile.c_str());
    ::close(fd);
  }
}

std::vector<Workspace::LeftUntitled> Workspace::leftUntitled(const fs::path& root) {
  std::vector<LeftUntitled> left;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!startsWith(name, kUntitledPrefix) || name.ends_with(kLockSuffix)) continue;
    std::error_code ignored;
    if (!fs::is_directory(it->symlink_status(ignored)) || heldByASession(it->path())) continue;
    LeftUntitled work = workOf(toolkit::standardizedFile(it->path()));
    if (work.holdsWork()) left.push_back(std::move(work));
  }
  std::sort(left.begin(), left.end(),
            [](const LeftUntitled& a, const LeftUntitled& b) { return a.folder.filename() < b.folder.filename(); });
  return left;
}

namespace {

std::string untitledName() {
  return std::string(kUntitledPrefix) + data::UUID::random().text().substr(0, 8) + ".kestrow";
}

// A place that can never be made, so that writes fail instead of landing in
// a shared folder.
fs::path nowhere() { return fs::path("/dev/null") / untitledName(); }

}  // namespace

fs::path Workspace::newUntitledBundle() {
  const fs::path root = untitledRoot();
  if (root.empty()) return nowhere();
  // Unlocked, the bundle would look like one a killed session left, and
  // another window's start would delete it while it is still empty. A name
  // met by chance is mended by another; a lock that cannot be had at all
  // (no descriptor left) fails the new bundle.
  int error = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const fs::path folder = toolkit::standardizedFile(root / untitledName());
    if (holdUntitledLock(folder) == Holding::refused) {
      error = errno;
      continue;
    }
    try {
      ProjectBundle::create(folder, Project("Untitled", std::chrono::system_clock::now()));
    } catch (const std::exception&) {
    }
    return folder;
  }
  throw ProjectError(LocalizedText::key("morvex.workspace.an_untitled_project_cannot_be_locked.2b7e90",
                                        {{"folder", root.string()}, {"reason", toolkit::FileFailure::reason(error)}}));
}

void Workspace::keepUntitled() {
  if (!isUntitled_) return;
  Generation now = generation();
  if (writtenGeneration_ && *writtenGeneration_ == now) return;
  // Moved, though perhaps only by what no save writes (a selection): the
  // document is built as a save builds it, from its file, and written only
  // when it reads otherwise.
  if (writtenModel_ && *writtenModel_ == modelText(projectModel())) {
    writtenGeneration_ = std::move(now);
    return;
  }
  saveInPlace();
}

Workspace::Generation Workspace::generation() const {
  Generation now;
  now.state = data::StateSerial::latest();
  now.unrunEdits = unrunEdits;
  now.recentDisplayCRS = recentDisplayCRS;
  now.missingLayers = missingLayers.size();
  now.layoutChanged = layoutChanged;
  std::error_code ec;
  now.layoutFile = fs::exists(bundle_.layoutsFolder() / "layout1.json", ec);
  return now;
}

void Workspace::forgetWritten() {
  writtenModel_.reset();
  writtenGeneration_.reset();
}

std::string Workspace::modelText(Project model) {
  // The time of writing is no change of the project.
  model.modified.clear();
  return project::documentText(model.toJSON());
}

void Workspace::removeTemporaries() {
  for (const fs::path& temporary : temporaries_) {
    // remove_all takes a link away, never what it points to.
    std::error_code ec;
    fs::remove_all(temporary, ec);
    releaseUntitledLock(temporary);
  }
}

Workspace::Workspace(data::MapDocument& document) : bundle_(fs::path("/")), document_(document) {
  const fs::path root = untitledRoot();
  if (!root.empty()) {
    removeOldUntitled(root, fs::file_time_type::clock::now() - std::chrono::seconds(86400));
    data::CSVImport::removeOldCopies(root.parent_path());
  }
  fs::path folder;
  try {
    folder = newUntitledBundle();
  } catch (const ProjectError& e) {
    untitledRefused = e.message();
    folder = nowhere();
  }
  bundle_ = ProjectBundle(folder);
  rememberDocument();
  isUntitled_ = true;
  temporaries_.push_back(folder);
}

const Workspace::RunList::Places& Workspace::RunList::places() const {
  std::call_once(places_->made, [this] {
    Places& places = *places_;
    const std::vector<RunEntry>& entries = *entries_;
    places.at.reserve(entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k) {
      const RunEntry& e = entries[k];
      places.at.push_back(++places.listedUnder[RunLabels::listedUnder(e.record.tool.id)]);
      places.rowsOf[{e.folder.filename().native(), e.record.started}].push_back(k);
    }
  });
  return *places_;
}

std::size_t Workspace::RunList::placeOf(const RunEntry& entry) const {
  const Places& places = this->places();
  if (const auto rows = places.rowsOf.find({entry.folder.filename().native(), entry.record.started});
      rows != places.rowsOf.end()) {
    for (const std::size_t k : rows->second) {
      if ((*entries_)[k].isRun(entry.folder, entry.record)) return places.at[k];
    }
  }
  // A run this listing does not hold would stand below every row of its tool.
  const auto under = places.listedUnder.find(RunLabels::listedUnder(entry.record.tool.id));
  return under == places.listedUnder.end() ? 0 : under->second;
}

Workspace::RunList Workspace::runs() const {
  const std::lock_guard<std::mutex> guard(recordsLock_);
  if (current_) return *listing_;
  listing_ = placed(readRuns());
  current_ = true;
  return *listing_;
}

Workspace::RunList Workspace::placed(const RunList& read) const {
  if (!bundle_.savedElsewhere(savedIn)) {
    placedListing_.reset();
    return read;
  }
  // Looked at again at every reply: the data's disk may come back, or the
  // data be put beside the project, while the project is open.
  std::map<std::string, std::string> places;
  for (const RunEntry& entry : read) {
    for (const project::InputRecord& input : entry.record.inputs) {
      if (places.contains(input.path)) continue;
      const std::string place = dataPlace(input.path);
      places.emplace(input.path, place == bundle_.absolutePath(input.path) ? input.path : bundle_.storedPath(place));
    }
  }
  if (placedListing_ && &placedListing_->read.entries() == &read.entries() && placedListing_->places == places)
    return placedListing_->served;
  auto entries = std::make_shared<std::vector<RunEntry>>(read.entries());
  for (RunEntry& entry : *entries)
    for (project::InputRecord& input : entry.record.inputs) input.path = places.at(input.path);
  RunList served(std::move(entries));
  placedListing_ = PlacedListing{read, std::move(places), served};
  return served;
}

Workspace::RunList Workspace::readRuns() const {
  const fs::path runsFolder = bundle_.runsFolder();
  // The bundle folder renamed, moved or removed while open takes its runs
  // with it, not out of the user's hands: the history keeps what it listed,
  // and Save As names each of them it cannot copy.
  if (read_ && scannedFolder_ == runsFolder) {
    std::error_code gone;
    if (!fs::is_directory(bundle_.url(), gone)) return *read_;
  }
  const auto identity = [](const struct stat& st) {
    return std::array<std::int64_t, 2>{static_cast<std::int64_t>(st.st_dev), static_cast<std::int64_t>(st.st_ino)};
  };
  if (read_ && scannedFolder_ == runsFolder && watch_.watching()) {
    struct stat st {};
    if (::stat(runsFolder.c_str(), &st) == 0 && identity(st) == watchedFolder_ && !watch_.changed()) return *read_;
  }
  std::vector<project::ProjectBundle::RunFolder> names;
  watch_.stop();
  try {
    // Runs reached through a link out of the bundle are someone else's:
    // none of their records is read as this project's.
    if (!bundle_.runsLeaveBundle()) {
      // Watched before the look, so that no change slips in between.
      watch_.start(runsFolder.string(), "run.json");
      names = bundle_.runFolderNames();
    }
  } catch (const std::exception&) {
    watch_.stop();
  }
  const fs::path realBundle = toolkit::resolvedFile(bundle_.url());
  // A rewritten record is a new file (written beside and renamed over) or, at
  // the least, a new change time. A folder without one is no run.
  std::vector<Scanned> scan;
  scan.reserve(names.size());
  const int dir = ::open(runsFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (struct stat st {}; dir < 0 || ::fstat(dir, &st) != 0) {
    watch_.stop();
  } else {
    watchedFolder_ = identity(st);
  }
  for (auto it = names.rbegin(); dir >= 0 && it != names.rend(); ++it) {
    struct stat st {};
    // The listing names most folders as folders; anything else is looked at.
    // Links lead where no watch of this folder sees, so they are looked at
    // on every reply.
    if (!it->folder) {
      watch_.stop();
      if (::fstatat(dir, it->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISLNK(st.st_mode) && toolkit::linkLeaves(runsFolder / it->name, realBundle)) continue;
    } else {
      watch_.add((runsFolder / it->name).string());
    }
    const std::string record = it->name + "/run.json";
    if (::fstatat(dir, record.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Only a link needs a second look for what it leads to.
    if (S_ISLNK(st.st_mode)) {
      watch_.stop();
      if (toolkit::linkLeaves(runsFolder / record, realBundle)) continue;
      if (::fstatat(dir, record.c_str(), &st, 0) != 0) continue;
    }
    scan.push_back({std::move(it->name), {static_cast<std::int64_t>(st.st_dev), static_cast<std::int64_t>(st.st_ino),
                                     static_cast<std::int64_t>(st.st_size),
                                     st.st_mtim.tv_sec * 1'000'000'000 + st.st_mtim.tv_nsec, st.st_ctim.tv_sec,
                                     st.st_ctim.tv_nsec}});
  }
  if (dir >= 0) ::close(dir);
  // Nothing changed since the last look: that listing serves again as it is.
  if (read_ && scannedFolder_ == runsFolder && scan == scan_) return *read_;
  std::vector<RunEntry> out;
  out.reserve(scan.size());
  std::map<std::string, ReadRecord> kept;
  std::vector<std::string> unreadable;
  for (const Scanned& found : scan) {
    fs::path folder = runsFolder / found.name;
    std::string key = folder.string();
    auto cached = records_.find(key);
    if (cached == records_.end() || cached->second.file != found.file) {
      try {
        ReadRecord read{found.file, bundle_.readRun(folder)};
        cached = records_.insert_or_assign(key, std::move(read)).first;
      } catch (const std::exception&) {
        unreadable.push_back(found.name);
        continue;
      }
    }
    out.push_back(RunEntry{std::move(folder), cached->second.record, std::nullopt});
    kept.insert(records_.extract(cached));
  }
  // Folders gone from the list (or of another bundle) leave the memory too.
  records_ = std::move(kept);
  unreadableRuns_ = std::move(unreadable);
  read_ = RunList(std::make_shared<const std::vector<RunEntry>>(std::move(out)));
  scan_ = std::move(scan);
  scannedFolder_ = runsFolder;
  return *read_;
}

std::optional<toolkit::JSONValue> Workspace::lastOutput(std::string_view tool, std::string_view output) const {
  const RunList listed = runs();
  std::vector<run::StoredRun> stored;
  stored.reserve(listed.size());
  for (const RunEntry& entry : listed) stored.push_back({&entry.folder, &entry.record});
  return run::lastRunOutput(stored, tool, output);
}

std::vector<std::string> Workspace::unreadableRuns() const {
  runs();
  const std::lock_guard<std::mutex> guard(recordsLock_);
  return unreadableRuns_;
}

void Workspace::expireRuns() {
  const std::lock_guard<std::mutex> guard(recordsLock_);
  current_ = false;
}

Workspace::RunList Workspace::sessionRuns() const {
  RunList current = runs();
  if (earlier_.empty()) return current;
  const std::lock_guard<std::mutex> guard(recordsLock_);
  if (sessionListing_ && &sessionListing_->current.entries() == &current.entries() &&
      sessionListing_->earlier == earlierVersion_) {
    return sessionListing_->listed;
  }
  std::vector<RunEntry> out = current.entries();
  for (const auto& group : earlier_) out.insert(out.end(), group.runs.begin(), group.runs.end());
  RunList listed(std::make_shared<const std::vector<RunEntry>>(std::move(out)));
  sessionListing_ = SessionListing{current, earlierVersion_, listed};
  return listed;
}

void Workspace::setShown(const RunEntry& entry, bool shown) {
  const std::string path = standardPath(entry.folder);
  if (shown) {
    show(path);
  } else if (shownRuns_.erase(path) > 0) {
    shownChanged(path);
  }
}

void Workspace::show(std::string path) {
  if (const auto [at, added] = shownRuns_.insert(std::move(path)); added) shownChanged(*at);
}

void Workspace::shownChanged(const std::string& path) {
  ++shownVersion_;
  // Beyond a few changes a holder's look at the whole set costs no more.
  constexpr std::size_t kKept = 64;
  if (shownChanges_.size() == kKept) shownChanges_.pop_front();
  shownChanges_.push_back({shownVersion_, path});
}

std::optional<std::vector<std::string>> Workspace::shownChangesSince(std::uint64_t version) const {
  if (version > shownVersion_) return std::nullopt;
  const std::uint64_t count = shownVersion_ - version;
  if (count > shownChanges_.size() || (count > 0 && shownChanges_[shownChanges_.size() - count].version != version + 1)) {
    return std::nullopt;
  }
  std::vector<std::string> paths;
  for (auto at = shownChanges_.end() - static_cast<std::ptrdiff_t>(count); at != shownChanges_.end(); ++at) {
    if (std::find(paths.begin(), paths.end(), at->path) == paths.end()) paths.push_back(at->path);
  }
  return paths;
}

void Workspace::writeRun(const RunRecord& record, const fs::path& folder) {
  bundle_.writeRun(record, folder);
  if (std::find(runsSinceDocument_.begin(), runsSinceDocument_.end(), folder) == runsSinceDocument_.end()) {
    runsSinceDocument_.push_back(folder);
  }
  expireRuns();
  if (record.status == RunRecord::Status::ok) show(standardPath(folder));
  post(this);
}

std::string Workspace::projectLabel() const {
  if (!isUntitled_) return bundleName(bundle_.url());
  if (exampleTitle) return *exampleTitle;
  return LocalizedText::key("morvex.workspace.untitled_project.11f442").text();
}

void Workspace::retire() {
  const RunList listed = runs();
  if (listed.empty()) return;
  std::vector<RunEntry> entries = listed.entries();
  const std::string label = projectLabel();
  for (auto& e : entries) e.earlierProject = label;
  earlier_.insert(earlier_.begin(), ProjectRuns{label, false, std::move(entries)});
  ++earlierVersion_;
}

void Workspace::startUntitled() {
  // Made first: a bundle that cannot be had leaves the open project as it was.
  const fs::path folder = newUntitledBundle();
  retire();
  bundle_ = ProjectBundle(folder);
  forgetWritten();
  savedIn.reset();
  rememberDocument();
  expireRuns();
  temporaries_.push_back(folder);
  isUntitled_ = true;
  isExample = false;
  exampleTitle.reset();
  exampleID.reset();
  missingLayers.clear();
  unreadMembers.clear();
  readDocument_ = toolkit::Json();
  readNumbers_.clear();
  layoutChanged = false;
  openedDocument_.reset();
  readLayerAt.clear();
  runsOnChangedData.clear();
  recentDisplayCRS.clear();
  unrunEdits.clear();
  stoppedRuns.clear();
  post(this);
}

std::pair<Project, std::vector<project::ProjectLayer>> Workspace::open(const fs::path& url, bool untitled) {
  const fs::path folder = toolkit::standardizedFile(url);
  // A bundle of the untitled root is a scratch bundle whoever opens it: one a
  // killed session left is offered back as it was, untitled. Its lock is
  // taken before it is read, so that no other process's clean-up meets it
  // free, and never from a session still running.
  const fs::path root = untitledRoot();
  const bool scratch = !root.empty() && folder.parent_path() == toolkit::standardizedFile(root) &&
                       startsWith(folder.filename().string(), kUntitledPrefix);
  const Holding holding = scratch ? holdUntitledLock(folder) : Holding::before;
  if (holding == Holding::refused) {
    throw ProjectError(LocalizedText::key("morvex.workspace.is_the_untitled_project_of.6e0b93",
                                          {{"name", bundleName(folder)}}));
  }
  ProjectBundle opened(folder);
  std::vector<std::string> unread;
  toolkit::Json read;
  toolkit::NumberTexts numbers;
  Project project;
  try {
    project = opened.load(&unread, &read, &numbers);
  } catch (...) {
    if (holding == Holding::now) letGoOfUntitledLock(folder);
    throw;
  }
  untitled = untitled || scratch;
  retire();
  savedIn = project.savedIn;
  unreadMembers = std::move(unread);
  readDocument_ = std::move(read);
  readNumbers_ = std::move(numbers);
  layoutChanged = false;
  openedDocument_.reset();
  readLayerAt.clear();
  runsOnChangedData.clear();
  const std::string path = opened.url().string();
  std::erase_if(earlier_, [&](const ProjectRuns& group) {
    if (group.runs.empty()) return false;
    return standardPath(group.runs.front().folder.parent_path().parent_path()) == path;
  });
  ++earlierVersion_;
  bundle_ = opened;
  forgetWritten();
  try {
    // Only the untitled bundle this session holds is known to be no other host's.
    stoppedRuns = opened.settleStoppedRuns(scratch);
  } catch (const std::exception&) {
    stoppedRuns.clear();
  }
  rememberDocument();
  linksLeft = toolkit::linksLeaving(opened.url());
  othersLeft.clear();
  // What a Save As left out belongs to that save: told again here, it would
  // ask for files this very folder may hold.
  notCopied.clear();
  expireRuns();
  if (untitled) temporaries_.push_back(url);
  isUntitled_ = untitled;
  isExample = false;
  exampleTitle.reset();
  exampleID.reset();
  recentDisplayCRS = project.recentDisplayCRS.value_or(std::vector<std::string>{});
  unrunEdits.clear();
  // What this version cannot read as values by tool is left out.
  if (const JSONValue::Object* tools = project.panels ? project.panels->object() : nullptr) {
    for (const auto& [tool, values] : *tools) {
      if (const JSONValue::Object* v = values.object()) unrunEdits.emplace(tool, *v);
    }
  }
  for (const auto& entry : runs()) {
    if (entry.record.status == RunRecord::Status::ok) {
      show(standardPath(entry.folder));
      break;
    }
  }
  post(this);
  std::vector<project::ProjectLayer> layers = project.layers;
  return {std::move(project), std::move(layers)};
}

namespace {

std::optional<std::string> documentHash(const ProjectBundle& bundle) {
  try {
    return project::SHA256Hash::hashFile(bundle.projectFile()).sha256;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The device and inode of a folder: what stays the same when it is renamed
// or moved on its file system.
std::optional<std::array<std::int64_t, 2>> folderIdentity(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return std::array<std::int64_t, 2>{static_cast<std::int64_t>(st.st_dev), static_cast<std::int64_t>(st.st_ino)};
}

}  // namespace

void Workspace::rememberDocument() {
  document_hash_ = documentHash(bundle_);
  folder_identity_ = folderIdentity(bundle_.url());
  runsSinceDocument_.clear();
  try {
    runsAtDocument_ = bundle_.runNames();
  } catch (const std::exception&) {
    runsAtDocument_.clear();
  }
}

void Workspace::requireUnchanged(const ProjectBundle& at) const {
  // A document gone is not another's save: the write says why it fails.
  const std::optional<std::string> now = documentHash(at);
  if (!document_hash_ || !now || now == document_hash_) return;
  // Runs are written into the shared runs folder as they end, so a refused
  // save has not kept them out: the message names what is there. The folder
  // may have been renamed since they were written: they are looked for in it.
  std::error_code ec;
  std::vector<std::string> kept;
  for (const fs::path& folder : runsSinceDocument_) {
    if (fs::is_directory(at.runsFolder() / folder.filename(), ec)) kept.push_back("runs/" + folder.filename().string());
  }
  if (kept.empty()) {
    throw ProjectError(
        LocalizedText::key("morvex.workspace.was_changed_on_disk_since.7d4e02", {{"name", bundleName(at.url())}}));
  }
  std::string names;
  for (const std::string& name : kept) names += (names.empty() ? "" : "\n") + name;
  throw ProjectError(LocalizedText::key("morvex.workspace.was_changed_on_disk_runs_kept.e81f3b",
                                        {{"name", bundleName(at.url())}, {"runs", names}}));
}

std::string Workspace::dataPlace(const std::string& stored) const { return placeOf(stored, false); }

std::string Workspace::keptPlace(const std::string& stored) const { return placeOf(stored, true); }

std::optional<LocalizedText> Workspace::notWhereSaved(const std::string& stored) const {
  // The two places part exactly where the file is found at neither.
  const std::string saved = keptPlace(stored);
  if (saved == dataPlace(stored)) return std::nullopt;
  return LocalizedText::key("kestrowbridge.appproject.nor_where_it_was_saved.a4d5b3",
                            {{"file", toolkit::echoedPath(saved)}});
}

std::string Workspace::placeOf(const std::string& stored, bool nowhereIsWhereSaved) const {
  const std::vector<std::string> places = bundle_.placesOf(stored, savedIn);
  std::error_code ec;
  if (places.size() < 2 || fs::exists(fs::symlink_status(places[0], ec))) return places[0];
  return nowhereIsWhereSaved || fs::exists(fs::symlink_status(places[1], ec)) ? places[1] : places[0];
}

void Workspace::saveInPlace() {
  // The write would fail on the missing folder and name project.json; the
  // cause is the folder, and only Save As can still keep what is open.
  std::error_code ec;
  if (!fs::is_directory(bundle_.url(), ec)) {
    throw ProjectError(LocalizedText::key("morvex.workspace.the_project_s_folder_is_gone.5d2c8a",
                                          {{"folder", bundle_.url().string()}}));
  }
  requireUnchanged(bundle_);
  // Moved since its last save: the runs' places are kept from the folder it
  // is in now, as the layers' are, so that the next open finds what this one
  // found.
  if (bundle_.savedElsewhere(savedIn)) placeRunsFromHere();
  // Taken before the model is built: a change meanwhile leaves it behind.
  Generation written = generation();
  Project model = projectModel();
  bundle_.save(model, std::chrono::system_clock::now());
  savedIn = resolvedPath(bundle_.url());
  expireRuns();
  rememberDocument();
  writtenModel_ = modelText(std::move(model));
  writtenGeneration_ = std::move(written);
}

void Workspace::placeRunsFromHere() const {
  const std::string here = resolvedPath(bundle_.url());
  rewriteRunInputs(bundle_, [&](const std::string& path) {
    if (!ProjectPaths::isPlainFilePath(path) || !ProjectBundle::keptFromOutside(path)) return path;
    return ProjectPaths::relative(keptPlace(path), here);
  });
}

void Workspace::requireFolder() const {
  std::error_code ec;
  if (!fs::is_directory(bundle_.url(), ec)) {
    throw ProjectError(LocalizedText::key("morvex.workspace.nothing_runs_the_project_s_folder_is_gone.3c9a4f",
                                          {{"folder", bundle_.url().string()}}));
  }
}

Workspace::Place Workspace::place(const fs::path& to) const {
  Place p;
  p.source = toolkit::standardizedFile(toolkit::resolvedFile(bundle_.url()));
  p.destination = toolkit::standardizedFile(toolkit::resolvedFile(to));
  // The open folder renamed or moved while open, and saved under its new
  // name: replacing that "existing project" would delete the runs it holds,
  // in the one place they still are. It is saved where it is now instead.
  std::error_code gone;
  p.sourceGone = !fs::exists(fs::symlink_status(p.source, gone));
  p.ownFolder = p.sourceGone && folder_identity_ && folderIdentity(p.destination) == folder_identity_;
  return p;
}

bool Workspace::replacesAnother(const fs::path& to) const {
  const Place p = place(to);
  if (p.source == p.destination || p.ownFolder) return false;
  if (startsWith(p.destination.string(), p.source.string() + "/")) return false;
  try {
    return checkDestination(p.source, p.destination);
  } catch (const std::exception&) {
    // A place refused outright: the save itself says why.
    return false;
  }
}

std::set<std::string> Workspace::ownFiles(const fs::path& source) const {
  const std::string sourcePrefix = source.string() + "/";
  std::set<std::string> named;
  for (const RunEntry& entry : runs()) named.insert("runs/" + entry.folder.filename().string());
  for (const fs::path& folder : runsSinceDocument_) named.insert("runs/" + folder.filename().string());
  for (const std::string& name : runsAtDocument_) named.insert("runs/" + name);
  for (const auto& layer : document_.layers()) {
    const std::string run = layer->derived ? "runs/" + layer->derived->run : std::string();
    if (!run.empty()) named.insert(run);
    const std::string file = resolvedPath(layer->source());
    if (!startsWith(file, sourcePrefix)) continue;
    const std::string inside = file.substr(sourcePrefix.size());
    if (run.empty() || !startsWith(inside, run + "/")) named.insert(inside);
  }
  return named;
}

void Workspace::placeRuns(const ProjectBundle& copy, const fs::path& destination) const {
  const std::string oldPrefix = bundle_.url().string() + "/";
  const std::string newPath = ProjectBundle(destination).url().string();
  rewriteRunInputs(copy, [&](const std::string& path) {
    std::string absolute = keptPlace(path);
    if (startsWith(absolute, oldPrefix)) absolute = newPath + "/" + absolute.substr(oldPrefix.size());
    return ProjectPaths::relative(absolute, newPath);
  });
}

void Workspace::rewriteRunInputs(const ProjectBundle& in,
                                 const std::function<std::string(const std::string&)>& stored) const {
  std::vector<std::string> names;
  try {
    names = in.runNames();
  } catch (const std::exception&) {
  }
  for (const auto& name : names) {
    const fs::path folder = in.runsFolder() / name;
    RunRecord record;
    try {
      record = in.readRun(folder);
    } catch (const std::exception&) {
      // A record this version cannot read goes as it is.
      continue;
    }
    bool changed = false;
    for (auto& input : record.inputs) {
      std::string path = stored(input.path);
      changed = changed || path != input.path;
      input.path = std::move(path);
    }
    // A record that reads the same stays as written: every write is synced
    // to the disk, and behind a large copy each sync waits for its data.
    if (!changed) continue;
    // A record left pointing at the old places would make the next open look
    // for its inputs where they are not: the save fails with it.
    try {
      in.writeRun(record, folder);
    } catch (const std::exception& e) {
      const auto* system = dynamic_cast<const std::system_error*>(&e);
      throw ProjectError(LocalizedText::key(
          "morvex.workspace.a_run_record_could_not_be_rewritten.6e0c49",
          {{"run", name},
           {"reason", toolkit::FileFailure::reason(system ? system->code().value() : EIO)}}));
    }
  }
}

void Workspace::save(const fs::path& to) {
  notCopied.clear();
  folderWasGone = false;
  const Place p = place(to);
  const fs::path& source = p.source;
  const fs::path& destination = p.destination;
  if (source == destination) {
    saveInPlace();
    isUntitled_ = false;
    return;
  }
  const std::string sourcePrefix = source.string() + "/";
  const bool sourceGone = p.sourceGone;
  const bool ownFolder = p.ownFolder;
  // Under its new name the folder is the one this workspace saved last: a
  // save there is a save in place, and another window's save since is kept.
  if (ownFolder) requireUnchanged(ProjectBundle(destination));
  // What the project names that is no longer in its folder (a run folder
  // deleted while open) cannot go with the copy: the user hears which.
  std::vector<std::string> lost;
  if (!sourceGone || ownFolder) {
    const fs::path folder = ownFolder ? destination : source;
    for (const std::string& name : ownFiles(source)) {
      std::error_code ec;
      if (!fs::exists(fs::symlink_status(folder / name, ec))) lost.push_back(name);
    }
  }
  if (!ownFolder) {
    if (startsWith(destination.string(), sourcePrefix)) {
      throw ProjectError(LocalizedText::key("morvex.workspace.a_project_cannot_be_saved.25e537"));
    }
    checkDestination(source, destination);

    // The copy is complete before anything at the destination moves, and the
    // old destination is deleted only once the new one is in place.
    fs::path temporary;
    fs::path aside;
    bool movedAside = false;
    try {
      temporary = siblingTemporary(destination);
      const fs::path copy = temporary / "bundle";
      if (sourceGone) {
        // The folder was renamed or removed while open: what the map and the
        // panels hold is still written, in a bundle of its own, and the files
        // that went with the folder are named.
        ProjectBundle::create(copy, Project(bundleName(destination), std::chrono::system_clock::now()));
        const std::set<std::string> named = ownFiles(source);
        lost.assign(named.begin(), named.end());
        linksLeft.clear();
      } else if (copyForTesting) {
        copyForTesting(source, copy);
        linksLeft.clear();
      } else {
        linksLeft = toolkit::copyFolder(source, copy);
      }
      // A named pipe or a device left out is no link: it is named apart.
      othersLeft.clear();
      std::erase_if(linksLeft, [&](const std::string& name) {
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(source / name, ec))) return false;
        othersLeft.push_back(name);
        return true;
      });
      // The copy is made whole where it is, run records and project.json
      // as they read at the destination, so that a disk that fills up
      // leaves nothing half written there.
      placeRuns(ProjectBundle(copy), destination);
      ProjectBundle(copy).save(projectModel(destination, ProjectBundle(copy)), std::chrono::system_clock::now());
      std::error_code ec;
      if (fs::exists(fs::symlink_status(destination, ec))) {
        aside = temporary / "old";
        fs::rename(destination, aside);
        movedAside = true;
      }
      fs::rename(copy, destination);
    } catch (const std::exception& e) {
      std::error_code ignored;
      if (movedAside) fs::rename(aside, destination, ignored);
      if (!temporary.empty()) fs::remove_all(temporary, ignored);
      throw copyFailure(destination, e);
    }
    {
      std::error_code ignored;
      fs::remove_all(temporary, ignored);
    }
  }

  const ProjectBundle old = bundle_;
  const std::string oldPrefix = old.url().string() + "/";
  for (const auto& layer : document_.layers()) {
    const std::string file = resolvedPath(layer->source());
    if (startsWith(file, sourcePrefix)) layer->relocate(destination.string() + file.substr(source.string().size()));
  }
  bundle_ = ProjectBundle(destination);
  forgetWritten();
  savedIn = resolvedPath(bundle_.url());
  expireRuns();
  const std::string newPath = bundle_.url().string();
  std::set<std::string> shown;
  for (const auto& path : shownRuns_) {
    shown.insert(startsWith(path, oldPrefix) ? newPath + "/" + path.substr(oldPrefix.size()) : path);
  }
  shownRuns_ = std::move(shown);
  ++shownVersion_;
  shownChanges_.clear();

  expireRuns();
  isUntitled_ = false;
  // The copy was written whole before it moved; the open folder under its
  // new name is written in place, as a save there is.
  if (ownFolder) bundle_.save(projectModel(), std::chrono::system_clock::now());
  rememberDocument();
  notCopied = std::move(lost);
  folderWasGone = sourceGone && !ownFolder;
  post(this);
}

Project Workspace::projectModel() const { return projectModel(bundle_.url(), bundle_); }

void Workspace::refusedOnOpening(const std::string& member) {
  if (readDocument_.is_object()) readDocument_.erase(member);
}

void Workspace::markOpened() {
  // What is kept as read is measured against it from now on.
  writtenGeneration_.reset();
  openedDocument_.reset();
  if (readDocument_.is_object()) openedDocument_ = projectModel().toJSON();
}

Project Workspace::projectModel(const fs::path& destination, const ProjectBundle& written) const {
  const std::string name = bundleName(destination);
  Project project;
  try {
    project = written.load();
  } catch (const std::exception&) {
    project = Project(name, std::chrono::system_clock::now());
  }
  project.name = name;
  project.appVersion = run::Locations::appVersion();
  if (const auto& crs = document_.displayCRS()) {
    project.displayCRS = crs->authorityCode ? *crs->authorityCode : crs->wkt;
  } else {
    project.displayCRS.reset();
  }
  if (recentDisplayCRS.empty()) {
    project.recentDisplayCRS.reset();
  } else {
    project.recentDisplayCRS = recentDisplayCRS;
  }
  // A layer file inside the open folder goes with it to the destination.
  const std::string openPrefix = resolvedPath(bundle_.url()) + "/";
  const std::string bundlePath = resolvedPath(destination);
  project.savedIn = bundlePath;
  const auto placed = [&](const std::string& file) {
    return startsWith(file, openPrefix) ? bundlePath + "/" + file.substr(openPrefix.size()) : file;
  };
  std::vector<project::ProjectLayer> layers;
  const auto& mapLayers = document_.layers();
  for (auto it = mapLayers.rbegin(); it != mapLayers.rend(); ++it) {
    const data::Layer& layer = **it;
    project::ProjectLayer stored;
    stored.id = layer.id().text();
    stored.name = layer.name();
    stored.source.path = ProjectPaths::relative(placed(resolvedPath(layer.source())), bundlePath);
    stored.source.sublayer = layer.sublayer();
    if (layer.csv) {
      stored.source.csv = layer.csv;
    } else if (layer.assignedCRS()) {
      stored.source.csv = toolkit::CSVPoints{"", "", *layer.assignedCRS()};
    }
    if (layer.identity) {
      // The bytes the layer was added with, which may no longer be the
      // file's: the saved record of a layer a reopen read afresh, as its
      // stored runs were computed from them.
      const data::SourceIdentity& added = layer.identity->asAdded();
      std::vector<project::FileFingerprint> files;
      for (const data::MemberIdentity& m : added.members) files.emplace_back(m.path, m.sha256, m.bytes);
      stored.source.files = std::move(files);
      // Every file the read used is listed, as the layer's identity holds
      // them: a file beside it not named is one added since.
      stored.source.filesComplete = true;
      if (added.recorded) stored.source.recorded = project::Timestamp::iso8601(*added.recorded);
    }
    stored.visible = layer.visible();
    stored.opacity = layer.style().opacity;
    try {
      stored.style = toolkit::JSONValue::fromJSON(layer.style().toJSON());
    } catch (const std::exception&) {
      // A style that cannot be written (a NaN field) is left out, and the
      // layer opens with its first style again.
    }
    if (stored.style) {
      if (const auto kept = data::ClassBreaks::kept(layer, layer.style())) {
        stored.classBreaks = toolkit::JSONValue::fromJSON(kept->toJSON());
      }
    }
    if (layer.derived) stored.derived = project::DerivedFrom(layer.derived->run, layer.derived->output);
    layers.push_back(std::move(stored));
  }
  // A layer that could not be read is written for the destination as a
  // loaded one is: its stored path kept as it was would name another place
  // from there. A path that names no plain file (a URL) stays as stored. Its
  // file inside the open folder goes with it only where the copy holds it:
  // one that is not there was never copied, and is looked for where it was.
  const auto copiedAlong = [&](const std::string& file) {
    if (!startsWith(file, openPrefix)) return false;
    std::error_code ec;
    return fs::exists(fs::symlink_status(written.url() / file.substr(openPrefix.size()), ec));
  };
  for (const auto& missing : missingLayers) {
    const std::size_t at = std::min(missing.index, layers.size());
    project::ProjectLayer stored = missing.layer;
    if (ProjectPaths::isPlainFilePath(stored.source.path)) {
      const std::string absolute = resolvedPath(keptPlace(stored.source.path));
      stored.source.path = ProjectPaths::relative(copiedAlong(absolute) ? placed(absolute) : absolute, bundlePath);
    }
    layers.insert(layers.begin() + static_cast<std::ptrdiff_t>(at), std::move(stored));
  }
  project.layers = std::move(layers);
  // The edits held now are all there are: the file's own list, read above,
  // may name values since set back as they ran.
  if (!unrunEdits.empty()) {
    JSONValue::Object tools;
    for (const auto& [tool, values] : unrunEdits) tools.emplace(tool, JSONValue(values));
    project.panels = JSONValue(std::move(tools));
  } else {
    project.panels.reset();
  }
  std::error_code ec;
  if (fs::exists(written.layoutsFolder() / "layout1.json", ec)) {
    project.layouts = std::vector<std::string>{"layouts/layout1.json"};
  } else {
    project.layouts.reset();
  }
  if (openedDocument_) {
    if (toolkit::Json kept = ProjectBundle::keptAsRead(readDocument_, *openedDocument_, project.toJSON(), readLayerAt,
                                                             readNumbers_); !kept.empty()) {
      project.kept = std::move(kept);
    }
    // This version writes the list of the one layout file it keeps; the
    // stored list (null, or naming others) stands until the layout changes,
    // and then names that file too.
    if (const auto stored = readDocument_.find("layouts"); stored != readDocument_.end()) {
      toolkit::Json kept = project.kept.value_or(toolkit::Json::object());
      kept.erase("layouts");
      const toolkit::Json now = project.layouts ? toolkit::Json(*project.layouts) : toolkit::Json();
      toolkit::Json list = *stored;
      if (layoutChanged) {
        if (!list.is_array() || !now.is_array()) list = now;
        for (const toolkit::Json& file : now) {
          if (std::find(list.begin(), list.end(), file) == list.end()) list.push_back(file);
        }
      }
      if (project::documentText(list) != project::documentText(now)) kept["layouts"] = std::move(list);
      project.kept.reset();
      if (!kept.empty()) project.kept = std::move(kept);
    }
  }
  return project;
}

}  // namespace kestrow::app
