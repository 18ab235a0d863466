/*
 * Turns the used rows of a column into strata codes numbered from 1 without gaps, with one label
 * per stratum. A coder chosen by column type prepares ordered labels and raw codes, and
 * compact_stratification then drops the labels that no used row has. Double columns also get a
 * second coding from their truncated values. The caller's output is replaced only once at least
 * two strata are found.
 */
#include "gd/categorical.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <unordered_map>

#include "core/error.h"
#include "core/params.h"
#include "core/inputs.h"
#include "gd/collation.h"
#include "gd/opgd_core.h"

namespace morvex::gd {

// Picks the narrower of fixed and scientific notation at up to 15 significant digits, fixed on a
// tie. 100000 is 6 wide as fixed and 5 as scientific, so it becomes 1e+05; 0.001 is 5 wide either
// way and stays fixed. x must be finite, because the text of an infinity or NaN has no exponent to
// find.
std::string number_label(double x) {
  if (x == 0.0) return "0";
  char buf[64];
  // The 15-digit mantissa and decimal exponent decide between the two notations.
  auto r = std::to_chars(buf, buf + sizeof(buf), std::fabs(x), std::chars_format::scientific, 14);
  const std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  const size_t epos = sci.find('e');
  int e = 0;
  {
    const char* p = sci.data() + epos + 1;
    // std::from_chars does not accept a leading plus sign.
    if (*p == '+') ++p;
    std::from_chars(p, sci.data() + sci.size(), e);
  }
  // Digits d0 . d1..d14: s is the position of the last non-zero one, from 1.
  int s = 1;
  // Digit k sits at sci[k + 1] because the point takes index 1. For 1.25 the last non-zero digit
  // is k = 2, so s = 3.
  for (int k = 14; k >= 1; --k) {
    if (sci[static_cast<size_t>(k) + 1] != '0') {
      s = k + 1;
      break;
    }
  }
  const int neg = x < 0 ? 1 : 0;
  // Decimals that fixed notation needs to show all s digits: 0.0125 has s = 3 and e = -2, which
  // gives 4. It is negative for numbers with trailing integer zeros, hence the clamp to 0 when
  // printing.
  const int rdig = s - e - 1;
  const int fixed_width = std::max(e, 0) + 1 + neg + (rdig > 0 ? rdig + 1 : 0);
  const int sci_width = neg + (s > 1 ? s + 1 : 1) + 4 + (std::abs(e) >= 100 ? 1 : 0);
  if (fixed_width <= sci_width) {
    r = std::to_chars(buf, buf + sizeof(buf), x, std::chars_format::fixed, std::max(rdig, 0));
  } else {
    r = std::to_chars(buf, buf + sizeof(buf), x, std::chars_format::scientific, s - 1);
  }
  return std::string(buf, r.ptr);
}

}  // namespace morvex::gd

namespace morvex::opgd {

namespace {

std::string int_text(int32_t v) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof(buf), v);
  return std::string(buf, r.ptr);
}

// Rank (from 1) of each value among the distinct sorted values.
template <class T>
std::vector<int32_t> ranks(const std::vector<T>& values, std::vector<T>& distinct) {
  // {7, 3, 7} gives distinct {3, 7} and ranks {2, 1, 2}. The sort and the binary search need
  // values that < orders fully, so a NaN must not get here.
  distinct = values;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::vector<int32_t> out(values.size());
  for (size_t r = 0; r < values.size(); ++r) {
    out[r] = static_cast<int32_t>(std::lower_bound(distinct.begin(), distinct.end(), values[r]) -
                                  distinct.begin()) + 1;
  }
  return out;
}

