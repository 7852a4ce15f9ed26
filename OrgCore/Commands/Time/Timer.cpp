/*
 * Turns a timer's start instant into an H:MM:SS value and carries out the commands that run the
 * timer or write its values into the text. A relative timer stores the instant it counts up from,
 * a countdown the instant it runs out, both in the same start field, and a pause instant freezes
 * either. The commands read the timer from the context's options and hand a changed one back as an
 * effect, so nothing is kept here between runs. Typed times go through fixIncomplete before
 * secondsOf, which reads complete H:MM:SS alone. A command that lacks an answer returns a prompt
 * and picks the answer up by its key when run with it.
 */
#include "OrgCore/Commands/Time/Timer.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

#include <unicode/uchar.h>

#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Commands/Lists/OrgList.h"
#include "OrgCore/Commands/Lists/OrgListIndent.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

// Minutes and seconds need exactly two digits, while hours take any number of digits and an
// optional sign. Short forms such as "5:00" do not match, so typed text is completed by
// fixIncomplete first.
constexpr std::u16string_view hmsPattern = u"([-+]?[0-9]+):([0-9]{2}):([0-9]{2})";

// A run of ASCII digits; values beyond 64 bits saturate.
std::int64_t digits(std::u16string_view s) {
    // Characters that are not digits are skipped, so callers may pass a group with its sign or
    // colon: "12:" gives 12 and "-1" gives 1. A caller that needs the sign has to look at the text
    // itself.
    std::int64_t n = 0;
    for (char16_t c : s) {
        if (c < u'0' || c > u'9') continue;
        if (__builtin_mul_overflow(n, 10, &n) || __builtin_add_overflow(n, c - u'0', &n))
            return std::numeric_limits<std::int64_t>::max();
    }
    return n;
}

// A sum can overflow only when both terms have the same sign, so the sign of b alone tells which
// limit to return.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return r;
}

// Rounds towards minus infinity where plain division rounds towards zero: -1500 / 1000 gives -1
// with a remainder, which becomes -2. The divisor must not be zero.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

std::int64_t saturatingMul(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_mul_overflow(a, b, &r)) return std::numeric_limits<std::int64_t>::max();
    return r;
}

Instant plusSeconds(Instant at, std::int64_t seconds) {
    return at + std::chrono::milliseconds(saturatingMul(seconds, 1000));
}

// A commit without edits: the text stays as it is and the effects alone reach the application,
// tied to the revision the context was read from.
CommandStep effectsOnly(const EditContext& context, std::vector<Effect> effects) {
    EditResult result;
    result.baseRevision = context.revision();
    result.effects = std::move(effects);
    return CommandStep::commit(std::move(result));
}

std::u16string quoted(std::u16string_view text) { return u"\"" + std::u16string(text) + u"\""; }

CommandStep cannotParse(std::u16string_view text) {
    return CommandStep::failed(u"Cannot parse HMS string " + quoted(text));
}

// Empty text counts as blank, so pressing return at a prompt and typing spaces both select the
// default.
bool isBlankText(std::u16string_view s) {
    return std::all_of(s.begin(), s.end(), [](char16_t c) { return u_isUWhiteSpace(c); });
}

// The timer in force, or one started now (reported by the caller).
std::pair<OrgTimer, bool> timerOrStarted(const EditContext& context) {
    // The flag is true for a timer made here. Such a timer exists nowhere else yet, so the caller
    // must add it to its effects or the start is lost.
    if (context.options().timer) return {*context.options().timer, false};
    OrgTimer t;
    t.start = context.now();
    return {t, true};
}

