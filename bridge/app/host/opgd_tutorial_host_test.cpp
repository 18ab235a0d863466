// A new user walking the tutorial that ships with opgd, as a host drives it:
// the page, the example copied and loaded, every step run through the real
// worker to the green self-check in both interface languages, and the saved
// project reopened as the tutorial. The reference tables themselves are
// checked against base R here too.
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_report_host.h"
#include "app/host/testing_tutorial_host.h"

namespace kestrow::host_testing {

// opgd as it ships: its manifest (copied by the host) and its tutorial.
void writeHostTools(const fs::path& tools) { copyProjectTutorial(tools, "opgd"); }

namespace {

// The walk of a new user in one interface language ("en" or "zh-Hans").
void walk(const std::string& lang) {
  const Reply s = openAndLoadTutorial("opgd", lang, {"Meuse samples"});
  EXPECT_EQ(selected(withID(nodes(s), "param:y")), "zinc");
  runTutorialToGreen("opgd", lang, s);
}

// The guide's reading of dist × elev, whose single-row cells leave 148 of the
// 155 samples to q12, is the run's own: the log gives the rows and the
// factors' q on them, and both guides print them.
TEST(KestrowOpgdTutorialHostTest, ANewUserRunsTheExampleToTheGreenSelfCheckInEnglish) {
  walk("en");
  const fs::path folder = runFolders("opgd").back();
  const std::string log = readText(folder / readJSON(folder / "run.json")["log"].get<std::string>());
  EXPECT_NE(log.find("Factors \u2018dist\u2019 and \u2018elev\u2019: 7 cells of their interaction hold a single row and are left out of "
                     "q12, which rests on 148 of 155 rows, while q(\u2018dist\u2019) rests on 155 and q(\u2018elev\u2019) on 155. The "
                     "interaction type compares q12 with the factors\u2019 q on the same 148 rows (0.645 and 0.447)."),
            std::string::npos)
      << log;
  // Both continuous factors keep 7 intervals, the top of the 3 to 7 searched.
  for (const char* factor : {"dist", "elev"})
    EXPECT_NE(log.find("Factor \u2018" + std::string(factor) +
                       "\u2019: its chosen number of intervals, 7, is the largest one searched; q may still rise with "
                       "more intervals, so 7 may not be the optimum."),
              std::string::npos)
        << factor;
  const fs::path guides = fs::path(KESTROW_SOURCE_DIR) / "tools/opgd/tutorial";
  for (const char* guide : {"guide.en.md", "guide.zh.md"}) {
    const std::string text = readText(guides / guide);
    for (const char* number : {"148", "155", "0.645", "0.447", "7"}) EXPECT_NE(text.find(number), std::string::npos) << guide;
  }
}

TEST(KestrowOpgdTutorialHostTest, ANewUserRunsTheExampleToTheGreenSelfCheckInChinese) { walk("zh-Hans"); }

TEST(KestrowOpgdTutorialHostTest, TheSavedExampleReopensAsTheTutorialAndRunsAgain) {
  reopenSavedTutorial("opgd", "meuse zinc", "Meuse samples");
}

// ---- the reference tables against base R ----

// The tables that base R recomputes from meuse.csv (R 4.2.2). The strata of a
// continuous factor are the intervals of intervals.csv; dist's breaks are R's
// own quantile(d$dist, seq(0, 1, length.out = 8)) (checked exactly: quantiles
// of data values), elev's are natural breaks, which base R lacks. q and p follow the factor detector: single-row strata
// leave q and the non-central parameter but still count in N and L.
//
//   d <- read.csv("meuse.csv"); iv <- read.csv("intervals.csv"); y <- d$zinc
//   strata <- function(f) {
//     if (f %in% c("ffreq", "soil")) return(factor(d[[f]]))
//     b <- iv[iv$variable == f, ]
//     cut(d[[f]], c(b$lower, b$upper[nrow(b)]), right = TRUE, include.lowest = TRUE)
//   }
//   qp <- function(h) {
//     h <- droplevels(h); N <- length(y); L <- nlevels(h)
//     s <- table(h); keep <- !(h %in% names(s)[s == 1])
//     y2 <- y[keep]; h2 <- droplevels(h[keep])
//     q <- 1 - sum(tapply(y2, h2, function(v) (length(v) - 1) * var(v))) / ((length(y2) - 1) * var(y2))
//     F <- (N - L) * q / ((L - 1) * (1 - q))
//     m <- tapply(y2, h2, mean); sz <- tapply(y2, h2, length)
//     lambda <- (sum(m^2) - sum(m * sqrt(sz))^2 / N) / ((N - 1) * var(y2) / N)
//     c(q, 1 - pf(F, L - 1, N - L, ncp = lambda))
//   }
//   factor.csv: qp(strata(f)) for f in dist, elev, ffreq, soil
//   interaction.csv: qp(interaction(strata(a), strata(b), drop = TRUE))[1]
//   riskmean.csv: per level v of strata(f): length(v), mean(v), sd(v) and
//     mean(v) -/+ qt(0.975, length(v) - 1) * sd(v) / sqrt(length(v))
//
// best.csv's chosen method and interval count, and elev's breaks, only guard
// against change: R has no natural breaks to search the candidates with.
// Off the example's path: the Boston tracts with the crime rate ticked as a
// categorical factor (testdata/boston_opgd.csv: LON, LAT, CMEDV, RM, CRIM
// and CHAS of ../shared/data/boston.csv). Its 504 values in 506 rows make 502 strata of a single
// row, which q leaves out, so CRIM's q rests on 4 rows; the panel says so
// beside the factor's q. In base R 4.2.2 on ../shared/data/boston.csv:
// t <- table(CRIM) gives 504 strata, sum(t == 1) = 502 and sum(t[t > 1]) = 4,
// and q over those 4 rows is 0.5426.
TEST(KestrowOpgdTutorialHostTest, AFactorOfOneRowStrataSaysHowFewRowsItsQRestsOn) {
  pointsOnMap(KESTROW_SOURCE_DIR "/bridge/app/host/testdata/boston_opgd.csv", "EPSG:4267");
  toolFormOn("opgd", "boston_opgd_points", "CMEDV");
  tick("Continuous factors", {"RM"});
  tick("Categorical factors", {"CRIM"});
  const Reply done = runShownTool();
  EXPECT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  EXPECT_NE(withText(nodes(done), "label",
                     "Factor \u2018CRIM\u2019: 502 of its strata hold a single row and are left out of q, which rests on 4 of "
                     "506 rows."),
            nullptr)
      << nodes(done).dump().substr(0, 3000);
  const fs::path folder = runFolders("opgd").back();
  const nlohmann::json record = readJSON(folder / "run.json");
  const auto factor = csvRows(folder / recordedOutputs(record, "factor")[0]["path"].get<std::string>());
  bool found = false;
  for (const auto& row : factor) {
    if (row.size() > 1 && row[0] == "CRIM") {
      found = true;
      EXPECT_NEAR(std::stod(row[1]), 0.5426073, 5e-7);
    }
  }
  EXPECT_TRUE(found);
}

// The count of single-row strata is said in words that agree with it, in
// both interface languages.
TEST(KestrowOpgdTutorialHostTest, SingleRowStrataAreCountedInWordsThatAgreeWithTheCount) {
  pointsOnMap(strataCSV(), "EPSG:28992");
  const struct {
    const char* lang;
    std::vector<std::string> said;
  } cases[] = {
      {"en",
       {"Factor \u2018one\u2019: 1 of its strata holds a single row and is left out of q, which rests on 39 of 40 rows.",
        "Factor \u2018three\u2019: 3 of its strata hold a single row and are left out of q, which rests on 37 of 40 rows."}},
      {"zh-Hans",
       {"因子“one”：其中 1 个层只有一行，不参与 q 的计算；q 仅基于 40 行中的 39 行。",
        "因子“three”：其中 3 个层只有一行，不参与 q 的计算；q 仅基于 40 行中的 37 行。"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    send({{"op", "set_language"}, {"lang", c.lang}});
    toolFormOn("opgd", "strata_points", "value");
    tick(wording("tools.opgd.cat.4dbfda", {}, c.lang), {"one", "three"});
    const Reply done = runShownTool();
    for (const auto& text : c.said) EXPECT_NE(withText(nodes(done), "label", text), nullptr) << text;
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A factor whose q is 0 makes the GD rule's ratio infinite: the table writes
// it as R does, "Inf", beside the rule's verdict, and the chart, which cannot
// colour it, names its grey cells for what they are, in both languages;
// one ∩ three, whose F is finite but holds a factor of no finding, is grey
// too, and the key says so beside the infinite ratios.
TEST(KestrowOpgdTutorialHostTest, AnInfiniteEcologicalRatioIsWrittenAsRDoesAndItsGreyCellsAreNamed) {
  pointsOnMap(strataCSV(), "EPSG:28992");
  toolFormOn("opgd", "strata_points", "value");
  tick("Categorical factors", {"one", "three", "parity"});
  const Reply done = runShownTool();
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << withID(nodes(done), "status")->dump();
  const fs::path folder = runFolders("opgd").back();
  const nlohmann::json record = readJSON(folder / "run.json");
  const auto rows = csvRows(folder / recordedOutputs(record, "ecological")[0]["path"].get<std::string>());
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"var1", "var2", "gd_F", "gd_eco", "gdverse_F", "gdverse_p",
                                               "gdverse_eco"}));
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const bool withParity = rows[r][1] == "parity";
    SCOPED_TRACE(rows[r][0] + " " + rows[r][1]);
    EXPECT_EQ(rows[r][2] == "Inf", withParity);
    if (withParity) {
      EXPECT_EQ(rows[r][3], "Y");
    }
  }
  const auto chart = readJSON(folder / recordedOutputs(record, "ecologicalplot")[0]["path"].get<std::string>());
  EXPECT_EQ(chart["legend"]["labels"]["NA"],
            (nlohmann::json{{"en", "F infinite, or n/a"}, {"zh", "F 为无穷大，或不适用"}}))
      << chart.dump().substr(0, 2000);
}

TEST(KestrowOpgdTutorialHostTest, TheReferenceTablesAgreeWithBaseR) {
  struct Factor {
    const char* variable;
    double q, p;
  };
  const Factor factors[] = {
      {"dist", 0.59729080724020334, 5.3268467414824272e-10},
      {"elev", 0.43433431793580024, 4.4618608807667215e-10},
      {"ffreq", 0.21617263359727645, 3.0011816920527679e-08},
      {"soil", 0.2279491368328187, 6.5782796987434722e-09},
  };
  const auto factor = referenceTable("opgd", "factor.csv");
  ASSERT_EQ(factor.size(), std::size(factors));
  for (std::size_t i = 0; i < factor.size(); ++i) {
    EXPECT_EQ(factor[i].at("variable"), factors[i].variable);
    expectNearR(factor[i].at("qv"), factors[i].q, 1e-13, factors[i].variable);
    expectNearR(factor[i].at("sig"), factors[i].p, 1e-10, factors[i].variable);
  }
  const auto best = referenceTable("opgd", "best.csv");
  ASSERT_EQ(best.size(), 2u);
  expectNearR(best[0].at("qv"), factors[0].q, 1e-13, "best dist");
  expectNearR(best[1].at("qv"), factors[1].q, 1e-13, "best elev");

  struct Pair {
    const char* var1;
    const char* var2;
    double q12;
  };
  const Pair pairs[] = {
      {"dist", "elev", 0.83576389869929157},   {"dist", "ffreq", 0.69030824807940161},
      {"dist", "soil", 0.62993307718854208},   {"elev", "ffreq", 0.49338127295445167},
      {"elev", "soil", 0.48965054393684493},   {"ffreq", "soil", 0.51561939904882959},
  };
  const auto interaction = referenceTable("opgd", "interaction.csv");
  ASSERT_EQ(interaction.size(), std::size(pairs));
  for (std::size_t i = 0; i < interaction.size(); ++i) {
    EXPECT_EQ(interaction[i].at("var1"), pairs[i].var1);
    EXPECT_EQ(interaction[i].at("var2"), pairs[i].var2);
    expectNearR(interaction[i].at("qv12"), pairs[i].q12, 1e-13, pairs[i].var1 + std::string(" x ") + pairs[i].var2);
  }

  struct Stratum {
    const char* variable;
    const char* itv;
    int n;
    double mean, sd, lower, upper;
  };
  const Stratum strata[] = {
      {"dist", "[0,0.0317]", 23, 1004.5652173913044, 356.23929981850387, 850.51579217040751, 1158.6146426122014},
      {"dist", "(0.0317,0.0921]", 22, 745.81818181818187, 372.01377808120372, 580.8765129039009, 910.75985073246284},
      {"dist", "(0.0921,0.163]", 22, 469.31818181818181, 178.27997947680799, 390.27326713631282, 548.3630965000508},
      {"dist", "(0.163,0.25]", 22, 358.77272727272725, 217.17974381958626, 262.48062329544047, 455.06483125001404},
      {"dist", "(0.25,0.337]", 21, 255.04761904761904, 139.99195555119451, 191.32404487676763, 318.77119321847044},
      {"dist", "(0.337,0.451]", 24, 221.75, 89.692348566108734, 183.87624282173559, 259.62375717826438},
      {"dist", "(0.451,0.88]", 21, 209.38095238095238, 145.46906069349461, 143.16422984023427, 275.59767492167049},
      {"elev", "[5.18,5.8]", 4, 828, 158.48659249286672, 575.81246464203582, 1080.1875353579642},
      {"elev", "(5.8,6.74]", 13, 869.30769230769226, 332.90398631221603, 668.13582675681937, 1070.4795578585652},
      {"elev", "(6.74,7.44]", 18, 878.11111111111109, 338.61324265978607, 709.72270706991276, 1046.4995151523094},
      {"elev", "(7.44,7.98]", 36, 525.22222222222217, 429.36345650017512, 379.94652936522607, 670.49791507921827},
      {"elev", "(7.98,8.58]", 28, 340.32142857142856, 174.29159338249659, 272.7382039930983, 407.90465314975881},
      {"elev", "(8.58,9.28]", 33, 287.12121212121212, 169.98837415683712, 226.84595556546645, 347.3964686769578},
      {"elev", "(9.28,10.5]", 23, 194.56521739130434, 91.982619942799531, 154.78894975401752, 234.34148502859117},
      {"ffreq", "1", 84, 625.75, 411.5732049247718, 536.43313916841373, 715.06686083158627},
      {"ffreq", "2", 48, 273.20833333333331, 176.43007877070016, 221.97837868181006, 324.43828798485657},
      {"ffreq", "3", 23, 309.95652173913044, 183.67398941426566, 230.5299326129101, 389.38311086535077},
      {"soil", "1", 97, 603.58762886597935, 394.04091772982264, 524.17080150057984, 683.00445623137887},
      {"soil", "2", 46, 265.30434782608694, 152.75163131556147, 219.94271265716779, 310.66598299500606},
      {"soil", "3", 12, 171.16666666666666, 76.670289769462414, 122.45268862829379, 219.88064470503951},
  };
  const auto riskmean = referenceTable("opgd", "riskmean.csv");
  ASSERT_EQ(riskmean.size(), std::size(strata));
  const auto intervals = referenceTable("opgd", "intervals.csv");
  std::size_t interval = 0;
  for (std::size_t i = 0; i < riskmean.size(); ++i) {
    const Stratum& r = strata[i];
    const std::map<std::string, std::string>& row = riskmean[i];
    const std::string what = r.variable + std::string(" ") + r.itv;
    EXPECT_EQ(row.at("variable"), r.variable);
    EXPECT_EQ(row.at("itv"), r.itv);
    EXPECT_EQ(row.at("n"), std::to_string(r.n)) << what;
    expectNearR(row.at("meanrisk"), r.mean, 1e-13, what);
    expectNearR(row.at("sd"), r.sd, 1e-13, what);
    expectNearR(row.at("se"), r.sd / std::sqrt(r.n), 1e-13, what);
    expectNearR(row.at("ci_lower"), r.lower, 1e-13, what);
    expectNearR(row.at("ci_upper"), r.upper, 1e-13, what);
    // The continuous factors' strata are the intervals, with R's counts.
    if (r.variable == std::string("dist") || r.variable == std::string("elev")) {
      ASSERT_LT(interval, intervals.size());
      EXPECT_EQ(intervals[interval].at("interval"), r.itv);
      EXPECT_EQ(intervals[interval].at("n"), std::to_string(r.n)) << what;
      ++interval;
    }
  }
  EXPECT_EQ(interval, intervals.size());

  // quantile(d$dist, seq(0, 1, length.out = 8), names = FALSE)
  const double quantiles[] = {0,        0.031666300000000001, 0.092143500000000003, 0.162853,
                              0.249863, 0.33682899999999993,  0.45103700000000002,  0.88038899999999998};
  for (std::size_t j = 0; j < 7; ++j) {
    ASSERT_EQ(intervals[j].at("variable"), "dist");
    EXPECT_EQ(std::stod(intervals[j].at("lower")), quantiles[j]);
    EXPECT_EQ(std::stod(intervals[j].at("upper")), quantiles[j + 1]);
  }
}

}  // namespace
}  // namespace kestrow::host_testing