void code_double(std::span<const double> column, std::span<const int64_t> used_rows,
                 const std::string& name, FactorInput& out) {
  std::vector<double> v(used_rows.size());
  for (size_t r = 0; r < used_rows.size(); ++r) {
    v[r] = column[static_cast<size_t>(used_rows[r])] + 0.0;  // -0 joins 0
  }
  std::vector<double> distinct;
  std::vector<int32_t> rank = ranks(v, distinct);
  std::vector<std::string> labels;
  std::vector<int32_t> category(distinct.size());
  for (size_t k = 0; k < distinct.size(); ++k) {
    // Only values from the used rows are tested; an infinity elsewhere in the column does not
    // raise the error.
    if (std::isinf(distinct[k])) {
      throw_error(2, "The categorical factor '" + name + "' contains infinite values.",
                  "类别因子" + quoted_zh(name) + "含有无穷值。");
    }
    std::string label = gd::number_label(distinct[k]);
    // Values whose labels coincide are one category, as R's factor() makes them.
    if (labels.empty() || labels.back() != label) labels.push_back(std::move(label));
    // Comparing with the last label is enough because distinct ascends, which puts equal labels
    // side by side. 0.3 and 0.1 + 0.2 differ in bits but both print as 0.3, so they get the same
    // category.
    category[k] = static_cast<int32_t>(labels.size());
  }
  std::vector<int32_t> raw(v.size());
  for (size_t r = 0; r < v.size(); ++r) raw[r] = category[static_cast<size_t>(rank[r]) - 1];
  compact_stratification(labels, raw, out.strata);

  // The second coding ranks the values truncated toward zero, so it can be coarser than the
  // strata: 1.2, 1.9 and 3.5 are three strata but get int_codes 1, 1, 2 and int_levels 2.
  std::vector<int64_t> t(v.size());
  std::vector<int64_t> present;
  present.reserve(v.size());
  constexpr int64_t kMissing = INT64_MIN;
  for (size_t r = 0; r < v.size(); ++r) {
    const double tr = std::trunc(v[r]);
    // The range test follows truncation, so 2147483647.9 is kept while -2147483648 becomes
    // missing. Kept values lie far from INT64_MIN, so the marker cannot collide with one.
    t[r] = std::fabs(tr) > 2147483647.0 ? kMissing : static_cast<int64_t>(tr);
    if (t[r] != kMissing) present.push_back(t[r]);
  }
  std::sort(present.begin(), present.end());
  present.erase(std::unique(present.begin(), present.end()), present.end());
  out.int_codes.resize(v.size());
  for (size_t r = 0; r < v.size(); ++r) {
    out.int_codes[r] = t[r] == kMissing
                           ? gd::kNaCode
                           : static_cast<int32_t>(std::lower_bound(present.begin(), present.end(), t[r]) -
                                                  present.begin()) + 1;
  }
  out.int_levels = static_cast<int32_t>(present.size());
}

void code_integer(std::span<const int32_t> column, std::span<const int64_t> used_rows,
                  FactorInput& out) {
  std::vector<int32_t> v(used_rows.size());
  for (size_t r = 0; r < used_rows.size(); ++r) v[r] = column[static_cast<size_t>(used_rows[r])];
  std::vector<int32_t> distinct;
  // Ranking happens on the numbers before they become text, so 2 comes before 10.
  std::vector<int32_t> raw = ranks(v, distinct);
  std::vector<std::string> labels;
  labels.reserve(distinct.size());
  for (int32_t d : distinct) labels.push_back(int_text(d));
  compact_stratification(labels, raw, out.strata);
}

void code_string(std::span<const char* const> column, std::span<const int64_t> used_rows,
                 FactorInput& out) {
  // The keys view the text that name_of returns, not the strings in distinct, which move when that
  // vector grows.
  std::unordered_map<std::string_view, int32_t> first_index;
  std::vector<std::string> distinct;
  std::vector<int32_t> index(used_rows.size());
  for (size_t r = 0; r < used_rows.size(); ++r) {
    const std::string_view text = name_of(column[static_cast<size_t>(used_rows[r])]);
    auto [it, fresh] = first_index.try_emplace(text, static_cast<int32_t>(distinct.size()));
    if (fresh) distinct.emplace_back(text);
    index[r] = it->second;
  }
  // One key per distinct string, built ahead of the sort so that comparisons do not rebuild it.
  std::vector<gd::CollationKey> keys;
  keys.reserve(distinct.size());
  for (const auto& d : distinct) keys.push_back(gd::collation_key(d));
  std::vector<int32_t> order(distinct.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int32_t x, int32_t y) {
    return gd::label_less_keyed(distinct[static_cast<size_t>(x)], keys[static_cast<size_t>(x)],
                                distinct[static_cast<size_t>(y)], keys[static_cast<size_t>(y)]);
  });
  std::vector<int32_t> rank(distinct.size());
  std::vector<std::string> labels(distinct.size());
  for (size_t k = 0; k < order.size(); ++k) {
    // Inverts order: order[k] is the first-seen index of the k-th label, rank the 1-based place of
    // each first-seen index. If b is seen before a and a sorts first, order is {1, 0} and rank {2,
    // 1}.
    rank[static_cast<size_t>(order[k])] = static_cast<int32_t>(k) + 1;
    labels[k] = distinct[static_cast<size_t>(order[k])];
  }
  std::vector<int32_t> raw(used_rows.size());
  for (size_t r = 0; r < raw.size(); ++r) raw[r] = rank[static_cast<size_t>(index[r])];
  compact_stratification(labels, raw, out.strata);
}

}  // namespace

