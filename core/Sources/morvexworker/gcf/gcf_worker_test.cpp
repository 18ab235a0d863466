// "gcf" through the real worker program, started on three descriptors as the
// bridge starts it: the field step on meuse_grid, the order of the checks and
// the errors of each step with both texts, and the defaults that follow from
// the grid's spacing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "core/column.h"
#include "core/csv.h"
#include "core/loaded_table.h"
#include "core/json.h"
#include "core/morvex.h"
#include "core/run_method.h"
#include "core/worker_process_testing.h"
#include "gcf/field_step.h"
#include "gcf/tables.h"
#include "stats/na.h"

namespace morvex::gcf {
namespace {

using Decoded = morvex::testing::DecodedResult;
using S = std::vector<std::string>;

struct WorkerOutcome {
  std::string bytes;
  int exit_code = -1;
};

WorkerOutcome run_gcf(const std::string& params, const std::vector<morvex_table>& tables, morvex_options options = {2, 0}) {
  const morvex::testing::WorkerRun run = morvex::testing::run_request("gcf", params, tables, options);
  return WorkerOutcome{run.result, run.exit_code};
}

// Output ids (with their targets), column names and types, one text per output.
S layout(const morvex_result* r) {
  S out;
  for (int32_t o = 0; o < r->n_outputs; ++o) {
    std::string s = std::string(r->outputs[o].id) +
                    (r->outputs[o].kind == 1 ? "@" + std::string(r->outputs[o].target) : "") + ":";
    const morvex_table& t = r->outputs[o].table;
    for (int32_t c = 0; c < t.ncol; ++c) s += " " + std::string(t.cols[c].name) + "/" + std::to_string(t.cols[c].type);
    out.push_back(s);
  }
  return out;
}

S logs(const morvex_result* r) {
  S out;
  for (int32_t i = 0; i < r->n_logs; ++i) {
    out.push_back(std::to_string(r->logs[i].level) + " " + r->logs[i].text_en + " | " + r->logs[i].text_zh);
  }
  return out;
}

// meuse_grid with every column a double (soil and ffreq as their numbers).
std::unique_ptr<io::LoadedTable> meuse_grid_table(const std::string& name = "meuse_grid") {
  const io::LoadedTable csv = io::read_csv_table(
      KESTROW_SOURCE_DIR "/core/Sources/morvexworker/gcf/testdata/meuse_grid.csv", name, {});
  std::vector<Column> columns;
  for (const Column& c : csv.columns()) {
    if (c.type == MORVEX_COL_DOUBLE) {
      columns.push_back(c);
      continue;
    }
    std::vector<double> v;
    const morvex_table& t = csv.view();
    for (int32_t k = 0; k < t.ncol; ++k) {
      if (std::string(t.cols[k].name) != c.name) continue;
      for (int64_t i = 0; i < t.nrow; ++i) {
        if (t.cols[k].type == MORVEX_COL_STRING) {
          v.push_back(std::stod(t.cols[k].strings[i]));
        } else if (t.cols[k].type == MORVEX_COL_CATEGORICAL) {
          v.push_back(std::stod(t.cols[k].labels[t.cols[k].ints[i] - 1]));
        } else {
          v.push_back(t.cols[k].ints[i]);
        }
      }
    }
    columns.push_back(make_numeric_column(c.name, std::move(v)));
  }
  return std::make_unique<io::LoadedTable>(name, std::move(columns));
}

// A side x side lattice with the given spacing and origin, and one covariate z.
std::unique_ptr<io::LoadedTable> lattice(int side, double spacing, double x0, double y0) {
  std::vector<double> x, y, z;
  for (int j = 0; j < side; ++j) {
    for (int i = 0; i < side; ++i) {
      x.push_back(x0 + spacing * i);
      y.push_back(y0 + spacing * j);
      z.push_back(std::sin(0.7 * i) + std::cos(1.3 * j) + 0.01 * i * j);
    }
  }
  std::vector<Column> columns;
  columns.push_back(make_numeric_column("x", std::move(x)));
  columns.push_back(make_numeric_column("y", std::move(y)));
  columns.push_back(make_numeric_column("z", std::move(z)));
  return std::make_unique<io::LoadedTable>("grid", std::move(columns));
}

TEST(GcfWorker, FieldStepOnMeuseGrid) {
  const auto grid = meuse_grid_table();
  const WorkerOutcome run = run_gcf(R"({"step":"field","covariates":["dist","soil","ffreq"],"buffers":[80,120,200]})",
                          {grid->view()});
  ASSERT_EQ(run.exit_code, 0);
  Decoded d(run.bytes);
  ASSERT_EQ(d->status, 0) << d->message_en;
  const S out = layout(d.r);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].substr(0, 23), "candidates@meuse_grid: ");
  EXPECT_EQ(out[1], "catalog: feature/4 group/4 category/4 operator/4 scale/4 description/4 description_zh/4");
  EXPECT_EQ(out[0].find(" dist/"), std::string::npos);  // raw covariates are not repeated
  EXPECT_EQ(d->n_charts, 0);
  const morvex_table& cand = d->outputs[0].table;
  const morvex_table& cat = d->outputs[1].table;
  EXPECT_EQ(cand.nrow, 3103);
  // One catalogue row per candidate and per raw covariate, raw first in each group.
  EXPECT_EQ(cat.nrow, cand.ncol + 3);
  int32_t p = 0, dd = 0;
  for (int64_t i = 0; i < cat.nrow; ++i) {
    const std::string category = cat.cols[2].strings[i];
    p += category == "P";
    dd += category == "D";
    if (category == "X") {
      EXPECT_EQ(cat.cols[3].strings[i], nullptr);  // no operator: NA
    }
  }
  const S log = logs(d.r);
  ASSERT_EQ(log.size(), 2u);
  // R: mad(as.numeric(meuse.grid$soil)) is 0 (1665 of the 3103 cells are soil 1).
  EXPECT_EQ(log[0].substr(0, log[0].find(" | ")),
            "1 1 of 3 covariates has a MAD of 0 over the 3103 locations of the field, as half of them or more share "
            "one value (soil), so its 4 MAD outlier variables (soil_P_poutlier_mad_fine, soil_P_poutlier_mad_broad, soil_P_noutlier_mad_fine, "
            "soil_P_noutlier_mad_broad) divide by a tolerance of 1e-9 instead of a spread: a window with another value "
            "reads as about 1e9 MADs away, which measures no outlier.");
  // One count of the candidates: the generated variables, the covariates
  // apart.
  EXPECT_EQ(log[1], "0 3103 locations, 3 covariates → " + std::to_string(p + dd) + " candidate variables (P " +
                        std::to_string(p) + ", D " + std::to_string(dd) +
                        "); the covariates themselves (X) are no candidates: each is in the model when ticked in "
                        "step 2 (Selection). | 3103 个位置，3 个协变量 → " +
                        std::to_string(p + dd) + " 个候选变量（P " + std::to_string(p) + "，D " + std::to_string(dd) +
                        "）；协变量本身（X）不是候选变量：在第 2 步（选择）中勾选的协变量都在模型中。");

  // On the first 400 cells: one thread and eight, fast and reference give the
  // same bytes, and "r-arm64" is "native".
  std::vector<Column> part;
  for (const Column& c : grid->columns()) {
    Column head = c;
    head.values.resize(400);
    part.push_back(std::move(head));
  }
  const io::LoadedTable small("meuse_grid", std::move(part));
  const std::string params = R"({"step":"field","covariates":["dist","soil","ffreq"],"buffers":[80,120,200]})";
  const std::string reference = run_gcf(params, {small.view()}).bytes;
  for (const morvex_options o : {morvex_options{1, 0}, morvex_options{8, 1}}) {
    EXPECT_EQ(run_gcf(params, {small.view()}, o).bytes, reference);
  }
  EXPECT_EQ(run_gcf(R"({"covariates":["dist","soil","ffreq"],"buffers":[80,120,200],"arith":"r-arm64"})",
                    {small.view()}).bytes,
            reference);
  // The other flavours run and stay within 1e-12 of it.
  Decoded near(reference);
  const morvex_table& ref = near->outputs[0].table;
  for (const char* arith : {"builtin", "r-ldouble"}) {
    const WorkerOutcome other = run_gcf(
        std::string(R"({"covariates":["dist","soil","ffreq"],"buffers":[80,120,200],"arith":")") + arith + "\"}",
        {small.view()});
    Decoded o(other.bytes);
    ASSERT_EQ(o->status, 0) << arith;
    const morvex_table& oc = o->outputs[0].table;
    ASSERT_EQ(oc.ncol, ref.ncol);
    double worst = 0;
    for (int32_t c = 0; c < ref.ncol; ++c) {
      for (int64_t i = 0; i < ref.nrow; ++i) {
        const double a = ref.cols[c].values[i], b = oc.cols[c].values[i];
        if (std::isnan(a) && std::isnan(b)) continue;
        worst = std::max(worst, std::fabs(a - b) / std::max(1.0, std::fabs(a)));
      }
    }
    EXPECT_LT(worst, 1e-12) << arith;
  }
}

