#include "OrgPrograms/Gnuplot.h"

#include "ProgramTesting.h"

namespace quivane {
namespace {

using namespace testing_programs;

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
    ProgramEnvironment env{{{"PATH", a.path() + "::" + b.path()}}, {}, {}};
    EXPECT_EQ(PlotOutput::gnuplot(env), b.file("gnuplot"));
    env.base["PATH"] = a.path();
    EXPECT_EQ(PlotOutput::gnuplot(env), std::nullopt);
}

TEST(GnuplotTest, RunsTheScriptAndReportsItsError) {
    PrivateTmp tmp;
    TempFolder bin, doc;
    // Writes the image named after "set output", or fails like gnuplot does.
    bin.write("gnuplot",
              "#!/bin/sh\n[ -n \"$QV_FAIL\" ] && { printf '\\nline 2: undefined variable: x\\n' >&2; exit 1; }\n"
              "out=$(sed -n \"s/^set output '\\(.*\\)'$/\\1/p\" \"$1\")\nprintf png > \"$out\"\n",
              fs::perms(0755));
    auto env = environmentWith();
    const std::string image = PlotOutput::runGnuplot(files(), doc.path(), bin.file("gnuplot"), env);
    EXPECT_EQ(image.substr(image.size() - 9), "/plot.png");
    EXPECT_EQ(readFileBytes(image), std::optional<std::string>("png"));
    fs::remove_all(fs::path(image).parent_path());
    auto own = files();
    own.outputFile = doc.file("chart.svg");
    EXPECT_EQ(PlotOutput::runGnuplot(own, doc.path(), bin.file("gnuplot"), env), doc.file("chart.svg"));
    env.base["QV_FAIL"] = "1";
    try {
        PlotOutput::runGnuplot(own, doc.path(), bin.file("gnuplot"), env);
        FAIL();
    } catch (const PlotOutput::Failure& failure) {
        EXPECT_STREQ(failure.what(), "gnuplot: line 2: undefined variable: x");
    }
}

} // namespace
} // namespace quivane
