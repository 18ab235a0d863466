// The sdo toolset led through its three steps from the tool panel: positive
// and negative outlier strengths within radii in the layers' metres, with the
// outlier maps of the selected variables.
#define KESTROW_SD_SUITE KestrowSdoToolHostTest
#include "app/host/testing_sd_host.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include <rapidcheck.h>

#include "property.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path& tools) { copyProjectTool(tools, "sdo"); }

const SDCase& sdCase() {
  static const SDCase c{"sdo",
                        {{"buffers", "200, 400, 600"}},
                        "500",
                        "tools.sdo.field_title.fbb322",
                        {"group", "category", "operator", "scale", "buffer", "sign"},
                        {"outliermaps", "predictionplot", "cvplot", "scatter"},
                        {{"s", "0", "2", ""},
                         {"statistic", "Number of outlier cells", "Sum of standardised deviations", ""},
                         {"statistic", "Sum of deviations", "Sum of standardised deviations", ""},
                         {"min_cells", "0", "10", ""},
                         {"min_cells", "1000000000", "10", ""}},
                        {"m", "m"},
                        false};
  return c;
}

// The radii are in the unit of the layers' own system, which the form names
// as soon as the layers are chosen; in degrees, which sdo does not measure
// in, the empty radius box says why.
TEST(KestrowSdoToolHostTest, TheRadiiShowTheUnitOfTheLayersSystem) {
  expectLengthUnitInEverySystem("sdo", {"samples", "grid"}, "buffers", "tools.sdo.layers_units.dc2df9");
}

namespace {

constexpr const char* kRadiiHint = "tools.sdo.buffers_help.64f092";

// The samples' points written to a CSV and put on the map; answers their
// layer's name.
std::string samplesOnMap(const std::string& name, const std::vector<std::pair<double, double>>& points) {
  const fs::path file = testFolder("data") / (name + ".csv");
  std::ofstream out(file);
  out << "x,y,z\n";
  char text[64];
  const auto shortest = [&text](double v) { return std::string(text, std::to_chars(text, text + sizeof text, v).ptr); };
  for (std::size_t i = 0; i < points.size(); ++i)
    out << shortest(points[i].first) << "," << shortest(points[i].second) << "," << i % 7 << "\n";
  out.close();
  pointsOnMap(file, "EPSG:32650");
  return name + "_points";
}

// The radii the form offers by default for the samples, and the hint beside
// them in each language.
struct RadiiShown {
  std::vector<double> radii;
  std::vector<std::pair<std::string, std::string>> hints;  // language, hint
};
RadiiShown radiiFor(const std::string& samples) {
  send({{"op", "tool"}, {"tool", "sdo"}});
  const Reply s = setParam("samples", samples);
  RadiiShown out;
  const Reply* box = withID(nodes(s), "param:buffers");
  if (!box) return out;
  std::stringstream typed(box->value("text", ""));
  for (std::string r; std::getline(typed, r, ',');) out.radii.push_back(std::stod(r));
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    const Reply now = send({{"op", "state"}});
    const Reply* column = field(nodes(now), wording("tools.sdo.buffers.1fa1c7", {}, language));
    out.hints.emplace_back(language, column ? (*column)["items"][0].value("tip", "") : std::string());
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  return out;
}

// Why the radii are not what the hint says of the samples' largest distance
// between two of them, `largest`; empty when they are: the multiples of one
// round step (1, 2, 2.5 or 5 times a power of ten), the one nearest 1.5 % of
// that distance, up to 20 % of it and ten at most.
std::string radiiUnlikeTheirHint(const std::vector<double>& radii, double largest) {
  if (radii.empty()) return "no radii";
  const double step = radii.front();
  const double target = 0.015 * largest;
  const double p = std::floor(std::log10(target));
  double nearest = 0, distance = INFINITY;
  for (double power = p - 1; power <= p + 1; ++power)
    for (const double m : {1.0, 2.0, 2.5, 5.0}) {
      const double c = m * std::pow(10.0, power);
      if (const double d = std::fabs(std::log(target / c)); d < distance) nearest = c, distance = d;
    }
  std::ostringstream why;
  if (std::fabs(step - nearest) > 1e-9 * nearest) why << "step " << step << ", the round step nearest " << target << " is " << nearest << "; ";
  for (std::size_t k = 0; k < radii.size(); ++k)
    if (std::fabs(radii[k] - step * static_cast<double>(k + 1)) > 1e-9 * radii[k]) why << "radius " << radii[k] << " is no multiple; ";
  const double reach = 0.2 * largest;
  if (radii.back() > reach * (1 + 1e-12)) why << "the last radius " << radii.back() << " is past 20 % (" << reach << "); ";
  if (radii.size() > 10) why << radii.size() << " radii; ";
  if (radii.size() < 10 && step * static_cast<double>(radii.size() + 1) <= reach)
    why << "a further multiple " << step * static_cast<double>(radii.size() + 1) << " lies within 20 %; ";
  return why.str();
}

double largestDistance(const std::vector<std::pair<double, double>>& points) {
  double out = 0;
  for (std::size_t i = 0; i < points.size(); ++i)
    for (std::size_t j = i + 1; j < points.size(); ++j)
      out = std::max(out, std::hypot(points[i].first - points[j].first, points[i].second - points[j].second));
  return out;
}

void expectTheHintOfTheRadii(const RadiiShown& shown) {
  for (const auto& [language, hint] : shown.hints) {
    SCOPED_TRACE(language);
    EXPECT_EQ(hint, wording(kRadiiHint, {}, language));
  }
}

}  // namespace

