/*
 * Exercises the catalogue functions with small CSV files, with names alone and with generated
 * names. The fixture gives each test that needs files a temporary directory and removes it
 * afterwards. Refusals are stated as an error code with its English and Chinese text, and accepted
 * choices as the three parallel vectors. The reading tests share ReadSetup, whose rows contain a
 * duplicate on purpose, and the property at the end recomputes the owner of each candidate
 * independently.
 */
#include "gcf/catalog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <rapidcheck.h>

#include "core/error_testing.h"
#include "property.h"
#include "stats/na.h"
#include "testing_deadline.h"

namespace morvex::gcf {
namespace {

using morvex::testing::raises;
using S = std::vector<std::string>;

// Owns one temporary directory per test. Anything created in it must be listed in files_, because
// the directory can only be removed once it is empty.
class GcfCatalog : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "gcf_catalog_XXXXXX";
    // mkdtemp replaces the XXXXXX in the string's own buffer, so tmpl holds the real path only
    // after this call.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    for (const std::string& p : files_) std::remove(p.c_str());
    rmdir(dir_.c_str());
  }
  std::string write(const std::string& name, const std::string& content) {
    const std::string path = dir_ + "/" + name;
    // Binary mode keeps the BOM and CR LF of the cases byte for byte, and the temporary stream is
    // closed at the end of the statement, so the file is complete before its path is returned.
    std::ofstream(path, std::ios::binary) << content;
    files_.push_back(path);
    return path;
  }
  static Params with_catalog(const std::string& path, std::optional<std::string> y = std::nullopt) {
    // The y member is added only when given, because check_catalog asks whether the parameter
    // exists before it looks at the response.
    Json::Members m = {{"catalog", Json(path)}};
    if (y) m.emplace_back("y", Json(*y));
    return Params(Json::object(std::move(m)));
  }
  std::string dir_;
  std::vector<std::string> files_;
};

struct Expected {
  S features, groups, categories;
};

// Compares the vectors one by one, so a failure shows whether the names, the groups or the
// categories differ.
void expect_variables(const CatalogVariables& got, const Expected& want) {
  EXPECT_EQ(got.features, want.features);
  EXPECT_EQ(got.groups, want.groups);
  EXPECT_EQ(got.categories, want.categories);
}

