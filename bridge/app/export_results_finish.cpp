// Completing a report job from the PNGs the host rendered, and the PDF block
// description the host lays out.
#include <exception>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "app/app.h"
#include "app/export_results.h"
#include "app/request_members.h"
#include "charts/svg_document.h"
#include "report/table_layout.h"
#include "toolkit/atomic_file.h"
#include "toolkit/base64.h"
#include "toolkit/file_failure.h"
#include "toolkit/localized_text.h"

namespace kestrow::app {

using report::Report;
using report::ReportImage;
using toolkit::Json;
using toolkit::L;

namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

// The host's PNG of one figure, or nothing when the entry holds none usable.
// The Base64 text is outside input: strict, and decoded once into the bytes
// the report keeps.
std::optional<ReportImage> hostImage(const Json& pngs, const std::string& key, const ExportResults::Figure& figure) {
  if (!pngs.is_object()) return std::nullopt;
  const auto entry = pngs.find(key);
  if (entry == pngs.end() || !entry->is_object()) return std::nullopt;
  const auto png = entry->find("png");
  if (png == entry->end() || !png->is_string()) return std::nullopt;
  std::optional<std::string> bytes = toolkit::base64Decoded(png->get_ref<const std::string&>());
  if (!bytes || !std::string_view(*bytes).starts_with(kPngSignature)) return std::nullopt;
  // The key lists what a reader finds in the figure: a name the drawing
  // shows only cut further (an axis' "temperatu…003") is keyed under that
  // form alone, and a code no label of this figure draws is left out.
  std::vector<ReportImage::Shortened> shortened;
  for (const charts::ChartSpec::NamePair& pair : charts::ChartSpec::namesShortened(figure.specs, figure.svg, figure.known))
    if (figure.svg.find(charts::SVGDocument::escape(pair.shown)) != std::string::npos)
      shortened.push_back({pair.shown, pair.full});
  ReportImage image(report::makePng(std::move(*bytes)), RequestMembers::integer(*entry, "width").value_or(0),
                    RequestMembers::integer(*entry, "height").value_or(0), figure.panels, std::move(shortened));
  image.plane = figure.plane;
  return image;
}

// A report the system refused to write, named with its cause as every other
// save names one: the room left is asked first, since a full disk's refusal
// may reach the writer as some other error of the file's last steps.
toolkit::LocalizedText unwritten(const std::string& path, const std::system_error& error) {
  const std::filesystem::path file(path);
  if (const int room = toolkit::FileFailure::roomError(file.parent_path()))
    return toolkit::FileFailure::text(toolkit::FileUse::write, file.filename().string(), room);
  return toolkit::FileFailure::text(toolkit::FileUse::write, file.filename().string(), error);
}

Json texts(const std::vector<std::string>& list) {
  Json out = Json::array();
  for (const std::string& s : list) out.push_back(s);
  return out;
}

Json numbers(const std::vector<double>& list) {
  Json out = Json::array();
  for (double x : list) out.push_back(x);
  return out;
}

}  // namespace

