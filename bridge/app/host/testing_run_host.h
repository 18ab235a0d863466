#pragma once
// Test support for hosts that run tools: the shared library loaded with
// dlopen after its tools, XDG folders and time zone were pointed at a fresh
// folder, and the node lookups such a host needs. Each case gets a library
// and folders of its own (see caseNumber), run alone or beside the others.
#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <random>
#include <regex>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <thread>
#include <utility>
#include <vector>

#include <gdal.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include "app/host/testing_host.h"
#include "data/testing_data.h"

// GDAL's driver registration, reached through the library's first request,
// takes its own mutexes in both orders on one thread; ThreadSanitizer reports
// that as a possible deadlock inside GDAL. Defined here, not inline: each host
// that runs tools is a program of one file.
extern "C" const char* __tsan_default_suppressions() {
  return "deadlock:CPLAcquireMutex\ndeadlock:CPLCreateOrAcquireMutexEx\n";
}

namespace kestrow::host_testing {

// Each host program writes the tools it needs besides opgd into the tools
// folder before the library loads (an empty function when it needs none).
void writeHostTools(const fs::path& tools);

// A shipped tool's own manifest, as the product ships it, in the host's tools folder.
inline void copyProjectTool(const fs::path& tools, const std::string& id) {
  fs::create_directories(tools / id);
  fs::copy_file(fs::path(KESTROW_SOURCE_DIR) / "tools" / id / "tool.json", tools / id / "tool.json");
}

// The library with the project's opgd manifest and the program's own tools,
// in folders of the case that runs now.
class RunHost {
 public:
  static RunHost& shared() {
    RunHost& host = hostOfThisCase<RunHost>();
    // The last case's folders go at exit, each earlier one's when the next
    // case makes its own.
    static const struct Remover {
      ~Remover() { shared().leave(); }
    } remover;
    return host;
  }
  Reply send(const Reply& request, kestrow_progress progress = nullptr, void* context = nullptr) {
    return parsedReply(exports_.text(request.dump().c_str(), progress, context));
  }
  // The reply text of a request text as it is, well-formed or not.
  std::string sendText(const std::string& request) { return exports_.text(request.c_str()); }
  fs::path root;
  void leave() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

 private:
  friend RunHost& hostOfThisCase<RunHost>();
  RunHost() {
    std::string pattern = (fs::temp_directory_path() / "kestrow-runhost-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    root = pattern;
    const fs::path tools = root / "Tools";
    fs::create_directories(tools / "opgd");
    fs::copy_file(fs::path(KESTROW_SOURCE_DIR) / "tools/opgd/tool.json", tools / "opgd/tool.json");
    writeHostTools(tools);
    // Eight hours east of UTC without daylight saving: start times print the
    // same wherever the test runs.
    useHostHome(root, tools, MORVEXWORKER_PATH, "UTC-8");
    exports_ = BridgeExports::load();
  }
  ~RunHost() { exports_.unload(); }
  RunHost(const RunHost&) = delete;
  RunHost& operator=(const RunHost&) = delete;
  BridgeExports exports_;
};

inline Reply send(const Reply& request) { return RunHost::shared().send(request); }

// Requests each answered ok with its case's note, each traced by its request;
// `also` checks what else its reply must show.
inline void expectEachAnsweredWithItsNote(const std::vector<std::pair<Reply, std::string>>& cases,
                                          const std::function<void(const Reply&)>& also) {
  for (const auto& [request, note] : cases) {
    SCOPED_TRACE(request.dump());
    const Reply r = send(request);
    EXPECT_EQ(r.value("ok", false), true);
    EXPECT_EQ(r.value("note", ""), note);
    also(r);
  }
}

// A folder of the test's own under its root, made when first asked for.
inline fs::path testFolder(const std::string& name) {
  const fs::path folder = RunHost::shared().root / name;
  fs::create_directories(folder);
  return folder;
}

// What `make` makes, kept for the host of the case that runs now: the host
// of a later case (a case repeated among them) has folders of its own, and
// what was made in the earlier one's is gone with it. The host is asked for
// first, as that is where an earlier case's host leaves.
template <class Make>
const std::invoke_result_t<Make>& madeForThisCasesHost(Make make) {
  static fs::path madeIn;
  static std::optional<std::invoke_result_t<Make>> made;
  const fs::path& root = RunHost::shared().root;
  if (!made || madeIn != root) {
    made.reset();
    made = make();
    madeIn = root;
  }
  return *made;
}

// A file of point layers of a vector driver (a GeoPackage, a FileGDB, a
// shapefile), each with a whole-number field "v", in the system `epsg`;
// `counts` gives each layer's name and features, feature i at origin + i × step.
inline void writePointLayers(const fs::path& file, const char* driverName,
                             const std::vector<std::pair<std::string, int>>& counts, int epsg = 28992,
                             std::pair<double, double> origin = {180000, 330000}, std::pair<double, double> step = {100, 50}) {
  GDALAllRegister();
  GDALDriverH driver = GDALGetDriverByName(driverName);
  ASSERT_NE(driver, nullptr) << driverName;
  GDALDatasetH ds = GDALCreate(driver, file.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  ASSERT_NE(ds, nullptr) << CPLGetLastErrorMsg();
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, epsg);
  for (const auto& [name, count] : counts) {
    OGRLayerH layer = GDALDatasetCreateLayer(ds, name.c_str(), srs, wkbPoint, nullptr);
    ASSERT_NE(layer, nullptr) << CPLGetLastErrorMsg();
    OGRFieldDefnH field = OGR_Fld_Create("v", OFTInteger);
    OGR_L_CreateField(layer, field, TRUE);
    OGR_Fld_Destroy(field);
    for (int i = 0; i < count; ++i) {
      OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
      OGR_F_SetFieldInteger(feature, 0, i);
      OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
      OGR_G_SetPoint_2D(point, 0, origin.first + step.first * i, origin.second + step.second * i);
      OGR_F_SetGeometryDirectly(feature, point);
      ASSERT_EQ(OGR_L_CreateFeature(layer, feature), OGRERR_NONE);
      OGR_F_Destroy(feature);
    }
  }
  OSRDestroySpatialReference(srs);
  GDALClose(ds);
}

// The library's working folder for the life of the value, as a host started
// in a data folder has it; the test's own is back at its end.
class WorkingFolder {
 public:
  explicit WorkingFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
  ~WorkingFolder() { fs::current_path(before_); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  fs::path before_;
};

// "panel_run" sent from a thread of its own and waited on until the worker
// computes (it has reported progress and the state says "running"), so a test
// can look at the running application and cancel the run. Left unfinished,
// the run is cancelled at the end of the scope.
class ComputingRun {
 public:
  ComputingRun() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      state_ = send({{"op", "state"}});
    } while (!(started_.load() && state_.value("running", false)) && std::chrono::steady_clock::now() < deadline);
  }
  ~ComputingRun() {
    if (!host_.joinable()) return;
    send({{"op", "run_cancel"}});
    host_.join();
  }
  ComputingRun(const ComputingRun&) = delete;
  ComputingRun& operator=(const ComputingRun&) = delete;
  // The state once the worker computed (or the last one read before 20 s).
  const Reply& state() const { return state_; }
  // The reply of "panel_run", once the run has ended.
  Reply finished() {
    host_.join();
    return done_;
  }

