// The "cv" step of "sda" and "sdo" after their field and select steps, through
// the real worker, on the meuse samples and grid.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/worker_process_testing.h"
#include "sd/sd_test_fixture.h"
#include "sd/step_testing.h"

namespace {

using morvex::sd::testing::AfterField;
using morvex::sd::testing::metres;
using morvex::sd::testing::names;
using morvex::sd::testing::run_bytes;
using morvex::testing::DecodedResult;

std::string cv_params(const AfterField& f, const std::string& block_size, const std::string& more = "") {
  return R"({"step":"cv","samples":"samples","grid":"grid","y":"zinc","covariates":["dist"],"candidates":)" +
         f.list() + R"(,"catalog":")" + f.catalog->path + R"(","blockSize":)" + block_size +
         R"(,"B":20,"selectTrees":50,"folds":5,"trees":100)" + more + "}";
}

TEST(SdoCv, Explore) {
  morvex::sd::testing::Meuse meuse;
  const auto samples = metres(*meuse.samples);
  const auto grid = metres(*meuse.grid);
  AfterField f("sdo", R"({"samples":"samples","grid":"grid","covariates":["dist","part.a"],"buffers":[200,400]})",
               *samples, *grid);
  DecodedResult d(run_bytes("sdo", cv_params(f, "500"), f.views, {8, 0}));
  ASSERT_EQ(d->status, 0) << d->message_en;
  for (int32_t i = 0; i < d->n_outputs; ++i) {
    std::string cols;
    for (const auto& n : names(d->outputs[i].table)) cols += n + " ";
    std::printf("%s kind %d rows %lld: %s\n", d->outputs[i].id, d->outputs[i].kind,
                static_cast<long long>(d->outputs[i].table.nrow), cols.c_str());
  }
  for (int32_t i = 0; i < d->n_charts; ++i) std::printf("chart %s %zu\n", d->charts[i].id, std::strlen(d->charts[i].json));
  for (int32_t i = 0; i < d->n_logs; ++i) std::printf("log %d %s | %s\n", d->logs[i].level, d->logs[i].text_en, d->logs[i].text_zh);
}

}  // namespace
