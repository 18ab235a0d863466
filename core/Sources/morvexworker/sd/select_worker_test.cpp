// The "select" step of "sda" and "sdo" after their field step, through the
// real worker, on the meuse samples with the field variables appended.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/worker_process_testing.h"
#include "sd/sd_test_fixture.h"
#include "sd/step_testing.h"
#include "spatial/grid_reach.h"

namespace {

using morvex::sd::testing::AfterField;
using morvex::sd::testing::blanked;
using morvex::sd::testing::metres;
using morvex::sd::testing::names;
using morvex::sd::testing::run_bytes;
using morvex::testing::DecodedResult;

// Each test prepares the field step's tables with AfterField, sends a select request through
// run_bytes and compares the decoded status, messages, logs, tables and charts with exact
// expectations. Requests are JSON joined from literals, the candidate list and the catalogue path.
// check_select holds what both methods share: the two table layouts, a selection table with dist
// first and then one row for each generated variable, and a chart exactly when selected_vars has
// rows. It ends by repeating the run under other option pairs, which must not change the result.
void check_select(const char* method, const AfterField& f, const std::string& block_size, const char* kind) {
  // Only dist is passed as a raw covariate although the field step also made variables from
  // part.a. Those still come in as candidates, so the row count below is one covariate plus all
  // generated variables.
  const std::string params = R"({"step":"select","samples":"samples","y":"zinc","covariates":["dist"],)"
                             R"("candidates":)" + f.list() + R"(,"catalog":")" + f.catalog->path +
                             R"(","blockSize":)" + block_size + R"(,"B":20})";
  const std::string bytes = run_bytes(method, params, f.views, {8, 0});
  DecodedResult d(bytes);
  ASSERT_EQ(d->status, 0) << d->message_en;
  ASSERT_GE(d->n_outputs, 2);
  EXPECT_STREQ(d->outputs[0].id, "selection");
  EXPECT_EQ(d->outputs[0].kind, 0);
  EXPECT_EQ(names(d->outputs[0].table), (std::vector<std::string>{"variable", "category", "group", "selected",
                                                                   "frequency", "group_fire"}));
  EXPECT_EQ(d->outputs[0].table.nrow, static_cast<int64_t>(1 + f.generated.size()));
  EXPECT_STREQ(d->outputs[0].table.cols[0].strings[0], "dist");
  EXPECT_STREQ(d->outputs[1].id, "selected_vars");
  const std::vector<std::string> geo = {"variable", "covariate", "buffer", "tau", "r", "copy_of"};
  const std::vector<std::string> planar = {"variable", "covariate", "sign", "buffer", "r", "copy_of"};
  // The comparison is ordered: the geographic layout puts buffer before tau, while the planar one
  // puts sign before buffer, so swapping two columns fails here even if the names are right.
  EXPECT_EQ(names(d->outputs[1].table), std::string(kind) == "tau" ? geo : planar);
  // The chart comes only with a selected generated variable.
  ASSERT_EQ(d->n_charts, d->outputs[1].table.nrow > 0 ? 1 : 0);
  if (d->n_charts) {
    EXPECT_STREQ(d->charts[0].id, "selectedplot");
  }
  // Whole results are compared byte for byte, so a difference in a log line or in the last bit of
  // a frequency fails too, even where the decoded checks above would still pass.
  EXPECT_EQ(run_bytes(method, params, f.views, {1, 0}), bytes);
  EXPECT_EQ(run_bytes(method, params, f.views, {8, 1}), bytes);
  EXPECT_EQ(run_bytes(method, params, f.views, {1, 1}), bytes);
}

// Samples and grid stay in longitude and latitude here, while the radii of 0.15 and 0.3 and the
// block size of 0.5 are in kilometres.
TEST(SdaSelect, SelectsOverAlbersBlocksInKilometres) {
  morvex::sd::testing::Meuse meuse;
  AfterField f("sda",
               R"({"samples":"samples","grid":"grid","covariates":["dist","part.a"],"buffers":[0.15,0.3],)"
               R"("quantiles":[0,0.1,0.5,0.9,1]})",
               *meuse.samples, *meuse.grid);
  check_select("sda", f, "0.5", "tau");
  const std::string params = R"({"step":"select","samples":"samples","y":"zinc","covariates":["dist"],)"
                             R"("candidates":)" + f.list() + R"(,"catalog":")" + f.catalog->path +
                             R"(","blockSize":0.5,"B":20})";
  // check_select keeps its decoded result to itself, so the step is run again here to read its
  // logs.
  DecodedResult d(run_bytes("sda", params, f.views, {2, 0}));
  ASSERT_EQ(d->status, 0);
  ASSERT_GE(d->n_logs, 3);
  // The first log accounts for every record: the used samples and the four reasons add up to 155,
  // since a record that fails on several counts is entered under one reason only.
  EXPECT_STREQ(d->logs[0].text_en, "155 samples from 155 records (0 without a location, 0 not on the grid, 0 without y, 0 without a covariate's value within the radius; each record under the first of these that applies).");
  EXPECT_STREQ(d->logs[0].text_zh, "共 155 条记录，使用 155 个样本（0 条缺位置，0 条不在格网上，0 条缺 y，0 条在半径内缺协变量的值；每条记录只计入其中第一个适用的原因）。");
  const std::string blocks = d->logs[1].text_en;
  // Calling rfind with position 0 can match only at the start of the text, so a result of 0 means
  // "starts with". Only the beginning is compared, as the numbers that follow, such as the
  // standard parallels, are not fixed by this test.
  EXPECT_EQ(blocks.rfind("Spatial blocks of 0.5 km on an Albers equal-area projection of WGS84 (standard parallels ", 0),
            0u)
      << blocks;
}

