#pragma once
// Where the library's companions lie: everything beside the running program's
// executable (the host), environment variables first where they exist. The
// values are computed once per process at first use, except the worker path,
// which follows MORVEX_WORKER on every use.

#include <filesystem>
#include <optional>
#include <string>

#include "toolkit/localized_text.h"

namespace kestrow::run {

struct Locations {
  static const std::filesystem::path& executable();
  static std::filesystem::path programFolder() { return executable().parent_path(); }
  // The folder two levels up when it is named "Contents" and holds Info.plist.
  static const std::optional<std::filesystem::path>& contents();
  // MORVEX_WORKER unchanged when set; else "morvexworker" in the program folder,
  // whether or not it is there (a missing worker shows when a run starts it).
  static std::string worker();
  // MORVEX_TOOLS; else the folder unpacked from "kestrow.dat" beside the
  // program; else (also when unpacking failed) "Tools" beside the program.
  static const std::filesystem::path& tools();
  // Why tools() is the fall-back although a packed file was there.
  static const std::optional<toolkit::LocalizedText>& toolsProblem();
  // Test seam: tools() and toolsProblem() found again from the environment
  // at their next use, as a new process finds them.
  static void resetToolsForTesting();
  // The trimmed text of the first non-empty "VERSION" beside the program or
  // in the source checkout, else "dev".
  static const std::string& appVersion();
  // "Linux <major.minor.patch> x86_64".
  static const std::string& platform();
  // PROJ_DATA / PROJ_LIB and GDAL_DATA for the data folders under `resources`.
  static void setUpGDALData(const std::filesystem::path& resources);
  static void setUpGDALData();
};

}  // namespace kestrow::run
