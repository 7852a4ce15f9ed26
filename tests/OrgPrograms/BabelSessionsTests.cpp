/*
 * Checks interpreters that stay alive between blocks: state kept from run to run, separate
 * sessions, errors, cancelling, the time limit, and the text sent to each kind of interpreter.
 * sessionJob builds a job, the fixture's run passes it to BabelRunner::run, and the sessions are
 * reached through BabelSessions::shared(), which the tests of this process have in common.
 * TearDown stops them all, so no test inherits another's variables or count. The Python and Node
 * tests are skipped where the interpreter is missing, and the last test only builds and cleans
 * text.
 */
#include "OrgPrograms/BabelSessions.h"

#include "OrgPrograms/BabelRunner.h"
#include "ProgramTesting.h"

#include <thread>

namespace quivane {
namespace {

using namespace testing_programs;
using namespace std::chrono_literals;

// The default name "s" makes repeated calls for one folder reach the same interpreter, which the
// tests of kept state depend on.
BabelJob sessionJob(std::u16string language, std::u16string executable, SessionKind kind, std::u16string input,
                    std::u16string name = u"s") {
    BabelJob job;
    job.language = std::move(language);
    job.runner = BabelJob::Session{std::move(name), std::move(executable), kind};
    job.input = std::move(input);
    return job;
}

class SessionsTest : public ::testing::Test {
protected:
    // This runs before tmp and doc are destroyed, so the interpreters are stopped while their
    // folders still exist.
    void TearDown() override { BabelSessions::shared().stopAll(); }
    BabelOutput run(const BabelJob& job, const std::string& directory, BabelRunner::Seconds timeout = 30s,
                    std::stop_token stop = {}) {
        return BabelRunner::run(job, directory, timeout, stop, environmentWith());
    }
    PrivateTmp tmp;
    TempFolder doc;
};

TEST_F(SessionsTest, ShellStatePersistsAndStatusIsTheLastCommands) {
    auto output = run(sessionJob(u"sh", u"sh", SessionKind::shell, u"x=41\necho one"), doc.path());
    EXPECT_EQ(output.stdoutText, u"one\n");
    EXPECT_EQ(output.status, 0);
    // x was set by the block before, so 41 + 1 gives 42 only if the same shell is still running.
    output = run(sessionJob(u"sh", u"sh", SessionKind::shell, u"echo $((x + 1))"), doc.path());
    EXPECT_EQ(output.stdoutText, u"42\n");
    output = run(sessionJob(u"sh", u"sh", SessionKind::shell, u"false"), doc.path());
    EXPECT_EQ(output.status, 1);
    EXPECT_EQ(output.stdoutText, u"");
    // Another folder, or another session name, is another interpreter.
    TempFolder other;
    output = run(sessionJob(u"sh", u"sh", SessionKind::shell, u"echo \"[$x]\""), other.path());
    EXPECT_EQ(output.stdoutText, u"[]\n");
    output = run(sessionJob(u"sh", u"sh", SessionKind::shell, u"echo \"[$x]\"", u"t"), doc.path());
    EXPECT_EQ(output.stdoutText, u"[]\n");
    // The three are "s" in doc, "s" in other and "t" in doc. The failing command false gave status
    // 1 but didn't end its session.
    EXPECT_EQ(BabelSessions::shared().runningCount(), 3u);
    EXPECT_TRUE(tmp.entries().empty());
    BabelSessions::shared().stopAll();
    EXPECT_EQ(BabelSessions::shared().runningCount(), 0u);
}

TEST_F(SessionsTest, ShellErrorsAndCancellation) {
    auto output = run(sessionJob(u"sh", u"sh", SessionKind::shell, u"y=1; echo bad >&2"), doc.path());
    // The error text comes back without its final line break, while stdoutText keeps its own. This
    // block also sets y, which the last check of the test expects to be gone.
    EXPECT_EQ(output.stderrText, u"bad");
    std::stop_source source;
    std::thread canceller([&] {
        std::this_thread::sleep_for(200ms);
        source.request_stop();
    });
    EXPECT_THROW(run(sessionJob(u"sh", u"sh", SessionKind::shell, u"sleep 600"), doc.path(), 30s, source.get_token()),
                 Cancelled);
    canceller.join();
    // The next run starts a fresh interpreter without the old state.
    output = run(sessionJob(u"sh", u"sh", SessionKind::shell, u"echo \"[$y]\""), doc.path());
    EXPECT_EQ(output.stdoutText, u"[]\n");
}

TEST_F(SessionsTest, ASessionBlockHasTheTimeLimitToo) {
    try {
        run(sessionJob(u"sh", u"sh", SessionKind::shell, u"sleep 600"), doc.path(), 0.3s);
        // FAIL records the failure and returns from the test; by default it doesn't throw, so the
        // catch below can't hide it.
        FAIL() << "no time limit";
    } catch (const BabelRunner::Failure& failure) {
        EXPECT_STREQ(failure.what(), "The block took longer than 0.3 seconds and was stopped.");
    }
}

TEST_F(SessionsTest, AnInterpreterNameIsNeverACommandLine) {
    try {
        // If this name reached a shell, touch would create X. Whether the run succeeds or throws
        // doesn't matter, so any standard exception is accepted; the file is then looked for both
        // in the document's folder and in the test's own working folder.
        run(sessionJob(u"js", u"node; touch X", SessionKind::node, u"1"), doc.path());
    } catch (const std::exception&) {
    }
    EXPECT_FALSE(fs::exists(doc.file("X")));
    EXPECT_FALSE(fs::exists("X"));
    try {
        // A leading dash could be read as an option by a launcher such as env, whose -S splits the
        // rest into a command line. The name must be refused before anything starts.
        run(sessionJob(u"sh", u"-S sh", SessionKind::shell, u"1"), doc.path());
        FAIL() << "an option was taken for a program";
    } catch (const BabelRunner::Failure& failure) {
        EXPECT_STREQ(failure.what(), "Can't start -S sh: not a program name");
    }
}

TEST_F(SessionsTest, PythonKeepsStateAndItsErrorsReachTheErrorText) {
    if (!onPath("python3")) GTEST_SKIP() << "python3 is not installed";
    auto job = sessionJob(u"python", u"python3", SessionKind::python, u"x = 41\nprint('hi')");
    job.finish.output = true;
    auto output = run(job, doc.path());
    EXPECT_EQ(output.stdoutText, u"hi\n");
    EXPECT_EQ(output.status, 0);
    job.input = u"with open('__QUIVANE_RESULT_FILE__', 'w') as f: f.write(str(x + 1))";
    output = run(job, doc.path());
    EXPECT_EQ(output.resultFile, std::optional<std::u16string>(u"42"));
    job.input = u"1/0";
    output = run(job, doc.path());
    // The wrapper around a Python block catches the exception, prints the traceback and then
    // reports 0 in its end line. The error is therefore found in stderrText, not in the status.
    EXPECT_EQ(output.status, 0);
    EXPECT_NE(output.stderrText.find(u"ZeroDivisionError"), std::u16string::npos) << utf16ToUtf8(output.stderrText);
    // An interactive Python writes its prompts to the error stream; lines holding nothing but a
    // prompt must not reach the user.
    EXPECT_EQ(output.stderrText.find(u"\n>>> \n"), std::u16string::npos);
}

TEST_F(SessionsTest, NodeWritesTheValueOrNothingForOutput) {
    if (!onPath("node")) GTEST_SKIP() << "node is not installed";
    auto job = sessionJob(u"js", u"node", SessionKind::node, u"var n = 20; n + 1");
    auto output = run(job, doc.path());
    EXPECT_EQ(output.resultFile, std::optional<std::u16string>(u"21"));
    // n is still 20 from the block before, so 40 is printed. The throw comes after it and must not
    // lose the output already written.
    job.input = u"console.log(n * 2); throw new Error('boom')";
    job.finish.output = true;
    output = run(job, doc.path());
    EXPECT_EQ(output.stdoutText, u"40\n");
    EXPECT_EQ(output.resultFile, std::nullopt);
    EXPECT_NE(output.stderrText.find(u"Error: boom"), std::u16string::npos);
}

TEST(SessionTextTest, ProgramsForEachKind) {
    // Shell code is sent inline, and $? is read directly after it, since another command in
    // between would replace the block's status. The line break before the marker M puts it on its
    // own line even if the block's output doesn't end with one.
    EXPECT_EQ(BabelSessions::blockText(SessionKind::shell, "echo hi", "M", "/r/program", "/r/result", false),
              "echo hi\nprintf '\\n%s %d\\n' M $?\n");
    // The path becomes a Python literal, so its quote and backslash are escaped. BaseException
    // also covers SystemExit, so a block calling exit() doesn't end the session, and finally
    // prints the marker in either case. The empty line at the end closes the compound statement
    // for an interactive interpreter.
    EXPECT_EQ(BabelSessions::blockText(SessionKind::python, "", "M", "/r/it's\\", "/r/result", false),
              "try:\n    exec(compile(open('/r/it\\'s\\\\', encoding='utf-8').read(), '<org-babel>', 'exec'), "
              "globals())\nexcept BaseException:\n    import traceback; traceback.print_exc()\nfinally:\n"
              "    print('\\nM 0', flush=True)\n\n");
    EXPECT_EQ(BabelSessions::blockText(SessionKind::r, "", "M", "/r/a\"b\\", "/r/result", false),
              "tryCatch(source(\"/r/a\\\"b\\\\\", echo = FALSE, print.eval = TRUE), error = function(e) "
              "message(\"Error: \", conditionMessage(e)))\ncat(\"\\nM 0\\n\")\n");
    // Ruby and Node get one line with three fields divided by tabs: program, marker and result
    // path. When output is asked for, as in the Node case below, the last field is empty but its
    // tab stays.
    EXPECT_EQ(BabelSessions::blockText(SessionKind::ruby, "", "M", "/r/program", "/r/result", false),
              "/r/program\tM\t/r/result\n");
    EXPECT_EQ(BabelSessions::blockText(SessionKind::node, "", "M", "/r/program", "/r/result", true),
              "/r/program\tM\t\n");
    // Lines that hold only prompts or nothing are dropped. "... ... x" has other text, so it is
    // kept whole, prompts included.
    EXPECT_EQ(BabelSessions::cleanErrors(u">>> ... \n\nTraceback\n>>> \n... ... x\nE"), u"Traceback\n... ... x\nE");
}

} // namespace
} // namespace quivane
