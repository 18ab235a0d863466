// A new user walking the tutorial that ships with gc, as a host drives it:
// the page, the example copied and loaded, the step run through the real
// worker to the green self-check in both interface languages, and the saved
// project reopened as the tutorial. The reference tables themselves are
// checked against spdep's neighbours and base R here too.
#include <cmath>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_tutorial_host.h"
#include "gc/gc_meuse_fixture.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path& tools) { copyProjectTutorial(tools, "gc"); }

namespace {

namespace mf = morvex::gc::meuse_fixture;

// The walk of a new user in one interface language ("en" or "zh-Hans").
void walk(const std::string& lang) {
  const Reply s = openAndLoadTutorial("gc", lang, {"Meuse samples"});
  EXPECT_EQ(withID(nodes(s), "param:k")->value("text", ""), "6");
  runTutorialToGreen("gc", lang, s);
}

TEST(KestrowGcTutorialHostTest, ANewUserRunsTheExampleToTheGreenSelfCheckInEnglish) { walk("en"); }

TEST(KestrowGcTutorialHostTest, ANewUserRunsTheExampleToTheGreenSelfCheckInChinese) { walk("zh-Hans"); }

TEST(KestrowGcTutorialHostTest, TheSavedExampleReopensAsTheTutorialAndRunsAgain) {
  reopenSavedTutorial("gc", "meuse geocomplexity", "Meuse samples");
}

// ---- the reference tables against spdep and base R ----

using Rows = NamedRows;

// The rows of a reference table for one variable.
Rows rowsOf(const Rows& table, const std::string& variable) {
  Rows out;
  for (const auto& row : table) {
    if (row.at("variable") == variable) out.push_back(row);
  }
  return out;
}
// GC lies in 0 … 1 with both ends taken: an absolute tolerance.
void expectCell(const std::string& cell, double r, double tolerance, const std::string& what) {
  if (std::isnan(r)) {
    EXPECT_EQ(cell, "") << what;
    return;
  }
  ASSERT_FALSE(cell.empty()) << what;
  EXPECT_NEAR(std::stod(cell), r, tolerance) << what;
}

// gc.csv, and the zinc rows of bins.csv, curve.csv and bin_curve.csv, are the
// numbers of gc_meuse_fixture.h: spdep 1.2-7's knearneigh(longlat = TRUE) with
// k = 6 on the samples' WGS-84 coordinates from cs2cs, the statistic written
// out in base R, quantile bins with .bincode, mean and qt, and the loess fits
// of base R 4.2.2 (core/Sources/morvexworker/gc/testdata/gc_meuse_fixture.R).
TEST(KestrowGcTutorialHostTest, TheGcFieldsAndTheZincCurvesAreRsNumbers) {
  const Rows gc = referenceTable("gc", "gc.csv");
  ASSERT_EQ(gc.size(), mf::kGcZinc.size());
  for (std::size_t i = 0; i < gc.size(); ++i) {
    const std::string what = "row " + std::to_string(i + 1);
    EXPECT_EQ(std::stod(gc[i].at("zinc")), mf::kZinc[i]) << what;
    expectCell(gc[i].at("om"), mf::kOm[i], 0, what);
    expectCell(gc[i].at("GC_zinc"), mf::kGcZinc[i], 1e-9, what);
    expectCell(gc[i].at("GC_om"), mf::kGcOm[i], 1e-9, what);
  }

  const Rows bins = rowsOf(referenceTable("gc", "bins.csv"), "zinc");
  ASSERT_EQ(bins.size(), mf::kBinsBin.size());
  for (std::size_t i = 0; i < bins.size(); ++i) {
    const std::string what = "zinc bin " + std::to_string(i + 1);
    EXPECT_EQ(bins[i].at("bin"), std::to_string(mf::kBinsBin[i])) << what;
    EXPECT_EQ(bins[i].at("n"), std::to_string(mf::kBinsN[i])) << what;
    expectCell(bins[i].at("x"), mf::kBinsX[i], 1e-10, what);
    expectCell(bins[i].at("gc"), mf::kBinsGc[i], 1e-10, what);
    expectCell(bins[i].at("lower"), mf::kBinsLower[i], 1e-10, what);
    expectCell(bins[i].at("upper"), mf::kBinsUpper[i], 1e-10, what);
  }

  const Rows curve = rowsOf(referenceTable("gc", "curve.csv"), "zinc");
  ASSERT_EQ(curve.size(), mf::kCurveX.size());
  for (std::size_t i = 0; i < curve.size(); ++i) {
    const std::string what = "zinc curve " + std::to_string(i + 1);
    expectCell(curve[i].at("x"), mf::kCurveX[i], 1e-9, what);
    expectCell(curve[i].at("gc"), mf::kCurveFast[i], 1e-9, what);
    EXPECT_EQ(curve[i].at("method"), "loess") << what;
  }

  const Rows binCurve = rowsOf(referenceTable("gc", "bin_curve.csv"), "zinc");
  ASSERT_EQ(binCurve.size(), mf::kBinCurveX.size());
  for (std::size_t i = 0; i < binCurve.size(); ++i) {
    const std::string what = "zinc bin curve " + std::to_string(i + 1);
    expectCell(binCurve[i].at("x"), mf::kBinCurveX[i], 1e-9, what);
    expectCell(binCurve[i].at("gc"), mf::kBinCurveGc[i], 1e-9, what);
    expectCell(binCurve[i].at("lower"), mf::kBinCurveLower[i], 1e-9, what);
    expectCell(binCurve[i].at("upper"), mf::kBinCurveUpper[i], 1e-9, what);
    EXPECT_EQ(binCurve[i].at("method"), "loess") << what;
  }
}

// The om rows of bins.csv, and every twentieth row of its curves, from R 4.2.2
// and spdep 1.2-7 with the functions of gc_meuse_fixture.R:
//   om <- m$om[ok]; go <- gc_of(om); bo <- bins_of(om, go)
//   grid <- seq(min(om), max(om), length.out = 200)
//   curve_of(om, go, "approximate")[at]; bin_curve_of(bo)[at, ]
//   with at <- c(seq(1, 200, by = 20), 200)
TEST(KestrowGcTutorialHostTest, TheOrganicMatterBinsAndCurvesAreRsNumbers) {
  struct Bin {
    int bin, n;
    double x, gc, lower, upper;
  };
  const Bin bins[] = {
      {1, 8, 1.8999999999999999, 0.39569784211698217, 0.12802472258345637, 0.66337096165050791},
      {2, 8, 3.4750000000000001, 0.69969948992858388, 0.45180590556333394, 0.94759307429383388},
      {3, 11, 4.4272727272727277, 0.74812872166552602, 0.6722089437877693, 0.82404849954328274},
      {4, 4, 4.6749999999999998, 0.80710925703765635, 0.68009441926383629, 0.9341240948114764},
      {5, 10, 5.1100000000000003, 0.77469800529547617, 0.70361215666701771, 0.84578385392393463},
      {6, 6, 5.5, 0.79855903031077524, 0.70385487259740831, 0.89326318802414217},
      {7, 10, 5.7999999999999998, 0.84418756942918438, 0.79238478301934534, 0.89599035583902342},
      {8, 5, 6.1200000000000001, 0.88479673852245355, 0.79883176729862726, 0.97076170974627984},
      {9, 10, 6.4299999999999997, 0.87035028969992645, 0.84493884768033833, 0.89576173171951456},
      {10, 7, 6.7571428571428571, 0.83813978156295088, 0.78002448060531904, 0.89625508252058272},
      {11, 6, 7, 0.88675160048366641, 0.87370555326562005, 0.89979764770171278},
      {12, 8, 7.2625000000000002, 0.84305727018441279, 0.78952636547169197, 0.89658817489713361},
      {13, 6, 7.833333333333333, 0.83726593822263395, 0.73568391659593191, 0.938847959849336},
      {14, 9, 8.2111111111111104, 0.85081538775513221, 0.78578031287028427, 0.91585046263998016},
      {15, 7, 8.8285714285714292, 0.89787228054159895, 0.85989361148775545, 0.93585094959544246},
      {16, 7, 9.2285714285714278, 0.89863798762924529, 0.86843676946645243, 0.92883920579203816},
      {17, 8, 9.9749999999999996, 0.81134880284584865, 0.72905834840860384, 0.89363925728309346},
      {18, 7, 11.9, 0.75507140101675529, 0.63759789821718904, 0.87254490381632155},
      {19, 9, 14.077777777777778, 0.62018561539532457, 0.45602753850337502, 0.78434369228727419},
      {20, 7, 16.042857142857144, 0.76172010206895335, 0.62687183552633507, 0.89656836861157163},
  };
  const Rows table = rowsOf(referenceTable("gc", "bins.csv"), "om");
  ASSERT_EQ(table.size(), std::size(bins));
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Bin& b = bins[i];
    const std::string what = "om bin " + std::to_string(b.bin);
    EXPECT_EQ(table[i].at("bin"), std::to_string(b.bin)) << what;
    EXPECT_EQ(table[i].at("n"), std::to_string(b.n)) << what;
    expectCell(table[i].at("x"), b.x, 1e-10, what);
    expectCell(table[i].at("gc"), b.gc, 1e-10, what);
    expectCell(table[i].at("lower"), b.lower, 1e-10, what);
    expectCell(table[i].at("upper"), b.upper, 1e-10, what);
  }

