/*
 * Builds, edits, prints and parses JSON values. Parsing is a recursive descent over one cursor
 * that moves forward through the text, and a syntax fault throws with a byte offset, so a caller
 * gets a whole value or none. Writing recurses over the same tree and appends to a single string.
 * Copies of an array or object share storage, so set() and push() call unshare() before they touch
 * it, while items() and members() only read.
 */
#include "core/json.h"

#include <cmath>
#include <string>
#include <unordered_set>

#include "core/error.h"
#include "core/number_text.h"

namespace morvex {

Json::Json(Json&& other) noexcept
    : kind(other.kind),
      boolean(other.boolean),
      number(other.number),
      text(std::move(other.text)),
      array_storage(std::move(other.array_storage)),
      object_storage(std::move(other.object_storage)) {
  // Moving the pointers out leaves them empty, so the source must stop claiming to be a container.
  // With kind still kArray, a later push() would dereference a null pointer.
  other.kind = kNull;
  other.boolean = 0;
  other.number = 0.0;
  other.text.clear();
}

Json& Json::operator=(Json&& other) noexcept {
  // Without this check a self-move would end with the value reset to null.
  if (this != &other) {
    kind = other.kind;
    boolean = other.boolean;
    number = other.number;
    text = std::move(other.text);
    array_storage = std::move(other.array_storage);
    object_storage = std::move(other.object_storage);
    other.kind = kNull;
    other.boolean = 0;
    other.number = 0.0;
    other.text.clear();
  }
  return *this;
}

Json Json::array(Items items) {
  Json v;
  v.kind = kArray;
  // Storage is made even for an empty list, because push() dereferences it without a check.
  v.array_storage = std::make_shared<Items>(std::move(items));
  return v;
}

Json Json::object(Members members) {
  Json v;
  v.kind = kObject;
  v.object_storage = std::make_shared<Members>(std::move(members));
  return v;
}

const Json::Items& Json::items() const noexcept {
  // A static gives the returned reference something that outlives the call.
  static const Items empty;
  return kind == kArray && array_storage ? *array_storage : empty;
}

const Json::Members& Json::members() const noexcept {
  static const Members empty;
  return kind == kObject && object_storage ? *object_storage : empty;
}

size_t Json::size() const noexcept {
  if (kind == kArray && array_storage) return array_storage->size();
  if (kind == kObject && object_storage) return object_storage->size();
  return 0;
}

const Json* Json::find(std::string_view key) const noexcept {
  if (kind != kObject || !object_storage) return nullptr;
  // A linear scan in insertion order. The result points into the storage, so a later set() that
  // appends a member may leave it dangling.
  for (const Member& m : *object_storage) {
    if (m.first == key) return &m.second;
  }
  return nullptr;
}

Json& Json::set(std::string key, Json value) & {
  // This comes before the search because the loop writes through the member it finds. Done later,
  // the new value would show up in other copies sharing the storage.
  unshare();
  for (Member& m : *object_storage) {
    if (m.first == key) {
      m.second = std::move(value);
      return *this;
    }
  }
  object_storage->emplace_back(std::move(key), std::move(value));
  return *this;
}

Json& Json::push(Json value) & {
  unshare();
  array_storage->push_back(std::move(value));
  return *this;
}

// With two holders the count is 2, so this value takes a fresh vector and the other keeps the old
// one. Copying the vector copies its elements, and nested containers among them go on sharing
// their own storage. Scalars have null pointers and are left alone.
void Json::unshare() {
  if (array_storage && array_storage.use_count() > 1) array_storage = std::make_shared<Items>(*array_storage);
  if (object_storage && object_storage.use_count() > 1) object_storage = std::make_shared<Members>(*object_storage);
}

std::string Json::dump() const {
  std::string out;
  write(out);
  return out;
}

// Appends without clearing, so nested calls build one buffer and a caller may already have text in
// it.
void Json::write(std::string& out) const {
  switch (kind) {
    case kBool:
      out += boolean ? "true" : "false";
      return;
    case kNumber:
      // JSON has no token for NaN or infinity, and printing one would make the whole text
      // unreadable to a parser.
      if (std::isfinite(number)) {
        append_number(number, out);
      } else {
        out += "null";
      }
      return;
    case kString:
      write_string(text, out);
      return;
    case kArray: {
      out += '[';
      bool first = true;
      for (const Json& e : items()) {
        if (!first) out += ',';
        first = false;
        e.write(out);
      }
      out += ']';
      return;
    }
    case kObject: {
      out += '{';
      bool first = true;
      for (const Member& m : members()) {
        if (!first) out += ',';
        first = false;
        write_string(m.first, out);
        out += ':';
        m.second.write(out);
      }
      out += '}';
      return;
    }
    // Takes kNull and also a kind outside the enum, so the output stays valid JSON.
    default:
      out += "null";
      return;
  }
}

void Json::write_string(std::string_view text, std::string& out) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  for (char ch : text) {
    // Where char is signed, the byte 0xC3 would be -61, pass the test for control characters below
    // and index the hex table with a negative number. As unsigned it is copied unchanged, which
    // keeps UTF-8 intact.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case 8: out += "\\b"; break;
      case 9: out += "\\t"; break;
      case 10: out += "\\n"; break;
      case 12: out += "\\f"; break;
      case 13: out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20) {
          char buf[8] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15], 0, 0};
          out.append(buf, 6);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

