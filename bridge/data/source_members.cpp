// The files of a folder or zip archive that adding it does not read, named
// with why: GDAL reads a folder (or an archive) as the shapefiles at its top
// and skips, without a word, a shapefile it cannot open and everything else.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>

#include "data/data_error.h"
#include "data/data_source.h"
#include "data/gdal_env.h"
#include "data/gdal_handles.h"
#include "data/map_document.h"
#include "data/source_text.h"

namespace fs = std::filesystem;

namespace kestrow::data {

namespace {

// Far more files than a folder of data holds; a folder of more is listed
// this far only.
constexpr std::size_t kMaxMembers = 100000;

// The formats read when a file is added on its own.
bool readOnItsOwn(const std::string& extension) {
  static const std::set<std::string> formats{"fgb",      "gpkg", "csv", "geojson", "json", "geojsonl", "geojsons",
                                             "topojson", "tif",  "tiff", "sqlite", "zip", "gdb"};
  return formats.contains(extension);
}

// GDAL's message of opening `path` (or its archive's `member`) alone with
// `driver`, where the open fails (empty where it was refused, as a named
// pipe beside it is); nothing where it opens. Its reason, said to the user
// in words of our own, is the one the file added on its own is given.
std::optional<std::string> failedOpenMessage(const std::string& path, const std::string& member, const char* driver) {
  std::string said;
  const DatasetHandle opened =
      GDALEnv::open(path, GDAL_OF_VECTOR | GDAL_OF_READONLY, GDALEnv::Narrowed{driver, member, &said});
  if (opened) return std::nullopt;
  return said;
}

// The kinds of files GDAL reads a folder as, one kind a folder: the driver,
// the files it reads there, and what they are called in a sentence.
struct FolderKind {
  const char* driver;
  const char* extension;
  const char* called;
};
constexpr FolderKind kFolderKinds[] = {
    {"ESRI Shapefile", "shp", "datakit.datasource.folder_kind_shapefiles.5b20c1"},
    {"CSV", "csv", "datakit.datasource.folder_kind_csv_files.8c4e17"},
    {"FlatGeobuf", "fgb", "datakit.datasource.folder_kind_flatgeobuf_files.d93a26"}};

// The kind GDAL read `folder` as; nothing when it read it as none.
const FolderKind* folderReadAs(const fs::path& folder) {
  const CPLErrorStateBackuper kept;
  CPLPushErrorHandler(CPLQuietErrorHandler);
  // As the read opens it: a folder of one-column tables through its copy.
  const SourceText::ReadDataset opened = SourceText::open(folder, GDAL_OF_VECTOR | GDAL_OF_READONLY);
  CPLPopErrorHandler();
  if (!opened) return nullptr;
  const std::string driver = GDALGetDriverShortName(GDALGetDatasetDriver(opened.get()));
  for (const FolderKind& kind : kFolderKinds) {
    if (driver == kind.driver) return &kind;
  }
  return nullptr;
}

// What a folder read as `kind` reads: those files; read as none, the files
// of any kind it could have been read as ("shapefiles, CSV files or
// FlatGeobuf files").
toolkit::LocalizedText filesRead(const FolderKind* kind) {
  if (kind) return toolkit::L(kind->called);
  std::vector<toolkit::LocalizedText> called;
  for (const FolderKind& k : kFolderKinds) called.push_back(toolkit::L(k.called));
  const toolkit::LocalizedText last = called.back();
  called.pop_back();
  return toolkit::L("datakit.datasource.list_or_last.2c5e80",
                    {{"list", toolkit::LocalizedText::list(std::move(called), toolkit::L("datakit.datasource.text.6868e7"))},
                     {"last", last}});
}

// The members of the folder or archive `file` (`archive` its path for
// GDAL's reader) by their path inside it, "/" between folders, in order:
// of an archive every member; of a folder those at its top, and the
// shapefiles of the folders inside, which are what a user most often meant
// to add by giving the folder above them.
std::vector<std::string> membersOf(const fs::path& file, const std::optional<std::string>& archive) {
  std::vector<std::string> members;
  if (archive) {
    char** listed = VSIReadDirRecursive(archive->c_str());
    for (int i = 0; listed && listed[i] && members.size() < kMaxMembers; ++i) members.emplace_back(listed[i]);
    CSLDestroy(listed);
  } else {
    std::error_code ec;
    const auto options = fs::directory_options::skip_permission_denied;
    for (fs::recursive_directory_iterator it(file, options, ec), end; !ec && it != end && members.size() < kMaxMembers;
         it.increment(ec)) {
      std::error_code kind;
      const bool folder = it->is_directory(kind);
      const bool geodatabase = folder && MapDocument::extensionOf(it->path()) == "gdb";
      if (geodatabase) it.disable_recursion_pending();
      const bool top = it.depth() == 0;
      if (top ? folder && !geodatabase : folder || MapDocument::extensionOf(it->path()) != "shp") continue;
      members.push_back(it->path().lexically_relative(file).generic_string());
    }
  }
  for (std::string& member : members) {
    if (member.ends_with('/')) member.pop_back();
  }
  std::sort(members.begin(), members.end());
  return members;
}

// Whether `file` is a folder or a zip archive (`archive` its path for GDAL's
// reader), whose members are read as its layers; a geodatabase is one
// source however many files it holds.
bool holdsMembers(const fs::path& file, const std::optional<std::string>& archive) {
  std::error_code ec;
  return archive || (fs::is_directory(file, ec) && MapDocument::extensionOf(file) != "gdb");
}

// Whether `member` is a shapefile at the top of its folder or archive, the
// shapefiles GDAL reads there.
bool topShapefile(const std::string& member) {
  return member.find('/') == std::string::npos && MapDocument::extensionOf(fs::path(member)) == "shp";
}

// Why the shapefile `member` at the top of the folder or archive `file`,
// which GDAL's read of it skips, cannot be read: what is wrong with its
// files and how to mend it, as of the shapefile added alone (`own`), else
// that it cannot be opened.
toolkit::LocalizedText skippedShapefile(const fs::path& file, const std::optional<std::string>& archive,
                                        const std::string& member, bool& own) {
  const std::string why =
      failedOpenMessage(archive ? file.string() : (file / member).string(), archive ? member : "", "ESRI Shapefile")
          .value_or("");
  const auto reason = DataError::shapefileReason(
      archive ? *archive + "/" + member : (file / member).string(), member, why,
      archive ? DataError::ShapefilePlace::archive : DataError::ShapefilePlace::folder, file.filename().string());
  own = reason.has_value();
  return reason ? *reason : toolkit::L("datakit.gdalenv.cannot_open_the_file_is.a5d861", {{"name", member}});
}

}  // namespace

std::vector<DataSource::Refusal> DataSource::unlistedShapefiles(const fs::path& file, const std::vector<Item>& items) {
  const std::optional<std::string> archive = GDALEnv::archivePath(file);
  if (!holdsMembers(file, archive)) return {};
  std::vector<std::string> shapefiles;
  for (const std::string& member : membersOf(file, archive)) {
    if (topShapefile(member) && (!archive || GDALEnv::withinArchive(member))) shapefiles.push_back(member);
  }
  if (shapefiles.size() < 2) return {};
  std::set<std::string> layers;
  for (const Item& item : items) layers.insert(item.name);
  std::vector<Refusal> refused;
  for (const std::string& member : shapefiles) {
    const std::string layer = fs::path(member).stem().string();
    if (layers.contains(layer)) continue;
    bool own = false;
    refused.push_back(Refusal{layer, skippedShapefile(file, archive, member, own)});
  }
  return refused;
}

toolkit::LocalizedText DataSource::quotedNames(const std::vector<std::string>& names) {
  // A folder of thousands of files is told by its first few.
  constexpr std::size_t kNamed = 5;
  std::vector<std::string> quoted;
  quoted.reserve(names.size());
  for (const std::string& n : names) quoted.push_back("“" + n + "”");
  return toolkit::LocalizedText::inWordsFirst(quoted, kNamed);
}

std::vector<toolkit::LocalizedText> DataSource::leftOut(const fs::path& file, const std::vector<Item>& items,
                                                         bool advise, std::size_t* shapefilesRefused) {
  if (shapefilesRefused) *shapefilesRefused = 0;
  GDALEnv::setUp();
  const std::optional<std::string> archive = GDALEnv::archivePath(file);
  if (!holdsMembers(file, archive)) return {};
  const std::vector<std::string> members = membersOf(file, archive);
  std::set<std::string> layers;
  for (const Item& item : items) layers.insert(item.name);
  // An archive is read as its shapefiles only; a folder as the one kind of
  // files GDAL took it for, whose files are read, never left out.
  const FolderKind* readAs = archive ? &kFolderKinds[0] : folderReadAs(file);

  const std::string source = file.filename().string();
  std::vector<toolkit::LocalizedText> lines;
  std::vector<std::string> nested, others;
  for (const std::string& member : members) {
    // A name the archive's writer gave that leads out of it is never read.
    if (archive && !GDALEnv::withinArchive(member)) continue;
    const fs::path m(member);
    const std::string extension = MapDocument::extensionOf(m);
    const bool inFolder = member.find('/') != std::string::npos;
    if (extension == "shp") {
      if (inFolder) {
        nested.push_back(member);
      } else if (!layers.contains(m.stem().string())) {
        bool own = false;
        lines.push_back(skippedShapefile(file, archive, member, own));
        if (own && shapefilesRefused) ++*shapefilesRefused;
      }
    } else if (readOnItsOwn(extension) && (inFolder || !readAs || extension != readAs->extension)) {
      others.push_back(member);
    } else if (readAs && extension == readAs->extension && !inFolder && !layers.contains(m.stem().string()) &&
               failedOpenMessage((file / m).string(), "", readAs->driver)) {
      // A file of the kind the folder is read as that GDAL cannot open
      // alone is passed over by the read without a word.
      lines.push_back(toolkit::L("datakit.gdalenv.cannot_open_the_file_is.a5d861", {{"name", member}}));
    }
  }
  // Each named by its path inside the archive or folder: two folders may
  // hold shapefiles of one name.
  // One file left out is spoken of in the singular.
  const auto said = [&](const std::vector<std::string>& names, const char* oneInArchive, const char* manyInArchive,
                        const char* oneInFolder, const char* manyInFolder) {
    if (names.empty()) return;
    const bool one = names.size() == 1;
    const char* key = archive ? (one ? oneInArchive : manyInArchive) : (one ? oneInFolder : manyInFolder);
    toolkit::TextArguments arguments{
        {"file", source}, {"count", std::to_string(names.size())}, {"names", quotedNames(names)}};
    if (!archive) arguments.emplace_back("read", filesRead(readAs));
    lines.push_back(toolkit::L(key, arguments));
  };
  // An archive refused for holding no shapefile at its top has said why
  // the ones in its folders are not read: this names them, and no more.
  const bool noneAtTop = archive && !advise && std::none_of(members.begin(), members.end(), [](const std::string& m) {
    return MapDocument::extensionOf(fs::path(m)) == "shp" && m.find('/') == std::string::npos;
  });
  said(nested,
       noneAtTop ? "datakit.datasource.its_shapefile_lies_in_a_folder_inside.8a57ba"
                 : "datakit.datasource.holds_a_shapefile_in_a_folder_inside.27d0c8",
       noneAtTop ? "datakit.datasource.its_shapefiles_lie_in_folders_inside.83206c"
                 : "datakit.datasource.holds_shapefiles_in_folders_inside.4b8e21",
       "datakit.datasource.holds_a_shapefile_in_a_subfolder.8e4f19",
       "datakit.datasource.holds_shapefiles_in_subfolders.5c31a7");
  said(others, "datakit.datasource.also_holds_a_file_that_only.e5a390",
       "datakit.datasource.also_holds_files_that_only.9d2c64", "datakit.datasource.folder_holds_a_file_not_read.3e8d52",
       "datakit.datasource.folder_holds_files_not_read.a71f04");
  // What to do about an archive's files left out, said once for all of them.
  if (archive && advise && (!nested.empty() || !others.empty())) {
    lines.push_back(toolkit::L(nested.size() + others.size() == 1 ? "datakit.datasource.to_add_it_unzip.b97c30"
                                                                  : "datakit.datasource.to_add_them_unzip.6e1f07",
                               {{"file", source}}));
  }
  return lines;
}

}  // namespace kestrow::data
