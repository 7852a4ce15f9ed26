/*
 * Decides for each kind of block whether it runs in process, as an external command or not at all.
 * The in-process runners are replaced by functions that note their name in calls_ and return a
 * recognisable text, and the one external program prints "external", so the output shows which way
 * a job went. Tests change the routing by adding programs to the folder that is the whole of PATH.
 */
#include "OrgPrograms/Programs.h"

#include "OrgCore/Compute/CalcValue.h"
#include "OrgPrograms/BabelRunner.h"
#include "ProgramTesting.h"

namespace quivane {
namespace {

using namespace testing_programs;

// Routing is observed through in-process runners that say they ran, and an
// external run of a command that prints "external".
class ProgramsTest : public ::testing::Test {
protected:
    // PATH is replaced and the extra search folders are cleared, so a node or sqlite3 installed on
    // the machine can't change where a job goes.
    ProgramsTest() {
        bin_.write("present", "#!/bin/sh\necho external\n", fs::perms(0755));
        env_ = environmentWith();
        env_.base["PATH"] = bin_.path();
        env_.searchFolders.clear();
    }

    // The runners capture this and write to calls_, so the returned object must not outlive the
    // fixture.
    Programs programs(std::optional<std::string> emacs = std::nullopt) {
        InProcessRunners runners;
        auto inProcess = [this](const char* name) {
            return [this, name](const BabelJob&, const std::string&) -> std::optional<BabelOutput> {
                calls_.push_back(name);
                BabelOutput output;
                output.stdoutText = utf8ToUtf16(name);
                return output;
            };
        };
        runners.javaScript = [this](const BabelJob& job, const std::string&, InProcessRunners::Seconds,
                                    std::stop_token) -> std::optional<BabelOutput> {
            // An empty result tells Programs that this runner doesn't take the language.
            if (job.language != u"js" && job.language != u"javascript") return std::nullopt;
            calls_.push_back("js");
            return BabelOutput{u"js", std::nullopt, u"", 0, {}};
        };
        runners.sqlite = [this](const BabelJob&, const std::string&, InProcessRunners::Seconds,
                                std::stop_token) -> std::optional<BabelOutput> {
            calls_.push_back("sqlite");
            return BabelOutput{u"sqlite", std::nullopt, u"", 0, {}};
        };
        runners.diagram = inProcess("diagram");
        runners.calc = [this](const BabelJob& job) -> BabelOutput {
            calls_.push_back("calc");
            // The refusal text is thrown as Unsupported, which Programs is expected to turn into a
            // sentence for the user. The calc part of the job must be set, as it is read without a
            // check.
            if (job.calc->refusal) throw Calc::Unsupported(utf16ToUtf8(*job.calc->refusal));
            return BabelOutput{u"{\"value\":\"3\"}", std::nullopt, u"", 0, {}};
        };
        runners.lisp = [this](const BabelJob& job) -> std::optional<BabelOutput> {
            calls_.push_back("lisp");
            // Without a form to evaluate the runner declines, which leads to the message that
            // Emacs is needed.
            if (!job.lispForm) return std::nullopt;
            return BabelOutput{u"{\"s\":\"1\"}", std::nullopt, u"", 0, {}};
        };
        return Programs([emacs] { return emacs; }, runners, env_);
    }

    std::u16string run(Programs& p, const BabelJob& job) { return p.runBabel(job, utf8ToUtf16(doc_.path()), {}).stdoutText; }

    std::string failure(Programs& p, const BabelJob& job) {
        try {
            p.runBabel(job, utf8ToUtf16(doc_.path()), {});
        } catch (const UserError& error) {
            return error.what();
        }
        return "(no failure)";
    }

