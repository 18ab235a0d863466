#include "app/ui.h"

#include <cmath>
#include <limits>
#include <utility>

#include "app/request_members.h"
#include "toolkit/echoed.h"

namespace kestrow::app {

using toolkit::JSONValue;

namespace {

// The characters of a text field's content a reply shows.
constexpr std::size_t kShownTextCharacters = 4096;

}  // namespace

namespace UIValue {

bool checkbox(const Value& value) {
  if (!value) return false;
  return value->bool_().value_or(false);
}

namespace {

thread_local Acting* acting = nullptr;

}  // namespace

// A number answered to a text field is the text the host wrote: a number
// box given 5 holds 5, where it emptied and the default ran unsaid, and one
// given 1e400 holds "1e400", refused by the form as the same text typed is,
// not read as the largest double.
std::string numberText(double number) {
  if (acting) {
    const toolkit::Json* sent = RequestMembers::member(acting->request_, "value");
    if (sent && sent->is_number()) return RequestMembers::SentNumbers::whole("/value").value_or(sent->dump());
  }
  return RequestMembers::shownNumber(number);
}

std::optional<std::string> text(const Value& value, const std::string& built) {
  std::string t;
  if (value && value->string()) t = *value->string();
  if (value && value->number()) t = numberText(*value->number());
  if (t == built) return std::nullopt;
  return t;
}

std::optional<std::string> path(const Value& value) {
  if (!value || !value->string() || value->string()->empty()) return std::nullopt;
  return *value->string();
}

Acting::Acting(const toolkit::Json& request) : request_(request), outer_(acting) { acting = this; }

Acting::~Acting() { acting = outer_; }

std::optional<std::int64_t> integer(const Value& value) {
  return spin(value, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
}

std::optional<std::int64_t> index(const Value& value, std::size_t count) {
  return spin(value, 0, static_cast<std::int64_t>(count) - 1);
}

std::optional<std::int64_t> spin(const Value& value, std::int64_t min, std::int64_t max) {
  if (acting) {
    const RequestMembers::Position position =
        RequestMembers::position(acting->request_, "value", std::nullopt, min, max);
    if (position.note) acting->note_ = position.note;
    return position.value;
  }
  if (!value || !value->number()) return std::nullopt;
  const double d = *value->number();
  // -2^63 is representable; 2^63 is the first double past the range.
  if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
    return std::nullopt;
  const auto i = static_cast<std::int64_t>(d);
  if (i < min || i > max) return std::nullopt;
  return i;
}

std::optional<double> slider(const Value& value) {
  if (!value) return std::nullopt;
  return value->number();
}

}  // namespace UIValue

namespace {

// Room for the members of every kind of node, so that none is copied on
// the way.
Node kind(const char* k) {
  Node n = toolkit::objectWithRoom(12);
  n["k"] = k;
  return n;
}

// Room for the elements first: a pop-up of every layer on a large map would
// move its texts again at each doubling.
Node arrayWithRoom(std::size_t count) {
  Node a = Node::array();
  a.get_ref<Node::array_t&>().reserve(count);
  return a;
}

Node nodes(std::vector<Node> items) {
  Node a = arrayWithRoom(items.size());
  for (auto& item : items) a.push_back(std::move(item));
  return a;
}

Node texts(const std::vector<std::string>& items) {
  Node a = arrayWithRoom(items.size());
  for (const auto& item : items) a.push_back(item);
  return a;
}

}  // namespace

Node UI::row(std::vector<Node> items, double spacing) {
  Node n = kind("row");
  n["items"] = nodes(std::move(items));
  n["spacing"] = spacing;
  return n;
}

Node UI::column(std::vector<Node> items, double spacing, std::optional<double> scrollHeight) {
  Node n = kind("column");
  n["items"] = nodes(std::move(items));
  n["spacing"] = spacing;
  if (scrollHeight) n["scroll"] = *scrollHeight;
  return n;
}

Node UI::box(std::vector<Node> items, const std::string& style, std::optional<std::string> color) {
  Node n = kind("box");
  n["items"] = nodes(std::move(items));
  n["style"] = style;
  if (color) n["color"] = *color;
  return n;
}

Node UI::field(const std::string& label, Node control) {
  const std::string k = control.value("k", "");
  bool unwrapped = k == "slider";
  if (k == "text") {
    auto width = control.find("width");
    unwrapped = !(width != control.end() && width->is_number() && width->get<double>() > 0);
  }
  if (!unwrapped) control = row({std::move(control), spacer()}, 8);
  if (label.empty()) return control;
  Node note = kind("label");
  note["text"] = label;
  note["style"] = "note";
  return column({std::move(note), std::move(control)}, 3);
}

Node UI::spacer() { return kind("spacer"); }
Node UI::separator() { return kind("separator"); }

Node UI::progress(const std::string& id) {
  Node n = kind("progress");
  n["id"] = id;
  return n;
}

Node UI::label(const std::string& text, const std::string& style, bool markdown, std::optional<std::string> tip,
               std::optional<std::string> id, std::function<void()> action) const {
  Node n = kind("label");
  n["text"] = text;
  n["style"] = style;
  if (markdown) n["md"] = true;
  if (tip) n["tip"] = *tip;
  if (id) n["id"] = *id;
  if (action) n["action"] = actions.add([action = std::move(action)](const UIValue::Value&) { action(); });
  return n;
}

Node UI::button(const std::string& text, const std::string& style, bool enabled, bool grey,
                std::optional<std::string> tip, std::optional<std::string> id, std::function<void()> action) const {
  Node n = kind("button");
  n["text"] = text;
  n["style"] = style;
  n["enabled"] = enabled;
  n["action"] = actions.add([action = std::move(action)](const UIValue::Value&) {
    if (action) action();
  });
  if (grey) n["grey"] = true;
  if (tip) n["tip"] = *tip;
  if (id) n["id"] = *id;
  return n;
}

Node UI::copyButton(const std::string& title, const std::string& text, const std::string& copied) {
  Node n = kind("button");
  n["text"] = title;
  n["style"] = "inline";
  n["enabled"] = true;
  n["clipboard"] = text;
  n["copied"] = copied;
  return n;
}

Node UI::fileButton(const std::string& text, bool save, std::optional<std::string> name,
                    const std::vector<std::string>& filters, bool directory,
                    std::function<void(const std::string&)> action) const {
  Node n = kind("button");
  n["text"] = text;
  n["style"] = "small";
  n["enabled"] = true;
  n["dialog"] = save ? "save" : "open";
  n["filters"] = texts(filters);
  n["action"] = actions.add([action = std::move(action), save](const UIValue::Value& v) {
    // A file to read is the one the host meant wherever the working folder
    // goes later; a place to write is taken as given, and a relative one is
    // refused where it is saved.
    if (auto p = UIValue::path(v); p && action) action(save ? *p : RequestMembers::hostPath(*p));
  });
  if (name) n["name"] = *name;
  if (directory) n["directory"] = true;
  return n;
}

std::string UI::typedShown(std::string_view typed) { return toolkit::cut(typed, kShownTextCharacters); }

Node UI::text(const std::string& current, double width, std::optional<std::string> placeholder,
              std::optional<std::string> id, bool multiline, std::function<void(const std::string&)> action,
              bool shownIsDefault) const {
  Node n = kind("text");
  // What a host typed comes back cut, so a reply never grows with it: a
  // field shows more than any name, expression or list of breaks a form
  // takes. The text kept is the whole one, and the cut sent back unchanged
  // changes nothing.
  const std::string shown = typedShown(current);
  n["text"] = shown;
  n["width"] = width;
  n["action"] = actions.add([shown, shownIsDefault, action = std::move(action)](const UIValue::Value& v) {
    if (auto t = UIValue::text(v, shownIsDefault ? std::string() : shown); t && action) action(*t);
  });
  // A placeholder made from what was typed (an output name from a field's
  // or a layer's) is cut as the text is, and shows the name as every list
  // shows it.
  if (placeholder) n["placeholder"] = toolkit::shownName(typedShown(*placeholder));
  if (id) n["id"] = *id;
  if (multiline) n["multiline"] = true;
  return n;
}

Node UI::checkbox(const std::string& text, bool on, std::optional<std::string> tip, bool enabled,
                  std::function<void(bool)> action) const {
  Node n = kind("checkbox");
  n["text"] = text;
  n["on"] = on;
  n["enabled"] = enabled;
  n["action"] = actions.add([action = std::move(action)](const UIValue::Value& v) {
    if (action) action(UIValue::checkbox(v));
  });
  if (tip) n["tip"] = *tip;
  return n;
}

Node UI::popup(const std::vector<std::string>& items, std::int64_t selected,
               std::optional<std::vector<std::optional<std::string>>> tips, bool enabled, std::optional<std::string> id,
               std::function<void(std::int64_t)> action) const {
  return listPopup(texts(items), items.size(), selected, std::move(tips), enabled, std::move(id), std::move(action));
}

Node UI::listPopup(Node items, std::size_t count, std::int64_t selected,
                   std::optional<std::vector<std::optional<std::string>>> tips, bool enabled,
                   std::optional<std::string> id, std::function<void(std::int64_t)> action) const {
  Node n = kind("popup");
  n["items"] = std::move(items);
  n["selected"] = selected;
  n["enabled"] = enabled;
  Node tipList = Node::array();
  if (tips) {
    for (std::size_t i = 0; i < count; ++i) {
      tipList.push_back(i < tips->size() && (*tips)[i] ? *(*tips)[i] : std::string());
    }
  }
  n["tips"] = std::move(tipList);
  n["action"] = actions.add([count, action = std::move(action)](const UIValue::Value& v) {
    if (auto i = UIValue::index(v, count); i && action) action(*i);
  });
  if (id) n["id"] = *id;
  return n;
}

Node UI::popup(const std::vector<std::string>& items, std::int64_t selected, const std::string& fileItem,
               const std::vector<std::string>& filters, std::function<void(std::int64_t)> action,
               std::function<void(const std::string&)> fileAction) const {
  Node n = kind("popup");
  n["items"] = texts(items);
  n["selected"] = selected;
  n["enabled"] = true;
  n["tips"] = Node::array();
  n["action"] = actions.add([count = items.size(), action = std::move(action),
                             fileAction = std::move(fileAction)](const UIValue::Value& v) {
    if (v && v->string()) {
      // An empty answer too: the file action says that it names no file.
      if (fileAction) fileAction(RequestMembers::hostPath(*v->string()));
    } else if (auto i = UIValue::index(v, count); i && action) {
      action(*i);
    }
  });
  n["fileItem"] = fileItem;
  n["filters"] = texts(filters);
  return n;
}

Node UI::spin(std::int64_t value, std::int64_t min, std::int64_t max, std::function<void(std::int64_t)> action) const {
  Node n = kind("spin");
  n["value"] = value;
  n["min"] = min;
  n["max"] = max;
  n["action"] = actions.add([min, max, action = std::move(action)](const UIValue::Value& v) {
    if (auto i = UIValue::spin(v, min, max); i && action) action(*i);
  });
  return n;
}

Node UI::slider(double value, std::function<void(double)> action) const {
  Node n = kind("slider");
  n["value"] = value;
  n["action"] = actions.add([action = std::move(action)](const UIValue::Value& v) {
    if (auto d = UIValue::slider(v); d && action) action(*d);
  });
  return n;
}

Node UI::stepbar(const std::vector<Step>& steps, std::int64_t selected, std::function<void(std::int64_t)> action) const {
  Node n = kind("stepbar");
  n["selected"] = selected;
  Node items = Node::array();
  for (const auto& step : steps) {
    Node item = Node::object();
    item["title"] = step.title;
    item["mark"] = step.mark;
    item["note"] = step.note.value_or("");
    items.push_back(std::move(item));
  }
  n["items"] = std::move(items);
  n["action"] = actions.add([count = steps.size(), action = std::move(action)](const UIValue::Value& v) {
    if (auto i = UIValue::index(v, count); i && action) action(*i);
  });
  return n;
}

}  // namespace kestrow::app
