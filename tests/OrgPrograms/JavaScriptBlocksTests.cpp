/*
 * Runs JavaScript blocks and compares stdout, stderr and status with what node gives for the same
 * source, or expects a refusal where that can't be matched. Jobs come in two shapes: a script run
 * once, and a piece of source sent to a named session that keeps its globals. The fixture passes
 * both to JavaScriptBlocks with a scratch folder as the working folder and returns either the
 * output or the failure's text. Sessions live outside the fixture, so they are dropped after each
 * test. The time limit and cancellation tests also count child processes to see that none stays
 * behind.
 */
#include "OrgPrograms/JavaScriptBlocks.h"

#include "OrgCore/Babel/BabelLiterals.h"
#include "ProgramTesting.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stop_token>
#include <thread>

namespace quivane {
namespace {

using namespace testing_programs;
using JavaScriptBlocks::Seconds;

// Builds a block that runs once. The source travels in the script, wrapped by jsWrapper when the
// block's value is wanted, and the token among the arguments marks where the script file's path
// belongs. Standard input is just a newline.
BabelJob mainJob(std::u16string source, bool value = false) {
    BabelJob job;
    job.language = u"js";
    job.runner = BabelJob::Process{u"node", {std::u16string(Babel::scriptFileToken)}};
    job.script = value ? Babel::jsWrapper(source) : source;
    job.input = u"\n";
    job.finish.output = !value;
    return job;
}

// Here the source is the input, not a script, since it goes to an interpreter that is already
// running under that name. With value set the result is expected in resultFile; otherwise
// resultFile stays empty.
BabelJob sessionJob(std::u16string name, std::u16string source, bool value = false) {
    BabelJob job;
    job.language = u"javascript";
    job.runner = BabelJob::Session{std::move(name), u"node", SessionKind::node};
    job.input = std::move(source);
    job.finish.output = !value;
    return job;
}

// quivane-jsrun children of this process still alive.
int jsrunChildren() {
    int count = 0;
    DIR* proc = opendir("/proc");
    // When /proc can't be opened the loop body never runs and the count is 0.
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string pid, comm, state;
        pid_t parent = 0;
        // The stat line starts with the id, the name in parentheses, the state and the parent's
        // id. Reading by blanks works because the wanted name contains none. Entries of /proc that
        // aren't processes fail to parse and are passed over, and a zombie has already ended, so
        // it isn't counted.
        if (stat >> pid >> comm >> state >> parent && comm == "(quivane-jsrun)" && parent == getpid() &&
            state != "Z")
            ++count;
    }
    if (proc) closedir(proc);
    return count;
}

class JavaScriptBlocksTest : public ::testing::Test {
  protected:
    // Several tests use a session named "s"; without this, globals set in one would show up in the
    // next.
    void TearDown() override { JavaScriptBlocks::dropSessions(); }

    // When JavaScriptBlocks doesn't take the job, the test records a failure and goes on with an
    // empty output, so the comparisons that follow don't touch an empty optional.
    BabelOutput run(const BabelJob& job, Seconds timeout = Seconds(30)) {
        auto output = JavaScriptBlocks::run(job, doc.path(), timeout);
        EXPECT_TRUE(output.has_value());
        return output.value_or(BabelOutput{});
    }

    // Gives "no failure" both for a run that succeeds and for a job that isn't taken, since the
    // returned value is dropped.
    std::string failure(const BabelJob& job, Seconds timeout = Seconds(30)) {
        try {
            JavaScriptBlocks::run(job, doc.path(), timeout);
        } catch (const BabelRunner::Failure& failure) {
            return failure.description();
        }
        return "no failure";
    }

