// Labels cut to a room that stay apart: the cut keeps what tells each from
// the others, a number whole, and every result within the room.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <charconv>
#include <cmath>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "charts/distinct_cut.h"
#include "toolkit/unicode.h"
#include "charts/number_cut_testing.h"
#include "charts/parting_names_testing.h"
#include "charts/drawing.h"
#include "charts/classify.h"
#include "charts/svg_document.h"
#include "charts/svg_ink_testing.h"
#include "charts/svg_renderer.h"
#include "property.h"

namespace kestrow::charts {
namespace {

std::vector<std::string> numbered(const std::string& before, const std::string& after, int n) {
  std::vector<std::string> out;
  for (int k = 1; k <= n; ++k) out.push_back(before + std::to_string(k) + after);
  return out;
}

// Names numbered in Chinese numerals, "…零零零号…" to "…一九九号…": two of
// them may differ in their first, second or third numeral alone.
std::vector<std::string> chineseNumbered(int n) {
  const char* digits[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
  std::vector<std::string> out;
  for (int k = 0; k < n; ++k) {
    out.push_back(std::string("中华人民共和国第三次全国国土调查") + digits[k / 100 % 10] + digits[k / 10 % 10] + digits[k % 10] +
                  "号图斑土地利用现状分类");
  }
  return out;
}

TEST(DistinctCutTest, KeepsThePartThatTellsLabelsApartWithinTheRoom) {
  struct Case {
    const char* what;
    std::vector<std::string> labels;
    double room;
  };
  const Case cases[] = {
      {"English names that differ in the middle",
       numbered("Province of the northern region, district ", " of the national land survey, first edition", 12), 110},
      {"Chinese names that differ near their end",
       numbered("中华人民共和国自然资源部第三次全国国土调查土地利用分类第", "类用地", 30), 90},
      {"names that differ at their end", numbered("Precipitation_mean_annual_", "", 30), 60},
      {"a room narrower than the ellipsis and a number", numbered("abcdefghijklmnop", "", 12), 20},
      {"200 Chinese names whose numerals differ at any of three places", chineseNumbered(200), 60},
      {"200 names whose numbers differ in the middle",
       numbered("Census tract ", " of Kings County, New York, 1978-1982", 200), 60},
  };
  const double size = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> shown = distinctCut(c.labels, c.room, size);
    ASSERT_EQ(shown.size(), c.labels.size());
    EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()).size(), shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_LE(TextMetrics::reach(shown[i], size), c.room + 1e-9) << shown[i];
      // The label's own number is shown whole: "…1" never stands for 10 to 19.
      const std::string k = std::to_string(i + 1);
      if (c.labels[i].find(k) == std::string::npos) continue;
      const std::size_t at = shown[i].find(k);
      ASSERT_NE(at, std::string::npos) << shown[i];
      const std::size_t end = at + k.size();
      EXPECT_TRUE(end == shown[i].size() || !std::isdigit(static_cast<unsigned char>(shown[i][end]))) << shown[i];
      EXPECT_TRUE(at == 0 || !std::isdigit(static_cast<unsigned char>(shown[i][at - 1]))) << shown[i];
    }
  }
  // Labels that fit stay as they are; one too wide alone ends in "…".
  EXPECT_EQ(distinctCut({"a", "b"}, 50, size), (std::vector<std::string>{"a", "b"}));
  const auto lone = distinctCut({"a rather long label that cannot fit", "b"}, 40, size);
  EXPECT_TRUE(lone[0].starts_with("a rat")) << lone[0];
  EXPECT_TRUE(lone[0].ends_with("\u2026")) << lone[0];
}


// Names of one stem that part at one to three places, Latin or Chinese, with
// a long or no common end: the many strata of one survey.
rc::Gen<std::vector<std::string>> surveyNames() {
  return rc::gen::exec([] {
    static const std::vector<std::string> numerals = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
    const bool chinese = *rc::gen::arbitrary<bool>();
    const std::string stem = chinese ? std::string("中华人民共和国第三次全国国土调查").substr(0, 3 * *rc::gen::inRange(0, 16))
                                     : std::string("Census tract of Kings County ").substr(0, *rc::gen::inRange(0, 29));
    const std::string end = chinese ? std::string("号图斑土地利用现状分类").substr(0, 3 * *rc::gen::inRange(0, 11))
                                    : std::string(", New York, 1978-1982").substr(0, *rc::gen::inRange(0, 21));
    const int n = *rc::gen::inRange(2, 201);
    std::vector<std::string> out;
    for (int k = 0; k < n; ++k) {
      std::string middle;
      if (chinese) {
        for (int d = 100; d >= 1; d /= 10) middle += numerals[static_cast<std::size_t>(k / d % 10)];
      } else {
        middle = std::to_string(1000 + k);
      }
      out.push_back(stem + middle + end);
    }
    return out;
  });
}

// Class intervals too wide for their room, as a reader found them cut to
// "[-9.…" and "(-1.58e-09,1.11e-…": both limits keep fewer digits.
TEST(DistinctCutTest, AnIntervalKeepsBothLimitsWithFewerDigits) {
  const double size = 10;
  const auto reach = [&](std::string_view t) { return TextMetrics::reach(t, size); };
  struct Case {
    std::string label;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"[\u22129.984,\u22126.723]", "[\u221210,\u22126.7]"},
      {"(\u22121.58e\u221209,1.11e\u221208]", "(\u22121.6e\u221209,1.1e\u221208]"},
  };
  for (const Case& c : cases) {
    // The room of the shown text, less than the whole label needs.
    const double room = reach(c.shown) + 0.01;
    ASSERT_LT(room, reach(c.label)) << c.label;
    EXPECT_EQ(distinctCut(std::vector<std::string>{c.label}, room, size), std::vector<std::string>{c.shown});
  }
}

