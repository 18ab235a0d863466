// The "sie" run in process on the meuse fixture against base R
// (testdata/make_meuse_sie.R, run_sie), and one result for every thread count
// and both run modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "sie/number_text.h"
#include "sie/sie_test_tables.h"
#include "stats/na.h"

namespace morvex::methods::sie {
namespace {

using namespace testing;

void expect_close(double ours, double r, const std::string& what) {
  if (r::is_na(r)) {
    EXPECT_EQ(std::bit_cast<uint64_t>(ours), r::kNaRealBits) << what;
    return;
  }
  EXPECT_NEAR(ours, r, std::max(1e-12 * std::fabs(r), 1e-14)) << what;
}

void expect_table(const Result& result, const std::string& id, const std::string& file) {
  const Fixture want = read_fixture(file);
  const Output* out = nullptr;
  for (const Output& o : result.outputs) {
    if (o.id == id) out = &o;
  }
  ASSERT_NE(out, nullptr) << id;
  // Columns in the fixture's order, which is the table's; "sie" ends with E's
  // chance level, the run's own figure beside R's.
  const io::LoadedTable t(io::read_csv_table(fixture_path(file), id, {}));
  ASSERT_EQ(out->columns.size(), t.columns().size() + (id == "sie" ? 1 : 0)) << id;
  if (id == "sie") {
    EXPECT_EQ(out->columns.back().name, "E_chance");
  }
  for (size_t c = 0; c < t.columns().size(); ++c) {
    const Column& col = out->columns[c];
    const std::string& name = t.columns()[c].name;
    ASSERT_EQ(col.name, name) << id;
    if (col.type == 4) {
      ASSERT_EQ(col.strings.size(), want.numbers.count(name) != 0 ? want.numbers.at(name).size()
                                                                  : want.texts.at(name).size());
      for (size_t i = 0; i < col.strings.size(); ++i) {
        // R wrote fold labels 1, 2, ... as numbers.
        const std::string expected = want.texts.count(name) != 0
                                         ? want.texts.at(name)[i]
                                         : number_text(want.numbers.at(name)[i]);
        EXPECT_EQ(col.strings[i].value_or("<NA>"), expected) << id << "." << name << " " << i;
      }
    } else if (col.type == 1) {
      ASSERT_EQ(col.codes.size(), want.numbers.at(name).size()) << id << "." << name;
      for (size_t i = 0; i < col.codes.size(); ++i) {
        EXPECT_EQ(col.codes[i], want.numbers.at(name)[i]) << id << "." << name << " " << i;
      }
    } else {
      ASSERT_EQ(col.values.size(), want.numbers.at(name).size()) << id << "." << name;
      for (size_t i = 0; i < col.values.size(); ++i) {
        expect_close(col.values[i], want.numbers.at(name)[i],
                     id + "." + name + " " + std::to_string(i));
      }
    }
  }
}

void expect_identical(const Result& a, const Result& b) {
  ASSERT_EQ(a.charts.size(), b.charts.size());
  for (size_t c = 0; c < a.charts.size(); ++c) {
    EXPECT_EQ(a.charts[c].id, b.charts[c].id);
    EXPECT_EQ(a.charts[c].json, b.charts[c].json);
  }
  ASSERT_EQ(a.outputs.size(), b.outputs.size());
  for (size_t o = 0; o < a.outputs.size(); ++o) {
    const Output &p = a.outputs[o], &q = b.outputs[o];
    EXPECT_EQ(p.id, q.id);
    ASSERT_EQ(p.columns.size(), q.columns.size());
    for (size_t c = 0; c < p.columns.size(); ++c) {
      EXPECT_EQ(p.columns[c].name, q.columns[c].name);
      EXPECT_EQ(p.columns[c].codes, q.columns[c].codes);
      EXPECT_EQ(p.columns[c].strings, q.columns[c].strings);
      ASSERT_EQ(p.columns[c].values.size(), q.columns[c].values.size());
      for (size_t i = 0; i < p.columns[c].values.size(); ++i) {
        EXPECT_EQ(std::bit_cast<uint64_t>(p.columns[c].values[i]),
                  std::bit_cast<uint64_t>(q.columns[c].values[i]))
            << p.id << "." << p.columns[c].name << " " << i;
      }
    }
  }
}

TEST(SieRun, MeuseMatchesBaseRInBothModes) {
  const auto meuse = table_of(meuse_columns());
  const struct {
    const char* params;
    const char* prefix;
  } cases[] = {
      {R"({"y":"zinc","pred":["m1","m2","m3"],"coord_x":"x","coord_y":"y","fold":"fold",
           "nbins":5,"scales":[3,5,4]})",
       "meuse_run_fold"},
      {R"({"y":"zinc","pred":["m1","m2","m3"],"coord_x":"x","coord_y":"y","fold":"ffreq"})",
       "meuse_run_ffreq"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    const Ran fast = run(c.params, *meuse, 1, 0);
    ASSERT_EQ(fast.result.outputs.size(), 4u);
    EXPECT_EQ(fast.result.outputs[0].id, "sie");
    EXPECT_EQ(fast.result.outputs[1].id, "profile");
    EXPECT_EQ(fast.result.outputs[2].id, "folds");
    EXPECT_EQ(fast.result.outputs[3].id, "local");
    for (const char* t : {"sie", "profile", "folds"}) {
      expect_table(fast.result, t, std::string(c.prefix) + "_" + t + ".csv");
    }
    expect_identical(fast.result, run(c.params, *meuse, 8, 0).result);
    expect_identical(fast.result, run(c.params, *meuse, 1, 1).result);
    expect_identical(fast.result, run(c.params, *meuse, 8, 1).result);
  }
  // The ffreq folds hold 84, 48 and 23 rows; m3 lacks two rows of the first.
  const Ran ffreq = run(cases[1].params, *meuse);
  EXPECT_EQ(output_column(ffreq.result, "folds", "n").codes,
            (std::vector<int32_t>{84, 48, 23, 84, 48, 23, 82, 48, 23}));
}

TEST(SieRun, WithoutFoldsTwoTablesAndNA) {
  const auto meuse = table_of(meuse_columns());
  const Ran r = run(R"({"y":"zinc","pred":["m1","m2"],"coord_x":"x","coord_y":"y",
                        "scales":[8,4,8]})",
                    *meuse);
  ASSERT_EQ(r.result.outputs.size(), 3u);
  EXPECT_EQ(r.result.outputs[2].id, "local");
  for (const char* col : {"E_se", "R2_se"}) {
    for (double v : output_column(r.result, "sie", col).values) {
      EXPECT_EQ(std::bit_cast<uint64_t>(v), r::kNaRealBits);
    }
  }
  EXPECT_EQ(output_column(r.result, "sie", "R2").values,
            output_column(r.result, "sie", "R2_pooled").values);
  EXPECT_EQ(output_column(r.result, "profile", "n_grid").codes,
            (std::vector<int32_t>{8, 4, 8, 8, 4, 8}));
  // 20 bins on 155 rows: the one warning is the bias's, at the 8 x 8 grid with
  // its 33 occupied cells, where (20 - 1)(33 - 1) / (2 * 155) = 1.961 passes
  // the 1.561 of I(Y; S) that the profile table gives.
  std::vector<std::string> warnings;
  for (const LogEntry& e : r.logs) {
    if (e.level != 0) warnings.push_back(e.en);
  }
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(output_column(r.result, "profile", "cells").codes[0], 33);
  EXPECT_NEAR(output_column(r.result, "profile", "I_Y_S").values[0], 1.561, 5e-4);
  EXPECT_EQ(warnings[0],
            "E says little on these data: at the 8 × 8 grid the estimate’s bias (1.961) is 126 % of the spatial "
            "information of the observations (I(Y; S) = 1.561), counted from 155 observations in 20 bins and 33 "
            "occupied cells. Choose fewer bins or coarser grids (among the advanced settings), or use more "
            "observations.");
}

