// The README's main job as scripts/example.sh runs it once the programs are
// built: the driver speaks to kestrow-cli, which loads the library, with
// fresh XDG folders and the project's own tools, and writes into the build
// tree. What it prints is checked: every path exists, each chart is SVG, and
// the "best" and "factor" tables read back as the run's numbers.
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "app/host/testing_host.h"

namespace kestrow::host_testing {
namespace {

const std::string kDriver = KESTROW_SOURCE_DIR "/scripts/example_host.py";
const std::string kMeuse = KESTROW_SOURCE_DIR "/examples/data/meuse.csv";

// The environment example.sh gives the driver, with XDG folders of this
// process that go when it ends.
class Folders {
 public:
  static const fs::path& root() {
    static const Folders folders;
    return folders.root_;
  }
  ~Folders() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

 private:
  Folders() {
    std::string pattern = (fs::temp_directory_path() / "kestrow-example-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    root_ = pattern;
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    setenv("MORVEX_TOOLS", KESTROW_SOURCE_DIR "/tools", 1);
    setenv("MORVEX_I18N", KESTROW_SOURCE_DIR "/Resources/i18n", 1);
    setenv("MORVEX_WORKER", MORVEXWORKER_PATH, 1);
  }
  fs::path root_;
};

// The folder the driver writes its results into, as example.sh's build/example,
// but the test's own; as the library names saved folders: with links resolved.
const fs::path& resultsFolder() {
  static const fs::path out = fs::weakly_canonical(Folders::root() / "example");
  return out;
}

std::string readTextFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

ProgramRun runDriver(const std::string& data, const fs::path& out) {
  Folders::root();
  return runProgram({PYTHON3_PATH, kDriver, KESTROW_CLI, data, out.string()});
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::optional<double> number(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0') return std::nullopt;
  return value;
}

std::string fourDigits(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", value);
  return text;
}

// What the driver printed: "name: /path" lines by name, and the rows of the
// tables below "best:" and "factor:", header first.
struct Printed {
  std::multimap<std::string, fs::path> paths;
  std::map<std::string, std::vector<std::vector<std::string>>> tables;
};

Printed parse(const std::string& out) {
  Printed p;
  std::string table;
  for (const std::string& line : lines(out)) {
    if (line.empty()) {
      table.clear();
    } else if (!table.empty() && line.rfind("  ", 0) == 0) {
      p.tables[table].push_back(words(line));
    } else if (const auto at = line.find(": "); at != std::string::npos) {
      const std::string name = line.substr(0, at);
      const std::string rest = line.substr(at + 2);
      if (name == "best" || name == "factor") {
        table = name;
        p.tables[name];
      } else if (!rest.empty() && rest[0] == '/') {
        p.paths.emplace(name, rest);
      }
    }
  }
  return p;
}

// Reads a CSV file the run wrote: quoted names without commas, plain numbers.
std::map<std::string, std::vector<std::string>> csvRows(const fs::path& file) {
  std::map<std::string, std::vector<std::string>> rows;
  for (const std::string& line : lines(readTextFile(file))) {
    std::vector<std::string> cells;
    std::stringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');) {
      if (cell.size() >= 2 && cell.front() == '"') cell = cell.substr(1, cell.size() - 2);
      cells.push_back(cell);
    }
    if (!cells.empty()) rows[cells[0]] = cells;
  }
  return rows;
}

// q of a categorical factor over the rows the run uses (om has the only
// missing values), computed here as 1 - SSW / SST on zinc; strata of a
// single row do not count towards q.
std::map<std::string, double> categoricalQ() {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : lines(readTextFile(kMeuse))) {
    std::vector<std::string> cells;
    std::stringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');) {
      if (cell.size() >= 2 && cell.front() == '"') cell = cell.substr(1, cell.size() - 2);
      cells.push_back(cell);
    }
    if (header.empty()) {
      header = cells;
    } else {
      rows.push_back(cells);
    }
  }
  const auto column = [&](const std::string& name) {
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  const std::size_t zinc = column("zinc"), om = column("om");
  std::map<std::string, double> q;
  for (const std::string factor : {"ffreq", "soil", "landuse"}) {
    std::map<std::string, std::vector<double>> strata;
    for (const auto& row : rows) {
      if (row[om] != "NA") strata[row[column(factor)]].push_back(std::stod(row[zinc]));
    }
    std::vector<double> all;
    double ssw = 0;
    for (const auto& [name, values] : strata) {
      if (values.size() < 2) continue;
      double mean = 0;
      for (double v : values) mean += v / values.size();
      for (double v : values) ssw += (v - mean) * (v - mean);
      all.insert(all.end(), values.begin(), values.end());
    }
    double mean = 0, sst = 0;
    for (double v : all) mean += v / all.size();
    for (double v : all) sst += (v - mean) * (v - mean);
    q[factor] = 1 - ssw / sst;
  }
  return q;
}

void expectPrintedRun(const ProgramRun& run) {
  ASSERT_EQ(run.status, 0) << run.out;
  const Printed p = parse(run.out);

  // Every printed path exists.
  ASSERT_FALSE(p.paths.empty()) << run.out;
  for (const auto& [name, path] : p.paths) EXPECT_TRUE(fs::exists(path)) << name << ": " << path;
  ASSERT_EQ(p.paths.count("project"), 1u) << run.out;
  ASSERT_EQ(p.paths.count("run folder"), 1u) << run.out;
  const fs::path bundle = p.paths.find("project")->second;
  const fs::path folder = p.paths.find("run folder")->second;
  EXPECT_EQ(bundle, resultsFolder() / "meuse-opgd.kestrow");
  EXPECT_TRUE(fs::is_regular_file(bundle / "project.json"));
  EXPECT_EQ(folder.parent_path(), bundle / "runs");
  EXPECT_EQ(p.paths.find("log")->second, folder / "log.txt");

  // One line for each table and each chart the run recorded.
  std::ifstream in(folder / "run.json");
  const nlohmann::json record = nlohmann::json::parse(in);
  EXPECT_EQ(record["status"], "ok");
  std::size_t tables = 0, charts = 0;
  for (const nlohmann::json& output : record["outputs"]) {
    if (output["type"] == "table") ++tables;
    if (output["type"] == "chart") ++charts;
  }
  EXPECT_GT(charts, 0u);
  EXPECT_EQ(p.paths.count("table best"), 1u);
  EXPECT_EQ(p.paths.count("table factor"), 1u);
  std::size_t tableLines = 0;
  for (const auto& [name, path] : p.paths) tableLines += name.rfind("table ", 0) == 0;
  EXPECT_EQ(tableLines, tables);
  ASSERT_EQ(p.paths.count("chart"), charts);

  // Each chart is an SVG document, and the charts folder holds those alone.
  std::set<fs::path> svgs;
  for (auto [it, end] = p.paths.equal_range("chart"); it != end; ++it) {
    svgs.insert(it->second);
    EXPECT_EQ(it->second.parent_path(), resultsFolder() / "charts");
    pugi::xml_document svg;
    const pugi::xml_parse_result parsed = svg.load_file(it->second.c_str());
    EXPECT_TRUE(parsed) << it->second << ": " << parsed.description();
    EXPECT_STREQ(svg.document_element().name(), "svg") << it->second;
  }
  std::set<fs::path> inFolder;
  for (const auto& e : fs::directory_iterator(resultsFolder() / "charts")) inFolder.insert(e.path());
  EXPECT_EQ(inFolder, svgs);

  // The tables read back as the run's files to 4 significant digits.
  const auto expectTable = [&](const std::string& name, const std::vector<std::string>& header,
                               const std::vector<std::string>& variables) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(p.tables.contains(name)) << run.out;
    const auto& rows = p.tables.at(name);
    ASSERT_EQ(rows.size(), variables.size() + 1) << run.out;
    EXPECT_EQ(rows[0], header);
    const auto stored = csvRows(p.paths.find("table " + name)->second);
    std::vector<std::string> seen;
    for (std::size_t r = 1; r < rows.size(); ++r) {
      ASSERT_EQ(rows[r].size(), header.size()) << run.out;
      seen.push_back(rows[r][0]);
      const std::vector<std::string>& file = stored.at(rows[r][0]);
      for (std::size_t c = 1; c < header.size(); ++c) {
        if (const std::optional<double> value = number(file[c])) {
          EXPECT_EQ(rows[r][c], fourDigits(*value)) << rows[r][0] << " " << header[c];
        } else {
          EXPECT_EQ(rows[r][c], file[c]);
        }
      }
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, variables);
  };
  expectTable("best", {"variable", "method", "n_intervals", "qv"}, {"dist", "elev", "om"});
  expectTable("factor", {"variable", "qv", "sig"}, {"dist", "elev", "ffreq", "landuse", "om", "soil"});
  std::map<std::string, std::vector<std::string>> factor;
  for (const auto& row : p.tables.at("factor")) factor[row[0]] = row;
  for (const auto& [name, q] : categoricalQ()) EXPECT_EQ(factor.at(name)[1], fourDigits(q)) << name;
  for (const auto& row : p.tables.at("best")) {
    if (row[0] == "variable") continue;
    EXPECT_EQ(factor.at(row[0])[1], row[3]) << row[0];
  }
}

TEST(KestrowExampleHostTest, TheMainJobPrintsItsResultsAndARerunReplacesThem) {
  std::error_code ec;
  fs::remove_all(resultsFolder(), ec);
  const ProgramRun first = runDriver(kMeuse, resultsFolder());
  expectPrintedRun(first);
  const ProgramRun again = runDriver(kMeuse, resultsFolder());
  expectPrintedRun(again);
  // The bundle of the first run made way for the second's, its one run alone.
  std::vector<fs::path> runs;
  for (const auto& e : fs::directory_iterator(resultsFolder() / "meuse-opgd.kestrow/runs")) runs.push_back(e.path());
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(parse(again.out).paths.find("run folder")->second, runs[0]);
}

TEST(KestrowExampleHostTest, AFailedStepEndsTheDriverWithItsMessage) {
  const fs::path out = Folders::root() / "out";
  const std::string missing = (Folders::root() / "absent.csv").string();
  const ProgramRun run = runProgram({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", PYTHON3_PATH, kDriver, KESTROW_CLI,
                                     missing, out.string()});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("example: "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("absent.csv"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("project: "), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists(out / "meuse-opgd.kestrow"));
}

}  // namespace
}  // namespace kestrow::host_testing
