// The catalogue of PROJ's geographic and projected systems against projinfo's
// own listing, and the search over it.

#include "data/crs_catalog.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "data/testing_data.h"

namespace kestrow::data {
namespace {

TEST(CRSCatalogTest, CodesAreProjinfosUnderEPSGAndESRI) {
  auto listing = testing::runProgram({"/usr/bin/projinfo", "--list-crs", "geographic_2d,projected"});
  ASSERT_EQ(listing.exitCode, 0);
  std::vector<std::string> expected;
  std::istringstream lines(listing.out);
  for (std::string line; std::getline(lines, line);) {
    std::string code = line.substr(0, line.find(' '));
    if (code.rfind("EPSG:", 0) == 0 || code.rfind("ESRI:", 0) == 0) expected.push_back(code);
  }
  std::vector<std::string> codes;
  bool esriSeen = false, orderKept = true;
  for (const auto& e : CRSCatalog::all()) {
    codes.push_back(e.code);
    if (e.code.rfind("ESRI:", 0) == 0) esriSeen = true;
    if (esriSeen && e.code.rfind("EPSG:", 0) == 0) orderKept = false;
  }
  EXPECT_TRUE(orderKept);  // all EPSG entries first
  std::sort(expected.begin(), expected.end());
  std::sort(codes.begin(), codes.end());
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(codes, expected);
  EXPECT_EQ(&CRSCatalog::all(), &CRSCatalog::all());
}

TEST(CRSCatalogTest, KindsAndNames) {
  const auto& all = CRSCatalog::all();
  auto find = [&](const std::string& code) { return std::find_if(all.begin(), all.end(), [&](const auto& e) { return e.code == code; }); };
  auto wgs = find("EPSG:4326");
  ASSERT_NE(wgs, all.end());
  EXPECT_TRUE(wgs->isGeographic);
  EXPECT_EQ(wgs->name, "WGS 84");
  auto rd = find("EPSG:28992");
  ASSERT_NE(rd, all.end());
  EXPECT_FALSE(rd->isGeographic);
  // Three-dimensional, vertical and compound systems stay out.
  EXPECT_EQ(find("EPSG:4979"), all.end());
  EXPECT_EQ(find("EPSG:5773"), all.end());
  EXPECT_EQ(find("EPSG:7415"), all.end());
}

TEST(CRSCatalogTest, Search) {
  const auto& all = CRSCatalog::all();
  auto first = CRSCatalog::search("4326", 300);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first[0].code, "EPSG:4326");
  // A code whose number an earlier entry's text holds: the exact match still
  // comes first. (Which code that is depends on PROJ's database.)
  bool ranked = false;
  for (std::size_t i = 1; i < all.size() && !ranked; ++i) {
    const std::string number = all[i].code.substr(all[i].code.find(':') + 1);
    for (std::size_t j = 0; j < i; ++j) {
      if ((all[j].code + " " + all[j].name).find(number) == std::string::npos) continue;
      auto hits = CRSCatalog::search(number, 300);
      ASSERT_GE(hits.size(), 2u);
      EXPECT_EQ(hits[0].code.substr(hits[0].code.find(':') + 1), number);
      ranked = true;
      break;
    }
  }
  EXPECT_TRUE(ranked);
  EXPECT_EQ(CRSCatalog::search("  epsg:4326\t", 5)[0].code, "EPSG:4326");

  auto utm = CRSCatalog::search("wgs 84 utm", 10000);
  ASSERT_FALSE(utm.empty());
  for (const auto& e : utm) {
    std::string t = e.code + " " + e.name;
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_TRUE(t.find("wgs") != std::string::npos && t.find("84") != std::string::npos && t.find("utm") != std::string::npos) << t;
  }
  auto zone50 = CRSCatalog::search("utm 50n", 10000);
  EXPECT_TRUE(std::any_of(zone50.begin(), zone50.end(), [](const auto& e) { return e.code == "EPSG:32650"; }));

  auto lower = CRSCatalog::search("beijing", 300);
  auto upper = CRSCatalog::search("BEIJING", 300);
  ASSERT_FALSE(lower.empty());
  EXPECT_EQ(lower, upper);

  auto blank = CRSCatalog::search(" \t", 20);
  ASSERT_EQ(blank.size(), 20u);
  EXPECT_TRUE(std::equal(blank.begin(), blank.end(), all.begin()));
  EXPECT_TRUE(CRSCatalog::search("", 0).empty());
  EXPECT_TRUE(CRSCatalog::search("4326", 0).empty());
  EXPECT_EQ(CRSCatalog::search("wgs", 3).size(), 3u);
  EXPECT_TRUE(CRSCatalog::search("no such system anywhere", 10).empty());
}

}  // namespace
}  // namespace kestrow::data