 private:
  static int progressed(void* started, double, const char*) {
    static_cast<std::atomic<bool>*>(started)->store(true);
    return 0;
  }
  std::atomic<bool> started_{false};
  Reply done_;
  Reply state_;
  // Last: the thread starts once the members it writes exist.
  std::thread host_{[this] { done_ = RunHost::shared().send({{"op", "panel_run"}}, &progressed, &started_); }};
};

// The first node, depth first, that the test accepts; pop-up items are texts,
// not nodes.
inline const Reply* find(const Reply& nodes, const std::function<bool(const Reply&)>& test) {
  if (nodes.is_array()) {
    for (const Reply& n : nodes) {
      if (const Reply* hit = find(n, test)) return hit;
    }
    return nullptr;
  }
  if (!nodes.is_object()) return nullptr;
  if (test(nodes)) return &nodes;
  if (nodes.value("k", "") != "popup" && nodes.contains("items")) return find(nodes["items"], test);
  return nullptr;
}
inline const Reply* withID(const Reply& nodes, const std::string& id) {
  return find(nodes, [&](const Reply& n) { return n.value("id", "") == id; });
}
inline const Reply* withText(const Reply& nodes, const std::string& kind, const std::string& text) {
  return find(nodes, [&](const Reply& n) { return n.value("k", "") == kind && n.value("text", "") == text; });
}
inline const Reply* containing(const Reply& nodes, const std::string& kind, const std::string& part) {
  return find(nodes, [&](const Reply& n) {
    return n.value("k", "") == kind && n.value("text", "").find(part) != std::string::npos;
  });
}
inline const Reply* named(const Reply& nodes, const std::string& name) {
  return find(nodes, [&](const Reply& n) { return n.value("name", "") == name; });
}
// The form column under a field label.
inline const Reply* field(const Reply& nodes, const std::string& label) {
  return find(nodes, [&](const Reply& n) {
    return n.value("k", "") == "column" && n.contains("items") && !n["items"].empty() &&
           n["items"][0].value("text", "") == label;
  });
}
inline std::string action(const Reply* node) {
  EXPECT_NE(node, nullptr);
  return node ? node->value("action", "") : "";
}
inline Reply act(const std::string& id, const Reply& value = Reply()) {
  Reply request{{"op", "act"}, {"action", id}};
  if (!value.is_null()) request["value"] = value;
  return send(request);
}
// The place of `item` in a pop-up; of a layer chooser, where other layers
// have the name `item` and each is listed with the words that tell it apart
// after it ("cols (d1/cols.zip)"), the first of them, as the first of the
// name was taken where nothing told them apart.
inline std::int64_t indexOf(const Reply* popup, const std::string& item) {
  EXPECT_NE(popup, nullptr);
  if (!popup) return -1;
  const Reply& items = popup->value("items", Reply::array());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i] == item) return static_cast<std::int64_t>(i);
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string listed = items[i].is_string() ? items[i].get<std::string>() : "";
    if (listed.starts_with(item + " (") || listed.starts_with(item + "\uFF08")) return static_cast<std::int64_t>(i);
  }
  ADD_FAILURE() << item << " not in " << items.dump();
  return -1;
}
// The item a pop-up shows as chosen.
inline std::string selected(const Reply* popup) {
  EXPECT_NE(popup, nullptr);
  if (!popup) return "";
  const Reply& items = popup->value("items", Reply::array());
  const std::int64_t at = popup->value("selected", std::int64_t{-1});
  if (at < 0 || static_cast<std::size_t>(at) >= items.size()) {
    ADD_FAILURE() << "no chosen item in " << popup->dump();
    return "";
  }
  return items.at(static_cast<std::size_t>(at)).get<std::string>();
}
// The inspector's nodes of a state; none, and a failure, in a reply without them.
inline const Reply& nodes(const Reply& state) {
  static const Reply none = Reply::array();
  if (!state.contains("inspector") || !state.at("inspector").contains("nodes")) {
    ADD_FAILURE() << "no inspector nodes in " << state.dump().substr(0, 600);
    return none;
  }
  return state.at("inspector").at("nodes");
}
// The value of the information sheet's row under that key in a reply that
// shows a layer in the inspector, or nothing.
inline std::optional<std::string> infoRow(const Reply& state, const std::string& key, const std::string& language = "en") {
  const Reply* tab = withID(nodes(state), "inspector-tab");
  if (!tab) return std::nullopt;
  const Reply info = act(tab->value("action", ""), indexOf(tab, wording("morvex.inspector.info.a2cd8d", {}, language)));
  const Reply* row = find(nodes(info), [&](const Reply& n) {
    return n.value("k", "") == "row" && n.contains("items") && n["items"].size() == 2 &&
           n["items"][0].value("text", "") == key;
  });
  if (!row) return std::nullopt;
  return (*row)["items"][1].value("text", "");
}
// The inspector on its Style tab, as the host shows it once the user picks
// that tab; the tab is kept across layers, so it is chosen each time.
inline Reply styleTab(const Reply& state, const std::string& language) {
  const Reply* tab = withID(nodes(state), "inspector-tab");
  if (!tab) return state;
  return act(tab->value("action", ""), indexOf(tab, wording("morvex.inspector.style.69a420", {}, language)));
}

