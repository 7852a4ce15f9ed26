#include "OrgCore/Commands/Outline/StateLogging.h"

#include <algorithm>

#include "OrgCore/Commands/Lists/OrgList.h"
#include "OrgCore/Commands/Time/Planning.h"
#include "OrgCore/Commands/Time/Timestamps.h"
#include "OrgCore/Commands/Time/Repeat.h"
#include "OrgCore/Commands/Outline/StatisticsCookies.h"
#include "OrgCore/Commands/Outline/TodoCommands.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

// On a last line without a newline this gives the end of the buffer, which is then not a line
// start. Callers check the unit before the result for that reason.
std::int64_t nextLineStart(const EmacsBuffer& buffer, std::int64_t at) {
    const std::int64_t e = buffer.lineEnd(at);
    return e < buffer.length() ? e + 1 : buffer.length();
}

// The first line after the heading, its planning line and property drawer.
std::int64_t metaEnd(EmacsBuffer& buffer) {
    // Before the first heading there is nothing to go back to; the error is swallowed and the scan
    // starts from the line at point. Point is moved in either case, so callers have to save it.
    try {
        buffer.backToHeading();
    } catch (const EmacsBuffer::UserError&) {
    }
    buffer.setPoint(nextLineStart(buffer, buffer.point()));
    if (buffer.point() < buffer.length() &&
        buffer.matchAt(u"[ \\t]*(CLOSED|DEADLINE|SCHEDULED):", buffer.point(), buffer.lineEnd(buffer.point())))
        buffer.setPoint(nextLineStart(buffer, buffer.point()));
    // The drawer counts only if it follows directly and each line up to :END: looks like a
    // property. Otherwise the metadata ends before it and it is treated as ordinary text.
    if (auto m = buffer.matchAt(u"[ \\t]*:PROPERTIES:[ \\t]*\\r?\\n(?:[ \\t]*:\\S+:(?:[ \\t].*)?[ \\t]*\\r?\\n)*?[ \\t]*:END:[ \\t]*$",
                                buffer.point(), std::nullopt, true))
        buffer.setPoint(nextLineStart(buffer, (*m)[0]->end));
    return buffer.point();
}

// Pads to 12 units so that the states in successive log lines align: "DONE" with its quotes takes
// 6 and gets 6 blanks. No keyword gives 12 blanks, and a longer one is not cut.
std::u16string padded(const std::optional<std::u16string>& keyword) {
    std::u16string s = keyword ? u"\"" + *keyword + u"\"" : std::u16string();
    if (s.size() < 12) s.append(12 - s.size(), u' ');
    return s;
}

// The throw comes before storeLog has written anything. An empty answer still counts as an answer
// and gives a log line without note text.
void writeOrAsk(EmacsBuffer& buffer, const LogSetup& setup, const std::map<std::u16string, std::u16string>& answers) {
    if (setup.how == LogHow::note) {
        const auto it = answers.find(u"note");
        if (it == answers.end()) throw EmacsBuffer::Ask(notePrompt(setup));
        storeLog(buffer, setup, it->second);
    } else {
        storeLog(buffer, setup, u"");
    }
}

} // namespace

std::optional<LogHow> LogSettings::how(const std::optional<std::u16string>& mark) {
    if (!mark) return std::nullopt;
    if (*mark == u"!") return LogHow::time;
    if (*mark == u"@") return LogHow::note;
    return std::nullopt;
}

// Words act in the order they are applied, so a later one overrides an earlier one: logdone
// followed by nologdone leaves done unset. Unknown words are ignored.
void LogSettings::apply(std::u16string_view word) {
    if (word == u"logdone") done = LogHow::time;
    else if (word == u"lognotedone") done = LogHow::note;
    else if (word == u"nologdone") done.reset();
    else if (word == u"logrepeat") repeat = LogHow::time;
    else if (word == u"lognoterepeat") repeat = LogHow::note;
    else if (word == u"nologrepeat") repeat.reset();
    else if (word == u"logreschedule") reschedule = LogHow::time;
    else if (word == u"lognotereschedule") reschedule = LogHow::note;
    else if (word == u"nologreschedule") reschedule.reset();
    else if (word == u"logredeadline") redeadline = LogHow::time;
    else if (word == u"lognoteredeadline") redeadline = LogHow::note;
    else if (word == u"nologredeadline") redeadline.reset();
    else if (word == u"logdrawer") drawer = u"LOGBOOK";
    else if (word == u"nologdrawer") drawer.reset();
}

