#include "toolkit/file_failure.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cctype>
#include <cstdio>
#include <cerrno>
#include <string_view>
#include <utility>
#include <system_error>

#include "toolkit/echoed.h"
#include "toolkit/unicode.h"

namespace kestrow::toolkit {

namespace {

std::string sizeText(std::size_t bytes) {
  constexpr std::size_t mb = std::size_t{1} << 20;
  if (bytes >= mb && bytes % mb == 0) return std::to_string(bytes / mb) + " MB";
  return std::to_string(bytes) + " B";
}

const char* readKey(int error) {
  switch (error) {
    case EACCES:
    case EPERM: return "toolkit.filefailure.cannot_be_read_permission.244eb9";
    case EISDIR: return "toolkit.filefailure.cannot_be_read_a_folder.a19832";
    case ENXIO:
    case ENODEV: return "toolkit.filefailure.cannot_be_read_not_a_regular.6bd1d8";
    default: return nullptr;
  }
}

const char* writeKey(int error) {
  switch (error) {
    case ENOENT: return "toolkit.filefailure.cannot_be_written_no_folder.72bbf8";
    // A file where a folder of the path should be: the folder is not missing.
    case ENOTDIR: return "toolkit.filefailure.cannot_be_written_a_file_is.3d8e52";
    case EACCES:
    case EPERM: return "toolkit.filefailure.cannot_be_written_permission.81a113";
    case EROFS: return "toolkit.filefailure.cannot_be_written_read_only.cc5a52";
    case ENOSPC:
    case EDQUOT: return "toolkit.filefailure.cannot_be_written_disk_full.a52c08";
    case EISDIR: return "toolkit.filefailure.cannot_be_written_a_folder.caba29";
    case ENAMETOOLONG: return "toolkit.filefailure.cannot_be_written_name_too_long.ec2afd";
    default: return nullptr;
  }
}

// The cause of an error number the sentences above leave out, by what the
// user can make of it: every number has words, none is shown as a number.
const char* reasonKey(int error) {
  switch (error) {
    case ELOOP: return "toolkit.filefailure.reason_links_in_a_circle.4c1d7e";
    case EIO:
    case ENOMEDIUM:
    case EMEDIUMTYPE: return "toolkit.filefailure.reason_disk_error.9a2f41";
    case EXDEV: return "toolkit.filefailure.reason_another_disk.e7b3c2";
    case EMFILE:
    case ENFILE: return "toolkit.filefailure.reason_too_many_open.51c8a0";
    case ENOMEM:
    case ENOBUFS: return "toolkit.filefailure.reason_not_enough_memory.2d6e93";
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
    case EDEADLK:
    case ENOLCK: return "toolkit.filefailure.reason_in_use.8b04f5";
    case EEXIST:
    case ENOTEMPTY: return "toolkit.filefailure.reason_already_there.3e9d17";
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ECONNABORTED:
    case ECONNREFUSED:
    case ECONNRESET:
    case ETIMEDOUT:
    case ESTALE:
    case EREMOTEIO:
    case ENOLINK:
    case ECOMM: return "toolkit.filefailure.reason_network.f0a6b8";
    case EINTR:
    case ECANCELED: return "toolkit.filefailure.reason_interrupted.6c27d4";
    case ENOSPC:
    case EDQUOT: return "toolkit.filefailure.reason_disk_full.0b8e52";
    case EROFS: return "toolkit.filefailure.reason_read_only.7f3a19";
    case EFBIG:
    case EOVERFLOW: return "toolkit.filefailure.reason_too_large_for_the_disk.c5d2e7";
    case ENAMETOOLONG: return "toolkit.filefailure.reason_name_too_long.a81f63";
    case EACCES:
    case EPERM: return "toolkit.filefailure.reason_permission.24b9c0";
    case ENOENT: return "toolkit.filefailure.reason_missing.93e0d4";
    case ENOTDIR: return "toolkit.filefailure.reason_a_file_in_the_path.5a7c31";
    case EISDIR: return "toolkit.filefailure.reason_a_folder.d46b28";
    case ENXIO:
    case ENODEV: return "toolkit.filefailure.reason_not_a_regular_file.1e95fa";
    case ENOEXEC: return "toolkit.filefailure.reason_not_a_program.7a3e52";
    case EINVAL:
    case EILSEQ:
    case ENOSYS:
    case ENOTSUP:
    case ENOTTY:
    case ESPIPE: return "toolkit.filefailure.reason_not_supported_there.b2c7e0";
    default: return "toolkit.filefailure.reason_refused.48da6f";
  }
}

// Whether the folder that would hold `file` is there: a write that finds no
// such file or folder then met a folder that makes no new files (as /proc),
// not a missing one.
bool isFolder(const std::filesystem::path& folder) {
  struct stat st {};
  return !folder.empty() && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool folderExists(const std::string& file) {
  const std::filesystem::path path(file);
  return path.is_absolute() && path.has_parent_path() && isFolder(path.parent_path());
}

// The last name of `file`, a folder's before a closing "/".
std::string_view lastName(std::string_view file) {
  while (file.size() > 1 && file.back() == '/') file.remove_suffix(1);
  const std::size_t slash = file.rfind('/');
  return slash == std::string_view::npos ? file : file.substr(slash + 1);
}

// The last name of `file` (a folder's, before a closing "/"), when it is
// nothing but blanks, or blanks before an extension: quoted as it is, a
// message shows such a name as nothing, or a panel trims it away and shows
// the folder before it, and a file list shows "   .gpkg" as ".gpkg", a
// hidden file's name. Every character one cannot see is a blank: the
// ideographic space U+3000 of a Chinese input method, the no-break space
// U+00A0, and the zero-width space or Hangul filler that show as nothing.
std::optional<std::string> blankName(std::string_view file) {
  if (isInvisible(file)) return std::string(file);
  const std::string_view name = lastName(file);
  if (name.empty()) return std::nullopt;
  const std::size_t dot = name.rfind('.');
  const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  if (stem.empty() || !isInvisible(stem)) return std::nullopt;
  return std::string(name);
}

// The last name of `file` when a character one cannot see begins or ends it
// ("p.kestrow ", " lead", "x.csv\u200b"): the name as shown is another's, and
// a save that dropped the blank, or put its extension after it, would write
// a file under a name the user never gave.
std::optional<std::string> blankAtAnEnd(std::string_view file) {
  const std::string_view name = lastName(file);
  if (name.empty()) return std::nullopt;
  std::size_t last = name.size() - 1;
  while (last > 0 && (static_cast<unsigned char>(name[last]) & 0xC0) == 0x80) --last;
  // A control character that is no blank (U+202E turning the name about) is
  // refused as the control character it is.
  const auto blank = [](std::string_view at) {  // the character `at` begins
    const char32_t c = firstScalar(at);
    return isInvisibleScalar(c) && (!isControlCharacter(c) || isWhitespaceCharacter(at));
  };
  if (!blank(name) && !blank(name.substr(last))) return std::nullopt;
  return std::string(name);
}

// Each blank as blankSign shows it, cut as echoed cuts a name, since blanks
// are sent by the megabyte as easily as letters.
std::string blanksShown(std::string_view name) {
  std::string out;
  std::size_t shown = 0;
  for (const std::string_view c : graphemeClusters(name)) {
    if (shown++ == kEchoedCharacters) {
      out += "\u2026";
      break;
    }
    out += blankSign(c);
  }
  return out;
}

}  // namespace

// The system reads a path as ending at its first NUL, so "a.csv\0junk" would
// open a.csv under a name that no file has: no file is named so. It is said
// as the control character it is, the whole path quoted with its sign, as
// every other path wording quotes it ("File not found: “sdo\u0000”." named
// neither the file nor why).
std::optional<LocalizedText> FileFailure::nulRefusal(const std::string& path) {
  if (path.find('\0') == std::string::npos) return std::nullopt;
  return LocalizedText::key("toolkit.filefailure.path_holds_a_nul.3f8a61", {{"path", echoedPath(path)}});
}

std::optional<LocalizedText> FileFailure::blankRefusal(const std::string& path, FileUse use) {
  const auto blank = blankName(path);
  if (!blank) {
    const auto ends = blankAtAnEnd(path);
    if (!ends) return std::nullopt;
    return LocalizedText::key(use == FileUse::write ? "toolkit.savepath.the_name_has_blank_at_an_end.5d21a8"
                                                    : "toolkit.filefailure.file_name_has_blank_at_an_end.c07e93",
                              {{"name", echoedPath(*ends)}});
  }
  // A blank stem names the extension it stands before: the name as shown
  // would otherwise seem to hold more than blanks.
  if (!blank->empty() && !isInvisible(*blank)) {
    const std::string shown = blanksShown(*blank);
    const std::string extension = echoed(std::string_view(*blank).substr(blank->rfind('.')));
    return LocalizedText::key(use == FileUse::write ? "toolkit.savepath.the_name_is_blank_before_its_extension.7e40c6"
                                                    : "toolkit.filefailure.file_name_is_blank_before_its_extension.3a9f58",
                              {{"name", shown}, {"extension", extension}});
  }
  if (use == FileUse::write) {
    if (blank->empty()) return LocalizedText::key("toolkit.savepath.the_name_is_empty.4b1d07");
    return LocalizedText::key("toolkit.savepath.the_name_is_only_blank.9e52c3", {{"name", blanksShown(*blank)}});
  }
  if (blank->empty()) return LocalizedText::key("toolkit.filefailure.file_name_is_empty.0b7d3f");
  return LocalizedText::key("toolkit.filefailure.file_name_is_blank.5c8e21", {{"name", blanksShown(*blank)}});
}

LocalizedText FileFailure::text(FileUse use, const std::string& file, int error, std::size_t limit) {
  if (use == FileUse::read && error == EFBIG && limit > 0)
    return LocalizedText::key("toolkit.filefailure.cannot_be_read_too_large.bc0458",
                              {{"file", echoedPath(file)}, {"limit", sizeText(limit)}});
  // A file that is not there is not found, in the data loading's words, for
  // every reader: a file where a folder of its path should be leaves it as
  // missing.
  if (use == FileUse::read && (error == ENOENT || error == ENOTDIR)) {
    if (auto blank = blankRefusal(file, FileUse::read)) return std::move(*blank);
    return LocalizedText::key("runkit.runengine.file_not_found.e3f12e", {{"path", echoedPath(file)}});
  }
  if (use == FileUse::write && error == ENOENT && folderExists(file))
    return LocalizedText::key("toolkit.filefailure.cannot_be_written_no_new_files.6f1e2a", {{"file", echoedPath(file)}});
  if (const char* key = use == FileUse::read ? readKey(error) : writeKey(error))
    return LocalizedText::key(key, {{"file", echoedPath(file)}});
  return LocalizedText::key(use == FileUse::read ? "toolkit.filefailure.cannot_be_read_because.7d3b90"
                                                 : "toolkit.filefailure.cannot_be_written_because.e24c1f",
                            {{"file", echoedPath(file)}, {"reason", LocalizedText::key(reasonKey(error))}});
}

LocalizedText FileFailure::text(FileUse use, const std::string& file, int error, const std::filesystem::path& folder) {
  if (use == FileUse::write && error == ENOENT && isFolder(folder))
    return LocalizedText::key("toolkit.filefailure.cannot_be_written_no_new_files.6f1e2a", {{"file", echoedPath(file)}});
  return text(use, file, error);
}

int FileFailure::roomError(const std::filesystem::path& folder) {
  // A file size limit of this process is met by whichever file outgrew it,
  // and the files left in the folder need not show that: SQLite truncates a
  // database back to its size before the transaction that failed. A write
  // past the limit would only raise SIGXFSZ, so the limit is not probed.
  rlimit files {};
  const bool limited = ::getrlimit(RLIMIT_FSIZE, &files) == 0 && files.rlim_cur != RLIM_INFINITY;
  std::uintmax_t largest = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sizeError;
    const std::uintmax_t size = it->is_regular_file(sizeError) ? it->file_size(sizeError) : 0;
    if (!sizeError) largest = std::max(largest, size);
  }
  std::string pattern = (folder / ".kestrow-room-XXXXXX").string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return errno == ENOSPC || errno == EDQUOT ? errno : 0;
  ::unlink(pattern.c_str());
  if (limited) {
    ::close(fd);
    return EFBIG;
  }
  // A byte past the largest file written needs a block of its own on a full
  // disk and lies past a size limit that file met (its last write, refused,
  // may have begun a little past its end: SQLite writes whole pages).
  constexpr std::uintmax_t kLastWrite = 65536;
  const char byte = 0;
  int error = 0;
  if (::pwrite(fd, &byte, 1, static_cast<off_t>(largest + kLastWrite)) != 1) error = errno;
  if (!error && ::fsync(fd) != 0) error = errno;
  ::close(fd);
  return error == ENOSPC || error == EDQUOT || error == EFBIG ? error : 0;
}

LocalizedText FileFailure::written(const std::string& file, std::string_view libraryMessage,
                                   const std::filesystem::path& folder) {
  if (!folder.empty()) {
    if (const int error = roomError(folder)) return text(FileUse::write, file, error);
  }
  return text(FileUse::write, file, libraryCause(libraryMessage));
}

LocalizedText FileFailure::reason(int error) { return LocalizedText::key(reasonKey(error)); }

int FileFailure::libraryCause(std::string_view libraryMessage) {
  std::string low(libraryMessage);
  for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The library's own words tell the cause; they never reach the user.
  static constexpr std::pair<std::string_view, int> causes[] = {
      {"disk is full", ENOSPC},     {"no space", ENOSPC},        {"database or disk is full", ENOSPC},
      {"read-only", EROFS},         {"readonly", EROFS},         {"permission", EACCES},
      {"access denied", EACCES},    {"file too large", EFBIG},   {"out of memory", ENOMEM},
      {"disk i/o error", EIO},      {"database is locked", EBUSY}, {"busy", EBUSY},
      {"no such file", ENOENT},     {"unable to open", ENOENT},  {"name too long", ENAMETOOLONG},
  };
  for (const auto& [words, cause] : causes) {
    if (low.find(words) != std::string::npos) return cause;
  }
  return 0;
}

LocalizedText FileFailure::text(FileUse use, const std::string& file, const std::exception& e) {
  if (const auto* b = dynamic_cast<const BilingualError*>(&e)) return b->message();
  int error = EIO;
  if (const auto* s = dynamic_cast<const std::system_error*>(&e)) error = s->code().value();
  return text(use, file, error);
}

std::optional<LocalizedText> FileFailure::unreachable(const std::string& path) {
  if (path.empty()) return std::nullopt;
  if (auto refused = nulRefusal(path)) return refused;
  // Blanks name nothing, even where a file is so named: no one could see the
  // name to choose that file.
  if (auto refused = blankRefusal(path, FileUse::read)) return refused;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return std::nullopt;
  const int error = errno;
  if (error != ELOOP && error != ENAMETOOLONG) return std::nullopt;
  return text(FileUse::read, path, error);
}

std::optional<LocalizedText> FileFailure::unopened(const std::filesystem::path& file, const std::string& named) {
  if (auto refused = nulRefusal(file.native())) return refused;
  if (auto refused = blankRefusal(file.native(), FileUse::read)) return refused;
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return std::nullopt;
  }
  const int error = errno;
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case ELOOP:
    case ENAMETOOLONG: return text(FileUse::read, named, error);
    default: return std::nullopt;
  }
}

LocalizedText FileFailure::unreadable(const std::filesystem::path& file, const std::string& named, int error,
                                      std::size_t limit) {
  if (error != 0 && error != EINVAL) return text(FileUse::read, named, error, limit);
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return text(FileUse::read, named, errno, limit);
  if (S_ISDIR(st.st_mode)) return text(FileUse::read, named, EISDIR, limit);
  if (!S_ISREG(st.st_mode)) return text(FileUse::read, named, ENODEV, limit);
  if (st.st_size >= 0 && static_cast<std::size_t>(st.st_size) > limit) return text(FileUse::read, named, EFBIG, limit);
  return text(FileUse::read, named, error != 0 ? error : EIO, limit);
}

}  // namespace kestrow::toolkit
