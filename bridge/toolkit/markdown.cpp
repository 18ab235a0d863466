/*
 * Builds documents from text, hashes them and flattens them to plain text. Hashing runs from
 * document to block to kind and run, each level mixing in the results of the one below in a fixed
 * order, so equal documents hash alike. Plain text drops all styling and keeps only the text of
 * runs.
 */
#include "toolkit/markdown.h"

#include <functional>

#include "toolkit/hashing.h"

namespace kestrow::toolkit {
namespace {

std::string runsText(const std::vector<MarkdownDocument::Run>& runs) {
  std::string out;
  for (const auto& r : runs) out += r.text;
  return out;
}

}  // namespace

std::size_t MarkdownDocument::Run::hashValue() const {
  std::size_t seed = 0;
  hashMix(seed, std::hash<std::string>{}(text));
  // Each flag has its own bit, so every combination gives a different number: bold with code is 5.
  hashMix(seed, (bold ? 1 : 0) | (italic ? 2 : 0) | (code ? 4 : 0));
  hashMix(seed, link ? std::hash<std::string>{}(*link) : 7);
  return seed;
}

std::size_t MarkdownDocument::Kind::hashValue() const {
  std::size_t seed = 0;
  // Mixing in the index tells apart kinds that have no fields, such as quote and rule. Reordering
  // the variant changes the hashes.
  hashMix(seed, value.index());
  if (const auto* h = std::get_if<Heading>(&value)) hashMix(seed, std::hash<std::int64_t>{}(h->level));
  if (const auto* l = std::get_if<ListItem>(&value)) {
    hashMix(seed, std::hash<std::string>{}(l->marker));
    hashMix(seed, std::hash<std::int64_t>{}(l->depth));
  }
  if (const auto* t = std::get_if<TableRow>(&value)) {
    hashMix(seed, std::hash<std::int64_t>{}(t->table));
    hashMix(seed, t->isHeader ? 1 : 0);
    hashMix(seed, t->cells.size());
    for (const auto& cell : t->cells) {
      // The sizes mark where cells end; without them, moving a run into the next cell would leave
      // the hash unchanged.
      hashMix(seed, cell.size());
      for (const auto& r : cell) hashMix(seed, r.hashValue());
    }
  }
  return seed;
}

std::size_t MarkdownDocument::Block::hashValue() const {
  std::size_t seed = kind.hashValue();
  hashMix(seed, runs.size());
  for (const auto& r : runs) hashMix(seed, r.hashValue());
  return seed;
}

std::size_t MarkdownDocument::hashValue() const {
  std::size_t seed = 0;
  hashMix(seed, blocks.size());
  for (const auto& b : blocks) hashMix(seed, b.hashValue());
  return seed;
}

MarkdownDocument MarkdownDocument::fromMarkdown(std::string markdown) {
  return MarkdownDocument({Block{Kind{Kind::Paragraph{}}, inline_(std::move(markdown))}});
}

std::vector<MarkdownDocument::Run> MarkdownDocument::inline_(std::string text) { return {Run(std::move(text))}; }

std::string MarkdownDocument::plainText() const {
  std::string out;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i > 0) out.push_back('\n');
    // A row's text comes from its cells alone; the runs of its block are left out.
    if (const auto* row = std::get_if<Kind::TableRow>(&blocks[i].kind.value)) {
      for (std::size_t c = 0; c < row->cells.size(); ++c) {
        if (c > 0) out.push_back('\t');
        out += runsText(row->cells[c]);
      }
    } else {
      out += runsText(blocks[i].runs);
    }
  }
  return out;
}

}  // namespace kestrow::toolkit
