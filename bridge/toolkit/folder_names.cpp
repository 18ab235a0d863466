#include "toolkit/folder_names.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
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

// A folder changed this recently may change again within the same tick of
// its file system's clock (a jiffy; two seconds on FAT) and keep the time
// it shows: its listing is not kept, as its time could not tell a name
// added after it.
constexpr std::chrono::seconds kUnsettled{2};

bool settled(const Look& look, const timespec& listedAt) {
  const auto at = [](const timespec& t) { return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec); };
  // A name added sets both times to the clock's, so a modification time
  // set back (an unpacked archive's) moves on too and alone decides.
  return at(listedAt) - at(look.modified) >= kUnsettled;
}

struct Listing {
  Look look;
  std::shared_ptr<const std::vector<std::string>> names;
};

struct Kept {
  std::mutex lock;
  int scopes = 0;
  std::map<std::string, Listing> listed;
};

Kept& kept() {
  static Kept k;
  return k;
}

std::shared_ptr<const std::vector<std::string>> listed(const fs::path& folder) {
  auto names = std::make_shared<std::vector<std::string>>();
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; it != end; it.increment(ec)) {
    if (ec) return nullptr;
    names->push_back(it->path().filename().string());
  }
  if (ec) return nullptr;
  std::sort(names->begin(), names->end());
  return names;
}

}  // namespace

FolderNames::Scope::Scope() {
  std::lock_guard guard(kept().lock);
  ++kept().scopes;
}

FolderNames::Scope::~Scope() {
  std::lock_guard guard(kept().lock);
  if (--kept().scopes == 0) kept().listed.clear();
}

std::shared_ptr<const std::vector<std::string>> FolderNames::of(const fs::path& folder) {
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
      return found->second.names;
  }
  timespec listedAt{};
  ::clock_gettime(CLOCK_REALTIME, &listedAt);
  auto names = listed(in);
  const std::optional<Look> after = lookAt(in);
  std::lock_guard guard(k.lock);
  // A scope ended meanwhile keeps nothing; nor a listing the folder changed
  // during, or one its time cannot yet vouch for.
  if (k.scopes > 0 && names && after == before && settled(*before, listedAt))
    k.listed.insert_or_assign(in.string(), Listing{*before, names});
  return names;
}

}  // namespace kestrow::toolkit
