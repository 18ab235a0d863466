#pragma once
// The symbology: palette colours for classes and categories, legend numbers,
// and a raster's picture with its rendering.

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "charts/palette_share.h"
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

  // A category's text as its legend row shows it to a reader, whole: what
  // cannot be seen in it by its sign, and, beside a row or bar of the
  // missing values (`besideMissing`), a text that reads as their name quoted. Every other
  // place that shows a category (a chart's axis, its tips) shows it so.
  static std::string shownCategory(std::string_view text, bool besideMissing = false);
  // The legend row of a category's text in a colour and symbol.
  static LegendEntry categoryEntry(std::string_view text, const RGB& color, const LegendEntry::Symbol& symbol,
                                   bool besideMissing = false);

  // How the legend names the features that have no value.
  static constexpr std::string_view missingLabel = "NA";
  // A field's features in the classes its legend lists, in the legend's
  // order: the distinct texts, numbers by value, ranges by their numbers,
  // names naturally. A feature with no value (a blank text, NULL, or a
  // number's NaN) is in none of them.
  struct FieldClasses {
    static constexpr std::int64_t none = -1;
    std::vector<std::string> texts;
    // Per feature, the index of its class in `texts`, or `none`.
    std::vector<std::int64_t> of;
    std::size_t missing = 0;
  };
  static FieldClasses fieldClasses(const VectorData& data, std::size_t field);

  // The colours of n classes; fails for an unknown palette or too many classes.
  static std::vector<RGB> classColors(const std::string& palette, std::int64_t n, bool reverse);
  // The colours of n categories, repeating the palette (with a note) when it
  // has too few.
  static CategoryColors categoryColors(const std::string& palette, std::int64_t n, bool reverse);
  // The palette of a field nobody chose one for: `numeric` absent for a
  // categorical field.
  static std::string defaultPalette(const std::optional<std::vector<double>>& numeric, std::int64_t categories);
  // Whether a field's finite values lie on both sides of `midpoint`, each
  // side holding at least `divergingShare` of them: only such a field is
  // drawn with a diverging palette. A field that cannot go below its
  // midpoint (a q, a p) never is.
  static constexpr double divergingShare = charts::PaletteShare::kLeast;
  static bool diverges(const std::vector<double>& values, double midpoint);
  // A palette asked for a numeric field, kept unless it is diverging and the
  // field does not diverge around `midpoint`: then the sequential default.
  static std::string suitedPalette(const std::string& palette, const std::vector<double>& values, double midpoint);
  // The colours of graduated classes between `breaks` (one more break than
  // classes): a diverging palette gives its neutral colour to the class that
  // holds `midpoint` and its two arms to the classes below and above it, so
  // the white class stands at the midpoint; any other palette gives its n
  // class colours. Fails as classColors does.
  static std::vector<RGB> graduatedColors(const std::string& palette, const std::vector<double>& breaks,
                                          double midpoint, bool reverse);

  struct Result {
    LayerStyle style;
    Rendering rendering;
    CGImageRef image;
    std::optional<std::pair<double, double>> stretch;
  };

  // Answers true when the work should stop.
  using Cancelled = std::function<bool()>;

  // The symbology of a layer's content for a style; changes nothing. Throws
  // Failure, or the cancellation error of natural breaks.
  static Result compute(const Layer::Content& content, const LayerStyle& style, const Cancelled& cancelled = {});
  // compute with the layer's own content and style, then install.
  static void apply(Layer& layer, const Cancelled& cancelled = {});
  // apply; when that fails, the layer's renderer becomes `single` and the
  // note saying so and why is returned. Never throws.
  static std::optional<toolkit::LocalizedText> applyOrPlain(Layer& layer);
  // The rendering of vector data: colours, radii, classes, breaks, ramp,
  // legend and the cell picture of a point grid.
  static Rendering render(const VectorData& data, const LayerStyle& style, const Cancelled& cancelled = {});

  // The raster's picture, rendering and stretch for the style: a colour ramp
  // over a stretched range, or one colour per distinct value under
  // `classified`. Throws Failure; changes nothing.
  static Result render(const RasterData& raster, const LayerStyle& style);
  // Other pixels of the raster's band (`values`, `width` × `height`, rows
  // from the top, NaN for none) in the colours render gives its cells for
  // the style: the same classes and the same stretch. Throws Failure.
  static CGImageRef paint(const RasterData& raster, const LayerStyle& style, const std::vector<double>& values,
                          std::int64_t width, std::int64_t height);
  // Sets the style, then the rendering, and a raster's picture and stretch
  // when the result carries a picture.
  static void install(const Result& result, Layer& layer);
  // The outline of a point or polygon layer's symbols: the style's, unless
  // neither it nor some colour the rendering gives (its legend's classes, its
  // ramp's ends and middle with the no-data colour, or the fill) shows on the
  // white page; then the grey one that does, for every feature of the layer
  // alike, so that a near-white class never reads as missing data.
  static std::optional<RGB> shownOutline(const LayerStyle& style, const Rendering& rendering);
  // The same for the cells of a point grid, from the style's cell outline: a
  // grid drawn without outlines gets the grey one where a class would
  // otherwise vanish into the page.
  static std::optional<RGB> shownCellOutline(const LayerStyle& style, const Rendering& rendering);


  // One decimal count for the whole list: the fewest that keep neighbours
  // apart and show each number to enough significant digits. Absent when no
  // readable fixed form exists (non-finite or huge values, equal neighbours).
  static std::optional<std::vector<std::string>> legendNumbers(const std::vector<double>& values);
  // The texts of class breaks, one decimal count for all: the fewest, from
  // legendNumbers' on, at which every value of `values` (NaN ignored) reads
  // as in the class it is drawn in. The first break is rounded down, the
  // others up, so a class's values never lie outside its label; a value
  // within rounding noise (1e-12 of the largest break) of a break is left
  // aside. What legendNumbers gives when ten decimals do not tell them apart.
  static std::optional<std::vector<std::string>> classBounds(const std::vector<double>& breaks,
                                                             const std::vector<double>& values);
  // The texts of class breaks at a decimal count the user fixed (clamped to
  // 0...15): the first rounded down and the last up, so that the extremes lie
  // inside, the others to the nearest; more decimals where neighbours would
  // read alike. The texts and the decimals they show; absent when even 15
  // decimals leave neighbours alike.
  struct Bounds {
    std::vector<std::string> texts;
    std::int64_t decimals = 0;
  };
  static std::optional<Bounds> fixedBounds(const std::vector<double>& breaks, std::int64_t decimals);
  // The class of each value as bound texts read: [t0,t1], (t1,t2], …; absent
  // for NaN and for a value outside them. The class a value is drawn in is
  // the one its label names.
  static std::vector<std::optional<std::int64_t>> placedClasses(const std::vector<double>& values,
                                                               const std::vector<std::string>& bounds);
  // "%.4g" without a count, else that many decimals (clamped to 0...15, since
  // the count comes from project files unchecked). Keeps a negative zero's sign.
  static std::string fmt(double x, std::optional<std::int64_t> decimals);
};

}  // namespace kestrow::data
