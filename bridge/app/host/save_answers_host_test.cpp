// Every save dialog of the host given answers it must not write to: a
// relative name, a name with a line break, a folder that does not exist, a
// folder that is a file, a folder where the file should go, a hidden name and
// a name longer than the system allows. Each dialog refuses each answer with
// the same reason, worded as the other file failures are, in English and in
// Chinese, and writes nothing anywhere (not into the process's working
// folder). The names typed for a data tool's output are checked alike. Each
// case is a process of its own with fresh XDG folders and the real worker.
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_run_host.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path&) {}

namespace {

// The answer kinds, with the key and argument of the reason each gets.
struct Answer {
  const char* what;
  std::function<std::string(const fs::path& folder, const std::string& extension)> path;
  const char* key;
  const char* argument;
  bool forProjects;  // a project's folder may be an existing one
  const char* shown = nullptr;  // the name as the reason shows it, when not as the path has it
};

const std::vector<Answer>& answers() {
  static const std::vector<Answer> all = {
      {"a relative name", [](const fs::path&, const std::string& e) { return "rel-answer" + e; },
       "toolkit.savepath.not_a_full_path.c5e2a0", "path", true},
      {"a line break in the name", [](const fs::path& f, const std::string& e) { return (f / ("a\nb" + e)).string(); },
       "toolkit.savepath.holds_a_control_character.8c14d2", "path", true},
      {"control characters", [](const fs::path& f, const std::string& e) { return (f / ("\x01\x02" + e)).string(); },
       "toolkit.savepath.holds_a_control_character.8c14d2", "path", true},
      {"the line break U+0085", [](const fs::path& f, const std::string& e) { return (f / ("a\u0085b" + e)).string(); },
       "toolkit.savepath.holds_a_control_character.8c14d2", "path", true},
      // It was called "a control character, such as a line break".
      {"a right-to-left override",
       [](const fs::path& f, const std::string& e) { return (f / ("\u202egpj" + e)).string(); },
       "toolkit.savepath.holds_a_direction_mark.4b9e17", "path", true},
      {"a missing folder", [](const fs::path& f, const std::string& e) { return (f / "missing" / ("x" + e)).string(); },
       "toolkit.filefailure.cannot_be_written_no_folder.72bbf8", "file", true},
      {"a folder that is a file",
       [](const fs::path& f, const std::string& e) { return (f / "plain.txt" / ("x" + e)).string(); },
       "toolkit.filefailure.cannot_be_written_a_file_is.3d8e52", "file", true},
      {"onto a folder", [](const fs::path& f, const std::string&) { return (f / "afolder").string(); },
       "toolkit.filefailure.cannot_be_written_a_folder.caba29", "file", false},
      {"a hidden name", [](const fs::path& f, const std::string&) { return (f / ".hidden").string(); },
       "toolkit.savepath.begins_with_a_dot.0d6e43", "path", false},
      {"a hidden name with its extension", [](const fs::path& f, const std::string& e) { return (f / (".hidden" + e)).string(); },
       "toolkit.savepath.begins_with_a_dot.0d6e43", "path", true},
      {"a name of blanks", [](const fs::path& f, const std::string&) { return (f / "   ").string(); },
       "toolkit.savepath.the_name_is_only_blank.9e52c3", "name", true, "␣␣␣"},
      {"an ideographic space", [](const fs::path& f, const std::string&) { return (f / "\u3000").string(); },
       "toolkit.savepath.the_name_is_only_blank.9e52c3", "name", true, "\\u3000"},
      {"blanks alone", [](const fs::path&, const std::string&) { return std::string(" \u00a0"); },
       "toolkit.savepath.the_name_is_only_blank.9e52c3", "name", true, "␣\\u00A0"},
      {"a name of 300 characters",
       [](const fs::path& f, const std::string& e) { return (f / (std::string(300, 'n') + e)).string(); },
       "toolkit.filefailure.cannot_be_written_name_too_long.ec2afd", "file", true},
  };
  return all;
}

// A name as a reply quotes it: each control character of the answers above
// as a sign one sees, its picture or its escape.
std::string visibly(std::string text) {
  static const std::vector<std::pair<std::string, std::string>> signs = {
      {"\n", "\\u000A"}, {"\x01", "\\u0001"}, {"\x02", "\\u0002"}, {"\u0085", "\\u0085"}, {"\u202e", "\\u202E"}};
  for (const auto& [character, sign] : signs) {
    for (std::size_t at = text.find(character); at != std::string::npos; at = text.find(character, at + sign.size())) {
      text.replace(at, character.size(), sign);
    }
  }
  return text;
}

// The reason as a panel shows it: an absolute path by its last component,
// its control characters written visibly. A path of more than 320
// characters whose name is longer than a file's may be comes back as its
// first and last 160 around "…" (these are ASCII). A request's path that
// holds a control character is refused before any save, quoted whole as
// every refusal of a request's path is (`whole`).
std::string reason(const Answer& answer, const std::string& path, const std::string& language, bool whole = false) {
  const bool cut = path.size() > 320 && fs::path(path).filename().string().size() > 255;
  const std::string quoted = visibly(cut ? path.substr(0, 160) + "…" + path.substr(path.size() - 160) : path);
  const bool control = std::string_view(answer.key).starts_with("toolkit.savepath.holds_a_");
  const std::string shown = quoted.front() == '/' && !(whole && control) ? quoted.substr(quoted.rfind('/') + 1) : quoted;
  return wording(answer.key, {{answer.argument, answer.shown ? std::string(answer.shown) : shown}}, language);
}

const Reply* saveButton(const Reply& state, const std::string& text) {
  return find(nodes(state), [&](const Reply& n) {
    return n.value("k", "") == "button" && n.value("dialog", "") == "save" && n.value("text", "") == text;
  });
}

// A refused request's reason, or the one alert of a reply.
std::string alertText(const Reply& state) {
  if (state.value("ok", true) == false) return state["error"].value("text", "");
  const std::vector<Reply> shown = alerts(state);
  EXPECT_EQ(shown.size(), 1u) << state["effects"].dump().substr(0, 600);
  return shown.empty() ? "" : shown[0].value("text", "");
}

// A save dialog: its file extension and what it shows for an answer.
struct Dialog {
  const char* what;
  std::string extension;
  std::function<std::string(const std::string& path)> answer;
  bool project = false;
  bool request = false;  // answered by a request's path member
};

// meuse on the map of this case's host, opgd run on it: what the dialogs
// save. The layer's id is the host's, so each case asks for it anew.
std::string meuseOnMapWithARun() {
  meuseOnMap();
  opgdRun();
  return layerID(send({{"op", "state"}}), "meuse_points");
}

// The dialogs of a host with meuse (the given layer) and its run, whose texts
// are in the shown language ("en" or "zh", as `wording` takes it).
std::vector<Dialog> dialogs(const std::string& meuseID, const std::string& shownLanguage) {
  const auto report = [shownLanguage](const std::string& label) {
    return [label, shownLanguage](const std::string& path) {
      send({{"op", "tool"}, {"tool", "opgd"}});
      const Reply s = act(action(saveButton(send({{"op", "state"}}), label)), path);
      EXPECT_EQ(s["effects"].dump().find("reportFigures"), std::string::npos) << "the report was started";
      // The export section's own line, below its heading: a refusal is shown
      // as a failure, in red.
      const Reply& shown = nodes(s);
      const std::string heading = wording("morvex.exportresults.export_results.44156c", {}, shownLanguage);
      bool below = false;
      for (const Reply& n : shown) {
        if (n.value("style", "") == "head" && n.value("text", "") == heading) below = true;
        if (below && n.value("k", "") == "label" && n.value("style", "") == "red") return n.value("text", "");
      }
      return std::string();
    };
  };
  // A button's label, in the language shown: a catalogue key, or the text itself.
  const auto onPage = [shownLanguage](int page, const std::string& label) {
    return [page, label, shownLanguage](const std::string& path) {
      const Reply s = send({{"op", "page"}, {"page", page}});
      const std::string text = label.find('.') == std::string::npos ? label : wording(label, {}, shownLanguage);
      return alertText(act(action(saveButton(s, text)), path));
    };
  };
  return {
      {"Save Project As", ".kestrow",
       [](const std::string& path) { return alertText(send({{"op", "save_project_as"}, {"path", path}})); }, true, true},
      {"layer export", ".gpkg",
       [meuseID](const std::string& path) {
         return alertText(send({{"op", "layer_export"}, {"layer", meuseID}, {"format", "geopackage"}, {"path", path}}));
       }, false, true},
      {"table export", ".csv",
       [meuseID](const std::string& path) {
         send({{"op", "layer_table"}, {"layer", meuseID}});
         return alertText(send({{"op", "table_export"}, {"path", path}}));
       }, false, true},
      {"DOCX report", ".docx", report("DOCX")},
      {"LaTeX report", ".zip", report("LaTeX")},
      {"chart SVG", ".svg", onPage(3, "SVG")},
      {"chart data", ".csv", onPage(3, "morvex.chartpage.data_csv.b5ed8b")},
      {"layout SVG", ".svg", onPage(1, "SVG")},
  };
}

// Every entry below the folder, by name.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(folder)) names.push_back(fs::relative(e.path(), folder));
  std::sort(names.begin(), names.end());
  return names;
}