// Minutes of an Effort value: "H:MM", "H:MM:SS", a number, or a number with
// one of the units min, h, d, w.
std::optional<std::int64_t> effortMinutes(std::u16string_view text) {
    // The clock form is tried first. "1:30" gives 90 minutes, and "1:30:45" gives 90 as well,
    // since the seconds are accepted but not counted.
    const Regex clock(u"^\\s*([0-9]+):([0-9]{2})(?::([0-9]{2}))?\\s*$");
    const std::u16string s(text);
    if (auto m = clock.matchAt(s, 0))
        return saturatingAdd(saturatingMul(digits(m->group(s, 1)), 60), digits(m->group(s, 2)));
    // The whole value must be one number with at most one unit: "2h" gives 120 and a bare "45"
    // means 45 minutes. A mix such as "1h 30min" yields nothing, and the countdown command then
    // asks for the time.
    const Regex unit(u"^\\s*([0-9]+)\\s*(min|h|d|w)?\\s*$");
    if (auto m = unit.matchAt(s, 0)) {
        const std::int64_t n = digits(m->group(s, 1));
        const std::u16string_view u = m->matched(2) ? m->group(s, 2) : std::u16string_view(u"min");
        const std::int64_t factor = u == u"h" ? 60 : u == u"d" ? 1440 : u == u"w" ? 10080 : 1;
        return saturatingMul(n, factor);
    }
    return std::nullopt;
}

} // namespace

namespace Timer {

// The difference is taken in milliseconds, floored to seconds and then stripped of its sign. A
// countdown with 1500 ms left reads 1; one that ended 500 ms ago floors to -1 and also reads 1, so
// it climbs again after its end.
std::int64_t seconds(const OrgTimer& timer, Instant now) {
    const Instant reference = timer.paused ? *timer.paused : now;
    const auto diff = timer.isCountdown ? (timer.start - reference).count() : (reference - timer.start).count();
    const std::int64_t s = floorDiv(diff, 1000);
    return s == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : std::abs(s);
}

std::u16string hms(std::int64_t n) {
    const bool negative = n < 0;
    // The negation is done unsigned, because the smallest 64-bit value has no positive signed
    // counterpart. For -4106 the magnitude 4106 splits into 1 hour, 8 minutes and 26 seconds,
    // giving "-1:08:26". Hours are not padded.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s%llu:%02llu:%02llu", negative ? "-" : "",
                  static_cast<unsigned long long>(magnitude / 3600),
                  static_cast<unsigned long long>((magnitude / 60) % 60), static_cast<unsigned long long>(magnitude % 60));
    return utf8ToUtf16(buffer);
}

std::u16string value(const OrgTimer& timer, Instant now, std::u16string_view format) {
    const std::u16string text = hms(seconds(timer, now));
    std::u16string out;
    // The format is scanned by hand and not given to a printf function, so a percent sign followed
    // by something other than "s" is copied as it stands. Inserted text is not scanned again.
    for (size_t i = 0; i < format.size();) {
        if (format.substr(i, 2) == u"%s") {
            out += text;
            i += 2;
        } else {
            out += format[i++];
        }
    }
    return out;
}

std::u16string modeLine(const OrgTimer& timer, Instant now, std::u16string_view format) {
    std::u16string v = value(timer, now, format);
    if (!v.empty()) {
        // The last whole character, not half a surrogate pair.
        const size_t cut = v.size() >= 2 && (v.back() & 0xFC00) == 0xDC00 ? 2 : 1;
        v.resize(v.size() - cut);
    }
    return u" <" + v + u">";
}

std::u16string doneMessage(const OrgTimer& timer) { return timer.title.value_or(u"nil") + u": time out"; }

// The sign is read from the text of the hours, not from their number, so "-0:00:30" gives -30
// although its hours are zero. A result of 0 can mean either a zero time or no time found.
std::int64_t secondsOf(std::u16string_view text) {
    const auto m = Regex(hmsPattern).search(text);
    if (!m) return 0;
    const std::u16string_view hours = m->group(text, 1);
    const std::int64_t total = saturatingAdd(saturatingAdd(saturatingMul(digits(hours), 3600),
                                                           saturatingMul(digits(m->group(text, 2)), 60)),
                                             digits(m->group(text, 3)));
    return hours.starts_with(u"-") ? -total : total;
}

// The fields fill from the right: "5" becomes "0:00:05" and "1:30" becomes "0:01:30". Text around
// the match is kept, which is how the minus of "-1:08:26" survives for secondsOf to read.
std::optional<std::u16string> fixIncomplete(std::u16string_view text) {
    const auto m = Regex(u"(?:([0-9]+:)?([0-9]+:))?([0-9]+)").search(text);
    if (!m) return std::nullopt;
    auto field = [&](size_t g) { return m->matched(g) ? digits(m->group(text, g)) : 0; };
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", static_cast<long long>(field(1)),
                  static_cast<long long>(field(2)), static_cast<long long>(field(3)));
    std::u16string out(text.substr(0, static_cast<size_t>(m->start())));
    out += utf8ToUtf16(buffer);
    out += text.substr(static_cast<size_t>(m->end()));
    return out;
}

