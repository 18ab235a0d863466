#include "data/crs_catalog.h"

#include <memory>
#include <mutex>

#include <ogr_srs_api.h>
#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "data/gdal_env.h"

namespace kestrow::data {

namespace {

std::string lowered(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::vector<std::string> tokens(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(lowered(text));
  std::vector<std::string> out;
  icu::UnicodeString piece;
  auto flush = [&] {
    if (piece.isEmpty()) return;
    std::string s;
    piece.toUTF8String(s);
    out.push_back(std::move(s));
    piece.remove();
  };
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    if (u_isUWhiteSpace(c)) {
      flush();
    } else {
      piece.append(c);
    }
    i += U16_LENGTH(c);
  }
  flush();
  return out;
}

std::string_view trimmedSpacesAndTabs(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

struct Catalogue {
  std::vector<CRSCatalog::Entry> entries;
  // Per entry: code + " " + name and the code, both lowercased, for the search.
  std::vector<std::string> haystacks;
  std::vector<std::string> codes;
};

const Catalogue& catalogue() {
  static std::once_flag once;
  static std::unique_ptr<Catalogue> built;
  std::call_once(once, [] {
    GDALEnv::setUp();
    auto c = std::make_unique<Catalogue>();
    for (const char* authority : {"EPSG", "ESRI"}) {
      int count = 0;
      OSRCRSInfo** list = OSRGetCRSInfoListFromDatabase(authority, nullptr, &count);
      if (!list) continue;
      for (int i = 0; i < count; ++i) {
        const OSRCRSInfo* info = list[i];
        if (!info || info->bDeprecated) continue;
        if (info->eType != OSR_CRS_TYPE_GEOGRAPHIC_2D && info->eType != OSR_CRS_TYPE_PROJECTED) continue;
        if (!info->pszAuthName || !info->pszCode || !info->pszName) continue;
        c->entries.push_back(CRSCatalog::Entry{std::string(info->pszAuthName) + ":" + info->pszCode, info->pszName,
                                               info->eType == OSR_CRS_TYPE_GEOGRAPHIC_2D});
      }
      OSRDestroyCRSInfoList(list);
    }
    c->haystacks.reserve(c->entries.size());
    c->codes.reserve(c->entries.size());
    for (const auto& e : c->entries) {
      c->haystacks.push_back(lowered(e.code + " " + e.name));
      c->codes.push_back(lowered(e.code));
    }
    built = std::move(c);
  });
  return *built;
}

}  // namespace

const std::vector<CRSCatalog::Entry>& CRSCatalog::all() { return catalogue().entries; }

std::vector<CRSCatalog::Entry> CRSCatalog::search(std::string_view text, std::size_t limit) {
  const Catalogue& c = catalogue();
  std::vector<Entry> out;
  if (limit == 0) return out;
  const auto words = tokens(text);
  if (words.empty()) {
    out.assign(c.entries.begin(), c.entries.begin() + static_cast<std::ptrdiff_t>(std::min(limit, c.entries.size())));
    return out;
  }
  const std::string query = lowered(trimmedSpacesAndTabs(text));
  const std::string suffix = ":" + query;
  std::vector<std::size_t> exact, other;
  for (std::size_t i = 0; i < c.entries.size(); ++i) {
    bool all = true;
    for (const auto& w : words) {
      if (c.haystacks[i].find(w) == std::string::npos) {
        all = false;
        break;
      }
    }
    if (!all) continue;
    const std::string& code = c.codes[i];
    const bool isExact =
        code == query || (code.size() >= suffix.size() && code.compare(code.size() - suffix.size(), suffix.size(), suffix) == 0);
    (isExact ? exact : other).push_back(i);
  }
  for (const auto* group : {&exact, &other}) {
    for (std::size_t i : *group) {
      if (out.size() == limit) return out;
      out.push_back(c.entries[i]);
    }
  }
  return out;
}

}  // namespace kestrow::data
