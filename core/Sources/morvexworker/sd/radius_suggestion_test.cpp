// The radius sdo's field step suggests when its radii reach no cell of the
// grid: a radius the user gives as told must hold the cells the statistics
// need around every sample among the cells, not only reach the nearest one.
// Every count here is a plain scan of the grid, not the worker's index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/number_text.h"
#include "core/run_method.h"
#include "property.h"
#include "sd/sd_test_fixture.h"

namespace {

using morvex::Column;
using morvex::io::LoadedTable;

struct Lattice {
  double h = 1;
  std::vector<double> gx, gy, a, b;
  std::vector<double> sx, sy;
};

struct Refusal {
  int status = 0;
  std::string en, zh;
};

// sdo's field step on the lattice's samples and cells, given `more` of its
// parameters (the radii and min_cells among them); the caller frees it.
morvex_result* sdo_field(const Lattice& k, const std::string& more) {
  const auto grid = std::make_unique<LoadedTable>(
      "grid", std::vector<Column>{morvex::make_numeric_column("x", k.gx), morvex::make_numeric_column("y", k.gy),
                                  morvex::make_numeric_column("a", k.a), morvex::make_numeric_column("b", k.b)});
  std::vector<double> resp;
  for (size_t s = 0; s < k.sx.size(); ++s) resp.push_back(std::cos(static_cast<double>(s)));
  const auto samples = std::make_unique<LoadedTable>(
      "samples", std::vector<Column>{morvex::make_numeric_column("x", k.sx), morvex::make_numeric_column("y", k.sy),
                                     morvex::make_numeric_column("resp", resp)});
  const std::string params = R"({"samples":"samples","grid":"grid","covariates":["a","b"],"_units":"metres",)" + more + "}";
  const std::vector<morvex_table> tables = {samples->view(), grid->view()};
  const morvex_options options{2, 0};
  return morvex::run_method("sdo", params.c_str(), tables.data(), 2, &options, nullptr, nullptr);
}

Refusal field_step(const Lattice& k, double radius, int64_t min_cells) {
  morvex_result* r = sdo_field(k, R"("buffers":[)" + morvex::format_number(radius) + R"(],"min_cells":)" +
                                      std::to_string(min_cells));
  Refusal out{r->status, r->message_en ? r->message_en : "", r->message_zh ? r->message_zh : ""};
  morvex_free_result(r);
  return out;
}

// The radius after "give radii of at least " (NaN when none is given).
double suggested(const std::string& message) {
  const std::string lead = "give radii of at least ";
  const size_t at = message.find(lead);
  if (at == std::string::npos) return NAN;
  return std::strtod(message.c_str() + at + lead.size(), nullptr);
}

// Cells with a value of `values` strictly within r of (x, y).
int64_t cells_within(const Lattice& k, const std::vector<double>& values, double x, double y, double r) {
  int64_t n = 0;
  for (size_t g = 0; g < k.gx.size(); ++g)
    if (std::isfinite(values[g]) && std::hypot(k.gx[g] - x, k.gy[g] - y) < r) ++n;
  return n;
}

double nearest_valued(const Lattice& k, double x, double y) {
  double best = INFINITY;
  for (size_t g = 0; g < k.gx.size(); ++g)
    if (std::isfinite(k.a[g]) || std::isfinite(k.b[g])) best = std::min(best, std::hypot(k.gx[g] - x, k.gy[g] - y));
  return best;
}

// The least distance within which (x, y) has `fewest` cells of `values`
// (infinite when the grid has fewer).
double reach_of(const Lattice& k, const std::vector<double>& values, double x, double y, int64_t fewest) {
  std::vector<double> d;
  for (size_t g = 0; g < k.gx.size(); ++g)
    if (std::isfinite(values[g])) d.push_back(std::hypot(k.gx[g] - x, k.gy[g] - y));
  if (static_cast<int64_t>(d.size()) < fewest) return INFINITY;
  std::nth_element(d.begin(), d.begin() + (fewest - 1), d.end());
  return d[static_cast<size_t>(fewest - 1)];
}

// The claim of the refusal, checked against the grid: the suggested radius
// holds the cells every sample among the cells needs, and is no larger
// than rounding up at its third significant digit makes it. Answers what
// is wrong, or nothing.
std::string suggestion_fault(const Lattice& k, int64_t min_cells, const Refusal& r, bool shown) {
  const int64_t fewest = std::max<int64_t>(min_cells, 2);
  double needed = 0;
  for (size_t s = 0; s < k.sx.size(); ++s) {
    if (!(nearest_valued(k, k.sx[s], k.sy[s]) <= k.h)) continue;
    for (const std::vector<double>* values : {&k.a, &k.b})
      needed = std::max(needed, reach_of(k, *values, k.sx[s], k.sy[s], fewest));
  }
  const double x = suggested(r.en);
  const std::string n = std::to_string(fewest);
  const bool claimed =
      r.en.find(", which hold the " + n + " cells with a value that the statistics need around each of these samples.") !=
      std::string::npos;
  if (shown && !(r.status == 2 && std::isfinite(x))) return "no radius suggested: " + r.en;
  if (!std::isfinite(x)) return "";
  // Fewer cells than the statistics need: no radius holds them, and none is
  // said to.
  if (!std::isfinite(needed)) return claimed ? "a count claimed the grid cannot give: " + r.en : "";
  if (!claimed) return "no count claimed: " + r.en;
  if (r.zh.find("这样的半径在这些样本周围都包含统计量所需的 " + n + " 个有值的格元。") == std::string::npos)
    return "the Chinese lacks the claim: " + r.zh;
  for (size_t s = 0; s < k.sx.size(); ++s) {
    if (!(nearest_valued(k, k.sx[s], k.sy[s]) <= k.h)) continue;
    for (const std::vector<double>* values : {&k.a, &k.b})
      if (cells_within(k, *values, k.sx[s], k.sy[s], x) < fewest)
        return "sample " + std::to_string(s + 1) + " holds fewer than " + n + " cells within " +
               morvex::format_number(x) + ": " + r.en;
  }
  if (!(x <= needed * 1.011)) return "a radius far past the " + morvex::format_number(needed) + " needed: " + r.en;
  return "";
}

// A full nx × ny lattice of spacing h with samples between its cells.
Lattice full_lattice(double h, int nx, int ny) {
  Lattice k;
  k.h = h;
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      k.gx.push_back(i * h);
      k.gy.push_back(j * h);
      k.a.push_back(std::sin(i * 0.7) + 0.3 * j);
      k.b.push_back((i * 7 + j * 3) % 5);
    }
  for (int s = 0; s < 12; ++s) {
    k.sx.push_back((1 + s % 6 * 1.3 + 0.5) * h);
    k.sy.push_back((1 + s / 6 * 2 + 0.37) * h);
  }
  return k;
}

