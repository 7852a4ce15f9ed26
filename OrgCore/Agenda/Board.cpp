#include "OrgCore/Agenda/Board.h"

#include <algorithm>

#include "OrgCore/Agenda/Agenda.h"
#include "OrgCore/Agenda/AgendaText.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane {

std::u16string BoardEntry::id() const {
    // The offset is where the heading starts, so text inserted above a heading changes its id.
    return path + u"#" + AgendaText::number(headingOffset);
}

namespace Board {
namespace {

// These two overloads let one template loop over sources held by value or by pointer; a pointer
// must not be null.
const AgendaSource& sourceOf(const AgendaSource& s) {
    return s;
}
const AgendaSource& sourceOf(const std::shared_ptr<const AgendaSource>& s) {
    return *s;
}

template <typename Sources>
std::vector<BoardEntry> entriesOf(const Sources& all, std::u16string_view match, Instant now,
                                  const CalendarContext& calendar) {
    while (!match.empty() && isWhiteSpaceScalar(match.front()))
        match.remove_prefix(1);
    while (!match.empty() && isWhiteSpaceScalar(match.back()))
        match.remove_suffix(1);
    std::optional<TagsMatcher> matcher;
    if (!match.empty()) matcher.emplace(match, false);
    std::vector<BoardEntry> out;
    for (const auto& item : all) {
        const AgendaSource& source = sourceOf(item);
        const TagsMatcher::Source facts{source.path, source.priorities.defaultValue};
        for (const auto& h : source.headings) {
            if (h.skipped) continue;
            if (matcher ? !matcher->matches(Agenda::matchFacts(h), facts, now, calendar) : !h.todo) continue;
            BoardEntry e;
            e.path = source.path;
            e.headingOffset = h.start;
            e.headingLine = h.line.str();
            e.title = h.title.str();
            e.todo = h.todo;
            e.isDone = h.isDone;
            e.priority = h.priority;
            for (const auto& t : h.tags)
                e.tags.push_back(t.name);
            e.category = h.category.str();
            if (h.scheduled) e.scheduled = h.scheduled->raw;
            if (h.deadline) e.deadline = h.deadline->raw;
            e.properties.insert(h.properties.begin(), h.properties.end());
            out.push_back(std::move(e));
        }
    }
    return out;
}

template <typename Sources> std::vector<std::u16string> keywordsOf(const Sources& all) {
    std::vector<std::u16string> out;
    // The linear search keeps first-seen order, which a sorted set would lose.
    for (const auto& item : all)
        for (const auto& k : sourceOf(item).keywords)
            if (std::find(out.begin(), out.end(), k) == out.end()) out.push_back(k);
    return out;
}

} // namespace

std::vector<BoardEntry> entries(const std::vector<AgendaSource>& sources, std::u16string_view match,
                                Instant now, const CalendarContext& calendar) {
    return entriesOf(sources, match, now, calendar);
}

std::vector<BoardEntry> entries(const SharedSources& sources, std::u16string_view match, Instant now,
                                const CalendarContext& calendar) {
    return entriesOf(sources, match, now, calendar);
}

std::vector<std::u16string> keywords(const std::vector<AgendaSource>& sources) {
    return keywordsOf(sources);
}

std::vector<std::u16string> keywords(const SharedSources& sources) {
    return keywordsOf(sources);
}

} // namespace Board
} // namespace quivane
