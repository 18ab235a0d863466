/*
 * Turns a Report into one LaTeX source file, and into a zip of that file with its figures as PNGs.
 * Report text is repaired to valid UTF-8, then escaped, before it enters the body; the preamble's
 * comment lines have their own filter. The body is written first, because the preamble's font
 * setup and character definitions depend on which characters the body holds. Body and zip count
 * the figures separately, so both must walk the results in the same order for the file names to
 * match.
 */
#include "report/latex_writer.h"

#include <clocale>
#include <cstdio>
#include <locale.h>
#include <map>
#include <set>

#include <unicode/utf8.h>

#include "report/table_layout.h"
#include "toolkit/quotes.h"
#include "toolkit/unicode.h"
#include "workerclient/utf8.h"

namespace kestrow::report {
namespace {

// printf's %.Nf under the C locale: the host may have set a locale whose
// decimal mark is a comma.
std::string fixed(double v, int decimals) {
  // Made once and kept for the life of the process. uselocale switches the calling thread only, so
  // other threads keep their locale, and the previous one must be put back before returning.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const locale_t previous = uselocale(c);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  uselocale(previous);
  return buf;
}

void appendScalar(std::string& out, std::int32_t c) {
  char buf[4];
  std::int32_t n = 0;
  // U8_APPEND sets the flag for a value that is no Unicode scalar, such as a surrogate; nothing is
  // appended then.
  UBool error = false;
  U8_APPEND(reinterpret_cast<std::uint8_t*>(buf), n, 4, c, error);
  if (!error) out.append(buf, static_cast<std::size_t>(n));
}

template <class Visit>
void eachScalar(std::string_view text, Visit visit) {
  std::int32_t i = 0;
  const auto n = static_cast<std::int32_t>(text.size());
  while (i < n) {
    UChar32 c;
    // U8_NEXT moves i past the sequence it read and gives a negative value for an ill-formed one,
    // which the visitor receives as U+FFFD.
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, n, c);
    visit(c < 0 ? 0xFFFD : c);
  }
}

// Escaping of text already repaired to valid UTF-8; `previous` is the scalar
// before the text (-1 at its start) and is left at its last one.
std::string escapeValid(std::string_view text, std::int32_t& previous) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::int32_t doubled = -1;
  eachScalar(text, [&](std::int32_t c) {
    const std::int32_t before = previous;
    // Keeps the character as the text had it, before the quote replacement below, so the next
    // quote is judged by its real neighbour.
    previous = c;
    switch (c) {
      // TeX fonts join some repeated characters into one glyph, as "--" into a dash. An empty
      // group between two equal ones prevents it: "<<" becomes "<{}<".
      case '-': case ',': case '<': case '>': case '\'': case '`': case '!': case '?':
        if (c == doubled) out += "{}";
        break;
      default:
        break;
    }
    doubled = c;
    // TeX sets both straight quotes as closing ones: names in quotes get
    // the typographic pair their DOCX twin shows.
    if (c == '\'') c = toolkit::opensQuote(before) ? 0x2018 : 0x2019;
    if (c == '"') c = toolkit::opensQuote(before) ? 0x201C : 0x201D;
    switch (c) {
      // A line break turns into a space because an empty line in the source would end the
      // paragraph.
      case '\t': case '\n': case '\r': out += ' '; return;
      // The closing {} ends the command name; without it TeX would swallow a following space or
      // read a following letter as part of the name.
      case '^': out += "\\textasciicircum{}"; return;
      case '~': out += "\\textasciitilde{}"; return;
      case '\\': out += "\\textbackslash{}"; return;
      // Paths and identifiers hold no spaces, and the preamble forbids hyphenation, so a slash or
      // underscore offers a place to wrap.
      case '/': out += "/\\allowbreak{}"; return;
      case '_': out += "\\_\\allowbreak{}"; return;
      case '%': case '&': case '$': case '#': case '{': case '}':
        out += '\\';
        out += static_cast<char>(c);
        return;
      default:
        break;
    }
    // Tab and line breaks have returned above; the control characters that remain are dropped,
    // since TeX refuses them.
    if (c < 0x20 || c == 0x7F) return;
    appendScalar(out, c);
  });
  return out;
}

