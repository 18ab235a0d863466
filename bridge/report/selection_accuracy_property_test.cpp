// The accuracy table of the selection reports (sdo, sda, gcf) claims no
// change its printed figures do not show, and prints every figure its
// sentences rest on: on generated fold results (a model equal to the
// baseline, a few units in the last place off, tiny moves that may round
// away, errors in any unit, large moves; spreads of every size), each
// mean and spread is printed as the worker's notes print it, each change cell
// goes the way its two printed means do, and the change line and the table's
// notes name only figures and changes the table shows.

#include <algorithm>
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
#include "report/testing_selection.h"

namespace kestrow::report {
namespace {

using namespace testing;

const std::string kDash = "\u2013";

// A number as the run's CSV holds it.
std::string written(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// A cell "mean ± sd": its mean's digits.
std::string meanOf(const std::string& cell) { return cell.substr(0, cell.find(" \u00b1 ")); }

// The last decimal's unit of a printed figure ("0.0021": 1e-4).
double unitOf(const std::string& shown) {
  const auto dot = shown.find('.');
  return dot == std::string::npos ? 1 : std::pow(10.0, -static_cast<double>(shown.size() - dot - 1));
}

struct Partition {
  std::string name;
  double r2Base, r2Model, rmseBase, rmseModel;
};

KESTROW_PROPERTY(SelectionAccuracyProperty, NoCellOrSentenceClaimsAChangeTheTableDoesNotShow, 150, ()) {
  const std::string id = *rc::gen::element<std::string>("sdo", "sda", "gcf");
  std::vector<Partition> partitions;
  std::string cv = "partition,R2_base,R2_base_sd,R2_" + id + ",R2_" + id + "_sd,RMSE_base,RMSE_base_sd,RMSE_" + id +
                   ",RMSE_" + id + "_sd,R2_imp,RMSE_imp\n";
  for (const char* name : {"spatial", "random"}) {
    if (!partitions.empty() && *rc::gen::arbitrary<bool>()) break;
    Partition p{name, 0, 0, 0, 0};
    p.r2Base = *rc::gen::oneOf(rc::gen::element(0.0, 0.5, 0.0005, -0.1, 0.412, 0.9995),
                               rc::gen::map(rc::gen::inRange(-5000, 10000), [](int k) { return k / 1e4; }));
    p.r2Model = *properties::figureBeside(p.r2Base);
    // Errors of every size, responses in small units among them.
    p.rmseBase = *rc::gen::oneOf(rc::gen::element(56.196, 0.0021, 0.0095, 0.881, 1234.5678, 93.322, 0.000284),
                                 rc::gen::map(rc::gen::inRange(1, 200000), [](int k) { return k * 1e-6; }),
                                 properties::errorOfAnyUnit());
    p.rmseModel = *properties::figureBeside(p.rmseBase, 1e-12);
    const double spread = *rc::gen::element(0.0, 1e-4, 0.05, 0.3);
    cv += std::string(name) + "," + written(p.r2Base) + "," + written(spread) + "," + written(p.r2Model) + "," +
          written(spread) + "," + written(p.rmseBase) + "," + written(spread * p.rmseBase) + "," +
          written(p.rmseModel) + "," + written(spread * p.rmseModel) + "," +
          written(((p.r2Model - p.r2Base) / p.r2Base) * 100) + "," +
          written(((p.rmseBase - p.rmseModel) / p.rmseBase) * 100) + "\n";
    partitions.push_back(p);
  }

  SelectionRuns runs;
  runs.id = id;
  runs.field.params = R"({"buffers":[500,1000],"covariates":["dist"]})";
  runs.select.params = R"({"y":"zinc","blockSize":400,"B":20})";
  runs.select.tables["selected_vars"] = "variable,r\ndist_q30,-0.72\n";
  runs.last.params = R"({"partitions":["spatial","random"],"map_units":"metres"})";
  runs.last.tables["cv"] = cv;
  const Report report = ReportBuilder::build(runs.sources());

  const Report::Table* accuracy = nullptr;
  std::vector<std::string> sentences;
  for (const auto& block : report.results) {
    if (const auto* t = std::get_if<Report::Table>(&block); t && t->header.size() == 7) accuracy = t;
    if (const auto* b = std::get_if<Report::Bullet>(&block)) sentences.push_back(b->text);
    if (const auto* n = std::get_if<Report::Note>(&block)) sentences.push_back(n->text);
  }
  RC_ASSERT(accuracy != nullptr);
  RC_ASSERT(accuracy->header.back() == "RMSE change");
  RC_ASSERT(accuracy->rows.size() == partitions.size());
  std::string said;
  for (const auto& s : sentences) said += s + "\n";

  for (std::size_t i = 0; i < partitions.size(); ++i) {
    const Partition& p = partitions[i];
    const auto& row = accuracy->rows[i];
    RC_ASSERT(row[0] == p.name);
    // Every mean is printed with its spread, as the notes print the figure.
    for (const std::size_t column : {1u, 2u, 3u, 4u}) RC_ASSERT(row[column].find(" \u00b1 ") != std::string::npos);
    RC_ASSERT(meanOf(row[1]) == morvex::cmp::printed_fixed(p.r2Base, 3));
    RC_ASSERT(meanOf(row[2]) == morvex::cmp::printed_fixed(p.r2Model, 3));
    // An error no larger than 2^-26 of the row's largest is an exact fit,
    // what rounding leaves: it prints as nought, not as its last bits.
    const double largest = std::max(p.rmseBase, p.rmseModel);
    const auto exactFit = [&](double e) { return e <= 0x1p-26 * largest; };
    const auto shown = [&](double e) {
      return exactFit(e) ? std::string("0.000") : morvex::cmp::printed(e, morvex::cmp::kErrorPrinting);
    };
    RC_CLASSIFY(exactFit(p.rmseModel), "the model an exact fit");
    RC_ASSERT(meanOf(row[3]) == shown(p.rmseBase));
    RC_ASSERT(meanOf(row[4]) == shown(p.rmseModel));
    // An error shows three significant digits whatever its unit, so that a
    // move of more than a percent, which the change column states, shows in
    // the two cells and is never "no change".
    if (!exactFit(p.rmseBase)) RC_ASSERT(properties::significantDigits(meanOf(row[3])) >= 3u);
    if (!exactFit(p.rmseModel)) RC_ASSERT(properties::significantDigits(meanOf(row[4])) >= 3u);
    if (properties::apartByMoreThanAPercent(p.rmseBase, p.rmseModel)) {
      RC_ASSERT(meanOf(row[3]) != meanOf(row[4]));
      RC_ASSERT(row[6] != "no change");
    }
    // A change cell goes the way its two printed means go, and says no
    // change where they print alike; "no change" stands only beside means
    // no more than one unit of their coarser digits apart.
    for (const std::size_t k : {0u, 1u}) {
      const std::string from = meanOf(row[1 + 2 * k]), to = meanOf(row[2 + 2 * k]);
      const std::string& cell = row[5 + k];
      const double a = std::strtod(from.c_str(), nullptr), b = std::strtod(to.c_str(), nullptr);
      // No RMSE change in percent of a baseline that fits exactly.
      if (k == 1 && exactFit(p.rmseBase) && !exactFit(p.rmseModel)) {
        RC_ASSERT(cell == kDash);
        continue;
      }
      RC_ASSERT(cell != kDash);
      // An exact fit beside an error that is none is a move, though "0.000"
      // and "0.000100" read alike at three decimals.
      if (k == 1 && exactFit(p.rmseModel) != exactFit(p.rmseBase)) RC_ASSERT(cell != "no change");
      if (from == to) RC_ASSERT(cell == "no change");
      if (cell == "no change" && !(k == 1 && exactFit(p.rmseModel))) {
        RC_ASSERT(std::fabs(b - a) <= std::max(unitOf(from), unitOf(to)) * 1.0001);
        continue;
      }
      if (cell.find_first_of("123456789") == std::string::npos) continue;
      RC_ASSERT(cell.starts_with("+") == (b > a));
      RC_ASSERT(cell.starts_with("-") == (b < a));
    }
    // The change line's clause of this partition names the table's own
    // printed R², and a change only where the table shows one.
    const std::string folds = p.name == "spatial" ? "spatial block folds" : "random folds";
    const auto at = said.find("nder " + folds + ", ");
    RC_ASSERT(at != std::string::npos);
    const auto end = std::min({said.find("; ", at), said.find(". ", at), said.find(".\n", at)});
    const std::string clause = said.substr(at, end - at);
    if (row[5] == "no change")
      RC_ASSERT(clause.find("equals the baseline’s " + meanOf(row[1])) != std::string::npos);
    else
      RC_ASSERT(clause.find("from " + meanOf(row[1]) + " to " + meanOf(row[2])) != std::string::npos);
    // A difference of two R² is named as such only where the table shows one.
    const auto note = said.find("An R² change without a percent sign (");
    if (note != std::string::npos && said.find(folds, note) < said.find('\n', note))
      RC_ASSERT(row[5] != "no change" && p.r2Base <= 0);
  }
}

}  // namespace
}  // namespace kestrow::report
