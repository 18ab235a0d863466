/*
 * Turns a method descriptor's texts into GCF report labels, matched by position.
 */
#include "sd/method.h"

namespace morvex::sd {

gcf::ReportLabels report_labels(const Method& method) {
  return gcf::ReportLabels{method.report_label, method.chart_prefix, method.model_label, true};
}

}  // namespace morvex::sd
