#pragma once
// The product's own fixed texts: where it lives on the web, whom to write to,
// how to cite it and the catalogue keys of its legal lines. They are kept
// here alone, so that a release changes one file.

#include <string>
#include <string_view>

#include "toolkit/json_coding.h"

namespace kestrow::app {

struct ProductInfo {
  // The web address and the contact e-mail are build settings
  // (KESTROW_WEBSITE, KESTROW_CONTACT_ADDRESS), empty unless a build sets
  // them: an address that does not exist is never shown, and wherever one
  // would show, an empty one is left out.
  static std::string_view website();
  static std::string_view address();
  // The system's own citation, ending in the web address when there is one.
  static std::string citation(std::string_view website);
  // The contact members of the welcome and about windows: the free-software
  // line, which names the site only when there is one; the request for
  // feedback with the address, only when there is one; the closing thanks.
  static toolkit::Json contact(std::string_view website, std::string_view address);
  // The free-software line of the welcome and about windows and the menu.
  static std::string_view freeKey(std::string_view website);
  // The ownership and licence line of the about window.
  static constexpr std::string_view legalNoticeKey = "kestrowbridge.appwindows.legal_notice.3c7e21";
  // The operating system this build runs on, as the about window names it.
  static constexpr std::string_view platformWord = "Linux";
};

}  // namespace kestrow::app
