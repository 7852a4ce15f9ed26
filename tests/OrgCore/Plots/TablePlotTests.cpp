#include "PlotTesting.h"

using namespace quivane;
using namespace quivane::plottesting;
using TablePlot::Value;

namespace {

TEST(PlotValue, ReadingWrittenValues) {
    struct Case {
        std::u16string_view text;
        Value expected;
    };
    const Case cases[] = {
        {u"\"\"", Value::string(u"")},
        {u"\"", Value::symbol(u"\"")},
        {u"1E3", Value::symbol(u"1E3")},
        {u"1e3", Value::number(1000)},
        {u"-.5", Value::number(-0.5)},
        {u"5.", Value::number(5)},
        {u"", Value::symbol(u"")},
        {u"()", Value::list({})},
        {u"(a (b c))", Value::list({Value::symbol(u"a"), Value::symbol(u"(b"), Value::symbol(u"c)")})},
        {u"(\"x y\" 2 \")", Value::list({Value::string(u"x y"), Value::number(2)})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TablePlot::read(c.text), c.expected) << utf8(c.text);
}

TEST(PlotValue, DescriptionsAndTruth) {
    EXPECT_EQ(utf8(Value::number(999999999999999).description()), "999999999999999");
    EXPECT_EQ(utf8(Value::number(-3).description()), "-3");
    EXPECT_EQ(utf8(Value::number(0.25).description()), "0.25");
    EXPECT_EQ(utf8(Value::number(1e20).description()), "1e+20");
    EXPECT_EQ(utf8(TablePlot::read(u"(a \"b c\" 3)").description()), "(a b c 3)");
    EXPECT_FALSE(Value::symbol(u"nil").truthy());
    EXPECT_TRUE(Value::string(u"nil").truthy());
    EXPECT_TRUE(Value::number(0).truthy());
    EXPECT_TRUE(Value::list({}).truthy());
}

TEST(PlotOptions, ReadingOneLine) {
    auto options = TablePlot::Options::defaults();
    TablePlot::add(
        u"title:\"Sales 2024\" ind:1 deps:(2 3) with:linespoints set:\"grid\" set:\"key left\" min:2.5",
        options);
    EXPECT_EQ(utf8(*options.title()), "Sales 2024");
    EXPECT_EQ(options.ind(), 1);
    EXPECT_EQ(options.deps(), (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(utf8(options.with()), "linespoints");
    EXPECT_EQ(options.sets, (std::vector<std::u16string>{u"key left", u"grid"}));
    EXPECT_EQ(*options.find(u"ymin"), Value::number(2));

    options = TablePlot::Options::defaults();
    TablePlot::add(u"title:My Plot ymin:1 min:5 trans:yes transpose:no", options);
    EXPECT_EQ(utf8(*options.title()), "My");
    EXPECT_EQ(*options.find(u"ymin"), Value::number(1));
    EXPECT_EQ(*options.find(u"transpose"), Value::symbol(u"no"));
}

TEST(PlotOptions, WordsAreMatchedWhole) {
    auto options = TablePlot::Options::defaults();
    TablePlot::add(u"timeind:t ind:2 xmin:3 xmax:9", options);
    EXPECT_EQ(options.ind(), 2);
    EXPECT_EQ(*options.find(u"timeind"), Value::symbol(u"t"));
    EXPECT_EQ(options.find(u"ymin"), nullptr);
    EXPECT_EQ(options.find(u"ymax"), nullptr);
    EXPECT_EQ(*options.find(u"xmin"), Value::number(3));
    // Numbers beyond any column count as no column at all.
    TablePlot::add(u"ind:1e300 deps:(1e300 2)", options);
    EXPECT_EQ(options.ind(), 0);
    EXPECT_EQ(options.deps(), (std::vector<std::int64_t>{2}));
}

TEST(PlotModel, TheKeywordBlockAboveTheTable) {
    const auto plot = plotOf(u"#+PLOT: title:\"ignored\" type:3d\n"
                             u"\n"
                             u"#+PLOT: title:\"Upper\" set:\"a\"\n"
                             u"#+NAME: t\n"
                             u"#+plot: title:\"lower case\"\n"
                             u"#+PLOT:type:grid\n"
                             u"#+PLOT: title:\"Lower\" set:\"b\" set:\"c\"\n"
                             u"| 1 | 2 |\n");
    EXPECT_EQ(utf8(plot.options.type()), "2d");
    EXPECT_EQ(utf8(*plot.options.title()), "Upper");
    EXPECT_EQ(plot.options.sets, (std::vector<std::u16string>{u"a", u"c", u"b"}));
    EXPECT_EQ(plot.columns, 2);
}

TEST(PlotModel, FindingTheTable) {
    const std::u16string text = u"intro\n#+PLOT: ind:1\n| 1 | 2 |\nafter\n";
    EXPECT_EQ(TablePlot::plot(text, 3).options.ind(), 1);
    EXPECT_EQ(TablePlot::plot(text, static_cast<std::int64_t>(text.find(u"| 1"))).options.ind(), 1);
    EXPECT_EQ(failure([&] { TablePlot::plot(text, static_cast<std::int64_t>(text.find(u"after"))); }),
              "No table at point");
    EXPECT_EQ(failure([] { plotOf(u"#+PLOT: type:pie\n| 1 |\n"); }), "Org-plot type `pie' is undefined");
}

TEST(PlotModel, HeaderRowsRulesAndTransposing) {
    auto plot = plotOf(u"| x | y |\n|---+---|\n| 1 | 2 |\n|---+---|\n| 3 | 4 |\n");
    EXPECT_EQ(plot.options.labels(), (std::vector<std::u16string>{u"x", u"y"}));
    EXPECT_EQ(plot.rows, (std::vector<Tables::Row>{std::vector<std::u16string>{u"1", u"2"},
                                                   std::vector<std::u16string>{u"3", u"4"}}));

    plot = plotOf(u"#+PLOT: labels:(p q)\n| x | y |\n|---+---|\n| 1 | 2 |\n");
    EXPECT_EQ(plot.options.labels(), (std::vector<std::u16string>{u"p", u"q"}));

    plot = plotOf(u"|---|\n| 1 |\n|---|\n| 2 |\n");
    EXPECT_EQ(plot.options.labels(), std::nullopt);
    EXPECT_EQ(plot.rows.size(), 4u);
    EXPECT_FALSE(plot.rows[0]);
    EXPECT_EQ(plot.columns, 1);

    plot = plotOf(u"#+PLOT: transpose:yes\n| h | a | b |\n|---+---+---|\n| 1 | 2 | 3 |\n");
    EXPECT_EQ(plot.options.labels(), (std::vector<std::u16string>{u"h", u"1"}));
    EXPECT_EQ(plot.rows, (std::vector<Tables::Row>{std::vector<std::u16string>{u"a", u"2"},
                                                   std::vector<std::u16string>{u"b", u"3"}}));
}

TEST(PlotModel, TheKindOfTheIndependentColumn) {
    struct Case {
        std::u16string_view options;
        std::u16string_view first, second;
        bool timeInd, textInd;
    };
    const Case cases[] = {
        {u"ind:1", u"[2024-01-05 Fri]", u"<2024-01-06 Sat 10:00>", true, false},
        {u"ind:1", u"apples", u"pears", false, true},
        {u"ind:1", u"1", u"2", false, false},
        {u"ind:1 with:hist", u"1", u"2", false, true},
        {u"ind:1", u"[2024-01-05 Fri]", u"3", false, true},
        {u"ind:0", u"apples", u"pears", false, false},
        {u"ind:1 type:3d", u"apples", u"pears", false, false},
    };
    for (const auto& c : cases) {
        const std::u16string text = u"#+PLOT: " + std::u16string(c.options) + u"\n| " +
                                    std::u16string(c.first) + u" | 5 |\n| " + std::u16string(c.second) +
                                    u" | 6 |\n";
        const auto plot = plotOf(text);
        EXPECT_EQ(plot.timeInd, c.timeInd) << utf8(text);
        EXPECT_EQ(plot.textInd, c.textInd) << utf8(text);
    }
}

TEST(PlotModel, RadarPlotsAreCheckedWhenBuilt) {
    EXPECT_EQ(failure([] { plotOf(u"#+PLOT: type:radar ticks:4\n| a | 1 |\n| b |\n"); }),
              "A radar plot needs a name and a value in each row");
    EXPECT_EQ(plotOf(u"#+PLOT: type:radar script:\"my.gp\"\n| a | 1 |\n| b |\n").rows.size(), 2u);
}

TEST(PlotSeries, PointsOfEachColumn) {
    const auto calendar = CalendarContext::utc();
    auto plot = plotOf(
        u"#+PLOT: ind:1\n| x | a | b |\n|---+---+---|\n| 1 | 2 | 50% |\n| 2 | x | 1:30 |\n| 3 | nan | |\n");
    auto series = TablePlot::series(plot, calendar);
    using P = TablePlot::Series::Point;
    using X = TablePlot::Series::X;
    ASSERT_EQ(series.size(), 2u);
    EXPECT_EQ(series[0], (TablePlot::Series{u"a", {P{X::number(1), 2}}}));
    EXPECT_EQ(series[1], (TablePlot::Series{u"b", {P{X::number(1), 50}, P{X::number(2), 130}}}));

    plot =
        plotOf(u"#+PLOT: ind:1 deps:(3)\n| [2024-01-05 Fri 10:30] | 1 | 2 |\n| <2024-01-06 Sat> | 3 | 4 |\n");
    series = TablePlot::series(plot, calendar);
    ASSERT_EQ(series.size(), 1u);
    EXPECT_EQ(series[0], (TablePlot::Series{u"3", {P{X::date(1704450600), 2}, P{X::date(1704499200), 4}}}));

    plot = plotOf(u"#+PLOT: ind:1 with:histograms\n| apples | 1 |\n| pears | 3 |\n");
    series = TablePlot::series(plot, calendar);
    ASSERT_EQ(series.size(), 1u);
    EXPECT_EQ(series[0].points[1], (P{X::text(u"pears"), 3}));

    plot = plotOf(u"#+PLOT: deps:()\n| 1 | 2 |\n");
    EXPECT_TRUE(TablePlot::series(plot, calendar).empty());
}

TEST(PlotSeries, TimeFormats) {
    const Timestamp::Point point{2024, 3, 7, std::nullopt, std::nullopt};
    EXPECT_EQ(utf8(TablePlot::strftime(u"%Y-%m-%d %H:%M:%S", point)), "2024-03-07 00:00:00");
    EXPECT_EQ(utf8(TablePlot::strftime(u"%j %% %", {24, 1, 2, 9, 5})), "%j % %");
    EXPECT_EQ(utf8(TablePlot::strftime(u"%Y/%H%M", {24, 1, 2, 9, 5})), "0024/0905");
}

} // namespace
