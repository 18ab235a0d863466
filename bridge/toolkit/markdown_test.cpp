/*
 * Checks that text given as Markdown is kept verbatim, and that plain text, equality and hashes
 * follow the content of a document.
 */
#include "toolkit/markdown.h"

#include <gtest/gtest.h>

namespace kestrow::toolkit {
namespace {

using Doc = MarkdownDocument;

TEST(MarkdownDocumentTest, MarkdownStaysOnePlainParagraph) {
  Doc empty = Doc::fromMarkdown("");
  ASSERT_EQ(empty.blocks.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Doc::Kind::Paragraph>(empty.blocks[0].kind.value));
  ASSERT_EQ(empty.blocks[0].runs.size(), 1u);
  EXPECT_EQ(empty.plainText(), "");
  // Heading, list, emphasis and code marks together with a blank line: had one of them been
  // parsed, the text would not come back unchanged.
  const std::string text = "### Title\n- **item** `code`\n\n1. x";
  Doc d = Doc::fromMarkdown(text);
  EXPECT_EQ(d.blocks[0].runs[0], Doc::Run(text));
  EXPECT_EQ(d.plainText(), text);
  EXPECT_EQ(Doc().plainText(), "");
  EXPECT_EQ(Doc::inline_("a*b*"), std::vector<Doc::Run>{Doc::Run("a*b*")});
}

TEST(MarkdownDocumentTest, PlainTextJoinsBlocksAndCells) {
  Doc::Block para{Doc::Kind{Doc::Kind::Paragraph{}}, {Doc::Run("a"), Doc::Run("b", true)}};
  Doc::Kind::TableRow row{0, false, {{Doc::Run("x")}, {Doc::Run("y"), Doc::Run("z")}}};
  // This run must not appear in the expected text, since the block is a table row.
  Doc::Block table{Doc::Kind{row}, {Doc::Run("ignored")}};
  Doc d({para, table});
  EXPECT_EQ(d.plainText(), "ab\nx\tyz");
  EXPECT_NE(Doc::Run("a"), Doc::Run("a", false, false, false, "https://example.org"));
  EXPECT_NE(Doc::Kind{Doc::Kind::Quote{}}, Doc::Kind{Doc::Kind::Code{}});
  EXPECT_NE(Doc::Kind{Doc::Kind::Heading{1}}.hashValue(), Doc::Kind{Doc::Kind::Heading{2}}.hashValue());
  EXPECT_EQ(d, Doc({para, table}));
  // The second document is built separately, so the hash has to depend on content and not on
  // addresses.
  EXPECT_EQ(d.hashValue(), Doc({para, table}).hashValue());
}

}  // namespace
}  // namespace kestrow::toolkit
