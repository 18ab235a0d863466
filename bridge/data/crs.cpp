#include "data/crs.h"
#include "data/crs_name.h"

#include <cctype>
#include <cmath>
#include <charconv>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <cpl_conv.h>

#include <cpl_vsi.h>
#include <ogr_spatialref.h>

#include "data/crs_advice.h"
#include "data/gdal_env.h"
#include "data/gdal_handles.h"
#include "toolkit/localized_text.h"
#include "toolkit/unicode.h"

namespace kestrow::data {

using toolkit::Language;

namespace {

std::optional<std::int64_t> decimalInteger(const char* text) {
  if (!text || !*text) return std::nullopt;
  std::int64_t v = 0;
  const char* end = text + std::strlen(text);
  auto r = std::from_chars(text, end, v);
  if (r.ec != std::errc() || r.ptr != end) return std::nullopt;
  return v;
}

std::string lowerAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

// A PROJ text with +over draws longitudes past 180° past the map's edge:
// each layer would then be drawn in the turn its file stores it in, a shape
// and the points inside it a whole turn apart, where the map shows each
// place once, in one world. Such a system is no EPSG entry either, though
// PROJ matches it to one: the entry draws each place once.
// Its PROJ text where it has +over.
std::optional<std::string> overText(OGRSpatialReferenceH srs) {
  char* raw = nullptr;
  const OGRErr err = srs ? OSRExportToProj4(srs, &raw) : OGRERR_FAILURE;
  GDALText text(raw);
  if (err != OGRERR_NONE || !text || (std::string(" ") + text.get() + " ").find(" +over ") == std::string::npos)
    return std::nullopt;
  return toolkit::trimmedWhitespace(text.get());
}

bool drawsPastItsEdge(OGRSpatialReferenceH srs) { return overText(srs).has_value(); }

// The system of a CRS's WKT; null when GDAL does not read it.
SpatialReferenceHandle readWkt(const CRS& crs) {
  SpatialReferenceHandle srs(OSRNewSpatialReference(nullptr));
  if (srs && OSRImportFromWkt(srs.get(), std::vector<char*>{const_cast<char*>(crs.wkt.c_str())}.data()) != OGRERR_NONE)
    return SpatialReferenceHandle();
  return srs;
}

// The projection's name a custom system is shown under: PROJ's own words
// are English, so Chinese names the common methods in its own and calls
// any other a custom system.
std::string methodName(const char* projection, const Language& lang) {
  std::string name = projection;
  for (char& c : name) {
    if (c == '_') c = ' ';
  }
  if (lang.code() != Language::zhHans().code()) return name + toolkit::L("datakit.crs.custom.319bf9").render(lang);
  static const std::unordered_map<std::string_view, const char*> kMethods{
      {SRS_PT_MERCATOR_1SP, "datakit.crs.mercator.3c9b10"},
      {SRS_PT_MERCATOR_2SP, "datakit.crs.mercator.3c9b10"},
      {SRS_PT_TRANSVERSE_MERCATOR, "datakit.crs.transverse_mercator.52e4d1"},
      {SRS_PT_ROBINSON, "datakit.crs.robinson.8f0a26"},
      {SRS_PT_MOLLWEIDE, "datakit.crs.mollweide.1d7c54"},
      {SRS_PT_ALBERS_CONIC_EQUAL_AREA, "datakit.crs.albers_equal_area.6b2e93"},
      {SRS_PT_LAMBERT_CONFORMAL_CONIC_1SP, "datakit.crs.lambert_conformal_conic.a40d7e"},
      {SRS_PT_LAMBERT_CONFORMAL_CONIC_2SP, "datakit.crs.lambert_conformal_conic.a40d7e"},
      {SRS_PT_LAMBERT_AZIMUTHAL_EQUAL_AREA, "datakit.crs.lambert_azimuthal_equal_area.e5c817"},
      {SRS_PT_POLAR_STEREOGRAPHIC, "datakit.crs.polar_stereographic.07b6fa"},
      {SRS_PT_STEREOGRAPHIC, "datakit.crs.stereographic.9c4a02"},
      {SRS_PT_OBLIQUE_STEREOGRAPHIC, "datakit.crs.stereographic.9c4a02"},
      {SRS_PT_EQUIRECTANGULAR, "datakit.crs.equirectangular.f2d835"},
      {SRS_PT_SINUSOIDAL, "datakit.crs.sinusoidal.4e61bc"},
      {SRS_PT_ECKERT_IV, "datakit.crs.eckert_iv.b3f190"},
      {"Equal_Earth", "datakit.crs.equal_earth.d08a4c"},
  };
  const auto known = kMethods.find(projection);
  if (known == kMethods.end()) return toolkit::L("datakit.crs.custom_crs.df9217").render(lang);
  return toolkit::L(known->second).render(lang) + toolkit::L("datakit.crs.custom.319bf9").render(lang);
}

std::string displayName(OGRSpatialReferenceH srs, const Language& lang) {
  const char* gdalName = OSRGetName(srs);
  std::string name;
  if (gdalName && *gdalName && lowerAscii(gdalName) != "unknown") {
    name = gdalName;
  } else {
    if (const char* projection = OSRGetAttrValue(srs, "PROJECTION", 0)) {
      name = methodName(projection, lang);
    } else {
      name = toolkit::L(OSRIsGeographic(srs) ? "datakit.crs.geographic.f91002" : "datakit.crs.custom_crs.df9217")
                 .render(lang) +
             toolkit::L("datakit.crs.custom.319bf9").render(lang);
    }
  }
  if (name == "Kestrow centred Albers") name = CRSAdvice::centredLabel().render(lang);
  return name;
}

// GDAL's stand-ins for a system nobody defined (a GeoPackage's srs_id -1 and
// 0, "Undefined Cartesian SRS" and "Undefined geographic SRS", and their
// copies): metres or degrees that are none of the ground.
bool undefinedSystem(OGRSpatialReferenceH srs) {
  if (OSRGetAuthorityName(srs, nullptr)) return false;
  const char* name = OSRGetName(srs);
  return name && std::string_view(name).rfind("Undefined ", 0) == 0 &&
         std::string_view(name).ends_with(" SRS");
}

// The EPSG entry a system without an authority is, as WKT: one GDAL finds the
// same system, or one it matches with the confidence at which its own
// shapefile reader takes a .prj for that entry (equivalent definitions, names
// alike), so that an ESRI text, a PROJ string and the code are one system
// with one name and one area of use. A system that is no EPSG entry (a world
// projection of ESRI's: Robinson, Mollweide, as a GeoTIFF's keys write
// them) is the ESRI entry PROJ finds wholly equal to it, so that it is named
// and proposed by its code as when the user typed it. Empty when there is
// none. Kept by text: the search goes through PROJ's database.
constexpr int kConfident = 90;
constexpr int kWhollyEqual = 100;

std::string wktOf(OGRSpatialReferenceH srs) {
  char* raw = nullptr;
  const OGRErr err = OSRExportToWkt(srs, &raw);
  GDALText text(raw);
  return err == OGRERR_NONE && text ? std::string(text.get()) : std::string();
}

struct Identified {
  std::string entry;
  // Whether PROJ matched the text to the entry as confidently as GDAL
  // takes a .prj for it, not only as the same definition (a UTM zone's
  // PROJ text, at 70 %).
  bool confidently = false;
};

Identified identifiedAs(OGRSpatialReferenceH srs, const std::string& wkt, int confident = kConfident) {
  static std::mutex mutex;
  static std::unordered_map<std::string, Identified> found;
  const std::string key = std::to_string(confident) + "\n" + wkt;
  {
    const std::lock_guard lock(mutex);
    if (const auto it = found.find(key); it != found.end()) return it->second;
  }
  std::string entry;
  bool confidently = false;
  int count = 0;
  int* confidence = nullptr;
  OGRSpatialReferenceH* matches = OSRFindMatches(srs, nullptr, &count, &confidence);
  for (int i = 0; i < count && entry.empty(); ++i) {
    const char* authority = OSRGetAuthorityName(matches[i], nullptr);
    if (!authority || std::strcmp(authority, "EPSG") != 0) continue;
    if (confidence[i] < confident && !OSRIsSame(srs, matches[i])) continue;
    entry = wktOf(matches[i]);
    confidently = confidence[i] >= confident;
  }
  for (int i = 0; i < count && entry.empty() && confident >= kConfident; ++i) {
    const char* authority = OSRGetAuthorityName(matches[i], nullptr);
    if (!authority || std::strcmp(authority, "ESRI") != 0 || confidence[i] < kWhollyEqual) continue;
    entry = wktOf(matches[i]);
    confidently = true;
  }
  OSRFreeSRSArray(matches);
  VSIFree(confidence);
  const Identified identified{entry, confidently};
  const std::lock_guard lock(mutex);
  found.emplace(key, identified);
  return identified;
}

std::string identifiedEntry(OGRSpatialReferenceH srs, const std::string& wkt, int confident = kConfident) {
  return identifiedAs(srs, wkt, confident).entry;
}

}  // namespace

std::optional<std::int64_t> sameProjectionEntry(const CRS& crs) {
  if (crs.authorityCode) return std::nullopt;
  GDALEnv::setUp();
  SpatialReferenceHandle srs(OSRNewSpatialReference(crs.wkt.c_str()));
  if (!srs) return std::nullopt;
  // PROJ's 70 %: the same method, parameters, ellipsoid and units, the datum
  // named otherwise or given by a shift of its own.
  constexpr int kSameProjection = 70;
  const std::string entry = identifiedEntry(srs.get(), crs.wkt, kSameProjection);
  SpatialReferenceHandle found(entry.empty() ? nullptr : OSRNewSpatialReference(entry.c_str()));
  return found ? decimalInteger(OSRGetAuthorityCode(found.get(), nullptr)) : std::nullopt;
}

std::optional<CRS> CRS::fromSRS(OGRSpatialReferenceH srs) {
  if (!srs || undefinedSystem(srs)) return std::nullopt;
  const bool over = drawsPastItsEdge(srs);
  if (!over && !OSRGetAuthorityName(srs, nullptr)) {
    char* raw = nullptr;
    OSRExportToWkt(srs, &raw);
    GDALText own(raw);
    if (own && *own) {
      const std::string entry = identifiedEntry(srs, own.get());
      SpatialReferenceHandle identified(entry.empty() ? nullptr : OSRNewSpatialReference(entry.c_str()));
      if (identified && OSRGetAuthorityName(identified.get(), nullptr)) return fromSRS(identified.get());
    }
  }
  char* raw = nullptr;
  OGRErr err = OSRExportToWkt(srs, &raw);
  GDALText wkt(raw);
  if (err != OGRERR_NONE || !wkt || !*wkt) return std::nullopt;

  CRS crs;
  crs.wkt = wkt.get();
  crs.name = displayName(srs, Language::current());
  crs.isGeographic = OSRIsGeographic(srs) != 0;
  if (!crs.isGeographic) crs.metresPerUnit = OSRGetLinearUnits(srs, nullptr);

  const char* authority = OSRGetAuthorityName(srs, nullptr);
  const char* code = OSRGetAuthorityCode(srs, nullptr);
  if (authority && code) crs.authorityCode = std::string(authority) + ":" + code;
  if (authority && std::strcmp(authority, "EPSG") == 0) crs.epsg = decimalInteger(code);
  if (!crs.epsg && !over) {
    SpatialReferenceHandle copy(OSRClone(srs));
    if (copy && OSRAutoIdentifyEPSG(copy.get()) == OGRERR_NONE) {
      const char* a = OSRGetAuthorityName(copy.get(), nullptr);
      if (a && std::strcmp(a, "EPSG") == 0) crs.epsg = decimalInteger(OSRGetAuthorityCode(copy.get(), nullptr));
    }
  }
  if (!crs.authorityCode && crs.epsg) crs.authorityCode = "EPSG:" + std::to_string(*crs.epsg);
  return crs;
}

namespace {

// GDAL reads an authority's number as far as its digits go, so that a typo
// ("EPSG:4326x") names the entry before it: a text of the one form
// AUTHORITY:NUMBER names the entry read only when that entry's code is the
// code written (a zero before it aside).
bool namesItsEntry(const OGRSpatialReference& srs, const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos ||
      text.find_first_of(" \t\r\n[(+=,") != std::string::npos ||
      !std::isdigit(static_cast<unsigned char>(colon + 1 < text.size() ? text[colon + 1] : 'x'))) {
    return true;
  }
  const char* authority = srs.GetAuthorityName(nullptr);
  const char* code = srs.GetAuthorityCode(nullptr);
  if (!authority || !code) return false;
  const auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  const auto significant = [&](std::string s) {
    s = upper(std::move(s));
    const std::size_t first = s.find_first_not_of('0');
    return first == std::string::npos ? std::string("0") : s.substr(first);
  };
  return upper(text.substr(0, colon)) == upper(authority) && significant(text.substr(colon + 1)) == significant(code);
}

}  // namespace