// The id of the state's layer of that name.
inline std::string layerID(const Reply& state, const std::string& name) {
  for (const Reply& l : state.value("layers", Reply::array())) {
    if (l.value("name", "") == name) return l.value("id", "");
  }
  ADD_FAILURE() << name << " not among " << state.value("layers", Reply::array()).dump();
  return "";
}
// The state's layers by name, in the order of its list.
inline std::vector<std::string> layerNames(const Reply& state) {
  std::vector<std::string> names;
  for (const Reply& layer : state.value("layers", Reply::array())) names.push_back(layer.value("name", ""));
  return names;
}
// The framed boxes of a tutorial's notes round the controls they point at
// (pop-up items are texts, not nodes).
inline std::size_t framedBoxes(const Reply& nodes) {
  std::size_t n = 0;
  if (nodes.is_array()) {
    for (const Reply& node : nodes) n += framedBoxes(node);
  } else if (nodes.is_object() && nodes.value("k", "") != "popup") {
    n += nodes.value("k", "") == "box" && nodes.value("style", "") == "framed";
    if (nodes.contains("items")) n += framedBoxes(nodes["items"]);
  }
  return n;
}

// 40 points with y = floor(i / 2) for row i and three categorical factors:
// "one" has a stratum of a single row (row 0) beside three of 13 rows,
// "three" has three (rows 0-2) beside two of 18 and 19 rows, and "parity"
// splits the rows by i mod 2 into two strata holding the same values 0 to
// 19, so its q is exactly 0: each stratum's sum of squares is 665 and the
// whole's 1330 (sum((0:19 - 9.5)^2) = 665, done by hand).
inline fs::path strataCSV() {
  std::string csv = "x,y,value,one,three,parity\n";
  for (int i = 0; i < 40; ++i) {
    csv += std::to_string(181000 + 10 * i) + "," + std::to_string(333000 + 7 * (i * 7 % 40)) + "," +
           std::to_string(i / 2) + "," + (i == 0 ? std::string("s") : "c" + std::to_string(i % 3)) + "," +
           (i < 3 ? "u" + std::to_string(i) : "g" + std::to_string(i % 2)) + ",p" + std::to_string(i % 2) + "\n";
  }
  const fs::path file = testFolder("data") / "strata.csv";
  writeFile(file, csv);
  return file;
}