// Locations without a value in any covariate (the no-data cells of a raster
// grid) take no part in the field: the other locations get the candidates of
// the grid without them, byte for byte, and they get missing values.
// kept's rows are full's rows at the given positions, bit for bit, column
// by column; full's other rows are missing.
void expect_same_rows(const morvex_table& kept, const morvex_table& full, const std::vector<int64_t>& rows) {
  ASSERT_EQ(kept.ncol, full.ncol);
  ASSERT_EQ(kept.nrow, static_cast<int64_t>(rows.size()));
  std::vector<bool> listed(static_cast<size_t>(full.nrow), false);
  for (int64_t r : rows) listed[static_cast<size_t>(r)] = true;
  for (int32_t c = 0; c < kept.ncol; ++c) {
    ASSERT_STREQ(kept.cols[c].name, full.cols[c].name);
    for (size_t k = 0; k < rows.size(); ++k) {
      EXPECT_EQ(std::memcmp(&kept.cols[c].values[k], &full.cols[c].values[rows[k]], sizeof(double)), 0)
          << kept.cols[c].name << " at " << k;
    }
    for (size_t r = 0; r < listed.size(); ++r) {
      if (!listed[r]) {
        EXPECT_TRUE(morvex::r::is_na(full.cols[c].values[r])) << full.cols[c].name << " at " << r;
      }
    }
  }
}

TEST(GcfWorker, LocationsWithoutAnyCovariateAreLeftOutOfTheField) {
  std::vector<double> x, y, z;
  for (int j = 0; j < 12; ++j) {
    for (int i = 0; i < 12; ++i) {
      x.push_back(10.0 * i);
      y.push_back(10.0 * j);
      z.push_back(std::sin(0.7 * i) + std::cos(1.3 * j));
    }
  }
  // The same lattice with a frame of empty cells round it, listed in row order.
  std::vector<double> fx, fy, fz;
  std::vector<int64_t> inner;
  for (int j = -2; j < 14; ++j) {
    for (int i = -2; i < 14; ++i) {
      const bool in = i >= 0 && i < 12 && j >= 0 && j < 12;
      if (in) inner.push_back(static_cast<int64_t>(fx.size()));
      fx.push_back(10.0 * i);
      fy.push_back(10.0 * j);
      fz.push_back(in ? z[static_cast<size_t>(j * 12 + i)] : morvex::r::na_real());
    }
  }
  const auto table = [](std::vector<double> tx, std::vector<double> ty, std::vector<double> tz) {
    std::vector<Column> columns;
    columns.push_back(make_numeric_column("x", std::move(tx)));
    columns.push_back(make_numeric_column("y", std::move(ty)));
    columns.push_back(make_numeric_column("z", std::move(tz)));
    return std::make_unique<io::LoadedTable>("grid", std::move(columns));
  };
  const auto plain = table(x, y, z);
  const auto framed = table(fx, fy, fz);
  const std::string params = R"({"step":"field","covariates":["z"],"buffers":[15,25]})";
  Decoded a(run_gcf(params, {plain->view()}).bytes);
  Decoded b(run_gcf(params, {framed->view()}).bytes);
  ASSERT_EQ(a->status, 0) << a->message_en;
  ASSERT_EQ(b->status, 0) << b->message_en;
  ASSERT_EQ(b->outputs[0].table.nrow, 256);
  expect_same_rows(a->outputs[0].table, b->outputs[0].table, inner);
  const S log = logs(b.r);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "1 112 grid locations without a value in any covariate were left out of the field; their "
                    "candidates are missing. | 112 个在所有协变量中都无值的格网位置未参与计算；其候选变量为缺失值。");
  EXPECT_EQ(log[1].substr(0, 16), "0 144 locations,");
}

