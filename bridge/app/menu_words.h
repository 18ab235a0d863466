#pragma once
// The words of the host's menu bar, tool tips and small dialogs. Several share
// a key with the windows of the rest of the program, so one catalogue change
// reaches every place a word shows.

#include <string_view>
#include <utility>
#include <vector>

namespace kestrow::app {

struct MenuWords {
  // Word name and catalogue key, in menu order; a word shown in two menus is
  // there under two names with one key.
  static const std::vector<std::pair<std::string_view, std::string_view>>& table();
};

}  // namespace kestrow::app
