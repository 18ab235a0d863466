/*
 * Works out where the program's companions are and what it runs on, starting from the executable's
 * own path. Most answers sit in function statics or a once-per-process holder, so the environment
 * must be set before their first use. tools() and toolsProblem() read the same found result and
 * therefore agree with each other. worker() is the exception and reads its variable on each call.
 */
#include "run/locations.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sys/utsname.h>
#include <vector>

#include "run/tool_unpack.h"
#include "toolkit/library_lifetime.h"
#include "toolkit/once_per_process.h"
#include "toolkit/paths.h"
#include "toolkit/source_checkout.h"
#include "toolkit/unicode.h"

namespace fs = std::filesystem;

namespace kestrow::run {
namespace {

struct FoundTools {
  fs::path url;
  std::optional<toolkit::LocalizedText> problem;
};

FoundTools findTools() {
  FoundTools found;
  fs::path fallback = Locations::programFolder() / "Tools";
  // Being set is enough, even to an empty value: the result is then an empty path with no problem
  // text, and neither the packed file nor the fallback folder is looked at.
  if (const char* env = std::getenv("MORVEX_TOOLS")) {
    // A relative folder is taken against the working folder once, here:
    // every later reader joins its own names to it and checks containment
    // against it, which a relative base would not survive a change of the
    // working folder, nor a comparison with the absolute paths it yields.
    std::error_code ec;
    found.url = env;
    if (!found.url.empty() && found.url.is_relative()) {
      fs::path absolute = fs::absolute(found.url, ec);
      // Started in /work, "./tools/../tools" becomes /work/tools. If the working folder cannot be
      // had, the path stays relative.
      if (!ec) found.url = absolute.lexically_normal();
    }
    return found;
  }
  fs::path pack = Locations::programFolder() / std::string(ToolPack::fileName);
  std::error_code ec;
  if (!fs::exists(pack, ec)) {
    found.url = fallback;
    // An empty tool list with no word of why would look like a Kestrow
    // without methods.
    if (!fs::is_directory(fallback, ec))
      found.problem = toolkit::L("runkit.locations.kestrow_found_no_tools.93b550",
                                 {{"folder", Locations::programFolder().string()},
                                  {"fileName", std::string(ToolPack::fileName)}});
    return found;
  }
  try {
    found.url = ToolUnpack::start(pack);
  } catch (const ToolPackFailure& f) {
    // The fallback is set without checking that it exists; the problem text tells a failed write
    // apart from a file that could not be used.
    found.url = fallback;
    if (f.kind() == ToolPackFailure::Kind::notWritten) {
      found.problem = toolkit::L("runkit.locations.kestrow_could_not_unpack_its.cc69ce", {{"why", f.text()}});
    } else {
      found.problem =
          toolkit::L("runkit.locations.kestrow_s_tools_file_is.bb8f50", {{"fileName", std::string(ToolPack::fileName)}});
    }
  } catch (...) {
    found.url = fallback;
    found.problem =
        toolkit::L("runkit.locations.kestrow_s_tools_file_is.bb8f50", {{"fileName", std::string(ToolPack::fileName)}});
  }
  return found;
}

toolkit::OncePerProcess<FoundTools>& toolsFound() {
  static auto* found = toolkit::LibraryLifetime::held(new toolkit::OncePerProcess<FoundTools>(findTools));
  return *found;
}

const FoundTools& foundTools() { return toolsFound().get(); }

// Strict UTF-8 check: the lead byte gives the length, the following bytes must have the form
// 10xxxxxx, and the second byte is then held to a narrower range for some leads. Empty text
// passes.
bool isUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    // Comparing with the bytes left, not with i + len, keeps the sum from overflowing, and it
    // makes s[i + 1] below a valid read.
    if (len == 0 || len > s.size() - i) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    auto d = static_cast<unsigned char>(s[i + 1]);
    // These bounds refuse overlong forms (E0 80, F0 80), surrogates (ED A0) and code points above
    // U+10FFFF (F4 90), which the length test alone lets through.
    if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0) || (c == 0xF0 && d < 0x90) || (c == 0xF4 && d >= 0x90)) {
      return false;
    }
    i += len;
  }
  return true;
}

}  // namespace

