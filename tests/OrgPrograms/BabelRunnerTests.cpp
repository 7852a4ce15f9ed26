/*
 * Runs real child processes through BabelRunner::run and checks what comes back: output, error
 * text, result file, exit status, or the sentence of a Failure. Tests that start a child first
 * build a PrivateTmp, then a TempFolder for the document; many end by checking that the PrivateTmp
 * is empty, so a run folder left behind fails them. failureOf turns a Failure into a string, so
 * refusals and successes are compared in the same way. The tests of stopping have the child write
 * its process id into the document's folder and poll that id afterwards.
 */
#include "OrgPrograms/BabelRunner.h"

#include "ProgramTesting.h"

#include <thread>

namespace quivane {
namespace {

using namespace testing_programs;
using namespace std::chrono_literals;

// Only Failure becomes a sentence; an exception of another type goes on to the test and fails it.
// A run that succeeds gives "(no failure)", and its output is dropped.
std::string failureOf(const BabelJob& job, const std::string& directory, const ProgramEnvironment& env,
                      BabelRunner::Seconds timeout = 30s) {
    try {
        BabelRunner::run(job, directory, timeout, {}, env);
    } catch (const BabelRunner::Failure& failure) {
        return failure.what();
    }
    return "(no failure)";
}

TEST(BabelRunnerTest, ProgramCheckSentences) {
    PrivateTmp tmp;
    TempFolder doc;
    const auto env = environmentWith();
    BabelJob job = processJob(u"python3");
    job.language = u"python";
    // Each inner list holds alternatives, of which one is enough, while every inner list must be
    // met. Here sh is found but the second list isn't met, so the job is refused. Further down,
    // {no-cc, sh} passes because sh alone satisfies it.
    job.programs = {{u"sh"}, {u"no-such-python"}};
    EXPECT_EQ(failureOf(job, doc.path(), env), "no-such-python isn't installed, so python blocks can't run.");
    job.language = u"C";
    job.programs = {{u"no-cc", u"no-gcc"}};
    EXPECT_EQ(failureOf(job, doc.path(), env), "Neither no-cc nor no-gcc is installed, so C blocks can't run.");
    job.programs = {{u"no-cc", u"sh"}};
    EXPECT_EQ(failureOf(job, doc.path(), env), "(no failure)");
    EXPECT_TRUE(tmp.entries().empty());
}

TEST(BabelRunnerTest, MissingDirFailsBeforeTheChildStartsAndLeavesNoRunFolder) {
    PrivateTmp tmp;
    TempFolder doc;
    BabelJob job = processJob(u"touch started");
    // The folder sub is never created, yet the expected sentence names the document's folder
    // followed by /nowhere: the message carries the path with "sub/.." folded away.
    job.directory = u"sub/../nowhere";
    EXPECT_EQ(failureOf(job, doc.path(), environmentWith()), "No folder " + doc.path() + "/nowhere for :dir.");
    EXPECT_FALSE(fs::exists(doc.file("started")));
    EXPECT_TRUE(tmp.entries().empty());
}

TEST(BabelRunnerTest, RunsInTheFolderWithInputArgumentsAndResultFile) {
    PrivateTmp tmp;
    TempFolder doc;
    fs::create_directory(doc.file("work"));
    BabelJob job = processJob(u"sh");
    // sh takes its first argument as the script to run, so inside the script $1 is "two words" and
    // $2 is "$HOME;x".
    job.runner = BabelJob::Process{u"sh", {u"__QUIVANE_SCRIPT_FILE__", u"two words", u"$HOME;x"}};
    // printf repeats its format for each argument and gives "[two words][$HOME;x]", 11 + 9 = 20
    // characters, which is the length compared below. The last command writes "two words.out" in
    // the working folder, not the result file.
    job.script = u"printf '[%s]' \"$@\"; pwd; cat; printf value > \"$1.out\"\n";
    job.input = u"from stdin __QUIVANE_RESULT_FILE__\n";
    job.directory = u"work";
    const auto output = BabelRunner::run(job, doc.path(), 30s, {}, environmentWith());
    EXPECT_EQ(output.status, 0);
    // Arguments arrive as words of their own, never read by the shell again.
    EXPECT_EQ(output.stdoutText.substr(0, 20), u"[two words][$HOME;x]");
    EXPECT_NE(output.stdoutText.find(utf8ToUtf16(doc.path() + "/work\n")), std::u16string::npos);
    // Placeholders are replaced in the standard input too: cat echoes an absolute path that ends
    // in /result.
    EXPECT_NE(output.stdoutText.find(u"from stdin /"), std::u16string::npos);
    EXPECT_NE(output.stdoutText.find(u"/result\n"), std::u16string::npos);
    // The script never wrote to the result path, and that is reported as nullopt rather than as an
    // empty text.
    EXPECT_EQ(output.resultFile, std::nullopt);
    EXPECT_TRUE(tmp.entries().empty());
}

TEST(BabelRunnerTest, ResultFileDataFilesAndStatus) {
    PrivateTmp tmp;
    TempFolder doc;
    BabelJob job = processJob(u"sh");
    // The block copies the data file to the result file before it fails, so the checks below show
    // that the result file is still read when the status isn't 0. The number 12 in the placeholder
    // comes back in the file's name, sql-data-12.
    job.input = u"cat __QUIVANE_DATA_FILE_12__ > __QUIVANE_RESULT_FILE__; basename __QUIVANE_DATA_FILE_12__; "
                u"echo oops >&2; exit 3\n";
    job.dataFiles[u"__QUIVANE_DATA_FILE_12__"] = u"a,b\n1,2\n";
    const auto output = BabelRunner::run(job, doc.path(), 30s, {}, environmentWith());
    EXPECT_EQ(output.status, 3);
    EXPECT_EQ(output.stdoutText, u"sql-data-12\n");
    EXPECT_EQ(output.stderrText, u"oops\n");
    EXPECT_EQ(output.resultFile, std::optional<std::u16string>(u"a,b\n1,2\n"));
    EXPECT_EQ(output.problem(), std::optional<std::u16string>(u"Exited with status 3: oops"));
}

TEST(BabelRunnerTest, StatusOfAMissingCommandAndOfASignal) {
    PrivateTmp tmp;
    TempFolder doc;
    const auto env = environmentWith();
    EXPECT_EQ(failureOf(processJob(u"no-such-interpreter"), doc.path(), env), "no-such-interpreter isn't installed.");
    // Status 127 with output is an ordinary result.
    auto output = BabelRunner::run(processJob(u"sh", u"echo hi; exit 127"), doc.path(), 30s, {}, env);
    EXPECT_EQ(output.status, 127);
    EXPECT_EQ(output.stdoutText, u"hi\n");
    // The shell kills itself with signal 9. Death by a signal is reported the way shells do it, as
    // 128 plus the signal's number, so 137 here.
    output = BabelRunner::run(processJob(u"sh", u"kill -9 $$"), doc.path(), 30s, {}, env);
    EXPECT_EQ(output.status, 128 + 9);
}

TEST(BabelRunnerTest, InvalidUtf8IsShownWithReplacementsAndTheProblemSaysSo) {
    PrivateTmp tmp;
    TempFolder doc;
    const auto output =
        BabelRunner::run(processJob(u"sh", u"printf 'a\\303(b'"), doc.path(), 30s, {}, environmentWith());
    // Octal 303 is the byte 0xC3, which opens a two-byte UTF-8 sequence, but "(" can't continue
    // one. Only the bad byte is replaced, and the "(" after it survives.
    EXPECT_EQ(output.stdoutText, u"a\uFFFD(b");
    EXPECT_EQ(output.invalidUtf8, std::vector<std::u16string>{u"output"});
    EXPECT_EQ(output.problem(),
              std::optional<std::u16string>(
                  u"The block's output wasn't valid UTF-8; it is shown with replacement characters."));
}

TEST(BabelRunnerTest, TimeoutStopsTheWholeGroupAndLeavesNoRunFolder) {
    PrivateTmp tmp;
    TempFolder doc;
    // The shell ignores TERM and leaves a background grandchild behind.
    BabelJob job = processJob(u"sh", u"trap '' TERM\nsleep 600 &\necho $! > " + utf8ToUtf16(doc.file("grandchild")) +
                                         u"\necho $$ > " + utf8ToUtf16(doc.file("child")) +
                                         u"\nwhile :; do sleep 1; done\n");
    const auto started = std::chrono::steady_clock::now();
    // TERM alone can't end this job: the shell ignores it, the background sleep inherits that, and
    // the loop has no end. Returning well before 10 seconds therefore needs a signal that can't be
    // ignored.
    EXPECT_EQ(failureOf(job, doc.path(), environmentWith(), 0.5s),
              "The block took longer than 0.5 seconds and was stopped.");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    const pid_t grandchild = readPid(doc.file("grandchild"));
    const pid_t child = readPid(doc.file("child"));
    // An id that was never written must not pass for a dead process, so both are required before
    // the polling starts.
    ASSERT_GT(grandchild, 0);
    ASSERT_GT(child, 0);
    // A killed process can stay visible until its parent collects it, so the check retries for up
    // to 100 * 20 ms = 2 seconds.
    for (int i = 0; i < 100 && (alive(grandchild) || alive(child)); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(alive(grandchild));
    EXPECT_FALSE(alive(child));
    EXPECT_TRUE(tmp.entries().empty());
}

TEST(BabelRunnerTest, TimeoutSentenceNumbers) {
    // A whole number keeps one decimal, so 300 becomes 300.0, while 2.25 keeps both of its
    // decimals.
    EXPECT_EQ(BabelRunner::timeoutSentence(300s), "The block took longer than 300.0 seconds and was stopped.");
    EXPECT_EQ(BabelRunner::timeoutSentence(2.25s), "The block took longer than 2.25 seconds and was stopped.");
}

TEST(BabelRunnerTest, CancellingStopsTheChild) {
    PrivateTmp tmp;
    TempFolder doc;
    std::stop_source source;
    // run blocks the calling thread, so the stop request has to come from another one. The delay
    // gives the shell time to write its id first.
    std::thread canceller([&] {
        std::this_thread::sleep_for(200ms);
        source.request_stop();
    });
    BabelJob job = processJob(u"sh", u"echo $$ > " + utf8ToUtf16(doc.file("child")) + u"; sleep 600");
    EXPECT_THROW(BabelRunner::run(job, doc.path(), 30s, source.get_token(), environmentWith()), Cancelled);
    // Destroying a std::thread that is still joinable ends the whole process, and the lambda holds
    // source by reference, so it must finish before either goes away.
    canceller.join();
    const pid_t child = readPid(doc.file("child"));
    for (int i = 0; i < 100 && alive(child); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(alive(child));
    EXPECT_TRUE(tmp.entries().empty());
}

TEST(BabelRunnerTest, EmacsJobLoadsThePreparedProgramInTheStandIn) {
    PrivateTmp tmp;
    TempFolder doc;
    BabelJob job;
    job.language = u"emacs-lisp";
    job.runner = BabelJob::Emacs{};
    job.input = u"(princ 1) ; __QUIVANE_RESULT_FILE__";
    const auto env = environmentWith({{"QUIVANE_EMACS", standin()},
                                      {"QV_STANDIN_COPY", doc.file("babel.el")},
                                      {"QV_STANDIN_STDOUT", "{\"s\":\"1\"}"}});
    const auto output = BabelRunner::run(job, doc.path(), 30s, {}, env);
    EXPECT_EQ(output.status, 0) << utf16ToUtf8(output.stderrText);
    // The runner hands back what was printed as it is; it doesn't unpack the braces.
    EXPECT_EQ(output.stdoutText, u"{\"s\":\"1\"}");
    auto copied = readFileBytes(doc.file("babel.el"));
    ASSERT_TRUE(copied);
    // The program file is the job's input with just the placeholder replaced: it starts with the
    // 13 characters up to the path's first slash and ends with the 7 of "/result".
    EXPECT_EQ(copied->substr(0, 13), "(princ 1) ; /");
    EXPECT_EQ(copied->substr(copied->size() - 7), "/result");
    EXPECT_TRUE(tmp.entries().empty());
}

} // namespace
} // namespace quivane
