// Code-block runs of the document session: the jobs a block needs, then the
// block itself, each waited for off the main thread, with every step after a
// wait looking at the document as it is now (the user keeps editing while a
// program runs).

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stop_token>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgCore/Babel/BabelLisp.h"
#include "OrgCore/Babel/BabelPlan.h"
#include "OrgCore/Babel/BabelResults.h"
#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace fs = std::filesystem;

// The state one run carries from step to step. The callbacks waiting on the executor share
// ownership of it, so it lives on after a newer run takes its place in babel_. The document is
// held weakly, so a waiting run does not keep a closed one alive.
struct DocumentSession::BabelRun {
    BabelJob job;
    std::function<void(const std::u16string&)> report;
    std::stop_source stop;
    ProgramContext context;
    // The caller's stop request reaches the run's own.
    std::optional<std::stop_callback<std::function<void()>>> forwardStop;
    std::weak_ptr<Entry> entry;
    // Taken from the file's path when the run starts and used for every job and for the result
    // file, so all steps of one run agree on the folder.
    std::u16string directory;
    // What may run in this run, as handed in: the blocks the user confirmed
    // together, each with every header argument in force, or a single block's
    // trust text; empty: anything.
    std::vector<std::u16string> approved;
    // Set by endBabel on its first call, which makes later calls do nothing and keeps the report
    // to one message.
    bool ended = false;

    bool mayRun(const BabelJob& j) const {
        const auto listed = [&](const std::u16string& text) {
            return std::find(approved.begin(), approved.end(), text) != approved.end();
        };
        // Either text is enough, since the approved list may hold chain texts or a trust text. The
        // empty list has to be tested apart, because a search in it would refuse everything.
        return approved.empty() || listed(j.chainText) || listed(j.trustText);
    }
};

namespace {

constexpr std::u16string_view canceled = u"Code block canceled.";
constexpr std::u16string_view changedWhileRunning =
    u"The blocks changed while running; nothing more was run.";
constexpr std::u16string_view closedWhileRunning = u"The file was closed before the block finished.";

std::u16string folderOf(const std::u16string& path) {
    return fs::path(utf16ToUtf8(path)).parent_path().u16string();
}

// A job's result file: relative to the block's directory, which is itself
// relative to the file's folder; absolute paths stand as written.
fs::path resultPath(const std::u16string& fileFolder, const std::optional<std::u16string>& directory,
                    const std::u16string& file) {
    const fs::path target(utf16ToUtf8(file));
    if (target.is_absolute()) return target;
    fs::path base(utf16ToUtf8(fileFolder));
    // With the file in /home/notes, directory "../out" and file "plot.png", the base becomes
    // /home/notes/../out and the result is /home/out/plot.png. The normalizing works on the text
    // of the path alone and does not follow links on disk.
    if (directory) {
        const fs::path dir(utf16ToUtf8(*directory));
        base = dir.is_absolute() ? dir : base / dir;
    }
    return (base.lexically_normal() / target).lexically_normal();
}

// One job, on a worker thread: through the external programs when there
// are any, else only what the built-in interpreters can do.
BabelOutput runOne(const std::shared_ptr<ProgramRunning>& programs, const BabelJob& job,
                   const std::u16string& directory, std::stop_token stop) {
    if (programs) return programs->runBabel(job, directory, stop);
    // An empty result means the built-in interpreters can't take this job, which is told to the
    // user by the failures below. They are thrown, not returned, and runBabelJob turns them into
    // the run's message.
    if (auto output = Babel::evaluateNatively(job)) return *output;
    if (job.lispForm) throw Babel::Failure(u"This block uses Emacs Lisp that runs only in Emacs.");
    throw Babel::Failure(job.language + u" blocks don't run in this version of quivane.");
}

} // namespace

