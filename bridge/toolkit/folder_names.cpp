#include "toolkit/folder_names.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

namespace kestrow::toolkit {

namespace fs = std::filesystem;

namespace {

// What a folder's own record says of its entries: a name added, removed or
// renamed moves its modification time on.
struct Look {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{}, changed{};
  bool operator==(const Look& o) const {
    return device == o.device && inode == o.inode && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};

std::optional<Look> lookAt(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
  return Look{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim};
}

// A name added within the same tick of the file system's clock as the
// listing keeps the time the folder showed before it, so a listing is kept
// only once the clock has moved past the folder's last change.
//
// Decided: a listing is kept after one tick of the kernel's coarse clock
// only on the file systems known to stamp a change with that clock on
// Linux (ext2/3/4, XFS, Btrfs, tmpfs, overlayfs, F2FS); on any other (FAT's
// two seconds, a network share stamped by its server's clock, one this list
// does not know) the two-second rule holds. Keeping a listing sooner there
// would miss a name put beside a layer within the clock's tick, as the
// folder's time would not show it: an open just after a copy lists such a
// folder once per layer rather than risk that.
constexpr std::chrono::seconds kUnsettled{2};

FolderNames::Stamp stampOf(const fs::path& folder) {
  struct statfs fsInfo {};
  if (::statfs(folder.c_str(), &fsInfo) != 0) return FolderNames::Stamp::twoSeconds;
  switch (static_cast<unsigned long>(fsInfo.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // XFS
    case 0x9123683EUL:  // Btrfs
    case 0x01021994UL:  // tmpfs
    case 0x794C7630UL:  // overlayfs
    case 0xF2F52010UL:  // F2FS
      return FolderNames::Stamp::coarseClock;
    default:
      return FolderNames::Stamp::twoSeconds;
  }
}

std::atomic<FolderNames::StampRule>& stampRule() {
  static std::atomic<FolderNames::StampRule> rule{&stampOf};
  return rule;
}

// When a listing begins: the clock the folder's times are stamped by, where
// it is known to be this machine's coarse one, and whether it is.
struct ListedAt {
  timespec at{};
  bool coarse = false;
};

ListedAt listingNow(const fs::path& folder) {
  ListedAt now;
  now.coarse = stampRule().load()(folder) == FolderNames::Stamp::coarseClock;
  ::clock_gettime(now.coarse ? CLOCK_REALTIME_COARSE : CLOCK_REALTIME, &now.at);
  return now;
}

bool settled(const Look& look, const ListedAt& listed) {
  const auto at = [](const timespec& t) { return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec); };
  // A name added sets both times to the clock's, so a modification time
  // set back (an unpacked archive's) moves on too and alone decides.
  if (listed.coarse) return at(look.modified) < at(listed.at);
  return at(listed.at) - at(look.modified) >= kUnsettled;
}

std::atomic<std::uint64_t> namesRead{0};

struct Listing {
  Look look;
  std::shared_ptr<const FolderNames::Entries> entries;
};

struct Kept {
  std::mutex lock;
  int scopes = 0;
  std::map<std::string, Listing> listed;
  std::size_t namesKept = 0;
};

// Scopes are counted over the whole process, so a host whose commands
// overlap without a gap never ends the last of them: what is kept is
// bounded, not left to grow with every folder the session reads.
constexpr std::size_t kMostNamesKept = std::size_t{1} << 20;

Kept& kept() {
  static Kept k;
  return k;
}

FolderNames::Kind kindOf(const fs::directory_entry& entry) {
  std::error_code ec;
  if (entry.is_symlink(ec) || ec) return FolderNames::Kind::looked;
  if (entry.is_regular_file(ec)) return FolderNames::Kind::file;
  if (entry.is_directory(ec)) return FolderNames::Kind::folder;
  // One gone since it was listed is looked at again where it is used.
  return entry.exists(ec) ? FolderNames::Kind::other : FolderNames::Kind::looked;
}

std::shared_ptr<const FolderNames::Entries> listed(const fs::path& folder) {
  std::vector<std::pair<std::string, FolderNames::Kind>> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; it != end; it.increment(ec)) {
    if (ec) return nullptr;
    found.emplace_back(it->path().filename().string(), kindOf(*it));
    namesRead.fetch_add(1, std::memory_order_relaxed);
  }
  if (ec) return nullptr;
  std::sort(found.begin(), found.end());
  auto entries = std::make_shared<FolderNames::Entries>();
  entries->names.reserve(found.size());
  entries->kinds.reserve(found.size());
  for (auto& [name, kind] : found) {
    entries->names.push_back(std::move(name));
    entries->kinds.push_back(kind);
  }
  return entries;
}

}  // namespace

FolderNames::Scope::Scope() {
  std::lock_guard guard(kept().lock);
  ++kept().scopes;
}

FolderNames::StampRule FolderNames::useStampRule(StampRule rule) { return stampRule().exchange(rule ? rule : &stampOf); }

std::uint64_t FolderNames::namesListed() { return namesRead.load(std::memory_order_relaxed); }

FolderNames::Scope::~Scope() {
  std::lock_guard guard(kept().lock);
  if (--kept().scopes == 0) {
    kept().listed.clear();
    kept().namesKept = 0;
  }
}

std::shared_ptr<const std::vector<std::string>> FolderNames::of(const fs::path& folder) {
  std::shared_ptr<const Entries> entries = entriesOf(folder);
  if (!entries) return nullptr;
  return std::shared_ptr<const std::vector<std::string>>(entries, &entries->names);
}

std::shared_ptr<const FolderNames::Entries> FolderNames::entriesOf(const fs::path& folder) {
  const fs::path in = folder.empty() ? fs::path(".") : folder;
  Kept& k = kept();
  {
    std::lock_guard guard(k.lock);
    if (k.scopes == 0) return listed(in);
  }
  // Each look asks the folder whether its names changed since they were
  // kept: a sidecar another program puts beside a file during the open is
  // seen by the reads after it, at the cost of one stat, not a listing.
  const std::optional<Look> before = lookAt(in);
  if (!before) return listed(in);
  {
    std::lock_guard guard(k.lock);
    if (auto found = k.listed.find(in.string()); found != k.listed.end() && found->second.look == *before)
      return found->second.entries;
  }
  const ListedAt listedAt = listingNow(in);
  auto entries = listed(in);
  const std::optional<Look> after = lookAt(in);
  std::lock_guard guard(k.lock);
  // A scope ended meanwhile keeps nothing; nor a listing the folder changed
  // during, or one its time cannot yet vouch for.
  if (k.scopes > 0 && entries && after == before && settled(*before, listedAt)) {
    if (const auto old = k.listed.find(in.string()); old != k.listed.end()) {
      k.namesKept -= old->second.entries->names.size();
      k.listed.erase(old);
    }
    if (k.namesKept + entries->names.size() > kMostNamesKept) {
      k.listed.clear();
      k.namesKept = 0;
    }
    k.namesKept += entries->names.size();
    k.listed.emplace(in.string(), Listing{*before, entries});
  }
  return entries;
}

}  // namespace kestrow::toolkit
