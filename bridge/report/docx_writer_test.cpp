/*
 * Builds sample reports in memory, turns them into .docx bytes or the bare document part, and
 * checks the result at three depths. Python's zipfile unpacks the package and pugixml queries its
 * parts, so entry order, relationships, sizes and escaping are each checked by a reader
 * independent of the writer. Exact string comparisons pin the escaping and the whole document
 * template. LibreOffice then converts two reports to PDF, and the poppler tools read back text and
 * images. The tests share only constants and helper functions and each builds its own report, so
 * they can run in any order; python3, soffice, pdftotext and pdfimages must be on the path.
 */
#include "report/docx_writer.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "report/testing_report.h"

namespace kestrow::report {
namespace {

using namespace testing;

// Namespace names as ECMA-376 (transitional) and the standards it names
// define them.
const std::map<std::string, std::string> kNamespaces = {
    {"w", "http://schemas.openxmlformats.org/wordprocessingml/2006/main"},
    {"r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
    {"wp", "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"},
    {"a", "http://schemas.openxmlformats.org/drawingml/2006/main"},
    {"pic", "http://schemas.openxmlformats.org/drawingml/2006/picture"},
    {"cp", "http://schemas.openxmlformats.org/package/2006/metadata/core-properties"},
    {"dc", "http://purl.org/dc/elements/1.1/"},
    {"dcterms", "http://purl.org/dc/terms/"},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance"},
    {"ct", "http://schemas.openxmlformats.org/package/2006/content-types"},
    {"rel", "http://schemas.openxmlformats.org/package/2006/relationships"},
};

// A fixed instant, so the expected core properties can be written out as UTC text and hold in
// whatever time zone the tests run.
ReportDate stamp() { return std::chrono::system_clock::from_time_t(1797312090); }  // 2026-12-15T05:21:30Z

// A report with each kind of result block and with input that needs care: XML specials in the
// title, a tab in the subtitle, ill-formed UTF-8, a form feed and U+FFFE in the information rows.
// The first test counts its figures, tables and rows, so a block added here changes the numbers
// expected there.
Report fullReport() {
  Report r;
  r.fileStem = "Kestrow-report-OPGD";
  r.title = "OPGD report <&\"'>";
  r.subtitle = "Run on 土壤 data\tof 2026";
  r.info = {{"Tool", "opgd"}, {"Layer", "样点 \xFF\xFE bad bytes"}, {"Controls\x0C", "\xEF\xBF\xBE" "kept"}};
  r.method = {"The method paragraph with a line\nbreak.", "A second paragraph."};
  r.steps = {"Discretise the factors.", "Compute q."};
  // The order matters to the package: wide.png becomes image1 and tall.png image2, and the undrawn
  // chart between them takes no image number. The table's second row is shorter than the header
  // and its third longer, to exercise both filling and cutting.
  r.results = {
      Report::Heading{"Factor detector"},
      Report::Figure{"Figure of q values", fixturePng("wide.png"), 160, 120},
      Report::NoFigure{"The interaction chart could not be drawn."},
      Report::Figure{"Tall figure", fixturePng("tall.png"), 60, 120},
      Report::Table{"Table of q", {"Factor", "q", "p value"},
                    {{"elevation", "0.52", "0.001"}, {"slope"}, {"aspect", "0.11", "0.3", "extra cell"}}},
      Report::Bullet{"First bullet point"},
      Report::Bullet{"Second bullet with 中文"},
      Report::Note{"A note."},
  };
  r.references = {"Song, Y. (2020). OPGD."};
  return r;
}

// The unpacked archive. The names keep the order of the ZIP directory, which a map keyed by name
// would lose; the map gives access to the bytes by entry name.
struct Package {
  std::vector<std::string> names;
  std::map<std::string, std::string> parts;
};

// Unpacks with Python rather than with code of this project, so a mistake in the ZIP writing
// cannot be hidden by a matching one in the reading. testzip reads every entry and compares its
// CRC, and the assert turns a mismatch into a non-zero status. The script sits in double quotes
// for the shell, so its own strings use single quotes.
Package unpack(const TempFolder& tmp, const std::string& docx) {
  const auto file = tmp.write("report.docx", docx);
  const auto out = tmp.path() / "unpacked";
  auto r = run("python3 -c \"import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\n"
               "z.extractall(sys.argv[2])\nprint('\\n'.join(z.namelist()))\" " + quoted(file) + " " + quoted(out));
  EXPECT_EQ(r.status, 0) << r.output;
  Package p;
  std::stringstream lines(r.output);
  std::string line;
  // The script prints one entry name per line after extracting, so each name read here already has
  // its file under the output folder.
  while (std::getline(lines, line)) {
    p.names.push_back(line);
    p.parts[line] = readFile(out / line);
  }
  return p;
}

// Parses one part and reports a failure with the part's name and byte offset, then still returns
// the document. parse_declaration keeps the XML declaration as a node, which the default options
// drop; document_element() skips over it to the root. load_buffer works on its own copy, so the
// text need not outlive the call.
pugi::xml_document parse(const std::string& text, const std::string& name) {
  pugi::xml_document doc;
  const auto result = doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_declaration);
  EXPECT_TRUE(result) << name << ": " << result.description() << " at " << result.offset;
  return doc;
}

TEST(DocxWriterTest, PackageEntriesPartsAndReferences) {
  TempFolder tmp;
  const Package p = unpack(tmp, DocxWriter::data(fullReport(), stamp()));
  EXPECT_EQ(p.names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "docProps/core.xml",
                                               "word/document.xml", "word/styles.xml", "word/numbering.xml",
                                               "word/_rels/document.xml.rels", "word/media/image1.png",
                                               "word/media/image2.png"}));
  // Images go into the package byte for byte, not decoded and encoded again.
  EXPECT_EQ(p.parts.at("word/media/image1.png"), readFile(sourceDir() / "bridge/report/testdata/wide.png"));
  EXPECT_EQ(p.parts.at("word/media/image2.png"), readFile(sourceDir() / "bridge/report/testdata/tall.png"));

