// The renderer's entry: refused specifications with their keys, arguments and
// both renderings, and the registry of custom renderers and transforms.
#include "charts/svg_renderer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <thread>

#include "charts/drawing.h"
#include "charts/renderer_testing.h"

namespace kestrow::charts {
namespace {

using testing::Refusal;
using testing::refusalOf;
using toolkit::Language;

// Width and height are in millimetres and the font size in points. With no font given, the scatter
// specification keeps the font it came with, so a size case cannot trip the font check.
ChartSpec sized(double w, double h, std::optional<double> font = std::nullopt) {
  ChartSpec s = testing::scatter();
  s.size = ChartSize(w, h);
  if (font) s.font = ChartFont(std::nullopt, font);
  return s;
}

// Columns a and b hold 10 values and c holds 7, so the table is uneven in every variant. The two
// flags decide whether the polygon series names c as its rings and whether it is an outline; the
// tests below show that c is excused when both are set, and refused when neither is or when only
// the rings are named.
ChartSpec withLengths(bool outline, bool ringsNamed) {
  std::vector<double> ten(10, 1.0), seven(7, 2.0);
  ChartSpec s = testing::scatter({Column("a", ten), Column("b", ten), Column("c", seven)},
                                 {Series(Series::Mark::point, "a", "b")});
  Series o(Series::Mark::polygon);
  if (ringsNamed) o.rings = "c";
  if (outline) o.outline = true;
  s.series.push_back(o);
  return s;
}

// Wraps a plain scatter in the given number of "panels" specifications, one inside the other; a
// depth of 0 gives the scatter itself. Each round copies the specification so far into the new
// outer one.
ChartSpec nested(int depth) {
  ChartSpec s = testing::scatter();
  for (int i = 0; i < depth; ++i) {
    ChartSpec outer = testing::scatter();
    outer.kind = "panels";
    outer.panels = std::vector<ChartSpec>{s};
    s = outer;
  }
  return s;
}

// Each case holds a whole specification and the refusal it must meet: key, arguments and the text
// in both languages. Apart from the case that tests which check comes first, a specification
// carries one fault, so the refusal can be traced to its check.
TEST(SVGRendererTest, RefusedSpecificationsReportTheirCheck) {
  const double nan = std::nan("");
  struct Case {
    const char* name;
    ChartSpec spec;
    Refusal want;
  };
  const Refusal size{"chartspeccore.svgrenderer.the_figure_size_must_be.ceed5d", {},
                     "The figure width and height must each be from 20 to 1000 mm.",
                     "图幅的宽度和高度都必须在 20 到 1000 毫米之间。"};
  const Refusal font{"chartspeccore.svgrenderer.the_font_size_must_be.acb340", {},
                     "The font size must be from 4 to 36 points.", "字号必须在 4 到 36 磅之间。"};
  const Refusal facets{"chartspeccore.svgrenderer.facets_need_at_least_one.5af67a", {},
                       "Facets need at least one column.", "分面至少需要一列。"};
  const auto palette = [](const char* name) {
    return Refusal{"chartspeccore.svgrenderer.is_not_an_rcolorbrewer_palette.4abc63",
                   {{"name", name}},
                   std::string("“") + name + "” is not an RColorBrewer palette.",
                   std::string("“") + name + "”不是 RColorBrewer 调色板。"};
  };
  const auto labels = [](const char* axis) {
    return Refusal{"chartspeccore.svgrenderer.axis_labels_needs_one_break.e84f7a",
                   {{"name", axis}},
                   std::string("The labels of axis “") + axis + "” need one break each.",
                   std::string("坐标轴“") + axis + "”的每个标签都需要一个对应的断点。"};
  };
  const auto unknown = [](const char* kind) {
    return Refusal{"chartspeccore.svgrenderer.unknown_chart_kind.08ae5c",
                   {{"kind", kind}},
                   std::string("Unknown chart kind “") + kind + "”.",
                   std::string("未知的图表类型“") + kind + "”。"};
  };
  // The arguments are text, also for numbers: c has 7 values where the other two columns have 10.
  const Refusal lengths{"chartspeccore.svgrenderer.column_has_values_expected.af8a49",
                        {{"name", "c"}, {"count", "7"}, {"rows", "10"}},
                        "Column “c” has 7 values; 10 were expected.",
                        "列“c”有 7 个值，应为 10 个。"};

  std::vector<Case> cases;
  // The bad sizes lie just outside the limits, 19.99 and 1000.01, so a limit that moved or was
  // rounded shows up here; the limits themselves are accepted in the next test.
  cases.push_back({"width under 20", sized(19.99, 100), size});
  cases.push_back({"height over 1000", sized(100, 1000.01), size});
  // NaN compares false with both limits, so a check that asks only whether a value is below 20 or
  // above 1000 would let it through.
  cases.push_back({"width NaN", sized(nan, 100), size});
  // Both the size and the font are out of range here; the size refusal must win, which fixes the
  // order of the two checks.
  cases.push_back({"size before font", sized(10, 100, 2), size});
  cases.push_back({"font under 4", sized(100, 100, 3.99), font});
  cases.push_back({"font over 36", sized(100, 100, 36.01), font});
  cases.push_back({"font NaN", sized(100, 100, nan), font});
  cases.push_back({"short column", withLengths(false, false), lengths});
  // Naming c as rings is not enough to excuse its length: without the outline flag the column is
  // still held to 10 values.
  cases.push_back({"short rings of a series that is no outline", withLengths(false, true), lengths});
  {
    ChartSpec s = testing::scatter();
    // Palette names are matched with their case: "blues" is refused, while "Blues" passes just
    // below.
    s.palette = PaletteRef("blues");
    cases.push_back({"palette case", s, palette("blues")});
    // The specification's own palette is put right first, so that the next refusal can come from
    // the fill scale alone. The case pushed above holds its own copy and keeps "blues".
    s.palette = PaletteRef("Blues");
    s.fillScale = FillScale(PaletteRef("Viridis"));
    cases.push_back({"fill palette", s, palette("Viridis")});
  }
  {
    ChartSpec s = testing::scatter();
    s.x = Axis();
    s.x->labels = std::vector<std::string>{"a", "b", "c"};
    s.x->breaks = std::vector<double>{1, 2};
    cases.push_back({"three labels, two breaks", s, labels("x")});
    // Clearing the x axis removes the earlier fault, so the refusal must name y. One label with no
    // breaks at all counts as a mismatch too.
    s.x = std::nullopt;
    s.y = Axis();
    s.y->labels = std::vector<std::string>{"a"};
    cases.push_back({"labels without breaks", s, labels("y")});
  }
  for (std::int64_t columns : {0, -1}) {
    ChartSpec s = testing::scatter();
    s.facet = FacetOptions("g", columns);
    cases.push_back({"facet columns", s, facets});
  }
  // The refusal repeats the kind as it was written, so "Scatter" comes back with its capital
  // letter.
  for (const char* kind : {"pie", "Scatter"}) {
    ChartSpec s = testing::scatter();
    s.kind = kind;
    cases.push_back({"kind", s, unknown(kind)});
  }
  // Too deep a nesting has a key of its own, different from the plain unknown kind, though its
  // argument is also called kind and here names "panels".
  cases.push_back({"panels nested deeper than 32", nested(ChartSpec::maxPanelDepth + 2),
                   Refusal{"chartspeccore.svgrenderer.unknown_chart_kind.bacf05",
                           {{"kind", "panels"}},
                           "Chart kind “panels” cannot be drawn as a panel of a figure: it is unknown there, or its panels nest too deeply.",
                           "图表类型“panels”不能作为图幅中的面板绘制：该类型在此未知，或其面板嵌套过深。"}});

  // Rendering is asked for in English throughout, yet the Chinese text is compared as well: a
  // refusal carries what both renderings need, whatever language the render was given.
  for (const Case& c : cases) {
    const Refusal got = refusalOf([&] { SVGRenderer::render(c.spec, Language::en()); });
    EXPECT_EQ(got.key, c.want.key) << c.name;
    EXPECT_EQ(got.arguments, c.want.arguments) << c.name;
    EXPECT_EQ(got.en, c.want.en) << c.name;
    EXPECT_EQ(got.zh, c.want.zh) << c.name;
  }
}

// The counterpart of the refusals, calling Drawing::init directly instead of going through render.
TEST(SVGRendererTest, AcceptedLimitsPassTheChecks) {
  // Both ends of each range belong to it: 20 and 1000 for the size, 4 and 36 for the font.
  for (double f : {4.0, 36.0}) EXPECT_NO_THROW(Drawing::init(sized(20, 1000, f), Language::en())) << f;
  EXPECT_NO_THROW(Drawing::init(withLengths(true, true), Language::en()));
  ChartSpec s = testing::scatter();
  s.palette = PaletteRef("Blues");
  s.series.push_back(Series(Series::Mark::point));
  // An unknown palette on a single series does not stop Drawing::init, unlike one on the
  // specification or its fill scale.
  s.series.back().palette = PaletteRef("NoSuchScheme");
  s.x = Axis();
  // Breaks without labels are fine, as the rule binds labels to breaks and not the reverse.
  // Likewise the facet below leaves its column count out, which differs from giving 0.
  s.x->breaks = std::vector<double>{1, 2};
  s.facet = FacetOptions("g");
  EXPECT_NO_THROW(Drawing::init(s, Language::en()));
}

TEST(SVGRendererTest, PanelColumns) {
  // Three panels stay in one row, although the square root of 3 rounded up would give 2; ten give
  // 4, the root 3.16 rounded up.
  EXPECT_EQ(SVGRenderer::panelColumns(3, std::nullopt), 3);
  EXPECT_EQ(SVGRenderer::panelColumns(4, std::nullopt), 2);
  EXPECT_EQ(SVGRenderer::panelColumns(10, std::nullopt), 4);
  EXPECT_EQ(SVGRenderer::panelColumns(10, 3), 3);
  // A request for more columns than there are panels is cut to the number of panels.
  EXPECT_EQ(SVGRenderer::panelColumns(2, 5), 2);
}

// Each test registers kinds of its own: the registry is process-wide.
TEST(SVGRendererRegistryTest, ARendererWinsOverTransformAndChecks) {
  std::atomic<int> transformed{0};
  SVGRenderer::register_("reg-a", SVGRenderer::Transform([&](const ChartSpec& s) {
                           ++transformed;
                           return s;
                         }));
  // Registered under the same kind as the transform above. The renderer must receive the
  // specification as it is, and the counter must stay at 0.
  SVGRenderer::register_("reg-a", SVGRenderer::Renderer([](const ChartSpec& s, const Language& l) {
                           return "<svg>" + s.kind + " " + l.code() + "</svg>";
                         }));
  ChartSpec s = sized(1, 1);  // a size no built-in check would pass
  s.kind = "reg-a";
  EXPECT_EQ(SVGRenderer::render(s, Language::zhHans()), "<svg>reg-a zh-Hans</svg>");
  EXPECT_EQ(transformed, 0);

  SVGRenderer::register_("reg-a", SVGRenderer::Renderer([](const ChartSpec&, const Language&) -> std::string {
                           throw std::runtime_error("own failure");
                         }));
  // The catch block checks the message and throws again, because EXPECT_THROW itself looks only at
  // the type. The exception must arrive unwrapped, not turned into a ChartError.
  EXPECT_THROW(
      {
        try {
          SVGRenderer::render(s, Language::en());
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "own failure");
          throw;
        }
      },
      std::runtime_error);
}

TEST(SVGRendererRegistryTest, TransformsRunBeforeTheKindIsChecked) {
  SVGRenderer::register_("reg-b", SVGRenderer::Transform([](const ChartSpec& s) {
                           ChartSpec t = s;
                           t.kind = "reg-b-unknown";
                           return t;
                         }));
  ChartSpec s = testing::scatter();
  s.kind = "reg-b";
  // The argument is the kind the transform wrote, not "reg-b", so the lookup of the kind works on
  // the transformed specification.
  EXPECT_EQ(refusalOf([&] { SVGRenderer::render(s, Language::en()); }).arguments,
            (std::map<std::string, std::string>{{"kind", "reg-b-unknown"}}));

  // The transformed specification meets the drawing's checks.
  SVGRenderer::register_("reg-b", SVGRenderer::Transform([](const ChartSpec& s) {
                           ChartSpec t = s;
                           t.kind = "line";
                           t.size = ChartSize(5, 5);
                           return t;
                         }));
  EXPECT_EQ(refusalOf([&] { SVGRenderer::render(s, Language::en()); }).key,
            "chartspeccore.svgrenderer.the_figure_size_must_be.ceed5d");

  // A ChartError thrown by the transform itself must reach the caller with its key unchanged.
  SVGRenderer::register_("reg-b", SVGRenderer::Transform([](const ChartSpec&) -> ChartSpec {
                           throw ChartError::key("chartspeccore.svgrenderer.the_chart_has_no_polygons.527f48");
                         }));
  EXPECT_EQ(refusalOf([&] { SVGRenderer::render(s, Language::en()); }).key,
            "chartspeccore.svgrenderer.the_chart_has_no_polygons.527f48");
}

TEST(SVGRendererRegistryTest, ReplacementAndRenderingFromInsideARenderer) {
  SVGRenderer::register_("reg-inner", SVGRenderer::Renderer([](const ChartSpec&, const Language&) {
                           return std::string("first");
                         }));
  SVGRenderer::register_("reg-inner", SVGRenderer::Renderer([](const ChartSpec&, const Language&) {
                           return std::string("second");
                         }));
  SVGRenderer::register_("reg-outer", SVGRenderer::Renderer([](const ChartSpec& s, const Language& l) {
                           ChartSpec inner = s;
                           inner.kind = "reg-inner";
                           // Registering and rendering from inside a renderer must not deadlock.
                           SVGRenderer::register_("reg-late", SVGRenderer::Renderer([](const ChartSpec&, const Language&) {
                                                    return std::string("late");
                                                  }));
                           return "[" + SVGRenderer::render(inner, l) + "]";
                         }));
  ChartSpec s = testing::scatter();
  s.kind = "reg-outer";
  // The outer renderer's nested call finds the second registration of the inner kind. This render
  // must also come before the one below, since "reg-late" is registered only while it runs.
  EXPECT_EQ(SVGRenderer::render(s, Language::en()), "[second]");
  s.kind = "reg-late";
  EXPECT_EQ(SVGRenderer::render(s, Language::en()), "late");
}

// Each thread owns one kind, so what it registers in a round is what its next render must find,
// while the other threads keep changing the shared registry.
TEST(ConcurrencySVGRendererTest, EightThreadsRegisterAndRender) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &wrong] {
      const std::string kind = "conc-" + std::to_string(t);
      for (int i = 0; i < 50; ++i) {
        // The round is captured by value, so the text tells which registration answered: thread 3
        // in round 17 expects "conc-3:17", and an older renderer would give a smaller number.
        SVGRenderer::register_(kind, SVGRenderer::Renderer([i](const ChartSpec& s, const Language&) {
                                 return s.kind + ":" + std::to_string(i);
                               }));
        ChartSpec s = testing::scatter();
        s.kind = kind;
        if (SVGRenderer::render(s, Language::en()) != kind + ":" + std::to_string(i)) ++wrong;
        // A kind nobody registers sends the same thread through the refusal path while
        // registrations go on. Returning normally counts as wrong, and so does a ChartError with
        // another id.
        s.kind = "pie";
        try {
          SVGRenderer::render(s, Language::en());
          ++wrong;
        } catch (const ChartError& e) {
          if (e.message().id() != "chartspeccore.svgrenderer.unknown_chart_kind.08ae5c") ++wrong;
        }
      }
    });
  }
  // The threads write to a counter on this stack frame, so they must all have ended before it is
  // read.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace kestrow::charts