    TempFolder doc;
};

TEST_F(JavaScriptBlocksTest, MainModePrintsWhatNodePrints) {
    struct Case {
        const char16_t* source;
        const char16_t* stdoutText;
        const char16_t* stderrText;
        int status;
    };
    // Timers fire after the main script and in order of delay, so 'f' and 'g' follow the object.
    // Output written before an uncaught error is kept, the error goes to stderr as one line
    // without a stack, and the status becomes 1. In inspect text an array of more than six entries
    // is laid out in columns: seven numbers take two rows, while six strings stay on one line.
    // Nesting is shown three arrays deep and then shortened to [Array].
    const Case cases[] = {
        {u"console.log('%s is %d', 'x', 42)\nsetTimeout(() => console.log('f'), 0)\n"
         u"setTimeout(() => console.log('g'), 1)\nconsole.log({a: 1})",
         u"x is 42\n{ a: 1 }\nf\ng\n", u"", 0},
        {u"console.log(1); x", u"1\n", u"ReferenceError: x is not defined\n", 1},
        {u"throw 5", u"", u"Uncaught 5\n", 1},
        {u"console.log(require('node:util') === require('util'))", u"true\n", u"", 0},
        {u"console.error('e'); process.stdout.write('o')", u"o", u"e\n", 0},
        // Printed from the third tick itself: a timeout racing the interval would depend on the load.
        {u"let n = 0; const t = setInterval(() => { if (++n === 3) { clearInterval(t); console.log(n) } }, "
         u"1)",
         u"3\n", u"", 0},
        {u"setTimeout(() => console.log('never'), 1).unref(); console.log('end')", u"end\n", u"", 0},
        {u"Promise.resolve().then(() => console.log('p')); console.log('a')", u"a\np\n", u"", 0},
        {u"setTimeout(() => { throw new TypeError('late') }, 1); setTimeout(() => console.log('no'), 2)", u"",
         u"TypeError: late\n", 1},
        {u"console.log([1, 2, 3, 4, 5, 6, 7], [[1, [2, [3, [4]]]]], new Map([[1, 'a']]), new Set([1]))",
         u"[\n  1, 2, 3, 4,\n  5, 6, 7\n] [ [ 1, [ 2, [Array] ] ] ] Map(1) { 1 => 'a' } Set(1) { 1 }\n", u"",
         0},
        {u"const o = {a: {b: {c: {d: 1}}}, s: \"it's\", f() {}, [Symbol('k')]: null}; o.self = o; "
         u"console.log(o)",
         u"<ref *1> {\n  a: { b: { c: [Object] } },\n  s: \"it's\",\n  f: [Function: f],\n  self: [Circular "
         u"*1],\n"
         u"  [Symbol(k)]: null\n}\n",
         u"", 0},
        {u"console.log(['é', 'a', 'b', 'c', 'd', 'e'], new Proxy({a: 1}, {}))",
         u"[ 'é', 'a', 'b', 'c', 'd', 'e' ] Proxy({ a: 1 })\n", u"", 0},
    };
    for (const auto& c : cases) {
        const BabelOutput output = run(mainJob(c.source));
        EXPECT_EQ(output.stdoutText, c.stdoutText) << utf16ToUtf8(c.source);
        EXPECT_EQ(output.stderrText, c.stderrText) << utf16ToUtf8(c.source);
        EXPECT_EQ(output.status, c.status) << utf16ToUtf8(c.source);
    }
}

TEST_F(JavaScriptBlocksTest, ValueResultsArriveAsInspectText) {
    // Inspect text quotes strings, so the value x comes back as 'x', and no newline follows it.
    EXPECT_EQ(run(mainJob(u"return 'x'", true)).stdoutText, u"'x'");
    EXPECT_EQ(run(mainJob(u"return [[1, 2], ['a', {b: null}]]", true)).stdoutText,
              u"[ [ 1, 2 ], [ 'a', { b: null } ] ]");
    // An async function returns a Promise even though its body yields 1, and a Promise has no
    // inspect text here.
    EXPECT_EQ(failure(mainJob(u"return (async () => 1)()", true)),
              "This block uses util.inspect of a Promise, which runs only in node.");
}

TEST_F(JavaScriptBlocksTest, WhatTheShimCannotReproduceIsRefused) {
    // The second member is the name put into the message. Several sources wrap the use in try and
    // catch and are refused all the same, so a block can't swallow the refusal and carry on. The
    // "node:" prefix is dropped from a module's name, while a relative path is shown as written.
    // Seven strings including 'é' are refused because they would need columns; six of them print
    // normally in the test above.
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"try { process.env.HOME } catch (e) {}", "process.env"},
        {u"try { process.argv } catch (e) {} console.log('ran')", "process.argv"},
        {u"Buffer.from('x')", "Buffer"},
        {u"fetch('http://example.com')", "fetch"},
        {u"console.table([])", "console.table"},
        {u"Object.keys(console)", "the members of console"},
        {u"export const x = 1", "top-level await, import or export"},
        {u"await 1", "top-level await, import or export"},
        {u"import('x')", "top-level await, import or export"},
        {u"console.log(__dirname)", "__filename or __dirname"},
        {u"console.log(['é', 'a', 'b', 'c', 'd', 'e', 'f'])", "lining up text beyond ASCII in util.inspect"},
        {u"console.log(new Error('x'))", "util.inspect of an Error"},
        {u"console.log(globalThis)", "util.inspect of the global object"},
        {u"console.log(new Error('x').stack)", "Error.stack"},
        {u"console.log(String(Math.max))", "a built-in function's source text"},
        {u"process.stdout.write(1)", "process.stdout.write with anything but text"},
        {u"require('fs')", "fs"},
        {u"try { require('node:child_process') } catch (e) { console.log(e.code) }", "child_process"},
        {u"require('./helper.js')", "./helper.js"},
    };
    for (const auto& [source, what] : cases)
        EXPECT_EQ(failure(mainJob(source)),
                  std::string("This block uses ") + what + ", which runs only in node.")
            << utf16ToUtf8(source);
}

