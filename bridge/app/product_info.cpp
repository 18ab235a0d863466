/*
 * Supplies the product's web address, contact address, citation and contact texts; the functions
 * that build text take the addresses as arguments rather than reading the build's own, so any
 * combination can be tried in one build.
 */
#include "app/product_info.h"

#include "toolkit/localized_text.h"

#ifndef KESTROW_WEBSITE
// A build that sets this must give a quoted string literal, since website() returns a view of it.
#define KESTROW_WEBSITE ""
#endif
#ifndef KESTROW_CONTACT_ADDRESS
#define KESTROW_CONTACT_ADDRESS ""
#endif

namespace kestrow::app {

std::string_view ProductInfo::website() { return KESTROW_WEBSITE; }
std::string_view ProductInfo::address() { return KESTROW_CONTACT_ADDRESS; }

std::string ProductInfo::citation(std::string_view website) {
  std::string out =
      "Kestrow developers (2026). Kestrow: spatial analysis of stratified heterogeneity [Computer software].";
  if (!website.empty()) out += " <" + std::string(website) + ">";
  return out;
}

std::string_view ProductInfo::freeKey(std::string_view website) {
  return website.empty() ? "kestrowbridge.appwindows.kestrow_is_free_software.c23c65"
                         : "morvex.appwindows.kestrow_is_free_official_site.7e3c28";
}

toolkit::Json ProductInfo::contact(std::string_view website, std::string_view address) {
  toolkit::Json out = toolkit::Json::object();
  out["free"] = toolkit::L(std::string(freeKey(website))).text();
  if (!website.empty()) out["website"] = std::string(website);
  // The request for feedback leads into the address, so the two members are present together or
  // not at all.
  if (!address.empty()) {
    out["feedback"] = toolkit::L("morvex.appwindows.if_you_have_any_suggestions.6140d4").text();
    out["address"] = std::string(address);
  }
  out["end"] = toolkit::L("morvex.appwindows.text.9d9c7e").text();
  return out;
}

}  // namespace kestrow::app
