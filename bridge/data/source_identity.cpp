#include "data/source_identity.h"

#include <algorithm>
#include <system_error>

#include <gdal.h>

#include "data/data_error.h"
#include "data/gdal_env.h"
#include "data/layer.h"
#include "data/sqlite_budget.h"
#include "project/fingerprints.h"
#include "project/sha256.h"

namespace fs = std::filesystem;

namespace kestrow::data {

namespace {

std::optional<std::int64_t> modifiedTime(const fs::path& file) {
  std::error_code ec;
  const auto time = fs::last_write_time(file, ec);
  if (ec) return std::nullopt;
  return static_cast<std::int64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count());
}

// Whether GDAL reads `kind` as a raster and never as a table: only such a
// driver reads sidecars of its own beside the file (GeoTIFF's .aux.xml).
bool rasterOnly(const std::string& kind) {
  if (kind.empty()) return false;
  GDALEnv::setUp();
  GDALDriverH driver = GDALGetDriverByName(kind.c_str());
  return driver && GDALGetMetadataItem(driver, GDAL_DCAP_RASTER, nullptr) &&
         !GDALGetMetadataItem(driver, GDAL_DCAP_VECTOR, nullptr);
}

// The files beside `file` that change what is read from it though its own
// bytes stay: SQLite's write-ahead log, where another program's committed
// rows wait (empty, it holds nothing; its -shm index is no data), and the
// files GDAL lists for a raster (its .aux.xml with offset, scale and nodata,
// overviews, world files). Nothing when the raster cannot be opened.
std::optional<std::vector<project::Fingerprints::Member>> companions(const fs::path& file, const std::string& kind) {
  std::vector<project::Fingerprints::Member> out;
  std::error_code ec;
  const fs::path wal = fs::path(file.string() + "-wal");
  if (fs::is_regular_file(wal, ec) && fs::file_size(wal, ec) > 0 && !ec)
    out.push_back({wal.filename().string(), wal});
  if (!rasterOnly(kind)) return out;
  const char* const drivers[] = {kind.c_str(), nullptr};
  GDALDatasetH dataset =
      GDALOpenEx(file.string().c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, nullptr, nullptr);
  if (!dataset) return std::nullopt;
  char** files = GDALGetFileList(dataset);
  for (char** f = files; f && *f; ++f) {
    const fs::path listed(*f);
    if (listed.parent_path() != file.parent_path() || listed.filename() == file.filename()) continue;
    if (fs::is_regular_file(listed, ec)) out.push_back({listed.filename().string(), listed});
  }
  CSLDestroy(files);
  GDALClose(dataset);
  return out;
}

// The members with their sizes and times, unread; nothing when one cannot
// be looked at.
std::optional<std::vector<MemberIdentity>> statted(const fs::path& source, const std::string& kind,
                                                   std::vector<project::Fingerprints::Member>* listed = nullptr) {
  std::vector<project::Fingerprints::Member> members;
  try {
    members = project::Fingerprints::members(source);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::error_code ec;
  if (fs::is_regular_file(source, ec)) {
    auto beside = companions(source, kind);
    if (!beside) return std::nullopt;
    for (auto& m : *beside) {
      const bool known = std::any_of(members.begin(), members.end(), [&](const auto& k) { return k.name == m.name; });
      if (!known) members.push_back(std::move(m));
    }
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  }
  std::vector<MemberIdentity> out;
  out.reserve(members.size());
  for (const auto& m : members) {
    std::error_code ec;
    const auto bytes = fs::file_size(m.file, ec);
    const auto time = modifiedTime(m.file);
    if (ec || !time) return std::nullopt;
    out.push_back(MemberIdentity{m.name, static_cast<std::uint64_t>(bytes), *time, {}});
  }
  if (listed) *listed = std::move(members);
  return out;
}

// The files of `source` hashed again after a read, compared with `before`:
// sizes and times alone miss a write that puts them back. Before hashing
// more than a chunk, which takes a while, the host's stop is asked; a small
// file's hash is over before a stop could matter.
bool heldSince(const SourceIdentity& before, const fs::path& source) {
  std::uint64_t bytes = 0;
  for (const MemberIdentity& m : before.members) bytes += m.bytes;
  if (bytes > project::SHA256Hash::fileChunkBytes && SQLiteBudget::stopAsked())
    SQLiteBudget::stopped(source.filename().string());
  return before.sameBytes(source);
}

}  // namespace

std::optional<SourceIdentity> SourceIdentity::take(const fs::path& source, std::string kind,
                                                   std::optional<std::string> scope) {
  // Sizes and times before the bytes: a write while they are hashed moves
  // the time past the one kept, and the loader's last look sees it.
  std::vector<project::Fingerprints::Member> listed;
  auto members = statted(source, kind, &listed);
  if (!members) return std::nullopt;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    try {
      project::FileDigest d = project::SHA256Hash::hashFile(listed[i].file);
      if (d.bytes != (*members)[i].bytes) return std::nullopt;
      (*members)[i].sha256 = std::move(d.sha256);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  SourceIdentity taken{std::move(kind), std::move(*members), std::move(scope)};
  taken.keepOwnFiles(source);
  return taken;
}

void SourceIdentity::keepOwnFiles(const fs::path& source) {
  std::error_code ec;
  if (!scope || !fs::is_directory(source, ec)) return;
  const auto folded = [](std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
  };
  const std::string own = folded(*scope);
  // "b.shp", "b.dbf", and the sidecars of a sidecar ("b.shp.xml"); never
  // "b.old.shp", another layer's.
  const auto ownFile = [&](const MemberIdentity& m) {
    if (m.path.find('/') != std::string::npos) return false;
    const fs::path name(m.path);
    return folded(name.stem().string()) == own ||
           (folded(name.extension().string()) == ".xml" && folded(name.stem().stem().string()) == own);
  };
  std::erase_if(members, [&](const MemberIdentity& m) { return !ownFile(m); });
}

bool SourceIdentity::sameBytes(const fs::path& source) const {
  const auto now = take(source, kind, scope);
  return now && sameBytes(*now);
}

bool SourceIdentity::sameBytes(const SourceIdentity& other) const {
  if (other.members.size() != members.size()) return false;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const MemberIdentity& a = other.members[i];
    const MemberIdentity& b = members[i];
    if (a.path != b.path || a.bytes != b.bytes || a.sha256 != b.sha256) return false;
  }
  return true;
}

bool SourceIdentity::notFound(const toolkit::LocalizedText& text) {
  return text.id() == std::string("datakit.sourceidentity.file_not_found_put_it_back.5c2e81");
}

std::optional<toolkit::LocalizedText> SourceIdentity::gone(const fs::path& source) const {
  std::error_code ec;
  const fs::path folder = fs::is_directory(source, ec) ? source : source.parent_path();
  std::vector<fs::path> files{source};
  for (const MemberIdentity& m : members) files.push_back(folder / fs::path(m.path));
  for (const fs::path& file : files) {
    if (DataError::missing(file))
      return toolkit::L("datakit.sourceidentity.file_not_found_put_it_back.5c2e81", {{"path", file.string()}});
  }
  return std::nullopt;
}

fs::path SourceIdentity::changedFile(const fs::path& source, const std::optional<SourceIdentity>& now) const {
  if (!now) return source;
  std::error_code ec;
  const fs::path folder = fs::is_directory(source, ec) ? source : source.parent_path();
  const auto differs = [](const std::vector<MemberIdentity>& in, const MemberIdentity& m) {
    const auto at = std::find_if(in.begin(), in.end(), [&](const MemberIdentity& n) { return n.path == m.path; });
    return at == in.end() || at->bytes != m.bytes || at->sha256 != m.sha256;
  };
  // A write-ahead log is SQLite's, not the user's: its change is said of
  // the database file the user added.
  const auto named = [&](const MemberIdentity& m) {
    const std::string& p = m.path;
    if (p.size() > 4 && p.compare(p.size() - 4, 4, "-wal") == 0) return folder / fs::path(p.substr(0, p.size() - 4));
    return folder / fs::path(p);
  };
  for (const MemberIdentity& m : members) {
    if (differs(now->members, m)) return named(m);
  }
  for (const MemberIdentity& m : now->members) {
    if (differs(members, m)) return named(m);
  }
  return source;
}

toolkit::LocalizedText SourceIdentity::changedSinceSavedText(const fs::path& file, const std::string& layer,
                                                             bool runs) {
  return toolkit::L(runs ? "datakit.sourceidentity.since_added_not_the_runs_data.c41d7a"
                         : "datakit.sourceidentity.since_added_not_what_it_held.7b52e9",
                    {{"file", file.filename().string()}, {"layer", layer}});
}

toolkit::LocalizedText SourceIdentity::changedText(const fs::path& source, const std::string& layer) {
  return toolkit::L("datakit.sourceidentity.has_changed_since_it_was_added.4b7e2c",
                    {{"file", source.filename().string()}, {"layer", layer}});
}

std::optional<toolkit::LocalizedText> SourceIdentity::changed(const Layer& layer) {
  try {
    requireUnchanged(layer);
  } catch (const DataError& e) {
    return e.message();
  }
  return std::nullopt;
}

std::optional<SourceIdentity> SourceIdentity::requireUnchanged(const Layer& layer) {
  return requireUnchanged(layer.identity.get(), layer.source(), layer.name());
}

void SourceIdentity::requireHeldTo(const std::optional<SourceIdentity>& read, const Layer& layer) {
  if (read && !heldSince(*read, layer.source()))
    throw DataError(changedText(read->changedFile(layer.source()), layer.name()));
}

std::optional<SourceIdentity> SourceIdentity::requireUnchanged(const SourceIdentity* kept, const fs::path& source,
                                                               const std::string& layer) {
  if (!kept) return std::nullopt;
  // A file gone is said as gone: "changed" would send the user to reload a
  // file that is not there.
  if (auto gone = kept->gone(source)) throw DataError(std::move(*gone));
  auto now = take(source, kept->kind, kept->scope);
  if (!now || !kept->sameBytes(*now))
    throw DataError(kept->changedTextFor(kept->changedFile(source, now), layer));
  return now;
}

void SourceIdentity::requireStillAsRead(const std::optional<SourceIdentity>& before, const fs::path& source) {
  if (!before || heldSince(*before, source)) return;
  throw DataError(toolkit::L("datakit.sourceidentity.changed_while_it_was_read.9d31f0",
                             {{"file", before->changedFile(source).filename().string()}}));
}

}  // namespace kestrow::data