// An uncaught error prints in node's words: JavaScriptCore's own wording of
// the errors it throws is translated where node's is known and refused where
// it isn't, errors the block makes keep its text, and a promise rejected
// with no handler ends the block as node ends it.
TEST_F(JavaScriptBlocksTest, ErrorsAreWordedAsNodeWordsThem) {
    // The message "null is not an object" is made by the block itself, so it stays as written
    // although the engine uses the same words. Mine inherits its name property from RangeError and
    // is printed under that name. A rejected error prints like a thrown one, but a rejected number
    // gets node's long explanation with the number in it.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"var o = {}; o.f()", u"TypeError: o.f is not a function"},
        {u"var x; x()", u"TypeError: x is not a function"},
        {u"var x = 1; new x()", u"TypeError: x is not a constructor"},
        {u"function f() { f() } f()", u"RangeError: Maximum call stack size exceeded"},
        {u"new Array(-1)", u"RangeError: Invalid array length"},
        {u"1n + 1", u"TypeError: Cannot mix BigInt and other types, use explicit conversions"},
        {u"throw new TypeError('null is not an object (evaluating \\'x.y\\')')",
         u"TypeError: null is not an object (evaluating 'x.y')"},
        {u"class Mine extends RangeError {}; throw new Mine('mine')", u"RangeError: mine"},
        {u"async function f() { var o = {}; o.f() } f()", u"TypeError: o.f is not a function"},
        {u"new Date(NaN).toISOString()", u"RangeError: Invalid time value"},
        {u"Promise.reject(new TypeError('bad'))", u"TypeError: bad"},
        {u"Promise.reject(5); setTimeout(() => console.log('never'), 1)",
         u"UnhandledPromiseRejection: This error originated either by throwing inside of an async function "
         u"without a catch block, or by rejecting a promise which was not handled with .catch(). The promise "
         u"rejected with the reason \"5\"."},
    };
    for (const auto& [source, error] : cases) {
        const BabelOutput output = run(mainJob(source));
        EXPECT_EQ(output.stderrText, std::u16string(error) + u"\n") << utf16ToUtf8(source);
        // Empty output also shows that the timer set after Promise.reject(5) never fired: the
        // unhandled rejection ended the block first.
        EXPECT_EQ(output.stdoutText, u"") << utf16ToUtf8(source);
        EXPECT_EQ(output.status, 1) << utf16ToUtf8(source);
    }
    // A handled rejection is no error, nor is one caught by the block.
    EXPECT_EQ(run(mainJob(u"Promise.reject(1).catch(() => console.log('caught'))")).stdoutText, u"caught\n");
    EXPECT_EQ(run(mainJob(u"try { null.f } catch (e) { console.log(e instanceof TypeError) }")).stdoutText,
              u"true\n");
    // For these sources the whole block fails instead of printing an error in words that node
    // wouldn't use. An object as the reason of a rejection belongs to them too.
    for (const char16_t* source : {u"null.f", u"var o = {}; o.a.b = 1", u"'x'.repeat(-1)", u"JSON.parse('x')",
                                   u"let q = q + 1", u"({}).x()", u"Promise.reject({})"})
        EXPECT_EQ(failure(mainJob(source)), "This block's error can't be shown as node shows it.")
            << utf16ToUtf8(source);
}

