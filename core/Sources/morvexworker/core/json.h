#pragma once
// The worker's JSON value: parameters arrive in it and every chart, table and
// map description leaves in it. Objects keep their members in insertion order;
// arrays and objects live in shared storage that is copied only when a shared
// value is about to change, so values are cheap to pass around.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace morvex {

class Json {
 public:
  enum Kind : int32_t {
    kNull = 0,
    kBool = 1,
    kNumber = 2,
    kString = 3,
    kArray = 4,
    kObject = 5,
  };

  using Member = std::pair<std::string, Json>;
  using Items = std::vector<Json>;
  using Members = std::vector<Member>;

  // A tagged record: every value carries all fields, only those of its kind mean
  // anything. An array or object always has its storage, also when empty.
  int32_t kind = kNull;
  uint8_t boolean = 0;
  double number = 0.0;
  std::string text;
  std::shared_ptr<Items> array_storage;
  std::shared_ptr<Members> object_storage;

  Json() noexcept = default;
  Json(std::nullptr_t) noexcept {}
  Json(bool b) noexcept : kind(kBool), boolean(b ? 1 : 0) {}
  template <class T>
    requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
  Json(T x) noexcept : kind(kNumber), number(static_cast<double>(x)) {}
  Json(std::string s) noexcept : kind(kString), text(std::move(s)) {}
  Json(std::string_view s) : kind(kString), text(s) {}
  // A null pointer is a missing text: JSON null.
  Json(const char* s) : kind(s != nullptr ? kString : kNull), text(s != nullptr ? s : "") {}

  Json(const Json&) = default;
  Json& operator=(const Json&) = default;
  // A moved-from value is null, so it never breaks the storage invariant.
  Json(Json&& other) noexcept;
  Json& operator=(Json&& other) noexcept;
  ~Json() = default;

  static Json array(Items items = {});
  static Json object(Members members = {});

  // Parses exactly one value filling the text up to trailing blanks; any failure
  // throws morvex::Error code 1 with the byte offset of the fault.
  static Json parse(std::string_view text);
  static Json parse(const char* data, size_t size) { return parse(std::string_view(data, size)); }

  bool is_null() const noexcept { return kind == kNull; }
  bool is_bool() const noexcept { return kind == kBool; }
  bool is_number() const noexcept { return kind == kNumber; }
  bool is_string() const noexcept { return kind == kString; }
  bool is_array() const noexcept { return kind == kArray; }
  bool is_object() const noexcept { return kind == kObject; }

  // Elements of an array, members of an object; empty for any other kind.
  const Items& items() const noexcept;
  const Members& members() const noexcept;
  // Element or member count; 0 for scalars.
  size_t size() const noexcept;

  // The value of the first member with exactly this key, or null when the value
  // is not an object or has no such member.
  const Json* find(std::string_view key) const noexcept;

  // Replaces the value of an existing key in place or appends the member.
  // Precondition: the value is an object.
  Json& set(std::string key, Json value) &;
  Json&& set(std::string key, Json value) && { return std::move(set(std::move(key), std::move(value))); }
  // Appends an element. Precondition: the value is an array.
  Json& push(Json value) &;
  Json&& push(Json value) && { return std::move(push(std::move(value))); }

  // Gives this value storage of its own (one level deep) where it is shared.
  void unshare();

  // Compact JSON text; non-finite numbers are written as null.
  std::string dump() const;
  void write(std::string& out) const;
  static void write_string(std::string_view text, std::string& out);
};

}  // namespace morvex
