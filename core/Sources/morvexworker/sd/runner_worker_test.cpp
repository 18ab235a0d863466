// The "sda" and "sdo" runners through the real worker program.
#include <gtest/gtest.h>

#include <string>

#include "core/worker_process_testing.h"
#include "sd/methods.h"

namespace {

struct Answer {
  int32_t status;
  std::string en, zh;
};

Answer run(const std::string& method, const std::string& params) {
  const morvex::testing::WorkerRun r = morvex::testing::run_request(method, params, {}, {2, 0});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  morvex::testing::DecodedResult d(r.result);
  return {d->status, d->message_en ? d->message_en : "", d->message_zh ? d->message_zh : ""};
}

TEST(SdRunners, RefuseAStepThatIsNotOneOfTheThree) {
  for (const std::string method : {"sda", "sdo"}) {
    for (const std::string step : {R"("Field")", R"("fields")", R"("")"}) {
      const std::string got = step.substr(1, step.size() - 2);
      const Answer a = run(method, R"({"step":)" + step + "}");
      EXPECT_EQ(a.status, 1);
      EXPECT_EQ(a.en, "Parameter 'step' must be one of: field, select, cv (got '" + got + "').");
      EXPECT_EQ(a.zh, "参数 'step' 必须是以下之一：field, select, cv（实际为 '" + got + "'）。");
    }
    const Answer a = run(method, R"({"step":5})");
    EXPECT_EQ(a.status, 1);
    EXPECT_EQ(a.en, "Parameter 'step' must be a string.");
    EXPECT_EQ(a.zh, "参数 'step' 必须是字符串。");
  }
}

TEST(SdRunners, ReachEachStep) {
  for (const std::string method : {"sda", "sdo"}) {
    // The field step's first check answers: its input tables are missing.
    for (const std::string params : {R"({"samples":"s"})", R"({"step":null,"samples":"s"})",
                                     R"({"step":"field","samples":"s"})"}) {
      const Answer a = run(method, params);
      EXPECT_EQ(a.status, 1);
      EXPECT_EQ(a.en, "Missing required parameter 'grid'.") << params;
    }
    // The later steps read "samples" first.
    for (const std::string params : {R"({"step":"select"})", R"({"step":"cv"})"}) {
      const Answer a = run(method, params);
      EXPECT_EQ(a.status, 1);
      EXPECT_EQ(a.en, "Missing required parameter 'samples'.") << params;
    }
  }
}

TEST(SdRunners, ShareOneDescriptorPerMethod) {
  const morvex::sd::Method& a = morvex::methods::sda_method();
  EXPECT_EQ(&a, &morvex::methods::sda_method());
  EXPECT_NE(static_cast<const void*>(&a), static_cast<const void*>(&morvex::methods::sdo_method()));
  EXPECT_EQ(a.name, "SDA");
  EXPECT_EQ(a.id, "sda");
  EXPECT_EQ(a.model_label, "X + SDA");
  EXPECT_TRUE(a.geographic);
  EXPECT_TRUE(static_cast<bool>(a.generate));
  EXPECT_FALSE(static_cast<bool>(a.describe));
  const morvex::sd::Method& o = morvex::methods::sdo_method();
  EXPECT_EQ(&o, &morvex::methods::sdo_method());
  EXPECT_EQ(o.name, "SDO");
  EXPECT_EQ(o.chart_prefix, "sdo");
  EXPECT_FALSE(o.geographic);
  EXPECT_TRUE(static_cast<bool>(o.describe));
  EXPECT_EQ(o.describe_chart_id, "outliermaps");
  const auto labels = morvex::sd::report_labels(o);
  EXPECT_EQ(labels.name, "SDO");
  EXPECT_EQ(labels.id_prefix, "sdo");
  EXPECT_EQ(labels.model_label, "X + SDO");
  EXPECT_TRUE(labels.annotate);
}

}  // namespace