// What the field step accepts the later steps finish, and what it says is
// what it did: a covariate with one value is left out with its reason (and no
// word of a median fill); a gap filled for the neighbourhood candidates is
// counted among the locations of the field, beside the empty ones; a grid the
// bridge marks as longitude and latitude is refused before any work; the
// catalogue's distances carry the layers' unit.
TEST(GcfWorker, TheFieldStepSaysWhatItDidAndRefusesWhatNoLaterStepCouldFinish) {
  struct Case {
    const char* name;
    bool framed;      // 112 empty cells round the 144 of the lattice
    bool lone;        // w holds one value only
    int gap;          // cells of z without a value, inside the lattice
    std::string extra;  // request keys beside the covariates and buffers
    int32_t status;
    S warnings;       // English | Chinese, in order
    std::string description;  // of z_D_fine_med, "" when not checked
  };
  const std::string refusal_en =
      "Layer “grid” is in longitude and latitude: GCF measures its buffers, neighbours, variograms and spatial blocks "
      "in the coordinates' own unit, which would be degrees, and a degree of longitude is shorter than one of "
      "latitude away from the equator. Reproject the layers to a projected coordinate system first, then run.";
  const std::string refusal_zh =
      "图层“grid”使用经纬度：GCF 以坐标自身的单位度量缓冲半径、近邻、变异函数和空间块，这里会是度，而离开赤道后经度一度"
      "比纬度一度短。请先将图层重投影到投影坐标系，然后运行。";
  const std::vector<Case> cases = {
      {"a covariate with one value", false, true, 0, R"(,"_units":"metres")", 0,
       {"The covariate w was left out: it has a value at only 1 of the 144 grid cells, and a covariate needs two "
        "different values to say anything. The later steps go without it. | 协变量 w 已去掉：它在 144 个格元中只有 1 "
        "个有值，而协变量至少要有两个不同的值才有意义。后续步骤不再使用它。"},
       "Median of z among locations within 15 m (neighbourhood distribution, fine band)"},
      {"a gap beside empty cells", true, false, 3, "", 0,
       {"112 grid locations without a value in any covariate were left out of the field; their candidates are "
        "missing. | 112 个在所有协变量中都无值的格网位置未参与计算；其候选变量为缺失值。",
        "z: 3 missing values among the 144 locations of the field, besides the 112 grid locations without any "
        "value. Its neighbourhood candidates read the median of z there, but z itself stays missing: samples on those "
        "cells are left out of the selection and the cells are not predicted. | z：参与计算的 144 个位置中有 3 "
        "个缺失值（另有 112 个在所有协变量中都无值的格网位置）。其邻域候选变量在这些位置使用 z 的中位数，但 z "
        "本身仍为缺失：落在这些格元上的样本不参与选择，这些格元也不做预测。"},
       "Median of z among locations within 15 (neighbourhood distribution, fine band)"},
      {"a gap alone", false, false, 2, R"(,"_units":"km")", 0,
       {"z: 2 missing values among the 144 locations of the field. Its neighbourhood candidates read the median of z "
        "there, but z itself stays missing: samples on those cells are left out of the selection and the cells are not "
        "predicted. | z：参与计算的 144 个位置中有 2 个缺失值。其邻域候选变量在这些位置使用 z 的中位数，但 z "
        "本身仍为缺失：落在这些格元上的样本不参与选择，这些格元也不做预测。"},
       "Median of z among locations within 15 km (neighbourhood distribution, fine band)"},
      {"in degrees", false, false, 0, R"(,"_geographic":["grid"])", 2, {}, ""},
      {"another layer in degrees", false, false, 0, R"(,"_geographic":["samples"])", 0, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> x, y, z, w;
    int inner = 0;
    for (int j = c.framed ? -2 : 0; j < (c.framed ? 14 : 12); ++j) {
      for (int i = c.framed ? -2 : 0; i < (c.framed ? 14 : 12); ++i) {
        const bool in = i >= 0 && i < 12 && j >= 0 && j < 12;
        x.push_back(10.0 * i);
        y.push_back(10.0 * j);
        const int k = in ? inner++ : -1;
        z.push_back(!in || (k >= 50 && k < 50 + c.gap) ? morvex::r::na_real() : std::sin(0.7 * i) + std::cos(1.3 * j));
        w.push_back(!in || (c.lone && k != 7) ? morvex::r::na_real() : 0.1 * i * j + std::cos(0.4 * i));
      }
    }
    std::vector<Column> columns;
    columns.push_back(make_numeric_column("x", x));
    columns.push_back(make_numeric_column("y", y));
    columns.push_back(make_numeric_column("z", z));
    columns.push_back(make_numeric_column("w", w));
    const io::LoadedTable grid("grid", std::move(columns));
    Decoded r(run_gcf(R"({"step":"field","grid":"grid","covariates":["z","w"],"buffers":[15,25])" + c.extra + "}",
                      {grid.view()})
                  .bytes);
    ASSERT_EQ(r->status, c.status) << r->message_en;
    if (c.status != 0) {
      EXPECT_EQ(r->message_en, refusal_en);
      EXPECT_EQ(r->message_zh, refusal_zh);
      EXPECT_EQ(r->n_outputs, 0);
      continue;
    }
    S warnings;
    for (const std::string& line : logs(r.r)) {
      if (line.rfind("1 ", 0) == 0) warnings.push_back(line.substr(2));
    }
    EXPECT_EQ(warnings, c.warnings);
    const morvex_table& catalog = r->outputs[1].table;
    bool w_listed = false;
    std::string description;
    for (int64_t k = 0; k < catalog.nrow; ++k) {
      w_listed = w_listed || std::string(catalog.cols[1].strings[k]) == "w";
      if (std::string(catalog.cols[0].strings[k]) == "z_D_fine_med") description = catalog.cols[5].strings[k];
    }
    EXPECT_EQ(w_listed, !c.lone);
    if (!c.description.empty()) {
      EXPECT_EQ(description, c.description);
    }
  }
}

// A raster's table with 5 % of its cells dropped (no-data cells not written)
// and the same table with those cells present and no value in any
// covariate: the same candidates and sweep, bit for bit, on 1 and 4 threads.
TEST(GcfWorker, AbsentCellsGiveTheFieldOfCellsWithoutValues) {
  std::vector<double> ax, ay, az, aw, fx, fy, fz, fw;
  std::vector<int64_t> kept;
  for (int row = 0; row < 30; ++row) {
    for (int col = 0; col < 30; ++col) {
      const bool absent = (col * 7 + row * 3) % 20 == 1;
      const double x = 178460.0 + 40.0 * col;
      const double y = 329620.0 + 40.0 * (29 - row);
      const double z = std::sin(0.7 * col) + std::cos(1.3 * row) + 0.01 * col * row;
      const double w = std::floor(3.0 * (0.5 + 0.5 * std::sin(0.37 * col * row)));
      if (!absent) {
        kept.push_back(static_cast<int64_t>(fx.size()));
        ax.push_back(x);
        ay.push_back(y);
        az.push_back(z);
        aw.push_back(w);
      }
      fx.push_back(x);
      fy.push_back(y);
      fz.push_back(absent ? morvex::r::na_real() : z);
      fw.push_back(absent ? morvex::r::na_real() : w);
    }
  }
  const auto table = [](std::vector<double> tx, std::vector<double> ty, std::vector<double> tz,
                        std::vector<double> tw) {
    std::vector<Column> columns;
    columns.push_back(make_numeric_column("x", std::move(tx)));
    columns.push_back(make_numeric_column("y", std::move(ty)));
    columns.push_back(make_numeric_column("z", std::move(tz)));
    columns.push_back(make_numeric_column("w", std::move(tw)));
    return std::make_unique<io::LoadedTable>("grid", std::move(columns));
  };
  const auto absent = table(ax, ay, az, aw);
  const auto without_values = table(fx, fy, fz, fw);
  ASSERT_EQ(kept.size(), 854u);
  const std::string params =
      R"({"step":"field","covariates":["z","w"],"buffers":[80,120,160],"qstep":0.25,"sweep":true})";
  for (int32_t threads : {1, 4}) {
    SCOPED_TRACE(threads);
    Decoded a(run_gcf(params, {absent->view()}, {threads, 0}).bytes);
    Decoded b(run_gcf(params, {without_values->view()}, {threads, 0}).bytes);
    ASSERT_EQ(a->status, 0) << a->message_en;
    ASSERT_EQ(b->status, 0) << b->message_en;
    ASSERT_EQ(layout(a.r), layout(b.r));
    ASSERT_EQ(a->n_outputs, 3);
    expect_same_rows(a->outputs[0].table, b->outputs[0].table, kept);
    expect_same_rows(a->outputs[2].table, b->outputs[2].table, kept);
    const morvex_table& ca = a->outputs[1].table;
    const morvex_table& cb = b->outputs[1].table;
    ASSERT_EQ(ca.nrow, cb.nrow);
    for (int32_t c = 0; c < ca.ncol; ++c) {
      for (int64_t r = 0; r < ca.nrow; ++r) {
        const bool na = ca.cols[c].strings[r] == nullptr;
        ASSERT_EQ(na, cb.cols[c].strings[r] == nullptr);
        if (!na) {
          EXPECT_STREQ(ca.cols[c].strings[r], cb.cols[c].strings[r]);
        }
      }
    }
    const S la = logs(a.r);
    const S lb = logs(b.r);
    ASSERT_EQ(lb.size(), la.size() + 1);
    EXPECT_EQ(lb[0].substr(0, 17), "1 46 grid locatio");
    EXPECT_EQ(S(lb.begin() + 1, lb.end()), la);
  }
}

TEST(GcfWorker, DefaultBuffersFromTheSpacing) {
  struct Case {
    double spacing;
    std::vector<double> buffers;
  };
  const std::vector<Case> cases = {
      {1300, {2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000}},
      {2300, {5000, 7500, 10000, 12500, 15000, 17500, 20000, 22500, 25000}},
      {0.0123, {0.02, 0.03, 0.04, 0.05, 0.06, 0.07, 0.08, 0.09, 0.1}},
      {0, {2, 3, 4, 5, 6, 7, 8, 9, 10}},
  };
  for (const Case& c : cases) {
    std::vector<double> x, y;
    for (int j = 0; j < 6; ++j) {
      for (int i = 0; i < 6; ++i) {
        x.push_back(5000 + c.spacing * i);
        y.push_back(7000 + c.spacing * j);
      }
    }
    EXPECT_EQ(default_buffers(x, y), c.buffers) << c.spacing;
  }
}

TEST(GcfWorker, DegreeWarning) {
  const std::string warning =
      "1 The coordinates look like longitude/latitude (degrees). GCF's buffers, neighbours and local variograms need "
      "projected coordinates in the buffers' unit; project the layer first. | "
      "坐标看起来是经纬度（度）。GCF 的缓冲半径、近邻和局部变异函数需要与缓冲半径同单位的投影坐标；请先投影图层。";
  struct Case {
    double spacing, x0;
    bool warns;
  };
  for (const Case& c : {Case{0.01, 10, true}, Case{0.01, 1010, false}, Case{2, 10, false}}) {
    const auto grid = lattice(6, c.spacing, c.x0, 20);
    const WorkerOutcome run = run_gcf(R"({"buffers":[)" + std::to_string(2.5 * c.spacing) + "]}", {grid->view()});
    Decoded d(run.bytes);
    ASSERT_EQ(d->status, 0) << d->message_en;
    const S log = logs(d.r);
    EXPECT_EQ(!log.empty() && log[0] == warning, c.warns) << c.spacing << " " << c.x0;
  }
}

TEST(GcfWorker, ErrorsWithBothTexts) {
  const auto grid = meuse_grid_table();
  const auto small = lattice(5, 10, 0, 0);
  struct Case {
    std::string params;
    int32_t status;
    std::string en, zh;
  };
  const std::vector<Case> cases = {
      {R"({"step":"Select"})", 1, "Parameter 'step' must be one of: field, select, predict (got 'Select').",
       "参数 'step' 必须是以下之一：field, select, predict（实际为 'Select'）。"},
      {R"({"arith":"fast"})", 1, "Parameter 'arith' must be one of: native, builtin, r-ldouble, r-arm64 (got 'fast').",
       "参数 'arith' 必须是以下之一：native, builtin, r-ldouble, r-arm64（实际为 'fast'）。"},
      {R"({"samples":"s","buffers":[1]})", 1, "Unknown parameter 'buffers'.", "未知参数“buffers”。"},
      {R"({"samples":"s","boundary":"b"})", 1, "Unknown parameter 'boundary'.", "未知参数“boundary”。"},
      {R"({"step":"field","samples":"s"})", 1, "Unknown parameter 'samples'.", "未知参数“samples”。"},
      {R"({"grid":"grid","covariates":["x"]})", 1,
       "The covariates must be different from the coordinates (.x, .y, x, y).", "协变量不能是坐标（.x、.y、x、y）。"},
      {R"({"grid":"grid","bins":1})", 1, "Parameter 'bins' must be between 2 and 200 (got 1).", ""},
      {R"({"grid":"grid","bins":201})", 1, "Parameter 'bins' must be between 2 and 200 (got 201).", ""},
      {R"({"grid":"grid","bins":2.5})", 1, "Parameter 'bins' must be an integer.", "参数 'bins' 必须是整数。"},
      {R"({"grid":"grid","qstep":0})", 1, "Parameter 'qstep' must be between 0.0001 and 1 (got 0).", ""},
      // The predict step: a catalogue error comes before the missing block size, and
      // a bad "folds" before a bad "arith".
      {R"({"grid":"grid","folds":5,"covariates":["z"],"candidates":["z_P_gc"]})", 2,
       "Field 'z_P_gc' not found in 'grid'.", "在“grid”中找不到字段“z_P_gc”。"},
      {R"({"grid":"grid","folds":5,"covariates":[]})", 1, "", ""},
      {R"({"grid":"grid","folds":1,"covariates":["z"],"blockSize":10,"arith":"x"})", 1,
       "Parameter 'folds' must be between 2 and 100 (got 1).", ""},
  };
  for (const Case& c : cases) {
    const WorkerOutcome run = run_gcf(c.params, {small->view(), grid->view()});
    ASSERT_EQ(run.exit_code, 0) << c.params;
    Decoded d(run.bytes);
    EXPECT_EQ(d->status, c.status) << c.params;
    if (!c.en.empty()) {
      EXPECT_EQ(std::string(d->message_en), c.en) << c.params;
    } else {
      EXPECT_STRNE(d->message_en, "") << c.params;
    }
    if (!c.zh.empty()) {
      EXPECT_EQ(std::string(d->message_zh), c.zh) << c.params;
    }
  }
  // No covariate at all: a grid of coordinates only.
  std::vector<Column> only_xy;
  only_xy.push_back(make_numeric_column("x", {0, 1, 2}));
  only_xy.push_back(make_numeric_column("y", {0, 1, 0}));
  const io::LoadedTable bare("bare", std::move(only_xy));
  Decoded none(run_gcf("{}", {bare.view()}).bytes);
  EXPECT_EQ(none->status, 1);
  EXPECT_STREQ(none->message_en, "Choose at least one covariate.");
  EXPECT_STREQ(none->message_zh, "请至少选择一个协变量。");
  // "_geographic" is private to every step, and a null-valued unknown key is absent.
  Decoded ok(run_gcf(R"({"_geographic":true,"nothing":null,"buffers":[25]})", {small->view()}).bytes);
  EXPECT_EQ(ok->status, 0) << ok->message_en;
}


std::unique_ptr<io::LoadedTable> meuse_samples() {
  // The table cannot move, so it is built in place from the reader's value.
  return std::unique_ptr<io::LoadedTable>(new io::LoadedTable(
      io::read_csv_table(KESTROW_SOURCE_DIR "/core/Sources/morvexworker/gcf/testdata/meuse.csv", "meuse", {})));
}

const morvex_column* find_column(const morvex_result* r, const char* id, const char* name) {
  for (int32_t o = 0; o < r->n_outputs; ++o) {
    if (std::strcmp(r->outputs[o].id, id) != 0) continue;
    const morvex_table& t = r->outputs[o].table;
    for (int32_t c = 0; c < t.ncol; ++c) {
      if (std::strcmp(t.cols[c].name, name) == 0) return &t.cols[c];
    }
  }
  return nullptr;
}

S chart_ids(const morvex_result* r) {
  S out;
  for (int32_t i = 0; i < r->n_charts; ++i) out.push_back(r->charts[i].id);
  return out;
}

// The field step's candidates appended to meuse_grid, and its catalogue as a CSV
// file, as the host hands them to the later steps.
struct FieldChain {
  std::unique_ptr<io::LoadedTable> grid;
  std::string catalog_path;
  S candidates;
  FieldChain() {
    const auto base = meuse_grid_table();
    const WorkerOutcome run = run_gcf(
        R"({"covariates":["dist","soil","ffreq","part.a","part.b"],"buffers":[80,120,200],"varioExp":false})",
        {base->view()});
    Decoded d(run.bytes);
    EXPECT_EQ(d->status, 0) << d->message_en;
    std::vector<Column> columns = base->columns();
    const morvex_table& cand = d->outputs[0].table;
    for (int32_t c = 0; c < cand.ncol; ++c) {
      columns.push_back(copy_column(cand.cols[c]));
      candidates.push_back(cand.cols[c].name);
    }
    grid = std::make_unique<io::LoadedTable>("meuse_grid", std::move(columns));
    const morvex_table& cat = d->outputs[1].table;
    std::string csv = "feature,group,category,operator,scale\n";
    for (int64_t i = 0; i < cat.nrow; ++i) {
      for (int32_t c = 0; c < 5; ++c) {
        const char* v = cat.cols[c].strings[i];
        csv += std::string(c ? "," : "") + (v != nullptr ? v : "NA");
      }
      csv += "\n";
    }
    char path[] = "/tmp/gcf-catalog-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, csv.data(), csv.size()), static_cast<ssize_t>(csv.size()));
    close(fd);
    catalog_path = path;
  }
  ~FieldChain() { unlink(catalog_path.c_str()); }
  std::string params(const std::string& step, const std::string& extra) const {
    std::string list;
    for (const std::string& c : candidates) list += (list.empty() ? "\"" : ",\"") + c + "\"";
    return R"({"step":")" + step + R"(","grid":"meuse_grid","samples":"meuse","y":"zinc",)" +
           R"("covariates":["dist","soil","ffreq","part.a","part.b"],"candidates":[)" + list + R"(],"catalog":")" + catalog_path +
           R"(","blockSize":500,"B":10,"selectTrees":50)" + extra + "}";
  }
};

