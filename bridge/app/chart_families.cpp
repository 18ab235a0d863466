/*
 * Takes a chart id such as "map_2" apart into its repeated output and its number, and derives a
 * figure's title and panel titles from the titles of its charts. A given manifest decides which
 * ids are instances; without one, the text around the last "_" does. Titles are split at their
 * first colon, separately in English and Chinese, and the split is used only when both languages
 * allow it. No state is kept between calls, and text that cannot be read gives an empty result, 0
 * or the unsplit titles.
 */
#include "app/chart_families.h"

#include <charconv>

namespace kestrow::app {
namespace {

using toolkit::LocalizedText;

std::optional<std::int64_t> decimal(std::string_view text, bool sign) {
  if (text.empty()) return std::nullopt;
  // from_chars takes "-" but not "+".
  if (sign && text.front() == '+') text.remove_prefix(1);
  // Checked again because a lone "+" is empty by now, and front() needs a character.
  if (text.empty() || (!sign && text.front() == '-')) return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit without an error: "2x" gives 2 with
  // the end before "x". Only the comparison with the end refuses it; a number too large for 64
  // bits is refused through ec.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The result points into the caller's text, so it must be copied before that text goes, as
// splitAtColon does.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

struct Split {
  std::string prefix;
  std::string suffix;
};

// At the first ASCII or full-width colon.
std::optional<Split> splitAtColon(std::string_view text) {
  static constexpr std::string_view fullWidth = "\xEF\xBC\x9A";  // U+FF1A
  const std::size_t ascii = text.find(':');
  const std::size_t wide = text.find(fullWidth);
  // npos is the largest size_t, so the minimum is the colon that was found, or npos when neither
  // was.
  std::size_t at = std::min(ascii, wide);
  if (at == std::string_view::npos) return std::nullopt;
  // Offsets count bytes: in "残差：模型甲" the colon starts at byte 6 and takes 3, so the suffix starts
  // at 9.
  const std::size_t width = at == ascii ? 1 : fullWidth.size();
  return Split{std::string(trimmed(text.substr(0, at))), std::string(trimmed(text.substr(at + width)))};
}

// The suffixes when every text splits with one shared prefix.
std::optional<std::pair<std::string, std::vector<std::string>>> common(const std::vector<std::string>& texts) {
  std::optional<std::string> prefix;
  std::vector<std::string> suffixes;
  for (const auto& text : texts) {
    auto split = splitAtColon(text);
    // The first text sets the prefix and later ones must equal it byte for byte after trimming.
    // One text without a colon undoes the split for all.
    if (!split || (prefix && *prefix != split->prefix)) return std::nullopt;
    prefix = split->prefix;
    suffixes.push_back(split->suffix);
  }
  // Only an empty list gets here without a prefix.
  if (!prefix) return std::nullopt;
  return std::pair{*prefix, suffixes};
}

}  // namespace

std::optional<ChartFamilies::Instance> ChartFamilies::family(std::string_view id, const toolkit::ToolManifest* tool) {
  if (tool) {
    auto found = tool->output(id);
    // An output with pages is refused even when its number is valid; an unset "pages" counts as
    // false.
    if (!found || found->second < 1 || found->first.pages.value_or(false)) return std::nullopt;
    return Instance{found->first, found->second};
  }
  const std::size_t at = id.rfind('_');
  if (at == std::string_view::npos) return std::nullopt;
  auto number = decimal(id.substr(at + 1), true);
  if (!number || *number < 1) return std::nullopt;
  const std::string base(id.substr(0, at));
  // With no manifest to ask, the type is taken to be a chart and the id itself is the title in
  // both languages.
  return Instance{toolkit::Output(base, toolkit::OutputType::chart, LocalizedText::same(base)), *number};
}

std::int64_t ChartFamilies::instance(std::string_view id) {
  const std::size_t at = id.rfind('_');
  if (at == std::string_view::npos) return 0;
  // ChartPage sorts a family's members by this number, so 10 comes after 2; ids that give 0 keep
  // their order there, as the sort is stable.
  return decimal(id.substr(at + 1), true).value_or(0);
}

ChartFamilies::Titles ChartFamilies::panelTitles(const Family& family,
                                                 const std::vector<std::optional<LocalizedText>>& titles) {
  std::vector<LocalizedText> texts;
  std::vector<std::string> en;
  std::vector<std::string> zh;
  for (std::size_t k = 0; k < titles.size(); ++k) {
    // Titles and members are matched by position, so both lists must run in the same order. A
    // chart without a title goes by its output id.
    texts.push_back(titles[k] ? *titles[k]
                              : LocalizedText::same(k < family.members.size() ? family.members[k].output : ""));
    en.push_back(texts.back().en());
    zh.push_back(texts.back().zh());
  }
  auto english = common(en);
  auto chinese = common(zh);
  if (!english || !chinese) return Titles{family.title, texts};
  Titles out{LocalizedText::pair(english->first, chinese->first), {}};
  for (std::size_t k = 0; k < texts.size(); ++k) {
    // common() returns one suffix per text, so k fits both lists.
    out.panels.push_back(LocalizedText::pair(english->second[k], chinese->second[k]));
  }
  return out;
}

}  // namespace kestrow::app
