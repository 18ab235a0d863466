/*
 * Builds typed columns from optional values, stores missing entries as in-band markers, and turns
 * them back into optionals on reading. The column factories fill one alternative of the variant
 * `data`, and count, the readers and the hash each branch on that alternative. A table takes
 * finished columns, settles its row count and throws a BridgeError from its constructor if a
 * column's length or a category code doesn't fit. Doubles use `RNA::real()` as the marker, while
 * integers, logicals and category codes share `RNA::integer`.
 */
#include "workerclient/bridge_table.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "workerclient/decimal.h"
#include "workerclient/hashing.h"

namespace kestrow::workerclient {

using toolkit::L;

// Compares bytes, not numbers: a NaN equals a NaN with the same bits, and 0.0 differs from -0.0.
// The empty case is settled first because data() of an empty vector may be null, which memcmp must
// not be given.
bool operator==(const BridgeColumn::Doubles& a, const BridgeColumn::Doubles& b) {
  return a.values.size() == b.values.size() &&
         (a.values.empty() || std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(double)) == 0);
}

BridgeColumn BridgeColumn::numeric(std::string name, const std::vector<std::optional<double>>& values) {
  Doubles d;
  d.values.reserve(values.size());
  for (const auto& v : values) d.values.push_back(v ? *v : RNA::real());
  return BridgeColumn(std::move(name), std::move(d));
}

BridgeColumn BridgeColumn::integers(std::string name, const std::vector<std::optional<int32_t>>& values) {
  Ints d;
  d.values.reserve(values.size());
  for (const auto& v : values) d.values.push_back(v ? *v : RNA::integer);
  return BridgeColumn(std::move(name), std::move(d));
}

BridgeColumn BridgeColumn::logical(std::string name, const std::vector<std::optional<bool>>& values) {
  Logical d;
  d.values.reserve(values.size());
  // Stored as integers to leave room for a third state: true, missing, false becomes 1,
  // `RNA::integer`, 0.
  for (const auto& v : values) d.values.push_back(v ? (*v ? 1 : 0) : RNA::integer);
  return BridgeColumn(std::move(name), std::move(d));
}

// Codes are 1-based positions in the labels. Without given labels, the values b, a, missing, b
// give the labels a, b and the codes 2, 1, `RNA::integer`, 2. Given labels keep their order, and a
// value not among them becomes missing without an error.
BridgeColumn BridgeColumn::categorical(std::string name, const std::vector<std::optional<std::string>>& values,
                                       const std::optional<std::vector<std::string>>& labels) {
  Categorical d;
  if (labels) {
    d.labels = *labels;
  } else {
    // Categories are byte sequences: no normalisation, no locale, "B" before "a".
    std::vector<std::string_view> distinct;
    std::unordered_map<std::string_view, bool> seen;
    for (const auto& v : values) {
      if (v && seen.emplace(*v, true).second) distinct.push_back(*v);
    }
    std::sort(distinct.begin(), distinct.end());
    d.labels.assign(distinct.begin(), distinct.end());
  }
  // The keys are views into `d.labels`, so the labels must not change until the last lookup is
  // done.
  std::unordered_map<std::string_view, int32_t> codeOf;
  codeOf.reserve(d.labels.size());
  // emplace keeps the first entry, so with a repeated label values take the lower code.
  for (size_t i = 0; i < d.labels.size(); ++i) codeOf.emplace(d.labels[i], static_cast<int32_t>(i + 1));
  d.codes.reserve(values.size());
  for (const auto& v : values) {
    if (!v) {
      d.codes.push_back(RNA::integer);
      continue;
    }
    const auto it = codeOf.find(*v);
    d.codes.push_back(it == codeOf.end() ? RNA::integer : it->second);
  }
  return BridgeColumn(std::move(name), std::move(d));
}

BridgeColumn BridgeColumn::strings(std::string name, std::vector<std::optional<std::string>> values) {
  return BridgeColumn(std::move(name), Strings{std::move(values)});
}

int64_t BridgeColumn::count() const noexcept {
  return std::visit(
      [](const auto& d) -> int64_t {
        if constexpr (std::is_same_v<std::decay_t<decltype(d)>, Categorical>) {
          return static_cast<int64_t>(d.codes.size());
        } else {
          return static_cast<int64_t>(d.values.size());
        }
      },
      data);
}