// With the tables converted by metres, the radii of 200 and 400 and the block size of 500 are in
// the units of the coordinates, so no projection is needed to form the blocks.
TEST(SdoSelect, SelectsOverBlocksInCoordinateUnits) {
  morvex::sd::testing::Meuse meuse;
  const auto samples = metres(*meuse.samples);
  const auto grid = metres(*meuse.grid);
  AfterField f("sdo", R"({"samples":"samples","grid":"grid","covariates":["dist","part.a"],"buffers":[200,400]})",
               *samples, *grid);
  check_select("sdo", f, "500", "sign");
  const std::string params = R"({"step":"select","samples":"samples","y":"zinc","covariates":["dist"],)"
                             R"("candidates":)" + f.list() + R"(,"catalog":")" + f.catalog->path +
                             R"(","blockSize":500,"B":20})";
  DecodedResult d(run_bytes("sdo", params, f.views, {2, 0}));
  ASSERT_EQ(d->status, 0);
  // All logs are searched, not one index, because the note about projected blocks must be absent
  // wherever it might stand. Here npos means that the text does not start with the phrase.
  for (int32_t i = 0; i < d->n_logs; ++i)
    EXPECT_EQ(std::string(d->logs[i].text_en).rfind("Spatial blocks of", 0), std::string::npos);
}

// Each case spoils one input of an otherwise valid request, so the message it gets can be traced
// to that input alone. In this table status 1 goes with a missing or wrong parameter, and status 2
// with a request whose samples, catalogue or blocks cannot carry the selection.
TEST(SdSelect, RefusesInTheStepsOrder) {
  morvex::sd::testing::Meuse meuse;
  const auto samples = metres(*meuse.samples);
  const auto grid = metres(*meuse.grid);
  AfterField f("sdo", R"({"samples":"samples","grid":"grid","covariates":["dist","part.a"],"buffers":[200,400]})",
               *samples, *grid);
  // The catalogue argument is a whole JSON fragment with its own leading comma. Passing an empty
  // string therefore leaves the key out of the request, which is not the same as sending a
  // catalogue with an empty path.
  auto params = [&](const std::string& candidates, const std::string& catalog, const std::string& block) {
    return R"({"step":"select","samples":"samples","y":"zinc","covariates":["dist"],"candidates":)" + candidates +
           catalog + R"(,"blockSize":)" + block + R"(,"B":20})";
  };
  const std::string cat = R"(,"catalog":")" + f.catalog->path + R"(")";
  // Row numbers in these predicates start at 0 and record numbers in the messages at 1. Blanking
  // rows from 9 on keeps rows 0 to 8, nine samples, which is below the 11 that cross-validation
  // needs (10 to train and 1 to test).
  const auto few = blanked(*f.samples, {"zinc"}, [](int64_t r) { return r >= 9; });
  // So many samples in a gap of a raw covariate that too few are left.
  const auto raw_missing = blanked(*f.samples, {"dist"}, [](int64_t r) { return r >= 9; });
  // The gaps are spread so that every variable has one but no sample lacks all eight. A sample
  // without any generated value would count as off the grid and be dropped, and the variables
  // would then stay.
  const auto all_out = morvex::sd::testing::staggered(*f.samples, f.generated);
  // The samples pointer is borrowed. The tables belong to f and to the locals above, so they must
  // stay alive until the loop over the cases has ended.
  struct Case {
    std::string params;
    const morvex::io::LoadedTable* samples;
    int32_t status;
    std::string en, zh;
  };
  const std::vector<Case> cases = {
      {params(f.list(), "", "500"), f.samples.get(), 1,
       "Give the variable catalogue of the SDO variables step (which covariate each SDO variable belongs to).",
       "请提供“SDO 变量”一步的变量目录（每个 SDO 变量属于哪个协变量）。"},
      {params("[]", cat, "500"), f.samples.get(), 1, "Choose the SDO variables.", "请选择 SDO 变量。"},
      {params(f.list(), cat, "0"), f.samples.get(), 1, "The spatial block size must be a positive number.",
       "空间块大小必须是正数。"},
      {params(f.list(), cat, "500"), few.get(), 2,
       // The field step given y refuses these with the same reason.
       "With 9 samples, the cross-validation of the last step cannot run, because each fold needs at least "
       "10 training samples and a test sample: it needs at least 11 samples. Add samples.",
       "有 9 个样本时，最后一步的交叉验证无法进行，因为每折至少需要 10 个训练样本和测试样本：至少需要 11 个样本。请增加样本。"},
      {params(f.list(), cat, "500"), raw_missing.get(), 2,
       // Not the gap but the 9 left without it are why the run cannot go on.
       "With 9 samples, the cross-validation of the last step cannot run, because each fold needs at least "
       "10 training samples and a test sample: it needs at least 11 samples. Add samples.",
       "有 9 个样本时，最后一步的交叉验证无法进行，因为每折至少需要 10 个训练样本和测试样本：至少需要 11 个样本。请增加样本。"},
      {params(f.list(), cat, "500"), all_out.get(), 2,
       // Each variable is missing at one of the first eight samples.
       "All 8 SDO variables have missing values, their neighbourhoods being empty at 8 samples (records 1, 2, 3, 4, "
       "5, 6, 7, 8): use larger buffer radii.",
       "全部 8 个 SDO 变量在 8 个样本（记录 1、2、3、4、5、6、7、8）处邻域为空，都有缺失值：请增大缓冲半径。"},
      {params(R"(["dist"])", cat, "500"), f.samples.get(), 2, "The catalogue lists no SDO variables to select from.",
       "变量目录中没有可供选择的 SDO 变量。"},
      {params(f.list(), cat, "1e7"), f.samples.get(), 2,
       "Too few spatial blocks (1) for the stability resampling — use a smaller block size.",
       "空间块太少（1 个），无法做稳定性重抽样——请减小块大小。"},
  };
  // Both languages are checked for every case, with the request printed on failure, since several
  // cases share the same message and could not be told apart by it.
  for (const Case& c : cases) {
    const std::vector<morvex_table> views = {c.samples->view(), grid->view()};
    DecodedResult d(run_bytes("sdo", c.params, views, {2, 0}));
    EXPECT_EQ(d->status, c.status) << c.params;
    // Building a std::string from a null pointer is undefined, so a result without a message is
    // read as empty text and fails the comparison instead of crashing the test.
    EXPECT_EQ(std::string(d->message_en ? d->message_en : ""), c.en) << c.params;
    EXPECT_EQ(std::string(d->message_zh ? d->message_zh : ""), c.zh) << c.params;
    // A refusal must come without partial results: no table may be left in the output, even when
    // the step got as far as forming blocks.
    EXPECT_EQ(d->n_outputs, 0);
  }
  // The counts note comes before the refusal of too few samples.
  const std::vector<morvex_table> views = {few->view(), grid->view()};
  // The nine-sample request is run once more for its logs. The 146 records without y are the 155
  // less the nine that kept their zinc value.
  DecodedResult d(run_bytes("sdo", params(f.list(), cat, "500"), views, {2, 0}));
  ASSERT_GE(d->n_logs, 1);
  EXPECT_STREQ(d->logs[0].text_en, "9 samples from 155 records (0 without a location, 0 not on the grid, 146 without y, 0 without a covariate's value within the radius; each record under the first of these that applies).");
  // The field step given y refuses the same samples with the same reason,
  // in both languages.
  const auto few_y = blanked(*samples, {"zinc"}, [](int64_t r) { return r >= 9; });
  // The field step starts from the samples as they were before any variable was generated, so zinc
  // is blanked in the converted table and not in f.samples.
  const std::vector<morvex_table> field_views = {few_y->view(), grid->view()};
  // Giving y to the field step is what makes it judge the samples by their response. Without that
  // key the same table would not bring up the shortage of zinc values.
  DecodedResult field(run_bytes(
      "sdo", R"({"samples":"samples","grid":"grid","covariates":["dist","part.a"],"buffers":[200,400],"y":"zinc"})",
      field_views, {2, 0}));
  EXPECT_EQ(field->status, 2);
  // The two steps are compared with each other and not with a literal, so rewording the refusal in
  // one of them alone fails here.
  EXPECT_EQ(std::string(field->message_en ? field->message_en : ""), std::string(d->message_en ? d->message_en : ""));
  EXPECT_EQ(std::string(field->message_zh ? field->message_zh : ""), std::string(d->message_zh ? d->message_zh : ""));
}

