#pragma once
// One view of the three runs of a selection toolset (candidate variables,
// selection by resampling, prediction with cross-validation), shared by the
// reports of "gcf", "sda" and "sdo", with the sentences, accuracy rows and
// settings derived from it. Every derived member is worked out afresh from
// the stored fields on each use.

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "report/report_builder.h"

namespace kestrow::report {

struct ReportBuilder::Steps {
  // Fails with a ReportError when the method is not a toolset of three tools
  // or one of them has no finished run (the first in toolset order is named).
  explicit Steps(const ReportSources& sources);

  ReportRun field;
  ReportRun select;
  ReportRun last;
  std::vector<CSVRow> selected;
  std::optional<std::size_t> candidates;
  std::vector<CSVRow> cv;
  // The response's standard deviation over the samples (the last run's
  // out-of-fold "y"), NaN where the run holds none: the scale an error is an
  // exact fit at where every model's error is rounding.
  double responseSpread = NAN;
  std::optional<std::string> r2;
  // The tables `selected` and `cv` point into; shared, so copies stay valid.
  std::shared_ptr<const CSVTable> selectedTable;
  std::shared_ptr<const CSVTable> cvTable;
  // Each candidate's frequency in the resamples (the select run's table
  // "selection"), raw covariates left out; empty when the run wrote none.
  std::vector<double> frequencies;
  // The rows behind `frequencies`, in the same order, with their groups.
  std::shared_ptr<const CSVTable> selectionTable;
  std::vector<CSVRow> ranking;
  // The field step left out every generated variable of the selection's
  // covariates, so the selection was made among the raw covariates alone:
  // their family ("SDA") and, in the field step's order of reasons, how many
  // it left out for each. Nothing where any was left to select.
  struct AllLeftOut {
    std::string family;
    std::size_t count = 0;
    std::vector<std::pair<std::string, std::size_t>> reasons;
  };
  std::optional<AllLeftOut> allLeftOut;

  std::vector<std::string> partitions() const;
  std::optional<CSVRow> row(const std::string& partition) const;
  // The accuracy table of every selection report: per partition each figure's
  // mean with its spread over the folds, as the caption promises, and the
  // change of R² and of the RMSE, so that every claim the notes make of a
  // change and of the folds' spread can be checked against it. The header
  // names the model's columns with `r2Model` and `rmseModel`.
  std::vector<std::string> cvHeader(std::string r2Model, std::string rmseModel) const;
  std::vector<std::vector<std::string>> cvRows() const;
  // The change of a figure ("R2" or "RMSE") in a cross-validation row, as the
  // charts label it: in percent of a positive baseline ("+26.4%"), else the
  // difference of two R² ("+0.062"); no change where both print alike.
  std::string change(const CSVRow& row, const std::string& figure) const;
  // The fold kinds whose change is a difference, in partition order.
  std::vector<std::string> absoluteChanges() const;
  // The sentence that names them, for a table note or (`caption`) to follow a
  // figure's caption; nothing when every change is relative.
  std::optional<std::string> absoluteChangesNote(bool caption) const;
  // An R²'s mean over the folds and its standard deviation ("0.512 ± 0.031").
  static std::string r2MeanSD(const CSVRow& row, const std::optional<std::string>& column);
  // An error's mean over the folds and its standard deviation, each as every
  // error prints: the mean beside `largest` (the scale of its row), "0.000"
  // where it is an exact fit; the deviation beside its own mean, "0.000"
  // where it is rounding at the mean's size or the mean is an exact fit.
  static std::string errorMeanSD(const CSVRow& row, const std::optional<std::string>& column, double largest);
  // What the selection kept, of how many candidates: counted by the family
  // that was selected among ("2 of the 8 SDO variables"), or as candidates
  // where there is no family name.
  std::string selectedLine(const std::optional<std::string>& family = std::nullopt) const;
  // True when the top count takes in every candidate that ranks at all, so
  // each resample marks whatever the forest split on: what was kept then is
  // no finding, and the captions say so.
  bool pickedNone() const;
  // True when `selectedLine` says the top count takes in every candidate
  // that ranks: where more than one ranks.
  bool saysTopCountTakesAll() const { return pickedNone() && ranked() != 1; }
  // True when `selectedLine` names kept variables that are near-copies of
  // another at the samples (every kept row with a `copy_of`).
  bool saysNearCopies() const;
  // True when the resamples chose this kept variable: they ranked, and no
  // other candidate of its group had its frequency (a tie the candidates'
  // order broke).
  bool pickedOut(const CSVRow& kept) const;
  // The captions of the kept variables' table and figure.
  std::string selectedTableCaption() const;
  std::string selectedFigureCaption() const;
  std::string selectedOutlierCaption() const;
  std::optional<std::string> changeLine() const;
  // The selection's table was read and holds no variable: the model is the
  // baseline.
  bool noneSelected() const { return selectedTable && selected.empty(); }
  // The variables the cross-validation's folds selected, each selecting again
  // on its own training samples, in the order first met; the run's selection
  // need not hold them.
  std::vector<std::string> foldSelected;
  // Each partition's computed folds (the last run's table "folds").
  std::shared_ptr<const CSVTable> foldsTable;
  // None selected, and no fold selected either: the model of every fold is
  // the baseline, so there is no change to give.
  bool modelIsBaseline() const { return noneSelected() && foldSelected.empty(); }
  // For each partition whose folds were not all computed, the note below the
  // accuracy table that says how many were, in partition order.
  std::vector<std::string> foldsComputedNotes() const;
  // Where the table gives a change of the RMSE in percent, the note that says
  // which way its sign reads: the RMSE's own, a fall negative, though a note
  // that calls the fall an improvement gives it a plus sign.
  std::optional<std::string> rmseChangeSignNote() const;
  // Every note beneath the accuracy table, in the order the report gives
  // them: the changes that are differences, the sign of the RMSE's change,
  // the folds not computed.
  std::vector<std::string> accuracyNotes() const;
  std::string foldsPhrase() const;
  std::string unit(const ReportSources& sources) const;

 private:
  double ktop() const;
  std::size_t ranked() const;
  Steps(const ReportSources& sources, const std::vector<std::string>& tools);
};

// The |r| that a correlation of n samples (n >= 3) exceeds by chance with
// probability 0.05, two-sided, with n - 2 degrees of freedom.
double criticalR(std::int64_t n);

}  // namespace kestrow::report
