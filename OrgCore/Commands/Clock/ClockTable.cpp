/*
 * Reads the parameters of a clock table, turns time blocks such as "lastweek" into bounds with a
 * label, and adds up clocked minutes per heading. Control enters at clockTables, which turns the
 * scope into a list of files or a region of the buffer and calls tableData for it. tableData has
 * sum compute the minutes, then goes back to each row's heading for its title, tags and
 * properties. Heading offsets in the whole text tie the sums, the match filter and the buffer
 * together. tableData moves the buffer's point, so clockTables puts it back around those calls.
 */
#include "OrgCore/Commands/Clock/ClockTable.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <unordered_map>

#include "OrgCore/Agenda/Agenda.h"
#include "OrgCore/Agenda/AgendaSearch.h"
#include "OrgCore/Agenda/AgendaSource.h"
#include "OrgCore/Agenda/Archive.h"
#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Commands/Engine/EntryFields.h"
#include "OrgCore/Config/LispReader.h"
#include "OrgCore/Links/Links.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Parser/SetupFile.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::ClockTable {

namespace {

[[noreturn]] void noSuchBlock(std::u16string_view block) {
    throw EmacsBuffer::UserError(u"No such time block " + std::u16string(block));
}

const std::u16string_view monthNames[] = {u"January",   u"February", u"March",    u"April",
                                          u"May",       u"June",     u"July",     u"August",
                                          u"September", u"October",  u"November", u"December"};
const std::u16string_view dayNames[] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                        u"Thursday", u"Friday", u"Saturday"};

// An Instant counts milliseconds; bounds and clock moments are compared here as seconds in a
// double.
double secondsOf(Instant instant) {
    return static_cast<double>(instant.time_since_epoch().count()) / 1000.0;
}

// ISO week-numbering year and week of a day.
std::pair<std::int64_t, std::int64_t> isoYearWeek(std::int64_t day) {
    // The Thursday of a week decides which year the week belongs to. Friday 1 January 2021 goes
    // back four days to Monday and on three to Thursday 31 December 2020. That is 365 days after 1
    // January 2020, and 365 / 7 + 1 gives week 53 of 2020.
    const std::int64_t thursday = day - (Days::weekday(day) + 6) % 7 + 3;
    const std::int64_t year = Days::date(thursday).year;
    return {year, (thursday - Days::absolute(year, 1, 1)) / 7 + 1};
}

std::optional<std::int64_t> number(std::u16string_view digits) {
    return parseInt64(digits);
}

// Group 1 holds the stars, whose count is the level. A blank must follow them, so a line of bold
// text such as "*word*" is no heading.
const Regex& headingLine() {
    static const Regex pattern(u"^(\\*+)[ \\t]", Regex::multiline);
    return pattern;
}
// Groups 1 to 5 are the start's year, month, day, hour and minute, groups 6 to 10 the end's;
// clockMinutes relies on this numbering. A running clock has no second stamp and does not match.
const Regex& closedClock() {
    static const Regex pattern(
        u"^[ \\t]*CLOCK:[ \\t]*\\[([0-9]{4})-([0-9]{2})-([0-9]{2})[^\\]\\n]*? ([0-9]{1,2}):([0-9]{2})\\]-+"
        u"\\[([0-9]{4})-([0-9]{2})-([0-9]{2})[^\\]\\n]*? ([0-9]{1,2}):([0-9]{2})\\]",
        Regex::multiline);
    return pattern;
}
// A clock given as a bare length, such as "CLOCK: => 1:30", with the hours in group 1 and the
// minutes in group 2.
const Regex& durationClock() {
    static const Regex pattern(u"^[ \\t]*CLOCK:[ \\t]*=>[ \\t]+([0-9]+):([0-9]+)", Regex::multiline);
    return pattern;
}

} // namespace

// --- Parameters ---

Params::Params(std::u16string_view text, const std::map<std::u16string, Sexp>& defaults) : values(defaults) {
    // The parentheses make the reader see the whole parameter line as one list. If no list comes
    // back, the defaults stand alone.
    const auto forms = LispReader::read(u"(" + std::u16string(text) + u")");
    if (forms.empty() || !forms.front().sexp.isList()) return;
    const auto items = forms.front().sexp.items();
    // Items are taken strictly in pairs, so a last key without a value is dropped. A later pair
    // replaces an earlier one with the same key, as well as the default.
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
        const auto& key = items[i];
        if (key.isSymbol() && key.text().starts_with(u":")) values[key.text()] = items[i + 1];
    }
}

// The pointer leads into the map of values, so it must not outlive this object or a removal of its
// entry. Null means the key is neither given nor a default.
const Sexp* Params::value(std::u16string_view key) const {
    const auto it = values.find(std::u16string(key));
    return it == values.end() ? nullptr : &it->second;
}

