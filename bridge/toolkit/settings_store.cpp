/*
 * Keeps a user's settings as a JSON object in memory, backed by one file that is rewritten whole
 * on each change. Loading either takes the file's object or, if the file cannot be read as one,
 * starts empty and moves it aside, refusing writes when the move fails, so that unreadable content
 * is not overwritten. Lookups, changes and writes share one mutex, and the methods ending in
 * Locked expect it to be held already. Arguments are a separate set of values that exists in
 * memory only.
 */
#include "toolkit/settings_store.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pwd.h>

#include <ctime>

#include "toolkit/atomic_file.h"
#include "toolkit/library_lifetime.h"
#include "toolkit/paths.h"

namespace fs = std::filesystem;

namespace kestrow::toolkit {
namespace {

// 4 × 1,048,576 = 4,194,304 bytes, the limit handed to the read; a read that yields nothing makes
// the file count as unreadable.
constexpr std::size_t kMaxSettingsBytes = 4u << 20;

// The name becomes a folder below the configuration home, so it must not lead elsewhere: "a/b"
// fails on the slash, ".." on its leading dot, while "a.b-c" passes.
bool isPlainName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The domain in the file: none when the file is absent, nothing when it is
// there but cannot be read as a JSON object.
std::optional<JSONObject> readDomain(const fs::path& file) {
  std::error_code ec;
  // Looks at the link itself, not its target, so a link that leads nowhere counts as present and
  // is not mistaken for a first start with no settings.
  if (!fs::exists(fs::symlink_status(file, ec))) return JSONObject{};
  auto bytes = readRegularFile(file, kMaxSettingsBytes);
  if (!bytes) return std::nullopt;
  try {
    JSONValue v = JSONValue::parse(*bytes);
    if (const auto* o = v.object()) return *o;
  } catch (const DecodingError&) {
  }
  return std::nullopt;
}

// Whole numbers are written as integers ("threads": 5, not 5.0), as a user
// or another program reading the file expects.
Json settingsJSON(const JSONValue& v) {
  // Tested before the other kinds, and again for each element through the recursion, so whole
  // numbers inside lists and objects are written as integers too.
  if (const auto whole = v.int_()) return Json(*whole);
  if (const auto* a = v.array()) {
    Json out = Json::array();
    for (const auto& e : *a) out.push_back(settingsJSON(e));
    return out;
  }
  if (const auto* o = v.object()) {
    Json out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    members.reserve(o->size());
    // Appended directly, which keeps the order of the source object.
    for (const auto& [k, e] : *o) members.emplace_back(k, settingsJSON(e));
    return out;
  }
  return v.toJSON();
}

// A free name beside the file for an unreadable copy: settings-unread-<UTC time>.json.
fs::path asideName(const fs::path& file) {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  const std::string base = file.stem().string() + "-unread-" + stamp;
  std::error_code ec;
  fs::path candidate = file.parent_path() / (base + ".json");
  // Two copies set aside within the same second would share a stamp; the second one then ends in
  // "-2", the next in "-3".
  for (int k = 2; fs::exists(fs::symlink_status(candidate, ec)); ++k) {
    candidate = file.parent_path() / (base + "-" + std::to_string(k) + ".json");
  }
  return candidate;
}

}  // namespace

SettingsStore::SettingsStore(fs::path file) : file_(std::move(file)) { loadLocked(); }

fs::path SettingsStore::configHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, since it would depend on the working folder.
  if (xdg && *xdg == '/') return fs::path(xdg);
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    // HOME can be unset or empty, in which case the user database is asked.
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
  static SettingsStore* store = LibraryLifetime::held(new SettingsStore(standardFile()));
  // The exchange clears the request as it reads it, so one request causes one reload even if
  // several threads arrive together. The object itself is kept, and references handed out earlier
  // stay valid.
  if (reopenStandard.exchange(false)) {
    const std::lock_guard<std::mutex> guard(store->mutex_);
    store->file_ = standardFile();
    store->loadLocked();
    store->arguments_.clear();
  }
  return *store;
}

// Needs mutex_ held, except in the constructor, where no other thread can know the object yet.
void SettingsStore::loadLocked() {
  if (auto domain = readDomain(file_)) {
    values_ = std::move(*domain);
    return;
  }
  values_ = {};
  const fs::path aside = asideName(file_);
  // The new name is in the same folder, so this is a plain rename and the content is kept as it
  // was.
  if (::rename(file_.c_str(), aside.c_str()) == 0) {
    keptAside_ = aside;
  } else {
    // The unreadable file is still in place, and the next write would replace it.
    refusesWrites_ = true;
  }
}

std::optional<LocalizedText> SettingsStore::problem() const {
  if (keptAside_) {
    return L("toolkit.settingsstore.your_settings_file_could_not.4a7d19",
             {{"file", keptAside_->filename().string()}, {"folder", keptAside_->parent_path().string()}});
  }
  if (refusesWrites_) {
    return L("toolkit.settingsstore.your_settings_file_could_not.8e21c5",
             {{"file", file_.filename().string()}, {"folder", file_.parent_path().string()}});
  }
  return std::nullopt;
}

bool SettingsStore::writeLocked() {
  if (refusesWrites_) return false;
  std::error_code ec;
  fs::path folder = file_.parent_path();
  // The mode is set only on a folder created here; one that already exists keeps its own.
  if (!folder.empty() && !fs::exists(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec) return false;
    ::chmod(folder.c_str(), 0700);
  }
  std::string text = settingsJSON(JSONValue(values_)).dump(2) + "\n";
  try {
    // Private to the user: the folder is 0700 and the file stays 0600.
    writeFileAtomically(file_, text, 0600);
  } catch (const fs::filesystem_error&) {
    return false;
  }
  return true;
}

// Returns a copy, which stays valid after the lock is released. Arguments are not consulted.
std::optional<JSONValue> SettingsStore::value(std::string_view key) const {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

// A value of another type gives nothing, just like a missing key. The lock is taken inside
// value(), so this must not be called with mutex_ held.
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

// The result tells whether the file was written; the new value stays in memory even if it was not.
bool SettingsStore::set(std::string_view key, JSONValue value) {
  std::lock_guard<std::mutex> g(mutex_);
  values_.insert_or_assign(std::string(key), std::move(value));
  return writeLocked();
}

bool SettingsStore::remove(std::string_view key) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = values_.find(key);
  // Nothing to remove counts as success, and the file is not touched.
  if (it == values_.end()) return true;
  values_.erase(it);
  return writeLocked();
}

// Writes the values in memory without reading the file again.
bool SettingsStore::synchronize() {
  std::lock_guard<std::mutex> g(mutex_);
  return writeLocked();
}

// Reads from disk on every call and uses no member, hence no lock. No file gives nothing, whereas
// a file that cannot be read as an object gives an empty one.
std::optional<JSONObject> SettingsStore::persistentDomain(std::string_view name) const {
  if (!isPlainName(name)) return std::nullopt;
  fs::path file = configHome() / std::string(name) / "settings.json";
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  return readDomain(file).value_or(JSONObject{});
}

JSONObject SettingsStore::argumentDomain() const {
  std::lock_guard<std::mutex> g(mutex_);
  return arguments_;
}

// Not followed by a write, as only values_ goes into the file.
void SettingsStore::setArgument(std::string_view key, JSONValue value) {
  std::lock_guard<std::mutex> g(mutex_);
  arguments_.insert_or_assign(std::string(key), std::move(value));
}

// Only leaves the request; the reload happens in the next call of standard().
void SettingsStore::resetStandardForTesting() { reopenStandard = true; }

}  // namespace kestrow::toolkit
