// A field step's catalogue, stored as the bridge stores tables, reads back into
// specs from which the method's generator computes the same variables again.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/inputs.h"
#include "core/number_text.h"
#include "core/run_method.h"
#include "sd/catalog.h"
#include "sd/field_input.h"
#include "sd/methods.h"
#include "sd/sd_test_fixture.h"

namespace {

std::string stored_csv(const morvex_table& t) {
  auto quote = [](const char* s) { return std::string("\"") + s + "\""; };
  std::string text;
  for (int32_t c = 0; c < t.ncol; ++c) text += (c ? "," : "") + quote(t.cols[c].name);
  text += "\n";
  for (int64_t r = 0; r < t.nrow; ++r) {
    for (int32_t c = 0; c < t.ncol; ++c) {
      const morvex_column& col = t.cols[c];
      if (c) text += ",";
      if (col.type == 4) {
        if (col.strings[r]) text += quote(col.strings[r]);
      } else if (col.values[r] == col.values[r]) {
        text += morvex::format_number(col.values[r]);
      }
    }
    text += "\n";
  }
  return text;
}

void round_trip(const char* method, const std::string& params, const std::vector<morvex_table>& tables,
                const morvex::sd::Method& descriptor) {
  const morvex_options options{4, 0};
  morvex_result* r = morvex::run_method(method, params.c_str(), tables.data(), 2, &options, nullptr, nullptr);
  ASSERT_EQ(r->status, 0) << r->message_en;
  const morvex_table& vars = r->outputs[0].table;
  const morvex_table& cat = r->outputs[1].table;
  morvex::sd::testing::TempFile file(stored_csv(cat));
  std::vector<std::string> generated;
  for (int64_t row = 0; row < cat.nrow; ++row) {
    if (std::string(cat.cols[2].strings[row]) != "X") generated.emplace_back(cat.cols[0].strings[row]);
  }
  // As the bridge tells the last step: the field step was given no levels.
  const std::string named = params.find("quantiles") == std::string::npos ? R"(,"_default_quantiles":true)" : "";
  const auto specs = morvex::sd::read_variable_specs(
      morvex::Params::parse(R"({"catalog":")" + file.path + "\"" + named + "}"), generated, descriptor);
  const morvex::Inputs inputs(tables.data(), 2);
  const auto input = morvex::sd::read_field_input(morvex::Params::parse(params), inputs);
  int64_t informative = 0;  // values that are neither NA nor zero
  for (int32_t reference : {0, 1}) {
    morvex::Context ctx = morvex::sd::testing::quiet_context(4, reference);
    const auto again = descriptor.generate(specs, input, ctx, 0, 1);
    ASSERT_EQ(again.size(), generated.size());
    const int32_t first = vars.ncol - static_cast<int32_t>(generated.size());
    for (size_t v = 0; v < generated.size(); ++v) {
      const morvex_column& col = vars.cols[first + static_cast<int32_t>(v)];
      ASSERT_EQ(std::string(col.name), generated[v]);
      ASSERT_EQ(again[v].size(), static_cast<size_t>(col.n));
      for (int64_t t = 0; t < col.n; ++t) {
        informative += col.values[t] == col.values[t] && col.values[t] != 0;
        EXPECT_EQ(std::bit_cast<uint64_t>(again[v][static_cast<size_t>(t)]), std::bit_cast<uint64_t>(col.values[t]))
            << generated[v] << " " << t;
      }
    }
  }
  EXPECT_GT(informative, 100);
  morvex_free_result(r);
}

TEST(CatalogRoundTrip, SdaVariablesComeBackFromTheirCatalogue) {
  morvex::sd::testing::Meuse meuse;
  // The default levels, whose fourth is 3 × 0.1, come back from the stored
  // text, which writes it as its name does (0.3).
  round_trip("sda", R"({"samples":"samples","grid":"grid","covariates":["dist","part.a"],"buffers":[0.3,0.15]})",
             meuse.views(), morvex::methods::sda_method());
}

TEST(CatalogRoundTrip, SdoVariablesComeBackFromTheirCatalogue) {
  morvex::sd::testing::Meuse meuse;
  // Degrees stand in for any planar unit here.
  for (const char* statistic : {"zsum", "rawsum", "count"}) {
    round_trip("sdo",
               std::string(R"({"samples":"samples","grid":"grid","covariates":["dist","smooth"],"buffers":[0.003,0.006],)"
                           R"("s":0.7,"min_cells":4,"statistic":")") + statistic + R"("})",
               meuse.views(), morvex::methods::sdo_method());
  }
}

}  // namespace
