// A host opening, saving, replacing and leaving projects: bundles written
// here as project.json text or saved through the commands, real layers and
// real runs; layers whose files went missing reported and kept; the question
// before unsaved work is left; room made for a tutorial's example; the
// temporaries removed at quit; and the five project commands answering for
// themselves while the worker computes. Each case is a process of its own
// with fresh XDG folders.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include "app/host/testing_run_host.h"
#include "property.h"

namespace kestrow::host_testing {

const fs::path kFlow = fs::path(KESTROW_SOURCE_DIR) / "bridge/app/testdata/gdflow";

void writeHostTools(const fs::path& tools) {
  writeSleeperTool(tools);
  fs::create_directories(tools / "gdflow");
  fs::copy(kFlow, tools / "gdflow", fs::copy_options::recursive);
}

namespace {


// A document the library wrote, keys in their written order.
Reply stored(const fs::path& file) { return Reply::parse(readText(file)); }
// Equal as JSON, whatever the order of the members.
bool same(const Reply& a, const Reply& b) { return nlohmann::json::parse(a.dump()) == nlohmann::json::parse(b.dump()); }
// The entries without their ids, which every load hands out afresh.
Reply withoutIDs(Reply layers) {
  for (Reply& l : layers) l.erase("id");
  return layers;
}

// A copy of a data file in the test's folder, so that it can go missing.
fs::path data(const std::string& name) {
  const fs::path to = testFolder("places") / name;
  if (!fs::exists(to)) {
    if (name == "grid.tif") {
      writeGrid(to);
    } else if (name == "meuse.csv") {
      fs::copy_file(fs::path(KESTROW_SOURCE_DIR) / "examples/data/meuse.csv", to);
    } else {
      fs::copy_file(fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata" / name, to);
    }
  }
  return to;
}

Reply add(const std::vector<fs::path>& files) {
  Reply paths = Reply::array();
  for (const fs::path& f : files) paths.push_back(f.string());
  return send({{"op", "add_data"}, {"paths", paths}});
}

// A layer entry of project.json as a user's earlier session wrote it.
Reply entry(const std::string& id, const std::string& name, const std::string& path) {
  return Reply{{"id", id}, {"name", name}, {"source", {{"path", path}}}, {"visible", true}, {"opacity", 1}};
}

fs::path writeBundle(const std::string& name, const Reply& layers, const Reply& extra = Reply::object()) {
  const fs::path bundle = testFolder("places") / (name + ".kestrow");
  Reply project{{"schema", "kestrow.project/1"},
                {"name", name},
                {"created", "2026-01-02T03:04:05Z"},
                {"modified", "2026-01-02T03:04:05Z"},
                {"layers", layers}};
  for (const auto& [key, value] : extra.items()) project[key] = value;
  writeFile(bundle / "project.json", project.dump(2));
  fs::create_directories(bundle / "runs");
  return bundle;
}

Reply open(const fs::path& bundle) { return send({{"op", "open_project"}, {"path", bundle.string()}}); }
Reply saveAs(const fs::path& bundle) { return send({{"op", "save_project_as"}, {"path", bundle.string()}}); }
Reply save() { return send({{"op", "save_project"}}); }
Reply leave(const std::string& kind) { return send({{"op", "leave_question"}, {"kind", kind}}); }

// Every file and folder under the folder with the bytes of each file.
std::map<std::string, std::string> tree(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    out[fs::relative(e.path(), folder).string()] = e.is_regular_file() ? readText(e.path()) : "/";
  }
  return out;
}

std::vector<fs::path> untitledBundles() {
  std::vector<fs::path> found;
  for (const auto& e : fs::recursive_directory_iterator(RunHost::shared().root)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("Untitled-") && name.ends_with(".kestrow") && e.is_directory()) found.push_back(e.path());
  }
  return found;
}

// project.json written as a folder: every later save of the bundle fails.
void breakSaving(const fs::path& bundle) {
  fs::remove(bundle / "project.json");
  fs::create_directories(bundle / "project.json");
}

// ---- "open_project" ----

// A saved project reopens with its layers and styles; a second save writes
// the same entries back.
TEST(KestrowProjectsHostTest, ASavedProjectReopensWithItsLayersAndStyles) {
  add({data("nc.gpkg"), data("grid.tif")});
  const fs::path bundle = testFolder("places") / "field.kestrow";
  ASSERT_EQ(saveAs(bundle)["saved"], true);
  const Reply before = stored(bundle / "project.json");
  send({{"op", "new_project"}});
  const Reply s = open(bundle);
  EXPECT_EQ(s["projectLabel"], "field");
  EXPECT_EQ(layerNames(s), (std::vector<std::string>{"grid", "nc"}));
  EXPECT_EQ(s["page"], 0);
  EXPECT_TRUE(effects(s, "alert").empty()) << s["effects"].dump();
  EXPECT_EQ(effects(s, "zoomFull").size(), 1u);
  ASSERT_EQ(save()["saved"], true);
  const Reply after = stored(bundle / "project.json");
  EXPECT_EQ(withoutIDs(after["layers"]), withoutIDs(before["layers"]));
}

// The list of layers whose files are missing quotes each stored name and
// path as every echo does: a zero-width space in them is shown by its sign,
// not passed on unseen, and the Chinese list pairs them with a full-width mark.
TEST(KestrowProjectsHostTest, AMissingLayersNameAndPathShowTheirUnseenCharactersBySigns) {
  const std::string hidden = "ms\u200Brc", sign = "ms\\u200Brc";
  const fs::path bundle = writeBundle("hidden", Reply::array({entry("A", hidden, "gone/" + hidden + ".gpkg")}));
  const std::string path = (bundle / "gone").string() + "/" + sign + ".gpkg";
  for (const std::string lang : {"en", "zh-Hans"}) {
    SCOPED_TRACE(lang);
    send({{"op", "set_language"}, {"lang", lang}});
    send({{"op", "new_project"}});
    const std::vector<Reply> alerts = effects(open(bundle), "alert");
    ASSERT_EQ(alerts.size(), 1u);
    const std::string text = alerts[0]["text"];
    EXPECT_EQ(text.find("\u200B"), std::string::npos) << text;
    // Of the one file a GeoPackage's layer is read from.
    EXPECT_EQ(text, wording("kestrowbridge.appproject.its_data_file_is_missing.b3f07c", {}, lang) +
                        wording("kestrowbridge.appproject.layer_and_what_is_said.5f3a0c",
                                {{"layer", sign}, {"what", path}}, lang));
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A saved layer whose file was deleted was listed with its path and then
// "File not found:" and the same path again: the path is said once.
TEST(KestrowProjectsHostTest, ALayerWhoseRecordedFileIsGoneNamesItsPathOnce) {
  const fs::path folder = testFolder("recorded-gone");
  const fs::path bundle = folder / "recorded.kestrow";
  for (const std::string lang : {"en", "zh-Hans"}) {
    SCOPED_TRACE(lang);
    send({{"op", "set_language"}, {"lang", lang}});
    send({{"op", "new_project"}});
    fs::remove_all(bundle);
    const fs::path data = folder / "nc.gpkg";
    fs::copy_file(KESTROW_SOURCE_DIR "/bridge/data/testdata/nc.gpkg", data, fs::copy_options::overwrite_existing);
    add({data});
    send({{"op", "add_done"}});
    ASSERT_EQ(saveAs(bundle)["saved"], true);
    const Reply written = readJSON(bundle / "project.json");
    const fs::path stored = bundle / written["layers"][0]["source"]["path"].get<std::string>();
    const std::string path = fs::weakly_canonical(stored).string();
    send({{"op", "new_project"}});
    fs::remove(stored);
    const std::vector<Reply> alerts = effects(open(bundle), "alert");
    ASSERT_EQ(alerts.size(), 1u);
    const std::string text = alerts[0]["text"];
    std::size_t said = 0;
    for (std::size_t at = text.find(path); at != std::string::npos; at = text.find(path, at + 1)) ++said;
    EXPECT_EQ(said, 1u) << text;
    const std::string line = wording("kestrowbridge.appproject.layer_and_what_is_said.5f3a0c",
                                     {{"layer", "nc"}, {"what", wording("datakit.sourceidentity.file_not_found_said_above.6a0afb",
                                                                        {{"path", path}}, lang)}},
                                     lang);
    EXPECT_NE(text.find(line), std::string::npos) << text;
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// A layer whose file was gone at the open was promised to come back "once
// the file is in place again"; with the same bytes put back while the
// project stayed open, `state` called the file "unreadable" and the drawing
// said to open the project again. The open's alert gives the drawing's
// remedy, once, and `state` says a file put back is back; a file that was
// there at the open and could not be read is still said unreadable.
TEST(KestrowProjectsHostTest, AMissingLayersFilePutBackIsSaidBackAndEveryTextGivesOneRemedy) {
  const fs::path folder = testFolder("put-back");
  const fs::path bundle = folder / "proj.kestrow";
  const fs::path away = folder / "away.csv";
  for (const std::string lang : {"en", "zh-Hans"}) {
    SCOPED_TRACE(lang);
    send({{"op", "set_language"}, {"lang", lang}});
    send({{"op", "new_project"}});
    fs::remove_all(bundle);
    const fs::path csv = folder / "meuse.csv";
    fs::copy_file(data("meuse.csv"), csv, fs::copy_options::overwrite_existing);
    add({csv});
    ASSERT_EQ(send({{"op", "add_csv"}, {"path", csv.string()}, {"x", "x"}, {"y", "y"}, {"crs", "EPSG:28992"}}),
              Reply({{"ok", true}}));
    send({{"op", "add_done"}});
    ASSERT_EQ(saveAs(bundle)["saved"], true);
    const Reply written = readJSON(bundle / "project.json");
    ASSERT_EQ(written["layers"].size(), 1u) << written.dump();
    const std::string id = written["layers"][0]["id"];
    const std::string path = fs::weakly_canonical(bundle / written["layers"][0]["source"]["path"].get<std::string>()).string();
    send({{"op", "new_project"}});
    fs::rename(csv, away);
    const Reply opened = open(bundle);
    const std::vector<Reply> alerts = effects(opened, "alert");
    ASSERT_EQ(alerts.size(), 1u) << opened["effects"].dump();
    EXPECT_EQ(alerts[0]["text"],
              wording("kestrowbridge.appproject.its_data_file_is_missing.b3f07c", {}, lang) +
                  wording("kestrowbridge.appproject.layer_and_what_is_said.5f3a0c",
                          {{"layer", "meuse"},
                           {"what", wording("datakit.sourceidentity.file_not_found_said_above.6a0afb", {{"path", path}}, lang)}},
                          lang) +
                  "\n\n" + wording("kestrowbridge.appproject.places_kept_from_the_project.54609d", {}, lang));
    ASSERT_EQ(opened["missingLayers"].size(), 1u);
    EXPECT_EQ(opened["missingLayers"][0]["state"], "missing");
    fs::rename(away, csv);
    const Reply s = send({{"op", "state"}});
    ASSERT_EQ(s["missingLayers"].size(), 1u);
    EXPECT_EQ(s["missingLayers"][0]["state"], "back") << s["missingLayers"].dump();
    // The drawing's remedy is the alert's: put the file back and open again.
    const Reply drawn = send({{"op", "layer_draw"}, {"layer", id}});
    EXPECT_EQ(drawn["error"]["text"], wording("kestrowbridge.pagecommands.layer_waits_for_its_file.6d2e91",
                                              {{"layer", "meuse"}, {"file", path}}, lang));
    // Opened again, it loads.
    send({{"op", "new_project"}});
    const Reply again = open(bundle);
    EXPECT_TRUE(again["missingLayers"].empty()) << again["missingLayers"].dump();
    EXPECT_EQ(layerNames(again), (std::vector<std::string>{"meuse"}));
    EXPECT_TRUE(effects(again, "alert").empty()) << again["effects"].dump();
    // A file there at the open that cannot be read stays unreadable.
    send({{"op", "new_project"}});
    writeFile(csv, "\x01\x02 no table");
    const Reply damaged = open(bundle);
    ASSERT_EQ(damaged["missingLayers"].size(), 1u) << damaged["effects"].dump();
    EXPECT_EQ(damaged["missingLayers"][0]["state"], "unreadable");
    send({{"op", "new_project"}});
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A project moved to another folder without its data named the data at
// its new folder, where it never was, while the file was still where it
// was when the project was saved. The project keeps the folder it was saved
// in: a place kept from the project that holds nothing is looked for there
// too. Found, the layer is read from there and the open says so once; a
// save then keeps the place from the new folder, and the next open says
// nothing. Found nowhere, its line names both places tried. A project
// written before that folder was kept still says it looks for its data
// from its new folder, and a file stored by its full path says neither.
TEST(KestrowProjectsHostTest, AProjectMovedWithoutItsDataReadsItWhereItWasAndSaysSo) {
  const fs::path folder = testFolder("moved-alone");
  const auto savedAlone = [&](const std::string& lang) {
    send({{"op", "set_language"}, {"lang", lang}});
    send({{"op", "new_project"}});
    fs::remove_all(folder);
    fs::create_directories(folder / "p3");
    fs::create_directories(folder / "other");
    const fs::path csv = folder / "p3" / "meuse.csv";
    fs::copy_file(data("meuse.csv"), csv);
    add({csv});
    EXPECT_EQ(send({{"op", "add_csv"}, {"path", csv.string()}, {"x", "x"}, {"y", "y"}, {"crs", "EPSG:28992"}}),
              Reply({{"ok", true}}));
    send({{"op", "add_done"}});
    EXPECT_EQ(saveAs(folder / "p3" / "proj.kestrow")["saved"], true);
    EXPECT_EQ(readJSON(folder / "p3" / "proj.kestrow" / "project.json")["layers"][0]["source"]["path"], "../meuse.csv");
    send({{"op", "new_project"}});
    fs::rename(folder / "p3" / "proj.kestrow", folder / "other" / "proj.kestrow");
    return csv;
  };
  for (const std::string lang : {"en", "zh-Hans"}) {
    SCOPED_TRACE(lang);
    {
      const fs::path csv = savedAlone(lang);
      const Reply opened = open(folder / "other" / "proj.kestrow");
      const std::vector<Reply> alerts = effects(opened, "alert");
      ASSERT_EQ(alerts.size(), 1u) << opened.dump().substr(0, 2000);
      EXPECT_EQ(alerts[0]["title"], wording("kestrowbridge.appproject.a_layer_read_where_it_was_saved.26ea82", {}, lang));
      EXPECT_EQ(alerts[0]["text"],
                wording("kestrowbridge.appproject.its_file_is_read_where_it_was.240f31", {}, lang) + "\n" +
                    wording("kestrowbridge.appproject.layer_and_what_is_said.5f3a0c",
                            {{"layer", "meuse"}, {"what", csv.string()}}, lang));
      EXPECT_EQ(layerNames(send({{"op", "state"}})), std::vector<std::string>{"meuse"});
      ASSERT_EQ(save()["saved"], true);
      EXPECT_EQ(readJSON(folder / "other" / "proj.kestrow" / "project.json")["layers"][0]["source"]["path"],
                "../../p3/meuse.csv");
      send({{"op", "new_project"}});
      EXPECT_TRUE(effects(open(folder / "other" / "proj.kestrow"), "alert").empty());
      send({{"op", "new_project"}});
    }
    {
      // Two layers so read are said in the words of several.
      const fs::path csv = savedAlone(lang);
      const fs::path bundle = folder / "other" / "proj.kestrow";
      const fs::path second = folder / "p3" / "second.csv";
      fs::copy_file(csv, second);
      open(bundle);
      add({second});
      send({{"op", "add_csv"}, {"path", second.string()}, {"x", "x"}, {"y", "y"}, {"crs", "EPSG:28992"}});
      send({{"op", "add_done"}});
      ASSERT_EQ(save()["saved"], true);
      send({{"op", "new_project"}});
      fs::create_directories(folder / "x" / "y");
      fs::rename(bundle, folder / "x" / "y" / "proj.kestrow");
      const std::vector<Reply> alerts = effects(open(folder / "x" / "y" / "proj.kestrow"), "alert");
      ASSERT_EQ(alerts.size(), 1u);
      EXPECT_EQ(alerts[0]["title"], wording("kestrowbridge.appproject.layers_read_where_they_were_saved.ac6299", {}, lang));
      const std::string text = alerts[0]["text"];
      EXPECT_TRUE(text.starts_with(wording("kestrowbridge.appproject.their_files_are_read_where_they_were.e96084", {}, lang)))
          << text;
      for (const fs::path& file : {csv, second}) EXPECT_NE(text.find(file.string()), std::string::npos) << text;
      EXPECT_EQ(layerNames(send({{"op", "state"}})).size(), 2u);
      send({{"op", "new_project"}});
    }
    {
      // The data moved as well: found at neither place, both are named.
      const fs::path csv = savedAlone(lang);
      fs::rename(csv, folder / "meuse.csv");
      const std::vector<Reply> alerts = effects(open(folder / "other" / "proj.kestrow"), "alert");
      ASSERT_EQ(alerts.size(), 1u);
      const std::string text = alerts[0]["text"];
      EXPECT_NE(text.find((folder / "other" / "meuse.csv").string()), std::string::npos) << text;
      EXPECT_NE(text.find(wording("kestrowbridge.appproject.nor_where_it_was_saved.a4d5b3", {{"file", csv.string()}}, lang)),
                std::string::npos)
          << text;
      EXPECT_EQ(text.find(wording("kestrowbridge.appproject.places_kept_from_the_project.54609d", {}, lang)), std::string::npos)
          << text;
      send({{"op", "new_project"}});
    }
    {
      // Written before the folder was kept: looked for from its new folder alone.
      savedAlone(lang);
      const fs::path document = folder / "other" / "proj.kestrow" / "project.json";
      Reply stored = readJSON(document);
      ASSERT_TRUE(stored.contains("savedIn")) << stored.dump();
      stored.erase("savedIn");
      writeFile(document, stored.dump(2));
      const std::vector<Reply> alerts = effects(open(folder / "other" / "proj.kestrow"), "alert");
      ASSERT_EQ(alerts.size(), 1u);
      const std::string text = alerts[0]["text"];
      EXPECT_TRUE(text.ends_with("\n\n" + wording("kestrowbridge.appproject.places_kept_from_the_project.54609d", {}, lang)))
          << text;
      send({{"op", "new_project"}});
    }
  }
  // Stored by its full path, it is looked for where it was.
  const fs::path bundle = writeBundle("full-path", Reply::array({entry("A", "alpha", (folder / "nowhere.csv").string())}));
  const std::vector<Reply> alerts = effects(open(bundle), "alert");
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]["text"].get<std::string>().find(
                wording("kestrowbridge.appproject.places_kept_from_the_project.54609d", {}, "en")),
            std::string::npos)
      << alerts[0]["text"];
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
}

// The one run folder of a bundle.
fs::path onlyRun(const fs::path& bundle) {
  std::vector<fs::path> runs;
  for (const auto& e : fs::directory_iterator(bundle / "runs")) runs.push_back(e.path());
  EXPECT_EQ(runs.size(), 1u);
  return runs.empty() ? fs::path() : runs.front();
}

// Where a stored data path of a bundle names its file, from the bundle.
fs::path storedPlace(const fs::path& bundle, const std::string& stored) { return (bundle / stored).lexically_normal(); }

// meuse's points as `folder`/p3/meuse_points.csv, on the map, opgd run on
// them, and the project saved beside them as p3/proj.kestrow, in English:
// the data file.
fs::path savedWithARunBesideItsData(const fs::path& folder) {
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  fs::remove_all(folder);
  fs::create_directories(folder / "p3");
  const fs::path csv = folder / "p3" / "meuse_points.csv";
  fs::copy_file(data("meuse.csv"), csv);
  add({csv});
  EXPECT_EQ(send({{"op", "add_csv"}, {"path", csv.string()}, {"x", "x"}, {"y", "y"}, {"crs", "EPSG:28992"}}),
            Reply({{"ok", true}}));
  send({{"op", "add_done"}});
  opgdRun();
  EXPECT_EQ(saveAs(folder / "p3" / "proj.kestrow")["saved"], true);
  return csv;
}

// A project moved to another folder without its data while the data's disk
// was away, so that neither place held the file, then saved: the save kept
// the layer's and the run's place from the new folder, where the data never
// was, and forgot the one it was saved at; with the disk back, the next open
// found nothing. Both keep the place the data had when the project was
// saved, which the next open names and, the data back, reads.
TEST(KestrowProjectsHostTest, ASaveWithTheDataAtNeitherPlaceKeepsWhereItWasSaved) {
  const fs::path folder = testFolder("kept-away");
  for (const std::string lang : {"en", "zh-Hans"}) {
    SCOPED_TRACE(lang);
    const fs::path csv = savedWithARunBesideItsData(folder);
    fs::create_directories(folder / "other");
    send({{"op", "new_project"}});
    const fs::path bundle = folder / "other" / "proj.kestrow";
    fs::rename(folder / "p3" / "proj.kestrow", bundle);
    fs::rename(csv, folder / "away.csv");
    send({{"op", "set_language"}, {"lang", lang}});
    ASSERT_EQ(open(bundle)["missingLayers"].size(), 1u);
    ASSERT_EQ(save()["saved"], true);
    const Reply written = readJSON(bundle / "project.json");
    std::vector<fs::path> layerPlaces;
    for (const Reply& layer : written["layers"])
      if (layer["name"] == "meuse_points") layerPlaces.push_back(storedPlace(bundle, layer["source"]["path"]));
    EXPECT_EQ(layerPlaces, std::vector<fs::path>{csv});
    const Reply record = readJSON(onlyRun(bundle) / "run.json");
    ASSERT_EQ(record["inputs"].size(), 1u) << record.dump();
    EXPECT_EQ(storedPlace(bundle, record["inputs"][0]["path"]), csv);
    send({{"op", "new_project"}});
    const std::vector<Reply> alerts = effects(open(bundle), "alert");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0]["text"].get<std::string>().find(csv.string()), std::string::npos) << alerts[0]["text"];
    send({{"op", "new_project"}});
    fs::rename(folder / "away.csv", csv);
    const Reply back = open(bundle);
    EXPECT_TRUE(back["missingLayers"].empty()) << back["missingLayers"].dump();
    EXPECT_EQ(layerNames(back).size(), 2u);
    EXPECT_TRUE(effects(back, "alert").empty()) << back["effects"].dump().substr(0, 2000);
    send({{"op", "set_language"}, {"lang", "en"}});
    send({{"op", "new_project"}});
  }
}

// The library's test hook that fails every write of a run record, as a
// read-only record fails it for a user other than root, while the value lives.
struct RecordsRefused {
  RecordsRefused() { ::setenv("KESTROW_TEST_RUN_RECORDS_REFUSED", "1", 1); }
  RecordsRefused(const RecordsRefused&) = delete;
  RecordsRefused& operator=(const RecordsRefused&) = delete;
  ~RecordsRefused() { ::unsetenv("KESTROW_TEST_RUN_RECORDS_REFUSED"); }
};

// A run record that cannot be rewritten (read-only; root writes any file, so
// the test hook stands in for it) with its inputs' places from a new folder:
// a Save As into a folder of another depth, and a save in place of a project
// moved since its last save, said they saved, and the record kept naming its
// inputs from the old folder. Each fails and says which record and why, in
// either language; project.json and the record stay as they were, and
// nothing is left at the destination.
TEST(KestrowProjectsHostTest, ASaveThatCannotRewriteARunsRecordFailsAndSaysSo) {
  const fs::path folder = testFolder("record-refused");
  const auto refused = [&](const Reply& reply, const fs::path& run, const std::string& lang) {
    EXPECT_EQ(reply["saved"], false);
    const std::vector<Reply> alerts = effects(reply, "alert");
    ASSERT_EQ(alerts.size(), 1u) << reply["effects"].dump();
    EXPECT_EQ(alerts[0]["title"], wording("kestrowbridge.appproject.the_project_could_not_be.a89135", {}, lang));
    const std::string why = wording(
        "morvex.workspace.a_run_record_could_not_be_rewritten.6e0c49",
        {{"run", run.filename().string()},
         {"reason", wording("toolkit.filefailure.reason_permission.24b9c0", {}, lang)}},
        lang);
    EXPECT_NE(alerts[0]["text"].get<std::string>().find(why), std::string::npos) << alerts[0]["text"] << "\n" << why;
  };
  for (const std::string lang : {"en", "zh-Hans"}) {
    SCOPED_TRACE(lang);
    const fs::path csv = savedWithARunBesideItsData(folder);
    fs::create_directories(folder / "x" / "y");
    const fs::path bundle = folder / "p3" / "proj.kestrow";
    const fs::path run = onlyRun(bundle);
    const std::string document = readText(bundle / "project.json"), record = readText(run / "run.json");
    send({{"op", "set_language"}, {"lang", lang}});
    const fs::path copy = folder / "x" / "y" / "copy.kestrow";
    {
      const RecordsRefused hook;
      refused(saveAs(copy), run, lang);
    }
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(readText(bundle / "project.json"), document);
    EXPECT_EQ(readText(run / "run.json"), record);

    send({{"op", "new_project"}});
    const fs::path moved = folder / "x" / "y" / "proj.kestrow";
    fs::rename(bundle, moved);
    ASSERT_EQ(layerNames(open(moved)).size(), 2u);
    {
      const RecordsRefused hook;
      refused(save(), run, lang);
    }
    EXPECT_EQ(readText(moved / "project.json"), document);
    EXPECT_EQ(readText(moved / "runs" / run.filename() / "run.json"), record);
    // Writable again, the save rewrites it from where the project is now.
    ASSERT_EQ(save()["saved"], true);
    const Reply rewritten = readJSON(moved / "runs" / run.filename() / "run.json");
    EXPECT_EQ(storedPlace(moved, rewritten["inputs"][0]["path"]), csv);
    send({{"op", "set_language"}, {"lang", "en"}});
    send({{"op", "new_project"}});
  }
}

// A save with a layer's file gone told its own remedy ("put the file back
// there before the project is opened again") beside the open's ("put the
// file back where it was and open the project again"): it gives the open's.
TEST(KestrowProjectsHostTest, ASaveWithALayersFileGoneGivesTheRemedyTheOpenGives) {
  const fs::path folder = testFolder("saved-gone");
  for (const std::string lang : {"en", "zh-Hans"}) {
    SCOPED_TRACE(lang);
    send({{"op", "set_language"}, {"lang", lang}});
    send({{"op", "new_project"}});
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path csv = folder / "meuse.csv";
    fs::copy_file(data("meuse.csv"), csv);
    add({csv});
    send({{"op", "add_csv"}, {"path", csv.string()}, {"x", "x"}, {"y", "y"}, {"crs", "EPSG:28992"}});
    send({{"op", "add_done"}});
    ASSERT_EQ(saveAs(folder / "p.kestrow")["saved"], true);
    fs::remove(csv);
    const std::vector<Reply> alerts = effects(save(), "alert");
    ASSERT_EQ(alerts.size(), 1u);
    // The open's heading: "… stays in the project: <remedy>:\n".
    const std::string sep = lang == "en" ? ": " : "\uff1a";
    const std::string heading = wording("kestrowbridge.appproject.its_data_file_is_missing.b3f07c", {}, lang);
    const std::string end = lang == "en" ? ":\n" : "\uff1a\n";
    ASSERT_TRUE(heading.ends_with(end)) << heading;
    const std::size_t from = heading.find(sep) + sep.size();
    const std::string remedy = heading.substr(from, heading.size() - from - end.size());
    EXPECT_TRUE(alerts[0]["text"].get<std::string>().ends_with(remedy + (lang == "en" ? "." : "\u3002")))
        << alerts[0]["text"] << "\n" << remedy;
    send({{"op", "new_project"}});
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A place kept from outside the project that "./../x" or "data/../../x"
// spells leads out of it as "../x" does: one moved without its data says
// it looks for the data from its new folder.
TEST(KestrowProjectsHostTest, APlaceSpelledWithDotsThatLeadsOutIsSaidAsOneThatLeadsOut) {
  for (const char* stored : {"../gone.csv", "./../gone.csv", "data/../../gone.csv"}) {
    SCOPED_TRACE(stored);
    const fs::path bundle = writeBundle("dots", Reply::array({entry("A", "alpha", stored)}));
    const std::vector<Reply> alerts = effects(open(bundle), "alert");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(alerts[0]["text"].get<std::string>().ends_with(
        "\n\n" + wording("kestrowbridge.appproject.places_kept_from_the_project.54609d", {}, "en")))
        << alerts[0]["text"];
    send({{"op", "new_project"}});
  }
}

// A project and its data each moved or not, the data kept beside the
// project or in a folder beside it: the layer loads exactly where its bytes
// are at a place tried (from the project's folder now, and from the one it
// was saved in), and every place an alert names is one tried.
KESTROW_PROPERTY(KestrowProjectsHostProperty, ALayerLoadsExactlyWhereItsBytesAreAtAPlaceTried, 8, ()) {
  static int made = 0;
  const fs::path root = testFolder("moved-property") / std::to_string(made++);
  const bool projectMoved = *rc::gen::arbitrary<bool>();
  const int dataFate = *rc::gen::inRange(0, 4);  // stays, moves along with the project, moves away, is deleted
  const bool inAFolder = *rc::gen::arbitrary<bool>();
  const int depth = *rc::gen::inRange(0, 3);  // of the folder the project is moved into
  const std::string lang = *rc::gen::element<std::string>("en", "zh-Hans");
  fs::remove_all(root);
  const fs::path before = root / "a" / "proj.kestrow";
  fs::path after = root / "b";
  for (int i = 0; i < depth; ++i) after /= "d" + std::to_string(i);
  after /= "proj.kestrow";
  const fs::path csv = (inAFolder ? root / "a" / "data" : root / "a") / "meuse.csv";
  fs::create_directories(csv.parent_path());
  fs::copy_file(data("meuse.csv"), csv);
  send({{"op", "set_language"}, {"lang", "en"}});
  send({{"op", "new_project"}});
  add({csv});
  send({{"op", "add_csv"}, {"path", csv.string()}, {"x", "x"}, {"y", "y"}, {"crs", "EPSG:28992"}});
  send({{"op", "add_done"}});
  RC_ASSERT(saveAs(before)["saved"] == true);
  const std::string stored = readJSON(before / "project.json")["layers"][0]["source"]["path"];
  send({{"op", "new_project"}});
  const fs::path bundle = projectMoved ? after : before;
  if (projectMoved) {
    fs::create_directories(after.parent_path());
    fs::rename(before, after);
  }
  const fs::path along = (bundle / stored).lexically_normal();
  if (dataFate == 1 && along != csv) {
    fs::create_directories(along.parent_path());
    fs::rename(csv, along);
  } else if (dataFate == 2) {
    fs::rename(csv, root / "away.csv");
  } else if (dataFate == 3) {
    fs::remove(csv);
  }
  std::vector<fs::path> tried{along};
  if (projectMoved) tried.push_back((before / stored).lexically_normal());
  const bool there = std::any_of(tried.begin(), tried.end(), [](const fs::path& p) { return fs::exists(p); });
  send({{"op", "set_language"}, {"lang", lang}});
  const Reply opened = open(bundle);
  send({{"op", "set_language"}, {"lang", "en"}});
  const bool loaded = layerNames(send({{"op", "state"}})) == std::vector<std::string>{"meuse"};
  RC_ASSERT(loaded == there);
  for (const Reply& alert : effects(opened, "alert")) {
    const std::string text = alert.value("text", "");
    for (std::size_t at = text.find(root.string()); at != std::string::npos; at = text.find(root.string(), at + 1)) {
      RC_ASSERT(std::any_of(tried.begin(), tried.end(), [&](const fs::path& place) {
        const std::string p = place.string();
        const std::size_t end = at + p.size();
        return text.compare(at, p.size(), p) == 0 &&
               (end == text.size() || (text[end] != '/' && !std::isalnum(static_cast<unsigned char>(text[end]))));
      }));
    }
  }
  send({{"op", "new_project"}});
  fs::remove_all(root);
}

// The open's alert offers "…or remove the layer and add the file again", but
// layer_remove of a layer waiting for its file said "There is no such
// layer.", as layer_table did, select_layer said nothing, and a save and a
// reopen kept it waiting.
TEST(KestrowProjectsHostTest, ALayerWaitingForItsFileCanBeRemovedAndSaysWhatElseItCannotDo) {
  for (const std::string lang : {"en", "zh-Hans"}) {
    SCOPED_TRACE(lang);
    send({{"op", "set_language"}, {"lang", lang}});
    const Reply layers = Reply::array({entry("A", "alpha", "gone/a.gpkg"), entry("B", "beta", "gone/b.tif")});
    const fs::path bundle = writeBundle("waiting-" + lang, layers);
    const Reply opened = open(bundle);
    ASSERT_EQ(opened["missingLayers"].size(), 2u) << opened.dump().substr(0, 600);
    const std::string alpha = layers[0]["id"], beta = layers[1]["id"];
    const std::string waits = wording("kestrowbridge.pagecommands.layer_waits_for_its_file.6d2e91",
                                      {{"layer", "alpha"}, {"file", (bundle / "gone/a.gpkg").string()}}, lang);
    const Reply table = send({{"op", "layer_table"}, {"layer", alpha}});
    EXPECT_EQ(table["ok"], false);
    EXPECT_EQ(table["error"]["text"], waits);
    // An export has nothing to export, which is what the user asked of it.
    const std::string waitsToExport = wording("kestrowbridge.pagecommands.layer_waits_for_its_file_to_export.9c4e27",
                                              {{"layer", "alpha"}, {"file", (bundle / "gone/a.gpkg").string()}}, lang);
    const fs::path exported = testFolder("waiting-export") / "alpha.gpkg";
    for (const Reply& request : {Reply{{"op", "layer_export"}, {"layer", alpha}, {"format", "geopackage"}, {"path", exported.string()}},
                                 Reply{{"op", "layer_export_choices"}, {"layer", alpha}}}) {
      const Reply refused = send(request);
      EXPECT_EQ(refused.value("ok", true), false) << request.dump();
      EXPECT_EQ(refused["error"]["text"], waitsToExport) << request.dump();
    }
    EXPECT_FALSE(fs::exists(exported));
    const Reply selected = send({{"op", "select_layer"}, {"layer", alpha}});
    EXPECT_EQ(selected["note"], waits) << selected.dump().substr(0, 400);
    EXPECT_TRUE(selected["selectedLayer"].is_null());
    const Reply removed = send({{"op", "layer_remove"}, {"layer", alpha}});
    ASSERT_EQ(removed["ok"], true) << removed.dump().substr(0, 400);
    ASSERT_EQ(removed["missingLayers"].size(), 1u);
    EXPECT_EQ(removed["missingLayers"][0]["id"], beta);
    // Removed, it is no layer at all.
    EXPECT_EQ(send({{"op", "layer_remove"}, {"layer", alpha}})["error"]["text"],
              wording("kestrowbridge.appstate.no_such_layer.321390", {}, lang));
    ASSERT_EQ(save()["saved"], true);
    const Reply written = readJSON(bundle / "project.json");
    ASSERT_EQ(written["layers"].size(), 1u) << written.dump();
    EXPECT_EQ(written["layers"][0]["id"], beta);
    send({{"op", "new_project"}});
    const Reply again = open(bundle);
    ASSERT_EQ(again["missingLayers"].size(), 1u);
    EXPECT_EQ(again["missingLayers"][0]["id"], beta);
    send({{"op", "new_project"}});
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

TEST(KestrowProjectsHostTest, EveryLayerMissingLeavesAnEmptyMapAndTheNextSaveKeepsThemAll) {
  const Reply layers = Reply::array(
      {entry("A", "alpha", "gone/a.gpkg"), entry("B", "beta", "gone/b.tif"), entry("C", "gamma", "gone/c.csv")});
  const fs::path bundle = writeBundle("lost", layers);
  const Reply s = open(bundle);
  // None is on the map, and each is listed as the project's, as the alert
  // says they stay in it: by its name, the file it waits for and why.
  EXPECT_TRUE(s["layers"].empty()) << s["layers"].dump();
  ASSERT_EQ(s["missingLayers"].size(), 3u) << s.dump().substr(0, 600);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(s["missingLayers"][i]["id"], layers[i]["id"]) << i;
    EXPECT_EQ(s["missingLayers"][i]["name"], layers[i]["name"]) << i;
    EXPECT_EQ(s["missingLayers"][i]["path"], (bundle / layers[i]["source"]["path"].get<std::string>()).string()) << i;
    EXPECT_EQ(s["missingLayers"][i]["state"], "missing") << i;
  }
  const std::vector<Reply> alerts = effects(s, "alert");
  ASSERT_EQ(alerts.size(), 1u) << s["effects"].dump();
  EXPECT_EQ(alerts[0]["title"], wording("morvex.mainwindow.some_layers_could_not_be.c2e64c"));
  const std::string expected =
      wording("morvex.mainwindow.their_data_files_are_missing.a99a7f") + "The layer “alpha”: " +
      (bundle / "gone/a.gpkg").string() + "\nThe layer “beta”: " + (bundle / "gone/b.tif").string() +
      "\nThe layer “gamma”: " + (bundle / "gone/c.csv").string();
  EXPECT_EQ(alerts[0]["text"], expected);
  EXPECT_EQ(effects(s, "zoomFull").size(), 1u);

  const Reply saved = save();
  EXPECT_EQ(saved["saved"], true) << saved["effects"].dump();
  const Reply written = stored(bundle / "project.json");
  ASSERT_EQ(written["layers"].size(), 3u) << written.dump();
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(written["layers"][i]["id"], layers[i]["id"]) << i;
    EXPECT_EQ(written["layers"][i]["source"]["path"], layers[i]["source"]["path"]) << i;
  }
  // Saved, they are still the project's; a project begun afresh has none.
  EXPECT_EQ(send({{"op", "state"}})["missingLayers"].size(), 3u);
  EXPECT_EQ(send({{"op", "new_project"}})["missingLayers"], Reply::array());
}

// A table of one column that a project holds (a run's table shown, a table
// a run read) is a table: it was refused with the reason of points ("points
// are read from a pair of coordinate columns"), where no points are read.
TEST(KestrowProjectsHostTest, ATableOfOneColumnReopensAsATable) {
  writeFile(testFolder("places") / "one-column.csv", "count\n3\n5\n8\n");
  const fs::path bundle = writeBundle("one-column", Reply::array({entry("T", "counts", "../one-column.csv")}));
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const Reply s = open(bundle);
    EXPECT_EQ(layerNames(s), (std::vector<std::string>{"counts"}));
    EXPECT_TRUE(s["missingLayers"].empty()) << s["missingLayers"].dump();
    EXPECT_TRUE(effects(s, "alert").empty()) << s["effects"].dump();
    send({{"op", "page"}, {"page", 2}});
    send({{"op", "table_layer"}, {"index", 0}});
    const Reply rows = send({{"op", "table_rows"}, {"from", 0}, {"count", 5}})["rows"];
    ASSERT_EQ(rows.size(), 3u) << rows.dump();
    const Reply columns = send({{"op", "state"}})["table"]["columns"];
    ASSERT_EQ(columns.size(), 2u) << columns.dump();  // the feature number, then the one column
    EXPECT_EQ(columns[1]["title"], "count");
    const Reply& last = rows[2][1];
    EXPECT_EQ(last.is_string() ? last.get<std::string>() : last.dump(), "8") << rows.dump();
    send({{"op", "page"}, {"page", 0}});
    send({{"op", "new_project"}});
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

TEST(KestrowProjectsHostTest, TheLayersThatLoadComeInTheirOrderBesideTheMissingOnes) {
  data("nc.gpkg");
  data("grid.tif");
  data("meuse.csv");
  Reply points = entry("P", "points", "../meuse.csv");
  points["source"]["csv"] = {{"x", "x"}, {"y", "y"}, {"crs", "EPSG:28992"}};
  const Reply layers = Reply::array({entry("1", "one", "../gone1.gpkg"), entry("2", "two", "../nc.gpkg"),
                                     entry("3", "three", "../gone3.tif"), entry("4", "four", "../grid.tif"), points});
  const fs::path bundle = writeBundle("partly", layers);
  const Reply s = open(bundle);
  // The map lists the top first: the last entry went on top.
  EXPECT_EQ(layerNames(s), (std::vector<std::string>{"points", "four", "two"}));
  const std::vector<Reply> alerts = effects(s, "alert");
  ASSERT_EQ(alerts.size(), 1u) << s["effects"].dump();
  const std::vector<std::string> lines = host_testing::lines(alerts[0]["text"]);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[lines.size() - 4], "The layer “one”: " + (testFolder("places") / "gone1.gpkg").string());
  EXPECT_EQ(lines[lines.size() - 3], "The layer “three”: " + (testFolder("places") / "gone3.tif").string());
  // Their places are kept from the project's folder, out of it.
  EXPECT_EQ(lines.back(), wording("kestrowbridge.appproject.places_kept_from_the_project.54609d"));

  ASSERT_EQ(save()["saved"], true);
  // The missing entries are back at their places; the loaded ones have new ids.
  const Reply written = stored(bundle / "project.json");
  std::vector<std::string> names;
  for (const Reply& l : written["layers"]) names.push_back(l["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"one", "two", "three", "four", "points"}));
  EXPECT_EQ(written["layers"][0]["id"], "1");
  EXPECT_EQ(written["layers"][2]["id"], "3");
  // Beside what was stored, the file the loaded layer was read from.
  Reply source = written["layers"][4]["source"];
  ASSERT_TRUE(source.contains("files")) << source.dump();
  EXPECT_EQ(source["files"][0]["path"], "meuse.csv");
  // And when that record was made, which no save before it made.
  const std::string recorded = source.value("recorded", "");
  EXPECT_TRUE(recorded.size() == 20 && recorded[10] == 'T' && recorded.back() == 'Z') << source.dump();
  // Every file its read used is listed.
  EXPECT_EQ(source.value("filesComplete", false), true) << source.dump();
  source.erase("files");
  source.erase("recorded");
  source.erase("filesComplete");
  EXPECT_TRUE(same(source, points["source"])) << written["layers"][4].dump();
}

TEST(KestrowProjectsHostTest, AnEmptyXCarriesOnlyTheAssignedSystem) {
  data("nc.gpkg");
  Reply assigned = entry("A", "assigned", "../nc.gpkg");
  assigned["source"]["csv"] = {{"x", ""}, {"y", ""}, {"crs", "EPSG:4326"}};
  Reply plain = entry("B", "plain", "../nc.gpkg");
  plain["source"]["csv"] = {{"x", ""}, {"y", ""}, {"crs", ""}};
  const fs::path bundle = writeBundle("assigned", Reply::array({assigned, plain}));
  const Reply s = open(bundle);
  EXPECT_EQ(layerNames(s), (std::vector<std::string>{"plain", "assigned"}));
  EXPECT_TRUE(effects(s, "alert").empty()) << s["effects"].dump();
  ASSERT_EQ(save()["saved"], true);
  const Reply written = stored(bundle / "project.json")["layers"];
  ASSERT_EQ(written.size(), 2u);
  EXPECT_TRUE(same(written[0]["source"]["csv"], Reply{{"x", ""}, {"y", ""}, {"crs", "EPSG:4326"}})) << written.dump();
  EXPECT_FALSE(written[1]["source"].contains("csv")) << written.dump();
}

TEST(KestrowProjectsHostTest, AStyleThatCannotBeComputedFallsBackAndOneThatDoesNotDecodeIsLeft) {
  add({data("nc.gpkg"), data("grid.tif")});
  const fs::path bundle = testFolder("places") / "styles.kestrow";
  ASSERT_EQ(saveAs(bundle)["saved"], true);
  Reply project = stored(bundle / "project.json");
  ASSERT_EQ(project["layers"].size(), 2u);
  Reply& nc = project["layers"][0]["source"]["path"].get<std::string>().ends_with("nc.gpkg") ? project["layers"][0]
                                                                                             : project["layers"][1];
  Reply& grid = &nc == &project["layers"][0] ? project["layers"][1] : project["layers"][0];
  // A field the data no longer has, and a palette no version knows.
  nc["style"]["renderer"] = "graduated";
  nc["style"]["field"] = "NO_SUCH_FIELD";
  grid["style"]["renderer"] = "classified";
  grid["style"]["palette"] = "NoSuchPalette";
  Reply undecodable = nc;
  undecodable["id"] = "U";
  undecodable["name"] = "undecodable";
  undecodable["style"] = "not a style";
  Reply kept = nc;
  kept["id"] = "K";
  kept["name"] = "kept";
  kept["style"]["renderer"] = "graduated";
  kept["style"]["field"] = "AREA";
  project["layers"].push_back(undecodable);
  project["layers"].push_back(kept);
  writeFile(bundle / "project.json", project.dump(2));

  send({{"op", "new_project"}});
  const Reply s = open(bundle);
  EXPECT_EQ(s["layers"].size(), 4u);
  // The style that is no object and the palette no version knows are named
  // as not read: the layer is drawn with the default palette.
  const auto told = effects(s, "alert");
  ASSERT_EQ(told.size(), 1u) << s["effects"].dump();
  // Each by its layer's name.
  const std::string named = ":\n" + layerSetting(project["layers"][1]["name"], "style.palette") + "\n" +
                            layerSetting("undecodable", "style");
  EXPECT_TRUE(told[0].value("text", "").ends_with(named)) << s["effects"].dump();
  ASSERT_EQ(save()["saved"], true);
  std::map<std::string, std::string> renderers;
  std::map<std::string, std::string> palettes;
  const Reply written = stored(bundle / "project.json");
  for (const Reply& l : written["layers"]) {
    if (!l["style"].is_object()) continue;
    renderers[l["name"]] = l["style"]["renderer"];
    palettes[l["name"]] = l["style"].value("palette", "");
  }
  // Drawn with the plainest renderer, each stored style is written back as
  // it was read until the user changes it.
  EXPECT_EQ(renderers["nc"], "graduated");
  EXPECT_EQ(renderers["grid"], "classified");
  EXPECT_EQ(palettes["grid"], "NoSuchPalette");
  EXPECT_EQ(renderers["kept"], "graduated");
  for (const Reply& l : written["layers"]) {
    if (l["name"] == "undecodable") {
      EXPECT_EQ(l["style"], "not a style");
    }
  }
  EXPECT_EQ(s["layers"].size(), 4u);
}

TEST(KestrowProjectsHostTest, TheStoredDisplaySystemIsPresetWhenItParses) {
  data("nc.gpkg");
  const struct {
    std::string stored;
    bool geographic;
    std::string saved;
  } cases[] = {{"EPSG:3857", false, "EPSG:3857"}, {"no such system", true, "no such system"}};
  for (const auto& c : cases) {
    const fs::path bundle =
        writeBundle("display", Reply::array({entry("N", "nc", "../nc.gpkg")}), Reply{{"displayCRS", c.stored}});
    const Reply s = open(bundle);
    EXPECT_EQ(s["geographic"], c.geographic) << c.stored;
    EXPECT_EQ(layerNames(s), std::vector<std::string>{"nc"});
    ASSERT_EQ(save()["saved"], true);
    // One that names no system is shown in the layer's, and written back as
    // stored until the user chooses one.
    EXPECT_EQ(stored(bundle / "project.json")["displayCRS"], c.saved) << c.stored;
  }
}

// Four points from 10° E 10° N to 40° E 40° N, written by GDAL in the
// system `crs` names (in three dimensions where it is geocentric).
fs::path pointsStoredIn(const std::string& name, const std::string& crs) {
  GDALAllRegister();
  OGRSpatialReferenceH degrees = OSRNewSpatialReference(nullptr), target = OSRNewSpatialReference(nullptr);
  OSRSetFromUserInput(degrees, "EPSG:4326");
  EXPECT_EQ(OSRSetFromUserInput(target, crs.c_str()), OGRERR_NONE) << crs;
  OSRSetAxisMappingStrategy(degrees, OAMS_TRADITIONAL_GIS_ORDER);
  OSRSetAxisMappingStrategy(target, OAMS_TRADITIONAL_GIS_ORDER);
  OGRCoordinateTransformationH toTarget = OCTNewCoordinateTransformation(degrees, target);
  EXPECT_TRUE(toTarget) << crs;
  const bool solid = OSRIsGeocentric(target);
  const fs::path file = testFolder("display_systems") / (name + ".gpkg");
  fs::remove(file);
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GPKG"), file.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  OGRLayerH layer = ds ? GDALDatasetCreateLayer(ds, name.c_str(), target, solid ? wkbPoint25D : wkbPoint, nullptr) : nullptr;
  EXPECT_TRUE(layer) << crs;
  for (int k = 0; layer && toTarget && k < 4; ++k) {
    double x = 10 + 10 * k, y = 10 + 10 * k, z = 0;
    EXPECT_TRUE(OCTTransform(toTarget, 1, &x, &y, &z)) << crs;
    OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
    OGRGeometryH point = OGR_G_CreateGeometry(solid ? wkbPoint25D : wkbPoint);
    if (solid) {
      OGR_G_SetPoint(point, 0, x, y, z);
    } else {
      OGR_G_SetPoint_2D(point, 0, x, y);
    }
    OGR_F_SetGeometryDirectly(feature, point);
    EXPECT_EQ(OGR_L_CreateFeature(layer, feature), OGRERR_NONE);
    OGR_F_Destroy(feature);
  }
  if (ds) GDALClose(ds);
  if (toTarget) OCTDestroyCoordinateTransformation(toTarget);
  OSRDestroySpatialReference(degrees);
  OSRDestroySpatialReference(target);
  return file;
}

const char* const kGeocentric = "morvex.displaycrsmenu.is_geocentric_not_a_map.7d3e51";
const char* const kPastTheEdge = "morvex.displaycrsmenu.draws_past_the_map_s_edge.a3f0c7";
// The same refusal of a file's own system, whose text the user cannot retype.
const char* const kPastTheEdgeOwn = "morvex.displaycrsmenu.draws_past_the_map_s_edge_own.6d2e84";

// What a refusal says after the system's name, in `language`.
std::string reasonAfterTheName(const char* key, const std::string& language) {
  const std::string pattern = wording(key, {{"crs", "\x01"}}, language);
  const std::size_t hole = pattern.find('\x01');
  EXPECT_NE(hole, std::string::npos);
  return pattern.substr(pattern.find_first_not_of(' ', hole + 1));
}

// Which refusal the replies' alerts give, by its key; empty for none.
std::string refusalSaid(const std::vector<Reply>& replies, const std::string& language) {
  std::string said;
  for (const Reply& reply : replies)
    for (const Reply& alert : alerts(reply)) said += alert.value("text", "") + "\n";
  std::string found;
  for (const char* key : {kGeocentric, kPastTheEdge}) {
    if (said.find(reasonAfterTheName(key, language)) != std::string::npos) found += key;
  }
  // A file's own +over system gets its own advice for one refusal.
  if (found.empty() && said.find(reasonAfterTheName(kPastTheEdgeOwn, language)) != std::string::npos) found = kPastTheEdge;
  return found;
}

// The system the map is shown in, as its menu's title names it.
std::string shownIn() {
  const std::string title = send({{"op", "state"}})["crs"].value("text", "");
  return title.substr(0, title.find(' '));
}

struct DisplayVerdict {
  std::string refusal;
  std::string shown;
  std::vector<std::string> layers;
  friend bool operator==(const DisplayVerdict&, const DisplayVerdict&) = default;
  friend std::ostream& operator<<(std::ostream& out, const DisplayVerdict& v) {
    return out << "refusal " << (v.refusal.empty() ? "none" : v.refusal) << ", shown " << v.shown << ", "
               << v.layers.size() << " layers";
  }
};

// A new project whose map has forgotten its system, as it does with its
// last layer (`inDegrees`, added and removed): a new project keeps the
// system the user worked in.
void newProjectOfNoSystem(const fs::path& inDegrees) {
  send({{"op", "new_project"}});
  add({inDegrees});
  send({{"op", "add_done"}});
  send({{"op", "layer_remove"}, {"layer", layerID(send({{"op", "state"}}), "in_degrees")}});
  send({{"op", "new_project"}});
}

// The three ways a map takes a system, each from a new project in
// `language`: `text` chosen in the menu over a layer in degrees; a first
// layer stored in it; a saved project whose display it is, over that layer.
std::array<DisplayVerdict, 3> displayVerdicts(const std::string& text, const std::string& language,
                                              const std::string& name) {
  const fs::path inDegrees = pointsStoredIn("in_degrees", "EPSG:4326");
  const auto freshMap = [&inDegrees] { newProjectOfNoSystem(inDegrees); };
  std::array<DisplayVerdict, 3> out;
  send({{"op", "set_language"}, {"lang", language}});
  freshMap();
  add({inDegrees});
  send({{"op", "add_done"}});
  const Reply chosen = send({{"op", "display_crs"}, {"crs", text}});
  out[0] = {refusalSaid({chosen}, language), shownIn(), layerNames(send({{"op", "state"}}))};

  const fs::path own = pointsStoredIn(name, text);
  freshMap();
  const Reply added = add({own});
  const Reply done = send({{"op", "add_done"}});
  out[1] = {refusalSaid({added, done}, language), shownIn(), layerNames(done)};

  const fs::path bundle =
      writeBundle(name, Reply::array({entry("P", "in_degrees", inDegrees.string())}), Reply{{"displayCRS", text}});
  const Reply opened = open(bundle);
  out[2] = {refusalSaid({opened}, language), shownIn(), layerNames(opened)};
  return out;
}

// A map can be drawn in no geocentric system, nor in one that draws
// longitudes past 180° beyond the map's edge (+over): the menu refused
// them, but a first layer stored in one made it the map's system, and a
// saved project's was taken as stored. Every way says the one refusal, in
// both languages, and shows the map in degrees, its layer kept.
TEST(KestrowProjectsHostTest, ASystemNoMapCanBeDrawnInIsRefusedAsTheMenuRefusesItWhereverTheMapTakesIt) {
  const struct {
    const char* text;
    const char* name;
    const char* refusal;
  } cases[] = {{"+proj=robin +over +datum=WGS84", "robin_over", kPastTheEdge},
               {"+proj=merc +over", "merc_over", kPastTheEdge},
               {"EPSG:4978", "geocentric", kGeocentric},
               {"EPSG:4936", "etrs89_geocentric", kGeocentric},
               {"+proj=geocent +datum=WGS84", "geocent", kGeocentric}};
  for (const std::string language : {"en", "zh-Hans"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(language + " " + c.text);
      const std::array<DisplayVerdict, 3> verdicts = displayVerdicts(c.text, language, c.name);
      for (std::size_t way = 0; way < verdicts.size(); ++way) {
        SCOPED_TRACE(way);
        EXPECT_EQ(verdicts[way].refusal, c.refusal);
        EXPECT_EQ(verdicts[way].shown, "EPSG:4326");
        EXPECT_EQ(verdicts[way].layers.size(), 1u);
      }
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A file stored in a +over system: the refusal of the first layer's system
// advised "Use the same text without +over", which a user cannot do for a
// file's own system, and Info named the system as the one without +over.
// The advice says what the user can do; Info shows the text with +over.
TEST(KestrowProjectsHostTest, AFilesOwnPastTheEdgeSystemIsAdvisedAndShownAsItIs) {
  const fs::path own = pointsStoredIn("robin_over_own", "+proj=robin +over +datum=WGS84");
  const fs::path inDegrees = pointsStoredIn("in_degrees", "EPSG:4326");
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    newProjectOfNoSystem(inDegrees);
    const Reply added = add({own});
    const Reply done = send({{"op", "add_done"}});
    std::string said;
    for (const Reply& reply : {added, done})
      for (const Reply& alert : alerts(reply)) said += alert.value("text", "") + "\n";
    EXPECT_NE(said.find(reasonAfterTheName(kPastTheEdgeOwn, language)), std::string::npos) << said;
    EXPECT_EQ(said.find(reasonAfterTheName(kPastTheEdge, language)), std::string::npos) << said;
    EXPECT_EQ(shownIn(), "EPSG:4326");
    const std::optional<std::string> system = infoRow(done, "CRS", language);
    ASSERT_TRUE(system);
    EXPECT_NE(system->find("+over"), std::string::npos) << *system;
    EXPECT_NE(system->find("+proj=robin"), std::string::npos) << *system;
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A reopened project whose stored display no map can be drawn in is shown
// in another and says why, once: the save wrote the refused text back as
// read, so every later open said it again. Saved, it is the system shown.
// And when the layer's own system the map would take instead is refused
// too, both reasons are said, not one of the two.
TEST(KestrowProjectsHostTest, ARefusedStoredDisplayIsSaidOnceAndBothRefusalsAreSaid) {
  const fs::path inDegrees = pointsStoredIn("refused_in_degrees", "EPSG:4326");
  const fs::path over = pointsStoredIn("refused_robin_over", "+proj=robin +over +datum=WGS84");
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const fs::path bundle = writeBundle("refused_display_" + language,
                                        Reply::array({entry("P", "refused_in_degrees", inDegrees.string())}),
                                        Reply{{"displayCRS", "+proj=merc +over"}});
    ASSERT_EQ(refusalSaid({open(bundle)}, language), kPastTheEdge);
    ASSERT_EQ(save()["saved"], true);
    EXPECT_EQ(readJSON(bundle / "project.json")["displayCRS"], "EPSG:4326");
    const Reply again = open(bundle);
    EXPECT_EQ(refusalSaid({again}, language), "") << again["effects"].dump();
    EXPECT_EQ(shownIn(), "EPSG:4326");

    const fs::path both = writeBundle("both_refused_" + language,
                                      Reply::array({entry("R", "refused_robin_over", over.string())}),
                                      Reply{{"displayCRS", "EPSG:4978"}});
    const Reply opened = open(both);
    std::string said;
    for (const Reply& alert : alerts(opened)) said += alert.value("text", "") + "\n";
    EXPECT_NE(said.find(reasonAfterTheName(kGeocentric, language)), std::string::npos) << said;
    EXPECT_NE(said.find(reasonAfterTheName(kPastTheEdgeOwn, language)), std::string::npos) << said;
    EXPECT_EQ(shownIn(), "EPSG:4326");
    EXPECT_EQ(layerNames(opened), std::vector<std::string>{"refused_robin_over"});
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// "+proj=merc +over" is matched by PROJ to EPSG:3395, World Mercator, which
// draws each place once: taken for that entry, its +over was dropped
// without a word. And in Chinese the refusal named the projection in
// PROJ's English ("Mercator 1SP（自定义）").
TEST(KestrowProjectsHostTest, APastTheEdgeTextIsNoEntryAndIsNamedInTheLanguageShown) {
  const struct {
    const char* text;
    const char* method;
  } cases[] = {{"+proj=merc +over", "datakit.crs.mercator.3c9b10"},
               {"+proj=merc +datum=WGS84 +over +type=crs", "datakit.crs.mercator.3c9b10"},
               {"+proj=robin +over", "datakit.crs.robinson.8f0a26"},
               {"+proj=tmerc +lon_0=120 +over", "datakit.crs.transverse_mercator.52e4d1"}};
  const fs::path inDegrees = pointsStoredIn("in_degrees", "EPSG:4326");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    send({{"op", "new_project"}});
    send({{"op", "set_language"}, {"lang", "zh-Hans"}});
    add({inDegrees});
    send({{"op", "add_done"}});
    const Reply refused = send({{"op", "display_crs"}, {"crs", c.text}});
    ASSERT_EQ(refusalSaid({refused}, "zh-Hans"), kPastTheEdge) << refused.dump();
    const std::string said = alerts(refused).at(0).value("text", "");
    const std::string name = wording(c.method, {}, "zh-Hans") + wording("datakit.crs.custom.319bf9", {}, "zh-Hans");
    EXPECT_EQ(said.rfind(name, 0), 0u) << said;
    for (const char* english : {"Mercator", "Robinson", "Transverse", "1SP", "EPSG"})
      EXPECT_EQ(said.find(english), std::string::npos) << said;
    EXPECT_EQ(shownIn(), "EPSG:4326");
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// Generated display texts (registered codes, PROJ texts with and without
// +over or +type=crs, geocentric ones, their WKT) in either language: the
// menu, a first layer and a reopened project give one verdict, with one
// reason, and a refused one leaves the map in degrees with its layer; a
// PROJ text or a code is refused exactly when it is geocentric or has +over.
KESTROW_PROPERTY(KestrowProjectsHostProperty, EveryWayAMapTakesASystemGivesOneVerdict, 8, ()) {
  const std::string language = *rc::gen::element<std::string>("en", "zh-Hans");
  const int form = *rc::gen::inRange(0, 3);
  std::string text;
  bool geocentric = false, over = false;
  if (form == 0) {
    static const std::vector<std::pair<std::string, bool>> codes{
        {"EPSG:4326", false}, {"EPSG:3857", false}, {"EPSG:3395", false}, {"ESRI:54030", false},
        {"EPSG:32633", false}, {"EPSG:3413", false}, {"EPSG:4978", true}, {"EPSG:4936", true}};
    std::tie(text, geocentric) = *rc::gen::elementOf(codes);
  } else {
    const std::string base = *rc::gen::element<std::string>("+proj=merc", "+proj=robin", "+proj=moll", "+proj=utm +zone=33",
                                                            "+proj=eqc +lon_0=150", "+proj=geocent");
    geocentric = base == "+proj=geocent";
    over = !geocentric && *rc::gen::arbitrary<bool>();
    const bool datum = *rc::gen::arbitrary<bool>(), early = *rc::gen::arbitrary<bool>();
    text = base + (over && early ? " +over" : "") + (datum ? " +datum=WGS84" : "") + (over && !early ? " +over" : "") +
           (*rc::gen::arbitrary<bool>() ? " +type=crs" : "");
    if (form == 2) {
      OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
      RC_ASSERT(OSRSetFromUserInput(srs, text.c_str()) == OGRERR_NONE);
      char* wkt = nullptr;
      RC_ASSERT(OSRExportToWkt(srs, &wkt) == OGRERR_NONE);
      text = wkt;
      CPLFree(wkt);
      OSRDestroySpatialReference(srs);
    }
  }
  RC_TAG(form, geocentric, over);
  const std::array<DisplayVerdict, 3> verdicts = displayVerdicts(text, language, "generated");
  send({{"op", "set_language"}, {"lang", "en"}});
  for (const DisplayVerdict& v : verdicts) RC_ASSERT(v.refusal == verdicts[0].refusal);
  const std::string expected = geocentric ? kGeocentric : over ? kPastTheEdge : "";
  RC_ASSERT(verdicts[0].refusal == expected);
  for (const DisplayVerdict& v : verdicts) {
    RC_ASSERT(v.layers.size() == 1u);
    if (!expected.empty()) RC_ASSERT(v.shown == std::string("EPSG:4326"));
  }
}

TEST(KestrowProjectsHostTest, TheLayoutFileIsReadWhenItDecodesAndTheDefaultTakesItsPlaceOtherwise) {
  const struct {
    std::string name;
    std::optional<std::string> layout;
    std::size_t panels;
  } cases[] = {{"present", R"({"template": "twoByTwo", "title": "Four maps"})", 4},
               {"absent", std::nullopt, 1},
               {"corrupt", R"({"template": "twoByTwo", )", 1}};
  for (const auto& c : cases) {
    const fs::path bundle = writeBundle(c.name, Reply::array());
    if (c.layout) writeFile(bundle / "layouts/layout1.json", *c.layout);
    open(bundle);
    const Reply s = send({{"op", "page"}, {"page", 1}});
    EXPECT_EQ(s["layout"]["panels"].size(), c.panels) << c.name;
    EXPECT_TRUE(effects(s, "alert").empty()) << c.name << s["effects"].dump();
  }
}

TEST(KestrowProjectsHostTest, TheShownRunOfTheOpenedProjectIsOnTheChartPage) {
  meuseOnMap();
  opgdRun();
  const fs::path bundle = testFolder("places") / "charted.kestrow";
  ASSERT_EQ(saveAs(bundle)["saved"], true);
  // Another project whose chart page shows nothing.
  const fs::path empty = writeBundle("empty", Reply::array());
  open(empty);
  // Its run left unshown, the chart page has nothing to draw.
  const Reply listed = send({{"op", "state"}});
  ASSERT_EQ(listed["history"].size(), 1u) << listed["history"].dump();
  const std::string folder = listed["history"][0]["runs"][0]["folder"];
  send({{"op", "history_check"}, {"folder", folder}, {"on", false}});
  const Reply blank = send({{"op", "page"}, {"page", 3}});
  const auto listsRun = [](const Reply& state) {
    const Reply* list = withID(state["chart"]["bar"], "chart-list");
    if (!list) return false;
    const Reply& items = (*list)["items"];
    return std::any_of(items.begin(), items.end(),
                       [](const Reply& i) { return i.get<std::string>().starts_with("opgd"); });
  };
  EXPECT_FALSE(listsRun(blank)) << blank["chart"]["bar"].dump();

  const Reply s = open(bundle);
  EXPECT_EQ(s["page"], 0);
  const Reply charts = send({{"op", "page"}, {"page", 3}});
  ASSERT_TRUE(charts["chart"].contains("svg")) << charts["chart"].dump();
  EXPECT_TRUE(listsRun(charts)) << charts["chart"]["bar"].dump();
  EXPECT_NE(charts["chart"]["svg"].get<std::string>().find("<svg"), std::string::npos);
}

TEST(KestrowProjectsHostTest, AnotherSchemaAlertsAndOnlyTheInspectorChanges) {
  add({data("nc.gpkg")});
  const Reply before = send({{"op", "state"}});
  ASSERT_EQ(before["inspector"]["kind"], "layer");
  const fs::path bundle = writeBundle("future", Reply::array(), Reply{{"schema", "kestrow.project/2"}});
  const Reply s = open(bundle);
  const std::vector<Reply> alerts = effects(s, "alert");
  ASSERT_EQ(alerts.size(), 1u) << s["effects"].dump();
  EXPECT_EQ(alerts[0]["title"], wording("kestrowbridge.appproject.the_project_could_not_be.8dc5d6"));
  // The description names the file by its last component alone.
  EXPECT_EQ(alerts[0]["text"].get<std::string>().find(testFolder("places").string()), std::string::npos)
      << alerts[0].dump();
  EXPECT_TRUE(effects(s, "zoomFull").empty());
  EXPECT_EQ(layerNames(s), layerNames(before));
  EXPECT_EQ(s["projectLabel"], before["projectLabel"]);
  EXPECT_EQ(s["inspector"]["kind"], "nothing");
  EXPECT_EQ(untitledBundles().size(), 1u);
}

// A listener on the loopback: any fetch of the stored URLs would knock.
TEST(KestrowProjectsHostTest, RemoteSourcesAreListedAsMissingAndNothingIsFetched) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));
  const std::string raster = "/vsicurl/http://127.0.0.1:" + port + "/x.tif";
  const std::string vector = "http://127.0.0.1:" + port + "/x.gpkg";
  const fs::path bundle =
      writeBundle("remote", Reply::array({entry("R", "raster", raster), entry("V", "vector", vector)}));

  const Reply s = open(bundle);
  EXPECT_TRUE(s["layers"].empty());
  const std::vector<Reply> alerts = effects(s, "alert");
  ASSERT_EQ(alerts.size(), 1u) << s["effects"].dump();
  const std::vector<std::string> lines = host_testing::lines(alerts[0]["text"]);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(lines[lines.size() - 2].starts_with("The layer “raster”: ")) << alerts[0].dump();
  EXPECT_TRUE(lines.back().starts_with("The layer “vector”: ")) << alerts[0].dump();
  EXPECT_LT(::accept(listener, nullptr, nullptr), 0);
  ::close(listener);
  ASSERT_EQ(save()["saved"], true);
  const Reply written = stored(bundle / "project.json")["layers"];
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0]["source"]["path"], raster);
  EXPECT_EQ(written[1]["source"]["path"], vector);
}

TEST(KestrowProjectsHostTest, APathlessOpenFailsTheCommand) {
  const Reply r = send({{"op", "open_project"}});
  EXPECT_EQ(r.value("ok", true), false);
  EXPECT_EQ(r["error"]["en"], wording("kestrowbridge.bridge.the_request_has_no.95bc22", {{"key", "path"}}));
}

// ---- saving ----

// A save of the blank start, before any layer or run, saves nothing and
// says so in the session's language: no save dialog is asked for, and the
// reply says nothing was saved. Once the untitled project holds a layer the
// host is asked for a place.
TEST(KestrowProjectsHostTest, ASaveWithNothingInTheProjectSaysThereIsNoProjectToSave) {
  send({{"op", "new_project"}});
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const Reply blank = save();
    EXPECT_EQ(blank["saved"], false) << blank.dump().substr(0, 600);
    EXPECT_FALSE(blank.contains("saveAs"));
    const std::vector<Reply> told = effects(blank, "alert");
    ASSERT_EQ(told.size(), 1u) << blank["effects"].dump();
    EXPECT_EQ(told[0]["title"], wording("kestrowbridge.appproject.there_is_no_project_to_save.9e41c2", {}, language));
    EXPECT_EQ(told[0]["text"], wording("kestrowbridge.appproject.this_new_project_holds_no.0d7b53", {}, language));
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  add({data("nc.gpkg")});
  const Reply untitled = save();
  EXPECT_EQ(untitled["saveAs"], true);
  EXPECT_EQ(untitled["name"], wording("morvex.mainwindow.untitled_kestrow.675541"));
  EXPECT_FALSE(untitled.contains("saved"));
  EXPECT_TRUE(effects(untitled, "alert").empty()) << untitled["effects"].dump();
  send({{"op", "new_project"}});
}

TEST(KestrowProjectsHostTest, SavingInPlace) {
  const fs::path bundle = testFolder("places") / "inplace.kestrow";
  ASSERT_EQ(saveAs(bundle)["saved"], true);
  EXPECT_TRUE(stored(bundle / "project.json")["layers"].empty());
  add({data("nc.gpkg")});
  const Reply titled = save();
  EXPECT_EQ(titled["saved"], true);
  EXPECT_FALSE(titled.contains("saveAs"));
  EXPECT_EQ(stored(bundle / "project.json")["layers"].size(), 1u);

  breakSaving(bundle);
  const Reply failed = save();
  EXPECT_EQ(failed["saved"], false);
  const std::vector<Reply> alerts = effects(failed, "alert");
  ASSERT_EQ(alerts.size(), 1u) << failed["effects"].dump();
  EXPECT_EQ(alerts[0]["title"], wording("kestrowbridge.appproject.the_project_could_not_be.a89135"));
  EXPECT_EQ(alerts[0]["text"].get<std::string>().find(testFolder("places").string()), std::string::npos) << alerts[0].dump();
}

TEST(KestrowProjectsHostTest, SavingAsIntoItsOwnBundleIsRefusedAndTheOldBundleStays) {
  const fs::path bundle = testFolder("places") / "own.kestrow";
  ASSERT_EQ(saveAs(bundle)["saved"], true);
  const Reply s = saveAs(bundle / "inner.zip");
  EXPECT_EQ(s["saved"], false);
  const std::vector<Reply> alerts = effects(s, "alert");
  ASSERT_EQ(alerts.size(), 1u) << s["effects"].dump();
  EXPECT_EQ(alerts[0]["title"], wording("kestrowbridge.appproject.the_project_could_not_be.a89135"));
  EXPECT_EQ(alerts[0]["text"], wording("morvex.workspace.a_project_cannot_be_saved.25e537"));
  EXPECT_EQ(s["projectLabel"], "own");
  EXPECT_FALSE(fs::exists(bundle / "inner.kestrow"));
  EXPECT_EQ(send({{"op", "save_as_name"}})["name"], "own.kestrow");
}

// A project received from someone else whose run folders lead to their own
// folders: opening names the links, and Save As copies none of what they
// lead to, nor the links.
TEST(KestrowProjectsHostTest, LinksOutOfTheBundleAreNamedOnOpenAndLeftOutOfSaveAs) {
  const fs::path outside = testFolder("private");
  writeFile(outside / "secret.csv", "private,data\n");
  writeFile(outside / "run" / "run.json", "{}");
  const fs::path bundle = writeBundle("received", Reply::array());
  writeFile(bundle / "runs" / "r1" / "keep.txt", "mine");
  fs::create_symlink(outside, bundle / "runs" / "r1" / "outputs");
  fs::create_symlink(outside / "run", bundle / "runs" / "r2");
  fs::create_symlink(outside / "secret.csv", bundle / "notes.csv");
  fs::create_symlink("keep.txt", bundle / "runs" / "r1" / "same.txt");
  const std::string names = "notes.csv\nruns/r1/outputs\nruns/r2";

  const Reply opened = open(bundle);
  std::vector<Reply> alerts = effects(opened, "alert");
  ASSERT_EQ(alerts.size(), 1u) << opened.dump();
  EXPECT_EQ(alerts[0]["title"], wording("morvex.workspace.some_links_were_not_followed.2b6f0d"));
  EXPECT_EQ(alerts[0]["text"], wording("morvex.workspace.these_entries_are_links_that.4c7e19", {{"names", names}}));

  const fs::path copy = testFolder("places") / "sent.kestrow";
  const Reply saved = saveAs(copy);
  EXPECT_EQ(saved["saved"], true);
  alerts = effects(saved, "alert");
  ASSERT_EQ(alerts.size(), 1u) << saved.dump();
  EXPECT_EQ(alerts[0]["text"], wording("morvex.workspace.these_entries_are_links_that.4c7e19", {{"names", names}}));
  for (const char* gone : {"runs/r1/outputs", "runs/r2", "notes.csv"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(copy / gone))) << gone;
  }
  EXPECT_EQ(readText(copy / "runs" / "r1" / "keep.txt"), "mine");
  EXPECT_TRUE(fs::is_symlink(copy / "runs" / "r1" / "same.txt"));
  for (const auto& [name, bytes] : tree(copy)) EXPECT_EQ(bytes.find("private"), std::string::npos) << name;
}

// A save-dialog answer that is no full path saves nowhere: the request is
// refused, as every request naming a path that is not full is.
TEST(KestrowProjectsHostTest, ARelativeSavePathIsRefused) {
  const Reply s = saveAs("relative.kestrow");
  EXPECT_EQ(s.value("ok", true), false) << s.dump();
  EXPECT_EQ(s["error"]["en"], wording("toolkit.savepath.not_a_full_path.c5e2a0", {{"path", "relative.kestrow"}}, "en"));
  EXPECT_EQ(s["error"]["zh"], wording("toolkit.savepath.not_a_full_path.c5e2a0", {{"path", "relative.kestrow"}}, "zh"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(fs::current_path() / "relative.kestrow")));
}

TEST(KestrowProjectsHostTest, TheSaveAsNameIsTheUntitledNameOrTheFolderWithItsExtension) {
  const Reply untitled = send({{"op", "save_as_name"}});
  EXPECT_TRUE(same(untitled, Reply{{"ok", true}, {"name", wording("morvex.mainwindow.untitled_kestrow.675541")}}))
      << untitled.dump();
  ASSERT_EQ(saveAs(testFolder("places") / "Field Work.zip")["saved"], true);
  EXPECT_EQ(send({{"op", "save_as_name"}})["name"], "Field Work.kestrow");
}

// ---- starting blank ----

TEST(KestrowProjectsHostTest, ANewProjectIsBlankAndUntitledAndKeepsTheDisplaySystem) {
  add({data("nc.gpkg")});
  ASSERT_EQ(saveAs(testFolder("places") / "old.kestrow")["saved"], true);
  const Reply before = send({{"op", "state"}});
  ASSERT_EQ(before["geographic"], true);
  const Reply s = send({{"op", "new_project"}});
  EXPECT_TRUE(s["layers"].empty());
  EXPECT_EQ(s["projectLabel"], wording("morvex.workspace.untitled_project.11f442"));
  EXPECT_EQ(s["title"], "Kestrow");
  EXPECT_EQ(s["geographic"], true);
  EXPECT_EQ(s["crs"]["text"], before["crs"]["text"]);
  // A layer in another system comes in shown in the kept one.
  EXPECT_EQ(add({data("grid.tif")})["geographic"], true);
  EXPECT_EQ(untitledBundles().size(), 2u);
  EXPECT_EQ(save()["saveAs"], true);
}

// ---- the question before leaving ----

TEST(KestrowProjectsHostTest, TheQuestionNamesTheReasonForLeaving) {
  add({data("nc.gpkg")});
  const struct {
    std::string kind;
    std::string key;
  } cases[] = {{"new", "morvex.mainwindow.save_this_project_before_starting.2a7962"},
               {"example", "morvex.mainwindow.save_this_project_before_opening.51ac7c"},
               {"open", "morvex.mainwindow.save_this_project_before_opening.e13b3a"},
               {"", "morvex.main.save_this_project_before_quitting.58de11"},
               {"x", "morvex.main.save_this_project_before_quitting.58de11"}};
  for (const auto& c : cases) {
    const Reply r = leave(c.kind);
    EXPECT_EQ(r["ask"]["question"], wording(c.key)) << c.kind;
  }
  EXPECT_NE(wording(cases[1].key), wording(cases[2].key));
  EXPECT_EQ(send({{"op", "leave_question"}})["ask"]["question"], wording(cases[4].key));
}

TEST(KestrowProjectsHostTest, OnlyUntitledWorkNeedsTheQuestion) {
  EXPECT_TRUE(same(leave("quit"), Reply{{"ok", true}, {"ask", nullptr}}));
  add({data("nc.gpkg")});
  const Reply ask = leave("quit");
  EXPECT_TRUE(
      same(ask["ask"], Reply{{"question", wording("morvex.main.save_this_project_before_quitting.58de11")},
                             {"text", wording("morvex.mainwindow.its_layers_runs_and_results.000cbb")},
                             {"buttons",
                              {wording("morvex.mainwindow.save.5126e8"), wording("morvex.displaycrsmenu.cancel.5eebbb"),
                               wording("morvex.mainwindow.don_t_save.ca6189")}},
                             {"saveName", wording("morvex.mainwindow.untitled_kestrow.675541")}}))
      << ask.dump();

  // A titled project is saved instead of asked about.
  const fs::path bundle = testFolder("places") / "titled.kestrow";
  ASSERT_EQ(saveAs(bundle)["saved"], true);
  add({data("grid.tif")});
  ASSERT_EQ(stored(bundle / "project.json")["layers"].size(), 1u);
  EXPECT_EQ(leave("quit")["ask"], nullptr);
  EXPECT_EQ(stored(bundle / "project.json")["layers"].size(), 2u);
}

TEST(KestrowProjectsHostTest, AnExampleNeedsNoQuestion) {
  Reply s = send({{"op", "tutorial"}, {"tool", "gdflow"}});
  s = act(action(withID(nodes(s), "load-example")));
  ASSERT_FALSE(s["layers"].empty()) << s["effects"].dump();
  EXPECT_EQ(leave("quit")["ask"], nullptr);
}

// The unsaved work of a titled project whose save fails is not left unasked:
// the question offers the project's own name, says why the save failed in
// the words a save in place then alerts with, and queues nothing that a
// later reply would carry to the user out of its place, even after the
// cause is mended and a save succeeds.
struct FailingSave {
  const char* name;
  std::function<void(const fs::path& bundle)> breakIt;
  std::function<void(const fs::path& bundle)> mend;
};

class KestrowLeaveQuestionHostTest : public testing::TestWithParam<FailingSave> {};

fs::path renamedAway(const fs::path& bundle) { return bundle.parent_path() / "renamed away.kestrow"; }

TEST_P(KestrowLeaveQuestionHostTest, ATitledProjectWhoseSaveFailsIsAskedAboutByItsName) {
  const FailingSave& c = GetParam();
  const fs::path bundle = testFolder("places") / "unsavable.kestrow";
  ASSERT_EQ(saveAs(bundle)["saved"], true);
  add({data("nc.gpkg")});
  c.breakIt(bundle);
  for (const char* lang : {"zh-Hans", "en"}) {
    SCOPED_TRACE(lang);
    send({{"op", "set_language"}, {"lang", lang}});
    // The words of the failure, as a save in place gives them.
    const Reply failed = save();
    ASSERT_EQ(failed["saved"], false);
    ASSERT_EQ(effects(failed, "alert").size(), 1u) << failed["effects"].dump();
    const std::string why = effects(failed, "alert")[0]["text"];
    for (const char* kind : {"quit", "open", "new", "example"}) {
      SCOPED_TRACE(kind);
      const Reply r = leave(kind);
      ASSERT_TRUE(r["ask"].is_object()) << r.dump();
      EXPECT_EQ(r["ask"]["saveName"], "unsavable.kestrow");
      EXPECT_EQ(r["ask"]["text"], why);
      EXPECT_FALSE(r.contains("effects"));
      EXPECT_EQ(r["ask"]["saveName"], send({{"op", "save_as_name"}})["name"]);
      const Reply next = send({{"op", "state"}});
      EXPECT_TRUE(effects(next, "alert").empty()) << next["effects"].dump();
    }
  }
  c.mend(bundle);
  const Reply saved = save();
  EXPECT_EQ(saved["saved"], true) << saved["effects"].dump();
  EXPECT_TRUE(effects(saved, "alert").empty()) << saved["effects"].dump();
  EXPECT_EQ(leave("quit")["ask"], nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, KestrowLeaveQuestionHostTest,
    testing::Values(FailingSave{"ProjectFileUnwritable", breakSaving,
                                [](const fs::path& bundle) { fs::remove(bundle / "project.json"); }},
                    FailingSave{"FolderRenamedWhileOpen",
                                [](const fs::path& bundle) { fs::rename(bundle, renamedAway(bundle)); },
                                [](const fs::path& bundle) { fs::rename(renamedAway(bundle), bundle); }}),
    [](const testing::TestParamInfo<FailingSave>& info) { return std::string(info.param.name); });

TEST(KestrowProjectsHostTest, TheQuestionOfAFolderRenamedWhileOpenSaysTheFolderIsGone) {
  const fs::path bundle = testFolder("places") / "unsavable.kestrow";
  ASSERT_EQ(saveAs(bundle)["saved"], true);
  add({data("nc.gpkg")});
  fs::rename(bundle, renamedAway(bundle));
  const Reply r = leave("quit");
  ASSERT_TRUE(r["ask"].is_object()) << r.dump();
  EXPECT_EQ(r["ask"]["text"],
            wording("morvex.workspace.the_project_s_folder_is_gone.5d2c8a", {{"folder", "unsavable.kestrow"}}));
  EXPECT_EQ(r["ask"]["saveName"], "unsavable.kestrow");
}

// ---- room for a tutorial's example ----

Reply loadExample() {
  const Reply s = send({{"op", "tutorial"}, {"tool", "gdflow"}});
  return act(action(withID(nodes(s), "load-example")));
}

bool exampleCopied() {
  for (const auto& e : fs::recursive_directory_iterator(RunHost::shared().root)) {
    if (e.path().filename() == "meuse.csv" && e.path().parent_path().filename() == "gdflow" &&
        e.path().string().find("/Tools/") == std::string::npos)
      return true;
  }
  return false;
}

TEST(KestrowProjectsHostTest, AFreshUntitledProjectTakesTheExampleWithoutANewBundle) {
  send({{"op", "state"}});
  const fs::path untitled = untitledBundles().at(0);
  const Reply s = loadExample();
  EXPECT_EQ(s["page"], 4);
  EXPECT_FALSE(s["layers"].empty());
  EXPECT_EQ(untitledBundles(), std::vector<fs::path>{untitled});
  EXPECT_TRUE(exampleCopied());
}

TEST(KestrowProjectsHostTest, ATitledProjectIsSavedBeforeTheExampleStartsBlank) {
  const fs::path bundle = testFolder("places") / "before.kestrow";
  add({data("nc.gpkg")});
  ASSERT_EQ(saveAs(bundle)["saved"], true);
  add({data("grid.tif")});
  const Reply s = loadExample();
  EXPECT_EQ(stored(bundle / "project.json")["layers"].size(), 2u);
  EXPECT_EQ(s["title"], "Kestrow");
  EXPECT_EQ(s["page"], 4);
  const std::vector<std::string> names = layerNames(s);
  EXPECT_EQ(std::count(names.begin(), names.end(), "nc"), 0) << s["layers"].dump();
  EXPECT_FALSE(names.empty());
  EXPECT_EQ(untitledBundles().size(), 2u);
}

TEST(KestrowProjectsHostTest, AFailingSaveKeepsTheTitledProjectAndLoadsNoExample) {
  const fs::path bundle = testFolder("places") / "stuck.kestrow";
  add({data("nc.gpkg")});
  ASSERT_EQ(saveAs(bundle)["saved"], true);
  breakSaving(bundle);
  const Reply s = loadExample();
  const std::vector<Reply> alerts = effects(s, "alert");
  ASSERT_EQ(alerts.size(), 1u) << s["effects"].dump();
  EXPECT_EQ(alerts[0]["title"], wording("kestrowbridge.appproject.the_project_could_not_be.a89135"));
  EXPECT_EQ(s["projectLabel"], "stuck");
  EXPECT_EQ(layerNames(s), std::vector<std::string>{"nc"});
  EXPECT_FALSE(exampleCopied());
  EXPECT_EQ(untitledBundles().size(), 1u);
}

// ---- quitting ----

// The lock files beside the untitled bundles, and those bundles' names.
std::vector<std::string> untitledLocks() {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(RunHost::shared().root)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("Untitled-") && name.ends_with(".kestrow.lock")) found.push_back(name);
  }
  return found;
}

std::vector<std::string> lockNamesOf(const std::vector<fs::path>& bundles) {
  std::vector<std::string> names;
  for (const fs::path& b : bundles) names.push_back(b.filename().string() + ".lock");
  return names;
}

TEST(KestrowProjectsHostTest, QuitDeletesTheTemporariesWithTheirLocksAndAnswersTheSameTwice) {
  send({{"op", "new_project"}});
  send({{"op", "new_project"}});
  ASSERT_EQ(untitledBundles().size(), 3u);
  auto held = untitledLocks();
  auto expected = lockNamesOf(untitledBundles());
  std::sort(held.begin(), held.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(held, expected);
  EXPECT_EQ(send({{"op", "quit"}}), (Reply{{"ok", true}}));
  EXPECT_TRUE(untitledBundles().empty());
  EXPECT_EQ(untitledLocks(), std::vector<std::string>{}) << "no lock is left beside no folder";
  EXPECT_EQ(send({{"op", "quit"}}), (Reply{{"ok", true}}));
}

TEST(KestrowProjectsHostTest, ASessionOfOnlyALanguageAndQuitLeavesNoLock) {
  send({{"op", "set_language"}, {"lang", "zh-Hans"}});
  EXPECT_EQ(send({{"op", "quit"}}), (Reply{{"ok", true}}));
  EXPECT_TRUE(untitledBundles().empty());
  EXPECT_EQ(untitledLocks(), std::vector<std::string>{});
}

// ---- sessions ended without "quit" ----

constexpr const char* kSessionActs = "KESTROW_TEST_SESSION_ACTS";
constexpr const char* kSessionCache = "KESTROW_TEST_SESSION_CACHE";

// The file a session adds, beside the cache its sessions share.
fs::path addedFile(const fs::path& cache) { return cache.parent_path() / "added/nc.gpkg"; }

// This program again, as a host of its own in another process, running the
// case named: it acts as a session told by its environment, says so on a
// line, and waits to be killed as a crashed host is, or told to quit.
class SessionProcess {
 public:
  SessionProcess(const std::string& acts, const fs::path& cache) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::vector<std::string> args = {"/usr/bin/env", std::string(kSessionActs) + "=" + acts,
                                           std::string(kSessionCache) + "=" + cache.string(), self, filter};
    const PipedProgram program = startPiped(args);
    pid_ = program.pid;
    input_ = program.input;
    output_ = program.output;
    std::string text;
    char c;
    while (::read(output_, &c, 1) == 1) {
      text += c;
      if (text.ends_with("\n") && text.find(kReady) != std::string::npos) break;
    }
    const std::size_t at = text.find(kReady);
    EXPECT_NE(at, std::string::npos) << text;
    if (at != std::string::npos) ownRoot_ = text.substr(at + kReady.size(), text.find('\n', at) - at - kReady.size());
  }
  ~SessionProcess() { quit(); }
  // The host dies as a killed one does: nothing of it runs after.
  void kill() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGKILL);
    end();
  }
  void quit() {
    if (pid_ < 0) return;
    end();
  }

  // In the child: acts as told and answers true, once told to quit.
  static bool acting() {
    const char* acts = std::getenv(kSessionActs);
    if (!acts) return false;
    RunHost::shared();
    setenv("XDG_CACHE_HOME", std::getenv(kSessionCache), 1);
    send({{"op", "start"}});
    std::stringstream told(acts);
    // A run left computing when the host is killed.
    std::optional<ComputingRun> computing;
    for (std::string step; std::getline(told, step, ',');) {
      if (step == "new") send({{"op", "new_project"}});
      // Added as a file is: no data tool writes into the bundle.
      if (step == "add") add({addedFile(std::getenv(kSessionCache))});
      if (step == "run") {
        meuseOnMap();
        opgdRun();
      }
      if (step == "sleep") {
        Reply s = send({{"op", "tool"}, {"tool", "sleeper"}});
        s = act(action(withID(nodes(s), "param:seconds")), "20");
        act(action(withID(nodes(s), "run")));
        computing.emplace();
      }
    }
    std::cout << kReady << RunHost::shared().root.string() << std::endl;
    char c;
    static_cast<void>(::read(0, &c, 1));
    send({{"op", "quit"}});
    return true;
  }

 private:
  static constexpr std::string_view kReady = "session-ready ";
  void end() {
    ::close(input_);
    // What it prints as it ends is read, so that it never writes into a
    // closed pipe.
    char buffer[4096];
    while (::read(output_, buffer, sizeof buffer) > 0) {
    }
    ::close(output_);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    // A killed host's own folders are left by it.
    std::error_code ec;
    if (!ownRoot_.empty()) fs::remove_all(ownRoot_, ec);
  }
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  fs::path ownRoot_;
};

std::set<fs::path> entriesOf(const fs::path& folder) {
  std::set<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) out.insert(it->path());
  return out;
}

// The bundles of the untitled root `root` that were not among `was`.
std::vector<fs::path> bundlesMadeSince(const fs::path& root, const std::set<fs::path>& was) {
  std::vector<fs::path> made;
  for (const fs::path& e : entriesOf(root)) {
    if (!was.count(e) && e.extension() == ".kestrow") made.push_back(e);
  }
  return made;
}

// Hosts killed after two new projects (nothing made), after a run, and one
// still open: the next start removes the first's bundles and locks, keeps
// the run's bundle and offers it, in the session's language, and never
// touches the open one's; the offered bundle opens with its run and is
// saved; the open session's bundle is refused.
TEST(KestrowProjectsHostTest, ASessionEndedWithoutQuitLeavesNoEmptyBundleAndItsRunsAreOfferedBack) {
  if (SessionProcess::acting()) return;
  const fs::path cache = RunHost::shared().root / "cache";
  const fs::path root = cache / "kestrow/Kestrow";
  const auto bundlesOf = [&](const std::set<fs::path>& was) { return bundlesMadeSince(root, was); };
  std::set<fs::path> was = entriesOf(root);
  SessionProcess empty("new,new", cache);
  const std::vector<fs::path> emptyBundles = bundlesOf(was);
  ASSERT_EQ(emptyBundles.size(), 3u);
  empty.kill();
  was = entriesOf(root);
  SessionProcess worked("run", cache);
  const std::vector<fs::path> workBundles = bundlesOf(was);
  ASSERT_EQ(workBundles.size(), 1u);
  worked.kill();
  const fs::path left = workBundles[0];
  const auto leftTree = tree(left);
  ASSERT_EQ(runFolders("opgd").size(), 1u);
  was = entriesOf(root);
  SessionProcess open("new", cache);
  const std::vector<fs::path> liveBundles = bundlesOf(was);
  ASSERT_EQ(liveBundles.size(), 2u);
  std::map<fs::path, std::map<std::string, std::string>> liveTrees;
  for (const fs::path& b : liveBundles) liveTrees[b] = tree(b);

  const std::string name = "\u201C" + left.filename().string() + "\u201D";
  for (const std::string lang : {"en", "zh-Hans"}) {
    SCOPED_TRACE(lang);
    const Reply started = send({{"op", "start"}, {"lang", lang}});
    for (const fs::path& b : emptyBundles) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(b))) << b;
      EXPECT_FALSE(fs::exists(fs::symlink_status(b.string() + ".lock"))) << b;
    }
    ASSERT_EQ(started["leftProjects"].size(), 1u) << started.dump();
    EXPECT_EQ(started["leftProjects"][0]["path"], left.string());
    EXPECT_EQ(started["leftProjects"][0]["runs"], 1);
    EXPECT_EQ(started["leftNote"],
              wording("kestrowbridge.appwindows.untitled_projects_left_with_work.b4e17c", {{"names", name}}, lang));
    EXPECT_EQ(tree(left), leftTree);
    for (const fs::path& b : liveBundles) {
      EXPECT_EQ(tree(b), liveTrees[b]) << b;
      EXPECT_TRUE(fs::exists(b.string() + ".lock")) << b;
    }
  }