// m1 lacks its prediction in 20 of the 155 rows, so its bins and cells are
// counted from 135: the warning had said "counted from 155 observations"
// beside the figures of those 135 rows. It gives the rows they rest on, and
// the bias is (20 - 1)(cells - 1) / (2 * 135) of them.
TEST(SieRun, TheBiasWarningCountsTheRowsItsModelRestsOn) {
  std::vector<Column> columns = meuse_columns();
  std::vector<double>& m1 = column_named(columns, "m1").values;
  for (std::size_t i = 0; i < 20; ++i) m1[i] = std::bit_cast<double>(r::kNaRealBits);
  const auto meuse = table_of(std::move(columns));
  const Ran r = run(R"({"y":"zinc","pred":["m1"],"coord_x":"x","coord_y":"y","scales":[8]})", *meuse);
  std::vector<std::string> warnings;
  for (const LogEntry& e : r.logs) {
    if (e.level != 0) warnings.push_back(e.en);
  }
  ASSERT_FALSE(warnings.empty());
  const std::string& bias = warnings.back();
  const double cells = output_column(r.result, "profile", "cells").codes[0];
  EXPECT_NEAR(output_column(r.result, "profile", "bias").values[0], 19 * (cells - 1) / (2 * 135.0), 1e-12);
  EXPECT_EQ(bias.rfind("E says little on these data: at the 8 × 8 grid the estimate’s bias (", 0), 0u) << bias;
  EXPECT_NE(bias.find("counted from 135 observations in 20 bins and " + std::to_string(static_cast<int>(cells)) +
                      " occupied cells."),
            std::string::npos)
      << bias;
}