// One table of files and choices, where each case isolates a rule of the file catalogue or the
// place of one check among the others.
TEST_F(GcfCatalog, CheckWithACatalogueFile) {
  struct Case {
    const char* what;
    std::string csv;
    S covariates, candidates;
    std::optional<std::string> y;
    int32_t code;  // 0: accepted
    std::string en, zh;
    Expected want;
  };
  const std::string head = "feature,group,category\n";
  // zinc has a generated variable here but no raw row, so it can serve as the response while only
  // zinc_P_1 gives it away.
  const std::string rows = head + "elev,elev,X\ndist,dist,X\nelev_P_a,elev,P\ndist_D_b,dist,D\nzinc_P_1,zinc,P\n";
  // The short-row case has category as its fourth column: elev_P_a,mean,elev has three cells and
  // is skipped, while elev,,elev,X has four and counts although its operator is empty. In the case
  // with four feature columns the later one wins, so the name read is elev and not wrong. The
  // header-only case with a candidate has no covariate either, which pins that the unknown
  // candidate is reported first.
  const Case cases[] = {
      {"catalogue order, not parameter order", rows, {"dist", "elev"}, {"dist_D_b", "elev_P_a"}, std::nullopt, 0, "", "",
       {{"elev", "dist", "elev_P_a", "dist_D_b"}, {"elev", "dist", "elev", "dist"}, {"X", "X", "P", "D"}}},
      {"empty file", "", {"elev"}, {}, std::nullopt, 2, "The variable catalogue is empty.", "变量目录为空。", {}},
      {"header only, a covariate", head, {"elev"}, {}, std::nullopt, 2,
       "The catalogue does not list elev as a raw covariate (X).", "变量目录中 elev 不是原始协变量（X）。", {}},
      {"header only, a candidate", head, {}, {"elev_P_a"}, std::nullopt, 2,
       "The GCF variable elev_P_a is not in the variable catalogue.", "GCF 变量 elev_P_a 不在变量目录中。", {}},
      {"no covariate", rows, {}, {"elev_P_a"}, std::nullopt, 1, "Choose the raw covariates (X) of the field.",
       "请选择 GCF 场的原始协变量（X）。", {}},
      {"missing column", "feature,group\nelev,elev\n", {"elev"}, {}, std::nullopt, 2,
       "The variable catalogue needs the columns feature, group and category.",
       "变量目录需要 feature、group、category 三列。", {}},
      {"the last feature column counts", "feature,group,category,feature\nwrong,elev,X,elev\n", {"elev"}, {},
       std::nullopt, 0, "", "", {{"elev"}, {"elev"}, {"X"}}},
      {"short rows skipped, rows ending at category used",
       "feature,operator,group,category\nelev_P_a,mean,elev\nelev,,elev,X\n", {"elev"}, {}, std::nullopt, 0, "", "",
       {{"elev"}, {"elev"}, {"X"}}},
      {"repeated variable: first position, last entry",
       head + "v,a,P\nelev,elev,X\nv,b,D\n", {"elev"}, {"v"}, std::nullopt, 0, "", "",
       {{"v", "elev"}, {"b", "elev"}, {"D", "X"}}},
      {"lower-case x is not raw", head + "elev,elev,x\n", {"elev"}, {}, std::nullopt, 2,
       "The catalogue does not list elev as a raw covariate (X).", "变量目录中 elev 不是原始协变量（X）。", {}},
      {"uncatalogued candidate", rows, {"elev"}, {"elev_P_zz"}, std::nullopt, 2,
       "The GCF variable elev_P_zz is not in the variable catalogue.", "GCF 变量 elev_P_zz 不在变量目录中。", {}},
      {"y among the predictors", rows, {"dist", "elev"}, {}, std::string("elev"), 1,
       "The response elev is also among the predictors: a model given y to predict y says nothing. Untick it, or "
       "choose another response.",
       "因变量 elev 同时在预测变量中：用 y 预测 y 没有意义。请取消勾选它，或选择其他因变量。", {}},
      {"a predictor generated from y", rows, {"dist"}, {"zinc_P_1"}, std::string("zinc"), 1,
       "The variable zinc_P_1 was generated from the response zinc: a model given y to predict y says nothing. "
       "Untick it, or run the Candidate variables step without zinc.",
       "变量 zinc_P_1 由因变量 zinc 生成：用 y 预测 y 没有意义。请取消勾选它，或在“候选变量”一步中去掉 zinc 后重新运行。", {}},
      {"every predictor generated from y is named", rows + "zinc_D_2,zinc,D\nzinc_P_3,zinc,P\n", {"dist"},
       {"zinc_P_1", "dist_D_b", "zinc_D_2", "zinc_P_3"}, std::string("zinc"), 1,
       "The variables zinc_P_1, zinc_D_2, zinc_P_3 were generated from the response zinc: a model given y to "
       "predict y says nothing. Untick them, or run the Candidate variables step without zinc.",
       "变量 zinc_P_1、zinc_D_2、zinc_P_3 由因变量 zinc 生成：用 y 预测 y 没有意义。请取消勾选它们，或在“候选变量”一步中"
       "去掉 zinc 后重新运行。", {}},
      {"y elsewhere", rows, {"dist"}, {"zinc_P_1"}, std::string("lead"), 0, "", "",
       {{"dist", "zinc_P_1"}, {"dist", "zinc"}, {"X", "P"}}},
      {"BOM and CR LF", "\xEF\xBB\xBF" "feature,group,category\r\nelev,elev,X\r\n", {"elev"}, {}, std::nullopt, 0, "",
       "", {{"elev"}, {"elev"}, {"X"}}},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The running number gives each case a file of its own within the shared directory.
    const Params params = with_catalog(write("c" + std::to_string(k++) + ".csv", c.csv), c.y);
    if (c.code == 0) {
      expect_variables(check_catalog(params, c.covariates, c.candidates, "GCF"), c.want);
    } else {
      EXPECT_TRUE(raises([&] { check_catalog(params, c.covariates, c.candidates, "GCF"); }, c.code, c.en, c.zh));
    }
  }
}

