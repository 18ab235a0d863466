// Fingerprints of shapefiles, plain files and folders, with the committed
// sha256sum of the fixture files (nc.gpkg made a shapefile by ogr2ogr).

#include "project/fingerprints.h"

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "project/project_error.h"
#include "project/testing_project.h"

namespace kestrow::project {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::writeBytes;
using toolkit::Language;

// Built from the source folder the build passes in, so the fixtures are found whatever the working
// directory.
const fs::path kData = fs::path(KESTROW_SOURCE_DIR) / "bridge" / "project" / "testdata";

// sha256sum testdata/nc.* testdata/meuse.csv; sizes from stat.
const std::map<std::string, std::pair<std::string, std::uint64_t>> kDigests = {
    {"nc.dbf", {"2543a88d45018aa3cbcae6aa533285b31846471248048df67ce6b68fc64f8ecd", 43882}},
    {"nc.prj", {"562d67698c7f3e772016b7bca758a43f5c342e7a1d8570c73bcea271300d5770", 173}},
    {"nc.shp", {"e66da6bad0da15c421dff0ff862617f2c6cd354befb223317a8353a2714ca7c8", 46196}},
    {"nc.shx", {"0a1e095d55db22bc2aabfa71037d1e8041270dfd34604eab9fd4c2f04d1d2f13", 900}},
    {"meuse.csv", {"b27776bc1cad63c4bf308923c86a5a76a0a02566ac75984b018df2a477b52f64", 10521}},
};

// printf 'UTF-8' | sha256sum ; printf '<metadata/>' | sha256sum
const char* kCpgDigest = "3ad3031f5503a4404af825262ee8232cc04d4ea6683d42c5dd0a2f2a27ac9824";
// Holds for exactly the text the test writes, with no line end: `printf` adds none, and
// `writeBytes` must be given none.
const char* kXmlDigest = "42e78c32e7d5fa6b33d2afb087ebef4524ceae599952001ae7d04f8f32c68741";

// Name and content are kept apart so that a fixture can stand under any name, such as "roads.DBF"
// holding the bytes of nc.shx.
struct Expected {
  std::string path;
  std::string fixture;  // a file of kDigests
};

// Can be called again for the same folder: `create_directories` accepts one that exists, and a
// file of that name is replaced.
void place(const fs::path& folder, const std::string& name, const std::string& fixture) {
  fs::create_directories(folder);
  fs::copy_file(kData / fixture, folder / name, fs::copy_options::overwrite_existing);
}

void expectFingerprints(const std::vector<FileFingerprint>& got, const std::vector<Expected>& want) {
  // Guards the indexing below. It leaves only this helper, so the calling test goes on after a
  // wrong count.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].path, want[i].path) << i;
    // `at` throws for a fixture missing from the table, so a mistyped name fails the test instead
    // of comparing with an empty digest.
    const auto& d = kDigests.at(want[i].fixture);
    EXPECT_EQ(got[i].sha256, d.first) << want[i].path;
    EXPECT_EQ(got[i].bytes, d.second) << want[i].path;
  }
}

TEST(FingerprintsTest, ShapefileWithItsParts) {
  TempFolder tmp;
  fs::path f = tmp.path() / "roads";
  for (const char* ext : {"shp", "shx", "dbf", "prj"}) place(f, std::string("roads.") + ext, std::string("nc.") + ext);
  writeBytes(f / "roads.cpg", "UTF-8");
  writeBytes(f / "roads.shp.xml", "<metadata/>");
  // The next three files must stay out: "xml" and "aux.xml" are not among the parts, and "other"
  // is a different stem.
  writeBytes(f / "roads.xml", "not a part");
  writeBytes(f / "roads.aux.xml", "not a part");
  writeBytes(f / "other.dbf", "another table");
  auto got = Fingerprints::of(f / "roads.shp");
  // Must stop the test on a wrong count, since the checks below index up to `got[5]`.
  ASSERT_EQ(got.size(), 6u);
  std::vector<std::string> names;
  for (const auto& g : got) names.push_back(g.path);
  // "roads.shp" sorts before "roads.shp.xml" as its prefix, and both before "roads.shx" because
  // 'p' is less than 'x'.
  EXPECT_EQ(names, (std::vector<std::string>{"roads.cpg", "roads.dbf", "roads.prj", "roads.shp", "roads.shp.xml",
                                             "roads.shx"}));
  EXPECT_EQ(got[0].sha256, kCpgDigest);
  EXPECT_EQ(got[0].bytes, 5u);
  EXPECT_EQ(got[1].sha256, kDigests.at("nc.dbf").first);
  EXPECT_EQ(got[3].sha256, kDigests.at("nc.shp").first);
  EXPECT_EQ(got[3].bytes, 46196u);
  EXPECT_EQ(got[4].sha256, kXmlDigest);
  EXPECT_EQ(got[5].sha256, kDigests.at("nc.shx").first);
}

