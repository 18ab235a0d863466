#pragma once
// Unpacking the packed tools file into a folder of this process's own under a
// per-user root: "tools-<random hex>" holding a held ".lock" and "Tools". The
// folder goes when the process exits normally; folders of processes that died
// are removed at the next unpacking.
//
// Roots: MORVEX_UNPACK_ROOT alone when set; otherwise $XDG_CACHE_HOME/kestrow
// (or ~/.cache/kestrow), then kestrow-tools-<uid> in the temporary folder. The
// two default roots are made 0700 and must be real folders owned by the user.

#include <filesystem>
#include <vector>

#include "run/tool_pack.h"

namespace kestrow::run {

struct ToolUnpack {
  static std::vector<std::filesystem::path> roots();
  // The extracted tools folder. ToolPackFailure: damaged when the file is
  // unreadable or fails its checks (no root is tried then), notWritten with
  // the last root's reason when no root could take it.
  static std::filesystem::path start(const std::filesystem::path& pack);
  // Removes unpack folders no live process holds; never fails.
  static void removeLeftovers(const std::filesystem::path& in);
  // Folders whose lock file is missing are left alone this long: their
  // process may still be setting them up.
  static constexpr int abandonedAfterSeconds = 60;
};

}  // namespace kestrow::run
