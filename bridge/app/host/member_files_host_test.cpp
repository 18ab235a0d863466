// A host adding folders and zip archives: every shapefile they hold is
// offered or named with why not, files of other formats are named as left
// out, names inside archives arrive as their writer meant them, and every
// message names the item as the user knows it (a folder given with a trailing
// slash by its own name, the bad shapefile of a folder by its own file).
#include <algorithm>
#include <array>
#include <functional>
#include <tuple>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_run_host.h"
#include "property.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path&) {}

namespace {

const std::string kMeuse = KESTROW_SOURCE_DIR "/examples/data/meuse.csv";
// 县 界 in UTF-8; in GBK (iconv -f UTF-8 -t GBK) it is CF D8 20 BD E7.
const std::string kCounty = "\xE5\x8E\xBF \xE7\x95\x8C";

// "caf" and a no-break space, the byte FF in CP437 as old DOS tools wrote
// names: a byte that neither UTF-8 nor GBK holds alone.
const std::string kCafe = "caf\xC2\xA0";
// That name as a list shows it: the no-break space at its end by its sign.
const std::string kCafeShown = "caf\\u00A0";

// meuse's 155 points written by ogr2ogr as `file` in the format its
// extension names.
void meuseAs(const fs::path& file) {
  fs::create_directories(file.parent_path());
  const ProgramRun made =
      runProgram({"/usr/bin/ogr2ogr", "-q", "-a_srs", "EPSG:28992", "-oo", "X_POSSIBLE_NAMES=x", "-oo",
                  "Y_POSSIBLE_NAMES=y", file.string(), kMeuse});
  ASSERT_EQ(made.status, 0) << made.out;
}

// meuse's 155 points as a shapefile (with its .dbf, .shx and .prj) named `stem` in `folder`.
void meuseShapefile(const fs::path& folder, const std::string& stem) { meuseAs(folder / (stem + ".shp")); }

// The files of `folder` (names relative to it, "/" between folders) as a zip
// archive whose names are stored in `encoding` ("gbk", "utf-8", "cp437") without the
// UTF-8 flag, as Info-ZIP and Windows write them, or as Python writes them
// ("flagged": UTF-8 with the flag when beyond ASCII).
void zipAs(const fs::path& folder, const fs::path& zip, const std::string& encoding,
           const std::vector<std::string>& names) {
  std::vector<std::string> args{"/usr/bin/python3", "-c",
                                "import sys, zipfile\n"
                                "folder, out, enc = sys.argv[1:4]\n"
                                "if enc != 'flagged':\n"
                                "    # The name's bytes as given, and no flag.\n"
                                "    zipfile.ZipInfo._encodeFilenameFlags = lambda i: (i.filename.encode('cp437'), i.flag_bits)\n"
                                "with zipfile.ZipFile(out, 'w') as z:\n"
                                "    for name in sys.argv[4:]:\n"
                                "        stored = name if enc == 'flagged' else name.encode(enc).decode('cp437')\n"
                                "        data = b'' if name.endswith('/') else open(folder + '/' + name, 'rb').read()\n"
                                "        z.writestr(zipfile.ZipInfo(stored), data)\n"
                                "with zipfile.ZipFile(out) as z:\n"
                                "    flags = {i.flag_bits & 0x800 for i in z.infolist() if not i.filename.isascii()}\n"
                                "    assert flags <= ({0x800} if enc == 'flagged' else {0}), flags\n",
                                folder.string(), zip.string(), encoding};
  args.insert(args.end(), names.begin(), names.end());
  const ProgramRun run = runProgram(args);
  ASSERT_EQ(run.status, 0) << run.out;
}

// The lengths an attribute table's header gives: of the header, and of
// each row.
struct DBFLengths {
  std::size_t header = 0, record = 1;
  // The rows whole in the table's first `bytes` bytes.
  std::size_t rowsIn(std::size_t bytes) const { return (bytes - header) / record; }
};
DBFLengths dbfLengths(const fs::path& dbf) {
  const std::string head = readText(dbf).substr(0, 12);
  const auto le16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(head[at])) +
           256u * static_cast<unsigned char>(head[at + 1]);
  };
  return DBFLengths{le16(8), le16(10)};
}

std::vector<std::string> shapefileOf(const std::string& stem) {
  std::vector<std::string> files;
  for (const char* ext : {".shp", ".shx", ".dbf", ".prj"}) files.push_back(stem + ext);
  return files;
}

struct Said {
  std::string key;
  std::vector<std::pair<std::string, std::string>> arguments;
  // Files the line names, each quoted, in the language's list.
  std::vector<std::string> names;
  // Of a folder's files left out, the kinds of files its read reads, by the
  // keys of their words: one kind, or every kind where none was read.
  std::vector<std::string> read = {};
};

const std::string kShapefiles = "datakit.datasource.folder_kind_shapefiles.5b20c1";
const std::string kCSVFiles = "datakit.datasource.folder_kind_csv_files.8c4e17";
const std::string kFlatGeobufFiles = "datakit.datasource.folder_kind_flatgeobuf_files.d93a26";

// The words of the kinds `read` names: "CSV files"; "shapefiles, CSV files
// or FlatGeobuf files".
std::string kindsRead(const std::vector<std::string>& read, const std::string& language) {
  if (read.size() == 1) return wording(read[0], {}, language);
  std::string list;
  for (std::size_t i = 0; i + 1 < read.size(); ++i)
    list += (i ? wording("datakit.datasource.text.6868e7", {}, language) : "") + wording(read[i], {}, language);
  return wording("datakit.datasource.list_or_last.2c5e80", {{"list", list}, {"last", wording(read.back(), {}, language)}},
                 language);
}

// A folder `name` of meuse as each of `files`, the format each one's
// extension names.
std::string folderOf(const fs::path& root, const std::string& name, const std::vector<std::string>& files) {
  for (const std::string& f : files) meuseAs(root / name / f);
  return (root / name).string();
}

struct Case {
  std::string id;
  // Makes the case's files in a fresh folder and gives the path the host
  // sends, as the user gave it.
  std::function<std::string(const fs::path&)> make;
  // The chooser's title and items, when one is offered.
  std::optional<std::string> title;
  std::vector<std::string> items;
  // What "add_data" says, line by line of one alert; and after every item is
  // chosen, the names of the layers on the map.
  std::vector<Said> said;
  std::vector<std::string> layers;
};

// Shapefiles at the top ("second" too when asked) and one in a folder inside,
// beside a FlatGeobuf file, zipped.
std::string nestedZip(const fs::path& root, bool second) {
  const fs::path in = root / "in";
  meuseShapefile(in, "top");
  meuseShapefile(in / "inner", "deep");
  fs::copy_file(kMeuse, in / "meuse.fgb");
  std::vector<std::string> names = shapefileOf("top");
  names.push_back("inner/");
  for (const std::string& f : shapefileOf("deep")) names.push_back("inner/" + f);
  names.push_back("meuse.fgb");
  if (second) {
    meuseShapefile(in, "second");
    const std::vector<std::string> more = shapefileOf("second");
    names.insert(names.begin(), more.begin(), more.end());
  }
  const fs::path zip = root / (second ? "two.zip" : "nested.zip");
  zipAs(in, zip, "flagged", names);
  return zip.string();
}

// A folder of two shapefiles and files of other formats.
fs::path mixedFolder(const fs::path& root) {
  const fs::path in = root / "mixed";
  meuseShapefile(in, "points");
  meuseShapefile(in, "more");
  for (const char* f : {"a.fgb", "b.gpkg", "c.csv"}) fs::copy_file(kMeuse, in / f);
  return in;
}

// Shapefiles named `name` (县 界 unless told) and "plain", zipped with names
// in `encoding`.
std::string chineseZip(const fs::path& root, const std::string& encoding, const std::string& name = kCounty) {
  const fs::path in = root / "names";
  meuseShapefile(in, name);
  meuseShapefile(in, "plain");
  std::vector<std::string> names = shapefileOf(name);
  for (const std::string& f : shapefileOf("plain")) names.push_back(f);
  const fs::path zip = root / (encoding + ".zip");
  zipAs(in, zip, encoding, names);
  return zip.string();
}

