#include "app/attribute_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <filesystem>
#include <numeric>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "app/layer_titles.h"
#include "data/result_writer.h"
#include "data/source_identity.h"
#include "toolkit/collation.h"
#include "toolkit/field_expression.h"
#include "toolkit/file_failure.h"
#include "toolkit/localized_text.h"
#include "toolkit/num.h"
#include "toolkit/panel_text.h"
#include "toolkit/save_path.h"
#include "toolkit/unicode.h"
#include "toolkit/validation_issue.h"

namespace kestrow::app {
namespace {

// Ill-formed bytes decode to a negative value: never a space.
bool isFilterSpace(UChar32 c) { return c == '\t' || (c >= 0 && u_charType(c) == U_SPACE_SEPARATOR); }

// ASCII text lower-cases byte by byte exactly as the root locale does it;
// only other text needs ICU.
std::string lowerSearchText(std::string text) {
  for (const char ch : text) {
    if (static_cast<unsigned char>(ch) >= 0x80) return toolkit::lowercased(text);
  }
  for (char& ch : text) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return text;
}

// A key of an optional sign and digits only; anything else, or digits past
// the 64-bit range, is no field index.
std::optional<std::int64_t> decimalKey(std::string_view key) {
  std::string_view digits = key;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::int64_t v = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return std::nullopt;
  return negative ? -v : v;
}

// The whole text as a finite number; none for any other text.
std::optional<double> wholeNumber(std::string_view text) {
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// A text column whose every text is a number (codes a file keeps as text)
// sorts by value, as a numeric column does: 1.25 before 1.5, -10 before -5,
// which no collation of digit runs gives. Empty texts come first, as in any
// text column. False, with `rows` untouched, when some text is no number.
bool sortsAsNumbers(const std::vector<std::vector<std::string>>& attributes, std::vector<std::int64_t>& rows,
                    std::size_t field, bool up) {
  std::vector<std::pair<std::pair<bool, double>, std::int64_t>> keyed;
  keyed.reserve(rows.size());
  bool any = false;
  for (const std::int64_t f : rows) {
    const std::string& text = attributes[static_cast<std::size_t>(f)][field];
    if (text.empty()) {
      keyed.push_back({{false, 0.0}, f});
      continue;
    }
    const auto v = wholeNumber(text);
    if (!v) return false;
    any = true;
    keyed.push_back({{true, *v}, f});
  }
  if (!any) return false;
  // Texts of one value ("0" and "00") follow the texts' own order, so the
  // sort is one order either way, whatever the rows' order before.
  const auto textOf = [&](std::int64_t f) -> const std::string& { return attributes[static_cast<std::size_t>(f)][field]; };
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return up ? a.first < b.first : b.first < a.first;
    const int order = toolkit::NaturalOrder::compare(textOf(a.second), textOf(b.second));
    return up ? order < 0 : order > 0;
  });
  for (std::size_t p = 0; p < keyed.size(); ++p) rows[p] = keyed[p].second;
  return true;
}

}  // namespace

std::string attributeCellText(double value) {
  if (std::isnan(value)) return {};
  if (value == std::trunc(value) && std::fabs(value) < 1e15) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(value));
    return std::string(buf, r.ptr);
  }
  return toolkit::Num::general(value, 8);
}

std::string trimmedFilterText(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t begin = 0;
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    if (!isFilterSpace(c)) break;
    begin = next;
  }
  std::int32_t end = length;
  while (end > begin) {
    std::int32_t previous = end;
    UChar32 c;
    U8_PREV(s, begin, previous, c);
    if (!isFilterSpace(c)) break;
    end = previous;
  }
  return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

std::shared_ptr<AttributeTable> AttributeTable::make(data::MapDocument& document) {
  return std::make_shared<AttributeTable>(document);
}

AttributeTable::AttributeTable(data::MapDocument& document) : document(document) {}

std::vector<std::shared_ptr<data::Layer>> AttributeTable::vectorLayers() const {
  std::vector<std::shared_ptr<data::Layer>> list;
  for (const auto& l : document.layers()) {
    if (!l->isRaster()) list.push_back(l);
  }
  return list;
}

std::shared_ptr<data::VectorData> AttributeTable::shownData() const {
  if (!layer || layer->isRaster()) return nullptr;
  return layer->vector();
}

