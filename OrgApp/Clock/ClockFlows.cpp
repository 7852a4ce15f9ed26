// The clock model's operations that wait for the user: resolving dangling
// and idle clocks, choosing a task, and the clock-in requests. Each keeps its
// state in a run shared by its continuations and ends through `done` on
// every path, also when a question goes unanswered.

#include <algorithm>
#include <filesystem>

#include "OrgApp/Clock/ClockModel.h"
#include "OrgApp/Clock/ClockText.h"
#include "OrgApp/Session/DocumentSession.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Time/ReadDate.h"

namespace quivane {

// State of the questions about one clock, shared by the continuations that ask them. The run
// doesn't own the session it points to, so the session must outlive the last answer.
struct ClockResolveRun {
    ClockModel::OpenClock clock;
    std::u16string description;
    // Minutes typed by the user count from here. It is the start of a dangling clock; for an idle
    // one it is the beginning of the idle time, but not before the clock's start.
    Instant lastValid;
    bool clockingIn = false;
    DocumentSession* session = nullptr;
    ClockModel::Ask ask;
    ClockModel::Now now;
    ClockModel::Done done;
    // Set by askInput when it asks for input. For other keys it stays 0, and finishResolution then
    // passes no default.
    std::int64_t defaultMinutes = 0;
};

// A walk over several clocks, one question at a time: `next` is the index of the next clock to ask
// about, and `outcome` gathers the messages of those already handled.
struct ClockEachRun {
    std::vector<ClockModel::OpenClock> clocks;
    std::size_t next = 0;
    bool clockingIn = false;
    DocumentSession* session = nullptr;
    ClockModel::Ask ask;
    ClockModel::Now now;
    ClockModel::Outcome outcome;
    std::function<void(ClockModel::Outcome)> done;
};

// One clock-in request from its target to its result. `outcome` first takes over the messages from
// the dangling clocks, then the clock-in adds its own.
struct ClockRequestRun {
    ClockModel::Target target;
    std::vector<std::u16string> paths;
    DocumentSession* session = nullptr;
    ClockModel::Ask ask;
    ClockModel::Now now;
    ClockModel::Done done;
    ClockModel::Outcome outcome;
    std::optional<Instant> leftover;
    // Recorded at the start because clockInAt chooses its message after the new clock has started,
    // when running_ no longer tells.
    bool wasRunning = false;
};

namespace {

std::u16string decimal(std::int64_t n) {
    return utf8ToUtf16(std::to_string(n));
}

// Fractions are dropped twice, to seconds and then to minutes: 119.9 seconds become 119 and then
// 1.
std::int64_t wholeMinutes(Instant from, Instant to) {
    return std::chrono::duration_cast<std::chrono::seconds>(to - from).count() / 60;
}

std::u16string fileName(const std::u16string& path) {
    return utf8ToUtf16(std::filesystem::path(utf16ToUtf8(path)).filename().string());
}

// The answer's first character as one key; 0 when it is empty or more than
// one code point (a letter with a combining mark is no key).
char32_t keyOf(std::u16string_view answer) {
    const std::u16string first = ClockText::firstCharacter(answer);
    const std::u32string scalars = toScalars(first);
    return scalars.size() == 1 ? scalars.front() : 0;
}

// Strips only spaces and tabs. A blank answer becomes empty, which askInput takes as the default.
std::u16string trimmed(std::u16string_view text) {
    std::size_t a = 0, b = text.size();
    while (a < b && (text[a] == u' ' || text[a] == u'\t'))
        ++a;
    while (b > a && (text[b - 1] == u' ' || text[b - 1] == u'\t'))
        --b;
    return std::u16string(text.substr(a, b - a));
}

// The common base of the questions here; callers add the fast menu or the date reading before they
// ask.
Prompt question(std::u16string key, std::u16string message) {
    Prompt prompt;
    prompt.key = std::move(key);
    prompt.message = std::move(message);
    prompt.requireMatch = true;
    return prompt;
}

// Keys whose minutes move the clock's end from the last valid moment.
bool closesAfterLastValid(char32_t key) {
    return key == U'k' || key == U'K' || key == U't' || key == U'T';
}

} // namespace

// --- Resolving one clock ---

void ClockModel::resolve(OpenClock clock, std::u16string description, Instant lastValid, bool clockingIn,
                         DocumentSession& session, Ask ask, Now now, Done done) {
    // The clock is looked up again by its start stamp, since it may have been closed or removed
    // after the caller listed it. An unreadable file or a missing line ends with an empty outcome
    // and no question.
    const auto current = ClockText::shared(clock.path, session);
    if (!current) {
        done({});
        return;
    }
    const std::vector<ClockResolution::OpenClock> open = ClockResolution::openClocks(*current);
    if (std::none_of(open.begin(), open.end(),
                     [&](const ClockResolution::OpenClock& line) { return line.start == clock.start; })) {
        done({});
        return;
    }
    // From here on the run has to end through endResolution, or the model would stay marked as
    // resolving and resolveIdle would keep returning at once.
    setResolving(true);
    auto run = std::make_shared<ClockResolveRun>(
        ClockResolveRun{std::move(clock), std::move(description), lastValid, clockingIn, &session,
                        std::move(ask), std::move(now), std::move(done), 0});
    askResolution(run);
}

void ClockModel::endResolution(const std::shared_ptr<ClockResolveRun>& run, Outcome outcome) {
    // The flag falls before `done` runs, because `done` may start resolving the next clock and
    // raise it again. In the other order it would be down while that next question is open.
    setResolving(false);
    run->done(std::move(outcome));
}

void ClockModel::askResolution(std::shared_ptr<ClockResolveRun> run) {
    Prompt prompt = question(u"clock-resolve", run->description + std::u16string(ClockResolution::keyHint));
    prompt.fast = ClockResolution::menu();
    // The answer may come after the model is gone. The weak token shows this without touching
    // `this`, so each continuation that uses the model tests it first; `done` is not called in
    // that case.
    const std::weak_ptr<bool> alive = alive_;
    run->ask(std::move(prompt), [this, alive, run](std::optional<std::u16string> answer) {
        if (alive.expired()) return;
        if (!answer) {
            endResolution(run, {});
            return;
        }
        const char32_t key = keyOf(*answer);
        const std::vector<char32_t>& keys = ClockResolution::keys();
        // A key outside the menu asks the same question again; only a missing answer leaves the
        // clock as it is.
        if (key == 0 || std::find(keys.begin(), keys.end(), key) == keys.end()) {
            askResolution(run);
            return;
        }
        askInput(run, key);
    });
}

// Asks for the minutes or the date a key needs; a key that needs neither goes straight on to
// finishResolution.
void ClockModel::askInput(std::shared_ptr<ClockResolveRun> run, char32_t key) {
    const std::optional<ClockResolution::Input> input = ClockResolution::input(key);
    if (!input) {
        finishResolution(run, key, std::nullopt);
        return;
    }
    const Instant now = run->now();
    // Worked out on each asking, so a question repeated after a refused answer offers a default
    // for the current time.
    run->defaultMinutes = ClockResolution::defaultMinutes(run->lastValid, now);
    const std::weak_ptr<bool> alive = alive_;
    // A close time before the clock's own start would write a clock that
    // ends before it begins: the answer is asked for again.
    const auto beforeStart = [run, key](std::int64_t minutes) {
        // With a last valid moment of 10:00 and a start at 9:30, -30 gives 9:30 and passes, while
        // -31 gives 9:29 and is refused. For a dangling clock both moments are the same, so any
        // negative number is refused.
        return closesAfterLastValid(key) &&
               run->lastValid + std::chrono::minutes(minutes) < run->clock.startedAt;
    };
    if (input->kind == ClockResolution::Input::Kind::minutes) {
        Prompt prompt =
            question(u"clock-minutes", input->prompt + u" (default " + decimal(run->defaultMinutes) + u"): ");
        run->ask(std::move(prompt), [this, alive, run, key,
                                     beforeStart](std::optional<std::u16string> answer) {
            if (alive.expired()) return;
            if (!answer) {
                endResolution(run, {});
                return;
            }
            const std::u16string typed = trimmed(*answer);
            const std::optional<std::int64_t> minutes =
                typed.empty() ? std::optional<std::int64_t>(run->defaultMinutes) : ClockText::integer(typed);
            // Text that is no integer asks again, and the default has to pass the same start test
            // as a typed number.
            if (!minutes || beforeStart(*minutes)) {
                askInput(run, key);
                return;
            }
            finishResolution(run, key, minutes);
        });
        return;
    }
    Prompt prompt = question(u"clock-date", u"Date+time: ");
    prompt.date = Prompt::DateRead{std::nullopt, false};
    run->ask(std::move(prompt), [this, alive, run, key, beforeStart](std::optional<std::u16string> answer) {
        if (alive.expired()) return;
        if (!answer) {
            endResolution(run, {});
            return;
        }
        // Read again, so that the answer is understood relative to the moment it was given, not
        // the moment the question appeared.
        const Instant now = run->now();
        std::optional<Instant> date;
        // A throwing reader and an answer without date components both leave `date` empty. That
        // ends the resolution with the clock unchanged, whereas a bad minute count is asked for
        // again.
        try {
            const ReadDate::Answer read = ReadDate::read(*answer, std::nullopt, now, calendar_);
            if (const auto c = read.components(calendar_)) {
                date = calendar_.instant(c->year, c->month, c->day, c->hour, c->minute);
            }
        } catch (const std::exception&) {
        }
        if (!date) {
            endResolution(run, {});
            return;
        }
        const std::int64_t ms = (*date - run->lastValid).count();
        // Rounds down on both sides of zero, so the minutes never reach past the date given:
        // 90,000 ms give 1, and -90,000 ms give -(149,999 / 60,000) = -2, where plain division
        // would give -1.
        const std::int64_t minutes = ms >= 0 ? ms / 60000 : -((-ms + 59999) / 60000);
        if (beforeStart(minutes)) {
            askInput(run, key);
            return;
        }
        finishResolution(run, key, minutes);
    });
}

void ClockModel::finishResolution(std::shared_ptr<ClockResolveRun> run, char32_t key,
                                  std::optional<std::int64_t> minutes) {
    // The same test askInput made, so the default goes to the plan only when it was really worked
    // out.
    const bool needsInput = ClockResolution::input(key).has_value();
    ClockResolution::Plan plan;
    try {
        // The plan is settled before anything is written. When it throws, apply has not run, the
        // clock line is untouched and the reason becomes the outcome's message.
        plan = ClockResolution::plan(
            key, minutes, run->clock.startedAt, run->lastValid, run->now(), isActive(run->clock),
            run->clockingIn, needsInput ? std::optional<std::int64_t>(run->defaultMinutes) : std::nullopt);
    } catch (const ClockResolution::Failure& failure) {
        endResolution(run, Outcome{{failure.message()}, std::nullopt});
        return;
    } catch (const std::exception& failure) {
        endResolution(run, Outcome{{utf8ToUtf16(failure.what())}, std::nullopt});
        return;
    }
    Outcome outcome;
    outcome.messages = apply(plan, run->clock, *run->session, run->now);
    // Looked up after apply, whose edits can move the line; the start stamp finds it at its new
    // place.
    if (plan.jump) outcome.jump = lineLocation(run->clock.path, run->clock.start, *run->session);
    endResolution(run, std::move(outcome));
}

// --- Every dangling clock, idle clocks ---

void ClockModel::resolveEach(std::shared_ptr<ClockEachRun> run) {
    // Also the way out for an empty list, which reports at once without a question; clockIn relies
    // on this when no clock is dangling.
    if (run->next >= run->clocks.size()) {
        run->done(std::move(run->outcome));
        return;
    }
    // The index moves on before the question, because the continuation calls resolveEach again to
    // reach the next clock.
    const OpenClock clock = run->clocks[run->next++];
    const std::u16string description =
        u"Dangling clock started " + decimal(wholeMinutes(clock.startedAt, run->now())) + u" mins ago";
    const std::weak_ptr<bool> alive = alive_;
    // The start doubles as the last valid moment. `ask` and `now` are copied rather than moved,
    // since the following clocks need them too.
    resolve(clock, description, clock.startedAt, run->clockingIn, *run->session, run->ask, run->now,
            [this, alive, run](Outcome outcome) {
                if (alive.expired()) return;
                // An unanswered question gives an empty outcome, so the walk goes on with the next
                // clock instead of stopping. Of several jumps the last one wins.
                for (std::u16string& m : outcome.messages)
                    run->outcome.messages.push_back(std::move(m));
                if (outcome.jump) run->outcome.jump = outcome.jump;
                resolveEach(run);
            });
}

void ClockModel::resolveOpenClocks(DocumentSession& session, std::vector<std::u16string> paths, Ask ask,
                                   Now now, Done done) {
    std::vector<OpenClock> clocks = openClocks(session, paths);
    if (clocks.empty()) {
        done(Outcome{{u"No open clocks"}, std::nullopt});
        return;
    }
    auto run = std::make_shared<ClockEachRun>();
    run->clocks = std::move(clocks);
    run->session = &session;
    run->ask = std::move(ask);
    run->now = std::move(now);
    run->done = std::move(done);
    resolveEach(run);
}

void ClockModel::resolveIdle(DocumentSession& session, Instant idleSince, Ask ask, Now now, Done done) {
    // Without a running clock there is nothing to ask, and a resolution already open must not be
    // joined by a second one.
    if (!running_ || isResolving_) {
        done({});
        return;
    }
    const OpenClock clock{running_->path, running_->start, running_->startedAt, running_->heading};
    // Divided as floating point to keep the fraction: 150,000 ms are 2.5 minutes, not 2.
    const double idle = static_cast<double>((now() - idleSince).count()) / 60000.0;
    const std::u16string description = u"Clocked in & idle for " + ClockText::oneDecimal(idle) + u" mins";
    // The time before the clock started was never part of it.
    const Instant lastValid = std::max(idleSince, clock.startedAt);
    resolve(clock, description, lastValid, false, session, std::move(ask), std::move(now), std::move(done));
}

// --- Tasks ---

std::optional<std::vector<ClockHistory::Choice>> ClockModel::selection(DocumentSession& session) const {
    // Draws on the default, interrupted, running and past tasks; an empty result makes chooseTask
    // report that there is no recent clock.
    return ClockHistory::selection(defaultTask_, interruptedTask_, runningTask(session), history_,
                                   [&session](const std::u16string& path) { return text(path, session); });
}

void ClockModel::chooseTask(DocumentSession& session, std::u16string message, Ask ask,
                            std::function<void(Chosen)> done) {
    // The result is one of three: a task, a failure sentence, or neither when the user backs out.
    // Callers word the last case themselves.
    auto choices = selection(session);
    if (!choices) {
        done(Chosen{std::nullopt, u"No recent clock"});
        return;
    }
    Prompt prompt = question(u"clock-task", std::move(message));
    // Built before the choices are moved into the continuation below. That captured list keeps
    // each key tied to the task it was shown with, even if the history changes meanwhile.
    prompt.fast = ClockHistory::fastSelection(*choices);
    const std::weak_ptr<bool> alive = alive_;
    ask(std::move(prompt),
        [alive, choices = std::move(*choices), done](std::optional<std::u16string> answer) {
            if (alive.expired()) return;
            if (!answer || answer->empty()) {
                done({});
                return;
            }
            const std::u16string first = ClockText::firstCharacter(*answer);
            // Tested before the choices, so a choice under one of these two letters could not be
            // picked.
            if (first == u"q" || first == u"x") {
                done({});
                return;
            }
            const char32_t key = keyOf(first);
            for (const ClockHistory::Choice& choice : choices) {
                // 0 means the answer held no usable key; without the test it would match a choice
                // whose own key is 0.
                if (key != 0 && choice.key == key) {
                    done(Chosen{choice.task, std::nullopt});
                    return;
                }
            }
            done(Chosen{std::nullopt, u"Invalid task choice " + first});
        });
}

ClockModel::Jump ClockModel::gotoClock(DocumentSession& session) const {
    if (running_) {
        if (auto where = lineLocation(running_->path, running_->start, session))
            return Jump{where, std::nullopt};
    }
    // Only the front of the history is tried; when that entry can't be located, older ones are not
    // searched.
    if (!history_.empty()) {
        if (auto where = locate(history_.front(), session)) {
            return Jump{where, u"No running clock, this is the most recently clocked task"};
        }
    }
    return Jump{std::nullopt, u"No active or recent clock task"};
}

void ClockModel::gotoRecent(DocumentSession& session, Ask ask, std::function<void(Jump)> done) {
    const std::weak_ptr<bool> alive = alive_;
    // The task is located when the answer comes, not when the question is put, so edits made in
    // between are taken into account.
    chooseTask(session, u"Select task to go to: ", std::move(ask),
               [this, alive, &session, done](Chosen chosen) {
                   if (alive.expired()) return;
                   if (chosen.failure) {
                       done(Jump{std::nullopt, chosen.failure});
                   } else if (!chosen.task) {
                       done(Jump{std::nullopt, u"No task selected"});
                   } else if (auto where = locate(*chosen.task, session)) {
                       done(Jump{where, std::nullopt});
                   } else {
                       done(Jump{std::nullopt, chosen.task->title + u" isn't in " +
                                                   fileName(chosen.task->path) + u" any more"});
                   }
               });
}

std::u16string ClockModel::markDefault(DocumentSession& session) {
    const std::optional<std::u16string> path = session.path();
    if (!path || !session.isOpen(*path)) return u"No file is open.";
    // Without a caret the start of the file is used.
    return markDefault(session, *path, session.caret(*path).value_or(0));
}

std::u16string ClockModel::markDefault(DocumentSession& session, const std::u16string& path,
                                       std::int64_t at) {
    const std::optional<std::u16string> current = text(path, session);
    if (!current) return u"Can't read " + path;
    std::optional<ClockTask> task = ClockTask::at(at, *current, path);
    if (!task) return u"Before first headline";
    // Copied out first, because the task is moved away in the next statement.
    const std::u16string title = task->title;
    setDefaultTask(std::move(task));
    return u"Default clock task: " + title;
}

// --- Clock-in requests ---

void ClockModel::finishRequest(const std::shared_ptr<ClockRequestRun>& run) {
    run->done(std::move(run->outcome));
}

void ClockModel::clockIn(DocumentSession& session, Target target, std::vector<std::u16string> paths, Ask ask,
                         Now now, Done done) {
    // A request has three stages: settle the target, resolve dangling clocks, clock in. When a
    // clock is already running, the second stage is skipped.
    auto run = std::make_shared<ClockRequestRun>();
    run->session = &session;
    run->paths = std::move(paths);
    run->ask = std::move(ask);
    run->now = std::move(now);
    run->done = std::move(done);
    if (target.kind == Target::Kind::entry) {
        const std::optional<std::u16string> current = text(target.entry.path, session);
        if (!current) {
            run->outcome.messages.push_back(u"Can't read " + target.entry.path);
            finishRequest(run);
            return;
        }
        // The offset is turned into a task before any question, because resolving dangling clocks
        // can edit the file and leave the offset pointing elsewhere. atTask locates the task again
        // afterwards.
        std::optional<ClockTask> task = ClockTask::at(target.entry.offset, *current, target.entry.path);
        if (!task) {
            run->outcome.messages.push_back(u"Before first headline");
            finishRequest(run);
            return;
        }
        target = Target::ofTask(std::move(*task));
    } else if (target.kind == Target::Kind::last && history_.empty()) {
        // Refused here, so the user isn't led through the dangling clocks for a request that has
        // nothing to clock in to.
        run->outcome.messages.push_back(u"No last clock");
        finishRequest(run);
        return;
    }
    run->target = std::move(target);
    run->wasRunning = running_.has_value();
    // Has to be copied before setLeftover clears it below; clockInAt works with this copy.
    run->leftover = leftover_;
    if (run->wasRunning) {
        clockInAfterScan(run);
        return;
    }
    // Cleared even if the offer is later declined or the request fails, so this leftover time is
    // offered to one request only.
    setLeftover(std::nullopt);
    auto each = std::make_shared<ClockEachRun>();
    each->clocks = openClocks(session, run->paths);
    each->clockingIn = true;
    each->session = &session;
    each->ask = run->ask;
    each->now = run->now;
    const std::weak_ptr<bool> alive = alive_;
    each->done = [this, alive, run](Outcome outcome) {
        if (alive.expired()) return;
        // Nothing is lost by the assignment: the paths that added a message before this point have
        // already returned.
        run->outcome = std::move(outcome);
        clockInAfterScan(run);
    };
    resolveEach(each);
}

void ClockModel::clockInAfterScan(std::shared_ptr<ClockRequestRun> run) {
    DocumentSession& session = *run->session;
    // Holds `this`, so a continuation must test the token before calling it. The captured
    // reference leads to the session itself, not to a local, and stays usable after this method
    // returns.
    const auto atTask = [this, run, &session](const ClockTask& task) {
        if (auto where = locate(task, session)) {
            clockInAt(run, *where);
        } else {
            run->outcome.messages.push_back(task.title + u" isn't in " + fileName(task.path) + u" any more");
            finishRequest(run);
        }
    };
    switch (run->target.kind) {
    case Target::Kind::caret: {
        // Path and caret are read only now, after the dangling clocks were settled, so the offset
        // fits the text as it stands.
        const std::optional<std::u16string> path = session.path();
        if (!path || !session.isOpen(*path)) {
            run->outcome.messages.push_back(u"No file is open.");
            finishRequest(run);
            return;
        }
        clockInAt(run, Location{*path, session.caret(*path).value_or(0)});
        return;
    }
    case Target::Kind::select: {
        const std::weak_ptr<bool> alive = alive_;
        chooseTask(session, u"Clock-in on task: ", run->ask, [this, alive, run, atTask](Chosen chosen) {
            if (alive.expired()) return;
            if (chosen.failure) {
                run->outcome.messages.push_back(*chosen.failure);
                finishRequest(run);
            } else if (!chosen.task) {
                run->outcome.messages.push_back(u"Abort");
                finishRequest(run);
            } else {
                atTask(*chosen.task);
            }
        });
        return;
    }
    case Target::Kind::last:
        // Checked again although clockIn did so, because the history may have changed while
        // questions were open.
        if (history_.empty()) {
            run->outcome.messages.push_back(u"No last clock");
            finishRequest(run);
            return;
        }
        atTask(history_.front());
        return;
    case Target::Kind::task:
    case Target::Kind::entry:
        // clockIn has replaced an entry by its task; a caller passing a task target has to fill
        // `task`, which is read here without a test.
        atTask(*run->target.task);
        return;
    }
}

void ClockModel::clockInAt(std::shared_ptr<ClockRequestRun> run, Location place) {
    DocumentSession& session = *run->session;
    // Taken before the leftover question, so the time spent answering doesn't delay the start.
    const Instant start = run->now();
    const auto finish = [this, run, place](Instant from) {
        DocumentSession& s = *run->session;
        // This overload starts the clock and returns the sentence to show; the code around it only
        // chooses the start time and the wording.
        const std::u16string message = clockIn(s, place.path, place.offset, from);
        if (run->target.kind == Target::Kind::last && !run->wasRunning && running_) {
            run->outcome.messages.push_back(u"Clocking back: " + running_->heading + u" (in " +
                                            fileName(running_->path) + u")");
        } else {
            run->outcome.messages.push_back(message);
        }
        finishRequest(run);
    };
    if (!run->leftover) {
        finish(start);
        return;
    }
    // -1 stands for a place without a heading start. `this->` is needed because the new local
    // hides the method of the same name.
    const std::int64_t headingStart = this->headingStart(place, session).value_or(-1);
    // An entry that is already being clocked has no gap to fill, so the question is left out.
    if (isRunning(place.path, headingStart, session)) {
        finish(start);
        return;
    }
    // A clock stopped at 10:00 and a start at 10:25:40 read as 25 mins ago.
    Prompt prompt = question(u"clock-leftover", u"You stopped another clock " +
                                                    decimal(wholeMinutes(*run->leftover, start)) +
                                                    u" mins ago; start this one from then? (y or n) ");
    FastSelection yesNo;
    yesNo.items = {FastSelection::option(U'y', u"yes"), FastSelection::option(U'n', u"no")};
    prompt.fast = std::move(yesNo);
    const std::weak_ptr<bool> alive = alive_;
    const Instant leftover = *run->leftover;
    run->ask(std::move(prompt), [alive, finish, start, leftover](std::optional<std::u16string> answer) {
        if (alive.expired()) return;
        // Anything but "y" starts the clock from `start`. That includes no answer at all, which
        // elsewhere in these flows drops the request.
        finish(answer && *answer == u"y" ? leftover : start);
    });
}

void ClockModel::captured(Location placed, const CaptureTemplate::Options& options, DocumentSession& session,
                          std::vector<std::u16string> paths, Ask ask, Instant opened, Now now, Done done) {
    if (!options.clockIn) {
        done({});
        return;
    }
    // Noted before the clock-in below replaces the running clock, and kept as a task rather than
    // an offset because clocking edits the text.
    const std::optional<ClockTask> noted = running_ ? runningTask(session) : std::nullopt;
    const std::weak_ptr<bool> alive = alive_;
    // The fixed time makes the entry's clock start when the capture was opened. Opened at 10:00
    // and filed at 10:04, it starts at 10:00, and the clock-out below, which uses the real time,
    // ends it at 10:04.
    clockIn(
        session, Target::ofEntry(placed.path, placed.offset), paths, ask, [opened] { return opened; },
        [this, alive, options, noted, &session, paths, ask, now, done](Outcome first) {
            if (alive.expired()) return;
            // Keeping the clock wins over resuming: the new entry stays clocked and the noted task
            // is not taken up again.
            if (options.clockKeep) {
                done(std::move(first));
                return;
            }
            first.messages.push_back(clockOut(session, false, now()));
            if (!options.clockResume || !noted) {
                done(std::move(first));
                return;
            }
            // The inner continuation uses only its own copies and not the model, so it needs no
            // token test. Messages stay in order: clock-in, clock-out, resumed clock.
            clockIn(session, Target::ofTask(*noted), paths, ask, now, [first, done](Outcome second) {
                Outcome merged = first;
                for (std::u16string& m : second.messages)
                    merged.messages.push_back(std::move(m));
                merged.jump = second.jump ? second.jump : first.jump;
                done(std::move(merged));
            });
        });
}

} // namespace quivane