std::optional<std::pair<std::u16string, LogSettings::StateLog>> LogSettings::stateSetting(std::u16string_view word) {
    static const Regex pattern(u"^(.*?)(?:\\(([^!@/])?([!@])?(?:/([!@]))?\\))?$");
    const auto m = pattern.matchAt(word, 0);
    if (!m || m->end() != static_cast<std::int64_t>(word.size())) return std::nullopt;
    auto group = [&](size_t g) -> std::optional<std::u16string> {
        if (!m->matched(g)) return std::nullopt;
        return std::u16string(m->group(word, g));
    };
    StateLog log{how(group(3)), how(group(4))};
    if (!log.enter && !log.leave) return std::nullopt;
    return std::make_pair(std::u16string(m->group(word, 1)), log);
}

// Later layers override earlier ones: the editing options, the marks on the keywords, the startup
// words, then the LOGGING and LOG_INTO_DRAWER properties that hold at point. Point therefore has
// to be in the entry concerned.
LogSettings logSettings(EmacsBuffer& buffer) {
    const auto& options = buffer.options();
    LogSettings log;
    log.done = options.logDone;
    if (options.logRepeat) log.repeat = LogHow::time;
    log.reschedule = options.logReschedule;
    log.redeadline = options.logRedeadline;
    log.drawer = options.logIntoDrawer;
    const auto& settings = buffer.settings();
    for (const auto& sequence : settings.todoSequences)
        for (const auto* list : {&sequence.active, &sequence.done})
            for (const auto& k : *list) {
                LogSettings::StateLog state{LogSettings::how(k.logOnEnter), LogSettings::how(k.logOnLeave)};
                // If a keyword appears in several sequences, the first one that carries marks
                // decides.
                if ((state.enter || state.leave) && !log.states.count(k.name)) log.states[k.name] = state;
            }
    for (const auto& word : settings.startup) log.apply(word);
    if (auto logging = inheritedProperty(buffer, u"LOGGING")) {
        // LOGGING replaces the done, repeat and state settings instead of adding to them, while
        // those for rescheduling, deadlines and the drawer survive. A value such as "nil" sets
        // nothing, so it switches those three off.
        log.done.reset();
        log.repeat.reset();
        log.states.clear();
        const auto keywords = buffer.keywordsInOrder();
        std::u16string piece;
        std::vector<std::u16string> pieces;
        // The blank added at the end closes the last word, so it needs no handling after the loop.
        for (char16_t c : logging->value + u" ") {
            if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v') {
                if (!piece.empty()) pieces.push_back(piece);
                piece.clear();
            } else {
                piece.push_back(c);
            }
        }
        for (const auto& p : pieces) {
            // Words outside this list go to stateSetting. One such as logdrawer has no marks and
            // so has no effect here.
            if (p == u"logdone" || p == u"lognotedone" || p == u"nologdone" || p == u"logrepeat" ||
                p == u"lognoterepeat" || p == u"nologrepeat") {
                log.apply(p);
            } else if (auto setting = LogSettings::stateSetting(p)) {
                // A state the buffer does not know is dropped, so a misspelt name sets up no log.
                if (std::find(keywords.begin(), keywords.end(), setting->first) != keywords.end())
                    log.states[setting->first] = setting->second;
            }
        }
    }
    if (auto into = inheritedProperty(buffer, u"LOG_INTO_DRAWER")) {
        if (into->value == u"nil")
            log.drawer.reset();
        else if (into->value == u"t")
            log.drawer = u"LOGBOOK";
        else
            log.drawer = into->value;
    }
    return log;
}

namespace {

TimeComponents nowComponents(const EmacsBuffer& buffer) {
    const auto c = buffer.calendar.components(buffer.now);
    return TimeComponents{c.year, c.month, c.day, c.hour, c.minute};
}

} // namespace

std::u16string inactiveNowStamp(const EmacsBuffer& buffer) {
    return formatTimestamp(buffer, nowComponents(buffer), true, true);
}

// One call serves both ways: closing passes the current time and the closed kind, reopening passes
// no time and names closed in the last list instead.
void setClosed(EmacsBuffer& buffer, bool closed) {
    if (closed)
        addPlanningInfo(buffer, PlanningKind::closed, nowComponents(buffer), true, std::nullopt, {});
    else
        addPlanningInfo(buffer, std::nullopt, std::nullopt, false, std::nullopt, {PlanningKind::closed});
}

