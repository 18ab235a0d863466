// The three toolsets led through their three steps from the tool panel over
// grids off the tutorials' path: outlines with absent cells, a lake of empty
// cells, a hole in one band, rows stored either way, a grid in degrees beside
// samples in metres, and samples outside, on the lake and duplicated. Every
// run either finishes every step with its counts (the samples off the grid
// named, the cells not predicted counted) or is refused, with its reason, by
// the first step that meets the mismatch. The real worker runs every step.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_flow_host.h"
#include "app/host/testing_off_path_grids.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path& tools) {
  for (const char* id : {"sda", "sdo", "gcf"}) copyProjectTool(tools, id);
}

namespace {


// The note that begins with `start`, or empty.
std::string noteStarting(const Reply& state, const std::string& start) {
  for (const std::string& note : notesOf(state)) {
    if (note.rfind(start, 0) == 0) return note;
  }
  return "";
}
bool anyNoteHolds(const Reply& state, const std::string& part) {
  for (const std::string& note : notesOf(state)) {
    if (note.find(part) != std::string::npos) return true;
  }
  return false;
}

std::string allNotes(const Reply& state) {
  std::string out;
  for (const std::string& n : notesOf(state)) out += n + "\n";
  return out;
}

std::string recordList(const std::vector<int>& ids) {
  std::string out;
  for (std::size_t i = 0; i < ids.size() && i < 8; ++i) out += (i ? ", " : "") + std::to_string(ids[i]);
  if (ids.size() > 8) out += ", …";
  return out;
}

// Ticks the covariates' boxes, whose texts carry a count of missing values
// where the grid has gaps ("s2 (16 missing)").
void tickCovariates() {
  for (const std::string name : {"s1", "s2", "s3"}) {
    const Reply now = send({{"op", "state"}});
    const Reply* column = field(nodes(now), "Covariates");
    ASSERT_NE(column, nullptr);
    const Reply* box = find(*column, [&](const Reply& n) {
      const std::string text = n.value("text", "");
      return n.value("k", "") == "checkbox" && (text == name || text.rfind(name + " (", 0) == 0);
    });
    ASSERT_NE(box, nullptr) << name << " in " << column->dump().substr(0, 2000);
    act(action(box), true);
  }
}

struct OffPathCase {
  std::string name;
  OffPathGrid grid;
  // The step (0-based) whose run each toolset refuses, or -1 when all three
  // steps finish: gcf, sda, sdo.
  int refusedAt[3];
  // How each refusal begins; empty: the two layers' coordinate systems.
  std::string reason[3] = {};
};


// Step 1 of a toolset on the case's layers.
Reply firstStep(const std::string& tool, const std::string& samples, const std::string& grid) {
  toStep(send({{"op", "tool"}, {"tool", tool}}), 0);
  if (tool == "gcf") {
    setParam("grid", grid);
    tickCovariates();
    setParam("buffers", "80, 200");
    setParam("fineBand", "80");
    setParam("broadBand", "200");
    return setBox("Local variogram variables", false);
  }
  setParam("samples", samples);
  setParam("grid", grid);
  tickCovariates();
  if (tool == "sda") setParam("quantiles", "0, 0.5, 1");
  return setParam("buffers", tool == "sda" ? "0.15, 0.25" : "150, 250");
}

Reply secondStep(const Reply& state, const std::string& tool, const std::string& samples) {
  toStep(state, 1);
  if (tool == "gcf") setParam("samples", samples);
  setParam("y", "zinc");
  setParam("blockSize", tool == "sda" ? "0.5" : "500");
  setParam("B", "10");
  setParam("selectTrees", "20");
  return setParam("seed", "4");
}

Reply thirdStep(const Reply& state) {
  toStep(state, 2);
  setParam("trees", "20");
  return setParam("folds", "3");
}

bool refused(const Reply& state) { return withID(nodes(state), "status")->value("style", "") == "red"; }

// Whether the step just run was refused, as `expected` says it must be:
// with `reason`, or by the two layers' coordinate systems, named.
bool refusedHere(const Reply& state, bool expected, const std::string& reason) {
  EXPECT_EQ(refused(state), expected) << statusText(state);
  if (expected && reason.empty()) {
    EXPECT_NE(statusText(state).find("must have the same coordinate system"), std::string::npos) << statusText(state);
  } else if (expected) {
    EXPECT_EQ(statusText(state).rfind(reason, 0), 0u) << statusText(state);
  }
  return refused(state);
}

}  // namespace

