#pragma once
// Test support for hosts that save reports of a finished run and check what a
// shipped tool's run left behind: the figures this host renders (a PNG of the
// asked size written with zlib), the saved files read back with Python's
// zipfile, LibreOffice and pdflatex, and the run folder against the tool's
// manifest. Each host program that includes it links zlib.
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gdal.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <ogr_api.h>

#include "app/host/testing_run_host.h"

namespace kestrow::host_testing {

// ---- the host's side of a render request ----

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

inline Reply saveTo(const Reply& state, const std::string& name, const fs::path& path) {
  return act(action(named(nodes(state), name)), path.string());
}

// The zip's entries, with the text of its XML and TeX entries and the media
// bytes in hex.
inline nlohmann::json zipContents(const fs::path& file) {
  const ProgramRun r = runProgram(
      {"/usr/bin/python3", "-c",
       "import sys, json, zipfile\n"
       "z = zipfile.ZipFile(sys.argv[1])\n"
       "out = {'names': z.namelist(), 'texts': {}, 'media': {}}\n"
       "for n in z.namelist():\n"
       "    data = z.read(n)\n"
       "    if n.endswith('.png'): out['media'][n] = data.hex()\n"
       "    elif n.endswith('.xml') or n.endswith('.tex'): out['texts'][n] = data.decode('utf-8')\n"
       "print(json.dumps(out))\n",
       file.string()});
  EXPECT_EQ(r.status, 0) << r.out;
  return nlohmann::json::parse(r.out);
}

// ---- reports read back by other programs ----

// The report button of that file name saved to the path, its figures rendered
// by this host; answers the state after the report is written.
inline Reply savedReport(const std::string& name, const fs::path& path) {
  const Reply figures = reportFigures(saveTo(send({{"op", "state"}}), name, path));
  EXPECT_FALSE(figures["figures"].empty()) << name;
  const Reply finished = send({{"op", "report_finish"}, {"job", figures["job"]}, {"pngs", rendered(figures)}});
  EXPECT_TRUE(fs::is_regular_file(path)) << path;
  return finished;
}

// The text of a PDF as pdftotext reads it.
inline std::string pdfText(const fs::path& pdf) {
  const ProgramRun text = runProgram({"/usr/bin/pdftotext", "-layout", pdf.string(), "-"});
  EXPECT_EQ(text.status, 0) << pdf;
  return text.out;
}

// A DOCX converted to PDF by LibreOffice, as pdftotext reads it.
inline std::string docxText(const fs::path& docx) {
  const fs::path out = docx.parent_path() / (docx.stem().string() + "-pdf");
  fs::create_directories(out);
  const ProgramRun convert =
      runProgram({"/usr/bin/env", "HOME=" + out.string(), "soffice", "-env:UserInstallation=file://" + (out / "profile").string(),
                  "--headless", "--norestore", "--convert-to", "pdf", "--outdir", out.string(), docx.string()});
  EXPECT_EQ(convert.status, 0) << convert.out;
  return pdfText(out / (docx.stem().string() + ".pdf"));
}

// A LaTeX zip unpacked and compiled with pdflatex, as pdftotext reads the PDF.
inline std::string latexText(const fs::path& zip, const std::string& stem) {
  const fs::path src = zip.parent_path() / (zip.stem().string() + "-src");
  const ProgramRun unzip = runProgram(
      {"/usr/bin/python3", "-c", "import sys, zipfile\nzipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])\n",
       zip.string(), src.string()});
  EXPECT_EQ(unzip.status, 0) << unzip.out;
  const ProgramRun compile =
      runProgram({"/usr/bin/env", "HOME=" + src.string(), "TEXMFVAR=" + (src / "texmf").string(), "pdflatex",
                  "-no-shell-escape", "-halt-on-error", "-interaction=nonstopmode", "-output-directory", src.string(),
                  (src / (stem + ".tex")).string()});
  EXPECT_EQ(compile.status, 0) << compile.out.substr(compile.out.size() > 3000 ? compile.out.size() - 3000 : 0);
  if (compile.status != 0) return {};
  return pdfText(src / (stem + ".pdf"));
}

// A saved DOCX report's tables (rows of cell texts) and paragraphs, read
// from its document.xml with Python's zipfile and ElementTree.
struct ReportRead {
  std::vector<std::vector<std::vector<std::string>>> tables;
  std::vector<std::string> paragraphs;
  std::map<std::string, std::string> figures;  // the figures' SVG by key
};

inline ReportRead readReport(const Reply& state, const std::string& name, const fs::path& file) {
  ReportRead out;
  const Reply figures = reportFigures(saveTo(state, name, file));
  for (const Reply& f : figures["figures"]) out.figures[f["key"].get<std::string>()] = f.value("svg", "");
  send({{"op", "report_finish"}, {"job", figures["job"]}, {"pngs", rendered(figures)}});
  const ProgramRun r = runProgram(
      {"/usr/bin/python3", "-c",
       "import sys, json, zipfile, xml.etree.ElementTree as E\n"
       "W = '{http://schemas.openxmlformats.org/wordprocessingml/2006/main}'\n"
       "x = E.fromstring(zipfile.ZipFile(sys.argv[1]).read('word/document.xml'))\n"
       "t = lambda n: ''.join(e.text or '' for e in n.iter(W + 't'))\n"
       "tables = [[[t(c) for c in r.findall(W + 'tc')] for r in b.findall(W + 'tr')] for b in x.iter(W + 'tbl')]\n"
       "print(json.dumps({'tables': tables, 'paragraphs': [t(p) for p in x.iter(W + 'p')]}))\n",
       file.string()});
  if (r.status != 0) return out;
  const nlohmann::json read = nlohmann::json::parse(r.out);
  out.tables = read["tables"].get<decltype(out.tables)>();
  out.paragraphs = read["paragraphs"].get<std::vector<std::string>>();
  return out;
}

// A tool's id in capitals, as the report's file names spell it.
inline std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return s;
}

