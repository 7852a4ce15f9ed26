/*
 * Checks the built-in plotting of Org tables in three stages: options and gnuplot-style commands
 * become Settings, values and an optional range become an Axis with its ticks, and both end up in
 * SVG text. Commands that a kind of plot can't follow are expected back as notes in unfollowed,
 * not as errors, while an impossible axis or plot type is expected to fail with a message. The
 * later tests rely on the rules of the earlier ones, since tick places and the key show up again
 * as coordinates in the drawing.
 */
#include "PlotTesting.h"

#include <cmath>

using namespace quivane;
using namespace quivane::plottesting;
using TablePlot::Settings;

namespace {

const std::u16string twoColumns = u"| 1 | 2 |\n| 2 | 4 |\n";

Settings settingsOf(std::u16string_view plotLines, std::u16string_view table = twoColumns) {
    return TablePlot::settings(plotOf(std::u16string(plotLines) + u"\n" + std::u16string(table)));
}

TEST(PlotSettings, SetCommandsOnADefaultPlot) {
    EXPECT_EQ(settingsOf(u""), Settings{});
    const auto follows = TablePlot::followed(plotOf(twoColumns));
    struct Case {
        std::u16string_view command;
        bool applied;
    };
    // A command counts only if all of it is understood: one extra word, as in "xrange [0:10]
    // reverse", refuses the whole command, and short forms such as xr are not taken. An empty
    // range [5:5] passes but a backward one doesn't. Quotes inside a label stay, since the
    // outermost pair bounds it.
    const Case cases[] = {
        {u"xrange [0:10]", true},   {u"xrange [*:10]", true},  {u"xrange [ 1 : 2 ]", true},
        {u"xrange [5:5]", true},    {u"xrange [10:0]", false}, {u"xrange [0:10] reverse", false},
        {u"title Sales", false},    {u"title 'Sales'", true},  {u"title \"Sales\" font ',9'", false},
        {u"logscale x 2", false},   {u"grid", true},           {u"grid xtics", false},
        {u"key top bottom", false}, {u"key off left", false},  {u"key box", false},
        {u"xtics 0", false},        {u"xtics 0,5,20", false},  {u"xtics 2.5", true},
        {u"xr [0:1]", false},       {u"   ", false},           {u"ylabel \"a \"b\" c\"", true},
    };
    for (const auto& c : cases) {
        // Each case starts from fresh settings, so a refused command that had already changed
        // something would show up below.
        Settings s;
        EXPECT_EQ(TablePlot::apply(c.command, s, follows), c.applied) << utf8(c.command);
        if (!c.applied) {
            EXPECT_EQ(s, Settings{}) << utf8(c.command);
        }
    }
    // From here on one Settings is carried through the commands, so each result also shows what a
    // later command does to an earlier one.
    Settings s;
    TablePlot::apply(u"xrange [:10]", s, follows);
    EXPECT_EQ(s.xrange, (Settings::Range{std::nullopt, 10}));
    TablePlot::apply(u"ylabel \"a \"b\" c\"", s, follows);
    EXPECT_EQ(utf8(*s.ylabel), "a \"b\" c");
    TablePlot::apply(u"key bottom left", s, follows);
    EXPECT_EQ(s.key, Settings::Key::at(u"bottom", u"left"));
    // A bare key forgets the bottom left set just before and goes back to no stated place.
    TablePlot::apply(u"key", s, follows);
    EXPECT_EQ(s.key, Settings::Key::at(std::nullopt, std::nullopt));
    TablePlot::apply(u"key off", s, follows);
    EXPECT_EQ(s.key, Settings::Key::hidden());
    TablePlot::apply(u"logscale", s, follows);
    EXPECT_TRUE(s.logX && s.logY);
}

TEST(PlotSettings, WhatEachKindOfPlotFollows) {
    // With timestamps as the x column, commands for the x range, ticks and scale are only noted.
    // The bare logscale covers x too, so it is noted as a whole; logY comes from the separate
    // "logscale y".
    const std::u16string dates = u"| [2024-01-05 Fri] | 1 |\n| [2024-01-06 Sat] | 2 |\n";
    auto s =
        settingsOf(u"#+PLOT: ind:1 set:\"xrange [0:1]\" set:\"xtics 2\" set:\"logscale x\" set:\"logscale\"\n"
                   u"#+PLOT: set:\"logscale y\" set:\"yrange [0:5]\" set:\"ytics 2\"",
                   dates);
    EXPECT_TRUE(s.logY);
    EXPECT_FALSE(s.logX);
    EXPECT_EQ(s.yrange, (Settings::Range{0, 5}));
    // A logarithmic axis takes no tick distance: the command is noted instead.
    EXPECT_EQ(s.ytics, std::nullopt);
    // Notes come in reading order: the line nearest the table first.
    EXPECT_EQ(s.unfollowed,
              (std::vector<std::u16string>{u"set:\"ytics 2\"", u"set:\"xrange [0:1]\"", u"set:\"xtics 2\"",
                                           u"set:\"logscale x\"", u"set:\"logscale\""}));

    // The set command wins over the title option. A 3d plot doesn't follow xlabel, but the same
    // plot with map:t does, as the next check shows.
    s = settingsOf(u"#+PLOT: type:3d title:\"Top\" set:\"xlabel 'x'\" set:\"title 'Set'\"");
    EXPECT_EQ(utf8(*s.title), "Set");
    EXPECT_EQ(s.unfollowed, std::vector<std::u16string>{u"set:\"xlabel 'x'\""});
    EXPECT_EQ(settingsOf(u"#+PLOT: type:3d map:t set:\"xlabel 'x'\"").xlabel, u"x");
    EXPECT_EQ(TablePlot::followed(plotOf(u"#+PLOT: type:grid\n| 1 |\n")),
              (std::set<std::u16string>{u"title", u"xlabel", u"ylabel"}));

    // A line option carries the whole command, so it needs the word set, and extra spaces after it
    // do no harm; "unset key" is not followed. The box command given twice is noted once.
    s = settingsOf(
        u"#+PLOT: line:\"set grid\" line:\"unset key\" line:\"set  key left\" set:\"box\" set:\"box\" "
        u"script:\"own.gp\"");
    EXPECT_TRUE(s.grid);
    EXPECT_EQ(s.key, Settings::Key::at(std::nullopt, u"left"));
    EXPECT_EQ(s.unfollowed,
              (std::vector<std::u16string>{u"line:\"unset key\"", u"set:\"box\"", u"script:\"own.gp\""}));
}

TEST(PlotAxis, LinearTicks) {
    using TablePlot::Axis;
    // The automatic range grows outward to whole steps: with a step of 2, the low end 3 goes down
    // to 2, while 12 is already a multiple and stays.
    const Axis a = Axis::make({3, 7, 12}, std::nullopt, false, std::nullopt, false);
    EXPECT_EQ(a, (Axis{2, 12, false, {2, 4, 6, 8, 10, 12}}));
    const Axis b = Axis::make({0.1, 0.95}, std::nullopt, false, std::nullopt, false);
    EXPECT_EQ(b.low, 0);
    EXPECT_EQ(b.high, 1);
    ASSERT_EQ(b.ticks.size(), 6u);
    // Three times 0.2 is not exactly 0.6 in binary floating point, so this tick is compared within
    // a few units in the last place.
    EXPECT_DOUBLE_EQ(b.ticks[3], 0.6);
    // Adding 0.1 to -0.3 again and again would miss 0 by a tiny rounding error, so the comparison
    // is exact on purpose. The sign is checked apart, because -0.0 equals 0.0 but could be printed
    // as "-0".
    const Axis c = Axis::make({-0.3, 0.3}, std::nullopt, false, 0.1, false);
    EXPECT_EQ(c.ticks[3], 0.0);
    EXPECT_FALSE(std::signbit(c.ticks[3]));
    EXPECT_EQ(Axis::make({5}, std::nullopt, false, std::nullopt, false),
              (Axis{4, 6, false, {4, 4.5, 5, 5.5, 6}}));
    EXPECT_EQ(Axis::make({}, std::nullopt, false, std::nullopt, false).ticks.size(), 6u);
    // The last argument draws 0 into the range. Without values only that 0 is left, and a low end
    // of -1 fits the widening by 1 seen for the lone 5 above.
    EXPECT_EQ(Axis::make({}, std::nullopt, false, std::nullopt, true).low, -1);
    EXPECT_EQ(Axis::make({5, 9}, std::nullopt, false, std::nullopt, true).low, 0);
    const Axis fixed = Axis::make({-5, 30}, Settings::Range{0, 10}, false, std::nullopt, false);
    EXPECT_EQ(fixed, (Axis{0, 10, false, {0, 2, 4, 6, 8, 10}}));
    // The open high end comes from the largest value, 47, which lies below the fixed low end of
    // 100, so the two change places. The ends are not rounded here, and the ticks are the tens
    // from 50 to 100.
    const Axis swapped = Axis::make({10, 47}, Settings::Range{100, std::nullopt}, false, std::nullopt, false);
    EXPECT_EQ(swapped.low, 47);
    EXPECT_EQ(swapped.high, 100);
    EXPECT_EQ(swapped.ticks.front(), 50);
    EXPECT_EQ(swapped.ticks.size(), 6u);
    // A step of 0.001 over 0 to 1000 would make 1000001 ticks; the number is held at 200.
    EXPECT_EQ(Axis::make({0, 1000}, std::nullopt, false, 0.001, false).ticks.size(), 200u);
}

TEST(PlotAxis, LogarithmicTicksAndErrors) {
    using TablePlot::Axis;
    EXPECT_EQ(Axis::make({3, 250}, std::nullopt, true, std::nullopt, false),
              (Axis{1, 1000, true, {1, 10, 100, 1000}}));
    EXPECT_EQ(Axis::make({2, 5}, std::nullopt, true, std::nullopt, false).ticks,
              (std::vector<double>{1, 10}));
    // No power of ten lies between 2 and 5, so the two ends serve as ticks.
    EXPECT_EQ(Axis::make({}, Settings::Range{2, 5}, true, std::nullopt, false).ticks,
              (std::vector<double>{2, 5}));
    // A lone power of ten is widened by a decade on both sides, from 10 to 1 and 100, and the tick
    // distance 3 has no effect.
    EXPECT_EQ(Axis::make({10}, std::nullopt, true, 3.0, false), (Axis{1, 100, true, {1, 10, 100}}));
    EXPECT_EQ(Axis::make({0, -1}, Settings::Range{1, 100}, true, std::nullopt, false).ticks,
              (std::vector<double>{1, 10, 100}));
    EXPECT_EQ(failure([] {
                  Axis::make({0, -1}, std::nullopt, true, std::nullopt, false);
              }),
              "A log axis needs values above 0");
    EXPECT_EQ(failure([] {
                  Axis::make({5}, Settings::Range{0, std::nullopt}, true, std::nullopt, false);
              }),
              "A log axis's range must be above 0");
    // With no values to supply the open end, the message about missing values comes before the one
    // about the range, although the low end 0 is bad too.
    EXPECT_EQ(failure([] {
                  Axis::make({}, Settings::Range{0, std::nullopt}, true, std::nullopt, false);
              }),
              "A log axis needs values above 0");
    EXPECT_EQ(failure([] {
                  Axis::make({5}, Settings::Range{1e-320, std::nullopt}, true, std::nullopt, false);
              }),
              "A log axis's range must be within 1e-307 to 1e308");
    // Widening this value by a decade, as for the lone 10 above, would give 1e309, which a double
    // can't hold.
    EXPECT_EQ(failure([] { Axis::make({1e308}, std::nullopt, true, std::nullopt, false); }),
              "A log axis's range must be within 1e-307 to 1e308");
}

std::string svgOf(std::u16string_view text) {
    return utf8(TablePlot::svg(plotOf(text), CalendarContext::utc()));
}

TEST(PlotSVG, SmallChart) {
    // The whole output is compared, so element order, two-decimal coordinates and escaping are all
    // fixed here. The plot spans x 60 to 620 and y 40 to 440, with y counted downward: x 1.2 on
    // the axis from 1 to 2 lies at 60 + 0.2 * 560 = 172, and y 2.5 on the axis from 2 to 4 at 440
    // - 0.25 * 400 = 340. The raw string needs its svg delimiter, because the text itself contains
    // a closing parenthesis followed by a quote.
    EXPECT_EQ(
        svgOf(u"#+PLOT: ind:1 with:linespoints title:\"T & <b>\" set:\"grid\" set:\"key bottom left\"\n"
              u"| x | a |\n|---+---|\n| 1 | 2 |\n| 2 | 4 |\n"),
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="640" height="480" viewBox="0 0 640 480" font-family="Helvetica, Arial, sans-serif" font-size="12">
<rect width="640" height="480" fill="white"/>
<clipPath id="plot"><rect x="60.00" y="40.00" width="560.00" height="400.00"/></clipPath>
<line x1="60.00" y1="40.00" x2="60.00" y2="440.00" stroke="#a0a0a0" stroke-dasharray="2,3"/>
<line x1="60.00" y1="440.00" x2="60.00" y2="434.00" stroke="black"/>
<text x="60.00" y="456.00" text-anchor="middle">1</text>
<line x1="172.00" y1="40.00" x2="172.00" y2="440.00" stroke="#a0a0a0" stroke-dasharray="2,3"/>
<line x1="172.00" y1="440.00" x2="172.00" y2="434.00" stroke="black"/>
<text x="172.00" y="456.00" text-anchor="middle">1.2</text>
<line x1="284.00" y1="40.00" x2="284.00" y2="440.00" stroke="#a0a0a0" stroke-dasharray="2,3"/>
<line x1="284.00" y1="440.00" x2="284.00" y2="434.00" stroke="black"/>
<text x="284.00" y="456.00" text-anchor="middle">1.4</text>
<line x1="396.00" y1="40.00" x2="396.00" y2="440.00" stroke="#a0a0a0" stroke-dasharray="2,3"/>
<line x1="396.00" y1="440.00" x2="396.00" y2="434.00" stroke="black"/>
<text x="396.00" y="456.00" text-anchor="middle">1.6</text>
<line x1="508.00" y1="40.00" x2="508.00" y2="440.00" stroke="#a0a0a0" stroke-dasharray="2,3"/>
<line x1="508.00" y1="440.00" x2="508.00" y2="434.00" stroke="black"/>
<text x="508.00" y="456.00" text-anchor="middle">1.8</text>
<line x1="620.00" y1="40.00" x2="620.00" y2="440.00" stroke="#a0a0a0" stroke-dasharray="2,3"/>
<line x1="620.00" y1="440.00" x2="620.00" y2="434.00" stroke="black"/>
<text x="620.00" y="456.00" text-anchor="middle">2</text>
<line x1="60.00" y1="440.00" x2="620.00" y2="440.00" stroke="#a0a0a0" stroke-dasharray="2,3"/>
<line x1="60.00" y1="440.00" x2="66.00" y2="440.00" stroke="black"/>
<text x="54.00" y="444.00" text-anchor="end">2</text>
<line x1="60.00" y1="340.00" x2="620.00" y2="340.00" stroke="#a0a0a0" stroke-dasharray="2,3"/>
<line x1="60.00" y1="340.00" x2="66.00" y2="340.00" stroke="black"/>
<text x="54.00" y="344.00" text-anchor="end">2.5</text>
<line x1="60.00" y1="240.00" x2="620.00" y2="240.00" stroke="#a0a0a0" stroke-dasharray="2,3"/>
<line x1="60.00" y1="240.00" x2="66.00" y2="240.00" stroke="black"/>
<text x="54.00" y="244.00" text-anchor="end">3</text>
<line x1="60.00" y1="140.00" x2="620.00" y2="140.00" stroke="#a0a0a0" stroke-dasharray="2,3"/>
<line x1="60.00" y1="140.00" x2="66.00" y2="140.00" stroke="black"/>
<text x="54.00" y="144.00" text-anchor="end">3.5</text>
<line x1="60.00" y1="40.00" x2="620.00" y2="40.00" stroke="#a0a0a0" stroke-dasharray="2,3"/>
<line x1="60.00" y1="40.00" x2="66.00" y2="40.00" stroke="black"/>
<text x="54.00" y="44.00" text-anchor="end">4</text>
<rect x="60.00" y="40.00" width="560.00" height="400.00" fill="none" stroke="black"/>
<text x="320" y="24" text-anchor="middle" font-size="14">T &amp; &lt;b&gt;</text>
<g clip-path="url(#plot)">
<polyline fill="none" stroke="#9400d3" stroke-width="1.5" points="60.00,440.00 620.00,40.00"/>
<circle cx="60.00" cy="440.00" r="3" fill="none" stroke="#9400d3"/>
<circle cx="620.00" cy="40.00" r="3" fill="none" stroke="#9400d3"/>
</g>
<text x="116.00" y="434.00">a</text>
<line x1="70.00" y1="430.00" x2="110.00" y2="430.00" stroke="#9400d3" stroke-width="1.5"/>
</svg>
)svg");
}

TEST(PlotSVG, BarsCategoriesAndFailures) {
    const std::string bars =
        svgOf(u"#+PLOT: ind:1 with:histograms\n"
              u"| k | <a & b> | c |\n|---+---+---|\n| p | 5 | 9 |\n| q | 9 | 3 |\n| r | 3 | 1 |\n");
    // Three categories across the 560 points of the plot: slots of 186.67,
    // two bars of 74.67 per category, standing on the value 0.
    EXPECT_NE(bars.find("<text x=\"153.33\" y=\"456.00\" text-anchor=\"middle\">p</text>\n"),
              std::string::npos);
    EXPECT_NE(bars.find("<rect x=\"78.67\" y=\"230.00\" width=\"74.67\" height=\"210.00\" fill=\"#9400d3\" "
                        "fill-opacity=\"0.8\" stroke=\"#9400d3\"/>\n"),
              std::string::npos);
    EXPECT_NE(bars.find(">&lt;a &amp; b&gt;</text>"), std::string::npos);
    EXPECT_NE(bars.find("stroke-width=\"8.0\"/>"), std::string::npos);
    EXPECT_EQ(failure([] { svgOf(u"#+PLOT: type:3d\n| 1 | 2 |\n"); }),
              "Without gnuplot, only 2d plots are written as .svg; use .png, .jpg or .pdf");
    // The failure raised while making the axis reaches the caller of svg with its message
    // unchanged.
    EXPECT_EQ(failure([] { svgOf(u"#+PLOT: set:\"logscale y\"\n| 0 | -1 |\n"); }),
              "A log axis needs values above 0");
    // A table without numbers still gives a chart. The group for the data is empty, and the
    // closing tag follows it at once because the hidden key would have stood between them.
    const std::string empty = svgOf(u"#+PLOT: set:\"key off\"\n| a |\n");
    EXPECT_NE(empty.find("<g clip-path=\"url(#plot)\">\n</g>\n</svg>\n"), std::string::npos);
}

} // namespace
