// The GOS report says which way GOS moved a baseline's error only where the
// digits its table prints show it: on generated accuracy tables (baselines
// equal to GOS, a few units in the last place off, a move that may round away
// at the table's three decimals, or a large one; errors of every size and
// unit) and
// splits of every spread, each cell and each "reduces" or "increases" agrees
// with the two errors as printed.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidcheck.h>

#include "core/comparisons.h"
#include "figure_beside.h"
#include "property.h"
#include "report/report_builder.h"
#include "report/testing_sources.h"

namespace kestrow::report {
namespace {

using namespace testing;

std::string tool() {
  return R"({"schema":"kestrow.tool/1","id":"gos","name":"gos","title":{"en":"T"},)"
         R"("engine":{"kind":"morvexcore","entry":"gos"},"params":[]})";
}

// A number as the run's CSV holds it.
std::string written(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// The reduction the worker writes: of the baseline's error, in percent.
double reduction(double base, double gos) {
  return morvex::cmp::zero_within_rounding((base - gos) / base, 1.0) * 100;
}

struct Row {
  std::string model, shown;
  double mae = 0, rmse = 0;
};

// The last of the verbs before `at` in a sentence: which way the percentage
// at `at` is said to go.
std::string verbBefore(const std::string& text, std::size_t at) {
  const std::size_t r = text.rfind("reduces", at), i = text.rfind("increases", at);
  if (r == std::string::npos && i == std::string::npos) return "";
  if (i == std::string::npos) return "reduces";
  if (r == std::string::npos) return "increases";
  return r > i ? "reduces" : "increases";
}

KESTROW_PROPERTY(GosReportProperty, TheWordSaidAgreesWithTheErrorsAsPrinted, 150, ()) {
  const double rmse = *rc::gen::oneOf(rc::gen::element(0.4116, 2.0, 56.196, 0.0021, 1234.5678, 0.9, 0.00025),
                                      properties::errorOfAnyUnit());
  const double mae = rmse * *rc::gen::element(0.6, 0.8, 1.0);
  std::vector<Row> rows = {{"GOS", "GOS", mae, rmse}};
  // A baseline's errors beside GOS's, never nought; or those of a baseline
  // that fits the samples exactly, what rounding leaves (up to 2^-26 of GOS's).
  const auto beside = [](double gos) { return *properties::figureBeside(gos, 1e-9); };
  const auto baseline = [&](const char* id, const char* shown) {
    if (*rc::gen::inRange(0, 4) == 0) {
      const double share = *rc::gen::element(0.0, 1e-200, 1e-17, 1e-12, 0x1p-27, 0x1p-26);
      rows.push_back({id, shown, mae * share, rmse * share});
    } else {
      rows.push_back({id, shown, beside(mae), beside(rmse)});
    }
  };
  if (*rc::gen::arbitrary<bool>()) baseline("BCS", "BCS");
  if (*rc::gen::arbitrary<bool>()) baseline("MLR", "linear regression");
  const int nrepeat = *rc::gen::element(1, 2, 5);
  const double width = *rc::gen::element(0.0, 1e-4, 0.01, 0.2) * rmse;

  std::string accuracy = "model,kappa,mae,rmse,mae_reduction_pct,rmse_reduction_pct\n";
  for (const Row& r : rows)
    accuracy += r.model + "," + (r.model == "GOS" ? "0.5" : "") + "," + written(r.mae) + "," + written(r.rmse) + "," +
                (r.model == "GOS" ? "," : written(reduction(r.mae, mae)) + "," + written(reduction(r.rmse, rmse))) + "\n";
  std::string repeats = "kappa,repeat,rmse\n";
  for (int i = 0; i < nrepeat; ++i)
    repeats += "0.5," + std::to_string(i + 1) + "," + written(rmse + width * (nrepeat > 1 ? 2.0 * i / (nrepeat - 1) - 1 : 0)) + "\n";
  RC_TAG(nrepeat);

  RunFolders folders;
  // The blocks point into the report: it outlives them.
  const Report report = ReportBuilder::build(sources(
      manifest(tool()), {folders.run("gos", {{"accuracy", accuracy}, {"kappa_rmse_repeats", repeats}}, "",
                                     R"({"nrepeat":)" + std::to_string(nrepeat) + "}")}));
  const Report::Table* table = nullptr;
  std::string bullets;
  for (const auto& block : report.results) {
    if (const auto* t = std::get_if<Report::Table>(&block); t && !table) table = t;
    if (const auto* b = std::get_if<Report::Bullet>(&block)) bullets += b->text + "\n";
  }
  RC_ASSERT(table != nullptr);
  RC_ASSERT(table->rows.size() == rows.size());
  // An exact fit: an error no larger than 2^-26 of the largest of its column.
  const auto exactFit = [&](std::size_t i, std::size_t column) {
    double largest = 0;
    for (const Row& r : rows) largest = std::max(largest, column == 2u ? r.mae : r.rmse);
    const double e = column == 2u ? rows[i].mae : rows[i].rmse;
    return e <= 0x1p-26 * largest;
  };
  for (std::size_t i = 1; i < rows.size(); ++i) {
    for (const std::size_t column : {2u, 3u}) {
      const std::string& gosShown = table->rows[0][column];
      const std::string& baseShown = table->rows[i][column];
      const std::string& cell = table->rows[i][column + 2];
      // An exact fit prints as nought, with no percentage of it beside.
      if (exactFit(i, column)) {
        RC_ASSERT(baseShown == "0.000");
        RC_ASSERT(cell == "\u2013");
        continue;
      }
      // GOS's own exact fit beside a baseline's error is a move, though
      // "0.000" and that error's finer digits may read alike.
      const bool gosExact = exactFit(0, column);
      if (gosExact) RC_ASSERT(gosShown == "0.000");
      // Errors a reader reads alike, or that are one value but for their
      // last bits, are no change; errors read apart show their reduction,
      // whose sign is the printed errors' order.
      const bool one =
          !gosExact &&
          (properties::readAlike(gosShown, baseShown) ||
           morvex::cmp::equal_within_rounding(column == 2u ? mae : rmse, column == 2u ? rows[i].mae : rows[i].rmse, 0));
      RC_ASSERT((cell == "no change") == one);
      // Three significant digits whatever the unit: a move of more than a
      // percent shows in the two errors and its cell.
      if (!gosExact) RC_ASSERT(properties::significantDigits(gosShown) >= 3u);
      RC_ASSERT(properties::significantDigits(baseShown) >= 3u);
      if (properties::apartByMoreThanAPercent(column == 2u ? mae : rmse, column == 2u ? rows[i].mae : rows[i].rmse))
        RC_ASSERT(!one);
      if (one) continue;
      if (cell.find_first_of("123456789") < cell.find_first_not_of("-0123456789."))
        RC_ASSERT((std::strtod(cell.c_str(), nullptr) > 0) == (std::stod(gosShown) < std::stod(baseShown)));
    }
    // Every percentage said against a baseline goes the way its printed
    // RMSE and GOS's do, and none is said beside RMSEs that print alike.
    const std::string& gosShown = table->rows[0][3];
    const std::string& baseShown = table->rows[i][3];
    const std::size_t against = bullets.find("% against " + rows[i].shown);
    if (exactFit(i, 3u)) {
      RC_ASSERT(against == std::string::npos);
      RC_ASSERT(bullets.find("cannot be compared in percent with " + rows[i].shown) != std::string::npos);
    } else if (!exactFit(0, 3u) && properties::readAlike(gosShown, baseShown)) {
      RC_ASSERT(against == std::string::npos);
      RC_ASSERT(bullets.find("differs from " + rows[i].shown + " by") == std::string::npos);
      RC_ASSERT(bullets.find(rows[i].shown) != std::string::npos);
    } else if (against != std::string::npos) {
      RC_ASSERT(verbBefore(bullets, against) == (std::stod(gosShown) < std::stod(baseShown) ? "reduces" : "increases"));
    }
  }
}

}  // namespace
}  // namespace kestrow::report
