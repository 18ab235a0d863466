// Copies are made with O_EXCL|O_NOFOLLOW: a tutorial folder is shared by every
// project, and a project's data folder may already hold a user's file or a
// link planted where a copy would go; neither is ever written.
#include "app/tutorial_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "app/shown_text.h"
#include "data/data_error.h"
#include "project/project_bundle.h"
#include "run/csv_table.h"
#include "run/data_loading.h"
#include "run/tool_catalog.h"
#include "run/tutorial_compare.h"
#include "toolkit/echoed.h"
#include "toolkit/file_failure.h"
#include "toolkit/paths.h"
#include "toolkit/unicode.h"

namespace kestrow::app {

namespace fs = std::filesystem;
using toolkit::JSONValue;
using toolkit::ParamType;

namespace {

// Runs before any member of the session exists, so a tool without a folder ends the construction
// with this error.
fs::path tutorialFolder(const std::string& toolID) {
  const auto tool = run::ToolCatalog::folder(toolID);
  if (!tool) throw data::DataError("No tool folder for “" + toolID + "”.", "工具“" + toolID + "”没有文件夹。", std::nullopt);
  return run::ToolCatalog::fileIn(*tool, "tutorial");
}

// Changes ASCII letters only, so the result does not depend on the locale and the bytes of other
// UTF-8 characters pass untouched: “.SHP” becomes “.shp”.
std::string lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The error must be an errno value, since the generic category turns it into the system's reason.
// The message shows the file's name without its folders.
data::DataError copyError(const fs::path& file, int error) {
  const std::string name = file.filename().string();
  return data::DataError("The file “" + name + "” could not be copied.", "无法复制文件“" + name + "”。",
                         std::generic_category().message(error));
}

// Ends in one of three ways: a complete new file, a target that already existed and was left
// alone, or a DataError naming the source.
void copyFile(const fs::path& from, const fs::path& to) {
  int in = -1;
  try {
    in = toolkit::openRegularFile(from, "cannot copy the file");
  } catch (const fs::filesystem_error& e) {
    throw copyError(from, e.code().value());
  }
  // The kernel tests for the name and creates it in one step, so a file that turns up after the
  // check in copy() is still not overwritten.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (out < 0) {
    // Saved at once, because the close that follows may change errno.
    const int error = errno;
    ::close(in);
    if (error == EEXIST) return;  // appeared since the check: left as it is
    throw copyError(from, error);
  }
  char buffer[1 << 16];
  int failure = 0;
  for (;;) {
    // A file of 150000 bytes typically arrives as 65536, 65536 and 18928 bytes; the next read
    // returns 0 and ends the loop.
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0) {
      // A signal interrupted the call before it read anything, so it is simply tried again.
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    if (n == 0) break;
    // A write may take fewer bytes than it was given. If 40000 of 65536 go out, the next round
    // starts at buffer + 40000 with the remaining 25536.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        failure = errno;
        break;
      }
      done += w;
    }
    // The break after a failed write leaves only the inner loop; this one leaves the outer loop
    // too.
    if (failure) break;
  }
  ::close(in);
  // Closing can report a write error that was held back until now, so it counts as a failed copy.
  // An earlier error is kept, as it is the first cause.
  if (::close(out) != 0 && !failure) failure = errno;
  if (failure) {
    // Only the file this call created is removed: a half copy would load later.
    ::unlink(to.c_str());
    throw copyError(from, failure);
  }
}

// Tutorial data is named by a document: a pipe or device in its place is
// refused as the shared reader refuses it, before GDAL would block on it or
// answer in its own words. The data ships with Kestrow, so a file that is
// gone was lost from the installation, and reinstalling is the mend.
void requireRegularFile(const fs::path& file, const std::string& named) {
  // The file is opened only to learn whether that works. Nothing is read and the descriptor is
  // closed at once; the outcome lies in whether an exception comes.
  try {
    ::close(toolkit::openRegularFile(file, "cannot read the file"));
  } catch (const fs::filesystem_error& e) {
    const int error = e.code().value();
    // ENOTDIR means that a folder on the way to the file is itself a file, so the data is just as
    // absent as with ENOENT.
    if (error == ENOENT || error == ENOTDIR)
      throw data::DataError(toolkit::L("kestrowbridge.tutorialsession.the_tutorial_s_files_are.5d8e1a",
                                       {{"file", toolkit::echoedPath(named)}}));
    throw data::DataError(toolkit::FileFailure::unreadable(file, named, error, SIZE_MAX));
  }
}