namespace {

// Bounds the recursion, so deeply nested input gives an error instead of exhausting the stack. The
// outermost value has depth 0, so 201 nested arrays are accepted if the innermost is empty, while
// a value inside it would be at depth 201 and fail.
constexpr int kMaxDepth = 200;

// Each token method starts with the cursor on the first byte of its token and leaves it just past
// the last one. The text is only viewed, so it must outlive the parser.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  Json parse_document() {
    Json v = parse_value(0);
    skip_blanks();
    // parse_value() stops at the end of one value, so leftovers such as the x in "{}x" are caught
    // here.
    if (pos_ < s_.size()) fail(pos_, "unexpected text after the JSON value", "JSON 值之后有多余内容");
    return v;
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;

  // The offset counts bytes from zero, not characters. Being noreturn, it lets the parsing loops
  // end in a failure without returning a value.
  [[noreturn]] static void fail(size_t at, const std::string& en, const std::string& zh) {
    const std::string n = std::to_string(at);
    throw_error(MORVEX_E_INVALID_PARAMS, "Invalid parameter JSON at byte " + n + ": " + en + ".",
                "参数 JSON 在第 " + n + " 字节处无效：" + zh + "。");
  }

  static bool is_blank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  static bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

  bool at_end() const noexcept { return pos_ >= s_.size(); }
  void skip_blanks() noexcept {
    while (pos_ < s_.size() && is_blank(s_[pos_])) ++pos_;
  }

  Json parse_value(int depth) {
    // Checked before blanks are skipped, so the offset is where the value was asked for and not
    // its first byte.
    if (depth > kMaxDepth) fail(pos_, "nesting too deep", "嵌套层数过多");
    skip_blanks();
    if (at_end()) fail(s_.size(), "unexpected end of input", "输入意外结束");
    switch (s_[pos_]) {
      case '"': return Json(parse_string());
      case '[': return parse_array(depth);
      case '{': return parse_object(depth);
      case 't': return parse_literal("true", Json(true));
      case 'f': return parse_literal("false", Json(false));
      case 'n': return parse_literal("null", Json());
      // Any other byte lands here, so a stray letter or a closing bracket after a comma is
      // reported as an invalid value.
      default: return parse_number();
    }
  }

  Json parse_literal(std::string_view word, Json value) {
    // substr() shortens at the end of the text, so "tru" simply compares unequal. What follows the
    // word is left to the caller: "nullx" passes here and fails there.
    if (s_.substr(pos_, word.size()) != word) fail(pos_, "invalid literal", "无效的字面量");
    pos_ += word.size();
    return value;
  }

