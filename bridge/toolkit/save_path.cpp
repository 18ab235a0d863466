#include "toolkit/save_path.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <string_view>

#include "toolkit/echoed.h"
#include "toolkit/file_failure.h"
#include "toolkit/unicode.h"

namespace kestrow::toolkit {

namespace {

namespace fs = std::filesystem;

bool holdsControl(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (isControlCharacter(firstScalar(text.substr(i)))) return true;
    i += lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  }
  return false;
}

LocalizedText failure(const std::string& path, int error) { return FileFailure::text(FileUse::write, path, error); }

// A name whose only such characters turn the direction of the text (U+202E
// shows "gpj.exe" as "exe.jpg") is refused for that, not as if it held a
// line break.
LocalizedText controlRefused(std::string_view name, const std::string& shown) {
  bool other = false;
  for (std::size_t i = 0; i < name.size() && !other;) {
    const auto lead = static_cast<unsigned char>(name[i]);
    const char32_t c = firstScalar(name.substr(i));
    other = isControlCharacter(c) && !((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
                                       c == 0x200F || c == 0x061C);
    i += lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  }
  return L(other ? "toolkit.savepath.holds_a_control_character.8c14d2" : "toolkit.savepath.holds_a_direction_mark.4b9e17",
           {{"path", shown}});
}

}  // namespace

// The refusal quotes the whole path, as every other path wording does: the
// file's name alone would send the user to the wrong one, and the name that
// holds the character alone would not say where it stands. Which character
// it is, is that name's.
LocalizedText SavePath::controlRefusal(const std::string& path) {
  // A NUL names no file at all, to read or to write: said alike wherever a
  // path meets it.
  if (auto nul = FileFailure::nulRefusal(path)) return *nul;
  fs::path part;
  for (const auto& piece : fs::path(path)) {
    part /= piece;
    if (holdsControl(piece.string())) break;
  }
  return controlRefused(part.filename().string(), echoedPath(path));
}

bool SavePath::holdsControlCharacter(std::string_view path) { return holdsControl(path); }

LocalizedText SavePath::notAFullPath(const std::string& path) {
  return L("toolkit.savepath.not_a_full_path.c5e2a0", {{"path", echoedPath(path)}});
}

std::optional<LocalizedText> SavePath::refusal(const std::string& path, Target target) {
  const fs::path p(path);
  // Blanks alone are no name to save to, wherever they stand: checked before
  // the path's place, since a name of blanks is no full path either.
  if (auto blank = FileFailure::blankRefusal(path, FileUse::write)) return blank;
  if (path.empty() || !p.is_absolute()) {
    return notAFullPath(path);
  }
  if (holdsControl(path)) return controlRefusal(path);
  fs::path named = p;
  // "x.kestrow/" names the folder x.kestrow.
  if (target == Target::folder) {
    while (!named.has_filename() && named.has_relative_path()) named = named.parent_path();
  }
  const std::string name = named.filename().string();
  if (name.empty() || name == "." || name == "..") return L("toolkit.savepath.names_no_file.51a0c7", {{"path", echoedPath(path)}});
  // A project folder so named would be as hidden as a file.
  if (name.front() == '.') {
    return L("toolkit.savepath.begins_with_a_dot.0d6e43", {{"path", echoedPath(path)}});
  }
  // A project folder holds files of its own below it, the deepest one a
  // data tool's layer, "data/" and a name that may take a whole name's
  // length: the folder's path leaves room for that. The names of the
  // folders and files inside are names of their own: they take nothing from
  // the room a folder's name has.
  const std::size_t inside = target == Target::folder ? std::string_view("/data/").size() + NAME_MAX : 0;
  if (path.size() + inside >= PATH_MAX) return failure(path, ENAMETOOLONG);
  for (const auto& piece : named) {
    if (piece.string().size() > NAME_MAX) return failure(path, ENAMETOOLONG);
  }
  struct stat st {};
  const std::string folder = named.parent_path().string();
  if (::stat(folder.c_str(), &st) != 0) return failure(path, errno);
  if (!S_ISDIR(st.st_mode)) return failure(path, ENOTDIR);
  if (target == Target::file && ::stat(named.c_str(), &st) != 0 && errno == ELOOP) {
    // Moved over the name, the saved file would replace the link itself.
    return failure(path, ELOOP);
  }
  if (target == Target::file && ::stat(named.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return failure(path, EISDIR);
    // A device, a pipe or a socket is no file to replace: written through a
    // new file moved over it, it would be gone, and written into, the data
    // would go wherever it leads.
    if (!S_ISREG(st.st_mode)) return failure(path, ENODEV);
  }
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return failure(path, errno);
  return std::nullopt;
}

std::string SavePath::mendedName(const std::string& name) {
  if (!holdsControl(name)) return name;
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    const auto lead = static_cast<unsigned char>(name[i]);
    const std::size_t width = std::min<std::size_t>(lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4, name.size() - i);
    if (isControlCharacter(firstScalar(std::string_view(name).substr(i)))) {
      out += ' ';
    } else {
      out.append(name, i, width);
    }
    i += width;
  }
  return out;
}

std::optional<LocalizedText> SavePath::nameRefusal(const std::string& name, const std::string& extension) {
  if (auto blank = FileFailure::blankRefusal(name, FileUse::write)) return blank;
  if (holdsControl(name)) return controlRefused(name, echoedPath(name));
  // "-" and a counter of up to ten digits may follow the name.
  if (name.size() + 11 + extension.size() > NAME_MAX) return failure(name, ENAMETOOLONG);
  return std::nullopt;
}

namespace {

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::string SavePath::extended(const std::string& path, const std::string& extension) {
  const fs::path named(path);
  if (named.filename().empty() || lowered(named.extension().string()) == lowered(extension)) return path;
  std::string out = path;
  if (named.extension() == ".") out.pop_back();
  return out + extension;
}

std::optional<LocalizedText> SavePath::renamedNote(const std::string& given, const std::string& saved,
                                                   const std::string& extension) {
  const fs::path before(given), after(saved);
  if (before.filename() == after.filename()) return std::nullopt;
  const std::string file = echoedPath(after.filename().string());
  const std::string old = before.extension().string();
  // A name of "a.b" kept its "b": the extension was added, not put in its place.
  if (old.empty() || old == "." || after.filename().string().starts_with(before.filename().string())) {
    return L("kestrowbridge.appproject.extension_added.4a7d19", {{"file", file}, {"ext", extension}});
  }
  return L("toolkit.savepath.extension_replaced.6b0e4d", {{"file", file}, {"ext", extension}, {"old", echoed(old)}});
}

}  // namespace kestrow::toolkit
