#pragma once
// The symbology calls the loaders make. Until the raster renderer lands, a
// raster's rendering is empty and it keeps the loader's transparent picture.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/cg_image.h"
#include "data/layer.h"
#include "data/layer_style.h"
#include "data/rendering.h"
#include "toolkit/localized_text.h"

namespace kestrow::data {

struct Symbology {
  // The symbology's own failures. Deliberately not a BilingualError: callers
  // that need the key read `message`.
  class Failure : public std::exception {
   public:
    explicit Failure(toolkit::LocalizedText message);
    const toolkit::LocalizedText& message() const noexcept { return message_; }
    // The message in the language of error texts.
    std::string errorDescription() const;
    const char* what() const noexcept override { return what_.c_str(); }

   private:
    toolkit::LocalizedText message_;
    std::string what_;
  };

  struct CategoryColors {
    std::vector<RGB> colors;
    std::optional<toolkit::LocalizedText> note;
  };

  // The colours of n classes; fails for an unknown palette or too many classes.
  static std::vector<RGB> classColors(const std::string& palette, std::int64_t n, bool reverse);
  // The colours of n categories, repeating the palette (with a note) when it
  // has too few.
  static CategoryColors categoryColors(const std::string& palette, std::int64_t n, bool reverse);
  // The palette of a field nobody chose one for: `numeric` absent for a
  // categorical field.
  static std::string defaultPalette(const std::optional<std::vector<double>>& numeric, std::int64_t categories);

  struct Result {
    LayerStyle style;
    Rendering rendering;
    CGImageRef image;
    std::optional<std::pair<double, double>> stretch;
  };

  // The raster's picture, rendering and stretch for the style.
  static Result render(const RasterData& raster, const LayerStyle& style);
  // Sets the style, then the rendering, and a raster's picture and stretch
  // when the result carries a picture.
  static void install(const Result& result, Layer& layer);

  // Renders the layer with its style; on failure it falls back on the single
  // renderer and answers the note that says why. Until the vector renderer
  // lands, only the checks that need no drawing run: the field, and the
  // palette the renderer looks up.
  static std::optional<toolkit::LocalizedText> applyOrPlain(Layer& layer);

  // One decimal count for the whole list: the fewest that keep neighbours
  // apart and show each number to enough significant digits. Absent when no
  // readable fixed form exists (non-finite or huge values, equal neighbours).
  static std::optional<std::vector<std::string>> legendNumbers(const std::vector<double>& values);
  // "%.4g" without a count, else that many decimals (clamped to 0...15, since
  // the count comes from project files unchecked). Keeps a negative zero's sign.
  static std::string fmt(double x, std::optional<std::int64_t> decimals);
};

}  // namespace kestrow::data
