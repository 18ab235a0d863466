/*
 * Turns a report into a Word document: a zip package whose XML parts are put together as strings.
 * The body is built first, appending XML in reading order and collecting the pictures as it meets
 * them. The number of pictures then decides the content types and the relationships. Picture k is
 * tied together by number alone: the body refers to rIdIk, the relationships map that to
 * media/imagek.png, and the package stores the bytes under that name. In the same way the style
 * names and list numbers used in the body must match those defined in the styles and numbering
 * parts.
 */
#include "report/docx_writer.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <optional>
#include <vector>

#include <unicode/utf8.h>

#include "report/table_layout.h"
#include "workerclient/utf8.h"

namespace kestrow::report {
namespace {

// Starts each XML part. A declaration is valid only at the very beginning of a part, so nothing
// may be put before it.
constexpr const char* kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// Namespaces are identifiers that a reader compares character by character; they are not fetched,
// and a changed letter makes the elements unknown.
constexpr const char* kNsW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kNsR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kNsWp = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
constexpr const char* kNsA = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr const char* kNsPic = "http://schemas.openxmlformats.org/drawingml/2006/picture";
constexpr const char* kNsContentTypes = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr const char* kNsPackageRels = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kNsCore = "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
constexpr const char* kNsDc = "http://purl.org/dc/elements/1.1/";
constexpr const char* kNsDcterms = "http://purl.org/dc/terms/";
constexpr const char* kNsXsi = "http://www.w3.org/2001/XMLSchema-instance";
// A reader finds a part by the type of the relationship that leads to it, not by its file name.
constexpr const char* kRelOfficeDocument = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
constexpr const char* kRelStyles = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
constexpr const char* kRelNumbering = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering";
constexpr const char* kRelImage = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
constexpr const char* kRelCore = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";

std::string str(long v) { return std::to_string(v); }

// A fixed-layout table breaks a word that does not fit its cell, a number
// too. The reader's font is not ours to choose: without Calibri or Carlito,
// LibreOffice sets the text in DejaVu Sans, whose digits are a seventh wider
// than the estimate and whose bold letters up to two fifths wider. Every word
// gets that room, so neither a number nor a heading word is broken.
constexpr WordRoom kWordRoom{9.0, 1.2, 1.4};

// Without a size and without bold no run properties are written, and the text takes those of its
// paragraph style or the document defaults. Bold comes before size because the schema fixes the
// order of these elements.
std::string run(std::string_view text, std::optional<double> size, bool bold) {
  std::string s = "<w:r>";
  if (bold || size) {
    s += "<w:rPr>";
    if (bold) s += "<w:b/>";
    if (size) {
      // Sizes are given in half points, so 10.0 becomes 20. The second element sets the same size
      // for complex scripts, which would otherwise keep the default.
      const std::string hp = str(DocxWriter::halfPoints(*size));
      s += "<w:sz w:val=\"" + hp + "\"/><w:szCs w:val=\"" + hp + "\"/>";
    }
    s += "</w:rPr>";
  }
  // Word breaks a line after a hyphen ("θ₁ = -" / "0.139") but never
  // between a minus sign and its digits.
  s += "<w:t xml:space=\"preserve\">" + DocxWriter::escape(minusSigns(text)) + "</w:t>";
  return s + "</w:r>";
}

// Spacing is in twentieths of a point, so 120 is 6 pt, while size is in points. An empty before or
// size leaves the attribute out and lets the style decide. The callers fill the fields by
// position, so changing their order would change the meaning of those calls, in some cases without
// a compile error.
struct ParagraphStyle {
  bool keepNext = false;
  std::optional<int> before;
  int after = 120;
  bool centred = false;
  std::optional<double> size;
  bool bold = false;
};

// The properties stand in the order the schema asks for: keepNext, spacing, alignment. The space
// after is written even when it is 0, since leaving it out would bring back the default of 120.
std::string paragraph(std::string_view text, const ParagraphStyle& p) {
  std::string s = "<w:p><w:pPr>";
  if (p.keepNext) s += "<w:keepNext/>";
  s += "<w:spacing";
  if (p.before) s += " w:before=\"" + str(*p.before) + "\"";
  s += " w:after=\"" + str(p.after) + "\"/>";
  if (p.centred) s += "<w:jc w:val=\"center\"/>";
  s += "</w:pPr>" + run(text, p.size, p.bold) + "</w:p>";
  return s;
}

// The list argument is a numId from numbering(): 1 counts, 2 sets bullets. Items with the same
// numId belong to one list, so a second numbered list under 1 would go on counting from the first.
std::string listItem(std::string_view text, const char* style, int list) {
  return std::string("<w:p><w:pPr><w:pStyle w:val=\"") + style + "\"/><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"" +
         str(list) + "\"/></w:numPr><w:spacing w:after=\"60\"/></w:pPr>" + run(text, std::nullopt, false) + "</w:p>";
}

// Opens the table and leaves it open: the caller adds the rows and the closing tag. The total is
// the sum of the widths already rounded, so it agrees exactly with the columns. In a fixed layout
// these widths hold whatever the text is. The side margins of 85 twips are about 0.15 cm each and
// replace the 108 of the base style.
std::string tableStart(const std::vector<long>& widths, bool centred) {
  long sum = 0;
  for (long w : widths) sum += w;
  std::string s = "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"" + str(sum) + "\" w:type=\"dxa\"/>";
  if (centred) s += "<w:jc w:val=\"center\"/>";
  s += "<w:tblLayout w:type=\"fixed\"/><w:tblCellMar><w:left w:w=\"85\" w:type=\"dxa\"/><w:right w:w=\"85\" w:type=\"dxa\"/>"
       "</w:tblCellMar></w:tblPr><w:tblGrid>";
  for (long w : widths) s += "<w:gridCol w:w=\"" + str(w) + "\"/>";
  s += "</w:tblGrid>";
  return s;
}

// Shading and bold go together, for header cells and for the keys of the information table. The
// paragraph is written for an empty text too, because a table cell must contain at least one. Its
// space after is 0; the default would add 6 pt to each row.
std::string cell(std::string_view text, long width, bool shaded, double size = 9.0) {
  std::string s = "<w:tc><w:tcPr><w:tcW w:w=\"" + str(width) + "\" w:type=\"dxa\"/>";
  if (shaded) s += "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"F2F2F2\"/>";
  s += "</w:tcPr><w:p><w:pPr><w:spacing w:after=\"0\"/></w:pPr>" + run(text, size, shaded) + "</w:p></w:tc>";
  return s;
}

// The measure of a result table: 9 pt with room for every word; a table whose
// longest words cannot all stand on one line at 9 pt in the text width is set
// smaller, down to 6 pt, rather than have them broken.
WordRoom tableRoom(const Report::Table& t) {
  // The width needed at 9 pt if no word is to be broken, cell padding included.
  const double least = TableLayout::leastWidth(t.header, t.rows, kWordRoom);
  // Padding does not shrink with the letters, so it is taken out on both sides of the division
  // below.
  const double padding = 0.34 * static_cast<double>(t.header.size());
  // The second test keeps the divisor below positive.
  if (least <= 16.0 || least <= padding) return kWordRoom;
  // Half points, the unit of the document's sizes.
  const double size = std::max(6.0, std::floor(2.0 * kWordRoom.size * (16.0 - padding) / (least - padding)) / 2.0);
  return WordRoom{size, kWordRoom.regular, kWordRoom.bold};
}

// Keeps a row from being split between pages; a header row is also repeated at the top of each
// page the table reaches. The row is left open for the caller to close.
std::string rowStart(bool header) {
  return header ? "<w:tr><w:trPr><w:cantSplit/><w:tblHeader/></w:trPr>" : "<w:tr><w:trPr><w:cantSplit/></w:trPr>";
}

std::vector<long> twipsOf(const std::vector<double>& cm) {
  std::vector<long> out;
  out.reserve(cm.size());
  for (double w : cm) out.push_back(DocxWriter::twips(w));
  return out;
}

// Gathers the content while it is written. The position of a picture in images decides its number,
// so a picture must be added in the same step as the XML that refers to it.
struct Body {
  std::string xml;
  std::vector<PngBytes> images;