void AttributeTable::reloadLayers(const std::shared_ptr<data::Layer>& prefer) {
  const auto list = vectorLayers();
  const auto listed = [&](const std::shared_ptr<data::Layer>& l) {
    return l && std::find(list.begin(), list.end(), l) != list.end();
  };
  std::shared_ptr<data::Layer> chosen;
  if (listed(prefer)) {
    chosen = prefer;
  } else if (listed(layer)) {
    chosen = layer;
  } else if (!list.empty()) {
    chosen = list.front();
  }
  if (chosen == layer) {
    applyFilter();
  } else {
    show(std::move(chosen));
  }
}

void AttributeTable::show(std::shared_ptr<data::Layer> shown) {
  layer = std::move(shown);
  searchCache.reset();
  sort.reset();
  summaries.clear();
  applyFilter();
}

void AttributeTable::applyFilter() {
  filterError.clear();
  const auto data = shownData();
  if (!data) {
    rows.clear();
    return;
  }
  const auto n = static_cast<std::int64_t>(data->features().size());
  std::vector<std::int64_t> candidates;
  if (selectedOnly) {
    for (const std::int64_t f : layer->selection()) {
      if (f >= 0 && f < n) candidates.push_back(f);
    }
  } else {
    candidates.resize(static_cast<std::size_t>(n));
    std::iota(candidates.begin(), candidates.end(), std::int64_t{0});
  }
  const std::string text = trimmedFilterText(filter);
  if (!text.empty()) {
    std::vector<std::int64_t> kept;
    if (const auto mask = expressionMask(text, *data)) {
      for (const std::int64_t f : candidates) {
        if ((*mask)[static_cast<std::size_t>(f)]) kept.push_back(f);
      }
    } else {
      const std::string needle = lowerSearchText(text);
      const auto& texts = searchText(data);
      for (const std::int64_t f : candidates) {
        if (texts[static_cast<std::size_t>(f)].find(needle) != std::string::npos) kept.push_back(f);
      }
    }
    candidates = std::move(kept);
  }
  rows = std::move(candidates);
  sortRows();
}

