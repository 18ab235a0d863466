#include "project/document.h"

#include "toolkit/atomic_file.h"
#include "toolkit/paths.h"
#include "toolkit/stored_json.h"

namespace fs = std::filesystem;

namespace kestrow::project {
namespace {

constexpr std::size_t kMaxDocumentBytes = std::size_t{256} << 20;

// nlohmann::json keeps object members in a std::map, whose byte order is the
// code-point order of UTF-8 keys.
nlohmann::json sortedCopy(const toolkit::Json& j) {
  switch (j.type()) {
    case toolkit::Json::value_t::object: {
      nlohmann::json o = nlohmann::json::object();
      for (auto it = j.begin(); it != j.end(); ++it) o[it.key()] = sortedCopy(it.value());
      return o;
    }
    case toolkit::Json::value_t::array: {
      nlohmann::json a = nlohmann::json::array();
      for (const auto& e : j) a.push_back(sortedCopy(e));
      return a;
    }
    case toolkit::Json::value_t::string: return j.get<std::string>();
    case toolkit::Json::value_t::boolean: return j.get<bool>();
    case toolkit::Json::value_t::number_integer: return j.get<std::int64_t>();
    case toolkit::Json::value_t::number_unsigned: return j.get<std::uint64_t>();
    case toolkit::Json::value_t::number_float: return j.get<double>();
    default: return nullptr;
  }
}

}  // namespace

std::string documentText(const toolkit::Json& value) { return sortedCopy(value).dump(2) + "\n"; }

void writeDocument(const fs::path& file, const toolkit::Json& value) {
  toolkit::writeFileAtomically(file, documentText(value));
}

std::string readDocumentBytes(const fs::path& file) {
  return toolkit::readNamedFile(file, kMaxDocumentBytes, "cannot read the document");
}

toolkit::Json readDocument(const fs::path& file) { return toolkit::parseStoredJsonDocument(readDocumentBytes(file)); }

}  // namespace kestrow::project
