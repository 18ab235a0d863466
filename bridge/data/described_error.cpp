/*
 * Words a caught exception by its dynamic type, the first match winning; given a file, it leaves
 * all but a `Symbology::Failure` to `FileFailure::text`.
 */
#include "data/described_error.h"

#include <new>
#include <string>

#include "data/symbology.h"
#include "toolkit/validation_issue.h"
#include "workerclient/utf8.h"

namespace kestrow::data {

toolkit::LocalizedText describedError(const std::exception& error) {
  if (const auto* expression = dynamic_cast<const toolkit::ExpressionError*>(&error)) {
    // Positions count from 0 and columns from 1, so position 4 is shown as column 5.
    return toolkit::L("toolkitcore.expression.column.bcc7bd",
                      {{"position", std::to_string(expression->position() + 1)}, {"message", expression->message()}});
  }
  if (const auto* failure = dynamic_cast<const Symbology::Failure*>(&error)) return failure->message();
  if (const auto* bilingual = dynamic_cast<const toolkit::BilingualError*>(&error)) return bilingual->message();
  if (dynamic_cast<const std::bad_alloc*>(&error)) return toolkit::L("kestrowbridge.bridge.out_of_memory.5f1c2a");
  // `what()` guarantees no encoding, hence the repair before the text is shown.
  return toolkit::LocalizedText::same(workerclient::utf8Repaired(error.what()));
}

toolkit::LocalizedText describedError(const std::exception& error, toolkit::FileUse use, const std::string& file) {
  // Tested first, so this message returns without `use` or `file`.
  if (const auto* failure = dynamic_cast<const Symbology::Failure*>(&error)) return failure->message();
  return toolkit::FileFailure::text(use, file, error);
}

}  // namespace kestrow::data