// Resolves links in the part of the path that exists and keeps the rest, so a file that is not
// there still gets a comparable path. adoptLayers() passes both sides of its comparison through
// here.
fs::path resolvedPath(const fs::path& path) {
  std::error_code ec;
  fs::path standard = path.lexically_normal();
  fs::path resolved = fs::weakly_canonical(standard, ec);
  return ec ? standard : resolved;
}

}  // namespace

TutorialSession::TutorialSession(const std::string& toolID, data::MapDocument& document)
    : TutorialSession(toolID, tutorialFolder(toolID), document) {}

// Members are initialised in the order the class declares them, whatever the order written here.
// The tutorial is read from this->folder, so folder must be declared before tutorial; the
// parameter of the same name has been moved from by then.
TutorialSession::TutorialSession(std::string toolID, fs::path folder, data::MapDocument& document)
    : manifestID(std::move(toolID)),
      folder(std::move(folder)),
      tutorial(project::Tutorial::load(run::ToolCatalog::fileIn(this->folder, "tutorial.json"))),
      document(document) {}

// Each data file needs an entry in ids. A tutorial without data never counts as loaded, although
// the loop below would find nothing missing.
bool TutorialSession::isLoaded() const {
  if (tutorial.data.empty()) return false;
  for (const auto& file : tutorial.data) {
    if (!ids.contains(file.id)) return false;
  }
  return true;
}

// The id becomes a folder name, so one that is not a plain file name yields no folder. Nothing is
// created here; copy() does that when the first file needs it.
std::optional<fs::path> TutorialSession::copyFolder(const fs::path& project) const {
  if (!toolkit::isSafeFileName(manifestID)) return std::nullopt;
  return project / "data" / manifestID;
}

// ids records the progress. If the third of three files throws, the first two stay in the document
// with their entries, and another call skips them and resumes at the third.
void TutorialSession::loadData(const std::optional<fs::path>& copyTo) {
  for (const auto& file : tutorial.data) {
    if (ids.contains(file.id)) continue;
    // Decoding refused names that leave the tutorial folder; links that leave
    // it are refused here.
    fs::path source = run::ToolCatalog::fileIn(folder, file.path);
    // Comes before the copy, so a missing data file is reported without leaving an empty copy
    // folder in the project.
    requireRegularFile(source, file.path);
    // From here on the layer's source is the project's own copy; without a copy folder it stays
    // the file in the tutorial folder.
    if (copyTo) source = copy(source, *copyTo);
    auto layer = run::DataLoading::load(source, std::nullopt, file.csv, document.displayCRS());
    // The English title is used whatever the interface language, so the layer's name is the same
    // in every language.
    layer->setName(file.title ? (*file.title)(toolkit::Language::en()) : file.id);
    document.add(layer, false);
    if (file.outline.value_or(false)) {
      data::LayerStyle style = layer->style();
      style.noFill = true;
      style.stroke = data::RGB{0, 0, 0};
      layer->setStyle(style);
      document.styleDidChange(layer);
    }
    // Written last, so that a file counts as loaded only once its layer is in the document.
    ids[file.id] = layer->idText();
  }
}

// Returns where the file itself lies in the copy folder, whether it was copied now or was there
// before. Companions of a shapefile are placed beside it.
fs::path TutorialSession::copy(const fs::path& source, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) throw copyError(to, ec.value());
  const fs::path from = source.parent_path();
  const std::string name = source.filename().string();
  std::vector<std::string> names;
  // A shapefile is a set of files sharing one stem. The dot is part of the prefix: for soil.shp,
  // “soil.” matches soil.dbf and soil.shp.xml but not soil_old.shp.
  if (lowered(source.extension().string()) == ".shp") {
    const std::string stem = source.stem().string() + ".";
    std::error_code listing;
    for (fs::directory_iterator it(from, listing), end; !listing && it != end; it.increment(listing)) {
      const std::string entry = it->path().filename().string();
      if (entry.starts_with(stem)) names.push_back(entry);
    }
    // A listing that broke off is dropped whole, so that no shapefile is copied with only some of
    // its companions.
    if (listing) names.clear();
  } else {
    names.push_back(name);
  }
  for (const auto& n : names) {
    const fs::path target = to / n;
    // A link counts as existing even when it points nowhere.
    std::error_code status;
    if (fs::exists(fs::symlink_status(target, status))) continue;
    // A companion file is a tutorial file too: never one a link leads to.
    copyFile(run::ToolCatalog::fileIn(from, n), target);
  }
  return to / name;
}