  const Reply refused = send({{"op", "open_project"}, {"path", liveBundles[0].string()}});
  const std::vector<Reply> alerts = effects(refused, "alert");
  ASSERT_EQ(alerts.size(), 1u) << refused["effects"].dump();
  EXPECT_EQ(alerts[0]["title"], wording("kestrowbridge.appproject.the_project_could_not_be.8dc5d6", {}, "zh-Hans"));
  EXPECT_EQ(alerts[0]["text"], wording("morvex.workspace.is_the_untitled_project_of.6e0b93",
                                       {{"name", liveBundles[0].stem().string()}}, "zh-Hans"));
  EXPECT_EQ(tree(liveBundles[0]), liveTrees[liveBundles[0]]);

  const Reply reopened = send({{"op", "open_project"}, {"path", left.string()}});
  EXPECT_EQ(effects(reopened, "alert").size(), 0u) << reopened["effects"].dump();
  EXPECT_EQ(reopened["title"], "Kestrow") << "offered back as the untitled project it was";
  ASSERT_EQ(reopened["history"].size(), 1u) << reopened["history"].dump();
  EXPECT_EQ(reopened["history"][0]["runs"].size(), 1u);
  EXPECT_EQ(send({{"op", "save_project"}})["saveAs"], true);
  const fs::path kept = testFolder("places") / "kept.kestrow";
  ASSERT_EQ(saveAs(kept)["saved"], true);
  EXPECT_EQ(entriesOf(kept / "runs").size(), 1u);
  EXPECT_FALSE(send({{"op", "start"}}).contains("leftProjects")) << "this session holds it now";
  EXPECT_EQ(send({{"op", "quit"}}), (Reply{{"ok", true}}));
  EXPECT_FALSE(fs::exists(fs::symlink_status(left))) << "saved, the untitled copy goes with the session";
  for (const fs::path& b : liveBundles) EXPECT_EQ(tree(b), liveTrees[b]) << b;
  open.quit();
  for (const fs::path& b : liveBundles) EXPECT_FALSE(fs::exists(fs::symlink_status(b))) << b;
}

