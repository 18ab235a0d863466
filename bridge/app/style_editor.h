#pragma once
// The symbology panel of one layer: renderer, field, classes, palette, colours,
// outline, point size, opacity, no-data colour, legend title and decimals.
// Every control acts at once on the layer's current style; a style the
// symbology refuses leaves the layer as it was and shows why in the status
// line. The panel writes no file: the style reaches the project when it is saved.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shown_text.h"
#include "app/ui.h"
#include "data/layer.h"
#include "data/layer_style.h"
#include "data/map_document.h"
#include "data/rgb.h"

namespace kestrow::app {

class StyleEditor : public std::enable_shared_from_this<StyleEditor> {
  struct Key {};

 public:
  struct ColorChoice {
    std::string text;
    data::RGB color;
  };

  static std::shared_ptr<StyleEditor> make(data::MapDocument& document);
  StyleEditor(Key, data::MapDocument& document) : document(document) {}
  StyleEditor(const StyleEditor&) = delete;
  StyleEditor& operator=(const StyleEditor&) = delete;

  data::MapDocument& document;
  std::shared_ptr<data::Layer> layer;
  ShownText statusText;
  std::string statusStyle = "note";
  std::vector<Node> view;
  std::optional<UI> ui;
  // A style the panel shows but the layer does not have yet: graduated
  // classes waiting for their field. Showing another layer forgets it.
  std::optional<data::LayerStyle> pending;

  // Another layer than the one edited clears the status text.
  void show(std::shared_ptr<data::Layer> shown);
  // The style the panel shows and its controls change: the pending one, else
  // the layer's. Only with a layer.
  data::LayerStyle current() const;
  // Empty without a layer (not even the status line).
  std::vector<Node> describe(const UI& builder);
  // Computes and installs the style's rendering and announces the change; a
  // refusal becomes the red status line and changes nothing. Graduated
  // classes without a chosen field are kept pending, computing nothing.
  void apply(const data::LayerStyle& style, const std::shared_ptr<data::Layer>& target);

  // Four qualitative palettes, colour by colour; built once per process.
  static const std::vector<ColorChoice>& fillChoices();
  // White, then the nine greys; built at each use, as its first text follows
  // the interface language.
  static std::vector<ColorChoice> outlineChoices();
  // The palette after the renderer or the field changed: kept when it suits
  // them, else the default for the field.
  static void fitPalette(data::LayerStyle& style, const data::VectorData& data);
  // The manual breaks a text names: pieces between commas, spaces and line
  // feeds; a piece the field showed stands for the stored break in full
  // precision, others are read as finite decimal literals or skipped.
  static std::vector<double> readBreaks(std::string_view text, const std::vector<std::string>& shown,
                                        const std::vector<double>& stored);
  // The renderer's fields: every field for categories, else those with numbers.
  static std::vector<std::string> eligibleFields(data::LayerStyle::Renderer renderer, const data::VectorData& data);

 private:
  using Change = std::function<void(data::LayerStyle&, data::Layer&)>;

  void add(const std::string& label, Node control);
  void note(const std::string& text);
  Node popup(const std::vector<std::string>& items, std::int64_t selected,
             const std::vector<std::optional<std::string>>& tips, std::function<void(std::int64_t)> action);
  Node number(double value, std::function<void(double)> action);
  // An action on the editor's layer: its current style copied, changed and applied.
  std::function<void()> edit(Change change);
  template <typename T>
  std::function<void(T)> editWith(std::function<void(data::LayerStyle&, data::Layer&, T)> change);
  std::vector<double> startingBreaks(const data::LayerStyle& style, const data::VectorData& data, bool sameField) const;

  void rasterRows(const data::LayerStyle& style);
  void vectorRows(const data::LayerStyle& style, const data::VectorData& data);
  void commonRows(const data::LayerStyle& style, bool rgb);
  void palettePopups(const data::LayerStyle& style);
  Node colorPopup(const std::vector<ColorChoice>& choices, const std::optional<data::RGB>& current,
                  const std::optional<std::string>& none, std::function<void(std::optional<data::RGB>)> action);
};

}  // namespace kestrow::app
