// A host that saves reports of a finished run: meuse through the CSV-points
// tool, opgd run by the real worker, then the export section's buttons, the
// figures rendered by this host and the written files read back with Python's
// zipfile. Each test is a process of its own with fresh XDG folders.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_full_disk.h"
#include "app/host/testing_report_host.h"

namespace kestrow::host_testing {

// A method the report builder has no narrative for. (The worker's
// "__example_mean" takes its table in a way no manifest parameter gives.)
void writeHostTools(const fs::path& tools) {
  writeFile(tools / "meanie/tool.json",
            R"({"schema":"kestrow.tool/1","id":"meanie","name":"meanie","title":{"en":"Meanie"},)"
            R"("engine":{"kind":"morvexcore","entry":"__sleep"},"params":[)"
            R"({"id":"seconds","type":"number","label":{"en":"Seconds"},"default":0}]})");
}

namespace {


// meuse on the map and opgd run on zinc; answers the state with its results.
Reply opgdOnMeuse() {
  meuseOnMap();
  opgdFilled({"dist", "elev"}, {"ffreq", "soil"});
  return runShownTool();
}

// The SVG root's size in mm, as pixels at 300 dpi.
std::int64_t rootPixels(const std::string& svg, const std::string& name) {
  const std::string open = " " + name + "=\"";
  const std::size_t root = svg.find("<svg");
  const std::size_t at = svg.find(open, root);
  EXPECT_NE(at, std::string::npos) << name;
  const double mm = std::stod(svg.substr(at + open.size()));
  EXPECT_EQ(svg.substr(svg.find('"', at + open.size()) - 2, 2), "mm");
  return std::llround(mm / 25.4 * 300);
}

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

const Reply* statusLine(const Reply& state, const std::string& key) {
  return withText(nodes(state), "label", wording(key));
}

TEST(KestrowExportHostTest, TheSectionSavesADocxWithTheFigureThisHostRendered) {
  const Reply done = opgdOnMeuse();
  const Reply& n = nodes(done);
  ASSERT_GE(n.size(), 2u);
  EXPECT_EQ(
      n[n.size() - 2],
      (Reply{{"k", "label"}, {"style", "head"}, {"text", wording("morvex.exportresults.export_results.44156c")}}));
  const Reply& row = n.back();
  ASSERT_EQ(row["k"], "row");
  EXPECT_EQ(row["spacing"], 6.0);
  ASSERT_EQ(row["items"].size(), 4u);
  const std::vector<std::vector<std::string>> buttons = {{"DOCX", "Kestrow-report-OPGD.docx", "DOCX (*.docx)"},
                                                         {"PDF", "Kestrow-report-OPGD.pdf", "PDF (*.pdf)"},
                                                         {"LaTeX", "Kestrow-report-OPGD-LaTeX.zip", "LaTeX (*.zip)"}};
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const Reply& b = row["items"][i];
    EXPECT_EQ(b["k"], "button");
    EXPECT_EQ(b["text"], buttons[i][0]);
    EXPECT_EQ(b["name"], buttons[i][1]);
    EXPECT_EQ(b["filters"], Reply::array({buttons[i][2]}));
    EXPECT_EQ(b["enabled"], true);
    EXPECT_EQ(b["dialog"], "save");
    EXPECT_EQ(b["style"], "panel");
    EXPECT_EQ(b["tip"], wording("morvex.exportresults.save_a_report_of_this.8074a3", {{"label", buttons[i][0]}}));
  }
  EXPECT_EQ(row["items"][3]["k"], "spacer");

  const fs::path file = RunHost::shared().root / "out" / "report.docx";
  fs::create_directories(file.parent_path());
  const Reply started = saveTo(done, "Kestrow-report-OPGD.docx", file);
  const Reply figures = reportFigures(started);
  EXPECT_EQ(figures["dpi"], 300);
  ASSERT_TRUE(figures["job"].is_number_integer());
  ASSERT_EQ(figures["figures"].size(), 1u) << figures.dump().substr(0, 400);
  const Reply& request = figures["figures"][0];
  EXPECT_EQ(request["key"], "opgd/feature");
  EXPECT_EQ(request["width"], rootPixels(request["svg"], "width"));
  EXPECT_EQ(request["height"], rootPixels(request["svg"], "height"));
  EXPECT_NE(statusLine(started, "morvex.exportresults.writing_the_report.2acf06"), nullptr);
  EXPECT_FALSE(fs::exists(file));