// A CSV of points on the map through the CSV-points tool; answers the state
// after it.
inline Reply pointsOnMap(const fs::path& csv, const std::string& crs) {
  Reply s = send({{"op", "tool"}, {"tool", "data.csv-points"}});
  EXPECT_EQ(s["inspector"]["kind"], "tool");
  s = act(action(find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; })), csv.string());
  s = act(action(withID(nodes(s), "data:crs")), crs);
  return act(action(withID(nodes(s), "run")));
}
// The form of the state `s` with its layer chosen afresh: a tool's form is
// kept between openings and choosing its layer again keeps the fields ticked
// on it, so the layer is first unset, which clears them; answers the state.
inline Reply chooseLayerAfresh(const Reply& s, const std::string& layerName) {
  const Reply* layer = withID(nodes(s), "param:layer");
  const Reply unset = act(action(layer), 0);
  layer = withID(nodes(unset), "param:layer");
  return act(action(layer), indexOf(layer, layerName));
}
// The tool's form with its layer (afresh) and its response chosen; answers
// nothing, as the caller ticks its lists next.
inline void toolFormOn(const std::string& tool, const std::string& layerName, const std::string& response) {
  Reply s = chooseLayerAfresh(send({{"op", "tool"}, {"tool", tool}}), layerName);
  const Reply* y = withID(nodes(s), "param:y");
  act(action(y), indexOf(y, response));
}
// The map figures of the last run, as the chart page shows them: the SVG of
// each figure whose title begins "Maps of".
inline std::vector<std::string> mapFigures() {
  Reply page = send({{"op", "page"}, {"page", 3}});
  const std::vector<std::string> items = withID(page["chart"]["bar"], "chart-list")->value("items", std::vector<std::string>());
  std::vector<std::string> out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].find("Maps of") == std::string::npos) continue;
    page = send({{"op", "page"}, {"page", 3}});
    const Reply shown = act(action(withID(page["chart"]["bar"], "chart-list")), static_cast<std::int64_t>(i));
    out.push_back(shown["chart"].value("svg", ""));
  }
  return out;
}
// 120 points in longitude and latitude from `west` east across the
// antimeridian over `width` degrees, from `south` over `height` degrees of
// latitude (179.5° E to 179.5° W, 20° S to 10° S unless told): v rises
// eastward with noise, a and b are noise, m1 predicts v closely and m2
// poorly. Written as "<stem>.csv" in the test's data folder, columns x and
// y, from -180° to 180°.
inline fs::path antimeridianCSV(const std::string& stem, std::uint64_t seed, double west = 179.5, double width = 1,
                                double south = -20, double height = 10) {
  std::mt19937_64 draw(seed);
  const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
  std::string text = "x,y,v,a,b,m1,m2\n";
  for (int i = 0; i < 120; ++i) {
    const double east = unit(), lat = south + height * unit(), a = unit(), b = unit();
    double lon = west + width * east;
    if (lon > 180) lon -= 360;
    const double v = 4 * east + a + 0.3 * unit();
    char row[300];
    std::snprintf(row, sizeof row, "%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g\n", lon, lat, v, a, b,
                  4 * east + a + 0.1 * unit(), 2 + unit());
    text += row;
  }
  const fs::path file = testFolder("data") / (stem + ".csv");
  writeFile(file, text);
  return file;
}
// Cells of one degree 170° E to 170° W (written from -180° to 180°), from
// `south` over `height` degrees, as polygons in a GeoJSON file in EPSG:4326
// or EPSG:3857 (x = lon × 20037508.342789244 / 180, y = R ln tan(45° + lat/2)
// on the sphere of R = 6378137 m, as `cs2cs` has it), with antimeridianCSV's
// columns; written as "<stem>.geojson" in the test's data folder.
inline fs::path antimeridianPolygons(const std::string& stem, int epsg, double south, double height) {
  std::mt19937_64 draw(static_cast<std::uint64_t>(epsg) * 1000 + static_cast<std::uint64_t>(south + 100));
  const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
  const auto place = [&](double lon, double lat) {
    if (lon > 180) lon -= 360;
    char xy[100];
    if (epsg == 3857) {
      constexpr double kRadius = 6378137, kPi = 3.141592653589793;
      std::snprintf(xy, sizeof xy, "[%.17g,%.17g]", lon * 20037508.342789244 / 180,
                    kRadius * std::log(std::tan(kPi / 4 + lat * kPi / 360)));
    } else {
      std::snprintf(xy, sizeof xy, "[%.17g,%.17g]", lon, lat);
    }
    return std::string(xy);
  };
  std::string text = R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":"EPSG:)" +
                     std::to_string(epsg) + R"("}},"features":[)";
  bool first = true;
  for (int column = 0; column < 20; ++column) {
    for (int row = 0; row < static_cast<int>(height); ++row) {
      // The cell's west edge, kept on its own side of 180°: a cell reaching
      // 180° from the west ends there, one from the east starts at -180°.
      const double west = 170 + column, lat = south + row;
      const double east = (column + 1) / 20.0, a = unit(), b = unit();
      const double v = 4 * east + a + 0.3 * unit();
      const double w = west >= 180 ? west - 360 : west, e = w + 1;
      const std::string ring = "[" + place(w, lat) + "," + place(e, lat) + "," + place(e, lat + 1) + "," +
                               place(w, lat + 1) + "," + place(w, lat) + "]";
      char fields[300];
      std::snprintf(fields, sizeof fields, R"("v":%.17g,"a":%.17g,"b":%.17g,"m1":%.17g,"m2":%.17g)", v, a, b,
                    4 * east + a + 0.1 * unit(), 2 + unit());
      text += std::string(first ? "" : ",") + R"({"type":"Feature","properties":{)" + fields +
              R"(},"geometry":{"type":"Polygon","coordinates":[)" + ring + "]}}";
      first = false;
    }
  }
  text += "]}";
  const fs::path file = testFolder("data") / (stem + ".geojson");
  writeFile(file, text);
  return file;
}
// The widest span of the x values by which a map panel of the chart places
// its marks.
inline double widestMarkSpan(const nlohmann::json& chart) {
  double widest = 0;
  for (const auto& panel : chart.value("panels", nlohmann::json::array())) {
    for (const auto& series : panel.value("series", nlohmann::json::array())) {
      const std::string x = series.value("x", "");
      for (const auto& column : panel["data"]["columns"]) {
        if (column.value("name", "") != x || !column.contains("numbers")) continue;
        double lo = 1e300, hi = -1e300;
        for (const auto& v : column["numbers"]) {
          if (v.is_number()) lo = std::min(lo, v.get<double>()), hi = std::max(hi, v.get<double>());
        }
        if (hi >= lo) widest = std::max(widest, hi - lo);
      }
    }
  }
  return widest;
}
// The lengths in km the scale bars of an SVG name ("20 km").
inline std::vector<double> scaleBarKm(const std::string& svg) {
  static const std::regex bar(">([0-9]+(\\.[0-9]+)?) km<");
  std::vector<double> out;
  for (auto m = std::sregex_iterator(svg.begin(), svg.end(), bar); m != std::sregex_iterator(); ++m)
    out.push_back(std::stod((*m)[1]));
  return out;
}
// The empty room of a figure in mm: the largest gap between one row of plots
// and the next, and the room between the last row and the figure's foot.
inline std::pair<double, double> roomAroundPlots(const std::string& svg) {
  static const std::regex clip(
      R"re(<clipPath id="plot-[0-9]+"><rect x="[-0-9.]+" y="([-0-9.]+)" width="[-0-9.]+" height="([-0-9.]+)"/>)re");
  static const std::regex box(R"re(viewBox="0 0 [0-9.]+ ([0-9.]+)")re");
  std::map<double, double> rows;  // top → bottom, in points
  for (auto m = std::sregex_iterator(svg.begin(), svg.end(), clip); m != std::sregex_iterator(); ++m) {
    const double top = std::stod((*m)[1]);
    rows[top] = std::max(rows[top], top + std::stod((*m)[2]));
  }
  std::smatch page;
  if (rows.empty() || !std::regex_search(svg, page, box)) return {INFINITY, INFINITY};
  constexpr double ptPerMM = 72 / 25.4;
  // A plot that starts lower but ends higher (a key beside a tall map) ends
  // no row: the room below is measured from the lowest end above it.
  double gap = 0, bottom = rows.begin()->second;
  for (const auto& [top, end] : rows) {
    gap = std::max(gap, top - bottom);
    bottom = std::max(bottom, end);
  }
  return {gap / ptPerMM, (std::stod(page[1]) - bottom) / ptPerMM};
}
// Each scale bar of a figure: kilometres of ground per SVG unit that it
// states (its label over the outlined bar's width), and the latitude its
// label says it is true at, if any ("200 km at 57° N", "200 km（北纬 57°处）").
struct FigureBar {
  double kmPerUnit = 0;
  std::optional<double> trueAt;
};
inline std::vector<FigureBar> figureBars(const std::string& svg) {
  static const std::regex bar(
      R"re(>([0-9]+(?:\.[0-9]+)?) (km|m)(?: at ([0-9]+)° ([NS])|（(北|南)纬 ([0-9]+)°处）)?</text>\s*<rect[^>]*/>\s*<rect[^>]*width="([0-9.]+)"[^>]*fill="none")re");
  std::vector<FigureBar> out;
  for (auto m = std::sregex_iterator(svg.begin(), svg.end(), bar); m != std::sregex_iterator(); ++m) {
    const double length = std::stod((*m)[1]) / ((*m)[2] == "m" ? 1000 : 1);
    FigureBar b{length / std::stod((*m)[7]), std::nullopt};
    if ((*m)[3].matched) b.trueAt = std::stod((*m)[3]) * ((*m)[4] == "S" ? -1 : 1);
    if ((*m)[6].matched) b.trueAt = std::stod((*m)[6]) * ((*m)[5] == "南" ? -1 : 1);
    out.push_back(b);
  }
  return out;
}

