/*
 * Models a repeating task as a habit: reads its schedule and completion log, ranks its urgency and
 * draws its history as a row of day cells. Parsing turns a timestamp and the entry text into
 * absolute day numbers, which the later steps compare and subtract directly. The record can be
 * stored as JSON and read back, with its repeats checked again on the way in. The graph replays
 * completions day by day to find when the task was due, and its glyphs are then spliced into an
 * agenda line.
 */
#include "OrgCore/Agenda/Habit.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "OrgCore/Agenda/AgendaText.h"
#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Semantic/DisplayWidth.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/UserError.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

// Hours match here but not in the duration pattern. An hour repeat is therefore refused by
// `parse`, and an hour deadline after the slash is ignored.
const Regex& repeatRegex() {
    static const Regex r(u"[+.]?\\+[0-9]+[hdwmy](/[0-9]+[hdwmy])?");
    return r;
}
const Regex& durationRegex() {
    static const Regex r(u"([0-9]+)([dwmy])");
    return r;
}

} // namespace

// A stored deadline day wins. `parse` sets it whenever it sets the deadline repeat, so the middle
// case is for records holding the repeat alone.
std::int64_t Habit::deadline() const {
    if (deadlineDay) return *deadlineDay;
    if (deadlineRepeatDays) return scheduled + scheduledRepeat - 1;
    return scheduled;
}

// Scheduled on day 100 with deadline 102, the score is 1010 on day 101, 1170 on day 102 (1000 + 20
// + 50 + 100) and 1230 on day 103. Before the deadline `k` is zero or negative and weighs ten a
// day; from the deadline on it weighs a hundred.
std::int64_t Habit::urgency(std::int64_t today) const {
    const auto d = deadline();
    std::int64_t u = 1000 + 10 * (today - scheduled);
    if (scheduled != d && today == d) u += 50;
    const auto k = today - d + 1;
    u += k > 0 ? 100 * k : 10 * k;
    return u;
}

// Reads the first duration found, so a whole repeater such as .+2d/4d gives 2. Fractions are
// dropped after multiplying: 1m is 30 days, 2m is 60.
std::optional<std::int64_t> Habit::days(std::u16string_view text) {
    const auto m = durationRegex().search(text);
    if (!m) return std::nullopt;
    const auto count = m->group(text, 1);
    // Fifteen digits are exact in a double, and even as years the product fits 64 bits, so the
    // cast below cannot overflow.
    if (count.size() > 15) return std::nullopt; // beyond any sensible day count
    double n = 0;
    for (const char16_t c : count) n = n * 10 + (c - u'0');
    const auto unit = m->group(text, 2);
    const double factor = unit == u"d" ? 1 : unit == u"w" ? 7 : unit == u"m" ? 30.4 : 365.25;
    return static_cast<std::int64_t>(std::floor(n * factor));
}

// Gives none without a date or a repeat, for a repeat under one day such as +0d, and for a
// deadline interval no longer than the repeat.
std::optional<Habit> Habit::parse(std::u16string_view entry, std::u16string_view scheduled,
                                  const std::vector<std::u16string>& doneKeywords) {
    const auto day = Days::absoluteOf(scheduled);
    if (!day) return std::nullopt;
    const auto repeat = repeatRegex().search(scheduled);
    if (!repeat) return std::nullopt;
    const auto r = repeat->group(scheduled, 0);
    const auto sr = days(r);
    if (!sr || *sr < 1) return std::nullopt;
    Habit habit;
    habit.scheduled = *day;
    habit.scheduledRepeat = *sr;
    size_t mark = 0;
    while (mark < r.size() && (r[mark] == u'.' || r[mark] == u'+')) ++mark;
    habit.repeatType = std::u16string(r.substr(0, mark));
    static const Regex interval(u"/[0-9]+[dwmy]");
    if (auto slash = interval.search(r)) {
        const auto dr = days(slash->group(r, 0).substr(1));
        if (!dr || *sr >= *dr) return std::nullopt;
        habit.deadlineRepeatDays = *dr;
        // For .+2d/4d scheduled on day 100 the deadline is day 102.
        habit.deadlineDay = *day + *dr - *sr;
    }
    std::u16string keywords;
    for (const auto& k : doneKeywords) {
        if (!keywords.empty()) keywords += u'|';
        keywords += AgendaText::escaped(k);
    }
    // The date stands in both alternatives, so it lands in group 1 for a state change and group 2
    // for a closing note.
    const std::u16string date = u"\\[([0-9]{4}-[0-9]{2}-[0-9]{2} ?[^\\]\\r\\n>]*?)\\]";
    const Regex log(u"^[ \\t]*-[ \\t]+(?:State \"(?:" + keywords + u")\".*" + date + u"|CLOSING NOTE " + date + u")",
                    Regex::caseInsensitive | Regex::multiline);
    std::int64_t from = 0;
    while (habit.doneDates.size() < maxDoneDates) {
        const auto m = log.search(entry, from);
        if (!m) break;
        const auto captured = m->matched(1) ? m->group(entry, 1) : m->group(entry, 2);
        // Inserting at the front reverses the text order, so a log written newest first ends up
        // oldest first. At the cap, the entries nearest the top are the ones kept.
        if (auto done = Days::absoluteOf(captured)) habit.doneDates.insert(habit.doneDates.begin(), *done);
        from = m->end() > m->start() ? m->end() : m->end() + 1;
    }
    return habit;
}