// Updates the CLOSED stamp in the buffer and returns the log entry still to be written, if any.
// When neither done logging nor any state logging is set up, it returns at once and an existing
// CLOSED stamp is left alone.
std::optional<LogSetup> todoLogging(EmacsBuffer& buffer, const std::optional<std::u16string>& previous,
                                    const std::optional<std::u16string>& state, const LogSettings& log) {
    if (!log.done && log.states.empty()) return std::nullopt;
    const auto& settings = buffer.settings();
    // Moving from one done state to another does not count as entering done, so the CLOSED stamp
    // keeps its first time.
    const bool enteringDone = state && settings.isDone(*state) && (!previous || !settings.isDone(*previous));
    std::optional<LogHow> stateHow;
    // The setting for entering the new state wins; the one for leaving the old state is used only
    // if the first gives nothing.
    if (state)
        if (auto it = log.states.find(*state); it != log.states.end() && it->second.enter) stateHow = it->second.enter;
    if (!stateHow && previous)
        if (auto it = log.states.find(*previous); it != log.states.end() && it->second.leave)
            stateHow = it->second.leave;
    const auto keywords = buffer.keywordsInOrder();
    auto known = [&](const std::u16string& k) { return std::find(keywords.begin(), keywords.end(), k) != keywords.end(); };
    const bool removeClosed =
        !state || (known(*state) && !settings.isDone(*state) && (!previous || !known(*previous) || settings.isDone(*previous)));
    if (removeClosed) setClosed(buffer, false);
    if (enteringDone && log.done) setClosed(buffer, true);
    // A state log takes the place of the closing note, so a change writes one entry at most. With
    // done logging by time and no state log, the CLOSED stamp is the whole record and nothing is
    // returned.
    if (state && stateHow) return LogSetup{LogSetup::Purpose::state, state, previous, *stateHow, log.drawer};
    if (enteringDone && log.done == LogHow::note)
        return LogSetup{LogSetup::Purpose::done, state, previous, LogHow::note, log.drawer};
    return std::nullopt;
}

void afterTodoChange(EmacsBuffer& buffer, const std::optional<std::u16string>& previous,
                     const std::map<std::u16string, std::u16string>& answers) {
    const auto keyword = todoKeyword(buffer);
    if (keyword == previous) return;
    const auto settings = logSettings(buffer);
    auto setup = buffer.saveExcursion([&] { return todoLogging(buffer, previous, keyword, settings); });
    // A repeating entry opens again instead of staying done, and its repeat
    // is what gets logged.
    const auto& sequences = buffer.settings();
    if (keyword && sequences.isDone(*keyword) && (!previous || !sequences.isDone(*previous))) {
        auto repeated = buffer.saveExcursion([&] { return autoRepeat(buffer, *keyword, previous, settings); });
        // When autoRepeat has changed the keyword but returns no entry, setup becomes empty as
        // well, so the planned log of the done state is dropped.
        if (repeated || todoKeyword(buffer) != keyword) setup = std::move(repeated);
    }
    if (setup) writeOrAsk(buffer, *setup, answers);
}

// A missing new stamp means the date was removed, and removal follows the same setting as a
// change. Any kind other than "DEADLINE" is treated as scheduling. Setting the same stamp again
// logs nothing.
void logPlanningChange(EmacsBuffer& buffer, std::u16string_view kind, const std::u16string& oldStamp,
                       const std::optional<std::u16string>& newStamp,
                       const std::map<std::u16string, std::u16string>& answers) {
    const auto settings = logSettings(buffer);
    const bool deadline = kind == u"DEADLINE";
    const auto how = deadline ? settings.redeadline : settings.reschedule;
    if (!how) return;
    if (newStamp && *newStamp == oldStamp) return;
    LogSetup setup;
    if (newStamp)
        setup.purpose = deadline ? LogSetup::Purpose::redeadline : LogSetup::Purpose::reschedule;
    else
        setup.purpose = deadline ? LogSetup::Purpose::deldeadline : LogSetup::Purpose::delschedule;
    setup.state = newStamp;
    setup.previous = oldStamp;
    setup.how = *how;
    setup.drawer = settings.drawer;
    writeOrAsk(buffer, setup, answers);
}