void DocumentSession::startBabel(BabelJob job, std::function<void(const std::u16string&)> report,
                                 ProgramContext context) {
    // The run before is told to stop; it still reports when it ends.
    if (babel_) babel_->stop.request_stop();
    // Read before babel_ is replaced: the signal is due only on the step from idle to running. A
    // run that takes over from another leaves the state as it was, and endBabel stays quiet for
    // the one replaced.
    const bool was = babel_ != nullptr;
    auto run = std::make_shared<BabelRun>();
    run->job = std::move(job);
    run->report = std::move(report);
    run->context = std::move(context);
    // The callback holds a copy of the stop source, which shares its state with run->stop; holding
    // the run itself would make it own itself and never be freed. If the caller has already asked
    // for a stop, the callback fires right here and nextBabelStep ends the run.
    run->forwardStop.emplace(
        run->context.stop, std::function<void()>([source = run->stop]() mutable { source.request_stop(); }));
    // The run is made current before the checks below, so that each early exit can go through
    // endBabel, which clears babel_ again and reports.
    babel_ = run;
    if (!was) Q_EMIT isRunningBabelChanged();

    const std::shared_ptr<Entry> e = current();
    if (!e) return endBabel(run, u"No file is open.");
    run->entry = e;
    run->directory = folderOf(e->path);
    if (run->job.needsFile) {
        // Copied now, because run->job is overwritten by the new plan before the two texts are
        // compared.
        const std::u16string confirmed = run->job.trustText;
        const auto planned = e->buffer->read([&](const DocumentState& state) {
            return Babel::replan(run->job, e->path, state.sharedText(), state.tree());
        });
        if (const auto* failure = std::get_if<Babel::Failure>(&planned))
            return endBabel(run, failure->message());
        run->job = std::get<BabelJob>(planned);
        // What the user confirmed is what runs: a plan that now runs
        // something else must be confirmed again.
        if (!confirmed.empty() && run->job.trustText != confirmed)
            return endBabel(
                run, u"The block changed after you confirmed it; run it again to confirm what runs now.");
    }
    // Copied once, because run->job is replaced after every need; the plans that follow are all
    // held against this list.
    run->approved = run->job.approved;
    nextBabelStep(run);
}

void DocumentSession::cancelBabel() {
    // This only asks. The run stays current until its worker comes back or the next step sees the
    // request, and endBabel then clears babel_.
    if (babel_) babel_->stop.request_stop();
}

// Works as a loop made of callbacks: each pass runs the first need, gives its output to
// Babel::resume for a new plan, and calls itself again. When no needs are left, the block itself
// runs and finishBabel takes its output. The stop request is looked at before every job.
void DocumentSession::nextBabelStep(const std::shared_ptr<BabelRun>& run) {
    if (run->stop.stop_requested()) return endBabel(run, std::u16string(canceled));
    if (run->job.needs.empty()) {
        if (!run->mayRun(run->job)) return endBabel(run, std::u16string(changedWhileRunning));
        // The worker gets its own constant copy, so run->job is left to the main thread.
        auto job = std::make_shared<const BabelJob>(run->job);
        return runBabelJob(run, job, [this, run](const BabelOutput& output) { finishBabel(run, output); });
    }
    // A copy, not a reference: the callback still needs it after the wait, and run->job is
    // replaced there.
    const BabelNeed need = run->job.needs.front();
    if (!need.job || !run->mayRun(*need.job)) return endBabel(run, std::u16string(changedWhileRunning));
    runBabelJob(run, need.job, [this, run, need](const BabelOutput& output) {
        const std::shared_ptr<Entry> e = run->entry.lock();
        // Being able to lock the entry is not enough, as something else may still hold a closed
        // one; it must also be among the session's open entries.
        if (!e || std::find(entries_.begin(), entries_.end(), e) == entries_.end())
            return endBabel(run, std::u16string(closedWhileRunning));
        const auto planned = e->buffer->read([&](const DocumentState& state) {
            return Babel::resume(run->job, need, output, state.sharedText(), state.tree());
        });
        if (const auto* failure = std::get_if<Babel::Failure>(&planned))
            return endBabel(run, failure->message());
        run->job = std::get<BabelJob>(planned);
        nextBabelStep(run);
    });
}

