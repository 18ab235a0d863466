#pragma once
// The builders of UI nodes: panels describe themselves as trees of nodes (JSON
// objects whose "k" names the kind) and the host draws them. Interactive nodes
// register their closure in the session's action registry and carry its id
// under "action".

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui_actions.h"
#include "toolkit/json_coding.h"
#include "toolkit/json_value.h"
#include "toolkit/localized_text.h"

namespace kestrow::app {

using Node = toolkit::Json;

struct Step {
  std::string title;
  std::string mark;
  std::optional<std::string> note;
};

// The host's value turned into each control's argument; nothing means the
// action does not run.
namespace UIValue {
using Value = std::optional<toolkit::JSONValue>;
bool checkbox(const Value& value);
// A string as it is, a number as its text (as sent, while "act" runs), any
// other value as the empty text; nothing when that is the text `built`.
std::optional<std::string> text(const Value& value, const std::string& built);
std::string numberText(double number);
std::optional<std::string> path(const Value& value);
// A whole number within the signed 64-bit range.
std::optional<std::int64_t> integer(const Value& value);
// A whole number in [0, count).
std::optional<std::int64_t> index(const Value& value, std::size_t count);
// A whole number in [min, max].
std::optional<std::int64_t> spin(const Value& value, std::int64_t min, std::int64_t max);

// While an "act" request runs its control, the request whose "value" the
// control's position is read from as every request member naming a position
// is read (the same wordings, the number as sent), so that a value naming no
// item changes nothing and the reply says why, where it was truncated to an
// item or silently dropped.
class Acting {
 public:
  explicit Acting(const toolkit::Json& request);
  ~Acting();
  Acting(const Acting&) = delete;
  Acting& operator=(const Acting&) = delete;
  // Why the value named no position of the control, when it named none.
  const std::optional<toolkit::LocalizedText>& note() const { return note_; }

 private:
  friend std::optional<std::int64_t> spin(const Value& value, std::int64_t min, std::int64_t max);
  friend std::string numberText(double number);
  const toolkit::Json& request_;
  std::optional<toolkit::LocalizedText> note_;
  Acting* outer_;
};
std::optional<double> slider(const Value& value);
}  // namespace UIValue

struct UI {
  UIActions& actions;

  static Node row(std::vector<Node> items, double spacing);
  static Node column(std::vector<Node> items, double spacing, std::optional<double> scrollHeight = std::nullopt);
  static Node box(std::vector<Node> items, const std::string& style, std::optional<std::string> color = std::nullopt);
  static Node field(const std::string& label, Node control);
  static Node spacer();
  static Node separator();
  static Node progress(const std::string& id);

  Node label(const std::string& text, const std::string& style, bool markdown = false,
             std::optional<std::string> tip = std::nullopt, std::optional<std::string> id = std::nullopt,
             std::function<void()> action = {}) const;
  Node button(const std::string& text, const std::string& style, bool enabled, bool grey,
              std::optional<std::string> tip, std::optional<std::string> id, std::function<void()> action) const;
  static Node copyButton(const std::string& title, const std::string& text, const std::string& copied);
  Node fileButton(const std::string& text, bool save, std::optional<std::string> name,
                  const std::vector<std::string>& filters, bool directory,
                  std::function<void(const std::string&)> action) const;
  // What a text field shows of a text a host typed: its first characters
  // and "…" when it is longer than any name, expression or list of breaks.
  static std::string typedShown(std::string_view typed);
  // An answer of the text shown changes nothing, unless `shownIsDefault`:
  // then the shown text is a default, and typing it is giving it.
  Node text(const std::string& current, double width, std::optional<std::string> placeholder,
            std::optional<std::string> id, bool multiline, std::function<void(const std::string&)> action,
            bool shownIsDefault = false) const;
  Node checkbox(const std::string& text, bool on, std::optional<std::string> tip, bool enabled,
                std::function<void(bool)> action) const;
  Node popup(const std::vector<std::string>& items, std::int64_t selected,
             std::optional<std::vector<std::optional<std::string>>> tips, bool enabled, std::optional<std::string> id,
             std::function<void(std::int64_t)> action) const;
  // The same pop-up from its `count` items already made into an array of
  // texts, or into its written text (`writtenValue`), for a long list that
  // need not be copied or written again on the way.
  Node listPopup(Node items, std::size_t count, std::int64_t selected, std::optional<std::vector<std::optional<std::string>>> tips,
                 bool enabled, std::optional<std::string> id, std::function<void(std::int64_t)> action) const;
  Node popup(const std::vector<std::string>& items, std::int64_t selected, const std::string& fileItem,
             const std::vector<std::string>& filters, std::function<void(std::int64_t)> action,
             std::function<void(const std::string&)> fileAction) const;
  Node spin(std::int64_t value, std::int64_t min, std::int64_t max, std::function<void(std::int64_t)> action) const;
  Node slider(double value, std::function<void(double)> action) const;
  Node stepbar(const std::vector<Step>& steps, std::int64_t selected, std::function<void(std::int64_t)> action) const;
};

}  // namespace kestrow::app
