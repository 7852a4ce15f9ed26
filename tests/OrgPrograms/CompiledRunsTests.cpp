/*
 * Takes Org blocks all the way from text to written result: Babel::plan makes a job,
 * Programs::runBabel carries it out, Babel::finish turns the output into edits, and applyEdits
 * puts them into the text. The fixture's results method does all of this and returns the text from
 * #+RESULTS: on, or a sentence naming the step that failed. Calc and SQLite blocks are given to
 * runners inside the process, while checks that need a compiler are left out where it isn't
 * installed.
 */
#include "OrgCore/Babel/BabelCalc.h"
#include "OrgCore/Babel/BabelPlan.h"
#include "OrgCore/Babel/BabelResults.h"
#include "OrgCore/Commands/Engine/ApplyEdits.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgPrograms/Programs.h"
#include "OrgPrograms/SQLiteBlocks.h"
#include "ProgramTesting.h"

namespace quivane {
namespace {

using namespace testing_programs;

// Blocks planned by the core, run by the compilers on the machine or by the
// in-process runners, and written back.
class CompiledRunsTest : public ::testing::Test {
protected:
    std::u16string results(const std::u16string& fixture) {
        std::u16string text = fixture;
        // The first ^ in the fixture marks the caret and is removed before parsing. A fixture must
        // contain one: without it, erase gets a position past the end and throws.
        const auto caret = static_cast<std::int64_t>(text.find(u'^'));
        text.erase(static_cast<std::size_t>(caret), 1);
        // The clock stands at zero in UTC, so what is planned doesn't vary with the time or zone
        // of the machine.
        const EditContext context(1, std::make_shared<const std::u16string>(text),
                                  OrgParser::parse(text, OrgSettings::defaults()), {{caret, caret}},
                                  Instant(std::chrono::milliseconds(0)), CalendarContext::utc(), {}, {},
                                  EditingOptions::org());
        auto planned = Babel::plan(context, Babel::Options::defaults());
        if (auto failure = std::get_if<Babel::Failure>(&planned)) return u"plan failed: " + failure->message();
        // A reference into planned, which must stay alive and unchanged until finish has used the
        // job.
        const BabelJob& job = std::get<BabelJob>(planned);
        InProcessRunners runners;
        runners.calc = [](const BabelJob& j) { return Babel::evaluateCalc(j); };
        runners.sqlite = SQLiteBlocks::run;
        // The children's temporary folder is this test's own.
        Programs programs([] { return std::nullopt; }, runners, environmentWith({{"TMPDIR", std::getenv("TMPDIR")}}));
        const BabelOutput output = programs.runBabel(job, utf8ToUtf16(doc.path()), {});
        last = output;
        auto finished = Babel::finish(job, output, text, OrgSettings::defaults());
        if (auto failure = std::get_if<Babel::Failure>(&finished)) return u"finish failed: " + failure->message();
        const std::u16string after = applyEdits(text, std::get<std::vector<TextEdit>>(finished));
        const auto at = after.find(u"#+RESULTS:");
        // Without a results line the whole text is returned, so a failed comparison shows what was
        // written instead.
        return at == std::u16string::npos ? after : after.substr(at);
    }