TEST_F(JavaScriptBlocksTest, SessionsKeepTheirGlobalsAndRefuseLateOutput) {
    // Every call is a job of its own. The var becomes a global of session "s", so the next job
    // finds 40 and answers 42.
    EXPECT_EQ(run(sessionJob(u"s", u"var a = 40")).status, 0);
    EXPECT_EQ(run(sessionJob(u"s", u"a + 2", true)).resultFile, std::optional<std::u16string>(u"42"));
    EXPECT_EQ(run(sessionJob(u"s", u"a + 2")).resultFile, std::nullopt);
    EXPECT_EQ(
        failure(sessionJob(u"s", u"Promise.resolve().then(() => console.log(1))")),
        "This block uses a promise callback that prints or throws in a session, which runs only in node.");
    EXPECT_EQ(failure(sessionJob(u"s", u"setTimeout(() => {}, 1)")),
              "This block uses a timer in a session, which runs only in node.");
    EXPECT_EQ(failure(sessionJob(u"s", u"for (const k in globalThis) {}")),
              "This block uses a list of the global object's properties, which runs only in node.");
    // A promise callback that only assigns runs, and refusals left the session in place.
    EXPECT_EQ(run(sessionJob(u"s", u"Promise.resolve().then(() => { a = 1 })")).status, 0);
    EXPECT_EQ(run(sessionJob(u"s", u"a", true)).resultFile, std::optional<std::u16string>(u"1"));
    // Session "t" has its own global object and doesn't see the variable a of session "s". Both
    // are live at the end, which makes the count two.
    const BabelOutput other = run(sessionJob(u"t", u"typeof a", true));
    EXPECT_EQ(other.resultFile, std::optional<std::u16string>(u"'undefined'"));
    EXPECT_EQ(JavaScriptBlocks::sessionCount(), 2u);
}

TEST_F(JavaScriptBlocksTest, TimeLimitsStopTheProcess) {
    const auto started = std::chrono::steady_clock::now();
    // The interval keeps the event loop busy for ever, so nothing but the time limit can end this
    // block. The two seconds allowed below leave room for starting and stopping the process on a
    // busy machine.
    EXPECT_EQ(failure(mainJob(u"setInterval(() => {}, 10)"), Seconds(0.25)),
              "The block took longer than 0.25 seconds and was stopped.");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));

    // A session that timed out starts again without its old state.
    run(sessionJob(u"s", u"var kept = 1"));
    // A loop that never yields can't be interrupted from within the script. The session is given
    // up with its process, and the next job under the same name starts with fresh globals, where
    // kept is undefined.
    EXPECT_EQ(failure(sessionJob(u"s", u"while (true) {}"), Seconds(0.25)),
              "The block took longer than 0.25 seconds and was stopped.");
    EXPECT_EQ(run(sessionJob(u"s", u"typeof kept", true)).resultFile,
              std::optional<std::u16string>(u"'undefined'"));

    // A formula's block given up once stays refused; other blocks still run.
    auto here = [](const char16_t* source, Seconds limit) -> std::string {
        // Returns the output, the failure's text, or "nothing" for a job that runHere doesn't
        // take, so the three outcomes can be told apart in one comparison.
        try {
            auto output = JavaScriptBlocks::runHere(mainJob(source), limit);
            return output ? utf16ToUtf8(output->stdoutText) : "nothing";
        } catch (const BabelRunner::Failure& failure) {
            return failure.description();
        }
    };
    EXPECT_EQ(here(u"while (true) {}", Seconds(0.5)),
              "The block took longer than 0.5 seconds and was stopped.");
    // The same source is turned away at once, without waiting for the limit again. The block after
    // it has other source and runs normally.
    EXPECT_EQ(here(u"while (true) {}", Seconds(0.5)), "The block took too long before and is still running.");
    EXPECT_EQ(here(u"console.log(1 + 1)", Seconds(5)), "2\n");
    // Session "s" was started again above and is still held, so sessions have to be dropped before
    // the children are counted.
    JavaScriptBlocks::dropSessions();
    EXPECT_EQ(jsrunChildren(), 0);
}

