// "table_rows", "table_layer", "table_filter", "table_selected_only",
// "table_sort", "table_select", "table_zoom", "table_clear" and
// "table_export": the attribute table page. "table_rows" answers the cells
// alone; the others answer with the application state.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/bridge.h"
#include "app/request_members.h"
#include "toolkit/localized_text.h"
#include "toolkit/value_checks.h"

namespace kestrow::app {
namespace {

AttributeTable& table() { return *Bridge::session().app().table; }

Json tableRowsCommand(const Json& request, const Progress&) {
  // Rows read from a position the host did not mean would be shown as if
  // it had: a position or count that is none gives no rows, and says why.
  constexpr std::int64_t kLast = std::numeric_limits<std::int64_t>::max();
  const RequestMembers::Position from = RequestMembers::place(request, "from", 0, kLast);
  const RequestMembers::Position count = RequestMembers::place(request, "count", 0, kLast);
  if (from.note || count.note) {
    const toolkit::LocalizedText& why = from.note ? *from.note : *count.note;
    return Json{{"rows", Json::array()}, {"note", why.text()}};
  }
  return Json{{"rows", table().cells(*from.value, *count.value)}};
}

// Rasters are not counted: the index is a position in the table page's own
// list of vector layers.
Json tableLayerCommand(const Json& request, const Progress&) {
  const std::vector<std::shared_ptr<data::Layer>> layers = table().vectorLayers();
  const auto count = static_cast<std::int64_t>(layers.size());
  const RequestMembers::Position index =
      RequestMembers::position(request, "index", 0, 0, count - 1, [count](const std::string& shown) {
        return RequestMembers::outsideRange("index", shown, 0, count - 1, RequestMembers::Past::namesNone);
      });
  // A whole number the list has no layer at shows none, as a host choosing
  // past the list asks; one of another kind or not whole changes nothing.
  if (index.note && !index.outside) return Bridge::answerNoting(request, *index.note);
  // The default place of a list of none is no layer either.
  const bool shown = index.value && *index.value < count;
  table().show(shown ? layers[static_cast<std::size_t>(*index.value)] : nullptr);
  table().sayIfChanged();
  if (index.note) return Bridge::answerNoting(request, *index.note);
  return Bridge::answer(request, Json::object());
}

Json tableFilterCommand(const Json& request, const Progress&) {
  table().filter = RequestMembers::string(request, "text").value_or("");
  table().applyFilter();
  return Bridge::answer(request, Json::object());
}

Json tableSelectedOnlyCommand(const Json& request, const Progress&) {
  table().selectedOnly = RequestMembers::boolean(request, "on").value_or(false);
  table().applyFilter();
  return Bridge::answer(request, Json::object());
}

Json tableSortCommand(const Json& request, const Progress&) {
  const std::string key = Bridge::string(request, "key");
  // A key that names no column would sort by nothing and say ok.
  if (!table().sortsBy(key)) {
    return Bridge::answer(request, Json{{"note", toolkit::L("kestrowbridge.tablecommands.no_column_to_sort_by.4f2a61",
                                                            {{"key", RequestMembers::echoed(key)}})
                                                     .text()}});
  }
  table().sortBy(key);
  return Bridge::answer(request, Json::object());
}

Json tableSelectCommand(const Json& request, const Progress&) {
  // A list with a position of another kind, not whole or past the rows
  // shown leaves the selection as it was: read as none, it cleared it, and
  // a selection of the rest was not what the host asked for.
  const RequestMembers::Positions rows = RequestMembers::positions(request, "rows");
  if (rows.note) return Bridge::answerNoting(request, *rows.note);
  AttributeTable& shown = table();
  if (!shown.layer) return Bridge::answerNoting(request, toolkit::L("kestrowbridge.tablecommands.no_layer_to_select_in.0d4c19"));
  const auto count = static_cast<std::int64_t>(shown.rows.size());
  if (std::optional<toolkit::LocalizedText> outside = RequestMembers::outsideOf("rows", rows, count))
    return Bridge::answerNoting(request, *outside);
  shown.select(rows.values, std::nullopt);
  return Bridge::answer(request, Json::object());
}

Json tableZoomCommand(const Json& request, const Progress&) {
  table().zoomToSelection();
  return Bridge::answer(request, Json::object());
}

Json tableClearCommand(const Json& request, const Progress&) {
  table().clearSelection();
  return Bridge::answer(request, Json::object());
}

Json tableExportCommand(const Json& request, const Progress&) {
  const std::string path = Bridge::path(request, "path", toolkit::FileUse::write);
  if (!table().layer) return Bridge::answerNoting(request, toolkit::L("kestrowbridge.tablecommands.no_table_to_export.8b6a20"));
  table().exportTo(path);
  return Bridge::answer(request, Json::object());
}

}  // namespace

CommandTable Bridge::tableOps() {
  return {{"table_clear", tableClearCommand},
          {"table_export", tableExportCommand},
          {"table_filter", tableFilterCommand},
          {"table_layer", tableLayerCommand},
          {"table_rows", tableRowsCommand},
          {"table_select", tableSelectCommand},
          {"table_selected_only", tableSelectedOnlyCommand},
          {"table_sort", tableSortCommand},
          {"table_zoom", tableZoomCommand}};
}

}  // namespace kestrow::app