  // The level becomes part of the style name, and styles() defines Heading1 and Heading2, so other
  // levels would refer to a missing style. Size and bold come from that style, not from the run.
  void heading(std::string_view text, int level) {
    xml += "<w:p><w:pPr><w:pStyle w:val=\"Heading" + str(level) + "\"/></w:pPr><w:r><w:t xml:space=\"preserve\">" +
           DocxWriter::escape(text) + "</w:t></w:r></w:p>";
  }

  // Has no header row; the key in the first column is shaded instead. The two widths used here
  // come from the layout, not from the texts.
  void infoTable(const std::vector<std::pair<std::string, std::string>>& info) {
    const auto widths = twipsOf(TableLayout::infoWidths());
    xml += tableStart(widths, true);
    for (const auto& [key, value] : info) {
      xml += rowStart(false) + cell(key, widths[0], true) + cell(value, widths[1], false) + "</w:tr>";
    }
    xml += "</w:tbl>";
  }

  void table(const Report::Table& t) {
    // The caption stands above the table and is kept with the next paragraph, so it is not left
    // alone at the foot of a page.
    xml += paragraph(t.caption, ParagraphStyle{true, 160, 120, false, 10.0, false});
    // The same measure sets the column widths and the letter size in the cells. If the two
    // differed, the widths would be worked out for letters of another size.
    const WordRoom room = tableRoom(t);
    const auto widths = twipsOf(TableLayout::widths(t.header, t.rows, 16.0, room));
    xml += tableStart(widths, true);
    xml += rowStart(true);
    for (std::size_t i = 0; i < t.header.size(); ++i) xml += cell(t.header[i], widths[i], true, room.size);
    xml += "</w:tr>";
    // Gives the choice below two lvalues of the same type, so no cell text is copied.
    static const std::string empty;
    for (const auto& row : t.rows) {
      xml += rowStart(false);
      // Runs over the header, not the row, so each row gets as many cells as the grid has columns.
      // With 3 headings, a row of 2 values ends in an empty cell, and the fourth value of a row of
      // 4 is left out.
      for (std::size_t i = 0; i < t.header.size(); ++i)
        xml += cell(i < row.size() ? row[i] : empty, widths[i], false, room.size);
      xml += "</w:tr>";
    }
    // The empty paragraph sets the table off from what follows, with 40 twentieths, or 2 pt, after
    // it.
    xml += "</w:tbl><w:p><w:pPr><w:spacing w:after=\"40\"/></w:pPr></w:p>";
  }

