// The web address and the contact e-mail are build settings, empty unless a
// build sets them; what is empty is left out of the windows and the citation.
#include "app/product_info.h"

#include <gtest/gtest.h>

#include <string>

#include "app/testing_app.h"

namespace kestrow::app {
namespace {

TEST(ProductInfoTest, AnEmptyAddressOrSiteIsLeftOutOfTheContactAndTheCitation) {
  const std::string cited =
      "Kestrow developers (2026). Kestrow: spatial analysis of stratified heterogeneity [Computer software].";
  struct Case {
    const char* website;
    const char* address;
    std::string citation;
    toolkit::Json contact;
  };
  const Case cases[] = {
      {"", "", cited, {{"free", "Kestrow is free software."}, {"end", "Thank you for using Kestrow."}}},
      {"https://kestrow.org/", "", cited + " <https://kestrow.org/>",
       {{"free", "Kestrow is free software. Official site:"},
        {"website", "https://kestrow.org/"},
        {"end", "Thank you for using Kestrow."}}},
      {"", "team@kestrow.org", cited,
       {{"free", "Kestrow is free software."},
        {"feedback", "If you have any suggestions or find a problem, please write to us:"},
        {"address", "team@kestrow.org"},
        {"end", "Thank you for using Kestrow."}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.website) + " " + c.address);
    EXPECT_EQ(ProductInfo::citation(c.website), c.citation);
    EXPECT_EQ(ProductInfo::contact(c.website, c.address), c.contact);
  }
  // The menu's free-software line is the windows' own.
  toolkit::Language::setCurrent(toolkit::Language::zhHans());
  EXPECT_EQ(ProductInfo::contact("", "").at("free"), "Kestrow 是免费的自由软件。");
  EXPECT_EQ(ProductInfo::contact("https://kestrow.org/", "").at("free"), "Kestrow 是免费的自由软件。官方网站：");
  toolkit::Language::setCurrent(toolkit::Language::en());
}

// No address that does not exist ships: the build's own are what it was
// configured with, and the example domain is none.
TEST(ProductInfoTest, TheBuildNamesNoExampleAddress) {
  EXPECT_EQ(std::string(ProductInfo::website()).find("example.org"), std::string::npos);
  EXPECT_EQ(std::string(ProductInfo::address()).find("example.org"), std::string::npos);
}

}  // namespace
}  // namespace kestrow::app