// Radii of hundreds of kilometres around the meuse samples take in every
// cell: the field step leaves out every SDA variable as constant at every
// sample, so the selection, given none of them, is made among the raw
// covariates and counts them once; given none where the field step kept
// some, it asks for them.
TEST(SdSelect, NoneChosenWhereTheFieldStepLeftEveryOneOutSelectsTheRawCovariates) {
  morvex::sd::testing::Meuse meuse;
  // Two covariates, two radii and three quantiles give the 12 variables checked below. The second
  // fixture differs only in its radii, 0.15 and 0.3 instead of 100 and 400.
  AfterField all("sda", R"({"samples":"samples","grid":"grid","covariates":["dist","part.a"],"buffers":[100,400],)"
                        R"("quantiles":[0,0.5,1]})",
                 *meuse.samples, *meuse.grid);
  AfterField some("sda", R"({"samples":"samples","grid":"grid","covariates":["dist","part.a"],"buffers":[0.15,0.3],)"
                         R"("quantiles":[0,0.5,1]})",
                  *meuse.samples, *meuse.grid);
  // Variables left out as constant are still counted in generated, which is why the log can speak
  // of 12 of 12.
  ASSERT_EQ(all.generated.size(), 12u);
  // Both requests send the same empty candidate list, and only the catalogue behind the path
  // differs. The step must therefore read from the catalogue whether an empty list is a valid
  // choice or a forgotten one.
  const auto params = [](const AfterField& f) {
    return R"({"step":"select","samples":"samples","y":"zinc","covariates":["dist","part.a"],"candidates":[],)"
           R"("catalog":")" + f.catalog->path + R"(","blockSize":0.5,"B":20})";
  };
  const std::string bytes = run_bytes("sda", params(all), all.views, {2, 0});
  DecodedResult d(bytes);
  ASSERT_EQ(d->status, 0) << d->message_en;
  std::vector<std::string> en, zh;
  for (int32_t i = 0; i < d->n_logs; ++i) {
    en.emplace_back(d->logs[i].text_en);
    zh.emplace_back(d->logs[i].text_zh);
  }
  // Counts lines that are equal as a whole, so that the expectation of 1 fails both when the note
  // is absent and when it is given twice.
  const auto times = [](const std::vector<std::string>& said, const std::string& line) {
    return std::count(said.begin(), said.end(), line);
  };
  EXPECT_EQ(times(en, "12 of 12 SDA variables were left out, as the first step found them constant at every sample."), 1)
      << ::testing::PrintToString(en);
  EXPECT_EQ(times(zh, "共 12 个 SDA 变量中，有 12 个未使用，第 1 步已发现它们在所有样本上都相同。"), 1);
  // The line is looked up by its first word because its place among the logs is not part of what
  // is tested. The check against end() must come before the iterator is read.
  const auto selected = std::find_if(en.begin(), en.end(), [](const std::string& l) { return l.rfind("Selected ", 0) == 0; });
  ASSERT_NE(selected, en.end());
  // Two raw and no generated variables must add up to 2. Had the raw covariates been counted again
  // as selected ones, the total would differ.
  EXPECT_EQ(selected->rfind("Selected 2 variables (2 raw + 0 SDA) using ", 0), 0u) << *selected;
  // Even with nothing to rank, the line must report the blocks that were formed and not a count of
  // zero.
  EXPECT_EQ(selected->find(" using 0 spatial blocks"), std::string::npos) << *selected;
  ASSERT_GE(d->n_outputs, 2);
  EXPECT_EQ(d->outputs[0].table.nrow, 2);  // dist and part.a: no candidate to rank
  EXPECT_EQ(d->outputs[1].table.nrow, 0);  // nothing selected
  // The path without candidates has to give identical bytes under another option pair as well,
  // just as the usual path does in check_select.
  EXPECT_EQ(run_bytes("sda", params(all), all.views, {8, 1}), bytes);
  // Here the field step kept variables, so the same empty list is refused with status 1 as a
  // missing choice.
  DecodedResult asked(run_bytes("sda", params(some), some.views, {2, 0}));
  EXPECT_EQ(asked->status, 1);
  EXPECT_STREQ(asked->message_en, "Choose the SDA variables.");
  EXPECT_STREQ(asked->message_zh, "请选择 SDA 变量。");
}