// The bullet is matched first, then the rest from where the bullet ends: an optional counter such
// as "[@5]", the time, and "::" with blanks on both sides. Letters are accepted as a counter only
// when the options allow alphabetical lists. Point is put back afterwards.
bool atTimerItem(EmacsBuffer& b) {
    return b.saveExcursion([&] {
        b.setPoint(b.lineStart(b.point()));
        const auto item = b.looking(itemPattern(b), false, false);
        if (!item) return false;
        const std::u16string counter = b.options().listAllowAlphabetical
                                           ? u"(?:\\[@(?:start:)?([0-9]+|[A-Za-z])\\][ \\t]*)?"
                                           : u"(?:\\[@(?:start:)?[0-9]+\\][ \\t]*)?";
        return b.matchAt(counter + u"([0-9]+:[0-9]+:[0-9]+)[ \\t]+::[ \\t]+", (*item)[0]->end, std::nullopt, true)
            .has_value();
    });
}

// Works on a buffer of its own, so moving point to the start of the enclosing item does not
// disturb the caller. A caret outside a list item gives false.
bool atTimerList(const EditContext& context) {
    EmacsBuffer b(context.sharedText(), context.caret(), context.tree().settings(), context.options());
    const auto start = inItem(b);
    if (!start) return false;
    b.setPoint(*start);
    return atTimerItem(b);
}

// The value must end with a blank, as "::" is added straight after it: "0:05:12 " becomes "-
// 0:05:12 :: ". Without that blank atTimerItem would not recognise the new item, and the next one
// could not join the list.
void timerItem(EmacsBuffer& b, std::u16string_view value) {
    const auto item = inItem(b);
    if (!item) {
        // The search for an indentation moves point, so the place of insertion is held in a marker
        // until the width is known.
        const auto origin = b.marker(b.point());
        b.setPoint(b.lineStart(b.point()));
        // Skips blank lines upwards to the nearest line with text and takes over its indentation.
        // A heading there, or no text above, leaves the width at 0.
        b.skipBackward(EmacsBuffer::whitespace());
        std::int64_t width = 0;
        if (b.point() > 0) {
            const std::int64_t line = b.lineStart(b.point());
            if (!b.matchAt(u"\\*+[ \\t]", line)) {
                for (std::int64_t i = line; i < b.length(); ++i) {
                    const char16_t c = b.unitAt(i);
                    if (c == u' ') {
                        ++width;
                    } else if (c == u'\t') {
                        // A tab moves to the next multiple of 8: a width of 3 becomes 8, and 8
                        // becomes 16.
                        width = (width / 8 + 1) * 8;
                    } else {
                        break;
                    }
                }
            }
        }
        b.setPoint(origin->position);
        b.release(origin);
        b.indentLineTo(width);
        b.insert(u"- ");
        b.insert(value);
        b.insert(u":: ");
        return;
    }
    // Point has to move to the item's start for the check. The old position is kept both to
    // restore point before the error and to tell insertItem where in the item the command was
    // called.
    const std::int64_t pos = b.point();
    b.setPoint(*item);
    if (!atTimerItem(b)) {
        b.setPoint(pos);
        throw EmacsBuffer::UserError(u"This is not a timer list");
    }
    const ListStructure s = listStruct(b);
    const ListPrevs prevs = OrgList::prevs(s);
    const ListStructure inserted = insertItem(b, pos, s, prevs, false, std::u16string(value) + u":: ",
                                              b.options().metaReturnMaySplitLine);
    repairAndApply(b, inserted, inserted);
    b.setPoint(b.lineStart(b.point()));
    // Moves point behind the bullet, counter, checkbox and "0:05:12 :: " tag of the new item, so
    // that typing continues with the note. The tag matches greedily, up to the last " ::" of the
    // line that a blank or the line's end follows.
    if (auto m = b.looking(u"^[ \\t]*((?:[-+*]|(?:[0-9]+|[A-Za-z])[.)])(?:[ \\t]+|$))(?:\\[@(?:start:)?([0-9]+|[A-Za-z])"
                          u"\\][ \\t]*)?(?:(\\[[ X-]\\])(?:[ \\t]+|$))?(?:(.*)[ \\t]+::(?:[ \\t]+|$))?",
                          true, true))
        b.setPoint((*m)[0]->end);
}

} // namespace Timer