// A host killed once it added a file's layer, nothing run nor saved: the next start
// offers its bundle back with that layer, in the session's language, and the
// bundle reopens untitled with the layer on the map as it was added.
TEST(KestrowProjectsHostTest, ASessionKilledWithLayersAddedAndNothingRunOffersThemBack) {
  if (SessionProcess::acting()) return;
  const fs::path cache = RunHost::shared().root / "cache";
  const fs::path root = cache / "kestrow/Kestrow";
  fs::create_directories(addedFile(cache).parent_path());
  fs::copy_file(fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata/nc.gpkg", addedFile(cache));
  const std::set<fs::path> was = entriesOf(root);
  SessionProcess added("add", cache);
  const std::vector<fs::path> bundles = bundlesMadeSince(root, was);
  ASSERT_EQ(bundles.size(), 1u);
  added.kill();
  const fs::path left = bundles[0];

  for (const std::string lang : {"en", "zh-Hans"}) {
    SCOPED_TRACE(lang);
    const Reply started = send({{"op", "start"}, {"lang", lang}});
    ASSERT_EQ(started["leftProjects"].size(), 1u) << started.dump();
    EXPECT_EQ(started["leftProjects"][0]["path"], left.string());
    EXPECT_EQ(started["leftProjects"][0]["layers"], 1);
    EXPECT_EQ(started["leftProjects"][0]["runs"], 0);
    EXPECT_EQ(started["leftNote"], wording("kestrowbridge.appwindows.untitled_projects_left_with_work.b4e17c",
                                           {{"names", "\u201C" + left.filename().string() + "\u201D"}}, lang));
  }
  const Reply reopened = open(left);
  EXPECT_EQ(effects(reopened, "alert").size(), 0u) << reopened["effects"].dump();
  EXPECT_EQ(reopened["title"], "Kestrow") << "offered back as the untitled project it was";
  EXPECT_EQ(layerNames(reopened), std::vector<std::string>{"nc"});
  EXPECT_FALSE(send({{"op", "start"}}).contains("leftProjects")) << "this session holds it now";
}

// What the kernel saw done to one folder's project.json: each open of it
// (a read, or the hash a write takes of what it wrote) and each file renamed
// into its place (one atomic write).
class DocumentWatch {
 public:
  explicit DocumentWatch(const fs::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    EXPECT_GE(::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_MOVED_TO | IN_CLOSE_WRITE), 0);
  }
  ~DocumentWatch() { ::close(fd_); }
  DocumentWatch(const DocumentWatch&) = delete;
  DocumentWatch& operator=(const DocumentWatch&) = delete;
  struct Seen {
    int opens = 0;
    int writes = 0;
  };
  // What was seen since the last call.
  Seen taken() {
    Seen seen;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && std::string(event->name) == "project.json") {
          if (event->mask & IN_OPEN) ++seen.opens;
          if (event->mask & IN_MOVED_TO) ++seen.writes;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return seen;
  }

 private:
  int fd_;
};