// North Carolina's births in the feature figure: "[248,1.78e+03]" fit its
// room and was drawn so beside "(1780,3350]", written with fewer digits:
// the bound 1780 read two ways side by side. The intervals of one set are
// written alike.
TEST(DistinctCutTest, IntervalsOfOneSetWriteTheirLimitsAlike) {
  const double size = 10;
  const auto reach = [&](std::string_view t) { return TextMetrics::reach(t, size); };
  const std::vector<std::string> labels = {"[248,1.78e+03]", "(1.78e+03,3.35e+03]", "(3.35e+03,5.87e+03]"};
  const double room = reach(labels[0]) + 0.01;
  ASSERT_GT(reach(labels[1]), room);
  EXPECT_EQ(distinctCut(labels, room, size), (std::vector<std::string>{"[248,1780]", "(1780,3350]", "(3350,5870]"}));
  // Where every interval fits, each keeps its own writing.
  const double wide = reach(labels[1]) + 0.01;
  EXPECT_EQ(distinctCut(labels, wide, size), labels);
}

// An interval that no precision fits is cut before the number whose
// exponent its room cannot hold, never inside it.
TEST(DistinctCutTest, AnIntervalCutWhereNoPrecisionFitsKeepsNoPartOfANumbersExponent) {
  const double size = 10;
  const auto reach = [&](std::string_view t) { return TextMetrics::reach(t, size); };
  const std::string label = "(\u22121.58e\u221209,1.11e\u221208]";
  // Room for the label up to the second number's first digit, but not for "(−2e−09,1e−08]".
  const double room = reach("(\u22121.58e\u221209,1\u2026") + 0.01;
  ASSERT_LT(room, reach("(\u22122e\u221209,1e\u221208]"));
  const auto shown = distinctCut(std::vector<std::string>{label}, room, size);
  EXPECT_EQ(shown, std::vector<std::string>{"(\u22121.58e\u221209,\u2026"});
  EXPECT_TRUE(testing::exponentsCut(label, shown[0]).empty());
}

// Nine intervals of close limits in a room of two significant digits (the
// shrunk case of the property below, once cut to "(1.157e−07,…"): each is
// shown as its two limits, a half rounded up as a reader rounds "1.25".
TEST(DistinctCutTest, CloseIntervalsAreShownAsTheirLimitsRoundedAsWritten) {
  std::vector<double> breaks{165e-10};
  for (const int step : {362, 296, 334, 75, 18, 3, 97, 1, 99}) breaks.push_back(breaks.back() + step * 1e-10);
  std::vector<std::string> names;
  for (const std::string& l : Classify::labels(breaks)) names.push_back(Drawing::numberShown(l));
  ASSERT_EQ(names[4], "(1.232e\u221207,1.25e\u221207]");
  const std::vector<std::string> shown = distinctCut(names, 60, 6);
  // An unbounded interval keeps its infinite limit as written.
  const std::vector<std::string> open = distinctCut({"[1.2345678e\u221207,inf]", "(inf,1.25e\u221207]"}, 40, 6);
  for (const std::string& o : open) EXPECT_LE(TextMetrics::reach(o, 6), 40 + 1e-9) << o;
  const std::vector<std::string> limits{"1.7", "5.3", "8.2", "1.2", "1.2", "1.3", "1.3", "1.4", "1.4", "1.5"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string e = i < 3 ? "e\u221208" : "e\u221207";
    const std::string upper = i < 2 ? "e\u221208" : "e\u221207";
    EXPECT_EQ(shown[i], (i == 0 ? "[" : "(") + limits[i] + e + "," + limits[i + 1] + upper + "]") << names[i];
  }
}

// Names that part in a run of words (two words, a number with its word),
// as a reader found them all cut to their start ("Norfolk County
// Council…", "Royal Borough…3…"), in a room that holds the run between two
// "…": each row keeps that run, whole, and reads as its own name only.
TEST(DistinctCutTest, NamesThatPartInARunOfWordsKeepTheRun) {
  struct Case {
    std::string before, after;
    std::vector<std::string> runs;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"Norfolk County Council Parish of ", " Lane Allotment Gardens Association",
       {"Red Oak", "Red Elm", "Tall Oak", "Tall Elm"}, "\u2026Red Elm\u2026"},
      {"Royal Borough of Kingston upon Thames ", " Electoral Division", {"Ward 2", "Ward 3", "Ward 4"},
       "\u2026Ward 3\u2026"},
      {"Greater Manchester Combined Authority Salford ", " Polling District", {"Mill Ward 24", "Mill Ward 25", "Green Ward 25"},
       "\u2026Mill Ward 25\u2026"}};
  const double size = 8;
  const TextWidth width = [size](std::string_view t) { return TextMetrics::reach(t, size); };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    for (const std::string& run : c.runs) names.push_back(c.before + run + c.after);
    const std::string& name = names[1];
    SCOPED_TRACE(name);
    // Room for the run between two "…" and a few characters more, not for the start and it.
    const double room = width(c.expected) + width("ab");
    ASSERT_LT(room, width(c.before + c.runs[1] + std::string(kEllipsis)));
    const std::string shown = wholeWordsApart(endCut(name, room, width), name, room, width, names);
    EXPECT_TRUE(shown.ends_with(c.expected) || shown == c.expected) << shown;
    EXPECT_LE(width(shown), room + 1e-9) << shown;
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [&](const std::string& n) { return readsAs(shown, n); }), 1) << shown;
  }
}

