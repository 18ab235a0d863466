// The files of a folder or zip archive that adding it does not read, named
// with why: GDAL reads a folder (or an archive) as the shapefiles at its top
// and skips, without a word, a shapefile it cannot open and everything else.
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <cpl_string.h>
#include <cpl_vsi.h>

#include "data/data_source.h"
#include "data/gdal_env.h"
#include "data/map_document.h"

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

}  // namespace

toolkit::LocalizedText DataSource::quotedNames(const std::vector<std::string>& names) {
  std::vector<toolkit::LocalizedText> quoted;
  for (const std::string& n : names) quoted.push_back(toolkit::LocalizedText::same("“" + n + "”"));
  return toolkit::LocalizedText::list(std::move(quoted), toolkit::L("datakit.datasource.text.6868e7"));
}

std::vector<toolkit::LocalizedText> DataSource::leftOut(const fs::path& file, const std::vector<Item>& items,
                                                         bool advise) {
  GDALEnv::setUp();
  const std::optional<std::string> archive = GDALEnv::archivePath(file);
  std::error_code ec;
  if (!archive && (!fs::is_directory(file, ec) || MapDocument::extensionOf(file) == "gdb")) return {};
  // The members by their path inside the source, "/" between folders.
  std::vector<std::string> members;
  if (archive) {
    char** listed = VSIReadDirRecursive(archive->c_str());
    for (int i = 0; listed && listed[i] && members.size() < kMaxMembers; ++i) members.emplace_back(listed[i]);
    CSLDestroy(listed);
  } else {
    // The folders inside are looked into for shapefiles only: those are what
    // a user most often meant to add by giving the folder above them.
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
  std::sort(members.begin(), members.end());
  std::set<std::string> lowered;
  for (const std::string& m : members) {
    std::string l = m;
    std::transform(l.begin(), l.end(), l.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    lowered.insert(l);
  }
  std::set<std::string> layers;
  for (const Item& item : items) layers.insert(item.name);

  const std::string source = file.filename().string();
  std::vector<toolkit::LocalizedText> lines;
  std::vector<std::string> nested, others;
  for (std::string member : members) {
    if (member.ends_with('/')) member.pop_back();
    const fs::path m(member);
    const std::string extension = MapDocument::extensionOf(m);
    const bool inFolder = member.find('/') != std::string::npos;
    if (extension == "shp") {
      if (inFolder) {
        nested.push_back(member);
      } else if (!layers.contains(m.stem().string())) {
        // GDAL opens no shapefile without its index: the one missing is
        // named, and where to put it back.
        const std::string index = m.stem().string() + ".shx";
        std::string low = index;
        std::transform(low.begin(), low.end(), low.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lowered.contains(low)) {
          lines.push_back(toolkit::L("datakit.gdalenv.cannot_open_the_file_is.a5d861", {{"name", member}}));
        } else {
          lines.push_back(toolkit::L(archive ? "datakit.datasource.shapefile_index_missing_from_archive.2f6b19"
                                             : "datakit.datasource.shapefile_index_missing_from_folder.7b3e52",
                                     {{"name", member}, {"shx", index}, {"file", source}}));
        }
      }
    } else if (readOnItsOwn(extension) && (inFolder || !layers.contains(m.stem().string()))) {
      // (GDAL reads a folder of no shapefile as its CSV tables or its
      // FlatGeobuf files: those it listed are not left out.)
      others.push_back(member);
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
    lines.push_back(
        toolkit::L(key, {{"file", source}, {"count", std::to_string(names.size())}, {"names", quotedNames(names)}}));
  };
  said(nested, "datakit.datasource.holds_a_shapefile_in_a_folder_inside.27d0c8",
       "datakit.datasource.holds_shapefiles_in_folders_inside.4b8e21",
       "datakit.datasource.holds_a_shapefile_in_a_subfolder.8e4f19",
       "datakit.datasource.holds_shapefiles_in_subfolders.5c31a7");
  said(others, "datakit.datasource.also_holds_a_file_that_only.e5a390",
       "datakit.datasource.also_holds_files_that_only.9d2c64", "datakit.datasource.also_holds_a_file_that_is.f1c6b4",
       "datakit.datasource.also_holds_files_that_are.b48e17");
  // What to do about an archive's files left out, said once for all of them.
  if (archive && advise && (!nested.empty() || !others.empty())) {
    lines.push_back(toolkit::L(nested.size() + others.size() == 1 ? "datakit.datasource.to_add_it_unzip.b97c30"
                                                                  : "datakit.datasource.to_add_them_unzip.6e1f07",
                               {{"file", source}}));
  }
  return lines;
}

}  // namespace kestrow::data