TEST(KestrowOffPathGridsHostTest, EveryRunFinishesWithItsCountsOrIsRefusedByItsFirstStepThatMeetsTheFault) {
  std::vector<OffPathCase> cases;
  {
    OffPathCase c{"plain", {}, {-1, -1, -1}};
    cases.push_back(c);
  }
  {
    OffPathCase c{"outline_lake", {}, {-1, -1, -1}};
    c.grid.outline = true;
    c.grid.lake = true;
    c.grid.southFirst = true;
    c.grid.outside = 6;
    c.grid.onLake = 3;
    c.grid.duplicates = 3;
    cases.push_back(c);
  }
  {
    OffPathCase c{"band_gap", {}, {-1, -1, -1}};
    c.grid.bandGap = true;
    c.grid.inGap = 2;
    c.grid.outside = 2;
    cases.push_back(c);
  }
  {
    // gcf and sdo measure in the layers' own system: the first step that
    // takes both layers names the two systems; sda works in degrees anyway.
    OffPathCase c{"degrees", {}, {1, -1, 0}};
    c.grid.degrees = true;
    c.grid.outline = true;
    c.grid.lake = true;
    c.grid.onLake = 2;
    cases.push_back(c);
  }
  {
    // Three samples on the grid and twelve off it: too few for the models.
    // The SD field steps say so, with the reach; gcf meets the samples in its
    // selection step and refuses there.
    OffPathCase c{"few_on_grid", {}, {1, 0, 0}};
    c.grid.samples = 3;
    c.grid.outside = 12;
    c.reason[0] = "Fewer than 10 samples matched the grid";
    c.reason[1] = "Only 3 of 15 samples lie on the grid, with a grid cell that has a value within 0.25 km; the other 12 lie outside it (records 4, 5, 6, 7, 8, 9, 10, 11, …).";
    c.reason[2] = "Only 3 of 15 samples lie on the grid, with a grid cell that has a value within 250 m; the other 12 lie outside it (records 4, 5, 6, 7, 8, 9, 10, 11, …).";
    cases.push_back(c);
  }
  const char* tools[3] = {"gcf", "sda", "sdo"};
  for (const OffPathCase& c : cases) {
    const OffPathFiles files = writeOffPathGrid(c.grid, testFolder("data"), c.name);
    pointsOnMap(files.grid, c.grid.degrees ? "EPSG:4326" : "EPSG:32633");
    pointsOnMap(files.samples, "EPSG:32633");
    const std::string grid = c.name + "_grid_points", samples = c.name + "_samples_points";
    const std::string total = std::to_string(files.sampleRows);
    const std::string offStart = std::to_string(files.offGridIDs.size()) + " of " + total +
                                 " samples lie outside the grid, with no grid cell that has a value within ";
    for (int t = 0; t < 3; ++t) {
      const std::string tool = tools[t];
      SCOPED_TRACE(c.name + " " + tool);
      // The field step's reach: the largest buffer radius, in km for sda and
      // the layers' metres for sdo.
      const std::string reach = tool == "sda" ? "0.25 km" : "250 m";
      Reply s = firstStep(tool, samples, grid);
      ASSERT_EQ(problem(s), "");
      s = runFrom(s);
      if (refusedHere(s, c.refusedAt[t] == 0, c.reason[t])) {
        if (tool != "gcf" && !c.reason[t].empty()) {
          // In Chinese too the reason names the count on the grid and the reach.
          const std::string zh = shownInChinese().status;
          EXPECT_EQ(zh.rfind(total + " 个样本中只有 " + std::to_string(files.sampleRows - files.offGridIDs.size()) +
                                 " 个位于格网上（" + reach + " 内有有值的格元），其余 ",
                             0),
                    0u)
              << zh;
        }
        continue;
      }
      if (tool != "gcf") {
        // The field step names the samples off the grid, by the nearest cell
        // with a value, lake and outline included.
        const std::string note = noteStarting(s, offStart);
        if (files.offGridIDs.empty()) {
          EXPECT_FALSE(anyNoteHolds(s, "lie outside the grid")) << nodes(s).dump().substr(0, 3000);
        } else {
          // The reach carries its unit: km for sda, the layers' metres for sdo.
          EXPECT_EQ(note.rfind(offStart + reach + " (records ", 0), 0u) << note;
          EXPECT_NE(note.find("(records " + recordList(files.offGridIDs) + ")"), std::string::npos)
              << offStart << "\n" << allNotes(s);
          // The Chinese note: full-width punctuation, the reach with its unit.
          const std::string zhStart = total + " 个样本中有 " + std::to_string(files.offGridIDs.size()) +
                                      " 个位于格网之外，" + reach + " 内没有有值的格元（记录 " +
                                      recordList(files.offGridIDs) + "）：它们没有 ";
          bool told = false;
          for (const std::string& n : shownInChinese().notes) told = told || n.rfind(zhStart, 0) == 0;
          EXPECT_TRUE(told) << zhStart;
        }
      } else if (files.emptyCells > 0) {
        EXPECT_TRUE(anyNoteHolds(s, std::to_string(files.emptyCells) + " grid location(s) without a value"));
      }

      s = secondStep(s, tool, samples);
      ASSERT_EQ(problem(s), "");
      s = runFrom(s);
      if (refusedHere(s, c.refusedAt[t] == 1, c.reason[t])) continue;
      if (!files.offGridIDs.empty()) {
        // The selection leaves the same samples out and names them again,
        // by the same reach as the field step.
        const std::string note = noteStarting(s, offStart);
        EXPECT_NE(note.find("(records " + recordList(files.offGridIDs) + ")"), std::string::npos)
            << offStart << "\n" << allNotes(s);
        if (tool != "gcf") {
          EXPECT_EQ(note.rfind(offStart + reach + " (records ", 0), 0u) << note;
        }
      } else {
        EXPECT_FALSE(anyNoteHolds(s, "lie outside the grid")) << nodes(s).dump().substr(0, 3000);
      }
      if (tool != "gcf" && !files.copyIDs.empty()) {
        // Copies of a sample are told: a random fold can split them.
        EXPECT_TRUE(anyNoteHolds(s, std::to_string(files.copyIDs.size()) +
                                        " samples lie at the location of an earlier sample (records " +
                                        recordList(files.copyIDs) + ")"))
            << allNotes(s);
      }
      if (tool == "gcf" && c.grid.inGap > 0) {
        EXPECT_TRUE(anyNoteHolds(s, std::to_string(c.grid.inGap) + " sampled cells have no value of s2 and were left out"))
            << nodes(s).dump().substr(0, 3000);
      }

      s = runFrom(thirdStep(s));
      ASSERT_FALSE(refused(s)) << statusText(s);
      // Every chart of the prediction draws, cells left unpredicted included.
      const std::string last = tool == "gcf" ? "gcf.predict" : tool + ".cv";
      EXPECT_FALSE(drawnCharts(lastRun(last)).empty());
      // The cells without the values a model needs are counted, never a
      // refusal: the lake's at least.
      if (files.emptyCells > 0) {
        bool counted = false;
        for (const std::string& n : notesOf(s)) {
          if (n.find(" of " + std::to_string(files.cells) +
                     " grid cells have a missing value of a model variable and are not predicted") != std::string::npos) {
            counted = std::stoul(n.substr(0, n.find(' '))) >= files.emptyCells;
          }
        }
        EXPECT_TRUE(counted) << nodes(s).dump().substr(0, 3000);
      } else if (files.gapCells == 0) {
        EXPECT_FALSE(anyNoteHolds(s, "are not predicted")) << nodes(s).dump().substr(0, 3000);
      }
    }
  }
}

}  // namespace kestrow::host_testing
