#pragma once
// Test support for hosts that take a finished run to its outputs: the host's
// side of a report (every figure the library asks for rendered as a PNG of
// the asked size, written here with zlib), the saved DOCX converted with
// LibreOffice and the LaTeX zip compiled with pdflatex, both read back with
// pdftotext, and every chart of a run folder rendered through "chart_svg".
#include <zlib.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_run_host.h"

namespace kestrow::host_testing {

inline void put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift & 0xff));
}
inline void chunk(std::string& out, const char* type, const std::string& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  put32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}
// A grey RGB PNG of that size.
inline std::string png(std::uint32_t width, std::uint32_t height) {
  std::string raw;
  raw.reserve((static_cast<std::size_t>(width) * 3 + 1) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back('\0');
    raw.append(static_cast<std::size_t>(width) * 3, static_cast<char>(0x80 + y % 7));
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                     static_cast<uLong>(raw.size())),
            Z_OK);
  packed.resize(size);
  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  put32(header, width);
  put32(header, height);
  header += std::string("\x08\x02\x00\x00\x00", 5);
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", "");
  return out;
}
inline std::string base64(const std::string& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16 | static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                            static_cast<std::uint8_t>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(alphabet[v >> s & 63]);
  }
  if (i < bytes.size()) {
    std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    out.push_back(alphabet[v >> 18 & 63]);
    out.push_back(alphabet[v >> 12 & 63]);
    out += i + 1 < bytes.size() ? std::string(1, alphabet[v >> 6 & 63]) : "=";
    out += "=";
  }
  return out;
}

// A whole SVG document: its root element opened and closed.
inline bool isSVG(const std::string& text) {
  const std::size_t root = text.find("<svg");
  return root != std::string::npos && root < 100 && text.find("</svg>", root) != std::string::npos;
}

// The one "reportFigures" effect of a reply.
inline Reply reportFigures(const Reply& reply) {
  Reply found;
  int count = 0;
  for (const Reply& e : reply.value("effects", Reply::array())) {
    if (e.contains("reportFigures")) {
      found = e["reportFigures"];
      ++count;
    }
  }
  EXPECT_EQ(count, 1) << reply["effects"].dump();
  return found;
}

// Every requested figure rendered at the asked size.
inline Reply rendered(const Reply& figures) {
  Reply pngs = Reply::object();
  for (const Reply& f : figures["figures"]) {
    pngs[f["key"].get<std::string>()] = {{"png", base64(png(f["width"], f["height"]))},
                                         {"width", f["width"]},
                                         {"height", f["height"]}};
  }
  return pngs;
}

inline std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// A shell command's status and its output with standard error.
inline ProgramRun shell(const std::string& command) { return runProgram({"/bin/sh", "-c", command + " 2>&1"}); }

// The report of the shown run saved through the export button of that file
// name, its figures rendered by this host; answers the keys of the figures.
inline std::vector<std::string> saveReport(const std::string& button, const fs::path& file) {
  const Reply state = send({{"op", "state"}});
  const Reply started = act(action(named(nodes(state), button)), file.string());
  const Reply figures = reportFigures(started);
  std::vector<std::string> keys;
  for (const Reply& f : figures["figures"]) {
    keys.push_back(f["key"]);
    // Every figure arrives as SVG of the size it asks for.
    EXPECT_TRUE(isSVG(f["svg"])) << f["key"];
  }
  send({{"op", "report_finish"}, {"job", figures["job"]}, {"pngs", rendered(figures)}});
  EXPECT_TRUE(fs::is_regular_file(file)) << file;
  return keys;
}

// A DOCX file converted to PDF by LibreOffice, as pdftotext reads it.
inline std::string docxText(const fs::path& docx) {
  const fs::path folder = docx.parent_path() / (docx.stem().string() + "-pdf");
  fs::create_directories(folder);
  const ProgramRun r = shell("cd " + quoted(folder) + " && HOME=" + quoted(folder) + " soffice -env:UserInstallation=file://" +
                             (folder / "profile").string() + " --headless --norestore --convert-to pdf --outdir " +
                             quoted(folder) + " " + quoted(docx));
  EXPECT_EQ(r.status, 0) << r.out;
  const fs::path pdf = folder / (docx.stem().string() + ".pdf");
  EXPECT_TRUE(fs::is_regular_file(pdf)) << r.out;
  return shell("pdftotext -layout " + quoted(pdf) + " -").out;
}