// Fills ids from layers that are already in the document, without loading anything. Only the file
// name is joined to the folder because copy() flattens paths: grids/soil.csv is looked for as
// soil.csv. The first layer that matches wins, and a file without a match keeps the entry it had.
void TutorialSession::adoptLayers(const fs::path& in) {
  for (const auto& file : tutorial.data) {
    const fs::path wanted = resolvedPath(in / fs::path(file.path).filename());
    for (const auto& layer : document.layers()) {
      // A derived layer is passed over even if its source is the wanted file, so the tutorial's id
      // does not end up on it.
      if (layer->derived) continue;
      if (resolvedPath(layer->source()).string() == wanted.string()) {
        ids[file.id] = layer->idText();
        break;
      }
    }
  }
}

// The tutorial names its layers by data id, while a run needs the ids of layers in the document.
// Gives nothing when the index is past the last run or the tool is not in the catalog.
std::optional<std::pair<toolkit::ToolManifest, toolkit::ParamValues>> TutorialSession::values(std::size_t run) const {
  if (run >= tutorial.runs.size()) return std::nullopt;
  auto manifest = run::ToolCatalog::tool(tutorial.runs[run].tool);
  if (!manifest) return std::nullopt;
  toolkit::ParamValues values = tutorial.runs[run].params;
  for (const auto& param : manifest->params.value_or(std::vector<toolkit::Param>{})) {
    // Only layer parameters are translated, so a text setting that happens to equal a data id
    // keeps its value.
    if (param.type != ParamType::layer) continue;
    const auto it = values.find(param.id);
    if (it == values.end() || !it->second.string()) continue;
    // An id without an entry is passed on as written, for instance when its file has not been
    // loaded.
    if (const auto mapped = ids.find(*it->second.string()); mapped != ids.end()) it->second = JSONValue(mapped->second);
  }
  return std::make_pair(std::move(*manifest), std::move(values));
}

// Call this after a run and before values() for the next one, so that later runs get the layer
// that carries the new field.
void TutorialSession::ran(std::size_t run, const Runner::Outcome& outcome) {
  if (run >= tutorial.runs.size()) return;
  const auto manifest = run::ToolCatalog::tool(tutorial.runs[run].tool);
  if (!manifest) return;
  // Read from the tutorial and not from the outcome, because the key needed is the data id. If the
  // parameter “points” is “meuse” and a field output of “points” reports layer B, ids maps “meuse”
  // to B, and the next values() hands out B.
  const auto& params = tutorial.runs[run].params;
  for (const auto& record : outcome.record.outputs) {
    if (record.type != toolkit::OutputType::field || !record.layer) continue;
    const auto declared = manifest->output(record.id);
    if (!declared || !declared->first.of) continue;
    const auto holder = params.find(*declared->first.of);
    if (holder != params.end() && holder->second.string()) ids[*holder->second.string()] = *record.layer;
  }
}

// Compares the recorded parameters with the first tutorial run of the same tool. A tool that the
// tutorial does not run, or that the catalog lacks, gives false.
bool TutorialSession::usesExampleSettings(const Runner::Outcome& outcome) const {
  const std::string& tool = outcome.record.tool.id;
  const project::Tutorial::Run* example = nullptr;
  for (const auto& run : tutorial.runs) {
    if (run.tool == tool) {
      example = &run;
      break;
    }
  }
  if (!example) return false;
  const auto manifest = run::ToolCatalog::tool(tool);
  if (!manifest) return false;
  const auto params = manifest->params.value_or(std::vector<toolkit::Param>{});
  for (const auto& [key, value] : outcome.record.params) {
    const toolkit::Param* param = nullptr;
    for (const auto& p : params) {
      if (p.id == key) {
        param = &p;
        break;
      }
    }
    // values() swapped data ids for layer ids, so a layer parameter would differ from the
    // tutorial's text even in a faithful run.
    if (param && param->type == ParamType::layer) continue;
    if (const auto given = example->params.find(key); given != example->params.end()) {
      if (!(value == given->second)) return false;
      continue;
    }
    // The example leaves this setting out, so the default is the yardstick. A computed default has
    // no fixed value to compare with and is let through.
    if (!param || !param->default_ || param->default_->isFunction()) continue;
    const JSONValue* plain = param->default_->literal();
    // With a default of 5, a recorded 5 or null passes and a recorded 7 makes the result false.
    if (plain && !(value == *plain) && !value.isNull()) return false;
  }
  return true;
}

