// Charts the real worker writes for an "opgd" run on the Meuse data: every one
// reads, writes back to the worker's JSON value, takes the run's coordinate
// system, and survives hostile mutations of its text.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "charts/chart_spec.h"
#include "workerclient/bridge_table.h"
#include "workerclient/worker_client.h"

namespace kestrow::charts {
namespace {

using workerclient::BridgeColumn;
using workerclient::BridgeResult;
using workerclient::BridgeTable;

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  std::string cell;
  while (std::getline(in, cell, ',')) out.push_back(cell);
  return out;
}

// testdata/meuse.csv: the Meuse soil data with a ".geom" column of point texts.
BridgeTable meuse() {
  std::ifstream in(KESTROW_SOURCE_DIR "/bridge/charts/testdata/meuse.csv");
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> names = split(line);
  std::vector<std::vector<std::string>> rows;
  while (std::getline(in, line)) rows.push_back(split(line));
  std::vector<BridgeColumn> columns;
  for (std::size_t c = 0; c < names.size(); ++c) {
    const std::string& n = names[c];
    std::vector<std::optional<std::string>> texts;
    std::vector<std::optional<double>> numbers;
    for (const auto& r : rows) {
      const bool na = r.at(c) == "NA";
      texts.push_back(na ? std::nullopt : std::optional<std::string>(r[c]));
      if (n != ".geom" && n != "ffreq" && n != "soil" && n != "lime" && n != "landuse") {
        numbers.push_back(na ? std::nullopt : std::optional<double>(std::stod(r[c])));
      }
    }
    if (n == ".geom") {
      columns.push_back(BridgeColumn::strings(n, texts));
    } else if (numbers.size() == rows.size()) {
      columns.push_back(BridgeColumn::numeric(n, numbers));
    } else {
      columns.push_back(BridgeColumn::categorical(n, texts));
    }
  }
  return BridgeTable("data", std::move(columns));
}

const BridgeResult& opgdRun() {
  static const BridgeResult result = workerclient::WorkerClient(MORVEXWORKER_PATH)
                                         .run("opgd",
                                              R"({"y":"zinc","cont":["dist","elev","om"],)"
                                              R"("cat":["ffreq","soil","landuse"],"map_units":"metres"})",
                                              {meuse()}, workerclient::BridgeOptions(2, workerclient::BridgeOptions::Mode::fast));
  return result;
}

int mapStyles(const ChartSpec& s, const std::optional<std::string>& crs) {
  int n = s.map && s.map->crs == crs ? 1 : 0;
  if (s.panels) {
    for (const auto& p : *s.panels) n += mapStyles(p, crs);
  }
  return n;
}

TEST(ChartWorkerTest, EveryChartReadsAndWritesBackTheWorkersValue) {
  const BridgeResult& r = opgdRun();
  ASSERT_TRUE(r.isOK()) << (r.error ? r.error->en() : "");
  ASSERT_FALSE(r.charts.empty());
  bool sawRiskMeanMaps = false, sawFeatureMapPanel = false;
  for (const auto& chart : r.charts) {
    SCOPED_TRACE(chart.id);
    const ChartSpec spec = chart.spec<ChartSpec>();
    const std::string written = spec.encode();
    // Nothing lost, nothing invented: the same JSON value, numbers exact.
    EXPECT_EQ(nlohmann::json::parse(written), nlohmann::json::parse(chart.json));  // key order ignored
    EXPECT_EQ(ChartSpec::decode(written).encode(), written);
    if (chart.id == "riskmeanmaps") sawRiskMeanMaps = spec.lacksMapCRS();
    if (chart.id == "feature" && spec.panels) {
      for (const auto& p : *spec.panels) sawFeatureMapPanel |= p.map.has_value();
    }
    const ChartSpec filled = spec.withMapCRS("EPSG:28992");
    EXPECT_FALSE(filled.lacksMapCRS());
    EXPECT_EQ(mapStyles(filled, std::string("EPSG:28992")), mapStyles(spec, std::nullopt));
    ChartSpec undone = filled;
    // Only the map styles changed: strip the system again and compare.
    std::function<void(ChartSpec&, const ChartSpec&)> strip = [&](ChartSpec& f, const ChartSpec& o) {
      if (f.map && o.map && !o.map->crs) f.map->crs.reset();
      if (f.panels) {
        for (std::size_t i = 0; i < f.panels->size(); ++i) strip((*f.panels)[i], (*o.panels)[i]);
      }
    };
    strip(undone, spec);
    EXPECT_EQ(undone, spec);
  }
  EXPECT_TRUE(sawRiskMeanMaps);
  EXPECT_TRUE(sawFeatureMapPanel);
  std::vector<ChartSpec> all;
  for (const auto& chart : r.charts) all.push_back(chart.spec<ChartSpec>());
  EXPECT_FALSE(ChartSpec::largeMapNote(all));  // 155 points
}

// Hostile text: every outcome is a chart or a DecodingError, never a crash.
void decodesOrRefuses(const std::string& text) {
  try {
    const ChartSpec s = ChartSpec::decode(text);
    (void)s.encode();
  } catch (const DecodingError&) {
  } catch (const EncodingError&) {
  }
}

TEST(ChartWorkerTest, HostileMutationsOfTheFeatureChart) {
  const BridgeResult& r = opgdRun();
  ASSERT_TRUE(r.isOK());
  const auto feature = r.chart("feature");
  ASSERT_TRUE(feature);
  const std::string& base = feature->json;
  std::mt19937_64 random(20261226);
  const std::string pieces[] = {"null", "1e400", "9223372036854775808", "-1", "2.5", "\"\xff\xfe\"", "{}", "[]",
                                "\"", "true", "\"\xed\xa0\x80\""};
  for (int i = 0; i < 800; ++i) {
    std::string t = base;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = random() % t.size();
      switch (random() % 4) {
        case 0: t[at] = static_cast<char>(random() % 256); break;
        case 1: t.erase(at, 1 + random() % 8); break;
        case 2: t.insert(at, pieces[random() % std::size(pieces)]); break;
        default: t.resize(at); break;
      }
      if (t.empty()) t = "{";
    }
    decodesOrRefuses(t);
  }
  for (std::size_t cut = 0; cut < base.size(); cut += 61) decodesOrRefuses(base.substr(0, cut));
  // Nesting past the JSON depth cap.
  decodesOrRefuses(std::string(100000, '[') + std::string(100000, ']'));
  decodesOrRefuses(std::string(100000, '['));
  EXPECT_THROW(ChartSpec::decode(std::string(600, '[') + std::string(600, ']')), DecodingError);
}

}  // namespace
}  // namespace kestrow::charts
