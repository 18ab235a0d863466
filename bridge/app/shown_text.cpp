/*
 * Scrubs inside `map`, so the result is still a localized text, not one rendering.
 */
#include "app/shown_text.h"

#include <string>

#include "toolkit/panel_text.h"

namespace kestrow::app {

toolkit::LocalizedText scrubbed(const toolkit::LocalizedText& text) {
  return text.map([](const std::string& shown) { return toolkit::PanelText::scrub(shown); });
}

}  // namespace kestrow::app
