#pragma once
// Texts a panel keeps between replies (a status line, the reason a run
// failed) are kept as what they say, not as a rendering: a language switch
// shows them in the new language in the next reply. Reading one renders it in
// the current interface language.

#include <exception>
#include <ostream>
#include <string>
#include <utility>

#include "data/described_error.h"
#include "toolkit/localized_text.h"

namespace kestrow::app {

class ShownText {
 public:
  ShownText() = default;
  ShownText(toolkit::LocalizedText text) : text_(std::move(text)) {}
  // A text that reads the same in every language (a name, a number).
  ShownText& operator=(std::string same) {
    text_ = toolkit::LocalizedText::same(std::move(same));
    return *this;
  }
  ShownText& operator=(const char* same) { return *this = std::string(same); }
  ShownText& operator=(toolkit::LocalizedText text) {
    text_ = std::move(text);
    return *this;
  }

  operator std::string() const { return text_.text(); }
  std::string str() const { return text_.text(); }
  const toolkit::LocalizedText& text() const { return text_; }
  bool empty() const { return text_.en().empty(); }
  void clear() { text_ = toolkit::LocalizedText(); }

  friend bool operator==(const ShownText& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const ShownText& a, const char* b) { return a.str() == b; }
  friend std::ostream& operator<<(std::ostream& out, const ShownText& t) { return out << t.str(); }

 private:
  toolkit::LocalizedText text_;
};

using data::describedError;

// A text with the panels' scrubbing (no library or path noise) applied in
// every language.
toolkit::LocalizedText scrubbed(const toolkit::LocalizedText& text);

}  // namespace kestrow::app