// 120 blocks of one long stem, as a reader found rows 10 to 12 of
// "Shenzhen Nanshan Yuehai Subdistrict Block N Committee" all cut to
// "Shenzhen Nanshan…" beside "…Block 13…" (A3 and 190 × 120 mm pages at
// 12 pt): in a room that holds "…Block 13…", a row that a fitting cut tells
// apart reads as its own name only, and one that none does ("…Block 10…"
// reads as Block 100 to 109 too) keeps its number with its word, which no
// other reads as but those whose number goes on past it.
TEST(DistinctCutTest, NumberedNamesPastNineKeepTheirNumberInTheRoomOfOne) {
  const std::vector<std::string> names = numbered("Shenzhen Nanshan Yuehai Subdistrict Block ", " Committee", 120);
  for (const double size : {8.0, 12.0}) {
    const TextWidth width = [size](std::string_view t) { return TextMetrics::reach(t, size); };
    const double room = width("\u2026Block 13\u2026") + width("a");
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string& name = names[i];
      SCOPED_TRACE(name);
      const std::string shown = wholeWordsApart(endCut(name, room, width), name, room, width, names);
      EXPECT_LE(width(shown), room + 1e-9) << shown;
      const auto readers = std::count_if(names.begin(), names.end(), [&](const std::string& n) { return readsAs(shown, n); });
      // "Block 1" begins "Block 10" too: only the word after it tells it.
      const std::string number = std::to_string(i + 1);
      const bool begins = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
        return n != name && n.find("Block " + number) != std::string::npos;
      });
      if (width("\u2026Block " + number + (begins ? " Committee" : "\u2026")) <= room) {
        EXPECT_EQ(readers, 1) << shown;
      }
      if (i >= 9 && i < 13) {
        EXPECT_NE(shown.find("Block " + number), std::string::npos) << shown;
        EXPECT_LE(readers, 11) << shown;
      }
    }
  }
}

// Rows a reader found drawn "上海市…10居民区", the number without the 第
// that counts it: a piece after a "…" that opens with such a number is cut
// again, as an English one is, where the number keeps its 第.
TEST(DistinctCutTest, APieceOpeningWithANumberWithoutItsCountingWordIsCutAgain) {
  const std::vector<std::string> names = numbered("上海市浦东新区陆家嘴街道第", "居民区", 12);
  const TextWidth width = [](std::string_view t) { return TextMetrics::reach(t, 8); };
  for (const std::size_t row : {9u, 11u}) {
    const std::string& name = names[row];
    const std::string cut = "上海市\u2026" + std::to_string(row + 1) + "居民区";
    SCOPED_TRACE(cut);
    ASSERT_TRUE(readsAs(cut, name));
    const std::string shown = wholeWordsApart(cut, name, width(cut) + width("第"), width, names);
    EXPECT_EQ(shown.find("\u2026" + std::to_string(row + 1)), std::string::npos) << shown;
    EXPECT_NE(shown.find("第" + std::to_string(row + 1)), std::string::npos) << shown;
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [&](const std::string& n) { return readsAs(shown, n); }), 1) << shown;
  }
}

// Where a cut of a Chinese place name may fall: after a unit's name or
// before a 第 and its number, never inside the piece between two (海|淀|区
// and 望|京 are the dictionary's words, not places); an end written alone
// goes with the unit before it (金融街街道, 广州市), or after (市桥镇东区);
// ideographs that name no unit keep the dictionary's words; an English end
// never opens with the mark of the word before it.
TEST(DistinctCutTest, ChinesePlaceNamesAreCutOnlyBetweenWholeUnits) {
  struct Case {
    std::string cut, whole;
    bool words;
  };
  const std::vector<Case> cases{
      {"北京市海淀区\u2026第1社区", "北京市海淀区中关村街道第1社区", true},
      {"\u2026第1社区", "北京市海淀区中关村街道第1社区", true},
      {"北京市\u2026", "北京市海淀区中关村街道第1社区", true},
      {"北京市海\u2026", "北京市海淀区中关村街道第1社区", false},
      {"\u2026街道第1社区", "北京市海淀区中关村街道第1社区", false},
      {"\u20261社区", "北京市海淀区中关村街道第1社区", false},
      {"\u2026张江镇", "上海市浦东新区张江镇", true},
      {"\u2026区张江镇", "上海市浦东新区张江镇", false},
      {"\u2026新区张江镇", "上海市浦东新区张江镇", false},
      {"\u2026浦东新区张江镇", "上海市浦东新区张江镇", true},
      {"\u2026京街道", "北京市朝阳区望京街道", false},
      {"\u2026望京街道", "北京市朝阳区望京街道", true},
      {"\u2026西街道", "北京市朝阳区望京西街道", false},
      {"\u2026街道", "北京市西城区金融街街道", false},
      {"北京市西城区\u2026", "北京市西城区金融街街道", true},
      {"广州\u2026", "广州市天河区", false},
      {"广州市\u2026", "广州市天河区", true},
      {"市\u2026", "市桥镇东区", false},
      {"市桥镇\u2026", "市桥镇东区", true},
      {"\u202612号院", "北京市朝阳区12号院", true},
      {"\u2026第10区", "波士顿第10区", true},
      {"\u202610区", "波士顿第10区", false},
      {"\u2026居民委员会", "北京市海淀区北太平庄街道居民委员会", false},
      {"北京市海淀区\u2026", "北京市海淀区北太平庄街道居民委员会", true},
      {"地理\u2026", "地理探测器与空间分层", true},
      {"\u2026. 1 Residents Committee", "Community No. 1 Residents Committee", false},
      {"\u2026No. 1 Residents Committee", "Community No. 1 Residents Committee", true},
      // A number after the last unit belongs to it: "…12" alone reads as a unit of its own.
      {"\u202612", "河北省保定市清苑区大王庄乡小王村12", false},
      {"河北省保定市\u202612", "河北省保定市清苑区大王庄乡小王村12", false},
      {"\u2026小王村12", "河北省保定市清苑区大王庄乡小王村12", true},
      {"河北省\u2026小王村12", "河北省保定市清苑区大王庄乡小王村12", true},
      {"河北省保定市\u2026", "河北省保定市清苑区大王庄乡小王村12", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cut + " of " + c.whole);
    EXPECT_EQ(keepsWholeWords(c.cut, c.whole), c.words);
  }
}

