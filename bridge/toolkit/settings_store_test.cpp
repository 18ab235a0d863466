#include "toolkit/settings_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace kestrow::toolkit {
namespace {

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "toolkit-settings-store-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    folder_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  fs::path folder_;
};

// A settings file that other programs or old versions filled with many keys
// opens, keeps every key and value, and is written back whole by a change.
// The file is read back with nlohmann's own parser, not ours.
TEST_F(SettingsStoreTest, ManyKeysLoadAndRoundTrip) {
  constexpr int kKeys = 80000;
  const fs::path file = folder_ / "settings.json";
  {
    std::ofstream out(file);
    out << "{";
    for (int i = 0; i < kKeys; ++i) out << (i ? ",\n" : "\n") << "\"key" << i << "\": " << i;
    out << ",\n\"name\": \"x\\u00e9\"\n}\n";
  }
  SettingsStore store(file);
  EXPECT_EQ(store.integer("key0"), 0);
  EXPECT_EQ(store.integer("key79999"), 79999);
  EXPECT_EQ(store.string("name"), "x\u00e9");
  ASSERT_TRUE(store.set("threads", JSONValue(3.0)));
  ASSERT_TRUE(store.remove("key5"));

  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const nlohmann::json back = nlohmann::json::parse(text.str());
  ASSERT_TRUE(back.is_object());
  EXPECT_EQ(back.size(), static_cast<std::size_t>(kKeys) + 1);  // one removed, one added
  EXPECT_EQ(back.at("threads"), 3);
  EXPECT_EQ(back.at("key79999"), 79999);
  EXPECT_EQ(back.at("name"), "x\u00e9");
  EXPECT_FALSE(back.contains("key5"));
  for (int i : {0, 1, 4, 6, 12345, 79998}) EXPECT_EQ(back.at("key" + std::to_string(i)), i) << i;

  const SettingsStore again(file);
  EXPECT_EQ(again.integer("threads"), 3);
  EXPECT_EQ(again.integer("key12345"), 12345);
  EXPECT_FALSE(again.value("key5").has_value());
}

std::string fileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Files that are there but cannot be read are never written over: each is
// moved aside whole and named by the store's problem; a missing file is none.
TEST_F(SettingsStoreTest, AnUnreadableFileIsKeptAsideNeverOverwritten) {
  const std::string big = "{\"language\": \"zh-Hans\", \"pad\": \"" + std::string(5u << 20, 'x') + "\"}";
  for (const std::string& bytes : {big, std::string("{\"language\": \"zh-Hans\""), std::string("[1, 2]"),
                                   std::string("\xEF\xBB\xBFnot json")}) {
    SCOPED_TRACE(bytes.substr(0, 30));
    const fs::path file = folder_ / "settings.json";
    { std::ofstream(file, std::ios::binary) << bytes; }
    SettingsStore store(file);
    ASSERT_TRUE(store.keptAside());
    EXPECT_FALSE(store.refusesWrites());
    EXPECT_EQ(fileText(*store.keptAside()), bytes);
    ASSERT_TRUE(store.problem());
    EXPECT_EQ(store.problem()->id().value_or(""), "toolkit.settingsstore.your_settings_file_could_not.4a7d19");
    EXPECT_FALSE(store.string("language"));
    ASSERT_TRUE(store.set("threads", JSONValue(5)));
    EXPECT_EQ(fileText(*store.keptAside()), bytes) << "the kept file is not touched by a write";
    fs::remove(*store.keptAside());
  }
  const SettingsStore fresh(folder_ / "none" / "settings.json");
  EXPECT_FALSE(fresh.keptAside());
  EXPECT_FALSE(fresh.problem());
}

// Whole numbers go back as integers, at any depth; others as they are.
TEST_F(SettingsStoreTest, WholeNumbersAreWrittenAsIntegers) {
  const fs::path file = folder_ / "settings.json";
  SettingsStore store(file);
  ASSERT_TRUE(store.set("threads", JSONValue(5)));
  ASSERT_TRUE(store.set("ratio", JSONValue(0.5)));
  ASSERT_TRUE(store.set("list", JSONValue::array({JSONValue(2), JSONValue(2.25), JSONValue("a")})));
  const std::string text = fileText(file);
  EXPECT_NE(text.find("\"threads\": 5\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"ratio\": 0.5"), std::string::npos) << text;
  EXPECT_EQ(text.find("5.0"), std::string::npos) << text;
  EXPECT_EQ(text.find("2.0"), std::string::npos) << text;
  const nlohmann::json back = nlohmann::json::parse(text);
  EXPECT_TRUE(back.at("threads").is_number_integer());
  EXPECT_TRUE(back.at("list").at(0).is_number_integer());
  EXPECT_EQ(back.at("list").at(1), 2.25);
}

}  // namespace
}  // namespace kestrow::toolkit
