#include "toolkit/folder_names.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <system_error>

namespace kestrow::toolkit {

namespace fs = std::filesystem;

namespace {

struct Kept {
  std::mutex lock;
  int scopes = 0;
  std::map<std::string, std::shared_ptr<const std::vector<std::string>>> listed;
};

Kept& kept() {
  static Kept k;
  return k;
}

std::shared_ptr<const std::vector<std::string>> listed(const fs::path& folder) {
  auto names = std::make_shared<std::vector<std::string>>();
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; it != end; it.increment(ec)) {
    if (ec) return nullptr;
    names->push_back(it->path().filename().string());
  }
  if (ec) return nullptr;
  std::sort(names->begin(), names->end());
  return names;
}

}  // namespace

FolderNames::Scope::Scope() {
  std::lock_guard guard(kept().lock);
  ++kept().scopes;
}

FolderNames::Scope::~Scope() {
  std::lock_guard guard(kept().lock);
  if (--kept().scopes == 0) kept().listed.clear();
}

std::shared_ptr<const std::vector<std::string>> FolderNames::of(const fs::path& folder) {
  const fs::path in = folder.empty() ? fs::path(".") : folder;
  Kept& k = kept();
  {
    std::lock_guard guard(k.lock);
    if (k.scopes == 0) return listed(in);
    if (auto found = k.listed.find(in.string()); found != k.listed.end()) return found->second;
  }
  auto names = listed(in);
  std::lock_guard guard(k.lock);
  // A scope ended meanwhile keeps nothing.
  if (k.scopes > 0 && names) k.listed.emplace(in.string(), names);
  return names;
}

}  // namespace kestrow::toolkit