// Accepts a symbol or a string, so :scope file and :scope "file" read alike. The symbol nil comes
// back as the text "nil", which callers have to test for.
std::optional<std::u16string> Params::symbol(std::u16string_view key) const {
    const Sexp* v = value(key);
    if (!v || !(v->isSymbol() || v->isString())) return std::nullopt;
    return v->text();
}

// A key counts as set by whatever value is not nil, so even :link 0 turns it on.
bool Params::flag(std::u16string_view key) const {
    const Sexp* v = value(key);
    return v && !v->isNilSymbol();
}

std::optional<std::int64_t> Params::integer(std::u16string_view key) const {
    const Sexp* v = value(key);
    if (!v || !v->isInteger()) return std::nullopt;
    return v->number();
}

const std::map<std::u16string, Sexp>& Params::defaults() {
    static const std::map<std::u16string, Sexp> table{
        {u":maxlevel", Sexp::integer(2)},   {u":scope", Sexp::symbol(u"file")},
        {u":wstart", Sexp::integer(1)},     {u":mstart", Sexp::integer(1)},
        {u":narrow", Sexp::symbol(u"40!")}, {u":indent", Sexp::symbol(u"t")},
        {u":lang", Sexp::string(u"en")},
    };
    return table;
}

// --- Time ranges ---

Block range(std::u16string_view block, Instant now, const CalendarContext& calendar, std::int64_t wstart,
            std::int64_t mstart) {
    const auto c = calendar.components(now);
    // The calendar numbers weekdays from 1 for Sunday, while dow runs from 0 for Sunday, the same
    // scale as wstart.
    std::int64_t y = c.year, m = c.month, d = c.day, dow = c.weekday - 1;
    std::int64_t shift = 0;
    std::u16string key(block);
    static const Regex year(u"([0-9]+)"), month(u"([0-9]+)-([0-9]{1,2})"), week(u"([0-9]+)-[wW]([0-9]{1,2})"),
        day(u"([0-9]+)-([0-9]{1,2})-([0-9]{1,2})"), shifted(u"([-+][0-9]+)$");
    // matchAt may stop before the end of the block, so the end is checked too. For "2024-05" the
    // year pattern matches just "2024" and is refused, which leaves the block to the month
    // pattern.
    auto whole = [&](const Regex& r) -> std::optional<Regex::Match> {
        auto match = r.matchAt(block, 0);
        if (match && match->end() == static_cast<std::int64_t>(block.size())) return match;
        return std::nullopt;
    };
    // Numbers too large for the calendar name no block.
    auto field = [&](const Regex::Match& match, size_t g) {
        auto n = number(match.group(block, g));
        if (!n || *n > CalendarContext::maximumYear) noSuchBlock(block);
        return *n;
    };
    // Full dates are tried before the shift, because "2024-05" also ends in a sign and digits and
    // would otherwise be read as the key "2024" shifted by -5.
    try {
        if (auto mt = whole(year)) {
            y = field(*mt, 1), m = 1, d = 1, key = u"year";
        } else if (auto mt = whole(month)) {
            y = field(*mt, 1), m = field(*mt, 2), d = 1, key = u"month";
        } else if (auto mt = whole(week)) {
            // The Monday of ISO week w: counted from the week holding 4 January.
            const std::int64_t jan4 = Days::absolute(field(*mt, 1), 1, 4);
            // For 2020-W01, 4 January is a Saturday, five days after its Monday, so the week
            // starts on 30 December 2019. The date is then handed on with dow 1, and a wstart
            // other than Monday still moves the start below.
            const std::int64_t monday = jan4 - (Days::weekday(jan4) + 6) % 7 + 7 * (field(*mt, 2) - 1);
            const auto date = Days::date(monday);
            y = date.year, m = date.month, d = date.day, dow = 1, key = u"week";
        } else if (auto mt = whole(day)) {
            y = field(*mt, 1), m = field(*mt, 2), d = field(*mt, 3), key = u"day";
        } else if (auto mt = shifted.search(block)) {
            const auto text = mt->group(block, 1);
            auto n = number(text[0] == u'+' ? text.substr(1) : text);
            // The limit keeps the later sums, such as seven times the shift, far from overflow.
            if (!n || *n > 1000000 || *n < -1000000) noSuchBlock(block);
            shift = *n;
            // What stands before the sign becomes the key: "thisweek-2" gives "thisweek" with a
            // shift of -2.
            key = std::u16string(block.substr(0, static_cast<size_t>(mt->start())));
        }
    } catch (const Days::RangeError&) {
        noSuchBlock(block);
    }
    // The names for the previous period are rewritten only when there is no shift. "lastweek-1"
    // therefore keeps its key, fits no kind below and ends as an unknown block.
    if (shift == 0) {
        if (key == u"yesterday")
            key = u"today", shift = -1;
        else if (key == u"lastweek")
            key = u"week", shift = -1;
        else if (key == u"lastmonth")
            key = u"month", shift = -1;
        else if (key == u"lastyear")
            key = u"year", shift = -1;
    }

    // From here on month and day may leave their usual ranges, for example month 13 as the end of
    // a December block. They go to calendar.instant as they are, and a result it cannot give is
    // refused below.
    std::int64_t sy = y, sm = m, sd = d, ey, em, ed, eh = 0;
    enum class Kind { day, week, month, year } kind;
    if (key == u"today" || key == u"day") {
        kind = Kind::day, sd = d + shift;
        // A day ends at hour 24 of the same date rather than at hour 0 of the next.
        ey = sy, em = sm, ed = sd, eh = 24;
    } else if (key == u"week" || key == u"thisweek") {
        kind = Kind::week;
        // Goes back to the last day wstart, then by whole weeks. On a Wednesday (dow 3) with
        // wstart 1 the remainder is 2, so the week starts at d - 2; a shift of -1 makes it d - 9.
        // Adding 7 before the remainder does not change it.
        sd = d - (-7 * shift + floorMod(dow - wstart + 7, 7));
        ey = sy, em = sm, ed = sd + 7;
    } else if (key == u"month" || key == u"thismonth") {
        // Both ends fall on day mstart, so with mstart 15 the block runs from the 15th of one
        // month to the 15th of the next.
        kind = Kind::month, sd = mstart, sm = m + shift;
        ey = sy, em = sm + 1, ed = sd;
    } else if (key == u"year" || key == u"thisyear") {
        kind = Kind::year, sd = 1, sm = 1, sy = y + shift;
        ey = sy + 1, em = 1, ed = 1;
    } else {
        noSuchBlock(block);
    }
    const auto start = calendar.instant(sy, sm, sd);
    const auto end = calendar.instant(ey, em, ed, eh);
    if (!start || !end) noSuchBlock(block);

    // The label is built from the resolved start, not from y, m and d, so it names the real date
    // after shifts have carried over into another month or year.
    const auto s = calendar.components(*start);
    std::u16string text;
    switch (kind) {
    case Kind::day:
        text = std::u16string(dayNames[s.weekday - 1]) + u", " + std::u16string(monthNames[s.month - 1]) +
               u" " + decimalText(s.day, 2) + u", " + decimalText(s.year, 4);
        break;
    case Kind::week: {
        const auto [isoYear, isoWeek] = isoYearWeek(Days::absolute(s.year, s.month, s.day));
        text = u"week " + decimalText(isoYear, 4) + u"-W" + decimalText(isoWeek, 2);
        break;
    }
    case Kind::month:
        text = std::u16string(monthNames[s.month - 1]) + u" " + decimalText(s.year, 4);
        break;
    case Kind::year:
        text = u"the year " + decimalText(s.year);
        break;
    }
    return Block{secondsOf(*start), secondsOf(*end), std::move(text)};
}