  void figure(const Report::Figure& f) {
    // Added before the number is taken, so the first picture is number 1 and stands at index 0.
    images.push_back(f.png);
    const std::string k = std::to_string(images.size());
    const auto size = f.sizeCm();
    // The size is written twice, for the space in the line and for the picture itself. Both use
    // the same values, otherwise the picture would not match the space kept for it.
    const std::string cx = str(DocxWriter::emu(size.width));
    const std::string cy = str(DocxWriter::emu(size.height));
    // Kept with the next paragraph, which is the caption below it. The caption also serves as the
    // description of the picture; escaping covers double quotes, so it can stand in an attribute.
    xml += "<w:p><w:pPr><w:keepNext/><w:jc w:val=\"center\"/></w:pPr><w:r><w:drawing>"
           "<wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"" + cx + "\" cy=\"" + cy + "\"/>"
           "<wp:docPr id=\"" + k + "\" name=\"Figure " + k + "\" descr=\"" + DocxWriter::escape(f.caption) + "\"/>"
           "<a:graphic xmlns:a=\"" + kNsA + "\"><a:graphicData uri=\"" + kNsPic + "\">"
           "<pic:pic xmlns:pic=\"" + kNsPic + "\"><pic:nvPicPr><pic:cNvPr id=\"" + k + "\" name=\"image" + k + ".png\"/>"
           "<pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"rIdI" + k + "\"/><a:stretch><a:fillRect/></a:stretch>"
           "</pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" + cx + "\" cy=\"" + cy + "\"/></a:xfrm>"
           "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic>"
           "</wp:inline></w:drawing></w:r></w:p>";
    xml += paragraph(f.caption, ParagraphStyle{false, std::nullopt, 120, true, 10.0, false});
  }

