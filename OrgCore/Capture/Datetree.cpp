#include "OrgCore/Capture/Datetree.h"

#include <algorithm>
#include <array>

#include "OrgCore/Capture/Capture.h"
#include "OrgCore/Capture/CaptureLines.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Regex.h"

namespace quivane::Datetree {

namespace {

using Group = CaptureTemplate::TreeType::Group;

constexpr std::array<std::u16string_view, 12> months{u"January",   u"February", u"March",    u"April",
                                                     u"May",       u"June",     u"July",     u"August",
                                                     u"September", u"October",  u"November", u"December"};
constexpr std::array<std::u16string_view, 7> weekdays{u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                                      u"Thursday", u"Friday", u"Saturday"};

// The key of a text: the first group of the pattern's first match.
std::optional<std::u16string> keyOf(const std::u16string& pattern, std::u16string_view text) {
    const auto m = EmacsBuffer::regex(pattern)->search(text);
    if (!m || !m->matched(1)) return std::nullopt;
    return std::u16string(m->group(text, 1));
}

// Releases the region markers however the walk ends.
struct Region {
    EmacsBuffer& buffer;
    EmacsBuffer::MarkerRef low;
    EmacsBuffer::MarkerRef high;
    ~Region() {
        buffer.release(low);
        buffer.release(high);
    }
};

} // namespace

std::u16string_view monthName(std::int64_t month) {
    return months.at(static_cast<std::size_t>(floorMod(month - 1, 12)));
}

std::u16string_view weekdayName(std::int64_t weekday) {
    return weekdays.at(static_cast<std::size_t>(floorMod(weekday, 7)));
}

std::vector<Level> levels(const CaptureTemplate::TreeType& tree, Days::Date date) {
    const std::int64_t day = Days::absolute(date.year, date.month, date.day);
    const std::int64_t weekday = Days::weekday(day);
    const std::int64_t thursday = day + 4 - (weekday == 0 ? 7 : weekday);
    const Days::Date isoDate = Days::date(thursday);
    const std::int64_t isoWeek = Days::isoWeek(day);
    const bool byWeek = tree.contains(Group::week);
    const std::int64_t year = byWeek ? isoDate.year : date.year;
    const std::int64_t month = byWeek ? isoDate.month : date.month;
    std::int64_t quarter = (month - 1) / 3 + 1;
    if (byWeek && !tree.contains(Group::month)) quarter = std::min<std::int64_t>((isoWeek - 1) / 13, 3) + 1;

    std::vector<Level> out;
    for (Group g : CaptureTemplate::TreeType::allCases) {
        if (!tree.contains(g)) continue;
        switch (g) {
        case Group::year:
            out.push_back({decimalText(year), u"([12][0-9]{3})"});
            break;
        case Group::quarter:
            out.push_back({decimalText(year) + u"-Q" + decimalText(quarter), u"([12][0-9]{3}-Q[1-4])"});
            break;
        case Group::month:
            out.push_back({decimalText(year, 4) + u"-" + decimalText(month, 2) + u" " +
                               std::u16string(monthName(month)),
                           u"([12][0-9]{3}-[01][0-9]) \\w+"});
            break;
        case Group::week:
            out.push_back({decimalText(isoDate.year, 4) + u"-W" + decimalText(isoWeek, 2),
                           u"([12][0-9]{3}-W[0-5][0-9])"});
            break;
        case Group::day:
            out.push_back({decimalText(date.year, 4) + u"-" + decimalText(date.month, 2) + u"-" +
                               decimalText(date.day, 2) + u" " + std::u16string(weekdayName(weekday)),
                           u"([12][0-9]{3}-[01][0-9]-[0123][0-9]) \\w+"});
            break;
        }
    }
    return out;
}

std::int64_t findCreate(EmacsBuffer& buffer, std::optional<std::int64_t> parent,
                        const CaptureTemplate::TreeType& tree, Days::Date date) {
    const std::int64_t end = parent ? narrowEnd(buffer, *parent, buffer.length()) : buffer.length();
    Region region{buffer, buffer.marker(parent.value_or(0), false), buffer.marker(end, true)};
    std::int64_t stars = parent ? buffer.headingLevel(*parent).value_or(0) + 1 : 1;
    for (const Level& level : levels(tree, date)) {
        subheading(buffer, level, stars, region.low, region.high);
        ++stars;
    }
    return region.low->position;
}

void subheading(EmacsBuffer& buffer, const Level& level, std::int64_t stars,
                const EmacsBuffer::MarkerRef& low, const EmacsBuffer::MarkerRef& high) {
    buffer.setPoint(low->position);
    const auto newKey = keyOf(level.pattern, level.title);
    std::optional<std::int64_t> found;
    bool insertHere = false;
    while (const auto m = buffer.searchForward(u"^(\\*+) ")) {
        const std::int64_t start = (*m)[0]->start;
        if (start >= high->position) break;
        const std::int64_t count = (*m)[1]->end - (*m)[1]->start;
        buffer.setPoint(buffer.lineEnd(start));
        if (count != stars) continue;
        const auto existing = keyOf(level.pattern, rawTitle(buffer, start));
        if (!existing || !newKey || *existing < *newKey) continue;
        if (*existing == *newKey) {
            found = start;
        } else {
            buffer.setPoint(start);
            insertHere = true;
        }
        break;
    }
    if (!found) {
        if (!insertHere) {
            buffer.setPoint(high->position);
            if (buffer.point() != 0 && buffer.unitAt(buffer.point() - 1) != u'\n') buffer.insert(u"\n");
        }
        std::int64_t from = buffer.point();
        while (from > low->position) {
            const char16_t c = buffer.unitAt(from - 1);
            if (c != u' ' && c != u'\t' && c != u'\n') break;
            --from;
        }
        if (from < buffer.point()) buffer.deleteRegion(from, buffer.point());
        buffer.setPoint(from);
        if (blankBeforeHeading(buffer, low->position, high->position)) buffer.insert(u"\n");
        buffer.insert(u"\n");
        const std::int64_t headingStart = buffer.point();
        buffer.insert(std::u16string(static_cast<std::size_t>(stars), u'*') + u" " + level.title + u"\n");
        found = headingStart;
    }
    low->position = *found;
    high->position = narrowEnd(buffer, *found, high->position);
    buffer.setPoint(*found);
}

std::int64_t narrowEnd(EmacsBuffer& buffer, std::int64_t heading, std::int64_t limit) {
    return buffer.saveExcursion([&] {
        Capture::endOfSubtree(buffer, heading);
        std::int64_t end = buffer.point();
        if (end != buffer.length()) end -= 1;
        return std::min(end, limit);
    });
}

std::u16string rawTitle(EmacsBuffer& buffer, std::int64_t heading) {
    const std::u16string pattern = u"^(\\*+)(?: +(" + buffer.keywordAlternation() +
                                   u"))?(?: +(\\[#(?:[A-Z]|[0-9]|[1-5][0-9]|6[0-4])\\]))?(?: +(.*?))??"
                                   u"(?:[ \\t]+(:[[:alnum:]_@#%:]+:))?[ \\t]*$";
    const auto m = buffer.matchAt(pattern, heading, buffer.lineEnd(heading));
    if (!m || !(*m)[4]) return u"";
    return std::u16string(buffer.slice(*(*m)[4]));
}

bool blankBeforeHeading(EmacsBuffer& buffer, std::int64_t low, std::int64_t high) {
    using namespace Capture::Lines;
    const std::int64_t p = buffer.point();
    const std::int64_t bound = std::min(high, buffer.length());
    auto reference = headingAtOrBefore(buffer, p, low);
    if (!reference) reference = headingAfter(buffer, p, bound);
    if (!reference) return false;
    if (*reference != low) return lineBeforeBlank(buffer, *reference);
    if (const auto next = headingAfter(buffer, low, bound)) return lineBeforeBlank(buffer, *next);
    std::int64_t end = bound;
    while (end > low && (buffer.unitAt(end - 1) == u' ' || buffer.unitAt(end - 1) == u'\t'))
        --end;
    if (end == 0 || buffer.unitAt(end - 1) == u'\n') return lineBeforeBlank(buffer, end);
    return false;
}

} // namespace quivane::Datetree
