// Time stamps: civil-date arithmetic and the two texts, against GNU date.

#include "project/timestamp.h"

#include <gtest/gtest.h>

namespace kestrow::project {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

Timestamp::Seconds at(std::int64_t s) { return Timestamp::Seconds(seconds(s)); }

TEST(TimestampTest, CivilDaysRoundTripOverSixThousandYears) {
  for (std::int64_t d = -800000; d <= 800000; ++d) {
    CivilDate c = Timestamp::civilFromDays(d);
    ASSERT_EQ(Timestamp::daysFromCivil(c.year, c.month, c.day), d) << d;
  }
  EXPECT_EQ(Timestamp::civilFromDays(0), (CivilDate{1970, 1, 1}));
  EXPECT_EQ(Timestamp::civilFromDays(-1), (CivilDate{1969, 12, 31}));
  EXPECT_EQ(Timestamp::daysFromCivil(2000, 3, 1) - Timestamp::daysFromCivil(2000, 2, 28), 2);
  EXPECT_EQ(Timestamp::daysFromCivil(1900, 3, 1) - Timestamp::daysFromCivil(1900, 2, 28), 1);
}

TEST(TimestampTest, IsoTextsEqualGnuDate) {
  // Each text from: date -u -d @<seconds> +%Y-%m-%dT%H:%M:%SZ
  struct Case {
    std::int64_t s;
    const char* text;
  } cases[] = {
      {-1, "1969-12-31T23:59:59Z"},          {0, "1970-01-01T00:00:00Z"},
      {-86400, "1969-12-31T00:00:00Z"},      {-2208988800, "1900-01-01T00:00:00Z"},
      {-2203891200, "1900-03-01T00:00:00Z"}, {951782400, "2000-02-29T00:00:00Z"},
      {951825600, "2000-02-29T12:00:00Z"},   {1709251199, "2024-02-29T23:59:59Z"},
      {1714554303, "2024-05-01T09:05:03Z"},  {4102444800, "2100-01-01T00:00:00Z"},
      {68256000000, "4132-12-12T00:00:00Z"}, {253402300799, "9999-12-31T23:59:59Z"},
      {253402300800, "10000-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Timestamp::iso8601(at(c.s)), c.text) << c.s;
    std::string safe = c.text;
    safe.pop_back();
    for (std::size_t i = safe.find('T'); i < safe.size(); ++i) {
      if (safe[i] == ':') safe[i] = '-';
    }
    EXPECT_EQ(Timestamp::fileSafe(at(c.s)), safe) << c.s;
    if (std::string(c.text).size() == 20) {
      ASSERT_TRUE(Timestamp::parse(c.text)) << c.text;
      EXPECT_EQ(Timestamp::parse(c.text)->time_since_epoch().count(), c.s) << c.text;
    }
  }
}

TEST(TimestampTest, ClockTimesFloorToTheEarlierSecond) {
  auto t = system_clock::time_point(seconds(-1)) + std::chrono::milliseconds(500);  // 1969-12-31 23:59:59.5
  EXPECT_EQ(Timestamp::iso8601(t), "1969-12-31T23:59:59Z");
  auto u = system_clock::time_point(seconds(1714557600)) + std::chrono::milliseconds(900);
  EXPECT_EQ(Timestamp::iso8601(u), "2024-05-01T10:00:00Z");
  EXPECT_EQ(Timestamp::fileSafe(u), "2024-05-01T10-00-00");
}

TEST(TimestampTest, ParseReadsOnlyTheExactForm) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> s;
  } cases[] = {
      {"2024-05-01T09:05:03Z", 1714554303},
      {"2023-02-29T00:00:00Z", 1677628800},  // = 2023-03-01T00:00:00Z
      {"2024-04-31T00:00:00Z", 1714521600},  // = 2024-05-01T00:00:00Z
      {"2024-05-01T09:05:60Z", 1714554360},  // = 09:06:00
      {"2024-05-01T09:05:03.5Z", std::nullopt},
      {"2024-05-01 09:05:03Z", std::nullopt},
      {"2024-05-01T09:05:03+00", std::nullopt},
      {"2024-13-01T09:05:03Z", std::nullopt},
      {"2024-00-01T09:05:03Z", std::nullopt},
      {"2024-05-00T09:05:03Z", std::nullopt},
      {"2024-05-32T09:05:03Z", std::nullopt},
      {"2024-05-01T24:05:03Z", std::nullopt},
      {"2024-05-01T09:60:03Z", std::nullopt},
      {"2024-05-01T09:05:61Z", std::nullopt},
      {"2024-05-01t09:05:03z", std::nullopt},
      {"2024-05-01T09:05:0xZ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = Timestamp::parse(c.text);
    if (!c.s) {
      EXPECT_FALSE(got) << c.text;
    } else {
      ASSERT_TRUE(got) << c.text;
      EXPECT_EQ(got->time_since_epoch().count(), *c.s) << c.text;
    }
  }
}

// Expected seconds from GNU date: date -u -d "<text>" +%s.
TEST(TimestampTest, RFC3339TimesOfOtherProgramsAreReadToTheEarlierSecond) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> s;
  } cases[] = {
      {"2026-12-01T10:00:00Z", 1796119200},
      {"2026-12-01T10:00:00.75Z", 1796119200},
      {"2026-12-01T10:00:00.123456789Z", 1796119200},
      {"2026-12-01T10:00:00+00:00", 1796119200},
      {"2026-12-01T12:30:00+02:30", 1796119200},
      {"2026-11-30T19:00:00-05:00", 1796083200},
      {"2026-12-01t10:00:00z", 1796119200},
      {"2026-12-01T10:00:00.Z", std::nullopt},
      {"2026-12-01T10:00:00+0000", std::nullopt},
      {"2026-12-01T10:00:00+24:00", std::nullopt},
      {"2026-12-01T10:00:00", std::nullopt},
      {"2026-12-01 10:00:00Z", std::nullopt},
      {"yesterday", std::nullopt},
      {"12345", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = Timestamp::parseRFC3339(c.text);
    if (!c.s) {
      EXPECT_FALSE(got) << c.text;
    } else {
      ASSERT_TRUE(got) << c.text;
      EXPECT_EQ(got->time_since_epoch().count(), *c.s) << c.text;
    }
  }
}

// Expected nanoseconds as the digits give them, the tenth and later dropped.
TEST(TimestampTest, TheFractionOfAnRFC3339TimeIsKeptToTheNanosecond) {
  const struct {
    const char* text;
    std::optional<std::int64_t> ns;
  } cases[] = {
      {"2026-12-01T10:00:00Z", 0},
      {"2026-12-01T10:00:00.4Z", 400000000},
      {"2026-12-01T10:00:00.9+08:00", 900000000},
      {"2026-12-01T10:00:00.000000001Z", 1},
      {"2026-12-01T10:00:00.1234567891z", 123456789},
      {"2026-12-01T10:00:00.Z", std::nullopt},
      {"yesterday", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = Timestamp::fractionRFC3339(c.text);
    if (!c.ns) {
      EXPECT_FALSE(got) << c.text;
    } else {
      ASSERT_TRUE(got) << c.text;
      EXPECT_EQ(got->count(), *c.ns) << c.text;
    }
  }
}

}  // namespace
}  // namespace kestrow::project
