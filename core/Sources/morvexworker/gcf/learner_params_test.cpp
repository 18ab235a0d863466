#include "gcf/learner_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/column.h"
#include "core/error_testing.h"
#include "core/loaded_table.h"
#include "gcf/tables.h"
#include "stats/na.h"

namespace morvex::gcf {
namespace {

using morvex::testing::raises;

struct ReaderCase {
  const char* params;
  int32_t code;  // 0: accepted
  const char* en;
  const char* zh;
};

std::string range_en(const char* key, const char* lo, const char* hi, const char* got) {
  return std::string("Parameter '") + key + "' must be between " + lo + " and " + hi + " (got " + got + ").";
}
std::string range_zh(const char* key, const char* lo, const char* hi, const char* got) {
  return std::string("参数 '") + key + "' 必须在 " + lo + " 与 " + hi + " 之间（实际为 " + got + "）。";
}

TEST(GcfLearnerParams, SelectReaderChecksInOrderWithBothTexts) {
  const std::string frac_en = range_en("frac", "1.0000000000000001e-09", "1", "0");
  const std::string frac_zh = range_zh("frac", "1.0000000000000001e-09", "1", "0");
  const std::string ktop_en = range_en("ktop", "1", "1000000", "0");
  const std::string ktop_zh = range_zh("ktop", "1", "1000000", "0");
  const std::string block_en = "The spatial block size must be a positive number.";
  const std::string block_zh = "空间块大小必须是正数。";
  struct Case {
    std::string params;
    int32_t code;
    std::string en, zh;
  };
  const Case cases[] = {
      {R"({"blockSize": 500})", 0, "", ""},
      {R"({"blockSize": 1e-300})", 0, "", ""},
      {R"({"blockSize": 500, "frac": 1, "pi": 0})", 0, "", ""},
      {R"({"blockSize": 500, "pi": 1, "ktop": 3.0})", 0, "", ""},
      {R"({"blockSize": 500, "frac": 0})", 1, frac_en, frac_zh},
      {R"({"blockSize": 500, "ktop": 2.5})", 1, "Parameter 'ktop' must be an integer.", "参数 'ktop' 必须是整数。"},
      // ktop's range is tested before frac's.
      {R"({"blockSize": 500, "frac": 5, "ktop": 0})", 1, ktop_en, ktop_zh},
      {R"({"blockSize": 500, "B": 0})", 1, range_en("B", "1", "10000", "0"), range_zh("B", "1", "10000", "0")},
      {R"({"blockSize": 500, "seed": 0})", 1, range_en("seed", "1", "2147483647", "0"),
       range_zh("seed", "1", "2147483647", "0")},
      {R"({"blockSize": 500, "seed": -5})", 1, range_en("seed", "1", "2147483647", "-5"),
       range_zh("seed", "1", "2147483647", "-5")},
      {R"({"blockSize": 500, "seed": -2147483648})", 1, range_en("seed", "1", "2147483647", "-2147483648"),
       range_zh("seed", "1", "2147483647", "-2147483648")},
      {R"({"blockSize": 500, "pi": 1.5})", 1, range_en("pi", "0", "1", "1.5"), range_zh("pi", "0", "1", "1.5")},
      {R"({"blockSize": 0})", 1, block_en, block_zh},
      {R"({"blockSize": -1})", 1, block_en, block_zh},
      {R"({"blockSize": 1e400})", 1, block_en, block_zh},
      {R"({})", 1, "Missing required parameter 'blockSize'.", "缺少必需的参数 'blockSize'。"},
      {R"({"blockSize": null})", 1, "Missing required parameter 'blockSize'.", "缺少必需的参数 'blockSize'。"},
      {R"({"blockSize": "500"})", 1, "Parameter 'blockSize' must be a number.", "参数 'blockSize' 必须是数字。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const Params params = Params::parse(c.params);
    double block = 0;
    if (c.code == 0) {
      EXPECT_NO_THROW(read_select_params(params, block));
    } else {
      EXPECT_TRUE(raises([&] { read_select_params(params, block); }, c.code, c.en, c.zh));
    }
  }
}

TEST(GcfLearnerParams, SelectReaderValues) {
  double block = 0;
  const SelectParams d = read_select_params(Params::parse(R"({"blockSize": 250})"), block);
  EXPECT_EQ(d.B, 80);
  EXPECT_EQ(d.frac, 0.7);
  EXPECT_EQ(d.pi, 0.6);
  EXPECT_EQ(d.ktop, 20);
  EXPECT_EQ(d.select_trees, 200);
  EXPECT_EQ(d.seed, 1);
  EXPECT_EQ(d.label, "GCF");
  EXPECT_EQ(block, 250);

  const SelectParams s = read_select_params(
      Params::parse(R"({"B": 7, "frac": 0.5, "pi": 0.25, "ktop": 3.0, "selectTrees": 9, "seed": 2147483647,
                        "blockSize": 1e-300})"),
      block);
  EXPECT_EQ(s.B, 7);
  EXPECT_EQ(s.frac, 0.5);
  EXPECT_EQ(s.pi, 0.25);
  EXPECT_EQ(s.ktop, 3);
  EXPECT_EQ(s.select_trees, 9);
  EXPECT_EQ(s.seed, 2147483647);
  EXPECT_EQ(block, 1e-300);

  // The block size reaches the caller even when it is refused.
  block = 0;
  EXPECT_THROW(read_select_params(Params::parse(R"({"blockSize": -3})"), block), Error);
  EXPECT_EQ(block, -3);
}

TEST(GcfLearnerParams, CrossValidationReaders) {
  const CVParams d = read_cv_params(Params());
  EXPECT_EQ(d.folds, 5);
  EXPECT_EQ(d.seed_spatial, 36);
  EXPECT_EQ(d.seed_random, 1);
  EXPECT_EQ(d.trees, 500);
  EXPECT_EQ(d.learner_seed, 1);

  const CVParams c = read_cv_params(
      Params::parse(R"({"folds": 100, "seedSpatial": 0, "seedRandom": -5, "trees": 1, "learnerSeed": -2147483647})"));
  EXPECT_EQ(c.folds, 100);
  EXPECT_EQ(c.seed_spatial, 0);
  EXPECT_EQ(c.seed_random, -5);
  EXPECT_EQ(c.trees, 1);
  EXPECT_EQ(c.learner_seed, -2147483647);
  EXPECT_EQ(read_cv_params(Params::parse(R"({"folds": 2})")).folds, 2);

  struct Case {
    const char* params;
    std::string en, zh;
  };
  const Case refused[] = {
      {R"({"folds": 1})", range_en("folds", "2", "100", "1"), range_zh("folds", "2", "100", "1")},
      {R"({"folds": 101})", range_en("folds", "2", "100", "101"), range_zh("folds", "2", "100", "101")},
      {R"({"seedRandom": -2147483648})", range_en("seedRandom", "-2147483647", "2147483647", "-2147483648"),
       range_zh("seedRandom", "-2147483647", "2147483647", "-2147483648")},
      // folds is read and checked before trees.
      {R"({"trees": 0, "folds": 0})", range_en("folds", "2", "100", "0"), range_zh("folds", "2", "100", "0")},
      {R"({"learnerSeed": 1.5})", "Parameter 'learnerSeed' must be an integer.", "参数 'learnerSeed' 必须是整数。"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.params);
    EXPECT_TRUE(raises([&] { read_cv_params(Params::parse(c.params)); }, 1, c.en, c.zh));
  }
}

TEST(GcfLearnerParams, Partitions) {
  using L = std::vector<std::string>;
  EXPECT_EQ(read_partitions(Params()), (L{"spatial", "random"}));
  EXPECT_EQ(read_partitions(Params::parse(R"({"partitions": null})")), (L{"spatial", "random"}));
  EXPECT_EQ(read_partitions(Params::parse(R"({"partitions": "random"})")), (L{"random"}));
  // No partition leaves nothing to cross-validate: refused, not an empty table.
  EXPECT_TRUE(raises([] { read_partitions(Params::parse(R"({"partitions": []})")); }, 1,
                     "Choose at least one kind of cross-validation.", "请至少选择一种交叉验证。"));
  // A repeated partition would name its result columns twice, found only after
  // the whole cross-validation: refused as it is read.
  EXPECT_TRUE(raises([] { read_partitions(Params::parse(R"({"partitions": ["spatial", "spatial"]})")); }, 1,
                     "The partition 'spatial' is listed twice in 'partitions'.", "划分“spatial”在 partitions 中列出了两次。"));
  EXPECT_TRUE(raises([] { read_partitions(Params::parse(R"({"partitions": ["random", "spatial", "random"]})")); }, 1,
                     "The partition 'random' is listed twice in 'partitions'.", "划分“random”在 partitions 中列出了两次。"));
  const char* en = "Cross-validation partitions are 'spatial' and 'random'.";
  const char* zh = "交叉验证的划分只能是 spatial 和 random。";
  EXPECT_TRUE(raises([] { read_partitions(Params::parse(R"({"partitions": ["Random"]})")); }, 1, en, zh));
  EXPECT_TRUE(raises([] { read_partitions(Params::parse(R"({"partitions": ["random", ""]})")); }, 1, en, zh));
  EXPECT_TRUE(raises([] { read_partitions(Params::parse(R"({"partitions": [1]})")); }, 1,
                     "Parameter 'partitions' must be a list of strings.", "参数 'partitions' 必须是字符串列表。"));
}

TEST(GcfLearnerParams, BoundedInteger) {
  EXPECT_EQ(read_bounded_integer(Params(), "bins", 10, 2, 200), 10);
  EXPECT_EQ(read_bounded_integer(Params::parse(R"({"bins": 200})"), "bins", 10, 2, 200), 200);
  EXPECT_TRUE(raises([] { read_bounded_integer(Params::parse(R"({"bins": 1})"), "bins", 10, 2, 200); }, 1,
                     range_en("bins", "2", "200", "1"), range_zh("bins", "2", "200", "1")));
  // Far outside 32 bits: refused by the range, never narrowed first.
  EXPECT_TRUE(raises([] { read_bounded_integer(Params::parse(R"({"bins": 4294967298})"), "bins", 10, 2, 200); },
                     1, range_en("bins", "2", "200", "4294967298"), range_zh("bins", "2", "200", "4294967298")));
}

TEST(GcfLearnerParams, KnownParameters) {
  const std::vector<std::string> keys = {"B", "frac"};
  struct Case {
    const char* params;
    const char* refused;  // nullptr: passes
  };
  const Case cases[] = {
      {R"({"B": 1, "frac": 0.5})", nullptr},
      {R"({"_geographic": ["samples"], "B": 1})", nullptr},
      // A null value counts as absent.
      {R"({"unknown": null, "B": 1})", nullptr},
      {R"({"": 1})", ""},
      {R"({"B": 1, "second": 1, "third": 2})", "second"},
      {R"({"b": 1})", "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const Params params = Params::parse(c.params);
    if (c.refused == nullptr) {
      EXPECT_NO_THROW(check_known_parameters(params, keys));
    } else {
      const std::string k = c.refused;
      EXPECT_TRUE(raises([&] { check_known_parameters(params, keys); }, 1, "Unknown parameter '" + k + "'.",
                         "未知参数“" + k + "”。"));
    }
  }
  const std::vector<std::string> with_empty = {""};
  EXPECT_NO_THROW(check_known_parameters(Params::parse(R"({"": 1})"), with_empty));
  EXPECT_NO_THROW(check_known_parameters(Params::parse(R"({"_x": 1})"), std::vector<std::string>{}));
  EXPECT_THROW(check_known_parameters(Params::parse(R"({"B": 1})"), std::vector<std::string>{}), Error);
}

TEST(GcfTables, CoordinatesAndNumericFields) {
  const double na = r::na_real();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(is_coordinate_name(".y"));
  EXPECT_FALSE(is_coordinate_name("X"));
  EXPECT_FALSE(is_coordinate_name("x "));
  using P = std::pair<std::string, std::string>;
  {
    io::LoadedTable t("grid", {make_numeric_column(".x", {na, 1}), make_numeric_column(".y", {0, 1}),
                               make_numeric_column("x", {0, 1}), make_numeric_column("y", {0, 1})});
    EXPECT_EQ(table_coordinates(t.view()), (P{".x", ".y"}));
  }
  {
    io::LoadedTable t("grid", {make_numeric_column(".x", {na, nan}), make_numeric_column(".y", {0, 1}),
                               make_numeric_column("x", {0, 1}), make_numeric_column("y", {0, 1})});
    EXPECT_EQ(table_coordinates(t.view()), (P{"x", "y"}));
  }
  {
    io::LoadedTable t("grid", {make_numeric_column(".x", {1}), make_numeric_column("x", {0}),
                               make_numeric_column("y", {0})});
    EXPECT_EQ(table_coordinates(t.view()), (P{"x", "y"}));
  }
  {
    io::LoadedTable t("samples", {make_numeric_column(".x", {}), make_numeric_column(".y", {})});
    EXPECT_TRUE(raises([&] { table_coordinates(t.view()); }, 2,
                       "Table 'samples' has no coordinates (the geometry's .x/.y, or fields x and y).",
                       "表“samples”没有坐标（几何的 .x/.y，或字段 x 和 y）。"));
  }
  {
    io::LoadedTable t("samples", {make_numeric_column(".x", {na}), make_numeric_column(".y", {1}),
                                  make_numeric_column("x", {1})});
    EXPECT_THROW(table_coordinates(t.view()), Error);
  }
  io::LoadedTable t("t", {make_integer_column("i", {3, r::kNaInteger}), make_string_column("s", {"a"}),
                          make_logical_column("l", {1})});
  const std::vector<double> i = numeric_field(t.view(), "i");
  ASSERT_EQ(i.size(), 2u);
  EXPECT_EQ(i[0], 3);
  EXPECT_TRUE(r::is_na(i[1]));
  EXPECT_TRUE(raises([&] { numeric_field(t.view(), "s"); }, 2, "Field 's' is not numeric.", "字段“s”不是数值型。"));
  EXPECT_TRUE(raises([&] { numeric_field(t.view(), "l"); }, 2, "Field 'l' is not numeric.", "字段“l”不是数值型。"));
  EXPECT_TRUE(raises([&] { numeric_field(t.view(), "z"); }, 2, "Field 'z' not found in 't'.", "在“t”中找不到字段“z”。"));
}

}  // namespace
}  // namespace morvex::gcf