std::string Habit::encode() const {
    nlohmann::json j;
    j["scheduled"] = scheduled;
    j["scheduledRepeat"] = scheduledRepeat;
    if (deadlineDay) j["deadlineDay"] = *deadlineDay;
    if (deadlineRepeatDays) j["deadlineRepeatDays"] = *deadlineRepeatDays;
    j["doneDates"] = doneDates;
    j["repeatType"] = utf16ToUtf8(repeatType);
    return j.dump();
}

// Missing keys, wrong types and malformed JSON all surface as the same `UserError`.
Habit Habit::decode(std::string_view json) {
    try {
        const auto j = nlohmann::json::parse(json);
        Habit h;
        h.scheduled = j.at("scheduled").get<std::int64_t>();
        h.scheduledRepeat = j.at("scheduledRepeat").get<std::int64_t>();
        // The presence test must come first: indexing a const JSON object by a missing key is
        // undefined.
        if (j.contains("deadlineDay") && !j["deadlineDay"].is_null()) h.deadlineDay = j["deadlineDay"].get<std::int64_t>();
        if (j.contains("deadlineRepeatDays") && !j["deadlineRepeatDays"].is_null())
            h.deadlineRepeatDays = j["deadlineRepeatDays"].get<std::int64_t>();
        h.doneDates = j.at("doneDates").get<std::vector<std::int64_t>>();
        h.repeatType = utf8ToUtf16(j.at("repeatType").get<std::string>());
        // The graph divides by the repeat: a damaged file must not get that far.
        if (h.scheduledRepeat < 1 || (h.deadlineRepeatDays && *h.deadlineRepeatDays <= h.scheduledRepeat))
            throw UserError("The habit record is damaged.");
        return h;
    } catch (const nlohmann::json::exception&) {
        throw UserError("The habit record is damaged.");
    }
}

// Compares against `rawValue`, so the spellings live in one place, but a new face must also be
// added to this list.
std::optional<Habit::Face> Habit::faceFromRawValue(std::u16string_view raw) {
    for (const auto f : {Face::clear, Face::clearFuture, Face::ready, Face::readyFuture, Face::alert, Face::alertFuture,
                         Face::overdue, Face::overdueFuture})
        if (rawValue(f) == raw) return f;
    return std::nullopt;
}

std::u16string Habit::rawValue(Face face) {
    switch (face) {
    case Face::clear: return u"clear";
    case Face::clearFuture: return u"clearFuture";
    case Face::ready: return u"ready";
    case Face::readyFuture: return u"readyFuture";
    case Face::alert: return u"alert";
    case Face::alertFuture: return u"alertFuture";
    case Face::overdue: return u"overdue";
    case Face::overdueFuture: return u"overdueFuture";
    }
    return u"clear";
}