// The start is shown as a time of day in the context's calendar, the value as a duration. Starting
// at 10:00:00 with an offset of 0:05:00 reports a start of 09:55:00 and a value of 0:05:00.
std::u16string TimerStart::message(Instant start, std::int64_t seconds, const EditContext& context) {
    const DateComponents d = context.calendar().components(start);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", static_cast<long long>(d.hour),
                  static_cast<long long>(d.minute), static_cast<long long>(d.second));
    return u"Timer start time set to " + utf8ToUtf16(buffer) + u", current value is " + Timer::hms(seconds);
}

CommandStep TimerStart::run(const EditContext& context) const {
    const auto& current = context.options().timer;
    // A countdown must be cancelled by hand, but a relative timer is replaced without a question,
    // even a paused one.
    if (current && current->isCountdown) return CommandStep::failed(u"Countdown timer is running.  Cancel first");
    std::int64_t offset = 0;
    if (offset_) {
        const std::u16string& text = context.text();
        const std::int64_t caret = std::min<std::int64_t>(context.caret(), static_cast<std::int64_t>(text.size()));
        std::int64_t lineStart = caret;
        while (lineStart > 0 && text[static_cast<size_t>(lineStart - 1)] != u'\n')
            --lineStart;
        const size_t lf = text.find(u'\n', static_cast<size_t>(caret));
        const std::u16string_view line = std::u16string_view(text).substr(
            static_cast<size_t>(lineStart), (lf == std::u16string::npos ? text.size() : lf) - static_cast<size_t>(lineStart));
        std::u16string fallback = u"0:00:00";
        const std::int64_t column = caret - lineStart;
        // Offers the time under the caret as the default offset. Both ends of a match count, so a
        // caret just behind the last digit still finds it; the column is measured from the line
        // start because the matches are.
        for (const auto& m : Regex(hmsPattern).findAll(line))
            if (m.start() <= column && column <= m.end()) {
                fallback = std::u16string(m.group(line, 0));
                break;
            }
        const auto answer = context.answer(u"offset");
        if (!answer) {
            Prompt p;
            p.key = u"offset";
            p.message = u"Restart timer with offset [" + fallback + u"]: ";
            return CommandStep::prompt(std::move(p));
        }
        const std::u16string typed = isBlankText(*answer) ? fallback : *answer;
        const auto fixed = Timer::fixIncomplete(typed);
        if (!fixed) return cannotParse(typed);
        offset = Timer::secondsOf(*fixed);
    }
    OrgTimer timer;
    // Setting the start back by the offset makes the timer read the offset at once, with no
    // separate field to store it.
    timer.start = plusSeconds(context.now(), -offset);
    return effectsOnly(context, {Effect::timer(timer), Effect::message(message(timer.start, offset, context))});
}

CommandStep TimerPauseOrContinue::run(const EditContext& context) const {
    const auto& current = context.options().timer;
    if (!current) return CommandStep::failed(u"No timer is running");
    OrgTimer timer = *current;
    std::u16string text;
    if (!timer.paused) {
        timer.paused = context.now();
        text = u"Timer paused at " + Timer::value(timer, context.now(), context.options().timerFormat);
    } else {
        // Moves the start on by the length of the pause. A timer started at 10:00, paused at 10:05
        // and continued at 10:20 gets the start 10:15 and still reads 0:05:00. The same sum keeps
        // the remaining time of a countdown.
        timer.start = context.now() - (*timer.paused - timer.start);
        // The pause must be cleared before the value is read below, since a paused timer is
        // measured at its old pause instant and not at the present.
        timer.paused.reset();
        text = u"Timer continues at " + Timer::value(timer, context.now(), context.options().timerFormat);
    }
    return effectsOnly(context, {Effect::timer(timer), Effect::message(std::move(text))});
}

