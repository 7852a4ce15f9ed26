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

// Values bound into real interpreters come back exactly as they were: a text
// with quotes, backslashes, shell and interpolation syntax and a line break,
// a table and a list.
class VariableRunsTest : public ::testing::Test {
protected:
    void TearDown() override { BabelSessions::shared().stopAll(); }

    // What the block printed, as the results block holds it.
    std::u16string printed(const std::u16string& language, const std::u16string& header, const std::u16string& body) {
        const std::u16string text = u"#+name: t\n| a | 1 |\n| b c | 2 |\n\n#+name: l\n- x\n- 2\n\n#+begin_src " +
                                    language + u" :results output " + header + u"\n" + body + u"\n#+end_src\n";
        const auto caret = static_cast<std::int64_t>(text.find(u"#+begin_src"));
        const EditContext context(1, std::make_shared<const std::u16string>(text),
                                  OrgParser::parse(text, OrgSettings::defaults()), {{caret, caret}},
                                  Instant(std::chrono::milliseconds(0)), CalendarContext::utc(), {}, {},
                                  EditingOptions::org());
        auto planned = Babel::plan(context, Babel::Options::defaults());
        if (auto failure = std::get_if<Babel::Failure>(&planned)) return u"plan failed: " + failure->message();
        const BabelJob& job = std::get<BabelJob>(planned);
        // Temporary files go to this test's own folder, whatever the environment was at start-up.
        Programs programs([] { return std::nullopt; }, {}, environmentWith({{"TMPDIR", doc.path()}}));
        return programs.runBabel(job, utf8ToUtf16(doc.path()), {}).stdoutText;
    }

    TempFolder doc;
};

// In the header: the escapes of a quoted header value.
const std::u16string tricky = u":var s=\"it's \\\"q\\\" \\\\ $x `id` #{y} %s\\nline2\"";
const std::u16string value = u"it's \"q\" \\ $x `id` #{y} %s\nline2";

TEST_F(VariableRunsTest, Shells) {
    EXPECT_EQ(printed(u"sh", tricky + u" n=42", u"printf '%s|%s' \"$s\" \"$n\""), value + u"|42");
    EXPECT_EQ(printed(u"sh", u":var tb=t li=l", u"printf '%s|%s' \"$tb\" \"$li\""), u"a\t1\nb c\t2|x\n2");
    if (!onPath("bash")) GTEST_SKIP() << "bash is not installed";
    EXPECT_EQ(printed(u"bash", tricky + u" tb=t li=l",
                      u"printf '%s|%s|%s|%s' \"$s\" \"${tb[b c]}\" \"${li[0]}\" \"${li[1]}\""),
              value + u"|2|x|2");
}

TEST_F(VariableRunsTest, Awk) {
    EXPECT_EQ(printed(u"awk", tricky + u" n=42", u"BEGIN { printf \"%s|%s\", s, n + 1 }"), value + u"|43");
}

TEST_F(VariableRunsTest, Python) {
    if (!onPath("python3")) GTEST_SKIP() << "python3 is not installed";
    EXPECT_EQ(printed(u"python", tricky + u" n=42 tb=t li=l", u"print(s, n + 1, tb, li, sep='|', end='')"),
              value + u"|43|[['a', 1], ['b c', 2]]|['x', 2]");
    // A CR must not turn into a line feed, nor a NUL stop the program compiling.
    const std::u16string controls = u":var s=\"a\rb" + std::u16string(1, u'\0') + u"c\"";
    EXPECT_EQ(printed(u"python", controls, u"print(repr(s), end='')"), u"'a\\rb\\x00c'");
}

TEST_F(VariableRunsTest, JavaScript) {
    if (!onPath("node")) GTEST_SKIP() << "node is not installed";
    EXPECT_EQ(printed(u"js", tricky + u" n=42 tb=t li=l",
                      u"process.stdout.write([s, n + 1, JSON.stringify(tb), JSON.stringify(li)].join('|'))"),
              value + u"|43|[[\"a\",1],[\"b c\",2]]|[\"x\",2]");
}

TEST_F(VariableRunsTest, Ruby) {
    if (!onPath("ruby")) GTEST_SKIP() << "ruby is not installed";
    EXPECT_EQ(printed(u"ruby", tricky + u" n=42 tb=t li=l", u"print [s, n + 1, tb.inspect, li.inspect].join('|')"),
              value + u"|43|[[\"a\", 1], [\"b c\", 2]]|[\"x\", 2]");
}

} // namespace
} // namespace quivane