// An untitled project is kept on the disk as it changes, at the cost of what
// changed: a command that changes nothing reads and writes nothing of its
// document, and each real change writes it once, whole, by a rename.
TEST(KestrowProjectsHostTest, AnUntitledProjectIsWrittenOncePerChangeAndNotReadForCommandsThatChangeNothing) {
  const Reply added = add({data("nc.gpkg"), data("grid.tif")});
  const std::vector<fs::path> bundles = untitledBundles();
  ASSERT_EQ(bundles.size(), 1u);
  ASSERT_TRUE(fs::is_regular_file(bundles[0] / "project.json")) << "the add is kept before its reply";
  const std::string nc = layerID(added, "nc");
  DocumentWatch watch(bundles[0]);

  const std::vector<Reply> unchanging = {{{"op", "layer_zoom"}, {"layer", nc}},
                                          {{"op", "map_tool"}, {"tool", 1}},
                                          {{"op", "legend"}},
                                          {{"op", "legend"}}};
  for (const Reply& command : unchanging) {
    SCOPED_TRACE(command.dump());
    ASSERT_EQ(send(command)["ok"], true);
    const DocumentWatch::Seen seen = watch.taken();
    EXPECT_EQ(seen.opens, 0) << "a command that changes nothing a save writes reads nothing of it";
    EXPECT_EQ(seen.writes, 0);
  }
  for (const bool on : {false, true, false}) {
    SCOPED_TRACE(on);
    ASSERT_EQ(send({{"op", "layer_visible"}, {"layer", nc}, {"on", on}})["ok"], true);
    EXPECT_EQ(watch.taken().writes, 1);
    const Reply layers = stored(bundles[0] / "project.json")["layers"];
    const auto written = std::find_if(layers.begin(), layers.end(), [](const Reply& l) { return l["name"] == "nc"; });
    ASSERT_NE(written, layers.end()) << layers.dump();
    EXPECT_EQ((*written)["visible"], on);
    watch.taken();  // this test's own read
  }
  ASSERT_EQ(send({{"op", "layer_zoom"}, {"layer", nc}})["ok"], true);
  EXPECT_EQ(watch.taken().opens, 0);

  // Another's write of the document is not written over from what was held.
  Reply edited = stored(bundles[0] / "project.json");
  edited["name"] = "saved elsewhere";
  writeFile(bundles[0] / "project.json.new", edited.dump());
  fs::rename(bundles[0] / "project.json.new", bundles[0] / "project.json");
  watch.taken();
  send({{"op", "layer_visible"}, {"layer", nc}, {"on", true}});
  EXPECT_EQ(watch.taken().writes, 0);
  EXPECT_EQ(stored(bundles[0] / "project.json")["name"], "saved elsewhere");
}