// Kilometres of ground per SVG unit that each scale bar of a figure states.
inline std::vector<double> barKmPerUnit(const std::string& svg) {
  std::vector<double> out;
  for (const FigureBar& b : figureBars(svg)) out.push_back(b.kmPerUnit);
  return out;
}

// The span across x of the circles in the first map's marks, in SVG units.
inline double firstMapSpan(const std::string& svg) {
  const std::size_t from = svg.find("<g id=\"marks-1\"");
  if (from == std::string::npos) return 0;
  const std::string group = svg.substr(from, svg.find("</g>", from) - from);
  static const std::regex circle("<circle cx=\"([-0-9.]+)\"");
  double lo = INFINITY, hi = -INFINITY;
  for (auto m = std::sregex_iterator(group.begin(), group.end(), circle); m != std::sregex_iterator(); ++m) {
    lo = std::min(lo, std::stod((*m)[1]));
    hi = std::max(hi, std::stod((*m)[1]));
  }
  return hi > lo ? hi - lo : 0;
}

// The widest gap between neighbouring circles across the first map's marks,
// over the marks' whole span, in SVG units: two pieces at the ends of a band
// leave one as wide as the band less the pieces.
inline std::pair<double, double> firstMapGapAndSpan(const std::string& svg) {
  const std::size_t from = svg.find("<g id=\"marks-1\"");
  if (from == std::string::npos) return {0, 0};
  const std::string group = svg.substr(from, svg.find("</g>", from) - from);
  static const std::regex circle("<circle cx=\"([-0-9.]+)\"");
  std::vector<double> cx;
  for (auto m = std::sregex_iterator(group.begin(), group.end(), circle); m != std::sregex_iterator(); ++m)
    cx.push_back(std::stod((*m)[1]));
  if (cx.size() < 2) return {0, 0};
  std::sort(cx.begin(), cx.end());
  double gap = 0;
  for (std::size_t i = 1; i < cx.size(); ++i) gap = std::max(gap, cx[i] - cx[i - 1]);
  return {gap, cx.back() - cx.front()};
}