  // Owns the parsed trees. The nodes used below are only handles into them, so this map has to
  // outlive every node and query result of the test.
  std::map<std::string, pugi::xml_document> docs;
  for (const auto& [name, text] : p.parts) {
    // Images are not XML. The length test comes first, since the subtraction would wrap round for
    // a name shorter than four characters.
    if (name.size() > 4 && name.substr(name.size() - 4) == ".png") continue;
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n", 0), 0u) << name;
    // The declaration is 55 characters long and its line feed stands at index 55, so a search from
    // 56 looks at everything after it.
    EXPECT_EQ(text.find('\n', 56), std::string::npos) << name << " is not one line";
    docs[name] = parse(text, name);
  }
  auto root = [&](const std::string& part) { return docs.at(part).document_element(); };
  // pugixml knows nothing of namespaces: a prefix is just part of the name. The xmlns attributes
  // are therefore compared as plain attributes, and the queries below rely on the prefixes being
  // spelt as in the templates.
  auto ns = [&](const std::string& part, const char* attr) { return std::string(root(part).attribute(attr).value()); };
  EXPECT_EQ(std::string(root("[Content_Types].xml").name()), "Types");
  EXPECT_EQ(ns("[Content_Types].xml", "xmlns"), kNamespaces.at("ct"));
  EXPECT_EQ(ns("_rels/.rels", "xmlns"), kNamespaces.at("rel"));
  EXPECT_EQ(ns("word/_rels/document.xml.rels", "xmlns"), kNamespaces.at("rel"));
  for (const char* prefix : {"cp", "dc", "dcterms", "xsi"}) {
    EXPECT_EQ(ns("docProps/core.xml", ("xmlns:" + std::string(prefix)).c_str()), kNamespaces.at(prefix)) << prefix;
  }
  for (const char* prefix : {"w", "r", "wp"}) {
    EXPECT_EQ(ns("word/document.xml", ("xmlns:" + std::string(prefix)).c_str()), kNamespaces.at(prefix)) << prefix;
  }
  EXPECT_EQ(ns("word/styles.xml", "xmlns:w"), kNamespaces.at("w"));
  EXPECT_EQ(ns("word/numbering.xml", "xmlns:w"), kNamespaces.at("w"));

