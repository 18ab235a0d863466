// A host handed bad input from outside: files that a request, a project or a
// run record names may be named pipes, links to a device or far too large;
// JSON may nest without end or hold a million members; a layer may name a
// pipe, a VRT over one, an address or a raster beyond the cell limit; a stored
// output may be a link out of its run folder; the cache folder may lack its
// parents or be impossible to make. Each is answered at once, with the
// caller's usual message, and nothing is written in its place. Each case is a
// process of its own with fresh XDG folders and the real worker.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <cpl_conv.h>
#include <ogr_api.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_run_host.h"
#include "testing_deadline.h"

namespace kestrow::host_testing {

using kestrow::deadlines::withinDeadline;

namespace {
enum class Odd { pipe, device, oversized };
void plant(const fs::path& file, Odd odd);
}  // namespace

// Tool folders whose manifest or tutorial is no regular file, beside opgd.
void writeHostTools(const fs::path& tools) {
  const std::vector<std::pair<std::string, Odd>> odd = {
      {"piped", Odd::pipe}, {"zeroed", Odd::device}, {"huge", Odd::oversized}};
  for (const auto& [id, kind] : odd) {
    fs::create_directories(tools / id);
    plant(tools / id / "tool.json", kind);
  }
  fs::create_directories(tools / "opgd/tutorial");
  plant(tools / "opgd/tutorial/tutorial.json", Odd::pipe);
}

namespace {

// One byte more than the largest chart or document the library reads.
constexpr std::uintmax_t kBeyondTheCap = (std::uintmax_t{256} << 20) + 1;

const std::vector<std::pair<Odd, std::string>> kOddFiles = {
    {Odd::pipe, "a named pipe"}, {Odd::device, "a link to /dev/zero"}, {Odd::oversized, "an oversized file"}};

// Puts the odd kind of file at the path, in place of whatever was there.
void plant(const fs::path& file, Odd odd) {
  std::error_code ec;
  fs::remove(file, ec);
  switch (odd) {
    case Odd::pipe: ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); break;
    case Odd::device: fs::create_symlink("/dev/zero", file); break;
    case Odd::oversized:
      // Sparse: no disk is spent on it.
      writeFile(file, "{");
      fs::resize_file(file, kBeyondTheCap);
      break;
  }
}

// The file is still the one planted: nothing wrote over it.
void expectPlanted(const fs::path& file, Odd odd) {
  const fs::file_status link = fs::symlink_status(file);
  switch (odd) {
    case Odd::pipe: EXPECT_EQ(link.type(), fs::file_type::fifo) << file; break;
    case Odd::device: EXPECT_EQ(link.type(), fs::file_type::symlink) << file; break;
    case Odd::oversized: EXPECT_EQ(fs::file_size(file), kBeyondTheCap) << file; break;
  }
}

fs::path saveAs(const std::string& name) {
  const fs::path bundle = testFolder("places") / (name + ".kestrow");
  const Reply s = send({{"op", "save_project_as"}, {"path", bundle.string()}});
  EXPECT_EQ(s["saved"], true) << s.dump();
  return bundle;
}

Reply open(const fs::path& bundle) { return send({{"op", "open_project"}, {"path", bundle.string()}}); }

// The project that was open stays open, and one alert says why.
void expectRefusedOpen(const fs::path& bundle) {
  const Reply before = send({{"op", "state"}});
  const Reply s = open(bundle);
  const std::vector<Reply> shown = alerts(s);
  ASSERT_EQ(shown.size(), 1u) << s["effects"].dump();
  EXPECT_EQ(shown[0]["title"], wording("kestrowbridge.appproject.the_project_could_not_be.8dc5d6"));
  EXPECT_FALSE(shown[0]["text"].get<std::string>().empty());
  EXPECT_EQ(s["projectLabel"], before["projectLabel"]);
}

// Whether the chart page draws a chart of the opgd run (rather than nothing,
// or the chart of a layer's fields it falls back on).
bool drawsTheRun(const Reply& state) {
  const Reply* list = withID(state["chart"]["bar"], "chart-list");
  return list && state["chart"].contains("svg") && selected(list).starts_with("opgd");
}

std::vector<fs::path> chartFiles(const fs::path& bundle) {
  std::vector<fs::path> found;
  for (const auto& e : fs::recursive_directory_iterator(bundle / "runs")) {
    if (e.path().extension() == ".json" && e.path().filename() != "run.json") found.push_back(e.path());
  }
  return found;
}

// ---- files named by a request ----

TEST(KestrowHostileInputHostTest, AChartFileThatIsNoRegularFileIsRefusedAtOnce) {
  for (const auto& [odd, name] : kOddFiles) {
    SCOPED_TRACE(name);
    const fs::path file = testFolder("charts") / "chart.json";
    plant(file, odd);
    const Reply r = send({{"op", "chart_svg"}, {"path", file.string()}});
    EXPECT_EQ(r["ok"], false) << r.dump();
    // Worded from the catalogue, naming the file and what it is.
    const Reply& e = r["error"];
    for (const char* language : {"en", "zh-Hans"}) {
      const std::string expected =
          odd == Odd::oversized
              ? wording("toolkit.filefailure.cannot_be_read_too_large.bc0458",
                        {{"file", file.string()}, {"limit", "256 MB"}}, language)
              : wording("toolkit.filefailure.cannot_be_read_not_a_regular.6bd1d8", {{"file", file.string()}}, language);
      EXPECT_EQ(e[std::string(language) == "en" ? "en" : "zh"], expected) << e.dump();
    }
    expectPlanted(file, odd);
    // The session still answers.
    EXPECT_EQ(send({{"op", "version"}})["ok"], true);
  }
}

// The tools folder is named by the host: a manifest or tutorial that is no
// regular file leaves its tool out, and the list still answers.
TEST(KestrowHostileInputHostTest, ToolFilesThatAreNoRegularFilesAreLeftOut) {
  const Reply r = send({{"op", "tools"}});
  ASSERT_EQ(r["ok"], true) << r.dump();
  const std::string listed = r["tools"].dump();
  EXPECT_NE(listed.find("\"opgd\""), std::string::npos) << listed;
  for (const char* id : {"piped", "zeroed", "huge"}) EXPECT_EQ(listed.find(id), std::string::npos) << id;
  const Reply s = send({{"op", "tool"}, {"tool", "opgd"}});
  EXPECT_EQ(s["inspector"]["kind"], "tool") << s["inspector"].dump();
  const fs::path tools = RunHost::shared().root / "Tools";
  expectPlanted(tools / "piped/tool.json", Odd::pipe);
  expectPlanted(tools / "opgd/tutorial/tutorial.json", Odd::pipe);
}

// ---- files named by a project ----

TEST(KestrowHostileInputHostTest, AProjectDocumentThatIsNoRegularFileAlertsAndChangesNothing) {
  for (const auto& [odd, name] : kOddFiles) {
    SCOPED_TRACE(name);
    const fs::path bundle = testFolder("places") / "odd.kestrow";
    fs::create_directories(bundle / "runs");
    plant(bundle / "project.json", odd);
    expectRefusedOpen(bundle);
    expectPlanted(bundle / "project.json", odd);
  }
}

// The charts of a stored run are read by the chart page, the layout page and
// the report's figures: a run folder holding odd chart files opens, and each
// page answers without them.
TEST(KestrowHostileInputHostTest, RunChartsThatAreNoRegularFilesLeaveThePagesAnswering) {
  meuseOnMap();
  opgdRun();
  const fs::path bundle = saveAs("charted");
  const std::vector<fs::path> charts = chartFiles(bundle);
  ASSERT_FALSE(charts.empty());
  for (const auto& [odd, name] : kOddFiles) {
    SCOPED_TRACE(name);
    for (const fs::path& chart : charts) plant(chart, odd);
    send({{"op", "new_project"}});
    const Reply s = open(bundle);
    EXPECT_EQ(s["projectLabel"], "charted") << s["effects"].dump();
    const Reply page = send({{"op", "page"}, {"page", 3}});
    EXPECT_EQ(page["page"], 3);
    EXPECT_FALSE(drawsTheRun(page)) << page["chart"].dump();
    const Reply layout = send({{"op", "page"}, {"page", 1}});
    EXPECT_EQ(layout["page"], 1);
    for (const fs::path& chart : charts) expectPlanted(chart, odd);
  }
}

// ---- JSON from outside ----

std::string deeplyNested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// The command-line host, a process of its own: a crash shows as its status.
ProgramRun throughTheCommandLine(const std::string& line) {
  return runProgram({KESTROW_CLI, "--lib", KESTROW_BRIDGE_LIBRARY}, line + "\n");
}

TEST(KestrowHostileInputHostTest, ARequestNestedTooDeeplyIsRefusedWithoutACrash) {
  for (const std::string& request :
       {R"({"op":"version","x":)" + deeplyNested(100000) + R"(,"y":1})",
        R"({"op":"version","x":)" + deeplyNested(100000) + "}", R"({"op":"version","x":)" + deeplyNested(513) + "}"}) {
    const ProgramRun run = throughTheCommandLine(request);
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> replies = lines(run.out);
    ASSERT_EQ(replies.size(), 1u) << run.out.substr(0, 200);
    const Reply r = parsedReply(replies[0]);
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["error"]["en"], wording("kestrowbridge.bridge.request_too_deep.c03b9d", {{"levels", "512"}}, "en"));
    EXPECT_EQ(r["error"]["zh"], wording("kestrowbridge.bridge.request_too_deep.c03b9d", {{"levels", "512"}}, "zh-Hans"));
  }
  // The deepest the reader accepts still answers.
  const Reply fine = parsedReply(
      lines(throughTheCommandLine(R"({"op":"version","x":)" + deeplyNested(511) + "}").out).at(0));
  EXPECT_EQ(fine["ok"], true) << fine.dump().substr(0, 200);
}

