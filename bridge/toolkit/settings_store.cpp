#include "toolkit/settings_store.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pwd.h>

#include "toolkit/atomic_file.h"
#include "toolkit/paths.h"

namespace fs = std::filesystem;

namespace kestrow::toolkit {
namespace {

constexpr std::size_t kMaxSettingsBytes = 4u << 20;

bool isPlainName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

JSONObject readDomain(const fs::path& file) {
  auto bytes = readRegularFile(file, kMaxSettingsBytes);
  if (!bytes) return {};
  try {
    JSONValue v = JSONValue::parse(*bytes);
    if (const auto* o = v.object()) return *o;
  } catch (const DecodingError&) {
  }
  return {};
}

}  // namespace

SettingsStore::SettingsStore(fs::path file) : file_(std::move(file)) { loadLocked(); }

fs::path SettingsStore::configHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return fs::path(xdg);
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    if (const passwd* pw = getpwuid(getuid())) home = pw->pw_dir;
  }
  return fs::path(home ? home : "/") / ".config";
}

namespace {
fs::path standardFile() { return SettingsStore::configHome() / std::string(SettingsStore::applicationDomain) / "settings.json"; }
// Set by a test that starts over: the next use opens the store again.
std::atomic<bool> reopenStandard{false};
}  // namespace

SettingsStore& SettingsStore::standard() {
  static SettingsStore* store = new SettingsStore(standardFile());  // lives for the process
  if (reopenStandard.exchange(false)) {
    const std::lock_guard<std::mutex> guard(store->mutex_);
    store->file_ = standardFile();
    store->loadLocked();
    store->arguments_.clear();
  }
  return *store;
}

void SettingsStore::loadLocked() { values_ = readDomain(file_); }

bool SettingsStore::writeLocked() {
  std::error_code ec;
  fs::path folder = file_.parent_path();
  if (!folder.empty() && !fs::exists(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec) return false;
    ::chmod(folder.c_str(), 0700);
  }
  std::string text = JSONValue(values_).toJSON().dump(2) + "\n";
  try {
    // Private to the user: the folder is 0700 and the file stays 0600.
    writeFileAtomically(file_, text, 0600);
  } catch (const fs::filesystem_error&) {
    return false;
  }
  return true;
}

std::optional<JSONValue> SettingsStore::value(std::string_view key) const {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> SettingsStore::string(std::string_view key) const {
  auto v = value(key);
  if (v && v->string()) return *v->string();
  return std::nullopt;
}

std::optional<bool> SettingsStore::boolean(std::string_view key) const {
  auto v = value(key);
  return v ? v->bool_() : std::nullopt;
}

std::optional<std::int64_t> SettingsStore::integer(std::string_view key) const {
  auto v = value(key);
  return v ? v->int_() : std::nullopt;
}

std::optional<std::vector<std::string>> SettingsStore::stringArray(std::string_view key) const {
  auto v = value(key);
  return v ? v->strings() : std::nullopt;
}

bool SettingsStore::set(std::string_view key, JSONValue value) {
  std::lock_guard<std::mutex> g(mutex_);
  values_.insert_or_assign(std::string(key), std::move(value));
  return writeLocked();
}

bool SettingsStore::remove(std::string_view key) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return true;
  values_.erase(it);
  return writeLocked();
}

bool SettingsStore::synchronize() {
  std::lock_guard<std::mutex> g(mutex_);
  return writeLocked();
}

std::optional<JSONObject> SettingsStore::persistentDomain(std::string_view name) const {
  if (!isPlainName(name)) return std::nullopt;
  fs::path file = configHome() / std::string(name) / "settings.json";
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  return readDomain(file);
}

JSONObject SettingsStore::argumentDomain() const {
  std::lock_guard<std::mutex> g(mutex_);
  return arguments_;
}

void SettingsStore::setArgument(std::string_view key, JSONValue value) {
  std::lock_guard<std::mutex> g(mutex_);
  arguments_.insert_or_assign(std::string(key), std::move(value));
}

void SettingsStore::resetStandardForTesting() { reopenStandard = true; }

}  // namespace kestrow::toolkit