  // Core properties in UTC; the title escaped.
  const auto core = root("docProps/core.xml");
  // The parser has resolved the entities, so equality with the raw title shows that escaping loses
  // nothing; the spelling of the entities is checked on the document's text at the end.
  EXPECT_EQ(std::string(core.child("dc:title").text().get()), "OPGD report <&\"'>");
  EXPECT_EQ(std::string(core.child("dcterms:created").text().get()), "2026-12-15T05:21:30Z");
  EXPECT_EQ(std::string(core.child("dcterms:modified").text().get()), "2026-12-15T05:21:30Z");
  EXPECT_EQ(std::string(core.child("dc:creator").text().get()), "Kestrow");

  // Every override names a part of the package; png is a default only with images.
  std::set<std::string> defaults;
  for (auto d : root("[Content_Types].xml").children("Default")) defaults.insert(d.attribute("Extension").value());
  EXPECT_EQ(defaults, (std::set<std::string>{"rels", "xml", "png"}));
  int overrides = 0;
  for (auto o : root("[Content_Types].xml").children("Override")) {
    ++overrides;
    // Part names in the content types start with a slash and ZIP entry names do not, hence
    // substr(1). Relationship targets carry no leading slash and are compared as they are.
    EXPECT_TRUE(p.parts.count(std::string(o.attribute("PartName").value()).substr(1))) << o.attribute("PartName").value();
  }
  // Nine entries less the content types part itself, two .rels parts and two images, which the
  // defaults cover, leaves four: core properties, document, styles and numbering.
  EXPECT_EQ(overrides, 4);
  for (auto rel : root("_rels/.rels").children("Relationship")) EXPECT_TRUE(p.parts.count(rel.attribute("Target").value()));

  // Every r:embed resolves to an image relationship whose target is in the package.
  std::map<std::string, std::string> rels;
  // Targets are relative to the folder of the part that owns the relationships, here word/, so
  // media/image1.png stands for word/media/image1.png.
  for (auto rel : root("word/_rels/document.xml.rels").children("Relationship")) {
    rels[rel.attribute("Id").value()] = std::string("word/") + rel.attribute("Target").value();
    EXPECT_TRUE(p.parts.count(rels[rel.attribute("Id").value()])) << rel.attribute("Target").value();
  }
  // Styles, numbering and the two images.
  EXPECT_EQ(rels.size(), 4u);
  const auto blips = docs.at("word/document.xml").select_nodes("//a:blip");
  // An assertion that stops the test, because blips[1] is indexed below.
  ASSERT_EQ(blips.size(), 2u);
  for (const auto& b : blips) EXPECT_TRUE(rels.count(b.node().attribute("r:embed").value()));
  EXPECT_EQ(std::string(blips[1].node().attribute("r:embed").value()), "rIdI2");
  // The document root declares w, r and wp; the drawing prefixes a and pic are declared on each
  // graphic, so every figure has to carry both.
  for (const auto& g : docs.at("word/document.xml").select_nodes("//a:graphic")) {
    EXPECT_EQ(std::string(g.node().attribute("xmlns:a").value()), kNamespaces.at("a"));
    EXPECT_EQ(std::string(g.node().child("a:graphicData").attribute("uri").value()), kNamespaces.at("pic"));
    EXPECT_EQ(std::string(g.node().child("a:graphicData").child("pic:pic").attribute("xmlns:pic").value()), kNamespaces.at("pic"));
  }