// The villages a reader found cut as "河北省保定市…12" beside "河北省…小王村6":
// cut as the layout's legend cuts its rows, at every room that holds
// "…小王村12", no row keeps a bare number after a "…": the rows keep the
// village it numbers with it. (Narrower rooms tell
// the rows apart by what fits, as any name that no whole unit fits.)
TEST(DistinctCutTest, AVillagesNumberIsKeptWithItsVillage) {
  std::vector<std::string> names;
  for (int i = 1; i <= 12; ++i) names.push_back("河北省保定市清苑区大王庄乡小王村" + std::to_string(i));
  const std::string ellipsis(kEllipsis);
  const double least = TextMetrics::reach(ellipsis + "小王村12", 8);
  for (const double room : {least, least + 5, 60.0, 70.0, 80.0, 100.0, 120.0}) {
    SCOPED_TRACE(room);
    ASSERT_GE(room, least);
    const TextWidth width = [](std::string_view t) { return TextMetrics::reach(t, 8); };
    for (const std::string& name : names) {
      const std::string shown = wordCut(name, room, width, names);
      for (std::size_t at = shown.find(ellipsis); at != std::string::npos; at = shown.find(ellipsis, at + 1)) {
        const std::string after = shown.substr(at + ellipsis.size(), shown.find(ellipsis, at + 1) - at - ellipsis.size());
        EXPECT_FALSE(!after.empty() && std::all_of(after.begin(), after.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            << shown;
      }
    }
  }
}

// Twelve villages after a stem of L characters, cut to one legend room as
// the layout's legend cuts its rows (all at once, then each as drawn): the
// text the cut measures grows as the names do, not as a power of them (a
// reader's 500-character stem took 25 s where 300 took 0.02 s). Counted in
// bytes measured, for stems of 300 and of four times as many characters.
TEST(DistinctCutTest, CuttingRowsOfALongStemMeasuresTextInProportionToIt) {
  const auto measured = [](std::size_t characters) {
    const std::string base = "河北省保定市清苑区大王庄乡";
    const auto units = toolkit::graphemeClusters(base);
    std::string stem;
    for (std::size_t n = 0; n < characters; ++n) stem += units[n % units.size()];
    std::vector<std::string> names;
    for (int i = 1; i <= 12; ++i) names.push_back(stem + "小王村" + std::to_string(i));
    std::uint64_t bytes = 0;
    const TextWidth width = [&bytes](std::string_view t) {
      bytes += t.size();
      return TextMetrics::reach(t, 11);
    };
    constexpr double kRoom = 436;
    std::vector<std::pair<std::string_view, double>> rooms;
    for (const std::string& n : names) rooms.emplace_back(n, kRoom);
    const LabelCut by{width, [&width](std::string_view t, double r) { return width(t) <= r ? std::string(t) : endCut(t, r, width); }};
    const std::vector<std::string> cut = distinctCut(rooms, by);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string shown = wholeWordsApart(wordCut(names[i], kRoom, width, names), names[i], kRoom, width, names);
      EXPECT_EQ(shown.find(kEllipsis), shown.rfind(kEllipsis)) << shown;
      EXPECT_TRUE(shown.ends_with("小王村" + std::to_string(i + 1))) << shown;
    }
    return bytes;
  };
  const std::uint64_t short_ = measured(300), long_ = measured(1200);
  EXPECT_LE(long_, 6 * short_) << short_ << " bytes measured for 300 characters, " << long_ << " for 1200";
}

// Names that part in two places or more, and names that part only in
// their middle, each cut to a room that holds the places where it parts
// but not the name: the cut reads as its own name only, keeps whole words
// ("河北…第1监测站…", never "…1监…") and fits the room; a room too narrow for
// the places gives none.
TEST(DistinctCutTest, NamesThatPartInSeveralPlacesKeepEachPlace) {
  const TextWidth width = [](std::string_view t) { return TextMetrics::reach(t, 8); };
  std::vector<std::string> stations, series, middles;
  for (const char* province : {"河北省", "山西省", "河南省", "湖北省"})
    for (int i = 1; i <= 25; ++i)
      stations.push_back(std::string(province) + "第" + std::to_string(i) + "监测站（由生态环境厅运营的长期空气质量观测网络）");
  for (const char* station : {"Alpha", "Bravo", "Delta"})
    for (int i = 1; i <= 25; ++i)
      series.push_back(std::string("Station ") + station + " of the regional monitoring network series " + std::to_string(i));
  const std::string half(600, 'a');
  for (int i = 1; i <= 5; ++i) middles.push_back("Upper " + half + " reach " + std::to_string(i) + " " + half + " name");
  for (const auto& [names, name, room] : {std::tuple{&stations, 9, 90.0}, std::tuple{&stations, 60, 90.0},
                                          std::tuple{&series, 11, 90.0}, std::tuple{&series, 40, 150.0},
                                          std::tuple{&middles, 2, 60.0}, std::tuple{&middles, 4, 150.0}}) {
    const std::string& whole = (*names)[static_cast<std::size_t>(name)];
    SCOPED_TRACE(whole.substr(0, 60) + " in " + std::to_string(room));
    const auto cut = partsApart(whole, room, width, *names);
    ASSERT_TRUE(cut.has_value());
    EXPECT_LE(width(*cut), room) << *cut;
    EXPECT_EQ(std::count_if(names->begin(), names->end(), [&](const std::string& n) { return n == whole || readsAs(*cut, n); }), 1)
        << *cut;
    // Each piece is whole words of the name, no blank beside a "…".
    for (std::size_t at = cut->find(kEllipsis); at != std::string::npos; at = cut->find(kEllipsis, at + 1)) {
      EXPECT_FALSE(at > 0 && (*cut)[at - 1] == ' ') << *cut;
      EXPECT_FALSE(at + kEllipsis.size() < cut->size() && (*cut)[at + kEllipsis.size()] == ' ') << *cut;
    }
  }
  EXPECT_FALSE(partsApart(stations[9], 20, width, stations).has_value());
  EXPECT_FALSE(partsApart(series[11], 25, width, series).has_value());
}

// Names of thousands of characters, far more words than every cut of them
// could be tried for, that part in one place deep inside ("…APlateau…",
// "…青藏高原冻土甲区…", a place's unit kept whole) or in two ("…Alpha…One…"),
// and short Chinese names whose place lies in a run longer than any unit
// ("…大汶河…"): the cut of fewest pieces
// that fits tells each from every other, and is found with a bounded number
// of measures however long the names are.
TEST(DistinctCutTest, LongNamesKeepThePiecesWhereTheyPartFromTheRest) {
  const TextWidth width = [](std::string_view t) { return TextMetrics::reach(t, 12); };
  const auto placed = testing::repeatedWithPlace;
  std::vector<std::vector<std::string>> sets(4);
  for (const char* letter : {"A", "B", "C", "D", "E", "F", "G", "H"})
    sets[0].push_back(placed("Tibetan Plateau permafrost zone ", 2000, 1000, letter));
  for (const char* stem : {"甲", "乙", "丙", "丁", "戊", "己", "庚", "辛"}) sets[1].push_back(placed("青藏高原冻土区", 2000, 1000, stem));
  std::string filler;
  for (int i = 0; i < 40; ++i) filler += "River Basin Observation Network ";
  for (const char* first : {"Alpha", "Bravo", "Charlie", "Delta"})
    for (const char* second : {"One", "Two"}) sets[2].push_back(filler + first + " " + filler + second + " " + filler);
  for (const char* river : {"渭河", "汾河", "洛河", "沁河", "伊河", "大汶河", "金堤河", "湟水"})
    sets[3].push_back(std::string("黄河中下游流域各县市水资源监测站") + river + "段长期观测年均径流量统计区");
  for (std::size_t set = 0; set < sets.size(); ++set) {
    const std::vector<std::string>& names = sets[set];
    for (std::size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE("set " + std::to_string(set) + ", name " + std::to_string(i));
      std::size_t measured = 0;
      const TextWidth counted = [&](std::string_view t) {
        ++measured;
        return width(t);
      };
      // A place's unit stays whole ("…青藏高原冻土甲区…"), and takes more room.
      const double room = set == 1 ? 140 : 110;
      const auto cut = fewestPiecesApart(names[i], room, counted, names);
      ASSERT_TRUE(cut.has_value());
      EXPECT_LE(width(*cut), room) << *cut;
      if (set == 1) {
        EXPECT_NE(cut->find("青藏高原冻土" + names[i].substr(3000, 3) + "区"), std::string::npos) << *cut;
      }
      for (std::size_t j = 0; j < names.size(); ++j) EXPECT_EQ(readsAs(*cut, names[j]), i == j) << *cut;
      EXPECT_LT(measured, 3000u) << *cut;
      // No piece after a "…" is one ideograph or opens with a blank.
      for (std::size_t at = cut->find(kEllipsis); at != std::string::npos; at = cut->find(kEllipsis, at + 1)) {
        const std::string_view after = std::string_view(*cut).substr(at + kEllipsis.size());
        const std::size_t next = after.find(kEllipsis);
        const std::string_view piece = after.substr(0, next);
        EXPECT_FALSE(piece.starts_with(' ')) << *cut;
        EXPECT_NE(toolkit::graphemeClusters(piece).size(), 1u) << *cut;
      }
    }
  }
  // A room too narrow for the place itself gives none.
  EXPECT_FALSE(fewestPiecesApart(sets[2][0], 30, width, sets[2]).has_value());
}

// Five names that part only in their middle, of 2,000 and 8,000
// characters, cut as a legend's rows are: the cut measures text in
// proportion to the names' length, not to its square.
TEST(DistinctCutTest, CuttingNamesThatPartInTheirMiddleMeasuresTextInProportionToThem) {
  const auto measured = [](std::size_t characters) {
    const auto units = toolkit::graphemeClusters("长江流域 monitoring 监测 network ");
    std::string half;
    for (std::size_t n = 0; n < characters / 2; ++n) half += units[n % units.size()];
    std::vector<std::string> names;
    for (int i = 1; i <= 5; ++i) names.push_back(half + "第" + std::to_string(i) + "段 reach " + std::to_string(i) + " " + half);
    std::uint64_t bytes = 0;
    const TextWidth width = [&bytes](std::string_view t) {
      bytes += t.size();
      return TextMetrics::reach(t, 11);
    };
    for (const std::string& n : names) {
      const std::string shown = wholeWordsApart(wordCut(n, 200, width, names), n, 200, width, names);
      EXPECT_EQ(std::count_if(names.begin(), names.end(), [&](const std::string& r) { return readsAs(shown, r); }), 1) << shown;
    }
    return bytes;
  };
  const std::uint64_t short_ = measured(2000), long_ = measured(8000);
  EXPECT_LE(long_, 6 * short_) << short_ << " bytes measured for 2,000 characters, " << long_ << " for 8,000";
}

// A row a reader found cut as "…10 Polling District North", a number
// without the word it counts: a piece after a "…" that opens with such a
// number is cut again at whole words that tell the row apart, its number with
// its word.
TEST(DistinctCutTest, APieceOpeningWithANumberWithoutItsWordIsCutAgain) {
  const std::vector<std::string> names =
      numbered("Greater Manchester Combined Authority Salford Mill Ward ", " Polling District North", 12);
  const TextWidth width = [](std::string_view t) { return TextMetrics::reach(t, 8); };
  const std::string& name = names[9];
  const std::string cut = "\u202610 Polling District North";
  ASSERT_TRUE(readsAs(cut, name));
  const std::string shown = wholeWordsApart(cut, name, width(cut), width, names);
  EXPECT_FALSE(shown.starts_with("\u202610")) << shown;
  EXPECT_NE(shown.find("Ward 10"), std::string::npos) << shown;
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [&](const std::string& n) { return readsAs(shown, n); }), 1) << shown;
}

