#pragma once
// A block-and-run model of formatted text. It holds documents; it does not
// read Markdown: text given as Markdown stays one plain paragraph.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kestrow::toolkit {

struct MarkdownDocument {
  struct Run {
    std::string text;
    bool bold = false;
    bool italic = false;
    bool code = false;
    std::optional<std::string> link;

    Run() = default;
    explicit Run(std::string text, bool bold = false, bool italic = false, bool code = false,
                 std::optional<std::string> link = std::nullopt)
        : text(std::move(text)), bold(bold), italic(italic), code(code), link(std::move(link)) {}
    friend bool operator==(const Run&, const Run&) = default;
    std::size_t hashValue() const;
  };

  struct Kind {
    struct Heading {
      std::int64_t level = 1;
      friend bool operator==(const Heading&, const Heading&) = default;
    };
    struct Paragraph {
      friend bool operator==(const Paragraph&, const Paragraph&) = default;
    };
    struct ListItem {
      std::string marker;
      std::int64_t depth = 0;
      friend bool operator==(const ListItem&, const ListItem&) = default;
    };
    struct Quote {
      friend bool operator==(const Quote&, const Quote&) = default;
    };
    struct Code {
      friend bool operator==(const Code&, const Code&) = default;
    };
    struct TableRow {
      std::int64_t table = 0;
      bool isHeader = false;
      std::vector<std::vector<Run>> cells;
      friend bool operator==(const TableRow&, const TableRow&) = default;
    };
    struct Rule {
      friend bool operator==(const Rule&, const Rule&) = default;
    };
    // Declaration order: heading, paragraph, listItem, quote, code, tableRow, rule.
    std::variant<Heading, Paragraph, ListItem, Quote, Code, TableRow, Rule> value;
    friend bool operator==(const Kind&, const Kind&) = default;
    std::size_t hashValue() const;
  };

  struct Block {
    Kind kind;
    std::vector<Run> runs;
    friend bool operator==(const Block&, const Block&) = default;
    std::size_t hashValue() const;
  };

  std::vector<Block> blocks;

  MarkdownDocument() = default;
  explicit MarkdownDocument(std::vector<Block> blocks) : blocks(std::move(blocks)) {}
  // One paragraph holding the whole text as one plain run.
  static MarkdownDocument fromMarkdown(std::string markdown);
  static std::vector<Run> inline_(std::string text);
  // Blocks joined by line feeds; a table row's cells joined by tabs.
  std::string plainText() const;

  friend bool operator==(const MarkdownDocument&, const MarkdownDocument&) = default;
  std::size_t hashValue() const;
};

}  // namespace kestrow::toolkit
