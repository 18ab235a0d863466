// The three toolsets off the example's path, led from the tool panel as a
// user leads them: samples moved off the grid, a selection whose ktop reaches
// the number of candidates, a project saved with stale steps and opened
// again, and derived layers of successive runs. The real worker runs every
// step.
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <functional>
#include <iomanip>
#include <map>
#include <numeric>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gdal.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <ogr_api.h>

#include "app/host/testing_history_host.h"
#include "app/host/testing_flow_host.h"
#include "app/host/testing_off_path_grids.h"
#include "property.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path& tools) {
  for (const char* id : {"sda", "sdo", "gcf"}) copyProjectTool(tools, id);
}

namespace {

// A copy of meuse named `stem` whose first `moved` samples lie 20 km east,
// on the map as stem_points; answers that layer's name.
std::string movedMeuseOnMap(const std::string& stem, std::size_t moved) {
  std::ifstream in(KESTROW_SOURCE_DIR "/examples/data/meuse.csv");
  std::ostringstream out;
  std::string line;
  std::getline(in, line);
  out << line << "\n";
  for (std::size_t row = 0; std::getline(in, line); ++row) {
    const std::size_t comma = line.find(',');
    if (row < moved) line = std::to_string(std::stol(line.substr(0, comma)) + 20000) + line.substr(comma);
    out << line << "\n";
  }
  const fs::path csv = testFolder("data") / (stem + ".csv");
  writeFile(csv, out.str());
  pointsOnMap(csv, "EPSG:28992");
  return stem + "_points";
}

// The grid of meuse on the map as meuse_grid_points.
void gridOnMap() {
  const fs::path grid = testFolder("data") / "meuse_grid.csv";
  if (!fs::exists(grid)) fs::copy_file(fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata/meuse_grid.csv", grid);
  pointsOnMap(grid, "EPSG:28992");
}

// The x and y of each row of a CSV file whose first two columns they are,
// with the values of `field` where it names a column (NaN where empty).
struct Points {
  std::vector<double> x, y, values;
};
Points csvPoints(const fs::path& file, const std::string& field = "") {
  Points out;
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  std::vector<std::string> header;
  {
    std::istringstream h(line);
    for (std::string name; std::getline(h, name, ',');) {
      name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
      header.push_back(name);
    }
  }
  const auto at = std::find(header.begin(), header.end(), field) - header.begin();
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::vector<std::string> cells;
    for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
    if (cells.size() < 2) continue;
    out.x.push_back(std::stod(cells[0]));
    out.y.push_back(std::stod(cells[1]));
    const bool valued = static_cast<std::size_t>(at) < cells.size() && !cells[at].empty() && cells[at] != "NA";
    out.values.push_back(valued ? std::stod(cells[at]) : NAN);
  }
  return out;
}

// The fewest cells of the meuse grid any of the samples has strictly within
// r of it.
std::size_t fewestMeuseCellsWithin(const Points& samples, double r) {
  const Points grid = csvPoints(fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata/meuse_grid.csv");
  std::size_t fewest = grid.x.size();
  for (std::size_t s = 0; s < samples.x.size(); ++s) {
    std::size_t n = 0;
    for (std::size_t g = 0; g < grid.x.size(); ++g)
      n += std::hypot(grid.x[g] - samples.x[s], grid.y[g] - samples.y[s]) < r ? 1 : 0;
    fewest = std::min(fewest, n);
  }
  return fewest;
}

// The number that follows `lead` in `text`, NaN when `lead` is absent.
double numberAfter(const std::string& text, const std::string& lead) {
  const std::size_t at = text.find(lead);
  return at == std::string::npos ? NAN : std::strtod(text.c_str() + at + lead.size(), nullptr);
}

bool holds(const std::vector<std::string>& notes, const std::string& note) {
  return std::find(notes.begin(), notes.end(), note) != notes.end();
}

// Step 2 of the shown SD or gcf flow given the response and small settings
// (and the samples, when named).
Reply selectionFilled(const Reply& state, const std::string& blockSize, const std::string& samples = "",
                      const std::string& y = "zinc") {
  toStep(state, 1);
  if (!samples.empty()) setParam("samples", samples);
  return selectionSettings(y, blockSize, "4");
}

// The first step of an SD toolset on those samples and the meuse grid.
Reply sdFieldFilled(const std::string& tool, const std::string& samples, const std::string& buffers) {
  toStep(send({{"op", "tool"}, {"tool", tool}}), 0);
  setParam("samples", samples);
  setParam("grid", "meuse_grid_points");
  tick("Covariates", {"dist", "part.a"});
  if (tool == "sda") setParam("quantiles", "0, 0.5, 1");
  return setParam("buffers", buffers);
}

struct OffGrid {
  std::string tool;
  std::size_t moved;
  std::string fieldNote;   // after step 1, empty when none is expected
  std::string fieldError;  // step 1 refused with it
  std::string selectNote;  // after step 2
  std::string selectError;
  std::string zh;          // the Chinese of the step's note or refusal
};

}  // namespace

// Samples moved 20 km east lie off the grid: some are counted and left out
// of the used samples, and with all of them off the step that meets them
// first refuses with its reason, before any heavy stage.
TEST(KestrowToolsetsHostTest, SamplesOffTheGridAreCountedLeftOutOrRefused) {
  gridOnMap();
  const std::string noneOnSda =
      "None of the 155 samples lies on the grid: no grid cell with a value lies within 0.45 km of any of them. Check "
      "that the samples and the grid cover the same area, in the same coordinate system.";
  const std::string noneOnSdo =
      "None of the 155 samples lies on the grid: no grid cell with a value lies within 600 m of any of them. Check "
      "that the samples and the grid cover the same area, in the same coordinate system.";
  // The later steps of sda and sdo (`referred`) refer to the field step's
  // naming of the samples.
  const auto offNote = [](const std::string& reach, const std::string& label, const std::string& fate,
                          bool referred = false) {
    return "5 of 155 samples have no grid cell with a value within " + reach +
           (referred ? ", as the first step named them" : " (records 1, 2, 3, 4, 5)") + ": they have no " + label +
           " values. " + fate + "; 150 samples lie on the grid.";
  };
  // Samples on the grid that are fewer than the models need: the field step
  // names how many lie on it and the reach, with its unit.
  const auto fewOn = [](const std::string& reach) {
    return "Only 7 of 155 samples lie on the grid, with a grid cell that has a value within " + reach +
           "; the other 148 have none within that reach (records 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 and 128 more). The selection and the "
           "prediction need at least 10 samples on the grid. Check that the samples and the grid cover the same "
           "area, in the same coordinate system, or use a larger buffer radius.";
  };
  // The reach in Chinese with its "within" (内), "0.45 km 内" or "600 m 内".
  const auto fewOnZh = [](const std::string& within) {
    return "155 个样本中只有 7 个位于格网上（" + within +
           "有有值的格元），其余 148 个在该范围内没有有值的格元（记录 1、2、3、4、5、6、7、8、9、10、11、12、13、14、15、16、17、18、19、20 及另外 128 个）。变量选择和预测至少需要格网上的 10 "
           "个样本。请检查样本与格网是否覆盖同一区域、坐标系是否一致，或增大缓冲半径。";
  };
  const auto leftZh = [](const std::string& within, const std::string& label) {
    return "155 个样本中有 5 个在 " + within + "没有有值的格元（记录 1、2、3、4、5）：它们没有 " + label +
           " 值。模型不用这些样本；位于格网上的样本有 150 个。";
  };
  // The same fate in the field step and the later ones.
  const std::string later = "They are left out of the models", left = later;
  // The selection tells the same reach as the field step, its figure and unit.
  const std::vector<OffGrid> cases = {
      {"sda", 5, offNote("0.45 km", "SDA", later), "", offNote("0.45 km", "SDA", left, true), "",
       leftZh("0.45 km 内", "SDA")},
      {"sda", 148, "", fewOn("0.45 km"), "", "", fewOnZh("0.45 km 内")},
      {"sda", 155, "", noneOnSda, "", "",
       "155 个样本都不在格网上：任何样本的 0.45 km 范围内都没有有值的格元。请检查样本与格网是否覆盖同一区域、坐标系是否一致。"},
      {"sdo", 5, offNote("600 m", "SDO", later), "", offNote("600 m", "SDO", left, true), "", leftZh("600 m 内", "SDO")},
      {"sdo", 148, "", fewOn("600 m"), "", "", fewOnZh("600 m 内")},
      {"sdo", 155, "", noneOnSdo, "", "", ""},
      {"gcf", 5, "", "", offNote("30 m", "GCF", left), "", ""},
      {"gcf", 155, "", "", "",
       "Fewer than 10 samples matched the grid: 155 records gave 0 sampled cells (155 unmatched: records 1, 2, 3, 4, "
       "5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 and 135 more). Check that the "
       "samples lie on the grid, in its coordinate system, or that their IDs match the grid’s.",
       ""},
  };
  for (const OffGrid& c : cases) {
    SCOPED_TRACE(c.tool + " with " + std::to_string(c.moved) + " samples off the grid");
    const std::string samples = movedMeuseOnMap(c.tool + "_off" + std::to_string(c.moved), c.moved);
    Reply s;
    if (c.tool == "gcf") {
      toStep(send({{"op", "tool"}, {"tool", "gcf"}}), 0);
      setParam("grid", "meuse_grid_points");
      tick("Covariates", {"dist", "part.a"});
      setParam("buffers", "80, 200");
      setParam("fineBand", "80");
      setParam("broadBand", "200");
      s = ranOK(setBox("Local variogram variables", false));
      s = selectionFilled(s, "500", samples);
    } else {
      s = sdFieldFilled(c.tool, samples, c.tool == "sda" ? "0.15, 0.45" : "200, 600");
      if (!c.fieldError.empty()) {
        s = runFrom(s);
        EXPECT_EQ(statusText(s), c.fieldError);
        EXPECT_EQ(withID(nodes(s), "status")->value("style", ""), "red");
        if (!c.zh.empty()) {
          EXPECT_EQ(shownInChinese().status, c.zh);
        }
        // A value edited after the failed run leaves no red line without a text.
        s = setParam("buffers", c.tool == "sda" ? "0.15, 0.5" : "200, 500");
        const Reply* status = withID(nodes(s), "status");
        if (status) {
          EXPECT_FALSE(status->value("style", "") == "red" && status->value("text", "").empty()) << status->dump();
        }
        continue;
      }
      s = ranOK(s);
      EXPECT_TRUE(holds(notesOf(s), c.fieldNote)) << nodes(s).dump().substr(0, 4000);
      if (!c.fieldNote.empty() && !c.selectNote.empty()) {
        if (!c.zh.empty()) {
          const ShownText zh = shownInChinese();
          EXPECT_TRUE(holds(zh.notes, c.zh)) << ::testing::PrintToString(zh.notes);
        }
      }
      s = selectionFilled(s, c.tool == "sda" ? "0.5" : "500");
    }
    ASSERT_EQ(problem(s), "");
    if (!c.selectError.empty()) {
      s = runFrom(s);
      EXPECT_EQ(statusText(s), c.selectError);
      continue;
    }
    s = ranOK(s);
    EXPECT_TRUE(holds(notesOf(s), c.selectNote)) << nodes(s).dump().substr(0, 4000);
    if (!c.zh.empty()) {
      std::string zhSelect = c.zh;
      // The field step of sda and sdo named the samples; the selection refers to it.
      if (const std::size_t at = zhSelect.find("（记录 1、2、3、4、5）："); at != std::string::npos && c.tool != "gcf")
        zhSelect.replace(at, std::string("（记录 1、2、3、4、5）：").size(), "，第 1 步已列出这些样本：");
      const ShownText zh = shownInChinese();
      EXPECT_TRUE(holds(zh.notes, zhSelect)) << ::testing::PrintToString(zh.notes);
    }
  }
}

// Radii typed in another unit than the box asks for (kilometres into sdo's
// metres, metres as kilometres into sda's) leave every sample, though it
// lies among meuse's 40 m cells, without a cell centre within reach: the
// first step says the radii are too small for the grid's cells and asks for
// their unit, not for the layers' coordinate systems.
TEST(KestrowToolsetsHostTest, RadiiTooSmallForTheGridsCellsAreNamedAsSuch) {
  gridOnMap();
  const std::string samples = movedMeuseOnMap("small_radii", 0);
  struct Case {
    std::string tool, radii, en, zh;
  };
  // sdo's radius holds the 10 cells (min_cells) its statistics need around
  // every sample, which 27.6 m, the farthest nearest cell, does not.
  const Points meuse = csvPoints(testFolder("data") / "small_radii.csv");
  const double holding = 88.3;
  EXPECT_GE(fewestMeuseCellsWithin(meuse, holding), 10u);
  EXPECT_LT(fewestMeuseCellsWithin(meuse, holding - 0.1), 10u);
  EXPECT_LT(fewestMeuseCellsWithin(meuse, 27.6), 10u);
  const std::vector<Case> cases = {
      {"sdo", "0.25, 0.5, 1",
       "None of the 155 samples has a grid cell with a value within 1 m, though every one lies among the grid’s "
       "cells: the buffer radii are too small for the grid’s cells, whose centres lie up to 27.6 m from the samples. "
       "Check that the radii are in the unit the box asks for (m), and give radii of at least 88.3 m, which hold the "
       "10 cells with a value that the statistics need around each of these samples.",
       "155 个样本的 1 m 范围内都没有有值的格元，但每个样本都位于格网的格元之间：缓冲半径相对格元太小，"
       "格元中心离这些样本最远达 27.6 m。请检查半径的单位是否为输入框要求的单位（m），并给出至少 88.3 m 的半径，"
       "这样的半径在这些样本周围都包含统计量所需的 10 个有值的格元。"},
      {"sda", "0.0005, 0.001",
       "None of the 155 samples has a grid cell with a value within 0.001 km, though every one lies among the "
       "grid’s cells: the buffer radii are too small for the grid’s cells, whose centres lie up to 0.0276 km from "
       "the samples. Check that the radii are in the unit the box asks for (km), and give radii of at least 0.0276 "
       "km.",
       "155 个样本的 0.001 km 范围内都没有有值的格元，但每个样本都位于格网的格元之间：缓冲半径相对格元太小，"
       "格元中心离这些样本最远达 0.0276 km。请检查半径的单位是否为输入框要求的单位（km），并给出至少 0.0276 km "
       "的半径。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    const Reply s = runFrom(sdFieldFilled(c.tool, samples, c.radii));
    EXPECT_EQ(withID(nodes(s), "status")->value("style", ""), "red");
    EXPECT_EQ(statusText(s), c.en);
    EXPECT_EQ(statusText(s).find("coordinate system"), std::string::npos);
    EXPECT_EQ(shownInChinese().status, c.zh);
  }
}

// sdo's default radii, made from the spread of meuse's samples (50 m to
// 500 m), hold fewer than min_cells cells of meuse's 40 m grid at 50 m: the
// variables left at 0 there are said to be so because of the default, with
// a radius that holds enough cells around every sample, never with advice
// to check radii the user did not type; and the selection, which the field
// step's record tells, never takes one of them.
TEST(KestrowToolsetsHostTest, DefaultRadiiTooSmallForTheGridAreSaidAsTheDefaultAndLeftOut) {
  gridOnMap();
  const std::string samples = movedMeuseOnMap("default_radii", 0);
  toStep(send({{"op", "tool"}, {"tool", "sdo"}}), 0);
  setParam("samples", samples);
  setParam("grid", "meuse_grid_points");
  tick("Covariates", {"dist", "part.a"});
  Reply s = ranOK(send({{"op", "state"}}));
  std::string zero;
  for (const std::string& note : notesOf(s))
    if (note.find("SDO variables are zero at every sample") != std::string::npos) zero = note;
  ASSERT_NE(zero.find(" of 40 SDO variables are zero at every sample ("), std::string::npos)
      << ::testing::PrintToString(notesOf(s));
  EXPECT_EQ(zero.find("Check that the buffer radii are in the coordinates"), std::string::npos) << zero;
  EXPECT_NE(zero.find("They are zero because their radius, 50 m, one of the default radii (50 m to 500 m, made from "
                      "the spread of the samples), holds fewer than 10 cells of this grid with a value of part.a, dist "
                      "around each sample, and the statistics need 10 (min_cells)."),
            std::string::npos)
      << zero;
  for (const std::string name : {"dist_p_b50", "dist_n_b50", "part.a_p_b50", "part.a_n_b50"})
    EXPECT_NE(zero.find(name), std::string::npos) << name << " in " << zero;
  // The radius it gives holds 10 cells around every sample; 50 m holds
  // fewer around each.
  const Points meuse = csvPoints(testFolder("data") / "default_radii.csv");
  const double given = numberAfter(zero, "Give radii of at least ");
  ASSERT_TRUE(std::isfinite(given)) << zero;
  EXPECT_GE(fewestMeuseCellsWithin(meuse, given), 10u);
  EXPECT_LT(fewestMeuseCellsWithin(meuse, given * 0.99), 10u);
  const ShownText zh = shownInChinese();
  const auto zhZero = std::find_if(zh.notes.begin(), zh.notes.end(),
                                   [](const std::string& n) { return n.find("个在所有样本上都为 0") != std::string::npos; });
  ASSERT_NE(zhZero, zh.notes.end());
  EXPECT_NE(zhZero->find("它们为 0，是因为它们的半径 50 m（默认半径 50 m 至 500 m 之一，由样本的分布范围得出）"), std::string::npos) << *zhZero;
  EXPECT_EQ(zhZero->find("请检查缓冲半径与坐标单位是否一致"), std::string::npos) << *zhZero;
  // The selection takes none of them.
  s = ranOK(selectionFilled(s, "500"));
  const fs::path run = lastRun("sdo.select");
  const auto chosen = csvRows(run / outputsOf(readJSON(run / "run.json")).at("selected_vars")["path"].get<std::string>());
  ASSERT_GE(chosen.size(), 2u);
  for (std::size_t i = 1; i < chosen.size(); ++i)
    EXPECT_FALSE(chosen[i][0].ends_with("_b50")) << chosen[i][0] << " is zero at every sample";
  // Typed, radii as small keep the advice to check them, also where they are
  // the very radii the default made: only radii left to the default are
  // said to be the default.
  std::string defaults;
  const nlohmann::json defaulted = readJSON(lastRun("sdo.field") / "run.json");
  for (const auto& r : defaulted["params"]["buffers"]) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, r.get<double>()).ptr;
    defaults += (defaults.empty() ? "" : ", ") + std::string(text, end);
  }
  ASSERT_FALSE(defaults.empty()) << defaulted.dump();
  for (const std::string& typed : std::vector<std::string>{defaults, "50, 300"}) {
    SCOPED_TRACE(typed);
    s = ranOK(sdFieldFilled("sdo", samples, typed));
    bool checked = false, asDefault = false;
    for (const std::string& note : notesOf(s)) {
      checked = checked || note.find("Check that the buffer radii are in the coordinates") != std::string::npos;
      asDefault = asDefault || note.find("one of the default radii") != std::string::npos;
    }
    EXPECT_TRUE(checked) << ::testing::PrintToString(notesOf(s));
    EXPECT_FALSE(asDefault) << ::testing::PrintToString(notesOf(s));
    const ShownText zhTyped = shownInChinese();
    for (const std::string& note : zhTyped.notes) EXPECT_EQ(note.find("默认半径"), std::string::npos) << note;
  }
}

// meuse and its grid both hold dist; only the grid holds part.a: the first
// step says which source the baseline takes dist from, in both languages,
// and names no covariate only the grid holds as the samples'.
TEST(KestrowToolsetsHostTest, ACovariateBothLayersHoldIsSaidToBeTakenFromTheSamples) {
  gridOnMap();
  const std::string samples = movedMeuseOnMap("both_hold", 0);
  for (const std::string tool : {"sdo", "sda"}) {
    SCOPED_TRACE(tool);
    const Reply s = ranOK(sdFieldFilled(tool, samples, tool == "sda" ? "0.15, 0.45" : "200, 600"));
    EXPECT_TRUE(holds(notesOf(s), "dist is a field of the samples as well as of the grid: the baseline takes its value "
                                  "at each sample from the samples’ own field, not from the grid, and the variables "
                                  "of the buffer radii take theirs from the grid’s cells around each sample."))
        << ::testing::PrintToString(notesOf(s));
    EXPECT_TRUE(holds(shownInChinese().notes, "dist 既是样本的字段，也是格网的字段：基线在每个样本处取样本自身字段的值，"
                                              "而不取格网的值；各缓冲半径的变量则取每个样本周围格网格元的值。"))
        << ::testing::PrintToString(shownInChinese().notes);
  }
}

// Samples in longitude and latitude beside a projected grid: sdo's form
// names the first of its problems and counts the others in a sentence of
// their own, which never reads as a quantity of what the first one asks.
TEST(KestrowToolsetsHostTest, TheFormCountsItsOtherProblemsAsProblems) {
  gridOnMap();
  std::string csv = "x,y,zinc\n";
  for (int i = 0; i < 12; ++i)
    csv += std::to_string(5.72 + 0.004 * i) + "," + std::to_string(50.96 + 0.002 * i) + "," +
           std::to_string(100 + 10 * i) + "\n";
  const fs::path file = testFolder("data") / "lonlat_samples.csv";
  writeFile(file, csv);
  pointsOnMap(file, "EPSG:4326");
  toStep(send({{"op", "tool"}, {"tool", "sdo"}}), 0);
  setParam("samples", "lonlat_samples_points");
  const std::string first = "lonlat_samples_points and meuse_grid_points must have the same coordinate system (WGS "
                            "84 and Amersfoort / RD New). Reproject one of them first (step 1).";
  const std::string firstZh = "lonlat_samples_points 与 meuse_grid_points 的坐标系必须相同（WGS 84 与 Amersfoort / RD "
                              "New）。请先将其中一个图层重投影（第 1 步）";
  const auto problemInChinese = [] {
    send({{"op", "set_language"}, {"lang", "zh-Hans"}});
    const std::string zh = problem(send({{"op", "state"}}));
    send({{"op", "set_language"}, {"lang", "en"}});
    return zh;
  };
  EXPECT_EQ(problem(setParam("grid", "meuse_grid_points")), first + " There are 2 more problems.");
  EXPECT_EQ(problemInChinese(), firstZh + "。另有 2 个问题。");
  tick("Covariates", {"dist"});
  EXPECT_EQ(problem(send({{"op", "state"}})), first + " There is 1 more problem.");
  EXPECT_EQ(problemInChinese(), firstZh + "。另有 1 个问题。");
}

// meuse and its grid both hold dist: given as the response of the first
// step and ticked as a covariate, the selection would refuse every variable
// made from it, so the first step refuses it, with the selection's reason,
// before generating any, in both languages; sda and sdo alike.
TEST(KestrowToolsetsHostTest, AResponseAmongTheCovariatesIsRefusedByTheFirstStep) {
  gridOnMap();
  const std::string samples = movedMeuseOnMap("meuse", 0);
  for (const std::string tool : {"sda", "sdo"}) {
    SCOPED_TRACE(tool);
    sdFieldFilled(tool, samples, tool == "sda" ? "0.15, 0.45" : "200, 600");
    const Reply s = runFrom(setParam("y", "dist"));
    EXPECT_EQ(statusText(s), "The response dist is also among the predictors: a model given y to predict y says "
                             "nothing. Untick it, or choose another response.");
    EXPECT_EQ(withID(nodes(s), "status")->value("style", ""), "red");
    EXPECT_EQ(shownInChinese().status, "因变量 dist 同时在预测变量中：用 y 预测 y 没有意义。请取消勾选它，或选择其他因变量。");
    ASSERT_FALSE(runFolders(tool + ".field").empty());
    const fs::path refused = lastRun(tool + ".field");
    EXPECT_NE(readJSON(refused / "run.json")["status"], "ok");
    // Its log keeps the refusal in both languages, as a finished run's notes.
    EXPECT_EQ(readText(refused / "log.txt"),
              "ERROR The response dist is also among the predictors: a model given y to predict y says nothing. "
              "Untick it, or choose another response.\n因变量 dist 同时在预测变量中：用 y 预测 y 没有意义。请取消勾选它，"
              "或选择其他因变量。\n");
  }
}

// A grid whose date field shares its first 20 characters with a covariate:
// the field step's box of the covariate shows the code the layer table
// heads its column with, though the boxes list no date.
TEST(KestrowToolsetsHostTest, AStepsBoxShowsAFieldUnderTheLayerTablesCode) {
  std::string features;
  // A lattice of 4 by 3 cells, 40 m apart.
  for (int i = 0; i < 12; ++i) {
    features += std::string(i ? "," : "") + R"({"type":"Feature","properties":{"distance_to_the_river_visited":"2020-01-0)" +
                std::to_string(i % 9 + 1) + R"(","distance_to_the_river_bank_m":)" + std::to_string(10 * i + 5) +
                R"(},"geometry":{"type":"Point","coordinates":[)" + std::to_string(181000 + 40 * (i % 4)) + "," +
                std::to_string(333700 + 40 * (i / 4)) + "]}}";
  }
  const fs::path file = testFolder("data") / "coded_grid.geojson";
  writeFile(file, R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::28992"}},"features":[)" +
                     features + "]}");
  send({{"op", "add_data"}, {"paths", {file.string()}}});
  const Reply added = send({{"op", "add_done"}});
  toStep(send({{"op", "tool"}, {"tool", "sdo"}}), 0);
  const Reply s = setParam("grid", "coded_grid");
  const Reply* covariates = field(nodes(s), "Covariates");
  ASSERT_NE(covariates, nullptr) << nodes(s).dump().substr(0, 3000);
  const Reply* box = find(*covariates, [](const Reply& n) {
    return n.value("k", "") == "checkbox" && n.value("tip", "") == "distance_to_the_river_bank_m";
  });
  ASSERT_NE(box, nullptr) << covariates->dump();
  const std::string boxText = box->value("text", "");
  const Reply table = send({{"op", "layer_table"}, {"layer", layerID(added, "coded_grid")}});
  const Reply* head = find(nodes(table), [](const Reply& n) {
    return n.value("style", "") == "head" && n.value("tip", "") == "distance_to_the_river_bank_m";
  });
  ASSERT_NE(head, nullptr) << nodes(table).dump().substr(0, 3000);
  EXPECT_EQ(boxText, head->value("text", ""));
  // The date comes first: both are numbered under their 16-character stem.
  EXPECT_EQ(boxText, "distance_to_the__002");
}

// A step of a toolset run twice: the second run's layer takes the place and
// name of the first's, so the map's list holds one, and it fills step 2.
TEST(KestrowToolsetsHostTest, TwoRunsOfAStepLeaveOneLayerOfItsOwn) {
  gridOnMap();
  const std::string samples = movedMeuseOnMap("twice", 0);
  Reply s = sdFieldFilled("sdo", samples, "200, 400");
  s = ranOK(s);
  const std::string first = layerID(s, "twice_points_field_variables");
  s = ranOK(s);
  std::vector<std::string> names = layerNames(s);
  EXPECT_EQ(std::count(names.begin(), names.end(), "twice_points_field_variables"), 1) << s["layers"].dump();
  EXPECT_EQ(std::count(names.begin(), names.end(), "twice_points_field_variables (2)"), 0) << s["layers"].dump();
  EXPECT_NE(layerID(s, "twice_points_field_variables"), first);
  // The newest run's layer fills step 2.
  s = toStep(s, 1);
  EXPECT_EQ(selected(withID(nodes(s), "param:samples")), "twice_points_field_variables");
  std::set<std::string> distinct(names.begin(), names.end());
  EXPECT_EQ(distinct.size(), names.size() - std::count(names.begin(), names.end(), "meuse_grid_points") + 1);
}

// Step 1 changed and run again marks the later steps stale, and fills step 2
// with the new layer and its candidates; changed and not run, step 1 itself
// is stale. Saved and opened again, the project shows the same marks, the
// same step-1 value and the same fills.
TEST(KestrowToolsetsHostTest, StaleMarksAndFillsSurviveSaveAndReopen) {
  struct Case {
    bool run;  // step 1 run again after the change
    std::vector<std::string> marks;
    std::string layer;  // step 2's samples
    std::string ticked;  // generated variables ticked in step 2
  };
  const std::vector<Case> cases = {
      // Two covariates, three radii, three levels.
      // Run again, its layer takes the place and name of the one before.
      {true, {"done", "stale", "stale"}, "reopened_points_field_variables", "18"},
      // Not run, the steps after it ran on its old results: none is done.
      {false, {"stale", "stale", "stale"}, "reopened_points_field_variables", "12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run ? "run again" : "not run");
    send({{"op", "new_project"}});
    gridOnMap();
    const std::string samples = movedMeuseOnMap("reopened", 0);
    Reply s = ranOK(sdFieldFilled("sda", samples, "0.15, 0.3"));
    s = ranOK(selectionFilled(s, "0.5"));
    toStep(s, 2);
    s = ranOK(predictionSettings());
    ASSERT_EQ(marks(s), (std::vector<std::string>{"done", "done", "done"}));

    s = toStep(s, 0);
    s = setParam("buffers", "0.15, 0.3, 0.45");
    if (c.run) s = ranOK(s);
    ASSERT_EQ(marks(s), c.marks);
    s = toStep(s, 1);
    const std::string layer = selected(withID(nodes(s), "param:samples"));
    EXPECT_EQ(layer, c.layer);
    EXPECT_NE(withText(*fieldList(s), "button", allGeneratedTicked(c.ticked)), nullptr)
        << fieldList(s)->dump().substr(0, 3000);
    // Unrun, step 1 is what step 2 waits for.
    const std::string missing = problem(s);
    EXPECT_EQ(missing.empty(), c.run) << missing;

    const fs::path bundle = testFolder(c.run ? "saved" : "edited") / "stale steps.kestrow";
    ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    send({{"op", "new_project"}});
    send({{"op", "open_project"}, {"path", bundle.string()}});
    s = send({{"op", "tool"}, {"tool", "sda"}});
    EXPECT_EQ(marks(s), c.marks);
    s = toStep(s, 0);
    const Reply* buffers = withID(nodes(s), "param:buffers");
    ASSERT_NE(buffers, nullptr);
    EXPECT_EQ(buffers->value("text", ""), "0.15, 0.3, 0.45");
    s = toStep(s, 1);
    EXPECT_EQ(marks(s), c.marks);
    EXPECT_EQ(selected(withID(nodes(s), "param:samples")), layer);
    ASSERT_NE(fieldList(s), nullptr);
    EXPECT_NE(withText(*fieldList(s), "button", allGeneratedTicked(c.ticked)), nullptr)
        << fieldList(s)->dump().substr(0, 3000);
    EXPECT_EQ(problem(s), missing);
    // Run again from step 1, every step is done.
    s = ranOK(toStep(s, 0));
    s = ranOK(toStep(s, 1));
    s = ranOK(toStep(s, 2));
    EXPECT_EQ(marks(s), (std::vector<std::string>{"done", "done", "done"}));
  }
}


// Step 1 run again after the steps that read its variables: the later runs'
// input is the earlier step-1 run's file, unchanged, while the map's layer of
// that name now shows the rerun's. Saved and opened again, no run is said
// computed from data that has changed, in either language; the same file
// edited since is.
TEST(KestrowToolsetsHostTest, AStepRunAgainLeavesTheRunsOnItsEarlierFileComputedFromThatFile) {
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  gridOnMap();
  const std::string samples = movedMeuseOnMap("rerun", 0);
  Reply s = ranOK(sdFieldFilled("sdo", samples, "200, 400"));
  const fs::path earlier = lastRun("sdo.field");
  s = ranOK(selectionFilled(s, "500"));
  const Reply selection = readJSON(lastRun("sdo.select") / "run.json");
  ASSERT_FALSE(selection["inputs"].empty()) << selection.dump().substr(0, 800);
  s = ranOK(toStep(s, 0));
  ASSERT_NE(lastRun("sdo.field"), earlier);
  const fs::path bundle = testFolder("rerun-step") / "rerun.kestrow";
  ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  const auto reopened = [&](const std::string& language) {
    send({{"op", "set_language"}, {"lang", "en"}});
    send({{"op", "new_project"}});
    send({{"op", "set_language"}, {"lang", language}});
    return send({{"op", "open_project"}, {"path", bundle.string()}});
  };
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const Reply opened = reopened(language);
    EXPECT_EQ(runsOnChangedDataText(opened, language), "") << opened["effects"].dump().substr(0, 1600);
  }
  // The earlier file itself rewritten, as the project keeps it: its runs
  // are said computed from data changed since.
  fs::path variables;
  ASSERT_TRUE(fs::is_directory(bundle / "runs" / earlier.filename()));
  for (const auto& entry : fs::recursive_directory_iterator(bundle / "runs" / earlier.filename())) {
    if (entry.path().extension() == ".gpkg") variables = entry.path();
  }
  ASSERT_FALSE(variables.empty());
  GDALDatasetH gpkg = GDALOpenEx(variables.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr);
  ASSERT_NE(gpkg, nullptr);
  OGRLayerH layer = GDALDatasetGetLayer(gpkg, 0);
  OGR_L_ResetReading(layer);
  OGRFeatureH first = OGR_L_GetNextFeature(layer);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(OGR_L_DeleteFeature(layer, OGR_F_GetFID(first)), OGRERR_NONE);
  OGR_F_Destroy(first);
  GDALClose(gpkg);
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const std::string text = runsOnChangedDataText(reopened(language), language);
    EXPECT_NE(text.find(variables.string()), std::string::npos) << text;
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}
// Step 1 finds 4 of its 8 variables zero at every sample: they are no
// candidates of the later steps, so with ktop at its default 20 the form's
// forecast, the selection's run and the prediction's count the same 4
// candidates, in either language, and the report says the selection kept
// them of 4; no variable zero at every sample is selected.
TEST(KestrowToolsetsHostTest, AKtopOfEveryCandidateIsToldAndConstantVariablesAreNeverSelected) {
  gridOnMap();
  const std::string samples = movedMeuseOnMap("constant", 0);
  sdFieldFilled("sdo", samples, "100, 600");
  Reply s = ranOK(setParam("min_cells", "30"));
  std::string zero;
  for (const std::string& note : notesOf(s)) {
    if (note.find("SDO variables are zero at every sample") != std::string::npos) zero = note;
  }
  ASSERT_EQ(zero.rfind("4 of 8 SDO variables are zero at every sample (part.a_p_b100, part.a_n_b100, dist_p_b100, "
                       "dist_n_b100)", 0),
            0u)
      << zero;
  s = selectionFilled(s, "500");
  const std::string formNote = wording("morvex.toolpanel.top_count_marks_every_variable.c41d7e",
                                       {{"label", "Top variables per resample"}, {"k", "20"}, {"n", "4"}});
  EXPECT_NE(withText(nodes(s), "label", formNote), nullptr);
  EXPECT_NE(wording("morvex.toolpanel.top_count_marks_every_variable.c41d7e", {}, "zh"),
            wording("morvex.toolpanel.top_count_marks_every_variable.c41d7e"));
  s = ranOK(s);
  // Run, the step says it once, in the run's words, which count the same
  // four; the form's forecast is not said beside it.
  EXPECT_EQ(withText(nodes(s), "label", formNote), nullptr);
  EXPECT_EQ(containing(nodes(s), "label", "is not below the 4 generated variables"), nullptr);
  EXPECT_EQ(send({{"op", "set_language"}, {"lang", "zh-Hans"}})["lang"], "zh-Hans");
  const Reply zhRun = send({{"op", "state"}});
  send({{"op", "set_language"}, {"lang", "en"}});
  EXPECT_EQ(withText(nodes(zhRun), "label",
                     wording("morvex.toolpanel.top_count_marks_every_variable.c41d7e",
                             {{"label", "每次重抽样的前列变量数"}, {"k", "20"}, {"n", "4"}}, "zh")),
            nullptr);
  EXPECT_EQ(containing(nodes(zhRun), "label", "所选的 4 个生成变量"), nullptr);
  // The four zero at every sample in step 1 are no candidates here.
  const auto startingWith = [](const std::vector<std::string>& notes, const std::string& start) {
    return std::any_of(notes.begin(), notes.end(), [&](const std::string& n) { return n.rfind(start, 0) == 0; });
  };
  EXPECT_TRUE(startingWith(notesOf(s), "Top variables per resample (20) is not below the number of candidates (4): "))
      << nodes(s).dump().substr(0, 4000);
  EXPECT_TRUE(startingWith(shownInChinese().notes, "每次重抽样的前列变量数（20）不小于候选变量数（4）："));
  // Counted of 8 only where the step names the four it left out.
  for (const std::string& note : notesOf(s)) {
    if (note.find("found them zero at every sample") == std::string::npos) {
      EXPECT_EQ(note.find("of 8"), std::string::npos) << note;
    }
  }
  const fs::path run = lastRun("sdo.select");
  const auto chosen = csvRows(run / outputsOf(readJSON(run / "run.json")).at("selected_vars")["path"].get<std::string>());
  ASSERT_GE(chosen.size(), 1u);
  for (std::size_t i = 1; i < chosen.size(); ++i) {
    EXPECT_EQ(chosen[i][0].find("_b100"), std::string::npos) << chosen[i][0] << " is zero at every sample";
  }
  // Below the count the form says nothing more; at it, it says so.
  s = setParam("ktop", "3");
  EXPECT_EQ(containing(nodes(s), "label", "is not below the 4 generated variables"), nullptr);
  s = setParam("ktop", "4");
  EXPECT_NE(containing(nodes(s), "label", "is not below the 4 generated variables"), nullptr);
  s = ranOK(setParam("ktop", "20"));

  // The prediction step counts the same four candidates.
  toStep(s, 2);
  s = ranOK(predictionSettings());
  std::string ktop;
  for (const std::string& note : notesOf(s)) {
    EXPECT_EQ(note.find("are constant over the grid cells"), std::string::npos) << note;
    if (note.rfind("Top variables per resample (20) is not below the number of candidates", 0) == 0) ktop = note;
  }
  EXPECT_EQ(ktop.rfind("Top variables per resample (20) is not below the number of candidates (4): ", 0), 0u) << ktop;
  const ReportRead report = readReport(s, "Kestrow-report-SDO.docx", testFolder("reports") / "constant.docx");
  bool counted = false;
  for (const std::string& p : report.paragraphs) {
    EXPECT_EQ(p.find("of the 8 "), std::string::npos) << p;
    counted = counted || p.find(" of the 4 SDO variables") != std::string::npos;
  }
  EXPECT_TRUE(counted);
  // The summary says the top count takes in every candidate; the notes do
  // not say it again in the selection's words.
  const auto advised = std::count_if(report.paragraphs.begin(), report.paragraphs.end(), [](const std::string& p) {
    return p.find("below 4.") != std::string::npos;
  });
  EXPECT_EQ(advised, 1);
}

// Step 1 finds 4 of its 8 variables zero at every sample, names them and
// leaves them out of the candidates the forms offer: the selection and the
// prediction each count them once, as step 1 counted them, and name none of
// them again, in either language; the report, which holds step 1's
// sentence, says it once.
TEST(KestrowToolsetsHostTest, TheLaterStepsCountTheVariablesTheFirstStepNamedZeroAtEverySample) {
  gridOnMap();
  const std::string samples = movedMeuseOnMap("zeronamed", 0);
  sdFieldFilled("sdo", samples, "100, 600");
  Reply s = ranOK(setParam("min_cells", "30"));
  const std::vector<std::string> zeroNames = {"part.a_p_b100", "part.a_n_b100", "dist_p_b100", "dist_n_b100"};
  const auto naming = [&](const std::vector<std::string>& notes) {
    std::vector<std::string> out;
    for (const std::string& note : notes)
      if (std::any_of(zeroNames.begin(), zeroNames.end(), [&](const std::string& v) { return note.find(v) != std::string::npos; }))
        out.push_back(note);
    return out;
  };
  ASSERT_EQ(naming(notesOf(s)), std::vector<std::string>{
                                    "4 of 8 SDO variables are zero at every sample (part.a_p_b100, part.a_n_b100, "
                                    "dist_p_b100, dist_n_b100). Check that the buffer radii are in the coordinates’ "
                                    "unit and that samples and grid overlap; otherwise the radius holds fewer than "
                                    "min_cells cells, or the threshold s is too strict."})
      << ::testing::PrintToString(notesOf(s));
  const std::string en = "4 of 8 SDO variables were left out, as the first step found them zero at every sample.";
  const std::string zh = "\u5171 8 \u4e2a SDO \u53d8\u91cf\u4e2d\uff0c\u6709 4 \u4e2a\u672a\u4f7f\u7528\uff0c"
                         "\u7b2c 1 \u6b65\u5df2\u53d1\u73b0\u5b83\u4eec\u5728\u6240\u6709\u6837\u672c\u4e0a"
                         "\u90fd\u4e3a 0\u3002";
  const auto times = [](const std::vector<std::string>& notes, const std::string& note) {
    return std::count(notes.begin(), notes.end(), note);
  };
  s = ranOK(selectionFilled(s, "500"));
  for (const std::string step : {"the selection", "the prediction"}) {
    SCOPED_TRACE(step);
    EXPECT_EQ(times(notesOf(s), en), 1) << ::testing::PrintToString(notesOf(s));
    const ShownText inChinese = shownInChinese();
    const std::vector<std::string> zhNotes = inChinese.notes;
    EXPECT_EQ(times(zhNotes, zh), 1) << ::testing::PrintToString(zhNotes);
    EXPECT_EQ(naming(notesOf(s)), std::vector<std::string>{}) << "named again";
    EXPECT_EQ(naming(zhNotes), std::vector<std::string>{}) << "named again";
    if (step == "the selection") {
      toStep(s, 2);
      s = ranOK(predictionSettings());
    }
  }
  const ReportRead report = readReport(s, "Kestrow-report-SDO.docx", testFolder("reports") / "zeronamed.docx");
  const auto zero = std::count_if(report.paragraphs.begin(), report.paragraphs.end(), [](const std::string& p) {
    return p.find("zero at every sample") != std::string::npos;
  });
  EXPECT_EQ(zero, 1);
  EXPECT_EQ(std::count(report.paragraphs.begin(), report.paragraphs.end(), en), 0);
}

// Eight radii holding too few of meuse's cells and one wide enough: step 1
// finds 32 of 36 variables zero at every sample and names each of them, in
// either language, none cut off with a count of the rest; the selection and
// the prediction count them.
TEST(KestrowToolsetsHostTest, TheFirstStepNamesEveryVariableItFoundZeroAndTheLaterStepsCountThem) {
  gridOnMap();
  const std::string samples = movedMeuseOnMap("zeroall", 0);
  // The names a note lists after its opening text, up to its last closing
  // mark (a name may hold a full stop).
  const auto listed = [](const std::vector<std::string>& notes, const std::string& opening, const std::string& close) {
    for (const std::string& note : notes) {
      const std::size_t at = note.find(opening);
      if (at == std::string::npos) continue;
      const std::size_t from = at + opening.size();
      return note.substr(from, note.rfind(close) - from);
    }
    return std::string("(no such note)");
  };
  sdFieldFilled("sdo", samples, "100, 101, 102, 103, 104, 105, 106, 107, 600");
  Reply s = ranOK(setParam("min_cells", "30"));
  const std::string firstEn = listed(notesOf(s), "32 of 36 SDO variables are zero at every sample (", ")");
  const std::string firstZh = listed(shownInChinese().notes, "\u6709 32 \u4e2a\u5728\u6240\u6709\u6837\u672c\u4e0a\u90fd\u4e3a 0\uff08", "\uff09");
  for (const std::string& list : {firstEn, firstZh}) {
    EXPECT_EQ(list.find("\u2026"), std::string::npos) << list;
    EXPECT_EQ(list.find(" more"), std::string::npos) << list;
    EXPECT_EQ(list.find("\u53e6\u5916"), std::string::npos) << list;
  }
  EXPECT_EQ(std::count(firstEn.begin(), firstEn.end(), ','), 31) << firstEn;
  EXPECT_NE(firstEn.find("dist_n_b107"), std::string::npos) << firstEn;
  s = ranOK(selectionFilled(s, "500"));
  const std::string later = "32 of 36 SDO variables were left out, as the first step found them zero at every sample.";
  for (int step = 1; step <= 2; ++step) {
    SCOPED_TRACE(step);
    const std::vector<std::string> notes = notesOf(s);
    EXPECT_EQ(std::count(notes.begin(), notes.end(), later), 1) << ::testing::PrintToString(notes);
    for (const std::string& note : notes) EXPECT_EQ(note.find("dist_n_b107"), std::string::npos) << note;
    if (step == 1) {
      toStep(s, 2);
      s = ranOK(predictionSettings());
    }
  }
}

// The counts "K of M" of a note that opens with the text before them and
// goes on with `after` (English or Chinese), each as {K, M}; none when no
// note says it.
std::vector<std::pair<int, int>> countsSaid(const std::vector<std::string>& notes, const std::string& after,
                                            bool chinese) {
  const std::regex en("([0-9]+) of ([0-9]+) " + after), zh("\u5171 ([0-9]+) " + after + "([0-9]+) ");
  std::vector<std::pair<int, int>> out;
  for (const std::string& note : notes) {
    std::smatch m;
    if (!std::regex_search(note, m, chinese ? zh : en)) continue;
    const int a = std::stoi(m[1]), b = std::stoi(m[2]);
    out.emplace_back(chinese ? b : a, chinese ? a : b);
  }
  return out;
}

// On meuse's 40 m lattice a grid cell's circle of 80 m holds too few cells
// for some outlier strengths, while around the samples, off the lattice, it
// holds enough: the first step finds those variables and says so, and the
// selection never keeps them, so the variables it keeps are the ones the
// prediction fits and maps. The later steps count every variable the first
// step left out, of the same total, in one sentence that gives each reason
// its own count, in either language.
TEST(KestrowToolsetsHostTest, TheSelectionKeepsNoVariableThePredictionWouldLeaveOut) {
  gridOnMap();
  const std::string samples = movedMeuseOnMap("lattice", 0);
  Reply s = ranOK(sdFieldFilled("sdo", samples, "60, 80, 400"));
  const std::string zeroFirst = "SDO variables are zero at every sample";
  const std::string zeroFirstZh = "\u4e2a SDO \u53d8\u91cf\u4e2d\uff0c\u6709 ";
  const std::string leftLater = "SDO variables were left out, as the first step named them";
  // The Chinese notes of the variables zero at every sample.
  const auto zeroNotesZh = [] {
    std::vector<std::string> zh;
    for (const std::string& note : shownInChinese().told)
      if (note.find("\u5728\u6240\u6709\u6837\u672c\u4e0a\u90fd\u4e3a 0") != std::string::npos) zh.push_back(note);
    return zh;
  };
  const std::vector<std::pair<int, int>> zero = countsSaid(notesOf(s), zeroFirst, false);
  ASSERT_EQ(zero, (std::vector<std::pair<int, int>>{{5, 12}})) << ::testing::PrintToString(notesOf(s));
  EXPECT_EQ(countsSaid(zeroNotesZh(), zeroFirstZh, true), zero);
  // The later steps count the first step's variables, of the same total:
  // the 5 zero at every sample and the 3 constant over the grid cells, 8 in
  // all, as the selection's form counts them left out.
  const auto sameCounts = [&](const Reply& state, const std::string& when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(countsSaid(notesOf(state), leftLater, false), (std::vector<std::pair<int, int>>{{8, 12}}))
        << ::testing::PrintToString(notesOf(state));
    EXPECT_TRUE(holds(toldOf(state), "8 of 12 SDO variables were left out, as the first step named them: 5 zero at "
                                      "every sample and 3 constant over the grid cells while they vary at the "
                                      "samples."))
        << ::testing::PrintToString(notesOf(state));
    const std::vector<std::string> zh = zeroNotesZh();
    EXPECT_EQ(zh, (std::vector<std::string>{"共 12 个 SDO 变量中，有 8 个未使"
                                            "用，第 1 步已列出这些变量"
                                            "：5 个在所有样本上都为 0，3 "
                                            "个在所有格元上为常数而在"
                                            "样本上有变化。"}))
        << ::testing::PrintToString(zh);
  };
  const std::string gone = "(part.a_p_b80, part.a_n_b80, dist_n_b80)";
  bool found = false;
  for (const std::string& note : notesOf(s)) {
    found = found || note.rfind("3 of 12 SDO variables are constant over the grid cells while they vary at the "
                                "samples " + gone, 0) == 0;
  }
  std::string all;
  for (const std::string& note : notesOf(s)) all += note + "\n";
  EXPECT_TRUE(found) << all;
  EXPECT_TRUE(holds(shownInChinese().notes,
                    "共 12 个 SDO 变量中，有 3 个在所有格元上为常数而在样本上有变化（part.a_p_b80、part.a_n_b80、"
                    "dist_n_b80）：模型会以另一种含义预测格网，后续步骤会去掉它们。"));
  const std::string left = "3 of 12 SDO variables were left out, as the first step found them constant over the "
                           "grid cells while they vary at the samples.";
  // The selection's form never offers them, so its run neither selects
  // them nor has to leave them out again.
  s = selectionFilled(s, "500");
  const std::vector<std::string> goneNames = {"part.a_p_b80", "part.a_n_b80", "dist_n_b80"};
  const auto offeredNames = [](const Reply& state) {
    std::vector<std::string> out;
    for (const auto& [text, on] : boxesInList(state)) out.push_back(text);
    return out;
  };
  const std::vector<std::string> offered = offeredNames(s);
  for (const std::string& name : goneNames) {
    EXPECT_EQ(std::find(offered.begin(), offered.end(), name), offered.end()) << name;
  }
  s = ranOK(s);
  EXPECT_FALSE(holds(notesOf(s), left));
  sameCounts(s, "the selection");
  const fs::path run = lastRun("sdo.select");
  const nlohmann::json asked = readJSON(run / "run.json")["params"]["candidates"];
  ASSERT_TRUE(asked.is_array()) << asked.dump();
  // The 12 less the 3 left out and the 5 zero at every sample.
  EXPECT_EQ(asked.size(), 4u) << asked.dump();
  for (const std::string& name : goneNames) {
    EXPECT_EQ(std::find(asked.begin(), asked.end(), name), asked.end()) << name;
  }
  const auto chosen = csvRows(run / outputsOf(readJSON(run / "run.json")).at("selected_vars")["path"].get<std::string>());
  std::vector<std::string> kept;
  for (std::size_t i = 1; i < chosen.size(); ++i) kept.push_back(chosen[i][0]);
  ASSERT_FALSE(kept.empty());
  toStep(s, 2);
  s = ranOK(predictionSettings());
  EXPECT_FALSE(holds(notesOf(s), left));
  sameCounts(s, "the prediction");
  const fs::path cv = lastRun("sdo.cv");
  const auto cells =
      csvRows(cv / outputsOf(readJSON(cv / "run.json")).at("gridVariables")["path"].get<std::string>());
  ASSERT_FALSE(cells.empty());
  std::vector<std::string> fitted(cells[0].begin() + 1, cells[0].end());
  std::sort(kept.begin(), kept.end());
  std::sort(fitted.begin(), fitted.end());
  EXPECT_EQ(kept, fitted);
}

// One covariate on the same lattice leaves one variable constant over the
// grid cells: the field step speaks of it in the singular in both
// languages.
TEST(KestrowToolsetsHostTest, OneVariableConstantOverTheGridIsToldOfInTheSingular) {
  gridOnMap();
  const std::string samples = movedMeuseOnMap("lattice1", 0);
  sdFieldFilled("sdo", samples, "60, 80, 400");
  tick("Covariates", {"part.a"}, false);
  Reply s = ranOK(send({{"op", "state"}}));
  std::string all;
  for (const std::string& note : notesOf(s)) all += note + "\n";
  EXPECT_TRUE(holds(notesOf(s), "1 of 6 SDO variables is constant over the grid cells while it varies at the samples "
                                "(dist_n_b80): the model would predict the grid with another meaning of it, so the "
                                "later steps leave it out."))
      << all;
  EXPECT_TRUE(holds(shownInChinese().notes, "共 6 个 SDO 变量中，有 1 个在所有格元上为常数而在样本上有变化（dist_n_b80）："
                                            "模型会以另一种含义预测格网，后续步骤会去掉它。"))
      << ::testing::PrintToString(shownInChinese().notes);
}

namespace {

// The state with the field list's generated section open.
Reply listOpened(const Reply& state) {
  const Reply* list = fieldList(state);
  const Reply* fold =
      list ? find(*list, [](const Reply& n) { return n.value("text", "").rfind("\u25B8 ", 0) == 0; }) : nullptr;
  return fold ? act(action(fold)) : state;
}

// The names the field list of the shown step offers, its generated section
// opened: a box's tip holds a name its title shortens.
std::set<std::string> namesOffered(const Reply& state) {
  std::set<std::string> out;
  const Reply opened = listOpened(state);
  const Reply* list = fieldList(opened);
  if (!list) return out;
  find(*list, [&](const Reply& n) {
    if (n.value("k", "") == "checkbox") out.insert(n.value("tip", n.value("text", "")));
    return false;
  });
  return out;
}

}  // namespace

// Whatever radii a user gives, on either side of the lattice's spacing and
// of the cells a circle needs, and with samples off the grid: the field step
// either refuses or its later steps finish; the selection is offered and
// given no variable the field step left out, and the variables it keeps are
// the model's columns. The field step may be run again once the selection is
// filled and a variable unticked, as it was or with another radius: its layer
// then takes the place of the one before, and the variable stays unticked
// while the new layer still offers it.
KESTROW_PROPERTY(KestrowToolsetsHostProperty, TheSelectionsCandidatesKeptVariablesAndModelColumnsAreOneSet, 3, ()) {
  static int made = 0;
  const std::string tool = *rc::gen::element<std::string>("sda", "sdo");
  const std::vector<std::string> radii = tool == "sda" ? std::vector<std::string>{"0.05", "0.06", "0.08", "0.12", "0.2", "0.4"}
                                                       : std::vector<std::string>{"50", "60", "80", "120", "200", "400"};
  const int first = *rc::gen::inRange(0, 5);
  const int second = *rc::gen::inRange(first + 1, 6);
  const std::size_t moved = *rc::gen::inRange<std::size_t>(0, 4);
  // 0: the field step runs once; 1: again as it was; 2: again with its
  // second radius another.
  const int again = *rc::gen::inRange(0, 3);
  const int other = *rc::gen::inRange(first + 1, 6);
  // Before the field step runs again: whether the selection ran, so that it
  // is stale after, and the response is then changed by hand on its form;
  // and whether the field step's layer is selected, its table open.
  const bool selectionRan = *rc::gen::arbitrary<bool>();
  const bool layerSelected = *rc::gen::arbitrary<bool>();
  gridOnMap();
  const std::string samples = movedMeuseOnMap("prop" + std::to_string(++made), moved);
  Reply s = runFrom(sdFieldFilled(tool, samples, radii[first] + ", " + radii[second]));
  const Reply* status = withID(nodes(s), "status");
  RC_ASSERT(status != nullptr);
  if (status->value("style", "") != "note") return;  // refused, with its reason
  // The field step's generated variables it passed on, and how many it left
  // out, as its catalogue records them; `made` counts them all.
  std::size_t madeInAll = 0;
  const auto catalogued = [&](std::vector<std::string>& kept) {
    const fs::path field = lastRun(tool + ".field");
    const auto catalogue =
        csvRows(field / outputsOf(readJSON(field / "run.json")).at("catalog")["path"].get<std::string>());
    RC_ASSERT(!catalogue.empty());
    const auto at = [&](const std::string& name) {
      return static_cast<std::size_t>(std::find(catalogue[0].begin(), catalogue[0].end(), name) - catalogue[0].begin());
    };
    const std::size_t feature = at("feature"), category = at("category"), leftOut = at("left_out");
    RC_ASSERT(leftOut < catalogue[0].size());
    kept.clear();
    std::size_t gone = 0;
    for (std::size_t r = 1; r < catalogue.size(); ++r) {
      if (catalogue[r][category] == "X") continue;
      const std::string& why = catalogue[r][leftOut];
      if (why.empty() || why == "NA") {
        kept.push_back(catalogue[r][feature]);
      } else {
        ++gone;
      }
    }
    madeInAll = kept.size() + gone;
    return gone;
  };
  std::vector<std::string> kept;
  // The file control counts what the field step passed on, and the rest
  // apart.
  const auto label = [&](std::size_t gone) {
    return gone == 0 ? wording("morvex.toolpanel.from_step_variables.220601", {{"at", "1"}, {"n", std::to_string(kept.size())}})
                     : wording("morvex.toolpanel.from_step_variables_left_out.7c4e21",
                               {{"at", "1"}, {"n", std::to_string(kept.size())}, {"left", std::to_string(gone)}});
  };
  std::size_t gone = catalogued(kept);
  // A later step counts the variables the field step left out as the form
  // counts them, whatever the reasons, once, in either language: the
  // selection on its form's line from step 1, whose tip is the sentence and
  // which its run leaves it to; the prediction, with no such line, in its
  // notes. Before and after each run.
  const auto leftOutCounted = [&](const Reply& state, bool formLine) {
    const std::string label = tool == "sda" ? "SDA" : "SDO";
    std::size_t lines = 0;
    find(nodes(state), [&](const Reply& n) {
      const std::string text = n.value("text", "");
      lines += n.value("k", "") == "label" && text.rfind("From step 1 (", 0) == 0 && text.ends_with(" more left out)");
      return false;
    });
    RC_ASSERT(lines == (formLine && gone > 0 ? 1u : 0u));
    const auto en = countsSaid(toldOf(state), label + " variables (?:was|were) left out, as the first step", false);
    const auto zh = countsSaid(shownInChinese().told, "\u4e2a " + label + " \u53d8\u91cf\u4e2d\uff0c\u6709 ", true);
    RC_LOG() << "left out: " << gone << ", said: " << ::testing::PrintToString(toldOf(state)) << "\n";
    if (gone == 0) {
      RC_ASSERT(en.empty());
    } else {
      RC_ASSERT(en.size() == 1u);
      RC_ASSERT(static_cast<std::size_t>(en[0].first) == gone);
      // Of every variable the field step made, whichever are ticked here.
      RC_ASSERT(static_cast<std::size_t>(en[0].second) == madeInAll);
    }
    RC_ASSERT(zh == en);
  };
  s = selectionFilled(s, tool == "sda" ? "0.5" : "500");
  RC_ASSERT(withText(nodes(s), "label", label(gone)) != nullptr);
  leftOutCounted(s, true);
  if (again > 0 && !kept.empty()) {
    const std::vector<std::string> layers = layerNames(s);
    // A ticked variable shown by its bare name (one with gaps carries their
    // count).
    std::string dropped;
    for (const auto& [text, on] : boxesInList(listOpened(s)))
      if (on && std::find(kept.begin(), kept.end(), text) != kept.end()) {
        dropped = text;
        break;
      }
    if (!dropped.empty()) tick(wording("toolkitcore.fieldlist.variables.4174b7"), {dropped}, false);
    bool selectionDone = false;
    if (selectionRan) {
      s = runFrom(send({{"op", "state"}}));
      const Reply* ran = withID(nodes(s), "status");
      RC_ASSERT(ran != nullptr);
      selectionDone = ran->value("style", "") == "note";
    }
    std::string old;
    const std::string made = samples + "_field_variables";
    if (layerSelected) {
      old = layerID(s, made);
      RC_ASSERT(send({{"op", "select_layer"}, {"layer", old}})["selectedLayer"] == old);
      send({{"op", "layer_table"}, {"layer", old}});
      send({{"op", "tool"}, {"tool", tool}});
    }
    toStep(send({{"op", "state"}}), 0);
    if (again == 2) setParam("buffers", radii[first] + ", " + radii[other]);
    s = runFrom(send({{"op", "state"}}));
    status = withID(nodes(s), "status");
    RC_ASSERT(status != nullptr);
    if (status->value("style", "") != "note") return;
    // The new layer took the old one's place and name: no "(2)" beside it.
    RC_ASSERT(layerNames(s) == layers);
    // The old layer is gone as a user's removal takes it: nothing selected
    // or listed names it.
    if (layerSelected) {
      RC_ASSERT(s["selectedLayer"] != old);
      for (const Reply& layer : s["layers"]) RC_ASSERT(layer.value("id", "") != old);
      RC_ASSERT(layerID(s, made) != old);
    }
    // The selection ran before: it says the field step was run again, until
    // the user changes the response the fill carried over, which is then
    // the selection's own change; set back, it is as the fill left it.
    RC_CLASSIFY(selectionDone, "the selection ran before the field step ran again");
    RC_CLASSIFY(layerSelected, "the field step's layer selected when it ran again");
    if (selectionDone) {
      const auto note = [](const Reply& state) { return (*stepbar(state))["items"][1]["note"].get<std::string>(); };
      const std::string stale = wording("morvex.toolpanel.settings_changed_results_not_updated.be300b");
      s = toStep(s, 1);
      RC_ASSERT(marks(s)[1] == "stale");
      const std::string ranAgain = note(s);
      RC_ASSERT(ranAgain.rfind("Step 1 (", 0) == 0 && ranAgain.find(") was run again: ") != std::string::npos);
      RC_ASSERT(note(setParam("y", "copper")) == stale);
      RC_ASSERT(note(setParam("y", "zinc")) == ranAgain);
    }
    gone = catalogued(kept);
    s = listOpened(selectionFilled(s, tool == "sda" ? "0.5" : "500"));
    RC_ASSERT(withText(nodes(s), "label", label(gone)) != nullptr);
    leftOutCounted(s, true);
    if (!dropped.empty()) {
      const std::vector<std::string> ticked = tickedInList(s);
      RC_ASSERT(std::find(ticked.begin(), ticked.end(), dropped) == ticked.end());
      std::erase(kept, dropped);
    }
  }
  s = runFrom(s);
  status = withID(nodes(s), "status");
  RC_ASSERT(status != nullptr);
  RC_ASSERT(status->value("style", "") == "note");
  leftOutCounted(s, true);
  const fs::path select = lastRun(tool + ".select");
  const nlohmann::json record = readJSON(select / "run.json");
  std::vector<std::string> asked = record["params"]["candidates"].get<std::vector<std::string>>();
  std::sort(asked.begin(), asked.end());
  std::sort(kept.begin(), kept.end());
  RC_ASSERT(asked == kept);
  const auto chosen = csvRows(select / outputsOf(record).at("selected_vars")["path"].get<std::string>());
  std::vector<std::string> selected;
  for (std::size_t i = 1; i < chosen.size(); ++i) selected.push_back(chosen[i][0]);
  if (selected.empty()) return;
  toStep(s, 2);
  s = runFrom(predictionSettings());
  status = withID(nodes(s), "status");
  RC_ASSERT(status != nullptr);
  RC_ASSERT(status->value("style", "") == "note");
  leftOutCounted(s, false);
  const fs::path cv = lastRun(tool + ".cv");
  const auto cells = csvRows(cv / outputsOf(readJSON(cv / "run.json")).at("gridVariables")["path"].get<std::string>());
  RC_ASSERT(!cells.empty());
  std::vector<std::string> fitted(cells[0].begin() + 1, cells[0].end());
  std::sort(selected.begin(), selected.end());
  std::sort(fitted.begin(), fitted.end());
  RC_ASSERT(selected == fitted);
}

namespace {

// The variables a map chart's panels show: each panel's title, less its
// sign, or, where the titles are shortened, the name its caption's key gives.
std::vector<std::string> panelVariables(const fs::path& chart) {
  const nlohmann::json spec = readJSON(chart);
  const std::string caption = spec.contains("caption") ? spec["caption"].value("en", "") : "";
  std::vector<std::string> keyed;
  if (const std::size_t at = caption.find(" Maps: "); at != std::string::npos) {
    std::string list = caption.substr(at + 7);
    if (!list.empty() && list.back() == '.') list.pop_back();
    for (std::size_t from = 0; from <= list.size();) {
      std::size_t to = list.find("; ", from);
      if (to == std::string::npos) to = list.size();
      const std::string item = list.substr(from, to - from);
      keyed.push_back(item.substr(item.find(": ") + 2));
      from = to + 2;
    }
  }
  std::vector<std::string> out;
  for (const auto& panel : spec["panels"]) {
    std::string title = panel["title"].value("en", "");
    if (keyed.size() == spec["panels"].size()) {
      title = keyed[out.size()];
    } else {
      for (const char* sign : {" (positive)", " (negative)"})
        if (title.ends_with(sign)) title.resize(title.size() - std::string(sign).size());
    }
    out.push_back(title);
  }
  return out;
}

// The strings of a chart's data column.
std::vector<std::string> chartColumn(const fs::path& chart, const std::string& name) {
  const nlohmann::json spec = readJSON(chart);
  for (const auto& c : spec["data"]["columns"])
    if (c.value("name", "") == name) return c["strings"].get<std::vector<std::string>>();
  return {};
}

// Ticks (or unticks) the covariates' boxes of the list of that title, whose
// texts carry a count of missing values where the grid has gaps ("s2 (16
// missing)"), or whose tips are the whole names given; false when one is not
// offered.
bool tickCovariates(const std::vector<std::string>& names, bool on = true, const std::string& list = "Covariates") {
  for (const std::string& name : names) {
    const Reply now = send({{"op", "state"}});
    const Reply* column = field(nodes(now), list);
    if (!column) return false;
    const Reply* box = find(*column, [&](const Reply& n) {
      const std::string text = n.value("text", "");
      return n.value("k", "") == "checkbox" &&
             (text == name || text.rfind(name + " (", 0) == 0 || n.value("tip", "") == name);
    });
    if (!box) return false;
    act(action(box), on);
  }
  return true;
}

// The grid and samples of `grid` written as `stem` and shown on the map.
OffPathFiles offPathGridOnMap(const OffPathGrid& grid, const std::string& stem) {
  OffPathFiles files = writeOffPathGrid(grid, testFolder("data"), stem);
  pointsOnMap(files.grid, "EPSG:32633");
  pointsOnMap(files.samples, "EPSG:32633");
  return files;
}

// sdo's field step on the grid `stem` of offPathGridOnMap, its covariates
// s1 to s3 ticked, run at radii of 150 and 250 m; the state once it ran.
Reply sdoFieldsRan(const std::string& stem) {
  toStep(send({{"op", "tool"}, {"tool", "sdo"}}), 0);
  setParam("samples", stem + "_samples_points");
  setParam("grid", stem + "_grid_points");
  EXPECT_TRUE(tickCovariates({"s1", "s2", "s3"}));
  return ranOK(setParam("buffers", "150, 250"));
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

fs::path chartFile(const fs::path& run, const std::string& id) {
  const auto outputs = outputsOf(readJSON(run / "run.json"));
  const auto at = outputs.find(id);
  return at == outputs.end() ? fs::path() : run / at->second["path"].get<std::string>();
}

}  // namespace

// The samples file with y (its last field) emptied on the given records.
void withoutY(const fs::path& samples, const std::vector<int>& records) {
  std::ifstream in(samples);
  std::ostringstream out;
  std::string line;
  for (int row = 0; std::getline(in, line); ++row) {
    if (std::find(records.begin(), records.end(), row) != records.end()) line = line.substr(0, line.rfind(',') + 1);
    out << line << "\n";
  }
  in.close();
  writeFile(samples, out.str());
}

// Generated grids led through the three toolsets from the panel: outlines
// that leave cells absent, a lake of empty cells, a hole in one covariate,
// samples on the lake, beyond the outline, in the hole and repeated, or too
// few, a covariate that nearly copies another, radii on both sides of the
// cells a circle needs, and a top count at or below the candidates. The field
// step refuses, or every step finishes; the variables the selection keeps are
// the model's, the report's table of selected variables and its maps' panels;
// and when every candidate that ranked is kept in every resample, or a kept
// variable nearly copies another, the report names none of them as its
// finding.
namespace {

// The response's entry in the shown step's form, "zinc (2 missing)" say.
std::string responseItem() {
  const Reply advanced = withAdvanced(send({{"op", "state"}}));
  if (const Reply* y = withID(nodes(advanced), "param:y"))
    for (const Reply& item : y->value("items", Reply::array()))
      if (item.is_string() && item.get<std::string>().rfind("zinc", 0) == 0) return item.get<std::string>();
  return "zinc";
}

}  // namespace

KESTROW_PROPERTY(KestrowToolsetsHostProperty, TheSelectionIsWhatTheReportsTableAndFiguresShowAndNoTieIsAFinding, 3,
                 ()) {
  static int made = 0;
  const std::string tool = *rc::gen::element<std::string>("sda", "sdo", "gcf");
  OffPathGrid g;
  g.columns = *rc::gen::inRange(14, 26);
  g.rows = *rc::gen::inRange(10, 20);
  g.outline = *rc::gen::arbitrary<bool>();
  g.lake = *rc::gen::arbitrary<bool>();
  g.bandGap = *rc::gen::arbitrary<bool>();
  g.nearCopy = *rc::gen::arbitrary<bool>();
  // Many where some fold counts of the last step cannot validate them.
  g.samples = *rc::gen::element(3, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 25, 40);
  const int folds = *rc::gen::inRange(2, 11);
  g.onLake = g.lake ? *rc::gen::inRange(0, 3) : 0;
  g.outside = *rc::gen::inRange(0, 3);
  // Up to nine in the hole of s2, more than a list of eight would name.
  g.inGap = g.bandGap ? *rc::gen::element(0, 1, 2, 9) : 0;
  g.duplicates = *rc::gen::inRange(0, 3);
  // Covariates with one value wherever a sample lies, that vary on the grid:
  // none, one, or more than a list of a few.
  g.flat = *rc::gen::element(0, 0, 1, 2, 10);
  // On the 50 m lattice a circle of 80 m holds 9 cells and one of 90 m 13:
  // the radii straddle sdo's default of 10 cells.
  const std::vector<std::string> radii = tool == "sda" ? std::vector<std::string>{"0.04", "0.08", "0.09", "0.15", "0.4"}
                                                       : std::vector<std::string>{"40", "80", "90", "150", "400"};
  const int first = *rc::gen::inRange(0, 4);
  const int second = *rc::gen::inRange(first + 1, 5);
  // A few candidates against a top count of 1, 2, 3 or 20, and small forests
  // that leave some candidates unsplit in some resamples: some candidates at
  // frequency 1, others tied below it.
  const std::string ktop = *rc::gen::element<std::string>("1", "2", "3", "20");
  const std::string trees = *rc::gen::element<std::string>("3", "20");
  // Records without y among those on the cells.
  std::vector<int> withoutResponse;
  for (const int record : {3, 6})
    if (record <= g.samples && *rc::gen::arbitrary<bool>()) withoutResponse.push_back(record);
  const std::string stem = "shown" + std::to_string(++made);
  const OffPathFiles files = writeOffPathGrid(g, testFolder("data"), stem);
  // Now and then one in the hole of s2 without y as well: it lacks both.
  const auto hole = std::find(files.inHole.begin(), files.inHole.end(), true);
  if (hole != files.inHole.end() && *rc::gen::arbitrary<bool>()) {
    withoutResponse.push_back(static_cast<int>(hole - files.inHole.begin()) + 1);
    RC_CLASSIFY(true, "a record without y and s2");
  }
  // Now and then one on the lake, whose small circles hold no valued cell
  // (gcf names a record off its grid under that cause alone).
  if (tool != "gcf" && !files.offGridIDs.empty() && g.onLake > 0 && *rc::gen::arbitrary<bool>())
    withoutResponse.push_back(files.offGridIDs.front());
  std::sort(withoutResponse.begin(), withoutResponse.end());
  // sda's and sdo's first step mostly given the response, which it then
  // carries to the selection.
  const bool yAtField = tool != "gcf" && *rc::gen::inRange(0, 4) != 0;
  withoutY(files.samples, withoutResponse);
  pointsOnMap(files.grid, "EPSG:32633");
  pointsOnMap(files.samples, "EPSG:32633");
  const std::string grid = stem + "_grid_points", samples = stem + "_samples_points";
  // Every record a note names is written out, never cut with an ellipsis,
  // and a Chinese list is joined by "、" alone.
  const auto listsWhole = [](const Reply& state) {
    for (const std::string& note : notesOf(state))
      if (note.find("(record") != std::string::npos) RC_ASSERT(note.find("…") == std::string::npos);
    for (const std::string& note : shownInChinese().notes)
      if (const std::size_t at = note.find("记录 "); at != std::string::npos)
        RC_ASSERT(note.find(", ", at) == std::string::npos || note.find(", ", at) > note.find("）", at));
  };
  // The samples a note says lack a covariate, as "count|records": the
  // field step's "… on the grid have no value of … within …", which sda's and
  // sdo's later steps say alike, and gcf's "… sampled cells have no value of
  // … and were left out", one each at most.
  // sda's and sdo's later steps refer to the field step's sentence with the
  // count alone, as "count|".
  const auto lacking = [](const Reply& state, bool fieldStep) {
    const std::regex field(R"(^(\d+) samples? on the grid ha(?:s|ve) no value of .* within [^(]*\((records? [^)]*)\): )");
    const std::regex referred(
        R"(^(\d+) samples? on the grid ha(?:s|ve) no value of .* within [^(,]*(?: \([^)]*\))?, as the first step named (?:it|them): )");
    const std::regex later(R"(^(\d+) (?:samples? ha(?:s|ve)|sampled cells? ha(?:s|ve)) no value of (?!zinc ).* and w(?:as|ere) left out \((records? [^)]*)\)\.$)");
    // gcf's last step refers to its selection's naming.
    const std::regex selectionNamed(
        R"(^(\d+) sampled cells? ha(?:s|ve) no value of .* and w(?:as|ere) left out \(\d+ records?, as the selection step named (?:it|them)(?:; [^)]*)?\)\.$)");
    std::vector<std::string> found;
    for (const std::string& note : notesOf(state))
      if (std::smatch m; std::regex_search(note, m, field) || (!fieldStep && std::regex_search(note, m, later)))
        found.push_back(m[1].str() + "|" + m[m.size() - 1].str());
      else if (!fieldStep && (std::regex_search(note, m, referred) || std::regex_search(note, m, selectionNamed)))
        found.push_back(m[1].str() + "|");
    RC_ASSERT(found.size() <= 1u);
    return found.empty() ? std::string() : found[0];
  };
  std::vector<std::string> covariates = {"s1", "s2", "s3"};
  if (g.nearCopy) covariates.push_back("s5");
  for (int f = 1; f <= g.flat; ++f) covariates.push_back(std::string("k") + (f < 10 ? "0" : "") + std::to_string(f));
  const auto tickAll = [&] { RC_ASSERT(tickCovariates(covariates)); };
  toStep(send({{"op", "tool"}, {"tool", tool}}), 0);
  if (tool == "gcf") {
    setParam("grid", grid);
    tickAll();
    setParam("buffers", "80, 200");
    setParam("fineBand", "80");
    setParam("broadBand", "200");
    setBox("Local variogram variables", false);
  } else {
    setParam("samples", samples);
    if (yAtField) setParam("y", responseItem());
    setParam("grid", grid);
    tickAll();
    if (tool == "sda") setParam("quantiles", "0, 0.5, 1");
    setParam("buffers", radii[first] + ", " + radii[second]);
  }
  // The records without y are named once, with the records' count, by the
  // first step that reads y and by every later one alike; a record the same
  // notes name off the grid is counted there, its first cause, alone.
  const auto recordsIn = [](const std::string& ids) {
    std::set<int> out;
    const std::regex number(R"(\d+)");
    for (std::sregex_iterator m(ids.begin(), ids.end(), number), end; m != end; ++m) out.insert(std::stoi(m->str()));
    return out;
  };
  // The records the field step of sda or sdo named off the grid, which its
  // later steps count without naming them again.
  std::set<int> offAtField;
  const auto offGrid = [&](const std::vector<std::string>& notes) {
    const std::regex off(R"(^\d+ of \d+ samples? (?:ha(?:s|ve) no grid cell with a value within|lies? on no grid cell)[^(]*\((records? [^)]*)\))");
    std::set<int> out = offAtField;
    for (const std::string& note : notes)
      if (std::smatch m; std::regex_search(note, m, off)) out.merge(recordsIn(m[1].str()));
    return out;
  };
  // Each left-out record is listed once, in the first step that finds it;
  // later steps count it and refer to that step (`by`, its name in the
  // referring words; empty where this step lists them).
  const auto expectedNoY = [&](const std::vector<std::string>& notes, const std::string& by = "") {
    const std::set<int> off = offGrid(notes);
    std::string named;
    int n = 0;
    for (const int r : withoutResponse)
      if (!off.contains(r)) {
        named += (named.empty() ? "" : ", ") + std::to_string(r);
        ++n;
      }
    if (n == 0) return std::string();
    const bool one = n == 1;
    return std::to_string(n) + " of " + std::to_string(files.sampleRows) +
           (one ? " samples has no value of zinc and was left out (" : " samples have no value of zinc and were left out (") +
           (!by.empty() ? std::to_string(n) + (one ? " record, as the " + by + " named it" : " records, as the " + by + " named them")
                        : (one ? "record " : "records ") + named) +
           ").";
  };
  const auto saysNoY = [&](const std::vector<std::string>& notes, const std::string& by = "") {
    const std::string noY = expectedNoY(notes, by);
    return noY.empty() ? std::none_of(notes.begin(), notes.end(),
                                      [](const std::string& n) { return n.find("no value of zinc") != std::string::npos; })
                       : std::count(notes.begin(), notes.end(), noY) == 1;
  };
  Reply s = runFrom(send({{"op", "state"}}));
  const Reply* status = withID(nodes(s), "status");
  RC_ASSERT(bool(status));
  if (status->value("style", "") != "note") {
    RC_ASSERT(!statusText(s).empty());  // refused, with its reason
    return;
  }
  listsWhole(s);
  const std::string lackingAtField = lacking(s, true);
  if (tool != "gcf") offAtField = offGrid(notesOf(s));
  // Each variable left out is named once, by the first step that finds it
  // (sda's and sdo's first step); later steps count it and name it no more,
  // as they count the records.
  std::vector<std::string> oneValued;
  // The first step's sentences naming the variables it leaves out: one-valued
  // at every sample, constant over the grid cells, or of a radius that leaves
  // a sample without a valued cell.
  const std::regex oneValuedNote(
      R"((?:^\d+ of \d+ SD[AO] variables (?:is|are) (?:(?:zero|constant) at every sample|constant over the grid cells )"
      R"(while (?:it varies|they vary) at the samples)|the later steps leave out the \d+ SD[AO] variables? of [^(]*) \(([^)]*)\))");
  for (const std::string& note : notesOf(s))
    if (std::smatch m; std::regex_search(note, m, oneValuedNote)) {
      const std::string names = m[1].str();
      for (std::size_t from = 0; from <= names.size();) {
        const std::size_t comma = std::min(names.find(", ", from), names.size());
        oneValued.push_back(names.substr(from, comma - from));
        from = comma + 2;
      }
    }
  RC_CLASSIFY(!oneValued.empty(), "variables the first step left out");
  const auto namedAgain = [&](const std::vector<std::string>& notes) {
    for (const std::string& note : notes)
      for (const std::string& name : oneValued)
        for (std::size_t at = note.find(name); at != std::string::npos; at = note.find(name, at + 1)) {
          const auto part = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; };
          const std::size_t end = at + name.size();
          const bool whole = (at == 0 || !part(note[at - 1])) &&
                             (end == note.size() || !part(note[end]) || (note[end] == '.' && end + 1 == note.size()));
          if (whole) {
            RC_LOG() << name << " named again: " << note << "\n";
            return true;
          }
        }
    return false;
  };
  if (yAtField) {
    // A record without y trains no model: no radius leaves a variable out
    // for it.
    if (!saysNoY(notesOf(s))) RC_LOG() << expectedNoY(notesOf(s)) << " in " << nlohmann::json(notesOf(s)) << "\n";
    RC_ASSERT(saysNoY(notesOf(s)));
    const std::regex within(R"(^Within .*\((records? [^)]*)\): )"), number(R"(\d+)");
    for (const std::string& note : notesOf(s))
      if (std::smatch m; std::regex_search(note, m, within)) {
        const std::string ids = m[1].str();
        for (std::sregex_iterator n(ids.begin(), ids.end(), number), end; n != end; ++n)
          RC_ASSERT(std::find(withoutResponse.begin(), withoutResponse.end(), std::stoi(n->str())) ==
                    withoutResponse.end());
      }
  }
  toStep(s, 1);
  if (tool == "gcf") setParam("samples", samples);
  const std::string response = responseItem();
  if (yAtField) RC_ASSERT(selected(withID(nodes(send({{"op", "state"}})), "param:y")) == response);
  selectionSettings(response, tool == "sda" ? "0.15" : "150", "4");
  setParam("selectTrees", trees);
  s = runFrom(setParam("ktop", ktop));
  status = withID(nodes(s), "status");
  RC_ASSERT(bool(status));
  // What step 1 accepted, the selection finishes (gcf meets the samples
  // here first, and y is first read here, so either may refuse them with
  // its reason).
  if ((tool == "gcf" || (!withoutResponse.empty() && !yAtField)) && status->value("style", "") == "red") {
    RC_ASSERT(!statusText(s).empty());
    return;
  }
  if (status->value("style", "") != "note") RC_LOG() << statusText(s) << "\n";
  RC_ASSERT(status->value("style", "") == "note");
  const std::vector<std::string> selectionNotes = notesOf(s);
  RC_ASSERT(!namedAgain(selectionNotes));
  RC_ASSERT(!namedAgain(shownInChinese().notes));
  const fs::path select = lastRun(tool + ".select");
  const nlohmann::json record = readJSON(select / "run.json");
  const auto chosen = csvRows(select / outputsOf(record).at("selected_vars")["path"].get<std::string>());
  RC_ASSERT(!chosen.empty());
  std::vector<std::string> selected;
  std::map<std::string, std::string> copyOf;
  const std::size_t copyColumn = static_cast<std::size_t>(
      std::find(chosen[0].begin(), chosen[0].end(), "copy_of") - chosen[0].begin());
  const std::size_t rColumn =
      static_cast<std::size_t>(std::find(chosen[0].begin(), chosen[0].end(), "r") - chosen[0].begin());
  std::map<std::string, double> absR;
  for (std::size_t i = 1; i < chosen.size(); ++i) {
    selected.push_back(chosen[i][0]);
    if (rColumn < chosen[i].size() && !chosen[i][rColumn].empty() && chosen[i][rColumn] != "NA")
      absR[chosen[i][0]] = std::fabs(std::stod(chosen[i][rColumn]));
    if (copyColumn < chosen[i].size() && !chosen[i][copyColumn].empty() && chosen[i][copyColumn] != "NA")
      copyOf[chosen[i][0]] = chosen[i][copyColumn];
  }
  // The selection's chart shows the variables its table lists.
  if (!selected.empty()) RC_ASSERT(sorted(chartColumn(chartFile(select, "selectedplot"), "variable")) == sorted(selected));
  // The folds are the last step's own setting: the selection, which counts
  // the samples, says how many folds they need where some cannot validate
  // them.
  int needed = 2;
  std::string counted, toldNote;
  const std::regex told(R"(^With (\d+) samples, the cross-validation of the last step needs at least (\d+) folds)");
  for (const std::string& note : notesOf(s))
    if (std::smatch m; std::regex_search(note, m, told)) {
      needed = std::stoi(m[2].str());
      counted = m[1].str();
      toldNote = note;
    }
  const std::string selectionNoY = yAtField ? "first step" : "";
  if (!saysNoY(notesOf(s), selectionNoY)) RC_LOG() << nlohmann::json(notesOf(s)) << "\n";
  RC_ASSERT(saysNoY(notesOf(s), selectionNoY));
  listsWhole(s);
  // The samples the field step said lack a covariate are the ones the
  // selection leaves out for it, counted alike; a field step not given y
  // names those without y too, which the selection counts under that cause.
  const std::string lackingAtSelection = lacking(s, false);
  const auto countOf = [](const std::string& found) { return found.substr(0, found.find('|')); };
  // sda's and sdo's selection names none of them again.
  if (tool != "gcf") RC_ASSERT(lackingAtSelection.empty() || lackingAtSelection.back() == '|');
  if (tool != "gcf" && yAtField) RC_ASSERT(countOf(lackingAtSelection) == countOf(lackingAtField));
  if (tool != "gcf" && !yAtField) {
    std::set<int> expected = recordsIn(lackingAtField.substr(lackingAtField.find('|') + 1));
    for (const int r : withoutResponse) expected.erase(r);
    RC_ASSERT(countOf(lackingAtSelection) == (expected.empty() ? std::string() : std::to_string(expected.size())));
  }
  // gcf, whose field step reads no samples, names among the sampled cells
  // without s2 every record with y on a cell of the hole, and a record
  // without y there among those without y alone, saying so: each under its
  // first cause, as sda and sdo count it.
  if (tool == "gcf") {
    std::set<int> named;
    const std::string ids = lackingAtSelection.substr(lackingAtSelection.find('|') + 1);
    const std::regex number(R"(\d+)");
    for (std::sregex_iterator m(ids.begin(), ids.end(), number), end; m != end; ++m)
      named.insert(std::stoi(m->str()));
    bool withoutYThere = false;
    for (std::size_t r = 0; r < files.inHole.size(); ++r)
      if (files.inHole[r] && files.sampleRow[r] >= 0) {
        const int record = static_cast<int>(r) + 1;
        const bool noY = std::find(withoutResponse.begin(), withoutResponse.end(), record) != withoutResponse.end();
        withoutYThere = withoutYThere || noY;
        if (named.contains(record) == noY) RC_LOG() << "record " << record << " against " << lackingAtSelection << "\n";
        RC_ASSERT(named.contains(record) != noY);
      }
    if (!named.empty())
      RC_ASSERT((lackingAtSelection.find("a record without y there is counted as without y alone") != std::string::npos) ==
                withoutYThere);
  }

  toStep(s, 2);
  setParam("trees", "20");
  s = runFrom(setParam("folds", std::to_string(folds)));
  status = withID(nodes(s), "status");
  RC_ASSERT(bool(status));
  if (status->value("style", "") != "note") RC_LOG() << statusText(s) << "\n";
  // Fewer folds than the selection said are refused with that reason before
  // any forest, never ended as done; as many or more, the last step finishes.
  if (folds < needed) {
    RC_ASSERT(status->value("style", "") == "red");
    RC_ASSERT(statusText(s).find("; with " + std::to_string(folds) + " folds it needs at least ") !=
              std::string::npos);
    // The count refused is the count the selection said the models use.
    RC_ASSERT(statusText(s).rfind("With " + counted + " samples, the cross-validation of the last step ", 0) == 0);
    return;
  }
  RC_ASSERT(status->value("style", "") == "note");
  const std::string lastNoY = yAtField ? "first step" : "selection step";
  if (!saysNoY(notesOf(s), lastNoY)) RC_LOG() << nlohmann::json(notesOf(s)) << "\n";
  RC_ASSERT(saysNoY(notesOf(s), lastNoY));
  listsWhole(s);
  RC_ASSERT(!namedAgain(notesOf(s)));
  RC_ASSERT(!namedAgain(shownInChinese().notes));
  // gcf's cells of several records: the selection names the records merged,
  // the last step counts them and refers to that naming.
  if (tool == "gcf") {
    const std::regex merged(R"(^\d+ grid cells? holds? two or more samples.* \((records [^)]*)\)\.$)");
    std::size_t records = 0, named = 0;
    for (const std::string& note : selectionNotes)
      if (std::smatch m; std::regex_search(note, m, merged)) {
        ++named;
        records = recordsIn(m[1].str()).size();
      }
    RC_CLASSIFY(named > 0, "gcf merged cells");
    const std::string referring = " (" + std::to_string(records) + " records, as the selection step named them).";
    std::size_t counted = 0;
    for (const std::string& note : notesOf(s)) {
      if (note.find(" two or more samples") == std::string::npos) continue;
      ++counted;
      RC_ASSERT(note.ends_with(referring));
    }
    RC_ASSERT(named <= 1u);
    RC_ASSERT(counted == named);
  }
  // Every toolset's last step says the covariates constant at the samples
  // but varying on the grid in one sentence naming each.
  {
    std::vector<std::string> constant;
    for (const std::string& note : notesOf(s))
      if (note.find(" constant at the samples but var") != std::string::npos) constant.push_back(note);
    RC_CLASSIFY(g.flat > 1, "several covariates constant at the samples");
    RC_ASSERT(constant.size() == (g.flat > 0 ? 1u : 0u));
    if (g.flat == 1) RC_ASSERT(constant[0].rfind("The covariate “k01” is constant at the samples", 0) == 0);
    if (g.flat > 1) {
      std::string names;
      for (int f = 1; f <= g.flat; ++f) names += std::string(f > 1 ? ", " : "") + "k" + (f < 10 ? "0" : "") + std::to_string(f);
      RC_ASSERT(constant[0].rfind(std::to_string(g.flat) + " of " + std::to_string(covariates.size()) +
                                      " covariates are constant at the samples but vary on the grid (" + names + "): ",
                                  0) == 0);
    }
  }
  // gcf's last step counts the cells its selection named and refers to that
  // naming; sda's and sdo's say what their selection said.
  if (tool == "gcf") {
    const std::string atLast = lacking(s, false);
    RC_ASSERT(countOf(atLast) == countOf(lackingAtSelection));
    RC_ASSERT(atLast.empty() || atLast.back() == '|');
  } else {
    RC_ASSERT(lacking(s, false) == lackingAtSelection);
  }
  const fs::path last = lastRun(tool + (tool == "gcf" ? ".predict" : ".cv"));
  const auto lastOutputs = outputsOf(readJSON(last / "run.json"));
  // The model's columns.
  std::vector<std::string> fitted;
  if (tool == "gcf") {
    const auto rows = csvRows(last / lastOutputs.at("selection")["path"].get<std::string>());
    RC_ASSERT(!rows.empty());
    const auto at = [&](const std::string& name) {
      return static_cast<std::size_t>(std::find(rows[0].begin(), rows[0].end(), name) - rows[0].begin());
    };
    const std::size_t kept = at("selected"), category = at("category");
    RC_ASSERT(kept < rows[0].size());
    for (std::size_t i = 1; i < rows.size(); ++i)
      if ((rows[i][kept] == "TRUE" || rows[i][kept] == "true" || rows[i][kept] == "1") && (category >= rows[0].size() || rows[i][category] != "X"))
        fitted.push_back(rows[i][0]);
  } else {
    const auto cells = csvRows(last / lastOutputs.at("gridVariables")["path"].get<std::string>());
    RC_ASSERT(!cells.empty());
    fitted.assign(cells[0].begin() + 1, cells[0].end());
  }
  if (sorted(fitted) != sorted(selected)) RC_LOG() << "fitted " << nlohmann::json(fitted) << " selected " << nlohmann::json(selected) << "\n";
  RC_ASSERT(sorted(fitted) == sorted(selected));
  // The maps of the selected variables show them, each once.
  std::vector<std::string> mapped;
  if (tool == "sdo" && !selected.empty()) mapped = panelVariables(chartFile(last, "outliermaps"));
  if (tool == "gcf")
    for (int page = 1; !chartFile(last, "selectedmaps_" + std::to_string(page)).empty(); ++page)
      for (const std::string& v : panelVariables(chartFile(last, "selectedmaps_" + std::to_string(page))))
        mapped.push_back(v);
  if (tool != "sda") RC_ASSERT(sorted(mapped) == sorted(selected));

  // The report (written in English whatever the panel's language): its table
  // of selected variables lists them, its figures draw the maps, and its
  // interpretation claims nothing the selection cannot give.
  const ReportRead report =
      readReport(s, "Kestrow-report-" + upper(tool) + ".docx", testFolder("reports") / (stem + ".docx"));
  std::vector<std::string> listed;
  bool found = false;
  for (const auto& table : report.tables) {
    if (table.empty() || table[0].empty() || table[0].front() != "Variable" || table[0].back() != "r with y")
      continue;
    found = true;
    for (std::size_t i = 1; i < table.size(); ++i) listed.push_back(table[i].front());
  }
  RC_ASSERT(found || selected.empty());
  RC_ASSERT(listed == selected);
  // The report holds each list of left-out or merged records once, as the
  // step that named it wrote it, and no later step's reference to it.
  for (const std::string& said : {std::string(" two or more samples"), std::string(" constant at the samples but var"),
                                  std::string(" no value of zinc and w")}) {
    std::size_t times = 0;
    for (const std::string& p : report.paragraphs) {
      if (p.find(said) == std::string::npos) continue;
      ++times;
      RC_ASSERT(p.find(", as the selection step named") == std::string::npos);
    }
    RC_ASSERT(times <= 1u);
  }
  // The report keeps the fold limit of the last count alone.
  std::size_t limits = 0;
  for (const std::string& p : report.paragraphs)
    if (std::regex_search(p, told)) {
      ++limits;
      RC_ASSERT(p == toldNote);
    }
  RC_ASSERT(limits == (toldNote.empty() ? 0u : 1u));
  for (const std::string& v : mapped) {
    bool drawn = false;
    for (const auto& [key, svg] : report.figures) drawn = drawn || svg.find(">" + v) != std::string::npos;
    if (!drawn) RC_LOG() << v << " in no figure of " << report.figures.size() << "\n";
    RC_ASSERT(drawn);
  }
  // The interpretation's first line, its claim on the selection: what was
  // kept of how many candidates (sda and sdo count them as "N of the M SDA
  // variables"), or, where the first step left none, why no generated
  // variable was selected. Read by its place, not by a word it may word otherwise.
  std::string interpretation;
  const auto heading = std::find(report.paragraphs.begin(), report.paragraphs.end(), "Interpretation");
  RC_ASSERT(heading != report.paragraphs.end());
  const auto claim = std::find_if(std::next(heading), report.paragraphs.end(),
                                  [](const std::string& p) { return p.find_first_not_of(" \t") != std::string::npos; });
  RC_ASSERT(claim != report.paragraphs.end());
  interpretation = *claim + "\n";
  RC_ASSERT(interpretation.find("selected") != std::string::npos || interpretation.find("kept") != std::string::npos);
  // The names the interpretation gives as the strongest correlation.
  std::string strongest;
  if (const std::size_t at = interpretation.find("the strongest correlation"); at != std::string::npos) {
    const std::size_t end = interpretation.find(" (", at);
    strongest = interpretation.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }
  const auto names = [](const std::string& text, const std::string& name) {
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
      const std::size_t after = at + name.size();
      const bool whole = after >= text.size() || !(std::isalnum(static_cast<unsigned char>(text[after])) ||
                                                   text[after] == '_' || text[after] == '.');
      if (whole) return true;
    }
    return false;
  };
  // No more candidates that ranked at all than the top count: every resample
  // marks whatever the forest split on, in every resample or not, and no
  // variable is the finding.
  const auto rows = csvRows(select / outputsOf(record).at("selection")["path"].get<std::string>());
  const auto column = [&](const std::string& name) {
    return static_cast<std::size_t>(std::find(rows[0].begin(), rows[0].end(), name) - rows[0].begin());
  };
  const std::size_t frequency = column("frequency"), category = column("category"), group = column("group");
  RC_ASSERT(frequency < rows[0].size() && group < rows[0].size());
  std::size_t ranked = 0;
  bool allKept = true;
  std::map<std::string, std::pair<std::string, std::string>> ranks;  // variable: its group and frequency
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (category < rows[0].size() && rows[i][category] == "X") continue;
    const double f = rows[i][frequency] == "NA" ? 0 : std::stod(rows[i][frequency]);
    ranked += f > 0 ? 1 : 0;
    allKept = allKept && (f <= 0 || f >= 1);
    ranks[rows[i][0]] = {rows[i][group] + " " + (category < rows[0].size() ? rows[i][category] : ""), rows[i][frequency]};
  }
  const bool noFinding = !selected.empty() && ranked > 0 && ranked <= static_cast<std::size_t>(std::stoi(ktop));
  // A kept variable that shares its frequency with another candidate of its
  // group was taken by order.
  std::set<std::string> byOrder;
  for (const std::string& v : selected)
    for (const auto& [other, at] : ranks)
      if (ranks.contains(v) && other != v && at == ranks.at(v)) byOrder.insert(v);
  // One count for a top count that ranks none apart: the selection's note
  // and the report's interpretation advise going below the candidates that
  // ranked, the same number, and the note is said exactly when the top count
  // reaches it.
  if (ranked > 0) {
    const std::regex advice(R"(^Top variables per resample \((\d+)\) is not below .* Choose a number below (\d+)\.$)");
    std::size_t advised = 0;
    for (const std::string& note : selectionNotes)
      if (std::smatch m; std::regex_search(note, m, advice)) {
        ++advised;
        if (std::stoul(m[2].str()) != ranked) RC_LOG() << note << " against " << ranked << " ranked\n";
        RC_ASSERT(std::stoul(m[2].str()) == ranked);
      }
    // One candidate that ranked is no count to go below: the note says so.
    const bool reached = ranked <= static_cast<std::size_t>(std::stoi(ktop));
    RC_ASSERT(advised == (reached && ranked >= 2 ? 1u : 0u));
    std::size_t alone = 0;
    for (const std::string& note : selectionNotes)
      alone += note.ends_with("; with one candidate to rank, no number of top variables per resample can pick it out.");
    RC_ASSERT(alone == (reached && ranked == 1 ? 1u : 0u));
    const std::regex below(R"(top variables per resample below (\d+))");
    for (std::sregex_iterator m(interpretation.begin(), interpretation.end(), below), end; m != end; ++m)
      RC_ASSERT(std::stoul((*m)[1].str()) == ranked);
  }
  RC_CLASSIFY(noFinding && allKept, "every ranked one kept in every resample");
  RC_CLASSIFY(noFinding && !allKept, "every ranked one marked, some below frequency 1");
  RC_CLASSIFY(!noFinding && !byOrder.empty(), "ranked, one kept by a tie");
  if (noFinding || selected.empty()) RC_ASSERT(strongest.empty());
  if (noFinding) RC_ASSERT(names(interpretation, "picked none out"));
  if (noFinding) RC_ASSERT(names(interpretation, "no finding"));
  // The worker's charts decide "picked none out" where the selection and the
  // model run, the report where it reads their tables: one rule, the same
  // answer over every generated case, in the selection's chart and in sdo's
  // outlier maps alike.
  const auto saysPickedNone = [](const fs::path& chart) {
    return readText(chart).find("the resamples picked none out") != std::string::npos;
  };
  if (!selected.empty()) {
    RC_ASSERT(saysPickedNone(chartFile(select, "selectedplot")) == noFinding);
    if (tool == "sdo") RC_ASSERT(saysPickedNone(chartFile(last, "outliermaps")) == noFinding);
  }
  // The figures title what was kept as the table does: never "selected"
  // where the resamples picked none out.
  if (noFinding) {
    for (const auto& [key, svg] : report.figures) {
      if (svg.find(">Selected variables<") != std::string::npos) RC_LOG() << key << " titled selected\n";
      RC_ASSERT(svg.find(">Selected variables<") == std::string::npos);
    }
    for (const std::string& p : report.paragraphs) RC_ASSERT(p.find("of the selected variables") == std::string::npos);
  }
  // Fewer kept than tied in every resample: the line says they were taken by
  // order, and calls none of them selected.
  if (noFinding && allKept && selected.size() < ranked) RC_ASSERT(names(interpretation, "not by the resamples"));
  if (noFinding && (!allKept || selected.size() < ranked))
    RC_ASSERT(!names(interpretation, "were selected") && !names(interpretation, "was selected"));
  // One kept by a tie in its group is said so and never named the strongest.
  if (!noFinding && !byOrder.empty()) {
    RC_ASSERT(names(interpretation, "by the resamples, so"));
    for (const std::string& v : byOrder) RC_ASSERT(names(interpretation, v));
  }
  // The strongest named holds the table's largest |r| over all its rows,
  // and is no variable kept by order; one of a pair of near-copies is never
  // named the strongest alone: the pair is.
  double most = 0;
  for (const auto& [v, r] : absR) most = std::max(most, r);
  const auto inPair = [&](const std::string& v) {
    if (copyOf.contains(v)) return true;
    return std::any_of(copyOf.begin(), copyOf.end(), [&](const auto& kv) { return kv.second == v; });
  };
  if (const std::size_t at = strongest.find("that of the near-copies "); at != std::string::npos) {
    const std::string pair = strongest.substr(at + 24);
    double best = 0;
    for (const auto& [v, r] : absR)
      if (names(pair, v)) {
        RC_ASSERT(inPair(v));
        best = std::max(best, r);
      }
    RC_ASSERT(best == most);
  } else if (const std::size_t at = strongest.find("is that of "); at != std::string::npos) {
    const std::string name = strongest.substr(at + 11);
    RC_ASSERT(absR.contains(name));
    RC_ASSERT(!byOrder.contains(name));
    RC_ASSERT(absR.at(name) == most);
    RC_ASSERT(!inPair(name));
  }
  // Every negative number the figures write, legends and axes alike, takes
  // the minus sign, never a hyphen.
  const std::regex hyphen(R"(>\s*-[0-9.]+[^<]*<)");
  for (const auto& [key, svg] : report.figures) {
    std::smatch m;
    if (std::regex_search(svg, m, hyphen)) RC_LOG() << key << ": " << m.str() << "\n";
    RC_ASSERT(!std::regex_search(svg, m, hyphen));
  }
  // An R² equal to the baseline at the shown rounding is no change: no line
  // reports one from a value to the same value.
  const std::regex span(R"(from (-?[0-9]+\.[0-9]{3}) to (-?[0-9]+\.[0-9]{3}))");
  for (const std::string& p : report.paragraphs)
    for (std::sregex_iterator m(p.begin(), p.end(), span), end; m != end; ++m) {
      if ((*m)[1] == (*m)[2]) RC_LOG() << p << "\n";
      RC_ASSERT((*m)[1] != (*m)[2]);
    }
  // Every random fold of accepted samples is computed; a partition with a
  // fold left out has its count said beneath the accuracy table.
  std::string text;
  for (const std::string& p : report.paragraphs) text += p + "\n";
  const auto foldRows = csvRows(last / lastOutputs.at("folds")["path"].get<std::string>());
  std::map<std::string, int> computed;
  for (std::size_t i = 1; i < foldRows.size(); ++i) ++computed[foldRows[i][0]];
  RC_ASSERT(computed["random"] == folds);
  for (const std::string partition : {"spatial", "random"}) {
    const int k = computed[partition];
    RC_CLASSIFY(k > 0 && k < folds, "a fold left out");
    RC_ASSERT((text.find("Partition " + partition + ": " + std::to_string(k) + " of " + std::to_string(folds) +
                         " folds computed.") != std::string::npos) == (k > 0 && k < folds));
  }
  // The folds select again on their own samples: where the run selected
  // none but a fold did, the report names the folds' choice and never says
  // there is nothing to add beside the change it shows.
  std::set<std::string> raw(covariates.begin(), covariates.end());
  std::vector<std::string> foldChosen;
  for (const auto& row : csvRows(last / lastOutputs.at("foldSelections")["path"].get<std::string>()))
    if (row.size() > 2 && row[2] != "variable" && !raw.contains(row[2])) foldChosen.push_back(row[2]);
  RC_CLASSIFY(selected.empty() && !foldChosen.empty(), "none selected, a fold selected");
  if (selected.empty() && !foldChosen.empty()) {
    RC_ASSERT(text.find("nothing to add") == std::string::npos);
    RC_ASSERT(text.find("The cross-validation selects again inside each fold") != std::string::npos);
    for (const std::string& v : foldChosen) RC_ASSERT(names(text, v));
  }
  // A near-copy is said to be one, once: by itself or with the other copies
  // of its variable, as the strongest pair, as the one pair kept ("a and b are near-copies") or as the one variable
  // kept ("it is a (…), a near-copy of b").
  const auto keptPair = [&](const std::string& copy, const std::string& of) {
    const std::size_t at = interpretation.find(" are near-copies at the samples");
    if (at == std::string::npos) return false;
    const std::size_t from = interpretation.rfind("; ", at);
    const std::string clause = interpretation.substr(from == std::string::npos ? 0 : from, at - from);
    return names(clause, copy) && names(clause, of);
  };
  const auto keptAlone = [&](const std::string& copy, const std::string& of) {
    const std::size_t at = interpretation.find("; it is " + copy + " (");
    return at != std::string::npos && interpretation.find(", a near-copy of " + of + " at the samples", at) != std::string::npos;
  };
  // Copies of one variable are said together: "a and c are near-copies of
  // b", in the sentence that names them.
  const auto saidWithOthers = [&](const std::string& copy, const std::string& of) {
    const std::string tail = " are near-copies of " + of + " at the samples";
    for (std::size_t at = interpretation.find(tail); at != std::string::npos; at = interpretation.find(tail, at + 1)) {
      const std::size_t from = interpretation.rfind(". ", at);
      if (names(interpretation.substr(from == std::string::npos ? 0 : from, at - from), copy)) return true;
    }
    return false;
  };
  // The summary says it: the notes do not say it again in the selection's
  // words.
  if (!copyOf.empty()) {
    RC_ASSERT(text.find("elected variable moves with ") == std::string::npos);
    RC_ASSERT(text.find("elected variables move with ") == std::string::npos);
  }
  for (const auto& [copy, of] : copyOf)
    RC_ASSERT(names(interpretation, copy + " is a near-copy of " + of) || saidWithOthers(copy, of) ||
              (strongest.find("the near-copies ") != std::string::npos && names(strongest, copy) &&
               names(strongest, of)) ||
              keptPair(copy, of) || keptAlone(copy, of));
}

// Samples between the cells of a 50 m lattice have none within 5 m, and
// two covariates are 0 at every sample: the first step leaves out the
// variables of that radius and those zero (sda: constant) at every sample,
// and the later steps count every one of them as the selection's form
// does, each reason with its own count, in either language, of every
// variable step 1 made: also where the selection is given one of them.
TEST(KestrowToolsetsHostTest, TheLaterStepsCountEveryVariableLeftOutAsTheFormDoesWithEachReason) {
  struct Case {
    std::string tool, radii, block;
    std::string form;    // the selection's form: what step 1 passed on and left out
    std::string en, zh;  // the later steps' note
  };
  const std::vector<Case> cases = {
      {"sdo", "5, 100, 200", "200", "From step 1 (6 variables; 18 more left out)",
       "18 of 24 SDO variables were left out, as the first step named them: 8 for the samples it named without a grid "
       "cell with a value within their radius, 7 zero at every sample and 3 constant over the grid cells while they "
       "vary at the samples.",
       "\u5171 24 \u4e2a SDO \u53d8\u91cf\u4e2d\uff0c\u6709 18 \u4e2a\u672a\u4f7f\u7528\uff0c\u7b2c 1 \u6b65"
       "\u5df2\u5217\u51fa\u8fd9\u4e9b\u53d8\u91cf\uff1a8 \u4e2a\u56e0\u5176\u5217\u51fa\u7684\u6837\u672c\u5728"
       "\u534a\u5f84\u5185\u6ca1\u6709\u6709\u503c\u683c\u5143\uff0c7 \u4e2a\u5728\u6240\u6709\u6837\u672c\u4e0a"
       "\u90fd\u4e3a 0\uff0c3 \u4e2a\u5728\u6240\u6709\u683c\u5143\u4e0a\u4e3a\u5e38\u6570\u800c\u5728\u6837\u672c"
       "\u4e0a\u6709\u53d8\u5316\u3002"},
      {"sda", "0.005, 0.1, 0.2", "0.2", "From step 1 (16 variables; 20 more left out)",
       "20 of 36 SDA variables were left out, as the first step named them: 12 for the samples it named without a "
       "grid cell with a value within their radius and 8 constant at every sample.",
       "\u5171 36 \u4e2a SDA \u53d8\u91cf\u4e2d\uff0c\u6709 20 \u4e2a\u672a\u4f7f\u7528\uff0c\u7b2c 1 \u6b65"
       "\u5df2\u5217\u51fa\u8fd9\u4e9b\u53d8\u91cf\uff1a12 \u4e2a\u56e0\u5176\u5217\u51fa\u7684\u6837\u672c\u5728"
       "\u534a\u5f84\u5185\u6ca1\u6709\u6709\u503c\u683c\u5143\uff0c8 \u4e2a\u5728\u6240\u6709\u6837\u672c\u4e0a"
       "\u90fd\u76f8\u540c\u3002"},
  };
  offPathGridOnMap(OffPathGrid{.columns = 20, .rows = 14, .flat = 2, .samples = 30, .response = ""}, "reasons");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    toStep(send({{"op", "tool"}, {"tool", c.tool}}), 0);
    setParam("samples", "reasons_samples_points");
    setParam("grid", "reasons_grid_points");
    ASSERT_TRUE(tickCovariates({"s1", "s2", "k01", "k02"}));
    if (c.tool == "sda") setParam("quantiles", "0, 0.5, 1");
    Reply s = selectionFilled(ranOK(setParam("buffers", c.radii)), c.block);
    EXPECT_NE(withText(nodes(s), "label", c.form), nullptr) << nodes(s).dump().substr(0, 3000);
    s = ranOK(s);
    // Said once by each later step among the warnings of its form, as its
    // log says it, and nowhere else on the form (the selection's "From step
    // 1" line gave it again as its tip), and no reason's own sentence beside it.
    const auto saidOnce = [&](const Reply& state) {
      const std::vector<std::string> notes = notesOf(state);
      EXPECT_EQ(std::count(notes.begin(), notes.end(), c.en), 1) << ::testing::PrintToString(notes);
      const std::vector<std::string> told = toldOf(state);
      EXPECT_EQ(std::count(told.begin(), told.end(), c.en), 1) << ::testing::PrintToString(told);
      EXPECT_EQ(countsSaid(told, upper(c.tool) + " variables (?:was|were) left out, as the first step", false).size(),
                1u);
      const ShownText zh = shownInChinese();
      EXPECT_EQ(std::count(zh.notes.begin(), zh.notes.end(), c.zh), 1) << ::testing::PrintToString(zh.notes);
      EXPECT_EQ(std::count(zh.told.begin(), zh.told.end(), c.zh), 1) << ::testing::PrintToString(zh.told);
    };
    saidOnce(s);
    // The form's warnings are its log's, every one.
    std::istringstream selectLog(readText(lastRun(c.tool + ".select") / "log.txt"));
    for (std::string line; std::getline(selectLog, line);) {
      if (line.starts_with("WARNING ")) {
        EXPECT_TRUE(holds(notesOf(s), line.substr(8))) << line;
      }
    }
    toStep(s, 2);
    saidOnce(ranOK(predictionSettings()));
    // One generated variable ticked: the count is still of all step 1 made
    // (the run's log said "2 of 3" where the form said "18 of 24").
    s = listOpened(toStep(send({{"op", "state"}}), 1));
    s = act(action(withText(*fieldList(s), "button", wording("morvex.toolpanel.none.ef12b4"))));
    const std::vector<std::string> raw{"s1", "s2", "k01", "k02"};
    std::string one;
    for (const auto& [text, on] : boxesInList(s))
      if (std::find(raw.begin(), raw.end(), text) == raw.end()) {
        one = text;
        break;
      }
    ASSERT_FALSE(one.empty()) << ::testing::PrintToString(boxesInList(s));
    tick(wording("toolkitcore.fieldlist.variables.4174b7"), {one});
    s = ranOK(send({{"op", "state"}}));
    saidOnce(s);
    const std::string log = readText(lastRun(c.tool + ".select") / "log.txt");
    EXPECT_NE(log.find(c.en), std::string::npos) << log;
    toStep(s, 2);
    saidOnce(ranOK(predictionSettings()));
  }
}

// The reasons of the field step's catalogue rewritten: each generated
// variable named in `reasons` gets that text in the column "left_out" (an
// empty text keeps it; a text in double quotes is written in quotes, as a
// quoted cell), through Python's csv module, as a hand or a later version
// would leave the file.
void catalogueReasonsRewritten(const fs::path& catalogue, const std::map<std::string, std::string>& reasons) {
  const ProgramRun run = runProgram(
      {"/usr/bin/python3", "-c",
       "import csv, json, sys\n"
       "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))\n"
       "reasons = json.loads(sys.argv[2])\n"
       "at, name = rows[0].index('left_out'), rows[0].index('feature')\n"
       "quoted = set()\n"
       "for k, r in enumerate(rows):\n"
       "    if k and r[name] in reasons:\n"
       "        v = reasons[r[name]] or 'NA'\n"
       "        if len(v) > 1 and v[0] == v[-1] == '\"': v = v[1:-1]; quoted.add(k)\n"
       "        r[at] = v\n"
       "out = open(sys.argv[1], 'w', newline='', encoding='utf-8')\n"
       "w = csv.writer(out, lineterminator='\\n')\n"
       "def cell(t, force):\n"
       "    return '\"' + t.replace('\"', '\"\"') + '\"' if force or any(c in t for c in ',\"\\r\\n') else t\n"
       "for k, r in enumerate(rows):\n"
       "    if k in quoted: out.write(','.join(cell(t, j == at) for j, t in enumerate(r)) + '\\n')\n"
       "    else: w.writerow(r)\n",
       catalogue.string(), nlohmann::json(reasons).dump()});
  ASSERT_EQ(run.status, 0) << run.out;
}

// The report's count of the selection's candidates, where it gives one: "k of
// the N SDA variables were selected" (or candidate, SDO), "No variable was selected from the N
// candidates" or "… from the only candidate".
std::optional<std::size_t> reportedCandidates(const std::string& text) {
  const std::regex of(R"((?:^|\n)(?:\d+ of the (\d+) (?:candidate|SDA|SDO) variables? w(?:as|ere) (?:selected|kept)|No variable was selected from the (\d+) candidates|No variable was selected from the (only) candidate))");
  std::smatch m;
  if (!std::regex_search(text, m, of)) return std::nullopt;
  return m[1].matched ? std::stoul(m[1].str()) : m[2].matched ? std::stoul(m[2].str()) : 1;
}

// A run's log as it is written.
std::string runLog(const fs::path& run) { return readText(run / readJSON(run / "run.json")["log"].get<std::string>()); }

// Whether the log gives `sentence` as a warning line.
bool loggedAsWarning(const std::string& log, const std::string& sentence) {
  return ("\n" + log).find("\nWARNING " + sentence + "\n") != std::string::npos;
}

// The catalogue of the newest run of a field step.
fs::path fieldCatalogue(const std::string& tool) {
  const fs::path field = lastRun(tool + ".field");
  return field / outputsOf(readJSON(field / "run.json")).at("catalog")["path"].get<std::string>();
}

// The field step of `tool` run on the reasons' grid (20 by 14 cells, two of
// its covariates flat, 30 samples) added as `stem`, with radii that leave
// variables out for every reason it writes: its state, or nothing where the
// covariates could not be ticked.
std::optional<Reply> fieldRanForEveryReason(const std::string& tool, const std::string& stem) {
  offPathGridOnMap(OffPathGrid{.columns = 20, .rows = 14, .flat = 2, .samples = 30, .response = ""}, stem);
  toStep(send({{"op", "tool"}, {"tool", tool}}), 0);
  setParam("samples", stem + "_samples_points");
  setParam("grid", stem + "_grid_points");
  if (!tickCovariates({"s1", "s2", "k01", "k02"})) return std::nullopt;
  if (tool == "sda") setParam("quantiles", "0, 0.5, 1");
  return ranOK(setParam("buffers", tool == "sda" ? "0.005, 0.1, 0.2" : "5, 100, 200"));
}

// A reason the catalogue gives in words no field step of this version writes
// (a later version's, or a cell edited by hand) leaves its variable out, as
// the catalogue says, and is counted apart under those words by the form, by
// both later steps and by the report alike, never as another reason.
TEST(KestrowToolsetsHostTest, AReasonInOtherWordsIsCountedApartAlikeByTheFormTheLaterStepsAndTheReport) {
  std::optional<Reply> field = fieldRanForEveryReason("sdo", "unnamed");
  ASSERT_TRUE(field.has_value());
  Reply s = *field;
  // 8 left out for an empty radius, 7 zero, 3 constant over the grid and 6
  // kept, as the case of each reason above: the 9 not left out for the first
  // two get words of another version, so that every one is left out.
  const fs::path catalogue = fieldCatalogue("sdo");
  std::map<std::string, std::string> reasons;
  const auto rows = csvRows(catalogue);
  ASSERT_FALSE(rows.empty());
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const auto at = [&](const std::string& column) {
      return rows[r].at(static_cast<std::size_t>(std::find(rows[0].begin(), rows[0].end(), column) - rows[0].begin()));
    };
    if (at("category") == "X") continue;
    if (at("left_out") != "empty radius" && at("left_out") != "zero at every sample")
      reasons[at("feature")] = "too few cells in the circle";
  }
  ASSERT_EQ(reasons.size(), 9u);
  catalogueReasonsRewritten(catalogue, reasons);
  const std::string en =
      "24 of 24 SDO variables were left out, as the first step named them: 8 for the samples it named without a grid "
      "cell with a value within their radius, 7 zero at every sample and 9 for a reason this version does not know.";
  const std::string zh =
      "\u5171 24 \u4e2a SDO \u53d8\u91cf\u4e2d\uff0c\u6709 24 \u4e2a\u672a\u4f7f\u7528\uff0c\u7b2c 1 \u6b65"
      "\u5df2\u5217\u51fa\u8fd9\u4e9b\u53d8\u91cf\uff1a8 \u4e2a\u56e0\u5176\u5217\u51fa\u7684\u6837\u672c\u5728"
      "\u534a\u5f84\u5185\u6ca1\u6709\u6709\u503c\u683c\u5143\uff0c7 \u4e2a\u5728\u6240\u6709\u6837\u672c\u4e0a"
      "\u90fd\u4e3a 0\uff0c9 \u4e2a\u7684\u539f\u56e0\u672c\u7248\u672c\u65e0\u6cd5\u8bc6\u522b\u3002";
  s = selectionFilled(s, "200");
  const Reply* line = withText(nodes(s), "label", "From step 1 (0 variables; 24 more left out)");
  ASSERT_NE(line, nullptr) << nodes(s).dump().substr(0, 3000);
  EXPECT_EQ(line->value("tip", ""), en);
  const auto saidOnce = [&](const Reply& state) {
    const std::vector<std::string> told = toldOf(state);
    EXPECT_EQ(std::count(told.begin(), told.end(), en), 1) << ::testing::PrintToString(told);
    const std::vector<std::string> zhTold = shownInChinese().told;
    EXPECT_EQ(std::count(zhTold.begin(), zhTold.end(), zh), 1) << ::testing::PrintToString(zhTold);
  };
  saidOnce(s);
  s = ranOK(s);
  saidOnce(s);
  // The worker's own count, in the selection's log, is the form's.
  const fs::path select = lastRun("sdo.select");
  EXPECT_NE(readText(select / readJSON(select / "run.json")["log"].get<std::string>()).find(en), std::string::npos);
  toStep(s, 2);
  s = ranOK(predictionSettings());
  saidOnce(s);
  const ReportRead report = readReport(s, "Kestrow-report-SDO.docx", testFolder("reports") / "unnamed.docx");
  std::string text;
  for (const std::string& p : report.paragraphs) text += p + "\n";
  EXPECT_NE(text.find("No SDO variable was selected: the first step left out all 24 SDO variables (8 for samples "
                      "without a grid cell with a value within their radius, 7 zero at every sample and 9 for a "
                      "reason this version does not know), so the selection was made among the raw covariates alone"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("No variable was selected"), std::string::npos) << text;
}

// A reason the catalogue gives as the words NA in quotes (a cell edited by
// hand, or written by a tool that quotes every text) is words of a reason,
// as the worker reads the cell, not the missing cell a kept variable has:
// its variable is left out by the form, by both later steps and by the
// report's count of the selection's candidates alike.
TEST(KestrowToolsetsHostTest, AReasonOfTheWordsNAInQuotesLeavesItsVariableOutOfTheReportsCandidatesToo) {
  std::optional<Reply> field = fieldRanForEveryReason("sdo", "quotedna");
  ASSERT_TRUE(field.has_value());
  Reply s = *field;
  // 18 of the 24 left out, as the cases above: one of the 6 kept gets the
  // quoted words.
  const fs::path catalogue = fieldCatalogue("sdo");
  const auto rows = csvRows(catalogue);
  ASSERT_FALSE(rows.empty());
  const auto column = [&](const std::string& name) {
    return static_cast<std::size_t>(std::find(rows[0].begin(), rows[0].end(), name) - rows[0].begin());
  };
  std::string quoted;
  std::size_t kept = 0;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const std::string was = rows[r].at(column("left_out"));
    if (rows[r].at(column("category")) == "X" || !(was.empty() || was == "NA")) continue;
    ++kept;
    if (quoted.empty()) quoted = rows[r].at(column("feature"));
  }
  ASSERT_EQ(kept, 6u);
  catalogueReasonsRewritten(catalogue, {{quoted, "\"NA\""}});
  const std::string en =
      "19 of 24 SDO variables were left out, as the first step named them: 8 for the samples it named without a grid "
      "cell with a value within their radius, 7 zero at every sample, 3 constant over the grid cells while they vary "
      "at the samples and 1 for a reason this version does not know.";
  s = selectionFilled(s, "200");
  const Reply* line = withText(nodes(s), "label", "From step 1 (5 variables; 19 more left out)");
  ASSERT_NE(line, nullptr) << nodes(s).dump().substr(0, 3000);
  EXPECT_EQ(line->value("tip", ""), en);
  s = ranOK(s);
  const fs::path select = lastRun("sdo.select");
  EXPECT_NE(readText(select / readJSON(select / "run.json")["log"].get<std::string>()).find(en), std::string::npos);
  toStep(s, 2);
  s = ranOK(predictionSettings());
  const std::vector<std::string> told = toldOf(s);
  EXPECT_EQ(std::count(told.begin(), told.end(), en), 1) << ::testing::PrintToString(told);
  const ReportRead report = readReport(s, "Kestrow-report-SDO.docx", testFolder("reports") / "quotedna.docx");
  std::string text;
  for (const std::string& p : report.paragraphs) text += p + "\n";
  EXPECT_EQ(reportedCandidates(text), std::optional<std::size_t>(5)) << text;
}

// The trial's step 1 said "The covariate c00N was left out: …" ten times over,
// in its log and in the report, for ten covariates of one value on the grid:
// one sentence names them all with their count, in both languages, once in
// the panel, the log and the report.
TEST(KestrowToolsetsHostTest, CovariatesOfOneValueOnTheGridAreNamedInOneSentence) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .constant = 10, .samples = 30, .response = ""};
  const OffPathFiles files = offPathGridOnMap(grid, "onevalue");
  std::vector<std::string> ticked{"s1", "s2"};
  std::string names, namesZh;
  for (int f = 1; f <= 10; ++f) {
    const std::string c = std::string("c") + (f < 10 ? "0" : "") + std::to_string(f);
    ticked.push_back(c);
    names += (names.empty() ? "" : ", ") + c;
    namesZh += (namesZh.empty() ? "" : "\u3001") + c;
  }
  const std::string cells = std::to_string(files.valuedCells);
  const std::string en = "10 of 12 covariates were left out (" + names + "): each has the same value at all " + cells +
                         " grid cells that have one, and a covariate needs two different values to say anything. The "
                         "later steps go without them.";
  const std::string zh = "\u5171 12 \u4e2a\u534f\u53d8\u91cf\u4e2d\uff0c\u6709 10 \u4e2a\u5df2\u53bb\u6389\uff08" +
                         namesZh + "\uff09\uff1a\u5b83\u4eec\u5404\u81ea\u5728\u5168\u90e8 " + cells +
                         " \u4e2a\u6709\u503c\u7684\u683c\u5143\u4e0a\u53d6\u503c\u76f8\u540c\uff0c\u800c\u534f"
                         "\u53d8\u91cf\u81f3\u5c11\u8981\u6709\u4e24\u4e2a\u4e0d\u540c\u7684\u503c\u624d\u6709"
                         "\u610f\u4e49\u3002\u540e\u7eed\u6b65\u9aa4\u4e0d\u518d\u4f7f\u7528\u5b83\u4eec\u3002";
  toStep(send({{"op", "tool"}, {"tool", "sdo"}}), 0);
  setParam("samples", "onevalue_samples_points");
  setParam("grid", "onevalue_grid_points");
  ASSERT_TRUE(tickCovariates(ticked));
  Reply s = ranOK(setParam("buffers", "100, 200"));
  const auto one = [](const std::vector<std::string>& said, const std::string& line) {
    return std::count(said.begin(), said.end(), line) == 1 &&
           std::none_of(said.begin(), said.end(), [](const std::string& n) { return n.rfind("The covariate c", 0) == 0; });
  };
  EXPECT_TRUE(one(notesOf(s), en)) << ::testing::PrintToString(notesOf(s));
  EXPECT_TRUE(one(shownInChinese().notes, zh)) << ::testing::PrintToString(shownInChinese().notes);
  const std::string log = runLog(lastRun("sdo.field"));
  EXPECT_TRUE(loggedAsWarning(log, en)) << log;
  EXPECT_EQ(log.find("The covariate c0"), std::string::npos) << log;
  s = ranOK(selectionFilled(s, "200"));
  toStep(s, 2);
  s = ranOK(predictionSettings());
  const ReportRead report = readReport(s, "Kestrow-report-SDO.docx", testFolder("reports") / "onevalue.docx");
  std::string text;
  for (const std::string& p : report.paragraphs) text += p + "\n";
  std::size_t said = 0;
  for (std::size_t at = text.find(en); at != std::string::npos; at = text.find(en, at + 1)) ++said;
  EXPECT_EQ(said, 1u) << text;
  EXPECT_EQ(text.find("The covariate c0"), std::string::npos) << text;
}

// The trial's sdo: the left-out sentence was a plain line in the selection's
// log and a warning in the last step's. One fact, one level in every step;
// the form's warnings tell the sentence once, as the log does (the form's
// line explains its count with it too), and the
// report counts the candidates the form's line counts.
TEST(KestrowToolsetsHostTest, TheLeftOutSentenceIsOneWarningInEveryStepAndThePanelTellsItOnce) {
  std::optional<Reply> field = fieldRanForEveryReason("sdo", "onelevel");
  ASSERT_TRUE(field.has_value());
  Reply s = selectionFilled(*field, "200");
  const Reply* line = withText(nodes(s), "label", "From step 1 (6 variables; 18 more left out)");
  ASSERT_NE(line, nullptr) << nodes(s).dump().substr(0, 3000);
  const std::string sentence = line->value("tip", "");
  ASSERT_FALSE(sentence.empty());
  s = ranOK(s);
  const std::string selectLog = runLog(lastRun("sdo.select"));
  EXPECT_TRUE(loggedAsWarning(selectLog, sentence)) << selectLog;
  const std::vector<std::string> told = notesOf(s);
  EXPECT_EQ(std::count(told.begin(), told.end(), sentence), 1) << ::testing::PrintToString(told);
  toStep(s, 2);
  s = ranOK(predictionSettings());
  const std::string cvLog = runLog(lastRun("sdo.cv"));
  EXPECT_TRUE(loggedAsWarning(cvLog, sentence)) << cvLog;
  const ReportRead report = readReport(s, "Kestrow-report-SDO.docx", testFolder("reports") / "onelevel.docx");
  std::string text;
  for (const std::string& p : report.paragraphs) text += p + "\n";
  EXPECT_EQ(reportedCandidates(text), std::optional<std::size_t>(6)) << text;
}

// The field step's catalogue given any mix of reasons, those it writes and
// words it does not (each variable it left out stays out; any it kept may be
// left out too): the selection's form, the worker in both later steps and the
// report count the same variables left out, each reason with its own count,
// and the report's candidates are the rest.
KESTROW_PROPERTY(KestrowToolsetsHostProperty, TheFormTheWorkerAndTheReportCountOneLeftOutSet, 3, ()) {
  static int made = 0;
  const std::string tool = *rc::gen::element<std::string>("sdo", "sda");
  const std::string label = tool == "sda" ? "SDA" : "SDO", stem = "reasonmix" + std::to_string(++made);
  std::optional<Reply> field = fieldRanForEveryReason(tool, stem);
  RC_ASSERT(field.has_value());
  Reply s = *field;
  // The words the field step writes, in the order the later steps count
  // them, then words it does not.
  const std::vector<std::string> written{"empty radius", "zero at every sample", "constant at every sample",
                                         "constant over the grid"};
  // "\"NA\"": the words NA in a quoted cell, no missing cell.
  const std::vector<std::string> other{"too few cells", "Zero at every sample", "empty radius ", "\u7a7a", "\"NA\""};
  const fs::path catalogue = fieldCatalogue(tool);
  const auto rows = csvRows(catalogue);
  RC_ASSERT(!rows.empty());
  const auto column = [&](const std::string& name) {
    return static_cast<std::size_t>(std::find(rows[0].begin(), rows[0].end(), name) - rows[0].begin());
  };
  std::map<std::string, std::string> reasons;
  std::array<std::size_t, 5> counts{};  // by the order above, then the other words
  std::size_t generated = 0;
  const bool everyOne = *rc::gen::inRange(0, 3) == 0;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    if (rows[r].at(column("category")) == "X") continue;
    ++generated;
    const std::string was = rows[r].at(column("left_out"));
    const bool kept = was.empty() || was == "NA";
    // 0: as written; 1-4: a written reason; 5: other words.
    const int pick = *rc::gen::inRange(everyOne && kept ? 1 : 0, 6);
    std::string now = was;
    if (pick >= 1 && pick <= 4) now = written[static_cast<std::size_t>(pick - 1)];
    if (pick == 5) now = *rc::gen::elementOf(other);
    if (now != was) reasons[rows[r].at(column("feature"))] = now;
    if (now.empty() || now == "NA") continue;
    const auto at = std::find(written.begin(), written.end(), now);
    ++counts[static_cast<std::size_t>(at - written.begin())];
  }
  catalogueReasonsRewritten(catalogue, reasons);
  const std::size_t left = std::accumulate(counts.begin(), counts.end(), std::size_t{0});
  const std::size_t reasonsSaid = static_cast<std::size_t>(std::count_if(counts.begin(), counts.end(), [](std::size_t n) { return n > 0; }));
  RC_TAG(tool, left == generated, counts[4] > 0);
  // The one sentence on them, checked for its counts: of the whole, and,
  // where it gives more than one reason, of the words it does not write.
  const auto countsOf = [&](const std::string& sentence) {
    const auto whole = countsSaid({sentence}, label + " variables (?:was|were) left out, as the first step", false);
    RC_ASSERT(whole.size() == 1u);
    RC_ASSERT(static_cast<std::size_t>(whole[0].first) == left);
    RC_ASSERT(static_cast<std::size_t>(whole[0].second) == generated);
    RC_ASSERT((sentence.find("for a reason this version does not know") != std::string::npos) == (counts[4] > 0));
    if (reasonsSaid > 1 && counts[4] > 0)
      RC_ASSERT(sentence.find(" " + std::to_string(counts[4]) + " for a reason this version does not know") !=
                std::string::npos);
  };
  s = selectionFilled(s, tool == "sda" ? "0.2" : "200");
  const std::string form = wording(left == 0 ? "morvex.toolpanel.from_step_variables.220601"
                                             : "morvex.toolpanel.from_step_variables_left_out.7c4e21",
                                   {{"at", "1"}, {"n", std::to_string(generated - left)}, {"left", std::to_string(left)}});
  const Reply* line = withText(nodes(s), "label", form);
  RC_ASSERT(line != nullptr);
  if (left == 0) return;
  const std::string sentence = line->value("tip", "");
  countsOf(sentence);
  s = ranOK(s);
  // The worker's own sentence, in the selection's log, is the form's.
  const fs::path select = lastRun(tool + ".select");
  const std::string logged = runLog(select);
  RC_ASSERT(logged.find(sentence) != std::string::npos);
  // At one level in every step.
  RC_ASSERT(loggedAsWarning(logged, sentence));
  const std::vector<std::string> told = toldOf(s);
  RC_ASSERT(std::count(told.begin(), told.end(), sentence) == 1);
  toStep(s, 2);
  s = ranOK(predictionSettings());
  const std::vector<std::string> last = toldOf(s);
  RC_ASSERT(std::count(last.begin(), last.end(), sentence) == 1);
  RC_ASSERT(loggedAsWarning(runLog(lastRun(tool + ".cv")), sentence));
  const ReportRead report = readReport(s, "Kestrow-report-" + label + ".docx", testFolder("reports") / (stem + ".docx"));
  std::string text;
  for (const std::string& p : report.paragraphs) text += p + "\n";
  RC_LOG() << sentence << "\n" << text << "\n";
  if (left == generated) {
    const std::string head = left == 1 ? "No " + label + " variable was selected: the first step left out the one " + label +
                                             " variable it made ("
                                       : "No " + label + " variable was selected: the first step left out all " +
                                             std::to_string(left) + " " + label + " variables (";
    const std::size_t at = text.find(head);
    RC_ASSERT(at != std::string::npos);
    const std::string said = text.substr(at, text.find(')', at) - at);
    RC_ASSERT((said.find(std::to_string(counts[4]) + " for a reason this version does not know") != std::string::npos) ==
              (counts[4] > 0));
  } else {
    // The rest were the selection's candidates, as the report counts them.
    const std::optional<std::size_t> candidates = reportedCandidates(text);
    RC_ASSERT(candidates.has_value());
    RC_ASSERT(*candidates == generated - left);
  }
}

// sdo's circles of 20 and 40 km around samples of a grid of 6 by 4 cells of
// 1 km take in every cell, as sda's do: each of its variables is the same at
// every sample, and the field step says so of each, as zero or as constant,
// in both languages, asking for the radii in the units the form reads them
// in; with a threshold of 0 none is zero.
TEST(KestrowToolsetsHostTest, SdoRadiiWiderThanTheGridAreSaidConstantAsSdasAre) {
  const OffPathGrid grid{.columns = 6, .rows = 4, .cell = 1000, .samples = 20, .response = ""};
  offPathGridOnMap(grid, "wideo");
  toStep(send({{"op", "tool"}, {"tool", "sdo"}}), 0);
  setParam("samples", "wideo_samples_points");
  setParam("grid", "wideo_grid_points");
  tick("Covariates", {"s1", "s2", "s3"});
  // With s = 0 every cell above the mean is an outlier: not zero.
  withAdvanced(send({{"op", "state"}}));
  setParam("s", "0");
  const Reply s = ranOK(setParam("buffers", "20000, 40000"));
  const std::regex said(R"(^(\d+) of 12 SDO variables (?:is|are) (zero|constant) at every sample \()");
  int named = 0;
  for (const std::string& note : notesOf(s))
    if (std::smatch m; std::regex_search(note, m, said)) named += std::stoi(m[1]);
  EXPECT_EQ(named, 12) << nlohmann::json(notesOf(s)).dump();
  for (const std::string& note : notesOf(s)) EXPECT_EQ(note.find("zero at every sample"), std::string::npos) << note;
  // The radii's unit in the words the form gives it while no layer names it.
  ASSERT_EQ(wording("tools.sdo.layers_units.dc2df9"), "in the layers’ units");
  ASSERT_EQ(wording("tools.sdo.layers_units.dc2df9", {}, "zh"), "单位同图层");
  for (const std::string& note : notesOf(s)) {
    if (!std::regex_search(note, said)) continue;
    EXPECT_TRUE(note.ends_with(". Check that the buffer radii are in the layers’ units and smaller than the grid; "
                               "otherwise the circles take in the same cells around every sample."))
        << note;
  }
  const std::regex saidZh(R"(^共 12 个 SDO 变量中(?:,|，)有 (\d+) 个在所有样本上都(?:为 0|相同)(?:\(|（))");
  int namedZh = 0;
  for (const std::string& note : shownInChinese().notes)
    if (std::smatch m; std::regex_search(note, m, saidZh)) {
      namedZh += std::stoi(m[1]);
      EXPECT_TRUE(note.ends_with("。请检查缓冲半径的单位是否与图层相同、半径是否小于格网范围；否则是每个样本的圆内都是相同的格元。"))
          << note;
    }
  EXPECT_EQ(namedZh, 12);
}

// Radii of 200 and 400 km, as the form asks them in kilometres, around
// samples of a grid of 6 by 4 cells of 1 km take in every cell: each
// variable has one value at every sample. The field step says so in both
// languages, and the report, read against the selection's tables, presents
// nothing as a finding.
TEST(KestrowToolsetsHostTest, RadiiWiderThanTheGridAreToldAndTheReportClaimsNoFinding) {
  const OffPathGrid grid{.columns = 6, .rows = 4, .cell = 1000, .samples = 20, .response = ""};
  offPathGridOnMap(grid, "wide");
  toStep(send({{"op", "tool"}, {"tool", "sda"}}), 0);
  setParam("samples", "wide_samples_points");
  setParam("grid", "wide_grid_points");
  tick("Covariates", {"s1", "s2", "s3"});
  setParam("quantiles", "0, 0.5, 1");
  Reply s = ranOK(setParam("buffers", "200, 400"));
  std::string en;
  for (const std::string& note : notesOf(s))
    if (note.find("constant at every sample") != std::string::npos) en = note;
  EXPECT_EQ(en.rfind("18 of 18 SDA variables are constant at every sample (", 0), 0u) << en;
  std::string zh;
  for (const std::string& note : shownInChinese().notes)
    if (note.find("在所有样本上都相同") != std::string::npos) zh = note;
  EXPECT_EQ(zh.rfind("共 18 个 SDA 变量中，有 18 个在所有样本上都相同（", 0), 0u) << zh;
  // No top count would tell constant candidates apart: the selection gives
  // no advice to lower it.
  s = ranOK(selectionFilled(s, "1.5"));
  for (const std::string& note : notesOf(s)) EXPECT_EQ(note.find("Choose a number below"), std::string::npos) << note;
  for (const std::string& note : shownInChinese().notes) EXPECT_EQ(note.find("请选择小于"), std::string::npos) << note;
  const fs::path run = lastRun("sda.select");
  const nlohmann::json record = readJSON(run / "run.json");
  const auto chosen = csvRows(run / outputsOf(record).at("selected_vars")["path"].get<std::string>());
  ASSERT_EQ(chosen.size(), 1u) << "the header alone: none selected";
  const auto considered = csvRows(run / outputsOf(record).at("selection")["path"].get<std::string>());
  const std::size_t frequency = static_cast<std::size_t>(
      std::find(considered[0].begin(), considered[0].end(), "frequency") - considered[0].begin());
  const std::size_t category = static_cast<std::size_t>(
      std::find(considered[0].begin(), considered[0].end(), "category") - considered[0].begin());
  ASSERT_LT(frequency, considered[0].size());
  // The first step left every one out: the selection ranked none.
  for (std::size_t i = 1; i < considered.size(); ++i) EXPECT_EQ(considered[i][category], "X") << considered[i][0];
  // The report reads true against those tables: the first step left every
  // candidate out, so the selection cannot tell; it does not find that there
  // is nothing to add.
  toStep(s, 2);
  s = runFrom(predictionSettings());
  const ReportRead report = readReport(s, "Kestrow-report-SDA.docx", testFolder("reports") / "wide.docx");
  std::string text;
  for (const std::string& p : report.paragraphs) text += p + "\n";
  EXPECT_NE(text.find("No SDA variable was selected: the first step left out all 18 SDA variables (18 constant at every "
                      "sample), so the selection was made among the raw covariates alone and cannot tell whether "
                      "any SDA variable would add to the model."),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("there is nothing to add to the model"), std::string::npos);
  // With nothing selected the model is the baseline: no change of R² is
  // given, in the text or in the accuracy table.
  EXPECT_EQ(text.find("R² with the selected variables"), std::string::npos) << text;
  EXPECT_EQ(text.find("Compare the change with the spread"), std::string::npos) << text;
  for (const auto& table : report.tables)
    for (const auto& row : table)
      for (const auto& cell : row) EXPECT_EQ(cell.find("0.0%"), std::string::npos) << cell;
  // The Data row counts the samples the steps' notes count: every record
  // of the samples, all of them used.
  std::string data;
  for (const auto& table : report.tables)
    for (const auto& row : table)
      if (row.size() >= 2 && row[0] == "Data") data = row[1];
  const std::regex used(R"((\d+) samples from (\d+) records)");
  int said = 0;
  std::vector<std::string> logged;
  for (const char* step : {"sda.select", "sda.cv"}) {
    const fs::path folder = lastRun(step);
    std::ifstream in(folder / readJSON(folder / "run.json")["log"].get<std::string>());
    for (std::string line; std::getline(in, line);) logged.push_back(line);
  }
  for (const std::string& note : logged)
    if (std::smatch m; std::regex_search(note, m, used)) {
      ++said;
      EXPECT_EQ(m[1].str(), m[2].str()) << note;
      EXPECT_NE(data.find("wide_samples_points (" + m[2].str() + " rows)"), std::string::npos) << data;
    }
  EXPECT_EQ(said, 2);
  EXPECT_EQ(text.find("strongest correlation"), std::string::npos);
}

// The names a note lists between its opening and its closing words, parted
// by the language's own mark.
std::vector<std::string> listedBetween(const std::string& note, const std::string& open, const std::string& close,
                                       const std::string& mark) {
  const std::size_t from = note.find(open);
  if (from == std::string::npos) return {};
  const std::size_t start = from + open.size();
  const std::size_t end = note.find(close, start);
  if (end == std::string::npos) return {};
  std::vector<std::string> names;
  for (std::size_t at = start; at <= end;) {
    const std::size_t next = std::min(note.find(mark, at), end);
    names.push_back(note.substr(at, next - at));
    at = next + mark.size();
  }
  return names;
}

// Radii that take in every cell of a small grid give sdo and sda 12 to 36
// variables constant at every sample: the field step names every one of
// them, in English and in Chinese alike, none cut off after the eighth or
// the twentieth.
TEST(KestrowToolsetsHostTest, EveryVariableConstantAtEverySampleIsNamed) {
  const OffPathGrid grid{.columns = 6, .rows = 4, .cell = 1000, .samples = 20, .response = ""};
  offPathGridOnMap(grid, "flatnames");
  struct Case {
    std::string tool, buffers, zh;
    std::size_t count;
  };
  for (const Case& c : {Case{"sdo", "20000, 40000", "共 12 个 SDO 变量中，有 12 个在所有样本上都相同（", 12},
                        Case{"sda", "200, 400", "共 18 个 SDA 变量中，有 18 个在所有样本上都相同（", 18},
                        Case{"sdo", "20000, 40000, 60000, 80000, 100000, 120000",
                             "共 36 个 SDO 变量中，有 36 个在所有样本上都相同（", 36},
                        Case{"sda", "200, 400, 600, 800", "共 36 个 SDA 变量中，有 36 个在所有样本上都相同（", 36}}) {
    SCOPED_TRACE(c.tool);
    toStep(send({{"op", "tool"}, {"tool", c.tool}}), 0);
    setParam("samples", "flatnames_samples_points");
    setParam("grid", "flatnames_grid_points");
    tick("Covariates", {"s1", "s2", "s3"});
    if (c.tool == "sdo") {
      // With s = 0 every cell above the mean is an outlier: none is zero.
      withAdvanced(send({{"op", "state"}}));
      setParam("s", "0");
    } else {
      setParam("quantiles", "0, 0.5, 1");
    }
    const Reply s = ranOK(setParam("buffers", c.buffers));
    std::string en;
    for (const std::string& note : notesOf(s))
      if (note.find("constant at every sample") != std::string::npos) en = note;
    const std::vector<std::string> named = listedBetween(en, "constant at every sample (", "), so the selection", ", ");
    EXPECT_EQ(named.size(), c.count) << en;
    EXPECT_EQ(std::set<std::string>(named.begin(), named.end()).size(), c.count) << en;
    EXPECT_EQ(en.find("…"), std::string::npos) << en;
    std::string zh;
    for (const std::string& note : shownInChinese().notes)
      if (note.rfind(c.zh, 0) == 0) zh = note;
    EXPECT_EQ(listedBetween(zh, c.zh, "）", "、"), named) << zh;
    EXPECT_EQ(zh.find("…"), std::string::npos) << zh;
  }
}

// One sample on the grid, alone or beside five off it: the step that first
// meets the samples refuses them, in both languages, counting one sample and
// one cell in the singular.
TEST(KestrowToolsetsHostTest, OneSampleOnTheGridIsRefusedInTheSingularInBothLanguages) {
  struct Case {
    std::string tool;
    int outside;
    int step;  // the step that refuses
    std::string en, zh;
    int samples = 1;
    std::vector<int> noY = {};
  };
  const std::vector<Case> cases = {
      {"sdo", 5, 0,
       "Only 1 of 6 samples lies on the grid, with a grid cell that has a value within 250 m; the other 5 have none "
       "within that reach (records 2, 3, 4, 5, 6). The selection and the prediction need at least 10 samples on the "
       "grid.",
       "6 个样本中只有 1 个位于格网上（250 m 内有有值的格元），其余 5 个在该范围内没有有值的格元（记录 2、3、4、5、"
       "6）。变量选择和预测至少需要格网上的 10 个样本。"},
      {"sda", 0, 0,
       "Only 1 sample has a location with a grid cell that has a value within 0.25 km. The selection and the "
       "prediction need at least 10 samples on the grid.",
       "只有 1 个样本有位置且在 0.25 km 内有有值的格元。变量选择和预测至少需要格网上的 10 个样本。"},
      {"gcf", 0, 1, "Fewer than 10 samples matched the grid: 1 record gave 1 sampled cell (0 unmatched).",
       "与格网匹配的样本少于 10 个：1 条记录只匹配到 1 个格元（0 条未匹配）。"},
      // A record without y is lost to the count as well, and named as such.
      {"gcf", 0, 1, "Fewer than 10 samples matched the grid: 3 records gave 2 sampled cells (0 unmatched; 1 without y: record 2).",
       "与格网匹配的样本少于 10 个：3 条记录只匹配到 2 个格元（0 条未匹配；1 条缺 y：记录 2）。", 3, {2}},
  };
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    const std::string stem = "lone" + std::to_string(++made);
    const OffPathGrid grid{.columns = 20, .rows = 14, .samples = c.samples, .outside = c.outside, .response = ""};
    if (c.noY.empty()) {
      offPathGridOnMap(grid, stem);
    } else {
      const OffPathFiles files = writeOffPathGrid(grid, testFolder("data"), stem);
      withoutY(files.samples, c.noY);
      pointsOnMap(files.grid, "EPSG:32633");
      pointsOnMap(files.samples, "EPSG:32633");
    }
    toStep(send({{"op", "tool"}, {"tool", c.tool}}), 0);
    if (c.tool != "gcf") setParam("samples", stem + "_samples_points");
    setParam("grid", stem + "_grid_points");
    tick("Covariates", {"s1", "s2", "s3"});
    if (c.tool == "sda") setParam("quantiles", "0, 0.5, 1");
    if (c.tool == "gcf") {
      setParam("buffers", "80, 200");
      setParam("fineBand", "80");
      setParam("broadBand", "200");
      setBox("Local variogram variables", false);
    } else {
      setParam("buffers", c.tool == "sda" ? "0.15, 0.25" : "150, 250");
    }
    Reply s = runFrom(send({{"op", "state"}}));
    if (c.step == 1) {
      toStep(s, 1);
      setParam("samples", stem + "_samples_points");
      s = runFrom(selectionSettings(c.noY.empty() ? "zinc" : "zinc (1 missing)", "150", "4"));
    }
    EXPECT_EQ(statusText(s).rfind(c.en, 0), 0u) << statusText(s);
    EXPECT_EQ(shownInChinese().status.rfind(c.zh, 0), 0u) << shownInChinese().status;
    EXPECT_EQ(marks(s)[static_cast<std::size_t>(c.step)], "none");
  }
}

// The first step of a toolset filled on a generated grid's samples.
Reply firstStepFilled(const std::string& tool, const std::string& stem) {
  toStep(send({{"op", "tool"}, {"tool", tool}}), 0);
  if (tool != "gcf") setParam("samples", stem + "_samples_points");
  setParam("grid", stem + "_grid_points");
  EXPECT_TRUE(tickCovariates({"s1", "s2", "s3"}));
  if (tool == "sda") setParam("quantiles", "0, 0.5, 1");
  if (tool == "gcf") {
    setParam("buffers", "80, 200");
    setParam("fineBand", "80");
    setParam("broadBand", "200");
    setBox("Local variogram variables", false);
  } else {
    setParam("buffers", tool == "sda" ? "0.15, 0.25" : "150, 250");
  }
  return send({{"op", "state"}});
}

// The first step of a toolset on a generated grid's samples, run, then its
// selection step filled (gcf's first step has no samples, so its selection
// is where they are counted first). The state after the step that first
// counts the samples, and that step's index.
std::pair<Reply, std::size_t> firstCounted(const std::string& tool, const std::string& stem,
                                           const std::string& y = "zinc") {
  Reply s = runFrom(firstStepFilled(tool, stem));
  if (tool != "gcf") return {s, 0};
  toStep(s, 1);
  setParam("samples", stem + "_samples_points");
  return {runFrom(selectionSettings(y, "150", "4")), 1};
}

// Ten samples on the grid are enough to select from, but no fold count can
// validate them (each fold trains on at least 10 and tests one): the step
// that first counts them refuses them with the cross-validation's reason,
// rather than the last step ending as done with a fold left out unsaid.
TEST(KestrowToolsetsHostTest, TenSamplesAreRefusedWhereCountedWithTheFoldsReason) {
  int made = 0;
  const std::string en =
      "With 10 samples, the cross-validation of the last step cannot run, because each fold needs at least "
      "10 training samples and a test sample: it needs at least 11 samples. Add samples.";
  const std::string zh =
      "有 10 个样本时，最后一步的交叉验证无法进行，因为每折至少需要 10 个训练样本和测试样本：至少需要 11 个样本。请增加样本。";
  for (const std::string tool : {"sdo", "sda", "gcf"}) {
    SCOPED_TRACE(tool);
    const std::string stem = "ten" + std::to_string(++made);
    const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 10, .response = ""};
    offPathGridOnMap(grid, stem);
    const auto [s, step] = firstCounted(tool, stem);
    EXPECT_EQ(statusText(s).rfind(en, 0), 0u) << statusText(s);
    EXPECT_EQ(shownInChinese().status.rfind(zh, 0), 0u) << shownInChinese().status;
    EXPECT_EQ(marks(s)[step], "none");
  }
}

// Twelve or fourteen samples can be validated by some fold counts and not
// by others: the steps before the last, which do not know its folds, accept
// them and say, in both languages, how many folds they need; the last step
// refuses fewer folds with that reason and finishes with as many.
TEST(KestrowToolsetsHostTest, SamplesSomeFoldsCannotValidateAreToldTheFoldsTheyNeed) {
  struct Case {
    int samples;
    int refused;  // folds the last step is given and refuses
    int fewest;
    int least;  // the samples `refused` folds need
  };
  int made = 0;
  for (const Case c : {Case{12, 5, 6, 13}, Case{14, 3, 4, 15}}) {
    const std::string n = std::to_string(c.samples), k = std::to_string(c.fewest);
    const std::string note = "With " + n + " samples, the cross-validation of the last step needs at least " + k +
                             " folds, because each fold needs at least 10 training samples and a test sample.";
    const std::string noteZh = "有 " + n + " 个样本时，最后一步的交叉验证至少需要 " + k +
                               " 折，因为每折至少需要 10 个训练样本和测试样本。";
    for (const std::string tool : {"sdo", "sda", "gcf"}) {
      SCOPED_TRACE(tool + " " + n);
      const std::string stem = "folds" + std::to_string(++made);
      const OffPathGrid grid{.columns = 20, .rows = 14, .samples = c.samples, .response = ""};
      offPathGridOnMap(grid, stem);
      auto [s, step] = firstCounted(tool, stem);
      ASSERT_EQ(marks(s)[step], "done") << statusText(s);
      EXPECT_TRUE(holds(notesOf(s), note)) << ::testing::PrintToString(notesOf(s));
      EXPECT_TRUE(holds(shownInChinese().notes, noteZh)) << ::testing::PrintToString(shownInChinese().notes);
      if (step == 0) {
        s = ranOK(selectionFilled(s, tool == "sda" ? "0.15" : "150"));
        EXPECT_TRUE(holds(notesOf(s), note)) << ::testing::PrintToString(notesOf(s));
        EXPECT_TRUE(holds(shownInChinese().notes, noteZh));
      }
      toStep(s, 2);
      predictionSettings();
      s = runFrom(setParam("folds", std::to_string(c.refused)));
      // The refusal states the earlier steps' note and its remedy: more folds.
      const std::string refusal = note.substr(0, note.size() - 1) + "; with " + std::to_string(c.refused) +
                                  " folds it needs at least " + std::to_string(c.least) + " samples. Use at least " +
                                  k + " folds, or add samples.";
      EXPECT_EQ(statusText(s), refusal);
      EXPECT_EQ(shownInChinese().status, noteZh.substr(0, noteZh.size() - std::string("。").size()) + "；" +
                                             std::to_string(c.refused) + " 折时至少需要 " + std::to_string(c.least) +
                                             " 个样本。请至少使用 " + k + " 折，或增加样本。");
      EXPECT_NE(marks(s)[2], "done");  // an earlier case's run of it is stale
      ranOK(setParam("folds", k));
    }
  }
}

// Samples on cells in the hole of one covariate are left out before the
// models: the last step's refusal for its folds counts the samples the
// models would use, the count the selection step said, not the samples on
// the grid before that.
TEST(KestrowToolsetsHostTest, TheFoldsRefusalCountsTheSamplesTheModelsUse) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .bandGap = true, .samples = 14, .inGap = 5, .response = ""};
  const OffPathFiles files = writeOffPathGrid(grid, testFolder("data"), "holed");
  pointsOnMap(files.grid, "EPSG:32633");
  pointsOnMap(files.samples, "EPSG:32633");
  auto [s, step] = firstCounted("gcf", "holed");
  ASSERT_EQ(marks(s)[step], "done") << statusText(s);
  EXPECT_TRUE(holds(notesOf(s), "The models use 14 sampled cells from the 19 records."))
      << ::testing::PrintToString(notesOf(s));
  toStep(s, 2);
  predictionSettings();
  s = runFrom(setParam("folds", "2"));
  EXPECT_EQ(statusText(s), "With 14 samples, the cross-validation of the last step needs at least 4 folds, because "
                           "each fold needs at least 10 training samples and a test sample; with 2 folds it needs at "
                           "least 20 samples. Use at least 4 folds, or add samples.");
  EXPECT_EQ(shownInChinese().status.rfind("有 14 个样本时，最后一步的交叉验证至少需要 4 折，因为每折至少需要 10 个训练样本和测试样本；2 折时至少需要 20 个样本。", 0), 0u)
      << shownInChinese().status;
}

// Records without a value of y are named by their records, with the records'
// count, alike in every step that reads y and in every toolset, but for
// gcf's last step, which counts them and refers to its selection's naming;
// the samples off the grid keep the total the field step gave them.
TEST(KestrowToolsetsHostTest, RecordsWithoutYAreNamedWithTheRecordsCount) {
  int made = 0;
  for (const std::string tool : {"sdo", "sda", "gcf"}) {
    SCOPED_TRACE(tool);
    const std::string stem = "noy" + std::to_string(++made);
    const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 24, .outside = 1, .response = ""};
    const OffPathFiles files = writeOffPathGrid(grid, testFolder("data"), stem);
    withoutY(files.samples, {3, 6});
    pointsOnMap(files.grid, "EPSG:32633");
    pointsOnMap(files.samples, "EPSG:32633");
    const std::string note = "2 of 25 samples have no value of zinc and were left out (records 3, 6).";
    const std::string noteZh = "共 25 个样本中，有 2 个没有 zinc 的值，已去掉（记录 3、6）。";
    auto [s, step] = firstCounted(tool, stem, "zinc (2 missing)");
    if (step == 0) s = runFrom(selectionFilled(s, tool == "sda" ? "0.15" : "150", "", "zinc (2 missing)"));
    ASSERT_EQ(marks(s)[1], "done") << statusText(s);
    const std::vector<std::string> en = notesOf(s);
    EXPECT_TRUE(holds(en, note)) << ::testing::PrintToString(en);
    EXPECT_TRUE(holds(shownInChinese().notes, noteZh)) << ::testing::PrintToString(shownInChinese().notes);
    if (tool != "gcf") {
      EXPECT_TRUE(std::any_of(en.begin(), en.end(), [](const std::string& n) { return n.rfind("1 of 25 samples has no grid cell", 0) == 0; }))
          << ::testing::PrintToString(en);
    }
    toStep(s, 2);
    s = ranOK(predictionSettings());
    // Named by the step that met them first, here the selection in every
    // toolset; the last step counts them and refers to it.
    const std::string last =
        "2 of 25 samples have no value of zinc and were left out (2 records, as the selection step named them).";
    EXPECT_TRUE(holds(notesOf(s), last)) << ::testing::PrintToString(notesOf(s));
    for (const std::string& n : notesOf(s)) EXPECT_EQ(n.find("records 3, 6"), std::string::npos) << n;
  }
}

// The first step of sda or sdo given y names the records without it: the
// selection and the last step count them and refer to that naming, so the
// list is read once, in the panel and the report.
TEST(KestrowToolsetsHostTest, RecordsWithoutYNamedByTheFieldStepAreCountedByTheLaterSteps) {
  int made = 0;
  for (const std::string tool : {"sdo", "sda"}) {
    SCOPED_TRACE(tool);
    const std::string stem = "noyfield" + std::to_string(++made);
    const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 24, .response = ""};
    const OffPathFiles files = writeOffPathGrid(grid, testFolder("data"), stem);
    withoutY(files.samples, {3, 6});
    pointsOnMap(files.grid, "EPSG:32633");
    pointsOnMap(files.samples, "EPSG:32633");
    firstStepFilled(tool, stem);
    Reply s = runFrom(setParam("y", responseItem()));
    ASSERT_EQ(marks(s)[0], "done") << statusText(s);
    const std::string note = "2 of 24 samples have no value of zinc and were left out (records 3, 6).";
    const std::string noteZh = "共 24 个样本中，有 2 个没有 zinc 的值，已去掉（记录 3、6）。";
    EXPECT_TRUE(holds(notesOf(s), note)) << ::testing::PrintToString(notesOf(s));
    EXPECT_TRUE(holds(shownInChinese().notes, noteZh)) << ::testing::PrintToString(shownInChinese().notes);
    const std::string referred = "2 of 24 samples have no value of zinc and were left out (2 records, as the first step "
                                 "named them).";
    const std::string referredZh = "共 24 个样本中，有 2 个没有 zinc 的值，已去掉（2 条记录，第 1 步已列出这些样本）。";
    s = runFrom(selectionFilled(s, tool == "sda" ? "0.15" : "150", "", "zinc (2 missing)"));
    for (int at = 1; at <= 2; ++at) {
      SCOPED_TRACE(at);
      ASSERT_EQ(marks(s)[static_cast<std::size_t>(at)], "done") << statusText(s);
      EXPECT_TRUE(holds(notesOf(s), referred)) << ::testing::PrintToString(notesOf(s));
      EXPECT_TRUE(holds(shownInChinese().notes, referredZh)) << ::testing::PrintToString(shownInChinese().notes);
      for (const std::string& n : notesOf(s)) EXPECT_EQ(n.find("records 3, 6"), std::string::npos) << n;
      if (at == 1) {
        toStep(s, 2);
        s = ranOK(predictionSettings());
      }
    }
    const std::string upper = tool == "sda" ? "SDA" : "SDO";
    const ReportRead report = readReport(s, "Kestrow-report-" + upper + ".docx", testFolder("reports") / (stem + ".docx"));
    int reported = 0;
    for (const std::string& p : report.paragraphs) {
      reported += p.find(note) != std::string::npos ? 1 : 0;
      EXPECT_EQ(p.find(referred), std::string::npos) << p;
    }
    EXPECT_EQ(reported, 1);
  }
}

// Ten covariates with one value where every sample lies vary on the grid:
// the last step of sda, sdo and gcf says them in one sentence with their
// count, every name written and joined as the language joins a list, in the
// panel and the report, never one warning apiece.
TEST(KestrowToolsetsHostTest, TenCovariatesConstantAtTheSamplesAreToldInOneSentence) {
  int made = 0;
  std::vector<std::string> flat;
  for (int f = 1; f <= 10; ++f) flat.push_back(std::string("k") + (f < 10 ? "0" : "") + std::to_string(f));
  std::string names, namesZh;
  for (const std::string& f : flat) {
    names += (names.empty() ? "" : ", ") + f;
    namesZh += (namesZh.empty() ? "" : "、") + f;
  }
  const std::string en = "10 of 13 covariates are constant at the samples but vary on the grid (" + names +
                         "): the model cannot learn from them what the grid’s values of them mean.";
  const std::string zh = "共 13 个协变量中，有 10 个在样本上为常数，但在格网上有变化（" + namesZh +
                         "）：模型无法从样本中学到它们在格网上的取值意味着什么。";
  for (const std::string tool : {"sdo", "sda", "gcf"}) {
    SCOPED_TRACE(tool);
    const std::string stem = "flat" + std::to_string(++made);
    const OffPathGrid grid{.columns = 20, .rows = 14, .flat = 10, .samples = 40, .response = ""};
    offPathGridOnMap(grid, stem);
    firstStepFilled(tool, stem);
    ASSERT_TRUE(tickCovariates(flat));
    Reply s = runFrom(send({{"op", "state"}}));
    ASSERT_EQ(marks(s)[0], "done") << statusText(s);
    s = runFrom(selectionFilled(s, tool == "sda" ? "0.15" : "150", tool == "gcf" ? stem + "_samples_points" : ""));
    ASSERT_EQ(marks(s)[1], "done") << statusText(s);
    toStep(s, 2);
    s = ranOK(predictionSettings());
    const auto told = [](const std::vector<std::string>& notes, const std::string& part) {
      std::vector<std::string> out;
      for (const std::string& n : notes)
        if (n.find(part) != std::string::npos) out.push_back(n);
      return out;
    };
    EXPECT_EQ(told(notesOf(s), "constant at the samples but var"), std::vector<std::string>{en});
    EXPECT_EQ(told(shownInChinese().notes, "在样本上为常数，但在格网上有变化"), std::vector<std::string>{zh});
    std::string upper = tool;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const ReportRead report = readReport(s, "Kestrow-report-" + upper + ".docx", testFolder("reports") / (stem + ".docx"));
    EXPECT_EQ(told(report.paragraphs, "constant at the samples but var"), std::vector<std::string>{en});
  }
}

// Two covariates with one value where every sample lies give sda's first
// step variables constant at every sample: like the variables sdo finds zero
// at every sample, they are no candidates the selection's form offers, and
// the selection and the prediction each count them once, with the first
// step's count, and name none of them again, in either language.
TEST(KestrowToolsetsHostTest, TheLaterStepsCountTheVariablesTheFirstStepNamedConstantAtEverySample) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .flat = 2, .samples = 40, .response = ""};
  offPathGridOnMap(grid, "flatlater");
  firstStepFilled("sda", "flatlater");
  ASSERT_TRUE(tickCovariates({"k01", "k02"}));
  Reply s = runFrom(send({{"op", "state"}}));
  ASSERT_EQ(marks(s)[0], "done") << statusText(s);
  std::string first;
  for (const std::string& note : notesOf(s))
    if (note.find("SDA variables are constant at every sample (") != std::string::npos) first = note;
  const std::vector<std::string> named = listedBetween(first, "constant at every sample (", "), so the selection", ", ");
  ASSERT_FALSE(named.empty()) << first;
  const std::string total = first.substr(first.find(" of ") + 4, first.find(" SDA") - first.find(" of ") - 4);
  const std::string k = std::to_string(named.size());
  const std::string en = k + " of " + total + " SDA variables were left out, as the first step found them constant " +
                         "at every sample.";
  const std::string zh = "共 " + total + " 个 SDA 变量中，有 " + k + " 个未使用，第 1 步已发现它们在所有样本上都相同。";
  const auto times = [&](const std::vector<std::string>& notes, const std::string& note) {
    for (const std::string& n : notes)
      for (const std::string& v : named) EXPECT_EQ(n.find(v + ","), std::string::npos) << v << " named again: " << n;
    return std::count(notes.begin(), notes.end(), note);
  };
  s = selectionFilled(s, "0.15");
  const std::string offered = wording(
      "morvex.toolpanel.from_step_variables_left_out.7c4e21",
      {{"at", "1"}, {"n", std::to_string(std::stoi(total) - static_cast<int>(named.size()))}, {"left", k}});
  EXPECT_NE(withText(nodes(s), "label", offered), nullptr) << nodes(s).dump().substr(0, 4000);
  s = ranOK(s);
  EXPECT_EQ(times(toldOf(s), en), 1) << first << "\n" << ::testing::PrintToString(toldOf(s));
  EXPECT_EQ(times(shownInChinese().told, zh), 1) << ::testing::PrintToString(shownInChinese().told);
  const fs::path run = lastRun("sda.select");
  const auto chosen = csvRows(run / outputsOf(readJSON(run / "run.json")).at("selected_vars")["path"].get<std::string>());
  for (std::size_t i = 1; i < chosen.size(); ++i)
    EXPECT_EQ(std::find(named.begin(), named.end(), chosen[i][0]), named.end()) << chosen[i][0];
  toStep(s, 2);
  s = ranOK(predictionSettings());
  EXPECT_EQ(times(toldOf(s), en), 1) << ::testing::PrintToString(toldOf(s));
  EXPECT_EQ(times(shownInChinese().told, zh), 1);
}

// Radii of hundreds of kilometres around samples of a grid a few wide take
// in every cell: each SDA variable has one value at every sample, which the
// first step says the selection cannot learn from. It leaves them all out,
// so the selection's form offers none and counts them all, the selection is
// made among the raw covariates, the selection and the prediction count them
// once with that reason, and the report says why nothing was selected, in
// either language.
TEST(KestrowToolsetsHostTest, SdaVariablesAllConstantAtEverySampleAreLeftOutAndCounted) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 40, .response = ""};
  offPathGridOnMap(grid, "allflat");
  firstStepFilled("sda", "allflat");
  Reply s = runFrom(setParam("buffers", "100, 400, 800"));
  ASSERT_EQ(marks(s)[0], "done") << statusText(s);
  const auto times = [](const std::vector<std::string>& notes, const std::string& note) {
    return std::count(notes.begin(), notes.end(), note);
  };
  const auto opens = [](const std::vector<std::string>& notes, const std::string& head) {
    return std::any_of(notes.begin(), notes.end(), [&](const std::string& n) { return n.rfind(head, 0) == 0; });
  };
  ASSERT_TRUE(opens(notesOf(s), "27 of 27 SDA variables are constant at every sample ("))
      << ::testing::PrintToString(toldOf(s));
  s = selectionFilled(s, "0.15");
  const auto labels = [](const Reply& state) {
    std::vector<std::string> out;
    find(nodes(state), [&](const Reply& n) {
      if (n.value("k", "") == "label") out.push_back(n.value("text", ""));
      return false;
    });
    return out;
  };
  // The form says the count once, on the catalogue's line, whose tip gives
  // the reasons in the very sentence the selection's run says.
  const auto tipOf = [](const Reply& state, const std::string& text) {
    const Reply* label = withText(nodes(state), "label", text);
    return label ? label->value("tip", "") : std::string("(no such label)");
  };
  const std::string en = "27 of 27 SDA variables were left out, as the first step found them constant at every sample.";
  const std::string zh = "共 27 个 SDA 变量中，有 27 个未使用，第 1 步已发现它们在所有样本上都相同。";
  const std::vector<std::string> form = labels(s);
  EXPECT_EQ(times(form, "From step 1 (0 variables; 27 more left out)"), 1) << ::testing::PrintToString(form);
  EXPECT_EQ(tipOf(s, "From step 1 (0 variables; 27 more left out)"), en);
  EXPECT_EQ(times(form, "Generated variables: none to offer, as step 1 left out every one made of these covariates, "
                        "so the selection is made among the original covariates"),
            1)
      << ::testing::PrintToString(form);
  for (const std::string& line : form) {
    if (line.rfind("From step 1 (", 0) != 0) {
      EXPECT_EQ(line.find("27"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(send({{"op", "set_language"}, {"lang", "zh-Hans"}})["lang"], "zh-Hans");
  const Reply inChinese = send({{"op", "state"}});
  send({{"op", "set_language"}, {"lang", "en"}});
  const std::vector<std::string> formZh = labels(inChinese);
  EXPECT_EQ(times(formZh, "来自第 1 步（0 个变量；另有 27 个已去掉）"), 1) << ::testing::PrintToString(formZh);
  EXPECT_EQ(tipOf(inChinese, "来自第 1 步（0 个变量；另有 27 个已去掉）"), zh);
  EXPECT_EQ(times(formZh, "生成变量：没有可选的变量，因为第 1 步已去掉由这些协变量生成的全部变量，因此只在原始协变量中选择"), 1)
      << ::testing::PrintToString(formZh);
  s = ranOK(s);
  // Once run, the selection's warnings say the sentence once, as its log
  // does, and the form's line no longer says it again as its tip.
  EXPECT_EQ(times(notesOf(s), en), 1) << ::testing::PrintToString(notesOf(s));
  EXPECT_EQ(times(shownInChinese().notes, zh), 1) << ::testing::PrintToString(shownInChinese().notes);
  EXPECT_EQ(tipOf(s, "From step 1 (0 variables; 27 more left out)"), "");
  EXPECT_EQ(times(toldOf(s), en), 1) << ::testing::PrintToString(toldOf(s));
  EXPECT_EQ(times(shownInChinese().told, zh), 1);
  const fs::path run = lastRun("sda.select");
  std::vector<std::string> logged;
  {
    std::ifstream in(run / readJSON(run / "run.json")["log"].get<std::string>());
    for (std::string line; std::getline(in, line);) logged.push_back(line);
  }
  EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const std::string& line) {
    return line.find("Selected 3 variables (3 raw + 0 SDA) using ") != std::string::npos &&
           line.find("using 0 spatial blocks") == std::string::npos;
  })) << ::testing::PrintToString(logged);
  const auto chosen = csvRows(run / outputsOf(readJSON(run / "run.json")).at("selected_vars")["path"].get<std::string>());
  EXPECT_EQ(chosen.size(), 1u) << "the header alone: no SDA variable selected";
  toStep(s, 2);
  s = ranOK(predictionSettings());
  EXPECT_EQ(times(toldOf(s), en), 1) << ::testing::PrintToString(toldOf(s));
  EXPECT_EQ(times(shownInChinese().told, zh), 1);
  // The report says why none was selected, with the count and the reason,
  // and claims nothing the selection could not find.
  const ReportRead report = readReport(s, "Kestrow-report-SDA.docx", testFolder("reports") / "allflat.docx");
  std::string text;
  for (const std::string& p : report.paragraphs) text += p + "\n";
  EXPECT_NE(text.find("No SDA variable was selected: the first step left out all 27 SDA variables (27 constant at every "
                      "sample), so the selection was made among the raw covariates alone and cannot tell whether "
                      "any SDA variable would add to the model."),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("there is nothing to add to the model"), std::string::npos) << text;
  EXPECT_EQ(text.find("none of them ranked"), std::string::npos) << text;
}

// The field step ran on two covariates, left out every variable of the
// first (constant at every sample) and kept some of the second's. With the
// second and its variables unticked in the selection, no candidate is left:
// the form asks for no tick it cannot offer, the selection is made among the
// raw covariates, and the sample the first step named off the grid is off it
// here too, in both languages; ticked again, the kept variables are asked for.
TEST(KestrowToolsetsHostTest, TheCovariateWithKeptVariablesUntickedLeavesTheSelectionNoCandidate) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .flat = 1, .samples = 40, .outside = 1, .response = ""};
  offPathGridOnMap(grid, "untick");
  firstStepFilled("sda", "untick");
  ASSERT_TRUE(tickCovariates({"s2", "s3"}, false));
  ASSERT_TRUE(tickCovariates({"k01"}));
  // k01 is 0 but in the eastern column, which fills less than half of any
  // circle: its least and middle values are 0 at every sample.
  setParam("quantiles", "0, 0.5");
  Reply s = runFrom(send({{"op", "state"}}));
  ASSERT_EQ(marks(s)[0], "done") << statusText(s);
  const std::vector<std::string> first = notesOf(s);
  ASSERT_TRUE(std::any_of(first.begin(), first.end(), [](const std::string& n) {
    return n.rfind("4 of 8 SDA variables are constant at every sample (k01_", 0) == 0;
  })) << ::testing::PrintToString(first);
  ASSERT_TRUE(std::any_of(first.begin(), first.end(), [](const std::string& n) {
    return n.rfind("1 of 41 samples has no grid cell with a value within", 0) == 0;
  })) << ::testing::PrintToString(first);
  s = selectionFilled(s, "0.15");
  // s1 unticked with every variable made of it: no candidate is left.
  ASSERT_TRUE(tickCovariates({"s1"}, false, "Variables"));
  s = send({{"op", "state"}});
  const Reply* list = field(nodes(s), "Variables");
  ASSERT_NE(list, nullptr);
  const Reply* none = find(*list, [](const Reply& n) { return n.value("k", "") == "button" && n.value("text", "") == "None"; });
  ASSERT_NE(none, nullptr) << list->dump();
  act(action(none));
  s = send({{"op", "state"}});
  const std::string asked = "Variables: tick at least one in Generated variables";
  EXPECT_EQ(s.dump().find(asked), std::string::npos) << statusText(s);
  s = ranOK(s);
  const auto named = [](const std::vector<std::string>& notes, const std::string& head, const std::string& tail) {
    return std::any_of(notes.begin(), notes.end(), [&](const std::string& n) {
      return n.rfind(head, 0) == 0 && n.find(tail) != std::string::npos;
    });
  };
  EXPECT_TRUE(named(notesOf(s), "1 of 41 samples has no grid cell with a value within", ", as the first step named it"))
      << ::testing::PrintToString(notesOf(s));
  EXPECT_TRUE(named(shownInChinese().notes, "41 个样本中有 1 个", "，第 1 步已列出该样本"))
      << ::testing::PrintToString(shownInChinese().notes);
  const fs::path run = lastRun("sda.select");
  const auto chosen = csvRows(run / outputsOf(readJSON(run / "run.json")).at("selected_vars")["path"].get<std::string>());
  EXPECT_EQ(chosen.size(), 1u) << "the header alone: no SDA variable selected";
  // The covariate ticked again brings its kept variables back as candidates:
  // none ticked is asked for again.
  ASSERT_TRUE(tickCovariates({"s1"}, true, "Variables"));
  s = send({{"op", "state"}});
  const Reply pressed = act(action(withID(nodes(s), "run")));
  EXPECT_FALSE(pressed.value("run", false));
  EXPECT_NE(pressed.dump().find(asked), std::string::npos) << statusText(pressed);
}

// The field step on two covariates whose variables it keeps all, some or
// none of (radii on both sides of the lattice's spacing and one wider than
// the grid; k01 one-valued where the samples lie), a sample off the grid or
// not; the selection given either covariate or both, with every generated
// variable ticked or none, each in turn. The form asks for a generated
// variable exactly where the catalogue keeps one of the ticked covariates'
// and none is ticked, and whatever it lets through the worker runs: with
// every variable of the ticked covariates left out, among the raw
// covariates, the sample off the grid named as the first step named it.
KESTROW_PROPERTY(KestrowToolsetsHostProperty, TheFormAsksForACandidateExactlyWhereTheRunNeedsOne, 3, ()) {
  static int made = 0;
  // Weighted towards sda's least and middle values within a lattice's
  // radii, where k01 has every variable left out and s1 keeps some.
  const std::string tool = *rc::gen::weightedElement<std::string>({{2, "sda"}, {1, "sdo"}});
  const std::vector<std::string> radii = tool == "sda" ? std::vector<std::string>{"0.03", "0.15", "0.25", "100"}
                                                       : std::vector<std::string>{"40", "150", "250", "100000"};
  const int first = *rc::gen::inRange(0, 2);
  const bool wide = *rc::gen::weightedElement<bool>({{1, true}, {3, false}});
  const int second = wide ? 3 : *rc::gen::inRange(first + 1, 3);
  const bool withMax = *rc::gen::weightedElement<bool>({{1, true}, {3, false}});
  const int outside = *rc::gen::inRange(0, 2);
  // Which covariates the selection is given: k01, s1 or both.
  const int given = *rc::gen::inRange(0, 3);
  const bool noneTicked = *rc::gen::arbitrary<bool>();
  const std::string stem = "askprop" + std::to_string(++made);
  const OffPathGrid grid{.columns = 20, .rows = 14, .flat = 1, .samples = 30, .outside = outside, .response = ""};
  offPathGridOnMap(grid, stem);
  firstStepFilled(tool, stem);
  RC_ASSERT(tickCovariates({"s2", "s3"}, false));
  RC_ASSERT(tickCovariates({"k01"}));
  if (tool == "sda") setParam("quantiles", withMax ? "0, 0.5, 1" : "0, 0.5");
  setParam("buffers", radii[first] + ", " + radii[second]);
  Reply s = runFrom(send({{"op", "state"}}));
  const Reply* status = withID(nodes(s), "status");
  RC_ASSERT(status != nullptr);
  if (status->value("style", "") != "note") return;  // refused, with its reason
  const std::vector<std::string> firstNotes = notesOf(s);
  const fs::path fieldRun = lastRun(tool + ".field");
  const auto catalogue =
      csvRows(fieldRun / outputsOf(readJSON(fieldRun / "run.json")).at("catalog")["path"].get<std::string>());
  RC_ASSERT(!catalogue.empty());
  const auto at = [&](const std::string& name) {
    return static_cast<std::size_t>(std::find(catalogue[0].begin(), catalogue[0].end(), name) - catalogue[0].begin());
  };
  const std::size_t group = at("group"), category = at("category"), leftOut = at("left_out");
  RC_ASSERT(leftOut < catalogue[0].size());
  s = selectionFilled(s, tool == "sda" ? "0.15" : "150");
  const std::string variables = wording("toolkitcore.fieldlist.variables.4174b7");
  const std::string asked = "Variables: tick at least one in Generated variables";
  const auto press = [&](const std::string& text) {
    const Reply now = send({{"op", "state"}});
    const Reply* list = field(nodes(now), variables);
    RC_ASSERT(list != nullptr);
    const Reply* button =
        find(*list, [&](const Reply& n) { return n.value("k", "") == "button" && n.value("text", "") == text; });
    if (button) act(action(button));
  };
  struct Form {
    std::vector<std::string> covariates;
    bool everyLeftOut = false;
    std::size_t candidates = 0;
    Reply pressed, ran;
  };
  // The selection's form with those covariates given (0: k01, 1: s1, 2:
  // both) and the generated variables all ticked or none, Run pressed.
  const auto formWith = [&](int covariatesGiven, bool none) {
    Form f;
    if (covariatesGiven != 1) f.covariates.push_back("k01");
    if (covariatesGiven != 0) f.covariates.push_back("s1");
    RC_ASSERT(tickCovariates({"k01", "s1"}, true, variables));
    press(wording("morvex.toolpanel.all.bec895"));
    for (const std::string name : {"k01", "s1"})
      if (std::find(f.covariates.begin(), f.covariates.end(), name) == f.covariates.end())
        RC_ASSERT(tickCovariates({name}, false, variables));
    if (none) press(wording("morvex.toolpanel.none.ef12b4"));
    // What the catalogue says of the covariates given.
    std::size_t generated = 0, kept = 0;
    for (std::size_t r = 1; r < catalogue.size(); ++r) {
      if (catalogue[r][category] == "X") continue;
      if (std::find(f.covariates.begin(), f.covariates.end(), catalogue[r][group]) == f.covariates.end()) continue;
      ++generated;
      if (catalogue[r][leftOut].empty() || catalogue[r][leftOut] == "NA") ++kept;
    }
    f.everyLeftOut = generated > 0 && kept == 0;
    const Reply now = send({{"op", "state"}});
    const std::vector<std::string> ticked = tickedInList(listOpened(now));
    // A box's text carries its count of missing values ("s1_q0_b0.15 (1 missing)").
    for (std::size_t r = 1; r < catalogue.size(); ++r)
      if (catalogue[r][category] != "X" && std::any_of(ticked.begin(), ticked.end(), [&](const std::string& text) {
            const std::string& name = catalogue[r][at("feature")];
            return text == name || text.rfind(name + " (", 0) == 0;
          }))
        ++f.candidates;
    f.pressed = act(action(withID(nodes(send({{"op", "state"}})), "run")));
    // A top count not below the candidates is said first; Run again runs.
    if (!f.pressed.value("run", false) && f.pressed.dump().find(asked) == std::string::npos)
      f.pressed = act(action(withID(nodes(f.pressed), "run")));
    const bool lets = f.pressed.value("run", false);
    RC_LOG() << "covariates " << ::testing::PrintToString(f.covariates) << ", " << generated << " generated, " << kept
             << " kept, " << f.candidates << " ticked; let through: " << lets << "\n";
    RC_ASSERT(lets == (f.candidates > 0 || f.everyLeftOut));
    if (!lets) {
      RC_ASSERT(f.pressed.dump().find(asked) != std::string::npos);
      return f;
    }
    // Whatever the form lets through the worker runs.
    f.ran = send({{"op", "panel_run"}});
    const Reply* ranStatus = withID(nodes(f.ran), "status");
    RC_ASSERT(ranStatus != nullptr);
    RC_LOG() << "selection: " << statusText(f.ran) << " (" << ranStatus->value("style", "") << ")\n";
    RC_ASSERT(ranStatus->value("style", "") == "note");
    return f;
  };
  // Every way of giving them is judged by the form; the drawn one last.
  for (int g = 0; g < 3; ++g)
    for (const bool none : {false, true})
      if (g != given || none != noneTicked) formWith(g, none);
  const Form drawn = formWith(given, noneTicked);
  RC_CLASSIFY(drawn.everyLeftOut, "every variable of the covariates given left out");
  RC_CLASSIFY(given == 2, "both covariates given");
  if (!drawn.pressed.value("run", false)) return;
  s = drawn.ran;
  const std::size_t candidates = drawn.candidates;
  // The sample the first step named off the grid is off it here too.
  const auto offGrid = [](const std::vector<std::string>& notes, bool named) {
    return std::any_of(notes.begin(), notes.end(), [&](const std::string& n) {
      return n.rfind("1 of ", 0) == 0 && n.find(" samples has no grid cell with a value within") != std::string::npos &&
             (!named || n.find(", as the first step named it") != std::string::npos);
    });
  };
  if (offGrid(firstNotes, false) && candidates == 0) RC_ASSERT(offGrid(notesOf(s), true));
}

// sdo's circles of 40 and 80 m on the 50 m lattice hold too few cells: every
// variable is zero at every sample and left out. A sample far outside the
// lattice, which the first step names off the grid, is off the grid for the
// selection too, which refers to that naming and never counts it among the
// samples on the grid without the covariates' values.
TEST(KestrowToolsetsHostTest, ASampleOffTheGridStaysOffItWhenEveryVariableIsLeftOut) {
  const OffPathGrid grid{.columns = 14, .rows = 10, .flat = 1, .samples = 12, .outside = 1, .response = ""};
  offPathGridOnMap(grid, "alloff");
  firstStepFilled("sdo", "alloff");
  ASSERT_TRUE(tickCovariates({"s1", "s2", "s3", "k01"}));
  Reply s = runFrom(setParam("buffers", "40, 80"));
  ASSERT_EQ(marks(s)[0], "done") << statusText(s);
  const std::vector<std::string> first = notesOf(s);
  ASSERT_TRUE(std::any_of(first.begin(), first.end(), [](const std::string& n) {
    return n.rfind("1 of 13 samples has no grid cell with a value within 80 m (record 13)", 0) == 0;
  })) << ::testing::PrintToString(first);
  s = ranOK(selectionFilled(s, "150"));
  const std::vector<std::string> notes = notesOf(s);
  for (const std::string& note : notes) EXPECT_EQ(note.find("on the grid has no value of"), std::string::npos) << note;
  EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](const std::string& n) {
    return n.rfind("1 of 13 samples has no grid cell with a value within 80 m, as the first step named it", 0) == 0;
  })) << ::testing::PrintToString(notes);
}

// Six covariates 0 at every cell but those of one column have a MAD of 0
// over gcf's field: its first step says them in one sentence with their
// count, every name written and joined as the language joins a list, never
// one warning apiece.
TEST(KestrowToolsetsHostTest, CovariatesWithoutSpreadAreToldInOneSentence) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .flat = 6, .samples = 40, .response = ""};
  offPathGridOnMap(grid, "nospread");
  firstStepFilled("gcf", "nospread");
  ASSERT_TRUE(tickCovariates({"k01", "k02", "k03", "k04", "k05", "k06"}));
  const Reply s = runFrom(send({{"op", "state"}}));
  ASSERT_EQ(marks(s)[0], "done") << statusText(s);
  const auto told = [](const std::vector<std::string>& notes, const std::string& part) {
    std::vector<std::string> out;
    for (const std::string& n : notes)
      if (n.find(part) != std::string::npos) out.push_back(n);
    return out;
  };
  const std::vector<std::string> en = told(notesOf(s), "MAD");
  ASSERT_EQ(en.size(), 1u) << ::testing::PrintToString(en);
  EXPECT_EQ(en[0].rfind("6 of 9 covariates have a MAD of 0 over the 280 locations of the field, as half of them or "
                        "more share one value (k01, k02, k03, k04, k05, k06), so their 24 MAD outlier variables (k01_P_",
                        0),
            0u)
      << en[0];
  const std::vector<std::string> zh = told(shownInChinese().notes, "MAD");
  ASSERT_EQ(zh.size(), 1u) << ::testing::PrintToString(zh);
  EXPECT_EQ(zh[0].rfind("共 9 个协变量中，有 6 个在参与计算的 280 个位置上 MAD 为 0（一半或以上的位置取同一个值）："
                        "k01、k02、k03、k04、k05、k06；它们的 24 个 MAD 离群变量（k01_P_",
                        0),
            0u)
      << zh[0];
}

// Two records off the grid have no y either, and one on it has none: each
// record is counted under its first cause, in the order the field step tells
// them (no grid cell, then no y), so the off-grid sentence names the two and
// the no-y sentence the one alone, in every step of every toolset and in the
// report, in both languages: three causes for three records.
TEST(KestrowToolsetsHostTest, ARecordOffTheGridWithoutYIsCountedOnceUnderItsFirstCause) {
  int made = 0;
  for (const std::string tool : {"sdo", "sda", "gcf"}) {
    SCOPED_TRACE(tool);
    const std::string stem = "first" + std::to_string(++made);
    const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 24, .outside = 2, .response = ""};
    const OffPathFiles files = writeOffPathGrid(grid, testFolder("data"), stem);
    ASSERT_EQ(files.offGridIDs, (std::vector<int>{25, 26}));
    withoutY(files.samples, {3, 25, 26});
    pointsOnMap(files.grid, "EPSG:32633");
    pointsOnMap(files.samples, "EPSG:32633");
    const std::string noY = "1 of 26 samples has no value of zinc and was left out (record 3).";
    const std::string noYZh = "共 26 个样本中，有 1 个没有 zinc 的值，已去掉（记录 3）。";
    const auto saidOnce = [&](const std::vector<std::string>& notes, const std::string& exact, const std::string& cause) {
      EXPECT_TRUE(holds(notes, exact)) << ::testing::PrintToString(notes);
      for (const std::string& n : notes) {
        if (n.find(cause) != std::string::npos) {
          EXPECT_EQ(n, exact);
        }
      }
    };
    auto [s, step] = firstCounted(tool, stem, "zinc (3 missing)");
    if (step == 0) s = runFrom(selectionFilled(s, tool == "sda" ? "0.15" : "150", "", "zinc (3 missing)"));
    ASSERT_EQ(marks(s)[1], "done") << statusText(s);
    // The last step counts the record and refers to its selection's naming.
    const std::string noYLast = "1 of 26 samples has no value of zinc and was left out (1 record, as the selection "
                                "step named it).";
    const std::string noYLastZh = "共 26 个样本中，有 1 个没有 zinc 的值，已去掉（1 条记录，变量选择步骤已列出该记录）。";
    for (int at = 1; at <= 2; ++at) {
      SCOPED_TRACE(at);
      const bool referred = at == 2;
      saidOnce(notesOf(s), referred ? noYLast : noY, "no value of zinc");
      saidOnce(shownInChinese().notes, referred ? noYLastZh : noYZh, "没有 zinc 的值");
      const std::vector<std::string> en = notesOf(s);
      if (tool != "gcf") {
        EXPECT_TRUE(std::any_of(en.begin(), en.end(), [](const std::string& n) {
          // Named by the first step; the later steps refer to it.
          return n.rfind("2 of 26 samples have no grid cell", 0) == 0 &&
                 n.find(", as the first step named them: ") != std::string::npos &&
                 n.find("(records 25, 26)") == std::string::npos;
        })) << ::testing::PrintToString(en);
      }
      if (at == 1) {
        toStep(s, 2);
        s = ranOK(predictionSettings());
      }
    }
    const std::string upper = tool == "gcf" ? "GCF" : tool == "sda" ? "SDA" : "SDO";
    const ReportRead report =
        readReport(s, "Kestrow-report-" + upper + ".docx", testFolder("reports") / (stem + ".docx"));
    bool reported = false;
    for (const std::string& p : report.paragraphs) {
      if (p.find("no value of zinc") == std::string::npos) continue;
      reported = reported || p.find(noY) != std::string::npos;
      EXPECT_EQ(p.find("25"), std::string::npos) << p;
    }
    EXPECT_TRUE(reported) << ::testing::PrintToString(report.paragraphs);
  }
}

// The selection step recounts the samples the field step counted, without
// the records that have no y: the folds it says they need are the ones the
// last step holds them to, and the report keeps that limit alone.
TEST(KestrowToolsetsHostTest, TheReportKeepsTheFoldLimitOfTheLastCount) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 15, .response = ""};
  const OffPathFiles files = writeOffPathGrid(grid, testFolder("data"), "recount");
  withoutY(files.samples, {3, 6});
  pointsOnMap(files.grid, "EPSG:32633");
  pointsOnMap(files.samples, "EPSG:32633");
  const auto told = [](int n, int k) {
    return "With " + std::to_string(n) + " samples, the cross-validation of the last step needs at least " +
           std::to_string(k) + " folds, because each fold needs at least 10 training samples and a test sample.";
  };
  auto [s, step] = firstCounted("sdo", "recount");
  ASSERT_EQ(step, 0u);
  EXPECT_TRUE(holds(notesOf(s), told(15, 3))) << ::testing::PrintToString(notesOf(s));
  s = ranOK(selectionFilled(s, "150", "", "zinc (2 missing)"));
  EXPECT_TRUE(holds(notesOf(s), told(13, 5))) << ::testing::PrintToString(notesOf(s));
  toStep(s, 2);
  predictionSettings();
  s = ranOK(setParam("folds", "5"));
  const ReportRead report = readReport(s, "Kestrow-report-SDO.docx", testFolder("reports") / "recount.docx");
  std::string text;
  for (const std::string& p : report.paragraphs) text += p + "\n";
  EXPECT_NE(text.find(told(13, 5)), std::string::npos) << text;
  EXPECT_EQ(text.find(told(15, 3)), std::string::npos) << text;
  EXPECT_NE(text.find("2 of 15 samples have no value of zinc and were left out (records 3, 6)."), std::string::npos)
      << text;
}

// A grid whose first covariate has a long name and whose third has two
// values, most cells one of them: the field step names the MAD outlier
// variables that the third's MAD of 0 leaves without a spread, and every map
// of a selected variable is titled by its whole name, covariate included,
// the caption naming no map a second way.
namespace {
std::vector<std::vector<std::pair<std::string, std::string>>> shortenedNames(const ReportRead& report);
}  // namespace

TEST(KestrowToolsetsHostTest, MapsAreTitledByWholeNamesAndAMadOfZeroIsSaid) {
  const OffPathGrid g{.columns = 20, .rows = 14, .samples = 40, .response = ""};
  const OffPathFiles files = writeOffPathGrid(g, testFolder("data"), "named");
  const std::string wide = "annual_precipitation_in_millimetres_smoothed_over_the_whole_river_basin_field";
  {
    std::ifstream in(files.grid);
    std::ostringstream out;
    std::string line;
    std::getline(in, line);
    out << "x,y," << wide << ",s2,s3\n";
    while (std::getline(in, line)) {
      const std::size_t last = line.rfind(',');
      const std::string s3 = line.substr(last + 1);
      out << line.substr(0, last + 1) << (s3.empty() ? "" : std::stod(s3) > 15 ? "1" : "0") << "\n";
    }
    in.close();
    writeFile(files.grid, out.str());
  }
  pointsOnMap(files.grid, "EPSG:32633");
  pointsOnMap(files.samples, "EPSG:32633");
  toStep(send({{"op", "tool"}, {"tool", "gcf"}}), 0);
  setParam("grid", "named_grid_points");
  {
    // The box shows the name cut; its tip holds it whole.
    const Reply now = send({{"op", "state"}});
    const Reply* column = field(nodes(now), "Covariates");
    ASSERT_TRUE(column);
    const Reply* box = find(*column, [&](const Reply& n) { return n.value("tip", "") == wide; });
    ASSERT_TRUE(box);
    act(action(box), true);
  }
  ASSERT_TRUE(tickCovariates({"s2", "s3"}));
  setParam("buffers", "80, 200");
  setParam("fineBand", "80");
  setParam("broadBand", "200");
  Reply s = ranOK(setBox("Local variogram variables", false));
  const std::vector<std::string> field = notesOf(s);
  EXPECT_TRUE(std::any_of(field.begin(), field.end(), [](const std::string& n) {
    return n.find(" a MAD of 0 over the ") != std::string::npos &&
           n.find("(s3), so its 4 MAD outlier variables (s3_P_poutlier_mad_fine, s3_P_poutlier_mad_broad, s3_P_noutlier_mad_fine, s3_P_noutlier_mad_broad)"
                  " divide by a tolerance of 1e-9") != std::string::npos;
  })) << ::testing::PrintToString(field);
  toStep(s, 1);
  setParam("samples", "named_samples_points");
  s = ranOK(selectionSettings("zinc", "150", "4"));
  toStep(s, 2);
  s = ranOK(predictionSettings());
  const fs::path last = lastRun("gcf.predict");
  int titled = 0;
  for (int page = 1; !chartFile(last, "selectedmaps_" + std::to_string(page)).empty(); ++page) {
    const nlohmann::json spec = readJSON(chartFile(last, "selectedmaps_" + std::to_string(page)));
    EXPECT_EQ(spec["caption"].value("en", "").find(" Maps: "), std::string::npos) << spec["caption"];
    for (const nlohmann::json& panel : spec["panels"]) {
      const std::string title = panel["title"].value("en", "");
      EXPECT_TRUE(title.rfind(wide + "_", 0) == 0 || title.rfind("s2_", 0) == 0 || title.rfind("s3_", 0) == 0)
          << title;
      titled += title.rfind(wide + "_", 0) == 0 ? 1 : 0;
    }
  }
  EXPECT_GT(titled, 0);
  // The report's keys list only what its figures draw: a code its axis
  // shows cut further is keyed under the form drawn.
  const ReportRead report = readReport(s, "Kestrow-report-GCF.docx", testFolder("reports") / "named.docx");
  int keyed = 0;
  for (const auto& key : shortenedNames(report)) {
    for (const auto& [shown, full] : key) {
      ++keyed;
      EXPECT_TRUE(std::any_of(report.figures.begin(), report.figures.end(),
                              [&](const auto& f) { return f.second.find(shown) != std::string::npos; }))
          << shown << " = " << full;
    }
  }
  EXPECT_GT(keyed, 0);
}

// Four spatial blocks in five folds leave a fold without a test sample: the last step says how many of its folds were computed, in both
// languages, and the report's accuracy table says so beneath its row, since
// the mean and its ± are over those folds alone.
TEST(KestrowToolsetsHostTest, FoldsNotComputedAreSaidByTheStepAndTheReport) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 40, .response = ""};
  offPathGridOnMap(grid, "halves");
  Reply s = sdoFieldsRan("halves");
  s = ranOK(selectionFilled(s, "600"));
  toStep(s, 2);
  predictionSettings();
  s = ranOK(setParam("folds", "5"));
  const fs::path run = lastRun("sdo.cv");
  const nlohmann::json record = readJSON(run / "run.json");
  const auto folds = csvRows(run / outputsOf(record).at("folds")["path"].get<std::string>());
  int spatial = 0, random = 0;
  for (std::size_t i = 1; i < folds.size(); ++i) (folds[i][0] == "spatial" ? spatial : random) += 1;
  ASSERT_EQ(random, 5);
  ASSERT_GT(spatial, 0);
  ASSERT_LT(spatial, 5);
  const std::string k = std::to_string(spatial);
  const std::vector<std::string> en = notesOf(s);
  EXPECT_TRUE(std::any_of(en.begin(), en.end(), [&](const std::string& note) {
    return note.rfind("Spatial-block cross-validation: " + k + " of 5 folds computed; each of the others has fewer "
                      "than 10 training samples or no test sample. The mean and ± of R² and RMSE are over the " +
                      k + " computed folds.", 0) == 0;
  }));
  const std::vector<std::string> zh = shownInChinese().notes;
  EXPECT_TRUE(std::any_of(zh.begin(), zh.end(), [&](const std::string& note) {
    return note.rfind("空间块交叉验证：5 折中计算了 " + k + " 折；", 0) == 0;
  }));
  for (const std::string& note : en) EXPECT_EQ(note.find("Random cross-validation: "), std::string::npos) << note;
  const ReportRead report = readReport(s, "Kestrow-report-SDO.docx", testFolder("reports") / "halves.docx");
  std::string text;
  for (const std::string& p : report.paragraphs) text += p + "\n";
  EXPECT_NE(text.find("Partition spatial: " + k + " of 5 folds computed. Each of the others has fewer than 10 "
                      "training samples or no test sample, so the row’s mean ± SD is over the computed folds only."),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Partition random: "), std::string::npos) << text;
}

namespace {

// A copy of meuse named `stem` with the zinc also as "zs", in grams per
// gram (the ppm divided by a million): a response in small units, whose
// errors lie near 0.0003. On the map as stem_points; answers that name.
std::string meuseInSmallUnitsOnMap(const std::string& stem) {
  std::ifstream in(KESTROW_SOURCE_DIR "/examples/data/meuse.csv");
  std::ostringstream out;
  std::string line;
  std::getline(in, line);
  out << line << ",\"zs\"\n";
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream cellsOf(line);
    for (std::string cell; std::getline(cellsOf, cell, ',');) cells.push_back(cell);
    char zs[32];
    std::snprintf(zs, sizeof zs, "%.6f", std::stod(cells.at(5)) / 1e6);
    out << line << "," << zs << "\n";
  }
  const fs::path csv = testFolder("data") / (stem + ".csv");
  writeFile(csv, out.str());
  pointsOnMap(csv, "EPSG:28992");
  return stem + "_points";
}

// An error with three significant digits, and three decimals at least, in
// fixed notation, the minus sign as the writers print it: counted here
// apart from the code under test.
std::string threeDigits(double value) {
  int decimals = std::max(3, 2 - static_cast<int>(std::floor(std::log10(std::fabs(value)))));
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  // Rounded up into the next decade ("0.001000"): a digit fewer.
  const std::string shown(text);
  if (decimals > 3 && shown.size() - shown.find_first_of("123456789") > 4)
    std::snprintf(text, sizeof text, "%.*f", decimals - 1, value);
  std::string out(text);
  if (out.starts_with('-')) out.replace(0, 1, "\u2212");
  return out;
}

// The .tex sources of a LaTeX zip, as written.
std::string texOf(const fs::path& zip) {
  const ProgramRun read = runProgram(
      {"/usr/bin/python3", "-c",
       "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
       "print(''.join(z.read(n).decode('utf-8') for n in z.namelist() if n.endswith('.tex')))",
       zip.string()});
  EXPECT_EQ(read.status, 0) << read.out;
  return read.out;
}

}  // namespace

// The trial's sda on a response in small units: Table 2 printed
// "0.00028 ± 0.000051 & 0.00028 ± 0.000055 & +1.1\% & no change" and the
// note "RMSE 0.00028 (no change)" where cv.csv gave 0.000284 → 0.000279,
// 1.5 % lower. Each error prints three significant digits in the table and
// the step's notes alike, so a change in percent shows in its cells, and
// the note beneath the table says which way the change's sign reads.
TEST(KestrowToolsetsHostTest, ErrorsOfAResponseInSmallUnitsShowTheirChangeInTheReport) {
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  gridOnMap();
  const std::string samples = meuseInSmallUnitsOnMap("smallunits");
  Reply s = ranOK(sdFieldFilled("sda", samples, "0.15, 0.45"));
  s = ranOK(selectionFilled(s, "0.5", "", "zs"));
  toStep(s, 2);
  s = ranOK(predictionSettings());
  const fs::path run = lastRun("sda.cv");
  const auto cv = csvRows(run / outputsOf(readJSON(run / "run.json")).at("cv")["path"].get<std::string>());
  ASSERT_EQ(cv.size(), 3u);
  const auto column = [&](const std::string& name) {
    const auto at = std::find(cv[0].begin(), cv[0].end(), name);
    EXPECT_NE(at, cv[0].end()) << name;
    return static_cast<std::size_t>(at - cv[0].begin());
  };
  struct Shown {
    std::string partition, base, baseSD, model, modelSD, change;
  };
  std::vector<Shown> shown;
  for (std::size_t i = 1; i < cv.size(); ++i) {
    const double base = std::stod(cv[i].at(column("RMSE_base"))), model = std::stod(cv[i].at(column("RMSE_sda")));
    ASSERT_LT(base, 0.001) << "errors in small units";
    char change[32];
    std::snprintf(change, sizeof change, "%+.1f%%", (model - base) / base * 100);
    std::string percent(change);
    if (percent.starts_with('-')) percent.replace(0, 1, "\u2212");
    const std::string b = threeDigits(base), m = threeDigits(model);
    shown.push_back({cv[i][0], b, threeDigits(std::stod(cv[i].at(column("RMSE_base_sd")))), m,
                     threeDigits(std::stod(cv[i].at(column("RMSE_sda_sd")))), b == m ? "no change" : percent});
  }
  // The step's notes in its log print the errors as the table does.
  const std::string log = readText(run / "log.txt");
  for (const Shown& p : shown) {
    const std::string head = p.partition == "spatial" ? "Spatial-block CV: R² " : "Random CV: R² ";
    const auto at = log.find(head);
    ASSERT_NE(at, std::string::npos) << log;
    const std::string note = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(note.find(", RMSE " + p.base + (p.base == p.model ? " (no change)" : " \u2192 " + p.model + " (")),
              std::string::npos)
        << note;
  }
  const std::string sign = "In “RMSE change”, the change is the RMSE’s own, in percent of the baseline’s: a fall of "
                           "the RMSE (a gain in accuracy) is negative.";
  const ReportRead report = readReport(s, "Kestrow-report-SDA.docx", testFolder("reports") / "smallunits.docx");
  const auto table = std::find_if(report.tables.begin(), report.tables.end(), [](const auto& t) {
    return !t.empty() && !t.front().empty() && t.front().back() == "RMSE change";
  });
  ASSERT_NE(table, report.tables.end());
  ASSERT_EQ(table->size(), shown.size() + 1);
  bool changed = false;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const Shown& p = shown[i];
    const auto& row = (*table)[i + 1];
    ASSERT_EQ(row.size(), 7u);
    EXPECT_EQ(row[0], p.partition);
    EXPECT_EQ(row[3], p.base + " \u00b1 " + p.baseSD);
    EXPECT_EQ(row[4], p.model + " \u00b1 " + p.modelSD);
    EXPECT_EQ(row[6], p.change);
    changed = changed || p.change.ends_with("%");
  }
  std::string text;
  for (const std::string& p : report.paragraphs) text += p + "\n";
  EXPECT_EQ(text.find(sign) != std::string::npos, changed) << text;
  // The LaTeX page alike: its cells, and the note as written.
  const fs::path zip = testFolder("reports") / "smallunits-latex.zip";
  saveReport(send({{"op", "state"}}), "Kestrow-report-SDA-LaTeX.zip", zip);
  std::string read = latexAsRead(zip);
  std::replace(read.begin(), read.end(), '\n', ' ');
  for (const Shown& p : shown)
    for (const std::string& figure : {p.base + " \u00b1", p.baseSD, p.model + " \u00b1", p.modelSD, p.change})
      EXPECT_NE(read.find(figure), std::string::npos) << p.partition << ": " << figure << " in " << read;
  EXPECT_EQ(texOf(zip).find("a fall of the RMSE (a gain in accuracy) is negative") != std::string::npos, changed);
}

// A top count of 1 in which no candidate reaches the resamples' threshold
// over all samples selects none, yet the cross-validation selects again in
// each fold and some fold keeps a candidate: the report names what the folds
// selected and never says there is nothing to add beside the change its
// accuracy table shows.
TEST(KestrowToolsetsHostTest, NoneSelectedButTheFoldsSelectedIsSaidWithTheFoldsChoice) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 40, .response = ""};
  offPathGridOnMap(grid, "refold");
  Reply s = sdoFieldsRan("refold");
  selectionFilled(s, "300");
  setParam("seed", "2");
  // (The variable zero at every sample is no candidate: of the 11 left, at
  // this threshold none is kept over all samples while the folds keep one.)
  setParam("pi", "0.7");
  s = ranOK(setParam("ktop", "1"));
  const fs::path select = lastRun("sdo.select");
  const auto chosen =
      csvRows(select / outputsOf(readJSON(select / "run.json")).at("selected_vars")["path"].get<std::string>());
  ASSERT_EQ(chosen.size(), 1u) << "the header alone: none selected";
  toStep(s, 2);
  s = ranOK(predictionSettings());
  const fs::path run = lastRun("sdo.cv");
  std::set<std::string> folds;
  for (const auto& row : csvRows(run / outputsOf(readJSON(run / "run.json")).at("foldSelections")["path"].get<std::string>()))
    if (row.size() > 2 && row[2] != "variable" && row[2] != "s1" && row[2] != "s2" && row[2] != "s3") folds.insert(row[2]);
  ASSERT_FALSE(folds.empty());
  const ReportRead report = readReport(s, "Kestrow-report-SDO.docx", testFolder("reports") / "refold.docx");
  std::string text;
  for (const std::string& p : report.paragraphs) text += p + "\n";
  EXPECT_EQ(text.find("nothing to add"), std::string::npos) << text;
  EXPECT_NE(text.find("No variable was selected from the 11 candidates for the model of all samples. The "
                      "cross-validation selects again inside each fold, on that fold’s training samples, and its folds "
                      "selected "),
            std::string::npos)
      << text;
  for (const std::string& v : folds) EXPECT_NE(text.find(v), std::string::npos) << v;
}

namespace {

// The values of a step's point output as its layer holds them, by record:
// "NA" where a field holds no value.
std::vector<std::map<std::string, std::string>> layerValues(const std::string& tool, const std::string& id) {
  const fs::path run = lastRun(tool);
  const fs::path file = run / outputsOf(readJSON(run / "run.json")).at(id)["path"].get<std::string>();
  std::vector<std::map<std::string, std::string>> out;
  GDALDatasetH ds = GDALOpenEx(file.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
  EXPECT_NE(ds, nullptr) << file;
  if (!ds) return out;
  OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
  OGR_L_ResetReading(layer);
  while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
    std::map<std::string, std::string> values;
    for (int i = 0; i < OGR_F_GetFieldCount(f); ++i)
      values[OGR_Fld_GetNameRef(OGR_F_GetFieldDefnRef(f, i))] =
          OGR_F_IsFieldSetAndNotNull(f, i) ? OGR_F_GetFieldAsString(f, i) : "NA";
    out.push_back(std::move(values));
    OGR_F_Destroy(f);
  }
  GDALClose(ds);
  return out;
}

std::string numbered(int from, int to, const std::string& separator) {
  std::string out;
  for (int i = from; i <= to; ++i) out += (i > from ? separator : "") + std::to_string(i);
  return out;
}

}  // namespace

// Three samples in a lake of empty cells lie 280 m or more from a valued
// cell: sda and sdo name them alike, by record and count, for the small
// radius alone, in both languages, and neither offers the selection a
// variable of that radius.
TEST(KestrowToolsetsHostTest, SamplesInALakeAreNamedAlikeBySdaAndSdo) {
  const OffPathGrid grid{.columns = 30, .rows = 24, .lake = true, .samples = 30, .onLake = 3, .response = ""};
  const OffPathFiles files = offPathGridOnMap(grid, "bay");
  ASSERT_EQ(files.offGridIDs, (std::vector<int>{31, 32, 33}));
  for (const std::string tool : {"sda", "sdo"}) {
    SCOPED_TRACE(tool);
    const std::string label = upper(tool), radius = tool == "sda" ? "0.1 km" : "100 m";
    // In Chinese with the kilometre named as the form names it.
    const std::string withinZh = tool == "sda" ? "0.1 km 内" : "100 m 内";
    toStep(send({{"op", "tool"}, {"tool", tool}}), 0);
    setParam("samples", "bay_samples_points");
    setParam("grid", "bay_grid_points");
    ASSERT_TRUE(tickCovariates({"s1", "s2", "s3"}));
    if (tool == "sda") setParam("quantiles", "0, 0.5, 1");
    Reply s = ranOK(setParam("buffers", tool == "sda" ? "0.1, 0.4" : "100, 400"));
    std::vector<std::string> en, zh;
    for (const std::string& note : notesOf(s))
      if (note.rfind("Within ", 0) == 0) en.push_back(note);
    for (const std::string& note : shownInChinese().notes)
      if (note.rfind("格网上有 ", 0) == 0) zh.push_back(note);
    ASSERT_EQ(en.size(), 1u);
    ASSERT_EQ(zh.size(), 1u);
    EXPECT_EQ(en[0].rfind("Within " + radius + ", 3 samples on the grid have no grid cell with a value of s1, s2, s3 "
                          "(records 31, 32, 33): the later steps leave out the ", 0),
              0u)
        << en[0];
    EXPECT_NE(en[0].find(" " + label + " variables of that radius ("), std::string::npos) << en[0];
    // Both hold no value for them at the small radius in the samples'
    // variables layer, never sdo's 0 that reads as "no outlier", and a value
    // at the large one.
    const auto layer = layerValues(tool + ".field", "variables");
    ASSERT_EQ(layer.size(), 33u);
    const std::string small = tool == "sda" ? "_b0.1t" : "_b100", large = tool == "sda" ? "_b0.4t" : "_b400";
    std::size_t checked = 0;
    for (std::size_t r = 30; r < 33; ++r)
      for (const auto& [name, value] : layer[r]) {
        if (name.find(small) != std::string::npos) {
          EXPECT_EQ(value, "NA") << "record " << r + 1 << " " << name;
          ++checked;
        }
        if (name.find(large) != std::string::npos) {
          EXPECT_NE(value, "NA") << "record " << r + 1 << " " << name;
        }
      }
    EXPECT_EQ(checked, tool == "sda" ? 27u : 18u);

    EXPECT_EQ(zh[0].rfind("格网上有 3 个样本在 " + withinZh + "没有 s1、s2、s3 的有值格元（记录 31、32、33）：", 0), 0u)
        << zh[0];
    // The selection is given the large radius's variables alone.
    ranOK(selectionFilled(s, tool == "sda" ? "0.3" : "300"));
    const nlohmann::json asked = readJSON(lastRun(tool + ".select") / "run.json")["params"]["candidates"];
    ASSERT_FALSE(asked.empty());
    for (const auto& name : asked) {
      EXPECT_EQ(name.get<std::string>().find(tool == "sda" ? "_b0.1" : "_b100"), std::string::npos) << name;
      EXPECT_NE(name.get<std::string>().find(tool == "sda" ? "_b0.4" : "_b400"), std::string::npos) << name;
    }
  }
}

// The one sample on the lake has no valued cell within the small radius,
// and no y: it trains no model, so it leaves no variable of that radius out.
// Given the response, the field step names it once as the selection names
// it, judges the radii on the samples with y, and carries the response on;
// the selection is offered and given both radii's variables. sda and sdo
// alike, in both languages.
TEST(KestrowToolsetsHostTest, ARecordWithoutYLeavesNoVariableOfARadiusOut) {
  const OffPathGrid grid{.columns = 30, .rows = 24, .lake = true, .samples = 30, .onLake = 1, .response = ""};
  const OffPathFiles files = writeOffPathGrid(grid, testFolder("data"), "cove");
  ASSERT_EQ(files.offGridIDs, (std::vector<int>{31}));
  withoutY(files.samples, {31});
  pointsOnMap(files.grid, "EPSG:32633");
  pointsOnMap(files.samples, "EPSG:32633");
  const std::string noY = "1 of 31 samples has no value of zinc and was left out (record 31).";
  const std::string noYZh = "共 31 个样本中，有 1 个没有 zinc 的值，已去掉（记录 31）。";
  for (const std::string tool : {"sda", "sdo"}) {
    SCOPED_TRACE(tool);
    toStep(send({{"op", "tool"}, {"tool", tool}}), 0);
    setParam("samples", "cove_samples_points");
    setParam("y", "zinc (1 missing)");
    setParam("grid", "cove_grid_points");
    ASSERT_TRUE(tickCovariates({"s1", "s2", "s3"}));
    if (tool == "sda") setParam("quantiles", "0, 0.5, 1");
    Reply s = ranOK(setParam("buffers", tool == "sda" ? "0.1, 0.4" : "100, 400"));
    EXPECT_EQ(readJSON(lastRun(tool + ".field") / "run.json")["params"]["y"], "zinc");
    const std::vector<std::string> said = notesOf(s), saidZh = shownInChinese().notes;
    for (const std::string& note : said) EXPECT_NE(note.rfind("Within ", 0), 0u) << note;
    EXPECT_EQ(std::count(said.begin(), said.end(), noY), 1) << ::testing::PrintToString(said);
    EXPECT_EQ(std::count(saidZh.begin(), saidZh.end(), noYZh), 1) << ::testing::PrintToString(saidZh);
    const fs::path field = lastRun(tool + ".field");
    const auto rows = csvRows(field / outputsOf(readJSON(field / "run.json")).at("catalog")["path"].get<std::string>());
    ASSERT_GE(rows.size(), 2u);
    const auto at = [&](const std::string& name) {
      return static_cast<std::size_t>(std::find(rows[0].begin(), rows[0].end(), name) - rows[0].begin());
    };
    // sdo's small circles hold no outlier on the grid's cells for some
    // covariates, which leaves those out for their own reason.
    std::set<std::string> kept;
    for (std::size_t i = 1; i < rows.size(); ++i)
      if (rows[i][at("category")] != "X") {
        EXPECT_NE(rows[i][at("left_out")], "empty radius") << rows[i][at("feature")];
        if (rows[i][at("left_out")] == "NA") kept.insert(rows[i][at("feature")]);
      }
    if (tool == "sda") {
      EXPECT_EQ(kept.size(), 18u);
    }

    // The response comes with the variables, and the selection leaves the
    // record out as the field step said, once.
    s = toStep(s, 1);
    EXPECT_EQ(selected(withID(nodes(s), "param:y")), "zinc (1 missing)");
    setParam("blockSize", tool == "sda" ? "0.3" : "300");
    setParam("B", "10");
    setParam("selectTrees", "20");
    s = ranOK(setParam("seed", "4"));
    // Counted, referring to the field step's list.
    const std::string noYCounted = "1 of 31 samples has no value of zinc and was left out (1 record, as the first step "
                                   "named it).";
    const std::vector<std::string> selection = notesOf(s);
    EXPECT_EQ(std::count(selection.begin(), selection.end(), noYCounted), 1) << ::testing::PrintToString(selection);
    EXPECT_EQ(std::count(selection.begin(), selection.end(), noY), 0) << ::testing::PrintToString(selection);
    for (const std::string& note : selection) EXPECT_EQ(note.find("were left out because"), std::string::npos) << note;
    const nlohmann::json asked = readJSON(lastRun(tool + ".select") / "run.json")["params"]["candidates"];
    EXPECT_EQ(asked.get<std::set<std::string>>(), kept) << asked.dump();
    // sdo's variables of 100 m are zero at every sample, so none of them is
    // a candidate whatever the record without y.
    if (tool == "sda") {
      EXPECT_NE(std::find(asked.begin(), asked.end(), "s1_b0.1t0.5"), asked.end()) << asked.dump();
    }
  }
}

namespace {

// The field step of sda or sdo on the grid `stem` of offPathGridOnMap, its
// covariates s1 to s3 ticked, at `radii` (and `minCells` when given): the
// state once it ran.
Reply sdFieldsRan(const std::string& tool, const std::string& stem, const std::string& radii,
                  const std::string& minCells = "") {
  toStep(send({{"op", "tool"}, {"tool", tool}}), 0);
  setParam("samples", stem + "_samples_points");
  setParam("grid", stem + "_grid_points");
  EXPECT_TRUE(tickCovariates({"s1", "s2", "s3"}));
  if (tool == "sda") setParam("quantiles", "0, 0.5, 1");
  if (!minCells.empty()) setParam("min_cells", minCells);
  return ranOK(setParam("buffers", radii));
}

// At radii short of the nearest valued cell of s2 from its hole.
Reply holeFieldsRan(const std::string& tool, const std::string& stem) {
  return sdFieldsRan(tool, stem, tool == "sda" ? "0.06, 0.09" : "60, 95", tool == "sdo" ? "3" : "");
}

}  // namespace

// One sample in the hole of s2: the field step's sentence speaks of it in
// the singular in both languages.
TEST(KestrowToolsetsHostTest, OneSampleWithoutACovariateIsToldOfInTheSingular) {
  const OffPathGrid grid{.columns = 24, .rows = 18, .bandGap = true, .samples = 30, .inGap = 1, .response = ""};
  const OffPathFiles files = offPathGridOnMap(grid, "onehole");
  ASSERT_EQ(files.inHole.size(), 31u);
  ASSERT_TRUE(files.inHole[30]);
  for (const std::string tool : {"sda", "sdo"}) {
    SCOPED_TRACE(tool);
    const std::string reach = tool == "sda" ? "0.09 km" : "95 m";
    Reply s = holeFieldsRan(tool, "onehole");
    EXPECT_TRUE(holds(notesOf(s), "1 sample on the grid has no value of s2 within " + reach +
                                      " (record 31): it is left out of the models, and leaves no variable out."))
        << ::testing::PrintToString(notesOf(s));
    const std::vector<std::string> zh = shownInChinese().notes;
    EXPECT_TRUE(holds(zh, "格网上有 1 个样本在 " + (tool == "sda" ? "0.09 km 内" : reach + " 内") +
                              "没有 s2 的值（记录 31）：模型不用该样本，也不因它去掉任何变量。"))
        << ::testing::PrintToString(zh);
  }
}

// Two samples in a hole of s2 lie 100 m from its nearest valued cell, beyond
// both radii: they have no value of s2 at all, so the selection leaves them
// out. The field step says so once, with their records, and leaves none of
// s2's variables out for them: every sample the later steps keep has a cell
// valued in s2 within each radius. sda and sdo alike, in both languages.
TEST(KestrowToolsetsHostTest, SamplesWithoutACovariateLeaveNoneOfItsVariablesOut) {
  const OffPathGrid grid{.columns = 24, .rows = 18, .bandGap = true, .samples = 30, .inGap = 2, .response = ""};
  const OffPathFiles files = offPathGridOnMap(grid, "hole");
  ASSERT_EQ(files.inHole.size(), 32u);
  ASSERT_TRUE(files.inHole[30] && files.inHole[31]);
  for (const std::string tool : {"sda", "sdo"}) {
    SCOPED_TRACE(tool);
    const std::string reach = tool == "sda" ? "0.09 km" : "95 m";
    Reply s = holeFieldsRan(tool, "hole");
    const std::string said = "2 samples on the grid have no value of s2 within " + reach +
                             " (records 31, 32): they are left out of the models, and leave no variable out.";
    EXPECT_TRUE(holds(notesOf(s), said)) << nodes(s).dump().substr(0, 4000);
    EXPECT_TRUE(holds(shownInChinese().notes, "格网上有 2 个样本在 " + (tool == "sda" ? "0.09 km 内" : reach + " 内") +
                                                  "没有 s2 的值（记录 31、32）：模型不用这些样本，也不因它们去掉任何变量。"));
    for (const std::string& note : notesOf(s)) EXPECT_NE(note.rfind("Within ", 0), 0u) << note;
    const fs::path field = lastRun(tool + ".field");
    const auto rows = csvRows(field / outputsOf(readJSON(field / "run.json")).at("catalog")["path"].get<std::string>());
    ASSERT_GE(rows.size(), 2u);
    const auto at = [&](const std::string& name) {
      return static_cast<std::size_t>(std::find(rows[0].begin(), rows[0].end(), name) - rows[0].begin());
    };
    for (std::size_t i = 1; i < rows.size(); ++i)
      if (rows[i][at("group")] == "s2") {
        // (sdo's small circles hold no outlier of s2, which leaves those out
        // for their own reason.)
        const std::string reason = rows[i][at("left_out")];
        EXPECT_TRUE(reason == "NA" || (tool == "sdo" && reason == "zero at every sample")) << rows[i][at("feature")];
      }
    // The selection leaves the two samples out, and says it with the field
    // step's count and reach, referring to its naming of them.
    s = ranOK(selectionFilled(s, tool == "sda" ? "0.3" : "300"));
    EXPECT_TRUE(holds(notesOf(s), "2 samples on the grid have no value of s2 within " + reach +
                                      ", as the first step named them: they are left out of the models, and leave no "
                                      "variable out."))
        << ::testing::PrintToString(notesOf(s));
    const nlohmann::json asked = readJSON(lastRun(tool + ".select") / "run.json")["params"]["candidates"];
    EXPECT_NE(std::find(asked.begin(), asked.end(), tool == "sda" ? "s2_b0.09t0.5" : "s2_p_b95"), asked.end())
        << asked.dump();
  }
}

// Fourteen samples are enough for five folds (each trains on at least 11)
// but not for three (one trains on 9): the field step counts them for the
// last step's default of five, and the last step, set to three, refuses them
// before any forest with that reason, rather than leaving a fold out unsaid.
TEST(KestrowToolsetsHostTest, TooFewSamplesForTheFoldsAreRefusedWithTheFoldCount) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 14, .response = ""};
  offPathGridOnMap(grid, "twelve");
  const std::string en =
      "With 14 samples, the cross-validation of the last step needs at least 4 folds, because each fold "
      "needs at least 10 training samples and a test sample; with 3 folds it needs at least 15 samples. "
      "Use at least 4 folds, or add samples.";
  const std::string zh =
      "有 14 个样本时，最后一步的交叉验证至少需要 4 折，因为每折至少需要 10 个训练样本和测试样本；3 折时至少需要 15 个样本。请至少使用 4 折，或增加样本。";
  for (const std::string tool : {"sda", "sdo"}) {
    SCOPED_TRACE(tool);
    toStep(send({{"op", "tool"}, {"tool", tool}}), 0);
    setParam("samples", "twelve_samples_points");
    setParam("grid", "twelve_grid_points");
    ASSERT_TRUE(tickCovariates({"s1", "s2", "s3"}));
    if (tool == "sda") setParam("quantiles", "0, 0.5, 1");
    Reply s = ranOK(setParam("buffers", tool == "sda" ? "0.15, 0.25" : "150, 250"));
    s = ranOK(selectionFilled(s, tool == "sda" ? "0.15" : "150"));
    toStep(s, 2);
    s = runFrom(predictionSettings());
    EXPECT_EQ(statusText(s).rfind(en, 0), 0u) << statusText(s);
    EXPECT_EQ(shownInChinese().status.rfind(zh, 0), 0u) << shownInChinese().status;
    EXPECT_EQ(marks(s)[2], "none");
  }
}

// sdo's radii are in the layers' unit, and each variable's description in
// the catalogue says so in both languages.
TEST(KestrowToolsetsHostTest, SdoVariableDescriptionsGiveTheirRadiusWithItsUnit) {
  gridOnMap();
  const std::string samples = movedMeuseOnMap("described", 0);
  ranOK(sdFieldFilled("sdo", samples, "80, 200"));
  const fs::path run = lastRun("sdo.field");
  const auto rows = csvRows(run / outputsOf(readJSON(run / "run.json")).at("catalog")["path"].get<std::string>());
  ASSERT_GE(rows.size(), 2u);
  const auto column = [&](const std::string& name) {
    return static_cast<std::size_t>(std::find(rows[0].begin(), rows[0].end(), name) - rows[0].begin());
  };
  std::map<std::string, std::pair<std::string, std::string>> described;
  for (std::size_t i = 1; i < rows.size(); ++i)
    described[rows[i][column("feature")]] = {rows[i][column("description")], rows[i][column("description_zh")]};
  EXPECT_EQ(described["dist_p_b80"].first,
            "Positive outlier strength (zsum, s = 2) of dist within radius 80 m of the sample.");
  EXPECT_EQ(described["dist_p_b80"].second, "样本半径 80 m 内 dist 的正异常强度（zsum，s = 2）。");
  EXPECT_EQ(described["part.a_n_b200"].first,
            "Negative outlier strength (zsum, s = 2) of part.a within radius 200 m of the sample.");
}

// sda's default levels are R's seq(0, 1, 0.1), whose fourth double is
// 0.30000000000000004, and radii typed as 0.3 are the double below 0.3: the
// catalogue, the selected table and the report give each level and radius as
// the variable's name does ("…_b0.3t0.3"), in a session of either language,
// and the last step still computes with R's doubles, as from a catalogue
// that holds them whole.
TEST(KestrowToolsetsHostTest, TheCatalogueAndReportGiveLevelsAndRadiiAsTheVariablesNamesDo) {
  meuseAndGridOnMap();
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", "en"}});
    toStep(send({{"op", "tool"}, {"tool", "sda"}}), 0);
    setParam("samples", "meuse_points");
    setParam("grid", "meuse_grid_points");
    tick("Covariates", {"dist", "part.a"});
    setParam("buffers", "0.3, 0.6");
    send({{"op", "set_language"}, {"lang", language}});
    Reply s = ranOK(send({{"op", "state"}}));
    const fs::path field = lastRun("sda.field");
    const fs::path catalogue = field / outputsOf(readJSON(field / "run.json")).at("catalog")["path"].get<std::string>();
    // Each generated row's radius and level, as its cells read, make its name.
    const auto asNamed = [](const std::vector<std::vector<std::string>>& rows, const std::string& nameColumn,
                            bool withGroup) {
      ASSERT_FALSE(rows.empty());
      const auto at = [&](const std::string& column) {
        return static_cast<std::size_t>(std::find(rows[0].begin(), rows[0].end(), column) - rows[0].begin());
      };
      std::size_t generated = 0;
      for (std::size_t r = 1; r < rows.size(); ++r) {
        const std::string& name = rows[r].at(at(nameColumn));
        const std::size_t cut = name.find("_b");
        if (cut == std::string::npos) continue;
        ++generated;
        const std::string group = withGroup ? rows[r].at(at("group")) : name.substr(0, cut);
        EXPECT_EQ(group + "_b" + rows[r].at(at("buffer")) + "t" + rows[r].at(at("tau")), name);
      }
      EXPECT_GT(generated, 0u);
    };
    const auto rows = csvRows(catalogue);
    asNamed(rows, "feature", true);
    EXPECT_EQ(rows.size(), 1u + 2u + 2u * 2u * 11u);

    s = ranOK(selectionFilled(s, "0.5", "", "zinc"));
    const fs::path select = lastRun("sda.select");
    asNamed(csvRows(select / outputsOf(readJSON(select / "run.json")).at("selected_vars")["path"].get<std::string>()),
            "variable", false);

    s = toStep(s, 2);
    setParam("trees", "20");
    s = ranOK(setParam("folds", "3"));
    const fs::path cv = lastRun("sda.cv");
    const std::string grid = readText(cv / outputsOf(readJSON(cv / "run.json")).at("gridVariables")["path"].get<std::string>());
    const fs::path docx = testFolder("reports") / ("sda-" + language + ".docx");
    saveReport(s, "Kestrow-report-SDA.docx", docx, language);
    const std::string report = docxText(docx);
    for (const char* tail : {"0000000000", "9999999999"}) EXPECT_EQ(report.find(tail), std::string::npos) << tail;

    // The same catalogue holding R's doubles whole, as an earlier version
    // wrote it: the last step computes the same grid variables from it.
    std::string whole = readText(catalogue);
    for (int i = 0; i <= 10; ++i) {
      char exact[32];
      std::snprintf(exact, sizeof exact, "%.17g", i * 0.1);
      const std::string shown = std::regex_replace(std::to_string(i / 10.0), std::regex("0+$"), "");
      const std::string label = i == 0 ? "0" : i == 10 ? "1" : shown;
      whole = std::regex_replace(whole, std::regex("," + std::regex_replace(label, std::regex("\\."), "\\.") + ",\"Quantile "),
                                 std::string(",") + exact + ",\"Quantile ");
    }
    ASSERT_NE(whole, readText(catalogue));
    writeFile(catalogue, whole);
    s = ranOK(send({{"op", "state"}}));
    const fs::path again = lastRun("sda.cv");
    ASSERT_NE(again, cv);
    EXPECT_EQ(readText(again / outputsOf(readJSON(again / "run.json")).at("gridVariables")["path"].get<std::string>()),
              grid);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// sdo measures in the coordinates’ own unit: on layers in longitude and
// latitude its radii and outlier ellipses would be degrees. Its steps refuse
// them with the reason before any work (the first step here), said in the
// form before Run as its other problems are, so no report ever tells radii
// in degrees as distances.
TEST(KestrowToolsetsHostTest, SdoRefusesLayersInLongitudeAndLatitude) {
  const fs::path sd = fs::path(KESTROW_SOURCE_DIR) / "core/Sources/morvexworker/sd/testdata";
  for (const char* name : {"meuse_lonlat.csv", "meuse_grid_lonlat.csv"}) {
    const fs::path copy = testFolder("data") / name;
    if (!fs::exists(copy)) fs::copy_file(sd / name, copy);
    pointsOnMap(copy, "EPSG:4326");
  }
  Reply s = toStep(send({{"op", "tool"}, {"tool", "sdo"}}), 0);
  setParam("samples", "meuse_lonlat_points");
  setParam("grid", "meuse_grid_lonlat_points");
  tick("Covariates", {"dist"});
  s = setParam("buffers", "0.002, 0.004");
  // Named as the map's list shows the layer, not by the form's input; and
  // before any run, and after Run refused it, the step is not asked to run
  // "again".
  const std::string en =
      "Layer “meuse_lonlat_points” is in longitude and latitude: SDO measures its radii, blocks and outliers in "
      "the coordinates’ own unit, which would be degrees, and a degree of longitude is shorter than one of "
      "latitude away from the equator. Reproject the layers to a projected coordinate system first, then run";
  EXPECT_EQ(problem(s).find("again"), std::string::npos) << problem(s);
  EXPECT_EQ(problem(s).rfind(en, 0), 0u) << problem(s);
  s = pressRun(s);
  EXPECT_EQ(problem(s).rfind(en, 0), 0u) << problem(s);
  EXPECT_TRUE(runFolders("sdo.field").empty());
  send({{"op", "set_language"}, {"lang", "zh-Hans"}});
  const std::string zh = problem(send({{"op", "state"}}));
  send({{"op", "set_language"}, {"lang", "en"}});
  for (const char* again : {"再", "重新"}) EXPECT_EQ(zh.find(again), std::string::npos) << zh;
  EXPECT_EQ(zh.rfind("图层“meuse_lonlat_points”使用经纬度：SDO 以坐标自身的单位度量半径、空间块和异常值，这里会是度，而离开赤道后经度一度比纬度一度短。"
                     "请先将图层重投影到投影坐标系，然后运行",
                     0),
            0u)
      << zh;
}

namespace {

// Longitude and latitude to UTM zone 31 N through GDAL, longitude first.
void toUTM(std::vector<double>& x, std::vector<double>& y) { ASSERT_TRUE(EPSGTransform(4326, 32631)(x, y)); }

void writePoints(const fs::path& csv, const std::vector<double>& x, const std::vector<double>& y,
                 const std::string& name, const std::vector<double>& v) {
  std::ostringstream out;
  out << std::setprecision(17) << "x,y," << name << "\n";
  for (std::size_t i = 0; i < x.size(); ++i) out << x[i] << "," << y[i] << "," << v[i] << "\n";
  writeFile(csv, out.str());
}

}  // namespace

// A grid regular in longitude and latitude (0.01 degrees at 50 degrees N),
// drawn in UTM metres: its cells are about 715 m wide and 1,112 m tall. A
// sample near a corner of its cell lies farther from the centre than 0.75
// times the shorter spacing, yet on the cell: every sample is matched, and
// the prediction map draws the cells whole.
TEST(KestrowToolsetsHostTest, AProjectedLongitudeLatitudeGridMatchesSamplesAnywhereInItsCellsAndDrawsThemWhole) {
  std::vector<double> gx, gy, a;
  for (int r = 0; r < 20; ++r) {
    for (int c = 0; c < 30; ++c) {
      gx.push_back(3.0 + 0.01 * c);
      gy.push_back(50.0 + 0.01 * r);
      a.push_back(std::sin(0.3 * c) + std::cos(0.4 * r));
    }
  }
  // Forty samples, each in a cell of its own, 0.45 of a cell off its centre
  // in both directions.
  std::vector<double> sx, sy, z;
  for (int k = 0; k < 40; ++k) {
    const int cell = (k * 37) % 600;
    const double east = k % 2 ? 0.0045 : -0.0045, north = k % 4 < 2 ? 0.0045 : -0.0045;
    sx.push_back(gx[static_cast<std::size_t>(cell)] + east);
    sy.push_back(gy[static_cast<std::size_t>(cell)] + north);
    z.push_back(2 * a[static_cast<std::size_t>(cell)] + 0.1 * (k % 5));
  }
  toUTM(gx, gy);
  toUTM(sx, sy);
  writePoints(testFolder("data") / "oblong_grid.csv", gx, gy, "a", a);
  writePoints(testFolder("data") / "oblong_samples.csv", sx, sy, "z", z);
  pointsOnMap(testFolder("data") / "oblong_grid.csv", "EPSG:32631");
  pointsOnMap(testFolder("data") / "oblong_samples.csv", "EPSG:32631");

  Reply s = toStep(send({{"op", "tool"}, {"tool", "gcf"}}), 0);
  setParam("grid", "oblong_grid_points");
  tick("Covariates", {"a"});
  setParam("buffers", "1500, 3000");
  setParam("fineBand", "1500");
  setParam("broadBand", "3000");
  s = ranOK(setBox("Local variogram variables", false));
  toStep(s, 1);
  setParam("samples", "oblong_samples_points");
  setParam("y", "z");
  setParam("blockSize", "4000");
  setParam("B", "10");
  s = ranOK(setParam("selectTrees", "20"));
  const std::string log = readText(lastRun("gcf.select") / "log.txt");
  // No record lacks a covariate's value, so no cells are said for them.
  EXPECT_NE(log.find("40 sampled cells from 40 records (0 unmatched, 0 without y, 0 without a covariate\u2019s value; all 40 records in 40 cells, 0 of them with several records; each record under the first of these that applies)."),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\u5171 40 \u6761\u8bb0\u5f55\uff0c\u5339\u914d\u5230 40 \u4e2a\u683c\u5143\uff08"
                     "0 \u6761\u672a\u5339\u914d\uff0c0 \u6761\u7f3a y\uff0c0 \u6761\u7f3a\u534f\u53d8\u91cf\u7684\u503c\uff1b"),
            std::string::npos)
      << log;
  for (const std::string& note : notesOf(s)) {
    EXPECT_EQ(note.find("samples have no grid cell with a value within"), std::string::npos) << note;
  }

  // The prediction map draws each oblong cell about 1,112 / 715 times as
  // tall as it is wide: not as a square of the shorter spacing, which leaves
  // a white gap between every two rows.
  toStep(s, 2);
  s = ranOK(predictionSettings());
  const fs::path predict = lastRun("gcf.predict");
  const auto outputs = outputsOf(readJSON(predict / "run.json"));
  const Reply drawn =
      send({{"op", "chart_svg"}, {"path", (predict / outputs.at("predictionplot")["path"].get<std::string>()).string()}});
  const std::string svg = drawn.value("svg", "");
  ASSERT_FALSE(svg.empty()) << drawn.dump().substr(0, 400);
  // The tiles are the rectangles of the map's most frequent height; runs of
  // cells of one colour merge, so the narrowest is one cell wide.
  std::map<std::string, std::vector<double>> widthsByHeight;
  for (std::size_t at = svg.find("<rect"); at != std::string::npos; at = svg.find("<rect", at + 1)) {
    const std::string tag = svg.substr(at, svg.find('>', at) - at);
    const auto attribute = [&](const std::string& name) {
      const std::size_t k = tag.find(" " + name + "=\"");
      if (k == std::string::npos) return std::string();
      const std::size_t from = k + name.size() + 3;
      return tag.substr(from, tag.find('"', from) - from);
    };
    if (attribute("height").empty() || attribute("width").empty()) continue;
    widthsByHeight[attribute("height")].push_back(std::stod(attribute("width")));
  }
  std::string tileHeight;
  for (const auto& [h, widths] : widthsByHeight) {
    if (tileHeight.empty() || widths.size() > widthsByHeight[tileHeight].size()) tileHeight = h;
  }
  const std::vector<double>& widths = widthsByHeight[tileHeight];
  ASSERT_GT(widths.size(), 50u) << "tiles of one height";
  const double narrowest = *std::min_element(widths.begin(), widths.end());
  EXPECT_GT(std::stod(tileHeight) / narrowest, 1.35) << "tiles " << tileHeight << " high, " << narrowest << " wide";
}


// Nine samples in the hole of s2 lie on four of its cells: gcf leaves the
// four cells out and names all nine records, never eight and an ellipsis,
// in its selection and its report, in both languages; its last step counts
// them and refers to the selection's naming, without listing them again.
TEST(KestrowToolsetsHostTest, GcfNamesEveryRecordItLeavesOut) {
  const OffPathGrid grid{.columns = 24, .rows = 18, .bandGap = true, .samples = 30, .inGap = 9, .response = ""};
  const OffPathFiles files = offPathGridOnMap(grid, "ninth");
  ASSERT_EQ(std::count(files.inHole.begin(), files.inHole.end(), true), 9);
  const std::string note =
      "4 sampled cells have no value of s2 and were left out (records " + numbered(31, 39, ", ") + ").";
  const std::string noteZh = "4 个采样格元缺少 s2 的值，已去掉（记录 " + numbered(31, 39, "、") + "）。";
  auto [s, step] = firstCounted("gcf", "ninth");
  ASSERT_EQ(step, 1u);
  ASSERT_EQ(marks(s)[1], "done") << statusText(s);
  EXPECT_TRUE(holds(notesOf(s), note)) << ::testing::PrintToString(notesOf(s));
  EXPECT_TRUE(holds(shownInChinese().notes, noteZh)) << ::testing::PrintToString(shownInChinese().notes);
  toStep(s, 2);
  s = ranOK(predictionSettings());
  const std::string named = "4 sampled cells have no value of s2 and were left out (9 records, as the selection step "
                            "named them).";
  const std::string namedZh = "4 个采样格元缺少 s2 的值，已去掉（9 条记录，变量选择步骤已列出这些记录）。";
  EXPECT_TRUE(holds(notesOf(s), named)) << ::testing::PrintToString(notesOf(s));
  EXPECT_TRUE(holds(shownInChinese().notes, namedZh)) << ::testing::PrintToString(shownInChinese().notes);
  for (const std::string& n : notesOf(s)) EXPECT_EQ(n.find("records 31"), std::string::npos) << n;
  for (const std::string& n : shownInChinese().notes) EXPECT_EQ(n.find("记录 31"), std::string::npos) << n;
  // The report says the records once, as the selection named them.
  const ReportRead report = readReport(s, "Kestrow-report-GCF.docx", testFolder("reports") / "ninth.docx");
  int reported = 0;
  for (const std::string& p : report.paragraphs) {
    reported += p.find(note) != std::string::npos ? 1 : 0;
    EXPECT_EQ(p.find(named), std::string::npos) << p;
    EXPECT_EQ(p.find(", …"), std::string::npos) << p;
  }
  EXPECT_EQ(reported, 1);
}

// Copies of samples put several records on one grid cell: gcf's selection
// names the records it merged, and its last step, which merges the same
// records, counts them and refers to that naming, in both languages; the
// report holds the list once.
TEST(KestrowToolsetsHostTest, GcfsLastStepCountsTheMergedRecordsItsSelectionNamed) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 30, .duplicates = 2, .response = ""};
  const OffPathFiles files = offPathGridOnMap(grid, "merged");
  ASSERT_EQ(files.copyIDs, (std::vector<int>{31, 32}));
  auto [s, step] = firstCounted("gcf", "merged");
  ASSERT_EQ(step, 1u);
  ASSERT_EQ(marks(s)[1], "done") << statusText(s);
  const auto merged = [](const std::vector<std::string>& notes, const std::string& part) {
    std::vector<std::string> out;
    for (const std::string& n : notes)
      if (n.find(part) != std::string::npos) out.push_back(n);
    return out;
  };
  const std::vector<std::string> named = merged(notesOf(s), "two or more samples");
  const std::vector<std::string> namedZh = merged(shownInChinese().notes, "两个或以上样本");
  ASSERT_EQ(named.size(), 1u) << ::testing::PrintToString(notesOf(s));
  ASSERT_EQ(namedZh.size(), 1u);
  // The records the selection lists, copies and their originals among them.
  const std::size_t open = named[0].rfind(" (records ");
  ASSERT_NE(open, std::string::npos) << named[0];
  std::set<int> records;
  const std::string ids = named[0].substr(open);
  const std::regex number(R"(\d+)");
  for (std::sregex_iterator m(ids.begin(), ids.end(), number), end; m != end; ++m) records.insert(std::stoi(m->str()));
  for (const int r : {1, 2, 31, 32}) EXPECT_TRUE(records.contains(r)) << r << " in " << named[0];
  toStep(s, 2);
  s = ranOK(predictionSettings());
  const std::string n = std::to_string(records.size());
  const std::string referred = named[0].substr(0, open) + " (" + n + " records, as the selection step named them).";
  const std::size_t openZh = namedZh[0].rfind("（记录 ");
  ASSERT_NE(openZh, std::string::npos) << namedZh[0];
  const std::string referredZh = namedZh[0].substr(0, openZh) + "（" + n + " 条记录，变量选择步骤已列出这些记录）。";
  EXPECT_EQ(merged(notesOf(s), "two or more samples"), std::vector<std::string>{referred});
  EXPECT_EQ(merged(shownInChinese().notes, "两个或以上样本"), std::vector<std::string>{referredZh});
  const ReportRead report = readReport(s, "Kestrow-report-GCF.docx", testFolder("reports") / "merged.docx");
  EXPECT_EQ(merged(report.paragraphs, "two or more samples"), named);
}

// Nine records lie in the hole of s2, several on one cell: the count line
// gives each record one cause and keeps records and cells apart, the cells
// it counts are the cells the models use (the out-of-fold rows), and the
// several-records note names only such cells, none of the records the gap
// note left out.
TEST(KestrowToolsetsHostTest, GcfCountsEachRecordOnceAndMergesOnlyCellsItsModelsUse) {
  const OffPathGrid grid{.columns = 24, .rows = 18, .bandGap = true, .samples = 30, .inGap = 9, .response = ""};
  const OffPathFiles files = offPathGridOnMap(grid, "counted");
  ASSERT_EQ(std::count(files.inHole.begin(), files.inHole.end(), true), 9);
  auto [s, step] = firstCounted("gcf", "counted");
  ASSERT_EQ(step, 1u);
  ASSERT_EQ(marks(s)[1], "done") << statusText(s);
  toStep(s, 2);
  s = ranOK(predictionSettings());
  const fs::path predictRun = lastRun("gcf.predict");
  const auto oof = csvRows(predictRun / outputsOf(readJSON(predictRun / "run.json")).at("oof")["path"].get<std::string>());
  ASSERT_GT(oof.size(), 1u);
  const std::string used = std::to_string(oof.size() - 1);
  const std::string log = readText(predictRun / "log.txt");
  std::smatch line;
  const std::regex counted(used + " sampled cells from 39 records \\(0 unmatched, 0 without y, 9 without a covariate\u2019s "
                           "value in 4 cells; the other 30 records in " + used + " cells, (\\d+) of them with several "
                           "records; each record under the first of these that applies\\)\\.");
  ASSERT_TRUE(std::regex_search(log, line, counted)) << log;
  const std::string several = line[1];
  for (const std::string& note : notesOf(s)) {
    if (note.find("hold two or more samples") == std::string::npos && note.find("holds two or more samples") == std::string::npos)
      continue;
    EXPECT_EQ(note.rfind(several == "1" ? "1 grid cell " : several + " grid cells ", 0), 0u) << note;
    for (int r = 31; r <= 39; ++r) {
      const std::regex named("[ (,;]" + std::to_string(r) + "[,;)]");
      EXPECT_FALSE(std::regex_search(note, named)) << r << ": " << note;
    }
  }
  EXPECT_TRUE(holds(notesOf(s), "The models use " + used + " sampled cells from the 39 records."))
      << ::testing::PrintToString(notesOf(s));
  const ReportRead report = readReport(s, "Kestrow-report-GCF.docx", testFolder("reports") / "counted.docx");
  bool reported = false;
  for (const std::string& p : report.paragraphs) {
    reported = reported || p.find(used + " grid cells used, 9 records without a covariate’s value (in 4 cells)") !=
                               std::string::npos;
    // The samples' clause mixes no records with cells; the grid's own may drop rows.
    const std::size_t samples = p.find("counted_samples_points ("), grid = p.find("counted_grid_points (");
    if (samples != std::string::npos && grid > samples) {
      EXPECT_EQ(p.substr(samples, grid - samples).find("dropped"), std::string::npos) << p;
    }
  }
  EXPECT_TRUE(reported) << ::testing::PrintToString(report.paragraphs);
}

// Record 31 lies in the hole of s2 and has no y: the field step, which
// reads no y, says two samples lack s2 (records 31, 32); the selection and
// the last step, which read y, name record 31 among those without y alone,
// and say so, in both languages; the Chinese lists are joined by "、" alone.
// gcf, whose field step reads no samples, does the same: each record lost
// under one cause, in one order of causes for every toolset, and its cells
// left out in a gap are the cells its models lose (so the report's count is
// its oof's).
TEST(KestrowToolsetsHostTest, ARecordWithoutYAndACovariateIsCountedAsTheFieldStepCountedIt) {
  const OffPathGrid grid{.columns = 24, .rows = 18, .bandGap = true, .samples = 30, .inGap = 2, .response = ""};
  const OffPathFiles files = writeOffPathGrid(grid, testFolder("data"), "both");
  ASSERT_TRUE(files.inHole[30] && files.inHole[31]);
  withoutY(files.samples, {31});
  pointsOnMap(files.grid, "EPSG:32633");
  pointsOnMap(files.samples, "EPSG:32633");
  const std::string noY = "1 of 32 samples has no value of zinc and was left out (record 31).";
  const std::string noYZh = "共 32 个样本中，有 1 个没有 zinc 的值，已去掉（记录 31）。";
  for (const std::string tool : {"sda", "sdo", "gcf"}) {
    SCOPED_TRACE(tool);
    Reply s;
    if (tool == "gcf") {
      // gcf's field step reads no samples: its selection counts them first.
      const auto [counted, step] = firstCounted("gcf", "both", "zinc (1 missing)");
      ASSERT_EQ(step, 1u);
      s = counted;
      ASSERT_EQ(marks(s)[1], "done") << statusText(s);
    } else {
      const std::string reach = tool == "sda" ? "0.09 km" : "95 m";
      s = holeFieldsRan(tool, "both");
      EXPECT_TRUE(holds(notesOf(s), "2 samples on the grid have no value of s2 within " + reach +
                                        " (records 31, 32): they are left out of the models, and leave no "
                                        "variable out."))
          << ::testing::PrintToString(notesOf(s));
      s = ranOK(selectionFilled(s, tool == "sda" ? "0.3" : "300", "", "zinc (1 missing)"));
    }
    const bool cells = tool == "gcf";
    const std::string within = tool == "sda" ? "0.09 km" : "95 m";
    const std::string gap = cells ? "1 sampled cell has no value of s2 and was left out (record 32; a record "
                                    "without y there is counted as without y alone)."
                                  : "1 sample on the grid has no value of s2 within " + within +
                                        " (a record without y there is counted as without y alone), as the first "
                                        "step named it: it is left out of the models, and leaves no variable out.";
    const std::string gapZh = cells ? "1 个采样格元缺少 s2 的值，已去掉（记录 32；其中缺 y 的记录只计为缺 y）。"
                                    : "格网上有 1 个样本在 " + (tool == "sda" ? "0.09 km 内" : within + " 内") +
                                          "没有 s2 的值（其中缺 y 的记录只计为缺 y），第 1 步已列出该样本：模型不用该样本，也不因它去掉任何变量。";
    // gcf's last step refers to its selection's naming of the record.
    const std::string gapLast = "1 sampled cell has no value of s2 and was left out (1 record, as the selection step "
                                "named it; a record without y there is counted as without y alone).";
    const std::string gapLastZh = "1 个采样格元缺少 s2 的值，已去掉（1 条记录，变量选择步骤已列出该记录；其中缺 y 的记录只计为缺 y）。";
    // Every toolset's last step counts the record without y, which its
    // selection named, and refers to it.
    const std::string noYLast = "1 of 32 samples has no value of zinc and was left out (1 record, as the selection "
                                "step named it).";
    const std::string noYLastZh = "共 32 个样本中，有 1 个没有 zinc 的值，已去掉（1 条记录，变量选择步骤已列出该记录）。";
    for (int at = 1; at <= 2; ++at) {
      SCOPED_TRACE(at);
      const bool referred = cells && at == 2;
      EXPECT_TRUE(holds(notesOf(s), at == 2 ? noYLast : noY)) << ::testing::PrintToString(notesOf(s));
      EXPECT_TRUE(holds(notesOf(s), referred ? gapLast : gap)) << ::testing::PrintToString(notesOf(s));
      const std::vector<std::string> zh = shownInChinese().notes;
      EXPECT_TRUE(holds(zh, at == 2 ? noYLastZh : noYZh)) << ::testing::PrintToString(zh);
      EXPECT_TRUE(holds(zh, referred ? gapLastZh : gapZh)) << ::testing::PrintToString(zh);
      if (referred) {
        for (const std::string& n : notesOf(s)) EXPECT_EQ(n.find("(record 3"), std::string::npos) << n;
        for (const std::string& n : zh) EXPECT_EQ(n.find("（记录 3"), std::string::npos) << n;
      }
      for (const std::string& n : zh)
        if (n.find("记录") != std::string::npos) {
          EXPECT_EQ(n.find(", "), std::string::npos) << n;
        }
      if (at == 1) {
        toStep(s, 2);
        s = ranOK(predictionSettings());
      }
    }
    if (!cells) continue;
    // One count of the cells the models use: the last step's note, its
    // out-of-fold table and the report's Data line.
    const fs::path predictRun = lastRun("gcf.predict");
    const auto oof = csvRows(predictRun / outputsOf(readJSON(predictRun / "run.json")).at("oof")["path"].get<std::string>());
    ASSERT_GT(oof.size(), 1u);
    const std::string used = std::to_string(oof.size() - 1);
    EXPECT_TRUE(holds(notesOf(s), "The models use " + used + " sampled cells from the 32 records."))
        << ::testing::PrintToString(notesOf(s));
    const ReportRead report = readReport(s, "Kestrow-report-GCF.docx", testFolder("reports") / "both.docx");
    bool reported = false;
    int noYReported = 0;
    for (const std::string& p : report.paragraphs) {
      reported = reported || p.find(used + " grid cells used") != std::string::npos;
      noYReported += p.find(noY) != std::string::npos ? 1 : 0;
      EXPECT_EQ(p.find(noYLast), std::string::npos) << p;
    }
    EXPECT_TRUE(reported) << ::testing::PrintToString(report.paragraphs);
    // The report says the record once, as the selection named it.
    EXPECT_EQ(noYReported, 1) << ::testing::PrintToString(report.paragraphs);
  }
}

// A selected covariate whose first 20 characters only fields the run leaves
// unticked share (a field of the grid, and one of the samples the selection
// reads it from): each layer numbers it among all its fields, and the
// figures of the report, which draw the covariate but not those fields, name
// it by that code too, as the steps' boxes and the layer tables do.
TEST(KestrowToolsetsHostTest, TheReportsFiguresNameAFieldByItsLayersCode) {
  const OffPathGrid g{.columns = 20, .rows = 14, .samples = 40, .response = ""};
  const OffPathFiles files = writeOffPathGrid(g, testFolder("data"), "coded");
  const std::string visited = "distance_to_the_river_visited", bank = "distance_to_the_river_bank_m";
  const auto rewrite = [](const fs::path& file, const std::function<std::string(const std::string&, bool)>& line) {
    std::ifstream in(file);
    std::ostringstream out;
    std::string text;
    for (bool head = true; std::getline(in, text); head = false) out << line(text, head) << "\n";
    in.close();
    writeFile(file, out.str());
  };
  // x,y,s1,... with the unticked field before s1, repeating it.
  rewrite(files.grid, [&](const std::string& line, bool head) {
    if (head) return "x,y," + visited + "," + bank + ",s2,s3";
    const std::size_t second = line.find(',', line.find(',') + 1);
    const std::size_t third = line.find(',', second + 1);
    return line.substr(0, second + 1) + line.substr(second + 1, third - second - 1) + "," + line.substr(second + 1);
  });
  rewrite(files.samples, [&](const std::string& line, bool head) { return line + (head ? "," + visited : ",3"); });
  pointsOnMap(files.grid, "EPSG:32633");
  pointsOnMap(files.samples, "EPSG:32633");
  const auto boxText = [&](const Reply& state) {
    const Reply* box = find(nodes(state), [&](const Reply& n) {
      return n.value("k", "") == "checkbox" && n.value("tip", "") == bank;
    });
    return box ? box->value("text", "") : std::string();
  };
  toStep(send({{"op", "tool"}, {"tool", "sdo"}}), 0);
  setParam("samples", "coded_samples_points");
  const Reply s0 = setParam("grid", "coded_grid_points");
  {
    const Reply* column = field(nodes(s0), "Covariates");
    ASSERT_TRUE(column);
    const Reply* box = find(*column, [&](const Reply& n) { return n.value("tip", "") == bank; });
    ASSERT_TRUE(box);
    act(action(box), true);
  }
  ASSERT_TRUE(tickCovariates({"s2", "s3"}));
  Reply s = ranOK(setParam("buffers", "150, 250"));
  toStep(s, 1);
  selectionSettings("zinc", "150", "4");
  // Every candidate kept: the raw covariate is among the variables drawn.
  s = ranOK(setParam("ktop", "20"));
  // The selection's box of the covariate, among the samples' fields, which
  // the field step's variables joined.
  const std::string code = boxText(s);
  ASSERT_EQ(code.rfind("distance_to_the__", 0), 0u) << code;
  {
    // The selection's chart as the host draws it from its run.
    const fs::path select = lastRun("sdo.select");
    const Reply drawn = send({{"op", "chart_svg"}, {"path", chartFile(select, "selectedplot").string()}});
    EXPECT_NE(drawn.value("svg", "").find(">" + code + "<"), std::string::npos) << drawn.dump().substr(0, 400);
  }
  toStep(s, 2);
  s = ranOK(predictionSettings());
  const ReportRead report = readReport(s, "Kestrow-report-SDO.docx", testFolder("reports") / "coded.docx");
  // The selection's figure draws the covariate, under the box's code.
  const auto plot = report.figures.find("sdo.select/selectedplot");
  ASSERT_NE(plot, report.figures.end());
  EXPECT_NE(plot->second.find(">" + code + "<"), std::string::npos) << plot->second;
  // The report's list of shortened names gives the code its field.
  int pairs = 0;
  for (const std::string& p : report.paragraphs)
    if (const std::size_t at = p.find(code + " = "); p.starts_with("Names shortened") && at != std::string::npos) {
      const std::size_t from = at + code.size() + 3;
      EXPECT_EQ(p.substr(from, p.find(';', from) - from), bank) << p;
      ++pairs;
    }
  EXPECT_GT(pairs, 0);
  // The tables of the grid and of the field step's variables head the
  // covariate's column alike.
  int heads = 0;
  const Reply all = send({{"op", "state"}});
  for (const Reply& layer : all.value("layers", Reply::array())) {
    const Reply table = send({{"op", "layer_table"}, {"layer", layer.value("id", "")}});
    const Reply* head = find(nodes(table), [&](const Reply& n) {
      return n.value("style", "") == "head" && n.value("tip", "") == bank;
    });
    if (!head) continue;
    EXPECT_EQ(head->value("text", ""), code) << layer.value("name", "");
    ++heads;
  }
  EXPECT_GE(heads, 2);
}

}  // namespace kestrow::host_testing

namespace kestrow::host_testing {
namespace {

// The off-path grid with its covariates s1 to s3 named `first`, `second`
// and "soil_carbon_missing_on_many_cells_pct", after unticked copies of s1
// and s2 named `firstTwin` and `secondTwin` that share their first 20
// characters, on the map with its samples.
const std::string kSoil = "soil_carbon_missing_on_many_cells_pct";

OffPathFiles namedGridOnMap(const std::string& stem, const std::string& first, const std::string& second,
                            const std::string& firstTwin, const std::string& secondTwin) {
  const OffPathGrid g{.columns = 20, .rows = 14, .samples = 40, .response = ""};
  const OffPathFiles files = writeOffPathGrid(g, testFolder("data"), stem);
  std::ifstream in(files.grid);
  std::ostringstream out;
  std::string line;
  std::getline(in, line);
  out << "x,y," << firstTwin << "," << secondTwin << "," << first << "," << second << "," << kSoil << "\n";
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream row(line);
    for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
    if (line.ends_with(",")) cells.emplace_back();
    out << cells.at(0) << "," << cells.at(1) << "," << cells.at(2) << "," << cells.at(3) << ","
        << line.substr(cells.at(0).size() + cells.at(1).size() + 2) << "\n";
  }
  in.close();
  writeFile(files.grid, out.str());
  pointsOnMap(files.grid, "EPSG:32633");
  pointsOnMap(files.samples, "EPSG:32633");
  return files;
}

// Each layer's table heads: layer name -> whole name -> the code shown.
std::map<std::string, std::map<std::string, std::string>> tableHeads() {
  std::map<std::string, std::map<std::string, std::string>> out;
  const Reply all = send({{"op", "state"}});
  for (const Reply& layer : all.value("layers", Reply::array())) {
    const Reply table = send({{"op", "layer_table"}, {"layer", layer.value("id", "")}});
    auto& heads = out[layer.value("name", "")];
    const std::function<void(const Reply&)> walk = [&](const Reply& n) {
      if (n.is_object() && n.value("style", "") == "head" && n.contains("tip"))
        heads.emplace(n.value("tip", ""), n.value("text", ""));
      if (n.is_object() || n.is_array())
        for (const Reply& child : n) walk(child);
    };
    walk(nodes(table));
  }
  return out;
}

// Every field name of every layer on the map, from the layer tables' heads.
std::set<std::string> fieldsOnTheMap() {
  std::set<std::string> out;
  for (const auto& [layer, heads] : tableHeads())
    for (const auto& [full, code] : heads) out.insert(full);
  return out;
}

// The pairs (shown, full) of a report's "Names shortened" paragraphs, by paragraph.
std::vector<std::vector<std::pair<std::string, std::string>>> shortenedNames(const ReportRead& report) {
  std::vector<std::vector<std::pair<std::string, std::string>>> out;
  for (const std::string& p : report.paragraphs) {
    const std::size_t colon = p.find(": ");
    if (!p.starts_with("Names shortened") || colon == std::string::npos) continue;
    auto& pairs = out.emplace_back();
    std::string rest = p.substr(colon + 2);
    while (!rest.empty() && rest.back() == '.') rest.pop_back();
    for (std::size_t from = 0; from < rest.size();) {
      std::size_t end = rest.find("; ", from);
      if (end == std::string::npos) end = rest.size();
      const std::string entry = rest.substr(from, end - from);
      const std::size_t eq = entry.find(" = ");
      if (eq != std::string::npos) pairs.emplace_back(entry.substr(0, eq), entry.substr(eq + 3));
      from = end + 2;
    }
  }
  return out;
}

const std::string kAccented = "précipitation_moyenne_annuelle_flag_bin";
const std::string kChinese = "降水量年平均值毫米平滑字段第一版本长名称甲乙丙";

// sdo through its report on the grid of namedGridOnMap with its covariates
// named in accented letters, in Chinese and at length; the text of the
// selection's box of the accented covariate into `box`.
ReportRead namedSdoReport(const std::string& stem, std::string& box) {
  namedGridOnMap(stem, kAccented, kChinese, "précipitation_moyenne_annuelle_mm_réel",
                 "降水量年平均值毫米平滑字段第一版本长名称丁戊");
  toStep(send({{"op", "tool"}, {"tool", "sdo"}}), 0);
  setParam("samples", stem + "_samples_points");
  setParam("grid", stem + "_grid_points");
  EXPECT_TRUE(tickCovariates({kAccented, kChinese, kSoil}));
  Reply s = ranOK(setParam("buffers", "150, 250"));
  toStep(s, 1);
  selectionSettings("zinc", "150", "4");
  s = ranOK(setParam("ktop", "20"));
  const Reply* shown = find(nodes(s), [&](const Reply& n) {
    return n.value("k", "") == "checkbox" && n.value("tip", "") == kAccented;
  });
  box = shown ? shown->value("text", "") : std::string();
  toStep(s, 2);
  s = ranOK(predictionSettings());
  return readReport(s, "Kestrow-report-SDO.docx", testFolder("reports") / (stem + ".docx"));
}

}  // namespace

// Covariates named in accented letters and in Chinese, beside fields that
// share their first 20 characters, through sdo to its report: each name the
// figures' keys list is a variable of the run, never a piece of one cut
// where a letter is not ASCII.
TEST(KestrowToolsetsHostTest, TheKeysOfTheFiguresNameWholeAccentedAndChineseVariables) {
  std::string box;
  const ReportRead report = namedSdoReport("named", box);
  const std::set<std::string> fields = fieldsOnTheMap();
  ASSERT_TRUE(fields.contains(kAccented + "_p_b150")) << ::testing::PrintToString(fields);
  const auto keys = shortenedNames(report);
  ASSERT_FALSE(keys.empty());
  for (const auto& key : keys)
    for (const auto& [shown, full] : key) EXPECT_TRUE(fields.contains(full)) << shown << " = " << full;
  // And each is drawn under the name the key gives it, a caption's code on one line.
  for (const auto& key : keys)
    for (const auto& [shown, full] : key)
      EXPECT_TRUE(std::any_of(report.figures.begin(), report.figures.end(),
                              [&](const auto& f) { return f.second.find(">" + shown) != std::string::npos ||
                                                          f.second.find(" " + shown) != std::string::npos; }))
          << shown << " = " << full;
}

// A grid covariate whose first 20 characters an unticked field shares, run
// through sdo: the layer of the samples' variables, the selection's boxes,
// its figure and the report's key show it under the grid's own code, and
// that layer's variants of it are coded beside, never under a grid field's
// code.
TEST(KestrowToolsetsHostTest, AGridsFieldReadsTheGridsCodeInEveryLayerStepAndFigureOfARun) {
  std::string boxText;
  const ReportRead report = namedSdoReport("coded", boxText);

  const auto heads = tableHeads();
  ASSERT_TRUE(heads.contains("coded_grid_points"));
  const std::map<std::string, std::string>& grid = heads.at("coded_grid_points");
  const std::string code = grid.at(kAccented), cjkCode = grid.at(kChinese), soilCode = grid.at(kSoil);
  // The selection's box of the covariate, among the samples' variables.
  EXPECT_EQ(boxText.substr(0, code.size()), code);
  // Every layer that shows the covariates shows them under the grid's codes,
  // and no other of its fields under one of those codes.
  int layers = 0;
  for (const auto& [layer, shown] : heads) {
    if (!shown.contains(kAccented)) continue;
    ++layers;
    EXPECT_EQ(shown.at(kAccented), code) << layer;
    EXPECT_EQ(shown.at(kChinese), cjkCode) << layer;
    EXPECT_EQ(shown.at(kSoil), soilCode) << layer;
    std::map<std::string, std::string> owner;
    for (const auto& [full, text] : shown) EXPECT_TRUE(owner.emplace(text, full).second) << layer << ": " << text;
  }
  EXPECT_GE(layers, 2);
  // The report's key gives a grid field the grid's code.
  for (const auto& key : shortenedNames(report)) {
    for (const auto& [shown, full] : key) {
      if (!grid.contains(full) || shown.find("\u2026") != std::string::npos) continue;
      EXPECT_EQ(shown, grid.at(full)) << full;
    }
  }
}

// gcf through its three steps on the grid of namedGridOnMap: the covariate
// axis of its feature figure writes each covariate's code whole, in both
// languages, the axis taking the room the codes need ("temper…003" cut
// "temperature_mean_003", a code made to be read whole).
TEST(KestrowToolsetsHostTest, GcfsFeatureFigureWritesItsCovariatesCodesWhole) {
  namedGridOnMap("gcfcodes", kAccented, kChinese, "précipitation_moyenne_annuelle_mm_réel",
                 "降水量年平均值毫米平滑字段第一版本长名称丁戊");
  toStep(send({{"op", "tool"}, {"tool", "gcf"}}), 0);
  setParam("grid", "gcfcodes_grid_points");
  EXPECT_TRUE(tickCovariates({kAccented, kChinese, kSoil}));
  setParam("buffers", "80, 200");
  setParam("fineBand", "80");
  setParam("broadBand", "200");
  Reply s = ranOK(setBox("Local variogram variables", false));
  toStep(s, 1);
  setParam("samples", "gcfcodes_samples_points");
  selectionSettings("zinc", "150", "4");
  s = ranOK(setParam("ktop", "20"));
  toStep(s, 2);
  setParam("trees", "20");
  ranOK(setParam("folds", "3"));
  const auto heads = tableHeads();
  ASSERT_TRUE(heads.contains("gcfcodes_grid_points"));
  std::vector<std::string> codes;
  for (const std::string& field : {kAccented, kChinese, kSoil}) codes.push_back(heads.at("gcfcodes_grid_points").at(field));
  const fs::path run = lastRun("gcf.predict");
  const auto outputs = outputsOf(readJSON(run / "run.json"));
  ASSERT_TRUE(outputs.contains("feature"));
  const fs::path figure = run / outputs.at("feature")["path"].get<std::string>();
  for (const std::string lang : {"en", "zh"}) {
    SCOPED_TRACE(lang);
    const Reply drawn = send({{"op", "chart_svg"}, {"path", figure.string()}, {"lang", lang}});
    ASSERT_EQ(drawn.value("ok", false), true) << drawn.dump().substr(0, 400);
    const std::string svg = drawn.value("svg", "");
    std::size_t whole = 0;
    static const std::regex kText("<text[^>]*>([^<]*)</text>");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), kText); it != std::sregex_iterator(); ++it) {
      const std::string text = (*it)[1];
      for (const std::string& code : codes) {
        whole += text == code;
        // A cut of a code keeps its start or its end with "…" between.
        // A code is itself a long name's start and "…": drawn so, it is whole.
        const std::size_t dots = text.find("\u2026");
        if (dots == std::string::npos || text == code) continue;
        const std::string start = text.substr(0, dots), end = text.substr(dots + 3);
        EXPECT_FALSE(code.starts_with(start) && code.ends_with(end)) << "\"" << text << "\" cuts " << code;
      }
    }
    EXPECT_GE(whole, 1u) << "no covariate's code drawn whole on the feature figure";
  }
}


// gcf's three steps run, then the project saved under a new name: the steps
// done stay done, so the report buttons stay open and the report is written
// with every step. A report button that is closed (a step still to run)
// refuses when pressed anyway, with the reason, rather than start a report
// job that writes nothing and says nothing. Steps are named, in the note and
// in the report, as the step bar names them.
TEST(KestrowToolsetsHostTest, GcfKeepsItsFinishedStepsAcrossSaveAsAndAClosedReportButtonSaysWhy) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 30, .response = ""};
  offPathGridOnMap(grid, "savedas");
  const std::string latex = "Kestrow-report-GCF-LaTeX.zip", docx = "Kestrow-report-GCF.docx";
  // The export section's note of the steps still to run, with its style.
  const auto stillToRun = [](const Reply& state) {
    const Reply* note = find(nodes(state), [](const Reply& n) {
      return n.value("k", "") == "label" && n.value("text", "").find("Still to run: ") != std::string::npos;
    });
    return note ? note->value("style", "") + "|" + note->value("text", "") : std::string();
  };
  auto [s, step] = firstCounted("gcf", "savedas");
  ASSERT_EQ(marks(s)[step], "done") << statusText(s);
  toStep(s, 2);
  s = ranOK(predictionSettings());
  ASSERT_TRUE(named(nodes(s), latex));
  EXPECT_TRUE(named(nodes(s), latex)->value("enabled", false));
  const Reply saved = send({{"op", "save_project_as"}, {"path", (testFolder("places") / "savedas.kestrow").string()}});
  ASSERT_EQ(saved["saved"], true) << saved.dump();
  s = send({{"op", "state"}});
  EXPECT_EQ(stillToRun(s), "");
  ASSERT_TRUE(named(nodes(s), latex));
  EXPECT_TRUE(named(nodes(s), latex)->value("enabled", false));
  const ReportRead report = readReport(s, docx, testFolder("reports") / "savedas.docx");
  EXPECT_FALSE(report.paragraphs.empty());
  // The report's steps begin with the step bar's names.
  for (const std::string name : {"Candidate variables: ", "Selection: ", "Prediction: "})
    EXPECT_TRUE(std::any_of(report.paragraphs.begin(), report.paragraphs.end(),
                            [&](const std::string& p) { return p.rfind(name, 0) == 0; }))
        << name << ::testing::PrintToString(report.paragraphs);

  // Only the first step run: the buttons are closed, and pressing one
  // starts no job and says why, in the note of the section.
  const auto [first, at] = firstCounted("sdo", "savedas");
  ASSERT_EQ(marks(first)[at], "done") << statusText(first);
  ASSERT_TRUE(named(nodes(first), "Kestrow-report-SDO-LaTeX.zip"));
  EXPECT_FALSE(named(nodes(first), "Kestrow-report-SDO-LaTeX.zip")->value("enabled", true));
  const Reply pressed = saveTo(first, "Kestrow-report-SDO-LaTeX.zip", testFolder("reports") / "closed.zip");
  for (const Reply& e : pressed.value("effects", Reply::array())) EXPECT_FALSE(e.contains("reportFigures")) << e.dump();
  // The steps still to run are named as the step bar names them.
  EXPECT_EQ(stillToRun(pressed), "red|A report covers all the steps of the method. Still to run: Selection, "
                                 "Cross-validation and prediction");
  EXPECT_FALSE(fs::exists(testFolder("reports") / "closed.zip"));
  // Figures sent for no job write nothing, and the user hears so.
  const Reply stale = send({{"op", "report_finish"}, {"job", 9999}, {"pngs", Reply::object()}});
  const std::vector<Reply> told = alerts(stale);
  ASSERT_EQ(told.size(), 1u) << stale.dump();
  EXPECT_EQ(told[0]["title"], wording("morvex.exportresults.a_report_was_not_written.3f81c7"));
  EXPECT_EQ(told[0]["text"], wording("morvex.exportresults.no_report_waits_for_these.5d2e81"));
}


// The selection's settings changed after it ran, then Run pressed in the last
// step: the panel takes the user back to the selection and says why in the
// status, in both languages, rather than move there without a word.
TEST(KestrowToolsetsHostTest, RunAfterAnEarlierStepsSettingsChangedSaysWhyItWentBack) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 30, .response = ""};
  offPathGridOnMap(grid, "wentback");
  auto [s, step] = firstCounted("sdo", "wentback");
  ASSERT_EQ(marks(s)[step], "done") << statusText(s);
  s = ranOK(selectionFilled(s, "150"));
  ASSERT_EQ(marks(s)[1], "done") << statusText(s);
  setParam("ktop", "3");
  toStep(send({{"op", "state"}}), 2);
  predictionSettings();
  const Reply back = pressRun(send({{"op", "state"}}));
  EXPECT_EQ(statusText(back), "The settings of step 2 (Selection) changed: run it again first.");
  const Reply* status = withID(nodes(back), "status");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->value("style", ""), "red");
  EXPECT_EQ(shownInChinese().status, wording("morvex.toolpanel.the_settings_of_step_changed.5b87be",
                                             {{"at", "2"}, {"name", "选择"}}, "zh-Hans"));
}

// All three steps done, then the first step's radii changed through the step
// bar and Run pressed in the last: the panel takes the user back and says why
// in the status, as when the change is made by Run's own path, for sda and gcf.
TEST(KestrowToolsetsHostTest, RunAfterAStepBarVisitChangedTheFirstStepSaysWhyItWentBack) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 30, .response = ""};
  offPathGridOnMap(grid, "barback");
  for (const std::string tool : {"sda", "gcf"}) {
    SCOPED_TRACE(tool);
    auto [s, step] = firstCounted(tool, "barback");
    ASSERT_EQ(marks(s)[step], "done") << statusText(s);
    if (tool == "sda") s = ranOK(selectionFilled(s, "0.3"));
    toStep(s, 2);
    s = ranOK(predictionSettings());
    ASSERT_EQ(marks(s), (std::vector<std::string>{"done", "done", "done"})) << statusText(s);
    toStep(s, 0);
    setParam("buffers", tool == "sda" ? "0.6, 1.5" : "600, 1500");
    toStep(send({{"op", "state"}}), 2);
    const Reply back = pressRun(send({{"op", "state"}}));
    const std::string name = tool == "sda" ? "SDA variables" : "Candidate variables";
    EXPECT_EQ(statusText(back), "The settings of step 1 (" + name + ") changed: run it again first.");
    const Reply* status = withID(nodes(back), "status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->value("style", ""), "red");
    EXPECT_NE(shownInChinese().status.find("1"), std::string::npos);
  }
}

// The selection step reached by Next after the first step ran, its layers
// and response chosen again as a user confirms them: the variables ticked
// stay ticked, since they name the same fields. Another layer for the field
// list clears them, and the status says so in both languages.
TEST(KestrowToolsetsHostTest, ChoosingTheSameLayersAgainKeepsTheTicksAndAnotherLayerSaysItClearedThem) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 30, .response = ""};
  offPathGridOnMap(grid, "kept");
  // The field list's boxes with their ticks, and the heading that counts the
  // generated variables ticked.
  const auto shownList = [](const Reply& state) {
    std::vector<std::string> out;
    for (const auto& [text, on] : boxesInList(state)) out.push_back(text + (on ? " [x]" : " [ ]"));
    const Reply* list = fieldList(state);
    const Reply* fold =
        list ? find(*list, [](const Reply& n) { return n.value("text", "").rfind("\u25B8 ", 0) == 0; }) : nullptr;
    if (fold) out.push_back(fold->value("text", ""));
    return out;
  };
  const auto ticked = [](const std::vector<std::string>& shown) {
    return std::count_if(shown.begin(), shown.end(), [](const std::string& t) { return t.ends_with(" [x]"); });
  };
  for (const std::string tool : {"gcf", "sda", "sdo"}) {
    SCOPED_TRACE(tool);
    Reply s = ranOK(firstStepFilled(tool, "kept"));
    s = act(action(withID(nodes(s), "next")));
    const std::vector<std::string> filled = shownList(s);
    EXPECT_EQ(ticked(filled), 3) << ::testing::PrintToString(filled);

    const std::string listLayer = tool == "gcf" ? "grid" : "samples";
    const std::string derived = selected(withID(nodes(s), "param:" + listLayer));
    ASSERT_NE(derived.find("kept_"), std::string::npos) << derived;
    setParam(listLayer, derived);
    if (tool == "gcf") setParam("samples", "kept_samples_points");
    s = setParam("y", "zinc");
    EXPECT_EQ(shownList(s), filled);
    EXPECT_EQ(statusText(s), "");

    s = setParam(listLayer, tool == "gcf" ? "kept_grid_points" : "kept_samples_points");
    EXPECT_EQ(ticked(shownList(s)), 0) << ::testing::PrintToString(shownList(s));
    const std::string label = tool == "gcf" ? "Grid with the candidates" : "Samples with the variables";
    EXPECT_EQ(statusText(s), label + ": the layer changed, so the fields chosen on the one before were cleared.");
    const Reply* status = withID(nodes(s), "status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->value("style", ""), "note");
    const std::string zh = shownInChinese().status;
    EXPECT_NE(zh.find("：图层已更改，因此在之前的图层上选择的字段已被清除。"), std::string::npos) << zh;
  }
}

// The first step run and the selection not, then Run pressed in the last
// step: the panel takes the user to the selection and says why in the
// status, in both languages, as it does when a step's settings changed.
TEST(KestrowToolsetsHostTest, RunWithTheSelectionUnrunSaysWhyItWentBack) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 30, .response = ""};
  offPathGridOnMap(grid, "unrun");
  for (const std::string tool : {"sda", "gcf"}) {
    SCOPED_TRACE(tool);
    Reply s = ranOK(firstStepFilled(tool, "unrun"));
    ASSERT_EQ(marks(s), (std::vector<std::string>{"done", "none", "none"})) << statusText(s);
    toStep(s, 2);
    const Reply back = pressRun(predictionSettings());
    EXPECT_EQ(statusText(back), "Run step 2 (Selection) first: this run needs its results.");
    ASSERT_EQ((*stepbar(back))["selected"], 1);
    const Reply* status = withID(nodes(back), "status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->value("style", ""), "red");
    EXPECT_EQ(shownInChinese().status,
              wording("morvex.toolpanel.run_step_first_this_run.8e0f24", {{"at", "2"}, {"name", "选择"}}, "zh-Hans"));
  }
}

// All three steps done, then the first step's radii changed through the step
// bar: the last step, visited before Run, says its results are old because
// step 1 changed, in its problem link and its step bar alike.
TEST(KestrowToolsetsHostTest, TheLastStepSaysItsResultsAreOldBeforeRunWhenAnEarlierStepChanged) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 30, .response = ""};
  offPathGridOnMap(grid, "behind");
  const std::string stale = wording("morvex.toolpanel.settings_changed_results_not_updated.be300b");
  auto [s, step] = firstCounted("sda", "behind");
  ASSERT_EQ(marks(s)[step], "done") << statusText(s);
  s = ranOK(selectionFilled(s, "0.3"));
  toStep(s, 2);
  s = ranOK(predictionSettings());
  EXPECT_EQ(withText(nodes(s), "label", stale), nullptr);
  toStep(s, 0);
  setParam("buffers", "0.6, 1.5");
  s = toStep(send({{"op", "state"}}), 2);
  // Said once, by the problem link, and in the step bar in the same words.
  const std::string earlier = "The settings of step 1 (SDA variables) changed: run it again first.";
  EXPECT_EQ(withText(nodes(s), "label", stale), nullptr);
  EXPECT_EQ(problem(s), earlier);
  EXPECT_EQ((*stepbar(s))["items"][2]["note"], earlier);
  // The first step set back: nothing is old any more.
  toStep(s, 0);
  setParam("buffers", "0.15, 0.25");
  s = toStep(send({{"op", "state"}}), 2);
  EXPECT_EQ(withText(nodes(s), "label", stale), nullptr);
}

// All three steps done, then the first step's radii changed, set back, and
// the first step run again as it was: while the first step is stale, or after
// it ran again, the later steps that ran on its old results are not done in
// the step bar; each is done again once it runs after the step it needs.
TEST(KestrowToolsetsHostTest, ALaterStepIsNotDoneWhileAnEarlierStepChangedOrRanAgain) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 30, .response = ""};
  offPathGridOnMap(grid, "notdone");
  const std::string stale = wording("morvex.toolpanel.settings_changed_results_not_updated.be300b");
  for (const std::string tool : {"sda", "gcf"}) {
    SCOPED_TRACE(tool);
    auto [s, step] = firstCounted(tool, "notdone");
    if (step == 0) s = ranOK(selectionFilled(s, "0.3"));
    toStep(s, 2);
    s = ranOK(predictionSettings());
    ASSERT_EQ(marks(s), (std::vector<std::string>{"done", "done", "done"})) << statusText(s);
    toStep(s, 0);
    s = setParam("buffers", tool == "sda" ? "0.6, 1.5" : "600, 1500");
    EXPECT_EQ(marks(s), (std::vector<std::string>{"stale", "stale", "stale"}));
    EXPECT_EQ((*stepbar(s))["items"][0]["note"], stale);
    EXPECT_EQ((*stepbar(s))["items"][2]["note"],
              "The settings of step 1 (" + std::string(tool == "sda" ? "SDA variables" : "Candidate variables") +
                  ") changed: run it again first.");
    s = setParam("buffers", tool == "sda" ? "0.15, 0.25" : "80, 200");
    EXPECT_EQ(marks(s), (std::vector<std::string>{"done", "done", "done"}));
    s = ranOK(s);
    EXPECT_EQ(marks(s), (std::vector<std::string>{"done", "stale", "stale"}));
    s = ranOK(toStep(s, 1));
    EXPECT_EQ(marks(s), (std::vector<std::string>{"done", "done", "stale"}));
    // The step says why under its heading, as the step bar does.
    s = toStep(s, 2);
    const std::string why = (*stepbar(s))["items"][2]["note"];
    EXPECT_NE(why, "");
    const Reply* said = withText(nodes(s), "label", why);
    ASSERT_NE(said, nullptr) << why;
    EXPECT_EQ(said->value("style", ""), "orange");
    s = ranOK(s);
    EXPECT_EQ(marks(s), (std::vector<std::string>{"done", "done", "done"}));
  }
}

// Four samples in the hole of s2 lie 100 m from its nearest value, so radii
// of 0.06 and 0.08 km both leave them without s2 while 0.12 km reaches it: the
// field step names them once, with both radii, in both languages, rather
// than once per radius.
TEST(KestrowToolsetsHostTest, SamplesWithoutACovariateAtSeveralRadiiAreNamedOnceWithTheRadii) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .bandGap = true, .samples = 30, .inGap = 4, .response = ""};
  offPathGridOnMap(grid, "hole");
  toStep(send({{"op", "tool"}, {"tool", "sda"}}), 0);
  setParam("samples", "hole_samples_points");
  setParam("grid", "hole_grid_points");
  ASSERT_TRUE(tickCovariates({"s1", "s2", "s3"}));
  setParam("quantiles", "0, 0.5, 1");
  Reply s = ranOK(setParam("buffers", "0.06, 0.08, 0.12"));
  const std::string records = "(records 31, 32, 33, 34)";
  std::vector<std::string> en, zh;
  for (const std::string& note : notesOf(s))
    if (note.find(records) != std::string::npos) en.push_back(note);
  for (const std::string& note : shownInChinese().notes)
    if (note.find("（记录 31、32、33、34）") != std::string::npos) zh.push_back(note);
  ASSERT_EQ(en.size(), 1u) << ::testing::PrintToString(notesOf(s));
  ASSERT_EQ(zh.size(), 1u) << ::testing::PrintToString(zh);
  EXPECT_EQ(en[0].rfind("Within 0.06 km and 0.08 km, 4 samples on the grid have no grid cell with a value of s2 " +
                            records + ": the later steps leave out the 6 SDA variables of those radii (",
                        0),
            0u)
      << en[0];
  EXPECT_EQ(zh[0].rfind("格网上有 4 个样本在 0.06 km、0.08 km 内都没有 s2 的有值格元（记录 31、32、33、34）："
                        "后续步骤会去掉这些半径的 6 个 SDA 变量（",
                        0),
            0u)
      << zh[0];
}

// Four samples in the hole of s2 lack it within 0.06 and 0.08 km, and two
// samples east of the lattice lack every covariate within those radii (0.6 km
// reaches both): in sda and sdo, every sample the field step names for a
// covariate it lacks is named in one sentence only, in both languages, rather
// than once per group of covariates, and a sentence after one that named
// others lacking a covariate at its radius counts its samples as further ones.
TEST(KestrowToolsetsHostTest, SamplesWithoutCovariatesThatDifferByRadiusAreEachNamedOnce) {
  const OffPathGrid grid{
      .columns = 20, .rows = 14, .bandGap = true, .samples = 30, .outside = 2, .inGap = 4, .response = ""};
  offPathGridOnMap(grid, "differ");
  const auto namings = [](const std::vector<std::string>& notes, const std::regex& list) {
    std::map<std::string, int> seen;
    for (const std::string& note : notes) {
      std::set<std::string> ids;
      for (auto m = std::sregex_iterator(note.begin(), note.end(), list); m != std::sregex_iterator(); ++m) {
        const std::string run = (*m)[1];
        const std::regex number("[0-9]+");
        for (auto k = std::sregex_iterator(run.begin(), run.end(), number); k != std::sregex_iterator(); ++k)
          ids.insert(k->str());
      }
      for (const std::string& id : ids) ++seen[id];
    }
    return seen;
  };
  for (const std::string tool : {"sda", "sdo"}) {
    SCOPED_TRACE(tool);
    toStep(send({{"op", "tool"}, {"tool", tool}}), 0);
    setParam("samples", "differ_samples_points");
    setParam("grid", "differ_grid_points");
    ASSERT_TRUE(tickCovariates({"s1", "s2", "s3"}));
    if (tool == "sda") setParam("quantiles", "0, 0.5, 1");
    const Reply s = ranOK(setParam("buffers", tool == "sda" ? "0.06, 0.08, 0.6" : "60, 80, 600"));
    const std::map<std::string, int> en = namings(notesOf(s), std::regex("\\(records? ([0-9, and]+)\\)"));
    const std::map<std::string, int> zh = namings(shownInChinese().notes, std::regex("（记录 ([0-9、和及 ]+)）"));
    // Records 31 to 34 lack s2 within both radii, 35 and 36 every
    // covariate: the later sentence counts its two among those lacking s2
    // there as further ones, so neither count reads as all six.
    const auto naming = [](const std::vector<std::string>& notes, const std::string& part) {
      const auto at = std::find_if(notes.begin(), notes.end(),
                                   [&](const std::string& n) { return n.find(part) != std::string::npos; });
      return at == notes.end() ? std::string() : *at;
    };
    EXPECT_NE(naming(notesOf(s), "(records 35, 36)").find(", 2 further samples on the grid have no grid cell"),
              std::string::npos)
        << ::testing::PrintToString(notesOf(s));
    EXPECT_EQ(naming(notesOf(s), "(records 31, 32, 33, 34)").find("further"), std::string::npos);
    EXPECT_EQ(naming(shownInChinese().notes, "（记录 35、36）").rfind("格网上另有 2 个样本在 ", 0), 0u)
        << ::testing::PrintToString(shownInChinese().notes);
    for (const std::string id : {"31", "32", "33", "34", "35", "36"}) {
      EXPECT_EQ(en.contains(id) ? en.at(id) : 0, 1) << id << ": " << ::testing::PrintToString(notesOf(s));
      EXPECT_EQ(zh.contains(id) ? zh.at(id) : 0, 1) << id << ": " << ::testing::PrintToString(shownInChinese().notes);
    }
  }
}

// Three samples 400 m or more east of the grid are off it at the field
// step's largest radius of 0.25 km; the selection is given the 0.15 km
// variables alone. The field step names them, and so does the report's list
// of warnings, once; the later steps say their count with the field step's
// reach, not the radius of the variables they were given, and refer to the
// field step's naming without naming them again.
TEST(KestrowToolsetsHostTest, SamplesOffTheGridAreNamedOnceWithTheFieldStepsReach) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 30, .outside = 3, .response = ""};
  offPathGridOnMap(grid, "east");
  toStep(send({{"op", "tool"}, {"tool", "sda"}}), 0);
  setParam("samples", "east_samples_points");
  setParam("grid", "east_grid_points");
  ASSERT_TRUE(tickCovariates({"s1", "s2", "s3"}));
  setParam("quantiles", "0, 0.5, 1");
  Reply s = ranOK(setParam("buffers", "0.15, 0.25"));
  const std::string records = "(records 31, 32, 33)";
  const auto naming = [&](const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    for (const std::string& t : texts)
      if (t.find(records) != std::string::npos) out.push_back(t);
    return out;
  };
  const std::vector<std::string> told = naming(notesOf(s));
  ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(notesOf(s));
  EXPECT_NE(told[0].find("within 0.25 km " + records), std::string::npos) << told[0];

  s = listOpened(selectionFilled(s, "0.3"));
  s = act(action(withText(*fieldList(s), "button", wording("morvex.toolpanel.none.ef12b4"))));
  std::vector<std::string> small;
  for (const auto& [text, on] : boxesInList(s))
    if (text.find("_b0.15") != std::string::npos) small.push_back(text);
  ASSERT_FALSE(small.empty()) << ::testing::PrintToString(boxesInList(s));
  tick(wording("toolkitcore.fieldlist.variables.4174b7"), small);
  s = ranOK(send({{"op", "state"}}));
  // The later steps refer to step 1's sentence with its count and reach,
  // naming no sample again.
  const std::string referred = "3 of 33 samples have no grid cell with a value within 0.25 km, as the first step "
                               "named them: they have no SDA values.";
  const auto referring = [&](const std::vector<std::string>& texts) {
    return std::count_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.rfind(referred, 0) == 0; });
  };
  EXPECT_EQ(naming(notesOf(s)), std::vector<std::string>{});
  EXPECT_EQ(referring(notesOf(s)), 1) << ::testing::PrintToString(notesOf(s));
  toStep(s, 2);
  s = ranOK(predictionSettings());
  EXPECT_EQ(naming(notesOf(s)), std::vector<std::string>{});
  EXPECT_EQ(referring(notesOf(s)), 1) << ::testing::PrintToString(notesOf(s));
  const ReportRead report = readReport(s, "Kestrow-report-SDA.docx", testFolder("reports") / "east.docx");
  EXPECT_EQ(naming(report.paragraphs), told);
}

// Steps 1 and 2 done, then step 1 run again as it was: step 2's settings are
// those it ran with, only the layer step 1 made again differs, so step 2
// says that step 1 was run again, on its form and in the step bar, and not
// that its settings changed, in both languages.
TEST(KestrowToolsetsHostTest, AStepAfterAnEarlierStepRunAgainUnchangedSaysItWasRunAgain) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 30, .response = ""};
  offPathGridOnMap(grid, "again");
  const std::string stale = wording("morvex.toolpanel.settings_changed_results_not_updated.be300b");
  for (const std::string tool : {"sda", "gcf"}) {
    SCOPED_TRACE(tool);
    auto [s, step] = firstCounted(tool, "again");
    if (step == 0) s = ranOK(selectionFilled(s, "0.3"));
    ASSERT_EQ(marks(s)[1], "done") << statusText(s);
    s = ranOK(toStep(s, 0));
    s = toStep(s, 1);
    ASSERT_EQ(marks(s)[1], "stale");
    const std::string first = tool == "gcf" ? "Candidate variables" : "SDA variables";
    const std::string again = "Step 1 (" + first + ") was run again: run step 2 (Selection) again first.";
    EXPECT_EQ(withText(nodes(s), "label", stale), nullptr);
    const Reply* note = withText(nodes(s), "label", again);
    ASSERT_NE(note, nullptr) << nodes(s).dump().substr(0, 2000);
    EXPECT_EQ(note->value("style", ""), "orange");
    EXPECT_EQ((*stepbar(s))["items"][1]["note"], again);
    EXPECT_EQ(send({{"op", "set_language"}, {"lang", "zh-Hans"}})["lang"], "zh-Hans");
    const Reply zh = send({{"op", "state"}});
    send({{"op", "set_language"}, {"lang", "en"}});
    EXPECT_EQ((*stepbar(zh))["items"][1]["note"],
              wording("morvex.toolpanel.step_was_run_again_run.855c97",
                      {{"again", "1"}, {"title", tool == "gcf" ? "候选变量" : "SDA 变量"}, {"at", "2"}, {"name", "选择"}},
                      "zh-Hans"));
    // Run again, step 2 is done and says nothing of either.
    s = ranOK(s);
    EXPECT_EQ(marks(s)[1], "done");
    EXPECT_EQ(withText(nodes(s), "label", again), nullptr);
    EXPECT_EQ(withText(nodes(s), "label", stale), nullptr);
  }
}

// With every step done, an earlier step run again on settings it shares with
// the later ones (the selection's seed, read by the prediction too) or with
// a radius more (so the selection's candidates are filled afresh) leaves the
// later step's own settings as it ran them: in sda, sdo and gcf, in both
// languages, the later step says which step was run again, not that its
// settings changed.
TEST(KestrowToolsetsHostTest, AStepAfterAnEarlierStepRunAgainChangedSaysItWasRunAgain) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 30, .response = ""};
  offPathGridOnMap(grid, "rerun");
  const std::string stale = wording("morvex.toolpanel.settings_changed_results_not_updated.be300b");
  struct Case {
    std::string tool;
    std::size_t rerun;  // the step run again
    std::string param, value;
  };
  const std::vector<Case> cases{{"sda", 1, "seed", "5"},
                                {"sdo", 1, "seed", "5"},
                                {"gcf", 1, "seed", "5"},
                                {"sda", 0, "buffers", "0.15, 0.2, 0.25"},
                                {"sdo", 0, "buffers", "150, 200, 250"}};
  const std::map<std::string, std::vector<std::string>> titles{
      {"sda", {"SDA variables", "Selection", "Cross-validation and prediction"}},
      {"sdo", {"SDO variables", "Selection", "Cross-validation and prediction"}},
      {"gcf", {"Candidate variables", "Selection", "Prediction"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.param);
    auto [s, step] = firstCounted(c.tool, "rerun");
    s = ranOK(selectionFilled(s, "0.3"));
    toStep(s, 2);
    s = ranOK(predictionSettings());
    ASSERT_EQ(marks(s), (std::vector<std::string>{"done", "done", "done"})) << statusText(s);
    toStep(s, static_cast<std::int64_t>(c.rerun));
    setParam(c.param, c.value);
    s = ranOK(send({{"op", "state"}}));
    const std::size_t later = c.rerun + 1;
    s = toStep(s, static_cast<std::int64_t>(later));
    ASSERT_EQ(marks(s)[later], "stale");
    const std::vector<std::string>& t = titles.at(c.tool);
    const std::string again = "Step " + std::to_string(c.rerun + 1) + " (" + t[c.rerun] + ") was run again: run step " +
                              std::to_string(later + 1) + " (" + t[later] + ") again first.";
    EXPECT_EQ((*stepbar(s))["items"][later]["note"], again);
    EXPECT_NE(withText(nodes(s), "label", again), nullptr) << nodes(s).dump().substr(0, 2000);
    EXPECT_EQ(withText(nodes(s), "label", stale), nullptr);
    EXPECT_EQ(send({{"op", "set_language"}, {"lang", "zh-Hans"}})["lang"], "zh-Hans");
    const Reply zh = send({{"op", "state"}});
    send({{"op", "set_language"}, {"lang", "en"}});
    EXPECT_EQ((*stepbar(zh))["items"][later]["note"],
              wording("morvex.toolpanel.step_was_run_again_run.855c97",
                      {{"again", std::to_string(c.rerun + 1)},
                       {"title", (*stepbar(zh))["items"][c.rerun]["title"]},
                       {"at", std::to_string(later + 1)},
                       {"name", (*stepbar(zh))["items"][later]["title"]}},
                      "zh-Hans"));
  }
}

// Steps 1 and 2 done, step 1 run again as it was, then the response changed
// by hand on step 2's form: the fill had carried y over from step 1, but a
// value the user changes is step 2's own setting, so the step says its
// settings changed, not that step 1 was run again, in the step bar and under
// its heading, in both languages. Set back to the filled value, it says
// again that step 1 was run again.
TEST(KestrowToolsetsHostTest, AFilledValueChangedByHandIsTheStepsOwnChange) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 30, .response = ""};
  const OffPathFiles files = writeOffPathGrid(grid, testFolder("data"), "byhand");
  // A second response beside zinc.
  std::istringstream in(readText(files.samples));
  std::ostringstream out;
  std::string line;
  std::getline(in, line);
  out << line << ",copper\n";
  for (int row = 0; std::getline(in, line); ++row) out << line << "," << 10 + row % 7 << "\n";
  writeFile(files.samples, out.str());
  pointsOnMap(files.grid, "EPSG:32633");
  pointsOnMap(files.samples, "EPSG:32633");
  const std::string stale = wording("morvex.toolpanel.settings_changed_results_not_updated.be300b");
  const std::string staleZh = wording("morvex.toolpanel.settings_changed_results_not_updated.be300b", {}, "zh-Hans");
  const auto notes = [](const Reply& s, const std::string& text) {
    const Reply* label = withText(nodes(s), "label", text);
    return std::make_pair((*stepbar(s))["items"][1]["note"].get<std::string>(),
                          label ? label->value("style", "") : std::string());
  };
  for (const std::string tool : {"sda", "sdo"}) {
    SCOPED_TRACE(tool);
    Reply s = ranOK(firstStepFilled(tool, "byhand"));
    s = ranOK(selectionFilled(s, "0.3"));
    s = ranOK(toStep(s, 0));
    s = toStep(s, 1);
    const std::string again = "Step 1 (" + std::string(tool == "sda" ? "SDA" : "SDO") +
                              " variables) was run again: run step 2 (Selection) again first.";
    ASSERT_EQ(notes(s, again), std::make_pair(again, std::string("orange")));
    s = setParam("y", "copper");
    EXPECT_EQ(marks(s)[1], "stale");
    EXPECT_EQ(notes(s, stale), std::make_pair(stale, std::string("orange")));
    EXPECT_EQ(withText(nodes(s), "label", again), nullptr);
    EXPECT_EQ(send({{"op", "set_language"}, {"lang", "zh-Hans"}})["lang"], "zh-Hans");
    const Reply zh = send({{"op", "state"}});
    send({{"op", "set_language"}, {"lang", "en"}});
    EXPECT_EQ(notes(zh, staleZh), std::make_pair(staleZh, std::string("orange")));
    s = setParam("y", "zinc");
    EXPECT_EQ(notes(s, again), std::make_pair(again, std::string("orange")));
  }
}

// The field step run, the selection's ticks then taken off a covariate and
// every other generated variable, and the field step run again, first as it
// was and then with a radius more: each run's layer takes the place and name
// of the one before, so no "(2)" layer piles up, and the selection keeps the
// ticks the user left on the names it offered before, while the new radius's
// variables come ticked, as a first fill's do. The selection's next run is
// given what is ticked.
TEST(KestrowToolsetsHostTest, TheFieldStepRunAgainReplacesItsLayerAndTheSelectionKeepsItsTicks) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 30, .response = ""};
  offPathGridOnMap(grid, "rerun");
  const std::string variables = wording("toolkitcore.fieldlist.variables.4174b7");
  for (const std::string tool : {"gcf", "sda", "sdo"}) {
    SCOPED_TRACE(tool);
    Reply s = ranOK(firstStepFilled(tool, "rerun"));
    const std::vector<std::string> layers = layerNames(s);
    toStep(s, 1);
    if (tool == "gcf") setParam("samples", "rerun_samples_points");
    s = listOpened(selectionSettings("zinc", tool == "sda" ? "0.15" : "150", "4"));
    const std::string listLayer = tool == "gcf" ? "grid" : "samples";
    const std::string derived = selected(withID(nodes(s), "param:" + listLayer));
    std::vector<std::string> offered;
    for (const auto& [text, on] : boxesInList(s)) offered.push_back(text);
    ASSERT_GT(offered.size(), 6u) << ::testing::PrintToString(offered);
    ASSERT_EQ(std::vector<std::string>(offered.begin(), offered.begin() + 3),
              (std::vector<std::string>{"s1", "s2", "s3"}));
    std::vector<std::string> off = {"s3"};
    for (std::size_t i = 3; i < offered.size(); i += 2) off.push_back(offered[i]);
    tick(variables, off, false);
    const std::vector<std::string> chosen = tickedInList(send({{"op", "state"}}));
    ASSERT_EQ(chosen.size(), offered.size() - off.size());

    const std::string same = tool == "gcf" ? "80, 200" : tool == "sda" ? "0.15, 0.25" : "150, 250";
    const std::string more = tool == "gcf" ? "80, 200, 300" : tool == "sda" ? "0.15, 0.25, 0.35" : "150, 250, 350";
    for (const std::string& radii : {same, more}) {
      SCOPED_TRACE(radii);
      toStep(send({{"op", "state"}}), 0);
      s = ranOK(setParam("buffers", radii));
      EXPECT_EQ(layerNames(s), layers);
      s = listOpened(toStep(s, 1));
      EXPECT_EQ(selected(withID(nodes(s), "param:" + listLayer)), derived);
      std::vector<std::string> expected, added;
      for (const auto& [text, on] : boxesInList(s)) {
        const bool before = std::find(offered.begin(), offered.end(), text) != offered.end();
        if (!before) added.push_back(text);
        if (!before || std::find(chosen.begin(), chosen.end(), text) != chosen.end()) expected.push_back(text);
      }
      EXPECT_EQ(tickedInList(s), expected);
      // gcf names its variables by band, not radius: a radius more adds none.
      if (tool != "gcf") {
        EXPECT_EQ(added.empty(), radii == same) << ::testing::PrintToString(added);
      }
    }
    s = ranOK(send({{"op", "state"}}));
    const nlohmann::json params = readJSON(lastRun(tool + ".select") / "run.json")["params"];
    std::vector<std::string> given = params["covariates"].get<std::vector<std::string>>();
    for (const auto& c : params["candidates"]) given.push_back(c.get<std::string>());
    // The boxes show a long name by its first 19 characters and "…" (these
    // names are ASCII and no two share their first 19).
    for (std::string& name : given)
      if (name.size() > 20) name = name.substr(0, 19) + "\u2026";
    EXPECT_EQ(sorted(given), sorted(tickedInList(listOpened(s))));
  }
}

// The field step's layer selected, its attribute table opened and its
// information shown, then the step run again: the old layer leaves the map
// as a removal by the user would take it, so no selection, table or
// inspector is left on a layer that is gone, and the reply's layer list holds
// the new layer under the old one's name.
TEST(KestrowToolsetsHostTest, AStepRunAgainLeavesNoSelectionTableOrInspectorOnItsOldLayer) {
  offPathGridOnMap({.columns = 20, .rows = 14, .samples = 30, .response = ""}, "gone");
  for (const std::string tool : {"sda", "gcf"}) {
    SCOPED_TRACE(tool);
    const std::vector<std::string> before = layerNames(firstStepFilled(tool, "gone"));
    Reply s = ranOK(send({{"op", "state"}}));
    std::string made;
    for (const std::string& name : layerNames(s))
      if (std::find(before.begin(), before.end(), name) == before.end()) made = name;
    ASSERT_FALSE(made.empty()) << s["layers"].dump();
    const std::string old = layerID(s, made);
    s = send({{"op", "select_layer"}, {"layer", old}});
    ASSERT_EQ(s["selectedLayer"], old);
    s = send({{"op", "layer_table"}, {"layer", old}});
    ASSERT_EQ(s["page"], 2);
    ASSERT_EQ(s["table"]["layers"][s["table"]["layer"].get<int>()], made) << s["table"].dump().substr(0, 400);
    toStep(send({{"op", "tool"}, {"tool", tool}}), 0);
    s = ranOK(send({{"op", "state"}}));
    const std::string now = layerID(s, made);
    EXPECT_NE(now, old);
    for (const Reply& layer : s["layers"]) EXPECT_NE(layer.value("id", ""), old) << s["layers"].dump();
    EXPECT_NE(s["selectedLayer"], old);
    s = send({{"op", "page"}, {"page", 2}});
    EXPECT_NE(s["table"].dump().find(made), std::string::npos);
    // The map page's inspector shows a layer on the map, not the one gone.
    s = send({{"op", "page"}, {"page", 0}});
    EXPECT_EQ(s["inspector"]["kind"], "layer") << s["inspector"].dump().substr(0, 300);
    EXPECT_NE(s["selectedLayer"], old);
    s = send({{"op", "select_layer"}, {"layer", now}});
    EXPECT_EQ(s["selectedLayer"], now);
  }
}

// The field step run on other samples after a variable was unticked in the
// selection: that is no run made again, so its layer is one more beside the
// first one's, under its own name, and the selection is filled afresh.
TEST(KestrowToolsetsHostTest, AFieldStepRunOnOtherSamplesAddsALayerAndFillsTheSelectionAfresh) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 30, .response = ""};
  offPathGridOnMap(grid, "one");
  offPathGridOnMap(grid, "other");
  Reply s = ranOK(firstStepFilled("sda", "one"));
  s = listOpened(toStep(s, 1));
  const std::vector<std::pair<std::string, bool>> filled = boxesInList(s);
  ASSERT_GT(filled.size(), 3u);
  tick(wording("toolkitcore.fieldlist.variables.4174b7"), {filled[3].first}, false);
  toStep(send({{"op", "state"}}), 0);
  s = ranOK(setParam("samples", "other_samples_points"));
  const std::vector<std::string> names = layerNames(s);
  for (const char* layer : {"one_samples_points_field_variables", "other_samples_points_field_variables"}) {
    EXPECT_EQ(std::count(names.begin(), names.end(), layer), 1) << layer << " in " << s["layers"].dump();
  }
  s = listOpened(toStep(s, 1));
  EXPECT_EQ(selected(withID(nodes(s), "param:samples")), "other_samples_points_field_variables");
  EXPECT_EQ(tickedInList(s).size(), boxesInList(s).size()) << ::testing::PrintToString(boxesInList(s));
}

// The field step run, then the selection shown with the samples it read
// chosen in place of its layer: the form says that layer lacks the
// variables the step generated and names the one that holds them, never
// that there are none yet nor that the step is still to be run.
TEST(KestrowToolsetsHostTest, TheSelectionOnTheSamplesTheFieldStepReadNamesTheLayerHoldingItsVariables) {
  offPathGridOnMap({.columns = 20, .rows = 14, .samples = 30, .response = ""}, "lacks");
  ranOK(firstStepFilled("sda", "lacks"));
  for (const char* language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const std::string lang = std::string(language) == "en" ? "en" : "zh";
    send({{"op", "set_language"}, {"lang", language}});
    toStep(send({{"op", "state"}}), 1);
    const Reply s = setParam("samples", "lacks_samples_points");
    const std::string lacks = wording("morvex.toolpanel.layer_lacks_step_variables.9c40d5",
                                      {{"name", "lacks_samples_points"},
                                       {"at", "1"},
                                       {"made", "lacks_samples_points_field_variables"}},
                                      lang);
    EXPECT_NE(withText(nodes(s), "label", lacks), nullptr) << nodes(s).dump().substr(0, 6000);
    EXPECT_EQ(containing(nodes(s), "label", wording("morvex.toolpanel.run_step_or_choose_a.19a8fa", {{"at", "1"}}, lang)),
              nullptr);
    EXPECT_EQ(containing(nodes(s), "label", wording("morvex.toolpanel.none_yet.4d0cce", {}, lang)), nullptr);
    EXPECT_NE(withText(nodes(s), "label",
                       wording("toolkitcore.fieldlist.generated_variables.e088c2", {}, lang) +
                           wording("morvex.toolpanel.none_in_this_layer.3b71e2", {}, lang)),
              nullptr);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The selection run on the field step's layer of one set of samples (gcf:
// one grid), then the field step run on others: the selection now uses the
// new layer, so the notes its last run gave of the old one are not shown
// under it, in any toolset.
TEST(KestrowToolsetsHostTest, AStepOnAnotherLayerShowsNoNotesOfTheLayerItRanOn) {
  offPathGridOnMap({.columns = 20, .rows = 14, .samples = 30, .response = ""}, "notesone");
  offPathGridOnMap({.columns = 22, .rows = 12, .samples = 40, .response = ""}, "notestwo");
  for (const std::string tool : {"sda", "sdo", "gcf"}) {
    SCOPED_TRACE(tool);
    auto [s, step] = firstCounted(tool, "notesone");
    if (step == 0) s = ranOK(selectionFilled(s, "0.3"));
    const std::vector<std::string> before = notesOf(s);
    ASSERT_FALSE(before.empty()) << statusText(s);
    toStep(s, 0);
    if (tool == "gcf") {
      // Another grid clears the covariates' ticks.
      setParam("grid", "notestwo_grid_points");
      EXPECT_TRUE(tickCovariates({"s1", "s2", "s3"}));
    } else {
      setParam("samples", "notestwo_samples_points");
    }
    s = ranOK(send({{"op", "state"}}));
    s = toStep(s, 1);
    const std::string now = selected(withID(nodes(s), tool == "gcf" ? "param:grid" : "param:samples"));
    ASSERT_NE(now.find("notestwo"), std::string::npos) << now;
    for (const std::string& note : notesOf(s))
      EXPECT_EQ(std::find(before.begin(), before.end(), note), before.end()) << note;
  }
}

namespace {

// The boxes under a label, by their texts.
std::vector<std::string> boxesUnder(const Reply& state, const std::string& label) {
  std::vector<std::string> out;
  const Reply* column = field(nodes(state), label);
  if (!column) return out;
  std::function<void(const Reply&)> walk = [&](const Reply& n) {
    if (n.is_array()) {
      for (const Reply& e : n) walk(e);
    } else if (n.is_object()) {
      if (n.value("k", "") == "checkbox") out.push_back(n.value("text", ""));
      if (n.contains("items")) walk(n["items"]);
    }
  };
  walk(*column);
  return out;
}

// The first step of a toolset shown with a generated grid's layers chosen.
Reply firstStepLayers(const std::string& tool, const std::string& stem) {
  toStep(send({{"op", "tool"}, {"tool", tool}}), 0);
  if (tool != "gcf") setParam("samples", stem + "_samples_points");
  return setParam("grid", stem + "_grid_points");
}

}  // namespace

// Samples "id,x,y,zinc" and a grid "x,y,s1,s2,s3" read from CSV files: the
// columns that hold the points' places are no covariates and the records'
// numbers no response, in every step of the three toolsets; the step that
// asks for the samples' id still offers it.
TEST(KestrowToolsetsHostTest, TheLocationAndIdColumnsAreNoCovariateOrResponse) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 30, .response = ""};
  offPathGridOnMap(grid, "roles");
  const auto items = [](const Reply& state, const std::string& id) {
    const Reply* popup = withID(nodes(state), "param:" + id);
    return popup ? popup->value("items", Reply::array()) : Reply::array();
  };
  // The response's choices after "Choose…" or "None": zinc, and no column
  // that locates or numbers the samples.
  const auto expectResponses = [&](const Reply& state) {
    const Reply offered = items(state, "y");
    ASSERT_GE(offered.size(), 2u);
    EXPECT_EQ(offered[1], "zinc");
    for (const char* not_ : {"id", "x", "y"}) {
      EXPECT_EQ(std::find(offered.begin(), offered.end(), Reply(not_)), offered.end()) << not_ << " in " << offered.dump();
    }
  };
  for (const std::string tool : {"gcf", "sda", "sdo"}) {
    SCOPED_TRACE(tool);
    Reply s = firstStepLayers(tool, "roles");
    EXPECT_EQ(boxesUnder(s, "Covariates"), (std::vector<std::string>{"s1", "s2", "s3"}));
    if (tool != "gcf") expectResponses(s);
    s = ranOK(firstStepFilled(tool, "roles"));
    s = toStep(s, 1);
    if (tool == "gcf") s = setParam("samples", "roles_samples_points");
    expectResponses(s);
    const std::vector<std::pair<std::string, bool>> listed = boxesInList(s);
    for (const auto& [text, on] : listed) {
      EXPECT_TRUE(text != "x" && text != "y" && text != "id" && text != "zinc") << text;
    }
    EXPECT_EQ(listed.size(), 3u) << ::testing::PrintToString(listed);
    if (tool == "gcf") {
      s = withAdvanced(s);
      const Reply ids = items(s, "sampleId");
      EXPECT_NE(std::find(ids.begin(), ids.end(), Reply("id")), ids.end()) << ids.dump();
    }
  }
}

// The columns that hold the samples' places or number them were left out of
// the toolsets' lists unsaid: each step's form names them once, with its
// reason, in either language.
TEST(KestrowToolsetsHostTest, TheLocationAndIdColumnsLeftOutAreNamedWithTheirReason) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 30, .response = ""};
  offPathGridOnMap(grid, "told");
  const auto notes = [](const Reply& state) {
    std::vector<std::string> out;
    find(nodes(state), [&](const Reply& n) {
      if (n.value("k", "") == "label" && n.value("style", "") == "note") out.push_back(n.value("text", ""));
      return false;
    });
    return out;
  };
  // The notes of the shown step in each language: the coordinates' once, and
  // the record numbers' once where a list of the samples is shown, each
  // naming the lists that leave them out; where the lists of both layers
  // leave out their x and y, each list with its layer.
  const auto expectNamed = [&](std::initializer_list<const char*> placed, std::initializer_list<const char*> numbered,
                               std::vector<std::string> layers = {}) {
    const bool samples = numbered.size() > 0;
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      send({{"op", "set_language"}, {"lang", language}});
      const std::vector<std::string> shown = notes(send({{"op", "state"}}));
      const std::string comma = wording("toolkitcore.validation.text.6868e7", {}, language);
      std::vector<std::string> lists;
      for (const char* key : placed)
        lists.push_back(layers.empty() ? "\u201c" + wording(key, {}, language) + "\u201d"
                                       : wording("morvex.toolpanel.list_of_layer.d47c1e",
                                                 {{"list", wording(key, {}, language)}, {"layer", layers[lists.size()]}},
                                                 language));
      const std::string places = wording(
          "morvex.toolpanel.not_offered_in_coordinates.37ce55",
          {{"count", "2"}, {"lists", inWords(lists, language)}, {"names", "\u201cx\u201d" + comma + "\u201cy\u201d"}},
          language);
      const std::string numbers =
          wording("morvex.toolpanel.not_offered_in_record_numbers_one.a614ab",
                  {{"lists", listsInWords(numbered, language)}, {"names", "\u201cid\u201d"}}, language);
      EXPECT_EQ(std::count(shown.begin(), shown.end(), places), 1) << ::testing::PrintToString(shown);
      EXPECT_EQ(std::count(shown.begin(), shown.end(), numbers), samples ? 1 : 0) << ::testing::PrintToString(shown);
    }
    send({{"op", "set_language"}, {"lang", "en"}});
  };
  firstStepLayers("gcf", "told");
  expectNamed({"tools.gcf.covariates.e3d571"}, {});
  toStep(ranOK(firstStepFilled("gcf", "told")), 1);
  setParam("samples", "told_samples_points");
  // Samples and grid both hold x and y: each list says which it lists.
  expectNamed({"tools.gcf.y.b4aaf5", "toolkitcore.fieldlist.variables.4174b7"}, {"tools.gcf.y.b4aaf5"},
              {"told_samples_points", "told_grid_points_field_candidates"});
  const std::vector<std::string> both{"told_samples_points", "told_grid_points"};
  firstStepLayers("sda", "told");
  expectNamed({"tools.sda.field_y.ef3b22", "tools.sda.covariates.e3d571"}, {"tools.sda.field_y.ef3b22"}, both);
  toStep(ranOK(firstStepFilled("sda", "told")), 1);
  expectNamed({"tools.sda.y.b4aaf5", "toolkitcore.fieldlist.variables.4174b7"},
              {"tools.sda.y.b4aaf5", "toolkitcore.fieldlist.variables.4174b7"});
  firstStepLayers("sdo", "told");
  expectNamed({"tools.sdo.field_y.ef3b22", "tools.sdo.covariates.e3d571"}, {"tools.sdo.field_y.ef3b22"}, both);
  toStep(ranOK(firstStepFilled("sdo", "told")), 1);
  expectNamed({"tools.sdo.y.b4aaf5", "toolkitcore.fieldlist.variables.4174b7"},
              {"tools.sdo.y.b4aaf5", "toolkitcore.fieldlist.variables.4174b7"});
}

// The trial's samples and grid both with a text column "soil": sdo's first
// step said "Not offered in “Response Y (optional)”, …: “soil”." and "Not
// offered in “Covariates”, …: “soil”.", as though one field were named twice,
// with nothing saying which layer each note meant. A field that lists of a
// form leave out is named once, with every list that leaves it out, each
// with its layer where two layers hold it: sdo's, sda's and gcf's forms.
TEST(KestrowToolsetsHostTest, AFieldSamplesAndGridBothHoldIsNamedOnceWithEachListsLayer) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 30, .response = ""};
  const OffPathFiles files = writeOffPathGrid(grid, testFolder("data"), "soils");
  for (const fs::path& file : {files.samples, files.grid}) {
    std::ifstream in(file);
    std::ostringstream out;
    std::string line;
    for (long row = 0; std::getline(in, line); ++row) out << line << "," << (row == 0 ? "soil" : row % 2 ? "clay" : "sand") << "\n";
    in.close();
    writeFile(file, out.str());
  }
  pointsOnMap(files.grid, "EPSG:32633");
  pointsOnMap(files.samples, "EPSG:32633");
  const std::string samples = "soils_samples_points", gridLayer = "soils_grid_points";
  // The notes naming “soil” in the shown form, and the one they should be:
  // the lists that leave it out with their layers, a list known by the
  // fields it offers (zinc of the samples, s1 of the grid).
  const auto expectSoilNamedOnce = [&] {
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      send({{"op", "set_language"}, {"lang", language}});
      const Reply s = send({{"op", "state"}});
      std::vector<std::string> naming;
      find(nodes(s), [&](const Reply& n) {
        const std::string text = n.value("text", "");
        if (n.value("k", "") == "label" && text.find("\u201csoil\u201d") != std::string::npos) naming.push_back(text);
        return false;
      });
      std::vector<std::string> lists;
      std::set<std::string> of;
      find(nodes(s), [&](const Reply& n) {
        if (n.value("k", "") != "column" || !n.contains("items") || n["items"].size() != 2 ||
            n["items"][0].value("k", "") != "label")
          return false;
        bool zinc = false, s1 = false, soil = false;
        find(n["items"][1], [&](const Reply& c) {
          std::vector<std::string> texts{c.value("text", "")};
          if (c.value("k", "") == "popup")
            for (const Reply& item : c.value("items", Reply::array()))
              if (item.is_string()) texts.push_back(item.get<std::string>());
          for (const std::string& t : texts) {
            zinc = zinc || t.rfind("zinc", 0) == 0;
            s1 = s1 || t.rfind("s1", 0) == 0;
            soil = soil || t.rfind("soil", 0) == 0;
          }
          return false;
        });
        if ((zinc || s1) && !soil) {
          const std::string layer = zinc ? samples : gridLayer;
          of.insert(layer);
          lists.push_back(wording("morvex.toolpanel.list_of_layer.d47c1e",
                                  {{"list", n["items"][0].value("text", "")}, {"layer", layer}}, language));
        }
        return false;
      });
      ASSERT_EQ(of.size(), 2u) << ::testing::PrintToString(lists);
      EXPECT_EQ(naming, std::vector<std::string>{wording(
                            "morvex.toolpanel.not_offered_in_text_one.860a24",
                            {{"lists", inWords(lists, language)}, {"names", "\u201csoil\u201d"}}, language)})
          << nodes(s).dump().substr(0, 3000);
    }
    send({{"op", "set_language"}, {"lang", "en"}});
  };
  for (const std::string tool : {"sdo", "sda"}) {
    SCOPED_TRACE(tool);
    firstStepLayers(tool, "soils");
    expectSoilNamedOnce();
  }
  firstStepLayers("gcf", "soils");
  toStep(send({{"op", "state"}}), 1);
  setParam("samples", samples);
  setParam("grid", gridLayer);
  SCOPED_TRACE("gcf");
  expectSoilNamedOnce();
}

// A samples' column without any value, beside gcf's step that asks for the
// samples' id: the id list offered it, though it names no sample. No list of
// the step offers it, and the step's form names it once.
TEST(KestrowToolsetsHostTest, AColumnWithoutValuesIsNoSamplesId) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 30, .response = ""};
  const OffPathFiles files = writeOffPathGrid(grid, testFolder("data"), "blank");
  {
    std::ifstream in(files.samples);
    std::ostringstream out;
    std::string line;
    for (long row = 0; std::getline(in, line); ++row) out << line << "," << (row == 0 ? "blank" : "") << "\n";
    in.close();
    writeFile(files.samples, out.str());
  }
  pointsOnMap(files.grid, "EPSG:32633");
  pointsOnMap(files.samples, "EPSG:32633");
  toStep(ranOK(firstStepFilled("gcf", "blank")), 1);
  setParam("samples", "blank_samples_points");
  const Reply s = withAdvanced(send({{"op", "state"}}));
  for (const std::string id : {"y", "sampleId"}) {
    const Reply* popup = withID(nodes(s), "param:" + id);
    ASSERT_NE(popup, nullptr) << id;
    for (const Reply& item : (*popup)["items"]) EXPECT_NE(item.get<std::string>().rfind("blank", 0), 0u) << id;
  }
  std::vector<std::string> named;
  find(nodes(s), [&](const Reply& n) {
    const std::string text = n.value("text", "");
    if (n.value("k", "") == "label" && text.find("\u201cblank\u201d") != std::string::npos) named.push_back(text);
    return false;
  });
  EXPECT_EQ(named, std::vector<std::string>{wording(
                       "morvex.toolpanel.not_offered_in_no_values_one.efc58d",
                       {{"lists", listsInWords({"tools.gcf.y.b4aaf5", "tools.gcf.sample_id.c38f2a"}, "en")},
                        {"names", "\u201cblank\u201d"}})});
}

// The selection step given two of the three covariates and four generated
// variables of the field step's many (None, then four ticked): its run and
// the last step's record that choice, and the report lists the covariates
// the models held and counts what was kept against the four candidates the
// selection was given, never the field step's whole set. The step's
// response is offered among the samples' own measures alone.
TEST(KestrowToolsetsHostTest, TheReportListsTheCovariatesAndCandidatesTheSelectionWasGiven) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 30, .response = ""};
  offPathGridOnMap(grid, "given");
  for (const std::string tool : {"gcf", "sda", "sdo"}) {
    SCOPED_TRACE(tool);
    Reply s = ranOK(firstStepFilled(tool, "given"));
    toStep(s, 1);
    if (tool == "gcf") setParam("samples", "given_samples_points");
    s = selectionSettings("zinc", tool == "sda" ? "0.15" : "150", "4");
    ASSERT_NE(fieldList(s), nullptr);
    // The response is the samples' own: no variable of the list is offered.
    const Reply* y = withID(nodes(s), "param:y");
    ASSERT_NE(y, nullptr);
    const Reply responses = y->value("items", Reply::array());
    EXPECT_EQ(Reply(std::vector<Reply>(responses.begin() + 1, responses.end())), Reply({"zinc"})) << responses.dump();
    s = act(action(find(*fieldList(s), [](const Reply& n) { return n.value("style", "") == "fold"; })));
    s = act(action(withText(*fieldList(s), "button", wording("morvex.toolpanel.none.ef12b4"))));
    EXPECT_EQ(tickedInList(s), (std::vector<std::string>{"s1", "s2", "s3"}));
    std::vector<std::string> generated;
    for (const auto& [text, on] : boxesInList(s))
      if (text != "s1" && text != "s2" && text != "s3" && generated.size() < 4) generated.push_back(text);
    ASSERT_EQ(generated.size(), 4u) << ::testing::PrintToString(boxesInList(s));
    ASSERT_GT(boxesInList(s).size(), 3u + 4u + 1u);
    tick(wording("toolkitcore.fieldlist.variables.4174b7"), generated);
    tick(wording("toolkitcore.fieldlist.variables.4174b7"), {"s3"}, false);
    s = ranOK(send({{"op", "state"}}));
    toStep(s, 2);
    s = ranOK(predictionSettings());
    for (const std::string step : {"select", tool == "gcf" ? "predict" : "cv"}) {
      const std::vector<fs::path> runs = runFolders(tool + "." + step);
      ASSERT_FALSE(runs.empty()) << step;
      const nlohmann::json params = readJSON(runs.back() / "run.json")["params"];
      EXPECT_EQ(params["covariates"], nlohmann::json({"s1", "s2"})) << step;
      EXPECT_EQ(params["candidates"].size(), 4u) << step;
    }

    const std::string upper = tool == "gcf" ? "GCF" : tool == "sda" ? "SDA" : "SDO";
    const ReportRead report =
        readReport(s, "Kestrow-report-" + upper + ".docx", testFolder("reports") / ("given-" + tool + ".docx"));
    std::vector<std::string> covariates;
    for (const auto& table : report.tables)
      for (const auto& row : table)
        if (row.size() >= 2 && row[0] == "Covariates") covariates.push_back(row[1]);
    EXPECT_EQ(covariates, std::vector<std::string>{"s1, s2"});
    std::string text;
    for (const std::string& p : report.paragraphs) text += p + "\n";
    const std::string family = tool == "gcf" ? "candidate" : tool == "sda" ? "SDA" : "SDO";
    const bool counted = text.find(" of the 4 " + family + " variables") != std::string::npos ||
                         text.find("No variable was selected from the 4 candidates") != std::string::npos;
    EXPECT_TRUE(counted) << text;
    EXPECT_EQ(text.find("always in the model"), std::string::npos) << text;
  }
}

// A grid and samples numbered as users' files number them: "fid", which the
// points layer renames "fid_2" beside the GeoPackage's own, and "sample_no".
// Neither is offered as a covariate or as the response in the first step of
// the three toolsets, nor in gcf's selection.
TEST(KestrowToolsetsHostTest, RecordNumbersRenamedOrNamedAsNumbersAreNoCovariateOrResponse) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 30, .response = ""};
  const OffPathFiles files = writeOffPathGrid(grid, testFolder("data"), "numbered");
  // Each row of the file given its number (from 1) in each new column.
  const auto numbered = [](const fs::path& file, const std::vector<std::string>& columns) {
    std::ifstream in(file);
    std::ostringstream out;
    std::string line;
    for (long row = 0; std::getline(in, line); ++row) {
      out << line;
      for (const std::string& c : columns) out << "," << (row == 0 ? c : std::to_string(row));
      out << "\n";
    }
    in.close();
    writeFile(file, out.str());
  };
  numbered(files.grid, {"fid"});
  numbered(files.samples, {"fid", "sample_no"});
  pointsOnMap(files.grid, "EPSG:32633");
  pointsOnMap(files.samples, "EPSG:32633");
  const auto offered = [](const Reply& state, const std::string& id) {
    const Reply* popup = withID(nodes(state), "param:" + id);
    return popup ? popup->value("items", Reply::array()) : Reply::array();
  };
  const auto numbers = [](const Reply& items) {
    std::vector<std::string> out;
    for (const Reply& i : items)
      if (i.is_string() && (i.get<std::string>().rfind("fid", 0) == 0 || i.get<std::string>() == "sample_no"))
        out.push_back(i.get<std::string>());
    return out;
  };
  for (const std::string tool : {"gcf", "sda", "sdo"}) {
    SCOPED_TRACE(tool);
    Reply s = firstStepLayers(tool, "numbered");
    EXPECT_EQ(boxesUnder(s, "Covariates"), (std::vector<std::string>{"s1", "s2", "s3"}));
    if (tool == "gcf") continue;
    const Reply y = offered(s, "y");
    EXPECT_EQ(numbers(y), std::vector<std::string>{}) << y.dump();
    EXPECT_NE(std::find(y.begin(), y.end(), Reply("zinc")), y.end()) << y.dump();
  }
  Reply s = ranOK(firstStepFilled("gcf", "numbered"));
  s = toStep(s, 1);
  s = setParam("samples", "numbered_samples_points");
  const Reply y = offered(s, "y");
  EXPECT_EQ(numbers(y), std::vector<std::string>{}) << y.dump();
  // The step that asks for the samples' id still offers them.
  const Reply ids = offered(withAdvanced(s), "sampleId");
  EXPECT_NE(std::find(ids.begin(), ids.end(), Reply("fid_2")), ids.end()) << ids.dump();
  EXPECT_NE(std::find(ids.begin(), ids.end(), Reply("sample_no")), ids.end()) << ids.dump();
}

// Every step done, then the selection run again with another top count: the
// prediction still holds the old selection's run, so a report from the
// selection's results (or from the prediction's old ones) would pair one
// selection's table with another's accuracy. In sda, sdo and gcf the report
// buttons close and say, in one sentence in either language, that the last
// step is still to run; run again, it reports again.
TEST(KestrowToolsetsHostTest, AReportLeavesNoStepThatRanBeforeAnEarlierStepRanAgain) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 30, .response = ""};
  offPathGridOnMap(grid, "mixed");
  const std::map<std::string, std::pair<std::string, std::string>> last{
      {"sda", {"Cross-validation and prediction", "交叉验证与预测"}},
      {"sdo", {"Cross-validation and prediction", "交叉验证与预测"}},
      {"gcf", {"Prediction", "预测"}}};
  for (const auto& [tool, titles] : last) {
    SCOPED_TRACE(tool);
    const std::string upperTool = upper(tool), zip = "Kestrow-report-" + upperTool + "-LaTeX.zip";
    const std::string docx = "Kestrow-report-" + upperTool + ".docx";
    auto [s, step] = firstCounted(tool, "mixed");
    s = ranOK(selectionFilled(s, "0.3"));
    toStep(s, 2);
    s = ranOK(predictionSettings());
    ASSERT_EQ(marks(s), (std::vector<std::string>{"done", "done", "done"})) << statusText(s);
    ASSERT_TRUE(named(nodes(s), zip));
    ASSERT_TRUE(named(nodes(s), zip)->value("enabled", false));

    s = toStep(s, 1);
    setParam("ktop", "1");
    s = ranOK(send({{"op", "state"}}));
    ASSERT_EQ(marks(s)[2], "stale");
    const std::string note = "A report covers all the steps of the method. Still to run: " + titles.first;
    ASSERT_TRUE(named(nodes(s), zip));
    EXPECT_FALSE(named(nodes(s), zip)->value("enabled", true));
    EXPECT_NE(withText(nodes(s), "label", note), nullptr) << nodes(s).dump().substr(0, 3000);
    const Reply pressed = saveTo(s, docx, testFolder("reports") / (tool + "-mixed.docx"));
    for (const Reply& e : pressed.value("effects", Reply::array())) EXPECT_FALSE(e.contains("reportFigures"));
    EXPECT_FALSE(fs::exists(testFolder("reports") / (tool + "-mixed.docx")));
    EXPECT_EQ(send({{"op", "set_language"}, {"lang", "zh-Hans"}})["lang"], "zh-Hans");
    const Reply zh = send({{"op", "state"}});
    send({{"op", "set_language"}, {"lang", "en"}});
    EXPECT_NE(withText(nodes(zh), "label", "报告涵盖该方法的全部步骤。尚需运行：" + titles.second), nullptr);

    // The prediction's own old results are no report of the new selection either.
    s = toStep(s, 2);
    ASSERT_TRUE(named(nodes(s), zip));
    EXPECT_FALSE(named(nodes(s), zip)->value("enabled", true));

    s = ranOK(s);
    ASSERT_EQ(marks(s)[2], "done") << statusText(s);
    ASSERT_TRUE(named(nodes(s), zip));
    EXPECT_TRUE(named(nodes(s), zip)->value("enabled", false));
    const ReportRead report = readReport(s, docx, testFolder("reports") / (tool + "-one.docx"));
    EXPECT_FALSE(report.paragraphs.empty());
  }
}
// Step 1 run, run again, then steps 2 and 3 on the second run: the results
// of the first run of step 1, chosen from the history, were made on no run of
// the later steps, so its report is closed and names them still to run (its
// selection and prediction ran on the other run of step 1), in either
// language; the newest results report every step.
TEST(KestrowToolsetsHostTest, AReportOfAnOlderRunCoversOnlyTheRunsMadeOnIt) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 30, .response = ""};
  offPathGridOnMap(grid, "older");
  const std::map<std::string, std::pair<std::string, std::string>> later{
      {"sda", {"Selection, Cross-validation and prediction", "\u9009\u62e9\u3001\u4ea4\u53c9\u9a8c\u8bc1\u4e0e\u9884\u6d4b"}},
      {"sdo", {"Selection, Cross-validation and prediction", "\u9009\u62e9\u3001\u4ea4\u53c9\u9a8c\u8bc1\u4e0e\u9884\u6d4b"}},
      {"gcf", {"Selection, Prediction", "\u9009\u62e9\u3001\u9884\u6d4b"}}};
  for (const auto& [tool, titles] : later) {
    SCOPED_TRACE(tool);
    const std::string zip = "Kestrow-report-" + upper(tool) + "-LaTeX.zip";
    const std::size_t before = runFolders(tool + ".field").size();
    Reply s = ranOK(firstStepFilled(tool, "older"));
    const fs::path first = lastRun(tool + ".field");
    s = ranOK(toStep(s, 0));
    ASSERT_EQ(runFolders(tool + ".field").size(), before + 2);
    s = ranOK(selectionFilled(s, "0.3", tool == "gcf" ? "older_samples_points" : ""));
    toStep(s, 2);
    s = ranOK(predictionSettings());
    ASSERT_EQ(marks(s), (std::vector<std::string>{"done", "done", "done"})) << statusText(s);
    ASSERT_TRUE(named(nodes(s), zip));
    ASSERT_TRUE(named(nodes(s), zip)->value("enabled", false));

    s = send({{"op", "history_select"}, {"folder", first.string()}});
    s = send({{"op", "state"}});
    ASSERT_TRUE(named(nodes(s), zip)) << nodes(s).dump().substr(0, 3000);
    EXPECT_FALSE(named(nodes(s), zip)->value("enabled", true));
    const std::string note = "A report covers all the steps of the method. Still to run: " + titles.first;
    EXPECT_NE(withText(nodes(s), "label", note), nullptr) << nodes(s).dump().substr(0, 3000);
    EXPECT_EQ(send({{"op", "set_language"}, {"lang", "zh-Hans"}})["lang"], "zh-Hans");
    const Reply zh = send({{"op", "state"}});
    send({{"op", "set_language"}, {"lang", "en"}});
    EXPECT_NE(withText(nodes(zh), "label",
                       "\u62a5\u544a\u6db5\u76d6\u8be5\u65b9\u6cd5\u7684\u5168\u90e8\u6b65\u9aa4\u3002"
                       "\u5c1a\u9700\u8fd0\u884c\uff1a" + titles.second),
              nullptr);

    s = send({{"op", "history_select"}, {"folder", lastRun(tool + (tool == "gcf" ? ".predict" : ".cv")).string()}});
    s = send({{"op", "state"}});
    ASSERT_TRUE(named(nodes(s), zip));
    EXPECT_TRUE(named(nodes(s), zip)->value("enabled", false));
  }
}

// The steps the step bar does not mark done, named as the report's note names
// the steps still to run; none where every step is done.
std::string stepsNotDone(const Reply& state, const std::string& separator) {
  std::string out;
  if (const Reply* bar = stepbar(state)) {
    for (const Reply& item : (*bar)["items"]) {
      if (item["mark"] == "done") continue;
      out += (out.empty() ? "" : separator) + item["title"].get<std::string>();
    }
  }
  return out;
}

// Steps 1, 2 and 3 run, then 1 and 2 again: each earlier run chosen from the
// history, before and after the project is saved under another name, shows
// the runs a report of it covers, so the steps the bar leaves undone are the
// steps the report's note names still to run, in either language; the newest
// prediction run was made on an older selection and is still to run too.
TEST(KestrowToolsetsHostTest, AReportOfARunChosenFromTheHistoryNamesTheStepsItsBarLeavesUndone) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 30, .response = ""};
  offPathGridOnMap(grid, "chosen");
  const std::string zip = "Kestrow-report-SDA-LaTeX.zip";
  Reply s = ranOK(firstStepFilled("sda", "chosen"));
  s = ranOK(selectionFilled(s, "0.3"));
  toStep(s, 2);
  s = ranOK(predictionSettings());
  const fs::path field = lastRun("sda.field"), select = lastRun("sda.select"), cv = lastRun("sda.cv");
  s = ranOK(toStep(s, 0));
  s = ranOK(toStep(s, 1));
  ASSERT_EQ(marks(s), (std::vector<std::string>{"done", "done", "stale"})) << statusText(s);
  const auto agree = [&](const std::string& run, const std::vector<std::string>& expected) {
    SCOPED_TRACE(run);
    Reply chosen = send({{"op", "history_select"}, {"folder", run}});
    chosen = send({{"op", "state"}});
    EXPECT_EQ(marks(chosen), expected);
    ASSERT_TRUE(named(nodes(chosen), zip)) << nodes(chosen).dump().substr(0, 3000);
    const std::string en = stepsNotDone(chosen, ", ");
    EXPECT_EQ(named(nodes(chosen), zip)->value("enabled", false), en.empty());
    if (!en.empty()) {
      EXPECT_NE(withText(nodes(chosen), "label", "A report covers all the steps of the method. Still to run: " + en),
                nullptr)
          << nodes(chosen).dump().substr(0, 4000);
    }
    EXPECT_EQ(send({{"op", "set_language"}, {"lang", "zh-Hans"}})["lang"], "zh-Hans");
    const Reply zh = send({{"op", "state"}});
    send({{"op", "set_language"}, {"lang", "en"}});
    const std::string named = stepsNotDone(zh, "\u3001");
    if (!named.empty()) {
      EXPECT_NE(withText(nodes(zh), "label",
                         "\u62a5\u544a\u6db5\u76d6\u8be5\u65b9\u6cd5\u7684\u5168\u90e8\u6b65\u9aa4\u3002"
                         "\u5c1a\u9700\u8fd0\u884c\uff1a" + named),
                nullptr);
    }
  };
  // The old prediction, selection and field were made on one another: each
  // shows the others; the newest selection was made on the newest field, and
  // no prediction on it.
  agree(cv.string(), {"done", "done", "done"});
  agree(select.string(), {"done", "done", "done"});
  agree(field.string(), {"done", "done", "done"});
  agree(lastRun("sda.select").string(), {"done", "done", "stale"});
  const fs::path other = testFolder("chosen") / "other-name.kestrow";
  ASSERT_TRUE(send({{"op", "save_project_as"}, {"path", other.string()}}).value("saved", false));
  agree((other / "runs" / field.filename()).string(), {"done", "done", "done"});
  agree((other / "runs" / select.filename()).string(), {"done", "done", "done"});
  agree((other / "runs" / cv.filename()).string(), {"done", "done", "done"});
  agree(lastRun("sda.select").string(), {"done", "done", "stale"});
}

// Every step run, then the selection again with another seed: the old
// prediction chosen from the history shows the selection it was computed
// from, so its bar marks every step done, nothing names a step to run again
// or still to run, in either language, the selection's form shows the seed
// that selection ran with and the report covers the three runs. The newest
// selection chosen again shows its own seed and the prediction still to run.
TEST(KestrowToolsetsHostTest, ARunChosenFromTheHistoryShowsTheRunsItWasMadeOn) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 30, .response = ""};
  offPathGridOnMap(grid, "ownchain");
  // The seed shown on the selection's form.
  const auto seedShown = [](const Reply& state) {
    const Reply s = toStep(state, 1);
    const Reply* seed = withID(nodes(s), "param:seed");
    EXPECT_NE(seed, nullptr);
    std::string typed;
    if (seed) {
      find(Reply::array({*seed}), [&](const Reply& x) {
        if (x.value("k", "") == "text") typed = x.value("text", "");
        return false;
      });
    }
    return typed;
  };
  // Whether a label of the page holds that text.
  const auto says = [](const Reply& state, const std::string& part) {
    bool found = false;
    find(nodes(state), [&](const Reply& x) {
      if (x.value("k", "") == "label" && x.value("text", "").find(part) != std::string::npos) found = true;
      return false;
    });
    return found;
  };
  for (const std::string tool : {"sdo", "sda", "gcf"}) {
    SCOPED_TRACE(tool);
    const std::string zip = "Kestrow-report-" + upper(tool) + "-LaTeX.zip";
    Reply s = ranOK(firstStepFilled(tool, "ownchain"));
    s = ranOK(selectionFilled(s, "0.3", tool == "gcf" ? "ownchain_samples_points" : ""));
    const std::string firstSeed = seedShown(s);
    toStep(s, 2);
    s = ranOK(predictionSettings());
    const fs::path cv = lastRun(tool + (tool == "gcf" ? ".predict" : ".cv"));
    toStep(s, 1);
    setParam("seed", "5");
    s = ranOK(send({{"op", "state"}}));
    const std::string secondSeed = seedShown(s);
    ASSERT_NE(firstSeed, secondSeed);
    ASSERT_EQ(marks(s), (std::vector<std::string>{"done", "done", "stale"})) << statusText(s);

    send({{"op", "history_select"}, {"folder", cv.string()}});
    s = send({{"op", "state"}});
    EXPECT_EQ(marks(s), (std::vector<std::string>{"done", "done", "done"})) << nodes(s).dump().substr(0, 3000);
    for (const Reply& item : (*stepbar(s))["items"]) EXPECT_EQ(item["note"], "");
    EXPECT_EQ(problem(s), "");
    EXPECT_FALSE(says(s, "Still to run")) << nodes(s).dump().substr(0, 3000);
    EXPECT_FALSE(says(s, "was run again"));
    ASSERT_TRUE(named(nodes(s), zip)) << nodes(s).dump().substr(0, 3000);
    EXPECT_TRUE(named(nodes(s), zip)->value("enabled", false));
    EXPECT_EQ(send({{"op", "set_language"}, {"lang", "zh-Hans"}})["lang"], "zh-Hans");
    const Reply zh = send({{"op", "state"}});
    send({{"op", "set_language"}, {"lang", "en"}});
    EXPECT_EQ(marks(zh), (std::vector<std::string>{"done", "done", "done"}));
    for (const Reply& item : (*stepbar(zh))["items"]) EXPECT_EQ(item["note"], "");
    EXPECT_EQ(problem(zh), "");
    EXPECT_FALSE(says(zh, "\u5c1a\u9700\u8fd0\u884c"));
    EXPECT_FALSE(says(zh, "\u5df2\u91cd\u65b0\u8fd0\u884c"));
    ASSERT_TRUE(named(nodes(zh), zip));
    EXPECT_TRUE(named(nodes(zh), zip)->value("enabled", false));
    EXPECT_EQ(seedShown(send({{"op", "state"}})), firstSeed);

    send({{"op", "history_select"}, {"folder", lastRun(tool + ".select").string()}});
    s = send({{"op", "state"}});
    EXPECT_EQ(marks(s), (std::vector<std::string>{"done", "done", "stale"}));
    EXPECT_EQ(seedShown(s), secondSeed);
  }
}

namespace {

// The first step of the shown flow run again with radii none of the first
// run's variables keep: its new layer takes the old one's place on the map.
Reply firstStepAgainWithOtherRadii(const Reply& state, const std::string& tool) {
  toStep(state, 0);
  if (tool == "gcf") {
    setParam("buffers", "100, 200");
    setParam("fineBand", "100");
  } else {
    setParam("buffers", tool == "sda" ? "0.16, 0.26" : "160, 260");
  }
  return ranOK(send({{"op", "state"}}));
}

// The layer files a run wrote, deleted from its run folder: the name of the
// last.
std::string layerFilesDeleted(const fs::path& run) {
  std::string gone;
  for (const auto& e : fs::directory_iterator(run / "outputs"))
    if (e.path().extension() == ".gpkg") {
      gone = e.path().filename().string();
      fs::remove(e.path());
    }
  return gone;
}

// The file a first step's run (`run`, in the saved project `bundle`) read
// as its samples (gcf's: its grid), deleted: its whole path.
fs::path firstStepInputDeleted(const fs::path& bundle, const fs::path& run, const std::string& tool) {
  const nlohmann::json record = readJSON(run / "run.json");
  for (const nlohmann::json& input : record["inputs"])
    if (input.value("param", "") == (tool == "gcf" ? "grid" : "samples")) {
      const fs::path file = (bundle / input.value("path", "")).lexically_normal();
      if (fs::remove(file)) return file;
    }
  return {};
}

// The runs of `tool` a saved project's bundle holds: those a test root's
// other bundles hold (Save As copies them) are not its own.
std::size_t runsIn(const fs::path& bundle, const std::string& tool) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(bundle / "runs"))
    if (e.path().filename().string().ends_with("_" + tool)) ++n;
  return n;
}

// A new project's chain of `tool` on a generated grid, its first `steps`
// steps run, saved as `stem`, then opened again after `lose` deleted a file
// of its first step's run (given the saved bundle and that run's folder,
// it answers what it deleted, which must not be empty): the bundle.
fs::path chainOpenedWithout(const std::string& tool, const std::string& stem, int steps,
                            const std::function<std::string(const fs::path&, const fs::path&)>& lose,
                            std::string& gone) {
  send({{"op", "new_project"}});
  offPathGridOnMap(OffPathGrid{.columns = 20, .rows = 14, .flat = 2, .samples = 30, .response = ""}, stem);
  firstStepFilled(tool, stem);
  EXPECT_TRUE(tickCovariates({"k01", "k02"}));
  Reply s = ranOK(send({{"op", "state"}}));
  if (steps >= 2)
    s = ranOK(selectionFilled(s, tool == "sda" ? "0.3" : "300", tool == "gcf" ? stem + "_samples_points" : ""));
  if (steps >= 3) {
    toStep(s, 2);
    ranOK(predictionSettings());
  }
  const fs::path bundle = testFolder("opened") / (stem + ".kestrow");
  EXPECT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  fs::path field;
  for (const auto& e : fs::directory_iterator(bundle / "runs"))
    if (e.path().filename().string().ends_with("_" + tool + ".field")) field = e.path();
  EXPECT_FALSE(field.empty());
  send({{"op", "new_project"}});
  gone = lose(bundle, field);
  EXPECT_FALSE(gone.empty());
  send({{"op", "open_project"}, {"path", bundle.string()}});
  return bundle;
}

// The first step's runs of `tool` a saved bundle holds, newest first as the
// history lists them (run folders are named by the second they were made,
// those of one second numbered on: "…_sdo.field-2").
std::vector<fs::path> firstStepRunsIn(const fs::path& bundle, const std::string& tool) {
  static const std::regex named("^[0-9T-]+_[a-z]+\\.field(-[0-9]+)?$");
  std::vector<std::pair<std::string, fs::path>> runs;
  for (const auto& e : fs::directory_iterator(bundle / "runs")) {
    const std::string name = e.path().filename().string();
    if (!std::regex_match(name, named) || name.find("_" + tool + ".field") == std::string::npos) continue;
    // A number after the second sorts as a number.
    const std::size_t dash = name.rfind(".field-");
    const std::string order = dash == std::string::npos ? name.substr(0, name.find('_')) + " 0001"
                                                        : name.substr(0, name.find('_')) + " " +
                                                              std::string(4 - std::min<std::size_t>(4, name.size() - dash - 7), '0') +
                                                              name.substr(dash + 7);
    runs.emplace_back(order, e.path());
  }
  std::sort(runs.rbegin(), runs.rend());
  std::vector<fs::path> out;
  for (auto& [order, path] : runs) out.push_back(std::move(path));
  return out;
}

// Whether a first step's run succeeded and still holds a layer file in its
// run folder.
bool holdsLayerFile(const fs::path& run) {
  if (readJSON(run / "run.json").value("status", "") != "ok" || !fs::is_directory(run / "outputs")) return false;
  for (const auto& e : fs::directory_iterator(run / "outputs"))
    if (e.path().extension() == ".gpkg") return true;
  return false;
}

// The layer pop-up of the selection's form whose chain lost its layer: its
// first item, chosen, names that layer as gone, and its tip is the problem
// line's sentence, in the language shown.
void expectGoneLayerNamed(const Reply& s, const std::string& tool, const std::string& stem, bool zh) {
  const Reply* popup = withID(nodes(s), tool == "gcf" ? "param:grid" : "param:samples");
  ASSERT_NE(popup, nullptr);
  const std::string said = problem(s);
  const std::string open = "\u201c", close = "\u201d";
  const std::size_t from = said.find(open), to = said.find(close, from + open.size());
  ASSERT_NE(to, std::string::npos) << said;
  const std::string name = said.substr(from + open.size(), to - from - open.size());
  EXPECT_NE(name.find(stem), std::string::npos) << name;
  EXPECT_EQ(popup->value("selected", std::int64_t{-1}), 0);
  const Reply& items = (*popup)["items"];
  const Reply& tips = (*popup)["tips"];
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items[0], wording("morvex.toolpanel.layer_gone_item.5c2e8a", {{"name", name}}, zh ? "zh" : "en"));
  ASSERT_EQ(tips.size(), items.size()) << popup->dump();
  EXPECT_EQ(tips[0], said);
  for (std::size_t i = 1; i < items.size(); ++i) EXPECT_NE(items[i], items[0]);
}

}  // namespace

// Every step run, then the first step again with other radii, whose new
// layer takes the old one's place on the map: the old prediction chosen from
// the history is checked against the layer its chain made, so it shows every
// step done with no problem naming a variable of the old radii, in either
// language, and the selection's form offers that layer's fields, not the
// newer one's. Pressing Run makes no run on either layer (a run on the old
// one would follow the newer first step in the history) and says why and
// what to do; so again, staying on the step shown and naming the file, once
// that layer's file is gone from its run folder.
TEST(KestrowToolsetsHostTest, AnOldChainIsCheckedAgainstItsOwnLayersAfterTheFirstStepRanAgain) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 30, .response = ""};
  offPathGridOnMap(grid, "ownlayers");
  const std::string replaced = "was run again after the results shown were made, and its new layer";
  const std::string replacedZh = "\u5df2\u91cd\u65b0\u8fd0\u884c\uff0c\u5176\u65b0\u56fe\u5c42";
  for (const std::string tool : {"sdo", "sda", "gcf"}) {
    SCOPED_TRACE(tool);
    const std::string last = tool + (tool == "gcf" ? ".predict" : ".cv");
    Reply s = ranOK(firstStepFilled(tool, "ownlayers"));
    s = ranOK(selectionFilled(s, "0.3", tool == "gcf" ? "ownlayers_samples_points" : ""));
    toStep(s, 2);
    s = ranOK(predictionSettings());
    const fs::path cv = lastRun(last), field = lastRun(tool + ".field");
    s = firstStepAgainWithOtherRadii(s, tool);
    ASSERT_EQ(marks(s), (std::vector<std::string>{"done", "stale", "stale"})) << statusText(s);

    send({{"op", "history_select"}, {"folder", cv.string()}});
    s = send({{"op", "state"}});
    EXPECT_EQ(marks(s), (std::vector<std::string>{"done", "done", "done"}));
    EXPECT_EQ(problem(s), "") << "a chain shown done raises no problem its runs did not have";
    EXPECT_EQ(send({{"op", "set_language"}, {"lang", "zh-Hans"}})["lang"], "zh-Hans");
    const Reply zh = send({{"op", "state"}});
    EXPECT_EQ(marks(zh), (std::vector<std::string>{"done", "done", "done"}));
    EXPECT_EQ(problem(zh), "");
    send({{"op", "set_language"}, {"lang", "en"}});
    for (int step : {1, 2}) {
      SCOPED_TRACE(step);
      s = toStep(send({{"op", "state"}}), step);
      EXPECT_EQ(problem(s), "");
    }
    // The selection's form offers the fields of the layer the old selection
    // read, as its record holds them, and every candidate it ran with.
    std::set<std::string> read, candidates;
    for (const fs::path& folder : runFolders(tool + ".select")) {
      const nlohmann::json record = readJSON(folder / "run.json");
      if (record.value("status", "") != "ok") continue;
      read.clear();
      for (const nlohmann::json& input : record.value("inputs", nlohmann::json::array()))
        for (const nlohmann::json& f : input.value("fields", nlohmann::json::array())) read.insert(f.get<std::string>());
      candidates.clear();
      for (const nlohmann::json& c : record["params"].value("candidates", nlohmann::json::array()))
        candidates.insert(c.get<std::string>());
      break;  // the oldest, the chain shown
    }
    ASSERT_FALSE(candidates.empty());
    const std::set<std::string> offered = namesOffered(toStep(send({{"op", "state"}}), 1));
    for (const std::string& name : offered) EXPECT_TRUE(read.contains(name)) << name << " is no field of the layer read";
    for (const std::string& name : candidates) EXPECT_TRUE(offered.contains(name)) << name << " is not offered";
    s = toStep(send({{"op", "state"}}), 2);

    const std::size_t made = runFolders(last).size();
    s = pressRun(s);
    EXPECT_NE(statusText(s).find("Step 1 (") , std::string::npos) << statusText(s);
    EXPECT_NE(statusText(s).find(replaced), std::string::npos) << statusText(s);
    EXPECT_NE(statusText(s).find("choose the newest run in the history to run step 3"), std::string::npos);
    EXPECT_EQ(send({{"op", "set_language"}, {"lang", "zh-Hans"}})["lang"], "zh-Hans");
    EXPECT_NE(statusText(pressRun(send({{"op", "state"}}))).find(replacedZh), std::string::npos);
    send({{"op", "set_language"}, {"lang", "en"}});
    EXPECT_EQ(runFolders(last).size(), made);

    // The chain's layer file gone from its run folder: the problem line
    // names it, and Run goes to the step that made it.
    const std::string gone = layerFilesDeleted(field);
    ASSERT_FALSE(gone.empty());
    send({{"op", "history_select"}, {"folder", cv.string()}});
    s = send({{"op", "state"}});
    EXPECT_NE(problem(s).find("that step 1 ("), std::string::npos) << problem(s);
    EXPECT_NE(problem(s).find(" made for the results shown is gone: its file \u201c" + gone +
                              "\u201d is no longer in its run folder."),
              std::string::npos)
        << problem(s);
    EXPECT_EQ(send({{"op", "set_language"}, {"lang", "zh-Hans"}})["lang"], "zh-Hans");
    EXPECT_NE(problem(send({{"op", "state"}})).find("\u5176\u6587\u4ef6\u201c" + gone + "\u201d"), std::string::npos);
    send({{"op", "set_language"}, {"lang", "en"}});
    // Run on either later step stays there and says why no run is made.
    const std::size_t selections = runFolders(tool + ".select").size(), fields = runFolders(tool + ".field").size();
    for (int step : {2, 1}) {
      SCOPED_TRACE(step);
      const std::string at = std::to_string(step + 1);
      s = pressRun(toStep(send({{"op", "state"}}), step));
      EXPECT_EQ((*stepbar(s))["selected"], step);
      ASSERT_NE(withID(nodes(s), "status"), nullptr) << nodes(s).dump().substr(0, 3000);
      EXPECT_EQ(withID(nodes(s), "status")->value("style", ""), "red");
      const std::string said = statusText(s);
      EXPECT_EQ(said.rfind("No run is made: the layer \u201c", 0), 0u) << said;
      EXPECT_NE(said.find("that step 1 ("), std::string::npos) << said;
      EXPECT_NE(said.find("its file \u201c" + gone + "\u201d is no longer in its run folder"), std::string::npos) << said;
      EXPECT_NE(said.find("to run step " + at + " ("), std::string::npos) << said;
      EXPECT_EQ(send({{"op", "set_language"}, {"lang", "zh-Hans"}})["lang"], "zh-Hans");
      const Reply zhState = send({{"op", "state"}});
      send({{"op", "set_language"}, {"lang", "en"}});
      EXPECT_EQ((*stepbar(zhState))["selected"], step);
      const std::string saidZh = statusText(zhState);
      EXPECT_EQ(saidZh.rfind("\u672a\u8fd0\u884c\uff1a", 0), 0u) << saidZh;
      EXPECT_NE(saidZh.find("\u5176\u6587\u4ef6\u201c" + gone + "\u201d"), std::string::npos) << saidZh;
      EXPECT_NE(saidZh.find("\u518d\u5728\u5176\u4e0a\u8fd0\u884c\u7b2c " + at + " \u6b65"), std::string::npos)
          << saidZh;
    }
    EXPECT_EQ(runFolders(last).size(), made);
    EXPECT_EQ(runFolders(tool + ".select").size(), selections);
    EXPECT_EQ(runFolders(tool + ".field").size(), fields);

    // The newest run chosen again is the newest chain, its layers the map's.
    send({{"op", "history_select"}, {"folder", lastRun(tool + ".field").string()}});
    s = send({{"op", "state"}});
    EXPECT_EQ(marks(s), (std::vector<std::string>{"done", "stale", "stale"}));
  }
}

// An old chain shown from the history, whose first step's layer file is
// then deleted from its run folder while it is shown: from the next reply
// on, the problem line names the file, the step bar no longer marks the
// first step done and says why, and the selection's form offers no field of
// the map's newer layer in its place, its catalogue's line saying the layer
// is gone rather than a count (never "none yet" beside it), in either
// language; Run still makes no run.
TEST(KestrowToolsetsHostTest, AnOldChainWhoseLayerFileGoesWhileShownSaysSoOnEveryPart) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .flat = 2, .samples = 30, .response = ""};
  offPathGridOnMap(grid, "lostshown");
  for (const std::string tool : {"sdo", "sda", "gcf"}) {
    SCOPED_TRACE(tool);
    const std::string last = tool + (tool == "gcf" ? ".predict" : ".cv");
    firstStepFilled(tool, "lostshown");
    ASSERT_TRUE(tickCovariates({"k01", "k02"}));
    Reply s = ranOK(send({{"op", "state"}}));
    s = ranOK(selectionFilled(s, tool == "sda" ? "0.3" : "300", tool == "gcf" ? "lostshown_samples_points" : ""));
    toStep(s, 2);
    s = ranOK(predictionSettings());
    const fs::path cv = lastRun(last), field = lastRun(tool + ".field");
    s = firstStepAgainWithOtherRadii(s, tool);
    send({{"op", "history_select"}, {"folder", cv.string()}});
    ASSERT_EQ(marks(send({{"op", "state"}})), (std::vector<std::string>{"done", "done", "done"}));
    const std::string gone = layerFilesDeleted(field);
    ASSERT_FALSE(gone.empty());
    const std::size_t made = runFolders(last).size();
    for (const char* language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      const bool zh = std::string(language) != "en";
      const std::string file = (zh ? "\u5176\u6587\u4ef6\u201c" : "its file \u201c") + gone + "\u201d";
      EXPECT_EQ(send({{"op", "set_language"}, {"lang", language}})["lang"], language);
      // The first reply since the file went: the step shown, the last.
      s = send({{"op", "state"}});
      EXPECT_EQ((*stepbar(s))["selected"], 2);
      EXPECT_NE(problem(s).find(file), std::string::npos) << problem(s);
      const std::vector<std::string> m = marks(s);
      ASSERT_EQ(m.size(), 3u);
      EXPECT_NE(m[0], "done");
      EXPECT_NE((*stepbar(s))["items"][0]["note"].get<std::string>().find(file), std::string::npos)
          << (*stepbar(s))["items"][0].dump();
      // The selection's form: the catalogue's line says its layer is gone,
      // not a count of variables it cannot offer, and no generated section
      // says there are none yet beside it.
      s = toStep(s, 1);
      const std::string fromStep = zh ? "\u6765\u81ea\u7b2c 1 \u6b65\uff08" : "From step 1 (";
      const std::string goneLine = fromStep + (zh ? "\u5176\u56fe\u5c42\u201c" : "its layer \u201c");
      std::vector<std::string> fromLines;
      find(nodes(s), [&](const Reply& n) {
        if (n.value("k", "") == "label" && n.value("text", "").rfind(fromStep, 0) == 0) fromLines.push_back(n.value("text", ""));
        return false;
      });
      ASSERT_EQ(fromLines.size(), 1u) << ::testing::PrintToString(fromLines);
      EXPECT_EQ(fromLines[0].rfind(goneLine, 0), 0u) << fromLines[0];
      const Reply* catalogue = withText(nodes(s), "label", fromLines[0]);
      ASSERT_NE(catalogue, nullptr);
      EXPECT_NE(catalogue->value("tip", "").find(file), std::string::npos) << catalogue->dump();
      EXPECT_NE(problem(s).find(file), std::string::npos) << problem(s);
      const std::string noneYet = wording("morvex.toolpanel.none_yet.4d0cce", {}, zh ? "zh" : "en");
      EXPECT_EQ(containing(nodes(s), "label", noneYet), nullptr) << nodes(s).dump().substr(0, 4000);
      EXPECT_EQ(containing(nodes(s), "label", wording("morvex.toolpanel.run_step_or_choose_a.19a8fa", {{"at", "1"}},
                                                      zh ? "zh" : "en")),
                nullptr);
      EXPECT_TRUE(namesOffered(s).empty());
      EXPECT_NE(containing(nodes(s), "label", zh ? "\u6ca1\u6709\u53ef\u63d0\u4f9b\u7684\u53d8\u91cf\uff1a"
                                                 : "No variables to offer: the layer \u201c"),
                nullptr)
          << nodes(s).dump().substr(0, 4000);
      // Its layer pop-up chooses no other layer in the gone one's place (the
      // newer run's, of the same name).
      expectGoneLayerNamed(s, tool, "lostshown", zh);
      // Step 1's own page says it under its heading.
      s = toStep(s, 0);
      EXPECT_NE(containing(nodes(s), "label", file), nullptr) << nodes(s).dump().substr(0, 3000);
      s = toStep(s, 2);
      s = pressRun(s);
      EXPECT_EQ((*stepbar(s))["selected"], 2);
      EXPECT_EQ(statusText(s).rfind(zh ? "\u672a\u8fd0\u884c\uff1a" : "No run is made: ", 0), 0u) << statusText(s);
    }
    send({{"op", "set_language"}, {"lang", "en"}});
    EXPECT_EQ(runFolders(last).size(), made);
    send({{"op", "history_select"}, {"folder", lastRun(tool + ".field").string()}});
  }
}

// A whole chain saved, then a file it read deleted before the project is
// opened again: the first step's layer from its run folder, or the samples
// (gcf: the grid) the first step read. Opened, the step whose file is gone
// is not done and says why in the bar, under its heading and in the problem
// line; where it was the first step's layer, the selection's form says no
// variables are offered for it, its samples pop-up chooses no other layer,
// and Run there makes no run and says why, as for a file that goes while
// the chain is shown, in either language. So too where the first step ran
// again (other radii) after the later steps, and its new layer's file is
// the one deleted (the chain's selection, made on the older layer, reads a
// file still there).
TEST(KestrowToolsetsHostTest, AnOldChainWhoseFileWentBeforeTheProjectWasOpenedSaysSoOnEveryPart) {
  enum class Gone { layer, input, layerRunAgain };
  for (const std::string tool : {"sdo", "sda", "gcf"}) {
    for (const Gone what : {Gone::layer, Gone::input, Gone::layerRunAgain}) {
      const bool input = what == Gone::input;
      const std::string moment = input ? "in" : what == Gone::layer ? "out" : "again";
      SCOPED_TRACE(tool + ": " + moment);
      send({{"op", "new_project"}});
      const std::string stem = "lostopened_" + tool + "_" + moment;
      offPathGridOnMap(OffPathGrid{.columns = 20, .rows = 14, .flat = 2, .samples = 30, .response = ""}, stem);
      const std::string last = tool + (tool == "gcf" ? ".predict" : ".cv");
      firstStepFilled(tool, stem);
      ASSERT_TRUE(tickCovariates({"k01", "k02"}));
      Reply s = ranOK(send({{"op", "state"}}));
      s = ranOK(selectionFilled(s, tool == "sda" ? "0.3" : "300", tool == "gcf" ? stem + "_samples_points" : ""));
      toStep(s, 2);
      s = ranOK(predictionSettings());
      ASSERT_EQ(marks(s), (std::vector<std::string>{"done", "done", "done"}));
      if (what == Gone::layerRunAgain) firstStepAgainWithOtherRadii(s, tool);
      const fs::path bundle = testFolder("opened") / (stem + ".kestrow");
      ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
      // The project's newest first step's run, as saved (run folders are
      // named by the time they were made).
      fs::path field;
      for (const auto& e : fs::directory_iterator(bundle / "runs"))
        if (e.path().filename().string().ends_with("_" + tool + ".field") && e.path() > field) field = e.path();
      ASSERT_FALSE(field.empty());
      send({{"op", "new_project"}});
      std::string gone;
      if (input) {
        gone = firstStepInputDeleted(bundle, field, tool).string();
      } else {
        gone = layerFilesDeleted(field);
      }
      ASSERT_FALSE(gone.empty());
      send({{"op", "open_project"}, {"path", bundle.string()}});
      const std::size_t made = runFolders(last).size(), selections = runFolders(tool + ".select").size();
      for (const char* language : {"en", "zh-Hans"}) {
        SCOPED_TRACE(language);
        const bool zh = std::string(language) != "en";
        const std::string file = (zh ? "\u5176\u6587\u4ef6\u201c" : "its file \u201c") + gone + "\u201d";
        EXPECT_EQ(send({{"op", "set_language"}, {"lang", language}})["lang"], language);
        s = send({{"op", "tool"}, {"tool", tool}});
        const std::vector<std::string> m = marks(s);
        ASSERT_EQ(m.size(), 3u);
        EXPECT_EQ(m[0], "stale");
        EXPECT_NE((*stepbar(s))["items"][0]["note"].get<std::string>().find(file), std::string::npos)
            << (*stepbar(s))["items"][0].dump();
        // Step 1's own page says it under its heading, its problem line
        // too where step 1 itself read the file.
        s = toStep(s, 0);
        EXPECT_NE(containing(nodes(s), "label", file), nullptr) << nodes(s).dump().substr(0, 3000);
        if (input) {
          EXPECT_NE(problem(s).find(file), std::string::npos) << problem(s);
          // Step 1 itself read the file: its own Run says so.
          EXPECT_NE(problem(s).find(zh ? "\u8bfb\u53d6\u7684\u56fe\u5c42" : "read for the results shown is gone"),
                    std::string::npos)
              << problem(s);
          s = pressRun(s);
          EXPECT_EQ((*stepbar(s))["selected"], 0);
          EXPECT_EQ(statusText(s).rfind(zh ? "\u672a\u8fd0\u884c\uff1a" : "No run is made: ", 0), 0u) << statusText(s);
          EXPECT_NE(statusText(s).find(file), std::string::npos) << statusText(s);
          continue;
        }
        s = toStep(s, 1);
        EXPECT_NE(problem(s).find(file), std::string::npos) << problem(s);
        EXPECT_EQ(containing(nodes(s), "label", wording("morvex.toolpanel.choose_a_layer_first.261578", {},
                                                        zh ? "zh" : "en")),
                  nullptr)
            << nodes(s).dump().substr(0, 4000);
        EXPECT_NE(containing(nodes(s), "label", zh ? "\u6ca1\u6709\u53ef\u63d0\u4f9b\u7684\u53d8\u91cf\uff1a"
                                                   : "No variables to offer: the layer \u201c"),
                  nullptr)
            << nodes(s).dump().substr(0, 4000);
        EXPECT_TRUE(namesOffered(s).empty());
        expectGoneLayerNamed(s, tool, stem, zh);
        // Run again after the first step, the last step is first sent to
        // the selection, which has not run on it.
        for (int step : what == Gone::layer ? std::vector<int>{1, 2} : std::vector<int>{1}) {
          SCOPED_TRACE(step);
          s = pressRun(toStep(send({{"op", "state"}}), step));
          EXPECT_EQ((*stepbar(s))["selected"], step);
          const std::string said = statusText(s);
          EXPECT_EQ(said.rfind(zh ? "\u672a\u8fd0\u884c\uff1a" : "No run is made: ", 0), 0u) << said;
          EXPECT_NE(said.find(file), std::string::npos) << said;
        }
      }
      send({{"op", "set_language"}, {"lang", "en"}});
      EXPECT_EQ(runFolders(last).size(), made);
      EXPECT_EQ(runFolders(tool + ".select").size(), selections);
    }
  }
}

// An old chain shown from the history whose first step's layer file is gone
// while the newer first step's is gone too: no run in the history can stand
// in for it, so the problem line and Run tell the user to run step 1 again
// and send no one to the history, in either language.
TEST(KestrowToolsetsHostTest, AGoneLayerWithNoRunInTheHistoryLeftToStandInSaysOnlyRunAgain) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 30, .response = ""};
  offPathGridOnMap(grid, "noneleft");
  for (const std::string tool : {"sdo", "sda", "gcf"}) {
    SCOPED_TRACE(tool);
    const std::string last = tool + (tool == "gcf" ? ".predict" : ".cv");
    Reply s = ranOK(firstStepFilled(tool, "noneleft"));
    s = ranOK(selectionFilled(s, tool == "sda" ? "0.3" : "300", tool == "gcf" ? "noneleft_samples_points" : ""));
    toStep(s, 2);
    s = ranOK(predictionSettings());
    const fs::path cv = lastRun(last), field = lastRun(tool + ".field");
    s = firstStepAgainWithOtherRadii(s, tool);
    const fs::path newer = lastRun(tool + ".field");
    ASSERT_NE(newer, field);
    const std::string gone = layerFilesDeleted(field);
    ASSERT_FALSE(gone.empty());
    ASSERT_FALSE(layerFilesDeleted(newer).empty());
    send({{"op", "history_select"}, {"folder", cv.string()}});
    const std::size_t made = runFolders(last).size();
    for (const char* language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      const bool zh = std::string(language) != "en";
      const std::string history = zh ? "\u5386\u53f2\u4e2d\u9009\u62e9" : "newest run in the history";
      EXPECT_EQ(send({{"op", "set_language"}, {"lang", language}})["lang"], language);
      s = send({{"op", "state"}});
      const std::string said = problem(s);
      EXPECT_NE(said.find((zh ? "\u5176\u6587\u4ef6\u201c" : "its file \u201c") + gone + "\u201d"), std::string::npos)
          << said;
      EXPECT_EQ(said.find(history), std::string::npos) << said;
      EXPECT_TRUE(said.ends_with(zh ? "\u8bf7\u91cd\u65b0\u8fd0\u884c\u7b2c 1 \u6b65\u3002" : "Run step 1 again."))
          << said;
      s = pressRun(s);
      const std::string refused = statusText(s);
      EXPECT_EQ(refused.rfind(zh ? "\u672a\u8fd0\u884c\uff1a" : "No run is made: ", 0), 0u) << refused;
      EXPECT_EQ(refused.find(history), std::string::npos) << refused;
      EXPECT_NE(refused.find(zh ? "\u8bf7\u91cd\u65b0\u8fd0\u884c\u7b2c 1 \u6b65\uff0c\u518d\u8fd0\u884c\u7b2c 3 \u6b65"
                                : "Run step 1 again, then step 3 ("),
                std::string::npos)
          << refused;
    }
    send({{"op", "set_language"}, {"lang", "en"}});
    EXPECT_EQ(runFolders(last).size(), made);
    send({{"op", "history_select"}, {"folder", newer.string()}});
  }
}

// A project whose first step alone ran, saved, and opened again after that
// step's layer file was deleted: the last step, whose selection never ran,
// says what is gone and that step 1 must run again, the sentence the
// selection's form says, and Run there makes no run and says what the
// selection's Run says (run step 1 again, then step 2), in either language.
TEST(KestrowToolsetsHostTest, TheLastStepAfterAnUnrunSelectionSaysTheFirstStepsLayerIsGone) {
  for (const std::string tool : {"sdo", "sda", "gcf"}) {
    SCOPED_TRACE(tool);
    const std::string stem = "unrunafter_" + tool;
    std::string gone;
    const fs::path bundle = chainOpenedWithout(
        tool, stem, 1, [](const fs::path&, const fs::path& field) { return layerFilesDeleted(field); }, gone);
    const std::string last = tool + (tool == "gcf" ? ".predict" : ".cv");
    for (const char* language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      const bool zh = std::string(language) != "en";
      const std::string file = (zh ? "\u5176\u6587\u4ef6\u201c" : "its file \u201c") + gone + "\u201d";
      EXPECT_EQ(send({{"op", "set_language"}, {"lang", language}})["lang"], language);
      Reply s = toStep(send({{"op", "tool"}, {"tool", tool}}), 2);
      EXPECT_NE(problem(s).find(file), std::string::npos) << problem(s);
      const std::string last3 = problem(s);
      s = toStep(s, 1);
      const std::string selection = problem(s);
      EXPECT_EQ(last3, selection);
      const std::string refused = statusText(pressRun(s));
      EXPECT_EQ(refused.rfind(zh ? "\u672a\u8fd0\u884c\uff1a" : "No run is made: ", 0), 0u) << refused;
      s = pressRun(toStep(send({{"op", "state"}}), 2));
      EXPECT_EQ((*stepbar(s))["selected"], 2);
      EXPECT_EQ(statusText(s), refused);
      EXPECT_EQ(withID(nodes(s), "status")->value("style", ""), "red");
    }
    send({{"op", "set_language"}, {"lang", "en"}});
    EXPECT_EQ(runsIn(bundle, tool + ".select"), 0u);
    EXPECT_EQ(runsIn(bundle, last), 0u);
  }
}

namespace {

// A chain of `tool` whose first `steps` steps ran, saved as `stem` and
// opened again after the file its first step read was deleted: the bar
// marks its steps `marked`, its first step's note names the file, and every
// later step's note is that sentence, in either language; the bundle.
fs::path laterNotesSayTheInputGone(const std::string& tool, const std::string& stem, int steps,
                                   const std::vector<std::string>& marked) {
  std::string gone;
  const fs::path bundle = chainOpenedWithout(
      tool, stem, steps,
      [&tool](const fs::path& saved, const fs::path& field) { return firstStepInputDeleted(saved, field, tool).string(); },
      gone);
  for (const char* language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    EXPECT_EQ(send({{"op", "set_language"}, {"lang", language}})["lang"], language);
    const Reply s = send({{"op", "tool"}, {"tool", tool}});
    const Reply& items = (*stepbar(s))["items"];
    EXPECT_EQ(marks(s), marked);
    if (items.size() != 3u) {
      ADD_FAILURE() << items.dump();
      continue;
    }
    const std::string said = items[0].value("note", "");
    EXPECT_NE(said.find(gone), std::string::npos) << said;
    for (int step : {1, 2}) EXPECT_EQ(items[step].value("note", ""), said) << items[step].dump();
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  return bundle;
}

}  // namespace

// A whole chain saved, then the samples (gcf: the grid) its first step read
// deleted before the project is opened again: the first step is not done and
// says why; the later steps, whose results stand on the first step's output,
// stay done, their notes say the first step's sentence, and their Run makes
// its run, in either language.
TEST(KestrowToolsetsHostTest, TheLaterStepsSayTheFirstStepsInputIsGoneAndStillRun) {
  for (const std::string tool : {"sdo", "sda", "gcf"}) {
    SCOPED_TRACE(tool);
    const fs::path bundle = laterNotesSayTheInputGone(tool, "inputgone_" + tool, 3, {"stale", "done", "done"});
    const std::string last = tool + (tool == "gcf" ? ".predict" : ".cv");
    Reply s = ranOK(toStep(send({{"op", "state"}}), 1));
    EXPECT_EQ(runsIn(bundle, tool + ".select"), 2u);
    toStep(s, 2);
    ranOK(send({{"op", "state"}}));
    EXPECT_EQ(runsIn(bundle, last), 2u);
  }
}

// A first step run twice (other radii the second time) and the selection
// run on the newer one, saved, then the newer first step's layer file
// deleted before the project is opened again: the older run still holds its
// own layer. The remedy names that run as the history lists it, never "the
// newest run" (the broken one), and Run tells the way on (run step 1 again,
// then step 2); choosing that older run from the history is said as such,
// not as step 1 run again, in either language.
TEST(KestrowToolsetsHostTest, TheRemedyNamesTheOlderRunThatStillHoldsItsLayerWhereTheNewestLostIt) {
  for (const std::string tool : {"sdo", "sda"}) {
    SCOPED_TRACE(tool);
    const std::string stem = "newestlost_" + tool;
    send({{"op", "new_project"}});
    offPathGridOnMap(OffPathGrid{.columns = 20, .rows = 14, .flat = 2, .samples = 30, .response = ""}, stem);
    firstStepFilled(tool, stem);
    ASSERT_TRUE(tickCovariates({"k01", "k02"}));
    Reply s = ranOK(send({{"op", "state"}}));
    s = firstStepAgainWithOtherRadii(s, tool);
    s = ranOK(selectionFilled(s, tool == "sda" ? "0.3" : "300"));
    const fs::path bundle = testFolder("opened") / (stem + ".kestrow");
    ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    send({{"op", "new_project"}});
    const std::vector<fs::path> fields = firstStepRunsIn(bundle, tool);
    ASSERT_EQ(fields.size(), 2u);
    const fs::path newer = fields[0], older = fields[1];
    const std::string gone = layerFilesDeleted(newer);
    ASSERT_FALSE(gone.empty());
    ASSERT_TRUE(holdsLayerFile(older));
    send({{"op", "open_project"}, {"path", bundle.string()}});
    const std::size_t selections = runsIn(bundle, tool + ".select");
    for (const char* language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      const bool zh = std::string(language) != "en";
      EXPECT_EQ(send({{"op", "set_language"}, {"lang", language}})["lang"], language);
      s = toStep(send({{"op", "tool"}, {"tool", tool}}), 1);
      const std::string said = problem(s);
      EXPECT_NE(said.find((zh ? "\u5176\u6587\u4ef6\u201c" : "its file \u201c") + gone + "\u201d"), std::string::npos)
          << said;
      const std::string kept = stepRunAsListed(s, older.string(), 1, zh ? "zh" : "en");
      EXPECT_NE(said.find(kept), std::string::npos) << said;
      EXPECT_EQ(said.find(zh ? "\u6700\u65b0\u7684\u8fd0\u884c" : "newest run in the history"), std::string::npos)
          << said;
      EXPECT_EQ((*stepbar(s))["items"][0].value("note", ""), said);
      const std::string refused = statusText(pressRun(s));
      EXPECT_EQ(refused.rfind(zh ? "\u672a\u8fd0\u884c\uff1a" : "No run is made: ", 0), 0u) << refused;
      EXPECT_NE(refused.find(kept), std::string::npos) << refused;
      EXPECT_NE(refused.find(zh ? "\u8bf7\u91cd\u65b0\u8fd0\u884c\u7b2c 1 \u6b65\uff0c\u518d\u8fd0\u884c\u7b2c 2 \u6b65"
                                : "run step 1 again, then step 2 ("),
                std::string::npos)
          << refused;
    }
    // The older run chosen: nothing ran again, and no step says so.
    for (const char* language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      const bool zh = std::string(language) != "en";
      send({{"op", "set_language"}, {"lang", language}});
      send({{"op", "history_select"}, {"folder", older.string()}});
      for (int step : {0, 1}) {
        s = toStep(send({{"op", "state"}}), step);
        const Reply& items = (*stepbar(s))["items"];
        ASSERT_EQ(items.size(), 3u);
        EXPECT_EQ(marks(s).at(0), "done");
        const std::string note = items[1].value("note", "");
        EXPECT_EQ(note.find(zh ? "\u5df2\u91cd\u65b0\u8fd0\u884c" : "was run again"), std::string::npos) << note;
        EXPECT_NE(note.find(zh ? "\u672a\u5728\u6240\u793a\u7684\u7b2c 1 \u6b65" : "has not run on the run of step 1 ("),
                  std::string::npos)
            << note;
        EXPECT_EQ(problem(s).find(zh ? "\u5df2\u91cd\u65b0\u8fd0\u884c" : "was run again"), std::string::npos)
            << problem(s);
      }
    }
    send({{"op", "set_language"}, {"lang", "en"}});
    EXPECT_EQ(runsIn(bundle, tool + ".select"), selections);
  }
}

// A chain whose first step read a file deleted before the project was
// opened again, its selection run and its last step not yet: the last
// step's note says the first step's sentence before it has run, as the
// selection's does, in either language.
TEST(KestrowToolsetsHostTest, AnUnrunLastStepSaysTheFirstStepsInputIsGoneAsTheSelectionDoes) {
  for (const std::string tool : {"sdo", "sda", "gcf"}) {
    SCOPED_TRACE(tool);
    laterNotesSayTheInputGone(tool, "unrunnote_" + tool, 2, {"stale", "done", "none"});
  }
}

// Samples written as a CSV file outside the project and added as it, beside
// the grid `stem` on the map.
OffPathFiles samplesAddedAsTheirFile(const std::string& stem) {
  const OffPathFiles files = writeOffPathGrid(
      OffPathGrid{.columns = 20, .rows = 14, .flat = 2, .samples = 30, .response = ""}, testFolder("outside"), stem);
  pointsOnMap(files.grid, "EPSG:32633");
  send({{"op", "add_data"}, {"paths", {files.samples.string()}}});
  send({{"op", "add_csv"}, {"path", files.samples.string()}, {"x", "x"}, {"y", "y"}, {"crs", "EPSG:32633"}});
  send({{"op", "add_done"}});
  return files;
}

// The first step of sda or sdo run on those samples; the state once it ran.
Reply firstStepOnTheSamplesFile(const std::string& tool, const OffPathFiles& files, const std::string& stem) {
  toStep(send({{"op", "tool"}, {"tool", tool}}), 0);
  setParam("samples", files.samples.stem().string());
  setParam("grid", stem + "_grid_points");
  EXPECT_TRUE(tickCovariates({"k01", "k02"}));
  if (tool == "sda") setParam("quantiles", "0, 0.5, 1");
  setParam("buffers", tool == "sda" ? "0.15, 0.25" : "150, 250");
  return ranOK(send({{"op", "state"}}));
}

// The project saved as `stem`, the samples file deleted and the project
// opened again in `lang`: the opening's reply, the state then, in that
// language, and the file gone.
struct GoneSamplesOpened {
  Reply opened, shown;
  std::string gone;
};
GoneSamplesOpened savedAndOpenedWithoutTheSamples(const std::string& stem, const OffPathFiles& files,
                                                  const std::string& lang) {
  const fs::path bundle = testFolder("opened") / (stem + ".kestrow");
  EXPECT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  send({{"op", "new_project"}});
  EXPECT_TRUE(fs::remove(files.samples));
  send({{"op", "set_language"}, {"lang", lang == "en" ? "en" : "zh-Hans"}});
  GoneSamplesOpened out;
  out.opened = send({{"op", "open_project"}, {"path", bundle.string()}});
  out.shown = send({{"op", "state"}});
  send({{"op", "set_language"}, {"lang", "en"}});
  out.gone = files.samples.string();
  return out;
}

// Samples added as a CSV file outside the project, read by sda's first step
// (run `fieldRuns` times) and its selection, saved, then the file deleted
// before the project is opened again in `lang`.
GoneSamplesOpened goneSamplesOpened(const std::string& stem, const std::string& lang, int fieldRuns) {
  send({{"op", "new_project"}});
  const OffPathFiles files = samplesAddedAsTheirFile(stem);
  Reply s = firstStepOnTheSamplesFile("sda", files, stem);
  for (int again = 1; again < fieldRuns; ++again) s = ranOK(setParam("buffers", "0.15, 0." + std::to_string(25 + again)));
  ranOK(selectionFilled(s, "0.3"));
  return savedAndOpenedWithoutTheSamples(stem, files, lang);
}

// The text of the alert of a layer waiting for its file that names the runs
// that read the file, each on a line of its own, if any; no alert of runs
// names them again. A line feed closes the text, as it closes each line.
std::optional<std::string> runsInputsGoneText(const Reply& opened, const std::string& lang) {
  std::optional<std::string> said;
  for (const Reply& alert : alerts(opened)) {
    const std::string title = alert.value("title", ""), text = alert.value("text", "");
    for (const std::string key : {"kestrowbridge.appproject.a_runs_input_is_gone.2d61b7",
                                  "kestrowbridge.appproject.runs_inputs_are_gone.9a40c3"})
      EXPECT_NE(title, wording(key, {}, lang)) << text;
    const bool ofALayer = title == wording("kestrowbridge.appproject.a_layer_could_not_be_loaded.7a0e53", {}, lang) ||
                          title == wording("morvex.mainwindow.some_layers_could_not_be.c2e64c", {}, lang);
    for (const std::string key : {"kestrowbridge.appproject.the_run_that_read_it_is_marked.6ba587",
                                  "kestrowbridge.appproject.the_runs_that_read_it_are_marked.2f71e5"})
      if (ofALayer && text.find(wording(key, {}, lang)) != std::string::npos) said = text + "\n";
  }
  return said;
}

// The opening names that file gone, and never among the files to add as
// layers, which are there to add, in either language.
TEST(KestrowToolsetsHostTest, AGoneInputIsSaidGoneAndNeverOfferedToBeAddedAsALayer) {
  for (const std::string lang : {"en", "zh"}) {
    SCOPED_TRACE(lang);
    const GoneSamplesOpened reopened = goneSamplesOpened("inputalert_" + lang, lang, 1);
    const std::string& gone = reopened.gone;
    for (const Reply& alert : alerts(reopened.opened)) {
      const std::string title = alert.value("title", ""), text = alert.value("text", "");
      for (const std::string key : {"kestrowbridge.appproject.a_runs_inputs_not_on_the_map.77b542",
                                    "kestrowbridge.appproject.runs_inputs_not_on_the_map.1d7e40"})
        EXPECT_FALSE(title == wording(key, {}, lang) && text.find(gone) != std::string::npos) << text;
    }
    // Said gone with the layer that waits for it, the run that read it
    // under it.
    const std::optional<std::string> said = runsInputsGoneText(reopened.opened, lang);
    ASSERT_TRUE(said) << gone << "\n" << reopened.opened["effects"].dump().substr(0, 3000);
    EXPECT_NE(said->find(gone), std::string::npos) << *said;
    EXPECT_NE(said->find(wording("kestrowbridge.appproject.the_run_that_read_it_is_marked.6ba587", {}, lang)),
              std::string::npos)
        << *said;
  }
}

// A project whose first sda step ran on samples kept outside it, saved in
// `folder`/a and moved to `folder`/b/c without its data, closed: the files,
// the project's new folder and the samples' place from there.
struct MovedWithoutItsData {
  OffPathFiles files;
  fs::path moved, samplesFromHere;
};
MovedWithoutItsData movedWithoutItsData(const std::string& folder, const std::string& lang) {
  const std::string stem = folder + "_" + (lang == "en" ? lang : std::string("zh"));
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  MovedWithoutItsData out{samplesAddedAsTheirFile(stem), {}, {}};
  firstStepOnTheSamplesFile("sda", out.files, stem);
  const fs::path saved = testFolder(folder) / "a" / (stem + ".kestrow");
  fs::create_directories(saved.parent_path());
  EXPECT_EQ(send({{"op", "save_project_as"}, {"path", saved.string()}})["saved"], true);
  std::vector<std::string> stored;
  const nlohmann::json written = readJSON(saved / "project.json");
  for (const auto& layer : written["layers"])
    if (layer["name"] == out.files.samples.stem().string()) stored.push_back(layer["source"]["path"]);
  EXPECT_EQ(stored.size(), 1u);
  EXPECT_TRUE(!stored.empty() && stored[0].starts_with("../"));
  send({{"op", "new_project"}});
  out.moved = testFolder(folder) / "b" / "c" / (stem + ".kestrow");
  out.samplesFromHere = (out.moved / fs::relative(out.files.samples, saved)).lexically_normal();
  fs::create_directories(out.moved.parent_path());
  fs::rename(saved, out.moved);
  return out;
}

// A project moved to another folder without its data, opened: the samples
// its first step read are read where they were when it was saved, as their
// layer is. Their layer removed from the map, the step's form looked for the
// file the run read from the project's new folder alone, where it never was,
// and said it gone, in either language.
TEST(KestrowToolsetsHostTest, AMovedProjectsStepDoesNotCallItsInputGoneWhereItIsStillRead) {
  for (const std::string lang : {"en", "zh-Hans"}) {
    SCOPED_TRACE(lang);
    const MovedWithoutItsData project = movedWithoutItsData("movedinput", lang);
    const OffPathFiles& files = project.files;
    const fs::path& moved = project.moved;
    const fs::path& samplesFromHere = project.samplesFromHere;
    ASSERT_FALSE(fs::exists(samplesFromHere)) << samplesFromHere;
    ASSERT_TRUE(fs::exists(files.samples));
    send({{"op", "set_language"}, {"lang", lang}});
    const Reply opened = send({{"op", "open_project"}, {"path", moved.string()}});
    for (const Reply& run : opened["history"][0]["runs"]) EXPECT_FALSE(run.value("changedData", false)) << run.dump();
    ASSERT_EQ(send({{"op", "layer_remove"}, {"layer", layerID(opened, files.samples.stem().string())}})["ok"], true);
    const Reply s = toStep(send({{"op", "tool"}, {"tool", "sda"}}), 0);
    // The step's run stands: its input is read where it was, so only the
    // layer taken off the map is asked for again.
    ASSERT_NE(stepbar(s), nullptr);
    EXPECT_EQ((*stepbar(s))["items"][0]["mark"], "done") << (*stepbar(s)).dump();
    EXPECT_EQ((*stepbar(s))["items"][0]["note"], "") << (*stepbar(s)).dump();
    const std::string said = problem(s);
    const std::string gone = wording("morvex.toolpanel.chain_input_gone.8a53e2",
                                     {{"name", files.samples.stem().string()}, {"at", "1"}, {"title", "\x01"},
                                      {"file", samplesFromHere.string()}},
                                     lang);
    EXPECT_EQ(said.find(gone.substr(0, gone.find('\x01'))), std::string::npos) << said;
    EXPECT_EQ(said.find(samplesFromHere.string()), std::string::npos) << said;
    send({{"op", "set_language"}, {"lang", "en"}});
    send({{"op", "new_project"}});
  }
}

// A project moved without its data, the data also taken from where the
// project was saved: the step's form said the file the run read gone from
// the project's new folder, where it never was, while the open named both
// places. The form and Run name both places as the open does, in either
// language.
TEST(KestrowToolsetsHostTest, AMovedProjectsGoneInputIsSaidAtBothPlacesAsTheOpenSaysIt) {
  for (const std::string lang : {"en", "zh-Hans"}) {
    SCOPED_TRACE(lang);
    const MovedWithoutItsData project = movedWithoutItsData("neitherplace", lang);
    const OffPathFiles& files = project.files;
    const fs::path& moved = project.moved;
    const fs::path& samplesFromHere = project.samplesFromHere;
    fs::remove(files.samples);
    ASSERT_FALSE(fs::exists(samplesFromHere)) << samplesFromHere;
    send({{"op", "set_language"}, {"lang", lang}});
    const Reply opened = send({{"op", "open_project"}, {"path", moved.string()}});
    const std::string neither =
        wording("kestrowbridge.appproject.nor_where_it_was_saved.a4d5b3", {{"file", files.samples.string()}}, lang);
    bool openSaysBoth = false;
    for (const Reply& alert : alerts(opened)) {
      const std::string text = alert.value("text", "");
      openSaysBoth = openSaysBoth || (text.find(samplesFromHere.string()) != std::string::npos &&
                                      text.find(neither) != std::string::npos);
    }
    ASSERT_TRUE(openSaysBoth) << opened["effects"].dump().substr(0, 3000);
    const Reply s = toStep(send({{"op", "tool"}, {"tool", "sda"}}), 0);
    const std::string said = problem(s);
    const std::string gone = wording("morvex.toolpanel.chain_input_gone_nor_where_saved.d4e7a2",
                                     {{"name", files.samples.stem().string()}, {"at", "1"}, {"title", "\x01"},
                                      {"file", samplesFromHere.string()}, {"nor", neither}},
                                     lang);
    const std::string before = gone.substr(0, gone.find('\x01')), after = gone.substr(gone.find('\x01') + 1);
    EXPECT_TRUE(said.starts_with(before)) << said;
    EXPECT_TRUE(said.ends_with(after)) << said;
    const std::string refused = statusText(pressRun(s));
    const std::string noRun = wording("morvex.toolpanel.chain_input_gone_no_run_nor_where_saved.9b3f58",
                                      {{"name", files.samples.stem().string()}, {"at", "1"}, {"title", "\x01"},
                                       {"file", samplesFromHere.string()}, {"nor", neither}},
                                      lang);
    EXPECT_TRUE(refused.starts_with(noRun.substr(0, noRun.find('\x01')))) << refused;
    EXPECT_TRUE(refused.ends_with(noRun.substr(noRun.find('\x01') + 1))) << refused;
    send({{"op", "set_language"}, {"lang", "en"}});
    send({{"op", "new_project"}});
  }
}

// The same deletion after two runs of the first step: the alert names each
// run whose input is gone as the history lists it, never by its folder, and
// the layer that could not be loaded is not offered to be added again from a
// place where it is not, in either language.
TEST(KestrowToolsetsHostTest, AGoneInputsRunsAreNamedAsTheHistoryListsThemAndItsLayerIsNotOfferedAgain) {
  for (const std::string lang : {"en", "zh"}) {
    SCOPED_TRACE(lang);
    const GoneSamplesOpened reopened = goneSamplesOpened("listedalert_" + lang, lang, 2);
    const Reply& shown = reopened.shown;
    const std::string& gone = reopened.gone;
    const std::optional<std::string> runsSaid = runsInputsGoneText(reopened.opened, lang);
    std::optional<std::string> layerSaid;
    for (const Reply& alert : alerts(reopened.opened)) {
      const std::string title = alert.value("title", ""), text = alert.value("text", "");
      for (const std::string key : {"kestrowbridge.appproject.a_layer_could_not_be_loaded.7a0e53",
                                    "morvex.mainwindow.some_layers_could_not_be.c2e64c"})
        if (title == wording(key, {}, lang)) layerSaid = text;
    }
    ASSERT_TRUE(runsSaid) << reopened.opened["effects"].dump().substr(0, 3000);
    // Each run that read the file (the two of the first step, which the
    // history marks, told apart by their place), on its own line, as the
    // history lists it.
    std::size_t named = 0, marked = 0;
    for (const Reply& group : shown["history"])
      for (const Reply& run : group["runs"]) {
        const std::string folder = run.value("folder", "");
        EXPECT_EQ(runsSaid->find(fs::path(folder).filename().string()), std::string::npos) << *runsSaid;
        if (!run.value("changedData", false)) continue;
        ++marked;
        const std::string listed = runAsListed(shown, folder, lang);
        named += runsSaid->find("\n" + listed + "\n") != std::string::npos;
      }
    EXPECT_EQ(marked, 2u) << shown["history"].dump();
    EXPECT_EQ(named, marked) << *runsSaid << "\n" << shown["history"].dump();
    // The layer's own alert asks for the file back or the layer removed,
    // and offers no file to add.
    ASSERT_TRUE(layerSaid) << reopened.opened["effects"].dump().substr(0, 3000);
    EXPECT_NE(layerSaid->find(wording("datakit.sourceidentity.file_not_found_said_above.6a0afb", {{"path", gone}}, lang)),
              std::string::npos)
        << *layerSaid;
    EXPECT_EQ(layerSaid->find(lang == "en" ? "add the file" : "\u6dfb\u52a0"), std::string::npos) << *layerSaid;
  }
}

// Steps of two toolsets run on one samples file, the tools taken in turn
// (sdo's first step, sda's, sdo's selection, sda's first step again),
// saved, and the file deleted before the project is opened again: the
// history lists every step of a tool under its name, newest first, and the
// alert names each run that read the file by the place a user counts
// there, among the rows of that tool, in either language.
TEST(KestrowToolsetsHostTest, AGoneInputsRunsArePlacedAmongTheirToolsStepsAsTheHistoryListsThem) {
  for (const std::string lang : {"en", "zh"}) {
    SCOPED_TRACE(lang);
    const std::string stem = "placedalert_" + lang;
    send({{"op", "new_project"}});
    const OffPathFiles files = samplesAddedAsTheirFile(stem);
    firstStepOnTheSamplesFile("sdo", files, stem);
    firstStepOnTheSamplesFile("sda", files, stem);
    ranOK(selectionFilled(send({{"op", "tool"}, {"tool", "sdo"}}), "300"));
    firstStepAgainWithOtherRadii(send({{"op", "tool"}, {"tool", "sda"}}), "sda");
    const GoneSamplesOpened reopened = savedAndOpenedWithoutTheSamples(stem, files, lang);
    const Reply& shown = reopened.shown;
    const std::optional<std::string> runsSaid = runsInputsGoneText(reopened.opened, lang);
    ASSERT_TRUE(runsSaid) << reopened.opened["effects"].dump().substr(0, 3000);
    // sdo's first step is listed below its selection, made after it: the
    // second of sdo's rows, whatever sda's rows between them.
    const std::vector<fs::path> sdoFields = firstStepRunsIn(testFolder("opened") / (stem + ".kestrow"), "sdo");
    ASSERT_EQ(sdoFields.size(), 1u);
    const std::optional<ListedRun> sdoField = listedRun(shown, sdoFields[0].string());
    ASSERT_TRUE(sdoField) << shown["history"].dump();
    EXPECT_EQ(sdoField->under, "sdo");
    EXPECT_EQ(sdoField->place, 2u) << shown["history"].dump();
    // The runs that read the file (the first steps: the selection reads
    // the first step's layer), each on its own line as the history lists it.
    std::size_t named = 0, marked = 0;
    for (const Reply& group : shown["history"])
      for (const Reply& run : group["runs"]) {
        if (!run.value("changedData", false)) continue;
        ++marked;
        const std::string listed = runAsListed(shown, run.value("folder", ""), lang);
        named += runsSaid->find("\n" + listed + "\n") != std::string::npos;
      }
    EXPECT_EQ(marked, 3u) << shown["history"].dump();
    EXPECT_EQ(named, marked) << *runsSaid << "\n" << shown["history"].dump();
  }
}

// Steps of a toolset run, the first run again with other radii (its new
// layer taking the old one's place on the map), an older first step's layer
// file deleted from its run folder and runs chosen from the history, in any
// order, ending with the first step run again and an older run chosen:
// whatever chain is shown, no step's problem line says a field is missing
// that the layers the shown run read hold, and the selection's form offers
// no field those layers lack; where the chain's layer file is gone, the
// shown run's step names the file, and Run there makes no run, stays on
// that step and says why, in either language; the step bar marks the step
// that made it not done and says why, and the selection's form offers no
// field in its place. So again for the newest chain of the project saved
// and opened after its first step's layer file, or the file that step
// read, was deleted; with any of the older first steps' layer files gone
// too, the remedy names the newest run that still holds its layer as the
// history lists it, and sends no one to the history where none does; that
// run chosen, no step says a layer of its chain is gone.
KESTROW_PROPERTY(KestrowToolsetsHostProperty, AChainShownIsCheckedAgainstTheLayersItsRunsRead, 3, ()) {
  static int made = 0;
  const std::string tool = *rc::gen::element<std::string>("sdo", "sda", "gcf");
  // 0: the first step again with other radii; 1: the selection; 2: the last
  // step; 3: a run chosen from the history; 4: an older first step's layer
  // file deleted.
  // Every step once first, so that an older chain shown is done.
  std::vector<int> ops{1, 2};
  for (const int op : *rc::gen::container<std::vector<int>>(*rc::gen::inRange<std::size_t>(0, 5), rc::gen::inRange(0, 5)))
    ops.push_back(op);
  const std::size_t oldPick = *rc::gen::inRange<std::size_t>(0, 100);
  ops.push_back(0);
  if (*rc::gen::arbitrary<bool>()) ops.push_back(4);
  ops.push_back(5);  // a selection or a last step made before, chosen
  // Then the project saved and, before it is opened again, 1: the newest
  // first step's layer file deleted from its run folder; 2: the file the
  // first step read (sdo's and sda's samples, gcf's grid); 0: neither.
  const int reopen = *rc::gen::inRange(0, 3);
  // With the newest first step's layer file deleted, which of the older
  // first steps' runs lose theirs too (bit i: the i-th older, newest first).
  const unsigned olderLost = *rc::gen::inRange(0u, 16u);
  RC_TAG(tool, ops.size(), reopen);
  const std::string stem = "chainlayers" + std::to_string(++made);
  offPathGridOnMap(OffPathGrid{.columns = 20, .rows = 14, .samples = 30, .response = ""}, stem);
  const std::string field = tool + ".field", select = tool + ".select", last = tool + (tool == "gcf" ? ".predict" : ".cv");
  // The runs this case made that succeeded, oldest first, each with the
  // first step's run it was made on (a step runs on the newest chain).
  std::vector<fs::path> runs;
  std::map<fs::path, fs::path> madeOn;
  // The run made is the folder not there before: the test root also holds
  // the bundles earlier cases saved, whose copied runs sort after this
  // project's by path.
  const auto ran = [&](const std::string& step, const std::vector<fs::path>& before) {
    std::vector<fs::path> made;
    for (const fs::path& r : runFolders(step))
      if (std::find(before.begin(), before.end(), r) == before.end()) made.push_back(r);
    if (made.size() != 1 || readJSON(made.front() / "run.json").value("status", "") != "ok") return;
    const fs::path now = made.front();
    runs.push_back(now);
    fs::path on = now;
    for (const fs::path& r : runs)
      if (step != field && readJSON(r / "run.json")["tool"]["id"] == field) on = r;
    madeOn.insert_or_assign(now, on);
  };
  // The first steps' runs whose layer file this case deleted, and the file.
  std::map<fs::path, std::string> lost;
  std::size_t radii = 0;
  const auto firstStep = [&] {
    const std::vector<fs::path> before = runFolders(field);
    toStep(send({{"op", "state"}}), 0);
    // Radii none of the others' variables share.
    const std::string r = std::to_string(9 + radii++);
    if (tool == "gcf") {
      setParam("buffers", r + "0, 200");
      setParam("fineBand", r + "0");
    } else {
      setParam("buffers", tool == "sda" ? "0." + r + ", 0.25" : r + "0, 250");
    }
    pressRun(send({{"op", "state"}}));
    ran(field, before);
  };
  const std::vector<fs::path> none = runFolders(field);
  Reply s = runFrom(firstStepFilled(tool, stem));
  ran(field, none);
  RC_PRE(!runs.empty());
  std::size_t lostShown = 0;
  const auto made3 = [&] {
    return std::vector<std::size_t>{runFolders(field).size(), runFolders(select).size(), runFolders(last).size()};
  };
  const auto checked = [&](const fs::path& shown) {
    send({{"op", "history_select"}, {"folder", shown.string()}});
    const nlohmann::json record = readJSON(shown / "run.json");
    std::set<std::string> held;
    for (const nlohmann::json& input : record.value("inputs", nlohmann::json::array()))
      for (const nlohmann::json& f : input.value("fields", nlohmann::json::array())) held.insert(f.get<std::string>());
    RC_ASSERT(!held.empty());
    const std::string id = record["tool"]["id"];
    const int own = id == field ? 0 : id == select ? 1 : 2;
    const auto gone = lost.find(madeOn.at(shown));
    const bool lostHere = own > 0 && gone != lost.end();
    for (const char* language : {"en", "zh-Hans"}) {
      const bool zh = std::string(language) != "en";
      send({{"op", "set_language"}, {"lang", language}});
      for (int step = 0; step < 3; ++step) {
        const Reply state = toStep(send({{"op", "state"}}), step);
        const std::string line = problem(state);
        for (const std::string& f : held) {
          if (line.find("\u201c" + f + "\u201d") != std::string::npos)
            RC_LOG() << shown.filename().string() << " step " << step + 1 << ": " << line << "\n";
          RC_ASSERT(line.find("\u201c" + f + "\u201d") == std::string::npos);
        }
        const std::string file = gone == lost.end() ? std::string()
                                 : (zh ? "\u5176\u6587\u4ef6\u201c" : "its file \u201c") + gone->second + "\u201d";
        if (lostHere && step == own) {
          RC_LOG() << shown.filename().string() << " step " << step + 1 << ": " << line << "\n";
          RC_ASSERT(line.find(file) != std::string::npos);
        }
        // Where the chain's layer is gone, the bar does not mark the step
        // that made it done, and says why, on every step's page; the
        // selection's form offers none of the map's newer layer's fields and
        // says of none that there are none yet.
        if (lostHere) {
          RC_ASSERT(marks(state).at(0) != "done");
          RC_ASSERT((*stepbar(state))["items"][0]["note"].get<std::string>().find(file) != std::string::npos);
          if (step == 1) {
            RC_ASSERT(namesOffered(state).empty());
            RC_ASSERT(containing(nodes(state), "label",
                                 wording("morvex.toolpanel.none_yet.4d0cce", {}, zh ? "zh" : "en")) == nullptr);
          }
        }
        // The selection's form offers the fields of the layers the shown
        // run read (its field list is found by its English title).
        if (!lostHere && own > 0 && step == 1 && !zh) {
          for (const std::string& name : namesOffered(state)) {
            if (!held.contains(name)) RC_LOG() << shown.filename().string() << " offers " << name << "\n";
            RC_ASSERT(held.contains(name));
          }
        }
      }
      if (lostHere) {
        ++lostShown;
        const std::vector<std::size_t> before = made3();
        const Reply after = pressRun(toStep(send({{"op", "state"}}), own));
        const std::string said = statusText(after);
        RC_LOG() << shown.filename().string() << " Run: " << said << "\n";
        RC_ASSERT((*stepbar(after))["selected"].get<int>() == own);
        RC_ASSERT(said.rfind(zh ? "\u672a\u8fd0\u884c\uff1a" : "No run is made: ", 0) == 0u);
        RC_ASSERT(said.find("\u201c" + gone->second + "\u201d") != std::string::npos);
        RC_ASSERT(made3() == before);
      }
    }
    send({{"op", "set_language"}, {"lang", "en"}});
  };
  std::size_t lastRerun = 0;
  for (const int op : ops) {
    // A step runs on the newest chain: the newest run shown first.
    if (op < 3 && !runs.empty()) send({{"op", "history_select"}, {"folder", runs.back().string()}});
    if (op == 0) {
      firstStep();
      lastRerun = runs.size();
    } else if (op == 1) {
      const std::vector<fs::path> before = runFolders(select);
      pressRun(selectionFilled(send({{"op", "state"}}), "0.3", tool == "gcf" ? stem + "_samples_points" : ""));
      ran(select, before);
    } else if (op == 2) {
      const std::vector<fs::path> before = runFolders(last);
      toStep(send({{"op", "state"}}), 2);
      pressRun(predictionSettings());
      ran(last, before);
    } else if (op == 3) {
      checked(runs[oldPick % runs.size()]);
    } else if (op == 4) {
      // A first step's run older than the newest: its layer stands on the
      // map for no chain but its own.
      std::vector<fs::path> older;
      for (const fs::path& r : runs)
        if (madeOn.at(r) == r && madeOn.at(r) != madeOn.at(runs.back()) && !lost.contains(r)) older.push_back(r);
      if (older.empty()) continue;
      const fs::path& r = older[oldPick % older.size()];
      for (const auto& e : fs::directory_iterator(r / "outputs"))
        if (e.path().extension() == ".gpkg") {
          lost.insert_or_assign(r, e.path().filename().string());
          fs::remove(e.path());
        }
    } else {
      std::vector<fs::path> older;
      for (std::size_t i = 0; i + 1 < lastRerun; ++i)
        if (readJSON(runs[i] / "run.json")["tool"]["id"] != field) older.push_back(runs[i]);
      RC_ASSERT(!older.empty());
      checked(older[oldPick % older.size()]);
    }
  }
  RC_CLASSIFY(lostShown > 0, "a chain shown whose layer file is gone");
  if (reopen == 0) return;
  // The newest chain, as a project opened shows it: its first step is not
  // done and says why on every page, and Run where the file is needed
  // makes no run and says why, as for a file that goes while shown.
  fs::path newest;
  for (const fs::path& r : runs)
    if (readJSON(r / "run.json")["tool"]["id"] == field) newest = r;
  RC_ASSERT(!newest.empty());
  const fs::path bundle = testFolder("reopened") / (stem + ".kestrow");
  RC_ASSERT(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"] == true);
  send({{"op", "new_project"}});
  std::string gone;
  // The run of the first step the remedy names: the newest that still
  // holds its layer file, where one does.
  std::optional<fs::path> kept;
  if (reopen == 1) {
    for (const auto& e : fs::directory_iterator(bundle / "runs" / newest.filename() / "outputs"))
      if (e.path().extension() == ".gpkg") {
        gone = e.path().filename().string();
        fs::remove(e.path());
      }
    const std::vector<fs::path> fields = firstStepRunsIn(bundle, tool);
    for (std::size_t i = 1; i < fields.size(); ++i)
      if ((olderLost & (1u << ((i - 1) % 4))) && holdsLayerFile(fields[i])) layerFilesDeleted(fields[i]);
    for (const fs::path& r : fields)
      if (!kept && holdsLayerFile(r)) kept = r;
    RC_CLASSIFY(kept.has_value(), "an older first step still holds its layer");
  } else {
    gone = firstStepInputDeleted(bundle, bundle / "runs" / newest.filename(), tool).string();
  }
  RC_ASSERT(!gone.empty());
  send({{"op", "open_project"}, {"path", bundle.string()}});
  const std::vector<std::size_t> before = made3();
  const int runAt = reopen == 1 ? 1 : 0;
  for (const char* language : {"en", "zh-Hans"}) {
    const bool zh = std::string(language) != "en";
    send({{"op", "set_language"}, {"lang", language}});
    const std::string file = (zh ? "\u5176\u6587\u4ef6\u201c" : "its file \u201c") + gone + "\u201d";
    Reply state = send({{"op", "tool"}, {"tool", tool}});
    for (int step = 0; step < 3; ++step) {
      state = toStep(state, step);
      RC_LOG() << "opened, step " << step + 1 << ": " << (*stepbar(state))["items"][0].dump() << " / "
               << problem(state) << "\n";
      RC_ASSERT(marks(state).at(0) == "stale");
      const std::string note = (*stepbar(state))["items"][0]["note"].get<std::string>();
      RC_ASSERT(note.find(file) != std::string::npos);
      // A step after the one that made the layer needs it before any step
      // between them could run: it says so first.
      if (step == runAt || (reopen == 1 && step > runAt)) RC_ASSERT(problem(state).find(file) != std::string::npos);
      // The remedy sends the user to the history only for a run that still
      // holds its layer, and names that one as the history lists it.
      if (reopen == 1) {
        RC_ASSERT(note.find(zh ? "\u6700\u65b0\u7684\u8fd0\u884c" : "newest run in the history") == std::string::npos);
        const bool againOnly =
            note.ends_with(zh ? "\u8bf7\u91cd\u65b0\u8fd0\u884c\u7b2c 1 \u6b65\u3002" : "Run step 1 again.");
        RC_ASSERT(againOnly != kept.has_value());
        if (kept) {
          RC_ASSERT(note.find(stepRunAsListed(state, kept->string(), 1, zh ? "zh" : "en")) != std::string::npos);
        }
      }
      // The later steps' results stand on the first step's output, which is
      // there: done, with the first step's sentence, which one not run yet
      // hears too.
      if (reopen == 2)
        for (std::size_t later = 1; later < 3; ++later)
          if (marks(state).at(later) != "stale")
            RC_ASSERT((*stepbar(state))["items"][later].value("note", "") == note);
      if (reopen == 1 && step == 1) {
        RC_ASSERT(namesOffered(state).empty());
        RC_ASSERT(containing(nodes(state), "label",
                             wording("morvex.toolpanel.choose_a_layer_first.261578", {}, zh ? "zh" : "en")) == nullptr);
        RC_ASSERT(containing(nodes(state), "label",
                             wording("morvex.toolpanel.none_yet.4d0cce", {}, zh ? "zh" : "en")) == nullptr);
      }
    }
    const Reply after = pressRun(toStep(send({{"op", "state"}}), runAt));
    const std::string said = statusText(after);
    RC_LOG() << "opened, Run: " << said << "\n";
    RC_ASSERT((*stepbar(after))["selected"].get<int>() == runAt);
    RC_ASSERT(said.rfind(zh ? "\u672a\u8fd0\u884c\uff1a" : "No run is made: ", 0) == 0u);
    RC_ASSERT(said.find(file) != std::string::npos);
  }
  // That run chosen, the chain shown is its own, whose layer is there: no
  // step says a layer of it is gone.
  if (kept) {
    send({{"op", "history_select"}, {"folder", kept->string()}});
    for (const char* language : {"en", "zh-Hans"}) {
      const bool zh = std::string(language) != "en";
      send({{"op", "set_language"}, {"lang", language}});
      const std::string file = (zh ? "\u5176\u6587\u4ef6\u201c" : "its file \u201c") + gone + "\u201d";
      for (int step = 0; step < 3; ++step) {
        const Reply chosen = toStep(send({{"op", "state"}}), step);
        RC_LOG() << "kept chosen, step " << step + 1 << ": " << (*stepbar(chosen))["items"].dump() << " / "
                 << problem(chosen) << "\n";
        RC_ASSERT(marks(chosen).at(0) == "done");
        RC_ASSERT(problem(chosen).find(file) == std::string::npos);
      }
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  RC_ASSERT(made3() == before);
}

// Every step run, the selection run again with another seed, then once more
// with a block size wider than the grid, which the worker refuses: the
// failure changes no mark, and every step's form offers the report of the
// chain the bar shows, so with the prediction made on the older selection the
// report is closed and names it still to run, in either language; so again
// after the project is saved under another name and opened.
TEST(KestrowToolsetsHostTest, AFailedRunLeavesTheBarAndEveryStepsReportAsTheyWere) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 30, .response = ""};
  offPathGridOnMap(grid, "failedrun");
  const std::string zip = "Kestrow-report-SDO-LaTeX.zip";
  const std::string en = "A report covers all the steps of the method. Still to run: Cross-validation and prediction";
  const std::string zh = "\u62a5\u544a\u6db5\u76d6\u8be5\u65b9\u6cd5\u7684\u5168\u90e8\u6b65\u9aa4\u3002"
                         "\u5c1a\u9700\u8fd0\u884c\uff1a\u4ea4\u53c9\u9a8c\u8bc1\u4e0e\u9884\u6d4b";
  // Each step's form in turn: its report button closed, with the note.
  const auto everyFormClosed = [&](const std::string& when) {
    for (int step = 0; step < 3; ++step) {
      SCOPED_TRACE(when + ", step " + std::to_string(step + 1));
      Reply s = toStep(send({{"op", "state"}}), step);
      const Reply* button = named(nodes(s), zip);
      if (!button) continue;
      EXPECT_FALSE(button->value("enabled", true)) << nodes(s).dump().substr(0, 3000);
      EXPECT_NE(withText(nodes(s), "label", en), nullptr) << nodes(s).dump().substr(0, 4000);
      EXPECT_EQ(send({{"op", "set_language"}, {"lang", "zh-Hans"}})["lang"], "zh-Hans");
      s = send({{"op", "state"}});
      send({{"op", "set_language"}, {"lang", "en"}});
      ASSERT_NE(named(nodes(s), zip), nullptr);
      EXPECT_FALSE(named(nodes(s), zip)->value("enabled", true));
      EXPECT_NE(withText(nodes(s), "label", zh), nullptr);
    }
  };
  Reply s = ranOK(firstStepFilled("sdo", "failedrun"));
  s = ranOK(selectionFilled(s, "150"));
  toStep(s, 2);
  s = ranOK(predictionSettings());
  s = toStep(s, 1);
  setParam("seed", "2");
  s = ranOK(setParam("ktop", "2"));
  ASSERT_EQ(marks(s), (std::vector<std::string>{"done", "done", "stale"}));
  everyFormClosed("the selection run again");

  toStep(send({{"op", "state"}}), 1);
  s = runFrom(setParam("blockSize", "1000000"));
  ASSERT_EQ(withID(nodes(s), "status")->value("style", ""), "red") << statusText(s);
  EXPECT_EQ(marks(s), (std::vector<std::string>{"done", "stale", "stale"}));
  everyFormClosed("a failed run of the selection");

  const fs::path saved = testFolder("failedrun") / "saved as.kestrow";
  ASSERT_TRUE(send({{"op", "save_project_as"}, {"path", saved.string()}}).value("saved", false));
  everyFormClosed("saved under another name");
  send({{"op", "new_project"}});
  send({{"op", "open_project"}, {"path", saved.string()}});
  s = send({{"op", "tool"}, {"tool", "sdo"}});
  // The refused block size is an unrun edit the project keeps.
  EXPECT_EQ(marks(s), (std::vector<std::string>{"done", "stale", "stale"}));
  everyFormClosed("opened again");
}

// Every step run, then each run again in turn: every step's rerun takes the
// place and name of its earlier layer, as the first step's does, also where
// it ran on the earlier steps' new layers; the map holds one layer of each.
TEST(KestrowToolsetsHostTest, EveryStepRunAgainReplacesItsOwnLayer) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 30, .response = ""};
  offPathGridOnMap(grid, "again");
  for (const std::string tool : {"sda", "gcf"}) {
    SCOPED_TRACE(tool);
    const auto once = [&] {
      Reply s = ranOK(toStep(send({{"op", "state"}}), 0));
      s = ranOK(selectionFilled(s, "0.3", tool == "gcf" ? "again_samples_points" : ""));
      toStep(s, 2);
      return ranOK(predictionSettings());
    };
    firstStepFilled(tool, "again");
    const std::vector<std::string> first = layerNames(once());
    const std::vector<std::string> second = layerNames(once());
    EXPECT_EQ(second, first);
    for (const std::string& name : second) EXPECT_EQ(name.find(" (2)"), std::string::npos) << name;
  }
}

// Every step done, then step 1 run again as it was: step 3 cannot run before
// step 2 does, and its step bar, the note under its heading and the problem
// link under its form say so in one text, in either language, also once the
// user changed step 2's own settings by hand. Step 2 run again, step 3 names
// step 2, the nearer of the two steps run since it ran.
TEST(KestrowToolsetsHostTest, AStaleStepsBarAndLinkSayOneTextNamingTheNearestStepRunAgain) {
  const OffPathGrid grid{.columns = 20, .rows = 14, .samples = 30, .response = ""};
  offPathGridOnMap(grid, "onetext");
  const std::map<std::string, std::vector<std::string>> titles{
      {"sda", {"SDA variables", "Selection", "Cross-validation and prediction"}},
      {"sdo", {"SDO variables", "Selection", "Cross-validation and prediction"}},
      {"gcf", {"Candidate variables", "Selection", "Prediction"}}};
  // The problem link under the form; nothing without one.
  const auto problem = [](const Reply& state) {
    const Reply* link = withID(nodes(state), "missing");
    return link ? link->value("text", "") : std::string();
  };
  // The texts of the page's labels in that style.
  const auto said = [](const Reply& state, const std::string& style) {
    std::vector<std::string> out;
    find(nodes(state), [&](const Reply& x) {
      if (x.value("k", "") == "label" && x.value("style", "") == style) out.push_back(x.value("text", ""));
      return false;
    });
    return out;
  };
  for (const auto& [tool, t] : titles) {
    SCOPED_TRACE(tool);
    auto [s, step] = firstCounted(tool, "onetext");
    s = ranOK(selectionFilled(s, "0.3"));
    toStep(s, 2);
    s = ranOK(predictionSettings());
    ASSERT_EQ(marks(s), (std::vector<std::string>{"done", "done", "done"})) << statusText(s);
    toStep(s, 0);
    s = ranOK(send({{"op", "state"}}));
    const std::string first = "Step 1 (" + t[0] + ") was run again: run step 2 (Selection) again first.";
    for (const bool byHand : {false, true}) {
      SCOPED_TRACE(byHand ? "step 2's seed changed by hand" : "step 2 as it ran");
      if (byHand) {
        toStep(s, 1);
        setParam("seed", "5");
      }
      s = toStep(send({{"op", "state"}}), 2);
      ASSERT_EQ(marks(s)[2], "stale");
      EXPECT_EQ((*stepbar(s))["items"][2]["note"], first);
      EXPECT_EQ(problem(s), first);
      EXPECT_EQ(said(s, "orange"), std::vector<std::string>{}) << "said once, by the link";
      EXPECT_EQ(send({{"op", "set_language"}, {"lang", "zh-Hans"}})["lang"], "zh-Hans");
      const Reply zh = send({{"op", "state"}});
      send({{"op", "set_language"}, {"lang", "en"}});
      const std::string zhFirst = wording("morvex.toolpanel.step_was_run_again_run.855c97",
                                          {{"again", "1"},
                                           {"title", (*stepbar(zh))["items"][0]["title"]},
                                           {"at", "2"},
                                           {"name", (*stepbar(zh))["items"][1]["title"]}},
                                          "zh-Hans");
      EXPECT_EQ((*stepbar(zh))["items"][2]["note"], zhFirst);
      EXPECT_EQ(problem(zh), zhFirst);
    }
    toStep(s, 1);
    setParam("seed", "4");
    s = ranOK(send({{"op", "state"}}));
    s = toStep(s, 2);
    ASSERT_EQ(marks(s)[2], "stale");
    const std::string second = "Step 2 (Selection) was run again: run step 3 (" + t[2] + ") again first.";
    EXPECT_EQ((*stepbar(s))["items"][2]["note"], second);
    EXPECT_EQ(said(s, "orange"), std::vector<std::string>{second});
    EXPECT_EQ(problem(s), "");
  }
}

namespace {

// The files a run's record names as its inputs' sources, as they stand
// (a stored path relative to the project, resolved from it).
std::vector<fs::path> inputFiles(const fs::path& bundle, const nlohmann::json& record) {
  std::vector<fs::path> files;
  for (const nlohmann::json& input : record.value("inputs", nlohmann::json::array())) {
    fs::path path = input.value("path", "");
    if (path.is_relative()) path = bundle / path;
    files.push_back(fs::weakly_canonical(path));
  }
  return files;
}

// The first feature of a GeoPackage's first table deleted, as another
// program edits it.
void firstFeatureDeleted(const fs::path& gpkg) {
  GDALDatasetH data = GDALOpenEx(gpkg.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr);
  const bool opened = data != nullptr;
  RC_ASSERT(opened);
  OGRLayerH layer = GDALDatasetGetLayer(data, 0);
  OGR_L_ResetReading(layer);
  OGRFeatureH first = OGR_L_GetNextFeature(layer);
  const bool found = first != nullptr;
  RC_ASSERT(found);
  const OGRErr deleted = OGR_L_DeleteFeature(layer, OGR_F_GetFID(first));
  OGR_F_Destroy(first);
  GDALClose(data);
  RC_ASSERT(deleted == OGRERR_NONE);
}

// The GeoPackage a run folder holds among its outputs.
fs::path gpkgIn(const fs::path& run) {
  for (const auto& entry : fs::recursive_directory_iterator(run)) {
    if (entry.path().extension() == ".gpkg") return entry.path();
  }
  return {};
}

}  // namespace

// A toolset's first step run again, after its second step and perhaps
// before the second again, the project saved, then one file the runs read
// edited by another program, or none: the samples' layer's file, the first step's
// earlier output that the second step read, or its later one. Opened again,
// the runs said computed from changed data are exactly those one of whose
// recorded inputs is the file edited, in either language: a step's rerun
// alone never makes a run on the earlier file said so.
KESTROW_PROPERTY(KestrowToolsetsHostProperty, AReopenSaysExactlyTheRunsWhoseInputFileChanged, 3, ()) {
  static int cases = 0;
  enum Edited { none, samplesFile, earlierField, laterField };
  const std::string tool = *rc::gen::element<std::string>("sda", "sdo");
  const bool secondAgain = *rc::gen::arbitrary<bool>();
  const int edited = *rc::gen::inRange(0, 4);
  const std::string language = *rc::gen::element<std::string>("en", "zh-Hans");
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  gridOnMap();
  const std::string stem = "rerun_property" + std::to_string(++cases);
  const std::string samples = movedMeuseOnMap(stem, 0);
  Reply s = ranOK(sdFieldFilled(tool, samples, tool == "sda" ? "0.2, 0.4" : "200, 400"));
  s = ranOK(selectionFilled(s, tool == "sda" ? "0.5" : "500"));
  s = ranOK(toStep(s, 0));
  if (secondAgain) s = ranOK(toStep(s, 1));
  const fs::path bundle = testFolder("rerun-property") / (stem + ".kestrow");
  RC_ASSERT(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"] == true);
  // The first step's two runs, by when each started.
  std::vector<std::pair<std::string, fs::path>> fieldRuns;
  for (const auto& run : fs::directory_iterator(bundle / "runs")) {
    const fs::path record = run.path() / "run.json";
    if (fs::exists(record) && readJSON(record)["tool"].value("id", "") == tool + ".field")
      fieldRuns.emplace_back(readJSON(record).value("started", ""), run.path());
  }
  std::sort(fieldRuns.begin(), fieldRuns.end());
  RC_ASSERT(fieldRuns.size() == 2u);
  fs::path changed;
  if (edited == samplesFile) {
    // The samples' layer as the project keeps it, which every step read.
    changed = bundle / "data" / (samples + ".gpkg");
    RC_ASSERT(fs::exists(changed));
    firstFeatureDeleted(changed);
  } else if (edited == earlierField || edited == laterField) {
    changed = gpkgIn(edited == earlierField ? fieldRuns.front().second : fieldRuns.back().second);
    RC_ASSERT(!changed.empty());
    firstFeatureDeleted(changed);
  }
  if (!changed.empty()) changed = fs::weakly_canonical(changed);
  send({{"op", "new_project"}});
  send({{"op", "set_language"}, {"lang", language}});
  const Reply opened = send({{"op", "open_project"}, {"path", bundle.string()}});
  const Reply shown = send({{"op", "state"}});
  // Said in the runs' alert, or under the change of the layer they read.
  const std::string said = runsOnChangedDataText(opened, language);
  std::size_t expected = 0;
  for (const auto& run : fs::directory_iterator(bundle / "runs")) {
    const fs::path record = run.path() / "run.json";
    if (!fs::exists(record) || readJSON(record).value("status", "") != "ok") continue;
    const std::vector<fs::path> files = inputFiles(bundle, readJSON(record));
    const bool read = !changed.empty() && std::find(files.begin(), files.end(), changed) != files.end();
    expected += read;
    // Named at the head of its line as the history lists it, paired with
    // its files by the language's colon.
    const std::string line = "\n" + runAsListed(shown, run.path().string(), language) + (language == "en" ? ": " : "\uff1a");
    RC_ASSERT((said.find(line) != std::string::npos) == read);
  }
  RC_ASSERT(said.empty() == (expected == 0));
  if (expected) RC_ASSERT(said.find(changed.string()) != std::string::npos);
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

}  // namespace kestrow::host_testing

namespace kestrow::host_testing {

// sdo's first step and its selection run, saved, and the first step's
// variables deleted from its run folder before the project is opened again:
// the project said only that the variables layer could not be loaded, every
// run marked as whole. The selection, which read them, is named as the
// history lists it with the file, and marked; the first step is not.
TEST(KestrowToolsetsHostTest, AStepsOutputGoneFromItsRunFolderNamesAndMarksTheStepThatReadIt) {
  for (const std::string lang : {"en", "zh"}) {
    SCOPED_TRACE(lang);
    const std::string stem = "goneoutput_" + lang;
    send({{"op", "new_project"}});
    const OffPathFiles files = samplesAddedAsTheirFile(stem);
    firstStepOnTheSamplesFile("sdo", files, stem);
    ranOK(selectionFilled(send({{"op", "tool"}, {"tool", "sdo"}}), "300"));
    const fs::path bundle = testFolder("opened") / (stem + ".kestrow");
    ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    send({{"op", "new_project"}});
    std::map<std::string, fs::path> runOf;
    for (const auto& e : fs::directory_iterator(bundle / "runs"))
      runOf[readJSON(e.path() / "run.json")["tool"].value("id", "")] = e.path();
    ASSERT_EQ(runOf.size(), 2u);
    fs::path variables;
    const auto field = readJSON(runOf["sdo.field"] / "run.json");
    for (const auto& out : field["outputs"])
      if (out.value("id", "") == "variables") variables = runOf["sdo.field"] / out.value("path", "");
    ASSERT_TRUE(fs::remove(variables)) << variables;
    send({{"op", "set_language"}, {"lang", lang == "en" ? "en" : "zh-Hans"}});
    const Reply opened = send({{"op", "open_project"}, {"path", bundle.string()}});
    const Reply shown = send({{"op", "state"}});
    send({{"op", "set_language"}, {"lang", "en"}});
    const std::optional<std::string> said = runsInputsGoneText(opened, lang);
    ASSERT_TRUE(said) << opened["effects"].dump().substr(0, 3000);
    EXPECT_NE(said->find(variables.lexically_normal().string()), std::string::npos) << *said;
    EXPECT_NE(said->find("\n" + runAsListed(shown, runOf["sdo.select"].string(), lang) + "\n"), std::string::npos)
        << *said;
    for (const Reply& run : shown["history"][0]["runs"])
      EXPECT_EQ(run.value("changedData", false), fs::path(run.value("folder", "")).filename() == runOf["sdo.select"].filename())
          << run.dump();
  }
  send({{"op", "new_project"}});
}

}  // namespace kestrow::host_testing