// Intervals as the class breaks name them, cut to any room: they keep apart
// and within the room, and none is cut inside a number's exponent.
KESTROW_PROPERTY(DistinctCutProperty, CutIntervalsKeepTheirLimitsReadable, 60, ()) {
  const int low = *rc::gen::inRange(-10, 10);
  const double scale = std::pow(10.0, low);
  std::vector<double> breaks{*rc::gen::inRange(-1000, 1000) * scale};
  for (int n = *rc::gen::inRange(2, 12); n > 0; --n) breaks.push_back(breaks.back() + *rc::gen::inRange(1, 500) * scale);
  std::vector<std::string> names;
  for (const std::string& l : Classify::labels(breaks)) names.push_back(Drawing::numberShown(l));
  const double size = *rc::gen::inRange(6, 13);
  const double room = size * *rc::gen::inRange(6, 16);
  const std::vector<std::string> shown = distinctCut(names, room, size);
  RC_ASSERT(shown.size() == names.size());
  for (std::size_t i = 0; i < shown.size(); ++i) RC_LOG() << names[i] << " shown as " << shown[i] << "\n";
  RC_ASSERT(std::set<std::string>(shown.begin(), shown.end()).size() == shown.size());
  // Where every interval written with two significant digits fits the room
  // and reads as no other, each is shown as its two limits, none cut.
  const auto limit = [](double v) {
    char buf[64];
    return Drawing::numberShown(std::string(buf, std::to_chars(buf, buf + sizeof buf, v + 0.0, std::chars_format::general, 2).ptr));
  };
  std::set<std::string> twoDigits;
  bool fits = true;
  for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
    const std::string t = (i == 0 ? "[" : "(") + limit(breaks[i]) + "," + limit(breaks[i + 1]) + "]";
    fits = fits && TextMetrics::reach(t, size) <= room;
    twoDigits.insert(t);
  }
  const bool apart = fits && twoDigits.size() + 1 == breaks.size();
  for (const std::string& t : shown) {
    RC_ASSERT(TextMetrics::reach(t, size) <= room + 1e-9);
    if (apart) RC_ASSERT(t.find("\u2026") == std::string::npos);
  }
  // A room that holds each limit whole between a bracket and "…" tells the
  // intervals apart without a cut inside a number; a smaller one may cut
  // there only to keep them apart, and a reader's tip gives them whole.
  double whole = 0;
  for (const std::string& name : names) {
    const std::size_t comma = name.find(',');
    whole = std::max({whole, TextMetrics::reach(name.substr(0, comma + 1) + "\u2026", size),
                      TextMetrics::reach("\u2026\u2026" + name.substr(comma + 1), size)});
  }
  if (room >= whole) {
    for (std::size_t i = 0; i < shown.size(); ++i) RC_ASSERT(testing::exponentsCut(names[i], shown[i]) == std::vector<std::string>{});
  }
}