  Json parse_array(int depth) {
    Json::Items items;
    ++pos_;
    skip_blanks();
    // The empty array is settled before the loop because the loop demands a value each time round.
    // That is also why "[1,]" is refused.
    if (!at_end() && s_[pos_] == ']') {
      ++pos_;
      return Json::array(std::move(items));
    }
    for (;;) {
      items.push_back(parse_value(depth + 1));
      skip_blanks();
      if (!at_end() && s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (!at_end() && s_[pos_] == ']') {
        ++pos_;
        return Json::array(std::move(items));
      }
      fail(pos_, "expected ',' or ']'", "此处应为 ',' 或 ']'");
    }
  }

  Json parse_object(int depth) {
    Json::Members members;
    // Finds repeated names without rescanning the members, which would take quadratic time on
    // large objects.
    std::unordered_set<std::string> keys;
    ++pos_;
    skip_blanks();
    if (!at_end() && s_[pos_] == '}') {
      ++pos_;
      return Json::object(std::move(members));
    }
    for (;;) {
      skip_blanks();
      if (at_end() || s_[pos_] != '"') fail(pos_, "expected a member name", "此处应为成员名");
      std::string key = parse_string();
      if (!keys.insert(key).second) {
        fail(pos_, "duplicate member \"" + key + "\"", "成员“" + key + "”重复");
      }
      skip_blanks();
      if (at_end() || s_[pos_] != ':') fail(pos_, "expected ':'", "此处应为 ':'");
      ++pos_;
      Json value = parse_value(depth + 1);
      members.emplace_back(std::move(key), std::move(value));
      skip_blanks();
      if (!at_end() && s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (!at_end() && s_[pos_] == '}') {
        ++pos_;
        return Json::object(std::move(members));
      }
      fail(pos_, "expected ',' or '}'", "此处应为 ',' 或 '}'");
    }
  }

  // Reads four hexadecimal digits at the cursor.
  uint32_t read_hex4() {
    // The cursor never passes the end, so the subtraction cannot wrap.
    if (s_.size() - pos_ < 4) fail(pos_, "truncated \\u escape", "\\u 转义不完整");
    uint32_t unit = 0;
    for (size_t i = 0; i < 4; ++i) {
      const char c = s_[pos_ + i];
      uint32_t d;
      if (c >= '0' && c <= '9') {
        d = static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        d = static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        d = static_cast<uint32_t>(c - 'A' + 10);
      } else {
        fail(pos_ + i + 1, "invalid \\u escape", "无效的 \\u 转义");
      }
      // Each digit shifts the earlier ones by four bits: 00e9 goes 0, 0, 14, then 14 * 16 + 9 =
      // 233, which is U+00E9.
      unit = unit * 16 + d;
    }
    pos_ += 4;
    return unit;
  }

  // U+4E2D takes the three-byte branch: 0xE0 | 4, 0x80 | 0x38 and 0x80 | 0x2D give E4 B8 AD.
  // Surrogates are not checked here; parse_unicode_escape() refuses them first.
  static void append_utf8(uint32_t cp, std::string& out) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  void parse_unicode_escape(std::string& out) {
    const uint32_t unit = read_hex4();
    // A low surrogate is valid only as the second half of a pair, which is read further down.
    if (unit >= 0xDC00 && unit <= 0xDFFF) fail(pos_, "unpaired surrogate", "代理项未配对");
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (s_.size() - pos_ < 2 || s_[pos_] != '\\' || s_[pos_ + 1] != 'u') {
        fail(pos_, "unpaired surrogate", "代理项未配对");
      }
      pos_ += 2;
      const uint32_t low = read_hex4();
      if (low < 0xDC00 || low > 0xDFFF) fail(pos_, "unpaired surrogate", "代理项未配对");
      // Each half carries ten bits. For D83D DE00 that is 0x10000 + 0x3D * 0x400 + 0x200 =
      // 0x1F600.
      append_utf8(0x10000 + (unit - 0xD800) * 0x400 + (low - 0xDC00), out);
      return;
    }
    append_utf8(unit, out);
  }

  std::string parse_string() {
    std::string out;
    ++pos_;
    for (;;) {
      if (at_end()) fail(s_.size(), "unterminated string", "字符串未结束");
      const auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return out;
      }
      // JSON allows these bytes in a string only as escapes. The offset is one past the byte.
      if (c < 0x20) fail(pos_ + 1, "control character in string", "字符串中有控制字符");
      if (c != '\\') {
        // Copy the run of plain bytes at once.
        size_t end = pos_ + 1;
        while (end < s_.size()) {
          const auto d = static_cast<unsigned char>(s_[end]);
          if (d == '"' || d == '\\' || d < 0x20) break;
          ++end;
        }
        // Bytes from 0x80 up are copied as they are, with no check that they form valid UTF-8.
        out.append(s_.data() + pos_, end - pos_);
        pos_ = end;
        continue;
      }
      if (pos_ + 1 >= s_.size()) fail(s_.size(), "unterminated string", "字符串未结束");
      const char e = s_[pos_ + 1];
      // Both bytes are passed before the switch because read_hex4() expects the cursor on the
      // first digit.
      pos_ += 2;
      switch (e) {
        case '"': out += '"'; break;
        case '/': out += '/'; break;
        case '\\': out += '\\'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': parse_unicode_escape(out); break;
        default: fail(pos_, "invalid escape", "无效的转义");
      }
    }
  }

  Json parse_number() {
    const size_t start = pos_;
    if (s_[pos_] == '-') ++pos_;
    if (at_end() || !is_digit(s_[pos_])) fail(pos_, "invalid value", "无效的值");
    // A leading zero must stand alone. In "012" the number ends after the 0, and the caller then
    // rejects the 1 at byte 1.
    if (s_[pos_] == '0') {
      ++pos_;
    } else {
      while (!at_end() && is_digit(s_[pos_])) ++pos_;
    }
    if (!at_end() && s_[pos_] == '.') {
      ++pos_;
      if (at_end() || !is_digit(s_[pos_])) fail(pos_, "invalid number", "无效的数字");
      while (!at_end() && is_digit(s_[pos_])) ++pos_;
    }
    if (!at_end() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (!at_end() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (at_end() || !is_digit(s_[pos_])) fail(pos_, "invalid number", "无效的数字");
      while (!at_end() && is_digit(s_[pos_])) ++pos_;
    }
    double x = 0.0;
    // The loops above have already held the slice to JSON's grammar, so forms such as "+1", ".5"
    // or "NaN" never reach the conversion.
    if (!parse_double(s_.substr(start, pos_ - start), x)) fail(pos_, "invalid number", "无效的数字");
    return Json(x);
  }
};

}  // namespace

Json Json::parse(std::string_view text) { return Parser(text).parse_document(); }

}  // namespace morvex
