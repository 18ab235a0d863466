#pragma once
// The charts of a run that are numbered instances of one repeated chart
// output, and the titles of a figure made of them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/localized_text.h"
#include "toolkit/manifest.h"

namespace kestrow::app {

struct ChartFamilies {
  struct Member {
    std::string output;
    std::filesystem::path url;
  };
  struct Family {
    std::string run;
    std::string id;
    toolkit::LocalizedText title;
    std::vector<Member> members;
  };
  struct Instance {
    toolkit::Output output;
    std::int64_t instance = 0;
  };
  struct Titles {
    toolkit::LocalizedText title;
    std::vector<toolkit::LocalizedText> panels;
  };

  // The repeated chart output `id` is a numbered instance of. Without a
  // manifest the id's part before its last "_" stands for the output.
  static std::optional<Instance> family(std::string_view id, const toolkit::ToolManifest* tool);
  // The number after the last "_" (a sign allowed); 0 when there is none.
  static std::int64_t instance(std::string_view id);
  // A prefix before the first colon shared by every title, in English and in
  // Chinese alike, becomes the figure's title and the rests the panels'.
  static Titles panelTitles(const Family& family, const std::vector<std::optional<toolkit::LocalizedText>>& titles);
};

}  // namespace kestrow::app