std::optional<std::vector<bool>> AttributeTable::expressionMask(const std::string& text, const data::VectorData& data) {
  try {
    const toolkit::FieldExpression expression(text);
    if (expression.fieldNames().empty()) return std::nullopt;
    // Only the named columns are copied; a later field of a repeated name wins.
    const std::unordered_set<std::string> named(expression.fieldNames().begin(), expression.fieldNames().end());
    toolkit::ExpressionColumns columns;
    for (std::size_t i = 0; i < data.fields().size(); ++i) {
      const auto& numbers = data.numeric()[i];
      if (numbers && named.count(data.fields()[i].name)) columns[data.fields()[i].name] = *numbers;
    }
    const auto n = static_cast<std::int64_t>(data.features().size());
    const std::vector<double> values = expression.evaluate(columns, n);
    std::vector<bool> mask(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) mask[i] = values[i] == 1.0;
    return mask;
  } catch (const toolkit::ExpressionError& e) {
    if (text.find_first_of("<>=!&|") != std::string::npos) filterError = e.message().text();
    return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
}

const std::vector<std::string>& AttributeTable::searchText(const std::shared_ptr<data::VectorData>& data) {
  if (searchCache && searchCache->data.lock() == data) return searchCache->rows;
  const std::size_t n = data->features().size();
  const std::size_t fieldCount = data->fields().size();
  std::vector<std::string> texts(n);
  std::string joined;
  for (std::size_t r = 0; r < n; ++r) {
    joined.clear();
    for (std::size_t f = 0; f < fieldCount; ++f) {
      if (f) joined.push_back('\n');
      if (const auto& numbers = data->numeric()[f]) {
        joined += attributeCellText((*numbers)[r]);
      } else {
        joined += data->text(r, f);
      }
    }
    texts[r] = lowerSearchText(joined);
  }
  searchCache = SearchCache{data, std::move(texts)};
  return searchCache->rows;
}

void AttributeTable::sortBy(const std::string& key) {
  if (sort && sort->key == key) {
    sort->ascending = !sort->ascending;
  } else {
    sort = Sort{key, true};
  }
  sortRows();
}

bool AttributeTable::sortsBy(const std::string& key) const {
  if (key == "#") return true;
  const auto data = shownData();
  const auto index = decimalKey(key);
  return data && index && *index >= 0 && static_cast<std::uint64_t>(*index) < data->fields().size();
}

std::optional<std::size_t> AttributeTable::sortField(const data::VectorData& data) const {
  const auto index = decimalKey(sort->key);
  if (!index || *index < 0 || static_cast<std::uint64_t>(*index) >= data.fields().size()) return std::nullopt;
  return static_cast<std::size_t>(*index);
}

void AttributeTable::sortRows() {
  if (layer && layer->isRaster()) return;
  const auto data = shownData();
  if (!sort || !data) {
    std::sort(rows.begin(), rows.end());
    return;
  }
  const bool up = sort->ascending;
  if (sort->key == "#") {
    if (up) {
      std::sort(rows.begin(), rows.end());
    } else {
      std::sort(rows.begin(), rows.end(), std::greater<>());
    }
    return;
  }
  const auto field = sortField(*data);
  if (!field) return;
  // Each row is sorted with its key beside it; the stable sort lets the
  // earlier position win every tie.
  if (const auto& numbers = data->numeric()[*field]) {
    std::vector<std::pair<double, std::int64_t>> keyed;
    keyed.reserve(rows.size());
    for (const std::int64_t f : rows) keyed.emplace_back((*numbers)[static_cast<std::size_t>(f)], f);
    std::stable_sort(keyed.begin(), keyed.end(), [up](const auto& a, const auto& b) {
      const bool na = std::isnan(a.first), nb = std::isnan(b.first);
      if (na || nb) return !na && nb;
      return up ? a.first < b.first : b.first < a.first;
    });
    for (std::size_t p = 0; p < keyed.size(); ++p) rows[p] = keyed[p].second;
    return;
  }
  // NULL cells come last in both directions, as missing numbers do, in their
  // order before the sort; an empty text is a text like any other, the first.
  const auto nullsFrom = std::stable_partition(rows.begin(), rows.end(), [&](std::int64_t f) {
    return !data->isNull(static_cast<std::size_t>(f), *field);
  });
  const std::vector<std::int64_t> nulls(nullsFrom, rows.end());
  rows.erase(nullsFrom, rows.end());
  const auto& attributes = data->attributes();
  if (sortsAsNumbers(attributes, rows, *field, up)) {
    rows.insert(rows.end(), nulls.begin(), nulls.end());
    return;
  }
  // One collation key per distinct text, all in one buffer. The distinct keys
  // are sorted once into ranks (texts the collation holds equal share one),
  // so the rows sort by an integer and the collator is never called per
  // comparison.
  std::string buffer;
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // offset, length per distinct text
  std::unordered_map<std::string_view, std::uint32_t> distinct;
  std::vector<std::uint32_t> textOf;
  textOf.reserve(rows.size());
  for (const std::int64_t f : rows) {
    const std::string& text = attributes[static_cast<std::size_t>(f)][*field];
    auto [it, fresh] = distinct.try_emplace(text, static_cast<std::uint32_t>(spans.size()));
    if (fresh) {
      const std::size_t at = buffer.size();
      toolkit::NaturalOrder::appendKey(text, buffer);
      spans.emplace_back(at, buffer.size() - at);
    }
    textOf.push_back(it->second);
  }
  const std::string_view bytes(buffer);
  const auto keyOf = [&](std::uint32_t t) { return bytes.substr(spans[t].first, spans[t].second); };
  std::vector<std::uint32_t> byKey(spans.size());
  std::iota(byKey.begin(), byKey.end(), std::uint32_t{0});
  std::sort(byKey.begin(), byKey.end(), [&](std::uint32_t a, std::uint32_t b) { return keyOf(a) < keyOf(b); });
  std::vector<std::uint32_t> rank(spans.size());
  std::uint32_t next = 0;
  for (std::size_t k = 0; k < byKey.size(); ++k) {
    if (k > 0 && keyOf(byKey[k]) != keyOf(byKey[k - 1])) ++next;
    rank[byKey[k]] = next;
  }
  std::vector<std::pair<std::uint32_t, std::int64_t>> keyed;
  keyed.reserve(rows.size());
  for (std::size_t p = 0; p < rows.size(); ++p) keyed.emplace_back(rank[textOf[p]], rows[p]);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [up](const auto& a, const auto& b) { return up ? a.first < b.first : b.first < a.first; });
  for (std::size_t p = 0; p < keyed.size(); ++p) rows[p] = keyed[p].second;
  rows.insert(rows.end(), nulls.begin(), nulls.end());
}