// A folder of a sound shapefile and one whose `stem` is damaged by `damage`.
fs::path damagedFolder(const fs::path& root, const std::string& stem, const std::function<void(const fs::path&)>& damage) {
  const fs::path in = root / "damaged";
  meuseShapefile(in, "good");
  meuseShapefile(in, stem);
  damage(in);
  return in;
}

// Bytes over the head of `file`: its first `bytes.size()` bytes replaced.
void overwriteHead(const fs::path& file, const std::string& bytes) {
  std::string all = readText(file);
  all.replace(0, bytes.size(), bytes);
  writeFile(file, all);
}

// A sound shapefile "good" and one "lost" whose index is missing or damaged
// (no shapefile index by its header: its first bytes zeroed), as the
// shapefile alone, their folder or their archive.
enum class Place { alone, folder, archive };
std::string lostIndex(const fs::path& root, Place place, bool damaged) {
  const fs::path in = root / "in";
  meuseShapefile(in, "good");
  meuseShapefile(in, "lost");
  if (damaged)
    overwriteHead(in / "lost.shx", std::string(4, '\0'));
  else
    fs::remove(in / "lost.shx");
  if (place == Place::alone) return (in / "lost.shp").string();
  if (place == Place::folder) return in.string();
  std::vector<std::string> names = shapefileOf("good");
  for (const char* f : {"lost.shp", "lost.dbf", "lost.prj"}) names.push_back(f);
  if (damaged) names.push_back("lost.shx");
  const fs::path zip = root / "lost.zip";
  zipAs(in, zip, "flagged", names);
  return zip.string();
}

// What is left out of an archive, then, once, what to do about it.
const std::vector<Said> kNestedLeftOut{
    {"datakit.datasource.holds_a_shapefile_in_a_folder_inside.27d0c8", {{"count", "1"}}, {"inner/deep.shp"}},
    {"datakit.datasource.also_holds_a_file_that_only.e5a390", {{"count", "1"}}, {"meuse.fgb"}},
    {"datakit.datasource.to_add_them_unzip.6e1f07", {}, {}}};
const std::vector<Said> kMixedLeftOut{
    {"datakit.datasource.folder_holds_files_not_read.a71f04", {{"count", "3"}}, {"a.fgb", "b.gpkg", "c.csv"}, {kShapefiles}}};