// Names cut to any room keep apart and within the room a text takes as drawn.
KESTROW_PROPERTY(DistinctCutProperty, CutNamesStayApartWithinTheirRoom, 60, ()) {
  const std::vector<std::string> names = *surveyNames();
  const double size = *rc::gen::inRange(6, 13);
  const double room = size * *rc::gen::inRange(6, 16);
  const std::vector<std::string> shown = distinctCut(names, room, size);
  RC_ASSERT(shown.size() == names.size());
  RC_ASSERT(std::set<std::string>(shown.begin(), shown.end()).size() == shown.size());
  for (const std::string& s : shown) RC_ASSERT(TextMetrics::reach(s, size) <= room + 1e-9);
}

// The same names down a chart's side, as librsvg draws them: no two texts
// over one another, and every name drawn reads as no other.
KESTROW_PROPERTY(DistinctCutProperty, CutNamesDrawnDownAChartsSideNeitherMeetNorReadAlike, 15, ()) {
  std::vector<std::string> names = *surveyNames();
  names.resize(std::min<std::size_t>(names.size(), 40));
  std::vector<std::optional<std::string>> y, x;
  std::vector<double> v;
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (const char* column : {"a", "b"}) {
      y.emplace_back(names[i]);
      x.emplace_back(column);
      v.push_back(static_cast<double>(i));
    }
  }
  ChartSpec heat("heatmap", ChartSize(*rc::gen::inRange(90, 190), *rc::gen::inRange(80, 200)),
                 ChartData({Column("x", x), Column("y", y), Column("v", v)}), {});
  Series tile(Series::Mark::tile, "x", std::string("y"));
  tile.fill = "v";
  heat.series.push_back(tile);
  for (const auto& lang : {toolkit::Language::en(), toolkit::Language::zhHans()}) {
    const std::string svg = SVGRenderer::render(heat, lang);
    const testing::InkReader reader(svg);
    RC_ASSERT(reader.ok());
    const std::vector<std::string> over = testing::textsOverlapping(reader, 0.5);
    if (!over.empty()) RC_FAIL(over.front());
    std::vector<std::string> drawn;
    for (const testing::DrawnText& t : testing::drawnTexts(reader)) {
      if (t.text.find("\u2026") != std::string::npos || std::find(names.begin(), names.end(), t.text) != names.end()) {
        drawn.push_back(t.text);
      }
    }
    RC_ASSERT(std::set<std::string>(drawn.begin(), drawn.end()).size() == drawn.size());
  }
}

}  // namespace
}  // namespace kestrow::charts