CommandStep TimerStop::run(const EditContext& context) const {
    if (!context.options().timer) return CommandStep::failed(u"No timer running");
    // Built in place: copying an empty optional timer trips a false
    // uninitialised-use warning of GCC 12.
    std::vector<Effect> effects(1);
    // The effect is given no timer, which is what tells the application that none is in force.
    effects[0].value.emplace<Effect::Timer>();
    effects.push_back(Effect::message(u"Timer stopped"));
    return effectsOnly(context, std::move(effects));
}

CommandStep TimerShowRemaining::run(const EditContext& context) const {
    const auto& current = context.options().timer;
    // A missing countdown gives a message and not a failure; the countdown command relies on this
    // when it hands over an answer without a number.
    if (!current || !current->isCountdown) return effectsOnly(context, {Effect::message(u"No timer set")});
    const Instant reference = current->paused ? *current->paused : context.now();
    const std::int64_t x = floorDiv((current->start - reference).count(), 1000);
    const std::u16string text = utf8ToUtf16(std::to_string(x / 60)) + u" minute(s) " +
                                utf8ToUtf16(std::to_string(x % 60)) + u" seconds left before next time out";
    return effectsOnly(context, {Effect::message(text)});
}

CommandStep TimerSetCountdown::run(const EditContext& context) const {
    const auto& current = context.options().timer;
    if (current && !current->isCountdown) return CommandStep::failed(u"Relative timer is running.  Stop first");
    const DocumentModel model(context.tree());
    std::optional<std::int64_t> entry;
    // The loop runs on past the first hit, so the last heading that starts at or before the caret
    // wins. Before the first heading there is no entry, and so neither an Effort value nor a
    // title.
    for (size_t i = 0; i < model.headings.size(); ++i)
        if (model.headings[i].headingRange.start <= context.caret()) entry = static_cast<std::int64_t>(i);

    std::optional<std::u16string> answer;
    // A readable Effort value takes the place of the question about the time: "0:45" becomes the
    // answer "45".
    if (entry)
        if (auto effort = model.property(u"Effort", *entry); effort && !isBlankText(effort->value))
            if (auto minutes = effortMinutes(effort->value)) answer = utf8ToUtf16(std::to_string(*minutes));
    if (!answer) {
        answer = context.answer(u"minutes");
        if (!answer) {
            Prompt p;
            p.key = u"minutes";
            p.message = u"How much time left? (minutes or h:mm:ss) ";
            p.initial = context.options().timerDefault == u"0" ? u"" : context.options().timerDefault;
            return CommandStep::prompt(std::move(p));
        }
    }
    std::u16string text = *answer;
    // A bare number means minutes; an empty answer is no number at all.
    if (!text.empty() && std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
        text += u":00";
    const std::u32string scalars = toScalars(text);
    // Text without a numeric character, including an empty answer, asks for the time left on the
    // current countdown. Whole scalars are tested, as a numeric character may take two UTF-16
    // units.
    if (std::none_of(scalars.begin(), scalars.end(),
                     [](char32_t c) { return u_getNumericValue(static_cast<UChar32>(c)) != U_NO_NUMERIC_VALUE; }))
        return TimerShowRemaining().run(context);
    // A timer found here is a countdown, as a relative one was turned away at the top. Answering
    // "n" returns a message alone, so the old countdown runs on.
    if (current) {
        const auto replace = context.answer(u"replace");
        if (!replace) {
            Prompt p;
            p.key = u"replace";
            p.message = u"Replace current timer? (y or n) ";
            p.choices = {u"y", u"n"};
            p.requireMatch = true;
            return CommandStep::prompt(std::move(p));
        }
        if (*replace != u"y") return effectsOnly(context, {Effect::message(u"No timer set")});
    }
    const auto fixed = Timer::fixIncomplete(text);
    if (!fixed) return cannotParse(text);
    OrgTimer timer;
    // For a countdown the start is the instant it runs out, so the time is added to the present
    // and not taken from it.
    timer.start = plusSeconds(context.now(), Timer::secondsOf(*fixed));
    timer.isCountdown = true;
    if (entry) timer.title = model.headings[static_cast<size_t>(*entry)].title;
    return effectsOnly(context, {Effect::timer(timer)});
}

CommandStep InsertTimer::run(const EditContext& context) const {
    const auto [timer, started] = timerOrStarted(context);
    const std::u16string text = Timer::value(timer, context.now(), context.options().timerFormat);
    const std::int64_t caret = context.caret();
    EditResult result;
    result.baseRevision = context.revision();
    // The range is empty, so selected text is kept and the value goes in at the caret, which ends
    // up behind it.
    result.edits.push_back(TextEdit{TextRange{caret, caret}, text});
    const std::int64_t after = caret + static_cast<std::int64_t>(text.size());
    result.selection = std::vector<TextRange>{TextRange{after, after}};
    if (started) {
        result.effects.push_back(Effect::timer(timer));
        result.effects.push_back(Effect::message(TimerStart::message(timer.start, 0, context)));
    }
    return CommandStep::commit(std::move(result));
}

CommandStep InsertTimerItem::run(const EditContext& context) const {
    const auto [timer, started] = timerOrStarted(context);
    const std::u16string text = Timer::value(timer, context.now(), context.options().timerFormat);
    CommandStep step = commitBuffer(context, [&](EmacsBuffer& b) { Timer::timerItem(b, text); });
    // A failed insertion, such as in a list that is not a timer list, is returned as it is, and no
    // timer is started. The timer effects join a commit alone, so text and timer change together.
    if (!started || !step.isCommit()) return step;
    EditResult result = *step.editResult();
    result.effects.push_back(Effect::timer(timer));
    result.effects.push_back(Effect::message(TimerStart::message(timer.start, 0, context)));
    return CommandStep::commit(std::move(result));
}

bool TimerChangeTimes::applies(const EditContext& context) const {
    return !context.selection().empty() && !context.selection().front().empty();
}

CommandStep TimerChangeTimes::run(const EditContext& context) const {
    if (!applies(context)) return CommandStep::failed(u"The mark is not set now, so there is no region");
    const TextRange region = context.selection().front();
    const std::u16string& text = context.text();
    const std::u16string_view inside =
        std::u16string_view(text).substr(static_cast<size_t>(region.start), static_cast<size_t>(region.length()));
    const Regex time(u"[-+]?[0-9]+:[0-9]{2}:[0-9]{2}");
    const auto answer = context.answer(u"delta");
    if (!answer) {
        Prompt p;
        p.key = u"delta";
        p.message = u"Enter time difference like \"-1:08:26\".  Default is first time to zero: ";
        return CommandStep::prompt(std::move(p));
    }
    std::u16string deltaText = *answer;
    // A blank answer negates the first time of the region: "0:05:12" gives the delta "-0:05:12".
    // With no time in the region the text stays blank and is refused as unreadable below.
    if (isBlankText(deltaText))
        if (auto first = time.search(inside)) {
            const std::u16string_view found = first->group(inside, 0);
            deltaText = found.starts_with(u"-") ? std::u16string(found.substr(1)) : u"-" + std::u16string(found);
        }
    const auto fixed = Timer::fixIncomplete(deltaText);
    if (!fixed) return cannotParse(deltaText);
    const std::int64_t delta = Timer::secondsOf(*fixed);
    if (delta == 0) return CommandStep::failed(u"No change");

    // Every time of the region is replaced whole, with its sign and all the
    // digits of its hours, never a tail of it.
    std::u16string shifted(inside);
    const auto matches = time.findAll(inside);
    // Goes from the last match to the first, because a replacement can change the length
    // ("9:59:59" plus one second is "10:00:00") and would shift the offsets of later matches. With
    // a delta of -0:05:12, "0:07:42" becomes "0:02:30".
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        const std::u16string replacement = Timer::hms(saturatingAdd(Timer::secondsOf(it->group(inside, 0)), delta));
        shifted.replace(static_cast<size_t>(it->start()), static_cast<size_t>(it->end() - it->start()), replacement);
    }
    EditResult result;
    result.baseRevision = context.revision();
    // The edit is computed within the region, so its range is moved by the region's start to fit
    // the document.
    if (auto edit = minimalEdit(inside, shifted, 0, 0)) {
        edit->range.start += region.start;
        edit->range.end += region.start;
        result.edits.push_back(std::move(*edit));
    }
    return CommandStep::commit(std::move(result));
}

} // namespace quivane
