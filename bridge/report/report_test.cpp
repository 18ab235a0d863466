#include "report/report.h"

#include <cmath>
#include <numeric>
#include <thread>

#include <gtest/gtest.h>

#include "report/docx_writer.h"
#include "report/report_format.h"
#include "report/table_layout.h"
#include "report/testing_report.h"

namespace kestrow::report {
namespace {

constexpr double kCm = 2.54 / 72.0;

TEST(ReportModelTest, FigureSizesAndTheirUnits) {
  struct Row {
    std::int64_t w, h;
    double cmW, cmH;
    long emuW, emuH;
  };
  const Row rows[] = {
      {1600, 1200, 16, 12, 5760000, 4320000},
      {1600, 900, 16, 9, 5760000, 3240000},
      {1000, 2000, 9.5, 19, 3420000, 6840000},
      {800, 950, 16, 19, 5760000, 6840000},
      {0, 10, 1.9, 19, 684000, 6840000},     // a width of 0 counts as 1
      {-5, 0, 16, 0, 5760000, 0},
      {1600, -300, 16, 0, 5760000, 0},       // a negative height counts as 0
      {1890, 1417, 16, 1417 * 16.0 / 1890, 5760000, static_cast<long>(1417 * 16.0 / 1890 * 360000)},
  };
  for (const auto& r : rows) {
    const Report::Figure f{"c", nullptr, r.w, r.h};
    const auto s = f.sizeCm();
    EXPECT_DOUBLE_EQ(s.width, r.cmW) << r.w << "x" << r.h;
    EXPECT_DOUBLE_EQ(s.height, r.cmH) << r.w << "x" << r.h;
    EXPECT_EQ(DocxWriter::emu(s.width), r.emuW) << r.w << "x" << r.h;
    EXPECT_EQ(DocxWriter::emu(s.height), r.emuH) << r.w << "x" << r.h;
    EXPECT_GE(s.height, 0);
  }
  // Twips round half away from zero; half-points truncate.
  EXPECT_EQ(DocxWriter::twips(4.5), 2551);
  EXPECT_EQ(DocxWriter::twips(11.5), 6520);
  EXPECT_EQ(DocxWriter::twips(16), 9071);
  EXPECT_EQ(DocxWriter::twips(2.54 / 1440 * 2.5), 3);
  for (auto [pt, hp] : {std::pair{9.0, 18L}, {10.0, 20L}, {12.0, 24L}, {20.0, 40L}, {10.75, 21L}}) {
    EXPECT_EQ(DocxWriter::halfPoints(pt), hp);
  }
}

TEST(ReportModelTest, FiguresInBlockOrderAndTheMissingCounted) {
  const PngBytes a = makePng("A"), b = makePng("B");
  Report r;
  r.results = {Report::Figure{"one", a, 10, 10}, Report::NoFigure{"gone"}, Report::Table{"t", {"x"}, {}},
               Report::Figure{"two", b, 10, 10}};
  const auto figures = r.figures();
  ASSERT_EQ(figures.size(), 2u);
  EXPECT_EQ(figures[0].caption, "one");
  EXPECT_EQ(figures[1].caption, "two");
  // The bytes are shared, not copied.
  EXPECT_EQ(figures[1].png.get(), b.get());
  EXPECT_EQ(r.unavailableFigures(), 1u);

  const auto missing = ReportImage::missing("no renderer");
  EXPECT_TRUE(missing.png->empty());
  EXPECT_EQ(missing.pixelWidth, 0);
  EXPECT_EQ(missing.pixelHeight, 0);
  EXPECT_TRUE(missing.panelTitles.empty() && missing.shortened.empty());
  EXPECT_EQ(missing.unavailable, "no renderer");
  const ReportImage shown(a, 3, 4, {"p"}, {{"Elev…", "Elevation"}});
  EXPECT_FALSE(shown.unavailable);
  EXPECT_EQ(shown.shortened[0].full, "Elevation");
}

TEST(ConcurrencyReport, HeadingsInEnglishOnceWhateverTheInterfaceLanguage) {
  toolkit::Language::setCurrent(toolkit::Language::zhHans());
  std::vector<std::thread> threads;
  std::vector<const std::string*> seen(8);
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[static_cast<std::size_t>(i)] = &Report::headingResults(); });
  for (auto& t : threads) t.join();
  for (const auto* s : seen) EXPECT_EQ(s, &Report::headingResults());
  EXPECT_EQ(Report::headingInfo(), "Run information");
  EXPECT_EQ(Report::headingMethod(), "1. Method");
  EXPECT_EQ(Report::headingSteps(), "2. Analysis steps");
  EXPECT_EQ(Report::headingResults(), "3. Results");
  EXPECT_EQ(Report::headingReferences(), "References");
  EXPECT_EQ(ReportText::language(), toolkit::Language::en());
  toolkit::Language::setCurrent(toolkit::Language::en());
}