const std::vector<Case>& cases() {
  static const std::vector<Case> all{
      {"ZipOfOneShapefileAtItsTopAndOneInAFolder", [](const fs::path& r) { return nestedZip(r, false); }, std::nullopt,
       {}, kNestedLeftOut, {"nested"}},
      // Refused for holding none at its top, an archive names the
      // shapefiles in its folders once, without saying again why they are not
      // read, nor that it holds none.
      {"ZipOfShapefilesOnlyInFolders",
       [](const fs::path& r) {
         const fs::path in = r / "in";
         meuseShapefile(in / "inner", "deep");
         meuseShapefile(in / "other", "more");
         std::vector<std::string> names{"inner/", "other/"};
         for (const std::string& f : shapefileOf("deep")) names.push_back("inner/" + f);
         for (const std::string& f : shapefileOf("more")) names.push_back("other/" + f);
         zipAs(in, r / "sub.zip", "flagged", names);
         return (r / "sub.zip").string();
       },
       std::nullopt, {},
       {{"datakit.gdalenv.is_a_zip_archive_that.4d81c2", {{"lastPathComponent", "sub.zip"}}, {}},
        {"datakit.datasource.its_shapefiles_lie_in_folders_inside.83206c", {{"count", "2"}},
         {"inner/deep.shp", "other/more.shp"}}},
       {}},
      {"ZipOfTwoShapefilesAtItsTopAndOneInAFolder", [](const fs::path& r) { return nestedZip(r, true); }, "two.zip",
       {"second  (155)", "top  (155)"}, kNestedLeftOut, {"second", "top"}},
      {"FolderWithOtherFormats", [](const fs::path& r) { return mixedFolder(r).string(); }, "mixed",
       {"more  (155)", "points  (155)"}, kMixedLeftOut, {"more", "points"}},
      {"FolderWithOtherFormatsGivenWithATrailingSlash", [](const fs::path& r) { return mixedFolder(r).string() + "/"; },
       "mixed", {"more  (155)", "points  (155)"}, kMixedLeftOut, {"more", "points"}},
      {"FolderWithOtherFormatsGivenAsItsDot", [](const fs::path& r) { return (mixedFolder(r) / ".").string(); },
       "mixed", {"more  (155)", "points  (155)"}, kMixedLeftOut, {"more", "points"}},
      {"ZipOfUnflaggedGBKNames", [](const fs::path& r) { return chineseZip(r, "gbk"); }, "gbk.zip",
       {kCounty + "  (155)", "plain  (155)"}, {}, {kCounty, "plain"}},
      {"ZipOfUnflaggedUTF8Names", [](const fs::path& r) { return chineseZip(r, "utf-8"); }, "utf-8.zip",
       {kCounty + "  (155)", "plain  (155)"}, {}, {kCounty, "plain"}},
      {"ZipOfUnflaggedCP437Names", [](const fs::path& r) { return chineseZip(r, "cp437", kCafe); }, "cp437.zip",
       {"plain  (155)", kCafeShown + "  (155)"}, {}, {kCafeShown, "plain"}},
      {"ZipOfFlaggedUTF8Names", [](const fs::path& r) { return chineseZip(r, "flagged"); }, "flagged.zip",
       {kCounty + "  (155)", "plain  (155)"}, {}, {kCounty, "plain"}},
      {"FolderOfAShapefileWithACutDbfGivenWithATrailingSlash",
       [](const fs::path& r) {
         return damagedFolder(r, "bad", [](const fs::path& in) { fs::resize_file(in / "bad.dbf", 600); }).string() + "/";
       },
       "damaged", {"bad", "good  (155)"}, {}, {"good"}},
      // The index is blamed alike wherever the shapefile is read from:
      // missing or damaged, with the remedy for its place (in a folder or
      // an archive beside a sound one: AFolderOrArchiveOfADamagedShapefile...).
      {"AShapefileAloneWithoutItsShx", [](const fs::path& r) { return lostIndex(r, Place::alone, false); },
       std::nullopt, {},
       {{"datakit.dataerror.shapefile_index_missing.4c2e87", {{"name", "lost.shp"}, {"shx", "lost.shx"}}, {}}}, {}},
      {"AShapefileAloneWithADamagedShx", [](const fs::path& r) { return lostIndex(r, Place::alone, true); },
       std::nullopt, {},
       {{"datakit.dataerror.shapefile_index_damaged.9a7d15", {{"name", "lost.shp"}, {"shx", "lost.shx"}}, {}}}, {}},
      // A folder of the damaged shapefile alone is said by its reason, as
      // the shapefile alone is.
      {"FolderOfOnlyAShapefileWithADamagedShx",
       [](const fs::path& r) {
         meuseShapefile(r / "only", "lost");
         overwriteHead(r / "only" / "lost.shx", std::string(4, '\0'));
         return (r / "only").string();
       },
       std::nullopt, {},
       {{"datakit.datasource.shapefile_index_damaged_in_folder.c4a917", {{"name", "lost.shp"}, {"shx", "lost.shx"}}, {}}},
       {}},
      {"FolderOfOtherFormatsOnly",
       [](const fs::path& r) {
         const fs::path in = r / "others";
         fs::create_directories(in / "inner");
         fs::copy_file(kMeuse, in / "a.fgb");
         fs::copy_file(kMeuse, in / "inner" / "b.gpkg");
         return in.string();
       },
       std::nullopt, {},
       {{"datakit.datasource.has_no_vector_layer.c99ade", {{"lastPathComponent", "others"}}, {}},
        {"datakit.gdalenv.cannot_open_the_file_is.a5d861", {{"name", "a.fgb"}}, {}}},
       {}},
      // A folder is read as one kind of files, which the words of what is
      // left out name: those of that kind are read, never left out.
      {"FolderOfShapefilesWithAFlatGeobuf",
       [](const fs::path& r) { return folderOf(r, "shp", {"p.shp", "q.shp", "f.fgb"}); }, "shp",
       {"p  (155)", "q  (155)"},
       {{"datakit.datasource.folder_holds_a_file_not_read.3e8d52", {{"count", "1"}}, {"f.fgb"}, {kShapefiles}}},
       {"p", "q"}},
      {"FolderOfFlatGeobufFilesWithAShapefile",
       [](const fs::path& r) { return folderOf(r, "fgb", {"a.fgb", "b.fgb", "s.shp"}); }, std::nullopt, {},
       {{"datakit.datasource.folder_holds_files_not_read.a71f04", {{"count", "2"}}, {"a.fgb", "b.fgb"}, {kShapefiles}}},
       {"fgb"}},
      {"FolderOfFlatGeobufFilesWithAGeoPackage",
       [](const fs::path& r) { return folderOf(r, "fgb", {"a.fgb", "b.fgb", "c.fgb", "g.gpkg"}); }, "fgb",
       {"meuse  (155)", "meuse  (155)", "meuse  (155)"},
       {{"datakit.datasource.folder_holds_a_file_not_read.3e8d52", {{"count", "1"}}, {"g.gpkg"}, {kFlatGeobufFiles}}},
       {"meuse", "meuse", "meuse"}},
      // Read alone, no file of the folder's own kind is left out.
      {"FolderOfFlatGeobufFilesAlone", [](const fs::path& r) { return folderOf(r, "fgb", {"a.fgb", "b.fgb"}); }, "fgb",
       {"meuse  (155)", "meuse  (155)"}, {}, {"meuse", "meuse"}},
      {"FolderOfCSVFilesWithAGeoPackage",
       [](const fs::path& r) {
         fs::create_directories(r / "csv");
         for (const char* f : {"a.csv", "b.csv"}) fs::copy_file(kMeuse, r / "csv" / f);
         meuseAs(r / "csv" / "g.gpkg");
         return (r / "csv").string();
       },
       "csv", {"a  (155)", "b  (155)"},
       {{"datakit.datasource.folder_holds_a_file_not_read.3e8d52", {{"count", "1"}}, {"g.gpkg"}, {kCSVFiles}}},
       {"a", "b"}},
      // Read as no kind, every kind it could have been read as is named.
      {"FolderOfAGeoPackageOnly", [](const fs::path& r) { return folderOf(r, "gpkg", {"g.gpkg"}); }, std::nullopt, {},
       {{"datakit.datasource.has_no_vector_layer.c99ade", {{"lastPathComponent", "gpkg"}}, {}},
        {"datakit.datasource.folder_holds_a_file_not_read.3e8d52", {{"count", "1"}}, {"g.gpkg"},
         {kShapefiles, kCSVFiles, kFlatGeobufFiles}}},
       {}},
      {"EmptyFolder",
       [](const fs::path& r) {
         fs::create_directories(r / "empty");
         return (r / "empty").string();
       },
       std::nullopt, {}, {{"datakit.datasource.has_no_vector_layer.c99ade", {{"lastPathComponent", "empty"}}, {}}}, {}},
      {"FolderWhoseShapefileLiesInASubfolder",
       [](const fs::path& r) {
         meuseShapefile(r / "outer" / "a", "x");
         return (r / "outer").string();
       },
       std::nullopt, {},
       {{"datakit.datasource.has_no_vector_layer.c99ade", {{"lastPathComponent", "outer"}}, {}},
        {"datakit.datasource.holds_a_shapefile_in_a_subfolder.8e4f19", {{"count", "1"}}, {"a/x.shp"}}},
       {}},
      {"FolderWhoseShapefilesLieInTwoSubfoldersGivenWithATrailingSlash",
       [](const fs::path& r) {
         meuseShapefile(r / "outer" / "a", "x");
         meuseShapefile(r / "outer" / "b", "x");
         return (r / "outer").string() + "/";
       },
       std::nullopt, {},
       {{"datakit.datasource.has_no_vector_layer.c99ade", {{"lastPathComponent", "outer"}}, {}},
        {"datakit.datasource.holds_shapefiles_in_subfolders.5c31a7", {{"count", "2"}}, {"a/x.shp", "b/x.shp"}}},
       {}},
      {"FolderOfAShapefileAtItsTopAndOthersInFoldersDeeper",
       [](const fs::path& r) {
         meuseShapefile(r / "outer", "top");
         meuseShapefile(r / "outer" / "a", "x");
         meuseShapefile(r / "outer" / "a" / "b", "deep");
         return (r / "outer").string();
       },
       std::nullopt, {},
       {{"datakit.datasource.holds_shapefiles_in_subfolders.5c31a7", {{"count", "2"}}, {"a/b/deep.shp", "a/x.shp"}}},
       {"outer"}},
      {"EmptyPath", [](const fs::path&) { return std::string(); }, std::nullopt, {},
       {{"kestrowbridge.bridge.the_path_is_empty.8c1f20", {}, {}}}, {}},
      // Blanks are quoted as they were sent, not as nothing.
      {"PathOfSpaces", [](const fs::path&) { return std::string("   "); }, std::nullopt, {},
       {{"toolkit.filefailure.file_name_is_blank.5c8e21", {{"name", "␣␣␣"}}, {}}}, {}},
      {"PathOfASpaceAndATab", [](const fs::path&) { return std::string(" \t"); }, std::nullopt, {},
       {{"toolkit.filefailure.file_name_is_blank.5c8e21", {{"name", "␣⇥"}}, {}}}, {}},
  };
  return all;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class KestrowMemberFilesHostTest : public ::testing::TestWithParam<std::tuple<std::size_t, std::string>> {};

// Every folder and archive's content is offered or named, in the words the
// user knows.
TEST_P(KestrowMemberFilesHostTest, EveryFileIsOfferedOrNamed) {
  const Case& c = cases()[std::get<0>(GetParam())];
  const std::string language = std::get<1>(GetParam());
  const fs::path root = testFolder("members") / (c.id + "-" + language);
  fs::remove_all(root);
  fs::create_directories(root);
  const std::string path = c.make(root);
  ASSERT_FALSE(HasFatalFailure());
  send({{"op", "set_language"}, {"lang", language}});
  send({{"op", "new_project"}});
  const Reply s = send({{"op", "add_data"}, {"paths", {path}}});

  std::vector<std::string> told;
  for (const Reply& a : alerts(s)) told.push_back(a["text"]);
  // A path wrong in itself (empty, blanks) refuses the request.
  if (s.value("ok", true) == false) told.push_back(s["error"]["text"]);
  std::string expected;
  for (const Said& said : c.said) {
    auto arguments = said.arguments;
    // The folder's own name, also when given with a trailing slash.
    const fs::path given(path);
    arguments.emplace_back("file", (given.has_filename() && given.filename() != "." ? given : given.parent_path())
                                       .filename()
                                       .string());
    // Listed as a sentence lists them: "“a”, “b” and “c”".
    std::string names;
    for (std::size_t i = 0; i < said.names.size(); ++i) {
      const std::string quoted = "“" + said.names[i] + "”";
      names = i == 0 ? quoted
                     : wording(i + 1 == said.names.size() ? "toolkitcore.localizedtext.list_last.591486"
                                                          : "toolkitcore.localizedtext.list_next.d49912",
                               {{"first", names}, {"next", quoted}}, language);
    }
    if (!said.names.empty()) arguments.emplace_back("names", names);
    if (!said.read.empty()) arguments.emplace_back("read", kindsRead(said.read, language));
    expected += (expected.empty() ? "" : "\n") + wording(said.key, arguments, language);
  }
  if (!expected.empty()) {
    EXPECT_NE(std::find(told.begin(), told.end(), expected), told.end()) << s["effects"].dump();
  }
  for (const std::string& t : told) EXPECT_EQ(t.find("“”"), std::string::npos) << t;
  if (c.title) {
    ASSERT_EQ(s["plan"].size(), 1u) << s.dump();
    const Reply& layers = s["plan"][0]["layers"];
    EXPECT_EQ(layers["title"], wording("morvex.importer.layers_in.115e80", {{"lastPathComponent", *c.title}}, language));
    // A folder lists its files in the order the system gives them.
    EXPECT_EQ(sorted(layers["items"].get<std::vector<std::string>>()), sorted(c.items));
    std::vector<int> every;
    for (std::size_t i = 0; i < c.items.size(); ++i) every.push_back(static_cast<int>(i));
    // The host answers with the path as the plan gives it.
    // Nothing is refused; a folder's CSV tables are told to come in without places.
    Reply added = send({{"op", "add_items"}, {"path", s["plan"][0]["path"]}, {"chosen", every}});
    for (const Reply& alert : added.value("alerts", Reply::array())) EXPECT_EQ(alert.value("info", false), true) << alert.dump();
    added.erase("alerts");
    EXPECT_EQ(added, Reply({{"ok", true}}));
  } else if (s.value("ok", true)) {
    EXPECT_EQ(s["plan"], Reply::array());
  }
  const Reply done = send({{"op", "add_done"}});
  EXPECT_EQ(sorted(layerNames(done)), sorted(c.layers)) << done["layers"].dump();
  for (const Reply& a : alerts(done)) EXPECT_EQ(a["text"].get<std::string>().find("“”"), std::string::npos) << a;
  send({{"op", "set_language"}, {"lang", "en"}});
}

INSTANTIATE_TEST_SUITE_P(
    Sources, KestrowMemberFilesHostTest,
    ::testing::Combine(::testing::Range<std::size_t>(0, cases().size()), ::testing::Values("en", "zh-Hans")),
    [](const ::testing::TestParamInfo<std::tuple<std::size_t, std::string>>& info) {
      std::string language = std::get<1>(info.param);
      std::erase(language, '-');
      return cases()[std::get<0>(info.param)].id + "_" + language;
    });

// A folder of a shapefile and files of eight other formats named every one
// of them in its note; a folder of thousands so made a note of thousands. It
// names the first five and counts the rest, as every list of a note does.
TEST(KestrowMemberFilesManyHostTest, AFolderOfManyFilesOfOtherFormatsNamesItsFirstFiveAndCountsTheRest) {
  const fs::path folder = testFolder("many-others") / "many";
  meuseShapefile(folder, "p");
  for (int i = 1; i <= 8; ++i) fs::copy_file(kMeuse, folder / ("o" + std::to_string(i) + ".gpkg"));
  const struct {
    std::string language, names;
  } cases[] = {
      {"en", "“o1.gpkg”, “o2.gpkg”, “o3.gpkg”, “o4.gpkg”, “o5.gpkg”, … and 3 more"},
      {"zh-Hans", "“o1.gpkg”、“o2.gpkg”、“o3.gpkg”、“o4.gpkg”、“o5.gpkg”、……另有 3 项"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    send({{"op", "set_language"}, {"lang", c.language}});
    send({{"op", "new_project"}});
    const Reply s = send({{"op", "add_data"}, {"paths", {folder.string()}}});
    const std::string expected = wording(
        "datakit.datasource.folder_holds_files_not_read.a71f04",
        {{"file", "many"}, {"count", "8"}, {"names", c.names}, {"read", kindsRead({kShapefiles}, c.language)}},
        c.language);
    std::vector<std::string> told;
    for (const Reply& a : alerts(s)) told.push_back(a["text"]);
    EXPECT_TRUE(std::any_of(told.begin(), told.end(),
                            [&](const std::string& t) { return t.find(expected) != std::string::npos; }))
        << expected << "\n" << s["effects"].dump();
    send({{"op", "add_done"}});
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A CSV file given with a trailing slash, in its dialog and when its points
// are added, is named by its own name.
TEST(KestrowMemberFilesPathHostTest, ACSVGivenWithATrailingSlashIsTheFile) {
  const fs::path csv = testFolder("slashed") / "meuse.csv";
  fs::copy_file(kMeuse, csv, fs::copy_options::overwrite_existing);
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    send({{"op", "new_project"}});
    const Reply s = send({{"op", "add_data"}, {"paths", {csv.string() + "/"}}});
    EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
    ASSERT_EQ(s["plan"].size(), 1u) << s.dump();
    EXPECT_EQ(s["plan"][0]["path"], csv.string());
    EXPECT_EQ(send({{"op", "add_csv"}, {"path", csv.string() + "/"}, {"x", "x"}, {"y", "y"}, {"crs", "EPSG:28992"}}),
              Reply({{"ok", true}}));
    const Reply done = send({{"op", "add_done"}});
    EXPECT_TRUE(alerts(done).empty()) << done["effects"].dump();
    EXPECT_EQ(layerNames(done), std::vector<std::string>{"meuse"});
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A layer of an archive whose names are in GBK is stored under its name as
// written, and found again under it when the project is opened.
TEST(KestrowMemberFilesPathHostTest, AChineseNameInAnArchiveIsStoredAndFoundAgain) {
  const fs::path root = testFolder("stored");
  fs::remove_all(root);
  fs::create_directories(root);
  const std::string zip = chineseZip(root, "gbk");
  ASSERT_FALSE(HasFatalFailure());
  send({{"op", "new_project"}});
  const Reply s = send({{"op", "add_data"}, {"paths", {zip}}});
  ASSERT_EQ(s["plan"].size(), 1u) << s.dump();
  send({{"op", "add_items"}, {"path", zip}, {"chosen", {0, 1}}});
  send({{"op", "add_done"}});
  const fs::path bundle = root / "names.kestrow";
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}}).value("ok", false), true);
  const Reply project = Reply::parse(readText(bundle / "project.json"));
  std::vector<std::string> stored;
  for (const Reply& layer : project["layers"]) stored.push_back(layer["source"]["sublayer"]);
  EXPECT_EQ(sorted(stored), sorted({kCounty, "plain"}));
  send({{"op", "new_project"}});
  const Reply opened = send({{"op", "open_project"}, {"path", bundle.string()}});
  EXPECT_TRUE(alerts(opened).empty()) << opened["effects"].dump();
  EXPECT_EQ(sorted(layerNames(opened)), sorted({kCounty, "plain"}));
}

// A table of a folder whose name holds an apostrophe and a blank
// ("folder's here"), its file gone: the message names the file by its own
// name, the folder's name never spliced into it ("folder's attrs.csv").
TEST(KestrowMemberFilesPathHostTest, AnApostropheInAFoldersNameStaysInTheFolder) {
  const fs::path folder = testFolder("apostrophe") / "folder's here";
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    writeFile(folder / "attrs.csv", "id,kind\n1,clay\n2,sand\n3,peat\n");
    send({{"op", "new_project"}});
    ASSERT_EQ(send({{"op", "add_data"}, {"paths", {folder.string()}}}).value("ok", false), true);
    send({{"op", "add_done"}});
    const std::string id = layerID(send({{"op", "state"}}), "attrs");
    send({{"op", "set_language"}, {"lang", language}});
    fs::remove(folder / "attrs.csv");
    const Reply opened = send({{"op", "layer_table"}, {"layer", id}});
    EXPECT_EQ(opened["table"].value("changed", ""),
              wording("datakit.sourceidentity.not_found_rows_as_read.b5659c", {{"path", "attrs.csv"}, {"layer", "attrs"}},
                      language));
    send({{"op", "set_language"}, {"lang", "en"}});
  }
  send({{"op", "new_project"}});
}