  std::string document() const {
    // Declares the prefixes used throughout the body; those for the drawing itself are declared
    // inside each figure. The section properties must be the last element of the body. The page is
    // A4: 11906 less twice 1417 leaves 9072 twips, or 16.0 cm, the width that the result tables
    // are fitted to.
    return std::string(kDecl) + "<w:document xmlns:w=\"" + kNsW + "\" xmlns:r=\"" + kNsR + "\" xmlns:wp=\"" + kNsWp +
           "\"><w:body>" + xml +
           "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1247\" w:right=\"1417\" w:bottom=\"1247\" "
           "w:left=\"1417\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>";
  }
};

Body body(const Report& r) {
  Body b;
  // Title and subtitle are plain paragraphs with their own sizes, so they do not appear among the
  // headings of the outline. The title has no space after it, which keeps the subtitle close.
  b.xml += paragraph(r.title, ParagraphStyle{false, std::nullopt, 0, false, 20.0, true});
  b.xml += paragraph(r.subtitle, ParagraphStyle{false, std::nullopt, 120, false, 12.0, false});
  b.heading(Report::headingInfo(), 1);
  b.infoTable(r.info);
  b.heading(Report::headingMethod(), 1);
  // No size is given, so the text takes the document default of 22 half points, or 11 pt.
  for (const auto& m : r.method) b.xml += paragraph(m, ParagraphStyle{false, std::nullopt, 120, false, std::nullopt, false});
  b.heading(Report::headingSteps(), 1);
  for (const auto& s : r.steps) b.xml += listItem(s, "ListNumber", 1);
  b.heading(Report::headingResults(), 1);
  for (const auto& block : r.results) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          // The choice is made at compile time because the block types have different members; a
          // branch that does not fit the type is discarded and need not compile for it.
          if constexpr (std::is_same_v<T, Report::Figure>) {
            b.figure(v);
          } else if constexpr (std::is_same_v<T, Report::NoFigure> || std::is_same_v<T, Report::Note>) {
            b.xml += paragraph(v.text, ParagraphStyle{false, std::nullopt, 120, false, 10.0, false});
          } else if constexpr (std::is_same_v<T, Report::Table>) {
            b.table(v);
          } else if constexpr (std::is_same_v<T, Report::Heading>) {
            b.heading(v.text, 2);
          } else {
            // Takes each type not named above. A new kind of block with a text member would
            // silently become a bullet, and one without it would not compile.
            b.xml += listItem(v.text, "ListBullet", 2);
          }
        },
        block);
  }
  b.heading(Report::headingReferences(), 1);
  for (const auto& ref : r.references) b.xml += paragraph(ref, ParagraphStyle{false, std::nullopt, 120, false, 10.0, false});
  return b;
}

// Defines the style names that the body refers to. The defaults apply wherever a paragraph or run
// says nothing: 11 pt, 6 pt after a paragraph and a line spacing of 259/240, about 1.08 lines.
std::string styles() {
  std::string s = std::string(kDecl) + "<w:styles xmlns:w=\"" + kNsW + "\">" +
                  "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\" "
                  "w:eastAsia=\"Calibri\" w:cs=\"Calibri\"/><w:color w:val=\"000000\"/><w:sz w:val=\"22\"/>"
                  "<w:szCs w:val=\"22\"/><w:lang w:val=\"en-GB\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr>"
                  "<w:spacing w:after=\"120\" w:line=\"259\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>"
                  "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
                  "<w:qFormat/></w:style>";
  // Space before is in twentieths of a point and the size in half points: level 1 has 14 pt before
  // and 14 pt letters, level 2 has 10 pt and 12 pt. The outline level counts from 0, hence the
  // subtraction below.
  const struct {
    int level, before, halfPoints;
  } headings[] = {{1, 280, 28}, {2, 200, 24}};
  for (const auto& h : headings) {
    s += "<w:style w:type=\"paragraph\" w:styleId=\"Heading" + str(h.level) + "\"><w:name w:val=\"heading " +
         str(h.level) + "\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/>"
         "<w:keepLines/><w:spacing w:before=\"" + str(h.before) + "\" w:after=\"80\"/><w:outlineLvl w:val=\"" +
         str(h.level - 1) + "\"/></w:pPr><w:rPr><w:b/><w:bCs/><w:color w:val=\"000000\"/><w:sz w:val=\"" +
         str(h.halfPoints) + "\"/><w:szCs w:val=\"" + str(h.halfPoints) + "\"/></w:rPr></w:style>";
  }
  // The id is what a paragraph refers to, while the name is the one Word knows its built-in style
  // by. The indent is not set here; it comes from the numbering level.
  const struct {
    const char *id, *name;
  } lists[] = {{"ListNumber", "List Number"}, {"ListBullet", "List Bullet"}};
  for (const auto& l : lists) {
    s += std::string("<w:style w:type=\"paragraph\" w:styleId=\"") + l.id + "\"><w:name w:val=\"" + l.name +
         "\"/><w:basedOn w:val=\"Normal\"/><w:qFormat/></w:style>";
  }
  s += "<w:style w:type=\"table\" w:default=\"1\" w:styleId=\"TableNormal\"><w:name w:val=\"Normal Table\"/><w:tblPr>"
       "<w:tblInd w:w=\"0\" w:type=\"dxa\"/><w:tblCellMar><w:top w:w=\"0\" w:type=\"dxa\"/><w:left w:w=\"108\" "
       "w:type=\"dxa\"/><w:bottom w:w=\"0\" w:type=\"dxa\"/><w:right w:w=\"108\" w:type=\"dxa\"/></w:tblCellMar>"
       "</w:tblPr></w:style><w:style w:type=\"table\" w:styleId=\"TableGrid\"><w:name w:val=\"Table Grid\"/>"
       "<w:basedOn w:val=\"TableNormal\"/><w:tblPr><w:tblBorders>";
  // The schema fixes this order of the sides. Line widths are in eighths of a point, so 4 is half
  // a point.
  for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"}) {
    s += std::string("<w:") + side + " w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>";
  }
  s += "</w:tblBorders></w:tblPr></w:style></w:styles>";
  return s;
}