// A LaTeX zip unpacked and compiled with pdflatex, as pdftotext reads the
// PDF; empty when it does not compile.
inline std::string latexText(const fs::path& zip, const std::string& stem) {
  const fs::path folder = zip.parent_path() / (zip.stem().string() + "-src");
  const ProgramRun unzip = runProgram({"/usr/bin/python3", "-c",
                                       "import sys, zipfile\nzipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])",
                                       zip.string(), folder.string()});
  EXPECT_EQ(unzip.status, 0) << unzip.out;
  const ProgramRun r = shell("cd " + quoted(folder) + " && HOME=" + quoted(folder) +
                             " pdflatex -no-shell-escape -halt-on-error -interaction=nonstopmode " + stem + ".tex");
  EXPECT_EQ(r.status, 0) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
  if (r.status != 0) return {};
  return shell("pdftotext " + quoted(folder / (stem + ".pdf")) + " -").out;
}

// Both reports of the shown run saved through their buttons (the file names
// of the report's stem), the figures they ask for those listed, and each
// phrase found in what LibreOffice makes of the DOCX and pdflatex of the
// LaTeX.
inline void expectBothReports(const std::string& stem, const std::vector<std::string>& figures,
                              const std::vector<std::string>& phrases) {
  const fs::path out = testFolder("reports");
  EXPECT_EQ(saveReport(stem + ".docx", out / (stem + ".docx")), figures);
  const std::string docx = docxText(out / (stem + ".docx"));
  EXPECT_EQ(saveReport(stem + "-LaTeX.zip", out / (stem + "-LaTeX.zip")), figures);
  const std::string latex = latexText(out / (stem + "-LaTeX.zip"), stem);
  for (const std::string& phrase : phrases) {
    EXPECT_NE(docx.find(phrase), std::string::npos) << phrase << " in " << docx.substr(0, 2000);
    EXPECT_NE(latex.find(phrase), std::string::npos) << phrase << " in " << latex.substr(0, 2000);
  }
}

// Every chart output of a run folder's record rendered through "chart_svg",
// by output id; each must render.
inline std::map<std::string, std::string> chartSVGs(const fs::path& run) {
  std::map<std::string, std::string> out;
  const nlohmann::json record = readJSON(run / "run.json");
  for (const auto& o : record["outputs"]) {
    if (o.value("type", "") != "chart") continue;
    const std::string id = o["id"];
    EXPECT_TRUE(o.contains("path")) << id;
    if (!o.contains("path")) continue;
    const Reply r = send({{"op", "chart_svg"}, {"path", (run / o["path"].get<std::string>()).string()}, {"lang", "en"}});
    EXPECT_EQ(r["ok"], true) << id << ": " << r.dump().substr(0, 300);
    if (r["ok"] != true) continue;
    out[id] = r["svg"];
    EXPECT_TRUE(isSVG(out[id])) << id;
  }
  return out;
}

// The saved project's entry of the layer of that name.
inline Reply savedLayer(const fs::path& bundle, const std::string& name) {
  const Reply saved = send({{"op", "save_project_as"}, {"path", bundle.string()}});
  EXPECT_EQ(saved["ok"], true) << saved.dump().substr(0, 300);
  const nlohmann::json project = readJSON(bundle / "project.json");
  for (const auto& layer : project["layers"]) {
    if (layer.value("name", "") == name) return Reply::parse(layer.dump());
  }
  ADD_FAILURE() << name << " not in the saved project";
  return Reply();
}

// The output of that id in a run record, or nothing.
inline const nlohmann::json* recordOutput(const nlohmann::json& record, const std::string& id) {
  for (const auto& o : record["outputs"]) {
    if (o["id"] == id) return &o;
  }
  return nullptr;
}

// The record of a tool's only run, with every output of the list present and
// every file it names written; answers the run folder.
inline fs::path onlyRunWith(const std::string& tool, const std::vector<std::string>& outputs) {
  const std::vector<fs::path> runs = runFolders(tool);
  EXPECT_EQ(runs.size(), 1u);
  if (runs.empty()) return {};
  const nlohmann::json record = readJSON(runs.back() / "run.json");
  EXPECT_EQ(record["status"], "ok");
  for (const std::string& id : outputs) {
    const nlohmann::json* o = recordOutput(record, id);
    EXPECT_NE(o, nullptr) << id;
    if (o && o->contains("path")) {
      EXPECT_TRUE(fs::is_regular_file(runs.back() / (*o)["path"].get<std::string>())) << id;
    }
  }
  return runs.back();
}

