#pragma once
// The two charts of the DSI report, "theta" (the θ range of every model as a
// triangle) and "comparison" (θ beside each accuracy measure), and the few
// JSON pieces they share beyond core/charts.h. Models with a non-finite value
// the chart needs are left out of it without a note.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "dsi/accuracy.h"
#include "dsi/model_row.h"

namespace morvex {
class Result;
}

namespace morvex::methods::dsi {

struct PaletteChoice {
  bool per_model = true;  // a colour per model, and a legend where the chart has one
  const char* name = "Dark2";
  int32_t classes = 8;
  int32_t accent = 7;  // colour of the marks not coloured per model
};

PaletteChoice choose_palette(std::size_t n);

// charts::chart_head with the palette's classes, then the legend: on the right
// only when asked for and the palette colours per model.
Json chart_head(const char* kind, const char* id, Json title, double width, double height,
                const PaletteChoice& palette, bool legend);
Json aligned_text_annotation(double x, double y, const std::string& label, const char* align);
// No "panel" key when panel is empty.
Json text_annotation(double x, double y, const std::string& label, const char* pos,
                     std::string panel);
// {"min", "max"} widened by 4 % of the range on either side.
Json padded_axis(double lo, double hi);
Json titled_axis(Json title, double lo, double hi);

// How the rows came to be in their order, which the θ chart's subtitle says:
// by θ₃; by θ₃ with the models whose θ₃ is no share of structure removed
// after them in the order given; or in the order given, because the response
// shows no significant autocorrelation or a column reads as the other kind.
enum class ThetaOrderCaption { by_theta, by_theta_then_no_share, no_autocorrelation, other_kind };

// rows in the run's one model order (decide_model_order).
void add_theta_chart(Result& out, const std::vector<ModelRow>& rows,
                     ThetaOrderCaption caption = ThetaOrderCaption::by_theta);
// rows in the same order, accuracy[i] belonging to rows[i].
void add_accuracy_chart(Result& out, const std::vector<ModelRow>& rows,
                        const std::vector<Accuracy>& accuracy);
// Both charts, "theta" first.
void add_report_charts(Result& out, const std::vector<ModelRow>& rows_by_theta,
                       const std::vector<ModelRow>& rows_by_name,
                       const std::vector<Accuracy>& accuracy,
                       ThetaOrderCaption caption = ThetaOrderCaption::by_theta);

}  // namespace morvex::methods::dsi