// For text that stands alone: -1 tells the quote logic that nothing comes before it.
std::string escapeValid(std::string_view text) {
  std::int32_t previous = -1;
  return escapeValid(text, previous);
}

// A cell piece of 17 characters or more is escaped character by character
// (grapheme clusters, so no break falls inside a combining sequence) with a
// break point after every 8th.
std::string cellText(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  // Carried through all the pieces, so that a quote at the start of a piece or cluster still sees
  // the character before it.
  std::int32_t previous = -1;
  for (;;) {
    const std::size_t end = text.find(' ', start);
    const std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    const auto chars = toolkit::graphemeClusters(piece);
    // The length is counted in clusters, not bytes. A name of 16 stays whole between its spaces;
    // one of 20 gets break points after its 8th and 16th.
    if (chars.size() < 17) {
      out += escapeValid(piece, previous);
    } else {
      for (std::size_t i = 0; i < chars.size(); ++i) {
        out += escapeValid(chars[i], previous);
        if ((i + 1) % 8 == 0) out += "\\allowbreak{}";
      }
    }
    if (end == std::string_view::npos) break;
    out += ' ';
    // The space is appended without going through escapeValid, so it has to be recorded by hand;
    // otherwise a quote opening the next word would be judged by the last letter of this one.
    previous = ' ';
    start = end + 1;
  }
  return out;
}

std::string repaired(std::string_view text) { return workerclient::utf8Repaired(text); }

// Comment lines hold the title and stem as written: a line break there would
// end the comment and turn the rest into source, so it becomes a space; other
// control characters, which TeX refuses, are dropped.
std::string commentSafe(std::string_view text) {
  std::string out;
  // The test below casts to unsigned because bytes of multi-byte characters are negative where
  // char is signed, and would be dropped as control characters.
  for (char c : repaired(text)) {
    if (c == '\n' || c == '\r') {
      out += ' ';
    } else if ((static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) || c == '\t') {
      out += c;
    }
  }
  return out;
}

// LaTeX math command names without their backslash; symbols() wraps them, so U+03B1 becomes
// \ensuremath{\alpha}.
const std::map<char32_t, const char*>& greek() {
  static const std::map<char32_t, const char*> table = {
      {0x03B1, "alpha"}, {0x03B2, "beta"},  {0x03B3, "gamma"},   {0x03B4, "delta"}, {0x03B5, "epsilon"},
      {0x03B6, "zeta"},  {0x03B7, "eta"},   {0x03B8, "theta"},   {0x03B9, "iota"},  {0x03BA, "kappa"},
      {0x03BB, "lambda"}, {0x03BC, "mu"},   {0x03BD, "nu"},      {0x03BE, "xi"},    {0x03C0, "pi"},
      {0x03C1, "rho"},   {0x03C3, "sigma"}, {0x03C4, "tau"},     {0x03C5, "upsilon"}, {0x03C6, "phi"},
      {0x03C7, "chi"},   {0x03C8, "psi"},   {0x03C9, "omega"},
  };
  return table;
}

std::string symbolFont(char32_t c) {
  char buf[16];
  // After a double quote TeX reads a hexadecimal number and accepts only capital digits, hence %X.
  // U+2229 gives {\symbolfont\symbol{"2229}}, and the outer braces keep the font change to that
  // one character.
  std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(c));
  return std::string("{\\symbolfont\\symbol{\"") + buf + "}}";
}

// Writes exactly n cells whatever the row holds: a short row is filled with empty cells and
// surplus ones are left out, so the column count matches the table's. In the first column the key
// style takes the place of plain bold.
std::string line(const std::vector<std::string>& cells, std::size_t n, bool bold, bool keyColumn, const std::string& rule) {
  std::string out;
  static const std::string empty;
  for (std::size_t i = 0; i < n; ++i) {
    std::string text = cellText(minusSigns(repaired(i < cells.size() ? cells[i] : empty)));
    if (i == 0 && keyColumn) {
      text = "\\cellcolor[HTML]{F2F2F2}\\textbf{" + text + "}";
    } else if (bold) {
      text = "\\textbf{" + text + "}";
    }
    if (i) out += " & ";
    out += text;
  }
  return out + " \\\\\n" + rule + "\n";
}

void heading(std::string& out, const std::string& text) { out += "\\section*{" + LatexWriter::escape(text) + "}\n"; }

