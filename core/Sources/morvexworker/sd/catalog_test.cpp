#include "sd/catalog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/error_testing.h"
#include "sd/methods.h"
#include "sd/sd_test_fixture.h"
#include "stats/na.h"
#include "testing_deadline.h"

namespace {

using morvex::Params;
using morvex::sd::CatalogEntry;
using morvex::sd::read_variable_specs;
using morvex::sd::VariableSpec;
using morvex::sd::testing::stored_csv;
using morvex::sd::testing::TempFile;
using Names = std::vector<std::string>;

const double NA = morvex::r::na_real();

const morvex::sd::Method& sda() { return morvex::methods::sda_method(); }
const morvex::sd::Method& sdo() { return morvex::methods::sdo_method(); }

std::vector<CatalogEntry> sda_entries() {
  return {{"elev", "elev", "X", "sample", "", NA, NA, "", "Elevation", "高程", NA, NA, "", {}},
          {"elev_b1t0.5", "elev", "SDA", "quantile", "b1", 1, 0.5, "", "Median of elev within 1 km",
           "1 km 内 elev 的中位数", NA, NA, "", {}}};
}

std::vector<CatalogEntry> sdo_entries() {
  return {{"elev", "elev", "X", "nearest", "", NA, NA, "", "Elevation", "高程", NA, NA, "", {}},
          {"elev_b200p", "elev", "SDO_p", "zsum", "b200", 200, NA, "p", "Outliers", "离群值", 1.5, 10, "", {}}};
}

std::string stored(const std::vector<CatalogEntry>& entries, bool with_tau) {
  morvex::Result result;
  morvex::sd::add_catalog_table(result, entries, with_tau, "");
  return stored_csv(result.outputs.at(0));
}

Params catalog_params(const std::string& path) { return Params::parse(R"({"catalog":")" + path + R"("})"); }

std::vector<VariableSpec> read(const std::string& csv, const Names& names, const morvex::sd::Method& method) {
  TempFile file(csv);
  return read_variable_specs(catalog_params(file.path), names, method);
}

std::vector<std::string> column_names(const morvex::Output& out) {
  std::vector<std::string> names;
  for (const auto& c : out.columns) names.push_back(c.name);
  return names;
}

TEST(CatalogTable, WritesNineColumnsWithTauAndElevenWithSign) {
  morvex::Result a;
  morvex::sd::add_catalog_table(a, sda_entries(), true, "");
  ASSERT_EQ(a.outputs.size(), 1u);
  const morvex::Output& t = a.outputs[0];
  EXPECT_EQ(t.id, "catalog");
  EXPECT_EQ(t.kind, 0);
  EXPECT_EQ(column_names(t), (Names{"feature", "group", "category", "operator", "scale", "buffer", "tau",
                                    "description", "description_zh", "left_out", "left_out_records",
                                    "response"}));
  EXPECT_EQ(t.columns[0].size(), 2u);
  EXPECT_FALSE(t.columns[4].strings[0].has_value());  // the covariate has no scale
  EXPECT_EQ(t.columns[4].strings[1], "b1");
  EXPECT_TRUE(morvex::r::is_na(t.columns[5].values[0]));
  EXPECT_TRUE(morvex::r::is_na(t.columns[6].values[0]));
  EXPECT_EQ(t.columns[6].values[1], 0.5);

  morvex::Result o;
  morvex::sd::add_catalog_table(o, sdo_entries(), false, "zinc");
  EXPECT_EQ(column_names(o.outputs[0]), (Names{"feature", "group", "category", "operator", "scale", "buffer",
                                               "sign", "s", "min_cells", "description", "description_zh", "left_out",
                                               "left_out_records", "response"}));
  EXPECT_FALSE(t.columns[11].strings[0].has_value());  // judged on every record on the grid
  EXPECT_EQ(o.outputs[0].columns[13].strings[1], "zinc");
  EXPECT_FALSE(o.outputs[0].columns[6].strings[0].has_value());
  EXPECT_EQ(o.outputs[0].columns[8].values[1], 10);
}

TEST(CatalogTable, ReadsBackIntoSpecsForItsOwnMethodOnly) {
  const auto a = read(stored(sda_entries(), true), {"elev_b1t0.5"}, sda());
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].name, "elev_b1t0.5");
  EXPECT_EQ(a[0].group, "elev");
  EXPECT_EQ(a[0].buffer, 1);
  EXPECT_EQ(a[0].tau, 0.5);
  EXPECT_EQ(a[0].op, "");
  EXPECT_EQ(a[0].sign, "");

  const auto o = read(stored(sdo_entries(), false), {"elev_b200p"}, sdo());
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(o[0].buffer, 200);
  EXPECT_EQ(o[0].tau, 0);
  EXPECT_EQ(o[0].sign, "p");
  EXPECT_EQ(o[0].op, "zsum");
  EXPECT_EQ(o[0].s, 1.5);
  EXPECT_EQ(o[0].min_cells, 10);

  EXPECT_TRUE(morvex::testing::raises([] { read(stored(sdo_entries(), false), {"elev_b200p"}, sda()); }, 2,
                                      "The variable catalogue has no column tau: run the SDA variables step again.",
                                      "变量目录没有 tau 列：请重新运行“SDA 变量”一步。"));
  EXPECT_TRUE(morvex::testing::raises([] { read(stored(sda_entries(), true), {"elev_b1t0.5"}, sdo()); }, 2,
                                      "The variable catalogue has no column sign: run the SDO variables step again.",
                                      "变量目录没有 sign 列：请重新运行“SDO 变量”一步。"));
}