// A map of antimeridianCSV's points 170° E to 170° W drawn in EPSG:3857: its
// first map's marks as one piece, and each bar true to the `groundKm` they
// span at the map's middle latitude.
// Strips 170° E to 170° W near the equator and at 60° S, with the ground
// their 20° span at their middle latitude (WGS 84: 107.55 and 55.80 km a
// degree, `geod -I` along the parallel).
struct AntimeridianStrip {
  std::string stem;
  double south, height, groundKm;
};
inline void PrintTo(const AntimeridianStrip& s, std::ostream* out) { *out << s.stem; }
inline std::vector<AntimeridianStrip> antimeridianStrips() {
  return {{"strip15s", -20, 10, 2151}, {"strip60s", -62, 4, 1116}};
}
inline fs::path antimeridianCSV(const AntimeridianStrip& strip) {
  return antimeridianCSV(strip.stem, 3857, 170, 20, strip.south, strip.height);
}
// With `gapAndSpan`, the marks' widest gap and span measured otherwise (a
// map of polygons).
inline void expectOnePieceWithATrueBar(const std::string& svg, double groundKm,
                                       std::optional<std::pair<double, double>> gapAndSpan = std::nullopt) {
  ASSERT_FALSE(svg.empty());
  const auto [gap, span] = gapAndSpan ? *gapAndSpan : firstMapGapAndSpan(svg);
  ASSERT_GT(span, 0);
  EXPECT_LT(gap, span / 10) << gap << " of " << span;
  const std::vector<double> bars = barKmPerUnit(svg);
  EXPECT_FALSE(bars.empty());
  for (const double kmPerUnit : bars) EXPECT_NEAR(span * kmPerUnit / groundKm, 1, 0.05);
}