std::string body(const Report& r) {
  std::string b;
  b += "{\\fontsize{20}{24}\\selectfont\\bfseries " + LatexWriter::escape(r.title) + "\\par}\n";
  b += "{\\fontsize{12}{15}\\selectfont " + LatexWriter::escape(r.subtitle) + "\\par}\n";
  b += "\\medskip\n\n";
  heading(b, Report::headingInfo());
  std::vector<std::vector<std::string>> info;
  info.reserve(r.info.size());
  for (const auto& [k, v] : r.info) info.push_back({k, v});
  b += LatexWriter::table(nullptr, info, TableLayout::infoWidths(), true);
  heading(b, Report::headingMethod());
  for (const auto& m : r.method) b += LatexWriter::escape(m) + "\\par\n\n";
  heading(b, Report::headingSteps());
  b += "\\begin{enumerate}\\setlength{\\itemsep}{0pt}\\setlength{\\parskip}{3pt}\n";
  // The empty group after \item keeps a text that begins with "[" from being read as the item's
  // optional label.
  for (const auto& s : r.steps) b += "\\item{} " + LatexWriter::escape(s) + "\n";
  b += "\\end{enumerate}\n";
  heading(b, Report::headingResults());
  // Bullets come as separate blocks, so the list is opened at the first of a run and closed by the
  // next block of another kind, or after the loop when the results end in a bullet. An itemize
  // left open would break the document.
  bool inList = false;
  // Advanced only by figures and before use, so the first is figure-1.png, as zip() names it.
  std::size_t figure = 0;
  for (const auto& block : r.results) {
    const bool isBullet = std::holds_alternative<Report::Bullet>(block);
    if (inList && !isBullet) {
      b += "\\end{itemize}\n";
      inList = false;
    }
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, Report::Heading>) {
            b += "\\subsection*{" + LatexWriter::escape(v.text) + "}\n";
          } else if constexpr (std::is_same_v<T, Report::Bullet>) {
            if (!inList) b += "\\begin{itemize}\\setlength{\\itemsep}{0pt}\\setlength{\\parskip}{3pt}\n";
            inList = true;
            b += "\\item{} " + LatexWriter::escape(v.text) + "\n";
          } else if constexpr (std::is_same_v<T, Report::Note> || std::is_same_v<T, Report::NoFigure>) {
            b += "{\\small " + LatexWriter::escape(v.text) + "\\par}\n";
          } else if constexpr (std::is_same_v<T, Report::Table>) {
            b += "\\par\\medskip\\noindent{\\small " + LatexWriter::escape(v.caption) + "\\par}\\nopagebreak\n";
            // The 16.0 equals the text width in the preamble: A4's 21 cm less two side margins of
            // 2.5 cm.
            b += LatexWriter::table(&v.header, v.rows, TableLayout::widths(v.header, v.rows, 16.0), false);
          } else {
            ++figure;
            // The minipage cannot split across pages, which keeps a figure and its caption
            // together. This last branch takes whatever block type the tests above did not name.
            b += "\\par\\noindent\\begin{minipage}{\\linewidth}\\centering\n";
            b += "\\includegraphics[width=" + fixed(v.sizeCm().width, 2) + "cm]{figure-" + std::to_string(figure) +
                 ".png}\\par\\smallskip\n";
            b += "{\\small " + LatexWriter::escape(v.caption) + "\\par}\n";
            b += "\\end{minipage}\\par\\medskip\n\n";
          }
        },
        block);
  }
  if (inList) b += "\\end{itemize}\n";
  heading(b, Report::headingReferences());
  for (const auto& ref : r.references) b += "{\\small " + LatexWriter::escape(ref) + "\\par}\\smallskip\n";
  return b;
}