  // Figure ids, names and EMU extents: 160 x 120 px is 16 x 12 cm; 60 x 120 px
  // would be 32 cm high, so it is 9.5 x 19 cm.
  const auto docPrs = docs.at("word/document.xml").select_nodes("//wp:docPr");
  ASSERT_EQ(docPrs.size(), 2u);
  EXPECT_EQ(std::string(docPrs[0].node().attribute("id").value()), "1");
  EXPECT_EQ(std::string(docPrs[1].node().attribute("id").value()), "2");
  EXPECT_EQ(std::string(docPrs[1].node().attribute("name").value()), "Figure 2");
  EXPECT_EQ(std::string(docPrs[0].node().attribute("descr").value()), "Figure of q values");
  // One centimetre is 360000 EMU: 16 cm gives 5760000 and 9.5 cm gives 3420000. The tall figure
  // reaches the 19 cm height limit, and its width follows from the ratio, 19 * 60 / 120 = 9.5.
  const auto extents = docs.at("word/document.xml").select_nodes("//wp:extent");
  EXPECT_EQ(std::string(extents[0].node().attribute("cx").value()), "5760000");
  EXPECT_EQ(std::string(extents[0].node().attribute("cy").value()), "4320000");
  EXPECT_EQ(std::string(extents[1].node().attribute("cx").value()), "3420000");
  EXPECT_EQ(std::string(extents[1].node().attribute("cy").value()), "6840000");

  // Tables: the information table's widths, result rows cut or filled to the header.
  const auto tables = docs.at("word/document.xml").select_nodes("//w:tbl");
  ASSERT_EQ(tables.size(), 2u);
  const auto info = tables[0].node();
  EXPECT_EQ(std::string(info.child("w:tblPr").child("w:tblW").attribute("w:w").value()), "9071");
  const auto cols = info.child("w:tblGrid").children("w:gridCol");
  std::vector<std::string> widths;
  for (auto c : cols) widths.push_back(c.attribute("w:w").value());
  // 4.5 cm and 11.5 cm at about 566.93 twips each; they add up to the 9071 twips (16 cm) of the
  // whole table, and a change to one must be matched in the others.
  EXPECT_EQ(widths, (std::vector<std::string>{"2551", "6520"}));
  std::vector<std::size_t> cellsPerRow;
  for (auto tr : tables[1].node().children("w:tr")) {
    cellsPerRow.push_back(static_cast<std::size_t>(std::distance(tr.children("w:tc").begin(), tr.children("w:tc").end())));
  }
  // The header and three rows: "slope" gains two empty cells, and "aspect" loses its fourth.
  EXPECT_EQ(cellsPerRow, (std::vector<std::size_t>{3, 3, 3, 3}));
  EXPECT_TRUE(tables[1].node().child("w:tr").child("w:trPr").child("w:tblHeader"));
  const std::string doc = p.parts.at("word/document.xml");
  EXPECT_EQ(doc.find("extra cell"), std::string::npos);
  // Half-point sizes of the title, subtitle, captions and table text.
  for (const char* size : {"<w:sz w:val=\"40\"/>", "<w:sz w:val=\"24\"/>", "<w:sz w:val=\"20\"/>", "<w:sz w:val=\"18\"/>"}) {
    EXPECT_NE(doc.find(size), std::string::npos) << size;
  }
  // Escaping: tab and line feed become spaces, the form feed and U+FFFE go,
  // bad bytes become U+FFFD, apostrophes stay.
  EXPECT_NE(doc.find("OPGD report &lt;&amp;&quot;'&gt;"), std::string::npos);
  EXPECT_NE(doc.find("Run on 土壤 data of 2026"), std::string::npos);
  EXPECT_NE(doc.find("with a line break."), std::string::npos);
  EXPECT_NE(doc.find(">Controls<"), std::string::npos);
  EXPECT_NE(doc.find(">kept<"), std::string::npos);
  // Each ill-formed byte gets its own replacement character, so two bad bytes give two.
  EXPECT_NE(doc.find("样点 \xEF\xBF\xBD\xEF\xBF\xBD bad bytes"), std::string::npos);
}

