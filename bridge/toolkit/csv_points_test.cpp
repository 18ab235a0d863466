/*
 * Runs a table of JSON texts through reading and writing, then checks equality and hashing on
 * values built by hand. A table row gives either the kind of error reading must raise, or the
 * value read and the exact text it is written back as.
 */
#include "toolkit/csv_points.h"

#include <optional>
#include <unordered_set>

#include <gtest/gtest.h>

namespace kestrow::toolkit {
namespace {

using K = DecodingError::Kind;

// An empty `read` selects the error path, where `kind` is checked and `written` is not; otherwise
// `kind` has no effect.
struct CSVCase {
  const char* json;
  std::optional<CSVPoints> read;   // nothing: fails
  K kind = K::keyNotFound;
  const char* written = "";       // the encoding of what was read
};

const CSVCase kCSVCases[] = {
    {R"({"x":"lon","y":"lat","crs":"EPSG:4326"})", CSVPoints{"lon", "lat", "EPSG:4326"}, K::keyNotFound,
     R"({"x":"lon","y":"lat","crs":"EPSG:4326"})"},
    // Written back in the order x, y, crs whatever the order read.
    {R"({"crs":"EPSG:4326","y":"lat","x":"lon"})", CSVPoints{"lon", "lat", "EPSG:4326"}, K::keyNotFound,
     R"({"x":"lon","y":"lat","crs":"EPSG:4326"})"},
    {R"({"x":"lon","y":"lat"})", std::nullopt, K::keyNotFound},
    {R"({"x":"lon","y":"lat","crs":null})", std::nullopt, K::valueNotFound},
    {R"({"x":"lon","y":3,"crs":""})", std::nullopt, K::typeMismatch},
    {R"(["lon","lat",""])", std::nullopt, K::typeMismatch},
    {R"({"x":"lon","y":"lat","crs":""})", CSVPoints{"lon", "lat", ""}, K::keyNotFound, R"({"x":"lon","y":"lat","crs":""})"},
    {R"({"x":"","y":"","crs":""})", CSVPoints{"", "", ""}, K::keyNotFound, R"({"x":"","y":"","crs":""})"},
    // Not trimmed; the extra member is ignored and not written back.
    {R"({"x":" Lon ","y":"lat","crs":"EPSG:4326","note":"kept out"})", CSVPoints{" Lon ", "lat", "EPSG:4326"},
     K::keyNotFound, R"({"x":" Lon ","y":"lat","crs":"EPSG:4326"})"},
};

TEST(CSVPointsTest, ReadingAndWriting) {
  for (const auto& c : kCSVCases) {
    SCOPED_TRACE(c.json);
    Json j = Json::parse(c.json);
    if (!c.read) {
      try {
        CSVPoints::fromJSON(j, {CodingKey::member("csv")});
        // Reached only when nothing was thrown; it records the failure and lets the remaining rows
        // run.
        ADD_FAILURE() << "read without error";
      } catch (const DecodingError& e) {
        EXPECT_EQ(e.kind(), c.kind);
      }
      // Needed because the lines below dereference `c.read`, which is empty here.
      continue;
    }
    CSVPoints p = CSVPoints::fromJSON(j);
    EXPECT_EQ(p, *c.read);
    // Compared as text, so the order of the members counts as well as their values.
    EXPECT_EQ(p.toJSON().dump(), c.written);
    EXPECT_EQ(CSVPoints::fromJSON(p.toJSON()), p);
  }
}

TEST(CSVPointsTest, EqualityIsExactAndHashingAgrees) {
  const CSVPoints a{"lon", "lat", "EPSG:4326"};
  EXPECT_EQ(a, (CSVPoints{"lon", "lat", "EPSG:4326"}));
  EXPECT_EQ(a.hashValue(), (CSVPoints{"lon", "lat", "EPSG:4326"}).hashValue());
  EXPECT_NE(a, (CSVPoints{"Lon", "lat", "EPSG:4326"}));
  EXPECT_NE(a, (CSVPoints{"lon", "lat", "epsg:4326"}));
  // The members are combined in order: swapping x and y is another value.
  EXPECT_NE(a.hashValue(), (CSVPoints{"lat", "lon", "EPSG:4326"}).hashValue());
  // Goes through the std::hash specialisation and operator== together: the first two values are
  // equal and collapse into one, leaving two of three.
  std::unordered_set<CSVPoints> set{a, CSVPoints{"lon", "lat", "EPSG:4326"}, CSVPoints{"x", "y", ""}};
  EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace kestrow::toolkit