  struct Point {
    std::size_t row;
    double x, gc;
  };
  const Point curve[] = {
      {0, 1, 0.2533100457991545},
      {20, 2.608040201005025, 0.54085424702219098},
      {40, 4.21608040201005, 0.73556534642732352},
      {60, 5.8241206030150758, 0.83555323423061589},
      {80, 7.4321608040201008, 0.86579708752343598},
      {100, 9.0402010050251249, 0.861401464449012},
      {120, 10.648241206030152, 0.80647833395882595},
      {140, 12.256281407035177, 0.74448978920745168},
      {160, 13.864321608040202, 0.71280152506254724},
      {180, 15.472361809045227, 0.71056287837667986},
      {199, 17, 0.74398777373531044},
  };
  const Rows curveTable = rowsOf(referenceTable("gc", "curve.csv"), "om");
  ASSERT_EQ(curveTable.size(), 200u);
  for (const Point& p : curve) {
    const std::string what = "om curve " + std::to_string(p.row + 1);
    expectCell(curveTable[p.row].at("x"), p.x, 1e-9, what);
    expectCell(curveTable[p.row].at("gc"), p.gc, 1e-9, what);
  }

  struct Band {
    std::size_t row;
    double x, gc, lower, upper;
  };
  const Band binCurve[] = {
      {0, 1.8999999999999999, 0.40885850835592252, 0.32655471446871059, 0.49116230224313445},
      {20, 3.3213926776740847, 0.63945506341737424, 0.59709963829354717, 0.6818104885412013},
      {40, 4.74278535534817, 0.78499693224116851, 0.74925865970488537, 0.82073520477745165},
      {60, 6.1641780330222549, 0.85025823352959573, 0.81568799420537519, 0.88482847285381627},
      {80, 7.5855707106963397, 0.86699789232865854, 0.83070310665947822, 0.90329267799783886},
      {100, 9.0069633883704245, 0.86177010954044131, 0.82289330536847161, 0.90064691371241101},
      {120, 10.428356066044509, 0.81418594481036155, 0.77120017415447795, 0.85717171546624515},
      {140, 11.849748743718594, 0.75942353893409831, 0.70920128090739132, 0.8096457969608053},
      {160, 13.271141421392679, 0.72642172876093269, 0.67770117366939231, 0.77514228385247308},
      {180, 14.692534099066764, 0.71112449311271231, 0.65859579629388032, 0.7636531899315443},
      {199, 16.042857142857144, 0.72126072649316142, 0.6410715760093576, 0.80144987697696524},
  };
  const Rows bandTable = rowsOf(referenceTable("gc", "bin_curve.csv"), "om");
  ASSERT_EQ(bandTable.size(), 200u);
  for (const Band& b : binCurve) {
    const std::string what = "om bin curve " + std::to_string(b.row + 1);
    expectCell(bandTable[b.row].at("x"), b.x, 1e-9, what);
    expectCell(bandTable[b.row].at("gc"), b.gc, 1e-9, what);
    expectCell(bandTable[b.row].at("lower"), b.lower, 1e-9, what);
    expectCell(bandTable[b.row].at("upper"), b.upper, 1e-9, what);
  }
}

}  // namespace
}  // namespace kestrow::host_testing