// Built once: the field step is the slow part of every chain.
const FieldChain& field_chain() {
  static const FieldChain chain;
  return chain;
}

TEST(GcfWorker, SelectAndPredictOnMeuse) {
  const FieldChain& chain = field_chain();
  const auto samples = meuse_samples();
  const std::vector<morvex_table> tables = {chain.grid->view(), samples->view()};

  const WorkerOutcome selected = run_gcf(chain.params("select", ""), tables);
  Decoded s(selected.bytes);
  ASSERT_EQ(s->status, 0) << s->message_en;
  EXPECT_EQ(layout(s.r), (S{"selection: variable/4 category/4 group/4 selected/2 frequency/0 group_fire/0",
                            "selected_vars: variable/4 covariate/4 category/4 operator/4 scale/4 r/0 copy_of/4"}));
  const S notes = logs(s.r);
  ASSERT_GE(notes.size(), 2u);
  // R: testdata/match_oracle.R gives 155 cells, none unmatched, none shared.
  EXPECT_EQ(notes[0], "0 155 sampled cells from 155 records (0 unmatched, 0 without y, 0 without a covariate's value; all 155 records in 155 cells, 0 of them with several records; each record under the first of these that applies). | "
                      "共 155 条记录，匹配到 155 个格元（0 条未匹配，0 条缺 y，0 条缺协变量的值；全部 155 条记录在 155 个格元，其中 0 个格元有多条记录；每条记录只计入第一个适用的原因）。");
  // On the meuse grid part.b is 1 − part.a at every cell: both are in every
  // model, which is said once, before the selection's note.
  ASSERT_GE(notes.size(), 3u);
  EXPECT_EQ(notes[1], "1 A covariate moves with another at the samples (|r| of at least 0.99): part.b nearly copies "
                      "part.a (r = -1.0000). Every model takes the covariates themselves, so it is given one signal "
                      "twice; keep one of each pair. | 有协变量在样本上近似复制了另一个协变量（|r| 不小于 0.99）：part.b "
                      "近似复制了 part.a（r = -1.0000）。每个模型都含协变量本身，因而同一信息进入模型两次；每对请只保留一个。");
  EXPECT_EQ(notes[2].substr(0, 11), "0 Selected ");
  const int64_t n_selected = s->outputs[1].table.nrow;
  EXPECT_EQ(chart_ids(s.r), n_selected > 0 ? S{"selectedplot"} : S{});
  EXPECT_EQ(run_gcf(chain.params("select", ""), tables, {8, 1}).bytes, selected.bytes);
  EXPECT_EQ(run_gcf(chain.params("select", R"(,"arith":"r-arm64")"), tables, {1, 0}).bytes, selected.bytes);

  const std::string predict = chain.params("predict", R"(,"trees":50,"folds":5)");
  const WorkerOutcome predicted = run_gcf(predict, tables);
  Decoded p(predicted.bytes);
  ASSERT_EQ(p->status, 0) << p->message_en;
  const S out = layout(p.r);
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[0], "prediction@meuse_grid: pred_base/0 pred_gcf/0 pred_diff/0");
  EXPECT_EQ(out[1].substr(0, 10), "selection:");
  EXPECT_EQ(out[2].substr(0, 3), "cv:");
  EXPECT_EQ(out[3].substr(0, 6), "folds:");
  EXPECT_EQ(out[4], "foldSelections: partition/4 fold/1 variable/4");
  EXPECT_EQ(out[5], "oof: grid_row/1 y/0 block/4 fold_spatial/1 oof_base_spatial/0 oof_gcf_spatial/0 fold_random/1 "
                    "oof_base_random/0 oof_gcf_random/0");
  const S charts = chart_ids(p.r);
  ASSERT_GE(charts.size(), 3u);
  EXPECT_EQ(charts[0], "feature");
  EXPECT_EQ(charts[1], "predictionplot");
  EXPECT_EQ(charts.back(), "scatter");
  for (size_t i = 2; i + 1 < charts.size(); ++i) EXPECT_EQ(charts[i], "selectedmaps_" + std::to_string(i - 1));

  const morvex_column* base = find_column(p.r, "prediction", "pred_base");
  const morvex_column* gcf = find_column(p.r, "prediction", "pred_gcf");
  const morvex_column* diff = find_column(p.r, "prediction", "pred_diff");
  ASSERT_EQ(base->n, 3103);
  for (int64_t i = 0; i < base->n; ++i) EXPECT_EQ(diff->values[i], gcf->values[i] - base->values[i]);

  // The merged y in the "oof" table against R's aggregate (testdata/match_expected.txt).
  const morvex_column* row = find_column(p.r, "oof", "grid_row");
  const morvex_column* y = find_column(p.r, "oof", "y");
  ASSERT_EQ(row->n, 155);
  std::ifstream expected(KESTROW_SOURCE_DIR "/core/Sources/morvexworker/gcf/testdata/match_expected.txt");
  std::string line;
  std::getline(expected, line);
  for (int64_t i = 0; i < row->n && std::getline(expected, line); ++i) {
    const size_t colon = line.find(':');
    EXPECT_EQ(row->ints[i], std::stoi(line.substr(0, colon)));
    EXPECT_EQ(y->values[i], std::stod(line.substr(colon + 1)));
  }

  // The folds and the baseline forests against R (testdata/chain_oracle.R):
  // the baseline needs only the raw covariates, which R reads from meuse_grid.
  {
    std::ifstream in(KESTROW_SOURCE_DIR "/core/Sources/morvexworker/gcf/testdata/chain_expected.txt");
    std::vector<std::vector<double>> lines;
    for (std::string text; std::getline(in, text);) {
      std::istringstream numbers(text);
      lines.emplace_back();
      for (double v; numbers >> v;) lines.back().push_back(v);
    }
    ASSERT_EQ(lines.size(), 5u);
    const char* folds[] = {"fold_spatial", "fold_random"};
    const char* oof[] = {"oof_base_spatial", "oof_base_random"};
    for (int k = 0; k < 2; ++k) {
      const morvex_column* f = find_column(p.r, "oof", folds[k]);
      const morvex_column* o = find_column(p.r, "oof", oof[k]);
      ASSERT_EQ(lines[k].size(), 155u);
      for (int64_t i = 0; i < 155; ++i) {
        EXPECT_EQ(f->ints[i], lines[k][i]) << folds[k] << " " << i;
        EXPECT_NEAR(o->values[i], lines[2 + k][i], 1e-12 * std::fabs(lines[2 + k][i])) << oof[k] << " " << i;
      }
    }
    ASSERT_EQ(lines[4].size(), 3103u);
    for (int64_t i = 0; i < 3103; ++i) EXPECT_NEAR(base->values[i], lines[4][i], 1e-12 * lines[4][i]) << i;
  }

  // The GCF forests over the variables the result reports (raw first, then the
  // selected ones in catalogue order) against R: chain_gcf_oracle.R fits the
  // grid forest on all sampled cells and every fold's forest on its training
  // cells with that fold's selection, from the values and lists written by this
  // test (the field step's own output, so KESTROW_WRITE_GOLDENS rewrites them
  // when the field or a selection changes).
  {
    const S raw = {"dist", "soil", "ffreq", "part.a", "part.b"};
    auto model_of = [&](const std::set<std::string>& picked) {
      S vars = raw;
      for (const std::string& c : chain.candidates) {
        if (picked.count(c) != 0) vars.push_back(c);
      }
      return vars;
    };
    std::set<std::string> picked;
    {
      const morvex_column* names = find_column(p.r, "selection", "variable");
      const morvex_column* chosen = find_column(p.r, "selection", "selected");
      for (int64_t i = 0; i < names->n; ++i) {
        if (chosen->ints[i] == 1) picked.insert(names->strings[i]);
      }
    }
    // One line per model: "grid", or the partition and the fold, then its variables.
    std::set<std::string> used = picked;
    std::map<std::pair<std::string, int32_t>, std::set<std::string>> fold_picked;
    {
      const morvex_column* part = find_column(p.r, "foldSelections", "partition");
      const morvex_column* fold = find_column(p.r, "foldSelections", "fold");
      const morvex_column* var = find_column(p.r, "foldSelections", "variable");
      for (int64_t i = 0; i < part->n; ++i) {
        fold_picked[{part->strings[i], fold->ints[i]}].insert(var->strings[i]);
        used.insert(var->strings[i]);
      }
    }
    std::string models;
    for (const std::string& v : model_of(picked)) models += " " + v;
    models = "grid 0" + models + "\n";
    for (const char* partition : {"spatial", "random"}) {
      for (int32_t f = 1; f <= 5; ++f) {
        models += std::string(partition) + " " + std::to_string(f);
        for (const std::string& v : model_of(fold_picked[{partition, f}])) models += " " + v;
        models += "\n";
      }
    }
    const S columns = model_of(used);
    const std::string dir = KESTROW_SOURCE_DIR "/core/Sources/morvexworker/gcf/testdata/";
    std::string header;
    for (const std::string& v : columns) header += (header.empty() ? "" : ",") + v;
    if (std::getenv("KESTROW_WRITE_GOLDENS") != nullptr) {
      std::ofstream csv(dir + "chain_gcf_values.csv");
      csv << header << "\n";
      char buf[40];
      for (int64_t i = 0; i < 3103; ++i) {
        for (size_t k = 0; k < columns.size(); ++k) {
          for (const Column& c : chain.grid->columns()) {
            if (c.name != columns[k]) continue;
            std::snprintf(buf, sizeof buf, "%.17g", c.values[static_cast<size_t>(i)]);
            csv << (k ? "," : "") << buf;
          }
        }
        csv << "\n";
      }
      std::ofstream(dir + "chain_gcf_models.txt") << models;
    }
    std::ifstream csv(dir + "chain_gcf_values.csv");
    std::string first;
    std::getline(csv, first);
    EXPECT_EQ(first, header) << "the selection changed: rewrite chain_gcf_values.csv and rerun chain_gcf_oracle.R";
    std::ifstream listed(dir + "chain_gcf_models.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(listed), {}), models)
        << "a fold's selection changed: rewrite chain_gcf_models.txt and rerun chain_gcf_oracle.R";
    std::ifstream in(dir + "chain_gcf_expected.txt");
    std::vector<double> want;
    for (double v; in >> v;) want.push_back(v);
    ASSERT_EQ(want.size(), 3103u + 2 * 155u);
    for (int64_t i = 0; i < 3103; ++i) EXPECT_NEAR(gcf->values[i], want[i], 1e-12 * want[i]) << i;
    const char* oof[] = {"oof_gcf_spatial", "oof_gcf_random"};
    for (int k = 0; k < 2; ++k) {
      const morvex_column* o = find_column(p.r, "oof", oof[k]);
      for (int64_t i = 0; i < 155; ++i) {
        const double e = want[3103 + 155 * static_cast<size_t>(k) + static_cast<size_t>(i)];
        EXPECT_NEAR(o->values[i], e, 1e-12 * e) << oof[k] << " " << i;
      }
    }
  }

  // The pooled figures of "cv" from the "oof" columns, as R computes them:
  // 1 - sum((y - p)^2) / sum((y - mean(y))^2) and sqrt(mean((y - p)^2)).
  {
    const char* pooled[] = {"pooled_R2_base", "pooled_R2_gcf", "pooled_RMSE_base", "pooled_RMSE_gcf"};
    const char* oof_of[] = {"oof_base_spatial", "oof_gcf_spatial"};
    double mean = 0;
    for (int64_t i = 0; i < y->n; ++i) mean += y->values[i];
    mean /= static_cast<double>(y->n);
    for (int m = 0; m < 2; ++m) {
      const morvex_column* o = find_column(p.r, "oof", oof_of[m]);
      double sse = 0, sst = 0;
      for (int64_t i = 0; i < y->n; ++i) {
        sse += (y->values[i] - o->values[i]) * (y->values[i] - o->values[i]);
        sst += (y->values[i] - mean) * (y->values[i] - mean);
      }
      const double r2 = 1 - sse / sst, rmse = std::sqrt(sse / static_cast<double>(y->n));
      EXPECT_NEAR(find_column(p.r, "cv", pooled[m])->values[0], r2, 1e-14 * std::fabs(r2)) << pooled[m];
      EXPECT_NEAR(find_column(p.r, "cv", pooled[2 + m])->values[0], rmse, 1e-14 * rmse) << pooled[2 + m];
    }
  }

  // "builtin" and "r-ldouble" run both steps (a small predict: one partition, two folds).
  for (const char* arith : {"builtin", "r-ldouble"}) {
    const std::string flavour = std::string(R"(,"arith":")") + arith + "\"";
    Decoded sel(run_gcf(chain.params("select", flavour), tables).bytes);
    EXPECT_EQ(sel->status, 0) << arith << " " << sel->message_en;
    Decoded pre(run_gcf(chain.params("predict", flavour + R"(,"trees":10,"folds":2,"partitions":["random"])"),
                        tables).bytes);
    EXPECT_EQ(pre->status, 0) << arith << " " << pre->message_en;
    EXPECT_EQ(layout(pre.r).back(), "oof: grid_row/1 y/0 block/4 fold_random/1 oof_base_random/0 oof_gcf_random/0");
  }

  // One thread and eight, fast and reference; "native" and "r-arm64".
  EXPECT_EQ(run_gcf(predict, tables, {1, 1}).bytes, predicted.bytes);
  EXPECT_EQ(run_gcf(chain.params("predict", R"(,"trees":50,"folds":5,"arith":"r-arm64","map_colours":"varied")"),
                    tables, {8, 0}).bytes,
            predicted.bytes);
}