namespace kestrow::charts {
namespace {

// Names of one stem at either end that differ inside ("North Walsham and
// Dilham Upper Marsh Parish", "…Lower Marsh Parish", "…Upper Oak…",
// "…Upper Ward 12 Marsh…"), in Latin words or Chinese ones, with the words
// each is made of and the run of them that tells it apart.
struct StemmedNames {
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> words;
  std::vector<std::string> telling;
};

rc::Gen<StemmedNames> stemmedNames() {
  return rc::gen::exec([] {
    static const std::vector<std::string> latin{"North", "Walsham", "and",   "Dilham", "Marsh",  "Parish",
                                                "Council", "District", "Saint", "Mary",  "Ward",   "of"};
    static const std::vector<std::string> tellers{"Upper", "Lower", "Middle", "East", "West", "Old", "New", "Great"};
    // Chinese names are written in whole administrative units, each ending in its unit's name.
    static const std::vector<std::string> han{"北京市", "朝阳区", "中关村街道", "第3社区", "花园路", "广州市", "天河区", "石景山区"};
    static const std::vector<std::string> hanTellers{"酒仙桥街道", "三里屯村", "团结湖社区", "和平街街道", "石牌村", "六里屯镇"};
    const bool chinese = *rc::gen::arbitrary<bool>();
    const auto& pool = chinese ? han : latin;
    const auto& tell = chinese ? hanTellers : tellers;
    const auto stem = [&](int n) {
      std::vector<std::string> out;
      for (int k = 0; k < n; ++k) out.push_back(*rc::gen::elementOf(pool));
      return out;
    };
    const std::vector<std::string> before = stem(*rc::gen::inRange(1, 5)), after = stem(*rc::gen::inRange(0, 5));
    // Where the names part: one word, two ("Red Oak", "Tall Oak"), a word
    // and a numbered ward ("Mill Ward 25"), up to 300 of them, or a block
    // numbered past 9 in numbers of one width ("Block 10" to "Block 49").
    enum Shape { word, twoWords, numbered, blocks };
    const Shape shape = chinese ? word : *rc::gen::element(word, twoWords, numbered, blocks);
    static const std::vector<std::string> trees{"Oak", "Elm", "Ash", "Yew"};
    const std::size_t kinds = tell.size() * (shape == twoWords ? trees.size() : 1);
    const auto count = static_cast<std::size_t>(
        shape == numbered ? *rc::gen::oneOf(rc::gen::inRange(2, 40), rc::gen::just(300))
        : shape == blocks ? *rc::gen::inRange(2, 91)
                          : *rc::gen::inRange(2, static_cast<int>(kinds) + 1));
    const int firstBlock = *rc::gen::inRange(10, 100 - static_cast<int>(std::min<std::size_t>(count, 90)) + 1);
    StemmedNames out;
    for (std::size_t i = 0; i < count; ++i) {
      std::vector<std::string> w = before;
      std::vector<std::string> telling{tell[i % tell.size()]};
      if (shape == twoWords) telling.push_back(trees[i / tell.size()]);
      if (shape == blocks) telling = {"Block", std::to_string(firstBlock + static_cast<int>(i))};
      // "…Mill Ward 1…" reads as Ward 10 too: the word after the number tells it.
      if (shape == numbered) telling.insert(telling.end(), {"Ward", std::to_string(i / tell.size() + 1)});
      w.insert(w.end(), telling.begin(), telling.end());
      if (shape == numbered && !after.empty()) telling.push_back(after.front());
      w.insert(w.end(), after.begin(), after.end());
      std::string name;
      for (std::size_t k = 0; k < w.size(); ++k) name += (k > 0 && !chinese ? " " : "") + w[k];
      out.names.push_back(name);
      out.words.push_back(std::move(w));
      std::string run;
      for (const std::string& t : telling) run += (run.empty() || chinese ? "" : " ") + t;
      out.telling.push_back(std::move(run));
    }
    return out;
  });
}

// Whether each piece of `cut` beside a "…" starts and ends where a word of
// `words` (joined into `whole`) does.
bool piecesAreWholeWords(const std::string& cut, const std::string& whole, const std::vector<std::string>& words) {
  std::set<std::size_t> edges{0, whole.size()};
  for (std::size_t at = 0, k = 0; k < words.size(); ++k) {
    const std::size_t found = whole.find(words[k], at);
    edges.insert(found);
    edges.insert(at = found + words[k].size());
  }
  std::size_t from = 0, in = 0;
  for (std::size_t piece = 0;; ++piece) {
    const std::size_t dots = cut.find(kEllipsis, from);
    const std::string part = cut.substr(from, dots == std::string::npos ? std::string::npos : dots - from);
    if (!part.empty()) {
      const std::size_t at = dots == std::string::npos ? whole.size() - part.size() : piece == 0 ? 0 : whole.find(part, in);
      if (at == std::string::npos || !edges.contains(at) || !edges.contains(at + part.size())) return false;
      in = at + part.size();
    }
    if (dots == std::string::npos) return true;
    from = dots + kEllipsis.size();
  }
}

// Rows of names that differ inside, in one word or a run of them, cut to a room: each within
// the room and of whole words, and no two alike wherever the least that
// tells them apart ("…Upper…", "…Upper" at the end) fits the room.
KESTROW_PROPERTY(DistinctCutProperty, NamesThatDifferInsideReadApartInWholeWords, 80, ()) {
  const StemmedNames set = *stemmedNames();
  const double size = *rc::gen::inRange(6, 15);
  const double room = size * *rc::gen::inRange(20, 200) / 10.0;
  const TextWidth width = [size](std::string_view t) { return TextMetrics::reach(t, size); };
  std::vector<std::string> shown;
  bool telling = true;
  for (std::size_t i = 0; i < set.names.size(); ++i) {
    const std::string& name = set.names[i];
    const std::string plain = width(name) <= room ? name : endCut(name, room, width);
    shown.push_back(wholeWordsApart(plain, name, room, width, set.names));
    RC_LOG() << name << " -> " << shown.back() << "\n";
    const bool last = name.ends_with(set.telling[i]);
    telling = telling && width(std::string(kEllipsis) + set.telling[i] + (last ? "" : std::string(kEllipsis))) <= room;
    if (shown.back() != plain || width(shown.back()) <= room + 1e-9) RC_ASSERT(width(shown.back()) <= room + 1e-9);
    if (shown.back() != plain) RC_ASSERT(piecesAreWholeWords(shown.back(), name, set.words[i]));
  }
  if (telling) RC_ASSERT(std::set<std::string>(shown.begin(), shown.end()).size() == shown.size());
}

}  // namespace
}  // namespace kestrow::charts

