/*
 * Gives the English and Chinese names of a toolset's step: "GCF" has its own first and last names,
 * any other label shares the second wording.
 */
#include "gcf/step_names.h"

namespace morvex::gcf {

StepName step_name(std::string_view label, Step step) {
  const bool gcf = label == "GCF";
  switch (step) {
    case Step::field:
      if (gcf) return {"Candidate variables", "候选变量"};
      return {std::string(label) + " variables", std::string(label) + " 变量"};
    case Step::select:
      return {"Selection", "选择"};
    case Step::last:
      break;
  }
  if (gcf) return {"Prediction", "预测"};
  return {"Cross-validation and prediction", "交叉验证与预测"};
}

}  // namespace morvex::gcf