// The boundary of the run: one WKT text in ".geom" over part of meuse_grid (165 cells).
std::unique_ptr<io::LoadedTable> boundary_table() {
  std::vector<Column> columns;
  columns.push_back(make_string_column(
      ".geom", {std::string("POLYGON ((179910 331510, 180310 331310, 180510 331910, 179910 331910, 179910 331510))")}));
  return std::make_unique<io::LoadedTable>("bnd", std::move(columns));
}

TEST(GcfWorker, PredictWithBoundaryAndStepErrors) {
  const FieldChain& chain = field_chain();
  const auto samples = meuse_samples();
  const auto boundary = boundary_table();
  const std::vector<morvex_table> tables = {chain.grid->view(), samples->view(), boundary->view()};

  // pi 0 keeps one generated variable in each of the ten groups (P and D of five
  // covariates): ten maps on two pages.
  const std::string predict = chain.params("predict", R"(,"trees":50,"folds":5,"pi":0,"boundary":"bnd")");
  const WorkerOutcome run = run_gcf(predict, tables);
  Decoded p(run.bytes);
  ASSERT_EQ(p->status, 0) << p->message_en;
  EXPECT_EQ(find_column(p.r, "prediction", "pred_gcf")->n, 3103);  // the fields keep every cell
  const S charts = chart_ids(p.r);
  ASSERT_GE(charts.size(), 5u);
  EXPECT_EQ(charts[2], "selectedmaps_1");
  EXPECT_EQ(charts[3], "selectedmaps_2");
  for (int32_t i = 0; i < p->n_charts; ++i) {
    const std::string json = p->charts[i].json;
    if (std::string(p->charts[i].id).rfind("selectedmaps_", 0) != 0 && std::string(p->charts[i].id) != "predictionplot") {
      continue;
    }
    // Every map of these charts draws the 165 inside cells and the outline.
    EXPECT_NE(json.find(R"("name":"outline")"), std::string::npos) << p->charts[i].id;
    const Json chart = Json::parse(json);
    for (const Json& panel : chart.find("panels")->items()) {
      if (panel.find("fillScale") == nullptr) continue;
      EXPECT_EQ(panel.find("data")->find("columns")->items()[0].find("numbers")->size(), 165u);
    }
  }
  const S notes = logs(p.r);
  bool clipped = false;
  for (const std::string& n : notes) clipped |= n.find("The maps show the 165 of 3103 cells") != std::string::npos;
  EXPECT_TRUE(clipped);
  // "map_colours" absent is "varied".
  EXPECT_EQ(run_gcf(chain.params("predict", R"(,"trees":50,"folds":5,"pi":0,"boundary":"bnd","map_colours":"varied")"),
                    tables).bytes,
            run.bytes);

  struct Case {
    std::string params;
    std::string en, zh;
  };
  const std::vector<Case> cases = {
      {chain.params("predict", R"(,"trees":50,"map_colours":"pale")"),
       "Parameter 'map_colours' must be one of: varied, kind (got 'pale').",
       "参数 'map_colours' 必须是以下之一：varied, kind（实际为 'pale'）。"},
      {chain.params("select", R"(,"boundary":"bnd")"), "Unknown parameter 'boundary'.", "未知参数“boundary”。"},
      {chain.params("select", R"(,"sampleId":"landuse","gridId":"soil")"),
       "Fewer than 10 samples matched the grid: 155 records gave 0 sampled cells (155 unmatched: records 1, 2, 3, 4, "
       "5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 and 135 more). Check that the "
       "samples lie on the grid, in its coordinate system, or that their IDs match the grid's.",
       "与格网匹配的样本少于 10 个：155 条记录只匹配到 0 个格元（155 条未匹配：记录 1、2、3、4、5、6、7、8、9、10、11、12、13、"
       "14、15、16、17、18、19、20 及另外 135 个）。请检查样本是否落在格网上且坐标系与格网一致，"
       "或样本 ID 是否与格网 ID 对应。"},
      // A sample key alone names the grid's field of the same name, which
      // meuse_grid lacks: what to do, not a missing field.
      {chain.params("select", R"(,"sampleId":"landuse")"),
       "The grid has no field landuse, the sample key: choose the grid's own field as Grid key, or leave Sample key "
       "empty to match the samples to the grid cells by their location.",
       "格网没有样本键字段 landuse：请在“格网键”中选择格网自己的字段，或让“样本键”留空，按位置把样本匹配到格元。"},
  };
  for (const Case& c : cases) {
    Decoded d(run_gcf(c.params, tables).bytes);
    EXPECT_NE(d->status, 0) << c.params;
    EXPECT_EQ(std::string(d->message_en), c.en);
    EXPECT_EQ(std::string(d->message_zh), c.zh);
  }
}

