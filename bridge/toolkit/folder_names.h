#pragma once
// The names in a folder. Opening a project reads each layer's file and looks
// beside it for its sidecars; where thousands of layers' files share one
// folder, listing it for each would make the open grow with the square of
// the layers. While a `Scope` is held (each command a host sends, each
// layer's load), a folder's names are kept while the folder's own record
// shows them unchanged, so each look before a read sees the names there
// then; outside one, every call lists the folder afresh.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kestrow::toolkit {

class FolderNames {
 public:
  class Scope {
   public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
  };
  // The names of the entries of `folder` ("." for an empty path), sorted by
  // their bytes, so that a file's sidecars are found without a pass over
  // every name; nothing when it cannot be listed whole.
  static std::shared_ptr<const std::vector<std::string>> of(const std::filesystem::path& folder);
  // What an entry is, as the listing tells it without a look at the entry
  // itself: a link, or an entry the listing leaves open, is `looked` (its
  // kind is asked of the entry at each use, as a link's target may change
  // while the folder stands still).
  enum class Kind : std::uint8_t { file, folder, other, looked };
  // The names of `of`, each with its kind beside it.
  struct Entries {
    std::vector<std::string> names;
    std::vector<Kind> kinds;
  };
  static std::shared_ptr<const Entries> entriesOf(const std::filesystem::path& folder);
  // How many names the listings of folders have read in this process.
  static std::uint64_t namesListed();

  // The clock a folder's times are stamped by, which decides when a listing
  // of it can be kept: one made in a later tick of the kernel's coarse clock
  // than the folder's last change, or two seconds after it where the clock
  // is not known to be that one.
  enum class Stamp { coarseClock, twoSeconds };
  // The rule that names it for a folder, by its file system; a test, which
  // cannot mount another file system, puts its own in place and restores the
  // one given back.
  using StampRule = Stamp (*)(const std::filesystem::path& folder);
  static StampRule useStampRule(StampRule rule);
};

}  // namespace kestrow::toolkit
