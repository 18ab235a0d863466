// A new user walking the tutorial that ships with sda, and its reference
// tables against R.
#define KESTROW_SD_TUTORIAL "sda"
#define KESTROW_SD_TUTORIAL_SUITE KestrowSdaTutorialHostTest
#include "app/host/testing_sd_tutorial_host.h"
#include "app/host/testing_changed_tutorial_host.h"

#include <pugixml.hpp>

namespace kestrow::host_testing {
namespace {

using namespace sd_tutorial;

// Rscript bridge/app/host/testdata/sd_tutorial_oracle.R sda (R 4.2.2,
// randomForest 4.7-1.1) recomputes from their definitions, in
// testdata/sda_tutorial/:
// - variables.csv: at each sample the type-7 quantile of dist and part.a over
//   the grid cells strictly within 0.15 and 0.3 km (great circle on cs2cs's
//   longitude and latitude), and part.a of the nearest grid cell;
// - oof.csv: the folds, set.seed(36) and sample(unique(blocks)) for the
//   spatial ones, set.seed(1) and sample(rep_len(1:5, 155)) for the random
//   ones, and each fold's out-of-fold predictions of
//   set.seed(1); randomForest(X[train, vars], logzinc[train], ntree = 100,
//   mtry = 1, nodesize = 5), vars the raw covariates or the fold's selection;
// - folds.csv and cv.csv: R², RMSE, their means and sds over the folds, the
//   improvements and the pooled values from those predictions;
// - grid_variables.csv: the selected variable at every grid cell;
// - prediction.csv: both forests fitted on all samples, predicting the grid.
// The block labels and the variables selected in each fold and over all
// samples come from the tutorial's own tables: the frequencies of its
// selection.csv, its fold_selections.csv and catalog.csv only guard against
// change. Forests and quantiles agree bit for bit; means and sds of a few
// values to rounding, as R sums in long double.
// Step 1 with a second radius of 0.4 instead of 0.3: the selection and the
// cross-validation read the variables it derived, so neither can match the
// reference tables, and neither says it failed.
TEST(KestrowSdaTutorialHostTest, AChangedFirstStepLeadsEveryStepToTheNeutralNoteNeverToAFailure) {
  expectChangedFirstStepNeverFails(openedAndLoaded(), "buffers", "0.15, 0.4", "0.15, 0.3");
}

TEST(KestrowSdaTutorialHostTest, TheReferenceTablesAgreeWithR) {
  expectAgreeWithR(fs::path(KESTROW_SOURCE_DIR) / "bridge/app/host/testdata/sda_tutorial",
                   {{"variables.csv", 0}, {"oof.csv", 0}, {"folds.csv", 1e-12}, {"cv.csv", 1e-12},
                    {"grid_variables.csv", 0}, {"prediction.csv", 0}});
}

// Some dist variable ranks among the top 5 in every resample and the median
// within 0.15 km most often; no part.a variable ever does.
TEST(KestrowSdaTutorialHostTest, TheSelectionTablesFollowTheSelectionRule) {
  expectSelectionRule(20, 0.6, {"dist", "part.a"}, {"dist_b0.15t0.5"});
}

// sda reads the meuse grid's 40 m cells of the Dutch grid in longitude and
// latitude. Its prediction map, shown on the Dutch grid as the tutorial's map
// is, draws each cell as the square it is there, where cs2cs puts it; not as
// quads of a size guessed in degrees, with slivers between them.
TEST(KestrowSdaTutorialHostTest, ThePredictionMapDrawsEachGridCellWhereItIs) {
  runOnFrom(openedAndLoaded(), "en");
  Reply s = send({{"op", "page"}, {"page", 3}});
  const Reply* list = withID(s["chart"]["bar"], "chart-list");
  ASSERT_NE(list, nullptr);
  // The entry "sda · <step> · Prediction maps".
  const std::string maps = " \u00B7 " + wording("tools.sda.predictionplot_out.b4695d");
  std::int64_t entry = -1;
  for (std::size_t i = 0; i < (*list)["items"].size(); ++i) {
    const std::string item = (*list)["items"][i];
    if (item.starts_with("sda ") && item.ends_with(maps)) entry = static_cast<std::int64_t>(i);
  }
  ASSERT_GE(entry, 0) << (*list)["items"].dump();
  s = act(action(list), entry);
  const std::string svg = s["chart"].value("svg", "");
  if (const char* keep = std::getenv("KESTROW_KEEP_CHARTS")) {
    std::ofstream(fs::path(keep) / "sda.predictionplot.svg", std::ios::binary) << svg;
  }
  pugi::xml_document x;
  ASSERT_TRUE(x.load_string(svg.c_str()));
  // The cells of the first map, as drawn.
  std::vector<std::array<double, 4>> cells;
  const pugi::xpath_node_set groups = x.select_nodes("//g[starts-with(@id, 'marks')]");
  ASSERT_FALSE(groups.empty());
  for (const pugi::xml_node& n : groups.first().node().children()) {
    if (std::string_view(n.name()) != "rect") continue;
    cells.push_back({n.attribute("x").as_double(), n.attribute("y").as_double(), n.attribute("width").as_double(),
                     n.attribute("height").as_double()});
  }
  // Runs of cells of one colour along a row, each a rectangle whose left and
  // top edges stand on one square lattice: a cell's height is the rows'
  // pitch (with a quarter unit of bleed over the row below), its width a
  // whole number of that pitch (with the same bleed to the right).
  ASSERT_GT(cells.size(), 1000u) << "the cells are not drawn as rectangles of a grid";
  std::vector<double> tops, lefts;
  for (const auto& c : cells) tops.push_back(c[1]), lefts.push_back(c[0]);
  std::sort(tops.begin(), tops.end());
  tops.erase(std::unique(tops.begin(), tops.end()), tops.end());
  std::map<long, std::size_t> steps;
  for (std::size_t i = 1; i < tops.size(); ++i) ++steps[std::lround((tops[i] - tops[i - 1]) * 100)];
  const double rough =
      static_cast<double>(std::max_element(steps.begin(), steps.end(), [](const auto& a, const auto& b) {
                            return a.second < b.second;
                          })->first) / 100;
  ASSERT_GT(rough, 1.0);
  // Hundredths round each edge: the pitch over the whole map is finer.
  const double pitch = (tops.back() - tops.front()) / std::round((tops.back() - tops.front()) / rough);
  const double left = *std::min_element(lefts.begin(), lefts.end());
  const auto whole = [&](double v) { return std::fabs(v - pitch * std::round(v / pitch)) <= 0.02; };
  for (const auto& c : cells) {
    EXPECT_TRUE(whole(c[0] - left) && whole(c[1] - tops.front())) << "a cell off the lattice at " << c[0] << " " << c[1];
    EXPECT_TRUE(std::fabs(c[3] - pitch) <= 0.02 || std::fabs(c[3] - pitch - 0.25) <= 0.02) << c[3] << " " << pitch;
    EXPECT_TRUE(whole(c[2]) || whole(c[2] - 0.25)) << c[2] << " " << pitch;
  }
  // A sample of cells across the map: each at the place on the Dutch grid
  // that cs2cs gives the longitude and latitude its tip names, one scale for
  // both axes.
  std::vector<std::array<double, 2>> drawn;
  std::string input;
  for (std::size_t i = 0; i < cells.size(); i += cells.size() / 12) {
    const auto& c = cells[i];
    const double cx = c[0] + pitch / 2, cy = c[1] + pitch / 2;
    const std::string tip = send({{"op", "chart_hover"}, {"at", {cx, cy}}}).value("tip", "");
    double lon = NAN, lat = NAN;
    for (const std::string& line : lines(tip)) {
      if (line.starts_with("Longitude: ")) lon = std::stod(line.substr(11));
      if (line.starts_with("Latitude: ")) lat = std::stod(line.substr(10));
    }
    ASSERT_TRUE(std::isfinite(lon) && std::isfinite(lat)) << tip;
    drawn.push_back({cx, cy});
    input += std::to_string(lon) + " " + std::to_string(lat) + "\n";
  }
  const ProgramRun run =
      runProgram({"/usr/bin/cs2cs", "-f", "%.3f", "+proj=longlat", "+datum=WGS84", "+no_defs", "+to", "EPSG:28992"}, input);
  ASSERT_EQ(run.status, 0);
  std::vector<std::array<double, 2>> grid;
  for (const std::string& line : lines(run.out)) {
    std::istringstream words(line);
    double e = 0, n = 0;
    if (words >> e >> n) grid.push_back({e, n});
  }
  ASSERT_EQ(grid.size(), drawn.size());
  // Least squares of page position on grid position, along each axis.
  const auto fit = [&](int axis) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double k = static_cast<double>(grid.size());
    for (std::size_t i = 0; i < grid.size(); ++i) {
      sx += grid[i][axis], sy += drawn[i][axis], sxx += grid[i][axis] * grid[i][axis], sxy += grid[i][axis] * drawn[i][axis];
    }
    const double slope = (k * sxy - sx * sy) / (k * sxx - sx * sx);
    return std::array<double, 2>{slope, (sy - slope * sx) / k};
  };
  const auto fx = fit(0), fy = fit(1);
  EXPECT_NEAR(fx[0], -fy[0], 1e-3 * std::fabs(fx[0])) << "one scale east and north";
  // The tips' five decimals hold a cell's centre to a metre or so.
  const double metre = std::fabs(fx[0]);
  for (std::size_t i = 0; i < grid.size(); ++i) {
    EXPECT_NEAR(drawn[i][0], fx[0] * grid[i][0] + fx[1], 2 * metre) << grid[i][0] << " " << grid[i][1];
    EXPECT_NEAR(drawn[i][1], fy[0] * grid[i][1] + fy[1], 2 * metre) << grid[i][0] << " " << grid[i][1];
  }
  // A cell is 40 m wide.
  EXPECT_NEAR(pitch, 40 * metre, 0.02);
}

}  // namespace
}  // namespace kestrow::host_testing
