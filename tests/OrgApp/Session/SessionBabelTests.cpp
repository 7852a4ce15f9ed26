/*
 * Checks how a session runs source blocks and link forms: what is started, what is reported and
 * what ends up in the text. A fixture text is opened as a file and planned into a BabelJob,
 * startBabel queues the work on a hand-driven executor, and each runNext carries out one step, so
 * a test can type, cancel or close the file in between. FakePrograms takes the place of the
 * external programs and records what it was asked to run, and the callback made by into collects
 * the reports.
 */
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgCore/Support/Utf.h"
#include "tests/OrgCore/Babel/BabelTesting.h"
#include "tests/OrgApp/Session/SessionFixture.h"

namespace quivane {
namespace {

using session_testing::Session;

// Stands in for the external programs: answers each job with what `answer`
// gives, or stops with Cancelled when the run was told to stop.
struct FakePrograms : ProgramRunning {
    std::function<BabelOutput(const BabelJob&)> answer = [](const BabelJob&) { return BabelOutput{}; };
    // When unset, evaluateLisp falls back to the base class, which stands for a machine without
    // Emacs.
    std::function<std::optional<std::u16string>(const std::u16string&)> lisp;
    // Forms and block texts in the order they were asked for, in one list.
    std::vector<std::u16string> ran;
    std::optional<std::u16string> evaluateLisp(const std::u16string& form, const std::u16string& text,
                                               std::int64_t point, const std::u16string& directory,
                                               std::stop_token stop) override {
        // Noted before the fallback, so a form is listed even when the runner has no answer for
        // it.
        ran.push_back(form);
        if (!lisp) return ProgramRunning::evaluateLisp(form, text, point, directory, stop);
        return lisp(form);
    }
    BabelOutput runBabel(const BabelJob& job, const std::u16string&, std::stop_token stop) override {
        // Checked before the block is noted, so a run that was stopped in time leaves no trace in
        // ran.
        if (stop.stop_requested()) throw Cancelled();
        ran.push_back(job.blockText);
        return answer(job);
    }
    std::u16string recalculateTable(const std::u16string&, const std::u16string&, TextRange, std::int64_t,
                                    const std::u16string&, std::stop_token) override {
        // The interface demands this method, but block and link runs have no use for it, so a call
        // from them would show up as an error.
        throw UserError("not here");
    }
};

class BabelRuns : public Session {
  protected:
    void SetUp() override {
        Session::SetUp();
        // Queued work waits until a test calls runNext, which makes the moments between two steps
        // reachable without threads or sleeping.
        executor = std::make_shared<ManualExecutor>();
        programs = std::make_shared<FakePrograms>();
        session->setExecutor(executor);
        session->setPrograms(programs);
    }
    // Opens the fixture (caret at "^") as a file and plans the block there.
    BabelJob openAndPlan(const std::string& name, const std::u16string& fixture) {
        std::u16string text = fixture;
        // The file gets the text without the caret mark, while planned gets the marked one to find
        // the block. A fixture without "^" would throw std::out_of_range here.
        text.erase(text.find(u'^'), 1);
        path = write(name, utf16ToUtf8(text));
        session->open(path);
        return babel_testing::planned(fixture);
    }
    // Works while the file is open; after a kill the text has to be read from disk.
    std::u16string text() { return session->document(path)->text(); }
    // The callback keeps a reference, so the vector must outlive any run that can still report
    // into it.
    std::function<void(const std::u16string&)> into(std::vector<std::u16string>& reports) {
        return [&reports](const std::u16string& m) { reports.push_back(m); };
    }