TEST(ReportFormatTest, NamesExtensionsAndContent) {
  ASSERT_EQ(ReportFormat::allCases().size(), 3u);
  const struct {
    ReportFormat f;
    const char *raw, *label, *ext, *file;
  } rows[] = {{ReportFormat::docx, "docx", "DOCX", "docx", "report.docx"},
              {ReportFormat::pdf, "pdf", "PDF", "pdf", "report.pdf"},
              {ReportFormat::latex, "latex", "LaTeX", "zip", "report-LaTeX.zip"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ReportFormat(ReportFormat::allCases()[i]), rows[i].f);
    EXPECT_EQ(rows[i].f.rawValue(), rows[i].raw);
    EXPECT_EQ(rows[i].f.label(), rows[i].label);
    EXPECT_EQ(rows[i].f.fileExtension(), rows[i].ext);
    EXPECT_EQ(rows[i].f.fileName("report"), rows[i].file);
    EXPECT_EQ(ReportFormat::fromRawValue(rows[i].raw), rows[i].f);
  }
  EXPECT_EQ(ReportFormat::fromRawValue("LaTeX"), std::nullopt);
  EXPECT_EQ(ReportFormat::fromRawValue("DOCX"), std::nullopt);
  Report r;
  r.fileStem = "s";
  try {
    ReportFormat(ReportFormat::pdf).data(r);
    ADD_FAILURE();
  } catch (const ReportError& e) {
    EXPECT_EQ(e.message(), "The PDF is drawn by the application from the report’s layout; no file content is written here.");
  }
  EXPECT_EQ(ReportFormat(ReportFormat::docx).data(r).substr(0, 4), "PK\x03\x04");
  EXPECT_EQ(ReportFormat(ReportFormat::latex).data(r).substr(30, 5), "s.tex");
}

TEST(TableLayoutTest, TextWidthsFromTheCharacterTable) {
  EXPECT_DOUBLE_EQ(TableLayout::text("Ab", 10, false), (0.667 + 0.5) * 10);
  EXPECT_DOUBLE_EQ(TableLayout::text("Ab", 10, true), (0.667 + 0.5) * 10 * 1.06);
  EXPECT_DOUBLE_EQ(TableLayout::text("", 9, true), 0);
  EXPECT_DOUBLE_EQ(TableLayout::text("09 ',.:;|", 1, false), 0.556 * 2 + 0.278 * 7);
  EXPECT_DOUBLE_EQ(TableLayout::text("#~", 1, false), 0.9);
  // CJK ideographs, full-width forms and CJK punctuation are one em; accented
  // Latin, Greek and controls 0.6.
  EXPECT_DOUBLE_EQ(TableLayout::text("图表\xEF\xBC\x91\xE3\x80\x82", 1, false), 4.0);
  EXPECT_DOUBLE_EQ(TableLayout::text("é\xCE\xB1\t\x7F", 1, false), 2.4);
}

TEST(TableLayoutTest, ColumnWidthsInEveryCase) {
  EXPECT_TRUE(TableLayout::widths({}, {{"a"}}, 16).empty());
  EXPECT_EQ(TableLayout::widths({"only"}, {{"x", "ignored"}}, 16), std::vector<double>{16});
  EXPECT_EQ(TableLayout::widths({"a", "b"}, {}, 0), (std::vector<double>{0, 0}));

  // Natural widths below the total: every column grows by the same amount.
  auto w = TableLayout::widths({"Factor", "q"}, {{"slope", "0.52"}, {"elevation"}}, 16);
  const double nat0 = TableLayout::text("elevation", 9, false) * kCm + 0.34;
  const double nat1 = TableLayout::text("0.52", 9, false) * kCm + 0.34;
  ASSERT_EQ(w.size(), 2u);
  EXPECT_NEAR(w[0] - nat0, w[1] - nat1, 1e-12);
  EXPECT_NEAR(w[0] + w[1], 16, 1e-12);

  // Words fit but lines do not: each column keeps its longest word.
  const std::string longLine = "a very long sentence that will never fit on a single line of sixteen centimetres at all";
  w = TableLayout::widths({"Key", "Value"}, {{"name", longLine}}, 16);
  EXPECT_NEAR(w[0] + w[1], 16, 1e-12);
  EXPECT_GT(w[1], TableLayout::text("centimetres", 9, false) * kCm + 0.34);

  // Not even the words fit: narrow columns get their minimum, the rest share
  // what remains (the Part's [6, 2] case in shape).
  const std::string word(60, 'w');
  w = TableLayout::widths({word, "ab"}, {}, 8);
  const double min1 = TableLayout::text("ab", 9, true) * kCm + 0.34;
  EXPECT_NEAR(w[1], min1, 1e-12);
  EXPECT_NEAR(w[0], 8 - min1, 1e-12);
  // Three columns where the second pass settles a column the first could not.
  w = TableLayout::widths({std::string(40, 'W'), std::string(12, 'W'), "ab"}, {}, 12);
  EXPECT_NEAR(std::accumulate(w.begin(), w.end(), 0.0), 12, 1e-12);
  EXPECT_NEAR(w[2], TableLayout::text("ab", 9, true) * kCm + 0.34, 1e-12);

  // Two spaces give no empty word; a tab does not split.
  const auto twoSpaces = TableLayout::widths({"aa  bb", "x"}, {}, 0.5);
  const auto oneSpace = TableLayout::widths({"aa bb", "x"}, {}, 0.5);
  EXPECT_EQ(twoSpaces, oneSpace);
  const auto tab = TableLayout::widths({std::string(30, 'a') + "\t" + std::string(30, 'a'), "x y z w v"}, {}, 8);
  const auto space = TableLayout::widths({std::string(30, 'a') + " " + std::string(30, 'a'), "x y z w v"}, {}, 8);
  EXPECT_NEAR(tab[1], TableLayout::text("x", 9, true) * kCm + 0.34, 1e-12);
  EXPECT_GT(space[1], tab[1] + 0.1);
  // Chinese text measures one em per character.
  w = TableLayout::widths({"名称"}, {{"高程与坡度"}}, 16);
  EXPECT_EQ(w, std::vector<double>{16});
  EXPECT_EQ(ReportLayout::widths(Report::Table{"c", {"a", "b"}, {{"1", "2"}}}), TableLayout::widths({"a", "b"}, {{"1", "2"}}, 16));
  EXPECT_EQ(ReportLayout::infoWidths(), (std::vector<double>{4.5, 11.5}));
  EXPECT_EQ(ReportLayout::paddingCm, 0.15);
}

}  // namespace
}  // namespace kestrow::report