// A million members: read member by member with a search among the earlier
// ones, the request would take hours.
TEST(KestrowHostileInputHostTest, ARequestOfManyMembersIsReadInOnePass) {
  std::string request = R"({"op":"version")";
  for (int i = 0; i < 1000000; ++i) request += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
  request += "}";
  const ProgramRun run = throughTheCommandLine(request);
  EXPECT_EQ(run.status, 0);
  const Reply r = parsedReply(lines(run.out).at(0));
  EXPECT_EQ(r["ok"], true) << run.out.substr(0, 200);
  EXPECT_TRUE(r.contains("app")) << r.dump();
  // A repeated member keeps the last value, as before.
  const Reply repeated = parsedReply(
      lines(throughTheCommandLine(R"({"op":"chart_svg","op":"version"})").out).at(0));
  EXPECT_EQ(repeated["ok"], true) << repeated.dump();
}

TEST(KestrowHostileInputHostTest, AProjectDocumentNestedTooDeeplyAlertsAndChangesNothing) {
  const fs::path bundle = testFolder("places") / "deep.kestrow";
  fs::create_directories(bundle / "runs");
  const std::string text = R"({"schema":"kestrow.project/1","name":"deep","layers":[],"x":)" +
                           deeplyNested(100000) + "}";
  writeFile(bundle / "project.json", text);
  expectRefusedOpen(bundle);
  EXPECT_EQ(readText(bundle / "project.json"), text);
}

