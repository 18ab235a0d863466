/*
 * Checks DOI::address, and through it DOI::encoded, against a table of whole addresses: common
 * DOIs, Markdown and URL delimiters, a literal "%", a two-byte character and an empty text.
 */
#include "toolkit/doi.h"

#include <gtest/gtest.h>

namespace kestrow::toolkit {
namespace {

TEST(DOI, KeepsOnlyUnreservedCharactersAndSlashes) {
  const struct {
    const char* doi;
    const char* address;
  } cases[] = {
      {"10.1080/13658816.2020.1847287", "https://doi.org/10.1080/13658816.2020.1847287"},
      {"10.1016/j.ecolind.2016.02.052", "https://doi.org/10.1016/j.ecolind.2016.02.052"},
      {"10.1002/(SICI)1097-4636(199706)35:4<429::AID-JBM3>3.0.CO;2-H",
       "https://doi.org/10.1002/%28SICI%291097-4636%28199706%2935%3A4%3C429%3A%3AAID-JBM3%3E3.0.CO%3B2-H"},
      {"10.1/a b#c?d%e\"f", "https://doi.org/10.1/a%20b%23c%3Fd%25e%22f"},
      {"10.1/a)](b", "https://doi.org/10.1/a%29%5D%28b"},
      {"10.1/\xC3\xA9", "https://doi.org/10.1/%C3%A9"},
      {"", "https://doi.org/"},
  };
  // EXPECT_EQ lets the later rows run after a mismatch, and the streamed DOI tells which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(DOI::address(c.doi), c.address) << c.doi;
}

}  // namespace
}  // namespace kestrow::toolkit
