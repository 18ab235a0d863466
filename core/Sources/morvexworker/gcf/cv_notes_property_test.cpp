// The cross-validation notes and the R² change labels say which way a figure
// moved only where the digits they print show it: on generated pairs of
// means (equal, within rounding, tiny rises and falls, large changes, bases
// of zero and below), with spreads and folds of every kind, the word of each
// note agrees with its own printed figures, in English and in Chinese.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <rapidcheck.h>

#include "core/comparisons.h"
#include "gcf/report_blocks.h"
#include "gcf/selection_outputs.h"
#include "figure_beside.h"
#include "property.h"

namespace morvex::gcf {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

rc::Gen<double> spread() { return rc::gen::element(0.0, 1e-4, 0.01, 0.3, 2.0, kNaN); }

// A number as a note prints it, its minus sign read as one.
double read(std::string text) {
  if (text.starts_with("\u2212")) text.replace(0, 3, "-");
  return std::strtod(text.c_str(), nullptr);
}

// A printed figure read at `decimals` decimals, its digits rounded half away
// from zero as a reader rounds them ("0.0095" reads "0.010" at three): the
// units of the last decimal read, with their sign.
std::string read_at(const std::string& text, int decimals) {
  const auto dot = text.find('.');
  const int shown = dot == std::string::npos ? 0 : static_cast<int>(text.size() - dot - 1);
  std::string digits;
  for (const char c : text)
    if (c >= '0' && c <= '9') digits += c;
  long long units = std::stoll(digits), step = 1;
  for (int i = decimals; i < shown; ++i) step *= 10;
  units = (units + step / 2) / step;
  return (text.starts_with('-') && units != 0 ? "-" : "") + std::to_string(units);
}

bool nought(const std::string& digits) { return digits.find_first_of("123456789") == std::string::npos; }

// One figure's part of a note: "A (no change)" or "A → B (fragment)".
struct Part {
  bool same = false;
  std::string from, to, fragment;
};

Part part_of(const std::string& text, const std::string& open, const std::string& close) {
  Part p;
  const auto arrow = text.find(" \u2192 ");
  const auto start = text.find(open);
  p.from = text.substr(0, std::min(arrow, start));
  p.fragment = text.substr(start + open.size(), text.size() - start - open.size() - close.size());
  p.same = arrow == std::string::npos;
  if (!p.same) p.to = text.substr(arrow + 5, start - arrow - 5);
  return p;
}

// The number a fragment gives after its word, up to its reason.
std::string number_after(const std::string& fragment, const std::string& word, const std::string& comma) {
  const std::string rest = fragment.substr(word.size());
  return rest.substr(0, rest.find(comma));
}

// What a fragment says of the move, in either language: the direction it
// names (+1 up, -1 down), 0 for a change of nought, or none, and the figure.
struct Word {
  int says = 0;
  bool names_direction = false;
  std::string number;
};

// One rule words the move of R² and of the RMSE: the figure's own direction
// ("3.7% higher", "降低 0.2%"), an improvement among them; or a change, which
// is a difference of two R² or a change of nought.
Word word_of(const Part& p, bool en, bool higher_better) {
  const std::string comma = en ? "," : "，";
  const std::string change = en ? "change " : "变化 ";
  const std::string higher = en ? "% higher" : "升高 ", lower = en ? "% lower" : "降低 ";
  Word w;
  // An improvement is a gain, in one form with every other move.
  if (p.fragment.ends_with(en ? "an improvement" : "有所改善"))
    RC_ASSERT(p.fragment.find(higher_better ? higher : lower) != std::string::npos);
  if (p.fragment.starts_with(change)) {
    w.number = number_after(p.fragment, change, comma);
    // A change keeps the sign its digits show, none where they show nought;
    // a change in percent that shows a move is said as its direction.
    w.says = nought(w.number) ? 0 : read(w.number) > 0 ? 1 : -1;
    if (nought(w.number)) RC_ASSERT(p.fragment == change + w.number);
    if (w.number.ends_with("%")) RC_ASSERT(nought(w.number));
  } else if (en) {
    const auto h = p.fragment.find(higher), l = p.fragment.find(lower);
    RC_ASSERT(h != std::string::npos || l != std::string::npos);
    w.says = h != std::string::npos ? 1 : -1;
    w.names_direction = true;
    w.number = p.fragment.substr(0, h != std::string::npos ? h : l);
  } else {
    RC_ASSERT(p.fragment.starts_with(higher) || p.fragment.starts_with(lower));
    w.says = p.fragment.starts_with(higher) ? 1 : -1;
    w.names_direction = true;
    w.number = number_after(p.fragment, higher, comma);
  }
  return w;
}

// The word agrees with the figures as printed: it names a direction, and a
// change carries a sign, only where the two figures print apart and the
// change prints other than as nought, and that direction is the printed
// figures' own.
void agrees(const Part& p, const Word& w) {
  if (p.same) return;
  const int shown = read(p.to) > read(p.from) ? 1 : read(p.to) < read(p.from) ? -1 : 0;
  if (w.names_direction) RC_ASSERT(!nought(w.number));
  if (w.names_direction || w.says != 0) RC_ASSERT(w.says == shown);
}

TEST(GcfCrossValidationNotesProperty, TheWordSaidAgreesWithTheFiguresAsPrinted) {
  kestrow::properties::check(300, [] {
    const double r2_base = *rc::gen::oneOf(rc::gen::element(0.0, -0.0, 1e-9, -1e-9, 0.5, 0.0005),
                                           rc::gen::map(rc::gen::inRange(-5000, 10000), [](int k) { return k / 1e4; }));
    const double r2_model = *kestrow::properties::figureBeside(r2_base);
    // Errors of every size, those of a response in small units among them.
    const double rmse_base = *rc::gen::oneOf(rc::gen::element(0.0, 1e-9, 56.196, 0.881, 0.0021, 0.0095),
                                             rc::gen::map(rc::gen::inRange(1, 200000), [](int k) { return k / 1e3; }),
                                             rc::gen::map(rc::gen::inRange(1, 20000), [](int k) { return k * 1e-6; }),
                                             kestrow::properties::errorOfAnyUnit());
    const double rmse_model = *kestrow::properties::figureBeside(rmse_base, 0.0);
    CVResult cv;
    CVPartition p;
    p.partition = *rc::gen::element<std::string>("spatial", "random");
    p.r2_base = r2_base;
    p.r2_model = r2_model;
    p.rmse_base = rmse_base;
    p.rmse_model = rmse_model;
    // The improvements as the cross-validation computes them.
    p.r2_imp = ((r2_model - r2_base) / r2_base) * 100;
    p.rmse_imp = ((rmse_base - rmse_model) / rmse_base) * 100;
    p.r2_base_sd = *spread();
    p.r2_model_sd = *spread();
    p.rmse_base_sd = *spread();
    p.rmse_model_sd = *spread();
    cv.partitions = {p};
    const int folds = *rc::gen::inRange(0, 6);
    for (int f = 0; f < folds; ++f) {
      CVFold fold;
      fold.partition = p.partition;
      fold.fold = f + 1;
      fold.r2_base = r2_base + *rc::gen::inRange(-100, 101) * 1e-3;
      fold.r2_model = r2_model + *rc::gen::inRange(-100, 101) * 1e-3;
      fold.rmse_base = rmse_base;
      fold.rmse_model = rmse_model;
      cv.folds.push_back(fold);
    }
    Context ctx(1, 0, nullptr);
    cv_summary_notes(cv, kNoResponseSpread, ctx);
    const std::vector<LogEntry> logs = ctx.take_logs();
    RC_ASSERT(logs.size() == 1u);
    const std::string en = logs[0].en, zh = logs[0].zh;
    const std::string en_head = p.partition == "spatial" ? "Spatial-block CV: R² " : "Random CV: R² ";
    const std::string zh_head = p.partition == "spatial" ? "空间块交叉验证：R² " : "随机交叉验证：R² ";
    RC_ASSERT(en.starts_with(en_head) && en.ends_with("."));
    RC_ASSERT(zh.starts_with(zh_head) && zh.ends_with("。"));
    const auto en_rmse = en.find(", RMSE "), zh_rmse = zh.find("，RMSE ");
    RC_ASSERT(en_rmse != std::string::npos && zh_rmse != std::string::npos);
    const std::string en_r2_text = en.substr(en_head.size(), en_rmse - en_head.size());
    const std::string zh_r2_text = zh.substr(zh_head.size(), zh_rmse - zh_head.size());
    const std::string en_rmse_text = en.substr(en_rmse + 7, en.size() - en_rmse - 8);
    const std::string zh_rmse_text = zh.substr(zh_rmse + 8, zh.size() - zh_rmse - 11);
    const bool r2_defined = std::isfinite(r2_model - r2_base);
    // An error no larger than 2^-26 of the larger of the two is an exact
    // fit, what rounding leaves: it prints as nought, and no improvement in
    // percent of it is defined.
    const double largest = std::max(rmse_base, rmse_model);
    const auto exact_fit = [&](double e) { return e <= 0x1p-26 * largest; };
    const auto shown = [&](double e) {
      return exact_fit(e) ? std::string("0.000") : cmp::printed(e, cmp::kErrorPrinting);
    };
    RC_CLASSIFY(exact_fit(rmse_base) || exact_fit(rmse_model), "an exact fit");
    const bool rmse_defined = std::isfinite(p.rmse_imp) && !exact_fit(rmse_base);
    for (const bool in_en : {true, false}) {
      const std::string open = in_en ? " (" : "（", close = in_en ? ")" : "）";
      const Part r2 = part_of(in_en ? en_r2_text : zh_r2_text, open, close);
      const Part rmse = part_of(in_en ? en_rmse_text : zh_rmse_text, open, close);
      // Equal as printed is no change, said as such, and so are two values
      // within rounding of each other that straddle a printed digit (0.0005
      // and the double below it): they are one value. Figures printed apart
      // are shown apart.
      const std::string no_change = in_en ? "no change" : "无变化";
      // Errors print with the digits their size needs; two that print with
      // different decimals ("0.0095" beside "0.010") are read at the coarser.
      const auto one_value = [](double a, double b, cmp::Printing printing = cmp::Printing{3}) {
        const int coarser = std::min(cmp::printed_decimals(a, printing), cmp::printed_decimals(b, printing));
        return read_at(cmp::printed(a, printing), coarser) == read_at(cmp::printed(b, printing), coarser) ||
               cmp::equal_within_rounding(a, b, 0);
      };
      if (r2.same) {
        RC_ASSERT(r2.fragment == no_change);
        RC_ASSERT(one_value(r2_base, r2_model));
      } else {
        RC_ASSERT(r2.from != r2.to);
      }
      if (rmse.same) {
        RC_ASSERT(rmse.fragment == no_change);
        RC_ASSERT(!exact_fit(rmse_base) && !exact_fit(rmse_model));
        RC_ASSERT(one_value(rmse_base, rmse_model, cmp::kErrorPrinting));
      }
      // The figures are printed as the report's accuracy table prints them,
      // so that every figure a note rests on is one the table shows: an error
      // with the digits its size needs.
      if (rmse_defined) {
        RC_ASSERT(rmse.from == shown(rmse_base));
        if (!rmse.same) RC_ASSERT(rmse.to == shown(rmse_model));
        // Three significant digits whatever the unit: a move of more than a
        // percent between two errors is never said as no change (an error of
        // nought, which prints "0.000", is read at its three decimals).
        if (rmse_base > 0) RC_ASSERT(kestrow::properties::significantDigits(rmse.from) >= 3u);
        if (rmse_base > 0 && rmse_model > 0 && !exact_fit(rmse_model) &&
            kestrow::properties::apartByMoreThanAPercent(rmse_base, rmse_model))
          RC_ASSERT(!rmse.same);
      }
      if (r2_defined && !r2.same) agrees(r2, word_of(r2, in_en, true));
      if (rmse_defined && !rmse.same) agrees(rmse, word_of(rmse, in_en, false));
    }
    // The chart's label gives the sign the digits of its change show.
    if (r2_defined) {
      const std::string label = r2_change_text(p, true).dump();
      const double change = r2_base > 0 ? p.r2_imp : r2_model - r2_base;
      const std::string digits = label.substr(label.find("\"en\":\"") + 6);
      if (nought(digits.substr(0, digits.find('"')))) {
        RC_ASSERT(!digits.starts_with("+") && !digits.starts_with("\u2212"));
      } else {
        RC_ASSERT(digits.starts_with(change > 0 ? "+" : "\u2212"));
      }
    }
  });
}

}  // namespace
}  // namespace morvex::gcf
