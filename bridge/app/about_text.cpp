/*
 * Builds the Markdown of the about page: how to cite the product and its tools, then the
 * third-party software. Bridge::aboutMarkdown passes the tool manifests and the text of a
 * component list to document, which writes the citations and lets components turn the list's
 * tables and paragraphs into entries. The list is read from the first candidate path that exists,
 * and an unreadable one leaves that section with its heading only. Text from manifests and from
 * the list is escaped before it joins the output.
 */
#include "app/about_text.h"

#include <algorithm>
#include <system_error>

#include "app/bridge.h"
#include "app/product_info.h"
#include "run/locations.h"
#include "run/tool_catalog.h"
#include "toolkit/doi.h"
#include "toolkit/markdown_escape.h"
#include "toolkit/paths.h"
#include "toolkit/source_checkout.h"
#include "workerclient/utf8.h"

namespace kestrow::app {
namespace {

namespace fs = std::filesystem;
using toolkit::MarkdownEscape;

// substr stops at the end of s, so a text shorter than the prefix compares unequal and nothing is
// read out of range.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string withoutBackquotes(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != '`') out += c;
  }
  return out;
}

// The search goes on behind the inserted text, so a replacement that contains from is not replaced
// again. from must not be empty, or the loop would find a match at every step.
std::string replacedAll(std::string s, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
  return s;
}

// Split at every bar not preceded by a backslash; empty pieces make no cell.
std::vector<std::string> cells(std::string_view row) {
  std::vector<std::string> out;
  std::size_t start = 0;
  auto piece = [&](std::size_t end) {
    // The bars at both ends of a row leave empty pieces, which are dropped, so "| a | b |" gives a
    // and b. A piece of blanks alone still counts, as an empty cell, and keeps later cells in
    // place.
    if (end > start) out.push_back(withoutBackquotes(trimmed(row.substr(start, end - start))));
  };
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (row[i] == '|' && (i == 0 || row[i - 1] != '\\')) {
      piece(i);
      start = i + 1;
    }
  }
  piece(row.size());
  return out;
}

// True for an empty cell as well, since nothing in it differs from a hyphen.
bool onlyHyphens(const std::string& cell) { return cell.find_first_not_of('-') == std::string::npos; }

}  // namespace

std::string AboutText::components(std::string_view list) {
  std::string out;
  // Views into list, joined with single spaces by flush, so a paragraph wrapped over several lines
  // becomes one.
  std::vector<std::string_view> paragraph;
  bool inComment = false;
  bool expectHeader = true;
  auto flush = [&] {
    if (paragraph.empty()) return;
    std::string joined;
    for (std::size_t i = 0; i < paragraph.size(); ++i) {
      if (i) joined += ' ';
      joined += paragraph[i];
    }
    out += MarkdownEscape::text(withoutBackquotes(joined));
    out += "\n\n";
    paragraph.clear();
  };
  std::size_t start = 0;
  // The bound includes list.size(), so a last line without a line feed is handled and a final line
  // feed just yields one more empty line.
  while (start <= list.size()) {
    std::size_t end = list.find('\n', start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view line = list.substr(start, end - start);
    start = end + 1;
    // A carriage return before the line feed belongs to the line end.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (startsWith(line, "<!--") || inComment) {
      // A comment lasts until a line holding its end mark; that whole line is dropped too. A
      // comment opened and closed on one line leaves inComment false.
      inComment = line.find("-->") == std::string_view::npos;
    } else if (startsWith(line, "# ")) {
    } else if (startsWith(line, "|")) {
      flush();
      const auto row = cells(line);
      const bool header = expectHeader;
      expectHeader = false;
      // The first row of a table holds column titles. The flag is set again only by a blank line,
      // so two tables need one between them for the second title row to be skipped.
      if (header) continue;
      if (std::all_of(row.begin(), row.end(), onlyHyphens)) continue;
      if (row.size() < 4) continue;
      out += "**" + MarkdownEscape::text(row[0] + "  " + row[1]) + "**  \u2014  ";
      // cells keeps an escaped bar as backslash and bar; here "A \| B" becomes "A | B" before the
      // Markdown escaping.
      out += MarkdownEscape::text(replacedAll(row[2], "\\|", "|"));
      // Two spaces before the line feed are a hard line break in Markdown, which puts the fourth
      // cell on its own line within the entry.
      out += "  \n" + MarkdownEscape::text(row[3]) + "\n\n";
    } else if (trimmed(line).empty()) {
      flush();
      expectHeader = true;
    } else {
      paragraph.push_back(line);
    }
  }
  // Text that runs up to the end of the list has no blank line after it to write it out.
  flush();
  return out;
}

std::string AboutText::document(const std::vector<toolkit::ToolManifest>& manifests, std::string_view componentList) {
  std::string out = "### " + toolkit::L("morvex.appwindows.how_to_cite.5f65dc").text() + "\n\n";
  out += ProductInfo::citation(ProductInfo::website()) + "\n\n";
  for (const auto& manifest : manifests) {
    // The manifest's own citations come first, then those of its direct tools, in order. If there
    // are none at all, the manifest gets no heading.
    std::vector<toolkit::Citation> citations = manifest.citation.value_or(std::vector<toolkit::Citation>{});
    for (const auto& tool : manifest.tools.value_or(std::vector<toolkit::ToolManifest>{})) {
      const auto own = tool.citation.value_or(std::vector<toolkit::Citation>{});
      citations.insert(citations.end(), own.begin(), own.end());
    }
    if (citations.empty()) continue;
    out += "**" + MarkdownEscape::text(manifest.displayTitle(toolkit::Language::current())) + "**\n\n";
    for (const auto& citation : citations) {
      out += MarkdownEscape::text(citation.text);
      // Shown as given; only the target is encoded, so that a DOI holding
      // ")" or a space cannot end the address.
      if (citation.doi)
        out += " [" + std::string(toolkit::DOI::resolver) + MarkdownEscape::text(*citation.doi) + "](" +
               toolkit::DOI::address(*citation.doi) + ")";
      out += "\n\n";
    }
  }
  out += "### " + toolkit::L("morvex.appwindows.third_party_software.b56f1f").text() + "\n\n";
  out += components(componentList);
  return out;
}

std::optional<std::string> AboutText::readText(const fs::path& file) {
  auto bytes = toolkit::readRegularFile(file, maxFileBytes);
  if (!bytes || !workerclient::isWellFormedUTF8(*bytes)) return std::nullopt;
  return bytes;
}

std::string AboutText::componentList(const std::vector<fs::path>& candidates) {
  for (const auto& candidate : candidates) {
    std::error_code ec;
    if (!fs::exists(candidate, ec)) continue;
    // The first path that exists decides. If it cannot be read or is not valid UTF-8, the result
    // is empty and later candidates are not tried.
    return readText(candidate).value_or("");
  }
  return "";
}

// A source checkout, when there is one, comes before the copy in the program folder.
std::vector<fs::path> AboutText::componentListCandidates() {
  std::vector<fs::path> out;
  if (auto root = toolkit::SourceCheckout::root()) out.push_back(*root / "docs" / "THIRD_PARTY.md");
  out.push_back(run::Locations::programFolder() / "licenses" / "THIRD_PARTY.md");
  return out;
}

std::string Bridge::aboutMarkdown() {
  return AboutText::document(run::ToolCatalog::manifests(),
                             AboutText::componentList(AboutText::componentListCandidates()));
}

}  // namespace kestrow::app