// The rows of an output table of a run, header first.
inline std::vector<std::vector<std::string>> outputRows(const fs::path& run, const std::string& id) {
  const nlohmann::json record = readJSON(run / "run.json");
  const nlohmann::json* o = recordOutput(record, id);
  EXPECT_NE(o, nullptr) << id;
  if (!o) return {};
  return csvRows(run / (*o)["path"].get<std::string>());
}

// The one layer besides the input layer of that name: the run's derived layer.
inline std::string derivedLayer(const std::string& input) {
  const std::vector<std::string> names = layerNames(send({{"op", "state"}}));
  EXPECT_EQ(names.size(), 2u) << nlohmann::json(names).dump();
  for (const std::string& n : names) {
    if (n != input) return n;
  }
  return {};
}

// Pressing Run with a value the form's checks refuse: the status shows the
// checks' message in red, and the tool never reaches the worker.
inline void expectFormRefuses(const std::string& tool, const std::string& message) {
  act(action(withID(nodes(send({{"op", "state"}})), "run")));
  const Reply failed = send({{"op", "panel_run"}});
  const Reply* status = withID(nodes(failed), "status");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ((*status)["style"], "red");
  EXPECT_EQ((*status)["text"], message);
  EXPECT_TRUE(runFolders(tool).empty());
}

// The range checks' texts.
inline const std::string kBelowMinimum = "toolkitcore.validation.is_below_the_minimum.8eafa8";
inline const std::string kAboveMaximum = "toolkitcore.validation.is_above_the_maximum.465060";

// A number typed into a parameter's box that the form's checks refuse, the
// box then given back its earlier text.
inline void expectTypedRefused(const std::string& tool, const std::string& param, const std::string& typed,
                               const std::string& label, const std::string& key,
                               const std::vector<std::pair<std::string, std::string>>& arguments) {
  SCOPED_TRACE(param + " = " + typed);
  const std::string id = "param:" + param;
  const std::string before = withID(nodes(send({{"op", "state"}})), id)->value("text", "");
  act(action(withID(nodes(send({{"op", "state"}})), id)), typed);
  // The parameter's label and the specific text of the check.
  expectFormRefuses(tool, wording("toolkitcore.validation.text.ae6fcc", {{"name", label}, {"m", wording(key, arguments)}}));
  // The same check has its Chinese wording.
  EXPECT_NE(wording(key, arguments, "zh"), wording(key, arguments));
  act(action(withID(nodes(send({{"op", "state"}})), id)), before);
}

// Ticks (or unticks) the named boxes under a label, one state at a time.
inline void setBoxes(const std::string& label, const std::vector<std::string>& names, bool on) {
  for (const std::string& name : names) {
    const Reply now = send({{"op", "state"}});
    const Reply* column = field(nodes(now), label);
    ASSERT_NE(column, nullptr) << label;
    act(action(withText(*column, "checkbox", name)), on);
  }
}

// A CSV file of the project copied into the test's folders and put on the
// map through the CSV-points tool with those coordinate columns and system.
inline Reply csvOnMap(const fs::path& source, const std::string& x, const std::string& y, const std::string& crs) {
  const fs::path file = testFolder("data") / source.filename();
  fs::copy_file(source, file, fs::copy_options::overwrite_existing);
  Reply s = send({{"op", "tool"}, {"tool", "data.csv-points"}});
  s = act(action(find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; })), file.string());
  for (const auto& [label, column] : {std::pair{"morvex.datatoolpanel.x_lon_easting.4ac840", x},
                                      std::pair{"morvex.datatoolpanel.y_lat_northing.04e94d", y}}) {
    const Reply* popup =
        find(*field(nodes(s), wording(label)), [](const Reply& n) { return n.value("k", "") == "popup"; });
    s = act(action(popup), indexOf(popup, column));
  }
  s = act(action(withID(nodes(s), "data:crs")), crs);
  return act(action(withID(nodes(s), "run")));
}

}  // namespace kestrow::host_testing
