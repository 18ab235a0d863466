#pragma once
// Test support: finding nodes in the trees a panel answers.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ui.h"

namespace kestrow::app::testing {

// The tree with each value kept written as a reply writes it (a long list
// is written once while it stands) read back into the value it stands for.
inline Node unwritten(Node node) {
  if (node.is_binary()) return Node::parse(node.get_binary().begin(), node.get_binary().end());
  if (node.is_array() || node.is_object()) {
    for (auto& child : node) child = unwritten(std::move(child));
  }
  return node;
}

// A pop-up's item texts, whether its list is plain or kept written.
inline std::vector<std::string> popupTexts(const Node& popup) {
  std::vector<std::string> out;
  for (const auto& item : unwritten(popup.at("items"))) out.push_back(item.get<std::string>());
  return out;
}

// Every node of a tree, depth first, in document order.
inline void walk(const Node& node, const std::function<void(const Node&)>& visit) {
  visit(node);
  if (auto items = node.find("items"); items != node.end() && items->is_array()) {
    for (const auto& child : *items) {
      if (child.is_object()) walk(child, visit);
    }
  }
}

inline std::vector<Node> all(const std::vector<Node>& nodes, const std::function<bool(const Node&)>& pick) {
  std::vector<Node> out;
  for (const auto& n : nodes) {
    walk(n, [&](const Node& m) {
      if (pick(m)) out.push_back(m);
    });
  }
  return out;
}

inline std::optional<Node> byId(const std::vector<Node>& nodes, const std::string& id) {
  auto found = all(nodes, [&](const Node& n) { return n.value("id", "") == id; });
  if (found.empty()) return std::nullopt;
  return found.front();
}

}  // namespace kestrow::app::testing