// A copy of `table` whose coordinate column `name` has `value` at the given rows.
std::unique_ptr<io::LoadedTable> with_coordinate(const io::LoadedTable& table, const std::string& name,
                                                 std::vector<std::pair<size_t, double>> values) {
  std::vector<Column> columns = table.columns();
  for (Column& c : columns) {
    if (c.name != name) continue;
    for (const auto& [row, v] : values) c.values[row] = v;
  }
  return std::make_unique<io::LoadedTable>(table.name(), std::move(columns));
}

// Each of these used to run part or all of a step before failing with an
// internal error, or ran to the end and then clashed: now the step refuses at
// once, with nothing computed and no output.
TEST(GcfWorker, RefusesBadCoordinatesAndClashingNamesBeforeComputing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const auto small = lattice(5, 10, 0, 0);
  std::vector<Column> pair_columns;
  pair_columns.push_back(make_numeric_column("x", {0, nan}));
  pair_columns.push_back(make_numeric_column("y", {0, 1}));
  pair_columns.push_back(make_numeric_column("z", {1, 2}));
  const io::LoadedTable pair("grid", std::move(pair_columns));
  const std::string finite_en = "Coordinates must be finite numbers.", finite_zh = "坐标必须是有限数。";
  const std::string span_en =
      "The coordinates span too large a range to measure distances; use projected coordinates of a realistic extent.";
  const std::string span_zh = "坐标范围过大，无法计算距离；请使用范围合理的投影坐标。";
  struct Case {
    const char* what;
    std::string params;
    const io::LoadedTable* grid;
    int32_t status;
    std::string en, zh;
  };
  const auto nan_x = with_coordinate(*small, "x", {{3, nan}});
  const auto inf_y = with_coordinate(*small, "y", {{0, inf}});
  const auto huge = with_coordinate(*small, "x", {{0, -1e308}, {24, 1e308}});
  const std::vector<Case> cases = {
      // The default buffers come from the spacing, which indexes the grid.
      {"NaN x, default buffers", "{}", nan_x.get(), 2, finite_en, finite_zh},
      {"NaN x, buffers given", R"({"buffers":[20]})", nan_x.get(), 2, finite_en, finite_zh},
      {"infinite y", "{}", inf_y.get(), 2, finite_en, finite_zh},
      {"two locations, one NaN", "{}", &pair, 2, "At least 3 locations are needed.", "至少需要 3 个位置。"},
      {"extent beyond doubles", R"({"buffers":[20]})", huge.get(), 2, span_en, span_zh},
      {"repeated covariate", R"({"covariates":["z","z"]})", small.get(), 1, "The covariate z is listed twice.",
       "协变量 z 被列出了两次。"},
      {"buffers written alike", R"({"buffers":[10.00000001,10.00000002]})", small.get(), 1,
       "The buffers 10.00000001 and 10.00000002 would both be written 10 in the variable names; use values that "
       "differ within 7 significant digits.",
       "缓冲半径 10.00000001 与 10.00000002 在变量名中都会写作 10；请使用前 7 位有效数字内不同的值。"},
      {"levels written alike", R"({"buffers":[20],"probs":[0,0.1,0.10000001,1]})", small.get(), 1,
       "The quantile levels 0.1 and 0.10000001 would both be written 0.1 in the variable names; use values that "
       "differ within 7 significant digits.",
       "分位水平 0.1 与 0.10000001 在变量名中都会写作 0.1；请使用前 7 位有效数字内不同的值。"},
      {"variogram radii written alike", R"({"buffers":[20],"varioBuffers":[30.000000001,30.000000002]})", small.get(),
       1,
       "The variogram buffers 30.000000001 and 30.000000002 would both be written 30 in the variable names; use "
       "values that differ within 7 significant digits.",
       "变异函数半径 30.000000001 与 30.000000002 在变量名中都会写作 30；请使用前 7 位有效数字内不同的值。"},
  };
  for (const Case& c : cases) {
    for (int32_t mode : {0, 1}) {
      const WorkerOutcome run = run_gcf(c.params, {c.grid->view()}, {2, mode});
      ASSERT_EQ(run.exit_code, 0) << c.what;
      Decoded d(run.bytes);
      EXPECT_EQ(d->status, c.status) << c.what << " mode " << mode;
      EXPECT_EQ(std::string(d->message_en), c.en) << c.what;
      EXPECT_EQ(std::string(d->message_zh), c.zh) << c.what;
      EXPECT_EQ(d->n_outputs, 0) << c.what;
    }
  }

  // The later steps read the same grid: a missing coordinate is refused there
  // too, whether the samples are matched by position or by id.
  const FieldChain& chain = field_chain();
  const auto samples = meuse_samples();
  const auto holed = with_coordinate(*chain.grid, "x", {{7, nan}});
  for (const std::string& extra : {std::string(), std::string(R"(,"sampleId":"landuse","gridId":"soil")")}) {
    Decoded d(run_gcf(chain.params("select", extra), {holed->view(), samples->view()}).bytes);
    EXPECT_EQ(d->status, 2) << extra;
    EXPECT_EQ(std::string(d->message_en), finite_en) << extra;
    EXPECT_EQ(d->n_outputs, 0);
  }
  // A repeated partition names its result columns twice.
  Decoded twice(run_gcf(chain.params("predict", R"(,"trees":50,"folds":5,"partitions":["random","random"])"),
                        {chain.grid->view(), samples->view()})
                    .bytes);
  EXPECT_EQ(twice->status, 1);
  EXPECT_EQ(std::string(twice->message_en), "The partition 'random' is listed twice in 'partitions'.");
  EXPECT_EQ(std::string(twice->message_zh), "划分“random”在 partitions 中列出了两次。");
  EXPECT_EQ(twice->n_outputs, 0);
}

