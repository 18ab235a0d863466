#pragma once
// Test support of the report tests (not part of the library): the runs of a
// tool's tutorial with its reference tables as their outputs, and a written
// report read back by Python's zipfile.

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/docx_writer.h"
#include "report/latex_writer.h"
#include "report/testing_selection.h"
#include "toolkit/json_coding.h"

namespace kestrow::report::testing {

inline fs::path tutorialFolder(const std::string& id) { return sourceDir() / "tools" / id / "tutorial"; }

// The method's three runs as the tutorial makes them: its parameters, and its
// reference tables as the outputs they stand for.
inline ReportSources tutorialSources(const std::string& id, RunFolders& folders,
                                     std::map<std::pair<std::string, std::string>, ReportImage> figures = {},
                                     const std::map<std::string, std::string>& logs = {}) {
  const auto tutorial = toolkit::JSONValue::parse(readFile(tutorialFolder(id) / "tutorial.json"));
  std::vector<ReportRun> runs;
  for (const auto& r : *tutorial.member("runs")->array()) {
    const std::string tool = *r.member("tool")->string();
    std::map<std::string, std::string> tables;
    for (const auto& e : *tutorial.member("expected")->array())
      if ((e.member("tool") ? *e.member("tool")->string() : id) == tool)
        tables[*e.member("output")->string()] = readFile(tutorialFolder(id) / *e.member("path")->string());
    const auto log = logs.find(tool);
    auto run = folders.run(tool, tables, log == logs.end() ? "" : log->second, r.member("params")->jsonText());
    for (const char* param : {"layer", "samples", "grid"})
      if (r.member("params")->member(param))
        run.record.inputs.push_back(inputOf(param, std::string(param) == "grid" ? "Meuse grid" : "Meuse samples"));
    runs.push_back(std::move(run));
  }
  return sources(toolkit::ToolManifest::load(sourceDir() / "tools" / id / "tool.json"), std::move(runs),
                 std::move(figures));
}

struct Written {
  std::vector<std::vector<std::vector<std::string>>> tables;  // per table, its rows of cell texts
  std::vector<std::string> paragraphs;
  std::string tex;
};

// The report written as DOCX and as LaTeX zip, read back by Python: the tables
// and body paragraphs of word/document.xml (a non-breaking hyphen read as the
// hyphen it shows), and the LaTeX source.
inline Written written(const Report& report) {
  TempFolder tmp;
  const auto docx =
      tmp.write("report.docx", DocxWriter::data(report, std::chrono::system_clock::from_time_t(1797312090)));
  const auto zip = tmp.write("report.zip", LatexWriter::zip(report));
  const auto r = run(
      "python3 -c \"import sys, json, zipfile, xml.etree.ElementTree as ET\n"
      "W = '{http://schemas.openxmlformats.org/wordprocessingml/2006/main}'\n"
      "doc = ET.fromstring(zipfile.ZipFile(sys.argv[1]).read('word/document.xml'))\n"
      "text = lambda e: ''.join((t.text or '').replace(chr(0x2212), '-') if t.tag == W + 't' else '-' for t in e.iter() "
      "if t.tag in (W + 't', W + 'noBreakHyphen'))\n"
      "tables = [[[text(c) for c in r.findall(W + 'tc')] for r in t.findall(W + 'tr')] for t in doc.iter(W + 'tbl')]\n"
      "paragraphs = [text(p) for p in doc.find(W + 'body').findall(W + 'p')]\n"
      "z = zipfile.ZipFile(sys.argv[2])\n"
      "tex = [z.read(n).decode('utf-8') for n in z.namelist() if n.endswith('.tex')]\n"
      "print(json.dumps({'tables': tables, 'paragraphs': paragraphs, 'tex': tex[0]}))\" " +
      quoted(docx) + " " + quoted(zip));
  EXPECT_EQ(r.status, 0) << r.output;
  Written w;
  if (r.status != 0) return w;
  const auto j = toolkit::Json::parse(r.output);
  w.tables = j["tables"].get<decltype(w.tables)>();
  w.paragraphs = j["paragraphs"].get<std::vector<std::string>>();
  w.tex = j["tex"].get<std::string>();
  return w;
}

}  // namespace kestrow::report::testing
