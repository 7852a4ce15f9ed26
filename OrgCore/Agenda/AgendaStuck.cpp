/*
 * Lists the headings that match a project definition but show no next step. The definition's
 * keywords, tags and regexp become one multiline pattern of signs of progress, and tagsMatch runs
 * with a callback that drops a heading when its subtree contains such a sign. The pattern is built
 * once per call and shared by all headings tested. When there is no pattern, because nothing is
 * defined or it does not compile, the callback drops nothing.
 */
#include <algorithm>

#include "OrgCore/Agenda/Agenda.h"
#include "OrgCore/Agenda/AgendaText.h"
#include "OrgCore/Agenda/EmacsRegex.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane {

std::optional<Regex> StuckProjects::unstuck(const AgendaSourceList& sources) const {
    std::vector<std::u16string> alternatives;
    // Words are escaped before joining, so NEXT and A.B give NEXT|A\.B and the bar stays the only
    // operator.
    auto joined = [](const std::vector<std::u16string>& words) {
        std::u16string out;
        for (size_t i = 0; i < words.size(); ++i) out += (i ? u"|" : u"") + AgendaText::escaped(words[i]);
        return out;
    };
    auto hasStar = [](const std::vector<std::u16string>& list) {
        return std::find(list.begin(), list.end(), u"*") != list.end();
    };
    if (!todo.empty()) {
        std::vector<std::u16string> words;
        if (hasStar(todo)) {
            // A star stands for the not-done keywords of all sources together, so a keyword
            // defined in one file also counts as progress in another.
            for (const auto& source : sources)
                for (const auto& k : source.notDoneKeywords)
                    if (std::find(words.begin(), words.end(), k) == words.end()) words.push_back(k);
        } else {
            words = todo;
        }
        alternatives.push_back(u"^\\*+[ \\t]+(" + joined(words) + u")(?:[ \\t]|$)");
    }
    // Tags count only in the colon run that closes a heading line, and other tags may stand on
    // either side: for the tag next, "* Call :home:next:" matches.
    if (hasStar(tags))
        alternatives.push_back(u"^\\*+ (?:.*[ \\t])?(:([[:alnum:]_@#%:]+):)[ \\t]*$");
    else if (!tags.empty())
        alternatives.push_back(u"^\\*+ .*?[ \\t]:(?:[[:alnum:]_@#%]+:)*(" + joined(tags) +
                               u"):(?:[[:alnum:]_@#%]+:)*[ \\t]*$");
    // A regexp of white space alone is left out, since it would match nearly any subtree and so
    // empty the list.
    if (std::any_of(regexp.begin(), regexp.end(), [](char16_t c) { return !isWhiteSpaceScalar(c); }))
        alternatives.push_back(EmacsRegex::translate(regexp, false));
    if (alternatives.empty()) return std::nullopt;
    std::u16string pattern;
    for (size_t i = 0; i < alternatives.size(); ++i) pattern += (i ? u"|(?:" : u"(?:") + alternatives[i] + u")";
    return Regex::tryCompile(pattern, Regex::multiline);
}

namespace Agenda {

std::vector<AgendaItem> stuckProjects(const AgendaSourceList& sources, const StuckProjects& definition,
                                      Instant now, const CalendarContext& calendar, const AgendaOptions& options) {
    const auto unstuck = definition.unstuck(sources);
    // A project moves on when its subtree, own heading line included, shows a next step.
    auto movesOn = [&](const AgendaSource& source, std::int64_t index) {
        if (!unstuck) return false;
        const auto& headings = source.headings;
        const auto& project = headings[size_t(index)];
        // This stays in scope until the search is done, because the view below points into the
        // text it holds.
        const auto held = source.text();
        const std::u16string_view text = *held;
        std::int64_t end = std::int64_t(text.size());
        // The subtree ends at the next heading of the same or a higher rank: a level 2 project
        // followed by levels 3, 3 and 2 ends where that last one starts.
        for (size_t k = size_t(index) + 1; k < headings.size(); ++k)
            if (headings[k].level <= project.level) {
                end = headings[k].start;
                break;
            }
        if (end > project.start && (text[size_t(end - 1)] == u'\n' || text[size_t(end - 1)] == u'\r'))
            --end;
        const auto subtree = text.substr(size_t(project.start), size_t(end - project.start));
        try {
            return unstuck->search(subtree).has_value();
        } catch (const RegexError&) {
            return false; // a pattern running too long checks nothing, as one that does not compile
        }
    };
    // Handing over a callback also makes tagsMatch leave options.skip unused.
    return tagsMatch(sources, definition.match, false, now, calendar, options, movesOn);
}

} // namespace Agenda
} // namespace quivane
