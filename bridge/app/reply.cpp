#include "app/reply.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string_view>
#include <utility>
#include <vector>

#include "workerclient/utf8.h"

namespace kestrow::app {
namespace {

using SortedJson = nlohmann::json;

// Whether every value is one JSON can carry (a number that is not finite is
// written as null).
bool writable(const Json& value) {
  switch (value.type()) {
    case Json::value_t::binary:
    case Json::value_t::discarded: return false;
    case Json::value_t::array:
    case Json::value_t::object:
      for (const auto& element : value) {
        if (!writable(element)) return false;
      }
      return true;
    default: return true;
  }
}

// Writes a reply as nlohmann's writer writes the same value held in its
// std::map objects (members in ascending byte order of their names), with
// texts and names repaired first so that it never meets ill-formed UTF-8 (it
// would throw), a name that two members share after repair holding the later
// value, and numbers that are not finite as null. It writes straight from the
// reply: a state reply of a long history is large, and a sorted copy of it
// cost as much as writing it.
class SortedWriter {
 public:
  explicit SortedWriter(std::string& out)
      : out_(out), scalars_(nlohmann::detail::output_adapter<char, std::string>(out), ' ') {}

  void write(const Json& value) {
    switch (value.type()) {
      case Json::value_t::number_float:
        if (!std::isfinite(value.get<double>())) {
          out_ += "null";
          return;
        }
        scalars_.dump(value, false, false, 0);
        return;
      case Json::value_t::string: {
        const auto& text = value.get_ref<const std::string&>();
        if (workerclient::isWellFormedUTF8(text)) {
          writeText(text);
        } else {
          writeText(workerclient::utf8Repaired(text));
        }
        return;
      }
      case Json::value_t::array: {
        out_ += '[';
        bool first = true;
        for (const Json& element : value) {
          if (!first) out_ += ',';
          first = false;
          write(element);
        }
        out_ += ']';
        return;
      }
      case Json::value_t::object: writeObject(value); return;
      case Json::value_t::boolean:
      case Json::value_t::number_integer:
      case Json::value_t::number_unsigned: scalars_.dump(value, false, false, 0); return;
      default: out_ += "null"; return;
    }
  }

 private:
  void writeObject(const Json& object) {
    struct Member {
      std::string_view name;
      const Json* value;
    };
    std::vector<Member> members;
    members.reserve(object.size());
    std::deque<std::string> repaired;
    for (auto it = object.begin(); it != object.end(); ++it) {
      const std::string& key = it.key();
      if (workerclient::isWellFormedUTF8(key)) {
        members.push_back({key, &*it});
      } else {
        members.push_back({repaired.emplace_back(workerclient::utf8Repaired(key)), &*it});
      }
    }
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.name < b.name; });
    out_ += '{';
    bool first = true;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() && members[i + 1].name == members[i].name) continue;
      if (!first) out_ += ',';
      first = false;
      writeText(members[i].name);
      out_ += ':';
      write(*members[i].value);
    }
    out_ += '}';
  }

  // Well-formed text: what needs no escape is copied as the writer copies it.
  void writeText(std::string_view text) {
    const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\';
    });
    if (plain) {
      out_ += '"';
      out_ += text;
      out_ += '"';
      return;
    }
    scalars_.dump(Json(std::string(text)), false, false, 0);
  }

  std::string& out_;
  nlohmann::detail::serializer<Json> scalars_;
};

void appendEscaped(std::string& out, const std::string& text) {
  // Escaping through the writer keeps one spelling of JSON strings.
  std::string quoted = SortedJson(workerclient::utf8Repaired(text)).dump();
  out.append(quoted, 1, quoted.size() - 2);
}

// What the fallback reply says about the reply it stands for.
std::string describe(const Json& reply) {
  if (reply.is_object()) {
    auto op = reply.find("op");
    if (op != reply.end()) {
      if (op->is_string()) return op->get<std::string>();
      try {
        return op->dump(-1, ' ', false, Json::error_handler_t::replace);
      } catch (const std::exception&) {
        return std::string();
      }
    }
    std::vector<std::string> names;
    for (auto it = reply.begin(); it != reply.end(); ++it) names.push_back(it.key());
    std::sort(names.begin(), names.end());
    std::string d = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i) d += ", ";
      d += "\"" + names[i] + "\"";
    }
    return d + "]";
  }
  return "[]";
}

std::string fallbackText(const Json& reply) {
  std::string d;
  appendEscaped(d, describe(reply));
  return "{\"ok\":false,\"error\":{\"en\":\"The answer could not be written as JSON (" + d +
         ").\",\"zh\":\"无法把应答写成 JSON(" + d + ")。\"}}";
}

}  // namespace

Json jsonSafe(Json value) {
  switch (value.type()) {
    case Json::value_t::number_float:
      if (!std::isfinite(value.get<double>())) return Json();
      return value;
    case Json::value_t::array:
    case Json::value_t::object:
      for (auto& element : value) element = jsonSafe(std::move(element));
      return value;
    default: return value;
  }
}

std::string replyText(Json reply) {
  if (!reply.is_structured() || !writable(reply)) return fallbackText(jsonSafe(std::move(reply)));
  std::string text;
  SortedWriter(text).write(reply);
  return text;
}

char* answer(Json reply) noexcept {
  try {
    const std::string text = replyText(std::move(reply));
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
  } catch (...) {
    return nullptr;
  }
}

Json notAnObjectReply() {
  Json error = Json::object();
  error["en"] = "The request is not a JSON object.";
  error["zh"] = "请求不是 JSON 对象。";
  Json reply = Json::object();
  reply["ok"] = false;
  reply["error"] = std::move(error);
  return reply;
}

Json failureReply(const toolkit::LocalizedText& message) {
  Json error = Json::object();
  error["text"] = message.text();
  error["en"] = message.en();
  error["zh"] = message.zh();
  Json reply = Json::object();
  reply["ok"] = false;
  reply["error"] = std::move(error);
  return reply;
}

toolkit::JSONValue decodeFromJSONObject(const Json& value) {
  using toolkit::JSONValue;
  switch (value.type()) {
    case Json::value_t::null: return JSONValue();
    case Json::value_t::string: return JSONValue(value.get<std::string>());
    case Json::value_t::array: {
      JSONValue::Array a;
      a.reserve(value.size());
      for (const auto& element : value) a.push_back(decodeFromJSONObject(element));
      return JSONValue(std::move(a));
    }
    case Json::value_t::object: {
      JSONValue::Object o;
      for (auto it = value.begin(); it != value.end(); ++it) o.insert_or_assign(it.key(), decodeFromJSONObject(it.value()));
      return JSONValue(std::move(o));
    }
    case Json::value_t::boolean: return JSONValue(value.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return JSONValue(value.get<double>());
    default: return JSONValue();
  }
}

}  // namespace kestrow::app
