// What the host sees of the attribute table: the page description, slices of
// row cells, the column summaries and the side panel.
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/attribute_table.h"
#include "app/inspector.h"
#include "app/layer_titles.h"
#include "app/ui.h"
#include "data/field_codes.h"
#include "run/run_chart.h"
#include "data/source_identity.h"
#include "toolkit/echoed.h"
#include "toolkit/localized_text.h"
#include "toolkit/num.h"
#include "toolkit/unicode.h"

namespace kestrow::app {
namespace {

using toolkit::Json;
using toolkit::L;

std::string decimal(std::int64_t v) { return std::to_string(v); }

// The header asks for 8 per character plus 24, the cells for 70, or 112 once a number has a
// fraction; the larger wins and 200 caps it. A 10-character name gives 104, one of 30 characters
// would need 264 and gets 200.
std::int64_t columnWidth(const data::VectorData& data, std::size_t field) {
  std::int64_t base = 70;
  if (const auto& numbers = data.numeric()[field]) {
    for (const double v : *numbers) {
      // NaN compares unequal even to its own truncation, so without the first test one missing
      // cell would widen a column of whole numbers. One fraction settles the width, hence the
      // break.
      if (!std::isnan(v) && v != std::trunc(v)) {
        base = 112;
        break;
      }
    }
  }
  // Characters are counted rather than bytes: an "e" with a combining accent adds 8 to the width,
  // not 8 for each of its bytes.
  const auto characters = static_cast<std::int64_t>(toolkit::characterCount(data.fields()[field].name));
  return std::max(base, std::min(8 * characters + 24, std::int64_t{200}));
}

// The size line's key, each count in its own number ("1 row", "1 column").
const char* sizeKey(bool allShown, bool oneRow, bool oneColumn) {
  // Indexed by allShown, oneRow, oneColumn in that order, false first. The texts of the first half
  // also state how many rows are shown and so need the "count" argument, which panel() adds
  // exactly when rows are hidden.
  static constexpr const char* kKeys[2][2][2] = {
      {{"morvex.attributetable.rows_shown_columns.621136", "morvex.attributetable.rows_shown_one_column.e13b57"},
       {"morvex.attributetable.one_row_shown_columns.64c0e9", "morvex.attributetable.one_row_shown_one_column.0d7f92"}},
      {{"morvex.attributetable.rows_columns.518cc3", "morvex.attributetable.rows_one_column.2f9e03"},
       {"morvex.attributetable.one_row_columns.7a21c4", "morvex.attributetable.one_row_one_column.b5d812"}}};
  return kKeys[allShown][oneRow][oneColumn];
}

}  // namespace

std::string AttributeTable::ColumnSummary::counts() const {
  // Only the count of values has a singular text; "missing" reads the same for any number. A count
  // of 0 takes the plural below: "0 values, 3 missing".
  if (count == 1) return L("morvex.attributetable.one_value_missing.3c1a7e", {{"missing", decimal(missing)}}).text();
  return L("morvex.attributetable.count_missing.485fc1", {{"count", decimal(count)}, {"missing", decimal(missing)}})
      .text();
}

std::string AttributeTable::ColumnSummary::range() const {
  // Both are set by the first number present, so they are absent together: for a text column and
  // for one whose numbers are all NaN.
  if (!min || !max) return L("morvex.attributetable.no_numbers.f5d24a").text();
  return L("morvex.attributetable.min_max.86dd1a",
           {{"min", toolkit::Num::general(*min, 5)}, {"max", toolkit::Num::general(*max, 5)}})
      .text();
}

std::string AttributeTable::ColumnSummary::average() const {
  // The empty text tells firstLine() to leave out the separator as well as the mean.
  if (!mean) return {};
  return L("morvex.attributetable.mean.221a4b", {{"value", toolkit::Num::general(*mean, 5)}}).text();
}

std::string AttributeTable::ColumnSummary::firstLine() const {
  const std::string a = average();
  return a.empty() ? counts() : counts() + " \u00b7 " + a;
}

// Cached per field index. A hit is returned without a look at `data`, so the entries have to be
// dropped whenever another layer is shown. The reference stays valid while further fields are
// added, because a std::map does not move its nodes.
const AttributeTable::ColumnSummary& AttributeTable::summary(const data::VectorData& data, std::size_t field) {
  if (const auto it = summaries.find(field); it != summaries.end()) return it->second;
  ColumnSummary s;
  const std::int64_t n = static_cast<std::int64_t>(data.features().size());
  if (const auto& numbers = data.numeric()[field]) {
    double sum = 0;
    std::int64_t present = 0;
    for (const double v : *numbers) {
      if (std::isnan(v)) {
        ++s.missing;
        continue;
      }
      // The first number present seeds both ends. Starting from 0 instead would report a minimum
      // of 0 for a column that runs from 5 to 9.
      s.min = s.min ? std::min(*s.min, v) : v;
      s.max = s.max ? std::max(*s.max, v) : v;
      sum += v;
      ++present;
    }
    // With nothing present the mean stays unset instead of becoming 0/0.
    if (present > 0) s.mean = sum / static_cast<double>(present);
  } else {
    for (std::int64_t r = 0; r < n; ++r) {
      // An empty text counts as missing here, while cells() keeps it apart from NULL: "x", "", "y"
      // gives 2 values, 1 missing.
      if (data.text(static_cast<std::size_t>(r), field).empty()) ++s.missing;
    }
  }
  s.count = n - s.missing;
  const std::string& full = data.fields()[field].name;
  s.name = full;
  // From 21 characters on the card shows a code in place of the name. The code is looked up among
  // those of the whole field list, so long names with the same beginning can still be told apart;
  // panel() puts the full name in the tip.
  if (toolkit::characterCount(full) >= 21) {
    s.name = data::fieldCode(layer ? run::RunChart::layerFieldCodes(*layer) : data::fieldCodes(data), full);
  }
  s.kind = data.fields()[field].kind;
  return summaries.emplace(field, std::move(s)).first->second;
}

// Built in two steps: the keys up to "sort" describe the table even with no vector layer shown,
// and the early return then leaves out "changed", "count", "columns" and "selected". A reader must
// expect those four to be absent.
Json AttributeTable::page() const {
  Json page = Json::object();
  const auto list = vectorLayers();
  Json names = Json::array();
  // Stays -1 when no layer is shown or the shown one is not among the vector layers, such as a
  // raster.
  std::int64_t position = -1;
  for (std::size_t i = 0; i < list.size(); ++i) {
    names.push_back(toolkit::shownName(list[i]->name()));
    if (layer && list[i] == layer) position = static_cast<std::int64_t>(i);
  }
  page["layers"] = std::move(names);
  page["layer"] = position;
  // Shown as its field shows it; the rows are those of the whole text.
  page["filter"] = UI::typedShown(filter);
  page["selectedOnly"] = selectedOnly;
  page["filterError"] = filterError;
  page["rowCount"] = static_cast<std::int64_t>(rows.size());
  page["empty"] = L("morvex.attributetable.add_a_vector_layer_to.de2814").text();
  // The key as the host sent it, which may be any text, not only a column's.
  if (sort) page["sort"] = Json{{"key", toolkit::echoed(sort->key)}, {"ascending", sort->ascending}};
  // Past this check `layer` is dereferenced freely, which relies on shownData() giving null when
  // there is no layer.
  const auto data = shownData();
  if (!data) return page;
  // The rows are those the layer shows; a file changed since is said, as a
  // run or an export of it would say it.
  if (const auto changed = changedOfLayer(document.layers(), *layer)) page["changed"] = changed->text();
  const auto& selection = layer->selection();
  // The first number counts the layer's whole selection, rows hidden by the filter included, so it
  // can exceed the number of marked rows.
  page["count"] = L("morvex.attributetable.of_selected_shown.49433f",
                    {{"count", decimal(static_cast<std::int64_t>(selection.size()))},
                     {"count2", decimal(static_cast<std::int64_t>(data->features().size()))},
                     {"count3", decimal(static_cast<std::int64_t>(rows.size()))}})
                      .text();
  Json columns = Json::array();
  // The feature number leads, then the fields in their own order; cells() fills its arrays in the
  // same order, so the two must change together. The keys are those that sortBy() takes.
  columns.push_back(Json{{"key", "#"}, {"title", "#"}, {"numeric", true}, {"width", 56}});
  for (std::size_t f = 0; f < data->fields().size(); ++f) {
    columns.push_back(Json{{"key", std::to_string(f)},
                           {"title", toolkit::echoed(data->fields()[f].name)},
                           {"numeric", data->numeric()[f].has_value()},
                           {"width", columnWidth(*data, f)}});
  }
  page["columns"] = std::move(columns);
  // Positions among the rows shown, not feature indices. With six rows in descending order,
  // features 0 and 3 stand at positions 5 and 2, which gives [2, 5]. A selected feature that the
  // filter hides is left out.
  Json selected = Json::array();
  for (std::size_t p = 0; p < rows.size(); ++p) {
    if (selection.count(rows[p])) selected.push_back(static_cast<std::int64_t>(p));
  }
  page["selected"] = std::move(selected);
  return page;
}

Json AttributeTable::cells(std::int64_t from, std::int64_t count) const {
  Json out = Json::array();
  const auto data = shownData();
  if (!data || from < 0) return out;
  const auto shown = static_cast<std::int64_t>(rows.size());
  // Saturates: the largest starts and counts give an empty slice, never an
  // overflow.
  const std::int64_t wanted = std::max(count, std::int64_t{0});
  // `from` is not negative here, so the subtraction cannot overflow, and the sum is formed only
  // when it fits. With 12 rows, a start of 1 and the largest count, the end is 12 and 11 rows come
  // back.
  const std::int64_t end =
      wanted > std::numeric_limits<std::int64_t>::max() - from ? shown : std::min(from + wanted, shown);
  for (std::int64_t p = from; p < end; ++p) {
    const auto f = static_cast<std::size_t>(rows[static_cast<std::size_t>(p)]);
    Json row = Json::array();
    // The number belongs to the feature, counted from 1, and so stays with its row through sorts
    // and filters.
    row.push_back(std::to_string(f + 1));
    for (std::size_t i = 0; i < data->fields().size(); ++i) {
      if (const auto& numbers = data->numeric()[i]) {
        const double v = (*numbers)[f];
        if (std::isnan(v)) {
          row.push_back(nullptr);
        } else {
          row.push_back(attributeCellText(v));
        }
      } else {
        // NULL and the empty text are different values, and shown so.
        if (data->isNull(f, i)) {
          row.push_back(nullptr);
        } else {
          row.push_back(data->attributes()[f][i]);
        }
      }
    }
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<Node> AttributeTable::panel(const UI& ui) {
  const auto data = shownData();
  if (!data) return {ui.label(L("morvex.attributetable.no_table_yet_add_a.86f7a5").text(), "secondary")};
  const auto n = static_cast<std::int64_t>(data->features().size());
  const auto fieldCount = static_cast<std::int64_t>(data->fields().size());
  const auto shown = static_cast<std::int64_t>(rows.size());
  toolkit::TextArguments sizeArguments{{"n", decimal(n)}, {"columns", decimal(fieldCount)}};
  // Has to agree with the first argument of sizeKey() below: the count is passed exactly when the
  // chosen text mentions it.
  if (shown != n) sizeArguments.emplace_back("count", decimal(shown));
  const std::string size = L(sizeKey(shown == n, n == 1, fieldCount == 1), sizeArguments).text();
  // Empty unless a shared pointer owns the table, in which case both actions below would do
  // nothing; this is why tables come from make().
  const std::weak_ptr<AttributeTable> weak = weak_from_this();

  Node filterField = ui.text(filter, 0.0, L("morvex.attributetable.filter_text_or_an_expression.657c71").text(),
                             "table-panel-filter", false, [weak](const std::string& text) {
                               if (const auto table = weak.lock()) {
                                 table->filter = text;
                                 table->applyFilter();
                               }
                             });
  filterField["tip"] = L("morvex.attributetable.filter_text_or_an_expression.be77bb").text();

  Node exportButton = ui.fileButton(L("morvex.attributetable.export_csv.6326d2").text(), true, layer->name() + ".csv",
                                    {"CSV (*.csv)"}, false, [weak](const std::string& path) {
                                      if (const auto table = weak.lock()) table->exportTo(path);
                                    });
  exportButton["style"] = "panel";
  exportButton["tip"] = L("morvex.attributetable.saves_the_rows_shown_with.03e99d").text();

  std::vector<Node> cards;
  for (std::size_t f = 0; f < data->fields().size(); ++f) {
    // The first call scans each column once; later calls read the cache, so typing in the filter
    // does not repeat the scans.
    const ColumnSummary& s = summary(*data, f);
    const std::string& full = data->fields()[f].name;
    Node head = ui.label(toolkit::echoed(s.name), "head", false,
                         full.empty() ? std::nullopt : std::optional<std::string>(toolkit::echoed(full)));
    Node top = UI::row({std::move(head), ui.label(Inspector::kindName(s.kind), "note"), UI::spacer()}, 6.0);
    cards.push_back(UI::column({std::move(top), ui.label(s.firstLine(), "note"), ui.label(s.range(), "note")}, 1.0));
  }
  // 54 for each card and 2 over, up to 560: ten fields give 542, eleven are already capped, and
  // none leaves 2.
  const double scroll = std::min(54.0 * static_cast<double>(fieldCount) + 2.0, 560.0);

  std::vector<Node> nodes;
  nodes.push_back(ui.label(toolkit::shownName(layer->name()), "subtitle"));
  nodes.push_back(ui.label(size, "secondary"));
  // When present, this label moves the filter, the button and the cards one place down in the
  // list.
  if (const auto changed = changedOfLayer(document.layers(), *layer)) nodes.push_back(ui.label(changed->text(), "red"));
  nodes.push_back(std::move(filterField));
  nodes.push_back(UI::row({std::move(exportButton), UI::spacer()}, 8.0));
  nodes.push_back(UI::column(std::move(cards), 8.0, scroll));
  return nodes;
}

}  // namespace kestrow::app