// Covers `today - preceding` up to but not including `today + following`. It sorts a copy of the
// dates, so `doneDates` may be in any order.
std::vector<Habit::Cell> Habit::graph(std::int64_t today, std::int64_t preceding, std::int64_t following) const {
    // A decoded record could carry no repeat at all; a day is the least.
    const std::int64_t r = std::max<std::int64_t>(scheduledRepeat, 1);
    const std::int64_t dr = deadlineRepeat();
    auto dates = doneDates;
    std::stable_sort(dates.begin(), dates.end());
    const size_t n = dates.size();
    const std::int64_t start = today - preceding;
    const std::int64_t end = today + following;
    // Throughout the walk `last` is the latest completion before the current day and `i` indexes
    // the first one not yet passed.
    std::optional<std::int64_t> last;
    size_t i = 0;
    while (i < n && dates[i] < start) last = dates[i++];

    using Pair = std::pair<Face, Face>;
    // Each pair holds two shades of one state, and the loop below picks one. A completion on the
    // deadline day itself counts as ready, not alert.
    auto byDay = [](std::int64_t d, std::int64_t s, std::int64_t deadlineDay, bool done) -> Pair {
        if (d < s) return {Face::clear, Face::clearFuture};
        if (d < deadlineDay) return {Face::ready, Face::readyFuture};
        if (d == deadlineDay) return done ? Pair{Face::ready, Face::readyFuture} : Pair{Face::alert, Face::alertFuture};
        return {Face::overdue, Face::overdueFuture};
    };
    // The day the habit was due when `last` was its latest completion.
    auto dueThen = [&]() -> std::int64_t {
        // With no completions left, the present schedule already applies. Callers must have `last`
        // set, as it is dereferenced below.
        if (i == n) return scheduled;
        if (repeatType == u".+") return *last + r;
        // Each remaining completion moved the schedule by one repeat, so they are undone:
        // scheduled 100, repeat 7 and two left gives 86.
        if (repeatType == u"+") return scheduled - std::int64_t(n - i) * r;
        const std::int64_t first = dates[0];
        // Finds the first due day after the first completion in step with the schedule: scheduled
        // 100, repeat 7, first done 75 gives shift 4 and day 79. The second modulo keeps the shift
        // from going negative.
        const std::int64_t shift = ((scheduled - first) % r + r) % r;
        std::int64_t s = first + (shift > 0 ? shift : r);
        if (n != 1 && first != *last)
            for (size_t k = 1; k < n; ++k) {
                // Moves at least one repeat, and past the completion if it was late: from 79, done
                // on 80 gives 86, done on 95 gives 100.
                s += (std::max<std::int64_t>(dates[k] - s, 0) / r + 1) * r;
                if (dates[k] == *last) break;
            }
        return s;
    };

    std::vector<Cell> cells;
    for (std::int64_t d = start; d < end; ++d) {
        const bool done = i < n && dates[i] == d;
        Pair faces;
        if (d < today && !last && scheduled >= today) {
            faces = n > 0 && dates[0] == d ? Pair{Face::ready, Face::readyFuture} : Pair{Face::clear, Face::clearFuture};
        } else if (d < today && last) {
            const auto s = dueThen();
            // With `r` 2, `dr` 4 and a due day of 102, days 102 and 103 are ready, 104 is alert
            // and 105 overdue.
            faces = byDay(d, s, s + dr - r, done);
        } else {
            faces = byDay(d, scheduled, deadline(), done);
        }
        Cell cell{d, u' ', faces.first};
        if (done) {
            cell.glyph = u'*';
            while (i < n && dates[i] == d) ++i;
            // Set after the faces are chosen, since a completion is judged against the one before
            // it. Repeated dates are skipped above so that a day gets one cell.
            last = d;
            cell.face = d <= today ? faces.first : faces.second;
        } else {
            cell.glyph = d == today ? u'!' : u' ';
            if (d < today)
                cell.face = faces.first == Face::overdue ? faces.first : faces.second;
            else
                cell.face = d == today ? faces.first : faces.second;
        }
        cells.push_back(cell);
    }
    return cells;
}

// Returns text alone; the faces in `cells` are not carried over. A wide character straddling
// `column` is kept whole, which starts the graph one column later.
std::u16string Habit::insertGraph(const std::vector<Cell>& cells, std::u16string_view line, std::int64_t column) {
    std::vector<std::u16string> chars;
    forEachGrapheme(line, [&](std::int64_t s, std::int64_t e) {
        chars.emplace_back(line.substr(size_t(s), size_t(e - s)));
        return true;
    });
    std::int64_t width = 0;
    size_t k = 0;
    while (width < column && k < chars.size()) width += displayWidthOf(chars[k++]);
    if (width < column) {
        chars.insert(chars.end(), size_t(column - width), u" ");
        k = chars.size();
    }
    // Removes up to 29 clusters, fewer near the end of the line. One more than the number of cells
    // goes back in, so following text keeps its place when there are 28 cells.
    chars.erase(chars.begin() + std::ptrdiff_t(k), chars.begin() + std::ptrdiff_t(std::min(chars.size(), k + 29)));
    std::vector<std::u16string> glyphs;
    for (const auto& c : cells) glyphs.emplace_back(1, c.glyph);
    glyphs.emplace_back(u" ");
    chars.insert(chars.begin() + std::ptrdiff_t(k), glyphs.begin(), glyphs.end());
    std::u16string out;
    for (const auto& c : chars) out += c;
    return out;
}

} // namespace quivane