TEST_F(JavaScriptBlocksTest, CancellingKillsTheRunAndForgetsItsSession) {
    run(sessionJob(u"c", u"var kept = 1"));
    std::stop_source stop;
    // The pause gives the block time to be running when the stop arrives. The thread is declared
    // after the stop source it refers to, so it is destroyed, and thereby joined, first.
    std::jthread cancel([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    // The limit of 30 seconds is far beyond the 200 milliseconds before the stop, so the run ends
    // through the token and throws Cancelled, not the time limit's Failure.
    EXPECT_THROW(JavaScriptBlocks::run(sessionJob(u"c", u"while (true) {}"), doc.path(), Seconds(30),
                                       stop.get_token()),
                 Cancelled);
    EXPECT_EQ(JavaScriptBlocks::sessionCount(), 0u);
    EXPECT_EQ(jsrunChildren(), 0);
    // The name can be used again, but it now belongs to a new session that never saw kept.
    EXPECT_EQ(run(sessionJob(u"c", u"typeof kept", true)).resultFile,
              std::optional<std::u16string>(u"'undefined'"));
}

TEST_F(JavaScriptBlocksTest, OutputHasACap) {
    // 1 << 20 characters are 1 MiB, so seventeen such lines go past 16 MiB.
    EXPECT_EQ(failure(mainJob(u"const s = 'x'.repeat(1 << 20); for (let i = 0; i < 17; i++) console.log(s)")),
              "The block wrote more than 16 MiB of output.");
    // A flood stops at the cap, not at the time limit.
    EXPECT_EQ(failure(mainJob(u"for (;;) console.log('x'.repeat(1e6))"), Seconds(20)),
              "The block wrote more than 16 MiB of output.");
    // The catch inside the loop would swallow an exception thrown by write, so the cap has to end
    // the run even when the script refuses to stop.
    EXPECT_EQ(
        failure(sessionJob(u"flood", u"for (;;) try { process.stdout.write('x'.repeat(1e6)) } catch {}"),
                Seconds(20)),
        "The block wrote more than 16 MiB of output.");
    // Just printed text counts towards the cap: the string here is 1 MiB long, but no more than
    // its length is written.
    EXPECT_EQ(run(mainJob(u"console.log('x'.repeat(1 << 20).length)")).stdoutText, u"1048576\n");
}

// A block that fills its memory said its error can't be shown as node shows it.
TEST_F(JavaScriptBlocksTest, ABlockOutOfMemorySaysTheBound) {
    // Filling with 1.5 writes every element. At eight bytes each, one array takes about 8 MB, so
    // some 270 of them reach 2 GiB. The long time limit lets the memory bound come first.
    EXPECT_EQ(failure(mainJob(u"const a = []; for (;;) a.push(new Array(1e6).fill(1.5))"), Seconds(60)),
              "The block used more than 2 GiB of memory.");
    // An error the block makes with the same words is its own.
    EXPECT_EQ(run(mainJob(u"throw new Error('Out of memory')")).stderrText, u"Error: Out of memory\n");
}

// A job that isn't taken gives an empty result, not a failure, which leaves the caller free to run
// it elsewhere. That holds for another language, for a shell session, and for any session passed
// to runHere.
TEST_F(JavaScriptBlocksTest, JobsItDoesNotTake) {
    BabelJob python = mainJob(u"print(1)");
    python.language = u"python";
    EXPECT_FALSE(JavaScriptBlocks::run(python, doc.path(), Seconds(5)));
    BabelJob shellSession = sessionJob(u"s", u"1");
    shellSession.runner = BabelJob::Session{u"s", u"bash", SessionKind::shell};
    EXPECT_FALSE(JavaScriptBlocks::run(shellSession, doc.path(), Seconds(5)));
    EXPECT_FALSE(JavaScriptBlocks::runHere(sessionJob(u"s", u"1"), Seconds(5)));
    BabelJob elsewhere = mainJob(u"console.log(1)");
    // This job is one it takes, so a folder that doesn't exist is a failure. The name is relative
    // and is looked up under the document's folder.
    elsewhere.directory = u"missing";
    EXPECT_EQ(failure(elsewhere), "No folder " + doc.path() + "/missing for :dir.");
}

TEST(JavaScriptDurations, ReadLikeSeconds) {
    // Whole numbers keep one decimal, as 300 becomes 300.0, while 0.25 keeps both of its digits.
    EXPECT_EQ(JavaScriptBlocks::durationText(Seconds(300)), "300.0 seconds");
    EXPECT_EQ(JavaScriptBlocks::durationText(Seconds(5)), "5.0 seconds");
    EXPECT_EQ(JavaScriptBlocks::durationText(Seconds(0.25)), "0.25 seconds");
}

} // namespace
} // namespace quivane
