#pragma once
// Random (version 4) UUIDs from the system's random source.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrow::data {

struct UUID {
  std::array<std::uint8_t, 16> bytes{};

  static UUID random();
  // The 36-character text form in either case; nothing for any other text.
  static std::optional<UUID> parse(std::string_view text);
  // The 36-character text form, upper case ("6F1C...-...").
  std::string text() const;
  std::string lowercaseText() const;

  friend bool operator==(const UUID&, const UUID&) = default;
  friend auto operator<=>(const UUID&, const UUID&) = default;
};

}  // namespace kestrow::data