// Three of the eight variables are blank at one sample where the other five have values. The
// sample thus lies on the grid, and it is the incomplete variables that leave, not the sample.
TEST(SdSelect, LeavesOutIncompleteGeneratedVariablesWithAWarning) {
  morvex::sd::testing::Meuse meuse;
  const auto samples = metres(*meuse.samples);
  const auto grid = metres(*meuse.grid);
  AfterField f("sdo", R"({"samples":"samples","grid":"grid","covariates":["dist","part.a"],"buffers":[200,400]})",
               *samples, *grid);
  ASSERT_EQ(f.generated.size(), 8u);
  // Taken from the front of generated, in its order, because the warning is expected to list the
  // names in that same order.
  const std::vector<std::string> out(f.generated.begin(), f.generated.begin() + 3);
  // Row 7 is record 8 in the message, as records are counted from 1.
  const auto some_out = blanked(*f.samples, out, [](int64_t r) { return r == 7; });
  const std::vector<morvex_table> views = {some_out->view(), grid->view()};
  const std::string params = R"({"step":"select","samples":"samples","y":"zinc","covariates":["dist"],)"
                             R"("candidates":)" + f.list() + R"(,"catalog":")" + f.catalog->path +
                             R"(","blockSize":500,"B":20})";
  DecodedResult d(run_bytes("sdo", params, views, {2, 0}));
  ASSERT_EQ(d->status, 0) << d->message_en;
  ASSERT_GE(d->n_logs, 2);
  // The counts of used samples come first, at index 0, so this warning is expected at index 1.
  // Level 1 is the level these tests expect of warnings.
  EXPECT_EQ(d->logs[1].level, 1);
  const std::string list = out[0] + ", " + out[1] + ", " + out[2];
  EXPECT_EQ(std::string(d->logs[1].text_en),
            "3 of 8 SDO variables were left out because they have missing values, their neighbourhoods being "
            "empty at 1 sample (record 8): " + list + ".");
  EXPECT_EQ(std::string(d->logs[1].text_zh),
            "共 8 个 SDO 变量中，有 3 个在 1 个样本（记录 8）处邻域为空、有缺失值，已去掉：" + out[0] + "、" + out[1] +
                "、" + out[2] + "。");
  EXPECT_EQ(d->outputs[0].table.nrow, 6);  // dist and the five complete variables
}

// Lists in other messages are cut short, such as the record list that ends in "and 128 more"
// further down. The names of left-out variables must be given in full at both of these lengths.
TEST(SdSelect, EightOrNineLeftOutAreEachNamed) {
  morvex::sd::testing::Meuse meuse;
  const auto samples = metres(*meuse.samples);
  const auto grid = metres(*meuse.grid);
  AfterField f("sdo", R"({"samples":"samples","grid":"grid","covariates":["dist","part.a"],"buffers":[200,400,600]})",
               *samples, *grid);
  // The third radius raises the count from 8 to 12, so that even with nine variables blanked three
  // complete ones remain and the run still succeeds.
  ASSERT_EQ(f.generated.size(), 12u);
  for (size_t k : {8u, 9u}) {
    const std::vector<std::string> out(f.generated.begin(), f.generated.begin() + static_cast<int64_t>(k));
    const auto some_out = blanked(*f.samples, out, [](int64_t r) { return r == 7; });
    const std::vector<morvex_table> views = {some_out->view(), grid->view()};
    const std::string params = R"({"step":"select","samples":"samples","y":"zinc","covariates":["dist"],)"
                               R"("candidates":)" + f.list() + R"(,"catalog":")" + f.catalog->path +
                               R"(","blockSize":500,"B":20})";
    DecodedResult d(run_bytes("sdo", params, views, {2, 0}));
    ASSERT_EQ(d->status, 0) << d->message_en;
    ASSERT_GE(d->n_logs, 2);
    // Eight or nine, each is named.
    std::string list, list_zh;
    // The expected lists are joined by hand, with a comma and a space in English and the
    // enumeration comma in Chinese, and with no separator before the first name.
    for (size_t i = 0; i < out.size(); ++i) {
      list += (i ? ", " : "") + out[i];
      list_zh += (i ? "、" : "") + out[i];
    }
    EXPECT_EQ(std::string(d->logs[1].text_en),
              std::to_string(k) + " of 12 SDO variables were left out because they have missing values, their "
              "neighbourhoods being empty at 1 sample (record 8): " + list + ".");
    EXPECT_EQ(std::string(d->logs[1].text_zh), "共 12 个 SDO 变量中，有 " + std::to_string(k) +
                                                   " 个在 1 个样本（记录 8）处邻域为空、有缺失值，已去掉：" + list_zh + "。");
  }
}