const fs::path& Locations::executable() {
  static const fs::path exe = [] {
    if (auto e = toolkit::executableFile()) return *e;
    // No program known: the name it was started by, made absolute.
    std::error_code ec;
    return toolkit::resolvedFile(fs::absolute(fs::path(program_invocation_name), ec));
  }();
  return exe;
}

const std::optional<fs::path>& Locations::contents() {
  // For Kestrow.app/Contents/MacOS/host the program folder is MacOS and its parent is Contents.
  // The name comparison is case-sensitive, so "contents" does not count.
  static const std::optional<fs::path> value = []() -> std::optional<fs::path> {
    fs::path up = programFolder().parent_path();
    std::error_code ec;
    if (up.filename() == "Contents" && fs::exists(up / "Info.plist", ec)) return up;
    return std::nullopt;
  }();
  return value;
}

std::string Locations::worker() {
  // A variable set to empty text gives an empty worker path, not the default.
  if (const char* env = std::getenv("MORVEX_WORKER")) return env;
  return (programFolder() / "morvexworker").string();
}

const fs::path& Locations::tools() { return foundTools().url; }

const std::optional<toolkit::LocalizedText>& Locations::toolsProblem() { return foundTools().problem; }

void Locations::resetToolsForTesting() { toolsFound().resetForTesting(); }

const std::string& Locations::appVersion() {
  static const std::string version = [] {
    std::vector<fs::path> candidates{programFolder() / "VERSION"};
    if (const auto& checkout = toolkit::SourceCheckout::root()) candidates.push_back(*checkout / "VERSION");
    for (const auto& candidate : candidates) {
      auto bytes = toolkit::readRegularFile(candidate, 1 << 20);
      // A file that is unreadable, over the 1 MiB limit or not UTF-8 is skipped like a blank one,
      // so the next candidate still gets its turn.
      if (!bytes || !isUtf8(*bytes)) continue;
      std::string v = toolkit::trimmedWhitespace(*bytes);
      if (!v.empty()) return v;
    }
    return std::string("dev");
  }();
  return version;
}

const std::string& Locations::platform() {
  static const std::string text = [] {
    utsname u{};
    std::string release;
    if (::uname(&u) == 0) release = u.release;
    // The first three numeric parts: "6.1.0-18-amd64" gives 6.1.0.
    std::string version;
    int parts = 0;
    std::size_t i = 0;
    while (parts < 3 && i < release.size() && release[i] >= '0' && release[i] <= '9') {
      std::size_t start = i;
      while (i < release.size() && release[i] >= '0' && release[i] <= '9') ++i;
      if (parts > 0) version += '.';
      version += release.substr(start, i - start);
      ++parts;
      if (i < release.size() && release[i] == '.') {
        ++i;
      } else {
        break;
      }
    }
    return "Linux " + version + " x86_64";
  }();
  return text;
}

void Locations::setUpGDALData(const fs::path& resources) {
  fs::path proj = resources / "proj", gdal = resources / "gdal";
  std::error_code ec;
  // Without proj.db the PROJ variables keep what they had, since pointing them at a folder lacking
  // the database would break coordinate system lookups. Where the data is found, existing values
  // are overwritten.
  if (fs::exists(proj / "proj.db", ec)) {
    ::setenv("PROJ_DATA", proj.c_str(), 1);
    ::setenv("PROJ_LIB", proj.c_str(), 1);
  }
  if (fs::is_directory(gdal, ec)) ::setenv("GDAL_DATA", gdal.c_str(), 1);
}

void Locations::setUpGDALData() {
  // Outside a bundle nothing is set, and GDAL and PROJ use their own search.
  if (contents()) setUpGDALData(*contents() / "Resources");
}

}  // namespace kestrow::run
