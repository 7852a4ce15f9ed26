#include "OrgCore/Commands/Clock/ClockReport.h"

#include <algorithm>
#include <array>
#include <map>

#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Syntax/SectionChange.h"

namespace quivane::ClockReport {

namespace {

const Regex& clockLine() {
    static const Regex pattern(
        u"CLOCK: \\[([0-9]{4}-[0-9]{2}-[0-9]{2}) [A-Za-z]{3} [0-9:]{5}\\]--"
        u"\\[([0-9]{4}-[0-9]{2}-[0-9]{2}) [A-Za-z]{3} ([0-9:]{5})\\] => +([0-9]+):([0-9]+)");
    return pattern;
}

// Where "CLOCK: [" next starts at or after `from`. The words are looked for
// with a table of skips: most of a file is prose full of capitals, where
// stopping at each "C" costs more than jumping over what cannot match.
std::size_t clockWords(std::u16string_view text, std::size_t from) {
    static constexpr std::u16string_view words = u"CLOCK: [";
    static constexpr std::size_t n = words.size();
    static constexpr auto skips = [] {
        std::array<std::uint8_t, 128> table{};
        table.fill(static_cast<std::uint8_t>(n));
        for (std::size_t i = 0; i + 1 < n; ++i)
            table[words[i]] = static_cast<std::uint8_t>(n - 1 - i);
        return table;
    }();
    for (std::size_t i = from; i + n <= text.size();) {
        const char16_t last = text[i + n - 1];
        if (last == u'[' && text.substr(i, n) == words) return i;
        i += last < 128 ? skips[last] : n;
    }
    return std::u16string_view::npos;
}

std::u16string_view trimWhite(std::u16string_view s) {
    const auto first = s.find_first_not_of(u" \t\n\r");
    if (first == std::u16string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(u" \t\n\r") - first + 1);
}

bool inRange(const std::u16string& date, const std::optional<std::u16string>& from,
             const std::optional<std::u16string>& to) {
    return (!from || date >= *from) && (!to || date <= *to);
}

std::u16string padRight(std::u16string_view cell, std::int64_t width) {
    std::u16string out(cell);
    const auto n = graphemeCount(cell);
    if (n < width) out.append(static_cast<size_t>(width - n), u' ');
    return out;
}

std::u16string padLeft(std::u16string_view cell, std::int64_t width) {
    const auto n = graphemeCount(cell);
    std::u16string out;
    if (n < width) out.append(static_cast<size_t>(width - n), u' ');
    return out + std::u16string(cell);
}

std::u16string row(std::u16string_view a, std::u16string_view b, std::u16string_view c) {
    return u"| " + padRight(a, 12) + u" | " + padRight(b, 45) + u" | " + padLeft(c, 5) + u" |\n";
}

} // namespace

std::vector<Entry> entries(std::u16string_view text, const OrgSettings& settings) {
    return entries(text, DocumentModel(OrgParser::parse(text, settings)));
}

namespace {

// The entries of the clock lines that start within [from, to), which begins
// and ends at line starts.
std::vector<Entry> entriesIn(std::u16string_view text, const DocumentModel& model, std::size_t from,
                             std::size_t to) {
    const auto& headings = model.headings;
    std::vector<Entry> out;
    // A clock line never reaches past its line, so a part of the text that
    // ends with a line has the same matches as the whole text there.
    const std::u16string_view part = text.substr(0, std::min(to, text.size()));
    // Every match starts with the same words; finding them first spares the
    // regular expression the rest of a large file.
    std::vector<Regex::Match> matches;
    while ((from = clockWords(part, from)) != std::u16string_view::npos) {
        if (auto m = clockLine().matchAt(part, static_cast<std::int64_t>(from))) {
            from = static_cast<std::size_t>(m->end());
            matches.push_back(std::move(*m));
        } else {
            ++from;
        }
    }
    // The matches come in text order, so the heading after each is found
    // by galloping on from the one after the match before: the headings are
    // large, and a search over all of them for every match would touch far
    // more of them than lie between two clock lines.
    std::size_t after = 0;
    const auto startsAfter = [&](std::size_t i, std::int64_t at) {
        return headings[i].headingRange.start > at;
    };
    for (const auto& m : matches) {
        std::size_t step = 1;
        std::size_t low = after;
        while (after < headings.size() && !startsAfter(after, m.start())) {
            low = after + 1;
            after = std::min(after + step, headings.size());
            step *= 2;
        }
        after = static_cast<std::size_t>(
            std::upper_bound(
                headings.begin() + static_cast<std::ptrdiff_t>(low),
                headings.begin() + static_cast<std::ptrdiff_t>(after), m.start(),
                [](std::int64_t at, const HeadingInfo& h) { return at < h.headingRange.start; }) -
            headings.begin());
        if (after == 0) continue;
        const HeadingInfo& heading = headings[after - 1];
        std::u16string_view title = trimWhite(heading.title);
        if (title == u"COMMENT")
            title = {};
        else if (title.starts_with(u"COMMENT "))
            title.remove_prefix(8);
        const auto h = parseDigits(m.group(part, 4));
        const auto mi = parseDigits(m.group(part, 5));
        std::int64_t minutes = 0;
        if (!h || !mi || __builtin_mul_overflow(*h, 60, &minutes) ||
            __builtin_add_overflow(minutes, *mi, &minutes))
            continue;
        out.push_back(
            {std::u16string(m.group(part, 1)), std::u16string(title), minutes, heading.headingRange.start});
    }
    return out;
}

} // namespace

std::vector<Entry> entries(std::u16string_view text, const DocumentModel& model) {
    return entriesIn(text, model, 0, text.size());
}

void EntriesTracker::reset() {
    tree_.reset();
    entries_.clear();
}

const std::vector<Entry>& EntriesTracker::update(std::u16string_view text, const OrgTree& tree,
                                                 const DocumentModel& model) {
    // Headings read with other settings may have other titles: then nothing is kept.
    const bool comparable = tree_ && tree_->green() && tree.green() && tree_->settings() == tree.settings();
    const std::optional<SectionChange> change =
        comparable ? changedSections(*tree_->green(), *tree.green())
                   : SectionChange{0, -1, static_cast<std::int64_t>(text.size())};
    if (!change) return entries_;
    tree_ = tree;
    if (change->oldEnd < 0) {
        entries_ = ClockReport::entries(text, model);
        return entries_;
    }
    // An entry belongs to the heading above its clock line, and a heading's
    // lines lie in one section, so the entries of the changed sections are
    // those whose headings start there.
    std::vector<Entry> fresh = entriesIn(text, model, static_cast<std::size_t>(change->start),
                                         static_cast<std::size_t>(change->newEnd));
    spliceSections(
        entries_, *change, std::move(fresh), [](const Entry& e) { return e.start; },
        [](Entry& e, std::int64_t delta) { e.start += delta; });
    return entries_;
}

std::vector<HeadingTotal> byHeading(const std::vector<Entry>& list, const std::optional<std::u16string>& from,
                                    const std::optional<std::u16string>& to) {
    std::map<std::int64_t, HeadingTotal> groups;
    for (const auto& e : list) {
        if (!inRange(e.date, from, to)) continue;
        auto [it, fresh] = groups.try_emplace(e.start, HeadingTotal{e.start, e.heading, 0});
        // Durations come from the file; one that would carry the sum past
        // what an integer holds is left out rather than wrapping it.
        std::int64_t sum = 0;
        if (!__builtin_add_overflow(it->second.minutes, e.minutes, &sum)) it->second.minutes = sum;
    }
    std::vector<HeadingTotal> out;
    for (auto& [start, total] : groups)
        out.push_back(std::move(total));
    return out;
}

std::u16string hours(std::int64_t minutes) {
    return decimalText(minutes / 60) + u":" +
           decimalText(minutes % 60 < 0 ? -(minutes % 60) : minutes % 60, 2);
}

std::u16string isoWeek(std::u16string_view date) {
    std::vector<std::int64_t> numbers;
    size_t start = 0;
    while (start <= date.size()) {
        size_t end = date.find(u'-', start);
        if (end == std::u16string_view::npos) end = date.size();
        if (end > start)
            if (auto n = parseInt64(date.substr(start, end - start))) numbers.push_back(*n);
        start = end + 1;
    }
    if (numbers.size() != 3) return std::u16string(date);
    try {
        const std::int64_t d = Days::absolute(numbers[0], numbers[1], numbers[2]);
        const std::int64_t sinceMonday = (Days::weekday(d) + 6) % 7;
        const std::int64_t thursday = d - sinceMonday + 3;
        const std::int64_t y = Days::date(thursday).year;
        const std::int64_t week = (thursday - Days::absolute(y, 1, 1)) / 7 + 1;
        return decimalText(y, 4) + u"-W" + decimalText(week, 2);
    } catch (const Days::RangeError&) {
        return std::u16string(date);
    }
}

std::u16string timeReport(const std::vector<Entry>& list, const std::optional<std::u16string>& start,
                          const std::optional<std::u16string>& end) {
    // Keyed by code points so that the order is that of Unicode scalars.
    std::map<std::pair<std::u32string, std::u32string>,
             std::pair<std::pair<std::u16string, std::u16string>, std::int64_t>>
        days;
    for (const auto& e : list) {
        if (!inRange(e.date, start, end)) continue;
        auto& slot = days[{toScalars(e.date), toScalars(e.heading)}];
        slot.first = {e.date, e.heading};
        slot.second += e.minutes;
    }
    const std::u16string separator = u"|" + std::u16string(14, u'-') + u"+" + std::u16string(47, u'-') +
                                     u"+" + std::u16string(7, u'-') + u"|\n";
    std::u16string out = u"#+title: Time Report\n\n" + row(u"Date", u"Code", u"Hours") + separator;
    std::optional<std::u16string> week;
    std::int64_t total = 0;
    for (const auto& [key, value] : days) {
        const auto& [names, minutes] = value;
        const auto label = isoWeek(names.first);
        if (week && label != *week) {
            out += separator + row(*week, u"WEEK TOTAL", hours(total)) + separator;
            total = 0;
            week = label;
        }
        if (!week) week = label;
        total += minutes;
        out += row(names.first, names.second, hours(minutes));
    }
    if (week) out += separator + row(*week, u"WEEK TOTAL", hours(total));
    return out + u"\n";
}

} // namespace quivane::ClockReport