TEST(CatalogTable, FindsRowsAsTheCatalogueRulesSay) {
  // The second "feature" column is searched; the first matching row wins.
  const std::string twice =
      "feature,group,buffer,tau,feature\n"
      "a,g1,1,0.5,b\n"
      "b,g2,2,0.1,a\n"
      "c,g3,3,0.9,a\n";
  const auto specs = read(twice, {"b", "a", "b"}, sda());
  ASSERT_EQ(specs.size(), 3u);
  EXPECT_EQ(specs[0].group, "g1");
  EXPECT_EQ(specs[1].group, "g2");
  EXPECT_EQ(specs[1].tau, 0.1);
  EXPECT_EQ(specs[2].group, specs[0].group);
  EXPECT_EQ(specs[2].buffer, specs[0].buffer);

  // strtod's reading: leading blanks, the longest number prefix, nothing read as 0.
  const std::string loose =
      "\xEF\xBB\xBF" "feature,group,buffer,operator,sign,s,min_cells\n"
      "v,g,  250km,zsum,n,,7.9\n";
  const auto v = read(loose, {"v"}, sdo());
  EXPECT_EQ(v[0].buffer, 250);
  EXPECT_EQ(v[0].s, 0);
  EXPECT_EQ(v[0].min_cells, 7);
  EXPECT_EQ(v[0].sign, "n");

  const std::string header_only = "feature,group,buffer,tau\n";
  EXPECT_TRUE(read(header_only, {}, sda()).empty());
  EXPECT_TRUE(morvex::testing::raises([&] { read(header_only, {"a"}, sda()); }, 2,
                                      "The SDA variable a is not in the variable catalogue.",
                                      "SDA 变量 a 不在变量目录中。"));
  EXPECT_TRUE(morvex::testing::raises([] { read("", {}, sdo()); }, 2,
                                      "The variable catalogue has no column feature: run the SDO variables step again.",
                                      "变量目录没有 feature 列：请重新运行“SDO 变量”一步。"));
  // A row too short for the feature cell is passed over.
  EXPECT_TRUE(morvex::testing::raises([] { read("group,buffer,tau,feature\ng,1,0.5\n", {"g"}, sda()); }, 2,
                                      "The SDA variable g is not in the variable catalogue.",
                                      "SDA 变量 g 不在变量目录中。"));
}

