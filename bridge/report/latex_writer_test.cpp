#include "report/latex_writer.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "report/docx_writer.h"
#include "report/testing_report.h"
#include "workerclient/utf8.h"

namespace kestrow::report {
namespace {

using namespace testing;

TEST(LatexWriterTest, EscapeTable) {
  const std::pair<std::string, std::string> rows[] = {
      {"a--b", "a-{}-b"},
      {"---", "-{}-{}-"},
      {",,<<>>''``!!??", ",{},<{}<>{}>\u2019{}\u2019`{}`!{}!?{}?"},
      {"-,", "-,"},
      {"a_b/c", "a\\_\\allowbreak{}b/\\allowbreak{}c"},
      {"^~\\", "\\textasciicircum{}\\textasciitilde{}\\textbackslash{}"},
      {"%&$#{}", "\\%\\&\\$\\#\\{\\}"},
      {"a\tb\nc\rd", "a b c d"},
      {std::string("x\0\x0C\x7Fy", 5), "xy"},
      {"θ₁ 中文 é", "θ₁ 中文 é"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(LatexWriter::escape(in), out) << in;
}

// TeX sets a straight quote as a closing one wherever it stands, so a name in
// quotes would open with a closing quote: the source gets the typographic
// pair, opening at the start, after white space, a bracket or a dash.
TEST(LatexWriterTest, StraightQuotesBecomeTypographicOnes) {
  const std::pair<std::string, std::string> rows[] = {
      {"'soil'", "\u2018soil\u2019"},
      {"Factor 'soil': 2", "Factor \u2018soil\u2019: 2"},
      {"Moran's I", "Moran\u2019s I"},
      {"(\"zinc\")", "(\u201Czinc\u201D)"},
      {"say \"a\" and 'b'.", "say \u201Ca\u201D and \u2018b\u2019."},
      {"\u2013'x'", "\u2013\u2018x\u2019"},
      {"'\u623f\u4ef7' \u7684", "\u2018\u623f\u4ef7\u2019 \u7684"},
      {"5'", "5\u2019"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(LatexWriter::escape(in), out) << in;
  // In a long cell word, escaped one character at a time, the quote still
  // knows what stands before it.
  const std::string cell = LatexWriter::table(nullptr, {{"'abcdefghijklmnopq' x's"}}, {4.5}, false);
  EXPECT_NE(cell.find("\u2018abcdefg\\allowbreak{}hijklmno\\allowbreak{}pq\u2019 x\u2019s"), std::string::npos) << cell;
}

std::string rowOf(const std::vector<std::string>& cells, std::size_t n, bool header, bool key = false) {
  // The rows of a table without its frame lines.
  const std::string t = LatexWriter::table(header ? &cells : nullptr, header ? std::vector<std::vector<std::string>>{} :
                                           std::vector<std::vector<std::string>>{cells}, std::vector<double>(n, 4.5), key);
  const std::string rule = "\\hhline{*{" + std::to_string(n) + "}{-}}\n";
  std::size_t from = t.find(rule) + rule.size();
  if (header) from += std::string("\\rowcolor[HTML]{F2F2F2}").size();
  return t.substr(from, t.find(" \\\\\n", from) - from);
}

TEST(LatexWriterTest, CellsBreakLongWordsEveryEightCharacters) {
  const std::string accent = "abcdefge\xCC\x81ijklmnopq";  // the 8th character is e with a combining accent
  const struct {
    std::vector<std::string> cells;
    std::size_t n;
    bool header, key;
    std::string row;
  } rows[] = {
      {{std::string(16, 'a')}, 1, false, false, std::string(16, 'a')},
      {{std::string(17, 'a')}, 1, false, false, "aaaaaaaa\\allowbreak{}aaaaaaaa\\allowbreak{}a"},
      {{std::string(24, 'b')}, 1, false, false, "bbbbbbbb\\allowbreak{}bbbbbbbb\\allowbreak{}bbbbbbbb\\allowbreak{}"},
      {{accent}, 1, false, false, "abcdefge\xCC\x81\\allowbreak{}ijklmnop\\allowbreak{}q"},
      // Inside a long piece the doubled-character rule does not act.
      {{"a--------------------b"}, 1, false, false, "a-------\\allowbreak{}--------\\allowbreak{}-----b"},
      {{"x  y"}, 1, false, false, "x  y"},
      {{"a", "b", "c"}, 2, false, false, "a & b"},
      {{"a"}, 3, false, false, "a &  & "},
      {{"h", ""}, 2, true, false, "\\textbf{h} & \\textbf{}"},
      {{"k", "v"}, 2, false, true, "\\cellcolor[HTML]{F2F2F2}\\textbf{k} & v"},
      {{"a_b"}, 1, false, false, "a\\_\\allowbreak{}b"},
  };
  for (const auto& r : rows) EXPECT_EQ(rowOf(r.cells, r.n, r.header, r.key), r.row) << r.cells[0];
}

TEST(LatexWriterTest, ColumnSpecificationsAndRules) {
  const std::string t = LatexWriter::table(nullptr, {}, {0.4, 4.5, 16}, false);
  EXPECT_EQ(t, "{\\footnotesize\n\\begin{longtable}{|>{\\raggedright\\arraybackslash}p{0.200cm}|"
               ">{\\raggedright\\arraybackslash}p{4.180cm}|>{\\raggedright\\arraybackslash}p{15.680cm}|}\n"
               "\\hhline{*{3}{-}}\n\\end{longtable}\n}\n");
}

TEST(LatexWriterTest, SymbolsAndTheCjkBlock) {
  const auto symbols = LatexWriter::symbols("α ∑ é ± ₃ ∩ a");
  ASSERT_EQ(symbols.size(), 5u);
  EXPECT_EQ(symbols[0].character, U'±');
  EXPECT_EQ(symbols[0].pdflatex, "\\ensuremath{\\pm}");
  EXPECT_EQ(symbols[0].xelatex, "\\ensuremath{\\pm}");
  EXPECT_EQ(symbols[1].character, U'α');
  EXPECT_EQ(symbols[1].pdflatex, "\\ensuremath{\\alpha}");
  EXPECT_EQ(symbols[1].xelatex, "\\ensuremath{\\alpha}");
  EXPECT_EQ(symbols[2].pdflatex, "\\textsubscript{3}");
  EXPECT_EQ(symbols[2].xelatex, "\\textsubscript{3}");
  EXPECT_EQ(symbols[3].character, U'∑');
  EXPECT_EQ(symbols[3].pdflatex, "?");
  EXPECT_EQ(symbols[3].xelatex, "{\\symbolfont\\symbol{\"2211}}");
  EXPECT_EQ(symbols[4].xelatex, "{\\symbolfont\\symbol{\"2229}}");
  EXPECT_TRUE(LatexWriter::symbols("ο ς Α é").empty());  // no omicron, final sigma or capitals

  EXPECT_TRUE(LatexWriter::holdsCJK("土壤"));
  EXPECT_TRUE(LatexWriter::holdsCJK("\xF0\xA0\x80\x80"));  // U+20000
  EXPECT_TRUE(LatexWriter::holdsCJK("한"));
  EXPECT_FALSE(LatexWriter::holdsCJK("Latin é α"));
  Report r;
  r.title = "T";
  r.info = {{"Layer", "样点"}};
  const std::string cjk = LatexWriter::tex(r);
  EXPECT_NE(cjk.find("  \\IfFileExists{xeCJK.sty}{\\IfFileExists{ctexhook.sty}{}{\\kestrowNoCJKFont}%\n"),
            std::string::npos);
  r.info = {{"Layer", "samples α"}};
  const std::string latin = LatexWriter::tex(r);
  EXPECT_EQ(latin.find("xeCJK"), std::string::npos);
  EXPECT_NE(latin.find("  \\newunicodechar{α}{\\ensuremath{\\alpha}}\n\\else\n"), std::string::npos);
}

TEST(LatexWriterTest, BulletRunsFormOneListEach) {
  Report r;
  r.results = {Report::Bullet{"a"}, Report::Bullet{"b"}, Report::Note{"n"}, Report::Bullet{"c"}};
  const std::string tex = LatexWriter::tex(r);
  const std::string open = "\\begin{itemize}\\setlength{\\itemsep}{0pt}\\setlength{\\parskip}{3pt}\n";
  EXPECT_NE(tex.find(open + "\\item{} a\n\\item{} b\n\\end{itemize}\n{\\small n\\par}\n" + open +
                     "\\item{} c\n\\end{itemize}\n\\section*{References}\n"),
            std::string::npos)
      << tex;
}

TEST(LatexWriterTest, FigureWidths) {
  Report r;
  r.results = {Report::Figure{"a", makePng("x"), 1600, 900}, Report::Figure{"b", makePng("y"), 1000, 2000},
               Report::NoFigure{"gone"}, Report::Figure{"c", makePng("z"), 0, 10}};
  const std::string tex = LatexWriter::tex(r);
  EXPECT_NE(tex.find("\\includegraphics[width=16.00cm]{figure-1.png}\\par\\smallskip\n"), std::string::npos);
  EXPECT_NE(tex.find("\\includegraphics[width=9.50cm]{figure-2.png}"), std::string::npos);
  EXPECT_NE(tex.find("\\includegraphics[width=1.90cm]{figure-3.png}"), std::string::npos);
}

// Written by hand from the rules of the source.
TEST(LatexWriterTest, SourceOfATinyReport) {
  Report r;
  r.fileStem = "s";
  r.title = "T";
  r.subtitle = "S";
  r.info = {{"K", "V"}};
  r.method = {"M"};
  r.results = {Report::Bullet{"b"}};
  r.references = {"R"};
  const std::string expected = R"TEX(% T, from Kestrow.
% How to compile: xelatex s.tex
%   (on Overleaf: Menu > Compiler > XeLaTeX). The figures are beside this file.
%   pdflatex also compiles this file, as long as all its text is in Latin letters and the symbols below;
%   a name in Chinese or another script needs xelatex.
\documentclass[11pt,a4paper]{article}
\usepackage[a4paper,left=2.5cm,right=2.5cm,top=2.2cm,bottom=2.2cm]{geometry}
\usepackage{iftex}
\usepackage{graphicx}
\usepackage{array}
\usepackage{longtable}
\usepackage{hhline}
\usepackage[table]{xcolor}
\usepackage{newunicodechar}
\ifPDFTeX
  \usepackage[T1]{fontenc}
  \usepackage[utf8]{inputenc}
  \usepackage{helvet}
  \renewcommand{\familydefault}{\sfdefault}
\else
  \usepackage{fontspec}
  % TeX Gyre Heros and Latin Modern Math are in every TeX Live, and on Overleaf
  \IfFontExistsTF{texgyreheros-regular.otf}{\setmainfont{texgyreheros}[Extension=.otf,UprightFont=*-regular,BoldFont=*-bold,ItalicFont=*-italic,BoldItalicFont=*-bolditalic]}{}
  \IfFontExistsTF{latinmodern-math.otf}{\newfontfamily\symbolfont{latinmodern-math.otf}}{\let\symbolfont\relax}
\fi
\setlength{\parindent}{0pt}
\setlength{\parskip}{6pt}
\setlength{\tabcolsep}{0.15cm}
\setlength{\LTpre}{2pt}
\setlength{\LTpost}{6pt}
\setlength{\LTleft}{0pt plus 1fill}
\setlength{\LTright}{0pt plus 1fill}
\setlength{\leftmargini}{18pt}
\renewcommand{\arraystretch}{1.25}
\hyphenpenalty=10000
\exhyphenpenalty=10000
\pagestyle{empty}
\raggedright
\makeatletter
\renewcommand{\section}{\@startsection{section}{1}{0pt}{14pt plus 2pt}{4pt}{\normalfont\fontsize{14}{17}\selectfont\bfseries}}
\renewcommand{\subsection}{\@startsection{subsection}{2}{0pt}{10pt plus 2pt}{4pt}{\normalfont\fontsize{12}{15}\selectfont\bfseries}}
\makeatother
\begin{document}
{\fontsize{20}{24}\selectfont\bfseries T\par}
{\fontsize{12}{15}\selectfont S\par}
\medskip

\section*{Run information}
{\footnotesize
\begin{longtable}{|>{\raggedright\arraybackslash}p{4.180cm}|>{\raggedright\arraybackslash}p{11.180cm}|}
\hhline{*{2}{-}}
\cellcolor[HTML]{F2F2F2}\textbf{K} & V \\
\hhline{*{2}{-}}
\end{longtable}
}
\section*{1. Method}
M\par

\section*{2. Analysis steps}
\begin{enumerate}\setlength{\itemsep}{0pt}\setlength{\parskip}{3pt}
\end{enumerate}
\section*{3. Results}
\begin{itemize}\setlength{\itemsep}{0pt}\setlength{\parskip}{3pt}
\item{} b
\end{itemize}
\section*{References}
{\small R\par}\smallskip
\end{document}
)TEX";
  EXPECT_EQ(LatexWriter::tex(r), expected);
}

TEST(LatexWriterTest, ALineBreakInTheTitleStaysInTheComment) {
  Report r;
  r.fileStem = "stem\r\n\\input{y}";
  r.title = "Report\n\\input{x}";
  const std::string tex = LatexWriter::tex(r);
  EXPECT_EQ(tex.rfind("% Report \\input{x}, from Kestrow.\n% How to compile: xelatex stem  \\input{y}.tex\n", 0), 0u) << tex;
  EXPECT_EQ(tex.find("\n\\input"), std::string::npos);
  EXPECT_NE(tex.find("\\bfseries Report \\textbackslash{}input\\{x\\}\\par}"), std::string::npos);
}

ReportDate pinned() { return std::chrono::system_clock::from_time_t(1797312090); }  // 2026-12-15T05:21:30Z

// A number's sign in a sentence or a cell had been written as the hyphen
// its text holds ("-0.107"), which TeX sets as a hyphen, while the DOCX of
// the same report prints the minus sign; a hyphen within a word or a number
// ("fold-wise", "1e-05", "2027-01-02") stays one.
TEST(LatexWriterTest, NumbersKeepTheirMinusSignAsInTheDocx) {
  Report r;
  r.fileStem = "Kestrow-report-SIE";
  r.title = "SIE report";
  r.results = {Report::Table{"t", {"Model", "R\u00B2"}, {{"poor", "-0.107"}, {"zero", "-.5"}}},
               Report::Bullet{"poor and zero predict worse than the mean (their mean fold R\u00B2: -0.107 and -0.001); "
                              "fold-wise, 1e-05 on 2027-01-02."}};
  const std::string tex = LatexWriter::tex(r);
  const std::string body = tex.substr(tex.find("\\begin{document}"));
  for (const char* signed_ : {"\u22120.107", "\u2212.5", "\u22120.001"}) EXPECT_NE(body.find(signed_), std::string::npos) << signed_;
  for (const char* hyphen : {"-0.107", "-.5", "-0.001"}) EXPECT_EQ(body.find(hyphen), std::string::npos) << hyphen;
  for (const char* kept : {"fold-wise", "1e-05", "2027-01-02"}) EXPECT_NE(body.find(kept), std::string::npos) << kept;
  // The sign is defined for the engine, as every symbol the text holds.
  EXPECT_NE(tex.substr(0, tex.find("\\begin{document}")).find("\u2212"), std::string::npos);
}

Report latinReport() {
  Report r;
  r.fileStem = "Kestrow-report-OPGD";
  r.title = "OPGD report\n\\input{nonexistent}";
  r.subtitle = "Symbols: θ₁, δ₀ᵃ, δᵣʰ, ηʰ, κ, ±, ×, ≤, ≥, √, ∩, −, ² -- and __ / % & $ # { } ^ ~ \\";
  r.info = {{"Tool", "opgd"}, {"Layer", "samples_2026/wells.gpkg"}, {"Seeds", "1, 2 and 3"}};
  r.method = {"The geographical detector measures q = 1 − SSW/SST ≤ 1."};
  r.steps = {"Discretise each factor.", "Compute q for every discretisation."};
  Report::Table big{"Table of q", {"Factor", "Method", "Breaks", "q"}, {}};
  for (int i = 0; i < 40; ++i) {
    big.rows.push_back({"factor_" + std::to_string(i), i % 2 ? "quantile" : "naturalbreaksjenksfisher",
                        std::to_string(3 + i % 5), "0." + std::to_string(10 + i)});
  }
  r.results = {Report::Heading{"Factor detector"},
               Report::Figure{"q of each factor", fixturePng("wide.png"), 160, 120},
               Report::NoFigure{"The risk chart could not be drawn."},
               big,
               Report::Figure{"Interaction", fixturePng("tall.png"), 60, 120},
               Report::Bullet{"Elevation explains most (q ≥ 0.5)."},
               Report::Bullet{"Slope × aspect ∩ soil."},
               Report::Note{"√2 ± 0.1"}};
  r.references = {"Song, Y. et al. (2020). An optimal parameters-based geographical detector model."};
  return r;
}

struct Compiled {
  std::string log;   // the engine's log file
  std::string text;  // pdftotext of the PDF
};

Compiled compile(const Report& report, const std::string& engine) {
  Compiled out;
  TempFolder tmp;
  const auto zip = tmp.write("report.zip", LatexWriter::zip(report, pinned));
  auto unzip = run("python3 -c \"import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\n"
                   "z.extractall(sys.argv[2])\nprint(' '.join(z.namelist()))\" " + quoted(zip) + " " + quoted(tmp.path() / "src"));
  EXPECT_EQ(unzip.status, 0) << unzip.output;
  if (unzip.status != 0) return out;
  EXPECT_EQ(unzip.output, report.fileStem + ".tex figure-1.png figure-2.png\n");
  auto r = run("cd " + quoted(tmp.path() / "src") + " && HOME=" + quoted(tmp.path()) + " " + engine +
               " -no-shell-escape -halt-on-error -interaction=nonstopmode " + report.fileStem + ".tex");
  EXPECT_EQ(r.status, 0) << r.output.substr(r.output.size() > 3000 ? r.output.size() - 3000 : 0);
  const auto pdf = tmp.path() / "src" / (report.fileStem + ".pdf");
  out.log = readFile(tmp.path() / "src" / (report.fileStem + ".log"));
  EXPECT_TRUE(fs::exists(pdf));
  if (!fs::exists(pdf)) return out;
  auto images = run("pdfimages -list " + quoted(pdf));
  int count = 0;
  std::stringstream lines(images.output);
  std::string line;
  while (std::getline(lines, line)) count += line.find(" image ") != std::string::npos ? 1 : 0;
  EXPECT_EQ(count, 2) << images.output;
  auto text = run("pdftotext " + quoted(pdf) + " -");
  out.text = text.output;
  EXPECT_NE(text.output.find("Factor detector"), std::string::npos);
  EXPECT_NE(text.output.find("factor_39"), std::string::npos);
  auto info = run("pdfinfo " + quoted(pdf));
  const auto at = info.output.find("Pages:");
  EXPECT_NE(at, std::string::npos) << info.output;
  if (at != std::string::npos) {
    EXPECT_GT(std::stoi(info.output.substr(at + 6)), 2) << "the 40-row table should cross a page";
  }
  return out;
}

TEST(LatexWriterTest, LatinReportCompilesWithPdflatex) { compile(latinReport(), "pdflatex"); }

TEST(LatexWriterTest, ChineseReportCompilesWithXelatex) {
  Report r = latinReport();
  r.title = "最优参数地理探测器报告";
  r.info.push_back({"图层", "土壤样点"});
  r.results.push_back(Report::Bullet{"高程的解释力最强。"});
  r.results.push_back(Report::Bullet{"θ δ η κ ζ: 房价 (δ₀ = 0.148)"});
  r.results.push_back(Report::Bullet{"Factor '房价' and \"面积2020\": Moran's I"});
  const Compiled c = compile(r, "xelatex");
  // Names stand as written, in typographic quotes: no space is put between a
  // CJK character and a Latin one or a quote where the text has none.
  EXPECT_NE(c.text.find("Factor \u2018房价\u2019 and \u201C面积2020\u201D: Moran\u2019s I"), std::string::npos) << c.text;
  // Every character has a glyph: xelatex logs each one it had to drop.
  EXPECT_EQ(c.log.find("Missing character"), std::string::npos)
      << c.log.substr(c.log.find("Missing character") == std::string::npos ? 0 : c.log.find("Missing character"), 400);
  for (const char* shown : {"最优参数地理探测器报告", "土壤样点", "高程的解释力最强", "房价", "θ", "δ", "η", "κ", "ζ"})
    EXPECT_NE(c.text.find(shown), std::string::npos) << shown;
}

// Without any CJK font xelatex would drop the Chinese names and still write
// a PDF: the file stops instead, with the reason, and writes none. Fonts are
// hidden from fontconfig by a configuration that names no font folder, and
// from TeX's own search by empty font paths.
TEST(LatexWriterTest, NoCjkFontStopsWithTheReason) {
  Report r = latinReport();
  r.title = "房价报告";
  TempFolder tmp;
  const auto zip = tmp.write("report.zip", LatexWriter::zip(r, pinned));
  ASSERT_EQ(run("python3 -c \"import sys, zipfile\nzipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])\" " + quoted(zip) +
                " " + quoted(tmp.path() / "src"))
                .status,
            0);
  tmp.write("fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" + (tmp.path() / "fc").string() +
                              "</cachedir></fontconfig>\n");
  fs::create_directories(tmp.path() / "nofonts");
  const auto c = run("cd " + quoted(tmp.path() / "src") + " && HOME=" + quoted(tmp.path()) +
                     " FONTCONFIG_FILE=" + quoted(tmp.path() / "fonts.conf") + " OPENTYPEFONTS=" +
                     quoted(tmp.path() / "nofonts") + " TTFONTS=" + quoted(tmp.path() / "nofonts") +
                     " xelatex -no-shell-escape -interaction=nonstopmode " + r.fileStem + ".tex");
  EXPECT_NE(c.status, 0);
  EXPECT_FALSE(fs::exists(tmp.path() / "src" / (r.fileStem + ".pdf")));
  // TeX breaks its messages at 79 columns.
  std::string said = c.output;
  said.erase(std::remove(said.begin(), said.end(), '\n'), said.end());
  EXPECT_NE(said.find("! This report holds names in Chinese, Japanese or Korean, and no font for them was found. Install "
                      "the xeCJK package with a CJK font (TeX Live: the Chinese collection; Debian: "
                      "texlive-lang-chinese), or compile the report on Overleaf with XeLaTeX."),
            std::string::npos)
      << c.output.substr(c.output.size() > 3000 ? c.output.size() - 3000 : 0);
}

TEST(LatexWriterTest, EntriesCarryTheClockOfTheirMoment) {
  int calls = 0;
  Report r = latinReport();
  LatexWriter::zip(r, [&] {
    ++calls;
    return pinned();
  });
  EXPECT_EQ(calls, 3);
}

// Hostile texts: NUL, the bytes of a surrogate, and a 1 MB cell, through both writers.
TEST(LatexWriterTest, HostileTextsGiveValidUtf8) {
  Report r;
  r.fileStem = std::string("st\0em\xC3", 6);
  r.title = std::string("a\0b\xED\xA0\x80", 6);
  r.info = {{"big", std::string(1 << 20, 'x') + "\xF0\x9F" + " end"}};
  r.results = {Report::Table{"t", {"h"}, {{std::string(1 << 20, 'y')}}}};
  const std::string tex = LatexWriter::tex(r);
  EXPECT_EQ(workerclient::utf8Repaired(tex), tex);
  EXPECT_EQ(tex.find('\0'), std::string::npos);
  EXPECT_EQ(tex.rfind("% ab\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD, from Kestrow.\n% How to compile: xelatex stem\xEF\xBF\xBD.tex\n", 0), 0u);
  EXPECT_NE(tex.find("yyyyyyyy\\allowbreak{}yyyyyyyy"), std::string::npos);
  const std::string doc = DocxWriter::document(r);
  EXPECT_EQ(workerclient::utf8Repaired(doc), doc);
  EXPECT_EQ(doc.find('\0'), std::string::npos);
  EXPECT_NO_THROW(LatexWriter::zip(r, pinned));
}

}  // namespace
}  // namespace kestrow::report
