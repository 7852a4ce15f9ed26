/*
 * Runs the note commands by id: it opens, steps through and captures to daily notes, and opens or
 * links chosen nodes. A command turns into a moment or a question, and the answer comes back later
 * through a callback that holds its own copy of the object. Capturing first collects the
 * template's answers, then makes the note, fills and places the entry, and replaces the note's
 * text through the session. The daily-note settings are read anew at each stage, because they may
 * change while a question is open. Problems the code handles are mostly told to the user through
 * show.
 */
#include "OrgApp/Notes/RoamActions.h"

#include <chrono>
#include <pwd.h>
#include <unistd.h>

#include <unicode/calendar.h>

#include "OrgApp/Notes/Dailies.h"
#include "OrgApp/Notes/NoteFiles.h"
#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgCore/Capture/Capture.h"
#include "OrgCore/Commands/Links/EntryIDs.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Time/NextExistingTime.h"
#include "OrgCore/Time/ReadDate.h"

namespace quivane {
namespace {

// The first field of the user's GECOS entry, else the login name.
std::u16string systemUserName() {
    // The strings of the entry point into the buffer, so they are copied out before it goes. A
    // successful call with no entry found leaves the pointer null.
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return u"";
    std::string gecos = found->pw_gecos ? found->pw_gecos : "";
    // "Full Name,Room 4" gives "Full Name", and text without a comma stays whole. If nothing
    // stands before the comma, the login name is used.
    gecos = gecos.substr(0, gecos.find(','));
    return utf8ToUtf16(gecos.empty() ? std::string(found->pw_name ? found->pw_name : "") : gecos);
}

// Today moved by whole calendar days, keeping the time of day.
Instant shiftedDays(Instant now, int days, const CalendarContext& calendar) {
    // Days are added by the calendar because a day may last 23 or 25 hours. From 09:00 across a
    // spring clock change the result is 09:00 again, where adding 24 hours would give 10:00.
    std::unique_ptr<icu::Calendar> day = calendar.makeCalendar();
    UErrorCode status = U_ZERO_ERROR;
    day->setTime(static_cast<UDate>(now.time_since_epoch().count()), status);
    day->add(UCAL_DATE, days, status);
    const UDate moved = day->getTime(status);
    // ICU calls do nothing once the status has failed, so one check covers all three. The moment
    // then comes back unmoved.
    if (U_FAILURE(status)) return now;
    return Instant(std::chrono::milliseconds(static_cast<std::int64_t>(moved)));
}

} // namespace

// Only the address of defaults is kept, so the store must outlive this object and the copies held
// by pending questions. The clock, the id maker and the user name aren't parameters but get their
// values here.
RoamActions::RoamActions(std::shared_ptr<NoteSession> session,
                         std::function<std::vector<std::u16string>()> roots,
                         std::function<std::vector<Node>()> nodes,
                         std::function<void(const std::u16string&)> show,
                         std::function<void(Prompt, Answer)> ask,
                         std::function<void(const std::u16string&, std::int64_t)> open,
                         std::function<void(const std::u16string&, const std::u16string&)> insertLink,
                         std::function<void()> refresh, const SettingsStore& defaults)
    : session(std::move(session)), roots(std::move(roots)), nodes(std::move(nodes)), show(std::move(show)),
      ask(std::move(ask)), open(std::move(open)), insertLink(std::move(insertLink)),
      refresh(std::move(refresh)), defaults(&defaults), clock([] {
          return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
      }),
      newID(EntryIDs::randomUUID), userName(systemUserName()) {}

Instant RoamActions::now() const {
    return clock();
}

void RoamActions::run(const std::u16string& id) const {
    // Read once, so that a single command works from a single moment.
    const Instant today = now();
    if (id == u"app.dailies.today") {
        gotoDate(today);
    } else if (id == u"app.dailies.yesterday") {
        gotoDate(shiftedDays(today, -1, calendar));
    } else if (id == u"app.dailies.tomorrow") {
        gotoDate(shiftedDays(today, 1, calendar));
    } else if (id == u"app.dailies.capture-today") {
        capture(today);
    } else if (id == u"app.dailies.capture-yesterday") {
        capture(shiftedDays(today, -1, calendar));
    } else if (id == u"app.dailies.capture-tomorrow") {
        capture(shiftedDays(today, 1, calendar));
    } else if (id == u"app.dailies.date") {
        dateQuestion(u"Find daily-note: ", false);
    } else if (id == u"app.dailies.capture-date") {
        dateQuestion(u"Capture to daily-note: ", true);
    } else if (id == u"app.dailies.next") {
        step(true);
    } else if (id == u"app.dailies.previous") {
        step(false);
    } else if (id == u"app.node.rename-from-front-matter") {
        renameFromFrontMatter();
    } else if (id == u"app.node.rename") {
        renameNote();
    } else if (id.starts_with(u"app.node.sequence-")) {
        // 18 is the length of "app.node.sequence-", so only the part after the hyphen is passed
        // on.
        runSequence(id.substr(18));
    } else if (id == u"app.node.rename-folder-from-front-matter") {
        renameFolderFromFrontMatter();
    } else if (id == u"app.node.find") {
        // The callback copies the object because the choice may come after this one is gone. An
        // existing node opens at its own position, a new note at its end.
        chooseNode(u"Node: ", std::nullopt, [self = *this](const NodeChoice& choice) {
            if (choice.existing) {
                self.open(utf8ToUtf16(choice.existing->location.path), choice.existing->location.start);
            } else {
                self.openAtEnd(choice.path);
            }
        });
    } else if (id == u"app.node.silo-find") {
        siloFlow(false);
    } else if (id == u"app.node.silo-create") {
        siloFlow(true);
    } else if (id == u"app.node.insert") {
        chooseNode(u"Node: ", std::nullopt, [self = *this](const NodeChoice& choice) {
            // Read when the choice is made, not when the command starts. An identity of "x" is
            // linked as "denote:x" or "id:x".
            const bool denote = OrgPreferences::usesDenote(self.store());
            const std::u16string identity = choice.existing ? choice.existing->id : choice.id;
            const std::u16string title = choice.existing ? choice.existing->title : choice.title;
            self.insertLink((denote ? u"denote:" : u"id:") + identity, title);
        });
    } else {
        show(u"Unknown command " + id);
    }
}

// Without a time in the answer the current time of day is kept: at 14:35:20 a bare day gives that
// day at 14:35:20, while an answer with 9:00 gives 09:00:00. Text that yields no day gives
// nothing.
std::optional<Instant> RoamActions::date(std::u16string_view text, Instant now,
                                         const CalendarContext& calendar) {
    const ReadDate::Answer answer = ReadDate::read(text, std::nullopt, now, calendar);
    const std::optional<DateComponents> day = answer.components(calendar);
    if (!day) return std::nullopt;
    const DateComponents current = calendar.components(now);
    const std::int64_t hour = answer.timeGiven ? answer.hour : current.hour;
    const std::int64_t minute = answer.timeGiven ? answer.minute : current.minute;
    const std::int64_t second = answer.timeGiven ? 0 : current.second;
    if (const std::optional<Instant> timed =
            nextExistingInstant(calendar, day->year, day->month, day->day, hour, minute)) {
        // The look-up takes only hours and minutes, so the seconds are added afterwards.
        return *timed + std::chrono::seconds(second);
    }
    // With no usable time on that day, the day alone decides the moment.
    return calendar.instant(day->year, day->month, day->day);
}

void RoamActions::openAtEnd(const std::u16string& path) const {
    const std::optional<std::u16string> text = session->text(path);
    // The offset counts UTF-16 units, as size() does. A text that can't be read opens at 0.
    open(path, text ? static_cast<std::int64_t>(text->size()) : 0);
}

void RoamActions::dateQuestion(const std::u16string& message, bool toCapture) const {
    Prompt prompt;
    prompt.key = u"date";
    prompt.message = message;
    prompt.requireMatch = true;
    prompt.date = Prompt::DateRead{};
    ask(prompt, [self = *this, toCapture](std::optional<std::u16string> answer) {
        if (!answer) return;
        // The current time is taken when the answer arrives, so a question left open past midnight
        // is read against the new day. A cancelled or unreadable answer ends without a message.
        const std::optional<Instant> day = date(*answer, self.now(), self.calendar);
        if (!day) return;
        if (toCapture) {
            self.capture(*day);
        } else {
            self.gotoDate(*day);
        }
    });
}

void RoamActions::step(bool next) const {
    const std::optional<Dailies> dailies = Dailies::configured(roots(), store());
    if (!dailies) {
        show(u"No folder for daily notes");
        return;
    }
    const std::optional<std::u16string> path = session->focusedPath();
    if (!path) {
        show(u"Not in a daily-note");
        return;
    }
    try {
        // The direction is 1 for the next note and -1 for the previous one. Only a NoteFailure is
        // shown here; other exceptions go on to the caller.
        open(dailies->neighbor(*path, next ? 1 : -1), 0);
    } catch (const NoteFailure& failure) {
        show(failure.description());
    }
}

void RoamActions::gotoDate(Instant date) const {
    const std::optional<Dailies> dailies = Dailies::configured(roots(), store());
    if (!dailies) {
        show(u"No folder for daily notes");
        return;
    }
    // Must come before ensure, so that nothing is made when the folder can't be reached.
    if (!reachFolders({dailies->directory})) return;
    std::pair<std::u16string, bool> note;
    try {
        // All standard exceptions are caught, since describe has a sentence for each kind and a
        // fixed one for the rest.
        note = dailies->ensure(date, newID, calendar);
    } catch (const std::exception& error) {
        show(u"Can't make the daily note: " + NoteFiles::describe(error));
        return;
    }
    // The flag that comes with the path decides whether the refresh runs, and it runs before the
    // note is opened.
    if (note.second) refresh();
    openAtEnd(note.first);
}

namespace {

// Carries the date of the note rather than the current moment, so a template captured to yesterday
// is expanded for yesterday. It is built anew for each question and for the filling, so the
// focused file is looked up each time and is "" when there is none.
CaptureContext dailyContext(Instant date, const RoamActions& actions) {
    const std::optional<std::u16string> focused = actions.session->focusedPath();
    return CaptureContext(date, actions.calendar, u"", u"", u"", focused.value_or(u""), actions.userName, u"",
                          u"", {}, {}, -77);
}

} // namespace

void RoamActions::capture(Instant date) const {
    const std::optional<Dailies> dailies = Dailies::configured(roots(), store());
    if (!dailies) {
        show(u"No folder for daily notes");
        return;
    }
    // Checked before the first question, so the user isn't asked for answers that have nowhere to
    // go.
    if (!reachFolders({dailies->directory})) return;
    askCapture(date, 0, {});
}

// The template's questions one at a time, before anything is written.
void RoamActions::askCapture(Instant date, size_t index, std::vector<std::u16string> answers) const {
    const std::optional<Dailies> dailies = Dailies::configured(roots(), store());
    if (!dailies) return;
    const std::vector<Capture::Question> questions =
        Capture::questions(dailies->entry, dailyContext(date, *this));
    // The index equals the number of answers so far. With two questions, 0 and 1 ask and 2 files
    // the entry; a template without questions is filed at once.
    if (index >= questions.size()) {
        file(date, std::move(answers));
        return;
    }
    Prompt prompt;
    prompt.key = u"q" + utf8ToUtf16(std::to_string(index));
    prompt.message = questions[index].prompt + u": ";
    prompt.initial = questions[index].defaultValue;
    // Each answer leads to the next call with the index raised by one. Cancelling drops the
    // answers given so far, and as filing hasn't begun, no note is made or changed.
    ask(prompt, [self = *this, date, index, answers](std::optional<std::u16string> answer) mutable {
        if (!answer) return;
        answers.push_back(std::move(*answer));
        self.askCapture(date, index + 1, std::move(answers));
    });
}

void RoamActions::file(Instant date, std::vector<std::u16string> answers) const {
    const std::optional<Dailies> dailies = Dailies::configured(roots(), store());
    if (!dailies) {
        show(u"No folder for daily notes");
        return;
    }
    std::pair<std::u16string, bool> note;
    try {
        // The note is made only now that all questions are answered. If a later step fails, it
        // stays, and the refresh below has already run for it.
        note = dailies->ensure(date, newID, calendar);
    } catch (const std::exception& error) {
        show(u"Can't make the daily note: " + NoteFiles::describe(error));
        return;
    }
    if (note.second) refresh();
    const std::u16string& path = note.first;
    // This text is both the base for placing the entry and the old text given to replaceText,
    // which refuses the edit if the file has changed since.
    const std::optional<std::u16string> text = session->text(path);
    if (!text) {
        show(u"Can't read " + NoteFiles::lastComponent(path));
        return;
    }
    const CaptureContext context = dailyContext(date, *this);
    const Capture::Result<Capture::Filled> filled = Capture::fill(dailies->entry, context, answers);
    // The result holds either a failure or a value, so the failure must be ruled out before
    // std::get, which would throw on the wrong one.
    if (const auto* failure = std::get_if<Capture::Failure>(&filled)) {
        show(failure->message());
        return;
    }
    const Capture::Filled& entry = std::get<Capture::Filled>(filled);
    // A template built on the spot, whose target is the note just found or made.
    const CaptureTemplate daily(u"d", u"daily", CaptureTemplate::Kind::entry,
                                CaptureTemplate::Target::File{path}, dailies->entry);
    // Works out the complete new text without writing it, so a failure here leaves the note's text
    // alone.
    const Capture::Result<Capture::Placed> placed =
        Capture::placement(entry.text, daily, *text, OrgSettings::defaults(), date, calendar);
    if (const auto* failure = std::get_if<Capture::Failure>(&placed)) {
        show(failure->message());
        return;
    }
    const Capture::Placed& result = std::get<Capture::Placed>(placed);
    // The edit carries the present time, while date may belong to another day. A returned sentence
    // means that it wasn't applied.
    if (const std::optional<std::u16string> failed = session->replaceText(path, *text, result.text, now())) {
        show(*failed);
        return;
    }
    // The cursor counts from the start of the entry, so an entry placed at 120 with its cursor at
    // 15 opens at 135.
    open(path, result.start + entry.cursor);
}

} // namespace quivane
