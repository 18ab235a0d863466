/*
 * Overlays two stratifications row by row. Each distinct pair of codes becomes a provisional
 * group, numbered by first appearance, with a joined label; number_groups then turns the sorted
 * distinct labels into the final codes, so pairs whose labels read alike end in one stratum.
 * interaction_strata finds groups in an ordered map and sorts with the caller's order, while
 * collated_interaction packs a pair into one integer and sorts on prebuilt collation keys. Both
 * compare the lengths before they read a row.
 */
#include "gd/interaction.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error.h"
#include "gd/collation.h"

namespace morvex::gd {

namespace {

[[noreturn]] void length_error() {
  throw_error(2, "The two stratifications differ in length.", "两个分层变量的长度不同。");
}

[[noreturn]] void label_error() {
  throw_error(2, "Stratum code without a label.", "层编码没有对应的标签。");
}

// Sorted distinct labels and, per group, the 1-based position of its label.
Stratification number_groups(const std::vector<std::string>& group_labels,
                             const std::vector<int32_t>& row_group, std::vector<std::string> sorted) {
  // std::unique drops only adjacent repeats, so the list must arrive sorted by an order that puts
  // identical strings side by side.
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::unordered_map<std::string, int32_t> position;
  position.reserve(sorted.size());
  for (size_t k = 0; k < sorted.size(); ++k) position.emplace(sorted[k], static_cast<int32_t>(k) + 1);
  std::vector<int32_t> group_code(group_labels.size());
  // Groups with equal labels get the same position, which is what merges their rows; at() finds
  // every label because sorted was made from these same strings.
  for (size_t g = 0; g < group_labels.size(); ++g) group_code[g] = position.at(group_labels[g]);
  Stratification out;
  out.codes.resize(row_group.size());
  for (size_t r = 0; r < row_group.size(); ++r) out.codes[r] = group_code[static_cast<size_t>(row_group[r])];
  out.n_strata = static_cast<int32_t>(sorted.size());
  out.labels = std::move(sorted);
  return out;
}

// label_less over a list, with every key built once rather than per comparison.
std::vector<std::string> collate(const std::vector<std::string>& labels) {
  std::vector<CollationKey> keys;
  keys.reserve(labels.size());
  for (const auto& l : labels) keys.push_back(collation_key(l));
  std::vector<size_t> idx(labels.size());
  std::iota(idx.begin(), idx.end(), size_t{0});
  // Sorting indices keeps each label paired with its key while neither list moves.
  std::sort(idx.begin(), idx.end(), [&](size_t x, size_t y) {
    return label_less_keyed(labels[x], keys[x], labels[y], keys[y]);
  });
  std::vector<std::string> sorted;
  sorted.reserve(labels.size());
  for (size_t k : idx) sorted.push_back(labels[k]);
  return sorted;
}

}  // namespace

std::string stratum_label(const Stratification& s, int32_t code) {
  if (code == kNaCode) return "NA";
  // n_strata and labels are separate fields that may disagree, so both bound the code: with two
  // strata but one label, code 2 is an error rather than a read past the vector.
  if (code >= 1 && code <= s.n_strata && static_cast<size_t>(code) <= s.labels.size()) {
    return s.labels[static_cast<size_t>(code) - 1];
  }
  label_error();
}

Stratification interaction_strata(const Stratification& a, const Stratification& b,
                                  const LabelOrder& order) {
  if (a.codes.size() != b.codes.size()) length_error();
  const size_t n = a.codes.size();
  std::map<std::pair<int32_t, int32_t>, int32_t> groups;
  std::vector<std::string> group_labels;
  std::vector<int32_t> row_group(n);
  for (size_t r = 0; r < n; ++r) {
    const std::pair<int32_t, int32_t> key{a.codes[r], b.codes[r]};
    auto it = groups.find(key);
    if (it == groups.end()) {
      // Labels are looked up only for a new pair, yet a bad code is still caught, since its first
      // row always opens a group.
      group_labels.push_back(stratum_label(a, key.first) + "_" + stratum_label(b, key.second));
      it = groups.emplace(key, static_cast<int32_t>(group_labels.size()) - 1).first;
    }
    row_group[r] = it->second;
  }
  std::vector<std::string> sorted = group_labels;
  // An empty std::function throws when called, hence the separate branch.
  if (order) {
    std::sort(sorted.begin(), sorted.end(), order);
  } else {
    std::sort(sorted.begin(), sorted.end());
  }
  return number_groups(group_labels, row_group, std::move(sorted));
}

Stratification collated_interaction(const Stratification& a, const Stratification& b) {
  if (a.codes.size() != b.codes.size()) length_error();
  const size_t n = a.codes.size();
  const int64_t A = a.n_strata > 0 ? a.n_strata : 0;
  const int64_t B = b.n_strata > 0 ? b.n_strata : 0;
  // Codes 1 .. count map to 0 .. count - 1 and the missing code to count, which is why each side
  // has one slot more than its strata.
  auto slot = [](const Stratification& s, int64_t count, int32_t code) -> int64_t {
    if (code == kNaCode) return count;
    if (code < 1 || code > count || static_cast<size_t>(code) > s.labels.size()) label_error();
    return static_cast<int64_t>(code) - 1;
  };
  std::vector<int64_t> group_key;
  std::vector<int32_t> row_group(n);
  const int64_t space = (A + 1) * (B + 1);
  auto visit = [&](auto&& lookup) {
    for (size_t r = 0; r < n; ++r) {
      // With A = B = 2, codes (2, 1) give 1 * 3 + 0 = 3 and (missing, 2) give 2 * 3 + 1 = 7; the
      // label loop undoes this, 7 / 3 = 2 being the missing slot and 7 % 3 = 1 the second label.
      const int64_t key = slot(a, A, a.codes[r]) * (B + 1) + slot(b, B, b.codes[r]);
      int32_t& g = lookup(key);
      if (g < 0) {
        g = static_cast<int32_t>(group_key.size());
        group_key.push_back(key);
      }
      row_group[r] = g;
    }
  };
  // The limit keeps the table's memory and filling linear in the rows: 100 rows allow 1424 slots,
  // and a larger pair space is hashed.
  if (space <= 4 * static_cast<int64_t>(n) + 1024) {
    std::vector<int32_t> table(static_cast<size_t>(space), -1);
    visit([&](int64_t key) -> int32_t& { return table[static_cast<size_t>(key)]; });
  } else {
    std::unordered_map<int64_t, int32_t> map;
    map.max_load_factor(1.0f);
    visit([&](int64_t key) -> int32_t& { return map.try_emplace(key, -1).first->second; });
  }
  std::vector<std::string> group_labels;
  group_labels.reserve(group_key.size());
  for (int64_t key : group_key) {
    const int64_t sa = key / (B + 1);
    const int64_t sb = key % (B + 1);
    std::string label = sa == A ? std::string("NA") : a.labels[static_cast<size_t>(sa)];
    label += '_';
    label += sb == B ? std::string("NA") : b.labels[static_cast<size_t>(sb)];
    group_labels.push_back(std::move(label));
  }
  std::vector<std::string> sorted = collate(group_labels);
  return number_groups(group_labels, row_group, std::move(sorted));
}

}  // namespace morvex::gd