  const std::string bytes = png(request["width"], request["height"]);
  const Reply finished = send({{"op", "report_finish"},
                               {"job", figures["job"]},
                               {"pngs", {{"opgd/feature", {{"png", base64(bytes)}, {"width", request["width"]},
                                                           {"height", request["height"]}}}}}});
  EXPECT_FALSE(finished.contains("reportPDF"));
  const nlohmann::json zip = zipContents(file);
  ASSERT_EQ(zip["media"].size(), 1u) << zip["names"].dump();
  EXPECT_EQ(zip["media"].begin().value(), hex(bytes));
  const std::string document = zip["texts"]["word/document.xml"];
  EXPECT_NE(document.find("OPGD report"), std::string::npos);
  for (const char* variable : {"dist", "elev", "ffreq", "soil"}) EXPECT_NE(document.find(variable), std::string::npos) << variable;
  EXPECT_NE(statusLine(finished, "morvex.exportresults.saved.a85029"), nullptr);
  const Reply* open = withText(nodes(finished), "button", wording("morvex.exportresults.open.767885"));
  ASSERT_NE(open, nullptr);
  const Reply opened = act(action(open));
  EXPECT_NE(std::find(opened["effects"].begin(), opened["effects"].end(), Reply{{"openFile", file.string()}}),
            opened["effects"].end())
      << opened["effects"].dump();
}

TEST(KestrowExportHostTest, TheLatexZipHoldsTheSourceAndTheFigure) {
  const Reply done = opgdOnMeuse();
  const fs::path file = RunHost::shared().root / "report-LaTeX.zip";
  const Reply figures = reportFigures(saveTo(done, "Kestrow-report-OPGD-LaTeX.zip", file));
  send({{"op", "report_finish"}, {"pngs", rendered(figures)}});
  const nlohmann::json zip = zipContents(file);
  ASSERT_EQ(zip["media"].size(), 1u) << zip["names"].dump();
  bool tex = false;
  for (const auto& [name, text] : zip["texts"].items()) {
    if (name.ends_with(".tex")) {
      tex = true;
      EXPECT_NE(text.get<std::string>().find("\\includegraphics"), std::string::npos);
    }
  }
  EXPECT_TRUE(tex) << zip["names"].dump();
}

TEST(KestrowExportHostTest, APdfIsDescribedForTheHostUntilItReportsAFailure) {
  const Reply done = opgdOnMeuse();
  const fs::path file = RunHost::shared().root / "report.pdf";
  struct Case {
    std::int64_t width, height;
    double widthCm, heightCm;
  };
  for (const Case& c : std::vector<Case>{{1000, 500, 16, 8}, {1000, 2000, 9.5, 19}, {0, 2, 304.0 / 32, 19}}) {
    const Reply state = send({{"op", "state"}});
    const Reply figures = reportFigures(saveTo(state, "Kestrow-report-OPGD.pdf", file));
    ASSERT_EQ(figures["figures"].size(), 1u);
    const std::string bytes = png(static_cast<std::uint32_t>(std::max<std::int64_t>(c.width, 1)),
                                  static_cast<std::uint32_t>(c.height));
    const Reply finished = send({{"op", "report_finish"},
                                 {"pngs", {{"opgd/feature", {{"png", base64(bytes)}, {"width", c.width},
                                                             {"height", c.height}}}}}});
    ASSERT_TRUE(finished.contains("reportPDF")) << c.width;
    const Reply& pdf = finished["reportPDF"];
    EXPECT_EQ(pdf["path"], file.string());
    EXPECT_EQ(pdf["headings"].size(), 5u);
    EXPECT_EQ(pdf["infoWidths"], Reply::array({4.5, 11.5}));
    EXPECT_EQ(pdf["paddingCm"], 0.15);
    EXPECT_FALSE(pdf["title"].get<std::string>().empty());
    int figureBlocks = 0, tables = 0;
    for (const Reply& block : pdf["results"]) {
      if (block["kind"] == "figure") {
        ++figureBlocks;
        EXPECT_EQ(block["png"], base64(bytes));
        EXPECT_NEAR(block["widthCm"].get<double>(), c.widthCm, 1e-12) << c.width;
        EXPECT_NEAR(block["heightCm"].get<double>(), c.heightCm, 1e-12) << c.width;
      } else if (block["kind"] == "table") {
        ++tables;
        double sum = 0;
        for (const Reply& w : block["widths"]) sum += w.get<double>();
        EXPECT_NEAR(sum, 16, 1e-9);
        EXPECT_EQ(block["widths"].size(), block["header"].size());
      }
    }
    EXPECT_EQ(figureBlocks, 1);
    EXPECT_GT(tables, 0);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_NE(statusLine(finished, "morvex.exportresults.saved.a85029"), nullptr);
    EXPECT_NE(withText(nodes(finished), "button", wording("morvex.exportresults.open.767885")), nullptr);
  }
  // Another path changes nothing; the saved one loses its open button.
  Reply s = send({{"op", "report_pdf_failed"}, {"path", (RunHost::shared().root / "other.pdf").string()}});
  EXPECT_NE(statusLine(s, "morvex.exportresults.saved.a85029"), nullptr);
  s = send({{"op", "report_pdf_failed"}, {"path", file.string()}});
  EXPECT_NE(statusLine(s, "morvex.exportresults.the_file_could_not_be.b54a7d"), nullptr);
  EXPECT_EQ(withText(nodes(s), "button", wording("morvex.exportresults.open.767885")), nullptr);
}

TEST(KestrowExportHostTest, UnusableAnswersGiveNotesFileErrorsOrNothing) {
  const Reply done = opgdOnMeuse();
  const std::string undrawn = "the chart could not be drawn.";
  const std::string good = base64(png(40, 20));
  struct Case {
    std::string name;
    Reply pngs;  // null: no "pngs" member
  };
  const std::vector<Case> cases = {
      {"no pngs", Reply()},
      {"pngs of another type", Reply::array({1})},
      {"not a png", {{"opgd/feature", {{"png", base64("GIF89a not a png at all")}, {"width", 10}, {"height", 10}}}}},
      {"invalid base64", {{"opgd/feature", {{"png", good.substr(0, good.size() - 1) + "*"}, {"width", 40}, {"height", 20}}}}},
      {"base64 with a line break", {{"opgd/feature", {{"png", good.substr(0, 8) + "\n" + good.substr(8)}}}}},
      {"png not a string", {{"opgd/feature", {{"png", 5}}}}},
  };
  for (const Case& c : cases) {
    const fs::path file = RunHost::shared().root / (c.name + ".docx");
    const Reply state = send({{"op", "state"}});
    reportFigures(saveTo(state, "Kestrow-report-OPGD.docx", file));
    Reply request{{"op", "report_finish"}};
    if (!c.pngs.is_null()) request["pngs"] = c.pngs;
    const Reply finished = send(request);
    EXPECT_NE(statusLine(finished, "morvex.exportresults.saved.a85029"), nullptr) << c.name;
    const nlohmann::json zip = zipContents(file);
    EXPECT_TRUE(zip["media"].empty()) << c.name;
    EXPECT_NE(zip["texts"]["word/document.xml"].get<std::string>().find(undrawn), std::string::npos) << c.name;
  }

  // A width that is no integer keeps the bytes with width 0: 19 cm high.
  {
    const Reply state = send({{"op", "state"}});
    reportFigures(saveTo(state, "Kestrow-report-OPGD.pdf", RunHost::shared().root / "w.pdf"));
    const Reply finished =
        send({{"op", "report_finish"}, {"pngs", {{"opgd/feature", {{"png", good}, {"width", "40"}, {"height", 20}}}}}});
    const Reply* figure = find(finished["reportPDF"]["results"], [](const Reply& b) { return b.value("kind", "") == "figure"; });
    ASSERT_NE(figure, nullptr);
    EXPECT_EQ((*figure)["png"], good);
    EXPECT_EQ((*figure)["heightCm"], 19.0);
    EXPECT_NEAR((*figure)["widthCm"].get<double>(), 304.0 / 320, 1e-12);
  }

  // Nothing is pending: a second answer changes nothing.
  const Reply before = send({{"op", "state"}});
  const Reply again = send({{"op", "report_finish"}, {"pngs", rendered(Reply{{"figures", Reply::array()}})}});
  EXPECT_FALSE(again.contains("reportPDF"));
  EXPECT_EQ(nodes(again), nodes(before));

  // A folder standing at the path stays as it was: the answer is refused
  // before the report is started, with the reason.
  const fs::path folder = RunHost::shared().root / "taken.docx";
  fs::create_directories(folder / "inside");
  writeFile(folder / "inside" / "keep.txt", "kept");
  const Reply state = send({{"op", "state"}});
  const Reply failed = saveTo(state, "Kestrow-report-OPGD.docx", folder);
  EXPECT_EQ(failed["effects"].dump().find("reportFigures"), std::string::npos);
  EXPECT_NE(withText(nodes(failed), "label",
                     wording("toolkit.filefailure.cannot_be_written_a_folder.caba29", {{"file", "taken.docx"}})),
            nullptr);
  EXPECT_EQ(withText(nodes(failed), "button", wording("morvex.exportresults.open.767885")), nullptr);
  EXPECT_TRUE(fs::is_directory(folder));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, 2u);
  std::ifstream kept(folder / "inside" / "keep.txt");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()), "kept");
  std::size_t leftovers = 0;
  // The writer's temporary file beside the path is gone too.
  for (const auto& e : fs::directory_iterator(RunHost::shared().root)) leftovers += e.path().filename().string().starts_with(".taken.docx");
  EXPECT_EQ(leftovers, 0u);
}

