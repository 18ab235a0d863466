// "report_finish" and "report_pdf_failed": the host's answers to a report job.
// Both change the project's files, so the dispatch refuses them while a tool
// computes.
#include "app/app.h"
#include "app/bridge.h"
#include "app/export_results.h"
#include "app/request_members.h"
#include "toolkit/echoed.h"
#include "toolkit/localized_text.h"

namespace kestrow::app {
namespace {

Json reportFinishCommand(const Json& request, const Progress&) {
  static const Json none = Json::object();
  const Json* pngs = RequestMembers::object(request, "pngs");
  const std::optional<Json> description =
      ExportResults::finish(pngs ? *pngs : none, Bridge::session().app(), RequestMembers::integer(request, "job"));
  Json extra = Json::object();
  if (description) extra["reportPDF"] = *description;
  return Bridge::answer(request, extra);
}

Json reportPDFFailedCommand(const Json& request, const Progress&) {
  // The file named is held to the rule of every path a host sends.
  const std::string path =
      RequestMembers::member(request, "path") ? Bridge::path(request, "path", toolkit::FileUse::write) : std::string();
  if (!ExportResults::pdfFailed(path))
    return Bridge::answerNoting(request, toolkit::L("kestrowbridge.reportcommands.no_report_waits_for.3f0e72",
                                                    {{"path", toolkit::echoedPath(path)}}));
  return Bridge::answer(request, Json::object());
}

}  // namespace

CommandTable Bridge::reportOps() {
  return {{"report_finish", reportFinishCommand}, {"report_pdf_failed", reportPDFFailedCommand}};
}

}  // namespace kestrow::app