// An empty outer optional means the column is categorical or text; an empty inner one means that
// single value is missing.
std::optional<std::vector<std::optional<double>>> BridgeColumn::doubleValues() const {
  std::vector<std::optional<double>> out;
  if (const auto* d = std::get_if<Doubles>(&data)) {
    out.reserve(d->values.size());
    // Only a NaN differs from itself, so every NaN reads as missing, not just the marker.
    for (double v : d->values) out.push_back(v != v ? std::nullopt : std::optional<double>(v));
    return out;
  }
  const std::vector<int32_t>* ints = nullptr;
  if (const auto* i = std::get_if<Ints>(&data)) ints = &i->values;
  if (const auto* l = std::get_if<Logical>(&data)) ints = &l->values;
  if (!ints) return std::nullopt;
  out.reserve(ints->size());
  for (int32_t v : *ints) out.push_back(v == RNA::integer ? std::nullopt : std::optional<double>(v));
  return out;
}

std::optional<std::vector<std::optional<std::string>>> BridgeColumn::categoryValues() const {
  const auto* c = std::get_if<Categorical>(&data);
  if (!c) return std::nullopt;
  std::vector<std::optional<std::string>> out;
  out.reserve(c->codes.size());
  const auto nlabels = static_cast<int64_t>(c->labels.size());
  for (int32_t code : c->codes) {
    // Tests the range instead of the marker, so a stray code yields no value rather than an access
    // outside the labels.
    if (code >= 1 && code <= nlabels) {
      out.emplace_back(c->labels[static_cast<size_t>(code - 1)]);
    } else {
      out.emplace_back(std::nullopt);
    }
  }
  return out;
}

std::size_t BridgeColumn::hashValue() const {
  std::size_t seed = 0;
  hashMix(seed, name);
  // Sets apart columns with equal contents but different kinds, such as integers 1, 0 and logicals
  // 1, 0.
  hashMix(seed, data.index());
  std::visit(
      [&seed](const auto& d) {
        using T = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<T, Doubles>) {
          // Hashes the bits to agree with the bytewise equality of doubles.
          for (double v : d.values) hashMix(seed, std::bit_cast<uint64_t>(v));
        } else if constexpr (std::is_same_v<T, Categorical>) {
          for (int32_t v : d.codes) hashMix(seed, v);
          for (const auto& l : d.labels) hashMix(seed, l);
        } else if constexpr (std::is_same_v<T, Strings>) {
          for (const auto& v : d.values) {
            // The presence flag keeps a missing text distinct from an empty one.
            hashMix(seed, v.has_value());
            if (v) hashMix(seed, *v);
          }
        } else {
          for (int32_t v : d.values) hashMix(seed, v);
        }
      },
      data);
  return seed;
}

BridgeTable::BridgeTable(std::string name, std::vector<BridgeColumn> columns, std::optional<int64_t> rowCount)
    : name(std::move(name)), columns(std::move(columns)) {
  // The parameters hide the members and `columns` has been moved from, hence `this->`. An explicit
  // count lets a table without columns still have rows.
  this->rowCount = rowCount ? *rowCount : (this->columns.empty() ? 0 : this->columns.front().count());
  check(this->columns, this->rowCount);
}

const BridgeColumn* BridgeTable::column(const std::string& wanted) const {
  for (const auto& c : columns) {
    if (c.name == wanted) return &c;
  }
  return nullptr;
}

void BridgeTable::check(const std::vector<BridgeColumn>& columns, int64_t rowCount) {
  if (rowCount < 0) throw BridgeError(L("morvexbridgecore.bridgetable.a_table_has_a_negative.5a671e"));
  for (const auto& c : columns) {
    if (c.count() != rowCount) {
      throw BridgeError(L("morvexbridgecore.bridgetable.column_has_values_expected.dea2c7",
                          {{"name", c.name}, {"count", decimal(c.count())}, {"n", decimal(rowCount)}}));
    }
  }
  for (const auto& c : columns) {
    const auto* cat = std::get_if<BridgeColumn::Categorical>(&c.data);
    if (!cat) continue;
    const auto nlabels = static_cast<int64_t>(cat->labels.size());
    // With 3 labels, codes 1 to 3 and the missing marker pass, while 0 and 4 throw.
    for (int32_t code : cat->codes) {
      if (code != RNA::integer && (code < 1 || code > nlabels)) {
        throw BridgeError(L("morvexbridgecore.bridgetable.column_has_code_outside_its.ce23ac",
                            {{"name", c.name}, {"bad", decimal(code)}, {"count", decimal(nlabels)}}));
      }
    }
  }
}

std::size_t BridgeTable::hashValue() const {
  std::size_t seed = 0;
  hashMix(seed, name);
  for (const auto& c : columns) hashCombine(seed, c.hashValue());
  // Tells apart tables without columns that differ only in their row count.
  hashMix(seed, rowCount);
  return seed;
}

}  // namespace kestrow::workerclient