// Writes the setup for pdflatex and for xelatex into the same file, and \ifPDFTeX picks one when
// it is compiled. `cjk` and `symbols` must come from the body that follows, or characters in it go
// without their font or definition.
std::string preamble(const Report& r, bool cjk, const std::vector<LatexWriter::Symbol>& symbols) {
  std::string p;
  p += "% " + commentSafe(r.title) + ", from Kestrow.\n";
  p += "% How to compile: xelatex " + commentSafe(r.fileStem) + ".tex\n";
  p += "%   (on Overleaf: Menu > Compiler > XeLaTeX). The figures are beside this file.\n";
  p += "%   pdflatex also compiles this file, as long as all its text is in Latin letters and the symbols below;\n";
  p += "%   a name in Chinese or another script needs xelatex.\n";
  p += "\\documentclass[11pt,a4paper]{article}\n";
  p += "\\usepackage[a4paper,left=2.5cm,right=2.5cm,top=2.2cm,bottom=2.2cm]{geometry}\n";
  for (const char* pkg : {"iftex", "graphicx", "array", "longtable", "hhline", "[table]{xcolor", "newunicodechar"}) {
    std::string name = pkg;
    p += name[0] == '[' ? "\\usepackage" + name + "}\n" : "\\usepackage{" + name + "}\n";
  }
  p += "\\ifPDFTeX\n";
  p += "  \\usepackage[T1]{fontenc}\n  \\usepackage[utf8]{inputenc}\n  \\usepackage{helvet}\n"
       "  \\renewcommand{\\familydefault}{\\sfdefault}\n";
  // pdflatex stops at a character it has no definition for, so the symbols found in the body are
  // declared one by one.
  for (const auto& s : symbols) {
    std::string ch;
    appendScalar(ch, static_cast<std::int32_t>(s.character));
    p += "  \\newunicodechar{" + ch + "}{" + s.pdflatex + "}\n";
  }
  p += "\\else\n";
  p += "  \\usepackage{fontspec}\n";
  p += "  % TeX Gyre Heros and Latin Modern Math are in every TeX Live, and on Overleaf\n";
  p += "  \\IfFontExistsTF{texgyreheros-regular.otf}{\\setmainfont{texgyreheros}[Extension=.otf,UprightFont=*-regular,"
       "BoldFont=*-bold,ItalicFont=*-italic,BoldItalicFont=*-bolditalic]}{}\n";
  // Without the math font \symbolfont does nothing, and its symbols are then looked up in the text
  // font instead of stopping the file.
  p += "  \\IfFontExistsTF{latinmodern-math.otf}{\\newfontfamily\\symbolfont{latinmodern-math.otf}}{\\let\\symbolfont\\relax}\n";
  for (const auto& s : symbols) {
    if (s.xelatex.empty()) continue;
    std::string ch;
    appendScalar(ch, static_cast<std::int32_t>(s.character));
    p += "  \\newunicodechar{" + ch + "}{" + s.xelatex + "}\n";
  }
  if (cjk) {
    // A missing CJK font does not stop xelatex: it drops every such
    // character and still writes a PDF. A report whose names vanish is worse
    // than none, so the file stops with the reason instead.
    const std::string stop = LatexWriter::escape(toolkit::L("report.latexwriter.no_cjk_font.3e8a51")(ReportText::language()));
    p += "  % a name in Chinese, Japanese or Korean: the first of these fonts that exists; with none the file stops\n";
    // \csname reaches the internal command \@@end, TeX's own end of run, without making @ a letter
    // first.
    p += "  \\def\\kestrowNoCJKFont{\\errmessage{" + stop + "}\\csname @@end\\endcsname}\n";
    // xeCJK of TeX Live 2022 and later loads ctexhook.sty, which comes with the Chinese collection.
    p += "  \\IfFileExists{xeCJK.sty}{\\IfFileExists{ctexhook.sty}{}{\\kestrowNoCJKFont}%\n";
    p += "    \\usepackage[AutoFallBack=true]{xeCJK}%\n";
    // The names are set as written: no space where the text has none between
    // a CJK character and a Latin one, and the quotes around a name stay
    // Latin ones, not full-width CJK punctuation with its wide spacing.
    p += "    \\xeCJKsetup{CJKecglue={\\hskip 0pt}}%\n";
    p += "    \\xeCJKDeclareCharClass{Default}{\"2018,\"2019,\"201C,\"201D}%\n";
    // Each font is tried inside the "not found" branch of the one before, so each opens a brace
    // that must be closed after the last. Three fonts would need "}}}"; the innermost branch is
    // the stop.
    std::string closing;
    for (const char* font : {"FandolSong-Regular.otf", "Noto Sans CJK SC", "Noto Serif CJK SC", "WenQuanYi Micro Hei",
                             "AR PL UMing CN", "PingFang SC", "SimSun"}) {
      p += std::string("    \\IfFontExistsTF{") + font + "}{\\setCJKmainfont{" + font + "}}{%\n";
      closing += "}";
    }
    p += "    \\kestrowNoCJKFont" + closing + "%\n";
    p += "    % Korean: the fonts above have no Hangul\n";
    p += "    \\IfFontExistsTF{Noto Sans CJK KR}{\\setCJKfallbackfamilyfont{\\CJKrmdefault}{Noto Sans CJK KR}}{%\n";
    p += "    \\IfFontExistsTF{Apple SD Gothic Neo}{\\setCJKfallbackfamilyfont{\\CJKrmdefault}{Apple SD Gothic Neo}}{%\n";
    p += "    \\IfFontExistsTF{Malgun Gothic}{\\setCJKfallbackfamilyfont{\\CJKrmdefault}{Malgun Gothic}}{}}}%\n";
    p += "  }{\\kestrowNoCJKFont}\n";
  }
  p += "\\fi\n\\setlength{\\parindent}{0pt}\n\\setlength{\\parskip}{6pt}\n";
  p += "\\setlength{\\tabcolsep}{" + fixed(ReportLayout::paddingCm, 2) + "cm}\n";
  // With hyphenation and breaks at hyphens forbidden, long words wrap at the \allowbreak points
  // set by the escaping. The equal fill on both sides centres the tables. \makeatletter has to
  // stay last, as the two redefinitions below use \@startsection.
  for (const char* l : {"\\setlength{\\LTpre}{2pt}", "\\setlength{\\LTpost}{6pt}", "\\setlength{\\LTleft}{0pt plus 1fill}",
                        "\\setlength{\\LTright}{0pt plus 1fill}", "\\setlength{\\leftmargini}{18pt}",
                        "\\renewcommand{\\arraystretch}{1.25}", "\\hyphenpenalty=10000", "\\exhyphenpenalty=10000",
                        "\\pagestyle{empty}", "\\raggedright", "\\makeatletter"}) {
    p += std::string(l) + "\n";
  }
  p += "\\renewcommand{\\section}{\\@startsection{section}{1}{0pt}{14pt plus 2pt}{4pt}{\\normalfont\\fontsize{14}{17}"
       "\\selectfont\\bfseries}}\n";
  p += "\\renewcommand{\\subsection}{\\@startsection{subsection}{2}{0pt}{10pt plus 2pt}{4pt}{\\normalfont\\fontsize{12}"
       "{15}\\selectfont\\bfseries}}\n";
  p += "\\makeatother\n";
  return p;
}

}  // namespace