TEST(DocxWriterTest, EscapeTable) {
  // White space controls turn into a space so that words stay apart, while other controls and the
  // noncharacters U+FFFE and U+FFFF vanish. The row with a NUL passes its length, 5, because a
  // plain literal would end at the NUL. In the row with C3 28 only the lead byte is replaced: the
  // parenthesis is a valid character and survives.
  const std::pair<std::string, std::string> rows[] = {
      {"a\tb\nc\rd", "a b c d"},
      {"<&\">'", "&lt;&amp;&quot;&gt;'"},
      {std::string("x\0y\x0C\x1F", 5), "xy"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF!", "!"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate's bytes are ill-formed
      {"\xC3\x28", "\xEF\xBF\xBD("},
      {"中文 é", "中文 é"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(DocxWriter::escape(in), out) << in;
}

TEST(DocxWriterTest, EmptySectionsStillHaveTheirHeadingsAndNoImages) {
  TempFolder tmp;
  Report r;
  r.title = "T";
  const Package p = unpack(tmp, DocxWriter::data(r, stamp()));
  // The nine entries of the full report less its two images.
  EXPECT_EQ(p.names.size(), 7u);
  const std::string doc = p.parts.at("word/document.xml");
  // Takes the address of what each accessor returns, so these must keep returning references to
  // lasting strings and not temporaries.
  for (const auto* h : {&Report::headingInfo(), &Report::headingMethod(), &Report::headingSteps(),
                        &Report::headingResults(), &Report::headingReferences()}) {
    EXPECT_NE(doc.find(">" + *h + "<"), std::string::npos) << *h;
  }
  EXPECT_EQ(p.parts.at("[Content_Types].xml").find("png"), std::string::npos);
  EXPECT_EQ(p.parts.at("word/_rels/document.xml.rels").find("rIdI"), std::string::npos);
  // The information table has its grid and no rows.
  EXPECT_NE(doc.find("</w:tblGrid></w:tbl>"), std::string::npos);
}

// Written by hand from the templates: title, subtitle, the five headings, one
// information row, one method paragraph, one step, a sub-heading, a bullet
// and a note.
// A number's sign is the minus sign U+2212, which stays with its digits
// wherever a line may end; a hyphen within a word or a range is left as it is.
TEST(DocxWriterTest, ANumbersSignIsNeverBrokenFromItsDigits) {
  const auto t = [](const std::string& x) { return "<w:t xml:space=\"preserve\">" + x + "</w:t>"; };
  // A hyphen counts as a sign when it starts the text or follows a space or a parenthesis, and a
  // digit or a point with a digit comes next. So "-1e-05" changes its first hyphen and keeps the
  // one of the exponent, and "x -y" and a lone "-" stay as they are.
  const std::pair<std::string, std::string> rows[] = {
      {"\u03B8\u2081 = -0.139", t("\u03B8\u2081 = \u22120.139")},
      {"-2 and (-.5)", t("\u22122 and (\u2212.5)")},
      {"E = -1e-05", t("E = \u22121e-05")},
      {"R\u00b2 0.195 \u2192 -0.122 (change -162.3%)", t("R\u00b2 0.195 \u2192 \u22120.122 (change \u2212162.3%)")},
      {"2SP-3, a-b, 1-2, x -y, -", t("2SP-3, a-b, 1-2, x -y, -")},
  };
  for (const auto& [in, out] : rows) {
    Report r;
    r.method = {in};
    const std::string doc = DocxWriter::document(r);
    // Matches the complete run, so the text must also stay in a single w:t and not be split around
    // the sign.
    EXPECT_NE(doc.find("<w:r>" + out + "</w:r>"), std::string::npos) << in << "\n" << doc;
    EXPECT_EQ(doc.find("noBreakHyphen"), std::string::npos) << in;
  }
}

// Compares the whole part as one string, so any change to the templates, even in attribute order
// or spacing, has to be made here too. Steps use numbering 1 and bullets numbering 2, which keeps
// the two lists apart. The References heading appears though the report has none.
TEST(DocxWriterTest, DocumentOfATinyReportEqualsTheTemplates) {
  Report r;
  r.title = "T";
  r.subtitle = "S";
  r.info = {{"K", "V"}};
  r.method = {"M"};
  r.steps = {"s1"};
  r.results = {Report::Heading{"H"}, Report::Bullet{"b"}, Report::Note{"n"}};
  const std::string cellK =
      "<w:tc><w:tcPr><w:tcW w:w=\"2551\" w:type=\"dxa\"/><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"F2F2F2\"/>"
      "</w:tcPr><w:p><w:pPr><w:spacing w:after=\"0\"/></w:pPr><w:r><w:rPr><w:b/><w:sz w:val=\"18\"/>"
      "<w:szCs w:val=\"18\"/></w:rPr><w:t xml:space=\"preserve\">K</w:t></w:r></w:p></w:tc>";
  const std::string cellV =
      "<w:tc><w:tcPr><w:tcW w:w=\"6520\" w:type=\"dxa\"/></w:tcPr><w:p><w:pPr><w:spacing w:after=\"0\"/></w:pPr>"
      "<w:r><w:rPr><w:sz w:val=\"18\"/><w:szCs w:val=\"18\"/></w:rPr><w:t xml:space=\"preserve\">V</w:t></w:r>"
      "</w:p></w:tc>";
  auto h1 = [](const std::string& t) {
    return "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t xml:space=\"preserve\">" + t + "</w:t></w:r></w:p>";
  };
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
      "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\"><w:body>"
      "<w:p><w:pPr><w:spacing w:after=\"0\"/></w:pPr><w:r><w:rPr><w:b/><w:sz w:val=\"40\"/><w:szCs w:val=\"40\"/>"
      "</w:rPr><w:t xml:space=\"preserve\">T</w:t></w:r></w:p>"
      "<w:p><w:pPr><w:spacing w:after=\"120\"/></w:pPr><w:r><w:rPr><w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/>"
      "</w:rPr><w:t xml:space=\"preserve\">S</w:t></w:r></w:p>" +
      h1("Run information") +
      "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"9071\" w:type=\"dxa\"/><w:jc w:val=\"center\"/>"
      "<w:tblLayout w:type=\"fixed\"/><w:tblCellMar><w:left w:w=\"85\" w:type=\"dxa\"/><w:right w:w=\"85\" "
      "w:type=\"dxa\"/></w:tblCellMar></w:tblPr><w:tblGrid><w:gridCol w:w=\"2551\"/><w:gridCol w:w=\"6520\"/>"
      "</w:tblGrid><w:tr><w:trPr><w:cantSplit/></w:trPr>" + cellK + cellV + "</w:tr></w:tbl>" +
      h1("1. Method") +
      "<w:p><w:pPr><w:spacing w:after=\"120\"/></w:pPr><w:r><w:t xml:space=\"preserve\">M</w:t></w:r></w:p>" +
      h1("2. Analysis steps") +
      "<w:p><w:pPr><w:pStyle w:val=\"ListNumber\"/><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>"
      "<w:spacing w:after=\"60\"/></w:pPr><w:r><w:t xml:space=\"preserve\">s1</w:t></w:r></w:p>" +
      h1("3. Results") +
      "<w:p><w:pPr><w:pStyle w:val=\"Heading2\"/></w:pPr><w:r><w:t xml:space=\"preserve\">H</w:t></w:r></w:p>"
      "<w:p><w:pPr><w:pStyle w:val=\"ListBullet\"/><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"2\"/></w:numPr>"
      "<w:spacing w:after=\"60\"/></w:pPr><w:r><w:t xml:space=\"preserve\">b</w:t></w:r></w:p>"
      "<w:p><w:pPr><w:spacing w:after=\"120\"/></w:pPr><w:r><w:rPr><w:sz w:val=\"20\"/><w:szCs w:val=\"20\"/>"
      "</w:rPr><w:t xml:space=\"preserve\">n</w:t></w:r></w:p>" +
      h1("References") +
      "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1247\" w:right=\"1417\" w:bottom=\"1247\" "
      "w:left=\"1417\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>";
  EXPECT_EQ(DocxWriter::document(r), expected);
}

// No schema of ECMA-376 is packaged, so a real consumer reads the file.
TEST(DocxWriterTest, LibreOfficeConvertsItToPdf) {
  TempFolder tmp;
  const auto docx = tmp.write("report.docx", DocxWriter::data(fullReport(), stamp()));
  // A profile and HOME inside the temporary folder keep the conversion away from the user's own
  // settings and from a LibreOffice already running.
  const std::string profile = "file://" + (tmp.path() / "profile").string();
  auto r = run("cd " + quoted(tmp.path()) + " && HOME=" + quoted(tmp.path()) +
               " soffice -env:UserInstallation=" + profile + " --headless --norestore --convert-to pdf --outdir " +
               quoted(tmp.path()) + " " + quoted(docx));
  ASSERT_EQ(r.status, 0) << r.output;
  const auto pdf = tmp.path() / "report.pdf";
  // A zero status alone does not prove that a PDF was written, so the file is looked for as well;
  // it takes the stem of the input.
  ASSERT_TRUE(fs::exists(pdf)) << r.output;
  const auto text = run("pdftotext -layout " + quoted(pdf) + " -");
  ASSERT_EQ(text.status, 0);
  // The bullet character occurs nowhere in the report's text, so finding it shows that the
  // numbering part was understood.
  for (const char* expected : {"OPGD report", "Run information", "1. Method", "2. Analysis steps", "3. Results",
                               "References", "elevation", "1.", "\xE2\x80\xA2", "First bullet point"}) {
    EXPECT_NE(text.output.find(expected), std::string::npos) << expected << "\n" << text.output;
  }
  const auto images = run("pdfimages -list " + quoted(pdf));
  ASSERT_EQ(images.status, 0);
  // pdfimages prints a table with a type column. Counting only rows of type image leaves out its
  // heading lines and any soft masks listed beside a picture.
  int count = 0;
  std::stringstream lines(images.output);
  std::string line;
  while (std::getline(lines, line)) count += line.find(" image ") != std::string::npos ? 1 : 0;
  EXPECT_EQ(count, 2) << images.output;
}

// A fixed-layout table breaks a word that does not fit its cell. Tables of
// the shapes the reports print, tight enough that each column gets little
// more than its longest word, converted by LibreOffice in the fonts it finds
// here (without Calibri): every number and word of every table comes out
// whole, and every column of the XML holds its share of the text width.
TEST(DocxWriterTest, NoNumberOrWordOfATableIsBroken) {
  struct Shape {
    std::vector<std::string> header;
    std::size_t rows;
    const char* sign;  // before every other number
  };
  const std::vector<Shape> shapes = {
      // lisp's local q of each variable, beside its global q
      {{"Variable", "Mean local q", "Min local q", "Max local q", "Global q", "Significant (%)"}, 4, "-"},
      // many numeric columns: the longest words decide
      {{"Model", "RMSE", "MAE", "R\u00B2", "Moran's I", "q", "\u03B8min", "\u03B8max", "\u03B7\u1D43", "\u03B7\u02B0",
        "\u03B4\u2080\u1D43", "\u03B4\u1D63\u1D43"},
       3, "\u2212"},
      // long heading words over short numbers
      {{"Heterogeneity", "Autocorrelation", "Multiplier", "Windows", "Minimum", "Maximum", "Wavelength"}, 3, "-"},
  };
  Report r;
  r.title = "T";
  std::set<std::string> words;
  // Runs on across all tables, so no number is used twice: 71 are made, and k * 37 modulo 900 does
  // not repeat within 900 steps. A number found in the PDF therefore vouches for its own cell.
  int k = 0;
  for (const auto& shape : shapes) {
    Report::Table t{"Table", shape.header, {}};
    for (std::size_t i = 0; i < shape.rows; ++i) {
      std::vector<std::string> row = {"name" + std::to_string(i + 1)};
      for (std::size_t j = 1; j < shape.header.size(); ++j, ++k) {
        char number[32];
        // For k = 1 this gives 100 + 37 = 137, then the digit 1 and a sign: "-0.1371". The middle
        // part lies between 100 and 999, so each number has four decimals.
        std::snprintf(number, sizeof number, "%s0.%03d%d", k % 2 ? shape.sign : "", 100 + (k * 37) % 900, k % 10);
        row.emplace_back(number);
      }
      t.rows.push_back(row);
    }
    // Headings may wrap at spaces, so only their single words must stay whole: "Significant (%)"
    // adds "Significant" and "(%)". The min turns a failed find into the end of the text, which
    // also ends the loop. Row cells contain no spaces and go in as they are.
    for (const auto& h : t.header)
      for (std::size_t a = 0, b; a < h.size(); a = b + 1) {
        b = std::min(h.find(' ', a), h.size());
        words.insert(h.substr(a, b - a));
      }
    for (const auto& row : t.rows) words.insert(row.begin(), row.end());
    r.results.emplace_back(std::move(t));
  }
  TempFolder tmp;
  const auto docx = tmp.write("report.docx", DocxWriter::data(r, stamp()));
  const std::string profile = "file://" + (tmp.path() / "profile").string();
  auto c = run("cd " + quoted(tmp.path()) + " && HOME=" + quoted(tmp.path()) + " soffice -env:UserInstallation=" +
               profile + " --headless --norestore --convert-to pdf --outdir " + quoted(tmp.path()) + " " + quoted(docx));
  ASSERT_EQ(c.status, 0) << c.output;
  const auto text = run("pdftotext " + quoted(tmp.path() / "report.pdf") + " -");
  ASSERT_EQ(text.status, 0);
  // A sign written as the minus sign reads as the number's sign.
  std::string read = text.output;
  // U+2212 takes three bytes in UTF-8, hence the 3. The shapes use both signs, so the text read
  // and the words expected are brought to the plain hyphen before they are compared.
  for (std::size_t at; (at = read.find("\u2212")) != std::string::npos;) read.replace(at, 3, "-");
  std::set<std::string> shown;
  std::stringstream tokens(read);
  for (std::string token; tokens >> token;) shown.insert(token);
  for (std::string w : words) {
    if (w.starts_with("\u2212")) w.replace(0, 3, "-");
    // Looks for a whole token and not a substring: a broken word comes out as two tokens, and a
    // short heading such as "q" would be found inside other words.
    EXPECT_TRUE(shown.contains(w)) << w << " is broken:\n" << text.output;
  }

  // Read back: each table's columns fill the 16 cm text width, and every cell
  // is as wide as its column.
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(DocxWriter::document(r).c_str()));
  std::size_t tables = 0;
  for (const auto& tbl : doc.select_nodes("//w:tbl")) {
    ++tables;
    std::vector<long> grid;
    for (const auto& col : tbl.node().child("w:tblGrid").children("w:gridCol")) grid.push_back(col.attribute("w:w").as_int());
    long sum = 0;
    for (long w : grid) sum += w;
    // The information table comes first and has fixed widths, so only the result tables are
    // measured. Each column is rounded to whole twips, which allows the sum to be off by one per
    // column: up to 12 in 9071 for the widest table.
    if (tables > 1) {
      EXPECT_NEAR(sum, DocxWriter::twips(16.0), static_cast<long>(grid.size()));
    }
    for (const auto& tr : tbl.node().children("w:tr")) {
      std::size_t i = 0;
      for (const auto& tc : tr.children("w:tc")) {
        // Guards the index into the grid; the check after the loop catches a row with too few
        // cells.
        ASSERT_LT(i, grid.size());
        EXPECT_EQ(tc.child("w:tcPr").child("w:tcW").attribute("w:w").as_int(), grid[i++]);
      }
      EXPECT_EQ(i, grid.size());
    }
  }
  EXPECT_EQ(tables, 1 + shapes.size());  // the information table first
}

}  // namespace
}  // namespace kestrow::report