// Without a catalog parameter the names decide, so these cases cover the choice of owner, the
// refusals and the checks that follow.
TEST_F(GcfCatalog, CheckByTheNamingRule) {
  // Both a and a_P_b are followed by a marker in a_P_b_D_1; the longer one must win, which also
  // makes the category D instead of P.
  expect_variables(check_catalog(Params(), S{"a", "a_P_b"}, S{"a_P_b_D_1"}, "GCF"),
                   {{"a", "a_P_b", "a_P_b_D_1"}, {"a", "a_P_b", "a_P_b"}, {"X", "X", "D"}});
  // Equally long owners: the first in list order; a repeated covariate twice.
  expect_variables(check_catalog(Params(), S{"ab", "ab", "a"}, S{"ab_P_x", "a_D_y"}, "GCF"),
                   {{"ab", "ab", "a", "ab_P_x", "a_D_y"}, {"ab", "ab", "a", "ab", "a"}, {"X", "X", "X", "P", "D"}});
  // Each name misses in its own way: nothing after the marker, a letter other than P or D, a
  // beginning that is not elev, and no underscore right after elev, where the three characters
  // read are P_x.
  for (const char* cand : {"elev_P_", "elev_Q_x1", "ele_P_x", "elevP_x1"}) {
    SCOPED_TRACE(cand);
    const std::string c = cand;
    EXPECT_TRUE(raises([&] { check_catalog(Params(), S{"elev"}, S{c}, "SDA"); }, 2,
                       "Cannot tell which covariate the SDA variable " + c + " belongs to; give the variable catalogue.",
                       "无法判断 SDA 变量 " + c + " 属于哪个协变量；请提供变量目录。"));
  }
  // With both lists empty the name catalogue is empty and raises nothing itself, so the error
  // comes from the later check for covariates.
  EXPECT_TRUE(raises([] { check_catalog(Params(), S{}, S{}, "SDO"); }, 1, "Choose the raw covariates (X) of the field.",
                     "请选择 SDO 场的原始协变量（X）。"));
  EXPECT_TRUE(raises([] { check_catalog(Params::parse(R"({"y": "elev"})"), S{"elev"}, S{}, "GCF"); }, 1,
                     "The response elev is also among the predictors: a model given y to predict y says nothing. "
                     "Untick it, or choose another response.",
                     "因变量 elev 同时在预测变量中：用 y 预测 y 没有意义。请取消勾选它，或选择其他因变量。"));
  // A parameter of the wrong type must be refused rather than treated as absent, which would
  // quietly fall back to the names.
  EXPECT_TRUE(raises([] { check_catalog(Params::parse(R"({"catalog": 3})"), S{"elev"}, S{}, "GCF"); }, 1,
                     "Parameter 'catalog' must be a string.", "参数 'catalog' 必须是字符串。"));
}

// Paths that exist but are no regular file must fail like a missing one, and the size cap and a
// broken quote have errors of their own.
TEST_F(GcfCatalog, UnreadablePaths) {
  const std::string missing = dir_ + "/missing.csv";
  const std::string fifo = dir_ + "/fifo.csv";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Listed by hand, since write did not create it and TearDown could not remove the directory with
  // the pipe still inside.
  files_.push_back(fifo);
  // A sparse file one byte over the reader's cap of 1 GiB.
  const std::string big = write("big.csv", "feature,group,category\n");
  // Extending with truncate sets the length without writing the data; the shift is done in 64
  // bits, and the size is 1073741825 bytes.
  ASSERT_EQ(truncate(big.c_str(), (int64_t{1} << 30) + 1), 0);
  for (const std::string& path : {missing, fifo, dir_}) {
    SCOPED_TRACE(path);
    // Reading the pipe would wait for a writer without end.
    const auto check = [&] {
      // Opening a pipe that has no writer can block, so the deadline turns a hang into a failed
      // test.
      kestrow::deadlines::withinDeadline("Checking the catalogue",
                                         [&] { check_catalog(with_catalog(path), S{"elev"}, S{}, "GCF"); });
    };
    EXPECT_TRUE(raises(check, 2, "Cannot open file '" + path + "'.", "无法打开文件“" + path + "”。"));
  }
  EXPECT_TRUE(raises([&] { check_catalog(with_catalog(big), S{"elev"}, S{}, "GCF"); }, 2,
                     "File '" + big + "' is too large.", "文件“" + big + "”过大。"));
  EXPECT_TRUE(raises([&] { check_catalog(with_catalog(write("q.csv", "feature,\"group\ncategory\n")), S{"a"}, S{}, "GCF"); },
                     2, "CSV: unterminated quote (line 3).", "CSV：引号未闭合（第 3 行）。"));
}

