#pragma once
// The geographic and projected systems PROJ's database knows under EPSG and
// ESRI, and the free-text search over them.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrow::data {

struct CRSCatalog {
  struct Entry {
    std::string code;  // authority, ":" and code
    std::string name;
    bool isGeographic = false;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  // Every entry, EPSG before ESRI, each in the database's order; built once.
  static const std::vector<Entry>& all();
  // At most `limit` entries holding every token of the text (case ignored),
  // exact code matches first.
  static std::vector<Entry> search(std::string_view text, std::size_t limit);
};

}  // namespace kestrow::data