// sdo's field on meuse in metres and the selection's parameters over it.
struct SdoSelectOnMeuse {
  // The order of these members matters. They are initialised as declared, and each one reads those
  // before it: the converted tables need meuse, f needs both tables, and params needs the list and
  // the catalogue path of f. Moving one up would make it read a member that is not yet
  // constructed.
  morvex::sd::testing::Meuse meuse;
  std::unique_ptr<morvex::io::LoadedTable> samples = metres(*meuse.samples);
  std::unique_ptr<morvex::io::LoadedTable> grid = metres(*meuse.grid);
  // The candidates are made from both dist and part.a, while params names dist as the only raw
  // covariate. A test that needs part.a as well must edit its own copy of the string.
  AfterField f{"sdo", R"({"samples":"samples","grid":"grid","covariates":["dist","part.a"],"buffers":[200,400]})",
               *samples, *grid};
  std::string params = R"({"step":"select","samples":"samples","y":"zinc","covariates":["dist"],)"
                       R"("candidates":)" + f.list() + R"(,"catalog":")" + f.catalog->path +
                       R"(","blockSize":500,"B":20})";
};

// A sample in a gap of a raw covariate is left out with its record, not a
// refusal of the whole run; the covariates are listed as each language
// lists names.
TEST(SdSelect, ASampleInAGapOfARawCovariateIsLeftOutAndNamed) {
  // blank names the raw covariates that lose their value at the chosen samples; en and zh are the
  // exact warnings expected for them.
  struct Case {
    std::vector<std::string> blank;
    std::string en, zh;
  };
  const std::vector<Case> cases = {
      // Said as the field step says it, with the largest radius.
      {{"dist"},
       "2 samples on the grid have no value of dist within 400, as the first step named them: they are left out of "
       "the models, and leave no variable out.",
       "格网上有 2 个样本在 400 内没有 dist 的值，第 1 步已列出这些样本：模型不用这些样本，也不因它们去掉任何变量。"},
      {{"dist", "part.a"},
       "2 samples on the grid have no value of dist, part.a within 400, as the first step named them: they are left "
       "out of the models, and leave no variable out.",
       "格网上有 2 个样本在 400 内没有 dist、part.a 的值，第 1 步已列出这些样本：模型不用这些样本，也不因它们去掉任何变量。"},
  };
  SdoSelectOnMeuse m;
  const AfterField& f = m.f;
  const auto& grid = m.grid;
  // A copy is taken because the next statement changes it, while the fixture's own string stays as
  // it was.
  std::string params = m.params;
  // The 21 characters replaced are exactly the text searched for: 12 for the quoted key, 1 for the
  // colon and 8 for the list with dist. If the wording in the fixture changes, find returns npos
  // and replace throws, so the two must be edited together. Both covariates are needed in the
  // model for a gap in part.a to count.
  params.replace(params.find(R"("covariates":["dist"])"), 21, R"("covariates":["dist","part.a"])");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.en);
    // Only raw covariates are blanked at rows 3 and 40. The generated variables keep their values
    // there, so these two samples are on the grid and must not be reported as lying off it.
    const auto gap = blanked(*f.samples, c.blank, [](int64_t r) { return r == 3 || r == 40; });
    const std::vector<morvex_table> views = {gap->view(), grid->view()};
    DecodedResult d(run_bytes("sdo", params, views, {2, 0}));
    ASSERT_EQ(d->status, 0) << d->message_en;
    std::string en, zh;
    for (int32_t i = 0; i < d->n_logs; ++i) {
      // The warning is found by its phrase and not by its index. If none matches, en and zh stay
      // empty and the comparisons after the loop fail.
      if (std::string(d->logs[i].text_en).find(" have no value of ") == std::string::npos) continue;
      en = d->logs[i].text_en;
      zh = d->logs[i].text_zh;
    }
    EXPECT_EQ(en, c.en);
    EXPECT_EQ(zh, c.zh);
  }
}

