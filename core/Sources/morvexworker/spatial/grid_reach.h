#pragma once
// Whether a sample lies on the grid: a cell that holds a value lies within
// reach of it. The field steps, the model input and the matching of samples to
// cells all ask this one question, so a sample off the grid is left out the
// same way in every step and toolset, counted and named by its record, and
// only samples of which none is on the grid stop a run.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/first_step_naming.h"
#include "core/params.h"

namespace morvex::spatial {

// The reach as the method measures it: `radius` in its own distance, with
// `text` the radius as the user reads it, unit included ("0.45 km", "600"),
// and `text_zh` its Chinese form where it has words (else the same text).
// A cell at exactly the radius is out of reach unless `inclusive`.
struct GridReach {
  double radius = 0;
  std::string text;
  bool inclusive = false;
  std::string text_zh;

  const std::string& chinese() const noexcept { return text_zh.empty() ? text : text_zh; }

  // "250 m 内", "0.75 × 格元间距内": the Chinese "within the reach", spaced
  // only where a Latin unit or figure meets the Chinese word.
  std::string within_zh(const char* word = "内") const;

  bool contains(double distance) const noexcept {
    return inclusive ? distance <= radius : distance < radius;  // NaN is never within
  }
};

struct OnGrid {
  std::vector<uint8_t> on;   // per sample
  int64_t located = 0;       // samples with a location
  std::vector<int64_t> off;  // located samples off the grid, ascending 0-based records
};

// nearest[i]: the distance from sample i to the nearest cell with a value
// (infinite or NaN when there is none); located[i]: whether sample i has a
// location at all. A sample without one is neither on nor off the grid.
OnGrid on_grid(std::span<const double> nearest, std::span<const uint8_t> located, const GridReach& reach);

// A list as a sentence writes it: English joins its items with ", ",
// Chinese with "、". A list of names (variables, fields) names every one,
// however long: a user who must drop or mend them needs each name. A list of
// record numbers, which may run to thousands, names its first `kListedFirst`
// once it is longer than `kListedWhole` and says how many more, so a cut
// never hides a handful; the run's own layers keep every record.
enum class Language { en, zh };
inline constexpr size_t kListedWhole = 30;
inline constexpr size_t kListedFirst = 20;

std::string name_list(const std::vector<std::string>& names, Language language);

// Lists that are themselves items of a list, joined by "; " (or "；").
std::string group_list(const std::vector<std::string>& groups, Language language);

// "3, 17, 40" (or "3、17、40"): the 1-based record numbers of 0-based rows.
std::string record_numbers(const std::vector<int64_t>& rows, Language language = Language::en);

// The one account of samples off the grid, named by their records: none of
// the located samples on the grid is error 2, some off it a warning, worded
// alike by every step that tells it. A step after the one that named them
// (`as_named`) says only their count and refers to that naming.
void report_off_grid(const OnGrid& grid, const GridReach& reach, const std::string& label, Context& ctx,
                     bool as_named = false,
                     const first_step_naming::Words& named_by = first_step_naming::kSamples);

// The one account of records without a value of the response `y`, named by
// their 0-based rows among `records` records, in every step that reads y.
// A step after the one that named them (`as_named`) says only their count
// and refers to that naming.
void report_without_y(const std::vector<int64_t>& rows, int64_t records, const std::string& y, Context& ctx,
                      bool as_named = false,
                      const first_step_naming::Words& named_by = first_step_naming::kSamples);

// A method that measures distances in the coordinates' own unit refuses a
// table the bridge marks as longitude and latitude, before any work: its
// distances would be degrees, which are no distance. `measures_en` and
// `measures_zh` say what the method measures ("its radii, blocks and
// outliers"). Error 2.
void refuse_degrees(const Params& params, const std::string& table, const std::string& label,
                    const std::string& measures_en, const std::string& measures_zh);

}  // namespace morvex::spatial
