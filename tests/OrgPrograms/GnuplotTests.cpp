/*
 * Takes a plot from Org table text to an image file: finding the executable on PATH, turning a
 * parsed table into data, script and output path, and running the program on them. The run test
 * puts a small shell script in gnuplot's place, while the last test needs the installed program
 * and skips itself without it. Helpers parse Org text into a plot, recognise PNG bytes and turn a
 * UserError into its message, so an expected failure is compared as plain text.
 */
#include "OrgPrograms/Gnuplot.h"

#include "ProgramTesting.h"

#include <functional>

namespace quivane {
namespace {

using namespace testing_programs;

// The script is a callback because it needs the paths of the data file and the image, which are
// passed in when the script text is built. The third argument, the setup path, is ignored since
// this plot sets no setup.
PlotOutput::PlotFiles files() {
    PlotOutput::PlotFiles plot;
    plot.data = "1\t2\n";
    plot.script = [](const std::string& data, const std::string& output, const std::string&) {
        return "set output '" + output + "'\nplot '" + data + "'\n";
    };
    return plot;
}

TEST(GnuplotTest, FindsTheFirstExecutableOnTheSearchPath) {
    TempFolder a, b;
    a.write("gnuplot", "", fs::perms(0644));
    b.write("gnuplot", "#!/bin/sh\n", fs::perms(0755));
    // The double colon leaves an empty entry between the two folders, and the first folder's
    // gnuplot has mode 0644. The search has to pass over both to reach the second folder. The list
    // of extra search folders is empty, so once PATH is cut to the first folder nothing is found.
    ProgramEnvironment env{{{"PATH", a.path() + "::" + b.path()}}, {}, {}};
    EXPECT_EQ(PlotOutput::gnuplot(env), b.file("gnuplot"));
    env.base["PATH"] = a.path();
    EXPECT_EQ(PlotOutput::gnuplot(env), std::nullopt);
}

TEST(GnuplotTest, RunsTheScriptAndReportsItsError) {
    PrivateTmp tmp;
    TempFolder bin, doc;
    // Writes the image named after "set output", or fails like gnuplot does.
    bin.write(
        "gnuplot",
        "#!/bin/sh\n[ -n \"$QV_FAIL\" ] && { printf '\\nline 2: undefined variable: x\\n' >&2; exit 1; }\n"
        "out=$(sed -n \"s/^set output '\\(.*\\)'$/\\1/p\" \"$1\")\nprintf png > \"$out\"\n",
        fs::perms(0755));
    auto env = environmentWith();
    const std::string image = PlotOutput::runGnuplot(files(), doc.path(), bin.file("gnuplot"), env);
    // "/plot.png" is nine characters long; the folder before it isn't known in advance, so just
    // the tail is compared.
    EXPECT_EQ(image.substr(image.size() - 9), "/plot.png");
    EXPECT_EQ(readFileBytes(image), std::optional<std::string>("png"));
    // With no output file named, the image stays in a folder of its own after the run. The test
    // deletes that folder, and has to read the bytes first.
    fs::remove_all(fs::path(image).parent_path());
    auto own = files();
    own.outputFile = doc.file("chart.svg");
    EXPECT_EQ(PlotOutput::runGnuplot(own, doc.path(), bin.file("gnuplot"), env), doc.file("chart.svg"));
    // QV_FAIL makes the script print an empty line and then the message before exiting with 1. The
    // expected text shows that the empty line is dropped and "gnuplot: " put in front.
    env.base["QV_FAIL"] = "1";
    try {
        PlotOutput::runGnuplot(own, doc.path(), bin.file("gnuplot"), env);
        FAIL();
    } catch (const PlotOutput::Failure& failure) {
        EXPECT_STREQ(failure.what(), "gnuplot: line 2: undefined variable: x");
    }
}

TablePlot::Plot plotOf(const std::string& text) {
    return TablePlot::plot(utf8ToUtf16(text), 0);
}

// Finding the signature at position 0 is a prefix test, and an unreadable file counts as no PNG.
// The hex escape ends before P, which is no hex digit, so the literal is four bytes long.
bool isPNG(const std::string& path) {
    const auto bytes = readFileBytes(path);
    return bytes && bytes->rfind("\x89PNG", 0) == 0;
}

// Other exception types pass through and fail the test by themselves.
std::string failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const UserError& error) {
        return error.what();
    }
    return "(no failure)";
}

