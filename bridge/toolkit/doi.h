#pragma once
// The web address of a DOI, for references and links.

#include <string>
#include <string_view>

namespace kestrow::toolkit {

struct DOI {
  static constexpr std::string_view resolver = "https://doi.org/";
  // A DOI is outside text and lands inside Markdown links and "<...>"
  // addresses: every byte but the unreserved characters and "/" is
  // percent-encoded, so ")", ">", "#" or a space cannot end or redirect the
  // address. Common DOIs come out unchanged.
  static std::string encoded(std::string_view doi);
  // The resolver followed by the encoded DOI.
  static std::string address(std::string_view doi);
};

}  // namespace kestrow::toolkit