TEST(KestrowHostileInputHostTest, AChartDocumentNestedTooDeeplyIsRefused) {
  const fs::path file = testFolder("charts") / "deep.json";
  writeFile(file, R"({"schema":"kestrow.chart/1","kind":"bar","x":)" + deeplyNested(100000) + "}");
  const Reply r = send({{"op", "chart_svg"}, {"path", file.string()}});
  EXPECT_EQ(r["ok"], false);
  // Refused as no JSON a chart can be read from, in both languages, without a crash.
  EXPECT_EQ(r["error"]["en"], wording("kestrowbridge.bridge.is_not_valid_json_chart.ca29f4", {{"file", file.string()}}))
      << r.dump();
  EXPECT_EQ(r["error"]["zh"],
            wording("kestrowbridge.bridge.is_not_valid_json_chart.ca29f4", {{"file", file.string()}}, "zh-Hans"));
}

// ---- layers GDAL would open ----

Reply addData(const std::vector<std::string>& paths) { return send({{"op", "add_data"}, {"paths", paths}}); }

// The one alert of an import that failed, the map unchanged.
std::string importAlert(const Reply& s, const std::vector<std::string>& layersBefore) {
  EXPECT_EQ(layerNames(s), layersBefore);
  const std::vector<Reply> shown = alerts(s);
  EXPECT_EQ(shown.size(), 1u) << s["effects"].dump();
  if (shown.size() != 1) return "";
  EXPECT_EQ(shown[0]["title"], wording("morvex.importer.add_data.46fa35"));
  return shown[0]["text"];
}

