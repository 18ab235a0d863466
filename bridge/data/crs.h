#pragma once
// A coordinate reference system as the data layers carry it: its WKT and what
// is shown and compared of it. Holds no GDAL object.

#include <cstdint>
#include <optional>
#include <string>

#include <ogr_srs_api.h>

#include "toolkit/localized_text.h"

namespace kestrow::data {

struct CRS {
  std::string wkt;
  std::string name;
  std::optional<std::int64_t> epsg;
  bool isGeographic = false;
  std::optional<double> metresPerUnit;
  std::optional<std::string> authorityCode;

  // From a spatial reference the caller keeps; nothing when there is none, it
  // cannot be written as WKT, or it is one of GDAL's undefined systems (read
  // as no system, so that no scale claims metres it does not know). One
  // without an authority that is an EPSG entry (by GDAL's comparison, or
  // matched as confidently as GDAL takes a .prj for one) is that entry: its
  // WKT, code, name and area of use, whatever text it came from. The name is
  // made in the current language.
  static std::optional<CRS> fromSRS(OGRSpatialReferenceH srs);
  // The one parser of CRS text from outside the code: authority codes, WKT,
  // PROJ definitions and GDAL's other user-input forms, but never a file or a
  // URL. White space at its ends is not part of it. Nothing when GDAL does not
  // accept the text.
  static std::optional<CRS> fromUserInput(const std::string& text);

  std::string label() const;
  // Text from which fromUserInput makes the system again.
  std::string userInput() const;
  // One system: equal WKT, one EPSG entry (a text without an authority is
  // taken for the entry it is identified as), or the same by GDAL's
  // comparison.
  bool isSame(const CRS& other) const;
  // The longitude and latitude system a projected system is based on; the
  // system itself when it is geographic; nothing when GDAL names none.
  std::optional<CRS> geographic() const;
  // The symbol of the unit its coordinates measure lengths in: "°" for
  // longitude and latitude, "m", "km", "ft" or "US ft" by the metres per
  // unit; nothing for any other factor or none.
  std::optional<std::string> lengthUnit() const;

  // Equality is by the definitions alone: names depend on the language they
  // were made in.
  friend bool operator==(const CRS& a, const CRS& b) { return a.wkt == b.wkt; }
};

// Everything of a system that what PROJ says of it depends on (its WKT and
// the code its definition is read by), as one text to keep answers by.
std::string keyOf(const CRS& crs);

// The code of the EPSG entry whose projection a system without an authority
// states but for its datum (its name, or a shift to WGS 84 of its own): used
// where the entry is, yet another system by GDAL's comparison, which its
// own reprojections keep. Nothing when there is none.
std::optional<std::int64_t> sameProjectionEntry(const CRS& crs);

// Why no map can be drawn in `crs`, naming it, and what the user can do
// instead; nothing when one can. The one rule for every way a map gets its
// system: the menu, a first layer's own system, a saved project's, a
// tutorial's. A text (typed, stored) can be typed again without +over; a
// file's own system cannot, and another is chosen from the menu.
enum class DisplayFrom { text, filesOwn };
std::optional<toolkit::LocalizedText> refusedAsDisplay(const CRS& crs, DisplayFrom from = DisplayFrom::text);

// The PROJ text of a system that draws past its map's edge (+over), which
// its name does not show; nothing for any other.
std::optional<std::string> pastTheEdgeText(const CRS& crs);

// The system a map is shown in where the one it would take is refused.
CRS soundDisplay();

}  // namespace kestrow::data
