#include "OrgCore/Babel/BabelPlan.h"
#include "OrgCore/Babel/BabelResults.h"
#include "OrgCore/Commands/Engine/ApplyEdits.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgPrograms/BabelSessions.h"
#include "OrgPrograms/Programs.h"
#include "ProgramTesting.h"

namespace quivane {
namespace {

using namespace testing_programs;

// A block planned by the core, run by the real interpreter, and written back.
class RealRunsTest : public ::testing::Test {
protected:
    void TearDown() override { BabelSessions::shared().stopAll(); }

    std::u16string run(const std::u16string& fixture) {
        std::u16string text = fixture;
        const auto caret = static_cast<std::int64_t>(text.find(u'^'));
        text.erase(static_cast<std::size_t>(caret), 1);
        const EditContext context(1, std::make_shared<const std::u16string>(text),
                                  OrgParser::parse(text, OrgSettings::defaults()), {{caret, caret}},
                                  Instant(std::chrono::milliseconds(0)), CalendarContext::utc(), {}, {},
                                  EditingOptions::org());
        auto planned = Babel::plan(context, Babel::Options::defaults());
        if (auto failure = std::get_if<Babel::Failure>(&planned)) return u"plan failed: " + failure->message();
        const BabelJob& job = std::get<BabelJob>(planned);
        Programs programs([] { return std::nullopt; }, {}, environmentWith());
        const BabelOutput output = programs.runBabel(job, utf8ToUtf16(doc.path()), {});
        auto finished = Babel::finish(job, output, text, OrgSettings::defaults());
        if (auto failure = std::get_if<Babel::Failure>(&finished)) return u"finish failed: " + failure->message();
        return applyEdits(text, std::get<std::vector<TextEdit>>(finished));
    }

    // The results under the block.
    std::u16string results(const std::u16string& fixture) {
        const std::u16string text = run(fixture);
        const auto at = text.find(u"#+RESULTS:");
        return at == std::u16string::npos ? text : text.substr(at);
    }

    PrivateTmp tmp;
    TempFolder doc;
};

TEST_F(RealRunsTest, Shell) {
    EXPECT_EQ(results(u"^#+begin_src sh :results output\necho hello\n#+end_src\n"), u"#+RESULTS:\n: hello\n");
    EXPECT_EQ(results(u"^#+begin_src sh\nprintf '1 2\\n3 4\\n'\n#+end_src\n"), u"#+RESULTS:\n| 1 | 2 |\n| 3 | 4 |\n");
    EXPECT_EQ(results(u"^#+begin_src sh :results value\nfalse\n#+end_src\n"), u"#+RESULTS:\n: 1\n");
    EXPECT_EQ(results(u"^#+begin_src sh :var name=\"it's me\" :results output\necho \"$name\"\n#+end_src\n"),
              u"#+RESULTS:\n: it's me\n");
    EXPECT_EQ(results(u"^#+begin_src sh :session s :results output\ncd /\n#+end_src\n"), u"#+RESULTS:\n");
    EXPECT_EQ(results(u"^#+begin_src sh :session s :results output\npwd\n#+end_src\n"), u"#+RESULTS:\n: /\n");
    EXPECT_TRUE(tmp.entries().empty());
}

TEST_F(RealRunsTest, Python) {
    if (!onPath("python3")) GTEST_SKIP() << "python3 is not installed";
    EXPECT_EQ(results(u"^#+begin_src python\nreturn [[1, 2], None, [3, 4]]\n#+end_src\n"),
              u"#+RESULTS:\n| 1 | 2 |\n|---+---|\n| 3 | 4 |\n");
    EXPECT_EQ(results(u"^#+begin_src python :results output :var x=20\nprint(x + 1)\n#+end_src\n"),
              u"#+RESULTS:\n: 21\n");
    EXPECT_EQ(results(u"^#+begin_src python :session :results output\nx = 21\n#+end_src\n"), u"#+RESULTS:\n");
    EXPECT_EQ(results(u"^#+begin_src python :session\nx * 2\n#+end_src\n"), u"#+RESULTS:\n: 42\n");
}

TEST_F(RealRunsTest, JavaScriptValueWrapperParses) {
    if (!onPath("node")) GTEST_SKIP() << "node is not installed";
    EXPECT_EQ(results(u"^#+begin_src js\nreturn 1 + 1\n#+end_src\n"), u"#+RESULTS:\n: 2\n");
    EXPECT_EQ(results(u"^#+begin_src js\nreturn [1, 2]\n#+end_src\n"), u"#+RESULTS:\n| 1 | 2 |\n");
}

} // namespace
} // namespace quivane