// A listener on the loopback: a fetch of an address on it would knock.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    EXPECT_GE(fd_, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
    socklen_t length = sizeof address;
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  }
  ~Listener() { ::close(fd_); }
  const std::string& url() const { return url_; }
  bool knocked() const { return ::accept(fd_, nullptr, nullptr) >= 0; }

 private:
  int fd_ = -1;
  std::string url_;
};

std::string vrtOver(const std::string& source, bool relative) {
  return R"(<VRTDataset rasterXSize="2" rasterYSize="2"><VRTRasterBand dataType="Byte" band="1">)"
         R"(<SimpleSource><SourceFilename relativeToVRT=")" +
         std::string(relative ? "1" : "0") + "\">" + source +
         "</SourceFilename><SourceBand>1</SourceBand></SimpleSource></VRTRasterBand></VRTDataset>";
}

TEST(KestrowHostileInputHostTest, ALayerFileThatIsANamedPipeIsRefusedBeforeGDALOpensIt) {
  const std::vector<std::string> before = layerNames(send({{"op", "state"}}));
  for (const std::string name : {"pipe.shp", "pipe.gpkg", "pipe.tif", "pipe.geojson", "pipe.csv"}) {
    SCOPED_TRACE(name);
    const fs::path file = testFolder("layers") / name;
    plant(file, Odd::pipe);
    const std::string text = importAlert(addData({file.string()}), before);
    EXPECT_EQ(text, wording("datakit.gdalenv.is_not_a_regular_file.5c1e07", {{"lastPathComponent", name}}));
    expectPlanted(file, Odd::pipe);
  }
  // A pipe beside a raster under its name: GDAL would read it for the raster.
  const fs::path shapes = testFolder("shapes");
  writeGrid(shapes / "grid.tif");
  plant(shapes / "grid.tif.aux.xml", Odd::pipe);
  const std::string beside = importAlert(addData({(shapes / "grid.tif").string()}), before);
  EXPECT_EQ(beside, wording("datakit.gdalenv.is_not_a_regular_file.5c1e07", {{"lastPathComponent", "grid.tif"}}));
}