// meuse on the map through the CSV-points tool; answers the state after it.
inline Reply meuseOnMap() { return pointsOnMap(KESTROW_SOURCE_DIR "/examples/data/meuse.csv", "EPSG:28992"); }

// Ticks (or unticks) the named boxes of the field list under a label, one
// state at a time.
inline void tick(const std::string& label, const std::vector<std::string>& names, bool on = true) {
  for (const std::string& name : names) {
    const Reply now = send({{"op", "state"}});
    const Reply* column = field(nodes(now), label);
    ASSERT_NE(column, nullptr) << label;
    act(action(withText(*column, "checkbox", name)), on);
  }
}

// The opgd form on meuse_points for zinc, with those factors ticked (by
// default dist, elev, om; ffreq, soil, landuse); answers the state.
inline Reply opgdFilled(const std::vector<std::string>& continuous = {"dist", "elev", "om (2 missing)"},
                        const std::vector<std::string>& categorical = {"ffreq", "soil", "landuse"}) {
  Reply s = send({{"op", "tool"}, {"tool", "opgd"}});
  const Reply* layer = withID(nodes(s), "param:layer");
  s = act(action(layer), indexOf(layer, "meuse_points"));
  const Reply* y = withID(nodes(s), "param:y");
  act(action(y), indexOf(y, "zinc"));
  tick("Continuous factors", continuous);
  tick("Categorical factors", categorical);
  return send({{"op", "state"}});
}

// Runs the tool of the state's panel through "act" and "panel_run"; answers
// the state.
inline Reply runFrom(const Reply& state) {
  const Reply prepared = act(action(withID(nodes(state), "run")));
  EXPECT_EQ(prepared.value("run", false), true) << nodes(prepared).dump();
  return send({{"op", "panel_run"}});
}
// Runs the shown tool through "act" and "panel_run"; answers the state.
inline Reply runShownTool() { return runFrom(send({{"op", "state"}})); }
// Presses the panel's Run button: only a run the form lets through goes on to
// "panel_run". Answers the state.
inline Reply pressRun(const Reply& state) {
  const Reply prepared = act(action(withID(nodes(state), "run")));
  return prepared.value("run", false) ? send({{"op", "panel_run"}}) : prepared;
}

// The default opgd form run through the real worker; answers the state after it.
inline Reply opgdRun() {
  opgdFilled();
  return runShownTool();
}

// The run folders of a tool under the test's folders, oldest first.
inline std::vector<fs::path> runFolders(const std::string& tool) {
  std::vector<fs::path> found;
  for (const auto& e : fs::recursive_directory_iterator(RunHost::shared().root)) {
    if (e.path().filename() != "run.json") continue;
    std::ifstream in(e.path());
    const auto j = nlohmann::json::parse(in);
    if (j["tool"]["id"] == tool) found.push_back(e.path().parent_path());
  }
  std::sort(found.begin(), found.end());
  return found;
}
// A numeric field of a GeoPackage's first layer, in feature order; NaN for an
// empty cell.
inline std::vector<double> gpkgNumbers(const fs::path& file, const std::string& name) {
  GDALAllRegister();
  std::vector<double> out;
  GDALDatasetH ds = GDALOpenEx(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  EXPECT_NE(ds, nullptr) << file;
  if (!ds) return out;
  OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
  const int index = OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(layer), name.c_str());
  EXPECT_GE(index, 0) << name << " not in " << file;
  OGR_L_ResetReading(layer);
  for (OGRFeatureH f; index >= 0 && (f = OGR_L_GetNextFeature(layer)) != nullptr; OGR_F_Destroy(f)) {
    out.push_back(OGR_F_IsFieldSetAndNotNull(f, index) ? OGR_F_GetFieldAsDouble(f, index)
                                                       : std::numeric_limits<double>::quiet_NaN());
  }
  GDALClose(ds);
  return out;
}
inline nlohmann::json readJSON(const fs::path& file) {
  std::ifstream in(file);
  return nlohmann::json::parse(in);
}
inline std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// The rows of a CSV file as Python's csv module reads them.
inline std::vector<std::vector<std::string>> csvRows(const fs::path& file) {
  const ProgramRun run = runProgram(
      {"/usr/bin/python3", "-c",
       "import csv, json, sys\n"
       "print(json.dumps(list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))))",
       file.string()});
  EXPECT_EQ(run.status, 0);
  return nlohmann::json::parse(run.out).get<std::vector<std::vector<std::string>>>();
}
// "sleeper": a test tool on the worker's "__sleep" entry, which computes for
// its "seconds" or until it is cancelled.
inline void writeSleeperTool(const fs::path& tools) {
  writeFile(tools / "sleeper/tool.json",
            R"({"schema":"kestrow.tool/1","id":"sleeper","name":"sleeper","title":{"en":"Sleeper"},)"
            R"("engine":{"kind":"morvexcore","entry":"__sleep"},"params":[)"
            R"({"id":"seconds","type":"number","label":{"en":"Seconds"},"default":0}]})");
}