// Numbers keep their minus sign, as in the DOCX: TeX sets a hyphen as one.
std::string LatexWriter::escape(std::string_view text) { return escapeValid(minusSigns(repaired(text))); }

std::string LatexWriter::table(const std::vector<std::string>* header, const std::vector<std::vector<std::string>>& rows,
                               const std::vector<double>& widths, bool keyColumn) {
  // The widths decide the number of columns, not the header or the rows.
  const std::size_t n = widths.size();
  std::string spec;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) spec += "|";
    // longtable adds its own padding on both sides of a column, so the text width is smaller than
    // the column's: 4 cm gives 3.680cm. The floor of 0.2 keeps a very narrow column from reaching
    // zero or less.
    spec += ">{\\raggedright\\arraybackslash}p{" + fixed(std::max(0.2, widths[i] - 0.3 - 0.02), 3) + "cm}";
  }
  const std::string rule = "\\hhline{*{" + std::to_string(n) + "}{-}}";
  std::string out = "{\\footnotesize\n\\begin{longtable}{|" + spec + "|}\n" + rule + "\n";
  // \endhead makes longtable repeat the header row at the top of each page the table runs onto. A
  // null header leaves both out.
  if (header) out += "\\rowcolor[HTML]{F2F2F2}" + line(*header, n, true, keyColumn, rule) + "\\endhead\n";
  for (const auto& row : rows) out += line(row, n, false, keyColumn, rule);
  out += "\\end{longtable}\n}\n";
  return out;
}