// A folder whose shapefile has a named pipe for its table: the folder is
// refused, and naming what it holds must not open the shapefile past the
// refusal (its driver would wait on the pipe for ever).
TEST(KestrowHostileInputHostTest, AFolderWhoseShapefileHasANamedPipeBesideItAnswersAtOnce) {
  const std::vector<std::string> before = layerNames(send({{"op", "state"}}));
  const fs::path folder = testFolder("piped-folder") / "d";
  fs::create_directories(folder);
  writePointLayers(folder / "a.shp", "ESRI Shapefile", {{"a", 3}});
  plant(folder / "a.dbf", Odd::pipe);
  const Reply s = withinDeadline("Adding the folder", [&] { return addData({folder.string()}); });
  EXPECT_EQ(layerNames(s), before);
  EXPECT_FALSE(alerts(s).empty()) << s["effects"].dump();
  expectPlanted(folder / "a.dbf", Odd::pipe);
  EXPECT_EQ(send({{"op", "version"}})["ok"], true);
}

TEST(KestrowHostileInputHostTest, AVRTOpensOnlyOverLocalRegularFiles) {
  const std::vector<std::string> before = layerNames(send({{"op", "state"}}));
  const fs::path folder = testFolder("vrt");
  writeGrid(folder / "grid.tif");
  plant(folder / "pipe.tif", Odd::pipe);
  const Listener listener;
  struct Case {
    std::string name, source;
    bool relative;
  };
  const std::vector<Case> cases = {
      {"pipe.vrt", "pipe.tif", true},
      {"zero.vrt", "/dev/zero", false},
      {"address.vrt", listener.url() + "/x.tif", false},
      {"curl.vrt", "/vsicurl/" + listener.url() + "/x.tif", false},
      {"missing.vrt", "gone.tif", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(folder / c.name, vrtOver(c.source, c.relative));
    const std::string text = importAlert(addData({(folder / c.name).string()}), before);
    EXPECT_EQ(text, wording("datakit.gdalenv.is_not_a_regular_file.5c1e07", {{"lastPathComponent", c.name}}));
  }
  // A VRT over a VRT over the pipe is refused the same way.
  writeFile(folder / "outer.vrt", vrtOver("pipe.vrt", true));
  EXPECT_EQ(importAlert(addData({(folder / "outer.vrt").string()}), before),
            wording("datakit.gdalenv.is_not_a_regular_file.5c1e07", {{"lastPathComponent", "outer.vrt"}}));
  EXPECT_FALSE(listener.knocked());
  // Over a plain file it opens.
  writeFile(folder / "fine.vrt", vrtOver("grid.tif", true));
  const Reply s = addData({(folder / "fine.vrt").string()});
  EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump();
  EXPECT_EQ(layerNames(s).size(), before.size() + 1);
}

TEST(KestrowHostileInputHostTest, AnAddressIsRefusedWithoutAFetch) {
  const std::vector<std::string> before = layerNames(send({{"op", "state"}}));
  const Listener listener;
  // Each quoted as sent, a virtual file with its prefix: without it the
  // address read as another.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {listener.url() + "/x.geojson", listener.url() + "/x.geojson"},
      {"/vsicurl/" + listener.url() + "/x.gpkg", "/vsicurl/" + listener.url() + "/x.gpkg"},
      {listener.url() + "/x.tif", listener.url() + "/x.tif"}};
  for (const auto& [address, shown] : cases) {
    SCOPED_TRACE(address);
    // Refused as the request's path, before any reader could reach it.
    const Reply r = addData({address});
    EXPECT_EQ(r["ok"], false) << r.dump();
    EXPECT_EQ(r["error"]["en"], wording("kestrowbridge.bridge.an_address_is_no_file.2e7b94", {{"path", shown}}));
    EXPECT_EQ(layerNames(send({{"op", "state"}})), before);
  }
  EXPECT_FALSE(listener.knocked());
}

