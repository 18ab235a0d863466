#include "app/reply.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/text_words.h"
#include "workerclient/utf8.h"

namespace kestrow::app {
namespace {

using SortedJson = nlohmann::json;

// The subtype that marks a binary value as a value's text written by this
// writer: nothing read from JSON text is binary, so no host value is taken for one.
constexpr std::uint64_t kWrittenText = 0x4B57;  // "KW"

// Well-formed text, escaped as nlohmann's writer escapes it without
// `ensure_ascii`: the bytes that need it, and no other. A chart's drawing is
// a long text with a quote every few bytes; between them, eight bytes are
// passed at once.
bool escaped(char c) { return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\'; }

// Text in memory of the C allocator, grown as a string grows: a reply is
// written into the block the host is handed, not copied into it afterwards.
class CText {
 public:
  CText() = default;
  CText(const CText&) = delete;
  CText& operator=(const CText&) = delete;
  ~CText() { std::free(data_); }

  std::size_t size() const { return size_; }
  void reserve(std::size_t n) {
    if (n + 1 > capacity_) grow(n + 1);
  }
  void push_back(char c) {
    if (size_ + 2 > capacity_) grow(size_ + 2);
    data_[size_++] = c;
  }
  void append(const char* p, std::size_t n) {
    if (size_ + n + 1 > capacity_) grow(size_ + n + 1);
    if (n) std::memcpy(data_ + size_, p, n);
    size_ += n;
  }
  void append(const char* from, const char* to) { append(from, static_cast<std::size_t>(to - from)); }
  CText& operator+=(char c) {
    push_back(c);
    return *this;
  }
  CText& operator+=(std::string_view text) {
    append(text.data(), text.size());
    return *this;
  }
  void pop_back() { --size_; }
  // The text, ended by a zero byte, for the caller to free.
  char* release() {
    reserve(size_);
    data_[size_] = '\0';
    char* out = data_;
    data_ = nullptr;
    size_ = capacity_ = 0;
    return out;
  }

 private:
  void grow(std::size_t need) {
    const std::size_t capacity = std::max(need, 2 * capacity_);
    char* more = static_cast<char*>(std::realloc(data_, capacity));
    if (!more) throw std::bad_alloc();
    data_ = more;
    capacity_ = capacity;
  }
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

template <class Out>
void appendEscape(Out& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      const char code[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(code, sizeof code);
    }
  }
}

template <class Out>
void appendText(Out& out, std::string_view text) {
  out += '"';
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char* from = p;
    while (end - p >= 8) {
      const int plain = toolkit::words::bytesBefore(toolkit::words::toEscape(toolkit::words::at(p)));
      p += plain;
      if (plain < 8) break;
    }
    while (p < end && !escaped(*p)) ++p;
    out.append(from, p);
    if (p == end) break;
    appendEscape(out, static_cast<unsigned char>(*p++));
  }
  out += '"';
}

// A text, repaired first if it is ill-formed.
template <class Out>
void appendString(Out& out, std::string_view text) {
  if (workerclient::isWellFormedUTF8(text)) {
    appendText(out, text);
  } else {
    appendText(out, workerclient::utf8Repaired(text));
  }
}

// Writes a reply as nlohmann's writer writes the same value held in its
// std::map objects (members in ascending byte order of their names), with
// texts and names repaired first so that it never meets ill-formed UTF-8 (it
// would throw), a name that two members share after repair holding the later
// value, and numbers that are not finite as null. It writes straight from the
// reply: a state reply of a long history is large, and a sorted copy of it
// cost as much as writing it. For the same reason an object's member list is
// sorted in a buffer kept for its depth, and most objects, built in their
// names' order or small, need no allocation for it.
template <class Out = std::string>
class SortedWriter {
 public:
  explicit SortedWriter(Out& out) : out_(out) {}

  // False, with a part written, for a value JSON cannot carry (binary other
  // than a written text, or discarded) anywhere inside.
  bool write(const Json& value) { return write(value, 0); }

 private:
  struct Member {
    std::string_view name;
    const Json* value;
  };

  bool write(const Json& value, std::size_t depth) {
    switch (value.type()) {
      case Json::value_t::number_float:
        if (!std::isfinite(value.get<double>())) {
          out_ += "null";
          return true;
        }
        scalars().dump(value, false, false, 0);
        return true;
      case Json::value_t::string: appendString(out_, value.get_ref<const std::string&>()); return true;
      case Json::value_t::array: {
        out_ += '[';
        bool first = true;
        for (const Json& element : value) {
          if (!first) out_ += ',';
          first = false;
          if (!write(element, depth + 1)) return false;
        }
        out_ += ']';
        return true;
      }
      case Json::value_t::object: return writeObject(value, depth);
      case Json::value_t::boolean:
      case Json::value_t::number_integer:
      case Json::value_t::number_unsigned: scalars().dump(value, false, false, 0); return true;
      case Json::value_t::null: out_ += "null"; return true;
      case Json::value_t::binary: {
        const Json::binary_t& bytes = value.get_binary();
        if (!bytes.has_subtype() || bytes.subtype() != kWrittenText) return false;
        out_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return true;
      }
      case Json::value_t::discarded: return false;
    }
    return false;
  }