// The report of the tool's finished run saved from the results as a DOCX,
// converted by LibreOffice, and as LaTeX, compiled by pdflatex: both texts
// as pdftotext reads them.
inline std::vector<std::string> reportTexts(const std::string& tool) {
  const std::string stem = "Kestrow-report-" + upper(tool);
  const fs::path out = RunHost::shared().root / "reports";
  fs::create_directories(out);
  savedReport(stem + ".docx", out / (tool + ".docx"));
  savedReport(stem + "-LaTeX.zip", out / (tool + ".zip"));
  return {docxText(out / (tool + ".docx")), latexText(out / (tool + ".zip"), stem)};
}

// ---- a shipped tool's run against its manifest ----

inline nlohmann::json shippedManifest(const std::string& tool) {
  return readJSON(fs::path(KESTROW_SOURCE_DIR) / "tools" / tool / "tool.json");
}

// Whether a recorded output id belongs to the declared output: its own id, or
// for a repeated output the id, "_" and an instance number.
inline bool belongsTo(const std::string& recorded, const nlohmann::json& declared) {
  const std::string id = declared["id"];
  if (recorded == id) return true;
  if (!declared.value("repeat", false) || recorded.rfind(id + "_", 0) != 0) return false;
  const std::string n = recorded.substr(id.size() + 1);
  return !n.empty() && n[0] != '0' && n.find_first_not_of("0123456789") == std::string::npos;
}

// The record of the tool's last run, checked against its manifest: finished,
// with the tool's id and version; every output it stored is one the manifest
// declares, under the declared type, in a file of the run folder; every
// declared output that is not optional is among them; every table reads as
// CSV with a header; every chart renders through "chart_svg" in both
// languages; every field output names a layer now on the map.
inline nlohmann::json checkedRun(const std::string& tool, const Reply& state) {
  const std::vector<fs::path> runs = runFolders(tool);
  EXPECT_FALSE(runs.empty()) << tool;
  if (runs.empty()) return {};
  const fs::path folder = runs.back();
  const nlohmann::json record = readJSON(folder / "run.json");
  const nlohmann::json manifest = shippedManifest(tool);
  EXPECT_EQ(record["status"], "ok") << record.dump().substr(0, 600);
  EXPECT_EQ(record["tool"]["id"], tool);
  EXPECT_EQ(record["tool"]["version"], manifest["version"]);
  EXPECT_EQ(record["engine"]["entry"], manifest["engine"]["entry"]);
  EXPECT_TRUE(fs::is_regular_file(folder / record["log"].get<std::string>()));
  std::set<std::string> layers;
  for (const Reply& l : state["layers"]) layers.insert(l.value("id", ""));
  std::set<std::string> met;
  for (const auto& out : record["outputs"]) {
    const std::string id = out["id"];
    SCOPED_TRACE(id);
    const nlohmann::json* declared = nullptr;
    for (const auto& d : manifest["outputs"]) {
      if (belongsTo(id, d)) declared = &d;
    }
    EXPECT_NE(declared, nullptr) << "not declared";
    if (!declared) continue;
    met.insert((*declared)["id"].get<std::string>());
    EXPECT_EQ(out["type"], (*declared)["type"]);
    EXPECT_TRUE(out.contains("path"));
    if (!out.contains("path")) continue;
    const fs::path file = folder / out["path"].get<std::string>();
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
    EXPECT_EQ(fs::relative(file, folder).string().rfind("..", 0), std::string::npos) << file;
    if (out["type"] == "table") {
      const auto rows = csvRows(file);
      EXPECT_TRUE(!rows.empty() && !rows[0].empty());
    } else if (out["type"] == "chart") {
      for (const char* language : {"en", "zh"}) {
        const Reply svg = send({{"op", "chart_svg"}, {"path", file.string()}, {"lang", language}});
        EXPECT_EQ(svg["ok"], true) << svg.dump().substr(0, 400);
        EXPECT_NE(svg.value("svg", "").find("</svg>"), std::string::npos) << language;
      }
    } else if (out["type"] == "field") {
      EXPECT_TRUE(out.contains("layer") && layers.contains(out["layer"].get<std::string>())) << out.dump();
    }
  }
  for (const auto& d : manifest["outputs"]) {
    if (!d.value("optional", false)) {
      EXPECT_TRUE(met.contains(d["id"].get<std::string>())) << d["id"];
    }
  }
  return record;
}

