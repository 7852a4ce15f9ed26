/*
 * Checks the rules that turn a parsed table plot into something a chart can draw, such as axis
 * ranges, legend place, chart kind, points, names and wireframe lines. Most tests build a plot
 * from a #+PLOT line and a table, take its settings, sometimes change a setting by hand, and
 * compare what PlotChart returns. Rules that need no plot get plain values, often from a table of
 * cases. The tests share no state, so their order does not matter.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "OrgApp/Plots/PlotChartRules.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

using PlotChart::Kind;
using PlotChart::LegendPosition;
using PlotChart::Range;
using Key = TablePlot::Settings::Key;

// The text starts with the #+PLOT line and the table rows follow directly, each ended by a
// newline.
TablePlot::Plot plotOf(const std::u16string& text) {
    return TablePlot::plot(text, 0);
}

// A radar plot whose model can't be built: a row without a value.
TablePlot::Plot brokenRadar() {
    TablePlot::Plot plot;
    plot.options = TablePlot::Options::defaults();
    // The options are filled in by hand because the point is a plot that names radar as its type
    // while its one row holds a single cell.
    plot.options.values[u"plot-type"] = TablePlot::Value::symbol(u"radar");
    plot.rows = {std::vector<std::u16string>{u"a"}};
    plot.columns = 1;
    return plot;
}

// With UTF-8 a failed comparison prints readable names, and the expected ones can be written as
// plain literals.
std::vector<std::string> utf8(const std::vector<std::u16string>& texts) {
    std::vector<std::string> out;
    for (const auto& t : texts)
        out.push_back(utf16ToUtf8(t));
    return out;
}

TEST(PlotChartRules, Domain) {
    const std::optional<double> none;
    // With no limits there is no range to impose. A low of 5 without data runs one further, to 6,
    // and a high of 3 without data starts at 0. Otherwise the missing end comes from the data: -4
    // as the lowest value, or 8 as the highest. A range that is empty or upside down, such as 2 to
    // 2 or 9 to 8, gives none.
    struct Case {
        std::optional<double> low, high;
        std::vector<double> values;
        std::optional<Range> expected;
    } cases[] = {
        {none, none, {1, 2}, std::nullopt}, {5, none, {}, Range{5, 6}},
        {none, 3, {}, Range{0, 3}},         {2, 2, {1}, std::nullopt},
        {none, 10, {-4, 2}, Range{-4, 10}}, {3, none, {1, 8}, Range{3, 8}},
        {9, none, {1, 8}, std::nullopt}, // low above the data's high
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlotChart::domain(c.low, c.high, c.values), c.expected);
}

// A key at the words given, nullptr standing for an absent word.
Key at(const char16_t* vertical, const char16_t* horizontal) {
    // A key with both words unset is still a visible key, unlike Key::hidden().
    Key key;
    if (vertical) key.vertical = std::u16string(vertical);
    if (horizontal) key.horizontal = std::u16string(horizontal);
    return key;
}

TEST(PlotChartRules, LegendPlaceAndVisibility) {
    EXPECT_EQ(PlotChart::keyPosition(std::nullopt), LegendPosition::automatic);
    EXPECT_EQ(PlotChart::keyPosition(Key::hidden()), LegendPosition::automatic);
    // A missing vertical word counts as top and a missing horizontal one as the trailing side, so
    // bottom alone means bottom trailing. A word that names no corner, such as center, leaves the
    // place to the chart.
    struct Case {
        const char16_t* vertical;
        const char16_t* horizontal;
        LegendPosition position;
    } cases[] = {
        {nullptr, nullptr, LegendPosition::topTrailing},
        {u"top", u"left", LegendPosition::topLeading},
        {u"bottom", nullptr, LegendPosition::bottomTrailing},
        {u"bottom", u"left", LegendPosition::bottomLeading},
        {u"center", u"left", LegendPosition::automatic},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlotChart::keyPosition(at(c.vertical, c.horizontal)), c.position);
    // A key that was set overrules the flag in both directions: a placed key shows the legend
    // despite false, and a hidden one suppresses it despite true.
    EXPECT_FALSE(PlotChart::legendVisible(std::nullopt, false));
    EXPECT_TRUE(PlotChart::legendVisible(at(u"top", u"left"), false));
    EXPECT_FALSE(PlotChart::legendVisible(Key::hidden(), true));
}

TEST(PlotChartRules, ChartKindByType) {
    const std::u16string table = u"| a | 1 | 2 |\n| b | 3 | 4 |\n";
    // The still flag matters for 3d plots without a map, where it selects the wireframe in place
    // of the surface. Heat maps come out the same with it set. A 3d plot that says nothing about
    // map is treated like map:nil.
    struct Case {
        std::u16string options;
        bool still;
        Kind kind;
    } cases[] = {
        {u"", false, Kind::lines},
        {u"type:grid", true, Kind::heatMap},
        {u"type:3d map:t", false, Kind::heatMap},
        {u"type:3d map:nil", false, Kind::surface},
        {u"type:3d map:nil", true, Kind::wireframe},
        {u"type:3d", true, Kind::wireframe},
        {u"type:radar ticks:4", false, Kind::radar},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlotChart::kind(plotOf(u"#+PLOT: " + c.options + u"\n" + table), c.still), c.kind)
            << utf16ToUtf8(c.options);
    }
    // A radar plot without a usable model gives no chart at all and does not fall back to lines.
    EXPECT_EQ(PlotChart::kind(brokenRadar(), false), Kind::none);
}

TEST(PlotChartRules, TickCountTakesOnlyRepresentableNumbers) {
    TablePlot::Options options;
    EXPECT_EQ(PlotChart::tickCount(options), std::nullopt);
    // Fractions are cut towards zero, so -2.5 gives -2 where rounding down would give -3. NaN,
    // infinity and 1e19 do not fit a 64-bit integer, whose largest value is about 9.2e18, and
    // converting them would be undefined behaviour in C++, so they have to be filtered out first.
    for (const auto& [value, expected] : std::vector<std::pair<double, std::optional<std::int64_t>>>{
             {10.9, 10},
             {-2.5, -2},
             {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
             {INFINITY, std::nullopt},
             {1e19, std::nullopt}}) {
        options.values[u"ticks"] = TablePlot::Value::number(value);
        EXPECT_EQ(PlotChart::tickCount(options), expected) << value;
    }
    // A word in place of a number counts as no tick count, the same as a missing option.
    options.values[u"ticks"] = TablePlot::Value::symbol(u"ten");
    EXPECT_EQ(PlotChart::tickCount(options), std::nullopt);
}

TEST(PlotChartRules, FormatGIsCsGeneralForm) {
    // Six significant digits are kept, so 1234567 becomes 1.23457e+06. The exponent form starts at
    // 1e6, trailing zeros are dropped, and -0.0001 is still written out in full.
    for (const auto& [value, text] : std::vector<std::pair<double, std::string>>{
             {0.5, "0.5"}, {100, "100"}, {1e6, "1e+06"}, {1234567, "1.23457e+06"}, {-0.0001, "-0.0001"}})
        EXPECT_EQ(utf16ToUtf8(PlotChart::formatG(value)), text);
}

TEST(PlotChartRules, LinesDropWhatLogAxesCannotShow) {
    // Of the four rows just (2, 5) can be drawn: 0 and -1 have no logarithm, and 2e308 is beyond
    // the largest double, about 1.8e308.
    const TablePlot::Plot plot =
        plotOf(u"#+PLOT: ind:1 set:\"logscale y\"\n| 1 | 0 |\n| 2 | 5 |\n| 3 | -1 |\n"
               u"| 4 | 2e308 |\n");
    TablePlot::Settings settings = TablePlot::settings(plot);
    settings.logY = true;
    const PlotChart::Lines lines = PlotChart::lines(plot, settings, CalendarContext::utc());
    ASSERT_EQ(lines.series.size(), 1u);
    ASSERT_EQ(lines.series[0].points.size(), 1u);
    EXPECT_EQ(lines.series[0].points[0].y, 5);
    EXPECT_FALSE(lines.legend); // one series, no key

    settings.logY = false;
    // The same rule holds for x: the point at 0 is dropped and (2, 3) stays.
    settings.logX = true;
    const TablePlot::Plot zeroX = plotOf(u"#+PLOT: ind:1\n| 0 | 1 |\n| 2 | 3 |\n");
    EXPECT_EQ(PlotChart::lines(zeroX, settings, CalendarContext::utc()).series[0].points.size(), 1u);
}

TEST(PlotChartRules, LinesYRangeFromSettingsThenOptions) {
    const TablePlot::Plot plot = plotOf(u"#+PLOT: ind:1 ymin:-5 ymax:10\n| 1 | 2 |\n| 2 | 3 |\n| 3 | 1 |\n");
    TablePlot::Settings settings = TablePlot::settings(plot);
    // The two ends are settled separately. The low end 1 from the settings beats ymin:-5, and the
    // open high end falls back to ymax:10.
    settings.yrange = TablePlot::Settings::Range{1, std::nullopt};
    EXPECT_EQ(PlotChart::lines(plot, settings, CalendarContext::utc()).yDomain, (Range{1, 10}));
    // With both ends in the settings, ymin and ymax are not used at all.
    settings.yrange = TablePlot::Settings::Range{0, 4};
    EXPECT_EQ(PlotChart::lines(plot, settings, CalendarContext::utc()).yDomain, (Range{0, 4}));

    // With only ymin and no points: that value to one above.
    const TablePlot::Plot empty = plotOf(u"#+PLOT: ind:1 ymin:7\n| 1 | x |\n");
    EXPECT_EQ(PlotChart::lines(empty, TablePlot::settings(empty), CalendarContext::utc()).yDomain,
              (Range{7, 8}));
}

TEST(PlotChartRules, BarsIncludeZeroUnlessLogarithmic) {
    const TablePlot::Plot plot = plotOf(u"#+PLOT: ind:1 with:boxes\n| 1 | 20 |\n| 2 | 300 |\n| 3 | 40 |\n");
    TablePlot::Settings settings = TablePlot::settings(plot);
    PlotChart::Lines bars = PlotChart::lines(plot, settings, CalendarContext::utc());
    // Bars grow from zero, so the axis has to include it. No base is needed as long as zero is
    // where they start.
    EXPECT_TRUE(bars.yIncludesZero);
    EXPECT_FALSE(bars.base);
    // A log axis has no zero, so the bars need another starting point and a range fixed in
    // advance. That range must cover the data, 20 to 300, but may reach further.
    settings.logY = true;
    bars = PlotChart::lines(plot, settings, CalendarContext::utc());
    EXPECT_FALSE(bars.yIncludesZero);
    ASSERT_TRUE(bars.base && bars.yDomain);
    EXPECT_EQ(*bars.base, bars.yDomain->low); // bars start at the log axis's low end
    EXPECT_LE(bars.yDomain->low, 20);
    EXPECT_GE(bars.yDomain->high, 300);
}

TEST(PlotChartRules, NonNumericXIgnoresXSettings) {
    // The x cells are words, so there is no number line for a range, a log scale or a tick
    // distance to act on. Each of them must be cleared, even those set by hand below.
    const TablePlot::Plot plot =
        plotOf(u"#+PLOT: ind:1 xmin:0 xmax:5 with:histograms\n| a | 2 |\n| b | 3 |\n");
    TablePlot::Settings settings = TablePlot::settings(plot);
    settings.logX = true;
    settings.xtics = 0.5;
    const PlotChart::Lines lines = PlotChart::lines(plot, settings, CalendarContext::utc());
    EXPECT_FALSE(lines.numericX);
    EXPECT_FALSE(lines.xDomain);
    EXPECT_FALSE(lines.logX);
    EXPECT_FALSE(lines.xtics);
}

TEST(PlotChartRules, StepsAndFsteps) {
    using Points = std::vector<std::pair<double, double>>;
    const Points points{{1, 1}, {2, 3}};
    // Each pair of neighbours gets one corner between them. Plain steps go across first and then
    // jump, through (2, 1). With the flag set the jump comes first, through (1, 3).
    EXPECT_EQ(PlotChart::stepped(points, false), (Points{{1, 1}, {2, 1}, {2, 3}}));
    EXPECT_EQ(PlotChart::stepped(points, true), (Points{{1, 1}, {1, 3}, {2, 3}}));
    EXPECT_EQ(PlotChart::stepped({}, false), Points{});
}

TEST(PlotChartRules, ColumnNames) {
    const std::u16string table = u"| r | 1 | 2 | 3 |\n";
    // Names follow the order of deps, so deps (4 2) gives the label of column 4, C, before that of
    // column 2, A. Labels count from the first table column, index included. Where a column has no
    // label, the name is the series' own position counted from 1, as with the third name in the
    // second case.
    struct Case {
        std::u16string options;
        std::int64_t n;
        std::vector<std::string> names;
    } cases[] = {
        {u"ind:1", 3, {"1", "2", "3"}},
        {u"ind:1 labels:(\"R\" \"A\" \"B\")", 3, {"A", "B", "3"}}, // labels by table column
        {u"ind:1 deps:(4 2) labels:(\"R\" \"A\" \"B\" \"C\")", 2, {"C", "A"}},
        {u"ind:1 deps:(0 -3 2) labels:(\"R\" \"A\")", 3, {"1", "2", "A"}}, // no column below 1
        {u"ind:2 deps:(2 1)", 2, {"1", "2"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8(PlotChart::columnNames(plotOf(u"#+PLOT: " + c.options + u"\n" + table), c.n)), c.names)
            << utf16ToUtf8(c.options);
    }
    // The row index counts from 0, but the fallback is written counting from 1: index 2 lies past
    // both names and gives "3".
    EXPECT_EQ(utf16ToUtf8(PlotChart::rowName(1, {u"a", u"b"})), "b");
    EXPECT_EQ(utf16ToUtf8(PlotChart::rowName(2, {u"a", u"b"})), "3");
}

TEST(PlotChartRules, Interpolate) {
    // Positions count from 1, the column first and then the row. Halfway between 1 and 3 is 2, and
    // the middle of all four cells is their mean, 4. Positions outside the grid are moved to its
    // nearest edge, so -40 gives the first cell and (9, 9) the last.
    const std::vector<std::vector<double>> grid{{1, 3}, {5, 7}};
    EXPECT_EQ(PlotChart::interpolate(grid, 1.5, 1), 2);
    EXPECT_EQ(PlotChart::interpolate(grid, 0, 1), 1);
    EXPECT_EQ(PlotChart::interpolate(grid, -40, 1), 1);
    EXPECT_EQ(PlotChart::interpolate(grid, 9, 9), 7);
    EXPECT_EQ(PlotChart::interpolate(grid, 1.5, 1.5), 4);
    EXPECT_EQ(PlotChart::interpolate({{2, 4}, {6}}, 2, 2), 0); // short row: missing is 0
    // A grid without rows, or with a row that has no cells, has no edge to move to, so the result
    // is 0.
    EXPECT_EQ(PlotChart::interpolate({}, 1, 1), 0);
    EXPECT_EQ(PlotChart::interpolate({{}}, 1, 1), 0);
}

TEST(PlotChartRules, RadarColoursAndAxes) {
    EXPECT_EQ(PlotChart::radarColor(0), (PlotChart::Rgb{0x94 / 255.0, 0, 0xd3 / 255.0}));
    // The colours repeat after eight, so a ninth series looks like the first.
    EXPECT_EQ(PlotChart::radarColor(8), PlotChart::radarColor(0));
    EXPECT_EQ(PlotChart::radarColor(7), (PlotChart::Rgb{0, 0, 0}));
    const PlotChart::Point centre{100, 100};
    const double tolerance = 1e-9;
    // The first axis points up and the rest follow clockwise. Up means a smaller y, since y grows
    // downwards here.
    const PlotChart::Point expected[] = {
        {100, 50}, {150, 100}, {100, 150}, {50, 100}}; // up, right, down, left
    for (std::int64_t k = 0; k < 4; ++k) {
        // Sines and cosines are not exact, so the points are compared with a tolerance.
        const PlotChart::Point p = PlotChart::radarPoint(centre, 50, k, 4, 1, 0);
        EXPECT_NEAR(p.x, expected[k].x, tolerance);
        EXPECT_NEAR(p.y, expected[k].y, tolerance);
    }
    // The last argument shifts the point at right angles to its axis by a share of the radius: 0.1
    // of 50 moves the upper point 5 to the right, to x 105, and leaves y alone.
    const PlotChart::Point sideways = PlotChart::radarPoint(centre, 50, 0, 4, 1, 0.1);
    EXPECT_NEAR(sideways.x, 105, tolerance);
    EXPECT_NEAR(sideways.y, 50, tolerance);
}

TEST(PlotChartRules, Wireframe) {
    // Having no rows and having rows without cells both give no lines, so there is nothing to
    // scale.
    EXPECT_TRUE(PlotChart::wireframe({}, 100, 100).lines.empty());
    EXPECT_TRUE(PlotChart::wireframe({{}, {}}, 100, 100).lines.empty());

    // Equal values lie flat on the base frame.
    const PlotChart::Wireframe flat = PlotChart::wireframe({{3, 3}, {3, 3}}, 200, 100);
    // There is one line for each row and then one for each column, here 2 and 2. With equal values
    // there is no height difference to scale by, so the heights must come out as zero and not as a
    // division by zero.
    ASSERT_EQ(flat.lines.size(), 4u);
    EXPECT_NEAR(flat.lines[0][0].x, flat.frame[0].x, 1e-9);
    EXPECT_NEAR(flat.lines[0][0].y, flat.frame[0].y, 1e-9);
    ASSERT_EQ(flat.frame.size(), 5u);

    // One row: its polyline, then single points per column.
    const PlotChart::Wireframe row = PlotChart::wireframe({{1, 2, 3}}, 200, 100);
    // One row and three columns give 1 + 3 lines. A column crosses just that one row, hence its
    // single point.
    ASSERT_EQ(row.lines.size(), 4u);
    EXPECT_EQ(row.lines[0].size(), 3u);
    EXPECT_EQ(row.lines[1].size(), 1u);

    // Ragged rows: a column skips the rows without it.
    const PlotChart::Wireframe ragged = PlotChart::wireframe({{1, 2}, {3}, {4, 5}}, 200, 100);
    // Three rows and two columns, the widest row setting the column count. The last line is the
    // second column, which has cells in the first and third rows, 2 and 5.
    ASSERT_EQ(ragged.lines.size(), 5u);
    EXPECT_EQ(ragged.lines[4].size(), 2u);
}

} // namespace
} // namespace quivane