    TempFolder bin_;
    TempFolder doc_;
    PrivateTmp tmp_;
    ProgramEnvironment env_;
    std::vector<std::string> calls_;
};

TEST_F(ProgramsTest, JavaScriptRunsInProcessOnlyForOneMissingWord) {
    auto p = programs();
    BabelJob job = processJob(u"missing-node");
    job.language = u"js";
    EXPECT_EQ(run(p, job), u"js");
    // The first command is installed, the second has more than one word, and the third would need
    // a shell. None of them may be replaced by the in-process runner.
    for (const char16_t* command : {u"present", u"missing-node --flag", u"missing $(x)"}) {
        job.runner = BabelJob::Process{command, {}};
        // The run above has already noted "js", so the list has to be emptied before it can prove
        // anything.
        calls_.clear();
        try {
            // Whether the command itself fails doesn't matter here; the check below is that no
            // in-process runner was called.
            run(p, job);
        } catch (const BabelRunner::Failure&) {
        }
        EXPECT_TRUE(calls_.empty()) << utf16ToUtf8(command);
    }
}

TEST_F(ProgramsTest, SqliteAndDiagramsRunInProcessOnlyWhenTheirProgramIsMissing) {
    auto p = programs();
    // The job's own command is installed and yet sqlite runs in process at first, so the choice
    // depends on sqlite3 and not on this command.
    BabelJob job = processJob(u"present");
    job.language = u"sqlite";
    EXPECT_EQ(run(p, job), u"sqlite");
    // The same Programs object changes its route once the file exists, so the lookup happens at
    // each run and isn't remembered from construction.
    bin_.write("sqlite3", "#!/bin/sh\n", fs::perms(0755));
    EXPECT_EQ(run(p, job), u"external\n");
    job.language = u"plantuml";
    job.diagram = Babel::Diagram{u"a", u"a.svg", std::nullopt};
    EXPECT_EQ(run(p, job), u"diagram");
    // With mmdc present the plantuml job runs externally, while the dot job below still goes to
    // the in-process runner.
    bin_.write("mmdc", "#!/bin/sh\n", fs::perms(0755));
    EXPECT_EQ(run(p, job), u"external\n");
    job.language = u"dot";
    EXPECT_EQ(run(p, job), u"diagram");
}

TEST_F(ProgramsTest, SessionsWithAMissingInterpreter) {
    auto p = programs();
    BabelJob job;
    job.language = u"js";
    job.runner = BabelJob::Session{u"s", u"missing-node", SessionKind::node};
    EXPECT_EQ(run(p, job), u"js");
    // Python has no in-process runner to fall back on, so a session whose interpreter isn't found
    // fails with a message naming it.
    job.language = u"python";
    job.runner = BabelJob::Session{u"s", u"missing-python", SessionKind::python};
    EXPECT_EQ(failure(p, job), "missing-python isn't installed.");
}

TEST_F(ProgramsTest, EmacsJobs) {
    BabelJob job;
    job.language = u"calc";
    job.runner = BabelJob::Emacs{};
    job.calc = Babel::CalcBlock{{u"1+2"}, false, std::nullopt};
    auto withEmacs = programs(standin());
    EXPECT_EQ(run(withEmacs, job), u"{\"value\":\"3\"}");
    job.calc->refusal = u"symbolic algebra";
    auto without = programs();
    EXPECT_EQ(failure(without, job), "This calc block can't be calculated here: symbolic algebra.");
    // Removing the calc part and changing the language turns the same job into a Lisp block. It
    // has no form yet, so it needs Emacs and fails; once lispForm is set the in-process runner
    // answers.
    job.calc.reset();
    job.language = u"emacs-lisp";
    EXPECT_EQ(failure(without, job), "This block uses Emacs Lisp that runs only in Emacs, and Emacs isn't installed.");
    job.lispForm = u"1";
    EXPECT_EQ(run(without, job), u"{\"s\":\"1\"}");
    // A direct evaluation without Emacs gives an empty result instead of throwing, so the caller
    // has to check for it.
    EXPECT_EQ(without.evaluateLisp(u"(+ 1 2)", u"", 0, utf8ToUtf16(doc_.path()), {}), std::nullopt);
}

} // namespace
} // namespace quivane
