#pragma once
// The centred Albers projection advised for a longitude/latitude extent.

#include <optional>
#include <string>

#include "data/crs.h"
#include "toolkit/localized_text.h"

namespace kestrow::data {

struct CRSAdvice {
  struct Recommendation {
    CRS crs;
    std::string userInput;  // the PROJ definition the system was made from
  };

  // The name under which the centred Albers system is shown.
  static const toolkit::LocalizedText& centredLabel();
  // The display-menu entry that centres the system again on the current data.
  static const toolkit::LocalizedText& recentredLabel();

  // Nothing when a bound is not finite or the longitudes span 180 degrees or more.
  static std::optional<Recommendation> recommended(double lonMin, double lonMax, double latMin, double latMax);
};

}  // namespace kestrow::data
