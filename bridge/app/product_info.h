#pragma once
// The product's own fixed texts: where it lives on the web, whom to write to,
// how to cite it and the catalogue keys of its legal lines. They are kept
// here alone, so that a release changes one file.

#include <string_view>

namespace kestrow::app {

struct ProductInfo {
  static constexpr std::string_view website = "https://kestrow.example.org/";
  static constexpr std::string_view address = "contact@kestrow.example.org";
  static constexpr std::string_view citation =
      "Kestrow developers (2026). Kestrow: spatial analysis of stratified heterogeneity [Computer software]. "
      "<https://kestrow.example.org/>";
  // The ownership and licence line of the about window.
  static constexpr std::string_view legalNoticeKey = "kestrowbridge.appwindows.legal_notice.3c7e21";
  // The free-software line of the welcome and about windows and the menu.
  static constexpr std::string_view freeKey = "morvex.appwindows.kestrow_is_free_official_site.7e3c28";
  // The operating system this build runs on, as the about window names it.
  static constexpr std::string_view platformWord = "Linux";
};

}  // namespace kestrow::app
