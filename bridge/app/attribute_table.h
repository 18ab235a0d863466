#pragma once
// The attribute table: the rows of one vector layer of the map, narrowed by a
// field expression or a free-text search, ordered by one column, selected in
// step with the map and exported as CSV; and what the host sees of it (the
// page description, slices of row cells and the side panel).
//
// Rows are feature indices into the layer's data: nothing is copied, and the
// selection lives in the layer and changes only through the map document.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui.h"
#include "data/layer.h"
#include "data/map_document.h"
#include "toolkit/json_coding.h"

namespace kestrow::app {

// A numeric cell as the table shows it: "" for NaN, whole values below 1e15
// in magnitude as integer digits, everything else printf's "%.8g". The search
// matches these same texts, so it finds what is on screen.
std::string attributeCellText(double value);

// Unicode space separators and tabs removed from both ends; line breaks stay.
std::string trimmedFilterText(std::string_view text);

// Held by a shared pointer (`make`): the panel's actions hold it weakly and do
// nothing once it is gone.
class AttributeTable : public std::enable_shared_from_this<AttributeTable> {
 public:
  struct Sort {
    std::string key;  // "#" or a field index in decimal
    bool ascending = true;
    friend bool operator==(const Sort&, const Sort&) = default;
  };

  struct ColumnSummary {
    std::string name;
    // Named when shown: a cached summary outlives a language switch.
    data::Field::Kind kind = data::Field::Kind::other;
    std::int64_t count = 0;
    std::int64_t missing = 0;
    std::optional<double> min;
    std::optional<double> max;
    std::optional<double> mean;

    std::string counts() const;
    std::string range() const;
    std::string average() const;
    std::string firstLine() const;
  };

  struct SearchCache {
    // Identity only: a weak reference never mistakes a new object at a freed
    // address for the one the texts were built from.
    std::weak_ptr<const data::VectorData> data;
    std::vector<std::string> rows;
  };

  static std::shared_ptr<AttributeTable> make(data::MapDocument& document);
  explicit AttributeTable(data::MapDocument& document);

  data::MapDocument& document;
  std::function<void(const std::shared_ptr<data::Layer>&)> onZoomToSelection;
  std::function<void(const toolkit::Json&)> onEffect;
  std::shared_ptr<data::Layer> layer;
  std::vector<std::int64_t> rows;
  std::string filter;
  bool selectedOnly = false;
  std::string filterError;
  std::optional<Sort> sort;
  std::map<std::size_t, ColumnSummary> summaries;
  std::optional<SearchCache> searchCache;

  // The document's vector layers, in document order.
  std::vector<std::shared_ptr<data::Layer>> vectorLayers() const;

  void reloadLayers(const std::shared_ptr<data::Layer>& prefer);
  void show(std::shared_ptr<data::Layer> shown);
  void applyFilter();
  void sortBy(const std::string& key);
  void sortRows();
  void select(const std::vector<std::int64_t>& rowPositions, std::optional<std::int64_t> shownFrom);
  void clearSelection();
  void zoomToSelection();
  void exportTo(const std::string& path);
  // An alert when the shown layer's file no longer holds the rows shown, as
  // the table is opened on it.
  void sayIfChanged() const;

  // Whether `key` names a column of the shown table to sort by: "#", the
  // rows' own order, or a field's index as decimal digits.
  bool sortsBy(const std::string& key) const;
  toolkit::Json page() const;
  toolkit::Json cells(std::int64_t from, std::int64_t count) const;
  std::vector<Node> panel(const UI& ui);

 private:
  void alert(const std::string& title, const std::string& text, bool info = false) const;
  // The same of a text already as a panel shows it (a layer's files named
  // whole to tell it from another of its name).
  void alertAsShown(const std::string& title, const std::string& text, bool info = false) const;
  std::shared_ptr<data::VectorData> shownData() const;
  std::optional<std::vector<bool>> expressionMask(const std::string& text, const data::VectorData& data);
  const std::vector<std::string>& searchText(const std::shared_ptr<data::VectorData>& data);
  const ColumnSummary& summary(const data::VectorData& data, std::size_t field);
  std::optional<std::size_t> sortField(const data::VectorData& data) const;
};

}  // namespace kestrow::app