std::optional<Json> ExportResults::finish(const Json& pngs, App& app, std::optional<std::int64_t> job) {
  std::optional<Pending> answered;
  std::map<std::string, ReportImage> images;
  // Each answer fills the job it names: another job's figures would put one
  // run's charts into another run's report.
  if (pending && (!job || *job == pending->number)) {
    answered = std::move(*pending);
    pending.reset();
    images = std::move(unavailable);
    unavailable.clear();
  } else if (auto e = job ? earlier.find(*job) : earlier.end(); e != earlier.end()) {
    answered = std::move(e->second.job);
    images = std::move(e->second.unavailable);
    earlier.erase(e);
  }
  if (!answered) {
    // Figures no job waits for (it was written, replaced or never started)
    // write nothing: the user hears so, rather than wait for a file.
    app.alert(L("morvex.exportresults.a_report_was_not_written.3f81c7").text(),
              L("morvex.exportresults.no_report_waits_for_these.5d2e81").text(), true);
    return std::nullopt;
  }
  const Pending& p = *answered;

  for (const auto& [key, figure] : p.figures) {
    std::optional<ReportImage> image = hostImage(pngs, key, figure);
    images.insert_or_assign(key, image ? std::move(*image) : ReportImage::missing("the chart could not be drawn."));
  }

  Line line{L("morvex.exportresults.the_file_could_not_be.b54a7d"), std::nullopt};
  std::optional<Json> description;
  try {
    const Report report = build(p.job, images);
    if (p.format == report::ReportFormat::pdf) {
      Json d = json(report);
      d["path"] = p.path;
      description = std::move(d);
    } else {
      toolkit::writeFileAtomically(p.path, p.format.data(report));
    }
    line = Line{L("morvex.exportresults.saved.a85029"), p.path};
  } catch (const report::ReportError& e) {
    // The reason in the interface's language, though the report is English.
    line = Line::failure(L("morvex.exportresults.the_report_could_not_be_written.65d8db", {{"reason", e.reason()}}));
  } catch (const std::system_error& e) {
    line = Line::failure(unwritten(p.path, e));
  } catch (const std::exception&) {
    line = Line::failure(L("morvex.exportresults.the_file_could_not_be.b54a7d"));
  }
  shown.insert_or_assign(p.section, std::move(line));
  return description;
}

bool ExportResults::pdfFailed(const std::string& path) {
  bool waited = false;
  for (auto& [key, line] : shown) {
    if (line.saved && *line.saved == path) {
      line = Line::failure(L("morvex.exportresults.the_file_could_not_be.b54a7d"));
      waited = true;
    }
  }
  return waited;
}

Json ExportResults::json(const Report& report) {
  Json info = Json::array();
  for (const auto& [key, value] : report.info) info.push_back(Json::array({key, value}));
  Json results = Json::array();
  for (const Report::Block& block : report.results) {
    std::visit(
        [&results](const auto& b) {
          using B = std::decay_t<decltype(b)>;
          if constexpr (std::is_same_v<B, Report::Heading>) {
            results.push_back(Json{{"kind", "heading"}, {"text", b.text}});
          } else if constexpr (std::is_same_v<B, Report::Bullet>) {
            results.push_back(Json{{"kind", "bullet"}, {"text", b.text}});
          } else if constexpr (std::is_same_v<B, Report::Note> || std::is_same_v<B, Report::NoFigure>) {
            results.push_back(Json{{"kind", "note"}, {"text", b.text}});
          } else if constexpr (std::is_same_v<B, Report::Table>) {
            Json rows = Json::array();
            for (const auto& row : b.rows) rows.push_back(texts(row));
            results.push_back(Json{{"kind", "table"},
                                   {"caption", b.caption},
                                   {"header", texts(b.header)},
                                   {"rows", std::move(rows)},
                                   {"widths", numbers(report::ReportLayout::widths(b))}});
          } else {
            const std::string& bytes = b.pngBytes();
            const Report::Figure::Size size = b.sizeCm();
            results.push_back(Json{{"kind", "figure"},
                                   {"caption", b.caption},
                                   {"png", toolkit::base64(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                                     bytes.size()))},
                                   {"widthCm", size.width},
                                   {"heightCm", size.height}});
          }
        },
        block);
  }
  return Json{{"title", report.title},
              {"subtitle", report.subtitle},
              {"info", std::move(info)},
              {"infoWidths", numbers(report::ReportLayout::infoWidths())},
              {"method", texts(report.method)},
              {"steps", texts(report.steps)},
              {"results", std::move(results)},
              {"references", texts(report.references)},
              {"headings", Json::array({Report::headingInfo(), Report::headingMethod(), Report::headingSteps(),
                                        Report::headingResults(), Report::headingReferences()})},
              {"paddingCm", report::ReportLayout::paddingCm}};
}

}  // namespace kestrow::app