Prompt notePrompt(const LogSetup& setup) {
    std::u16string subject;
    switch (setup.purpose) {
    case LogSetup::Purpose::done: subject = u"closed todo item"; break;
    case LogSetup::Purpose::state:
        subject = u"state change from \"" + setup.previous.value_or(u"") + u"\" to \"" + setup.state.value_or(u"") + u"\"";
        break;
    case LogSetup::Purpose::reschedule: subject = u"rescheduling"; break;
    case LogSetup::Purpose::delschedule: subject = u"no longer scheduled"; break;
    case LogSetup::Purpose::redeadline: subject = u"changing deadline"; break;
    case LogSetup::Purpose::deldeadline: subject = u"removing deadline"; break;
    }
    Prompt prompt;
    // Has to be the key that writeOrAsk looks up among the answers; with another one the note
    // would be asked for again each time.
    prompt.key = u"note";
    prompt.message = u"Note for " + subject + u":";
    prompt.requireMatch = true;
    return prompt;
}

// A stamp is rewritten with square brackets so that the logged old date is inactive: <2024-05-10
// Fri> becomes "[2024-05-10 Fri]". Left active, it would still count as a date of the entry.
std::u16string quotedState(const std::optional<std::u16string>& value) {
    if (!value) return {};
    static const Regex stamp(u"^[\\[<][0-9]{4}-[0-9]{2}-[0-9]{2}");
    if (value->size() >= 2 && stamp.matchAt(*value, 0))
        return u"\"[" + value->substr(1, value->size() - 2) + u"]\"";
    return u"\"" + *value + u"\"";
}

// Finds where the next log item goes and leaves point where it was. With create set, a missing
// drawer is inserted on the way, so the call may change the buffer; otherwise it only looks.
std::int64_t logBeginning(EmacsBuffer& buffer, const std::optional<std::u16string>& drawer, bool create) {
    return buffer.saveExcursion([&]() -> std::int64_t {
        const std::int64_t meta = metaEnd(buffer);
        if (!drawer) {
            // Without a drawer the item goes before the first line of text after the metadata,
            // past any blank lines. The max keeps the result from falling back into the metadata
            // when the buffer ends without a newline.
            buffer.skipForward(EmacsBuffer::whitespace());
            std::int64_t result = std::max(meta, buffer.lineStart(buffer.point()));
            if (result > 0 && buffer.unitAt(result - 1) != u'\n') result = nextLineStart(buffer, result);
            return result;
        }
        std::int64_t limit = buffer.length();
        // The search must not leave the entry. If a heading follows the metadata directly, the
        // entry has no body and the limit is right there; looking for the next heading from that
        // point could run on into the following entry.
        if (meta < buffer.length() && buffer.headingLevel(meta)) {
            limit = meta;
        } else {
            buffer.setPoint(meta);
            if (buffer.outlineNextHeading()) limit = buffer.point();
        }
        buffer.setPoint(meta);
        const std::u16string header = u"^[ \\t]*:" + EmacsBuffer::regexEscape(*drawer) + u":[ \\t]*$";
        // A header without an :END: before the limit is passed over and the search goes on behind
        // it. The position returned is the line right after the header, so new items are placed
        // above older ones.
        while (auto m = buffer.searchForward(header, limit, true)) {
            const std::int64_t headerEnd = (*m)[0]->end;
            buffer.setPoint(headerEnd);
            const bool closed = buffer.searchForward(u"^[ \\t]*:END:[ \\t]*$", limit, true).has_value();
            buffer.setPoint(headerEnd);
            if (closed) return nextLineStart(buffer, headerEnd);
        }
        if (!create) {
            if (meta > 0 && buffer.unitAt(meta - 1) != u'\n') return nextLineStart(buffer, meta);
            return meta;
        }
        std::int64_t p = meta;
        // With a heading directly below, the drawer goes in before the newline that ends the line
        // above, and that newline then ends the :END: line. "* A\n* B" becomes "*
        // A\n:LOGBOOK:\n:END:\n* B".
        if (p != buffer.length() && buffer.headingLevel(p)) p = p - 1;
        const bool atLineStart = p == 0 || buffer.unitAt(p - 1) == u'\n';
        bool blank = atLineStart;
        for (std::int64_t i = p; i < buffer.lineEnd(p); ++i)
            if (buffer.unitAt(i) != u' ' && buffer.unitAt(i) != u'\t') blank = false;
        const bool text = atLineStart && buffer.lineEnd(p) > p;
        buffer.setPoint(p);
        if (p > 0 && buffer.unitAt(p - 1) != u'\n') buffer.insert(u"\n");
        buffer.insert(u":" + *drawer + u":\n");
        // The start of the :END: line is the result, so the first item lands between the header
        // and the end of the new drawer.
        const std::int64_t endLine = buffer.point();
        buffer.insert(u":END:");
        // At a line start the drawer pushes down whatever stood there, blank line or text, so
        // :END: needs a newline of its own.
        if (blank || text) {
            const std::int64_t at = buffer.point();
            buffer.insert(u"\n");
            buffer.setPoint(at);
        }
        return endLine;
    });
}

