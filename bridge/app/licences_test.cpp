#include "app/licences.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/testing_app.h"
#include "project/testing_project.h"
#include "testing_deadline.h"

namespace kestrow::app {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  project::testing::writeBytes(path, bytes);
}

std::vector<std::string> described(const std::vector<Licences::Entry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.at("file") + "|" + e.at("title") + "|" + e.at("text"));
  return out;
}

TEST(LicencesTest, OwnTextsThenComponentsInCodePointOrder) {
  testing::useCheckoutCatalogue();
  toolkit::Language::setCurrent(toolkit::Language::en());
  project::testing::TempFolder root;
  writeFile(root.path() / "LICENSE", "GPL text");
  writeFile(root.path() / "licenses" / "b.txt", "b text");
  writeFile(root.path() / "licenses" / "A.txt", "A text");
  writeFile(root.path() / "licenses" / "THIRD_PARTY.md", "| list |");
  writeFile(root.path() / "licenses" / "zlib.LICENSE.txt", "zlib text");
  writeFile(root.path() / "licenses" / "latin1.txt", "caf\xe9");
  writeFile(root.path() / "licenses" / "folder" / "inner.txt", "inner");
  // A FIFO nobody writes to: opening it for reading must not wait.
  ASSERT_EQ(::mkfifo((root.path() / "licenses" / "c.txt").c_str(), 0600), 0);
  const std::vector<std::string> expected = {
      "Kestrow-LICENSE.txt|Kestrow licence (GNU GPL 3.0)|GPL text",
      "A.txt|A|A text",
      "b.txt|b|b text",
      "zlib.LICENSE.txt|zlib.LICENSE|zlib text",
  };
  EXPECT_EQ(deadlines::withinDeadline("Listing the licences", [&] { return described(Licences::entries(root.path())); }),
            expected);

  writeFile(root.path() / "NOTICE", "notice text");
  const auto withNotice = described(Licences::entries(root.path()));
  ASSERT_EQ(withNotice.size(), 5u);
  EXPECT_EQ(withNotice[1], "Kestrow-NOTICE.txt|Kestrow notice|notice text");
}

TEST(LicencesTest, AFolderWithoutLicencesGivesNothing) {
  project::testing::TempFolder root;
  EXPECT_TRUE(Licences::entries(root.path()).empty());
  EXPECT_TRUE(Licences::entries(root.path() / "missing").empty());
}

}  // namespace
}  // namespace kestrow::app
