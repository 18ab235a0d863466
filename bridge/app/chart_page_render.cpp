// Drawing the chart page's selection as SVG, and its exports.

#include <cmath>
#include <exception>
#include <memory>
#include <set>
#include <system_error>

#include <sys/stat.h>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "app/chart_page.h"
#include "app/shown_text.h"
#include "app/windows_fonts.h"
#include "charts/svg_renderer.h"
#include "data/map_display.h"
#include "project/document.h"
#include "run/run_chart.h"
#include "toolkit/atomic_file.h"
#include "toolkit/file_failure.h"
#include "toolkit/json_coding.h"
#include "toolkit/panel_text.h"
#include "toolkit/paths.h"
#include "toolkit/save_path.h"

namespace kestrow::app {

namespace fs = std::filesystem;
using charts::ChartData;
using charts::ChartSpec;
using charts::Column;
using toolkit::L;
using toolkit::Language;
using toolkit::LocalizedText;

namespace {

// Turns the page's current choice into one SVG with its export table, status line and hover hits.
// render() clears the old state, then sends the choice to show() for one chart or to
// renderFamily() for several panels. Charts read from files pass through readCharts(), which holds
// the parsed charts and the last drawing made from them, so an unchanged choice is put back by
// drawnAgain() instead of being drawn anew. New drawings go through rendered() and, when they come
// from files, keepDrawing(). export_() works from what the last render left behind.
constexpr std::size_t kTitleHead = 65536;

// A pattern compiled once: a compiled pattern is shared by threads, each
// with its own matcher.
std::unique_ptr<icu::RegexPattern> compiled(const char* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError pe;
  std::unique_ptr<icu::RegexPattern> re(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, pe, status));
  if (U_FAILURE(status)) return nullptr;
  return re;
}

// The UTF-16 offset of the first match of `re`, with the match as UTF-8.
std::optional<std::pair<std::int32_t, std::string>> find(const icu::UnicodeString& text, const icu::RegexPattern* re) {
  if (!re) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(re->matcher(text, status));
  // The matcher refers to the text instead of copying it, so the text must outlive it, as it does
  // here.
  if (U_FAILURE(status) || !m || !m->find(status) || U_FAILURE(status)) return std::nullopt;
  const std::int32_t start = m->start(status);
  std::string match;
  m->group(status).toUTF8String(match);
  if (U_FAILURE(status)) return std::nullopt;
  return std::make_pair(start, std::move(match));
}

// Matches a title object with no braces inside, then wraps it to make a small document: "title":
// {"en": "Rain"} is parsed as {"title": {"en": "Rain"}}. A plain string title, or a brace within
// the title's text, gives no match and leaves the work to the full decode.
std::optional<LocalizedText> titleFromHead(const std::string& bytes) {
  // fromUTF8 replaces invalid sequences with U+FFFD, so a character cut at
  // the end of the head does no harm.
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<std::int32_t>(bytes.size())));
  static const std::unique_ptr<icu::RegexPattern> titlePattern = compiled("\"title\"\\s*:\\s*\\{[^{}]*\\}");
  static const std::unique_ptr<icu::RegexPattern> dataPattern = compiled("\"data\"");
  const auto title = find(text, titlePattern.get());
  if (!title) return std::nullopt;
  // Once "data" has begun, a later "title" may belong to something inside the data, so the head is
  // not relied on.
  if (const auto data = find(text, dataPattern.get()); data && data->first < title->first) return std::nullopt;
  try {
    const toolkit::Json object = toolkit::parseJsonDocument("{" + title->second + "}");
    if (!object.is_object() || !object.contains("title")) return std::nullopt;
    return LocalizedText::fromJSON(object["title"]);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// Tries the first 65536 bytes, then falls back to decoding the whole document, so a large data
// table need not be parsed just for a title. Exceptions from either route come back as no title.
std::optional<LocalizedText> ChartPage::chartTitle(const fs::path& file) {
  try {
    const auto bytes = toolkit::readFileHead(file, kTitleHead);
    if (!bytes) return std::nullopt;
    if (auto title = titleFromHead(*bytes)) return title;
    return ChartSpec::decode(project::readDocumentBytes(file)).title;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The identity that decides whether a file must be read again. The inode shows a file replaced by
// another under the same name, and the change time shows an edit whose modification time was set
// back. Times are whole nanoseconds: 3 s and 5 ns become 3000000005. When stat fails the default
// state is returned, without the final true.
ChartPage::FileState ChartPage::fileState(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return {};
  return {static_cast<std::int64_t>(st.st_dev),
          static_cast<std::int64_t>(st.st_ino),
          static_cast<std::int64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
          static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec,
          true};
}

namespace {

// Every member, the name included: a drawing may print the system's name.
bool sameCRS(const std::optional<data::CRS>& a, const std::optional<data::CRS>& b) {
  // Two absent systems are equal; one absent and one present are not.
  if (!a || !b) return !a && !b;
  return a->wkt == b->wkt && a->name == b->name && a->epsg == b->epsg && a->isGeographic == b->isGeographic &&
         a->metresPerUnit == b->metresPerUnit && a->authorityCode == b->authorityCode;
}

}  // namespace

// Returns the kept charts while the list of paths, in the same order, has the same states. The
// reference points into read_, so it holds until the next call that has to read again.
const std::vector<ChartSpec>& ChartPage::readCharts(const std::vector<fs::path>& files) {
  std::vector<std::pair<fs::path, FileState>> states;
  states.reserve(files.size());
  // States are taken before the files are loaded. A file that changes in between is stored under
  // its older state, so the next call sees a difference and reads it again; the other order could
  // keep stale content.
  for (const fs::path& file : files) states.emplace_back(file, fileState(file));
  if (read_ && read_->files == states) return read_->charts;
  // Dropped before loading, so a load that throws leaves nothing kept. The kept drawing lives
  // inside read_ and goes with it.
  read_.reset();
  std::vector<ChartSpec> charts;
  charts.reserve(files.size());
  for (const fs::path& file : files) charts.push_back(run::RunChart::load(file));
  read_ = Read{std::move(states), std::move(charts), std::nullopt};
  return read_->charts;
}

// Puts the kept drawing back if it was made for the same key, and returns false with nothing
// changed otherwise. The key doesn't cover the file contents: readCharts() must have run first,
// since it drops the drawing when a file changes.
bool ChartPage::drawnAgain(const DrawingKey& key) {
  if (!read_ || !read_->drawing) return false;
  const Drawing& d = *read_->drawing;
  if (d.key.language != key.language || !sameCRS(d.key.crs, key.crs) || d.key.palette != key.palette ||
      d.key.family != key.family) {
    return false;
  }
  exportNote = d.note;
  // Equal serials mean the drawing just taken off the page is the kept one, so its strings and
  // tables can be moved back instead of copied.
  if (replaced_ && replaced_->serial == d.svgSerial && replaced_->data) {
    // The drawing on show before this render is the kept one's own copy.
    rendered(std::move(replaced_->svg), std::move(*replaced_->data), d.name);
    hits = std::move(replaced_->hits);
  } else {
    rendered(d.svg, d.data, d.name);
    hits = d.hits;
  }
  replaced_.reset();
  // rendered() has just given out a new serial, so the old one is restored to mark this as the
  // same drawing. With a kept serial of 5, clearing the page gives 6 and rendered() gives 7, then
  // this sets 5 again; the counter stays at 7, so no later drawing gets a used number.
  svgSerial_ = d.svgSerial;
  bandPlaces = d.places;
  // Must follow rendered(), which clears the status.
  statusText = d.status;
  return true;
}

// Copies the page's present state, so it has to be called after the note, hits, places and status
// of the drawing are set.
void ChartPage::keepDrawing(DrawingKey key) {
  if (!read_ || !svg || !exportData) return;
  read_->drawing =
      Drawing{std::move(key), exportNote, *svg, svgSerial_, *exportData, exportName, statusText, bandPlaces, hits};
}

void ChartPage::render() {
  // Taken first: a change made while it draws is drawn by the next reply.
  DrawnFrom from = whatItShows();
  resolveLayerChoices();
  statusText.clear();
  spec.reset();
  // The serial is saved here because showSVG() below changes it. Moving from an optional leaves it
  // engaged, hence the explicit reset of exportData afterwards.
  if (svg_) replaced_ = Replaced{std::move(*svg_), svgSerial_, std::move(exportData), std::move(hits)};
  showSVG(std::nullopt);
  exportData.reset();
  link.reset();
  geometry.reset();
  bandPlaces.reset();
  hits.clear();
  positionCache.reset();
  familyPanels.clear();
  const Language language = Language::current();
  try {
    const Choice* choice = selectedChoice();
    const auto one = single();
    const auto* family = choice ? std::get_if<ChartFamilies::Family>(choice) : nullptr;
    if (family && !one) {
      std::vector<fs::path> files;
      files.reserve(family->members.size());
      for (const auto& member : family->members) files.push_back(member.url);
      renderFamily(*family, readCharts(files), language);
    } else if (one) {
      // show() gets a copy, so the palette changes it makes to spec don't reach the chart held in
      // read_.
      show(std::optional<ChartSpec>(readCharts({one->url}).front()), language, true);
    } else if (choice && std::holds_alternative<LayerChoice>(*choice)) {
      const std::optional<ChartSpec> chart = layerSpec();
      show(chart, language);
      // A blank page says nothing: the status line tells what is missing.
      if (!chart) {
        if (const auto gap = layerChartGap()) statusText = (*gap)(language);
      }
    } else {
      show(std::optional<ChartSpec>(), language);
    }
  } catch (const std::exception& error) {
    // The error may come after a drawing was already put up, so it is taken down again and the
    // message stands alone.
    showSVG(std::nullopt);
    bandPlaces.reset();
    statusText = toolkit::PanelText::scrub(describedError(error).text());
  }
  replaced_.reset();
  // Set after a failed render too, so the failure is recorded against the state it was drawn from.
  drawnFrom_ = std::move(from);
}

// Draws one chart, or leaves the page blank when there is none. Pass kept only for a chart from
// readCharts(): a layer's chart has no file state to prove its data unchanged, so it is neither
// reused nor stored.
void ChartPage::show(const std::optional<ChartSpec>& chart, const Language& language, bool kept) {
  spec = chart;
  const std::optional<Link> candidate = linkTarget();
  mapPalette = candidate ? ChartPage::mapPaletteOf(spec, *candidate) : std::nullopt;
  // Colours the first series by its own x categories with the map's palette, dropping any fixed
  // colour. A chart without a legend setting gets an explicit none, while an existing setting
  // stays.
  if (mapPalette && spec && !spec->series.empty()) {
    spec->palette = mapPalette;
    spec->series[0].group = spec->series[0].x;
    spec->series[0].color.reset();
    if (!spec->legend) spec->legend = charts::Legend(charts::Legend::Position::none, std::nullopt);
  }
  if (!spec) {
    link = candidate;
    return;
  }
  DrawingKey key{language.code(), data::MapDisplay::chartCRS(document.displayCRS()), mapPalette, std::nullopt};
  if (!kept || !drawnAgain(key)) {
    ChartSpec copy = *spec;
    copy.language.reset();
    exportNote = ChartSpec::largeMapNote({copy});
    // The projected copy is used for drawing alone; the note and the export table come from the
    // unprojected one, so exported coordinates stay as they were in the data.
    const ChartSpec projected = data::MapDisplay::project(copy, key.crs);
    std::optional<charts::SVGRenderer::BandPlaces> places;
    std::vector<charts::SVGDocument::Hit> drawnHits;
    std::string text = charts::SVGRenderer::render(projected, language, places, &drawnHits);
    ChartData data;
    if (copy.panels) {
      std::vector<std::pair<std::string, ChartData>> tables;
      for (std::size_t i = 0; i < copy.panels->size(); ++i) {
        const ChartSpec& p = (*copy.panels)[i];
        // Panel names in the table are English whatever the page's language, and an untitled
        // second panel is called "2".
        tables.emplace_back(p.title ? (*p.title)(Language::en()) : std::to_string(i + 1), withoutGeometry(p));
      }
      data = stacked(tables);
    } else {
      data = copy.data;
    }
    rendered(std::move(text), std::move(data), copy.id.value_or("chart"));
    bandPlaces = std::move(places);
    hits = std::move(drawnHits);
    if (kept) keepDrawing(std::move(key));
  }
  // A chart no map layer carries still names what its marks stand for on hover.
  link = candidate ? candidate : ownCategories();
  // Set on both paths, after rendered() or drawnAgain() has written the status.
  if (link && link->layer) statusText = L("kestrowbridge.chartpage.click_a_category_to_select.986596")(language);
}

void ChartPage::renderFamily(const ChartFamilies::Family& family, const std::vector<ChartSpec>& read,
                             const Language& language) {
  mapPalette.reset();
  std::vector<std::string> outputs;
  outputs.reserve(family.members.size());
  for (const auto& m : family.members) outputs.push_back(m.output);
  // The family's id, title and outputs are part of the key because the panel titles are worked out
  // from the family as well as from the files. They also keep a family of one file apart from that
  // file shown alone.
  DrawingKey key{language.code(), data::MapDisplay::chartCRS(document.displayCRS()), std::nullopt,
              std::tuple(family.id, family.title, std::move(outputs))};
  // Filled before the early return, since render() has emptied it and drawnAgain() doesn't restore
  // it.
  familyPanels = read;
  if (drawnAgain(key)) return;
  std::vector<ChartSpec> members = read;
  std::vector<std::optional<LocalizedText>> titles;
  titles.reserve(members.size());
  for (const auto& m : members) titles.push_back(m.title);
  const auto panels = ChartFamilies::panelTitles(family, titles);
  for (std::size_t i = 0; i < members.size(); ++i) {
    // Members beyond the end of the panel titles keep their own title, and the table loop below
    // leaves them out.
    if (i < panels.panels.size()) members[i].title = panels.panels[i];
    members[i].language.reset();
  }
  exportNote = ChartSpec::largeMapNote(members);
  std::vector<ChartSpec> projected;
  projected.reserve(members.size());
  for (const auto& m : members) projected.push_back(data::MapDisplay::project(m, key.crs));
  std::vector<charts::SVGDocument::Hit> drawnHits;
  std::string text = charts::SVGRenderer::render(projected, panels.title, std::nullopt, language, &drawnHits);
  std::vector<std::pair<std::string, ChartData>> tables;
  for (std::size_t i = 0; i < members.size() && i < panels.panels.size(); ++i) {
    tables.emplace_back(panels.panels[i](Language::en()), members[i].data);
  }
  rendered(std::move(text), stacked(tables), family.id);
  hits = std::move(drawnHits);
  for (const auto& m : members) {
    if (m.kind == "bar" || m.kind == "box") {
      statusText = L("morvex.chartpage.choose_one_variable_in_the.b023b5")(language);
      break;
    }
  }
  // Comes after the hint above, so a reused drawing brings its hint back.
  keepDrawing(std::move(key));
}

void ChartPage::rendered(std::string text, ChartData data, std::string name) {
  statusText.clear();
  showSVG(std::move(text));
  exportData = std::move(data);
  exportName = std::move(name);
}

// Clearing the drawing takes a new serial as well, so a serial never stands for two different
// states of the page.
void ChartPage::showSVG(std::optional<std::string> drawing) {
  svg_ = std::move(drawing);
  svgSerial_ = ++svgCount_;
}

// Hands pdf and png to the onEffect handler and writes the rest here. Does nothing before a
// drawing and its table exist; a refused path or a failed write is reported as an alert if a
// handler is set.
void ChartPage::export_(const std::string& kind, const std::string& path) {
  if (!svg || !exportData) return;
  if (const auto refusal = toolkit::SavePath::refusal(path)) {
    if (onEffect) {
      const Language language = Language::current();
      onEffect(Effect{{"alert",
                       {{"title", L("kestrowbridge.chartpage.the_chart_could_not_be.ab751b")(language)},
                        {"text", toolkit::PanelText::scrub((*refusal)(language))}}}});
    }
    return;
  }
  if (kind == "pdf" || kind == "png") {
    if (!onEffect) return;
    Effect render = {{"svg", *svg}, {"path", path}, {"kind", kind}};
    if (kind == "png") render["dpi"] = 300;
    onEffect(Effect{{"renderSVG", std::move(render)}});
    return;
  }
  try {
    // Kinds other than svg, pdf and png are all written as csv.
    const std::string bytes = kind == "svg" ? WindowsFonts::named(*svg, Language::current()) : exportData->csv();
    toolkit::writeFileAtomically(path, bytes);
  } catch (const std::exception& error) {
    if (!onEffect) return;
    const Language language = Language::current();
    onEffect(Effect{{"alert",
                     {{"title", L("kestrowbridge.chartpage.the_chart_could_not_be.ab751b")(language)},
                      {"text", toolkit::PanelText::scrub(toolkit::FileFailure::text(toolkit::FileUse::write, path, error)(language))}}}});
  }
}

// Copies the chart's table without the columns that its series name as rings.
ChartData ChartPage::withoutGeometry(const ChartSpec& chart) {
  std::set<std::string> rings;
  for (const auto& s : chart.series) {
    if (s.rings) rings.insert(*s.rings);
  }
  ChartData out;
  for (const auto& c : chart.data.columns) {
    if (!rings.contains(c.name)) out.columns.push_back(c);
  }
  return out;
}

// Puts tables under one another, with a first column naming the table each row came from. Columns
// keep the order in which they were first seen. For A with x = 1, 2 and B with x = 3, y = 5, the
// lead is A, A, B, x is 1, 2, 3 and y is NaN, NaN, 5.
ChartData ChartPage::stacked(const std::vector<std::pair<std::string, ChartData>>& tables) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const auto& [name, table] : tables) {
    for (const auto& c : table.columns) {
      if (seen.insert(c.name).second) names.push_back(c.name);
    }
  }
  Column::Values::Strings lead;
  for (const auto& [name, table] : tables) lead.insert(lead.end(), table.rowCount(), name);
  ChartData out;
  // The lead column becomes "panel" when a table already has a "variable" column, which avoids two
  // columns of one name.
  out.columns.emplace_back(seen.contains("variable") ? "panel" : "variable", std::move(lead));
  for (const auto& name : names) {
    // One table holding text makes the whole column text, and numbers from the others are written
    // as text; missing cells are then empty instead of NaN.
    bool text = false;
    for (const auto& [_, table] : tables) {
      if (const Column* c = table.column(name); c && !c->values.holdsNumbers()) text = true;
    }
    if (text) {
      Column::Values::Strings values;
      for (const auto& [_, table] : tables) {
        const Column* c = table.column(name);
        for (std::size_t r = 0; r < table.rowCount(); ++r) {
          values.push_back(c && r < c->count() ? c->text(r) : std::nullopt);
        }
      }
      out.columns.emplace_back(name, std::move(values));
    } else {
      Column::Values::Numbers values;
      for (const auto& [_, table] : tables) {
        const Column* c = table.column(name);
        const std::size_t rows = table.rowCount();
        for (std::size_t r = 0; r < rows; ++r) {
          // numbers() can be dereferenced because the check above found no table where this column
          // holds anything else.
          values.push_back(c && r < c->count() ? (*c->numbers())[r] : std::nan(""));
        }
      }
      out.columns.emplace_back(name, std::move(values));
    }
  }
  return out;
}

}  // namespace kestrow::app