// The bad shapefile of a folder or archive is named by its own file, beside
// the sound ones.
TEST(KestrowMemberFilesBlameHostTest, TheBadShapefileOfAFolderOrArchiveIsNamedByItsOwnFile) {
  const fs::path in = testFolder("blamed") / "shapes";
  meuseShapefile(in, "good");
  meuseShapefile(in, "bad");
  const std::string rows = std::to_string(dbfLengths(in / "bad.dbf").rowsIn(600));
  fs::resize_file(in / "bad.dbf", 600);
  std::vector<std::string> names = shapefileOf("good");
  for (const std::string& f : shapefileOf("bad")) names.push_back(f);
  const fs::path zip = in.parent_path() / "shapes.zip";
  zipAs(in, zip, "flagged", names);
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const fs::path& source : {in, zip}) {
      SCOPED_TRACE(language + ": " + source.filename().string());
      send({{"op", "new_project"}});
      const Reply s = send({{"op", "add_data"}, {"paths", {source.string()}}});
      const std::vector<Reply> told = alerts(s);
      ASSERT_EQ(told.size(), 1u) << s["effects"].dump();
      const std::string why = wording(source == zip ? "datakit.datasource.shapefile_table_short_in_archive.46bdca"
                                                    : "datakit.datasource.shapefile_table_short_in_folder.dac15d",
                                      {{"name", "bad.shp"},
                                       {"dbf", "bad.dbf"},
                                       {"file", source.filename().string()},
                                       {"rows", rows},
                                       {"shapes", "155"}},
                                      language);
      EXPECT_EQ(told[0]["text"], wording("morvex.importer.the_layer_of_cannot_be_added.8c51f4",
                                         {{"layer", "bad"}, {"lastPathComponent", source.filename().string()}, {"why", why}},
                                         language));
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// What is wrong with a shapefile's index, as a user makes it so: deleted,
// cut short in its header, taken from another shapefile (meuse's first 60
// points), its places overwritten (every byte after its header 0xFF), or
// its places moved 4 bytes into their records, each within the shapes file
// (every entry but the last: so moved, it would lie past the file's end).
enum class IndexDamage { missing, cutShort, another, overwritten, shifted };

// The index's entry `at` of `bytes` placed `words` 16-bit words further on.
void movePlace(std::string& bytes, std::size_t at, int words) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  const std::size_t from = 100 + 8 * at;
  const std::uint32_t offset =
      (byte(from) << 24 | byte(from + 1) << 16 | byte(from + 2) << 8 | byte(from + 3)) + static_cast<std::uint32_t>(words);
  for (int b = 0; b < 4; ++b) bytes[from + b] = static_cast<char>(offset >> (24 - 8 * b));
}

