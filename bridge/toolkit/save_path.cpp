#include "toolkit/save_path.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "toolkit/file_failure.h"

namespace kestrow::toolkit {

namespace {

namespace fs = std::filesystem;

bool holdsControl(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; });
}

LocalizedText failure(const std::string& path, int error) { return FileFailure::text(FileUse::write, path, error); }

}  // namespace

std::optional<LocalizedText> SavePath::refusal(const std::string& path, Target target) {
  const fs::path p(path);
  if (path.empty() || !p.is_absolute()) {
    return L(target == Target::folder ? "kestrowbridge.appproject.is_not_a_full_path.6a1f2e"
                                      : "toolkit.savepath.is_not_a_full_path.3e7b90",
             {{"path", path}});
  }
  if (holdsControl(path)) return L("toolkit.savepath.holds_a_control_character.8c14d2", {{"path", path}});
  fs::path named = p;
  // "x.kestrow/" names the folder x.kestrow.
  if (target == Target::folder) {
    while (!named.has_filename() && named.has_relative_path()) named = named.parent_path();
  }
  const std::string name = named.filename().string();
  if (name.empty() || name == "." || name == "..") return L("toolkit.savepath.names_no_file.51a0c7", {{"path", path}});
  if (target == Target::file && name.front() == '.') {
    return L("toolkit.savepath.begins_with_a_dot.0d6e43", {{"path", path}});
  }
  if (path.size() >= PATH_MAX) return failure(path, ENAMETOOLONG);
  for (const auto& piece : named) {
    if (piece.string().size() > NAME_MAX) return failure(path, ENAMETOOLONG);
  }
  struct stat st {};
  const std::string folder = named.parent_path().string();
  if (::stat(folder.c_str(), &st) != 0) return failure(path, errno);
  if (!S_ISDIR(st.st_mode)) return failure(path, ENOTDIR);
  if (target == Target::file && ::stat(named.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return failure(path, EISDIR);
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return failure(path, errno);
  return std::nullopt;
}

std::optional<LocalizedText> SavePath::nameRefusal(const std::string& name, const std::string& extension) {
  if (holdsControl(name)) return L("toolkit.savepath.holds_a_control_character.8c14d2", {{"path", name}});
  // "-" and a counter of up to ten digits may follow the name.
  if (name.size() + 11 + extension.size() > NAME_MAX) return failure(name, ENAMETOOLONG);
  return std::nullopt;
}

}  // namespace kestrow::toolkit