std::optional<CRS> CRS::fromUserInput(const std::string& text) {
  GDALEnv::setUp();
  OGRSpatialReference srs;
  // GDAL refuses a text that begins with white space, as gdalsrsinfo's WKT
  // does with its line break.
  const std::string trimmed = toolkit::trimmedWhitespace(text);
  // The limited form refuses file paths and URLs, which the plain call would
  // read or fetch.
  if (srs.SetFromUserInput(trimmed.c_str(), OGRSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get()) !=
      OGRERR_NONE) {
    return std::nullopt;
  }
  if (!namesItsEntry(srs, trimmed)) return std::nullopt;
  OGRSpatialReferenceH handle = OGRSpatialReference::ToHandle(&srs);
  return fromSRS(handle);
}

std::optional<toolkit::LocalizedText> refusedAsDisplay(const CRS& crs, DisplayFrom from) {
  GDALEnv::setUp();
  const SpatialReferenceHandle srs = readWkt(crs);
  if (!srs) return std::nullopt;
  // A geocentric system (X, Y and Z from the Earth's centre) places points in
  // space, not on a plane.
  if (OSRIsGeocentric(srs.get()))
    return toolkit::L("morvex.displaycrsmenu.is_geocentric_not_a_map.7d3e51", {{"crs", crs.label()}});
  if (drawsPastItsEdge(srs.get()))
    return toolkit::L(from == DisplayFrom::filesOwn ? "morvex.displaycrsmenu.draws_past_the_map_s_edge_own.6d2e84"
                                                    : "morvex.displaycrsmenu.draws_past_the_map_s_edge.a3f0c7",
                      {{"crs", crs.label()}});
  return std::nullopt;
}