Range timeRange(const Params& params, Instant now, const CalendarContext& calendar) {
    // A block such as 2024 is read as an integer rather than a symbol, so it is turned back into
    // text for range.
    auto block = params.symbol(u":block");
    if (!block)
        if (auto n = params.integer(u":block")) block = decimalText(*n);
    // A block wins over :tstart and :tend, which are then not looked at. The value nil switches
    // the block off and lets them count again.
    if (block && *block != u"nil") {
        auto b = range(*block, now, calendar, params.integer(u":wstart").value_or(1),
                       params.integer(u":mstart").value_or(1));
        return Range{b.start, b.end, std::move(b.text)};
    }
    Range out;
    // A bound that is missing or not a string stays empty, which leaves that side of the range
    // open.
    auto operand = [&](std::u16string_view key) -> std::optional<double> {
        const Sexp* v = params.value(key);
        if (!v || !v->isString()) return std::nullopt;
        return TagsMatcher::matcherTime(v->text(), now, calendar);
    };
    out.start = operand(u":tstart");
    out.end = operand(u":tend");
    return out;
}

// Days appear only from 1440 minutes on: 75 gives "1:15", and 1530 leaves 90 after one day and
// gives "1d 1:30".
std::u16string duration(std::int64_t minutes) {
    const std::int64_t r = floorMod(minutes, 1440);
    std::u16string text = decimalText(r / 60) + u":" + decimalText(r % 60, 2);
    if (minutes >= 1440) text = decimalText(minutes / 1440) + u"d " + text;
    return text;
}

// --- Sums ---

namespace {

// A heading (its level) or a clock line (its minutes) of the region, at its
// offset in the whole text.
struct Mark {
    std::int64_t offset;
    bool heading;
    std::int64_t value; // level or minutes
};

// The moments of clock stamps, which are wall times: a day without a clock
// change is its midnight plus hours and minutes, so the calendar is asked
// once per day.
class StampMoments {
  public:
    explicit StampMoments(const CalendarContext& calendar) : calendar_(calendar) {}

