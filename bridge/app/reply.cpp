#include "app/reply.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "workerclient/utf8.h"

namespace kestrow::app {
namespace {

using SortedJson = nlohmann::json;

// Whether every value is one JSON can carry.
bool writable(const Json& value) {
  switch (value.type()) {
    case Json::value_t::binary:
    case Json::value_t::discarded: return false;
    case Json::value_t::number_float: return std::isfinite(value.get<double>());
    case Json::value_t::array:
    case Json::value_t::object:
      for (const auto& element : value) {
        if (!writable(element)) return false;
      }
      return true;
    default: return true;
  }
}

// The writer sorts through nlohmann's std::map objects. Texts are repaired
// here so that the writer never meets ill-formed UTF-8 (it would throw).
SortedJson sortedMoved(Json& in) {
  switch (in.type()) {
    case Json::value_t::boolean: return in.get<bool>();
    case Json::value_t::number_integer: return in.get<std::int64_t>();
    case Json::value_t::number_unsigned: return in.get<std::uint64_t>();
    case Json::value_t::number_float: return in.get<double>();
    case Json::value_t::string: {
      auto& s = in.get_ref<std::string&>();
      if (workerclient::isWellFormedUTF8(s)) return std::move(s);
      return workerclient::utf8Repaired(s);
    }
    case Json::value_t::array: {
      SortedJson out = SortedJson::array();
      auto& a = out.get_ref<SortedJson::array_t&>();
      a.reserve(in.size());
      for (auto& element : in) a.push_back(sortedMoved(element));
      return out;
    }
    case Json::value_t::object: {
      SortedJson out = SortedJson::object();
      auto& o = out.get_ref<SortedJson::object_t&>();
      for (auto it = in.begin(); it != in.end(); ++it) {
        const std::string& key = it.key();
        o[workerclient::isWellFormedUTF8(key) ? key : workerclient::utf8Repaired(key)] = sortedMoved(it.value());
      }
      return out;
    }
    default: return nullptr;
  }
}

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
  Json safe = jsonSafe(std::move(reply));
  if (!safe.is_structured() || !writable(safe)) return fallbackText(safe);
  return sortedMoved(safe).dump();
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