bool LatexWriter::holdsCJK(std::string_view text) {
  bool found = false;
  // One character within these ranges, ends included, is enough: U+4E2D counts, while accented
  // Latin and Greek letters do not.
  eachScalar(text, [&](std::int32_t c) {
    found = found || (c >= 0x2E80 && c <= 0x312F) || (c >= 0x31C0 && c <= 0x31EF) || (c >= 0x3400 && c <= 0x4DBF) ||
            (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
            (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x323AF);
  });
  return found;
}

std::vector<LatexWriter::Symbol> LatexWriter::symbols(std::string_view text) {
  // The set gives one definition per character however often it occurs, in code point order. ASCII
  // is left out because the escaping has dealt with it.
  std::set<char32_t> seen;
  eachScalar(text, [&](std::int32_t c) {
    if (c >= 0x80) seen.insert(static_cast<char32_t>(c));
  });
  std::vector<Symbol> out;
  for (char32_t c : seen) {
    if (c >= 0x2080 && c <= 0x2089) {
      // The digit is the distance from U+2080, so U+2082 becomes \textsubscript{2} in both
      // engines.
      const std::string f = "\\textsubscript{" + std::string(1, static_cast<char>('0' + (c - 0x2080))) + "}";
      out.push_back({c, f, f});
      continue;
    }
    // Each `continue` here goes on to the next character of the outer loop, so the Greek and
    // operator tests below see only what no case matched. An empty third field is filled from the
    // second at the end.
    switch (c) {
      case 0x00B1: out.push_back({c, "\\ensuremath{\\pm}", ""}); continue;
      case 0x00B2: out.push_back({c, "\\textsuperscript{2}", ""}); continue;
      case 0x00D7: out.push_back({c, "\\ensuremath{\\times}", ""}); continue;
      case 0x02B0: out.push_back({c, "\\textsuperscript{h}", "\\textsuperscript{h}"}); continue;
      case 0x1D43: out.push_back({c, "\\textsuperscript{a}", "\\textsuperscript{a}"}); continue;
      case 0x1D63: out.push_back({c, "\\textsubscript{r}", "\\textsubscript{r}"}); continue;
      case 0x2212: out.push_back({c, "\\ensuremath{-}", ""}); continue;
      case 0x221A: out.push_back({c, "\\ensuremath{\\surd}", ""}); continue;
      case 0x2229: out.push_back({c, "\\ensuremath{\\cap}", symbolFont(c)}); continue;
      case 0x2264: out.push_back({c, "\\ensuremath{\\leq}", ""}); continue;
      case 0x2265: out.push_back({c, "\\ensuremath{\\geq}", ""}); continue;
      default: break;
    }
    if (auto it = greek().find(c); it != greek().end()) {
      out.push_back({c, std::string("\\ensuremath{\\") + it->second + "}", ""});
    } else if (c >= 0x2200 && c <= 0x22FF) {
      // An operator with no command listed above prints as "?" under pdflatex, so that the file
      // still compiles; xelatex takes the real sign from the math font.
      out.push_back({c, "?", symbolFont(c)});
    }
  }
  // Under xelatex a character left to the text font is lost when that font
  // lacks it: Latin Modern, taken when TeX Gyre Heros is absent, has no Greek
  // and no ≤. The math fonts have them in every TeX.
  for (auto& s : out)
    if (s.xelatex.empty()) s.xelatex = s.pdflatex;
  return out;
}

std::string LatexWriter::tex(const Report& report) {
  // The finished body is scanned, not the report, so a file stem that appears only in a comment
  // loads no fonts.
  const std::string b = body(report);
  return preamble(report, holdsCJK(b), symbols(b)) + "\\begin{document}\n" + b + "\\end{document}\n";
}

std::string LatexWriter::zip(const Report& report, const Clock& clock) {
  // An empty clock means the system time. The time is asked for again at each entry, so entries
  // may differ.
  auto now = [&] { return clock ? clock() : std::chrono::system_clock::now(); };
  ZipWriter z;
  z.add(repaired(report.fileStem) + ".tex", tex(report), now());
  std::size_t k = 0;
  for (const auto& block : report.results) {
    if (const auto* f = std::get_if<Report::Figure>(&block)) {
      // k grows only for figures, in the order of the results, which gives each image the name its
      // \includegraphics asks for.
      z.add("figure-" + std::to_string(++k) + ".png", f->pngBytes(), now());
    }
  }
  return z.finished();
}

}  // namespace kestrow::report