  bool writeObject(const Json& object, std::size_t depth) {
    if (buffers_.size() <= depth) buffers_.resize(depth + 1);
    std::vector<Member>& members = buffers_[depth];
    members.clear();
    for (auto it = object.begin(); it != object.end(); ++it) {
      const std::string& key = it.key();
      if (workerclient::isWellFormedUTF8(key)) {
        members.push_back({key, &*it});
      } else {
        members.push_back({repaired_.emplace_back(workerclient::utf8Repaired(key)), &*it});
      }
    }
    sortStably(members);
    out_ += '{';
    bool first = true;
    // Deeper objects use deeper buffers: this one stays as it is meanwhile.
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() && members[i + 1].name == members[i].name) continue;
      if (!first) out_ += ',';
      first = false;
      appendText(out_, members[i].name);
      out_ += ':';
      if (!write(*members[i].value, depth + 1)) return false;
    }
    out_ += '}';
    return true;
  }

  // By name, members of one name in their order.
  static void sortStably(std::vector<Member>& members) {
    const auto byName = [](const Member& a, const Member& b) { return a.name < b.name; };
    if (std::is_sorted(members.begin(), members.end(), byName)) return;
    if (members.size() > 16) {
      std::stable_sort(members.begin(), members.end(), byName);
      return;
    }
    // Insertion: stable, and without the buffer stable_sort takes.
    for (std::size_t i = 1; i < members.size(); ++i) {
      const Member moving = members[i];
      std::size_t j = i;
      for (; j > 0 && byName(moving, members[j - 1]); --j) members[j] = members[j - 1];
      members[j] = moving;
    }
  }

  // nlohmann's writer of numbers and booleans, made for the first of them:
  // making one costs more than writing a short text.
  nlohmann::detail::serializer<Json>& scalars() {
    if (!scalars_) scalars_.emplace(nlohmann::detail::output_adapter<char, Out>(out_), ' ');
    return *scalars_;
  }

  Out& out_;
  std::optional<nlohmann::detail::serializer<Json>> scalars_;
  // One member list per depth of the objects being written; a deque, since
  // a deeper object adds its own while the outer ones are in use.
  std::deque<std::vector<Member>> buffers_;
  // Repaired names, which the member lists point into.
  std::deque<std::string> repaired_;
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
         ").\",\"zh\":\"无法把应答写成 JSON（" + d + "）。\"}}";
}

}  // namespace

Json asWritten(const std::string& text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  return Json::binary(Json::binary_t::container_type(bytes, bytes + text.size()), kWrittenText);
}

Json asWritten(std::vector<std::uint8_t>&& bytes) { return Json::binary(std::move(bytes), kWrittenText); }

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

namespace {

// The reply written into `text`; false, with a part written, where it is
// not writable as JSON.
template <class Out>
bool writeReply(const Json& reply, Out& text) {
  if (!reply.is_structured()) return false;
  // A reply is about as long as the one before it: room for that at once
  // spares the text its doublings, each a copy of all that was written and,
  // for a long state, an allocation large enough to make the allocator sweep
  // every small block the last reply freed.
  static std::atomic<std::size_t> lastLength{0};
  text.reserve(lastLength.load(std::memory_order_relaxed) + lastLength.load(std::memory_order_relaxed) / 8);
  if (!SortedWriter<Out>(text).write(reply)) return false;
  lastLength.store(text.size(), std::memory_order_relaxed);
  return true;
}

}  // namespace

std::string replyText(const Json& reply) {
  std::string text;
  if (!writeReply(reply, text)) return fallbackText(jsonSafe(reply));
  return text;
}

Json writtenValue(const Json& value) {
  std::string text;
  if (!SortedWriter(text).write(value)) return value;
  return asWritten(text);
}

Json writtenText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  appendString(out, text);
  return asWritten(out);
}

std::string writtenOpening(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  appendString(out, text);
  out.pop_back();
  return out;
}

Json writtenArray(const std::vector<const Json*>& elements) {
  std::size_t length = 2;
  for (const Json* element : elements) length += (element->is_binary() ? element->get_binary().size() : 16) + 1;
  std::string text;
  text.reserve(length);
  text += '[';
  SortedWriter writer(text);
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i) text += ',';
    if (!writer.write(*elements[i])) {
      Json array = Json::array();
      for (const Json* element : elements) array.push_back(*element);
      return array;
    }
  }
  text += ']';
  return asWritten(text);
}

char* answer(const Json& reply) noexcept {
  try {
    CText text;
    if (writeReply(reply, text)) return text.release();
    const std::string fallback = fallbackText(jsonSafe(reply));
    char* copy = static_cast<char*>(std::malloc(fallback.size() + 1));
    if (copy) std::memcpy(copy, fallback.c_str(), fallback.size() + 1);
    return copy;
  } catch (...) {
    return nullptr;
  }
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

// Worded here, needing no localisation file, and in the form of every
// other failure: "text" in the session's language.
Json notAnObjectReply() {
  return failureReply(toolkit::LocalizedText::pair("The request is not a JSON object.", "请求不是 JSON 对象。"));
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
