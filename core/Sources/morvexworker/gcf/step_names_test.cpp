// The worker's messages send the user to a step by the name the host's step
// bar shows: each name here is the wording the host's catalogues give the
// step bar, in both languages, so that a renamed step fails here rather than
// in a message a user follows to a step that is not there.
#include "gcf/step_names.h"

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace morvex::gcf {
namespace {

// The value of a catalogue key, as the file writes it (these carry no
// escapes).
std::string catalogued(const std::string& file, const std::string& key) {
  std::ifstream in(std::string(KESTROW_SOURCE_DIR) + "/Resources/i18n/" + file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  std::smatch m;
  const std::regex entry("\"" + std::regex_replace(key, std::regex(R"(\.)"), R"(\.)") + R"x(": "([^"\\]*)")x");
  return std::regex_search(all, m, entry) ? m[1].str() : std::string("(no key " + key + ")");
}

TEST(GcfStepNames, AreTheStepBarsNamesInBothLanguages) {
  struct Case {
    const char* label;
    Step step;
    const char* key;
  };
  for (const Case& c : {Case{"GCF", Step::field, "tools.gcf.step_field.cdf446"},
                        Case{"GCF", Step::select, "tools.gcf.step_select.d1f8e5"},
                        Case{"GCF", Step::last, "tools.gcf.step_predict.837276"},
                        Case{"SDA", Step::field, "tools.sda.field_title.24dc02"},
                        Case{"SDA", Step::select, "tools.sda.step_select.d1f8e5"},
                        Case{"SDA", Step::last, "tools.sda.step_cv.b7a376"},
                        Case{"SDO", Step::field, "tools.sdo.field_title.fbb322"},
                        Case{"SDO", Step::select, "tools.sdo.step_select.d1f8e5"},
                        Case{"SDO", Step::last, "tools.sdo.step_cv.b7a376"}}) {
    SCOPED_TRACE(c.key);
    const StepName name = step_name(c.label, c.step);
    EXPECT_EQ(name.en, catalogued("en.json", c.key));
    EXPECT_EQ(name.zh, catalogued("zh-Hans.json", c.key));
  }
}

}  // namespace
}  // namespace morvex::gcf