TEST(FingerprintsTest, UpperAndMixedCaseParts) {
  TempFolder tmp;
  fs::path f = tmp.path() / "upper";
  place(f, "ROADS.SHP", "nc.shp");
  place(f, "ROADS.SHX", "nc.shx");
  place(f, "ROADS.DBF", "nc.dbf");
  place(f, "ROADS.Prj", "nc.prj");  // mixed case: not found
  // The stem "ROADS" is used as given and only the extension's case varies, so "ROADS.Prj" matches
  // neither "ROADS.prj" nor "ROADS.PRJ".
  expectFingerprints(Fingerprints::of(f / "ROADS.SHP"),
                     {{"ROADS.DBF", "nc.dbf"}, {"ROADS.SHP", "nc.shp"}, {"ROADS.SHX", "nc.shx"}});

  // A mixed-case source is a shapefile; its own file is listed only under an
  // exact lower- or upper-case name.
  fs::path m = tmp.path() / "mixed";
  place(m, "roads.Shp", "nc.shp");
  place(m, "roads.shx", "nc.shx");
  place(m, "roads.Dbf", "nc.dbf");
  // ".Shp" is lowered before it is compared, so the source takes the shapefile branch; as a plain
  // file it would have been listed itself, alone.
  expectFingerprints(Fingerprints::of(m / "roads.Shp"), {{"roads.shx", "nc.shx"}});

  // Both cases present: both listed, upper case first.
  fs::path both = tmp.path() / "both";
  place(both, "roads.shp", "nc.shp");
  place(both, "roads.dbf", "nc.dbf");
  // Given other bytes than "roads.dbf", so that a swap of the two shows in the digests. Needs a
  // file system that tells case apart; elsewhere this copy would replace the first.
  place(both, "roads.DBF", "nc.shx");
  expectFingerprints(Fingerprints::of(both / "roads.shp"),
                     {{"roads.DBF", "nc.shx"}, {"roads.dbf", "nc.dbf"}, {"roads.shp", "nc.shp"}});
}

TEST(FingerprintsTest, PlainFileAndFolders) {
  TempFolder tmp;
  place(tmp.path() / "deep" / "er", "points.csv", "meuse.csv");
  // A plain file is named without its folders: "points.csv", not "deep/er/points.csv".
  expectFingerprints(Fingerprints::of(tmp.path() / "deep" / "er" / "points.csv"), {{"points.csv", "meuse.csv"}});

  fs::path gdb = tmp.path() / "data.gdb";
  place(gdb, "a0000001.gdbtable", "nc.dbf");
  place(gdb / "sub", "x.gdbindex", "nc.shx");
  // Folders get no entry of their own, so these two must leave no trace in the result.
  fs::create_directories(gdb / "empty" / "deeper");
  ASSERT_EQ(::mkfifo((gdb / "pipe").c_str(), 0600), 0);  // skipped: reading it would block
  // A link to a file counts as a file: it is expected under its own name with the digest and size
  // of its target. The dangling one below has no target and is left out.
  fs::create_symlink(gdb / "a0000001.gdbtable", gdb / "link.gdbtable");
  fs::create_symlink(tmp.path() / "nowhere", gdb / "dangling");
  expectFingerprints(Fingerprints::of(gdb), {{"a0000001.gdbtable", "nc.dbf"},
                                             {"link.gdbtable", "nc.dbf"},
                                             {"sub/x.gdbindex", "nc.shx"}});
  // The same folder spelled with a trailing "/./" must give the same names, because the path is
  // standardized before names are taken relative to it.
  expectFingerprints(Fingerprints::of(tmp.path() / "data.gdb/./"), {{"a0000001.gdbtable", "nc.dbf"},
                                                                    {"link.gdbtable", "nc.dbf"},
                                                                    {"sub/x.gdbindex", "nc.shx"}});
  // Holds only another folder: a source that exists without any file gives an empty list, not a
  // ProjectError.
  EXPECT_TRUE(Fingerprints::of(gdb / "empty").empty());

  // A source that is itself a FIFO fails as an unreadable file, at once.
  EXPECT_THROW(Fingerprints::of(gdb / "pipe"), fs::filesystem_error);
}

// A missing source is named as every reader quotes a missing file's path:
// it was quoted whole and as it is, its unseen characters unseen.
TEST(FingerprintsTest, MissingSourceNamesThePath) {
  TempFolder tmp;
  const std::string plain = (tmp.path() / "gone.csv").string();
  const std::string longPath = (tmp.path() / std::string(200, 'd') / std::string(200, 'e') / "gone.csv").string();
  // Returns the rendered message of the ProjectError, or a marker text that matches no expected
  // message when nothing is thrown. Another kind of exception passes through and fails the test.
  const auto said = [](const std::string& path, const Language& language) {
    try {
      Fingerprints::of(path);
    } catch (const ProjectError& e) {
      return e.message().render(language);
    }
    return std::string("(no failure)");
  };
  for (const auto& [path, shown] : std::vector<std::pair<std::string, std::string>>{
           {plain, plain}, {(tmp.path() / "g\u200bone.csv").string(), (tmp.path() / "g\\u200Bone.csv").string()}}) {
    EXPECT_EQ(said(path, Language::en()), "File not found: “" + shown + "”.");
    EXPECT_EQ(said(path, Language::zhHans()), "找不到文件：“" + shown + "”。");
  }
  const std::string cut = said(longPath, Language::en());
  // The two folder names alone make 400 bytes. The whole message, its words included, must still
  // be shorter than the path.
  EXPECT_LT(cut.size(), longPath.size());
  EXPECT_NE(cut.find("…"), std::string::npos) << cut;
  // The cut must spare the end of the path, so that the file's name can still be read.
  EXPECT_TRUE(cut.ends_with("/gone.csv”.")) << cut;
}

}  // namespace
}  // namespace kestrow::project