    // The moment of the stamp whose year is group `g` of `m`, month, day,
    // hour and minute the groups after it.
    std::optional<double> at(std::u16string_view window, const Regex::Match& m, size_t g) {
        auto field = [&](size_t k) { return number(m.group(window, k)).value_or(0); };
        const std::int64_t y = field(g), mo = field(g + 1), d = field(g + 2), h = field(g + 3),
                           mi = field(g + 4);
        // The pattern lets through hours up to 99 and minutes up to 99. Times outside a normal day
        // skip the shortcut and are left to the calendar.
        if (h < 24 && mi < 60) {
            // Month and day have two digits each, so 2024-05-03 becomes 20240503 and no two dates
            // share a key.
            const std::int64_t key = (y * 100 + mo) * 100 + d;
            auto it = midnights_.find(key);
            if (it == midnights_.end()) {
                std::optional<double> midnight;
                const auto start = calendar_.instant(y, mo, d);
                const auto next = calendar_.instant(y, mo, d + 1);
                // On a day with a clock change, midnight plus hours would be off by the change.
                // Such a day, like one the calendar refuses, is stored as empty, so it is not
                // measured again and its stamps go to the calendar one by one.
                if (start && next && *next - *start == std::chrono::hours(24)) midnight = secondsOf(*start);
                it = midnights_.emplace(key, midnight).first;
            }
            // With a known midnight, 09:30 is simply 34200 seconds later.
            if (it->second) return *it->second + double(h * 3600 + mi * 60);
        }
        const auto t = calendar_.instant(y, mo, d, h, mi);
        if (!t) return std::nullopt;
        return secondsOf(*t);
    }

