// The three toolsets led through their three steps from the tool panel over
// grids off the tutorials' path: outlines with absent cells, a lake of empty
// cells, a hole in one band, rows stored either way, a grid in degrees beside
// samples in metres, and samples outside, on the lake and duplicated. Every
// run either finishes every step with its counts (the samples off the grid
// named, the cells not predicted counted) or is refused, with its reason, by
// the first step that meets the mismatch. The real worker runs every step.
#include <algorithm>
#include <cctype>
#include <map>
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

// Every record named, joined as an English sentence joins them (", ") or a
// Chinese one ("、"), but of a list too long to read, which names its first
// twenty and counts the rest.
std::string recordList(const std::vector<int>& ids, bool chinese = false) {
  const std::size_t shown = ids.size() > 30 ? 20 : ids.size();
  std::string out;
  for (std::size_t i = 0; i < shown; ++i) out += (i ? (chinese ? "、" : ", ") : "") + std::to_string(ids[i]);
  if (shown < ids.size())
    out += chinese ? " 及另外 " + std::to_string(ids.size() - shown) + " 个" : " and " + std::to_string(ids.size() - shown) + " more";
  return out;
}

// Ticks the covariates' boxes, whose texts carry a count of missing values
// where the grid has gaps ("s2 (16 missing)"); s4 where the grid has it, and
// s4 alone when `loneOnly`.
void tickCovariates(bool lonely, bool loneOnly) {
  for (const std::string name : {"s1", "s2", "s3", "s4"}) {
    if (name == "s4" ? !lonely : loneOnly) continue;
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

// A text a step must show, in English and in Chinese; "" in Chinese for a
// text checked in English only.
struct Said {
  std::string en, zh;
  const std::string& in(const std::string& language) const { return language == "en" ? en : zh; }
};

// What one toolset does on a case: the step (0-based) that refuses the run
// with its reason, or -1 when all three steps finish; and the notes each
// step shows.
struct Outcome {
  int refusedAt = -1;
  Said reason;
  // Refused by the form before Run (the layers' coordinate systems), not by
  // a run.
  bool inForm = false;
  std::vector<Said> notes[3];
};

struct OffPathCase {
  std::string name;
  OffPathGrid grid;
  bool loneOnly = false;  // s4, valued in one cell, the only covariate chosen
  std::vector<std::string> languages = {"en"};
  Outcome tools[3];  // gcf, sda, sdo
};

OffPathCase named(const std::string& name) {
  OffPathCase c;
  c.name = name;
  return c;
}
Outcome refusedBy(int step, const Said& reason) {
  Outcome o;
  o.refusedAt = step;
  o.reason = reason;
  return o;
}
// Refused by the first step's form, before Run, for that reason.
Outcome refusedInForm(const Said& reason) {
  Outcome o = refusedBy(0, reason);
  o.inForm = true;
  return o;
}
// The case with all three toolsets refused by that step, for that reason.
OffPathCase refusedByAll(OffPathCase c, int step, const Said& reason) {
  for (Outcome& o : c.tools) o = refusedBy(step, reason);
  return c;
}

// Step 1 of a toolset on the case's layers.
Reply firstStep(const std::string& tool, const std::string& samples, const std::string& grid, bool lonely,
                bool loneOnly) {
  toStep(send({{"op", "tool"}, {"tool", tool}}), 0);
  if (tool == "gcf") {
    setParam("grid", grid);
    tickCovariates(lonely, loneOnly);
    setParam("buffers", "80, 200");
    setParam("fineBand", "80");
    setParam("broadBand", "200");
    return setBox("Local variogram variables", false);
  }
  setParam("samples", samples);
  setParam("grid", grid);
  tickCovariates(lonely, loneOnly);
  if (tool == "sda") setParam("quantiles", "0, 0.5, 1");
  return setParam("buffers", tool == "sda" ? "0.15, 0.25" : "150, 250");
}

Reply secondStep(const Reply& state, const std::string& tool, const std::string& samples) {
  toStep(state, 1);
  if (tool == "gcf") setParam("samples", samples);
  // The response as its pop-up shows it, with a count of missing values
  // where it has some ("zinc (70 missing)").
  const Reply now = withAdvanced(send({{"op", "state"}}));
  std::string response = "zinc";
  if (const Reply* y = withID(nodes(now), "param:y")) {
    for (const Reply& item : y->value("items", Reply::array())) {
      if (item.is_string() && item.get<std::string>().rfind("zinc", 0) == 0) response = item.get<std::string>();
    }
  }
  return selectionSettings(response, tool == "sda" ? "0.5" : "500", "4");
}

// The boxes of the field list's raw covariates s1 to s4, each "s1" or
// "s1 ticked" (a box's text may carry a count of missing values).
std::vector<std::string> offeredCovariates(const Reply& state) {
  std::vector<std::string> out;
  for (const auto& [text, on] : boxesInList(state)) {
    const bool raw = text.size() >= 2 && text[0] == 's' && std::isdigit(static_cast<unsigned char>(text[1])) &&
                     (text.size() == 2 || text[2] == ' ');
    if (raw) out.push_back(text.substr(0, 2) + (on ? " ticked" : ""));
  }
  return out;
}

Reply thirdStep(const Reply& state) {
  toStep(state, 2);
  return predictionSettings();
}

bool refused(const Reply& state) { return withID(nodes(state), "status")->value("style", "") == "red"; }

// Whether the step just run was refused, as the outcome says it must be,
// with its reason.
bool refusedHere(const Reply& state, const Outcome& o, int step, const std::string& language) {
  const bool expected = o.refusedAt == step;
  EXPECT_EQ(refused(state), expected) << statusText(state);
  if (expected) {
    EXPECT_NE(statusText(state).find(o.reason.in(language)), std::string::npos)
        << o.reason.in(language) << "\n" << statusText(state);
  }
  return refused(state);
}

void expectNotes(const Reply& state, const Outcome& o, int step, const std::string& language) {
  for (const Said& note : o.notes[step]) {
    if (note.in(language).empty()) continue;
    EXPECT_TRUE(anyNoteHolds(state, note.in(language))) << "step " << step + 1 << ": " << note.in(language) << "\n"
                                                        << allNotes(state);
  }
}

// The refusal of two layers in two coordinate systems, by the bridge.
Said twoSystems() {
  return {"must have the same coordinate system", "的坐标系必须相同"};
}
// The refusal of a layer in longitude and latitude, by a toolset that
// measures in the layers' own unit.
Said inDegrees(const std::string& layer, const std::string& label) {
  return {"Layer “" + layer + "” is in longitude and latitude: " + label + " measures ",
          "图层“" + layer + "”使用经纬度：" + label + " 以坐标自身的单位度量"};
}

// The notes of gcf's matching, from what the generator wrote: the cells of
// several records named by their records, the sampled cells in the hole of
// s2 left out, and the count that trains the models. The last step
// (`namedBefore`) counts the records merged or left out and refers to the
// selection's naming of them.
std::vector<Said> gcfMatching(const OffPathFiles& files, bool namedBefore) {
  std::map<long, std::vector<std::size_t>> byRow;
  for (std::size_t i = 0; i < files.sampleRow.size(); ++i) {
    if (files.sampleRow[i] >= 0) byRow[files.sampleRow[i]].push_back(i + 1);
  }
  // Every group is named: the generated cases hold far fewer than the
  // thirty a list names whole.
  std::string groups, groupsZh;
  std::size_t several = 0, cells = 0, holes = 0, merged = 0;
  // The groups read in the order of their first records, as a reader
  // looks them up, not in the grid's.
  std::vector<std::vector<std::size_t>> byFirst;
  for (const auto& [row, records] : byRow) byFirst.push_back(records);
  std::sort(byFirst.begin(), byFirst.end());
  for (const std::vector<std::size_t>& records : byFirst) {
    const bool hole = files.inHole[records.front() - 1];
    holes += hole ? 1 : 0;
    cells += hole ? 0 : 1;
    if (records.size() < 2) continue;
    groups += several ? "; " : "";
    groupsZh += several ? "；" : "";
    for (std::size_t k = 0; k < records.size(); ++k) {
      groups += (k ? ", " : "") + std::to_string(records[k]);
      groupsZh += (k ? "、" : "") + std::to_string(records[k]);
    }
    merged += records.size();
    ++several;
  }
  EXPECT_LE(several, 30u);
  // The last step merges the same records and counts them.
  if (namedBefore) {
    groups = std::to_string(merged) + " records, as the selection step named them";
    groupsZh = std::to_string(merged) + " 条记录，变量选择步骤已列出这些记录";
  } else {
    groups = "records " + groups;
    groupsZh = "记录 " + groupsZh;
  }
  std::vector<Said> out;
  const std::string m = std::to_string(several), c = std::to_string(cells), r = std::to_string(files.sampleRows);
  if (several > 0) {
    out.push_back({(several == 1 ? std::string("1 grid cell holds two or more samples; their y values were merged "
                                                "into one by the mean (")
                                 : m + " grid cells hold two or more samples each; their y values were merged into "
                                       "one per cell by the mean (") +
                       groups + ").",
                   several == 1 ? "1 个格元有两个或以上样本，其 y 值已按均值合并为一个值（" + groupsZh + "）。"
                                : m + " 个格元各有两个或以上样本，其 y 值已按均值合并为每个格元一个值（" + groupsZh +
                                      "）。"});
  }
  if (holes > 0) {
    out.push_back({std::to_string(holes) + " sampled cells have no value of s2 and were left out (" +
                       (namedBefore ? "" : "records "),
                   std::to_string(holes) + " 个采样格元缺少 s2 的值，已去掉（" + (namedBefore ? "" : "记录 ")});
    if (namedBefore && holes > 1)
      out.push_back({", as the selection step named them).", "，变量选择步骤已列出这些记录）。"});
  }
  if (cells < files.sampleRows) {
    out.push_back({"The models use " + c + " sampled cells from the " + r + " records.",
                   "模型使用由 " + r + " 条记录得到的 " + c + " 个采样格元。"});
  }
  return out;
}

}  // namespace

TEST(KestrowOffPathGridsHostTest, EveryRunFinishesWithItsCountsOrIsRefusedByItsFirstStepThatMeetsTheFault) {
  std::vector<OffPathCase> cases;
  cases.push_back(named("plain"));
  {
    OffPathCase c = named("outline_lake");
    c.grid.outline = true;
    c.grid.lake = true;
    c.grid.southFirst = true;
    c.grid.outside = 6;
    c.grid.onLake = 3;
    c.grid.duplicates = 3;
    cases.push_back(c);
  }
  {
    OffPathCase c = named("band_gap");
    c.grid.bandGap = true;
    c.grid.inGap = 2;
    c.grid.outside = 2;
    cases.push_back(c);
  }
  {
    // gcf and sdo measure in the layers' own unit: gcf's field step refuses
    // the grid in degrees; sdo's, which takes both layers, is refused for
    // their two systems, each in the form before Run; sda works in degrees
    // anyway.
    OffPathCase c = named("degrees");
    c.grid.degrees = true;
    c.grid.outline = true;
    c.grid.lake = true;
    c.grid.onLake = 2;
    c.languages = {"en", "zh-Hans"};
    c.tools[0] = refusedInForm(inDegrees("degrees_grid_points", "GCF"));
    c.tools[2] = refusedInForm(twoSystems());
    cases.push_back(c);
  }
  {
    // Both layers in degrees, one system: refused by the first step of gcf
    // and sdo, which would measure their radii in degrees.
    OffPathCase c = named("both_degrees");
    c.grid.degrees = true;
    c.grid.samplesInDegrees = true;
    c.grid.outside = 2;
    c.languages = {"en", "zh-Hans"};
    c.tools[0] = refusedInForm(inDegrees("both_degrees_grid_points", "GCF"));
    c.tools[2] = refusedInForm(inDegrees("both_degrees_samples_points", "SDO"));
    cases.push_back(c);
  }
  {
    // A covariate with a value in one cell only: the first step leaves it
    // out, and the later steps go without it.
    OffPathCase c = named("lone_value");
    c.grid.lonely = true;
    c.grid.outline = true;
    c.languages = {"en", "zh-Hans"};
    cases.push_back(c);
  }
  {
    // A gap of s2 beside a lake: the field fills it with the median for the
    // neighbourhood candidates only, which its note says with the count of
    // the gap alone; the samples in it are left out and the count that
    // trains the models is said, with the cells of several records named.
    OffPathCase c = named("median_gap");
    c.grid.bandGap = true;
    c.grid.lake = true;
    c.grid.inGap = 2;
    c.grid.onLake = 1;
    c.grid.duplicates = 3;
    c.languages = {"en", "zh-Hans"};
    cases.push_back(c);
  }
  {
    // Three samples on the grid and twelve off it: too few for the models.
    // The SD field steps say so, with the reach; gcf meets the samples in its
    // selection step and refuses there.
    OffPathCase c = named("few_on_grid");
    c.grid.samples = 3;
    c.grid.outside = 12;
    c.languages = {"en", "zh-Hans"};
    c.tools[0] = refusedBy(1, {"Fewer than 10 samples matched the grid", "与格网匹配的样本少于 10 个"});
    const std::string records = "records 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15", recordsZh = "记录 4、5、6、7、8、9、10、11、12、13、14、15";
    c.tools[1] = refusedBy(0, {"Only 3 of 15 samples lie on the grid, with a grid cell that has a value within 0.25 km; "
                               "the other 12 have none within that reach (" + records + ").",
                               "15 个样本中只有 3 个位于格网上（0.25 km 内有有值的格元），其余 12 个在该范围内没有有值的格元（" +
                                   recordsZh + "）。"});
    c.tools[2] = refusedBy(0, {"Only 3 of 15 samples lie on the grid, with a grid cell that has a value within 250 m; "
                               "the other 12 have none within that reach (" + records + ").",
                               "15 个样本中只有 3 个位于格网上（250 m 内有有值的格元），其余 12 个在该范围内没有有值的格元（" +
                                   recordsZh + "）。"});
    cases.push_back(c);
  }
  {
    // A response with one value at every sample: nothing to explain, every
    // R² 0 / 0. The selection, the first step of each toolset that reads the
    // response, refuses it before any forest is grown.
    OffPathCase c = named("constant_response");
    c.grid.response = "constant";
    c.grid.outline = true;
    c.grid.outside = 2;
    c.languages = {"en", "zh-Hans"};
    cases.push_back(refusedByAll(
        c, 1,
        {"The response \u2018zinc\u2019 has the same value, 120, at every sample the models would use: there is nothing for the "
         "covariates to explain, and the cross-validated R² would be undefined.",
         "响应变量“zinc”在模型要使用的每个样本上取值都相同（120）：没有可供协变量解释的变化，交叉验证的 R² 也无定义。"}));
  }
  {
    // A response with values only at the samples off the grid: the reason is
    // the response, not where the samples lie.
    OffPathCase c = named("response_off_grid_only");
    c.grid.response = "offGridOnly";
    c.grid.lake = true;
    c.grid.onLake = 2;
    c.grid.outside = 3;
    c.languages = {"en", "zh-Hans"};
    cases.push_back(refusedByAll(c, 1,
                                 {"The response \u2018zinc\u2019 has no value at any of the 70 samples on the grid.",
                                  "响应变量“zinc”在格网上的全部 70 个样本上都没有值。"}));
  }
  {
    // The one covariate chosen has a value in one cell: the same gap, the
    // same reason, in every toolset's first step.
    OffPathCase c = named("lone_covariate_only");
    c.grid.lonely = true;
    c.loneOnly = true;
    c.languages = {"en", "zh-Hans"};
    cases.push_back(refusedByAll(c, 0,
                                 {"None of the chosen covariates has two different values on the grid: choose "
                                  "covariates that vary.",
                                  "所选协变量在格网上都没有两个不同的值：请选择有变化的协变量。"}));
  }
  const char* tools[3] = {"gcf", "sda", "sdo"};
  for (OffPathCase& c : cases) {
    const OffPathFiles files = writeOffPathGrid(c.grid, testFolder("data"), c.name);
    pointsOnMap(files.grid, c.grid.degrees ? "EPSG:4326" : "EPSG:32633");
    pointsOnMap(files.samples, c.grid.samplesInDegrees ? "EPSG:4326" : "EPSG:32633");
    const std::string grid = c.name + "_grid_points", samples = c.name + "_samples_points";
    const std::string total = std::to_string(files.sampleRows);
    const std::string locations = std::to_string(files.valuedCells), cells = std::to_string(files.cells);
    if (c.grid.lonely) {
      // One rule and one text in all three toolsets.
      for (Outcome& o : c.tools) {
        // Counted over the grid's cells, as the later steps count it.
        o.notes[0].push_back(
            {"The covariate s4 was left out: it has a value at only 1 of the " + cells + " grid cells",
             "协变量 s4 已去掉：它在 " + cells + " 个格元中只有 1 个有值"});
      }
    }
    if (files.gapCells > 0) {
      const std::string gap = std::to_string(files.gapCells), empty = std::to_string(files.emptyCells);
      c.tools[0].notes[0].push_back(
          {"s2: " + gap + (files.gapCells == 1 ? " missing value" : " missing values") + " among the " + locations +
               " locations of the field" +
               (files.emptyCells > 0
                    ? ", besides the " + empty + (files.emptyCells == 1 ? " grid location" : " grid locations") +
                          " without any value"
                    : "") +
               ". Its neighbourhood candidates read the median of s2 there, but s2 itself stays missing",
           "s2：参与计算的 " + locations + " 个位置中有 " + gap + " 个缺失值" +
               (files.emptyCells > 0 ? "（另有 " + empty + " 个在所有协变量中都无值的格网位置）" : "") +
               "。其邻域候选变量在这些位置使用 s2 的中位数，但 s2 本身仍为缺失"});
    }
    if (!c.grid.samplesInDegrees && !c.grid.degrees) {
      for (int step : {1, 2}) {
        for (const Said& note : gcfMatching(files, step == 2)) c.tools[0].notes[step].push_back(note);
      }
    }
    const std::string offStart = std::to_string(files.offGridIDs.size()) + " of " + total +
                                 (files.offGridIDs.size() == 1 ? " samples has" : " samples have") +
                                 " no grid cell with a value within ";
    for (int t = 0; t < 3; ++t) {
      const std::string tool = tools[t];
      const Outcome& o = c.tools[t];
      SCOPED_TRACE(c.name + " " + tool);
      // The field step's reach: the largest buffer radius, in km for sda and
      // the layers' metres for sdo.
      const std::string reach = tool == "sda" ? "0.25 km" : "250 m";
      // In Chinese with the kilometre named as the form names it.
      const std::string withinZh = tool == "sda" ? "0.25 km 内" : "250 m 内";
      // The step just run, refused or not as the outcome says, with its
      // reason and notes in every language of the case; the form is filled
      // in English and the panel then read in each language.
      const auto refusedAt = [&](const Reply& s, int step) {
        bool out = false;
        for (const std::string& language : c.languages) {
          SCOPED_TRACE(language);
          const bool english = language == "en";
          if (!english) send({{"op", "set_language"}, {"lang", language}});
          const Reply now = english ? s : send({{"op", "state"}});
          out = refusedHere(now, o, step, language);
          if (!out) expectNotes(now, o, step, language);
          if (!english) send({{"op", "set_language"}, {"lang", "en"}});
        }
        return out;
      };
      Reply s = firstStep(tool, samples, grid, c.grid.lonely, c.loneOnly);
      if (o.inForm) {
        for (const std::string& language : c.languages) {
          SCOPED_TRACE(language);
          send({{"op", "set_language"}, {"lang", language}});
          const std::string said = problem(send({{"op", "state"}}));
          EXPECT_NE(said.find(o.reason.in(language)), std::string::npos) << said;
        }
        send({{"op", "set_language"}, {"lang", "en"}});
        continue;
      }
      ASSERT_EQ(problem(s), "");
      s = runFrom(s);
      if (refusedAt(s, 0)) continue;
      if (tool != "gcf") {
        // The field step names the samples off the grid, by the nearest
        // cell with a value, lake and outline included.
        const std::string note = noteStarting(s, offStart);
        if (files.offGridIDs.empty()) {
          EXPECT_FALSE(anyNoteHolds(s, "samples have no grid cell with a value within"))
              << nodes(s).dump().substr(0, 3000);
        } else {
          // The reach carries its unit: km for sda, the layers' metres for sdo.
          EXPECT_EQ(note.rfind(offStart + reach + (files.offGridIDs.size() == 1 ? " (record " : " (records "), 0), 0u) << note;
          EXPECT_NE(note.find((files.offGridIDs.size() == 1 ? "(record " : "(records ") + recordList(files.offGridIDs) + ")"), std::string::npos)
              << offStart << "\n" << allNotes(s);
          // The Chinese note: full-width punctuation, the reach with its unit.
          const std::string zhStart = total + " 个样本中有 " + std::to_string(files.offGridIDs.size()) +
                                      " 个在 " + withinZh + "没有有值的格元（记录 " +
                                      recordList(files.offGridIDs, true) +
                                      (files.offGridIDs.size() == 1 ? "）：它没有 " : "）：它们没有 ");
          bool told = false;
          for (const std::string& n : shownInChinese().notes) told = told || n.rfind(zhStart, 0) == 0;
          EXPECT_TRUE(told) << zhStart;
        }
      } else if (files.emptyCells > 0) {
        EXPECT_TRUE(anyNoteHolds(s, std::to_string(files.emptyCells) +
                                        (files.emptyCells == 1 ? " grid location" : " grid locations") +
                                        " without a value"));
      }

      s = secondStep(s, tool, samples);
      ASSERT_EQ(problem(s), "");
      // The selection's form offers and ticks the covariates the first step
      // kept, and no other: s4, left out there, is not among them.
      EXPECT_EQ(offeredCovariates(s), (std::vector<std::string>{"s1 ticked", "s2 ticked", "s3 ticked"}))
          << fieldList(s)->dump().substr(0, 3000);
      s = runFrom(s);
      if (refusedAt(s, 1)) continue;
      // Not offered, s4 is not asked for again: no later step has to leave
      // it out a second time.
      EXPECT_FALSE(anyNoteHolds(s, "The covariate s4")) << allNotes(s);
      if (!files.offGridIDs.empty()) {
        // The selection leaves the same samples out, by the same reach as
        // the field step; gcf's field step had no samples, so its selection
        // names them, and sda's and sdo's refer to their field step's naming.
        const std::string note = noteStarting(s, offStart);
        const std::string named =
            (files.offGridIDs.size() == 1 ? "(record " : "(records ") + recordList(files.offGridIDs) + ")";
        if (tool == "gcf") {
          EXPECT_NE(note.find(named), std::string::npos) << offStart << "\n" << allNotes(s);
        } else {
          EXPECT_EQ(note.find(named), std::string::npos) << note;
          EXPECT_EQ(note.rfind(offStart + reach + ", as the first step named " +
                                   (files.offGridIDs.size() == 1 ? "it: " : "them: "),
                               0),
                    0u)
              << note;
        }
      } else {
        EXPECT_FALSE(anyNoteHolds(s, "samples have no grid cell with a value within"))
            << nodes(s).dump().substr(0, 3000);
      }
      if (tool != "gcf" && !files.copyIDs.empty()) {
        // Copies of a sample are told: a random fold can split them.
        EXPECT_TRUE(anyNoteHolds(s, (files.copyIDs.size() == 1
                                         ? std::string("1 sample lies at the location of an earlier sample (record ")
                                         : std::to_string(files.copyIDs.size()) +
                                               " samples lie at the location of an earlier sample (records ") +
                                        recordList(files.copyIDs) + ")"))
            << allNotes(s);
      }

      s = runFrom(thirdStep(s));
      if (refusedAt(s, 2)) continue;
      // Every chart of the prediction draws, cells left unpredicted included.
      const std::string last = tool == "gcf" ? "gcf.predict" : tool + ".cv";
      EXPECT_FALSE(drawnCharts(lastRun(last)).empty());
      // The cells without the values a model needs are counted, never a
      // refusal: the lake's at least.
      if (files.emptyCells > 0) {
        bool counted = false;
        for (const std::string& n : notesOf(s)) {
          const std::string of = " of " + std::to_string(files.cells) + " grid cells ";
          if (n.find(of + "have a missing value of a model variable and are not predicted") != std::string::npos ||
              n.find(of + "has a missing value of a model variable and is not predicted") != std::string::npos) {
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