std::optional<std::string> pastTheEdgeText(const CRS& crs) {
  GDALEnv::setUp();
  const SpatialReferenceHandle srs = readWkt(crs);
  return srs ? overText(srs.get()) : std::nullopt;
}

CRS soundDisplay() { return *CRS::fromUserInput("EPSG:4326"); }

std::string nameIn(const CRS& crs, const Language& language) {
  GDALEnv::setUp();
  OGRSpatialReference srs;
  if (srs.importFromWkt(crs.wkt.c_str()) != OGRERR_NONE) return crs.name;
  return displayName(OGRSpatialReference::ToHandle(&srs), language);
}

std::string CRS::label() const {
  if (epsg) return "EPSG:" + std::to_string(*epsg) + " " + name;
  if (authorityCode) return *authorityCode + " " + name;
  return name;
}

std::string keyOf(const CRS& crs) {
  std::string key = crs.epsg ? std::to_string(*crs.epsg) : std::string("-");
  key += '\n';
  key += crs.authorityCode.value_or("-");
  key += '\n';
  key += crs.wkt;
  return key;
}

std::string CRS::userInput() const { return authorityCode ? *authorityCode : wkt; }

bool CRS::isSame(const CRS& other) const {
  if (wkt == other.wkt || (epsg && other.epsg && *epsg == *other.epsg)) return true;
  GDALEnv::setUp();
  SpatialReferenceHandle a(OSRNewSpatialReference(wkt.c_str()));
  SpatialReferenceHandle b(OSRNewSpatialReference(other.wkt.c_str()));
  if (!a || !b) return false;
  return OSRIsSame(a.get(), b.get()) != 0;
}

