// "table_rows", "table_layer", "table_filter", "table_selected_only",
// "table_sort", "table_select", "table_zoom", "table_clear" and
// "table_export": the attribute table page. "table_rows" answers the cells
// alone; the others answer with the application state.
#include <cstdint>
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
  const std::int64_t from = RequestMembers::integer(request, "from").value_or(0);
  const std::int64_t count = RequestMembers::integer(request, "count").value_or(0);
  return Json{{"rows", table().cells(from, count)}};
}

// Rasters are not counted: the index is a position in the table page's own
// list of vector layers.
Json tableLayerCommand(const Json& request, const Progress&) {
  if (const auto refused = RequestMembers::notWhole(request, "index")) return Bridge::answerNoting(request, *refused);
  const std::int64_t index = RequestMembers::integer(request, "index").value_or(0);
  const std::vector<std::shared_ptr<data::Layer>> layers = table().vectorLayers();
  std::shared_ptr<data::Layer> chosen;
  if (index >= 0 && index < static_cast<std::int64_t>(layers.size())) chosen = layers[static_cast<std::size_t>(index)];
  table().show(chosen);
  table().sayIfChanged();
  if (!chosen)
    return Bridge::answerNoting(request, toolkit::L("kestrowbridge.tablecommands.no_layer_at_position.6e3d08",
                                                    {{"index", std::to_string(index)}, {"count", std::to_string(layers.size())}}));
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
  const std::vector<std::int64_t> rows = RequestMembers::integers(request, "rows");
  AttributeTable& shown = table();
  if (!shown.layer) return Bridge::answerNoting(request, toolkit::L("kestrowbridge.tablecommands.no_layer_to_select_in.0d4c19"));
  shown.select(rows, std::nullopt);
  // Positions past the rows shown select nothing: the first few are named.
  const auto count = static_cast<std::int64_t>(shown.rows.size());
  std::vector<toolkit::LocalizedText> outside;
  for (const std::int64_t r : rows) {
    if (r >= 0 && r < count) continue;
    if (outside.size() == 5) {
      outside.back() = toolkit::LocalizedText::same("\u2026");
      break;
    }
    outside.push_back(toolkit::LocalizedText::same(std::to_string(r)));
  }
  if (outside.empty()) return Bridge::answer(request, Json::object());
  return Bridge::answerNoting(request, toolkit::L("kestrowbridge.tablecommands.no_rows_at.1c9f47",
                                                  {{"rows", toolkit::LocalizedText::list(std::move(outside), toolkit::listSeparator())},
                                                   {"count", std::to_string(count)}}));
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
