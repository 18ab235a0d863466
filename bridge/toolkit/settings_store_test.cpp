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

}  // namespace
}  // namespace kestrow::toolkit