namespace kestrow::charts {
namespace {

// Place names of 1 to 60 units in Chinese (a province down to a village and
// its number), or a quarter of them English words of the same count: a
// Chinese village's number is part of its last unit, so an end of the number
// alone is no whole unit and one of the village with its number is, and a
// cut row never keeps a village's number alone after its "…".
KESTROW_PROPERTY(DistinctCutProperty, PlaceNamesKeepTheirVillagesNumber, 60, ()) {
  static const std::vector<std::string> kUnits{"河北省", "保定市", "清苑区", "大王庄乡", "小王村", "浦东新区", "张江镇", "望京街道", "第3社区", "12号院"};
  static const std::vector<std::string> kWords{"Hebei", "Baoding", "Qingyuan", "District", "Dawangzhuang", "Township", "Village"};
  const bool english = *rc::gen::inRange(0, 4) == 0;
  const int units = *rc::gen::inRange(1, 61);
  const int villages = *rc::gen::inRange(2, 13);
  std::string stem;
  for (int u = 0; u < units; ++u) {
    const auto k = static_cast<std::size_t>(*rc::gen::inRange(0, static_cast<int>(english ? kWords.size() : kUnits.size())));
    stem += english ? kWords[k] + " " : kUnits[k];
  }
  stem += english ? "Xiaowang Village " : "小王村";
  std::vector<std::string> names;
  for (int v = 1; v <= villages; ++v) names.push_back(stem + std::to_string(v));
  for (int v = 1; v <= villages && !english; ++v) {
    const std::string& name = names[static_cast<std::size_t>(v - 1)];
    RC_LOG() << name << "\n";
    RC_ASSERT(!keepsWholeWords("\u2026" + std::to_string(v), name));
    RC_ASSERT(keepsWholeWords("\u2026小王村" + std::to_string(v), name));
  }
  const double size = *rc::gen::inRange(6, 13);
  const double room = size * *rc::gen::inRange(30, 200) / 10.0;
  const std::string ellipsis(kEllipsis);
  // Rooms narrower than "…小王村12" tell the rows apart by what fits.
  if (english || TextMetrics::reach(ellipsis + "小王村" + std::to_string(villages), size) > room) return;
  const TextWidth width = [size](std::string_view t) { return TextMetrics::reach(t, size); };
  for (const std::string& name : names) {
    const std::string shown = wordCut(name, room, width, names);
    RC_LOG() << shown << "\n";
    for (std::size_t at = shown.find(ellipsis); at != std::string::npos; at = shown.find(ellipsis, at + 1)) {
      const std::size_t next = shown.find(ellipsis, at + 1);
      const std::string after = shown.substr(at + ellipsis.size(), next == std::string::npos ? std::string::npos : next - at - ellipsis.size());
      RC_ASSERT(after.empty() || !std::all_of(after.begin(), after.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }));
    }
  }
}

}  // namespace
}  // namespace kestrow::charts