// The samples are given as row numbers into the columns, so the same column yields different
// counts for different rows.
TEST(GcfMissingPredictors, SampleAndGridCounts) {
  const double na = r::na_real();
  const double inf = std::numeric_limits<double>::infinity();
  const std::string tail_en = ". The random forests cannot use missing predictors: fill them, or remove those samples, "
                              "and run again.";
  const std::string tail_zh = "个缺失值。随机森林不能使用缺失的预测变量：请补全这些值或删除这些样本后重新运行。";
  const std::vector<std::vector<double>> one_na = {{1, na, 3, 4}};
  // Only row 1 of the column is NA, and it is sampled once, giving 1 of 3.
  EXPECT_TRUE(raises([&] { check_missing_predictors(S{"v"}, one_na, std::vector<int64_t>{0, 1, 2}, false, "samples", "样本"); },
                     2, "Field 'v' has 1 missing value in the 3 samples" + tail_en,
                     "字段“v”在 3 个样本中有 1 " + tail_zh));
  // Row 1 is sampled twice and counts twice, giving 2 of 3. The grid test is on as well, but its
  // count over the column would be 1, so the text also shows that the sample test comes first.
  EXPECT_TRUE(raises(
      [&] { check_missing_predictors(S{"v"}, one_na, std::vector<int64_t>{1, 1, 0}, true, "sampled cells", "采样格元"); },
      2, "Field 'v' has 2 missing values in the 3 sampled cells" + tail_en, "字段“v”在 3 个采样格元中有 2 " + tail_zh));
  const std::vector<std::vector<double>> infinite = {{2, 3}, {-inf, 1}};
  // Field a is finite at both rows and passes; the negative infinity in b is what counts as
  // missing.
  EXPECT_TRUE(raises([&] { check_missing_predictors(S{"a", "b"}, infinite, std::vector<int64_t>{1, 0}, false, "samples", "样本"); },
                     2, "Field 'b' has 1 missing value in the 2 samples" + tail_en,
                     "字段“b”在 2 个样本中有 1 " + tail_zh));
  // Missing cells no sample uses pass unless the grid is tested; then the
  // first variable decides, its sample test before its grid test.
  const std::vector<std::vector<double>> grid = {{1, 2, inf, na}, {na, 1, 1, 1}};
  // Both samples sit on row 1, where a and b are finite, so the gaps elsewhere go unnoticed while
  // the grid test is off.
  EXPECT_NO_THROW(check_missing_predictors(S{"a", "b"}, grid, std::vector<int64_t>{1, 1}, false, "samples", "样本"));
  // Column a has two bad cells, the infinity and the NA. Column b has one too, but it is never
  // reached.
  EXPECT_TRUE(raises([&] { check_missing_predictors(S{"a", "b"}, grid, std::vector<int64_t>{1}, true, "samples", "样本"); }, 2,
                     "Field 'a' has 2 missing values among the 4 grid cells, where the prediction surfaces are "
                     "computed: fill them, or remove those cells from the grid, and run again.",
                     "字段“a”在 4 个格元中有 2 个缺失值，无法在这些格元上计算预测面：请补全这些值或从格网中删除这些格元后重新运行。"));
}

// Model variables and the sample values they take at rows {7, 0, 3, 3, 5, 1}.
struct ReadSetup {
  // The columns of values follow the order of these features, so index 2 is elev_D_b and index 4
  // is dist_P_c.
  CatalogVariables variables{{"elev", "elev_P_a", "elev_D_b", "dist", "dist_P_c"},
                             {"elev", "elev", "elev", "dist", "dist"},
                             {"X", "P", "D", "X", "P"}};
  std::vector<int64_t> rows{7, 0, 3, 3, 5, 1};
  std::vector<double> y{1.5, 3, 2.25, 5, 4.75, 0.5};
  std::vector<std::vector<double>> values;
  SelectionResult selection;
  ReadSetup() {
    const std::vector<double> v1 = {2.5, 1, 4, 3.5, 6, 2};
    const std::vector<double> v2 = {10, 20, 15, 40, 30, 5};
    // Row 3 is written twice: the later value stands for both samples on it.
    values.assign(5, std::vector<double>(8, 0.0));
    auto fill = [&](std::vector<double>& col, const std::vector<double>& v) {
      for (size_t k = 0; k < rows.size(); ++k) col[static_cast<size_t>(rows[k])] = v[k];
    };
    fill(values[2], v1);
    fill(values[4], v2);
    // elev and dist are chosen but have no frequency, and elev_P_a below has a frequency but is
    // not chosen, so only dist_P_c and elev_D_b can become entries.
    selection.variables = {"elev", "dist", "elev_D_b", "dist_P_c"};
    selection.frequencies = {{"dist_P_c", 1.0}, {"elev_P_a", 0.9}, {"elev_D_b", 0.8}};
  }
};