// Describes the single level of a list. In the text, %1 stands for the current count, so "%1."
// gives "1.", "2." and so on. The text goes in unescaped, which suits the literals passed here but
// not text from a report. A null font leaves the marker in the font of its paragraph.
std::string level(const char* format, const std::string& text, const char* font) {
  std::string s = std::string("<w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"") + format +
                  "\"/><w:lvlText w:val=\"" + text + "\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"360\" "
                  "w:hanging=\"360\"/></w:pPr>";
  if (font) s += std::string("<w:rPr><w:rFonts w:ascii=\"") + font + "\" w:hAnsi=\"" + font + "\" w:hint=\"default\"/></w:rPr>";
  return s + "</w:lvl>";
}

// Definitions must come before the instances that use them. Instance 1 points to definition 0 and
// instance 2 to definition 1; the instance numbers are what listItem() is given.
std::string numbering() {
  return std::string(kDecl) + "<w:numbering xmlns:w=\"" + kNsW + "\">" +
         "<w:abstractNum w:abstractNumId=\"0\"><w:multiLevelType w:val=\"singleLevel\"/>" +
         level("decimal", "%1.", nullptr) + "</w:abstractNum>" +
         "<w:abstractNum w:abstractNumId=\"1\"><w:multiLevelType w:val=\"singleLevel\"/>" +
         level("bullet", "\xE2\x80\xA2", "Calibri") + "</w:abstractNum>" +
         "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
         "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/></w:num></w:numbering>";
}

// Uses the reentrant gmtime_r, which fills the caller's own structure. Years count from 1900 and
// months from 0, so both are corrected: the start of the Unix epoch gives 1970-01-01T00:00:00Z.
std::string utcStamp(ReportDate date) {
  const std::time_t t = std::chrono::system_clock::to_time_t(date);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string core(const Report& r, ReportDate date) {
  // One stamp serves as both creation and modification time. It comes from the given date and not
  // from the clock, so this part is the same for the same title and date.
  const std::string stamp = utcStamp(date);
  return std::string(kDecl) + "<cp:coreProperties xmlns:cp=\"" + kNsCore + "\" xmlns:dc=\"" + kNsDc +
         "\" xmlns:dcterms=\"" + kNsDcterms + "\" xmlns:xsi=\"" + kNsXsi + "\"><dc:title>" + DocxWriter::escape(r.title) +
         "</dc:title><dc:creator>Kestrow</dc:creator><dcterms:created xsi:type=\"dcterms:W3CDTF\">" + stamp +
         "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + stamp +
         "</dcterms:modified></cp:coreProperties>";
}

// Part names here begin with a slash and must match the names under which data() stores the parts.
// An override is needed where the general type for "xml" is not specific enough for a reader.
std::string contentTypes(bool withImages) {
  std::string s = std::string(kDecl) + "<Types xmlns=\"" + kNsContentTypes + "\">" +
                  "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                  "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
  if (withImages) s += "<Default Extension=\"png\" ContentType=\"image/png\"/>";
  s += "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument."
       "wordprocessingml.document.main+xml\"/><Override PartName=\"/word/styles.xml\" ContentType=\"application/"
       "vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/><Override PartName=\"/word/numbering.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\"/><Override "
       "PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
       "</Types>";
  return s;
}

// The entry point of the package: a reader starts here to find the main document. Targets are
// relative to the root of the package.
std::string packageRels() {
  return std::string(kDecl) + "<Relationships xmlns=\"" + kNsPackageRels + "\"><Relationship Id=\"rId1\" Type=\"" +
         kRelOfficeDocument + "\" Target=\"word/document.xml\"/><Relationship Id=\"rId2\" Type=\"" + kRelCore +
         "\" Target=\"docProps/core.xml\"/></Relationships>";
}

// Targets here are relative to the word folder, so "media/image1.png" means word/media/image1.png.
// The count starts at 1 like the numbers given out in Body::figure().
std::string documentRels(std::size_t images) {
  std::string s = std::string(kDecl) + "<Relationships xmlns=\"" + kNsPackageRels + "\"><Relationship Id=\"rIdS\" Type=\"" +
                  kRelStyles + "\" Target=\"styles.xml\"/><Relationship Id=\"rIdN\" Type=\"" + kRelNumbering +
                  "\" Target=\"numbering.xml\"/>";
  for (std::size_t k = 1; k <= images; ++k) {
    const std::string n = std::to_string(k);
    s += "<Relationship Id=\"rIdI" + n + "\" Type=\"" + kRelImage + "\" Target=\"media/image" + n + ".png\"/>";
  }
  return s + "</Relationships>";
}

}  // namespace

// Rounds to the nearest of the 1440 units in an inch: 16 cm is 9070.87 and becomes 9071.
long DocxWriter::twips(double cm) { return std::lround(cm * 1440.0 / 2.54); }
// Drops any remainder, so 10.25 pt becomes 20. The sizes from tableRoom() are already whole half
// points and lose nothing.
long DocxWriter::halfPoints(double points) { return static_cast<long>(points * 2.0); }
// One centimetre is 360000 units, so the fraction cut off here is far too small to see.
long DocxWriter::emu(double cm) { return static_cast<long>(cm * 360000.0); }

std::string DocxWriter::escape(std::string_view raw) {
  // Repaired first, so that the loop below steps through well-formed characters.
  const std::string text = workerclient::utf8Repaired(raw);
  std::string out;
  out.reserve(text.size());
  std::int32_t i = 0;
  const auto n = static_cast<std::int32_t>(text.size());
  while (i < n) {
    // U8_NEXT moves i past the whole character, so the bytes from start to i are copied unchanged,
    // however many there are.
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, n, c);
    // In these branches continue goes on with the next character of the loop, while break leaves
    // just the switch and reaches the filter below.
    switch (c) {
      case '\t':
      case '\n':
      case '\r': out += ' '; continue;
      // Double quotes are replaced, single quotes are not, so the result fits in element text and
      // in attributes written with double quotes.
      case '"': out += "&quot;"; continue;
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      default: break;
    }
    // These characters are not allowed in XML 1.0, even as references, and one of them would make
    // the whole part unreadable, so they are left out. A negative value, which U8_NEXT gives for
    // ill-formed bytes, also counts as below 0x20.
    if (c < 0x20 || c == 0xFFFE || c == 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) continue;
    out.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
  }
  return out;
}

// Returns the main XML alone; the pictures it refers to are collected and then discarded.
std::string DocxWriter::document(const Report& report) { return body(report).document(); }

std::string DocxWriter::data(const Report& report, ReportDate date) {
  // Built once, before the first part is written, because the content types already depend on
  // whether there are pictures.
  const Body b = body(report);
  ZipWriter zip;
  zip.add("[Content_Types].xml", contentTypes(!b.images.empty()), date);
  zip.add("_rels/.rels", packageRels(), date);
  zip.add("docProps/core.xml", core(report, date), date);
  zip.add("word/document.xml", b.document(), date);
  zip.add("word/styles.xml", styles(), date);
  zip.add("word/numbering.xml", numbering(), date);
  zip.add("word/_rels/document.xml.rels", documentRels(b.images.size()), date);
  static const std::string none;
  // Index k holds picture k + 1. A null picture still gets an entry, with no bytes, so the
  // relationship written for it has a target.
  for (std::size_t k = 0; k < b.images.size(); ++k) {
    zip.add("word/media/image" + std::to_string(k + 1) + ".png", b.images[k] ? *b.images[k] : none, date);
  }
  return zip.finished();
}

}  // namespace kestrow::report