// "crasher": a test tool on the worker's "__crash" entry, which aborts.
inline void writeCrasherTool(const fs::path& tools) {
  writeFile(
      tools / "crasher/tool.json",
      R"({"schema":"kestrow.tool/1","id":"crasher","name":"crasher","title":{"en":"Crasher"},)"
      R"("engine":{"kind":"morvexcore","entry":"__crash"},"params":[)"
      R"({"id":"mode","type":"choice","label":{"en":"Mode"},"choices":[{"value":"abort","label":{"en":"abort"}}],"default":"abort"}]})");
}

// The members of one kind among a reply's effects, in order.
inline std::vector<Reply> effects(const Reply& state, const std::string& kind) {
  std::vector<Reply> found;
  for (const Reply& effect : state.value("effects", Reply::array())) {
    if (effect.contains(kind)) found.push_back(effect[kind]);
  }
  return found;
}
// The alerts a reply carries: among a state reply's effects, or as the own
// "alerts" of a dialog's answer ("add_items", "add_csv"), which says them
// once, in place of the import's end.
inline std::vector<Reply> alerts(const Reply& reply) {
  std::vector<Reply> found = effects(reply, "alert");
  for (const Reply& alert : reply.value("alerts", Reply::array())) found.push_back(alert);
  return found;
}
// Lists' labels, quoted and joined as a note on the fields they leave out
// names them; or the labels of `keys`.
// Items joined as a sentence joins them ("a, b and c").
inline std::string inWords(const std::vector<std::string>& items, const std::string& language) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    text = i == 0 ? items[i]
                  : wording(i + 1 == items.size() ? "toolkitcore.localizedtext.list_last.591486"
                                                  : "toolkitcore.localizedtext.list_next.d49912",
                            {{"first", text}, {"next", items[i]}}, language);
  }
  return text;
}
inline std::string listsInWords(const std::vector<std::string>& labels, const std::string& language) {
  std::vector<std::string> quoted;
  for (const std::string& label : labels) quoted.push_back("\u201c" + label + "\u201d");
  return inWords(quoted, language);
}
inline std::string listsInWords(std::initializer_list<const char*> keys, const std::string& language) {
  std::vector<std::string> labels;
  for (const char* key : keys) labels.push_back(wording(key, {}, language));
  return listsInWords(labels, language);
}
// A layer's setting as an opening names it: by the layer's name and the
// setting's place within the layer ("style.classes").
inline std::string layerSetting(const std::string& layer, const std::string& member, const std::string& language = "en") {
  return wording("kestrowbridge.appproject.the_layer_member.2f9d60", {{"layer", layer}, {"member", member}}, language);
}

// A member of entry `at` (from 0) of a layer's list of files as an opening
// names it within the layer: counted from 1, in words.
inline std::string memberOfFile(std::size_t at, const std::string& member, const std::string& language = "en") {
  return wording("projectcore.project.member_of_entry_of.5a9c2d",
                 {{"member", member},
                  {"n", std::to_string(at + 1)},
                  {"list", wording("projectcore.project.the_layers_list_of_files.3d7a41", {{"list", "source.files"}}, language)}},
                 language);
}

// What a run reported through the progress callback.
struct Reports {
  std::vector<double> fractions;
  std::vector<std::string> messages;
};
inline int record(void* context, double fraction, const char* message) {
  auto* r = static_cast<Reports*>(context);
  r->fractions.push_back(fraction);
  if (message) r->messages.emplace_back(message);
  return 0;
}

// A GeoTIFF of `width` x `height` cells (uncompressed, so its size is the
// same whatever they hold) in EPSG:28992 with 10 m cells from (180000,
// 331000), row by row.
inline void writeGrid(const fs::path& file, int width, int height, const std::vector<float>& cells) {
  GDALAllRegister();
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), width, height, 1, GDT_Float32, nullptr);
  ASSERT_NE(ds, nullptr);
  double transform[6] = {180000, 10, 0, 331000, 0, -10};
  GDALSetGeoTransform(ds, transform);
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, 28992);
  GDALSetSpatialRef(ds, srs);
  OSRDestroySpatialReference(srs);
  std::vector<float> written = cells;
  ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, width, height, written.data(), width, height,
                         GDT_Float32, 0, 0),
            CE_None);
  GDALClose(ds);
}

// A 4 x 3 one of the cells 1 to 12.
inline void writeGrid(const fs::path& file) { writeGrid(file, 4, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}); }

using data::testing::endlessGeoPackage;

}  // namespace kestrow::host_testing