  private:
    // Held by reference, so the calendar must outlive this object; marksOf keeps one just for its
    // own run.
    const CalendarContext& calendar_;
    std::unordered_map<std::int64_t, std::optional<double>> midnights_;
};

// The minutes a clock line at `line` of the window adds, within the time
// bounds; nothing for a line that is no clock line. A closed clock ending
// before it starts counts in `negative`.
std::optional<std::int64_t> clockMinutes(std::u16string_view window, std::int64_t line,
                                         std::optional<double> tstart, std::optional<double> tend,
                                         StampMoments& moments, std::int64_t& negative) {
    if (const auto m = closedClock().matchAt(window, line)) {
        const auto start = moments.at(window, *m, 1);
        const auto end = moments.at(window, *m, 6);
        std::int64_t minutes = 0;
        // If the calendar refuses either stamp, the line still counts as a clock line but adds 0
        // minutes.
        if (start && end) {
            // Counted before the bounds are applied, so a reversed clock outside the time range is
            // reported too.
            if (*end < *start) ++negative;
            // The clock is cut to the range: one from 23:30 to 00:30 with tstart at that midnight
            // adds 30 minutes. A clock wholly outside ends up with to at or before from and adds
            // 0, as does a reversed one.
            const double from = tstart ? std::max(*start, *tstart) : *start;
            const double to = tend ? std::min(*end, *tend) : *end;
            if (to > from) minutes = static_cast<std::int64_t>((to - from) / 60.0);
        }
        return minutes;
    }
    // A bare length carries no date, so tstart and tend do not touch it. If its minutes overflow,
    // the line is treated as no clock line.
    if (const auto m = durationClock().matchAt(window, line)) {
        std::int64_t minutes = 0;
        const auto h = number(m->group(window, 1));
        const auto mi = number(m->group(window, 2));
        if (h && mi && !__builtin_mul_overflow(*h, 60, &minutes) &&
            !__builtin_add_overflow(minutes, *mi, &minutes))
            return minutes;
    }
    return std::nullopt;
}

// The headings and clock lines of the window, in text order. Only lines
// that start a heading or hold "CLOCK:" after blanks are matched against the
// patterns.
std::vector<Mark> marksOf(std::u16string_view window, std::int64_t windowStart, std::optional<double> tstart,
                          std::optional<double> tend, const CalendarContext& calendar,
                          std::int64_t& negative) {
    std::vector<Mark> marks;
    StampMoments moments(calendar);
    const auto size = static_cast<std::int64_t>(window.size());
    for (std::int64_t line = 0; line < size;) {
        const auto feed = window.find(u'\n', static_cast<size_t>(line));
        // The start of the next line, or the window's size for a last line without a line feed,
        // which ends the loop.
        const std::int64_t next =
            feed == std::u16string_view::npos ? size : static_cast<std::int64_t>(feed) + 1;
        const char16_t first = window[static_cast<size_t>(line)];
        if (first == u'*') {
            // Offsets are shifted by windowStart so that they stay valid in the whole text even
            // when the window is one subtree.
            if (const auto m = headingLine().matchAt(window, line))
                marks.push_back({windowStart + line, true, m->end(1) - m->start(1)});
        } else if (first == u'C' || first == u' ' || first == u'\t') {
            std::int64_t i = line;
            while (i < next &&
                   (window[static_cast<size_t>(i)] == u' ' || window[static_cast<size_t>(i)] == u'\t'))
                ++i;
            if (window.substr(static_cast<size_t>(i)).starts_with(u"CLOCK:"))
                if (const auto minutes = clockMinutes(window, line, tstart, tend, moments, negative))
                    marks.push_back({windowStart + line, false, *minutes});
        }
        line = next;
    }
    return marks;
}

// The sums of the headings, from the last mark back: each heading takes the
// minutes below it and those of its subheadings. With `include`, only the
// headings it lets in make rows, and the ancestors of such a heading too.
void addUp(std::vector<Mark> marks, const std::function<bool(std::int64_t)>& include, Sum& out) {
    std::vector<std::pair<std::int64_t, std::int64_t>> headings; // offset, level, in text order
    for (const auto& mark : marks)
        if (mark.heading) headings.emplace_back(mark.offset, mark.value);
    // Going backwards, the clock lines of an entry come before its heading, and subheadings before
    // their parent, so a heading's sum is complete when it is reached.
    std::stable_sort(marks.begin(), marks.end(),
                     [](const Mark& a, const Mark& b) { return a.offset > b.offset; });

    // levels[L] holds the minutes gathered for the next heading of level L further up, and
    // levels[0] the total. t holds the minutes of clock lines not yet given to a heading.
    std::vector<std::int64_t> levels(30, 0);
    std::int64_t t = 0;
    std::set<std::int64_t> forced;
    std::vector<SumRow> recorded;
    for (const auto& mark : marks) {
        if (!mark.heading) {
            t += mark.value;
            continue;
        }
        const std::int64_t s = mark.offset;
        const auto level = static_cast<size_t>(mark.value);
        // Levels have no upper limit, so the vector grows until the index fits.
        while (level >= levels.size())
            levels.resize(levels.size() * 2, 0);
        // Nothing was clocked in this heading or below it, so it makes no row.
        if (t <= 0 && levels[level] <= 0) continue;
        const bool included = include ? include(s) : true;
        bool row = false;
        if (included) {
            // The minutes go to this level and to those above it. With 10 minutes directly in "*
            // A" and 20 in its child "** B", B sets levels 0 to 2 to 20; then A adds 10 to levels
            // 0 and 1 and gets a row of 30.
            for (size_t i = 0; i <= level; ++i)
                levels[i] += t;
            recorded.push_back({s, mark.value, levels[level]});
            // An ancestor shown only for the sake of a matching heading: its row has the sum of
            // the matching headings below it, and its own minutes in t are dropped, from the total
            // as well.
            row = true;
        } else if (forced.count(s)) {
            recorded.push_back({s, mark.value, levels[level]});
            row = true;
        }
        // Walks back through the headings and takes each one with a lower level than the lowest so
        // far, which is the chain of parents. They lie earlier in the text, so the backward loop
        // has yet to reach them and finds them in forced.
        if (row && include) {
            // The ancestors of a shown heading are shown too.
            auto it = std::lower_bound(headings.begin(), headings.end(), std::make_pair(s, std::int64_t(0)));
            std::int64_t lowest = mark.value;
            while (it != headings.begin() && lowest > 1) {
                --it;
                if (it->second < lowest) {
                    forced.insert(it->first);
                    lowest = it->second;
                }
            }
        }
        t = 0;
        // This heading and what was below it are done, so a sibling further up must start from
        // zero. Lower indexes keep their sums for the parents; index 0 is never cleared, as a
        // heading has at least one star.
        std::fill(levels.begin() + static_cast<std::ptrdiff_t>(level), levels.end(), 0);
    }
    // Rows were recorded backwards and are returned in text order. Minutes still in t belong to
    // clock lines before the first heading of the region and are left out.
    out.rows.assign(recorded.rbegin(), recorded.rend());
    out.total = levels[0];
}

} // namespace

Sum sum(std::u16string_view text, TextRange region, std::optional<double> tstart, std::optional<double> tend,
        const CalendarContext& calendar, const std::function<bool(std::int64_t)>& include) {
    // The start is clamped first, so the end can be held between it and the text's size and the
    // length taken below is never negative.
    region.start = std::clamp<std::int64_t>(region.start, 0, static_cast<std::int64_t>(text.size()));
    region.end = std::clamp<std::int64_t>(region.end, region.start, static_cast<std::int64_t>(text.size()));
    const auto window =
        text.substr(static_cast<size_t>(region.start), static_cast<size_t>(region.end - region.start));
    Sum out;
    addUp(marksOf(window, region.start, tstart, tend, calendar, out.negative), include, out);
    return out;
}