    std::shared_ptr<ManualExecutor> executor;
    std::shared_ptr<FakePrograms> programs;
    std::u16string path;
};

const std::u16string shBlock = u"* Run\n#+begin_src sh\n^echo hi\n#+end_src\n";

TEST_F(BabelRuns, ResultsAreWrittenIntoTheFileAsOneUndoableEdit) {
    const BabelJob job = openAndPlan("a.org", shBlock);
    programs->answer = [](const BabelJob&) { return babel_testing::out(u"hi\n"); };
    std::vector<std::u16string> reports;
    session->startBabel(job, into(reports));
    // A run counts as running from startBabel on, though its work is still waiting in the
    // executor.
    EXPECT_TRUE(session->isRunningBabel());
    ASSERT_TRUE(executor->runNext());
    EXPECT_FALSE(session->isRunningBabel());
    EXPECT_EQ(reports, std::vector<std::u16string>{u"Code block evaluation complete."});
    // The output line "hi" becomes ": hi" under a new results keyword, set off from the block by a
    // blank line.
    EXPECT_EQ(text(), u"* Run\n#+begin_src sh\necho hi\n#+end_src\n\n#+RESULTS:\n: hi\n");
    EXPECT_EQ(programs->ran, std::vector<std::u16string>{job.blockText});
}

TEST_F(BabelRuns, ABlockThatNeedsAnotherRunsItFirstThenItself) {
    const std::u16string fixture = u"#+name: two\n#+begin_src sh\necho 2\n#+end_src\n\n"
                                   u"#+begin_src sh :var x=two\n^echo \"$x$x\"\n#+end_src\n";
    const BabelJob job = openAndPlan("a.org", fixture);
    // The reference x=two can't be filled in until the block named two has run, so the plan lists
    // that block as a need.
    ASSERT_EQ(job.needs.size(), 1u);
    // Tells the blocks apart by their source: the named one prints 2, and the other, with x bound
    // to 2, prints "$x$x", that is 22.
    programs->answer = [](const BabelJob& j) {
        return babel_testing::out(j.blockText.find(u"echo 2") != std::u16string::npos ? u"2\n" : u"22\n");
    };
    std::vector<std::u16string> reports;
    session->startBabel(job, into(reports));
    ASSERT_TRUE(executor->runNext()); // the named block
    ASSERT_TRUE(executor->runNext()); // then the block itself, planned again with x bound
    EXPECT_EQ(reports, std::vector<std::u16string>{u"Code block evaluation complete."});
    ASSERT_EQ(programs->ran.size(), 2u);
    EXPECT_NE(programs->ran[0].find(u"echo 2"), std::u16string::npos);
    EXPECT_NE(text().find(u"#+RESULTS:\n: 22\n"), std::u16string::npos);
}

TEST_F(BabelRuns, AChainRunStopsWhenAHeaderArgumentFromAPropertyChangesWhatRuns) {
    const std::u16string fixture = u"#+name: two\n#+begin_src sh\necho 2\n#+end_src\n\n"
                                   u"#+begin_src sh :var x=two\n^echo \"$x$x\"\n#+end_src\n";
    const BabelJob job = openAndPlan("a.org", fixture);
    ASSERT_EQ(job.needs.size(), 1u);
    programs->answer = [](const BabelJob&) { return babel_testing::out(u"2\n"); };
    std::vector<std::u16string> reports;
    session->startBabel(job, into(reports));
    // While the first block runs, a property at the end adds code to every sh
    // block: the block texts are as confirmed, what runs is not.
    type(path, u"#+PROPERTY: header-args:sh :prologue \"touch x\"\n",
         static_cast<std::int64_t>(text().size()));
    // The named block was already queued and runs. The plan made afterwards for the second block
    // then differs from what was confirmed, so the chain ends with nothing left in the queue.
    ASSERT_TRUE(executor->runNext());
    EXPECT_EQ(reports, std::vector<std::u16string>{u"The blocks changed while running; nothing more was run."});
    EXPECT_EQ(programs->ran.size(), 1u);
    EXPECT_EQ(executor->pending(), 0u);
}

TEST_F(BabelRuns, AnErrorLineIsReportedAndTheResultsStillWritten) {
    const BabelJob job = openAndPlan("a.org", shBlock);
    programs->answer = [](const BabelJob&) {
        BabelOutput o = babel_testing::out(u"hi\n");
        o.stderrText = u"warning: loud\n";
        return o;
    };
    std::vector<std::u16string> reports;
    session->startBabel(job, into(reports));
    executor->runNext();
    ASSERT_EQ(reports.size(), 1u);
    // Error output and completion come as one report, not two, and the error text doesn't keep the
    // standard output from the file.
    EXPECT_NE(reports[0].find(u"warning: loud"), std::u16string::npos);
    EXPECT_NE(text().find(u"#+RESULTS:\n: hi\n"), std::u16string::npos);
}

TEST_F(BabelRuns, ANewRunStopsTheOldOneAndBothReport) {
    const BabelJob job = openAndPlan("a.org", shBlock);
    std::vector<std::u16string> first, second;
    session->startBabel(job, into(first));
    // Starting again asks the first run to stop but doesn't take it out of the queue, so it still
    // gets its turn and reports.
    session->startBabel(job, into(second));
    ASSERT_EQ(executor->pending(), 2u);
    executor->runNext(); // the first, told to stop
    EXPECT_EQ(first, std::vector<std::u16string>{u"Code block canceled."});
    // The end of the old run must not clear the state of the new one, which is still waiting.
    EXPECT_TRUE(session->isRunningBabel());
    executor->runNext();
    EXPECT_EQ(second, std::vector<std::u16string>{u"Code block evaluation complete."});
    EXPECT_FALSE(session->isRunningBabel());
}

TEST_F(BabelRuns, ClosingTheFileOrCancellingWritesNothing) {
    const BabelJob job = openAndPlan("a.org", shBlock);
    const std::u16string before = text();
    std::vector<std::u16string> reports;
    session->startBabel(job, into(reports));
    // The request comes before the work has begun, so the program is never started.
    session->cancelBabel();
    executor->runNext();
    EXPECT_EQ(reports, std::vector<std::u16string>{u"Code block canceled."});
    EXPECT_EQ(text(), before);

    reports.clear();
    session->startBabel(job, into(reports));
    // The block itself may finish, but there is no longer a document to write its results into,
    // and the disk keeps the text from before.
    session->kill(path);
    executor->runNext();
    EXPECT_EQ(reports, std::vector<std::u16string>{u"The file was closed before the block finished."});
    EXPECT_EQ(read(path), utf16ToUtf8(before));
}

TEST_F(BabelRuns, SilentResultsReportTheOutputAndLeaveTheText) {
    const BabelJob job = openAndPlan("a.org", u"#+begin_src sh :results silent\n^echo hi\n#+end_src\n");
    const std::u16string before = text();
    programs->answer = [](const BabelJob&) { return babel_testing::out(u"hi\n"); };
    std::vector<std::u16string> reports;
    session->startBabel(job, into(reports));
    executor->runNext();
    // With nothing written to the text, the output itself takes the place of the usual completion
    // message.
    EXPECT_EQ(reports, std::vector<std::u16string>{u"hi\n"});
    EXPECT_EQ(text(), before);
}

TEST_F(BabelRuns, WithoutProgramsOnlyBuiltInLanguagesRunAndABlockOutsideTheApprovedOnesDoesNot) {
    session->setPrograms(nullptr);
    BabelJob job = openAndPlan("a.org", shBlock);
    std::vector<std::u16string> reports;
    session->startBabel(job, into(reports));
    executor->runNext();
    EXPECT_EQ(reports, std::vector<std::u16string>{u"sh blocks don't run in this version of quivane."});

    reports.clear();
    // The job's own block is not among the approved texts. This is found in startBabel itself, so
    // the report comes without runNext and nothing is queued.
    job.approved = {u"some other block"};
    session->startBabel(job, into(reports));
    EXPECT_EQ(reports, std::vector<std::u16string>{u"The blocks changed while running; nothing more was run."});
    EXPECT_EQ(executor->pending(), 0u);
}

TEST_F(BabelRuns, ResultFilesLandRelativeToTheBlocksFolder) {
    openAndPlan("notes/a.org", shBlock);
    // Just the two fields that decide the path are set; the base folder is that of the file opened
    // above.
    BabelJob job;
    job.finish.file = u"plot.png";
    job.directory = u"../out";
    // The directory is taken from the file's folder and the dots are resolved:
    // notes/../out/plot.png becomes out/plot.png.
    EXPECT_EQ(session->resultFile(job), utf8ToUtf16((root / "out" / "plot.png").string()));
    job.finish.file = u"/tmp/x.png";
    // An absolute file name wins, although the directory is still set.
    EXPECT_EQ(session->resultFile(job), u"/tmp/x.png");
    job.finish.file = u"x.png";
    job.directory.reset();
    // Without a directory the file lands next to the document.
    EXPECT_EQ(session->resultFile(job), utf8ToUtf16((root / "notes" / "x.png").string()));
}

TEST_F(BabelRuns, ALinkFormIsEvaluatedByTheRunnerElseByTheBuiltInInterpreterAndErrorsPassThrough) {
    openAndPlan("a.org", shBlock);
    struct Case {
        std::function<std::optional<std::u16string>(const std::u16string&)> lisp;
        std::u16string shown;
    };
    // The runner's text is shown as it comes, whether or not it is a number. An error replaces the
    // whole line, without the form in front.
    const std::vector<Case> cases{
        {[](const std::u16string&) { return std::u16string(u"3"); }, u"(+ 1 2) => 3"},
        {[](const std::u16string&) { return std::u16string(u"three"); }, u"(+ 1 2) => three"},
        {nullptr, u"(+ 1 2) => 3"}, // no Emacs: the built-in interpreter answers
        {[](const std::u16string&) -> std::optional<std::u16string> {
             throw UserError("Emacs isn't installed.");
         },
         u"Emacs isn't installed."},
    };
    for (const Case& c : cases) {
        programs->lisp = c.lisp;
        programs->ran.clear();
        std::vector<std::u16string> shown;
        session->evaluateLink(u"(+ 1 2)", into(shown));
        EXPECT_TRUE(shown.empty()); // the runner works off the main thread
        ASSERT_TRUE(executor->runNext());
        EXPECT_EQ(shown, std::vector<std::u16string>{c.shown});
        // The form reaches the runner exactly once in each case, also when it gives no answer or
        // throws.
        EXPECT_EQ(programs->ran, std::vector<std::u16string>{u"(+ 1 2)"});
    }
    // Without any runner the interpreter answers at once.
    session->setPrograms(nullptr);
    std::vector<std::u16string> shown;
    // No runner means no work for the executor, so the report is there when the call returns.
    session->evaluateLink(u"(+ 1 2)", into(shown));
    EXPECT_EQ(shown, std::vector<std::u16string>{u"(+ 1 2) => 3"});
}

TEST_F(BabelRuns, ARunnerPutInFrontForOneOperationServesItAndEveryJobItStarts) {
    const std::u16string fixture = u"#+name: two\n#+begin_src sh\necho 2\n#+end_src\n\n"
                                   u"#+begin_src sh :var x=two\n^echo \"$x$x\"\n#+end_src\n";
    const BabelJob job = openAndPlan("a.org", fixture);
    auto scoped = std::make_shared<FakePrograms>();
    scoped->answer = [](const BabelJob&) { return babel_testing::out(u"2\n"); };
    scoped->lisp = [](const std::u16string&) { return std::u16string(u"scoped"); };
    std::vector<std::u16string> reports;
    // The context must travel with the chain: the second step is queued after the first has
    // finished, long after startBabel has returned. The empty stop token never asks for a stop.
    session->startBabel(job, into(reports), ProgramContext{scoped, {}});
    ASSERT_TRUE(executor->runNext()); // the named block the job needs
    ASSERT_TRUE(executor->runNext()); // the job itself, a step later
    EXPECT_EQ(reports, std::vector<std::u16string>{u"Code block evaluation complete."});
    EXPECT_EQ(scoped->ran.size(), 2u);
    session->evaluateLink(u"(+ 1 2)", into(reports), ProgramContext{scoped, {}});
    ASSERT_TRUE(executor->runNext());
    EXPECT_EQ(reports.back(), u"(+ 1 2) => scoped");
    EXPECT_TRUE(programs->ran.empty()); // the shared runner was never asked
    // Outside the operation the shared runner serves again.
    session->evaluateLink(u"(+ 1 2)", into(reports));
    ASSERT_TRUE(executor->runNext());
    // Exactly one entry: this last call reached the shared runner, and none of the scoped ones
    // left anything behind.
    EXPECT_EQ(programs->ran, std::vector<std::u16string>{u"(+ 1 2)"});
}

TEST_F(BabelRuns, TheCallersStopRequestCancelsTheRun) {
    const BabelJob job = openAndPlan("a.org", shBlock);
    std::stop_source stop;
    std::vector<std::u16string> reports;
    session->startBabel(job, into(reports), ProgramContext{nullptr, stop.get_token()});
    // Requested after the start and before the work runs, so the token has to be watched during
    // the run, not just looked at when it is handed over.
    stop.request_stop();
    executor->runNext();
    EXPECT_EQ(reports, std::vector<std::u16string>{u"Code block canceled."});
    EXPECT_TRUE(programs->ran.empty());
}

} // namespace
} // namespace quivane
