#pragma once
// Panel text clean-up: file paths inside a message are cut to their last
// component before a panel shows the message.

#include <string>
#include <string_view>

namespace kestrow::toolkit {

struct PanelText {
  static std::string scrub(std::string_view text);
};

}  // namespace kestrow::toolkit
