#pragma once
// Path and folder utilities that keep a network-share prefix ("//server/...")
// through clean-up, the location of the running program and of this library,
// and the guarded reading of data files.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

namespace kestrow::toolkit {

// `cleaned` with the two-slash share prefix of `given` put back when the
// clean-up lost it.
std::filesystem::path keepingShare(const std::filesystem::path& given, const std::filesystem::path& cleaned);

// Symbolic links resolved (as far as the path exists), share prefix kept.
std::filesystem::path resolvedFile(const std::filesystem::path& path);

// "." and ".." removed lexically, share prefix kept.
std::filesystem::path standardizedFile(const std::filesystem::path& path);
// The same as text, without a path copy where the path is standardized
// already (as stored folders are): the folders of a long run history are
// compared on every reply.
std::string standardizedText(const std::filesystem::path& path);

// Copies the folder `source` to `destination` (which must not exist unless
// either is a share path), entry by entry. A link whose target stays inside `source` is copied as the link it
// is when relative; a link that leads out of `source` (or names it by an
// absolute path) and anything but files, folders and links are left out: their
// "/"-separated names below `source` are returned. Throws
// std::filesystem::filesystem_error.
std::vector<std::string> copyFolder(const std::filesystem::path& source, const std::filesystem::path& destination);

// Whether `path` is `root` or below it, piece by piece and without touching
// the disk: both should already have their links resolved.
bool within(const std::filesystem::path& path, const std::filesystem::path& root);

// The "/"-separated names below `root` of the links that lead out of it,
// found without following any link.
std::vector<std::string> linksLeaving(const std::filesystem::path& root);
// Whether `entry` is a link that leads out of `realRoot` (a folder with its
// own links resolved, as resolvedFile gives it); one lstat for anything else.
bool linkLeaves(const std::filesystem::path& entry, const std::filesystem::path& realRoot);

// The running program's executable file (links resolved), or nothing.
std::optional<std::filesystem::path> executableFile();

// The file of the shared object or program that holds this library's code.
std::optional<std::filesystem::path> libraryFile();

// "scheme:" of two or more characters, as "http:", "PG:" or "vrt:" begin (one
// character before the colon is a drive letter).
bool hasScheme(std::string_view path);
// A "/vsi..." (or "\\vsi...") prefix of GDAL's virtual file systems, in any case.
bool hasVirtualFilePrefix(std::string_view path);

// Whether an id may become a file or folder name as it is: [A-Za-z0-9_.-]+,
// not starting with a dot, so it can neither leave its folder nor hide.
bool isSafeFileName(std::string_view id);

// The one way to open a file that a host, a stored document or a run record
// names: read-only and without blocking, so that a named pipe or a device in a
// file's place can neither hang the caller nor feed it without end. The
// descriptor (blocking again, the caller closes it) of a regular file; throws
// std::filesystem::filesystem_error with `what`, the path and the reason
// (EISDIR for a folder, EINVAL for anything else that is not a regular file).
int openRegularFile(const std::filesystem::path& path, const char* what);

// The whole content of such a file; EFBIG when it holds more than `maxBytes`.
// With `root` (a folder), the file as opened must lie inside it, whatever
// link in its path was changed since the path was checked: EACCES otherwise.
std::string readNamedFile(const std::filesystem::path& path, std::size_t maxBytes, const char* what,
                          const std::optional<std::filesystem::path>& root = std::nullopt);

// The whole content of such a file, or nothing when it is not a regular file,
// cannot be read, is larger than `maxBytes` or, with `root`, lies outside it
// as opened.
std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes,
                                           const std::optional<std::filesystem::path>& root = std::nullopt);

// The first `limit` bytes of such a file (all of a shorter one), or nothing.
std::optional<std::string> readFileHead(const std::filesystem::path& path, std::size_t limit);

}  // namespace kestrow::toolkit