// The shapefiles "good" and "lost" with the index of "lost" so damaged, as
// the shapefile alone, their folder or their archive; the path the host sends.
std::string damagedIndex(const fs::path& root, Place place, IndexDamage damage) {
  const fs::path in = root / "in";
  meuseShapefile(in, "good");
  meuseShapefile(in, "lost");
  const fs::path shx = in / "lost.shx";
  switch (damage) {
    case IndexDamage::missing: fs::remove(shx); break;
    case IndexDamage::cutShort: fs::resize_file(shx, 60); break;
    case IndexDamage::another: {
      const fs::path other = root / "other" / "other.shp";
      fs::create_directories(other.parent_path());
      const ProgramRun made =
          runProgram({"/usr/bin/ogr2ogr", "-q", "-limit", "60", "-oo", "X_POSSIBLE_NAMES=x", "-oo", "Y_POSSIBLE_NAMES=y",
                      other.string(), kMeuse});
      EXPECT_EQ(made.status, 0) << made.out;
      fs::copy_file(root / "other" / "other.shx", shx, fs::copy_options::overwrite_existing);
      break;
    }
    case IndexDamage::overwritten: {
      std::string bytes = readText(shx);
      std::fill(bytes.begin() + 100, bytes.end(), '\xFF');
      writeFile(shx, bytes);
      break;
    }
    case IndexDamage::shifted: {
      std::string bytes = readText(shx);
      for (std::size_t at = 0; at + 1 < (bytes.size() - 100) / 8; ++at) movePlace(bytes, at, 2);
      writeFile(shx, bytes);
      break;
    }
  }
  if (place == Place::alone) return (in / "lost.shp").string();
  if (place == Place::folder) return in.string();
  std::vector<std::string> names = shapefileOf("good");
  for (const char* f : {"lost.shp", "lost.dbf", "lost.prj"}) names.push_back(f);
  if (damage != IndexDamage::missing) names.push_back("lost.shx");
  const fs::path zip = root / "lost.zip";
  zipAs(in, zip, "flagged", names);
  return zip.string();
}

// `path` added to a new project with every layer its chooser offers: the
// add's last reply, and every alert of the add in `told`.
Reply addedWhole(const std::string& path, std::vector<Reply>& told) {
  send({{"op", "new_project"}});
  const Reply s = send({{"op", "add_data"}, {"paths", {path}}});
  told = alerts(s);
  if (s.contains("plan") && s["plan"].size() == 1) {
    std::vector<int> every;
    for (std::size_t k = 0; k < s["plan"][0]["layers"]["items"].size(); ++k) every.push_back(static_cast<int>(k));
    for (const Reply& a : alerts(send({{"op", "add_items"}, {"path", s["plan"][0]["path"]}, {"chosen", every}})))
      told.push_back(a);
  }
  const Reply done = send({{"op", "add_done"}});
  for (const Reply& a : alerts(done)) told.push_back(a);
  return done;
}