// Each of these used to end with status 0 and nothing to show for it: every
// prediction NaN, or an empty cross-validation table.
TEST(GcfWorker, RefusesResponsesAndPartitionsThatWouldLeaveNothing) {
  const FieldChain& chain = field_chain();
  const auto samples = meuse_samples();
  const std::string predict = chain.params("predict", R"(,"trees":10,"folds":2)");
  const auto huge = with_coordinate(*samples, "zinc", {{3, 1e308}, {40, -1e308}});
  const auto one_huge = with_coordinate(*samples, "zinc", {{3, 1e308}});
  const std::string spread_en =
      "The response 'zinc' has values too large for the forest (their standard deviation overflows); rescale it, "
      "e.g. divide by a power of ten.";
  const std::string spread_zh = "响应变量“zinc”的数值过大，随机森林无法处理（标准差溢出）；请先缩放，例如除以 10 的幂。";
  struct Case {
    std::string what, params;
    const io::LoadedTable* samples;
    int32_t status;
    std::string en, zh;
  };
  const Case cases[] = {
      {"zinc 1e308 and -1e308", predict, huge.get(), 2, spread_en, spread_zh},
      {"zinc 1e308 once, select", chain.params("select", ""), one_huge.get(), 2, spread_en, spread_zh},
      {"no partition", chain.params("predict", R"(,"trees":10,"folds":2,"partitions":[])"), samples.get(), 1,
       "Choose at least one kind of cross-validation.", "请至少选择一种交叉验证。"},
  };
  for (const Case& c : cases) {
    Decoded d(run_gcf(c.params, {chain.grid->view(), c.samples->view()}).bytes);
    EXPECT_EQ(d->status, c.status) << c.what;
    EXPECT_EQ(std::string(d->message_en), c.en) << c.what;
    EXPECT_EQ(std::string(d->message_zh), c.zh) << c.what;
    EXPECT_EQ(d->n_outputs, 0) << c.what;
  }
}

// Every pair of points within the largest variogram radius is held per window:
// a radius over the whole of a 40,000-cell grid is refused before the windows,
// naming the parameters to change, in both modes.
TEST(GcfWorker, RefusesLocalVariogramsThatWouldNotFit) {
  const auto big = lattice(200, 1, 0, 0);
  for (int32_t mode : {0, 1}) {
    const WorkerOutcome run = run_gcf(R"({"buffers":[2],"varioBuffers":[1000]})", {big->view()}, {4, mode});
    ASSERT_EQ(run.exit_code, 0);
    Decoded d(run.bytes);
    EXPECT_EQ(d->status, 1) << d->message_en;
    const std::string en = d->message_en;
    EXPECT_EQ(en.rfind("The local variograms would need ", 0), 0u) << en;
    EXPECT_NE(en.find("use smaller varioBuffers (or buffers), or turn varioExp off."), std::string::npos) << en;
    EXPECT_NE(std::string(d->message_zh).find("请使用更小的 varioBuffers（或 buffers），或关闭 varioExp。"),
              std::string::npos);
    EXPECT_EQ(d->n_outputs, 0);
  }
  // Radii of a few cells fit.
  const auto grid = lattice(30, 1, 0, 0);
  Decoded ok(run_gcf(R"({"buffers":[2,4],"varioBuffers":[4]})", {grid->view()}).bytes);
  EXPECT_EQ(ok->status, 0) << ok->message_en;
}