// m1 lacks its prediction in 20 rows and m2 has all 155: each set of rows
// where E says little is warned of with its own count and names its models,
// in both languages; the warning of one set had opened with "these data" and
// left the other set out.
TEST(SieRun, TheBiasWarningNamesTheModelsWhoseRowsItCounts) {
  std::vector<Column> columns = meuse_columns();
  for (std::size_t i = 0; i < 20; ++i) column_named(columns, "m1").values[i] = std::bit_cast<double>(r::kNaRealBits);
  const auto meuse = table_of(std::move(columns));
  const Ran r = run(R"({"y":"zinc","pred":["m1","m2"],"coord_x":"x","coord_y":"y","scales":[8]})", *meuse);
  for (const auto& [model, rows] : {std::pair<std::string, std::string>{"m1", "135"}, {"m2", "155"}}) {
    SCOPED_TRACE(model);
    const LogEntry* bias = nullptr;
    for (const LogEntry& e : r.logs) {
      EXPECT_EQ(e.en.rfind("E says little on these data", 0), std::string::npos) << e.en;
      if (e.level != 0 && e.en.rfind("E says little on the rows of " + model + ": ", 0) == 0) bias = &e;
    }
    ASSERT_NE(bias, nullptr);
    EXPECT_NE(bias->en.find(" " + rows + " observations"), std::string::npos) << bias->en;
    EXPECT_EQ(bias->zh.rfind("在 " + model + " 所用的行上 E 的意义有限：", 0), 0u) << bias->zh;
    EXPECT_NE(bias->zh.find(rows + " 个观测"), std::string::npos) << bias->zh;
  }
}