// 200,000 x 200,000 cells in a sparse GeoTIFF of a few megabytes.
TEST(KestrowHostileInputHostTest, ARasterBeyondTheCellLimitIsRefusedWithItsSize) {
  const std::vector<std::string> before = layerNames(send({{"op", "state"}}));
  const fs::path file = testFolder("big") / "huge.tif";
  GDALAllRegister();
  CPLSetConfigOption("CHECK_DISK_FREE_SPACE", "FALSE");
  const char* options[] = {"SPARSE_OK=TRUE", "TILED=YES", "BIGTIFF=YES", nullptr};
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), 200000, 200000, 1, GDT_Byte,
                               const_cast<char**>(options));
  ASSERT_NE(ds, nullptr);
  double transform[6] = {0, 1, 0, 200000, 0, -1};
  GDALSetGeoTransform(ds, transform);
  GDALClose(ds);
  const auto size = fs::file_size(file);
  const std::string text = importAlert(addData({file.string()}), before);
  EXPECT_EQ(text, wording("datakit.datasource.the_raster_has_too_many.3f9a2e", {{"lastPathComponent", "huge.tif"},
                                                                               {"width", "200000"},
                                                                               {"height", "200000"},
                                                                               {"limit", "2147483647"}}));
  EXPECT_EQ(fs::file_size(file), size);
}

TEST(KestrowHostileInputHostTest, AProjectLayerThatIsANamedPipeIsListedAsMissing) {
  const fs::path bundle = testFolder("places") / "piped.kestrow";
  fs::create_directories(bundle / "runs");
  plant(bundle / "pipe.tif", Odd::pipe);
  const Reply project{{"schema", "kestrow.project/1"},
                      {"name", "piped"},
                      {"created", "2026-01-02T03:04:05Z"},
                      {"modified", "2026-01-02T03:04:05Z"},
                      {"layers", Reply::array({Reply{{"id", "P"},
                                                      {"name", "pipe"},
                                                      {"source", {{"path", "pipe.tif"}}},
                                                      {"visible", true},
                                                      {"opacity", 1}}})}};
  writeFile(bundle / "project.json", project.dump(2));
  const Reply s = withinDeadline("Opening the project", [&] { return open(bundle); });
  EXPECT_EQ(s["projectLabel"], "piped");
  EXPECT_TRUE(s["layers"].empty()) << s["layers"].dump();
  const std::vector<Reply> shown = alerts(s);
  ASSERT_EQ(shown.size(), 1u) << s["effects"].dump();
  EXPECT_EQ(shown[0]["title"], wording("kestrowbridge.appproject.a_layer_could_not_be_loaded.7a0e53"));
  EXPECT_NE(shown[0]["text"].get<std::string>().find("The layer “pipe”: " + (bundle / "pipe.tif").string()), std::string::npos);
  expectPlanted(bundle / "pipe.tif", Odd::pipe);
}

// ---- GeoPackages whose SQL computes without end ----

std::string endlessRefusal(const std::string& file) {
  return wording("datakit.sqlitebudget.the_layer_of_cannot_be.5d2e71", {{"file", file}, {"layer", "endless"}});
}

// Added: the chooser lists both layers, the view without a count, and each
// answer comes back; the view is refused by name, the wells are added.
TEST(KestrowHostileInputHostTest, AGeoPackageViewWithoutEndIsListedAndRefusedByName) {
  const fs::path file = endlessGeoPackage(testFolder("views") / "endless.gpkg");
  const std::vector<std::string> before = layerNames(send({{"op", "state"}}));
  // Counting or reading the view's rows would never end.
  const Reply planned = withinDeadline("Listing the GeoPackage's layers", [&] { return addData({file.string()}); });
  ASSERT_EQ(planned["plan"].size(), 1u) << planned.dump();
  const Reply& items = planned["plan"][0]["layers"]["items"];
  EXPECT_EQ(items, Reply::array({"wells  (3)", "endless"})) << items.dump();

  const std::size_t endless = items[0] == "endless" ? 0 : 1;
  const Reply refused = withinDeadline("Adding the view", [&] {
    return send({{"op", "add_items"}, {"path", file.string()}, {"chosen", {endless}}});
  });
  // Said by the answer, not again by the next request.
  const std::vector<Reply> told = alerts(refused);
  ASSERT_EQ(told.size(), 1u) << refused.dump();
  EXPECT_EQ(told[0]["title"], wording("morvex.importer.add_data.46fa35"));
  EXPECT_EQ(told[0]["text"], endlessRefusal("endless.gpkg"));
  const Reply next = send({{"op", "state"}});
  EXPECT_EQ(layerNames(next), before);
  EXPECT_TRUE(alerts(next).empty()) << next["effects"].dump();
  withinDeadline("Adding the wells", [&] {
    return send({{"op", "add_items"}, {"path", file.string()}, {"chosen", {1 - endless}}});
  });
  const Reply added = send({{"op", "state"}});
  std::vector<std::string> after = before;
  after.insert(after.begin(), "wells");
  EXPECT_EQ(layerNames(added), after);
  EXPECT_TRUE(alerts(added).empty()) << added["effects"].dump();
}

