#include "app/about_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "app/product_info.h"
#include "app/testing_app.h"
#include "project/testing_project.h"
#include "run/tool_catalog.h"
#include "testing_deadline.h"

namespace kestrow::app {
namespace {

namespace fs = std::filesystem;
using project::testing::TempFolder;
using toolkit::Language;

void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  project::testing::writeBytes(path, bytes);
}

// The golden files hold the citation of a build without a web address.
std::string golden(const std::string& name) {
  std::string text = project::testing::readBytes(fs::path(KESTROW_SOURCE_DIR) / "bridge/app/testdata/about" / name);
  const std::string plain = ProductInfo::citation(""), built = ProductInfo::citation(ProductInfo::website());
  if (const std::size_t at = text.find(plain + "\n"); at != std::string::npos) text.replace(at, plain.size(), built);
  return text;
}

// A tools folder as a release lays it out, read by the catalog.
std::vector<toolkit::ToolManifest> tools(const fs::path& folder,
                                         const std::vector<std::pair<std::string, std::string>>& manifests) {
  for (const auto& [id, json] : manifests) writeFile(folder / id / "tool.json", json);
  return run::ToolCatalog::read(folder);
}

class AboutTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::useCheckoutCatalogue();
    Language::setCurrent(Language::en());
  }
  TempFolder temp_;
};

TEST_F(AboutTextTest, CitationsOfToolsAndToolsets) {
  const auto manifests =
      tools(temp_.path() / "Tools", {{"a", R"({"id":"a","name":"a","title":{"en":"Strata_detector *fast*"},"citation":[
            {"text":"First, A. (2001). One [1]."},
            {"text":"Second, B. (2002). Two <b>.","doi":"10.1000/x>y z","url":"https://ignored.example/"}]})"},
                                     {"b", R"({"id":"b","name":"b","title":{"en":"No citations"}})"},
                                     {"c", R"({"id":"c","name":"c","title":{"en":"Set"},"tools":[
            {"id":"c.one","name":"one","title":{"en":"One"},"citation":[{"text":"Sub, C. (2003).","doi":"10.2/ok"}]},
            {"id":"c.two","name":"two","title":{"en":"Two"}},
            {"id":"c.three","name":"three","title":{"en":"Three"},"citation":[{"text":"Sub, D. (2004)."}]}]})"}});
  ASSERT_EQ(manifests.size(), 3u);
  const std::string about =
      AboutText::document(manifests, "| C | V | L | S |\n|---|---|---|---|\n| zlib | 1.3 | Zlib | zlib.net |\n");
  EXPECT_EQ(about, golden("citations.md"));
  // Pinned beside the golden file: the escaped title and a DOI shown as given
  // whose encoded target cannot close its address.
  EXPECT_NE(about.find("**Strata\\_detector \\*fast\\* (a)**\n\n"), std::string::npos) << about;
  EXPECT_NE(about.find("Second, B. (2002). Two \\<b\\>. [https://doi.org/10.1000/x\\>y z](https://doi.org/10.1000/x%3Ey%20z)\n\n"), std::string::npos);
  EXPECT_NE(about.find("**Set (c)**\n\nSub, C. (2003). [https://doi.org/10.2/ok](https://doi.org/10.2/ok)\n\nSub, D. (2004).\n\n"),
            std::string::npos);
  EXPECT_EQ(about.find("No citations"), std::string::npos);
  EXPECT_EQ(about.find("ignored.example"), std::string::npos);
}

TEST_F(AboutTextTest, WithoutToolsOnlyTheHeadingsTheSystemAndTheComponents) {
  const std::string about = AboutText::document({}, "");
  EXPECT_EQ(about, golden("empty.md"));
}

TEST_F(AboutTextTest, ComponentListMachine) {
  struct Case {
    const char* name;
    std::string list;
    std::string markdown;
  };
  const std::string row = "| zlib | 1.3 | Zlib | https://zlib.net |";
  const std::string entry = "**zlib  1.3**  \u2014  Zlib  \nhttps://zlib.net\n\n";
  const Case cases[] = {
      {"a three-line comment, text after its end dropped",
       "<!-- one\ntwo\nthree --> after\n# Title\n| H | H | H | H |\n" + row + "\n", entry},
      {"a header after a blank line and a paragraph",
       "| H | H | H | H |\n" + row + "\n\nSome `prose`\nwith *stars*\n| H2 | H2 | H2 | H2 |\n" + row + "\n",
       entry + "Some prose with \\*stars\\*\n\n" + entry},
      {"two tables without a blank line: the second header is a row",
       "| H | H | H | H |\n" + row + "\n| Name | Version | Licence | Source |\n",
       entry + "**Name  Version**  \u2014  Licence  \nSource\n\n"},
      {"separator rows dropped, rows with colons kept",
       "| H | H | H | H |\n|---|---|---|---|\n| - | -- |  | --- |\n|:--|---|---|--:|\n",
       "**:--  ---**  \u2014  ---  \n--:\n\n"},
      {"three cells dropped, five show four", "| H |\n| a | b | c |\n| a | b | c | d | e |\n",
       "**a  b**  \u2014  c  \nd\n\n"},
      {"escaped bars stay in their cells", "| H |\n| a\\|b | `v` | MIT \\| Apache | x\\|y |\n",
       "**a\\\\|b  v**  \u2014  MIT | Apache  \nx\\\\|y\n\n"},
      {"line ends with carriage returns", "| H | H | H | H |\r\n" + row + "\r\n\r\ntext\r\n", entry + "text\n\n"},
      {"an opening line that closes keeps nothing open", "<!-- c -->\nkept\n", "kept\n\n"},
      {"escaping of prose", "A [link](x) and <b> # not a heading_\n",
       "A \\[link\\](x) and \\<b\\> \\# not a heading\\_\n\n"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(AboutText::components(c.list), c.markdown) << c.name;
}

TEST_F(AboutTextTest, TheFirstComponentListThatExistsIsRead) {
  const fs::path a = temp_.path() / "a" / "THIRD_PARTY.md";
  const fs::path b = temp_.path() / "b" / "THIRD_PARTY.md";
  writeFile(b, "second");
  EXPECT_EQ(AboutText::componentList({a, b}), "second");
  writeFile(a, "first");
  EXPECT_EQ(AboutText::componentList({a, b}), "first");
  // The first one found decides, even when it cannot be read as UTF-8.
  writeFile(a, "bad \xff bytes");
  EXPECT_EQ(AboutText::componentList({a, b}), "");
  fs::remove(a);
  ASSERT_EQ(::mkfifo(a.c_str(), 0600), 0);
  // Reading the pipe would wait for a writer without end.
  EXPECT_EQ(deadlines::withinDeadline("Reading the list", [&] { return AboutText::componentList({a, b}); }), "");
}

}  // namespace
}  // namespace kestrow::app