TEST(CatalogTable, RefusesSpecValuesTheGeneratorsCannotUse) {
  struct Case {
    const char* row;  // after "v,g,"
    bool tau;
    const char* column;
    const char* value;
  };
  const Case cases[] = {
      {"nan,0.5", true, "buffer", "nan"},      {"inf,0.5", true, "buffer", "inf"},
      {"0,0.5", true, "buffer", "0"},          {"-1,0.5", true, "buffer", "-1"},
      {"1,-0.1", true, "tau", "-0.1"},         {"1,1.1", true, "tau", "1.1"},
      {"1,nan", true, "tau", "nan"},           {"NaN,z,p,1,1", false, "buffer", "nan"},
      {"1,z,p,nan,1", false, "s", "nan"},      {"1,z,p,-1,1", false, "s", "-1"},
      {"1,z,p,inf,1", false, "s", "inf"},      {"1,z,p,1,nan", false, "min_cells", "nan"},
      {"1,z,p,1,inf", false, "min_cells", "inf"}, {"1,z,p,1,1e19", false, "min_cells", "1e+19"},
      {"1,z,p,1,-1", false, "min_cells", "-1"}, {"1,z,p,1,1000000001", false, "min_cells", "1000000001"},
  };
  for (const Case& c : cases) {
    const std::string header = c.tau ? "feature,group,buffer,tau\n" : "feature,group,buffer,operator,sign,s,min_cells\n";
    const morvex::sd::Method& m = c.tau ? sda() : sdo();
    const std::string value = c.value;
    EXPECT_TRUE(morvex::testing::raises(
        [&] { read(header + "v,g," + c.row + "\n", {"v"}, m); }, 2,
        "The variable catalogue gives v the " + std::string(c.column) + " " + value + ", which the " + m.name +
            " variables cannot use: run the " + m.name + " variables step again.",
        "变量目录中 v 的 " + std::string(c.column) + " 为 " + value + "，" + m.name +
            " 变量无法使用：请重新运行“" + m.name + " 变量”一步。"))
        << c.row;
  }
  // The edges that still pass.
  EXPECT_EQ(read("feature,group,buffer,tau\nv,g,1e-300,1\n", {"v"}, sda())[0].tau, 1);
  EXPECT_EQ(read("feature,group,buffer,tau\nv,g,5,0\n", {"v"}, sda())[0].tau, 0);
  EXPECT_EQ(read("feature,group,buffer,operator,sign,s,min_cells\nv,g,5,z,p,0,1000000000\n", {"v"}, sdo())[0].min_cells,
            1000000000);

  const std::string short_row = "feature,group,buffer,operator,sign,s,min_cells\nv,g,5,z\n";
  EXPECT_TRUE(morvex::testing::raises([&] { read(short_row, {"v"}, sdo()); }, 7,
                                      "The variable catalogue row of v is too short.", "变量目录中 v 的行太短。"));
}

TEST(CatalogTable, ReadsOnlyRegularFilesUnderTheCap) {
  char folder[] = "/tmp/kestrow-sd-paths-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string sparse = dir + "/sparse.csv";
  {
    TempFile touch("");
    ASSERT_EQ(std::rename(touch.path.c_str(), sparse.c_str()), 0);
  }
  ASSERT_EQ(truncate(sparse.c_str(), (int64_t{1} << 30) + 1), 0);
  for (const std::string& path : {dir, fifo, std::string("/dev/zero"), dir + "/missing.csv"}) {
    // Reading the pipe or the device would never end.
    const auto read = [&] {
      kestrow::deadlines::withinDeadline("Reading the catalogue",
                                         [&] { return read_variable_specs(catalog_params(path), {}, sda()); });
    };
    EXPECT_TRUE(morvex::testing::raises(read, 2, "Cannot open file '" + path + "'.", "无法打开文件“" + path + "”。"))
        << path;
  }
  EXPECT_TRUE(morvex::testing::raises([&] { read_variable_specs(catalog_params(sparse), {}, sda()); }, 2,
                                      "File '" + sparse + "' is too large.", "文件“" + sparse + "”过大。"));
  std::remove(sparse.c_str());
  std::remove(fifo.c_str());
  rmdir(folder);
}

}  // namespace