// The trial's 500 m cells once suggested 337 m, a radius holding one cell
// where min_cells asks for 10.
TEST(SdoRadiusSuggestion, TheSuggestedRadiusHoldsTheCellsTheStatisticsNeed) {
  const struct {
    double h;
    int64_t min_cells;
  } cases[] = {{500, 10}, {500, 1}, {500, 25}, {40, 10}, {40, 0}, {1, 3}, {0.25, 50}, {2.5, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE("spacing " + morvex::format_number(c.h) + ", min_cells " + std::to_string(c.min_cells));
    const Lattice k = full_lattice(c.h, 12, 10);
    const Refusal r = field_step(k, 0.1 * c.h, c.min_cells);
    EXPECT_NE(r.en.find("the buffer radii are too small for the grid’s cells"), std::string::npos) << r.en;
    EXPECT_EQ(suggestion_fault(k, c.min_cells, r, true), "");
  }
}

// The default radii, one too small for the cells and one wide: the warning
// names the cells the statistics need as min_cells' count only where
// min_cells asks for them; below 2 the statistics still need 2, for a
// spread, and lowering min_cells is no advice.
TEST(SdoRadiusSuggestion, TheCellsTheStatisticsNeedAreMinCellsOnlyWhereItAsksForThem) {
  const Lattice k = full_lattice(40, 12, 10);
  const struct {
    int64_t min_cells;
    const char* en;
    const char* zh;
  } cases[] = {
      {0, "and the statistics need 2 for a spread, whatever min_cells is.", "而统计量需要 2 个才有离散度，与 min_cells 的取值无关。"},
      {1, "and the statistics need 2 for a spread, whatever min_cells is.", "而统计量需要 2 个才有离散度，与 min_cells 的取值无关。"},
      {2, "and the statistics need 2 (min_cells).", "而统计量需要 2 个（min_cells）。"},
      {10, "and the statistics need 10 (min_cells).", "而统计量需要 10 个（min_cells）。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("min_cells " + std::to_string(c.min_cells));
    morvex_result* r = sdo_field(k, R"("_default_buffers":true,"buffers":[4,400],"min_cells":)" + std::to_string(c.min_cells));
    ASSERT_EQ(r->status, 0) << r->message_en;
    std::string en, zh;
    for (int32_t i = 0; i < r->n_logs; ++i)
      if (std::string(r->logs[i].text_en).find(" zero at every sample (") != std::string::npos) {
        en = r->logs[i].text_en;
        zh = r->logs[i].text_zh;
      }
    morvex_free_result(r);
    EXPECT_NE(en.find(c.en), std::string::npos) << en;
    EXPECT_NE(zh.find(c.zh), std::string::npos) << zh;
    if (c.min_cells < 2) {
      EXPECT_EQ(en.find("(min_cells)"), std::string::npos) << en;
      EXPECT_EQ(zh.find("（min_cells）"), std::string::npos) << zh;
    }
  }
}

// More cells needed than the grid holds: the refusal asks for radii that
// reach a cell and claims no count it cannot keep.
TEST(SdoRadiusSuggestion, AGridWithFewerCellsThanNeededGetsNoCountedClaim) {
  const Lattice k = full_lattice(500, 12, 10);
  const Refusal r = field_step(k, 50, 500);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.en.find("cells with a value"), std::string::npos) << r.en;
  EXPECT_EQ(suggestion_fault(k, 500, r, true), "");
}

// Generated grids: spacing, extent, absent cells, empty cells of one
// covariate and a river, with samples among the cells and radii that reach
// none of them.
void check_generated() {
  Lattice k;
  k.h = *rc::gen::element(0.5, 1.0, 40.0, 500.0, 0.013);
  const int nx = *rc::gen::inRange(4, 18), ny = *rc::gen::inRange(3, 14);
  const int river = *rc::gen::inRange(-1, nx);
  const int holes = *rc::gen::inRange(0, 4);  // one cell in 2^holes - 1 absent, none for 0
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      if (holes > 0 && (i * 31 + j * 17) % ((1 << holes) + 3) == 0) continue;
      k.gx.push_back(i * k.h);
      k.gy.push_back(j * k.h);
      k.a.push_back(i == river ? NAN : std::sin(i * 0.7) + 0.3 * j);
      k.b.push_back((i + j) % 4 == 0 ? NAN : (i * 7 + j * 3) % 5);
    }
  RC_PRE(k.gx.size() >= 4);
  const int n = *rc::gen::inRange(10, 40);
  for (int s = 0; s < n; ++s) {
    const double fx = *rc::gen::inRange(0, 1000) / 1000.0, fy = *rc::gen::inRange(0, 1000) / 1000.0;
    k.sx.push_back(fx * (nx - 1) * k.h);
    k.sy.push_back(fy * (ny - 1) * k.h);
  }
  double closest = INFINITY;
  for (size_t s = 0; s < k.sx.size(); ++s) closest = std::min(closest, nearest_valued(k, k.sx[s], k.sy[s]));
  RC_PRE(closest > 1e-6 * k.h);
  const int64_t min_cells = *rc::gen::element<int64_t>(0, 1, 2, 5, 10, 20);
  const Refusal r = field_step(k, 0.5 * closest, min_cells);
  RC_CLASSIFY(std::isfinite(suggested(r.en)), "a radius suggested");
  RC_ASSERT(r.status == 2);
  const std::string fault = suggestion_fault(k, min_cells, r, false);
  if (!fault.empty()) RC_FAIL(fault);
}

}  // namespace

KESTROW_PROPERTY(SdoRadiusSuggestionProperty, TheSuggestedRadiusHoldsMinCellsAroundEverySampleAmongTheCells, 40, ()) {
  check_generated();
}