// Runs one job on the executor and continues with its output, or ends the run with a message. The
// first function does the work and touches neither the session nor the run, only the values it
// captured; the second does everything that needs them.
void DocumentSession::runBabelJob(const std::shared_ptr<BabelRun>& run, std::shared_ptr<const BabelJob> job,
                                  std::function<void(const BabelOutput&)> then) {
    struct Outcome {
        std::optional<BabelOutput> output;
        std::u16string failure;
    };
    // Both functions share this: the work fills it in, and the continuation reads it afterwards.
    auto outcome = std::make_shared<Outcome>();
    const std::weak_ptr<bool> alive = alive_;
    executor_->run(
        [outcome, job, programs = run->context.resolve(programs_), directory = run->directory,
         stop = run->stop.get_token()] {
            try {
                outcome->output = runOne(programs, *job, directory, stop);
            } catch (const Cancelled&) {
                outcome->failure = std::u16string(canceled);
            } catch (const Babel::Failure& failure) {
                outcome->failure = failure.message();
            } catch (const std::exception& error) {
                outcome->failure = utf8ToUtf16(error.what());
            }
            // An exception with an empty text would otherwise end the run with a blank message.
            if (!outcome->output && outcome->failure.empty()) outcome->failure = std::u16string(canceled);
        },
        [this, alive, run, outcome, then = std::move(then)] {
            // The session may be gone by now, so this test must come before any use of its
            // members. In that case nothing is reported.
            const auto session = alive.lock();
            if (!session || !*session) return;
            // Output counts even if a stop was requested meanwhile. After a need, nextBabelStep
            // still sees the request and starts nothing more.
            if (!outcome->output) return endBabel(run, outcome->failure);
            then(*outcome->output);
        });
}

// Puts the block's output where it belongs: first into a result file if the job has one, then into
// the document. A file that can't be written ends the run before the text is touched, so no result
// is inserted for it.
void DocumentSession::finishBabel(const std::shared_ptr<BabelRun>& run, const BabelOutput& output) {
    const std::shared_ptr<Entry> e = run->entry.lock();
    if (!e || std::find(entries_.begin(), entries_.end(), e) == entries_.end())
        return endBabel(run, std::u16string(closedWhileRunning));
    const BabelJob& job = run->job;
    if (const auto file = Babel::fileResult(job, output)) {
        const fs::path target = resultPath(run->directory, job.directory, file->path);
        try {
            const std::string bytes = utf16ToUtf8(file->contents);
            fileSystem_->replace(target, Bytes(bytes.begin(), bytes.end()));
        } catch (const std::exception& error) {
            return endBabel(run, u"Can't write " + file->path + u": " + utf8ToUtf16(error.what()));
        }
    }
    // A problem reported by the program does not stop the results from being written; it only
    // replaces the usual closing message.
    const std::u16string message = output.problem().value_or(u"Code block evaluation complete.");
    struct Written {
        Babel::FinishResult edits;
        std::int64_t revision = 0;
    };
    // Edits and revision come from one read, so the positions in the edits belong to exactly the
    // revision that is handed to perform with them.
    const Written written = e->buffer->read([&](const DocumentState& state) {
        return Written{Babel::finish(job, output, state.text(), state.tree().settings()), state.revision()};
    });
    if (const auto* failure = std::get_if<Babel::Failure>(&written.edits))
        return endBabel(run, failure->message());
    const auto& edits = std::get<std::vector<TextEdit>>(written.edits);
    if (!edits.empty()) {
        const auto now =
            std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
        const CommandStep step = e->buffer->perform(
            PrecomputedEdit(EditResult{written.revision, edits, std::nullopt, {}}), now, {});
        if (const std::u16string* failure = step.failureMessage()) return endBabel(run, *failure);
        changed(e);
        return endBabel(run, message);
    }
    const auto& params = job.finish.params;
    // Reached only when there is nothing to insert. A silent block then shows its output in the
    // message instead: if it printed 42 and had no problem, the message is 42.
    if (std::find(params.begin(), params.end(), u"silent") != params.end())
        return endBabel(run, output.problem().value_or(output.stdoutText));
    endBabel(run, message);
}

// Every way out of a run leads here. The run is marked as ended and babel_ cleared before the
// report, so a report that starts another run finds the session idle. A run already replaced still
// reports but leaves babel_ to its successor.
void DocumentSession::endBabel(const std::shared_ptr<BabelRun>& run, const std::u16string& message) {
    if (run->ended) return;
    run->ended = true;
    if (babel_ == run) {
        babel_.reset();
        Q_EMIT isRunningBabelChanged();
    }
    if (run->report) run->report(message);
}