    // results passes this process's TMPDIR on to the children, so tmp has to exist before results
    // is called.
    PrivateTmp tmp;
    TempFolder doc;
    // The output of the latest run, for tests that check its problem and not just the text written
    // back.
    BabelOutput last;
};

TEST_F(CompiledRunsTest, CalcAndSqliteInProcess) {
    // x stands for 4, then 3 is pushed and '* multiplies the two, leaving 12.
    EXPECT_EQ(results(u"^#+begin_src calc :var x=4\nx\n3\n'*\n#+end_src\n"), u"#+RESULTS:\n: 12\n");
    EXPECT_EQ(results(u"^#+begin_src sqlite :colnames yes\nselect 1 as a, 'x y' as b union all select 2, 'z';\n"
                      u"#+end_src\n"),
              u"#+RESULTS:\n| a | b   |\n|---+-----|\n| 1 | x y |\n| 2 | z   |\n");
}

TEST_F(CompiledRunsTest, CCompiledWithGcc) {
    if (!onPath("gcc")) GTEST_SKIP() << "gcc is not installed, so C blocks can't be compiled here";
    // The block has no main of its own, so the planned program has to supply one around it. The
    // block with a main further down must be compiled without a second.
    EXPECT_EQ(results(u"^#+begin_src C :var x=21 :includes <stdio.h>\nprintf(\"%d\\n\", x * 2);\n#+end_src\n"),
              u"#+RESULTS:\n: 42\n");
    // Quotes, backslashes and line breaks in a value stay data.
    EXPECT_EQ(results(u"^#+begin_src C :var s=\"say \\\"hi\\\"\\\\n\" :includes <stdio.h> :results output verbatim\n"
                      u"printf(\"%s|\", s);\n#+end_src\n"),
              u"#+RESULTS:\n: say \"hi\"\\n|\n");
    // The program's name counts as an argument, so c is 3, v[1] is "3" and v[2] is "4". The lines
    // "3 3" and "4 5" are split at the blanks into a table of two rows.
    EXPECT_EQ(results(u"^#+begin_src C :includes <stdio.h> :cmdline 3 4\nint main(int c, char** v) "
                      u"{ printf(\"%d %s\\n%s 5\\n\", c, v[1], v[2]); return 0; }\n#+end_src\n"),
              u"#+RESULTS:\n| 3 | 3 |\n| 4 | 5 |\n");
    EXPECT_TRUE(tmp.entries().empty());
}

TEST_F(CompiledRunsTest, CppAndFortran) {
    // A plain condition instead of a skip, so that a missing g++ doesn't keep the Fortran check
    // from running.
    if (onPath("g++")) {
        EXPECT_EQ(results(u"^#+begin_src C++ :includes <iostream> :namespaces std\ncout << 6 * 7 << endl;\n#+end_src\n"),
                  u"#+RESULTS:\n: 42\n");
    }
    if (onPath("gfortran")) {
        // The apostrophe in s would end a single-quoted Fortran literal if it were copied in
        // unchanged. List-directed print also puts blanks before a number, and the written result
        // has none.
        EXPECT_EQ(results(u"^#+begin_src fortran :var n=20 :var s=\"it's\"\nprint *, n + 1, s\n#+end_src\n"),
                  u"#+RESULTS:\n: 21 it's\n");
    }
}

TEST_F(CompiledRunsTest, JavaInItsPrivateFolderOrBesideTheDocument) {
    if (!onPath("javac") || !onPath("java")) GTEST_SKIP() << "no Java compiler here";
    EXPECT_EQ(results(u"^#+begin_src java :var x=41\nSystem.out.println(x + 1);\n#+end_src\n"), u"#+RESULTS:\n: 42\n");
    // Without :dir, neither the source nor the class files may appear beside the document.
    EXPECT_TRUE(fs::is_empty(doc.path()));
    // The package in a.App becomes a folder, so the source lands in a/App.java under the
    // document's folder and stays there after the run.
    const std::u16string inDir = u"^#+begin_src java :dir . :classname a.App\nSystem.out.println(\"in dir\");\n#+end_src\n";
    EXPECT_EQ(results(inDir), u"#+RESULTS:\n: in dir\n");
    EXPECT_TRUE(fs::exists(doc.file("a/App.java")));
    // The same program again is fine; a different file of that name is never replaced.
    EXPECT_EQ(results(inDir), u"#+RESULTS:\n: in dir\n");
    doc.write("a/App.java", "// mine\n");
    // The returned text isn't needed; the call fills last, whose problem is checked next.
    results(inDir);
    EXPECT_EQ(last.problem(), u"Exited with status 1: a/App.java already exists with other content; nothing was run.");
    std::ifstream kept(doc.file("a/App.java"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "// mine\n");
}

} // namespace
} // namespace quivane
