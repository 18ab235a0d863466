#include "app/shown_text.h"

#include <new>
#include <string>

#include "data/symbology.h"
#include "toolkit/panel_text.h"
#include "toolkit/validation_issue.h"
#include "workerclient/utf8.h"

namespace kestrow::app {

toolkit::LocalizedText describedError(const std::exception& error) {
  if (const auto* expression = dynamic_cast<const toolkit::ExpressionError*>(&error)) {
    return toolkit::L("toolkitcore.expression.column.bcc7bd",
                      {{"position", std::to_string(expression->position() + 1)}, {"message", expression->message()}});
  }
  if (const auto* failure = dynamic_cast<const data::Symbology::Failure*>(&error)) return failure->message();
  // Bilingual errors keep their words and running out of memory has its own.
  if (dynamic_cast<const toolkit::BilingualError*>(&error) || dynamic_cast<const std::bad_alloc*>(&error)) {
    return toolkit::errorMessage(error);
  }
  return toolkit::LocalizedText::same(workerclient::utf8Repaired(error.what()));
}

toolkit::LocalizedText scrubbed(const toolkit::LocalizedText& text) {
  return text.map([](const std::string& shown) { return toolkit::PanelText::scrub(shown); });
}

}  // namespace kestrow::app