void storeLog(EmacsBuffer& buffer, const LogSetup& setup, std::u16string_view text) {
    const std::u16string stamp = inactiveNowStamp(buffer);
    std::u16string head;
    switch (setup.purpose) {
    case LogSetup::Purpose::done: head = u"CLOSING NOTE " + stamp; break;
    case LogSetup::Purpose::state:
        head = u"State " + padded(setup.state) + u" from " + padded(setup.previous) + u" " + stamp;
        break;
    case LogSetup::Purpose::reschedule: head = u"Rescheduled from " + quotedState(setup.previous) + u" on " + stamp; break;
    case LogSetup::Purpose::delschedule: head = u"Not scheduled, was " + quotedState(setup.previous) + u" on " + stamp; break;
    case LogSetup::Purpose::redeadline: head = u"New deadline from " + quotedState(setup.previous) + u" on " + stamp; break;
    case LogSetup::Purpose::deldeadline: head = u"Removed deadline, was " + quotedState(setup.previous) + u" on " + stamp; break;
    }

    std::u16string note(text);
    // Comment lines at the head of the note are removed one by one together with the blank lines
    // after them, until the note starts with something else. Lines starting with "# " further down
    // stay.
    static const Regex comment(u"^# .*\\n[ \\t\\n]*");
    while (true) {
        const auto m = comment.matchAt(note, 0);
        if (!m || m->end() == 0) break;
        note.erase(0, static_cast<size_t>(m->end()));
    }
    static const Regex trailing(u"\\s+$");
    note = trailing.replaceAll(note, u"");
    std::vector<std::u16string> lines;
    // An empty note gives no lines at all; splitting it would give one empty line and a needless
    // line break after the head.
    if (!note.empty()) {
        size_t start = 0;
        while (start <= note.size()) {
            size_t end = note.find(u'\n', start);
            if (end == std::u16string::npos) end = note.size();
            lines.push_back(note.substr(start, end - start));
            start = end + 1;
        }
    }
    // Two backslashes are the Org line break, which keeps the note apart from the head when the
    // item is rendered.
    if (!lines.empty()) head += u" \\\\";

    buffer.saveExcursion([&] {
        buffer.setPoint(logBeginning(buffer, setup.drawer, true));
        // The item needs a line to itself. After text without a final newline one is started; if
        // the line holds text, such as :END: in a new drawer, that text is pushed down and point
        // steps back; a blank line is used as it is.
        if (buffer.point() > 0 && buffer.unitAt(buffer.point() - 1) != u'\n') {
            buffer.insert(u"\n");
        } else if (buffer.matchAt(u"[ \\t]*\\S", buffer.point(), buffer.lineEnd(buffer.point()))) {
            const std::int64_t at = buffer.point();
            buffer.insert(u"\n");
            buffer.setPoint(at);
        }
        // Inside a list the item takes the indentation of the list's first item.
        std::int64_t indent = 0;
        if (const auto item = inItem(buffer)) {
            const auto list = buffer.saveExcursion([&] {
                buffer.setPoint(*item);
                return listStruct(buffer);
            });
            if (!list.empty()) indent = list.front().ind;
        }
        buffer.indentLineTo(indent);
        // The note lines are indented two columns beyond the dash so that they belong to the item:
        // with the dash in column 2 they start in column 4. Empty lines get no indentation.
        const std::int64_t column = buffer.currentColumn();
        buffer.insert(u"- " + head);
        for (const auto& line : lines) {
            buffer.insert(u"\n");
            if (!line.empty()) {
                buffer.indentLineTo(column + 2);
                buffer.insert(line);
            }
        }
    });
}

} // namespace quivane