// The run folders of a bundle that hold no record.
std::vector<fs::path> foldersWithoutRecord(const fs::path& bundle) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(bundle / "runs", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory() && !fs::exists(it->path() / "run.json")) found.push_back(it->path());
  }
  return found;
}

std::size_t runsListed(const Reply& state) {
  std::size_t count = 0;
  for (const Reply& group : state.value("history", Reply::array())) count += group.value("runs", Reply::array()).size();
  return count;
}

// A host killed while a tool computes leaves the run's folder without its
// record. The next open removes it where it holds nothing (the worker had
// written no output yet), and where it holds what a run wrote before it
// stopped, keeps it and says so in the session's language; neither is ever
// a run of the history.
TEST(KestrowProjectsHostTest, ARunKilledPartWayLeavesNoFolderAndOneHoldingFilesIsSaid) {
  if (SessionProcess::acting()) return;
  const fs::path cache = RunHost::shared().root / "cache";
  const fs::path root = cache / "kestrow/Kestrow";
  fs::create_directories(addedFile(cache).parent_path());
  if (!fs::exists(addedFile(cache))) fs::copy_file(fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata/nc.gpkg", addedFile(cache));

  const auto killedRunning = [&] {
    const std::set<fs::path> was = entriesOf(root);
    SessionProcess running("add,sleep", cache);
    const std::vector<fs::path> bundles = bundlesMadeSince(root, was);
    EXPECT_EQ(bundles.size(), 1u);
    running.kill();
    return bundles.empty() ? fs::path() : bundles[0];
  };

  const fs::path emptyLeft = killedRunning();
  ASSERT_FALSE(emptyLeft.empty());
  const std::vector<fs::path> stopped = foldersWithoutRecord(emptyLeft);
  ASSERT_EQ(stopped.size(), 1u) << "the run was computing when its host was killed";
  const Reply reopened = open(emptyLeft);
  EXPECT_EQ(alerts(reopened).size(), 0u) << reopened["effects"].dump();
  EXPECT_FALSE(fs::exists(fs::symlink_status(stopped[0]))) << "it held nothing of the user's";
  EXPECT_EQ(runsListed(reopened), 0u) << reopened["history"].dump();
  EXPECT_EQ(layerNames(reopened), std::vector<std::string>{"nc"});

  const fs::path left = killedRunning();
  ASSERT_FALSE(left.empty());
  const std::vector<fs::path> wrote = foldersWithoutRecord(left);
  ASSERT_EQ(wrote.size(), 1u);
  // What a kill while the outputs were written leaves.
  writeFile(wrote[0] / "outputs/part.csv", "id,q\n1,0.5\n");
  for (const std::string lang : {"en", "zh-Hans"}) {
    SCOPED_TRACE(lang);
    send({{"op", "set_language"}, {"lang", lang}});
    send({{"op", "new_project"}});
    const Reply s = open(left);
    const std::vector<Reply> told = alerts(s);
    ASSERT_EQ(told.size(), 1u) << s["effects"].dump();
    EXPECT_EQ(told[0]["title"], wording("kestrowbridge.appproject.a_run_stopped_before_it_finished.3d9f42", {}, lang));
    EXPECT_EQ(told[0]["text"], wording("kestrowbridge.appproject.it_left_no_record.5e2b71", {}, lang) + "\n" +
                                   wrote[0].filename().string());
    EXPECT_EQ(runsListed(s), 0u) << s["history"].dump();
    EXPECT_EQ(readText(wrote[0] / "outputs/part.csv"), "id,q\n1,0.5\n");
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// What the host shows of a project that its reopening shows again: each
// layer's name, visibility and swatch, in their order.
Reply shownLayers(const Reply& state) {
  Reply shown = Reply::array();
  for (const Reply& layer : state.value("layers", Reply::array())) {
    shown.push_back({layer.value("name", ""), layer.value("visible", false), layer.value("swatch", Reply())});
  }
  return shown;
}

// The sleeper's "seconds" as its form shows it, where the reply shows the form.
std::optional<Reply> shownSeconds(const Reply& state) {
  const Reply* box = withID(nodes(state), "param:seconds");
  if (!box) return std::nullopt;
  return box->value("text", Reply());
}

// The runs the history lists of the project in `bundle`, by their folders' names.
std::vector<std::string> runsOf(const Reply& state, const fs::path& bundle) {
  std::vector<std::string> names;
  for (const Reply& group : state.value("history", Reply::array())) {
    for (const Reply& run : group.value("runs", Reply::array())) {
      const fs::path folder = run.value("folder", "");
      if (folder.parent_path().parent_path() == bundle) names.push_back(folder.filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A session killed after any command of generated work on an untitled
// project, then its bundle opened again, shows exactly what the host last
// heard of its layers and runs: no change lost, no value since set back. A
// single tool's form is no part of its project (its panel opens afresh), so
// its edits, set-backs and runs are commands whose keeping is judged by
// what they leave of the rest. A kill after a reply
// leaves on the disk what the session wrote before replying (the write is
// whole before the reply, and the kernel keeps what a killed process wrote),
// so the bundle is copied as it stands after that reply, beside it, and the
// copy opened as the start offers a killed session's bundle back. Once saved
// under a name, the project is what its last save wrote.
KESTROW_PROPERTY(UntitledKeptProperty, AKillAfterAnyCommandReopensAsTheHostLastHeard, 6, ()) {
  enum Step { kAdd, kVisibility, kStyle, kFormEdit, kSetBack, kRun, kReopen, kSaveAs };
  const std::vector<int> steps = *rc::gen::container<std::vector<int>>(
      *rc::gen::inRange(1, 9), rc::gen::inRange(0, 8));
  const std::size_t killAfter = *rc::gen::inRange<std::size_t>(0, steps.size());
  static int made = 0;
  const fs::path saved = testFolder("kept-property") / std::to_string(made++) / "saved.kestrow";
  send({{"op", "set_language"}, {"lang", "en"}});
  // A project with work, so that the new one is made in a bundle of its own
  // (a fresh one is taken as it is).
  add({data("nc.gpkg")});
  const std::vector<fs::path> was = untitledBundles();
  Reply s = send({{"op", "new_project"}});
  std::vector<fs::path> fresh = untitledBundles();
  std::erase_if(fresh, [&](const fs::path& b) { return std::find(was.begin(), was.end(), b) != was.end(); });
  RC_ASSERT(fresh.size() == 1u);
  fs::path bundle = fresh[0];
  bool titled = false;
  const std::vector<std::string> files = {"nc.gpkg", "grid.tif"};
  std::size_t added = 0;
  std::optional<Reply> ranWith;
  // What the kill point's reopening must show, and where it is read.
  Reply heardLayers = shownLayers(s);
  std::vector<std::string> heardRuns;
  const auto sleeperForm = [&] {
    if (!shownSeconds(s)) s = send({{"op", "tool"}, {"tool", "sleeper"}});
    return shownSeconds(s).has_value();
  };
  for (std::size_t k = 0; k <= killAfter; ++k) {
    const int value = *rc::gen::inRange(0, 3);
    const Reply layers = s.value("layers", Reply::array());
    switch (steps[k]) {
      case kAdd:
        if (added < files.size()) s = add({data(files[added++])});
        break;
      case kVisibility:
        if (!layers.empty()) {
          const Reply& layer = layers[static_cast<std::size_t>(value) % layers.size()];
          s = send({{"op", "layer_visible"}, {"layer", layer["id"]}, {"on", !layer.value("visible", true)}});
        }
        break;
      case kStyle:
        // The vector layer drawn in one colour or by its counties' births.
        if (const auto nc = std::find_if(layers.begin(), layers.end(), [](const Reply& l) { return l["name"] == "nc"; });
            nc != layers.end()) {
          s = send({{"op", "select_layer"}, {"layer", (*nc)["id"]}});
          if (const Reply* renderer = field(nodes(s), "Renderer")) {
            const Reply* popup = find((*renderer)["items"], [](const Reply& n) { return n.contains("action"); });
            if (popup) s = act(action(popup), value == 0 ? 0 : 2);
            if (value != 0) {
              if (const Reply* column = field(nodes(s), "Field")) {
                const Reply* fields = find((*column)["items"], [](const Reply& n) { return n.contains("action"); });
                if (fields) s = act(action(fields), indexOf(fields, value == 1 ? "BIR74" : "SID79"));
              }
            }
          }
        }
        break;
      case kFormEdit:
        if (sleeperForm()) s = act(action(withID(nodes(s), "param:seconds")), std::to_string(value) + "e-2");
        break;
      case kSetBack:
        if (sleeperForm()) s = act(action(withID(nodes(s), "param:seconds")), ranWith ? ranWith->get<std::string>() : "0");
        break;
      case kRun:
        if (sleeperForm()) {
          const std::optional<Reply> seconds = shownSeconds(s);
          const Reply ran = pressRun(s);
          if (ran.value("history", Reply::array()).size() > 0) ranWith = seconds;
          s = send({{"op", "state"}});
        }
        break;
      case kReopen: {
        const fs::path open_ = titled ? saved : bundle;
        send({{"op", "new_project"}});
        s = open(open_);
        break;
      }
      case kSaveAs:
        if (!titled) {
          fs::remove_all(saved);
          fs::create_directories(saved.parent_path());
          titled = saveAs(saved).value("saved", false);
          s = send({{"op", "state"}});
        }
        break;
    }
    // A titled project is on the disk as its last save wrote it.
    if (!titled || steps[k] == kSaveAs || steps[k] == kReopen) {
      heardLayers = shownLayers(s);
      heardRuns = runsOf(s, titled ? saved : bundle);
    }
  }
  // The kill: what stands on the disk now is all there is.
  const fs::path place = titled ? saved : bundle;
  const fs::path left = place.parent_path() / ((titled ? "left-" : "Untitled-") +
                                               std::to_string(0x10000000 + made * 7919) + ".kestrow");
  fs::remove_all(left);
  fs::copy(place, left, fs::copy_options::recursive);
  send({{"op", "new_project"}});
  const Reply reopened = open(left);
  RC_LOG() << "heard " << heardLayers.dump() << "\nreopened " << shownLayers(reopened).dump() << "\n";
  RC_ASSERT(shownLayers(reopened) == heardLayers);
  RC_ASSERT(runsOf(reopened, left) == heardRuns);
  send({{"op", "new_project"}});
  fs::remove_all(left);
  fs::remove_all(saved.parent_path());
}

TEST(KestrowProjectsHostTest, QuitRemovesALinkButNotTheFolderItNamesNorASavedBundle) {
  send({{"op", "state"}});
  const fs::path untitled = untitledBundles().at(0);
  const fs::path bundle = testFolder("places") / "saved.kestrow";
  ASSERT_EQ(saveAs(bundle)["saved"], true);
  const fs::path outside = testFolder("places") / "outside";
  writeFile(outside / "keep.txt", "the user's");
  fs::remove_all(untitled);
  fs::create_directory_symlink(outside, untitled);
  EXPECT_EQ(send({{"op", "quit"}}), (Reply{{"ok", true}}));
  EXPECT_FALSE(fs::exists(fs::symlink_status(untitled)));
  EXPECT_EQ(readText(outside / "keep.txt"), "the user's");
  EXPECT_TRUE(fs::is_regular_file(bundle / "project.json"));
}

// ---- while the worker computes ----

TEST(KestrowProjectsHostTest, WhileAToolComputesTheProjectCommandsAnswerBusyAndWriteNothing) {
  add({data("nc.gpkg")});
  const fs::path bundle = testFolder("places") / "busy.kestrow";
  ASSERT_EQ(saveAs(bundle)["saved"], true);
  const fs::path other = writeBundle("other", Reply::array());
  Reply s = send({{"op", "tool"}, {"tool", "sleeper"}});
  s = act(action(withID(nodes(s), "param:seconds")), "30");
  s = act(action(withID(nodes(s), "run")));
  ASSERT_EQ(s.value("run", false), true);
  const std::string busyTitle = wording("morvex.mainwindow.a_tool_is_running.0aceb8");
  const auto busyAlert = [&](const Reply& reply, const std::string& what) {
    const std::vector<Reply> alerts = effects(reply, "alert");
    ASSERT_EQ(alerts.size(), 1u) << what << reply.dump();
    EXPECT_EQ(alerts[0]["title"], busyTitle) << what;
    EXPECT_EQ(reply["running"], true) << what;
    EXPECT_EQ(reply.value("blocked", false), true) << what;
  };
  {
    ComputingRun computing;
    ASSERT_EQ(computing.state()["running"], true);
    const std::map<std::string, std::string> before = tree(bundle);

    const Reply leaving = leave("quit");
    busyAlert(leaving, "leave_question");
    EXPECT_EQ(leaving["blocked"], true);
    EXPECT_FALSE(leaving.contains("ask"));
    busyAlert(send({{"op", "new_project"}}), "new_project");
    const Reply opened = open(other);
    busyAlert(opened, "open_project");
    EXPECT_EQ(opened["projectLabel"], "busy");
    EXPECT_EQ(opened["inspector"]["kind"], computing.state()["inspector"]["kind"]);
    const Reply saved = save();
    busyAlert(saved, "save_project");
    EXPECT_EQ(saved["saved"], false);
    const Reply savedAs = saveAs(testFolder("places") / "elsewhere.kestrow");
    busyAlert(savedAs, "save_project_as");
    EXPECT_EQ(savedAs["saved"], false);
    // Quitting would delete the untitled bundle the run writes into.
    busyAlert(send({{"op", "quit"}}), "quit");

    EXPECT_EQ(tree(bundle), before);
    EXPECT_FALSE(fs::exists(testFolder("places") / "elsewhere.kestrow"));
    EXPECT_EQ(untitledBundles().size(), 1u);
    send({{"op", "run_cancel"}});
    EXPECT_EQ(computing.finished()["running"], false);
  }
  // All of them work once the run is over.
  EXPECT_EQ(leave("quit")["ask"], nullptr);
  EXPECT_EQ(save()["saved"], true);
  EXPECT_EQ(saveAs(testFolder("places") / "elsewhere.kestrow")["saved"], true);
  EXPECT_EQ(open(other)["projectLabel"], "other");
  EXPECT_EQ(send({{"op", "new_project"}})["projectLabel"], wording("morvex.workspace.untitled_project.11f442"));
  EXPECT_EQ(send({{"op", "quit"}}), (Reply{{"ok", true}}));
  EXPECT_TRUE(untitledBundles().empty());
}

// An untitled project's "save_project" during a run answered "saveAs" with
// no word while every other project command gave the busy alert: the host
// then showed a save dialog whose answer the run refused. It gives the busy
// alert as they do, and asks for no name.
TEST(KestrowProjectsHostTest, AnUntitledProjectSavedWhileAToolComputesAnswersBusy) {
  add({data("nc.gpkg")});
  Reply s = send({{"op", "tool"}, {"tool", "sleeper"}});
  act(action(withID(nodes(s), "param:seconds")), "30");
  for (const std::string language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    s = act(action(withID(nodes(send({{"op", "state"}})), "run")));
    ASSERT_EQ(s.value("run", false), true);
    ComputingRun computing;
    ASSERT_EQ(computing.state()["running"], true);
    const Reply saved = save();
    const std::vector<Reply> alerts = effects(saved, "alert");
    ASSERT_EQ(alerts.size(), 1u) << saved.dump().substr(0, 600);
    EXPECT_EQ(alerts[0]["title"], wording("morvex.mainwindow.a_tool_is_running.0aceb8", {}, language));
    EXPECT_EQ(saved["saved"], false);
    EXPECT_FALSE(saved.contains("saveAs"));
    EXPECT_EQ(saved["running"], true);
    send({{"op", "run_cancel"}});
    EXPECT_EQ(computing.finished()["running"], false);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  // Once the run is over the untitled project asks for its name again.
  EXPECT_EQ(save()["saveAs"], true);
}

}  // namespace
}  // namespace kestrow::host_testing