// Covers how cells become attributes, how repeated rows merge and how correlations treat repeated
// samples and NA.
TEST_F(GcfCatalog, ReadAttributesAndCorrelations) {
  ReadSetup s;
  // Rows 2 and 3 share row 3, so v1 at sample 2 reads 3.5 too:
  // y <- c(1.5, 3, 2.25, 5, 4.75, 0.5)
  // cor(y, c(2.5, 1, 3.5, 3.5, 6, 2)) = 0.60104298680478652
  // cor(y, c(10, 20, 40, 40, 30, 5)) = 0.74148339554238463
  const std::string csv =
      "feature,group,category,operator,scale,sign,buffer,tau\n"
      "elev,elev,X,,,,,\n"
      "elev_P_a,elev,P,mean,fine,p,250m,0.5\n"
      "elev_D_b,elev,D,sd,broad,NA,NA,abc\n"
      "dist,dist,X,,,,100,\n"
      "dist_P_c,dist,P,\"lisa\",,n,abc,\n"
      "dist_P_c,dist,P,NA,x,\"NA\",NA,2\n";
  const SelectedCatalog c = read_catalog(with_catalog(write("cat.csv", csv)), s.selection, s.variables, s.values,
                                         s.rows, s.y);
  // The 250 is read from 250m and the 0 from abc. The 100 belongs to dist, a raw covariate, and
  // the buffer of elev_D_b is NA, so neither appears.
  EXPECT_EQ(c.buffers, (std::vector<double>{0, 250}));
  EXPECT_EQ(c.covariates, (S{"elev", "dist"}));
  ASSERT_EQ(c.entries.size(), 2u);
  const SelectedVariable& a = c.entries[0];
  // dist_P_c comes first because the frequencies list it first, although elev_D_b comes earlier
  // among the features.
  EXPECT_EQ(a.variable, "dist_P_c");
  EXPECT_EQ(a.covariate, "dist");
  EXPECT_EQ(a.category, "P");
  // The second dist_P_c row has NA here, which does not erase lisa from the first. Its scale x
  // does replace the empty cell.
  EXPECT_EQ(a.op, "lisa");
  EXPECT_EQ(a.scale, "x");
  // Quotes do not protect the text NA: the quoted cell is skipped like a bare one, so the n of the
  // first row stays.
  EXPECT_EQ(a.sign, "n");
  // The first row's abc survives the NA of the second and reads as the number 0, unlike an empty
  // cell, which would give NA.
  EXPECT_EQ(a.buffer, 0);
  EXPECT_EQ(a.tau, 2);
  EXPECT_NEAR(a.r, 0.74148339554238463, 1e-14);
  const SelectedVariable& b = c.entries[1];
  EXPECT_EQ(b.variable, "elev_D_b");
  EXPECT_EQ(b.op, "sd");
  EXPECT_EQ(b.scale, "broad");
  EXPECT_EQ(b.sign, "");
  // An NA cell is never stored, so it reads as empty and becomes NA, while the abc under tau is
  // stored and becomes 0.
  EXPECT_TRUE(r::is_na(b.buffer));
  EXPECT_EQ(b.tau, 0);
  EXPECT_NEAR(b.r, 0.60104298680478652, 1e-14);

  // One missing response value is enough to make both correlations NA, since no sample is left
  // out.
  s.y[4] = r::na_real();
  // Empty parameters mean no attribute file: the entries still come from the selection, with empty
  // texts and NA numbers.
  const SelectedCatalog na = read_catalog(Params(), s.selection, s.variables, s.values, s.rows, s.y);
  ASSERT_EQ(na.entries.size(), 2u);
  for (const SelectedVariable& e : na.entries) {
    EXPECT_TRUE(r::is_na(e.r));
    EXPECT_TRUE(r::is_na(e.buffer));
    EXPECT_TRUE(r::is_na(e.tau));
    EXPECT_TRUE(e.op.empty() && e.scale.empty() && e.sign.empty());
  }
  EXPECT_TRUE(na.buffers.empty());
  // An empty or headerless file gives no attributes and no error.
  EXPECT_TRUE(read_catalog(with_catalog(write("empty.csv", "")), s.selection, s.variables, s.values, s.rows, s.y)
                  .buffers.empty());
}