// A sample at which every generated variable is missing lies off the grid:
// it leaves the used samples with a count and the reach of the field step
// (the largest radius of the catalogue), the variables stay; with every
// sample off the grid the step refuses.
TEST(SdSelect, SamplesWithoutAnyGeneratedValueAreLeftOutAsOffTheGrid) {
  SdoSelectOnMeuse m;
  const AfterField& f = m.f;
  const auto& grid = m.grid;
  const std::string& params = m.params;
  // Plain function pointers are enough for off, since the lambdas below capture nothing and
  // convert to them.
  struct Case {
    bool (*off)(int64_t);
    const char* en;
    const char* zh;
  };
  // The two cases cover the plural and the singular wording. Rows 0 to 4 leave 150 of the 155
  // samples on the grid, and row 3 alone leaves 154.
  const Case cases[] = {
      {[](int64_t r) { return r < 5; },
       "5 of 155 samples have no grid cell with a value within 400, as the first step named them: they have no SDO "
       "values. They are left out of the models; 150 samples lie on the grid.",
       "155 个样本中有 5 个在 400 内没有有值的格元，第 1 步已列出这些样本：它们没有 SDO 值。"
       "模型不用这些样本；位于格网上的样本有 150 个。"},
      {[](int64_t r) { return r == 3; },
       "1 of 155 samples has no grid cell with a value within 400, as the first step named it: it has no SDO values. "
       "It is left out of the models; 154 samples lie on the grid.",
       "155 个样本中有 1 个在 400 内没有有值的格元，第 1 步已列出该样本：它没有 SDO 值。"
       "模型不用该样本；位于格网上的样本有 154 个。"},
  };
  for (const Case& c : cases) {
    // All generated variables are blanked at the chosen rows, unlike the earlier tests that blank
    // some of them. This is what turns a gap in a variable into a sample that lies off the grid.
    const auto off = blanked(*f.samples, f.generated, c.off);
    const std::vector<morvex_table> views = {off->view(), grid->view()};
    DecodedResult d(run_bytes("sdo", params, views, {2, 0}));
    ASSERT_EQ(d->status, 0) << d->message_en;
    ASSERT_GE(d->n_logs, 2);
    EXPECT_EQ(d->logs[1].level, 1);
    EXPECT_STREQ(d->logs[1].text_en, c.en);
    EXPECT_STREQ(d->logs[1].text_zh, c.zh);
    // The count is dist plus eight variables. Dropping the samples first matters: if completeness
    // were judged before, each variable would have a gap and none would stay.
    EXPECT_EQ(d->outputs[0].table.nrow, 9) << "dist and all eight variables stay";
  }
  // With every row blanked no sample is left on the grid, so the expected refusal speaks of the
  // reach and the coordinate system and not of single variables.
  const auto none = blanked(*f.samples, f.generated, [](int64_t) { return true; });
  const std::vector<morvex_table> views = {none->view(), grid->view()};
  DecodedResult d(run_bytes("sdo", params, views, {2, 0}));
  EXPECT_EQ(d->status, 2);
  EXPECT_STREQ(d->message_en,
               "None of the 155 samples lies on the grid: no grid cell with a value lies within 400 of any of them. "
               "Check that the samples and the grid cover the same area, in the same coordinate system.");
  // Seven on the grid are too few for the forests: the refusal says so, not
  // that samples lack a value of y or a location.
  const auto few = blanked(*f.samples, f.generated, [](int64_t r) { return r >= 7; });
  // Seven samples, rows 0 to 6, keep their generated values, three short of the 10 that the
  // refusal asks for.
  const std::vector<morvex_table> few_views = {few->view(), grid->view()};
  DecodedResult seven(run_bytes("sdo", params, few_views, {2, 0}));
  EXPECT_EQ(seven->status, 2);
  // The numbers fit together: 7 on the grid and 148 off it make 155. The list starts at record 8,
  // the first one blanked, shows 20 records up to 27, and sums up the remaining 128.
  EXPECT_STREQ(seven->message_en,
               "Only 7 of 155 samples lie on the grid, with a grid cell that has a value within 400; the other 148 have "
               "none within that reach (records 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27 "
               "and 128 more). The selection and the prediction "
               "need at least 10 samples on the grid. Check that the samples and the grid cover the same area, in the same "
               "coordinate system, or use a larger buffer radius.");
  EXPECT_STREQ(seven->message_zh,
               "155 个样本中只有 7 个位于格网上（400 内有有值的格元），其余 148 个在该范围内没有有值的格元（记录 8、9、10、11、12、13、14、15、16、17、18、19、20、21、22、23、24、25、26、27 "
               "及另外 128 个）。变量选择和预测至少需要格网上的 10 个样本。请检查样本与格网是否覆盖同一区域、坐标系是否一致，或增大缓冲半径。");
}

// The field step judges the samples by its response: which records are left
// out, which radii reach every sample and which variables are constant. A
// later step given another response would use records the field step never
// judged, so it refuses and names both, and the field step as the step bar
// names it; the same response, or a field step run without one, goes on.
TEST(SdSelect, AResponseOtherThanTheFieldStepsIsRefusedWithBothNamed) {
  morvex::sd::testing::Meuse meuse;
  const auto samples = metres(*meuse.samples);
  const auto grid = metres(*meuse.grid);
  // An empty y leaves the key out of the request altogether, which stands for a field step run
  // without a response. Testing *y works because an empty C string starts with its terminator.
  const auto lonlat_step = [](const char* y) {
    return std::string(R"({"samples":"samples","grid":"grid","covariates":["dist","part.a"],"buffers":[0.15,0.3],)"
                       R"("quantiles":[0,0.1,0.5,0.9,1])") +
           (*y ? std::string(R"(,"y":")") + y + "\"" : "") + "}";
  };
  // The planar request has no quantiles and gives its radii in coordinate units, so the two
  // builders cannot be exchanged between the methods.
  const auto planar_step = [](const char* y) {
    return std::string(R"({"samples":"samples","grid":"grid","covariates":["dist","part.a"],"buffers":[200,400])") +
           (*y ? std::string(R"(,"y":")") + y + "\"" : "") + "}";
  };
  // scales_y is the response given to the field step, empty if it had none, and y is the one given
  // to the later step named by step.
  struct Case {
    const char* method;
    const char* step;
    const char* scales_y;
    const char* y;
    bool refused;
  };
  // The first three rows disagree and are refused, one of them in the step cv, so the check is not
  // tied to select. The fourth repeats the same response, and the last has a field step without
  // one, so there is nothing to disagree with.
  for (const Case& c : std::vector<Case>{{"sdo", "select", "zinc", "om", true},
                                         {"sdo", "cv", "zinc", "om", true},
                                         {"sda", "select", "zinc", "elev", true},
                                         {"sdo", "select", "zinc", "zinc", false},
                                         {"sdo", "select", "", "om", false}}) {
    const bool geographic = std::string(c.method) == "sda";
    // Tables and radii must match: sda gets the longitude and latitude tables with radii in
    // kilometres, sdo the converted ones with radii in coordinate units.
    const AfterField f(c.method, geographic ? lonlat_step(c.scales_y) : planar_step(c.scales_y),
                       geographic ? *meuse.samples : *samples, geographic ? *meuse.grid : *grid);
    // The folds key is added for cv only. Small values of B and selectTrees are enough, because
    // these cases check whether a run is let through and not what it selects.
    const std::string params = std::string(R"({"step":")") + c.step + R"(","samples":"samples","y":")" + c.y +
                               R"(","covariates":["dist"],"candidates":)" + f.list() + R"(,"catalog":")" +
                               f.catalog->path + R"(","blockSize":)" + (geographic ? "0.5" : "500") +
                               R"(,"B":5,"selectTrees":20)" + (std::string(c.step) == "cv" ? R"(,"folds":3)" : "") +
                               "}";
    DecodedResult d(run_bytes(c.method, params, f.views, {2, 0}));
    const std::string what = std::string(c.method) + " " + c.step + " " + c.scales_y + " → " + c.y;
    // An accepted run is judged by its status alone. The checks after this point describe the
    // refusal, so the loop has to skip them.
    if (!c.refused) {
      EXPECT_EQ(d->status, 0) << what << ": " << (d->message_en ? d->message_en : "");
      continue;
    }
    const std::string judged = c.scales_y, y = c.y;
    // The refusal names the field step differently for each method, so the expected text is put
    // together from these names and the two responses.
    const std::string step = geographic ? "SDA variables" : "SDO variables", step_zh = geographic ? "SDA 变量" : "SDO 变量";
    EXPECT_EQ(d->status, 1) << what;
    EXPECT_EQ(std::string(d->message_en ? d->message_en : ""),
              "The " + step + " step judged the samples by the response " + judged +
                  " (which samples are left out, the radii and the constant checks), but here the response is " + y +
                  ". Choose " + judged + " as Y, or run the " + step + " step again with " + y + ".")
        << what;
    EXPECT_EQ(std::string(d->message_zh ? d->message_zh : ""),
              "“" + step_zh + "”一步按因变量 " + judged + " 判定样本（去掉哪些样本、各半径与常数检查），此处的因变量却是 " + y +
                  "。请选 " + judged + " 作为 Y，或以 " + y + " 重新运行“" + step_zh + "”一步。")
        << what;
    EXPECT_EQ(d->n_outputs, 0) << what;
  }
}

