// Reading chart specifications: strict types, lenient presence, the first
// failing field in declaration order with its key path.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "charts/chart_spec.h"

namespace kestrow::charts {
namespace {

using Kind = DecodingError::Kind;

// The five required keys around a fragment of further members.
std::string doc(const std::string& extra, const std::string& columns = "[]") {
  // `extra` must be bare members without outer braces, such as `"square":1`. It lands after
  // `series` with a comma in front, and an empty `extra` adds no comma, so the text still parses.
  // `columns` replaces the list inside `data`.
  return R"({"schema":"kestrow.chart/1","kind":"scatter","size":{"width":90,"height":70},"data":{"columns":)" +
         columns + R"(},"series":[])" + (extra.empty() ? "" : "," + extra) + "}";
}

// One row of the refusal table. `path` is the dotted text form of the coding path, with list
// positions in brackets, as in `series[1].mark`; an empty path means the document itself.
struct Refused {
  const char* name;
  std::string json;
  Kind kind;
  const char* path;
};

// A missing key is reported at the object that lacks it, while a null, a wrong type or a bad value
// is reported at the member itself. So `"facet":{}` fails at `facet`, but `"facet":{"by":null}`
// fails at `facet.by`.
TEST(ChartSpecReadingTest, RefusedDocumentsNameTheKindAndThePath) {
  // Number rows separate two failures: 2.5, 2^63 and 1e19 are numbers that do not fit a 64-bit
  // integer field and count as corrupted data, whereas the text "2" is a type mismatch. Text that
  // does not parse, 1e400 included, fails before a field is reached, so its path is empty even
  // when the literal sits deep inside a column.
  const Refused cases[] = {
      {"schema missing", R"({"kind":"x","size":{"width":1,"height":1},"data":{"columns":[]},"series":[]})",
       Kind::keyNotFound, ""},
      {"kind null", R"({"schema":"s","kind":null,"size":{"width":1,"height":1},"data":{"columns":[]},"series":[]})",
       Kind::valueNotFound, "kind"},
      {"height missing", R"({"schema":"s","kind":"x","size":{"width":90},"data":{"columns":[]},"series":[]})",
       Kind::keyNotFound, "size"},
      {"series missing", R"({"schema":"s","kind":"x","size":{"width":1,"height":1},"data":{"columns":[]}})",
       Kind::keyNotFound, ""},
      {"not an object", "[1,2]", Kind::typeMismatch, ""},
      {"not JSON", "{\"schema\":", Kind::dataCorrupted, ""},
      {"ill-formed UTF-8", "{\"schema\":\"\xff\"}", Kind::dataCorrupted, ""},
      {"panelColumns 2.5", doc(R"("panelColumns":2.5)"), Kind::dataCorrupted, "panelColumns"},
      {"panelColumns 2^63", doc(R"("panelColumns":9223372036854775808)"), Kind::dataCorrupted, "panelColumns"},
      {"panelColumns 1e19", doc(R"("panelColumns":1e19)"), Kind::dataCorrupted, "panelColumns"},
      {"panelColumns as text", doc(R"("panelColumns":"2")"), Kind::typeMismatch, "panelColumns"},
      // The parser refuses a literal beyond the double range.
      {"panelFrame 1e400", doc(R"("panelFrame":1e400)"), Kind::dataCorrupted, ""},
      {"panelLegends column", doc(R"("panelLegends":"column")"), Kind::dataCorrupted, "panelLegends"},
      {"square 1", doc(R"("square":1)"), Kind::typeMismatch, "square"},
      {"title bare string", doc(R"("title":"Zinc")"), Kind::typeMismatch, "title"},
      {"title without en", doc(R"("title":{"zh":"锌"})"), Kind::keyNotFound, "title"},
      {"language number", doc(R"("language":1)"), Kind::typeMismatch, "language"},
      {"scale log", doc(R"("x":{"scale":"log"})"), Kind::dataCorrupted, "x.scale"},
      {"position None", doc(R"("legend":{"position":"None"})"), Kind::dataCorrupted, "legend.position"},
      {"section without items", doc(R"("legend":{"sections":[{"title":{"en":"a"}}]})"), Kind::keyNotFound,
       "legend.sections[0]"},
      {"item label string", doc(R"("legend":{"sections":[{"items":[{"label":"a"}]}]})"), Kind::typeMismatch,
       "legend.sections[0].items[0].label"},
      {"null in a list", doc(R"("x":{"breaks":[1,null]})"), Kind::valueNotFound, "x.breaks[1]"},
      {"null in a map", doc(R"("legend":{"labels":{"a":null}})"), Kind::valueNotFound, "legend.labels.a"},
      {"units m", doc(R"("map":{"units":"m"})"), Kind::dataCorrupted, "map.units"},
      {"mark Point", R"({"schema":"s","kind":"x","size":{"width":1,"height":1},"data":{"columns":[]},)"
                     R"("series":[{},{"mark":"Point"}]})",
       Kind::dataCorrupted, "series[1].mark"},
      {"color 2.5", R"({"schema":"s","kind":"x","size":{"width":1,"height":1},"data":{"columns":[]},)"
                    R"("series":[{"color":2.5}]})",
       Kind::dataCorrupted, "series[0].color"},
      {"fit empty", doc(R"("fit":{})"), Kind::keyNotFound, "fit"},
      {"fit LM", doc(R"("fit":{"method":"LM"})"), Kind::dataCorrupted, "fit.method"},
      {"facet empty", doc(R"("facet":{})"), Kind::keyNotFound, "facet"},
      {"facet by null", doc(R"("facet":{"by":null})"), Kind::valueNotFound, "facet.by"},
      {"scales freeX", doc(R"("facet":{"by":"g","scales":"freeX"})"), Kind::dataCorrupted, "facet.scales"},
      {"tags (A)", doc(R"x("facet":{"by":"g","tags":"(A)"})x"), Kind::dataCorrupted, "facet.tags"},
      {"facet panel not an object", doc(R"("facet":{"by":"g","panels":{"a":1}})"), Kind::typeMismatch,
       "facet.panels.a"},
      {"annotation without type", doc(R"("annotations":[{"value":1}])"), Kind::keyNotFound, "annotations[0]"},
      {"annotation HLine", doc(R"("annotations":[{"type":"HLine"}])"), Kind::dataCorrupted, "annotations[0].type"},
      {"panel lacking series",
       doc(R"("panels":[{"schema":"s","kind":"x","size":{"width":1,"height":1},"data":{"columns":[]}}])"),
       Kind::keyNotFound, "panels[0]"},
      {"empty panel", doc(R"("panels":[{}])"), Kind::keyNotFound, "panels[0]"},
      {"column without values", doc("", R"([{"name":"a"}])"), Kind::keyNotFound, "data.columns[0]"},
      {"numbers null", doc("", R"([{"name":"a","numbers":null,"strings":["x"]}])"), Kind::valueNotFound,
       "data.columns[0].numbers"},
      {"text among numbers", doc("", R"([{"name":"a","numbers":[1,"2"]}])"), Kind::typeMismatch,
       "data.columns[0].numbers[1]"},
      {"number among strings", doc("", R"([{"name":"a","strings":["1",2]}])"), Kind::typeMismatch,
       "data.columns[0].strings[1]"},
      {"1e400 among numbers", doc("", R"([{"name":"a","numbers":[1,1e400]}])"), Kind::dataCorrupted, ""},
      {"numbers not a list", doc("", R"([{"name":"a","numbers":{}}])"), Kind::typeMismatch, "data.columns[0].numbers"},
      {"palette without name", doc(R"("palette":{"classes":3})"), Kind::keyNotFound, "palette"},
      {"picks 1.5", doc(R"("palette":{"name":"Set2","picks":[0,1.5]})"), Kind::dataCorrupted, "palette.picks[1]"},
      {"panelKey panels null element", doc(R"("panelKey":{"panels":[0,null]})"), Kind::valueNotFound,
       "panelKey.panels[1]"},
      // The first failing field in declaration order: `size` before `font`.
      {"first field wins", R"({"font":1,"schema":"s","kind":"x","size":1,"data":{"columns":[]},"series":[]})",
       Kind::typeMismatch, "size"},
  };
  for (const auto& c : cases) {
    // The rows share one assertion site, so the trace is what tells which document failed.
    SCOPED_TRACE(c.name);
    try {
      ChartSpec::decode(c.json);
      // Reached when the document was accepted. The failure is non-fatal, so the remaining rows
      // still run.
      ADD_FAILURE() << "read";
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.kind(), c.kind) << e.what();
      // Kind and path are compared separately because many rows share a kind and differ only in
      // where the reader stopped.
      EXPECT_EQ(toolkit::codingPathText(e.codingPath()), c.path) << e.what();
    }
  }
}

// The refusal table checks kind and path; this pins the wording for a column that has a name and a
// label but neither list of values.
TEST(ChartSpecReadingTest, TheColumnErrorCarriesItsDescription) {
  try {
    ChartSpec::decode(doc("", R"([{"name":"a","label":{"en":"A"}}])"));
    FAIL();
  } catch (const DecodingError& e) {
    EXPECT_EQ(e.debugDescription(), "a column needs 'numbers' or 'strings'");
  }
}

// Null counts as absent for an optional field, and an unknown key such as `extra` is skipped
// together with whatever it contains. An empty `schema` is also accepted, so reading does not
// check the schema's name.
TEST(ChartSpecReadingTest, MinimalDocumentLeavesEveryOptionalFieldAbsent) {
  const ChartSpec s = ChartSpec::decode(
      R"({"schema":"","kind":"Scatter","size":{"width":90,"height":70},"data":{"columns":[]},"series":[],)"
      R"("font":null,"square":null,"extra":{"anything":[1,2]}})");
  EXPECT_EQ(s.schema, "");
  EXPECT_EQ(s.kind, "Scatter");
  // `kind` is stored as plain text, which is why "Scatter" can be read at all. Only the conversion
  // to `ChartKind` is strict, and it fails on the capital letter.
  EXPECT_FALSE(fromText<ChartKind>(s.kind));
  EXPECT_FALSE(s.font);
  EXPECT_FALSE(s.square);
  EXPECT_FALSE(s.title || s.id || s.language || s.palette || s.x || s.y || s.legend || s.histogram || s.fit ||
               s.heatmap || s.surface || s.fillScale || s.sizeScale || s.facet || s.annotations || s.equalAxes ||
               s.map || s.tileSize || s.panels || s.panelColumns || s.panelTagStart || s.panelLegends ||
               s.panelGroupRows || s.panelFrame || s.panelMaxWidth || s.panelLayout || s.panelKey);
  EXPECT_EQ(s.size, ChartSize(90, 70));
  // Writing the record back shows that absent fields leave no trace: the two nulls and the unknown
  // key are gone, not written as null.
  EXPECT_EQ(s.encode(),
            R"({"schema":"","kind":"Scatter","size":{"width":90,"height":70},"data":{"columns":[]},"series":[]})");
}

// One document gathers the accepted spellings and the edge values that must survive reading, as
// the counterpart to the refusal table.
TEST(ChartSpecReadingTest, ValuesReadAsWritten) {
  const ChartSpec s = ChartSpec::decode(doc(
      R"("title":{"en":"Zinc"},"subtitle":{"id":"some.key.words.abcdef","en":"ignored"},"language":"zh",)"
      R"("font":{},"panelColumns":2.0,"panelTagStart":1e3,"panelGroupRows":-9223372036854775808,)"
      R"("panelLegends":"row","panelLayout":["ab","cc"],"tileSize":{},)"
      R"x("facet":{"by":"g","scales":"free_x","tags":"(a)","panels":{"b":{},"a":{"x":{"max":10}}}},)x"
      R"("legend":{"position":"none","sections":[{"items":[{"label":{"en":"x"},"color":-1}]}]},)"
      R"("fit":{"method":"lm"},"sizeScale":{"breaks":[]},"heatmap":{},)"
      R"("annotations":[{"type":"text","x":1,"y":2}])",
      R"([{"name":"n","numbers":[1,null,2.5],"strings":["ignored"]},{"name":"s","strings":["a",null,"b"]}])"));
  EXPECT_EQ(s.title->en(), "Zinc");
  EXPECT_EQ(s.title->zh(), "Zinc");  // an empty Chinese side shows the English text
  EXPECT_EQ(s.subtitle->id(), "some.key.words.abcdef");
  // The document's short "zh" becomes the code "zh-Hans" in memory, so code that compares language
  // codes must not expect the text from the JSON.
  EXPECT_EQ(s.language->code(), "zh-Hans");
  // An empty object gives a present record with nothing set, not an absent field. Comparing the
  // optional with a default record checks both at once, since an empty optional equals no value.
  EXPECT_EQ(s.font, ChartFont());
  // Integer fields go by the value, not the spelling: 2.0 reads as 2 and 1e3 as 1000, while 2.5 is
  // refused.
  EXPECT_EQ(s.panelColumns, 2);
  EXPECT_EQ(s.panelTagStart, 1000);
  // The lowest 64-bit value is still in range. At the other end 9223372036854775808, one past the
  // maximum, is refused.
  EXPECT_EQ(s.panelGroupRows, INT64_MIN);
  EXPECT_EQ(s.panelLegends, PanelLegends::row);
  EXPECT_EQ(s.panelLayout, (std::vector<std::string>{"ab", "cc"}));
  EXPECT_EQ(s.tileSize, TileSize());
  // The enumerators differ from their JSON spellings: "free_x" stands for `freeX` and "(a)" for
  // `parenA`.
  EXPECT_EQ(s.facet->scales, FacetOptions::Scales::freeX);
  EXPECT_EQ(s.facet->tags, FacetOptions::Tags::parenA);
  EXPECT_EQ(s.facet->panels->size(), 2u);
  EXPECT_EQ(s.facet->panels->at("b"), FacetPanel());
  EXPECT_EQ(s.legend->position, Legend::Position::none);
  // Reading puts no lower bound of zero on a colour number; -1 arrives unchanged.
  EXPECT_EQ(s.legend->sections->at(0).items.at(0).color, -1);
  EXPECT_EQ(s.fit, FitOptions(FitOptions::Method::lm));
  // A present empty list stays distinct from an absent one. The test for presence comes first so
  // that the dereference is valid.
  EXPECT_TRUE(s.sizeScale->breaks && s.sizeScale->breaks->empty());
  EXPECT_EQ(s.heatmap, HeatmapOptions());
  // Reading does not tie members to the annotation's type: one of type "text" is accepted without
  // its text.
  EXPECT_FALSE(s.annotations->at(0).text);

  // This column carries both lists, and the numbers win: the count is 3, from `numbers`, not 1,
  // from `strings`.
  const Column& n = s.data.columns[0];
  // Fatal on purpose, because the lines below dereference the result.
  ASSERT_TRUE(n.numbers());
  EXPECT_EQ(n.count(), 3u);
  EXPECT_EQ((*n.numbers())[0], 1);
  // A null among the numbers keeps its position as NaN, so rows stay aligned across columns; asked
  // for as text, the same row has no value.
  EXPECT_TRUE(std::isnan((*n.numbers())[1]));
  EXPECT_FALSE(n.text(1));
  EXPECT_EQ(n.text(2), "2.5");
  const Column& t = s.data.columns[1];
  ASSERT_TRUE(t.strings());
  // A text column marks a missing row with an empty optional, which differs from an empty string.
  EXPECT_EQ(*t.strings(), (Column::Values::Strings{"a", std::nullopt, "b"}));
}

TEST(ChartSpecReadingTest, OfDuplicateKeysTheLastWins) {
  // The first `square` is text and would be a type mismatch if it were read. That nothing is
  // thrown shows that duplicates are settled before the typed fields are looked at.
  const ChartSpec s = ChartSpec::decode(doc(R"("id":"first","id":"second","square":"no","square":true)"));
  EXPECT_EQ(s.id, "second");
  EXPECT_EQ(s.square, true);
}

TEST(ChartSpecReadingTest, PanelsNestToTheLimitAndNoFurther) {
  // Wraps a panel-less document in `levels` outer specifications. The outermost is at depth 0, so
  // the innermost lies at depth `levels`.
  auto nest = [](int levels) {
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
      open += R"({"schema":"s","kind":"panels","size":{"width":1,"height":1},"data":{"columns":[]},"series":[],"panels":[)";
      close += "]}";
    }
    return open + doc("") + close;
  };
  // With 32 wrappers the innermost panel sits exactly at depth 32, which is still allowed.
  // Reading, equality and writing must agree on that boundary, or a chart that can be read could
  // not be stored again.
  const ChartSpec deepest = ChartSpec::decode(nest(ChartSpec::maxPanelDepth));
  EXPECT_EQ(deepest, ChartSpec::decode(nest(ChartSpec::maxPanelDepth)));
  EXPECT_EQ(ChartSpec::decode(deepest.encode()).encode(), deepest.encode());
  try {
    ChartSpec::decode(nest(40));
    FAIL();
  } catch (const DecodingError& e) {
    // 40 wrappers pass the limit. The result is an ordinary decoding error that a caller can
    // handle, not an exhausted stack.
    EXPECT_EQ(e.kind(), Kind::dataCorrupted);
  }
}

// Conversion is case-sensitive and uses the JSON spelling, so `freeY` gives "free_y" and "Ring"
// gives nothing.
TEST(ChartSpecReadingTest, EnumerationsConvertExactly) {
  EXPECT_EQ(fromText<PointShape>("ring"), PointShape::ring);
  EXPECT_FALSE(fromText<PointShape>("Ring"));
  EXPECT_EQ(text(FacetOptions::Scales::freeY), "free_y");
  EXPECT_EQ(text(FacetOptions::Tags::upperA), "A");
  const auto kinds = allCases<ChartKind>();
  // Fatal, since the lines below index into the list. Checking the first and last entries catches
  // a list of texts that has shifted against the enumerators.
  ASSERT_EQ(kinds.size(), 7u);
  EXPECT_EQ(text(kinds[0]), "histogram");
  EXPECT_EQ(text(kinds[6]), "surface");
  EXPECT_EQ(allCases<Annotation::Pos>().size(), 5u);
}

}  // namespace
}  // namespace kestrow::charts