// Sends the whole text with the table's range to the external program and takes the answer only if
// the same characters still stand at the same place. It runs apart from babel_, so cancelBabel
// does not reach it; only the caller's own stop does.
void DocumentSession::recalculateInEmacs(TextRange table, std::int64_t point, const std::u16string& form,
                                         std::function<void(const std::u16string&)> done,
                                         ProgramContext context) {
    const std::shared_ptr<ProgramRunning> programs = context.resolve(programs_);
    if (!programs) return done(u"Tables that need Emacs aren't recalculated in this version of quivane.");
    const std::shared_ptr<Entry> e = current();
    if (!e) return done(u"No file is open.");
    const auto text = e->buffer->read([](const DocumentState& s) { return s.sharedText(); });
    // The range leaves out its end: 40 to 60 is 20 characters and needs a text of at least 60.
    // Checking this first keeps the unsigned conversions and substr below within bounds.
    if (table.start < 0 || table.end < table.start || static_cast<std::int64_t>(text->size()) < table.end)
        return done(u"The table moved; try again.");
    const auto length = static_cast<std::size_t>(table.end - table.start);
    const std::u16string sent = text->substr(static_cast<std::size_t>(table.start), length);
    struct Outcome {
        std::optional<std::u16string> table;
        std::u16string failure;
    };
    auto outcome = std::make_shared<Outcome>();
    const std::weak_ptr<bool> alive = alive_;
    const std::weak_ptr<Entry> weak = e;
    executor_->run(
        [outcome, programs, text, directory = folderOf(e->path), table, point, form, stop = context.stop] {
            try {
                outcome->table = programs->recalculateTable(*text, directory, table, point, form, stop);
            } catch (const Cancelled&) {
                outcome->failure = u"Recalculation canceled";
            } catch (const std::exception& error) {
                outcome->failure = utf8ToUtf16(error.what());
            }
        },
        [this, alive, weak, outcome, table, sent, length, done = std::move(done)] {
            const auto session = alive.lock();
            if (!session || !*session) return;
            if (!outcome->table) return done(outcome->failure);
            const std::shared_ptr<Entry> target = weak.lock();
            if (!target || std::find(entries_.begin(), entries_.end(), target) == entries_.end())
                return done(u"The file was closed before Emacs finished.");
            const auto [unchanged, revision] = target->buffer->read([&](const DocumentState& s) {
                // The size is tested first because compare throws when the start lies past the
                // end. Typing after the table does no harm, but text inserted before it usually
                // shifts it, and the answer is then dropped.
                const bool same = static_cast<std::int64_t>(s.size()) >= table.end &&
                                  s.text().compare(static_cast<std::size_t>(table.start), length, sent) == 0;
                return std::make_pair(same, s.revision());
            });
            if (!unchanged)
                return done(u"The table changed while Emacs recalculated it; nothing was changed.");
            // An identical table is reported as done without an edit, so the document does not
            // count as changed.
            if (*outcome->table == sent) return done(u"Recalculated in Emacs");
            const auto now =
                std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
            // Uses the revision read together with the comparison, not the one from before the
            // wait, since edits elsewhere may have moved it on.
            const CommandStep step = target->buffer->perform(
                PrecomputedEdit(EditResult{revision, {TextEdit{table, *outcome->table}}, std::nullopt, {}}),
                now, {});
            if (const std::u16string* failure = step.failureMessage()) return done(*failure);
            changed(target);
            done(u"Recalculated in Emacs");
        });
}

// Tells where a job's file would go, by the same rule finishBabel uses for writing it. There is no
// answer without an open file or when the job names no file.
std::optional<std::u16string> DocumentSession::resultFile(const BabelJob& job) const {
    const std::optional<std::u16string> file = path();
    if (!file || !job.finish.file) return std::nullopt;
    return resultPath(folderOf(*file), job.directory, *job.finish.file).u16string();
}

} // namespace quivane
