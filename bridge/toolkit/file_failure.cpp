#include "toolkit/file_failure.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "toolkit/echoed.h"

namespace kestrow::toolkit {

namespace {

std::string sizeText(std::size_t bytes) {
  constexpr std::size_t mb = std::size_t{1} << 20;
  if (bytes >= mb && bytes % mb == 0) return std::to_string(bytes / mb) + " MB";
  return std::to_string(bytes) + " B";
}

const char* readKey(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return "toolkit.filefailure.cannot_be_read_no_such_file.a9029e";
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

}  // namespace

LocalizedText FileFailure::text(FileUse use, const std::string& file, int error, std::size_t limit) {
  if (use == FileUse::read && error == EFBIG && limit > 0)
    return LocalizedText::key("toolkit.filefailure.cannot_be_read_too_large.bc0458",
                              {{"file", echoedPath(file)}, {"limit", sizeText(limit)}});
  if (const char* key = use == FileUse::read ? readKey(error) : writeKey(error))
    return LocalizedText::key(key, {{"file", echoedPath(file)}});
  return LocalizedText::key(use == FileUse::read ? "toolkit.filefailure.cannot_be_read_system_error.cd33b3"
                                                 : "toolkit.filefailure.cannot_be_written_system_error.bf0cf8",
                            {{"file", echoedPath(file)}, {"code", std::to_string(error)}});
}

LocalizedText FileFailure::text(FileUse use, const std::string& file, const std::exception& e) {
  if (const auto* b = dynamic_cast<const BilingualError*>(&e)) return b->message();
  int error = EIO;
  if (const auto* s = dynamic_cast<const std::system_error*>(&e)) error = s->code().value();
  return text(use, file, error);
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