FileTable tableData(EmacsBuffer& buffer, const std::optional<std::u16string>& path, const Params& params,
                    TextRange region, std::optional<double> tstart, std::optional<double> tend) {
    const std::int64_t maxlevel = params.integer(u":maxlevel").value_or(3);
    const bool link = params.flag(u":link");
    const bool showTags = params.flag(u":tags");
    std::vector<std::u16string> properties;
    if (const Sexp* p = params.value(u":properties"); p && p->isList())
        for (const auto& item : p->items())
            if (item.isString()) properties.push_back(item.text());

    const std::u16string_view text = buffer.text();
    std::function<bool(std::int64_t)> include;
    std::optional<AgendaSource> source;
    std::optional<TagsMatcher> matcher;
    std::map<std::int64_t, size_t> headingAt;
    // With :match the text is read into an AgendaSource once, and headingAt finds a heading by
    // offset, so the filter is a lookup and not a new parse per heading.
    if (const Sexp* match = params.value(u":match"); match && match->isString()) {
        matcher.emplace(match->text(), false);
        source.emplace(path.value_or(u""), std::u16string(text), buffer.settings());
        for (size_t i = 0; i < source->headings.size(); ++i)
            headingAt.emplace(source->headings[i].start, i);
        const TagsMatcher::Source facts{source->path, source->priorities.defaultValue};
        // Captures locals by reference, so it may only run while this call lasts; sum uses it and
        // does not keep it.
        include = [&, facts](std::int64_t offset) {
            const auto it = headingAt.find(offset);
            return it != headingAt.end() && matcher->matches(Agenda::matchFacts(source->headings[it->second]),
                                                             facts, buffer.now, buffer.calendar);
        };
    }
    const Sum sums = sum(text, region, tstart, tend, buffer.calendar, include);

    FileTable table{path, sums.total, {}, sums.negative};
    const auto alternation = buffer.keywordAlternation();
    // The groups are stars, keyword, priority, title and tags. The title is read as group 4, so
    // the keyword alternation must bring no capturing group of its own. The title matches lazily,
    // which leaves trailing tags to group 5.
    const std::u16string full = u"^(\\*+)(?: +(" + alternation +
                                u"))?(?: +(\\[#(?:[A-Z]|[0-9]|[1-5][0-9]|6[0-4])\\]))?(?: +(.*?))??"
                                u"(?:[ \\t]+(:[[:alnum:]_@#%:]+:))?[ \\t]*$";
    for (const auto& r : sums.rows) {
        // Headings deeper than :maxlevel lose just their row. Their minutes are already in the
        // sums of their parents and in the total.
        if (r.minutes < 1 || r.level > maxlevel) continue;
        buffer.setPoint(r.start);
        const auto m = buffer.lookingAt(full);
        if (!m) continue;
        // The COMMENT marker is not part of the title: "COMMENT Draft" becomes "Draft", while
        // "COMMENTS" stays as it is.
        std::u16string title = (*m)[4] ? std::u16string(buffer.slice(*(*m)[4])) : u"";
        if (title == u"COMMENT")
            title.clear();
        else if (title.starts_with(u"COMMENT "))
            title.erase(0, 8);

        Row row{r.level, title, {}, r.minutes, {}};
        if (link) {
            static const Regex cookie(u"\\[[0-9]*(?:%|/[0-9]*)\\]");
            // The link target is made from the full title, while the description loses statistics
            // cookies such as "[1/3]" or "[50%]" and the blanks around them.
            const std::u16string search = u"*" + Links::normalize(title, false);
            std::u16string description = Links::displayFormat(cookie.replaceAll(title, u""));
            const auto first = description.find_first_not_of(u" \t\n\r");
            description =
                first == std::u16string::npos
                    ? u""
                    : description.substr(first, description.find_last_not_of(u" \t\n\r") - first + 1);
            // With a path the link names the file before the heading, so it also leads there from
            // a table in another file.
            row.headline = Links::makeString(path ? u"file:" + *path + u"::" + search : search, description);
        }
        if (showTags) {
            // Reads the tags of the heading at the point, which was set to this row above.
            // Inherited tags come before the heading's own.
            const auto t = tags(buffer);
            row.tags = t.inherited;
            row.tags.insert(row.tags.end(), t.local.begin(), t.local.end());
        }
        if (!properties.empty()) {
            // The search stops at the next heading of whatever level, so a property of a
            // subheading is not taken for this one.
            buffer.setPoint(r.start);
            std::int64_t bound = buffer.length();
            const std::int64_t lineEnd = buffer.lineEnd(r.start);
            for (std::int64_t at = lineEnd; at < buffer.length(); at = buffer.lineEnd(at + 1))
                if (buffer.headingLevel(at + 1)) {
                    bound = at + 1;
                    break;
                }
            for (const auto& name : properties) {
                // Each name is searched from the heading again, so the order of names in
                // :properties need not follow their order in the text. A name that is not found
                // gets no entry in the row.
                buffer.setPoint(r.start);
                const std::u16string pattern =
                    u"^[ \\t]*:" + EmacsBuffer::regexEscape(name) + u":[ \\t]+(.*?)[ \\t]*$";
                if (auto found = buffer.searchForward(pattern, bound, true); found && (*found)[1])
                    row.properties[name] = std::u16string(buffer.slice(*(*found)[1]));
            }
            buffer.setPoint(r.start);
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

// --- Scopes ---

namespace {

[[noreturn]] void unknownScope(const Sexp& scope) {
    throw EmacsBuffer::UserError(u"Unknown scope: " + scope.description());
}

// "/a/b.org" gives "/a", "/b.org" keeps its slash and gives "/", and a name without a slash gives
// an empty text.
std::u16string folderOf(std::u16string_view path) {
    const auto slash = path.find_last_of(u'/');
    if (slash == std::u16string_view::npos) return u"";
    return std::u16string(path.substr(0, slash == 0 ? 1 : slash));
}

// The error code form of the call does not throw on a file system error; such a path counts as no
// folder.
bool isFolder(const std::u16string& path) {
    std::error_code error;
    return std::filesystem::is_directory(std::filesystem::path(utf16ToUtf8(path)), error);
}

bool exists(const std::u16string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(utf16ToUtf8(path)), error);
}

// The visible ".org" files of a folder in name order; none when unreadable.
std::vector<std::u16string> orgFilesIn(const std::u16string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator it(std::filesystem::path(utf16ToUtf8(folder)), error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Names that are not valid UTF-8 are left out, since the paths are kept as UTF-16 text.
        if (!name.starts_with(".") && name.ends_with(".org") && isValidUtf8(name)) names.push_back(name);
    }
    // A directory is listed in no fixed order, so sorting keeps the order of the tables the same
    // from run to run.
    std::sort(names.begin(), names.end());
    std::vector<std::u16string> out;
    for (const auto& name : names)
        out.push_back(folder + (folder.ends_with(u"/") ? u"" : u"/") + utf8ToUtf16(name));
    return out;
}

// The file list of a list scope.
std::vector<std::u16string> listedFiles(const EmacsBuffer& buffer, const Sexp& scope) {
    // The whole list is checked first, so one item that is not a string refuses the scope before a
    // folder is read.
    for (const auto& item : scope.items())
        if (!item.isString()) unknownScope(scope);
    std::vector<std::u16string> out;
    const auto& own = buffer.options().filePath;
    for (const auto& item : scope.items()) {
        std::u16string name = OrgPaths::expandingTilde(item.text(), OrgPaths::home());
        if (!name.starts_with(u"/")) {
            // A relative name needs the buffer's folder; without one it
            // would depend on the process's working folder, so it is skipped.
            if (!own) continue;
            name = folderOf(*own) + u"/" + name;
        }
        // clockTables recognizes the buffer's own file by comparing paths as text, so spellings of
        // one path must be brought to one form.
        name = SetupFile::standardizedPath(name);
        if (isFolder(name)) {
            for (auto& file : orgFilesIn(name))
                out.push_back(std::move(file));
        } else {
            out.push_back(name);
        }
    }
    return out;
}

std::optional<std::u16string> textOf(const EmacsBuffer& buffer, const std::u16string& path) {
    // The buffer's own file is taken from the buffer, so archive locations in unsaved edits count.
    if (buffer.options().filePath == path) return std::u16string(buffer.text());
    return SetupFile::readFile(path);
}

std::vector<std::u16string> withArchives(const EmacsBuffer& buffer,
                                         const std::vector<std::u16string>& files) {
    std::vector<std::u16string> out;
    auto add = [&](const std::u16string& path) {
        // Two files may share an archive, and an archive may be listed as a file itself; each path
        // is kept once, at its first place, so its minutes are not counted twice.
        if (std::find(out.begin(), out.end(), path) == out.end()) out.push_back(path);
    };
    for (const auto& file : files) {
        const auto text = textOf(buffer, file);
        // A file that cannot be read drops out together with its archives.
        if (!text) continue;
        add(file);
        for (const auto& archive :
             Archive::allArchiveFiles(*text, file, buffer.options().archiveLocation, exists))
            add(archive);
    }
    return out;
}

// A file of a list scope: its text and its in-buffer settings over the
// defaults (the settings need only the line table, not the whole tree).
std::optional<FileCache::File> readOrgFile(const std::u16string& path) {
    auto text = SetupFile::readFile(path);
    if (!text) return std::nullopt;
    // The text is shared and constant, so a cached file can serve several tables without being
    // read again.
    auto shared = std::make_shared<const std::u16string>(std::move(*text));
    OrgSettings settings = Parser(*shared, OrgSettings::defaults()).settings;
    return FileCache::File{std::move(shared), std::move(settings)};
}

} // namespace

Tables clockTables(EmacsBuffer& buffer, const Params& params, std::int64_t begin,
                   std::optional<double> tstart, std::optional<double> tend, FileCache* cache) {
    const Sexp* scopeValue = params.value(u":scope");
    const auto& own = buffer.options().filePath;
    std::optional<std::vector<std::u16string>> files;
    std::optional<std::u16string> word;
    bool archives = false;
    // A list names files, a symbol or string is a scope word, and a missing or empty value means
    // the buffer itself.
    if (scopeValue && scopeValue->isList() && !scopeValue->isEmptyList()) {
        files = listedFiles(buffer, *scopeValue);
    } else if (!scopeValue || scopeValue->isEmptyList()) {
        word = u"file";
    } else if (scopeValue->isSymbol() || scopeValue->isString()) {
        word = scopeValue->text();
    } else {
        unknownScope(*scopeValue);
    }

    if (word == u"agenda") {
        files = buffer.options().agendaFiles.value_or(std::vector<std::u16string>{});
    } else if (word == u"agenda-with-archives") {
        // Without configured agenda files the list is empty, and the result has no tables rather
        // than an error.
        files = withArchives(buffer, buffer.options().agendaFiles.value_or(std::vector<std::u16string>{}));
    } else if (word == u"file-with-archives" && own) {
        // A buffer without a path has no archives to look up; the word then falls through to the
        // whole buffer below.
        files = withArchives(buffer, {*own});
        archives = true;
    }

    if (files) {
        Tables out;
        out.multifile = !archives && !params.flag(u":hidefiles");
        for (const auto& path : *files) {
            // The buffer itself is used for its own file, so unsaved clock lines count and the
            // file is not read from disk.
            if (own && path == *own) {
                const std::int64_t back = buffer.point();
                out.tables.push_back(tableData(buffer, path, params, {0, buffer.length()}, tstart, tend));
                buffer.setPoint(back);
                continue;
            }
            std::optional<FileCache::File> fresh;
            const std::optional<FileCache::File>* file = &fresh;
            if (cache) {
                // A file that could not be read is stored as an empty entry, so with a cache it is
                // tried once and not again for each table.
                auto it = cache->files.find(path);
                if (it == cache->files.end()) it = cache->files.emplace(path, readOrgFile(path)).first;
                file = &it->second;
            } else {
                fresh = readOrgFile(path);
            }
            if (!*file) continue;
            // The other file brings its own settings, such as its keywords, but shares the
            // options, moment and calendar of the calling buffer, so relative times mean the same
            // in each table.
            EmacsBuffer other((*file)->text, 0, (*file)->settings, buffer.options(), buffer.now,
                              buffer.calendar);
            out.tables.push_back(tableData(other, path, params, {0, other.length()}, tstart, tend));
        }
        return out;
    }

    TextRange region{0, buffer.length()};
    static const Regex treeN(u"tree[0-9]+");
    if (word == u"file" || word == u"nil" || word == u"file-with-archives") {
        // the whole buffer
    } else if (word == u"subtree" || word == u"tree" || treeN.matchesWhole(*word)) {
        // An offset outside the text, such as one left from before an edit, is brought back into
        // it.
        buffer.setPoint(std::clamp<std::int64_t>(begin, 0, buffer.length()));
        if (buffer.outlineLevel() == 0) throw EmacsBuffer::UserError(u"Before first headline");
        std::int64_t heading = buffer.backToHeading();
        if (*word != u"subtree") {
            // "tree2" gives n = 2, and plain "tree" leaves n empty, which means climbing to level
            // 1. Digits too large for a number make the scope unknown.
            const std::optional<std::int64_t> n =
                *word == u"tree" ? std::nullopt : parseDigits(std::u16string_view(*word).substr(4));
            if (*word != u"tree" && !n) unknownScope(*scopeValue);
            auto level = [&] { return *buffer.headingLevel(heading); };
            // Climbs until the level is at most n. From a level 4 heading directly under a level 2
            // one, tree3 ends at level 2, as there is no level 3 between them.
            while (n ? *n < level() : level() > 1) {
                // The nearest heading above with fewer stars.
                const std::int64_t own_level = level();
                std::optional<std::int64_t> parent;
                for (std::int64_t at = heading; at > 0;) {
                    // at is a line start, so at - 1 is the line feed before it, and its line start
                    // is that of the line above.
                    at = buffer.lineStart(at - 1);
                    if (auto l = buffer.headingLevel(at); l && *l < own_level) {
                        parent = at;
                        break;
                    }
                }
                // No heading above has fewer stars, so the climb ends here even if the wanted
                // level is not reached, as with tree0.
                if (!parent) break;
                heading = *parent;
            }
        }
        // endOfSubtree works from the point, which must therefore stand on the heading the climb
        // ended at.
        buffer.setPoint(heading);
        const std::int64_t end = buffer.endOfSubtree(true);
        region = {heading, end};
    } else {
        // scopeValue is not null here: without a value the word is "file", which was handled
        // above.
        unknownScope(*scopeValue);
    }
    const std::int64_t back = buffer.point();
    Tables out;
    out.tables.push_back(tableData(buffer, own, params, region, tstart, tend));
    buffer.setPoint(back);
    return out;
}

} // namespace quivane::ClockTable