// A saved project with the view as a layer opens, lists the view among the
// layers that could not be loaded and puts the wells on the map.
TEST(KestrowHostileInputHostTest, AProjectWithAViewWithoutEndAsALayerOpens) {
  const fs::path bundle = testFolder("places") / "endless.kestrow";
  fs::create_directories(bundle / "runs");
  endlessGeoPackage(testFolder("views") / "endless.gpkg");
  fs::copy_file(testFolder("views") / "endless.gpkg", bundle / "endless.gpkg", fs::copy_options::overwrite_existing);
  Reply layers = Reply::array();
  for (const char* layer : {"endless", "wells"}) {
    layers.push_back(Reply{{"id", layer},
                           {"name", layer},
                           {"source", {{"path", "endless.gpkg"}, {"sublayer", layer}}},
                           {"visible", true},
                           {"opacity", 1}});
  }
  const Reply project{{"schema", "kestrow.project/1"}, {"name", "endless"},   {"created", "2026-01-02T03:04:05Z"},
                      {"modified", "2026-01-02T03:04:05Z"}, {"layers", layers}};
  writeFile(bundle / "project.json", project.dump(2));
  const Reply s = withinDeadline("Opening the project", [&] { return open(bundle); });
  EXPECT_EQ(s["projectLabel"], "endless");
  EXPECT_EQ(layerNames(s), std::vector<std::string>{"wells"});
  const std::vector<Reply> shown = alerts(s);
  ASSERT_EQ(shown.size(), 1u) << s["effects"].dump();
  EXPECT_EQ(shown[0]["title"], wording("kestrowbridge.appproject.a_layer_could_not_be_loaded.7a0e53"));
  EXPECT_NE(shown[0]["text"].get<std::string>().find("The layer “endless”: " + (bundle / "endless.gpkg").string()), std::string::npos);
}

// The host's stop, answered at its first question, ends the reading of the
// view at once: add_data names the stop, open_project leaves the view out.
TEST(KestrowHostileInputHostTest, TheStopEndsTheReadingOfAViewWithoutEnd) {
  struct Asked {
    int times = 0;
  } asked;
  const auto stop = [](void* context, double, const char*) -> int {
    ++static_cast<Asked*>(context)->times;
    return 1;
  };
  const fs::path file = endlessGeoPackage(testFolder("views") / "stopped.gpkg");
  const std::vector<std::string> before = layerNames(send({{"op", "state"}}));
  const Reply stopped = withinDeadline("Adding the view with a stop", [&] {
    return RunHost::shared().send({{"op", "add_data"}, {"paths", {file.string()}}}, stop, &asked);
  });
  EXPECT_GT(asked.times, 0);
  EXPECT_EQ(importAlert(stopped, before), wording("datakit.sqlitebudget.reading_was_stopped.a06c3f", {{"file", "stopped.gpkg"}}));
  EXPECT_FALSE(stopped.contains("plan") && !stopped["plan"].empty()) << stopped.dump();
}

// ---- stored paths that leave their folder through a link ----