// Gives one line for each expected entry that belongs to this tool. A problem with one entry
// becomes a failed line and the loop goes on, so the other results are still reported.
std::vector<TutorialCheck::Line> TutorialSession::check(const std::string& tool, const Runner::Outcome& outcome) const {
  std::vector<TutorialCheck::Line> lines;
  for (const auto& expected : tutorial.expected) {
    std::optional<std::string> entryTool = expected.tool;
    if (!entryTool && !tutorial.runs.empty()) entryTool = tutorial.runs.front().tool;
    // Without a tool of its own or a run to lend one, an entry checks nothing.
    if (!entryTool || *entryTool != tool) continue;
    // The output and its tool named as the form and the results list name them.
    const auto manifest = run::ToolCatalog::tool(tool);
    const auto declared = manifest ? manifest->output(expected.output) : std::nullopt;
    const toolkit::TextArguments names = {
        {"output", declared ? declared->first.title : toolkit::LocalizedText::same(expected.output)},
        {"tool", manifest ? manifest->title : toolkit::LocalizedText::same(tool)}};
    // Adds the output's and the tool's names to the arguments, so each sentence can use them
    // without every caller passing them.
    const auto line = [&](bool ok, const std::string& key, toolkit::TextArguments arguments) {
      arguments.insert(arguments.begin(), names.begin(), names.end());
      lines.push_back({ok, toolkit::L(key, arguments)});
    };
    const auto fail = [&](const toolkit::LocalizedText& why) {
      line(false, "kestrowbridge.tutorialsession.of.007894", {{"reason", why}});
    };

    // Points into the caller's outcome, so nothing is copied; it stays null when the run recorded
    // no such output.
    const project::OutputRecord* output = nullptr;
    for (const auto& record : outcome.record.outputs) {
      if (record.id == expected.output) {
        output = &record;
        break;
      }
    }
    if (!output) {
      fail(toolkit::L("kestrowbridge.tutorialsession.the_run_has_no.1a5cab"));
      continue;
    }
    run::CSVTable reference;
    try {
      reference = run::CSVTable(run::ToolCatalog::fileIn(folder, expected.path));
    } catch (const std::exception& e) {
      // An unreadable reference fails this entry alone instead of ending the whole check.
      fail(describedError(e));
      continue;
    }
    std::optional<run::CSVTable> actual;
    // A field is a column on a map layer, so the table is built from the layer in the document. If
    // that layer is no longer there, the output's file is tried next.
    if (output->type == toolkit::OutputType::field && output->layer) {
      for (const auto& layer : document.layers()) {
        if (layer->idText() == *output->layer) {
          actual.emplace(*layer);
          break;
        }
      }
    }
    if (!actual) {
      if (!output->path) {
        fail(toolkit::L("kestrowbridge.tutorialsession.the_run_wrote_no.450335"));
        continue;
      }
      const auto inside = project::ProjectBundle::runFile(outcome.folder, *output->path);
      try {
        // Thrown inside the try, so a path that runFile() does not resolve is reported in the same
        // way as a file that cannot be read.
        if (!inside) throw data::DataError::cannotRead(*output->path);
        actual.emplace(fs::path(*inside));
      } catch (const std::exception& e) {
        fail(describedError(e));
        continue;
      }
    }
    // The entry's own tolerance replaces the tutorial's: with 0.05 on the entry and 0.01 on the
    // tutorial, 0.05 is requested. The next call may still adjust it for this tool and output.
    const double requested = expected.tolerance ? expected.tolerance->relative : tutorial.tolerance.relative;
    const double tolerance = run::TutorialCompare::tolerance(requested, tool, expected.output);
    // Without a column list the reference's header decides what is compared, so additional columns
    // in the run's table are not asked for.
    const auto result = run::TutorialCompare::compare(*actual, reference, expected.columns.value_or(reference.header()),
                                                      expected.key, tolerance);
    if (result.passed) {
      line(true, "kestrowbridge.tutorialsession.of_matches_the_reference.5c959d", {{"worst", run::TutorialCompare::shareText(result.worst)}});
    } else {
      fail(result.message.value_or(toolkit::LocalizedText::same("")));
    }
  }
  return lines;
}

}  // namespace kestrow::app