// m1 and m2 each lack their prediction in 20 of the 155 rows, but not the
// same 20: two sets of 135 rows. Their counts alike had read as the same
// rows, and panel a ordered them by E; each set is now said to be its own,
// and panel a keeps the order given.
TEST(SieRun, TwoSetsOfAsManyRowsAreOtherRows) {
  std::vector<Column> columns = meuse_columns();
  for (std::size_t i = 0; i < 20; ++i) {
    column_named(columns, "m1").values[i] = std::bit_cast<double>(r::kNaRealBits);
    column_named(columns, "m2").values[20 + i] = std::bit_cast<double>(r::kNaRealBits);
  }
  const auto meuse = table_of(std::move(columns));
  const Ran r = run(R"({"y":"zinc","pred":["m2","m1"],"coord_x":"x","coord_y":"y","nbins":5,"scales":[3]})", *meuse);
  std::vector<std::string> warnings;
  for (const LogEntry& e : r.logs)
    if (e.level != 0) warnings.push_back(e.en);
  EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                      "Model 'm1': its 135 rows are not those of model 'm2', which rests on as many: the two are not "
                      "compared."),
            warnings.end())
      << ::testing::PrintToString(warnings);
  std::string chart;
  for (const auto& c : r.result.charts)
    if (c.id == "sier2") chart = c.json;
  EXPECT_NE(chart.find(R"("order":["m2","m1"])"), std::string::npos) << chart.substr(0, 600);
  EXPECT_NE(chart.find("they rest on different rows"), std::string::npos);
}

// The tutorial's 5 bins and grids of 3 to 5 keep the bias under half of
// I(Y; S) (36 % to 42 %): no warning.
TEST(SieRun, FewBinsAndCoarseGridsGiveNoBiasWarning) {
  const auto meuse = table_of(meuse_columns());
  const Ran r = run(R"({"y":"zinc","pred":["m1","m2"],"coord_x":"x","coord_y":"y",
                        "nbins":5,"scales":[3,4,5]})",
                    *meuse);
  for (const LogEntry& e : r.logs) EXPECT_EQ(e.level, 0) << e.en;
}

}  // namespace
}  // namespace morvex::methods::sie

namespace morvex::methods::sie {
namespace {

// The fast path's two parallel loops write only their own slots; run under the
// thread sanitizer, and against one thread.
TEST(ConcurrencySieRun, FastPathOnThePool) {
  const std::string params = R"({"y":"zinc","pred":["m1","m2","m3","zinc10"],"coord_x":"x",
                                 "coord_y":"y","fold":"fold","nbins":5,"scales":[3,5,4]})";
  auto cols = testing::meuse_columns();
  Column shifted = testing::column_named(cols, "m1");
  shifted.name = "zinc10";
  for (double& v : shifted.values) v += 10;
  cols.push_back(shifted);
  const auto t = testing::table_of(std::move(cols));
  const testing::Ran one = testing::run(params, *t, 1, 0);
  for (int rep = 0; rep < 3; ++rep) expect_identical(one.result, testing::run(params, *t, 8, 0).result);
}

// 5 bins at the 8 x 8 grid's 33 occupied cells make 165 combinations for 155
// rows: the counts are sparse though the bias, (5 - 1)(33 - 1) / (2 * 155) =
// 0.413, is under half of I(Y; S) of an observed field that follows the
// x coordinate. The warning says what fired it.
TEST(SieRun, SparseCountsAloneNameTheirCrowding) {
  std::vector<Column> columns = meuse_columns();
  column_named(columns, "zinc").values = column_named(columns, "x").values;
  const auto meuse = table_of(std::move(columns));
  const Ran r = run(R"({"y":"zinc","pred":["m1"],"coord_x":"x","coord_y":"y","nbins":5,"scales":[8]})", *meuse);
  std::vector<std::string> warnings;
  for (const LogEntry& e : r.logs) {
    if (e.level != 0) warnings.push_back(e.en);
  }
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(output_column(r.result, "profile", "cells").codes[0], 33);
  const double bias = output_column(r.result, "profile", "bias").values[0];
  const double information = output_column(r.result, "profile", "I_Y_S").values[0];
  EXPECT_NEAR(bias, 4.0 * 32 / 310, 1e-15);
  ASSERT_LT(bias / information, 0.5);
  EXPECT_EQ(warnings[0].rfind("E says little on these data: at the 8 × 8 grid, 5 bins and 33 occupied cells make 165 "
                              "combinations for 155 observations, so most combinations hold one observation or none. "
                              "Its bias there (0.413) is ",
                              0),
            0u)
      << warnings[0];
}

}  // namespace
}  // namespace morvex::methods::sie