// The one warning that starts with head says en and zh.
void expect_warned_once(const DecodedResult& d, const std::string& head, const std::string& en, const std::string& zh) {
  // Counting the matches makes both a missing and a repeated warning fail. A log that starts with
  // head but goes on differently fails the comparisons of the text.
  int said = 0;
  for (int32_t i = 0; i < d->n_logs; ++i) {
    if (std::string(d->logs[i].text_en).rfind(head, 0) == std::string::npos) continue;
    ++said;
    EXPECT_EQ(d->logs[i].level, 1);
    EXPECT_EQ(std::string(d->logs[i].text_en), en);
    EXPECT_EQ(std::string(d->logs[i].text_zh), zh);
  }
  EXPECT_EQ(said, 1) << head;
}

// A response the field step made from a covariate (its step run without Y,
// the selection given one of its variables as Y) is that covariate seen
// through a window: the covariate and its other variables are near-copies of
// it, so it is refused as a covariate for Y is, naming them.
TEST(SdSelect, AResponseTheScalesStepGeneratedIsRefusedNamingItsCovariatesVariables) {
  morvex::sd::testing::Meuse meuse;
  const AfterField f("sda",
                     R"({"samples":"samples","grid":"grid","covariates":["dist","part.a"],"buffers":[0.15,0.3],)"
                     R"("quantiles":[0,1]})",
                     *meuse.samples, *meuse.grid);
  ASSERT_GE(f.generated.size(), 2u);
  // One of the generated variables becomes the response. It is a column of the samples like any
  // other, so only the catalogue can tell that it was made from a covariate.
  const std::string y = f.generated.front();
  // The covariate itself comes first in the list, followed by its other variables in the order in
  // which they were generated. The refusal is expected to name them in this order.
  std::vector<std::string> kin = {"dist"};
  std::string candidates = "[";
  for (const std::string& v : f.generated) {
    // The response is kept out of both lists, since it must not be offered as its own candidate
    // and is named separately in the message. Variables of part.a become candidates but are not
    // kin.
    if (v == y) continue;
    // The string starts as a single bracket, so a length above 1 means that a name has already
    // been added and a comma is needed.
    candidates += (candidates.size() > 1 ? ",\"" : "\"") + v + "\"";
    if (v.rfind("dist_", 0) == 0) kin.push_back(v);
  }
  candidates += "]";
  // The expected messages have dist written into them, so this guards the assumption that the
  // first generated variable comes from it. The next check makes sure that at least one other
  // variable is there to be named.
  ASSERT_EQ(y.rfind("dist_", 0), 0u) << y;
  ASSERT_GE(kin.size(), 2u);
  const std::string params = R"({"step":"select","samples":"samples","y":")" + y +
                             R"(","covariates":["dist","part.a"],"candidates":)" + candidates + R"(,"catalog":")" +
                             f.catalog->path + R"(","blockSize":0.5,"B":5,"selectTrees":20})";
  DecodedResult d(run_bytes("sda", params, f.views, {2, 0}));
  EXPECT_EQ(d->status, 1) << (d->message_en ? d->message_en : "");
  // The names are joined by name_list in the language of each message, so separators follow that
  // function and are not repeated here.
  EXPECT_EQ(std::string(d->message_en ? d->message_en : ""),
            "The response " + y + " was generated by the SDA variables step from the covariate dist: a model given dist or "
            "the variables made from it (the model's " + morvex::spatial::name_list(kin, morvex::spatial::Language::en) +
                ") to predict it says nothing. Choose a response the SDA variables step did not generate.");
  EXPECT_EQ(std::string(d->message_zh ? d->message_zh : ""),
            "因变量 " + y + " 是“SDA 变量”一步由协变量 dist 生成的变量：用 dist 及由它生成的变量（模型中的 " +
                morvex::spatial::name_list(kin, morvex::spatial::Language::zh) +
                "）预测它没有意义。请选择“SDA 变量”一步未生成的因变量。");
  EXPECT_EQ(d->n_outputs, 0);
}