// The trial's samples, 21668 m apart at most: the box holds 250 to 2500 m,
// 1.2 % to 11.5 % of that distance, where a hint of "2 % to 20 %" promised
// 433 to 4334 m. The hint says how the default is made.
TEST(KestrowSdoToolHostTest, TheRadiiAreTheMultiplesOfARoundStepTheirHintStates) {
  std::vector<std::pair<double, double>> points;
  for (int i = 0; i <= 40; ++i) points.emplace_back(440000 + 21668.0 * i / 40, 4420000 + 300.0 * (i % 3));
  points.back().second = 4420000;
  const double largest = largestDistance(points);
  ASSERT_DOUBLE_EQ(largest, 21668);
  const RadiiShown shown = radiiFor(samplesOnMap("trial", points));
  EXPECT_EQ(radiiUnlikeTheirHint(shown.radii, largest), "");
  EXPECT_EQ(shown.radii, (std::vector<double>{250, 500, 750, 1000, 1250, 1500, 1750, 2000, 2250, 2500}));
  expectTheHintOfTheRadii(shown);
}

// Whatever the samples' number and spread, the default radii are what the
// hint says of their largest distance, recomputed from the points.
KESTROW_PROPERTY(KestrowSdoToolHostProperty, TheDefaultRadiiAreWhatTheirHintSays, 12, ()) {
  const std::size_t n = *rc::gen::inRange<std::size_t>(2, 60);
  // From a metre to three hundred kilometres across.
  const double spread = std::pow(10.0, *rc::gen::inRange(0, 550) / 100.0);
  std::vector<std::pair<double, double>> points;
  for (std::size_t i = 0; i < n; ++i)
    points.emplace_back(400000 + spread * *rc::gen::inRange(0, 1000001) / 1e6,
                        4000000 + spread * *rc::gen::inRange(0, 1000001) / 1e6);
  const double largest = largestDistance(points);
  RC_PRE(largest > 0);
  send({{"op", "new_project"}});
  const RadiiShown shown = radiiFor(samplesOnMap("s" + std::to_string(*rc::gen::inRange(0, 1 << 30)), points));
  RC_ASSERT(radiiUnlikeTheirHint(shown.radii, largest) == std::string());
  for (const auto& [language, hint] : shown.hints) RC_ASSERT(hint == wording(kRadiiHint, {}, language));
}

}  // namespace kestrow::host_testing