// A folder that is there but makes no new files (/proc) has one reason for
// the saves that write at once: the layer export said "does not exist".
TEST(KestrowSaveAnswersHostTest, AFolderThatTakesNoNewFilesIsNamedSoByTheSavesThatWriteAtOnce) {
  const std::string meuse = meuseOnMapWithARun();
  for (const char* language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    const std::string shownLanguage = language == std::string("en") ? "en" : "zh";
    for (const Dialog& dialog : dialogs(meuse, shownLanguage)) {
      const std::string what = dialog.what;
      if (what != "Save Project As" && what != "layer export" && what != "table export") continue;
      SCOPED_TRACE(std::string(language) + ", " + what);
      const std::string path = "/proc/e" + dialog.extension;
      const std::string expected = wording("toolkit.filefailure.cannot_be_written_no_new_files.6f1e2a",
                                           {{"file", "e" + dialog.extension}}, shownLanguage);
      const std::string text = dialog.answer(path);
      EXPECT_NE(text.find(expected), std::string::npos) << text;
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

TEST(KestrowSaveAnswersHostTest, EverySaveDialogRefusesEachAnswerItMustNotWriteTo) {
  const std::string meuse = meuseOnMapWithARun();
  const fs::path folder = testFolder("answers");
  writeFile(folder / "plain.txt", "a file");
  fs::create_directories(folder / "afolder");
  const std::vector<std::string> before = entries(folder);
  for (const char* language : {"en", "zh-Hans"}) {
    send({{"op", "set_language"}, {"lang", language}});
    const std::string shownLanguage = language == std::string("en") ? "en" : "zh";
    for (const Dialog& dialog : dialogs(meuse, shownLanguage)) {
      for (const Answer& answer : answers()) {
        if (dialog.project && !answer.forProjects) continue;
        const std::string path = answer.path(folder, dialog.extension);
        SCOPED_TRACE(std::string(language) + ", " + dialog.what + ", " + answer.what);
        EXPECT_EQ(dialog.answer(path), reason(answer, path, shownLanguage, dialog.request));
        if (path.front() != '/') {
          EXPECT_FALSE(fs::exists(fs::symlink_status(fs::current_path() / path))) << "written";
        }
      }
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  EXPECT_EQ(entries(folder), before) << "written into the folder";
  EXPECT_FALSE(fs::exists(fs::symlink_status(fs::current_path() / "rel-answer.kestrow")));
}

// A data tool's output is named by the user, not chosen in a dialog, but
// becomes a file name alike: a name no one could type again or too long for
// a file is refused with its reason; one with "$" or "(" is a file like any.
TEST(KestrowSaveAnswersHostTest, ADataToolsOutputNameIsCheckedAsAFileName) {
  struct Case {
    std::string name;
    std::optional<std::string> refusal;
    std::string layer = "";  // the layer it gives, when not refused
  };
  const std::vector<Case> cases = {
      {"a\nb", wording("toolkit.savepath.holds_a_control_character.8c14d2", {{"path", visibly("a\nb")}})},
      {"\x01\x02", wording("toolkit.savepath.holds_a_control_character.8c14d2", {{"path", visibly("\x01\x02")}})},
      {std::string(300, 'n'),
       wording("toolkit.filefailure.cannot_be_written_name_too_long.ec2afd", {{"file", std::string(300, 'n')}})},
      {"price $ (2024)", std::nullopt, "price $ (2024)"},
      // GDAL takes no layer name that begins with such a character: the file
      // names its layer otherwise, the map keeps the name given.
      {"$(date)", std::nullopt, "$(date)"},
      {"-x", std::nullopt, "-x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reply s = send({{"op", "tool"}, {"tool", "data.csv-points"}});
    s = act(action(find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; })),
            KESTROW_SOURCE_DIR "/examples/data/meuse.csv");
    s = act(action(withID(nodes(s), "data:crs")), "EPSG:28992");
    const Reply* name = withID(nodes(s), "data:name");
    ASSERT_NE(name, nullptr) << nodes(s).dump().substr(0, 2000);
    act(action(name), c.name);
    s = act(action(withID(nodes(send({{"op", "state"}})), "run")));
    const Reply* status = withID(nodes(s), "status");
    ASSERT_NE(status, nullptr);
    if (c.refusal) {
      EXPECT_EQ((*status)["text"], *c.refusal);
    } else {
      EXPECT_EQ(layerNames(s).at(0), c.layer) << (*status)["text"];
    }
  }
}

// A file name may take the platform's longest, in bytes, Chinese as well:
// every dialog that writes its file through a temporary beside it writes a
// file of such a name, without a word, and leaves nothing else beside it.
TEST(KestrowSaveAnswersHostTest, EverySaveDialogWritesAFileOfTheLongestName) {
  const std::string meuse = meuseOnMapWithARun();
  const auto onPage = [](int page, const std::string& label) {
    return [page, label](const std::string& path) {
      const Reply s = send({{"op", "page"}, {"page", page}});
      const std::string text = label.find('.') == std::string::npos ? label : wording(label);
      return act(action(saveButton(s, text)), path);
    };
  };
  const struct {
    const char* what;
    std::string extension;
    std::function<Reply(const std::string& path)> save;
  } savers[] = {
      {"table export", ".csv",
       [meuse](const std::string& path) {
         send({{"op", "layer_table"}, {"layer", meuse}});
         return send({{"op", "table_export"}, {"path", path}});
       }},
      {"chart SVG", ".svg", onPage(3, "SVG")},
      {"chart data", ".csv", onPage(3, "morvex.chartpage.data_csv.b5ed8b")},
      {"layout SVG", ".svg", onPage(1, "SVG")},
  };
  const std::size_t longest = 255;  // NAME_MAX on Linux
  for (const auto& saver : savers) {
    std::string chinese;
    while (chinese.size() + 3 + saver.extension.size() <= longest) chinese += "长";
    for (const std::string& stem : {std::string(longest - saver.extension.size(), 'x'), chinese}) {
      SCOPED_TRACE(std::string(saver.what) + ", " + std::to_string(stem.size() + saver.extension.size()) + " bytes");
      const fs::path folder = testFolder("long") / (std::string(saver.what) + (stem == chinese ? " zh" : ""));
      fs::create_directories(folder);
      const fs::path file = folder / (stem + saver.extension);
      const Reply s = saver.save(file.string());
      EXPECT_TRUE(alerts(s).empty()) << s["effects"].dump().substr(0, 600);
      EXPECT_TRUE(fs::is_regular_file(file) && fs::file_size(file) > 0);
      EXPECT_EQ(entries(folder), std::vector<std::string>{file.filename().string()});
    }
  }
}

}  // namespace
}  // namespace kestrow::host_testing
