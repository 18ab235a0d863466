/*
 * Pairs the names the host knows its menu, tool tip and dialog words by with catalogue keys, and
 * turns them into display text on request. The table holds keys and no text, so it can be built
 * once and shared, while Bridge::menuWords looks up the wording anew on each call. A word is added
 * by one more row; the loop that builds the reply needs no change. The one row whose key is not a
 * literal, "free", takes it from ProductInfo.
 */
#include "app/menu_words.h"

#include "app/bridge.h"
#include "app/product_info.h"

namespace kestrow::app {

// The list is a local static, built on the first call and then handed out by reference, so callers
// share one copy. Its pairs are views and own no characters: each must point at text that lives as
// long as the program, as the literals here do and as the ones freeKey returns do. A key put
// together in a temporary string would leave a dangling view. The "free" key is chosen once, at
// that first call, which is enough because website() is fixed when the program is built.
const std::vector<std::pair<std::string_view, std::string_view>>& MenuWords::table() {
  static const std::vector<std::pair<std::string_view, std::string_view>> words = {
      {"file", "morvex.inspector.file.ddfcc1"},
      {"addData", "morvex.main.add_data.b45d0b"},
      {"newProject", "morvex.main.new_project.4e0b0f"},
      {"openProject", "morvex.main.open_project.0301f3"},
      {"saveProject", "morvex.main.save_project.a6093a"},
      {"saveProjectAs", "morvex.main.save_project_as.3f4ea5"},
      {"settings", "morvex.main.settings.6254f8"},
      {"quit", "morvex.main.quit_kestrow.09b6be"},
      {"edit", "morvex.main.edit.31836e"},
      {"undo", "morvex.main.undo.2071d0"},
      {"redo", "morvex.main.redo.8a66f3"},
      {"cut", "morvex.main.cut.5e2590"},
      {"copy", "morvex.main.copy.18de83"},
      {"paste", "morvex.main.paste.77ea3d"},
      {"delete", "morvex.main.delete.ee0b6b"},
      {"selectAll", "morvex.main.select_all.9d0105"},
      {"map", "morvex.layoutpage.map.b3dfc6"},
      {"zoomIn", "morvex.main.zoom_in.31c5c6"},
      {"zoomOut", "morvex.main.zoom_out.3112b8"},
      {"zoomFull", "morvex.main.zoom_to_all_layers.52cd7a"},
      {"pan", "morvex.main.pan.c0b0fa"},
      {"zoomInTool", "morvex.main.zoom_in_tool.fabfbc"},
      {"zoomOutTool", "morvex.main.zoom_out_tool.ce1799"},
      {"identify", "morvex.inspector.identify.ee369b"},
      {"select", "morvex.main.select.557fcc"},
      {"zoomSelection", "morvex.attributetable.zoom_to_selection.f4db4e"},
      {"clearSelection", "morvex.attributetable.clear_selection.d885c2"},
      {"showLegend", "morvex.main.show_legend.bb1bb8"},
      {"removeLayer", "morvex.main.remove_layer.42df0a"},
      {"toolbox", "morvex.main.toolbox.3b8604"},
      {"view", "morvex.main.view.9523b3"},
      {"layout", "morvex.main.layout.07fa8c"},
      {"table", "morvex.main.table.d8d3f6"},
      {"chart", "morvex.layoutpage.chart.0bd112"},
      {"tools", "morvex.inspector.tools.deca3c"},
      {"language", "morvex.main.language.963cc7"},
      {"fullScreen", "morvex.main.enter_full_screen.469bc2"},
      {"help", "morvex.main.help.2e088f"},
      {"tutorials", "morvex.main.tutorials.0a3103"},
      {"website", "morvex.main.official_website.dddfef"},
      {"feedback", "morvex.main.send_feedback.554aa2"},
      {"license", "morvex.main.license.cdeab9"},
      {"notice", "morvex.main.notice.e267b1"},
      {"about", "morvex.appwindows.about_kestrow.a27a09"},
      {"tipNew", "kestrowbridge.appwindows.new_blank_project_ctrl_n.84637f"},
      {"tipOpen", "kestrowbridge.appwindows.open_a_project_ctrl_shift.222e9c"},
      {"tipSaveAs", "kestrowbridge.appwindows.save_as_a_new_project.4c966e"},
      {"addDataButton", "morvex.importer.add_data.46fa35"},
      {"tipAdd", "kestrowbridge.appwindows.add_data_ctrl_o.9054af"},
      {"tipPan", "morvex.main.pan.c0b0fa"},
      {"tipZoomIn", "morvex.mainwindow.zoom_in.3e141f"},
      {"tipZoomOut", "morvex.mainwindow.zoom_out.b70b13"},
      {"tipIdentify", "morvex.inspector.identify.ee369b"},
      {"tipSelect", "kestrowbridge.appwindows.select_shift_add_ctrl_toggle.465aa1"},
      {"tipFull", "kestrowbridge.appwindows.zoom_to_all_layers_ctrl.0d012a"},
      {"layers", "morvex.sidebar.layers.6dcd1d"},
      {"history", "morvex.sidebar.history.b3467b"},
      {"tipAddLayers", "kestrowbridge.appwindows.add_data_ctrl_o.9054af"},
      {"zoomToLayer", "morvex.sidebar.zoom_to_layer.494904"},
      {"attributeTable", "morvex.sidebar.attribute_table.d83f29"},
      {"exportLayer", "morvex.sidebar.export_layer.6d4c77"},
      {"free", ProductInfo::freeKey(ProductInfo::website())},
      {"addDataTitle", "morvex.importer.add_data.46fa35"},
      {"addDataMessage", "morvex.importer.shapefile_geotiff_csv_with_coordinates.f58dc1"},
      {"addFolder", "kestrowbridge.appwindows.add_a_gdb_folder.be6410"},
      {"openProjectTitle", "morvex.mainwindow.open_project.58fb33"},
      {"saveProjectTitle", "morvex.main.save_project.a6093a"},
      {"requestFailed", "kestrowbridge.appwindows.the_request_failed.d8d4f0"},
      {"fileNotWritten", "kestrowbridge.appwindows.the_file_could_not_be.5909dc"},
      {"allFiles", "kestrowbridge.appwindows.all_files.9184c2"},
      {"guide", "morvex.tutorialpanel.guide.63291d"},
      {"cancel", "morvex.displaycrsmenu.cancel.5eebbb"},
      {"ok", "kestrowbridge.appwindows.ok.ee9b03"},
      {"chartDrawing", "morvex.chartpage.drawing_the_chart.f383f1"},
      {"tableFilter", "morvex.attributetable.filter_text_or_an_expression.be77bb"},
      {"selectedOnly", "morvex.attributetable.selected_only.3619ae"},
      {"exportCSV", "morvex.attributetable.export_csv.6326d2"},
      {"tableZoom", "morvex.attributetable.zoom_to_selection.f4db4e"},
      {"tableClear", "morvex.attributetable.clear_selection.d885c2"},
      {"exportTable", "morvex.attributetable.export_table.29c80e"},
      {"tipExportCSV", "morvex.attributetable.saves_the_rows_shown_with.03e99d"},
      {"more", "morvex.mainwindow.more_the_tools_this_window.626f27"},
  };
  return words;
}

// Looks up the whole table at each call and keeps nothing between calls, so a reply asked for
// after a change of language carries the new wording. The result is one flat object from word name
// to text: "pan" and "tipPan" have the same key and arrive as two members with the same text.
toolkit::Json Bridge::menuWords() {
  toolkit::Json words = toolkit::Json::object();
  // Names must be unique within the table: assigning by name means a second row of the same name
  // would silently replace the text of the first. The views are copied into strings here, so the
  // reply does not depend on the table.
  for (const auto& [word, key] : MenuWords::table()) words[std::string(word)] = toolkit::L(std::string(key)).text();
  return words;
}

}  // namespace kestrow::app