// A report written onto a full disk, DOCX and the LaTeX zip in both
// languages: the button's reply stays ok, the section says in red that the
// disk cannot take the file, as the other saves say it (it said only "The
// file could not be written.", in a note's grey), offers nothing to open,
// and the file it would have replaced is as it was, with nothing of the
// report left beside it.
TEST(KestrowExportHostTest, AReportWrittenOntoAFullDiskKeepsTheOldFile) {
  opgdOnMeuse();
  const fs::path folder = RunHost::shared().root / "full-report";
  fs::create_directories(folder);
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const auto& [button, name] : std::vector<std::pair<std::string, std::string>>{
             {"Kestrow-report-OPGD.docx", "report.docx"}, {"Kestrow-report-OPGD-LaTeX.zip", "report.zip"}}) {
      const fs::path file = folder / name;
      writeFile(file, "old");
      const Reply figures = reportFigures(saveTo(send({{"op", "state"}}), button, file));
      Reply finished;
      {
        const FullDisk full(4096);
        finished = send({{"op", "report_finish"}, {"job", figures["job"]}, {"pngs", rendered(figures)}});
      }
      const std::string told =
          wording("toolkit.filefailure.cannot_be_written_because.e24c1f",
                  {{"file", name}, {"reason", wording("toolkit.filefailure.reason_too_large_for_the_disk.c5d2e7", {}, language)}},
                  language);
      const Reply* line = withText(nodes(finished), "label", told);
      ASSERT_NE(line, nullptr) << name << " " << language << " " << nodes(finished).dump().substr(0, 2000);
      EXPECT_EQ((*line)["style"], "red");
      EXPECT_EQ(finished.value("ok", false), true);
      EXPECT_EQ(readText(file), "old") << name;
      std::vector<std::string> left;
      for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename().string());
      EXPECT_EQ(left, std::vector<std::string>{name});
      EXPECT_EQ(withText(nodes(finished), "button", wording("morvex.exportresults.open.767885", {}, language)), nullptr);
      fs::remove(file);
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A report refused before it is written (its folder missing, a folder of
// its name in the way, a file where one of its folders should be) is a
// failure and shows as one, in red as a failed write does: these showed in
// the grey of "Saved.".
TEST(KestrowExportHostTest, AReportRefusedForItsPathIsShownAsAFailure) {
  opgdOnMeuse();
  const fs::path folder = RunHost::shared().root / "refused-report";
  fs::create_directories(folder / "dir.docx");
  writeFile(folder / "plain", "a file");
  const std::vector<fs::path> paths = {folder / "nodir" / "r.docx", folder / "dir.docx", folder / "plain" / "r.docx"};
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    for (const fs::path& path : paths) {
      SCOPED_TRACE(language + " " + path.string());
      const Reply reply = saveTo(send({{"op", "state"}}), "Kestrow-report-OPGD.docx", path);
      const Reply* line = nullptr;
      for (const Reply& n : nodes(reply)) {
        if (n.value("k", "") == "label" && n.value("text", "").find(path.filename().string()) != std::string::npos) line = &n;
      }
      ASSERT_NE(line, nullptr) << nodes(reply).dump().substr(0, 2000);
      EXPECT_EQ((*line)["style"], "red") << (*line)["text"];
      EXPECT_EQ(reply.value("ok", false), true);
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

TEST(KestrowExportHostTest, EachAnswerCompletesTheJobItNames) {
  opgdOnMeuse();
  const fs::path a = RunHost::shared().root / "a.docx", b = RunHost::shared().root / "b.docx";
  const Reply jobA = reportFigures(saveTo(send({{"op", "state"}}), "Kestrow-report-OPGD.docx", a));

  send({{"op", "tool"}, {"tool", "meanie"}});
  const Reply meanie = runShownTool();
  ASSERT_NE(named(nodes(meanie), "Kestrow-report-MEANIE.docx"), nullptr) << nodes(meanie).dump();
  const Reply jobB = reportFigures(saveTo(meanie, "Kestrow-report-MEANIE.docx", b));
  EXPECT_TRUE(jobB["figures"].empty());
  EXPECT_NE(jobA["job"], jobB["job"]);
  // The earlier job waits for its own answer: nothing failed.
  Reply opgd = send({{"op", "tool"}, {"tool", "opgd"}});
  EXPECT_NE(statusLine(opgd, "morvex.exportresults.writing_the_report.2acf06"), nullptr);

  // The answer to the earlier job writes its file and leaves the newer one waiting.
  const Reply first = send({{"op", "report_finish"}, {"job", jobA["job"]}, {"pngs", rendered(jobA)}});
  EXPECT_NE(statusLine(first, "morvex.exportresults.saved.a85029"), nullptr);
  EXPECT_EQ(zipContents(a)["media"].size(), 1u);
  EXPECT_FALSE(fs::exists(b));
  const Reply again = send({{"op", "report_finish"}, {"job", jobA["job"]}, {"pngs", rendered(jobA)}});
  EXPECT_FALSE(fs::exists(b));
  send({{"op", "tool"}, {"tool", "meanie"}});
  EXPECT_NE(statusLine(send({{"op", "state"}}), "morvex.exportresults.writing_the_report.2acf06"), nullptr);

  // No narrative for this method: the builder's reason within the line, both
  // in the interface's language though the report is English, and no file.
  send({{"op", "set_language"}, {"lang", "zh-Hans"}});
  const Reply finished = send({{"op", "report_finish"}, {"job", jobB["job"]}});
  const std::string reason = wording("report.reportbuilder.no_report_for.8e2887", {{"id", "meanie"}}, "zh-Hans");
  EXPECT_NE(withText(nodes(finished), "label",
                     wording("morvex.exportresults.the_report_could_not_be_written.65d8db", {{"reason", reason}}, "zh-Hans")),
            nullptr)
      << nodes(finished).dump();
  EXPECT_FALSE(fs::exists(b));
  static_cast<void>(again);
}

// A Chinese session, a system of no authority, and the layer's files gone and
// the layer removed before the report is written: the English report still
// states the rows and the system the run read, in English.
TEST(KestrowExportHostTest, AReportStatesTheRunsRowsAndSystemAfterTheLayerIsGone) {
  const fs::path folder = RunHost::shared().root / "gone";
  fs::create_directories(folder);
  fs::copy_file(KESTROW_SOURCE_DIR "/examples/data/meuse.csv", folder / "meuse.csv");
  send({{"op", "set_language"}, {"lang", "zh-Hans"}});
  pointsOnMap(folder / "meuse.csv",
              "+proj=lcc +lat_0=52 +lon_0=5 +lat_1=51 +lat_2=53 +x_0=155000 +y_0=463000 +datum=WGS84 +units=m");
  // The form is filled by its English labels; the session is Chinese again for the report.
  send({{"op", "set_language"}, {"lang", "en"}});
  opgdFilled({"dist", "elev"}, {"ffreq", "soil"});
  const Reply done = runShownTool();
  send({{"op", "set_language"}, {"lang", "zh-Hans"}});
  // The points the CSV tool wrote, which the run read, are gone too.
  std::vector<fs::path> written;
  for (const auto& e : fs::recursive_directory_iterator(RunHost::shared().root))
    if (e.path().filename() == "meuse_points.gpkg") written.push_back(e.path());
  ASSERT_FALSE(written.empty());
  for (const fs::path& f : written) fs::remove(f);
  fs::remove(folder / "meuse.csv");
  send({{"op", "layer_remove"}, {"layer", layerID(done, "meuse_points")}});

  const Reply figures = reportFigures(saveTo(send({{"op", "state"}}), "Kestrow-report-OPGD.pdf", folder / "r.pdf"));
  const Reply finished = send({{"op", "report_finish"}, {"job", figures["job"]}, {"pngs", rendered(figures)}});
  ASSERT_TRUE(finished.contains("reportPDF")) << finished.dump();
  std::map<std::string, std::string> info;
  for (const Reply& row : finished["reportPDF"]["info"]) info[row[0].get<std::string>()] = row[1].get<std::string>();
  EXPECT_EQ(info["Coordinates"], "Lambert Conformal Conic 2SP (custom)") << finished["reportPDF"]["info"].dump();
  EXPECT_NE(info["Data"].find("155 rows"), std::string::npos) << info["Data"];
  for (const auto& [key, value] : info) EXPECT_EQ(value.find("\xE8\x87\xAA\xE5\xAE\x9A\xE4\xB9\x89"), std::string::npos) << key;

  // The LaTeX of the same report compiles: it holds no character that no name brought.
  const Reply again = reportFigures(saveTo(send({{"op", "state"}}), "Kestrow-report-OPGD-LaTeX.zip", folder / "r.zip"));
  send({{"op", "report_finish"}, {"job", again["job"]}, {"pngs", rendered(again)}});
  EXPECT_NE(latexText(folder / "r.zip", "Kestrow-report-OPGD").find("Lambert Conformal Conic 2SP (custom)"),
            std::string::npos);
}

// A factor of five distinct values over 5,000 points, opgd with natural
// breaks among its methods: no natural classing can be made, and the run
// says so in its log, its q chart keeps natural in the key with its NA and
// its caption says why, in both languages, and the report gives the log's
// words.
TEST(KestrowExportHostTest, ANaturalClassingOfTiedValuesIsNAInTheKeyTheLogAndTheReport) {
  std::string csv = "x,y,resp,tied,other\n";
  for (int i = 0; i < 5000; ++i) {
    const int v = i % 5 + 1;
    csv += std::to_string(181000 + 3 * (i * 37 % 5000)) + "," + std::to_string(333000 + 2 * (i * 53 % 5000)) + "," +
           std::to_string(v * 10 + (i * 7919 % 1000) / 100.0) + "," + std::to_string(v) + "," +
           std::to_string((i * 104729) % 977) + "\n";
  }
  const fs::path folder = RunHost::shared().root / "tied";
  fs::create_directories(folder);
  writeFile(folder / "tied.csv", csv);
  pointsOnMap(folder / "tied.csv", "EPSG:28992");
  toolFormOn("opgd", "tied_points", "resp");
  tick("Continuous factors", {"tied", "other"});
  const std::size_t before = runFolders("opgd").size();
  runShownTool();
  ASSERT_EQ(runFolders("opgd").size(), before + 1);
  const fs::path run = runFolders("opgd").back();
  const nlohmann::json record = readJSON(run / "run.json");
  const std::string log = readText(run / record["log"].get<std::string>());
  const std::string said = "Factor \u2018tied\u2019: no natural candidate gives a q: its 5 distinct values over 5000 rows";
  ASSERT_NE(log.find(said), std::string::npos) << log;
  // The other methods' counts without a q are said too, with their counts
  // and how many candidates gave one, as the q surface has them.
  const auto surface = csvRows(run / "outputs/qsurface.csv");
  ASSERT_FALSE(surface.empty());
  const auto column = [&](const std::string& name) {
    return static_cast<std::size_t>(std::find(surface[0].begin(), surface[0].end(), name) - surface[0].begin());
  };
  const std::size_t variable = column("variable"), qv = column("qv");
  std::size_t tiedWithQ = 0, tiedTried = 0;
  for (std::size_t r = 1; r < surface.size(); ++r)
    if (surface[r].at(variable) == "tied") {
      ++tiedTried;
      tiedWithQ += surface[r].at(qv) == "NA" || surface[r].at(qv).empty() ? 0 : 1;
    }
  const std::string partly = "(" + std::to_string(tiedWithQ) + " of " + std::to_string(tiedTried) + " candidates give a q)";
  const std::size_t at = log.find("Factor \u2018tied\u2019: equal with ");
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_NE(log.find(partly, at), std::string::npos) << log;
  std::size_t keys = 0;
  for (const auto& o : record["outputs"]) {
    if (o["type"] != "chart" || o["id"] != "qplot_1") continue;
    for (const auto& [lang, words] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"en", {">natural: NA<", "natural: no classing with 3–7", "classes: only 5 distinct values."}},
             {"zh", {">自然断点：NA<", "自然断点：无法分为 3–7 类：仅有 5 个不同取"}}}) {
      SCOPED_TRACE(lang);
      const Reply drawn =
          send({{"op", "chart_svg"}, {"path", (run / o["path"].get<std::string>()).string()}, {"lang", lang}});
      const std::string svg = drawn.value("svg", "");
      // The key's note is wrapped to the key's room: read its lines as one
      // text, blanks and line breaks left out, as a reader runs on.
      const auto unspaced = [](std::string t) {
        t.erase(std::remove_if(t.begin(), t.end(), [](char c) { return c == ' ' || c == '\n'; }), t.end());
        return t;
      };
      // Lines in the order they are read, top to bottom (a caption is written from its last line up).
      std::vector<std::pair<double, std::string>> lines;
      for (std::size_t from = svg.find("<text"); from != std::string::npos; from = svg.find("<text", from + 1)) {
        const std::size_t open = svg.find('>', from), close = svg.find("</text>", from), y = svg.find(" y=\"", from);
        if (open == std::string::npos || close == std::string::npos || open > close || y > open) continue;
        lines.emplace_back(std::stod(svg.substr(y + 4)), svg.substr(open + 1, close - open - 1));
      }
      std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      std::string said;
      for (const auto& line : lines) said += line.second;
      said = unspaced(said);
      for (const std::string& w : words) {
        if (w.front() == '>') {
          EXPECT_NE(svg.find(w), std::string::npos) << w;
        } else {
          EXPECT_NE(said.find(unspaced(w)), std::string::npos) << w << " in " << said;
        }
      }
      ++keys;
    }
  }
  EXPECT_EQ(keys, 2u);
  const Reply figures = reportFigures(saveTo(send({{"op", "state"}}), "Kestrow-report-OPGD.pdf", folder / "r.pdf"));
  const Reply finished = send({{"op", "report_finish"}, {"job", figures["job"]}, {"pngs", rendered(figures)}});
  ASSERT_TRUE(finished.contains("reportPDF")) << finished.dump().substr(0, 400);
  EXPECT_NE(finished["reportPDF"].dump().find(said), std::string::npos);
  EXPECT_NE(finished["reportPDF"].dump().find(partly), std::string::npos);
  // In Chinese the methods are named in Chinese, as the q chart's key names them.
  send({{"op", "set_language"}, {"lang", "zh-Hans"}});
  toolFormOn("opgd", "tied_points", "resp");
  tick(wording("tools.opgd.cont.7d21da", {}, "zh-Hans"), {"tied", "other"});
  const Reply zh = runShownTool();
  send({{"op", "set_language"}, {"lang", "en"}});
  const Reply* warned = containing(nodes(zh), "label", "因子“tied”：");
  ASSERT_NE(warned, nullptr);
  const std::string words = warned->value("text", "");
  EXPECT_NE(words.find("等间距的 "), std::string::npos) << words;
  for (const char* english : {"equal", "natural", "quantile", "geometric"})
    EXPECT_EQ(words.find(english), std::string::npos) << words;
}

// A factor that sets the response, a copy of it under other labels, a
// categorical and a continuous factor of noise: six pairs. The copy's pair
// holds the factor's own strata, so q12 equals their q: the table and the
// report call it no interaction beyond its factors, not "Weaken, uni-". The report shows five of the six pairs and says so, the p of
// the continuous factor, whose classing is the best of those compared, is
// counted for the classings tried, and the largest q12, which the real
// factor gives with noise, is said to add no more than chance to it.
TEST(KestrowExportHostTest, AnOpgdReportSaysWhatItsPairTableAndChosenClassingsRestOn) {
  std::mt19937_64 draw(16404);
  std::string csv = "x,y,resp,a,a_copy,n,c\n";
  for (int i = 0; i < 400; ++i) {
    const int a = static_cast<int>(draw() % 3);
    csv += std::to_string(181000 + 7 * (i * 37 % 400)) + "," + std::to_string(333000 + 5 * (i * 53 % 400)) + "," +
           std::to_string(10.0 * a + static_cast<double>(draw() % 100000) / 10000.0) + ",a" + std::to_string(a) +
           ",copy" + std::to_string(2 - a) + ",n" + std::to_string(draw() % 3) + "," +
           std::to_string(static_cast<double>(draw() % 1000000) / 1000.0) + "\n";
  }
  const fs::path folder = RunHost::shared().root / "pairs-shown";
  fs::create_directories(folder);
  writeFile(folder / "pairs.csv", csv);
  pointsOnMap(folder / "pairs.csv", "EPSG:28992");
  toolFormOn("opgd", "pairs_points", "resp");
  tick("Continuous factors", {"c"});
  tick("Categorical factors", {"a", "a_copy", "n"});
  const std::size_t before = runFolders("opgd").size();
  runShownTool();
  ASSERT_EQ(runFolders("opgd").size(), before + 1);
  const fs::path run = runFolders("opgd").back();
  const auto table = [&](const std::string& name) { return csvRows(run / ("outputs/" + name + ".csv")); };
  const auto column = [](const std::vector<std::vector<std::string>>& rows, const std::string& name) {
    return static_cast<std::size_t>(std::find(rows[0].begin(), rows[0].end(), name) - rows[0].begin());
  };
  const auto pairs = table("interaction");
  ASSERT_EQ(pairs.size(), 7u);
  // The copy's pair: q12 = q1 = q2, the copy adds nothing and weakens nothing.
  const std::size_t v1 = column(pairs, "var1"), v2 = column(pairs, "var2"), type = column(pairs, "interaction");
  std::size_t copy = 0;
  for (std::size_t r = 1; r < pairs.size(); ++r)
    if (pairs[r].at(v1) == "a" && pairs[r].at(v2) == "a_copy") copy = r;
  ASSERT_NE(copy, 0u);
  ASSERT_EQ(pairs[copy].at(type), "Adds nothing");
  // What could not be computed of the copy's pair reads NA, as every table
  // of the run writes it.
  for (const auto& cell : pairs[copy]) EXPECT_NE(cell, "NaN") << ::testing::PrintToString(pairs[copy]);
  const auto surface = table("qsurface");
  const std::size_t variable = column(surface, "variable"), qv = column(surface, "qv");
  std::size_t tried = 0;
  for (std::size_t r = 1; r < surface.size(); ++r)
    tried += surface[r].at(variable) == "c" && surface[r].at(qv) != "NA" && !surface[r].at(qv).empty() ? 1 : 0;
  ASSERT_GT(tried, 1u);
  // Reports are written in English whatever the session's language.
  struct Said {
    std::string none, shown, chosen, gain;
  };
  for (const Said& w : {Said{"Adds nothing, within chance", "5 of 6 pairs shown",
                             "tested with its p times the classings compared (c: " + std::to_string(tried) + ")",
                             "none of them is significant and beyond the q that chance alone gives its cells with a "
                             "gain over its stronger factor beyond chance too"}}) {
    const ReportRead report = readReport(send({{"op", "state"}}), "Kestrow-report-OPGD.docx", folder / "pairs.docx");
    std::size_t copies = 0, weakened = 0;
    for (const auto& t : report.tables)
      for (const auto& row : t) {
        if (row.size() >= 6 && row[0] == "a" && row[1] == "a_copy") copies += row[5] == w.none ? 1 : 0;
        if (std::find(row.begin(), row.end(), "Weaken, uni-") != row.end()) ++weakened;
      }
    EXPECT_EQ(copies, 1u);
    EXPECT_EQ(weakened, 0u);
    const auto said = [&](const std::string& words) {
      return std::any_of(report.paragraphs.begin(), report.paragraphs.end(),
                         [&](const std::string& p) { return p.find(words) != std::string::npos; });
    };
    EXPECT_TRUE(said(w.shown));
    EXPECT_TRUE(said(w.chosen));
    // The pairs of the real factor and of its copy with noise tie on q12 as
    // printed, and none adds to its stronger factor beyond chance.
    EXPECT_TRUE(said(w.gain)) << ::testing::PrintToString(report.paragraphs);
  }
}

// Complete factors of many categories on few rows: their overlays hold cells
// of a single row, which q leaves out, so the pairs rest on different rows and
// their q12 are not ranked. The report said only the range of the rows; it
// says why they differ and how many pairs rest on fewer, as the table holds.
TEST(KestrowExportHostTest, PairsOnFewerRowsSayWhyAndHowMany) {
  std::mt19937_64 draw(16405);
  std::string csv = "x,y,resp,a,b,c\n";
  for (int i = 0; i < 300; ++i)
    csv += std::to_string(181000 + 7 * (i * 37 % 300)) + "," + std::to_string(333000 + 5 * (i * 53 % 300)) + "," +
           std::to_string(static_cast<double>(draw() % 100000) / 1000.0) + ",a" + std::to_string(draw() % 3) + ",b" +
           std::to_string(draw() % 30) + ",c" + std::to_string(draw() % 30) + "\n";
  const fs::path folder = RunHost::shared().root / "fewer-rows";
  fs::create_directories(folder);
  writeFile(folder / "fewer.csv", csv);
  pointsOnMap(folder / "fewer.csv", "EPSG:28992");
  toolFormOn("opgd", "fewer_points", "resp");
  tick("Categorical factors", {"a", "b", "c"});
  const std::size_t before = runFolders("opgd").size();
  runShownTool();
  ASSERT_EQ(runFolders("opgd").size(), before + 1);
  const auto pairs = csvRows(runFolders("opgd").back() / "outputs/interaction.csv");
  ASSERT_EQ(pairs.size(), 4u);
  const std::size_t n12 = static_cast<std::size_t>(std::find(pairs[0].begin(), pairs[0].end(), "n12") - pairs[0].begin());
  ASSERT_LT(n12, pairs[0].size());
  int fewest = 300, most = 0, fewer = 0;
  for (std::size_t r = 1; r < pairs.size(); ++r) {
    fewest = std::min(fewest, std::stoi(pairs[r].at(n12)));
    most = std::max(most, std::stoi(pairs[r].at(n12)));
  }
  // Counted against the 300 rows the run used, not the largest pair's.
  for (std::size_t r = 1; r < pairs.size(); ++r) fewer += std::stoi(pairs[r].at(n12)) < 300 ? 1 : 0;
  // Every row has all three factors: the rows differ through single-row cells alone.
  ASSERT_LT(fewest, most);
  const ReportRead report = readReport(send({{"op", "state"}}), "Kestrow-report-OPGD.docx", folder / "fewer.docx");
  const std::string said = "The q(X1\u2229X2) values of the 3 pairs rest on " + std::to_string(fewest) + " to " +
                           std::to_string(most) + " rows, since q leaves out the cells of a pair that hold a single row (" +
                           std::to_string(fewer) + " of the 3 pairs rest on fewer than the 300 rows used)";
  EXPECT_TRUE(std::any_of(report.paragraphs.begin(), report.paragraphs.end(),
                          [&](const std::string& p) { return p.find(said) != std::string::npos; }))
      << said << "\n" << ::testing::PrintToString(report.paragraphs);
}

// A factor of 150 levels, each on two rows or more, on 400 rows of noise has
// the largest q (chance alone gives it about 0.37) and no significance; a factor of two levels
// with a small planted effect is significant. One sentence decides from one
// count: the largest does not stand out and the one that does is named,
// never "no factor stands out" beside it.
TEST(KestrowExportHostTest, ALargestQThatIsNoFindingIsSaidBesideTheFactorThatIs) {
  std::mt19937_64 draw(16402);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::string csv = "x,y,resp,many,weak\n";
  for (int i = 0; i < 400; ++i) {
    const int weak = static_cast<int>(draw() % 2);
    csv += std::to_string(181000 + 7 * (i * 37 % 400)) + "," + std::to_string(333000 + 5 * (i * 53 % 400)) + "," +
           std::to_string(10.0 + 0.6 * weak + noise(draw)) + ",m" + std::to_string(i / 2 % 150) + ",w" +
           std::to_string(weak) + "\n";
  }
  const fs::path folder = RunHost::shared().root / "beside-largest";
  fs::create_directories(folder);
  writeFile(folder / "beside.csv", csv);
  pointsOnMap(folder / "beside.csv", "EPSG:28992");
  toolFormOn("opgd", "beside_points", "resp");
  tick("Categorical factors", {"many", "weak"});
  const std::size_t before = runFolders("opgd").size();
  runShownTool();
  ASSERT_EQ(runFolders("opgd").size(), before + 1);
  const auto factors = csvRows(runFolders("opgd").back() / "outputs/factor.csv");
  ASSERT_EQ(factors.size(), 3u);
  // many has the larger q, not significant; weak is significant taken twice.
  ASSERT_EQ(factors[1][0], "many");
  ASSERT_GT(std::stod(factors[1][1]), std::stod(factors[2][1]));
  ASSERT_GT(std::stod(factors[1][2]), 0.05);
  ASSERT_LT(2 * std::stod(factors[2][2]), 0.05);
  const ReportRead report = readReport(send({{"op", "state"}}), "Kestrow-report-OPGD.docx", folder / "beside.docx");
  const auto said = std::find_if(report.paragraphs.begin(), report.paragraphs.end(),
                                 [](const std::string& p) { return p.rfind("The largest q is that of many", 0) == 0; });
  ASSERT_NE(said, report.paragraphs.end()) << ::testing::PrintToString(report.paragraphs);
  EXPECT_EQ(said->find("no factor stands out"), std::string::npos) << *said;
  EXPECT_NE(said->find("does not stand out"), std::string::npos) << *said;
  // One that stands out is counted in the singular, not "1 of the 2
  // factors stand out".
  EXPECT_EQ(said->find("factors stand out"), std::string::npos) << *said;
  EXPECT_NE(said->find("Of the 2 factors, weak (q = "), std::string::npos) << *said;
  EXPECT_NE(said->find(") alone stands out"), std::string::npos) << *said;
}

// Noise on 200 rows: a factor of 300 possible levels keeps few rows once q
// leaves out its single-row strata, and its q, the largest, rests on fewer
// rows than the others'. No sentence, table order or figure caption calls
// it the largest: the text says the q values cannot be ranked, with both
// counts, Table 1 keeps the order given, and the caption says that the
// factors cannot be ranked and that neither is significant and beyond chance
// on its own rows.
TEST(KestrowExportHostTest, FactorsOnDifferentRowsAreNotRankedInTheTextTableOrFigure) {
  std::mt19937_64 draw(16403);
  std::string csv = "x,y,resp,k2,k300\n";
  for (int i = 0; i < 200; ++i)
    csv += std::to_string(181000 + 7 * (i * 37 % 200)) + "," + std::to_string(333000 + 5 * (i * 53 % 200)) + "," +
           std::to_string(static_cast<double>(draw() % 100000) / 1000.0) + ",a" + std::to_string(draw() % 2) + ",b" +
           std::to_string(draw() % 300) + "\n";
  const fs::path folder = RunHost::shared().root / "other-rows";
  fs::create_directories(folder);
  writeFile(folder / "other.csv", csv);
  pointsOnMap(folder / "other.csv", "EPSG:28992");
  toolFormOn("opgd", "other_points", "resp");
  tick("Categorical factors", {"k2", "k300"});
  const std::size_t before = runFolders("opgd").size();
  runShownTool();
  ASSERT_EQ(runFolders("opgd").size(), before + 1);
  const fs::path run = runFolders("opgd").back();
  const auto factors = csvRows(run / "outputs/factor.csv");
  ASSERT_EQ(factors.size(), 3u);
  ASSERT_EQ(factors[2][0], "k300");
  ASSERT_GT(std::stod(factors[2][1]), std::stod(factors[1][1]));
  const ReportRead report = readReport(send({{"op", "state"}}), "Kestrow-report-OPGD.docx", folder / "other.docx");
  std::string all;
  for (const std::string& p : report.paragraphs) all += p + "\n";
  EXPECT_EQ(all.find("The largest q is that of k300"), std::string::npos) << all;
  EXPECT_EQ(all.find("k300 has the largest q"), std::string::npos) << all;
  const std::regex counts("The q values of the 2 factors rest on ([0-9]+) to 200 rows and cannot be ranked");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(all, m, counts)) << all;
  EXPECT_LT(std::stoi(m[1]), 200);
  // Table 1 in the order given: k2 first.
  bool listed = false;
  for (const auto& table : report.tables)
    if (table.size() >= 3 && !table[0].empty() && table[0][0] == "Factor" && table[0].size() >= 4 &&
        table[0][3] == "p for the classings tried") {
      EXPECT_EQ(table[1][0], "k2");
      EXPECT_EQ(table[2][0], "k300");
      listed = true;
    }
  EXPECT_TRUE(listed);
  const std::string feature = readText(run / "outputs/feature.chart.json");
  EXPECT_EQ(feature.find("Factor with the largest q: k300"), std::string::npos);
  EXPECT_NE(feature.find("rest on different rows and cannot be ranked"), std::string::npos) << feature;
  EXPECT_NE(feature.find("None of the 2 factors is significant and beyond"), std::string::npos) << feature;
}

}  // namespace
}  // namespace kestrow::host_testing