TEST(GnuplotTest, PlotFilesFromTheModel) {
    TempFolder doc;
    // The second $datafile sits in a gnuplot comment and is still expected to be replaced: the
    // substitution works on the text, not on gnuplot syntax.
    doc.write("own.gp", "plot '$datafile' using 1:2\n# $datafile again\n");
    auto files = PlotOutput::plotFiles(plotOf("#+PLOT: ind:1 script:\"own.gp\" title:\"T\"\n| 1 | 2 |\n"),
                                       doc.path(), "/home/u");
    EXPECT_EQ(files.data, "1\t2");
    EXPECT_EQ(files.outputFile, std::nullopt);
    EXPECT_EQ(files.setup, std::nullopt);
    EXPECT_EQ(
        files.script("/w/data.tsv", "/w/plot.png", "/w/setup.gp"),
        "reset\nset term png \nset output '/w/plot.png'\n\nset title 'T'\nset datafile separator \"\\t\"\n"
        "plot '/w/data.tsv' using 1:2\n# /w/data.tsv again\n");

    files =
        PlotOutput::plotFiles(plotOf("#+PLOT: type:radar ticks:2 file:\"~/r.svg\"\n| a | 1 |\n| b | 2 |\n"),
                              std::nullopt, "/home/u");
    // The tilde is resolved against the home folder passed as an argument. A relative name such as
    // out/c.png goes under the document's folder instead, giving /notes/out/c.png.
    EXPECT_EQ(files.outputFile, std::optional<std::string>("/home/u/r.svg"));
    EXPECT_TRUE(files.setup && files.setup->rfind("# Data\n", 0) == 0);
    EXPECT_EQ(PlotOutput::file(plotOf("#+PLOT: file:\"out/c.png\"\n| 1 |\n").options, "/notes", "/home/u"),
              std::optional<std::string>("/notes/out/c.png"));

    EXPECT_EQ(failureOf([] {
                  PlotOutput::plotFiles(plotOf("#+PLOT: script:\"own.gp\"\n| 1 |\n"), std::nullopt, "/h");
              }),
              "Can't read own.gp");
    // What follows the dot is taken whole as the type, so "x.png;id" yields "png;id" and is
    // refused instead of reaching the script.
    EXPECT_EQ(
        failureOf([] { PlotOutput::plotFiles(plotOf("#+PLOT: file:\"x.png;id\"\n| 1 |\n"), "/d", "/h"); }),
        "Org-plot file type `png;id' is unknown");
}

TEST(GnuplotTest, GnuplotCodeRunsOnlyInATrustedFile) {
    const auto plot = plotOf("#+PLOT: set:\"grid\"\n| 1 | 2 |\n");
    // No program exists at this path, so getting this message shows that the refusal comes before
    // any attempt to start gnuplot.
    EXPECT_EQ(failureOf([&] {
                  PlotOutput::drawPlot(plot, std::nullopt, false, "/nonexistent/gnuplot", environmentWith());
              }),
              "This plot's set:, line:, with: or script: options are gnuplot code, which runs only in a file "
              "you trust.");
}

// The real program: every plot kind draws a PNG, and table text that would
// run commands outside a single-quoted string stays text.
TEST(GnuplotTest, RealRuns) {
    const auto gnuplot = PlotOutput::gnuplot(environmentWith());
    if (!gnuplot)
        GTEST_SKIP()
            << "gnuplot is not installed (Debian package gnuplot-nox): the real plot runs are skipped";
    PrivateTmp tmp;
    TempFolder doc;
    const auto env = environmentWith();
    // Each path is a file that a touch command hidden in the table text or title would create.
    // They are checked at the end, after every plot has been drawn.
    const std::string title = doc.file("title-ran"), cell = doc.file("cell-ran"),
                      label = doc.file("label-ran");
    const std::string image =
        PlotOutput::drawPlot(plotOf("#+PLOT: ind:1 file:\"chart.png\" title:\"it's `touch " + title +
                                    "` \\\"\n"
                                    "| x | a'; system('touch " +
                                    cell + "'); ' | b\\ |\n|---+---+---|\n| 1 | 2 | 3 |\n| 2 | 4 | 1 |\n"),
                             doc.path(), false, *gnuplot, env);
    EXPECT_EQ(image, doc.file("chart.png"));
    EXPECT_TRUE(isPNG(image));
    const std::string kinds[] = {
        "#+PLOT: type:grid ind:1\n| `touch " + label + "` | 1 | 2 |\n| b | 3 | 4 |\n",
        "#+PLOT: type:3d\n| 1 | 2 |\n| 3 | 4 |\n",
        "#+PLOT: type:radar ticks:4\n| name | s1 | s2 |\n|---+---+---|\n| a | 1 | 2 |\n| b | 3 | 4 |\n| c | "
        "2 | 5 |\n",
        "#+PLOT: type:radar ymin:0 ymax:10 ticks:5\n| a | 1 | 2 |\n| b | 3 | 4 |\n| c | 2 | 5 |\n",
        "#+PLOT: ind:1 with:histograms\n| apples | 3 |\n| pears | 5 |\n",
        "#+PLOT: ind:1\n| [2024-01-05 Fri] | 3 |\n| [2024-01-07 Sun 10:00] | 5 |\n",
    };
    // The flag is true here because one of the kinds uses with:, which is refused otherwise.
    for (const auto& text : kinds) {
        std::string drawn;
        EXPECT_NO_THROW(drawn = PlotOutput::drawPlot(plotOf(text), std::nullopt, true, *gnuplot, env))
            << text;
        EXPECT_TRUE(isPNG(drawn)) << text;
        // The name is still empty when drawPlot threw, and then there is no folder to remove.
        if (!drawn.empty()) fs::remove_all(fs::path(drawn).parent_path());
    }
    EXPECT_FALSE(fs::exists(title));
    EXPECT_FALSE(fs::exists(cell));
    EXPECT_FALSE(fs::exists(label));
}

} // namespace
} // namespace quivane