TEST(GcfWorker, MissingCandidateOnTheGridAndFewCells) {
  const FieldChain& chain = field_chain();
  const auto samples = meuse_samples();
  // The first candidate goes missing at one grid cell that no sample reaches.
  std::vector<Column> columns = chain.grid->columns();
  const std::string first = chain.candidates.front();
  for (Column& c : columns) {
    if (c.name == first) c.values[3000] = std::numeric_limits<double>::quiet_NaN();
  }
  const io::LoadedTable holed("meuse_grid", std::move(columns));
  const std::vector<morvex_table> tables = {holed.view(), samples->view()};
  Decoded select(run_gcf(chain.params("select", ""), tables).bytes);
  EXPECT_EQ(select->status, 0) << select->message_en;
  // What the field step let through the prediction finishes: the cell is
  // counted and named when a model needs the missing candidate, and every
  // other cell is predicted.
  Decoded predict(run_gcf(chain.params("predict", R"(,"trees":20)"), tables).bytes);
  ASSERT_EQ(predict->status, 0) << predict->message_en;
  const morvex_column* model = find_column(predict.r, "prediction", "pred_gcf");
  const morvex_column* base = find_column(predict.r, "prediction", "pred_base");
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->n, 3103);
  for (int64_t k = 0; k < model->n; ++k) {
    if (k == 3000) continue;
    EXPECT_TRUE(std::isfinite(model->values[k]) && std::isfinite(base->values[k])) << k;
  }
  const bool gap = !std::isfinite(model->values[3000]) || !std::isfinite(base->values[3000]);
  bool told = false;
  for (int32_t i = 0; i < predict->n_logs; ++i) {
    told = told || std::string(predict->logs[i].text_en) ==
                       "1 of 3103 grid cells has a missing value of a model variable and is not predicted (grid "
                       "row 3001).";
  }
  EXPECT_EQ(told, gap);

  // 9 sampled cells from 155 records: the note, then the error.
  std::vector<Column> few;
  for (const Column& c : samples->columns()) {
    Column copy = c;
    if (c.name == "x" || c.name == "y") {
      for (size_t i = 9; i < copy.values.size(); ++i) copy.values[i] = 0;  // far off the grid
    }
    few.push_back(std::move(copy));
  }
  const io::LoadedTable nine("meuse", std::move(few));
  Decoded d(run_gcf(chain.params("select", ""), {chain.grid->view(), nine.view()}).bytes);
  EXPECT_EQ(d->status, 2);
  EXPECT_STREQ(d->message_en,
               "Fewer than 10 samples matched the grid: 155 records gave 9 sampled cells (146 unmatched: records 10, 11, "
               "12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29 and 126 more)."
               " Check that the samples lie on the grid, in its coordinate system, or that their IDs match the grid's.");
  ASSERT_GE(d->n_logs, 1);
  EXPECT_STREQ(d->logs[0].text_en,
               "9 sampled cells from 155 records (146 unmatched, 0 without y, 0 without a covariate's value; the other 9 records in 9 cells, 0 of them with several records; each record under the first of these that applies).");
}

// A hole in one band under a sample: its cell is left out of the training
// set with the record named, and the selection finishes.
std::vector<double> column_values(const io::LoadedTable& t, const std::string& name) {
  for (const Column& c : t.columns()) {
    if (c.name == name) return c.values;
  }
  return {};
}

// The grid cell nearest to each sample, in the samples' order.
std::vector<size_t> cells_under(const io::LoadedTable& grid, const io::LoadedTable& samples) {
  const std::vector<double> gx = column_values(grid, "x"), gy = column_values(grid, "y");
  const std::vector<double> sx = column_values(samples, "x"), sy = column_values(samples, "y");
  std::vector<size_t> under(sx.size(), 0);
  for (size_t s = 0; s < sx.size(); ++s) {
    for (size_t k = 1; k < gx.size(); ++k) {
      if (std::hypot(gx[k] - sx[s], gy[k] - sy[s]) < std::hypot(gx[under[s]] - sx[s], gy[under[s]] - sy[s])) under[s] = k;
    }
  }
  return under;
}

TEST(GcfWorker, ASampledCellInAGapOfOneCandidateIsLeftOutAndNamed) {
  const FieldChain& chain = field_chain();
  const auto samples = meuse_samples();
  const size_t under = cells_under(*chain.grid, *samples)[0];
  std::vector<Column> columns = chain.grid->columns();
  const std::string first = chain.candidates.front();
  for (Column& c : columns) {
    if (c.name == first) c.values[under] = std::numeric_limits<double>::quiet_NaN();
  }
  const io::LoadedTable holed("meuse_grid", std::move(columns));
  Decoded select(run_gcf(chain.params("select", ""), {holed.view(), samples->view()}).bytes);
  ASSERT_EQ(select->status, 0) << select->message_en;
  bool told = false;
  for (int32_t i = 0; i < select->n_logs; ++i) {
    told = told || std::string(select->logs[i].text_en) ==
                       "1 sampled cell has no value of " + first + " and was left out (record 1).";
  }
  EXPECT_TRUE(told);
}

// Covariates given one value at every sampled cell and left as they were
// elsewhere on the grid: the prediction says them once, as one sentence with
// their count and every name (one covariate alone in its own), as the SD
// toolsets' last steps say it; the selection, which predicts nothing, does
// not.
TEST(GcfWorker, ThePredictionTellsCovariatesConstantAtTheSampledCellsInOneSentence) {
  const FieldChain& chain = field_chain();
  const auto samples = meuse_samples();
  const std::vector<size_t> under = cells_under(*chain.grid, *samples);
  const std::string why_many = ": the model cannot learn from them what the grid's values of them mean.",
                    why_many_zh = "：模型无法从样本中学到它们在格网上的取值意味着什么。";
  struct Case {
    S constant;
    std::string en, zh;
  };
  const Case cases[] = {
      {{"part.a"},
       "The covariate “part.a” is constant at the samples but varies on the grid: the model cannot learn from it what "
       "the grid's values of it mean.",
       "协变量“part.a”在样本上为常数，但在格网上有变化：模型无法从样本中学到它在格网上的取值意味着什么。"},
      {{"dist", "ffreq", "part.b"},
       "3 of 5 covariates are constant at the samples but vary on the grid (dist, ffreq, part.b)" + why_many,
       "共 5 个协变量中，有 3 个在样本上为常数，但在格网上有变化（dist、ffreq、part.b）" + why_many_zh},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.en);
    std::vector<Column> columns = chain.grid->columns();
    for (Column& column : columns) {
      if (std::find(c.constant.begin(), c.constant.end(), column.name) == c.constant.end()) continue;
      for (const size_t k : under) column.values[k] = 0.5;
    }
    const io::LoadedTable flat("meuse_grid", std::move(columns));
    const std::vector<morvex_table> tables = {flat.view(), samples->view()};
    for (const std::string step : {"select", "predict"}) {
      SCOPED_TRACE(step);
      Decoded d(run_gcf(chain.params(step, step == "predict" ? R"(,"trees":20,"folds":2,"partitions":["random"])" : ""),
                        tables)
                    .bytes);
      ASSERT_EQ(d->status, 0) << d->message_en;
      S told, told_zh;
      for (int32_t i = 0; i < d->n_logs; ++i) {
        const std::string en = d->logs[i].text_en;
        if (en.find("constant at the samples but var") == std::string::npos) continue;
        EXPECT_EQ(d->logs[i].level, 1) << en;
        told.push_back(en);
        told_zh.emplace_back(d->logs[i].text_zh);
      }
      EXPECT_EQ(told, step == "predict" ? S{c.en} : S{});
      EXPECT_EQ(told_zh, step == "predict" ? S{c.zh} : S{});
    }
  }
}

TEST(GcfWorker, CancellingEndsTheRunWithoutOutputs) {
  const FieldChain& chain = field_chain();
  const auto samples = meuse_samples();
  const std::vector<morvex_table> tables = {chain.grid->view(), samples->view()};
  // Cancels at the first report after the start of the computation.
  auto cancel_late = [](void*, double fraction, const char* message) -> int32_t {
    return fraction > 0 || (message != nullptr && std::strcmp(message, "Local normalisation") == 0) ? 1 : 0;
  };
  const auto grid = meuse_grid_table();
  const morvex_table g = grid->view();
  for (const std::string& params :
       {std::string(R"({"covariates":["dist"],"buffers":[80,120]})"), chain.params("select", "")}) {
    const bool field = params.find("samples") == std::string::npos;
    morvex_result* r = run_method("gcf", params.c_str(), field ? &g : tables.data(), field ? 1 : 2, nullptr,
                                  cancel_late, nullptr);
    EXPECT_EQ(r->status, 5) << params.substr(0, 40);
    EXPECT_EQ(r->n_outputs, 0);
    EXPECT_EQ(r->n_charts, 0);
    morvex_free_result(r);
  }
}

}  // namespace
}  // namespace morvex::gcf