// A shapefile's index is blamed for what is wrong with it, in the words of
// the place it was read from, whether GDAL refuses the shapefile (missing,
// cut short, overwritten) or reads it by the wrong index (another's); its
// sound attribute table is never blamed.
TEST(KestrowMemberFilesIndexHostTest, AShapefilesIndexIsBlamedForItsOwnFaultWhereverTheShapefileIsRead) {
  struct Row {
    Place place;
    IndexDamage damage;
    std::string key;
  };
  const std::vector<Row> rows{
      {Place::alone, IndexDamage::missing, "datakit.dataerror.shapefile_index_missing.4c2e87"},
      {Place::folder, IndexDamage::missing, "datakit.datasource.shapefile_index_missing_from_folder.7b3e52"},
      {Place::archive, IndexDamage::missing, "datakit.datasource.shapefile_index_missing_from_archive.2f6b19"},
      {Place::alone, IndexDamage::cutShort, "datakit.dataerror.shapefile_index_cut_short.3b8d40"},
      {Place::folder, IndexDamage::cutShort, "datakit.datasource.shapefile_index_cut_short_in_folder.e6a213"},
      {Place::archive, IndexDamage::cutShort, "datakit.datasource.shapefile_index_cut_short_in_archive.51c9f7"},
      {Place::alone, IndexDamage::another, "datakit.dataerror.shapefile_index_of_other_shapes.a04e6c"},
      {Place::folder, IndexDamage::another, "datakit.datasource.shapefile_index_of_other_shapes_in_folder.8d2b95"},
      {Place::archive, IndexDamage::another, "datakit.datasource.shapefile_index_of_other_shapes_in_archive.c7f318"},
      {Place::alone, IndexDamage::overwritten, "datakit.dataerror.shapefile_index_misplaces_shapes.2e97ab"},
      {Place::folder, IndexDamage::overwritten, "datakit.datasource.shapefile_index_misplaces_shapes_in_folder.9f4c06"},
      {Place::archive, IndexDamage::overwritten,
       "datakit.datasource.shapefile_index_misplaces_shapes_in_archive.64d1e8"},
      {Place::alone, IndexDamage::shifted, "datakit.dataerror.shapefile_index_misplaces_shapes.2e97ab"},
      {Place::folder, IndexDamage::shifted, "datakit.datasource.shapefile_index_misplaces_shapes_in_folder.9f4c06"},
      {Place::archive, IndexDamage::shifted, "datakit.datasource.shapefile_index_misplaces_shapes_in_archive.64d1e8"},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const fs::path root = testFolder("index") / std::to_string(i);
    fs::remove_all(root);
    fs::create_directories(root);
    const std::string path = damagedIndex(root, row.place, row.damage);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<std::pair<std::string, std::string>> arguments{{"name", "lost.shp"}, {"shx", "lost.shx"}};
    if (row.place == Place::folder) arguments.emplace_back("file", "in");
    if (row.place == Place::archive) arguments.emplace_back("file", "lost.zip");
    if (row.damage == IndexDamage::overwritten || row.damage == IndexDamage::shifted) {
      arguments.emplace_back("count", row.damage == IndexDamage::shifted ? "154" : "155");
      arguments.emplace_back("total", "155");
    }
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(row.key + " " + language);
      send({{"op", "set_language"}, {"lang", language}});
      std::vector<Reply> told;
      const Reply done = addedWhole(path, told);
      const std::string reason = wording(row.key, arguments, language);
      std::size_t naming = 0;
      for (const Reply& a : told) {
        const std::string text = a["text"];
        naming += text.find(reason) != std::string::npos;
        EXPECT_EQ(text.find("lost.dbf"), std::string::npos) << text;
      }
      EXPECT_EQ(naming, 1u) << reason << "\n" << done.dump();
      // The sound shapefile beside it is added by its own name, whether or
      // not GDAL lists the damaged one; the damaged one never is.
      const std::vector<std::string> layers = layerNames(done);
      std::vector<std::string> sound;
      if (row.place != Place::alone) sound = {"good"};
      EXPECT_EQ(layers, sound) << done["layers"].dump();
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A folder or archive of a damaged shapefile ("columbus", 49 polygons, its
// index missing, cut short or overwritten at its head, which GDAL's read of
// the folder skips) beside a sound one ("nc", 100 counties) is a source of
// two layers whatever GDAL lists: the chooser offers both, the damaged one
// refused under the lead line every refused layer of a source of several
// has, and the sound one comes in by its own name, never the folder's.
TEST(KestrowMemberFilesSeveralHostTest, AFolderOrArchiveOfADamagedShapefileBesideASoundOneOffersEachByItsName) {
  enum class Shx { missing, cutShort, headZeroed };
  struct Row {
    Place place;
    Shx shx;
    std::string key;
  };
  const std::vector<Row> rows{
      {Place::folder, Shx::missing, "datakit.datasource.shapefile_index_missing_from_folder.7b3e52"},
      {Place::folder, Shx::cutShort, "datakit.datasource.shapefile_index_cut_short_in_folder.e6a213"},
      {Place::folder, Shx::headZeroed, "datakit.datasource.shapefile_index_damaged_in_folder.c4a917"},
      {Place::archive, Shx::missing, "datakit.datasource.shapefile_index_missing_from_archive.2f6b19"},
      {Place::archive, Shx::cutShort, "datakit.datasource.shapefile_index_cut_short_in_archive.51c9f7"},
      {Place::archive, Shx::headZeroed, "datakit.datasource.shapefile_index_damaged_in_archive.6e02d8"},
  };
  const std::string testdata = KESTROW_SOURCE_DIR "/bridge/data/testdata/";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const fs::path root = testFolder("several") / std::to_string(i);
    fs::remove_all(root);
    const fs::path in = root / (row.shx == Shx::missing ? "shx_missing" : row.shx == Shx::cutShort ? "shx_cut" : "shx_zeroed");
    fs::create_directories(in);
    for (const char* stem : {"columbus", "nc"}) {
      const ProgramRun made = runProgram({"/usr/bin/ogr2ogr", "-q", "-f", "ESRI Shapefile", (in / (std::string(stem) + ".shp")).string(),
                                          testdata + stem + ".gpkg"});
      ASSERT_EQ(made.status, 0) << made.out;
    }
    const fs::path shx = in / "columbus.shx";
    if (row.shx == Shx::missing) fs::remove(shx);
    if (row.shx == Shx::cutShort) fs::resize_file(shx, 60);
    if (row.shx == Shx::headZeroed) overwriteHead(shx, std::string(4, '\0'));
    fs::path source = in;
    if (row.place == Place::archive) {
      std::vector<std::string> names;
      for (const std::string stem : {"columbus", "nc"}) {
        for (const std::string& f : shapefileOf(stem)) {
          if (fs::exists(in / f)) names.push_back(f);
        }
      }
      source = root / (in.filename().string() + ".zip");
      zipAs(in, source, "flagged", names);
      ASSERT_FALSE(HasFatalFailure());
    }
    const std::string named = source.filename().string();
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(row.key + " " + language);
      send({{"op", "set_language"}, {"lang", language}});
      send({{"op", "new_project"}});
      const Reply s = send({{"op", "add_data"}, {"paths", {source.string()}}});
      const std::string why = wording(
          row.key, {{"name", "columbus.shp"}, {"shx", "columbus.shx"}, {"file", named}}, language);
      std::vector<std::string> told;
      for (const Reply& a : alerts(s)) told.push_back(a["text"]);
      // A refusal, as the shapefile's alone is, not a note.
      for (const Reply& a : alerts(s)) EXPECT_FALSE(a.value("info", false)) << a.dump();
      EXPECT_EQ(told, std::vector<std::string>{wording("morvex.importer.the_layer_of_cannot_be_added.8c51f4",
                                                       {{"layer", "columbus"}, {"lastPathComponent", named}, {"why", why}},
                                                       language)})
          << s["effects"].dump();
      ASSERT_EQ(s["plan"].size(), 1u) << s.dump();
      const Reply& layers = s["plan"][0]["layers"];
      EXPECT_EQ(layers["title"], wording("morvex.importer.layers_in.115e80", {{"lastPathComponent", named}}, language));
      EXPECT_EQ(sorted(layers["items"].get<std::vector<std::string>>()), (std::vector<std::string>{"columbus", "nc  (100)"}));
      // Both chosen: the damaged one is not said again.
      EXPECT_TRUE(alerts(send({{"op", "add_items"}, {"path", s["plan"][0]["path"]}, {"chosen", {0, 1}}})).empty());
      const Reply done = send({{"op", "add_done"}});
      EXPECT_EQ(layerNames(done), std::vector<std::string>{"nc"}) << done["layers"].dump();
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// What is wrong with one of a shapefile's own files, as a user finds it so.
enum class MemberDamage {
  shapesCut,
  shapesJunk,
  noIndexNoTable,
  tableCut,
  tableRowsShort,
  tableOneRow,
  indexMissing,
  indexCut
};

// The shapefile "k", the one shapefile of the folder "in", so damaged, as
// the shapefile alone, its folder or its archive; the path the host sends.
std::string damagedMember(const fs::path& root, Place place, MemberDamage damage) {
  const fs::path in = root / "in";
  meuseShapefile(in, "k");
  std::vector<std::string> names = shapefileOf("k");
  const auto gone = [&](const char* file) {
    fs::remove(in / file);
    names.erase(std::remove(names.begin(), names.end(), file), names.end());
  };
  switch (damage) {
    case MemberDamage::shapesCut: fs::resize_file(in / "k.shp", 60); break;
    case MemberDamage::shapesJunk: {
      // Bytes of no format, as long as the shapes were.
      std::string junk(fs::file_size(in / "k.shp"), '\0');
      for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 131 + 7) % 251);
      writeFile(in / "k.shp", junk);
      break;
    }
    case MemberDamage::noIndexNoTable: gone("k.shx"); gone("k.dbf"); break;
    case MemberDamage::tableCut: fs::resize_file(in / "k.dbf", 40); break;
    // Its header whole, its rows cut short.
    case MemberDamage::tableRowsShort: fs::resize_file(in / "k.dbf", fs::file_size(in / "k.dbf") / 2); break;
    case MemberDamage::tableOneRow: {
      const DBFLengths lengths = dbfLengths(in / "k.dbf");
      fs::resize_file(in / "k.dbf", lengths.header + lengths.record);
      break;
    }
    case MemberDamage::indexMissing: gone("k.shx"); break;
    case MemberDamage::indexCut: fs::resize_file(in / "k.shx", 60); break;
  }
  if (place == Place::alone) return (in / "k.shp").string();
  if (place == Place::folder) return in.string();
  zipAs(in, root / "k.zip", "flagged", names);
  return (root / "k.zip").string();
}

// A shapefile one of whose own files is damaged or missing is refused in
// the same words alone, as a folder's one shapefile and out of a zip
// archive: that file named, what is wrong with it, and how to mend it where
// it lies; the reason alone, with no line that the folder holds no layer.
TEST(KestrowMemberFilesOwnFilesHostTest, AShapefilesDamagedFileIsSaidAlikeAloneInAFolderAndInAnArchive) {
  struct Row {
    MemberDamage damage;
    // The keys alone, in a folder, in an archive.
    std::array<std::string, 3> keys;
  };
  const std::vector<Row> rows{
      {MemberDamage::shapesCut,
       {"datakit.dataerror.shapefile_shapes_damaged.aaba9d", "datakit.datasource.shapefile_shapes_damaged_in_folder.baf502",
        "datakit.datasource.shapefile_shapes_damaged_in_archive.510503"}},
      {MemberDamage::shapesJunk,
       {"datakit.dataerror.shapefile_shapes_damaged.aaba9d", "datakit.datasource.shapefile_shapes_damaged_in_folder.baf502",
        "datakit.datasource.shapefile_shapes_damaged_in_archive.510503"}},
      {MemberDamage::noIndexNoTable,
       {"datakit.dataerror.shapefile_lacks_index_and_table.7e3a91",
        "datakit.datasource.shapefile_lacks_index_and_table_in_folder.4aeed3",
        "datakit.datasource.shapefile_lacks_index_and_table_in_archive.1faa01"}},
      {MemberDamage::tableCut,
       {"datakit.dataerror.shapefile_table_damaged.1cc423", "datakit.datasource.shapefile_table_damaged_in_folder.ff5ecf",
        "datakit.datasource.shapefile_table_damaged_in_archive.ab7bae"}},
      // dbf rows short
      {MemberDamage::tableRowsShort,
       {"datakit.dataerror.shapefile_table_short.67bb12", "datakit.datasource.shapefile_table_short_in_folder.dac15d",
        "datakit.datasource.shapefile_table_short_in_archive.46bdca"}},
      // A table of one row says so in the singular.
      {MemberDamage::tableOneRow,
       {"datakit.dataerror.shapefile_table_short_one_row.172982",
        "datakit.datasource.shapefile_table_short_one_row_in_folder.2084da",
        "datakit.datasource.shapefile_table_short_one_row_in_archive.c82ef6"}},
      {MemberDamage::indexMissing,
       {"datakit.dataerror.shapefile_index_missing.4c2e87", "datakit.datasource.shapefile_index_missing_from_folder.7b3e52",
        "datakit.datasource.shapefile_index_missing_from_archive.2f6b19"}},
      {MemberDamage::indexCut,
       {"datakit.dataerror.shapefile_index_cut_short.3b8d40", "datakit.datasource.shapefile_index_cut_short_in_folder.e6a213",
        "datakit.datasource.shapefile_index_cut_short_in_archive.51c9f7"}},
  };
  int made = 0;
  for (const Row& row : rows) {
    for (const Place place : {Place::alone, Place::folder, Place::archive}) {
      const fs::path root = testFolder("own-files") / std::to_string(made++);
      fs::remove_all(root);
      fs::create_directories(root);
      const std::string path = damagedMember(root, place, row.damage);
      ASSERT_FALSE(HasFatalFailure());
      const std::string key = row.keys[static_cast<std::size_t>(place)];
      std::vector<std::pair<std::string, std::string>> arguments{
          {"name", "k.shp"}, {"shx", "k.shx"}, {"dbf", "k.dbf"}};
      if (place == Place::folder) arguments.emplace_back("file", "in");
      if (place == Place::archive) arguments.emplace_back("file", "k.zip");
      if (row.damage == MemberDamage::tableRowsShort || row.damage == MemberDamage::tableOneRow) {
        const fs::path dbf = root / "in" / "k.dbf";
        arguments.emplace_back("rows", std::to_string(dbfLengths(dbf).rowsIn(fs::file_size(dbf))));
        arguments.emplace_back("shapes", "155");
      }
      for (const std::string language : {"en", "zh-Hans"}) {
        SCOPED_TRACE(key + " " + language);
        send({{"op", "set_language"}, {"lang", language}});
        std::vector<Reply> told;
        const Reply done = addedWhole(path, told);
        std::vector<std::string> texts;
        for (const Reply& a : told) texts.push_back(a["text"]);
        EXPECT_EQ(texts, std::vector<std::string>{wording(key, arguments, language)});
        // One fault, one level wherever the shapefile lies: a refusal.
        for (const Reply& a : told) EXPECT_FALSE(a.value("info", false)) << a.dump();
        EXPECT_EQ(layerNames(done), std::vector<std::string>{});
      }
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A shapes file cut short is mended alike in a folder and in an archive:
// their remedies differ only in the place they name.
TEST(KestrowMemberFilesOwnFilesHostTest, ACutShapesFilesRemedyReadsAlikeInAFolderAndInAnArchive) {
  // The remedy, its first word on, with the place's words made one.
  const auto remedy = [](std::string text, const std::string& language) {
    const std::size_t at = text.find(language == "en" ? "Put " : "请将");
    EXPECT_NE(at, std::string::npos) << text;
    text = text.substr(at == std::string::npos ? 0 : at);
    for (const std::string place : {"that folder", "the folder", "the archive", "该文件夹", "该压缩包", "压缩包"})
      for (std::size_t i; (i = text.find(place)) != std::string::npos;) text.replace(i, place.size(), "#");
    return text;
  };
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    std::vector<std::string> remedies;
    for (const Place place : {Place::folder, Place::archive}) {
      const fs::path root = testFolder("cut-remedy") / (language + std::to_string(static_cast<int>(place)));
      fs::remove_all(root);
      fs::create_directories(root);
      std::vector<Reply> told;
      addedWhole(damagedMember(root, place, MemberDamage::shapesCut), told);
      ASSERT_EQ(told.size(), 1u);
      remedies.push_back(remedy(told[0]["text"], language));
    }
    EXPECT_EQ(remedies[0], remedies[1]);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// `count` points at the generated places (x, y) as the shapefile `file`.
void pointsShapefile(const fs::path& file, const std::vector<std::pair<int, int>>& at) {
  std::string csv = "x,y,v\n";
  for (std::size_t i = 0; i < at.size(); ++i)
    csv += std::to_string(at[i].first) + "," + std::to_string(at[i].second) + "," + std::to_string(i) + "\n";
  const fs::path table = file.parent_path() / (file.stem().string() + "-points.csv");
  fs::create_directories(file.parent_path());
  writeFile(table, csv);
  const ProgramRun made = runProgram({"/usr/bin/ogr2ogr", "-q", "-a_srs", "EPSG:28992", "-oo", "X_POSSIBLE_NAMES=x",
                                      "-oo", "Y_POSSIBLE_NAMES=y", file.string(), table.string()});
  RC_ASSERT(made.status == 0);
  fs::remove(table);
}

// `count` distinct places: the map draws points of one place as one.
std::vector<std::pair<int, int>> placesOf(int count) {
  return *rc::gen::unique<std::vector<std::pair<int, int>>>(
      static_cast<std::size_t>(count), rc::gen::pair(rc::gen::inRange(0, 1000), rc::gen::inRange(0, 1000)));
}

// Any shapefile of points beside a sound one, its index damaged in any of
// five ways (cut anywhere, another shapefile's of any other count, any of
// its entries given a place no record has, any of them moved 4 bytes into
// their records), its shapes file cut anywhere or replaced by other bytes,
// its index and table both gone, its table cut within its header or within
// its rows, or left sound, read alone, in a folder or in an archive: the
// file at fault is named for what is wrong with it and where it lies, never
// a sound attribute table; a sound one is added whole, and the sound one
// beside a damaged one by its own name.
KESTROW_PROPERTY(KestrowMemberFilesIndexProperty, AnIndexIsNamedForItsOwnFaultAndPlaceAndASoundOneAdds, 40, ()) {
  static int made = 0;
  const fs::path root = testFolder("index-property") / std::to_string(made++);
  fs::remove_all(root);
  const fs::path in = root / "in";
  const int count = *rc::gen::inRange(2, 40);
  meuseShapefile(in, "good");
  pointsShapefile(in / "lost.shp", placesOf(count));
  const fs::path shx = in / "lost.shx";
  const std::size_t size = fs::file_size(shx);
  const Place place = *rc::gen::element(Place::alone, Place::folder, Place::archive);
  // The five damages of the index, the shapes file's two, the index and
  // table gone, the table cut within its header or within its rows; then
  // none.
  const int damage = *rc::gen::inRange(0, 11);
  const int sound = 10;
  std::vector<std::pair<std::string, std::string>> arguments{{"name", "lost.shp"}, {"shx", "lost.shx"}};
  std::string kind;
  if (damage == 0) {
    kind = "missing";
    fs::remove(shx);
  } else if (damage == 1) {
    kind = "cut_short";
    fs::resize_file(shx, *rc::gen::inRange<std::size_t>(0, size));
  } else if (damage == 2) {
    kind = "of_other_shapes";
    const int other = *rc::gen::suchThat(rc::gen::inRange(1, 60), [&](int c) { return c != count; });
    pointsShapefile(root / "other" / "other.shp", placesOf(other));
    fs::copy_file(root / "other" / "other.shx", shx, fs::copy_options::overwrite_existing);
  } else if (damage == 3) {
    kind = "misplaces_shapes";
    std::string bytes = readText(shx);
    const auto entries = *rc::gen::unique<std::vector<int>>(
        static_cast<std::size_t>(*rc::gen::inRange(1, count + 1)), rc::gen::inRange(0, count));
    const auto put = [&](std::size_t at, std::uint32_t value) {
      for (int b = 0; b < 4; ++b) bytes[at + b] = static_cast<char>(value >> (24 - 8 * b));
    };
    for (const int entry : entries) {
      const std::size_t at = 100 + 8 * static_cast<std::size_t>(entry);
      // No record lies before the header's end, past the file's, or in no
      // content at all.
      switch (*rc::gen::inRange(0, 4)) {
        case 0: put(at, *rc::gen::inRange<std::uint32_t>(0, 50)); break;
        case 1: put(at, 0xFFFFFFFFu); break;
        case 2: put(at, static_cast<std::uint32_t>(fs::file_size(in / "lost.shp"))); break;
        case 3: put(at + 4, *rc::gen::inRange<std::uint32_t>(0, 2)); break;
      }
    }
    arguments.emplace_back("count", std::to_string(entries.size()));
    arguments.emplace_back("total", std::to_string(count));
    writeFile(shx, bytes);
  } else if (damage == 4) {
    kind = "misplaces_shapes";
    std::string bytes = readText(shx);
    const auto entries = *rc::gen::unique<std::vector<int>>(
        static_cast<std::size_t>(*rc::gen::inRange(1, count + 1)), rc::gen::inRange(0, count));
    for (const int entry : entries) movePlace(bytes, static_cast<std::size_t>(entry), 2);
    arguments.emplace_back("count", std::to_string(entries.size()));
    arguments.emplace_back("total", std::to_string(count));
    writeFile(shx, bytes);
  } else if (damage == 5) {
    kind = "shapes_damaged";
    fs::resize_file(in / "lost.shp", *rc::gen::inRange<std::size_t>(0, fs::file_size(in / "lost.shp")));
  } else if (damage == 6) {
    kind = "shapes_damaged";
    // Bytes that do not begin as a shapes file does.
    std::string junk = *rc::gen::container<std::string>(
        *rc::gen::inRange<std::size_t>(1, 2 * fs::file_size(in / "lost.shp")), rc::gen::arbitrary<char>());
    junk[0] = 'J';
    writeFile(in / "lost.shp", junk);
  } else if (damage == 7) {
    kind = "lacks_index_and_table";
    fs::remove(shx);
    fs::remove(in / "lost.dbf");
  } else if (damage == 8) {
    kind = "table_damaged";
    // Within its header: a field's descriptor, or the header's first bytes.
    fs::resize_file(in / "lost.dbf", *rc::gen::inRange<std::size_t>(0, 32 + 32 * 3));
  } else if (damage == 9) {
    kind = "table_short";
    // Its header whole, at least one of its rows lost.
    const DBFLengths lengths = dbfLengths(in / "lost.dbf");
    const std::size_t cut =
        *rc::gen::inRange<std::size_t>(lengths.header, lengths.header + static_cast<std::size_t>(count) * lengths.record);
    fs::resize_file(in / "lost.dbf", cut);
    arguments.emplace_back("rows", std::to_string(lengths.rowsIn(cut)));
    arguments.emplace_back("shapes", std::to_string(count));
    if (lengths.rowsIn(cut) == 1) kind = "table_short_one_row";
  }
  arguments.emplace_back("dbf", "lost.dbf");
  std::string path = (in / "lost.shp").string();
  if (place == Place::folder) {
    path = in.string();
    arguments.emplace_back("file", "in");
  } else if (place == Place::archive) {
    std::vector<std::string> names = shapefileOf("good");
    for (const std::string f : {"lost.shp", "lost.shx", "lost.dbf", "lost.prj"})
      if (fs::exists(in / f)) names.push_back(f);
    zipAs(in, root / "lost.zip", "flagged", names);
    path = (root / "lost.zip").string();
    arguments.emplace_back("file", "lost.zip");
  }
  const std::string language = *rc::gen::element<std::string>("en", "zh-Hans");
  send({{"op", "set_language"}, {"lang", language}});
  std::vector<Reply> told;
  const Reply done = addedWhole(path, told);
  send({{"op", "set_language"}, {"lang", "en"}});
  // A sound attribute table is never blamed.
  if (damage < 7) {
    for (const Reply& a : told) RC_ASSERT(a["text"].get<std::string>().find("lost.dbf") == std::string::npos);
  }
  if (damage == sound) {
    RC_ASSERT(told.empty());
    std::vector<std::string> layers = layerNames(done);
    std::sort(layers.begin(), layers.end());
    RC_ASSERT(layers == (place == Place::alone ? std::vector<std::string>{"lost"}
                                               : std::vector<std::string>{"good", "lost"}));
    return;
  }
  static const std::map<std::pair<std::string, Place>, std::string> kKeys{
      {{"missing", Place::alone}, "datakit.dataerror.shapefile_index_missing.4c2e87"},
      {{"missing", Place::folder}, "datakit.datasource.shapefile_index_missing_from_folder.7b3e52"},
      {{"missing", Place::archive}, "datakit.datasource.shapefile_index_missing_from_archive.2f6b19"},
      {{"cut_short", Place::alone}, "datakit.dataerror.shapefile_index_cut_short.3b8d40"},
      {{"cut_short", Place::folder}, "datakit.datasource.shapefile_index_cut_short_in_folder.e6a213"},
      {{"cut_short", Place::archive}, "datakit.datasource.shapefile_index_cut_short_in_archive.51c9f7"},
      {{"of_other_shapes", Place::alone}, "datakit.dataerror.shapefile_index_of_other_shapes.a04e6c"},
      {{"of_other_shapes", Place::folder}, "datakit.datasource.shapefile_index_of_other_shapes_in_folder.8d2b95"},
      {{"of_other_shapes", Place::archive}, "datakit.datasource.shapefile_index_of_other_shapes_in_archive.c7f318"},
      {{"misplaces_shapes", Place::alone}, "datakit.dataerror.shapefile_index_misplaces_shapes.2e97ab"},
      {{"misplaces_shapes", Place::folder}, "datakit.datasource.shapefile_index_misplaces_shapes_in_folder.9f4c06"},
      {{"misplaces_shapes", Place::archive},
       "datakit.datasource.shapefile_index_misplaces_shapes_in_archive.64d1e8"},
      {{"shapes_damaged", Place::alone}, "datakit.dataerror.shapefile_shapes_damaged.aaba9d"},
      {{"shapes_damaged", Place::folder}, "datakit.datasource.shapefile_shapes_damaged_in_folder.baf502"},
      {{"shapes_damaged", Place::archive}, "datakit.datasource.shapefile_shapes_damaged_in_archive.510503"},
      {{"lacks_index_and_table", Place::alone}, "datakit.dataerror.shapefile_lacks_index_and_table.7e3a91"},
      {{"lacks_index_and_table", Place::folder}, "datakit.datasource.shapefile_lacks_index_and_table_in_folder.4aeed3"},
      {{"lacks_index_and_table", Place::archive},
       "datakit.datasource.shapefile_lacks_index_and_table_in_archive.1faa01"},
      {{"table_damaged", Place::alone}, "datakit.dataerror.shapefile_table_damaged.1cc423"},
      {{"table_damaged", Place::folder}, "datakit.datasource.shapefile_table_damaged_in_folder.ff5ecf"},
      {{"table_damaged", Place::archive}, "datakit.datasource.shapefile_table_damaged_in_archive.ab7bae"},
      {{"table_short", Place::alone}, "datakit.dataerror.shapefile_table_short.67bb12"},
      {{"table_short", Place::folder}, "datakit.datasource.shapefile_table_short_in_folder.dac15d"},
      {{"table_short", Place::archive}, "datakit.datasource.shapefile_table_short_in_archive.46bdca"},
      {{"table_short_one_row", Place::alone}, "datakit.dataerror.shapefile_table_short_one_row.172982"},
      {{"table_short_one_row", Place::folder}, "datakit.datasource.shapefile_table_short_one_row_in_folder.2084da"},
      {{"table_short_one_row", Place::archive},
       "datakit.datasource.shapefile_table_short_one_row_in_archive.c82ef6"}};
  const std::string reason = wording(kKeys.at({kind, place}), arguments, language);
  std::size_t naming = 0;
  for (const Reply& a : told) naming += a["text"].get<std::string>().find(reason) != std::string::npos;
  RC_ASSERT(naming == 1u);
  // The sound one beside it comes in by its own name, never the folder's or
  // the archive's.
  RC_ASSERT(layerNames(done) ==
            (place == Place::alone ? std::vector<std::string>{} : std::vector<std::string>{"good"}));
}

}  // namespace
}  // namespace kestrow::host_testing