void compact_stratification(const std::vector<std::string>& labels, std::span<const int32_t> raw_codes,
                            gd::Stratification& out) {
  // kept is first a flag per label, then that label's new code. Labels {a, b, c} with raw codes
  // {3, 1, 3, 0} leave {a, c}, kept {1, 0, 2} and codes {2, 1, 2, kNaCode}. Label order is
  // preserved, and equal labels are not merged.
  std::vector<int32_t> kept(labels.size(), 0);
  for (int32_t c : raw_codes) {
    if (c >= 1 && static_cast<size_t>(c) <= labels.size()) kept[static_cast<size_t>(c) - 1] = 1;
  }
  out.labels.clear();
  for (size_t k = 0; k < labels.size(); ++k) {
    if (kept[k] != 0) {
      out.labels.push_back(labels[k]);
      kept[k] = static_cast<int32_t>(out.labels.size());
    }
  }
  out.n_strata = static_cast<int32_t>(out.labels.size());
  out.codes.resize(raw_codes.size());
  for (size_t r = 0; r < raw_codes.size(); ++r) {
    const int32_t c = raw_codes[r];
    // The range test is repeated because out-of-range raw codes are let through above and must not
    // index kept.
    out.codes[r] = c >= 1 && static_cast<size_t>(c) <= labels.size() ? kept[static_cast<size_t>(c) - 1]
                                                                      : gd::kNaCode;
  }
}

void code_categorical(const morvex_column& column, std::span<const int64_t> used_rows,
                      const std::string& name, FactorInput& out) {
  // Coding goes into a local, so an error thrown on the way leaves out as it was.
  FactorInput coded;
  switch (column.type) {
    case MORVEX_COL_DOUBLE:
      code_double(as_numeric(column), used_rows, name, coded);
      break;
    case MORVEX_COL_INTEGER:
      code_integer(as_codes(column), used_rows, coded);
      break;
    case MORVEX_COL_LOGICAL: {
      const std::span<const int32_t> v = as_codes(column);
      std::vector<int32_t> raw(used_rows.size());
      // Shifts 0 and 1 to the 1-based codes of FALSE and TRUE; a negative value falls below 1 and
      // becomes kNaCode.
      for (size_t r = 0; r < raw.size(); ++r) raw[r] = v[static_cast<size_t>(used_rows[r])] + 1;
      compact_stratification({"FALSE", "TRUE"}, raw, coded.strata);
      break;
    }
    case MORVEX_COL_CATEGORICAL: {
      const std::span<const int32_t> v = as_codes(column);
      const std::span<const char* const> names = as_labels(column);
      std::vector<std::string> labels;
      labels.reserve(names.size());
      for (const char* l : names) labels.emplace_back(name_of(l));
      std::vector<int32_t> raw(used_rows.size());
      for (size_t r = 0; r < raw.size(); ++r) raw[r] = v[static_cast<size_t>(used_rows[r])];
      // Strata follow the order of the column's own labels, not a sorted one.
      compact_stratification(labels, raw, coded.strata);
      break;
    }
    default:
      code_string(as_text(column), used_rows, coded);
      break;
  }
  // Counted after compaction: a factor with three labels is still refused if the used rows hold
  // only one of them.
  if (coded.strata.n_strata < 2) {
    throw_error(2,
                "The categorical factor '" + name +
                    "' has a single category in the rows used; the risk detector needs at least two.",
                "类别因子" + quoted_zh(name) + "在所用的行中只有一个类别；风险探测至少需要两个类别。");
  }
  // All three members are replaced together, so a reused out keeps no integer codes from an
  // earlier column.
  out.strata = std::move(coded.strata);
  out.int_codes = std::move(coded.int_codes);
  out.int_levels = coded.int_levels;
}

}  // namespace morvex::opgd