std::optional<CRS> CRS::geographic() const {
  if (isGeographic) return *this;
  // A page asks for the base of its display system at every bar and ground
  // factor it weighs, each time a layout is tried; identifying it among
  // PROJ's entries takes far longer than all the rest of a page, and gives
  // the same system for the same text, named in the language asked in.
  struct Known {
    std::string wkt, language;
    std::optional<CRS> base;
  };
  static std::mutex lock;
  static std::vector<Known> known;
  constexpr std::size_t kKept = 8;
  const std::string language(Language::current().code());
  {
    const std::lock_guard held(lock);
    for (const Known& k : known)
      if (k.wkt == wkt && k.language == language) return k.base;
  }
  GDALEnv::setUp();
  SpatialReferenceHandle srs(OSRNewSpatialReference(wkt.c_str()));
  if (!srs) return std::nullopt;
  SpatialReferenceHandle base(OSRCloneGeogCS(srs.get()));
  if (!base) return std::nullopt;
  std::optional<CRS> made = fromSRS(base.get());
  const std::lock_guard held(lock);
  if (known.size() >= kKept) known.erase(known.begin());
  known.push_back({wkt, language, made});
  return made;
}

std::optional<std::string> CRS::lengthUnit() const {
  if (isGeographic) return "\u00b0";
  if (!metresPerUnit) return std::nullopt;
  // GDAL gives a foot's factor as the EPSG entry writes it, not to the last bit.
  const auto near = [m = *metresPerUnit](double factor) { return std::abs(m - factor) <= 1e-12 * factor; };
  if (*metresPerUnit == 1) return "m";
  if (*metresPerUnit == 1000) return "km";
  if (near(0.3048)) return "ft";
  if (near(1200.0 / 3937.0)) return "US ft";
  return std::nullopt;
}

}  // namespace kestrow::data
