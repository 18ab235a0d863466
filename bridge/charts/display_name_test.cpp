// Display names: the 20-character rule, unique numbering, and the word scanners.
#include <locale.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <set>

#include "charts/display_name.h"
#include "core/locale_testing.h"
#include "property.h"
#include "toolkit/unicode.h"

namespace kestrow::charts {
namespace {

using Names = std::vector<std::string>;
using Map = std::map<std::string, std::string>;

// Each case gives a list and the full map expected for it, so a missing entry, an extra one or a
// wrong number fails. The stem is 16 characters because "_" and three digits fill the other four:
// "Precipitation_me" and "_001" make exactly 20.
TEST(DisplayNameTest, ShownFollowsTheRule) {
  struct Case {
    const char* what;
    Names names;
    Map want;
  };
  const std::string cjk21 = "降水量年平均值二零零一年到二零二零年的变化率";  // 22 characters
  // Numbers go by stem, not by abbreviation. "Soil_moisture_lab_A…" and "Soil_moisture_lay_B…"
  // differ, yet both names fall under "Soil_moisture_la" and share one count in list order. A stem
  // may itself end in a low line, which gives "Elevation_above__001".
  const Case cases[] = {
      {"empty", {}, {}},
      {"worked example",
       {"Precipitation_mean_annual_2001", "Precipitation_mean_annual_2002", "Elevation_above_sea_level_m", "NDVI"},
       {{"Precipitation_mean_annual_2001", "Precipitation_me_001"},
        {"Precipitation_mean_annual_2002", "Precipitation_me_002"},
        {"Elevation_above_sea_level_m", "Elevation_above_sea\u2026"},
        {"NDVI", "NDVI"}}},
      {"repeats give one entry", {"a", "a", "b"}, {{"a", "a"}, {"b", "b"}}},
      {"exact 20 and 21",
       {"abcdefghijklmnopqrst", "abcdefghijklmnopqrstu_x"},
       {{"abcdefghijklmnopqrst", "abcdefghijklmnopqrst"}, {"abcdefghijklmnopqrstu_x", "abcdefghijklmnop_001"}}},
      {"21 alone", {"abcdefghijklmnopqrstu"}, {{"abcdefghijklmnopqrstu", "abcdefghijklmnopqrs\u2026"}}},
      {"prefix taken by a short name",
       {"Temperature_of_regio", "Temperature_of_region_A"},
       {{"Temperature_of_regio", "Temperature_of_regio"}, {"Temperature_of_region_A", "Temperature_of_r_001"}}},
      {"numbers skip used ones",
       {"Temperature_of_r_001", "Temperature_of_region_A", "Temperature_of_region_B"},
       {{"Temperature_of_r_001", "Temperature_of_r_001"},
        {"Temperature_of_region_A", "Temperature_of_r_002"},
        {"Temperature_of_region_B", "Temperature_of_r_003"}}},
      {"two low lines",
       {"Elevation_above_sea_level_m", "Elevation_above_sea_"},
       {{"Elevation_above_sea_level_m", "Elevation_above__001"}, {"Elevation_above_sea_", "Elevation_above_sea_"}}},
      {"two prefixes, one stem",
       {"Soil_moisture_lab_A_1", "Soil_moisture_lay_B_1", "Soil_moisture_lab_A_2", "Soil_moisture_lay_B_2"},
       {{"Soil_moisture_lab_A_1", "Soil_moisture_la_001"},
        {"Soil_moisture_lay_B_1", "Soil_moisture_la_002"},
        {"Soil_moisture_lab_A_2", "Soil_moisture_la_003"},
        {"Soil_moisture_lay_B_2", "Soil_moisture_la_004"}}},
      {"CJK cut after the twentieth character", {cjk21}, {{cjk21, "降水量年平均值二零零一年到二零二零年的\u2026"}}},
  };
  // The case's label is printed on failure, since all cases share this one check.
  for (const auto& c : cases) EXPECT_EQ(DisplayName::shown(c.names), c.want) << c.what;
}

// The shrunk cases of the property below and the trial's names: a long name
// shown alone ends with "…"; names sharing their first letters are numbered.
TEST(DisplayNameTest, ALongNameShownAloneEndsWithItsMark) {
  // Three names share the stem "per_capita_crime", while "landcover_type_name_very_long" has its
  // first characters to itself, so one list shows both forms.
  const Map m = DisplayName::shown({"per_capita_crime_rate_by_town_long", "landcover_type_name_very_long",
                                    "per_capita_crime_rate_by_town_001", "per_capita_crime_rate_by_town_002", "index"});
  EXPECT_EQ(m.at("landcover_type_name_very_long"), "landcover_type_name\u2026");
  EXPECT_EQ(m.at("per_capita_crime_rate_by_town_long"), "per_capita_crime_001");
  // The number comes from the place in the list, not from the name's own ending: the name ending
  // in 001 comes second under its stem and so gets 002.
  EXPECT_EQ(m.at("per_capita_crime_rate_by_town_001"), "per_capita_crime_002");
  EXPECT_EQ(m.at("index"), "index");
  // The limit is inclusive: 20 characters stay as they are, while 21 become 19 and the mark, which
  // is again 20.
  EXPECT_EQ(DisplayName::abbreviated("abcdefghijklmnopqrst"), "abcdefghijklmnopqrst");
  EXPECT_EQ(DisplayName::abbreviated("abcdefghijklmnopqrstu"), "abcdefghijklmnopqrs\u2026");
  // A name whose twentieth character is "…" is shown by its first 20.
  const std::string marked = "ab_x\u964D\u6C34ab_x\u964D\u6C34ab_x\u964Daa\u2026a";
  // The first 19 characters and "…" are here the same text as the first 20, so the abbreviation
  // and the bare cut agree. The property below has to allow for this.
  EXPECT_EQ(DisplayName::shown({marked}).at(marked), DisplayName::cut(marked));
}

// Names of ASCII letters, Chinese characters and accented letters, of
// lengths around the limit, many sharing their first characters.
rc::Gen<Names> nameLists() {
  static const std::vector<std::string> pieces = {"a", "b", "_", "x", "\u964D", "\u6C34", "e\u0301", "1", "\u2026"};
  // Only four stems are possible, 0 to 3, so a list of several names often holds some that agree
  // in their first 17 characters and must be numbered.
  const auto name = rc::gen::mapcat(rc::gen::inRange<std::size_t>(0, 4), [](std::size_t stem) {
    // Lengths run from 15 to 25, on both sides of the limit of 20.
    return rc::gen::map(rc::gen::pair(rc::gen::inRange<std::size_t>(15, 26),
                                      rc::gen::container<std::vector<std::size_t>>(6, rc::gen::inRange<std::size_t>(0, pieces.size()))),
                        [stem](const std::pair<std::size_t, std::vector<std::size_t>>& drawn) {
                          // A stem of 17 characters the names of one list share, then pieces.
                          std::string out;
                          // The modulus 6 keeps the stem to the first six pieces, and `stem` only
                          // shifts where the cycle starts: 0 gives "ab_x…", 1 gives "b_x…". A
                          // length of 15 or 16 ends inside the stem.
                          for (std::size_t i = 0; i < 17 && i < drawn.first; ++i) out += pieces[(stem + i) % 6];
                          // Six indexes serve up to eight places: places 17 to 22 each take a
                          // different one, and 23 and 24 take those of 17 and 18 again.
                          for (std::size_t i = 17; i < drawn.first; ++i) out += pieces[drawn.second[i % 6]];
                          return out;
                        });
  });
  // A list holds 1 to 11 names and may repeat one, so the map can be smaller than the list.
  return rc::gen::mapcat(rc::gen::inRange<std::size_t>(1, 12),
                         [name](std::size_t count) { return rc::gen::container<Names>(count, name); });
}

KESTROW_PROPERTY(DisplayNameProperty, EveryCutNameIsMarkedWithinTheLimitAndToldApart, 300, ()) {
  const Names names = *nameLists();
  const Map m = DisplayName::shown(names);
  std::set<std::string> shownNames;
  const std::set<std::string> given(names.begin(), names.end());
  // Repeated names share one entry, so the size is compared with the set of names and not with the
  // list.
  RC_ASSERT(m.size() == given.size());
  for (const auto& [full, shown] : m) {
    RC_ASSERT(toolkit::characterCount(shown) <= DisplayName::limit);
    // `insert` reports false for a text already in the set, so two names with one display name
    // fail here.
    RC_ASSERT(shownNames.insert(shown).second);
    if (!DisplayName::longerThan(full, DisplayName::limit)) {
      RC_ASSERT(shown == full);
      continue;
    }
    // Cut: either alone, its start and "…", or numbered under its stem; never
    // a short name of the list, nor a long name's first 20 characters alone.
    RC_ASSERT(!given.contains(shown));
    // A bare cut is allowed only where the twentieth character is itself "…", since the result
    // then carries its mark anyway.
    RC_ASSERT(shown != DisplayName::cut(full) || DisplayName::cut(full).ends_with("\u2026"));
    const bool marked = shown == DisplayName::abbreviated(full);
    // The last low line is the one to look for, because a stem may hold others: in
    // "Precipitation_me_001" it is at 16, after the one at 13.
    const std::size_t low = shown.rfind('_');
    // A numbered name has at least three digits after that low line (20 - 16 = 4 in the example
    // above), and what stands before it must begin the full name. The stem's length is left open,
    // as a longer number shortens it.
    const bool numbered = low != std::string::npos && shown.size() - low >= 4 &&
                          shown.find_first_not_of("0123456789", low + 1) == std::string::npos &&
                          full.starts_with(shown.substr(0, low));
    RC_ASSERT(marked || numbered);
    if (marked) RC_ASSERT(shown.ends_with("\u2026"));
  }
}

TEST(DisplayNameTest, TheThousandthNameUnderOneStem) {
  Names names;
  // Counting from 100000 gives every name a six-digit ending, so all 1000 are distinct, equally
  // long and alike in their first 16 characters.
  for (int i = 0; i < 1000; ++i) names.push_back("Station_rainfall_series_" + std::to_string(100000 + i));
  const Map m = DisplayName::shown(names);
  EXPECT_EQ(m.at(names[0]), "Station_rainfall_001");
  EXPECT_EQ(m.at(names[998]), "Station_rainfall_999");
  // Four digits and the low line take five places, so the stem gives up one character to stay at
  // 20 in all.
  EXPECT_EQ(m.at(names[999]), "Station_rainfal_1000");  // a 15-character stem
  EXPECT_EQ(m.at(names[999]).size(), 20u);
}

TEST(DisplayNameTest, CharactersNotBytes) {
  // The twentieth character takes three bytes. A cut by bytes or by code points would keep the "e"
  // and drop its accent.
  const std::string accented = std::string(19, 'e') + "e\u0301" + "xyz";  // e + combining acute is one character
  EXPECT_EQ(DisplayName::cut(accented), std::string(19, 'e') + "e\u0301");
  // Three emoji held together by zero-width joiners are one character of 18 bytes, so the limit
  // must count the joined group once.
  const std::string family = "👩‍👩‍👧";
  std::string emoji;
  for (int i = 0; i < 21; ++i) emoji += family;
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += family;
  EXPECT_EQ(DisplayName::cut(emoji), twenty);
  // A carriage return and its line feed are one character, so the cut keeps both or neither.
  const std::string crlf = std::string(19, 'a') + "\r\n" + "b";
  EXPECT_EQ(DisplayName::cut(crlf), std::string(19, 'a') + "\r\n");
  EXPECT_EQ(DisplayName::cut("short"), "short");
}

TEST(DisplayNameTest, WordsAndIdentifiers) {
  using W = std::vector<std::string>;
  // A word of full stops alone becomes an empty word and is still returned, while an empty text
  // gives no words. Full stops inside a word stay: "x...y".
  const std::pair<std::string, W> words[] = {
      {"two  spaces", {"two", "spaces"}},
      {"x...y. z..", {"x...y", "z"}},
      {"...", {""}},
      {"e.g. km..", {"e.g", "km"}},
      {"a\u00A0b\u3000c", {"a", "b", "c"}},
      {"a,b;c(d)[e]{f}<g>h=i&j+k*l/m|n\"o'p", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p"}},
      {"a\u201Cb\u201Dc\u2018d\u2019e\u3001f\u3002g\u300Ah\u300Bi", {"a", "b", "c", "d", "e", "f", "g", "h", "i"}},
      {"a\u00D7b\u2229c\u2192d\u2014e\u2013f\u2026g!h?i~j\u00B7k%l", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}},
      {"name-with_low.line", {"name-with_low.line"}},
      {"a\r\nb\tc", {"a", "b", "c"}},
      {"a,\u0301b", {"a,\u0301b"}},  // a comma carrying a combining mark is not a delimiter
      {"", {}},
  };
  for (const auto& [t, w] : words) EXPECT_EQ(DisplayName::words(t), w) << t;
  // Ideographs written directly against a name are left out ("土壤湿度soil_moisture_2020"); only a low
  // line brings them in. Full-width letters do not count as letters of a name.
  const std::pair<std::string, W> identifiers[] = {
      {"土壤湿度soil_moisture_2020.的变化", {"soil_moisture_2020"}},
      {"ｓｏｉｌ moisture", {"moisture"}},
      {"a...b. ...", {"a...b", ""}},
      {"x1-y2,z_3", {"x1-y2", "z_3"}},
      // A name's accented letters are its own, composed or not.
      {"图 précipitation_moyenne_p_b6000。", {"précipitation_moyenne_p_b6000"}},
      {"变量pre\u0301cipitation_b1的", {"pre\u0301cipitation_b1"}},
      {"\u0394elta_\u0436_1、x", {"\u0394elta_\u0436_1", "x"}},
      // A low line joins a name's Latin and Chinese parts: the whole name is one.
      {"图：降水量年平均_p_b6000；", {"降水量年平均_p_b6000"}},
      {"mean_水、x", {"mean_水", "x"}},
      {"降水_a、雨", {"降水_a"}},
  };
  for (const auto& [t, w] : identifiers) EXPECT_EQ(DisplayName::identifiers(t), w) << t;
}

TEST(DisplayNameTest, NumbersAreNeverCandidates) {
  // "2020_precipitation_a" has exactly 20 characters and starts with digits, yet is a candidate
  // because the whole of it is no number. The results keep the order of the input.
  const std::vector<std::string> words = {"12345678901234567890", "0.000000000000000001", "0x1.fffffffffffffp+1023",
                                          "2020_precipitation_a", "short", "Precipitation_mean_annual"};
  EXPECT_EQ(DisplayName::candidates(words),
            (std::vector<std::string>{"2020_precipitation_a", "Precipitation_mean_annual"}));
  for (const char* t : {"+5", "0x1p3", "nan", "inf", "-1e5", "5"}) EXPECT_TRUE(DisplayName::readsAsNumber(t)) << t;
  // The whole text must be the number, so a blank on either side rules it out, even the leading
  // one that `strtod` would skip.
  for (const char* t : {" 5", "5 ", "", "5x", "1,5", "\t5"}) EXPECT_FALSE(DisplayName::readsAsNumber(t)) << t;
  // Whatever the host's locale: a comma locale must not make "1,5" a number.
  const morvex::testing::CommaDecimalLocale comma;
  // Without a comma locale in force the two checks below would pass whatever the parser did with
  // locales, so the test stops here.
  ASSERT_TRUE(comma.active()) << "de_DE.UTF-8 could not be made (scripts/install-deps.sh installs `locales`)";
  EXPECT_FALSE(DisplayName::readsAsNumber("1,5"));
  EXPECT_TRUE(DisplayName::readsAsNumber("1.5"));
  // The number read is strtod's under the C locale, out-of-range and
  // subnormal values included.
  const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  // Values outside the range of a double still count as numbers: 1e400 reads as infinity and
  // 1e-400 as zero, not as none.
  for (const char* t : {"+5", "0x1p3", "-1e5", "0.1", "1e400", "-1e400", "2.5e-320", "1e-400", "123456789012345678901",
                        "1.5"}) {
    const auto n = DisplayName::number(t);
    ASSERT_TRUE(n) << t;
    // The comparison is exact, with no tolerance, so the rounding of the last bit must agree too.
    EXPECT_EQ(*n, strtod_l(t, nullptr, c)) << t;
  }
  freelocale(c);
  EXPECT_FALSE(DisplayName::number("1,5"));
  // NaN equals nothing, itself included, so it cannot stand in the list compared above.
  EXPECT_TRUE(std::isnan(*DisplayName::number("nan")));
}

TEST(DisplayNameTest, WholeNames) {
  // Blanks, the no-break space among them, may stand inside a whole name although `words` parts at
  // them. A comma or a line break may not, and the 20-character minimum and the rule against
  // numbers hold here too.
  EXPECT_TRUE(DisplayName::isWhole("Mean annual precipitation total"));
  EXPECT_FALSE(DisplayName::isWhole("Mean annual precipitation, total"));
  EXPECT_FALSE(DisplayName::isWhole("Mean annual precipitation\ntotal"));
  EXPECT_TRUE(DisplayName::isWhole("Mean annual precipitation\u00A0total"));
  EXPECT_FALSE(DisplayName::isWhole("Mean annual precip"));
  EXPECT_FALSE(DisplayName::isWhole("12345678901234567890"));
}

TEST(DisplayNameTest, RandomListsKeepEveryPromise) {
  // "Temperature_of_regio" is exactly 20 characters: with nothing added it is a short name, and
  // with more added it is the first 20 characters of a long one, so the two can meet in one list.
  const std::vector<std::string> stems = {"Precipitation_mean_annual_", "Precipitation_mean_", "Soil_moisture_lab_",
                                          "降水量年平均值二零零一年到二零", "NDVI", "Temperature_of_regio",
                                          "Temperature_of_r_00"};
  // The seed is fixed and the draws use the generator's own output with a modulus, so a failing
  // list comes back on every run.
  std::mt19937_64 random(11);
  for (int trial = 0; trial < 200; ++trial) {
    Names names;
    const std::size_t n = 1 + random() % 40;
    for (std::size_t i = 0; i < n; ++i) {
      std::string name = stems[random() % stems.size()];
      const std::size_t extra = random() % 8;
      for (std::size_t k = 0; k < extra; ++k) name += random() % 3 == 0 ? std::string("年") : std::string(1, static_cast<char>('a' + random() % 3));
      names.push_back(name);
    }
    const Map m = DisplayName::shown(names);
    // A second call on the same list must give the same map.
    EXPECT_EQ(m, DisplayName::shown(names));
    std::set<std::string> shortNames, displays;
    for (const auto& name : names) {
      // Short names are found by counting characters here, not by asking `longerThan`, so the
      // check does not lean on the code under test.
      if (toolkit::characterCount(name) <= 20) shortNames.insert(name);
    }
    for (const auto& name : names) {
      // `at` throws for a missing name, so the trial must stop here first.
      ASSERT_TRUE(m.count(name));
      const std::string& d = m.at(name);
      EXPECT_LE(toolkit::characterCount(d), 20u) << d;
      if (shortNames.count(name)) {
        EXPECT_EQ(d, name);
      } else {
        EXPECT_FALSE(shortNames.count(d)) << name << " -> " << d;
      }
    }
    // This loop runs over the map because the list may repeat a name, whose display name would
    // then rightly come up twice.
    for (const auto& [name, d] : m) EXPECT_TRUE(displays.insert(d).second) << d;
    EXPECT_EQ(m.size(), std::set<std::string>(names.begin(), names.end()).size());
  }
}

}  // namespace
}  // namespace kestrow::charts