// A known cell, then a known variable without that column, then an unknown variable.
TEST(GcfCatalogValue, Lookup) {
  const CatalogLookup lookup = {{"v", {{"buffer", "250"}}}};
  EXPECT_EQ(catalog_value(lookup, "v", "buffer"), "250");
  EXPECT_EQ(catalog_value(lookup, "v", "tau"), "");
  EXPECT_EQ(catalog_value(lookup, "w", "buffer"), "");
}

// Without a catalogue file, a candidate belongs to the longest chosen
// covariate its name begins with, followed by "_P_" or "_D_" and one
// character at least, and its category is that letter: covariates that
// begin one another's names ("elev", "elev_P") and markers inside names
// span the rule.
TEST(GcfCatalogProperty, ACandidateBelongsToTheLongestCovariateBeforeItsMarker) {
  kestrow::properties::check(200, [] {
    // The alphabet is small and contains the marker's own characters, so names often overlap: with
    // covariates a and a_P, candidate a_P_D_b fits both and must go to a_P with category D.
    const auto piece = rc::gen::container<std::string>(rc::gen::element('a', 'b', '_', 'P', 'D'));
    const auto covariates = *rc::gen::unique<S>(rc::gen::resize(4, rc::gen::nonEmpty(piece)));
    // Uniqueness matters for the comparison by position below, and the cap keeps the lists short.
    RC_PRE(!covariates.empty() && covariates.size() <= 6);
    const auto count = *rc::gen::inRange<size_t>(1, 8);
    S candidates;
    for (size_t k = 0; k < count; ++k) {
      const std::string& owner = *rc::gen::elementOf(covariates);
      // Building each name from a real covariate, a marker and at least one character guarantees
      // an owner, so check_catalog has no reason to refuse; a longer covariate than the one drawn
      // may still turn out to own it.
      const std::string name = owner + *rc::gen::element<std::string>("_P_", "_D_") + *rc::gen::nonEmpty(piece);
      // Names equal to a covariate or to an earlier candidate are left out, so that each name
      // stands for one variable and the sizes add up.
      if (std::find(covariates.begin(), covariates.end(), name) == covariates.end() &&
          std::find(candidates.begin(), candidates.end(), name) == candidates.end())
        candidates.push_back(name);
    }
    const CatalogVariables c = check_catalog(Params(), covariates, candidates, "GCF");
    RC_ASSERT(c.features.size() == covariates.size() + candidates.size());
    for (size_t i = 0; i < c.features.size(); ++i) {
      const std::string& name = c.features[i];
      // Covariates fill the first places in the order given, and the candidates follow in theirs.
      if (i < covariates.size()) {
        RC_ASSERT(name == covariates[i]);
        RC_ASSERT(c.groups[i] == name);
        RC_ASSERT(c.categories[i] == std::string("X"));
        continue;
      }
      RC_ASSERT(name == candidates[i - covariates.size()]);
      std::string longest;
      bool found = false;
      for (const std::string& cov : covariates) {
        const bool marked = name.size() >= cov.size() + 4 && name.starts_with(cov) &&
                            (name.compare(cov.size(), 3, "_P_") == 0 || name.compare(cov.size(), 3, "_D_") == 0);
        // Two covariates of equal length that both begin the name would be the same text, and they
        // are unique, so no tie can arise here.
        if (marked && (!found || cov.size() > longest.size())) {
          longest = cov;
          found = true;
        }
      }
      RC_ASSERT(found);
      RC_ASSERT(c.groups[i] == longest);
      // One past the covariate's end lies the letter between the two underscores: for a_D_b and
      // owner a it is name[2], the D.
      RC_ASSERT(c.categories[i] == std::string(1, name[longest.size() + 1]));
    }
  });
}

}  // namespace
}  // namespace morvex::gcf
