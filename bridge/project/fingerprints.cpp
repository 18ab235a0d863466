/*
 * Turns a source path into a list of named files and hashes them. `of` takes its list from
 * `members`, which fills it in one of three ways: a walk of a folder, a lookup of a shapefile's
 * parts beside it, or the one file itself. The list is sorted before it is returned, so neither
 * the walk's order nor that of the parts table shows in the result.
 */
#include "project/fingerprints.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>

#include "project/project_error.h"
#include "project/sha256.h"
#include "toolkit/file_failure.h"
#include "toolkit/folder_names.h"
#include "toolkit/paths.h"

namespace fs = std::filesystem;

namespace kestrow::project {
namespace {

using Candidate = Fingerprints::Member;

// Changes only ASCII letters, whatever the locale: 'S' (83) becomes 's' (115), and the other bytes
// of a UTF-8 name stay as they are.
std::string lowered(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return s;
}

std::string uppered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return out;
}

std::vector<Candidate> folderCandidates(const fs::path& source) {
  fs::path folder = toolkit::standardizedFile(source);
  std::vector<Candidate> out;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return out;
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // The generic form already writes "/" between the pieces; a "\\" left is
    // a character of the file's name.
    std::string relative = it->path().lexically_relative(folder).generic_string();
    fs::path full = folder.string() + "/" + relative;
    // `status` follows links, so a link to a file is listed under the link's own name; a dangling
    // link, a folder or a FIFO is not listed.
    std::error_code sec;
    if (fs::is_regular_file(fs::status(full, sec))) out.push_back({relative, full});
  }
  return out;
}

std::vector<Candidate> shapefileCandidates(const fs::path& source) {
  std::string stem = source.stem().string();
  fs::path folder = source.parent_path();
  const auto names = toolkit::FolderNames::of(folder);
  if (!names) return {};
  std::vector<Candidate> out;
  for (std::string_view ext : Fingerprints::shapefileParts) {
    // The stem keeps its case and the extension is raised as a whole: "shp.xml" gives
    // "roads.shp.xml" and "roads.SHP.XML", never "roads.shp.XML".
    for (const std::string& name : {stem + "." + std::string(ext), stem + "." + uppered(ext)}) {
      // Compares whole names exactly and needs `names` sorted. Asking a file system that ignores
      // case would find one file under both spellings.
      if (std::binary_search(names->begin(), names->end(), name)) out.push_back({name, folder / name});
    }
  }
  return out;
}

}  // namespace

std::vector<Fingerprints::Member> Fingerprints::members(const fs::path& source) {
  std::error_code ec;
  fs::file_status status = fs::status(source, ec);
  if (!fs::exists(status)) {
    // In the one wording of a missing file, its path quoted as every reader
    // quotes one (cut, its unseen characters by their signs).
    throw ProjectError(toolkit::FileFailure::text(toolkit::FileUse::read, source.string(), ENOENT));
  }
  std::vector<Candidate> candidates;
  if (fs::is_directory(status)) {
    candidates = folderCandidates(source);
  } else if (std::string ext = source.extension().string(); lowered(ext) == ".shp") {
    candidates = shapefileCandidates(source);
  } else {
    candidates.push_back({source.filename().string(), source});
  }
  // Compares bytes, which for UTF-8 is code point order: "roads.DBF" comes before "roads.dbf".
  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.name < b.name; });
  return candidates;
}

std::vector<FileFingerprint> Fingerprints::of(const fs::path& source) {
  const std::vector<Member> candidates = members(source);
  std::vector<FileFingerprint> out;
  out.reserve(candidates.size());
  for (const Candidate& c : candidates) {
    FileDigest d = SHA256Hash::hashFile(c.file);
    out.emplace_back(c.name, std::move(d.sha256), d.bytes);
  }
  return out;
}

}  // namespace kestrow::project
