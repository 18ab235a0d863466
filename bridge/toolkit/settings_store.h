#pragma once
// The user-settings store: the application's own domain kept as a JSON object
// in $XDG_CONFIG_HOME/kestrow/settings.json (else ~/.config/kestrow), persistent
// domains of other names in $XDG_CONFIG_HOME/<name>/settings.json, and a
// volatile argument domain that lives only in the process.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/json_value.h"
#include "toolkit/localized_text.h"

namespace kestrow::toolkit {

class SettingsStore {
 public:
  // The store of the application's domain kept in `file`.
  explicit SettingsStore(std::filesystem::path file);

  // The standard store of the current user (one per process).
  static SettingsStore& standard();
  // Test seam: the standard store opened again at its next use, as a new
  // process opens it, from the file the environment names then.
  static void resetStandardForTesting();
  // $XDG_CONFIG_HOME (absolute) or ~/.config.
  static std::filesystem::path configHome();
  static constexpr std::string_view applicationDomain = "kestrow";

  const std::filesystem::path& file() const { return file_; }

  // A file that was there but could not be read (too large, not a JSON
  // object, not a regular file) is never written over: it is moved aside
  // under a new name, or, when that fails, left alone and no write is made.
  const std::optional<std::filesystem::path>& keptAside() const { return keptAside_; }
  bool refusesWrites() const { return refusesWrites_; }
  // The notice of either, in the interface language; none for a file read whole.
  std::optional<LocalizedText> problem() const;

  std::optional<JSONValue> value(std::string_view key) const;
  std::optional<std::string> string(std::string_view key) const;
  std::optional<bool> boolean(std::string_view key) const;
  std::optional<std::int64_t> integer(std::string_view key) const;
  std::optional<std::vector<std::string>> stringArray(std::string_view key) const;

  // Every write goes to the file at once, atomically (a temporary file in the
  // same folder renamed over the old one). False when the file could not be
  // written; the value is kept in memory all the same.
  bool set(std::string_view key, JSONValue value);
  bool remove(std::string_view key);
  // Writes the domain again; false on failure.
  bool synchronize();

  // A persistent domain by name (a folder name under the config home), or
  // nothing when it does not exist or the name is not a plain folder name.
  std::optional<JSONObject> persistentDomain(std::string_view name) const;
  // The volatile domain of command-line arguments.
  JSONObject argumentDomain() const;
  void setArgument(std::string_view key, JSONValue value);

 private:
  bool writeLocked();
  void loadLocked();
  std::filesystem::path file_;
  mutable std::mutex mutex_;
  JSONObject values_;
  JSONObject arguments_;
  std::optional<std::filesystem::path> keptAside_;
  bool refusesWrites_ = false;
};

}  // namespace kestrow::toolkit