void AttributeTable::select(const std::vector<std::int64_t>& rowPositions, std::optional<std::int64_t> /*shownFrom*/) {
  if (!layer) return;
  const std::set<std::int64_t> chosen(rowPositions.begin(), rowPositions.end());
  std::set<std::int64_t> selection = layer->selection();
  for (std::size_t p = 0; p < rows.size(); ++p) {
    if (chosen.count(static_cast<std::int64_t>(p))) {
      selection.insert(rows[p]);
    } else {
      selection.erase(rows[p]);
    }
  }
  document.setSelection(std::move(selection), layer);
}

void AttributeTable::clearSelection() {
  if (layer) document.setSelection({}, layer);
}

void AttributeTable::zoomToSelection() {
  if (layer && onZoomToSelection) onZoomToSelection(layer);
}

void AttributeTable::alert(const std::string& title, const std::string& text, bool info) const {
  alertAsShown(title, toolkit::PanelText::scrub(text), info);
}

void AttributeTable::alertAsShown(const std::string& title, const std::string& text, bool info) const {
  if (!onEffect) return;
  toolkit::Json alert = toolkit::Json::object();
  alert["title"] = title;
  alert["text"] = text;
  if (info) alert["info"] = true;
  toolkit::Json effect = toolkit::Json::object();
  effect["alert"] = std::move(alert);
  onEffect(effect);
}

void AttributeTable::sayIfChanged() const {
  if (!shownData()) return;
  // Alerted once for each change, as the map's drawing alerts it: the
  // table's own line keeps saying it.
  if (const auto said = layer->sourceSaid(); said && layer->changeToAlert())
    alertAsShown(changeAlertTitle(document.layers(), *layer, *said), changedOfLayer(document.layers(), *layer, *said).text());
}

void AttributeTable::exportTo(const std::string& chosen) {
  // A name without an extension gets ".csv", as a layer export's gets its
  // format's; one with its own (".txt") is the user's choice of a CSV's name.
  const bool bare = std::filesystem::path(chosen).extension().string().size() <= 1;
  const std::string path = bare ? toolkit::SavePath::extended(chosen, ".csv") : chosen;
  const std::filesystem::path file(path);
  const auto data = shownData();
  if (!data) return;
  std::string description;
  bool shown = false;
  // The name as typed is checked (blanks alone are the user's text), then
  // the file written: a name without an extension is saved with ".csv", and
  // that file may be one no save replaces (a pipe, a folder).
  std::optional<toolkit::LocalizedText> refusal = toolkit::SavePath::refusal(chosen);
  if (!refusal && path != chosen) refusal = toolkit::SavePath::refusal(path);
  if (refusal) {
    description = refusal->text();
  } else if (const auto changed = layer->sourceSaid()) {
    // The rows are still those the layer shows, but the file no longer
    // holds them: written out, they would pass for the file's data.
    description = saidOfLayer(document.layers(), layer->name(), layer->source(), *changed).text();
    shown = true;
  } else {
    try {
      const std::vector<std::size_t> shown(rows.begin(), rows.end());
      data::ResultWriter::writeCSV(*data, shown, file);
      if (const auto note = toolkit::SavePath::renamedNote(chosen, path, ".csv")) {
        alert(toolkit::L("morvex.attributetable.export_table_title.4b2e91").text(), note->text(), true);
      }
      return;
    } catch (const std::exception& e) {
      description = toolkit::FileFailure::text(toolkit::FileUse::write, path, e).text();
    }
  }
  const std::string title = toolkit::L("morvex.attributetable.export_table_title.4b2e91").text();
  if (shown) {
    alertAsShown(title, description);
  } else {
    alert(title, description);
  }
}

}  // namespace kestrow::app
