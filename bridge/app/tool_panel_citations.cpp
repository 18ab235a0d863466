#include "app/tool_panel.h"

#include "app/bridge.h"
#include "data/brewer_palette.h"
#include "run/tool_catalog.h"
#include "toolkit/doi.h"
#include "toolkit/localized_text.h"
#include "toolkit/markdown_escape.h"

namespace kestrow::app {

using toolkit::Citation;
using toolkit::DOI;
using toolkit::L;
using toolkit::MarkdownEscape;
using toolkit::ToolCategory;
using toolkit::ToolManifest;

namespace {

std::string colour(const std::optional<ToolCategory>& category) {
  if (!category) return "accent";
  std::size_t index = 0;
  switch (*category) {
    case ToolCategory::heterogeneity: index = 4; break;
    case ToolCategory::pattern: index = 1; break;
    case ToolCategory::prediction: index = 2; break;
    case ToolCategory::evaluation: index = 3; break;
    case ToolCategory::data: index = 6; break;
  }
  const auto set1 = data::BrewerPalette::named("Set1");
  if (!set1) return "accent";
  const auto colours = set1->colors(9);
  if (index >= colours.size()) return "accent";
  return Bridge::hexString(colours[index]);
}

}  // namespace

const ToolManifest& ToolPanel::namedModel(const ToolManifest& tool, const std::vector<ToolManifest>& manifests) {
  for (const ToolManifest& m : manifests) {
    if (m.runs(tool.id)) return m;
  }
  return tool;
}

std::optional<Node> ToolPanel::citationBox() const {
  if (!tool.citation || tool.citation->empty()) return std::nullopt;
  const std::vector<Citation>& citations = *tool.citation;
  const toolkit::Language language = toolkit::Language::current();
  const std::string name = namedModel(tool, run::ToolCatalog::manifests()).displayTitle(language);
  // The box has no action and a panel's tool of one id is always the same
  // manifest: the escaped texts stand until the tool, its model's title or
  // the language changes.
  const std::string key = tool.id + '\n' + language.code() + '\n' + name;
  if (citationKept_ && citationKept_->first == key) return citationKept_->second;
  std::vector<Node> items;
  items.push_back(builder().label(L("morvex.toolpanel.to_cite_model_in_publications.b056fd", {{"name", name}}).text(),
                                  "small-head"));
  for (const Citation& c : citations) {
    std::string text = MarkdownEscape::text(c.text);
    if (c.doi) {
      // The visible text is escaped and the target percent-encoded: a DOI
      // may hold ")", "]" or "<", which would otherwise end the link early
      // or open another one.
      text += " [" + std::string(DOI::resolver) + MarkdownEscape::text(*c.doi) + "](" + DOI::address(*c.doi) + ")";
    }
    items.push_back(builder().label(text, "citation", true));
  }
  items.push_back(UI::row({UI::spacer(), UI::copyButton(L("morvex.toolpanel.copy.669ed4").text(),
                                                        citationText(citations),
                                                        L("morvex.toolpanel.copied.f8c5d6").text())},
                          8.0));
  citationKept_.emplace(key, UI::box(std::move(items), "citation", colour(tool.category)));
  return citationKept_->second;
}

std::string ToolPanel::citationText(const std::vector<Citation>& citations) {
  std::string out;
  for (std::size_t i = 0; i < citations.size(); ++i) {
    if (i) out += "\n";
    out += citations[i].text;
    if (citations[i].doi) out += " " + std::string(DOI::resolver) + *citations[i].doi;
  }
  return out;
}

}  // namespace kestrow::app
