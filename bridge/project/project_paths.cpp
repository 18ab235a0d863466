#include "project/project_paths.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "toolkit/paths.h"

namespace kestrow::project {

namespace fs = std::filesystem;

namespace {

// Where "\\" separates, a path written on Windows reads the same as its "/"
// form; on a POSIX system "\\" is a character file names may hold, and
// reading it as a separator would store another file's path.
constexpr bool kBackslashSeparates = ProjectPaths::backslashSeparates;

bool isSeparator(char c) { return c == '/' || (kBackslashSeparates && c == '\\'); }
bool separatesAnywhere(char c) { return c == '/' || c == '\\'; }

std::vector<std::string_view> pieces(std::string_view path, bool (*separates)(char) = isSeparator) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && separates(path[i])) ++i;
    std::size_t start = i;
    while (i < path.size() && !separates(path[i])) ++i;
    if (i > start) out.push_back(path.substr(start, i - start));
  }
  return out;
}

// A stored name that leaves its folder where "\\" separates: a share, or a
// ".." piece. Documents move between systems, so such a name is refused on
// every one, though on POSIX it names a file inside.
bool leavesWhereBackslashSeparates(std::string_view stored) {
  if (stored.size() >= 2 && separatesAnywhere(stored[0]) && separatesAnywhere(stored[1])) return true;
  for (std::string_view piece : pieces(stored, separatesAnywhere)) {
    if (piece == "..") return true;
  }
  return false;
}

bool beginsWithTwoSeparators(std::string_view path) {
  return path.size() >= 2 && isSeparator(path[0]) && path[0] == path[1];
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string joined(const std::vector<std::string>& parts, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < parts.size(); ++i) {
    if (!out.empty()) out += '/';
    out += parts[i];
  }
  return out;
}

}  // namespace

bool ProjectPaths::leavesItsFolder(std::string_view relative) {
  std::size_t depth = 0;
  for (std::string_view piece : pieces(relative)) {
    if (piece == ".") continue;
    if (piece != "..") {
      ++depth;
    } else if (depth == 0) {
      return true;
    } else {
      --depth;
    }
  }
  return false;
}

bool ProjectPaths::isDrive(std::string_view text) {
  return text.size() == 2 && text[1] == ':' && isAsciiLetter(text[0]);
}

std::vector<std::string> ProjectPaths::components(std::string_view path) {
  std::vector<std::string> list;
  for (std::string_view piece : pieces(path)) {
    if (piece == ".") continue;
    if (piece == "..") {
      if (!list.empty()) list.pop_back();
      continue;
    }
    list.emplace_back(piece);
  }
  if (list.empty()) return list;
  if (isDrive(list.front())) {
    char& c = list.front()[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  } else if (beginsWithTwoSeparators(path)) {
    list.front() = "//" + list.front();
  }
  return list;
}

std::string ProjectPaths::absolute(const std::vector<std::string>& components) {
  if (!components.empty() && (isDrive(components.front()) || components.front().rfind("//", 0) == 0)) {
    return joined(components, 0);
  }
  return "/" + joined(components, 0);
}

bool ProjectPaths::isAbsolute(std::string_view path) {
  if (beginsWithTwoSeparators(path)) return true;
  auto p = pieces(path);
  if (!p.empty() && isDrive(p.front())) return true;
  return !path.empty() && path.front() == '/';
}

std::string ProjectPaths::relative(std::string_view path, std::string_view to) {
  auto p = components(path);
  auto b = components(to);
  if (p.empty()) return absolute(p);
  std::size_t n = 0;
  while (n < p.size() && n < b.size() && p[n] == b[n]) ++n;
  if (n == 0) return absolute(p);
  std::string out;
  for (std::size_t i = n; i < b.size(); ++i) out += out.empty() ? ".." : "/..";
  std::string rest = joined(p, n);
  if (!rest.empty()) out += out.empty() ? rest : "/" + rest;
  return out.empty() ? "." : out;
}

std::string ProjectPaths::resolve(std::string_view stored, std::string_view against) {
  if (isAbsolute(stored)) return absolute(components(stored));
  std::string whole(against);
  whole += '/';
  whole += stored;
  return absolute(components(whole));
}

std::string ProjectPaths::runFolderName(std::string_view tool, Timestamp::Seconds date,
                                        const std::set<std::string, std::less<>>& existing) {
  std::string base = Timestamp::fileSafe(date) + "_" + std::string(tool);
  if (!existing.contains(base)) return base;
  for (std::size_t k = 2;; ++k) {
    std::string name = base + "-" + std::to_string(k);
    if (!existing.contains(name)) return name;
  }
}

std::optional<std::string> ProjectPaths::inside(std::string_view stored, std::string_view folder) {
  if (stored.empty() || isAbsolute(stored) || toolkit::hasScheme(stored) || toolkit::hasVirtualFilePrefix(stored) ||
      leavesWhereBackslashSeparates(stored)) {
    return std::nullopt;
  }
  for (std::string_view piece : pieces(stored)) {
    if (piece == "..") return std::nullopt;
  }
  // A drive-relative form such as "C:data" is not absolute but names a place
  // on another drive.
  auto p = pieces(stored);
  if (!p.empty() && p.front().size() >= 2 && isAsciiLetter(p.front()[0]) && p.front()[1] == ':') return std::nullopt;
  auto base = components(folder);
  auto whole = components(std::string(folder) + "/" + std::string(stored));
  if (whole.size() <= base.size()) return std::nullopt;
  for (std::size_t i = 0; i < base.size(); ++i) {
    if (whole[i] != base[i]) return std::nullopt;
  }
  // The names stay inside; the files they lead to must too: a link among the
  // pieces (a run's "outputs/best.csv" -> any file the user can read) is
  // followed before the comparison.
  std::error_code ec;
  const fs::path realBase = fs::weakly_canonical(fs::path(absolute(base)), ec);
  if (ec) return std::nullopt;
  const fs::path realFile = fs::weakly_canonical(fs::path(absolute(whole)), ec);
  if (ec) return std::nullopt;
  if (realFile == realBase || !toolkit::within(realFile, realBase)) return std::nullopt;
  return absolute(whole);
}

bool ProjectPaths::isPlainFilePath(std::string_view stored) {
  return !toolkit::hasScheme(stored) && !toolkit::hasVirtualFilePrefix(stored);
}

}  // namespace kestrow::project