// At a radius below the grid's spacing an SDA variable is its covariate's
// own cell: a selected one gives every model the covariate twice, so the
// selection says so with r, in both languages, and its table marks the copy.
TEST(SdSelect, ASelectedVariableThatCopiesACovariateOfTheModelIsSaid) {
  // The two radii lie on either side of the grid's spacing, so that only the smaller one, 0.03, is
  // expected to give a near-copy of the covariate.
  morvex::sd::testing::Meuse meuse;
  const AfterField f("sda",
                     R"({"samples":"samples","grid":"grid","covariates":["dist","part.a"],"buffers":[0.03,0.5],)"
                     R"("quantiles":[0,1]})",
                     *meuse.samples, *meuse.grid);
  // dist has to be among the raw covariates of this request, because the warning is about a
  // variable that repeats a covariate the model already takes.
  const std::string params = R"({"step":"select","samples":"samples","y":"zinc","covariates":["dist","part.a"],)"
                             R"("candidates":)" + f.list() + R"(,"catalog":")" + f.catalog->path +
                             R"(","blockSize":0.5,"B":5,"selectTrees":20})";
  DecodedResult d(run_bytes("sda", params, f.views, {2, 0}));
  ASSERT_EQ(d->status, 0) << d->message_en;
  // dist_b0.03t0 holds about one cell around each sample: r is near 1.
  const std::string en = "A selected variable moves with a covariate of the model at the samples (|r| of at least "
                         "0.99): dist_b0.03t0 nearly copies dist (r = 0.9980). Every model takes the covariates "
                         "themselves, so it gives the model that covariate a second time, and a gain with it is not "
                         "one of the surroundings.";
  const std::string zh = "有入选变量在样本上近似复制了模型中的协变量（|r| 不小于 0.99）：dist_b0.03t0 近似复制了 dist"
                         "（r = 0.9980）。每个模型都含协变量本身，因而它只是把该协变量再给模型一次；含它的增益并非来自周边信息。";
  expect_warned_once(d, "A selected variable moves", en, zh);
  ASSERT_EQ(d->n_outputs, 2);
  const morvex_table& t = d->outputs[1].table;
  // The column is looked up by name, and -1 stays if it is absent. The assertion then stops the
  // test before the value is used as an index.
  int32_t copy = -1;
  for (int32_t c = 0; c < t.ncol; ++c)
    if (std::string(t.cols[c].name) == "copy_of") copy = c;
  ASSERT_GE(copy, 0);
  // Stays false unless the variable is among the selected ones and its copy_of cell reads dist.
  // The cell is tested for null before a string is made from it.
  bool marked = false;
  for (int64_t r = 0; r < t.nrow; ++r)
    if (std::string(t.cols[0].strings[r]) == "dist_b0.03t0")
      marked = t.cols[copy].strings[r] != nullptr && std::string(t.cols[copy].strings[r]) == "dist";
  EXPECT_TRUE(marked);
}

// Two raw covariates that move together at the samples are both in every
// model, whatever the selection keeps: the selection step says so once, with
// r, in both languages; a covariate that does not is not named.
TEST(SdSelect, RawCovariatesThatNearlyCopyEachOtherAreSaidOnce) {
  // distc is added to both the samples and the grid, since the field step is given it as a
  // covariate along with both tables.
  morvex::sd::testing::Meuse meuse;
  const auto samples = morvex::sd::testing::with_rescaled(*metres(*meuse.samples), "dist", "distc");
  const auto grid = morvex::sd::testing::with_rescaled(*metres(*meuse.grid), "dist", "distc");
  AfterField f("sdo", R"({"samples":"samples","grid":"grid","covariates":["dist","distc","smooth"],"buffers":[200,400]})",
               *samples, *grid);
  // All three raw covariates go into the request, which makes two of them an exact linear pair and
  // leaves smooth as the one that must not be named.
  const std::string params = R"({"step":"select","samples":"samples","y":"zinc","covariates":["dist","distc","smooth"],)"
                             R"("candidates":)" + f.list() + R"(,"catalog":")" + f.catalog->path +
                             R"(","blockSize":500,"B":5,"selectTrees":20})";
  DecodedResult d(run_bytes("sdo", params, f.views, {2, 0}));
  ASSERT_EQ(d->status, 0) << d->message_en;
  // distc = 2 − 3·dist at every sample: r = −1 exactly.
  const std::string en = "A covariate moves with another at the samples (|r| of at least 0.99): distc nearly copies "
                         "dist (r = -1.0000). Every model takes the covariates themselves, so it is given one signal "
                         "twice; keep one of each pair.";
  const std::string zh = "有协变量在样本上近似复制了另一个协变量（|r| 不小于 0.99）：distc 近似复制了 dist（r = -1.0000）。"
                         "每个模型都含协变量本身，因而同一信息进入模型两次；每对请只保留一个。";
  expect_warned_once(d, "A covariate moves", en, zh);
  // Only one pair moves together, so the plural form of the warning must not appear in addition to
  // the singular one. The second check covers every log, so that smooth is not called a copy
  // anywhere.
  for (int32_t i = 0; i < d->n_logs; ++i) {
    EXPECT_EQ(std::string(d->logs[i].text_en).rfind("Covariates move", 0), std::string::npos);
    EXPECT_EQ(std::string(d->logs[i].text_en).find("smooth nearly"), std::string::npos);
  }
}

}  // namespace