// The form label of a parameter of a shipped tool, in English.
inline std::string paramLabel(const std::string& tool, const std::string& id) {
  const nlohmann::json manifest = shippedManifest(tool);
  for (const auto& p : manifest["params"]) {
    if (p["id"] == id) return wording(p["label"]["id"]);
  }
  ADD_FAILURE() << tool << " has no parameter " << id;
  return "";
}
// A value check's message about a shipped tool's parameter, in English.
inline std::string valueMessage(const std::string& tool, const std::string& id, const std::string& message) {
  return wording("toolkitcore.validation.text.ae6fcc", {{"name", paramLabel(tool, id)}, {"m", message}});
}

// A run stopped by the form's checks: the panel's status line is red and
// holds the message, or, for a tool with a flow, the line under the form that
// names what is missing holds it (its sentence, whose full stop moves after
// the step it names).
inline void expectRefused(const Reply& done, const std::string& message) {
  const Reply* missing = withID(nodes(done), "missing");
  std::string sentence = message;
  for (const std::string stop : {".", "\u3002"}) {
    if (sentence.ends_with(stop)) sentence.erase(sentence.size() - stop.size());
  }
  if (missing && missing->value("text", "").find(sentence) != std::string::npos) return;
  const Reply* status = withID(nodes(done), "status");
  ASSERT_NE(status, nullptr) << nodes(done).dump();
  EXPECT_EQ((*status)["style"], "red");
  EXPECT_NE((*status)["text"].get<std::string>().find(message), std::string::npos) << (*status)["text"];
}

// The English wording of a shipped tool's text by the key's middle part, such
// as "title" for "tools.gc.title.69ab3c".
inline std::string toolText(const std::string& tool, const std::string& name) {
  const std::string prefix = "tools." + tool + "." + name + ".";
  for (const auto& [key, text] : catalogue("en").items()) {
    if (key.rfind(prefix, 0) == 0 && key.size() == prefix.size() + 6) return text;
  }
  ADD_FAILURE() << prefix << " is in no key";
  return "";
}

// The values equal to the expected ones within the tolerance, NaN where they
// are NaN.
inline void expectNear(const std::vector<double>& got, const std::vector<double>& expected, double tolerance) {
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (std::isnan(expected[i])) {
      EXPECT_TRUE(std::isnan(got[i])) << i;
    } else {
      EXPECT_NEAR(got[i], expected[i], tolerance) << i;
    }
  }
}

// The recorded outputs of that declared id (and its instances), in record order.
inline std::vector<nlohmann::json> recordedOutputs(const nlohmann::json& record, const std::string& id) {
  std::vector<nlohmann::json> out;
  for (const auto& o : record["outputs"]) {
    const std::string recorded = o["id"];
    if (recorded == id || (recorded.rfind(id + "_", 0) == 0 && recorded.size() > id.size() + 1)) out.push_back(o);
  }
  return out;
}

// The derived layer of a field output selected on the map; answers the state
// with its style in the inspector.
inline Reply selectedOutputLayer(const nlohmann::json& record, const std::string& id) {
  const auto outputs = recordedOutputs(record, id);
  EXPECT_EQ(outputs.size(), 1u) << id;
  if (outputs.empty()) return {};
  const Reply s = send({{"op", "select_layer"}, {"layer", outputs[0].value("layer", "")}});
  EXPECT_EQ(s["inspector"]["kind"], "layer") << id;
  return s;
}

// The item a pop-up of the inspector under that label shows as chosen.
inline std::string chosenIn(const Reply& state, const std::string& labelKey) {
  const Reply* column = field(nodes(state), wording(labelKey));
  EXPECT_NE(column, nullptr) << labelKey;
  if (!column) return "";
  return selected(find((*column)["items"], [](const Reply& n) { return n.value("k", "") == "popup"; }));
}

// The derived layer of a field output drawn as its manifest's styles say: the
// renderer (by its catalogue key), the field and the palette.
inline void expectStyled(const nlohmann::json& record, const std::string& id, const std::string& rendererKey,
                         const std::string& fieldName, const std::string& palette) {
  SCOPED_TRACE(id);
  const Reply styled = selectedOutputLayer(record, id);
  EXPECT_EQ(chosenIn(styled, "morvex.styleeditor.renderer.602716"), wording(rendererKey));
  EXPECT_EQ(chosenIn(styled, "morvex.styleeditor.field.febc4e"), fieldName);
  EXPECT_EQ(chosenIn(styled, "morvex.styleeditor.palette.dcb39d"), palette);
}

}  // namespace kestrow::host_testing