TEST(KestrowHostileInputHostTest, AnOutputLinkedOutOfItsRunFolderIsNeitherShownNorRead) {
  meuseOnMap();
  const Reply ran = opgdRun();
  const fs::path run = runFolders("opgd").at(0);
  const fs::path secret = testFolder("elsewhere") / "secret.csv";
  writeFile(secret, "secretword,n\nhidden,1\n");
  const nlohmann::json record = readJSON(run / "run.json");
  int linked = 0;
  for (const nlohmann::json& output : record["outputs"]) {
    if (output.value("type", "") != "table") continue;
    fs::remove(run / output.value("path", ""));
    fs::create_symlink(secret, run / output.value("path", ""));
    ++linked;
  }
  ASSERT_GT(linked, 0);
  const Reply* link = containing(nodes(ran), "label", "Table: ");
  ASSERT_NE(link, nullptr);
  const Reply s = act(action(link));
  EXPECT_NE(s["page"], 2);
  EXPECT_EQ(s.dump().find("secretword"), std::string::npos);
  EXPECT_EQ(readText(secret), "secretword,n\nhidden,1\n");

  // A chart of the run linked to a chart outside is not drawn either.
  const fs::path bundle = saveAs("linked");
  const std::vector<fs::path> charts = chartFiles(bundle);
  ASSERT_FALSE(charts.empty());
  for (const fs::path& chart : charts) {
    const fs::path outside = testFolder("elsewhere") / chart.filename();
    fs::copy_file(chart, outside, fs::copy_options::overwrite_existing);
    fs::remove(chart);
    fs::create_symlink(outside, chart);
  }
  send({{"op", "new_project"}});
  open(bundle);
  const Reply page = send({{"op", "page"}, {"page", 3}});
  EXPECT_FALSE(drawsTheRun(page)) << page["chart"].dump();
}

// ---- the private folders ----

// The cache folder named before the library's first request.
void cacheAt(const fs::path& folder) { setenv("XDG_CACHE_HOME", folder.c_str(), 1); }

TEST(KestrowHostileInputHostTest, ACacheFolderWhoseParentsAreMissingIsMadeWithThem) {
  const fs::path cache = RunHost::shared().root / "fresh/account/.cache";
  cacheAt(cache);
  const Reply first = send({{"op", "state"}});
  EXPECT_TRUE(alerts(first).empty()) << first["effects"].dump();
  ASSERT_TRUE(fs::is_directory(cache / "kestrow"));
  EXPECT_EQ(fs::status(cache / "kestrow").permissions() & fs::perms::all, fs::perms::owner_all);
  // The README's main steps: the layer chosen in a tool's form stays chosen.
  meuseOnMap();
  const Reply s = opgdFilled();
  EXPECT_EQ(selected(withID(nodes(s), "param:layer")), "meuse_points");
}

TEST(KestrowHostileInputHostTest, ACacheFolderThatCannotBeMadeIsNamedOnce) {
  const fs::path blocker = RunHost::shared().root / "a-file";
  writeFile(blocker, "not a folder");
  cacheAt(blocker / "cache");
  const Reply first = send({{"op", "state"}});
  const std::vector<Reply> shown = alerts(first);
  ASSERT_EQ(shown.size(), 1u) << first["effects"].dump();
  EXPECT_EQ(shown[0]["title"], wording("kestrowbridge.app.the_private_folder_cannot_be.6d0b31"));
  EXPECT_EQ(shown[0]["text"],
            wording("kestrowbridge.app.the_folder_cannot_be_made.4a92c7", {{"path", (blocker / "cache").string()}}));
  EXPECT_TRUE(alerts(send({{"op", "state"}})).empty());
  EXPECT_TRUE(alerts(send({{"op", "new_project"}})).empty());
  EXPECT_EQ(readText(blocker), "not a folder");
}

}  // namespace
}  // namespace kestrow::host_testing
