#pragma once
// Panel text clean-up: file paths inside a message are cut to their last
// component before a panel shows the message.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrow::toolkit {

struct PanelText {
  static std::string scrub(std::string_view text);
};

// The folder of a source checkout that data files may be looked up in;
// always absent in the delivered library.
struct SourceCheckout {
  static std::optional<std::filesystem::path> root() { return std::nullopt; }
};

}  // namespace kestrow::toolkit
