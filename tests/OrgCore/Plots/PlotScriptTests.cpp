#include "PlotTesting.h"

#include <cmath>

using namespace quivane;
using namespace quivane::plottesting;

namespace {

std::string scriptOf(std::u16string_view text, const std::optional<std::u16string>& output = std::nullopt,
                     bool preface = false) {
    const auto plot = plotOf(text);
    const auto labels = plot.options.type() == u"grid"
                            ? TablePlot::gridData(plot).yLabels
                            : std::vector<std::pair<std::int64_t, std::u16string>>{};
    return utf8(TablePlot::script(plot, u"/tmp/data.tsv", output, labels, preface, u"/tmp/setup.gp"));
}

TEST(PlotScript, TwoDimensionalPlot) {
    EXPECT_EQ(scriptOf(u"#+PLOT: ind:1 file:\"/tmp/plot.png\"\n"
                       u"| x | a | b |\n|---+---+---|\n| 1 | 2 | 3 |\n| 2 | 4 | 5 |\n",
                       u"/tmp/plot.png"),
              "reset\n"
              "set term png \n"
              "set output '/tmp/plot.png'\n"
              "\n"
              "set datafile separator \"\\t\"\n"
              "plot '/tmp/data.tsv' using 1:2 with lines title 'a',\\\n"
              "    '/tmp/data.tsv' using 1:3 with lines title 'b'");
    EXPECT_EQ(
        scriptOf(u"#+PLOT: ind:1 deps:(3) title:\"Sales\" set:\"datafile separator ','\" line:\"unset key\"\n"
                 u"| 1 | 2 | 3 |\n"),
        "reset\n"
        "set term GNUTERM \n"
        "\n"
        "set title 'Sales'\n"
        "unset key\n"
        "set datafile separator ','\n"
        "plot '/tmp/data.tsv' using 1:3 with lines title '3'");
    EXPECT_EQ(scriptOf(u"#+PLOT: with:histograms file:\"h.PNG\"\n| a | 1 | 2 |\n"),
              "reset\n"
              "set term png \n"
              "\n"
              "set datafile separator \"\\t\"\n"
              "plot '/tmp/data.tsv' using 1:xticlabel(0) with histograms title '1',\\\n"
              "    '/tmp/data.tsv' using 2:xticlabel(0) with histograms title '2',\\\n"
              "    '/tmp/data.tsv' using 3:xticlabel(0) with histograms title '3'");
    EXPECT_EQ(scriptOf(u"#+PLOT: ind:1 timefmt:%Y file:\"t.jpg\"\n| [2024-01-05 Fri] | 1 |\n"),
              "reset\n"
              "set term jpeg \n"
              "\n"
              "set datafile separator \"\\t\"\n"
              "set xdata time\n"
              "set timefmt '%Y'\n"
              "plot '/tmp/data.tsv' using 1:2 with lines title '2'");
}

TEST(PlotScript, ThreeDimensionalGridAndPreface) {
    EXPECT_EQ(scriptOf(u"#+PLOT: type:3d map:t file:\"m.svg\"\n| 1 | 2 |\n| 3 | 4 |\n"),
              "reset\n"
              "set term svg \n"
              "set map\n"
              "\n"
              "set datafile separator \"\\t\"\n"
              "splot '/tmp/data.tsv' matrix with lines title ''");
    EXPECT_EQ(scriptOf(u"#+PLOT: type:3d map:nil\n| 1 | 2 |\n"),
              "reset\nset term GNUTERM \n\nset datafile separator \"\\t\"\n"
              "splot '/tmp/data.tsv' matrix with lines title ''");
    EXPECT_EQ(scriptOf(u"#+PLOT: type:grid ind:1 map:t\n| a | 1 |\n| b | 2 |\n"),
              "reset\n"
              "set term GNUTERM \n"
              "set pm3d map\n"
              "\n"
              "set datafile separator \"\\t\"\n"
              "set ytics ('a' 1, 'b' 2)\n"
              "splot '/tmp/data.tsv' with pm3d title ''");
    EXPECT_EQ(scriptOf(u"#+PLOT: type:grid ind:1 timeind:t\n| a | 1 |\n", std::nullopt, true),
              "reset\n"
              "set term GNUTERM \n"
              "set map\n"
              "\n"
              "set datafile separator \"\\t\"\n"
              "set ytics ('a' 1)\n"
              "set xdata time\n"
              "set timefmt '%Y-%m-%d-%H:%M:%S'");
}

TEST(PlotScript, RadarSetupAndScript) {
    const std::u16string text = u"#+PLOT: type:radar ticks:4\n"
                                u"| name | s1 | s2 |\n|------+----+----|\n| a | 1 | 2 |\n| b | 3 | 4 |\n";
    EXPECT_EQ(utf8(TablePlot::radarSetup(plotOf(text))), "# Data\n"
                                                         "$Data <<HEREHAVESOMEDATA\n"
                                                         "\"name\" \"s1\" \"s2\"\n"
                                                         "\"a\" 1 2\n"
                                                         "\"b\" 3 4\n"
                                                         "\"a\" 1 2\n"
                                                         "HEREHAVESOMEDATA\n"
                                                         "HeaderLines = 1\n"
                                                         "\n"
                                                         "# Settings for scale and offset adjustments\n"
                                                         "# axis min max tics axisLabelXoff axisLabelYoff\n"
                                                         "$Settings <<EOD\n"
                                                         "\"a\" 1.0 2.0 4\n"
                                                         "\"b\" 3.0 4.0 4\n"
                                                         "\"a\" 1.0 2.0 4\n"
                                                         "EOD\n");
    const std::string script = scriptOf(text);
    EXPECT_EQ(script.substr(0, 62), "reset\nset term GNUTERM \n\nset datafile separator \"\\t\"\n### Radar");
    EXPECT_NE(script.find("load '/tmp/setup.gp'\n"), std::string::npos);
    EXPECT_NE(script.find("TicCount = 4\n"), std::string::npos);
    EXPECT_NE(script.find("(TicLabelPosX($1,$2))"), std::string::npos);
    EXPECT_NE(script.find("w labels font ',8' @fgat not\n"), std::string::npos);

    // Shared scales put the tick labels on the first axis only; no ticks, no web.
    const auto shared =
        TablePlot::radar(plotOf(u"#+PLOT: type:radar ymin:0 ymax:10 ticks:0\n| a | 1 | 2 |\n"));
    const std::string noTicks = utf8(TablePlot::radarScript(shared, u"s.gp"));
    EXPECT_NE(noTicks.find("TicCount = 2\n"), std::string::npos);
    EXPECT_NE(noTicks.find("title word($Data[1],i+1)\n#"), std::string::npos);
    EXPECT_EQ(noTicks.find("'++' u (TicLabelPosX"), std::string::npos);
    EXPECT_NE(
        utf8(TablePlot::radarScript(TablePlot::radar(plotOf(u"#+PLOT: type:radar ymin:0 ymax:10 ticks:5\n"
                                                            u"| a | 1 | 2 |\n")),
                                    u"s.gp"))
            .find("(TicLabelPosX(1,$2))"),
        std::string::npos);
    // A radar model that can't be built leaves the plot command out.
    auto broken = plotOf(u"#+PLOT: type:radar ticks:4\n| a | 1 |\n");
    broken.options.values[u"ticks"] = TablePlot::Value::symbol(u"x");
    EXPECT_EQ(utf8(TablePlot::script(broken, u"d", std::nullopt, {}, false, u"s")),
              "reset\nset term GNUTERM \n\nset datafile separator \"\\t\"");
}

TEST(PlotScript, TableTextNeverLeavesItsString) {
    // Titles, header cells and grid labels hold quotes, backslashes and
    // backquotes (gnuplot runs backquoted text outside single quotes).
    EXPECT_EQ(scriptOf(u"#+PLOT: ind:1 title:\"it's `touch x` \\\"\n"
                       u"| x | a'b\\ | c\"d | `id` |\n|---+---+---+---|\n| 1 | 2 | 3 | 4 |\n",
                       u"/tmp/o'k.png"),
              "reset\n"
              "set term GNUTERM \n"
              "set output '/tmp/o''k.png'\n"
              "\n"
              "set title 'it''s `touch x` \\'\n"
              "set datafile separator \"\\t\"\n"
              "plot '/tmp/data.tsv' using 1:2 with lines title 'a''b\\',\\\n"
              "    '/tmp/data.tsv' using 1:3 with lines title 'c\"d',\\\n"
              "    '/tmp/data.tsv' using 1:4 with lines title '`id`'");
    EXPECT_EQ(scriptOf(u"#+PLOT: type:grid ind:1\n| x') ; system('id') ; (' | 1 |\n"),
              "reset\n"
              "set term GNUTERM \n"
              "set map\n"
              "\n"
              "set datafile separator \"\\t\"\n"
              "set ytics ('x'') ; system(''id'') ; (''' 1)\n"
              "splot '/tmp/data.tsv' with pm3d title ''");
    // Line breaks can't reach a script from a table, but a string never holds one.
    EXPECT_EQ(utf8(TablePlot::gnuplotString(u"a\nb'c\r\\")), "'a b''c \\'");
}

TEST(PlotScript, TerminalNamesAreChecked) {
    EXPECT_EQ(failure([] { scriptOf(u"#+PLOT: file:\"x.png;system('id')\"\n| 1 |\n"); }),
              "Org-plot file type `png;system('id')' is unknown");
    EXPECT_EQ(failure([] { scriptOf(u"#+PLOT: file:\"folder.d/noextension\"\n| 1 |\n"); }),
              "Org-plot file type `' is unknown");
    EXPECT_EQ(failure([] { scriptOf(u"#+PLOT: file:\"a.p ng\"\n| 1 |\n"); }),
              "Org-plot file type `p ng' is unknown");
}

TEST(PlotScript, CodeOptionsNeedTrust) {
    EXPECT_EQ(
        utf8(TablePlot::trustText(plotOf(u"#+PLOT: ind:1 title:\"x\" with:lines\n| 1 | 2 |\n").options)), "");
    EXPECT_EQ(utf8(TablePlot::trustText(plotOf(u"#+PLOT: with:points set:\"grid\" line:\"unset key\"\n"
                                               u"#+PLOT: script:\"own.gp\"\n| 1 | 2 |\n")
                                            .options)),
              "line: unset key\nset: grid\nwith: points\nscript: own.gp");
}

TEST(PlotData, CellsOfTheDataFile) {
    EXPECT_EQ(utf8(TablePlot::data(plotOf(u"| 12 | [2024-01-05 Fri 10:30] | Meeting <2024-01-05 Fri> |\n"
                                          u"| 3 kg | | say \"hi\" |\n"))),
              "12\t2024-01-05-10:30:00\t2024-01-05-00:00:00\n\"3 kg\"\t\"\"\t\"say \"\"hi\"\"\"");
    EXPECT_EQ(utf8(TablePlot::data(plotOf(u"#+PLOT: timefmt:%Y\n| [2024-01-05 Fri 10:30] | 1e3 |\n"))),
              "2024\t1e3");
}

TEST(PlotData, GridDataAndMatrix) {
    const auto plot = plotOf(u"#+PLOT: type:grid ind:1\n| a | 1 | x |\n| b | 2 |\n");
    const auto grid = TablePlot::gridData(plot);
    EXPECT_EQ(utf8(grid.data), "0.000000  0.500000  1.000000\n"
                               "0.000000  1.500000  1.000000\n"
                               "0.000000  1.500000  2.000000\n"
                               "0.000000  2.500000  2.000000\n"
                               "\n"
                               "1.000000  0.500000  1.000000\n"
                               "1.000000  1.500000  1.000000\n"
                               "1.000000  1.500000  2.000000\n"
                               "1.000000  2.500000  2.000000\n"
                               "\n"
                               "1.000000  0.500000  0.000000\n"
                               "1.000000  1.500000  0.000000\n"
                               "1.000000  1.500000  0.000000\n"
                               "1.000000  2.500000  0.000000\n"
                               "\n"
                               "2.000000  0.500000  0.000000\n"
                               "2.000000  1.500000  0.000000\n"
                               "2.000000  1.500000  0.000000\n"
                               "2.000000  2.500000  0.000000\n"
                               "\n");
    EXPECT_EQ(grid.yLabels, (std::vector<std::pair<std::int64_t, std::u16string>>{{1, u"a"}, {2, u"b"}}));
    const auto m = TablePlot::matrix(plot);
    EXPECT_EQ(m.values, (std::vector<std::vector<double>>{{1, 0}, {2}}));
    EXPECT_EQ(m.rowLabels, (std::vector<std::u16string>{u"a", u"b"}));
    EXPECT_EQ(TablePlot::matrix(plotOf(u"#+PLOT: type:3d\n| 1 | 2.5 |\n| x | 4kg |\n")).values,
              (std::vector<std::vector<double>>{{1, 2.5}, {0, 4}}));
}

TEST(PlotRadar, NumbersAndTicks) {
    struct Case {
        std::u16string_view cell;
        double value;
        bool integer;
    };
    const Case numbers[] = {{u"7 kg", 7, true},    {u"  5.", 5, true}, {u"5.0", 5, false},
                            {u"1e3", 1000, false}, {u"", 0, true},     {u"-1e+INF", -HUGE_VAL, false},
                            {u"x", 0, true}};
    for (const auto& c : numbers) {
        EXPECT_EQ(TablePlot::lispNumber(c.cell).value, c.value) << utf8(c.cell);
        EXPECT_EQ(TablePlot::lispNumber(c.cell).integer, c.integer) << utf8(c.cell);
    }
    EXPECT_TRUE(std::isnan(TablePlot::lispNumber(u"1e+NaN").value));
    EXPECT_EQ(utf8(TablePlot::integerText(u"   0042")), "42");
    EXPECT_EQ(utf8(TablePlot::integerText(u"  -007")), "-7");
    EXPECT_EQ(utf8(TablePlot::integerText(u"-0")), "0");
    EXPECT_EQ(utf8(TablePlot::integerText(u"-")), "0");

    const auto s = TablePlot::stats({{0.12, false}, {0.5, false}}, std::nullopt, std::nullopt);
    EXPECT_EQ(s.factor, 100);
    EXPECT_DOUBLE_EQ(s.niceMin.value, 0.12);
    EXPECT_DOUBLE_EQ(s.niceMax.value, 0.5);
    EXPECT_EQ(TablePlot::stats({{0, true}, {250, true}}, std::nullopt, std::nullopt).factor, 0.1);

    using Rows = std::vector<std::vector<std::u16string>>;
    EXPECT_EQ(
        TablePlot::sensibleTicks(Rows{{u"a", u"3", u"15"}, {u"b", u"2", u"20"}}, std::nullopt, std::nullopt),
        6);
    EXPECT_EQ(
        TablePlot::sensibleTicks(Rows{{u"a", u"0", u"70"}, {u"b", u"10", u"80"}}, std::nullopt, std::nullopt),
        7);
    EXPECT_EQ(TablePlot::sensibleTicks(Rows{{u"a", u"3", u"15"}}, std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(
        TablePlot::sensibleTicks(Rows{{u"a", u"5", u"5"}, {u"b", u"5", u"5"}}, std::nullopt, std::nullopt),
        std::nullopt);
}

TEST(PlotRadar, ModelAndFailures) {
    auto radar =
        TablePlot::radar(plotOf(u"#+PLOT: type:radar ticks:5\n| a | 5 | 5 | 5 |\n| b | 0.12 | 0.5 |\n"));
    EXPECT_EQ(radar.ticks, 5);
    EXPECT_EQ(utf8(radar.axes[0].lowText), "5");
    EXPECT_EQ(utf8(radar.axes[0].highText), "5");
    EXPECT_EQ(utf8(radar.axes[1].lowText), "0.12");
    EXPECT_EQ(utf8(radar.axes[1].highText), "0.5");
    EXPECT_FALSE(radar.sharedTicks);

    radar = TablePlot::radar(plotOf(u"#+PLOT: type:radar ymin:0 ymax:10 ticks:5\n| a | 3 | 4 |\n"));
    EXPECT_TRUE(radar.sharedTicks);
    EXPECT_EQ(radar.axes[0].low, 0);
    EXPECT_EQ(utf8(radar.axes[0].highText), "10");

    const std::pair<std::u16string_view, std::string> failures[] = {
        {u"ticks:-1", "ticks: is out of range"},
        {u"ticks:abc", "ticks: must be a number"},
        {u"ymax:high ticks:3", "ymax: must be a number"},
        {u"", "Org can't choose this radar plot's ticks; give ticks:"},
        {u"ticks:4 ymin:0", "Org can't scale the radar row \"b\""},
    };
    for (const auto& [options, message] : failures)
        EXPECT_EQ(failure([&] {
                      TablePlot::radar(plotOf(u"#+PLOT: type:radar " + std::u16string(options) +
                                              u"\n| a | 1 | 2 |\n| b | 1e+INF | 3 |\n"));
                  }),
                  message)
            << utf8(options);
}

} // namespace
