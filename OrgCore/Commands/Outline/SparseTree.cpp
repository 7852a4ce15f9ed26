/*
 * Finds places in an outline by pattern, keyword, match expression or date, and works out which
 * lines to hide around them. The text searches run a pattern over a private buffer through
 * searchLoop, some with a callback that rejects matches; match instead parses the text and tests
 * the facts that matchHeadings gathers per heading. Both routes end in Matches, whose points and
 * highlights run in parallel. The command asks for its inputs one prompt at a time, runs one
 * search and commits the result as an effect. hidden is a separate step that turns points into
 * line ranges.
 */
#include "OrgCore/Commands/Outline/SparseTree.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unordered_set>

#include "OrgCore/Agenda/AgendaText.h"
#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Commands/Outline/PropertyCommands.h"
#include "OrgCore/Commands/Outline/Sorting.h"
#include "OrgCore/Commands/Time/Timestamps.h"
#include "OrgCore/Config/ElispRegex.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Time/ReadDate.h"

namespace quivane {

namespace {

using Keep = std::function<bool(EmacsBuffer&, const MatchRanges&)>;

// Collects the matches of one pattern from the start of the buffer to its
// end; matches never overlap and an empty match is taken once per position.
SparseTree::Matches searchLoop(EmacsBuffer& b, std::u16string_view pattern, bool caseInsensitive,
                               const Keep& keep = {}) {
    // The loop relies on searchForward leaving point at the end of the match, so the next search
    // starts there. The condition admits point == length, so an empty match at the very end of the
    // text is still found.
    SparseTree::Matches result;
    b.setPoint(0);
    while (b.point() <= b.length()) {
        const auto m = b.searchForward(pattern, std::nullopt, caseInsensitive);
        if (!m || !(*m)[0]) break;
        const TextRange whole = *(*m)[0];
        bool kept = true;
        if (keep) {
            // The callback may move point, as entryIsDone does when it goes back to the heading.
            // The marker remembers the match end so the search resumes there; without it, the same
            // match would be found again and the loop would not end.
            auto end = b.marker(whole.end, false);
            kept = keep(b, *m);
            b.setPoint(end->position);
            b.release(end);
        }
        if (kept) {
            result.points.push_back(whole.end);
            result.highlights.push_back(whole);
        }
        // An empty match leaves point where it was, so one unit is stepped over by hand. For
        // example, an empty match at 3 is recorded once and the search goes on from 4; at the end
        // of the text there is nothing left to step over and the loop stops.
        if (whole.start == whole.end) {
            if (b.point() >= b.length()) break;
            b.setPoint(b.point() + 1);
        }
    }
    return result;
}

// The buffer works on its own copy of the text, so point can move freely during a search without
// touching the caller's data.
EmacsBuffer bufferFor(std::u16string_view text, const OrgSettings& settings) {
    return EmacsBuffer(std::u16string(text), 0, settings, EditingOptions::org());
}

// Gives no day when the year, month or day is absent, so a stamp without a full date drops out of
// the search rather than being completed from today.
std::optional<std::int64_t> dayNumber(std::u16string_view text) {
    const auto t = Timestamps::parseTimeString(text);
    if (!t || !t->year || !t->month || !t->day) return std::nullopt;
    return Days::absolute(*t->year, *t->month, *t->day);
}

// A date without a time counts as midnight at its start. This decides the edges in planning: an
// upper bound of 2024-05-10 shuts out that whole day, while the same lower bound lets it in.
std::optional<Instant> instantOf(std::u16string_view text, const CalendarContext& calendar) {
    const auto t = Timestamps::parseTimeString(text);
    if (!t || !t->year || !t->month || !t->day) return std::nullopt;
    return calendar.instant(*t->year, *t->month, *t->day, t->hour.value_or(0), t->minute.value_or(0));
}

// Moves point to the heading, so a caller that is in the middle of a search has to restore it;
// searchLoop does. Text before the first heading belongs to no entry and counts as not done. The
// first word after the stars is tested whether or not it is a keyword, and the settings decide if
// it is a done one.
bool entryIsDone(EmacsBuffer& b, const OrgSettings& settings) {
    try {
        b.backToHeading();
    } catch (const EmacsBuffer::UserError&) {
        return false;
    }
    const auto m = b.lookingAt(u"\\*+ +(\\S+)");
    if (!m || !(*m)[1]) return false;
    return settings.isDone(b.slice(*(*m)[1]));
}

std::u16string decimal(std::int64_t n) { return utf8ToUtf16(std::to_string(n)); }

} // namespace

namespace SparseTree {

// The pattern is translated from Emacs syntax and compiled once up front, so a malformed one is
// refused before any searching. Running out of matching limits can only show up during the search
// itself, hence the second try block.
Matches occur(std::u16string_view pattern, std::u16string_view text) {
    if (pattern.empty()) throw EmacsBuffer::UserError(u"Regexp cannot be empty");
    std::u16string translated;
    try {
        translated = ElispRegex(std::u16string(pattern), ElispSyntax::org()).translation;
        EmacsBuffer::regex(translated, true);
    } catch (...) {
        throw EmacsBuffer::UserError(u"Invalid regexp");
    }
    auto b = bufferFor(text, OrgSettings::defaults());
    try {
        return searchLoop(b, translated, true);
    } catch (const RegexError&) {
        // The pattern came from the user or someone else's link: a search
        // that runs past the limits is refused like a bad pattern.
        throw EmacsBuffer::UserError(u"Invalid regexp");
    }
}

Matches todo(const std::optional<std::u16string>& keywords, std::u16string_view text, const OrgSettings& settings) {
    auto b = bufferFor(text, settings);
    std::vector<std::u16string> names;
    std::u16string pattern;
    if (keywords) {
        for (auto& k : TagsMatcher::split(*keywords))
            if (!k.empty()) names.push_back(std::move(k));
    } else {
        for (auto& k : b.keywordsInOrder())
            if (!settings.isDone(k)) names.push_back(std::move(k));
    }
    // With no names the alternation would be an empty group, which could match headings that have
    // no keyword, so the search is skipped.
    if (names.empty()) return {};
    std::u16string alternation;
    for (const auto& n : names) {
        if (!alternation.empty()) alternation += u"|";
        // Keywords may hold characters with a meaning in patterns, so each is escaped before it
        // joins the alternation.
        alternation += EmacsBuffer::regexEscape(n);
    }
    // Given keywords may end in punctuation, where a word boundary would not hold before a blank,
    // so that form asks for a blank or the line end instead. The default form uses word boundaries
    // and needs a whitespace character after the keyword.
    pattern = keywords ? u"^\\*+  *(" + alternation + u")(?:[ \\t]|$)" : u"^\\*+  *\\b(" + alternation + u")\\b\\s";
    return searchLoop(b, pattern, false);
}

// Returns exactly one record per heading, in the model's order, because match pairs the two
// vectors by index. The file-wide category is settled first, then each record gets its own
// properties, inherited properties, tags, category and finally the stamps read from the raw text.
std::vector<TagsMatcher::Heading> matchHeadings(const DocumentModel& model, std::u16string_view text) {
    std::vector<TagsMatcher::Heading> out;
    const auto& headings = model.headings;
    // Looked up once, so that with inheritance switched off no heading has to walk its ancestors
    // for property names.
    const bool inheritanceOff =
        model.settings.propertyInheritance.kind == SemanticSettings::PropertyInheritance::Kind::none;
    static const Regex planningLine(u"^[ \\t]*(?:SCHEDULED|DEADLINE|CLOSED):");
    static const Regex planningEntry(u"(SCHEDULED|DEADLINE|CLOSED): *([<\\[][^>\\]\\n]*[>\\]])");
    static const Regex stamp(u"[<\\[][0-9]{4}-[0-9]{2}-[0-9]{2}[^>\\]\\n]*[>\\]]");
    // The file's category: its last "#+CATEGORY:" line, else its CATEGORY property.
    std::optional<std::u16string> fileCategory;
    static const Regex categoryLine(u"^[ \\t]*#\\+CATEGORY:(.*)$", Regex::caseInsensitive | Regex::multiline);
    // Later lines overwrite earlier ones, which is how the last one wins. An empty value still
    // counts as set and keeps the setup files and file properties from being consulted.
    for (const auto& m : categoryLine.findAll(text)) {
        auto value = m.group(text, 1);
        while (!value.empty() && (value.front() == u' ' || value.front() == u'\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == u' ' || value.back() == u'\t' || value.back() == u'\r'))
            value.remove_suffix(1);
        fileCategory = std::u16string(value);
    }
    // Then the last CATEGORY of the setup files, as the agenda source reads it.
    if (!fileCategory)
        for (const auto& [key, value] : SetupFile::keywords(model.orgSettings.setupKeywords))
            if (key == u"CATEGORY") fileCategory = std::u16string(AgendaText::trimWhite(value));
    // Last resort for the file's category. The key is compared in upper case, and with several
    // such properties the last one stays.
    if (!fileCategory)
        for (const auto& p : model.fileProperties)
            if (toUpperFull(p.key) == u"CATEGORY") fileCategory = p.value;
    for (size_t i = 0; i < headings.size(); ++i) {
        const auto& info = headings[i];
        TagsMatcher::Heading h;
        h.level = info.level;
        h.title = info.title;
        h.priority = info.priority();
        h.localTags.assign(info.localTags.begin(), info.localTags.end());
        h.todo = info.todo;
        h.isDone = info.isDone;
        // Keys are stored in upper case, so names differing only in case share one value. An
        // additive property is joined with a blank: "a" followed by an additive "b" gives "a b".
        // An additive one with nothing before it simply becomes the value, and a later plain one
        // replaces what was gathered.
        for (const auto& p : info.properties()) {
            const auto key = toUpperFull(p.key);
            auto it = h.matchProperties.find(key);
            if (p.additive && it != h.matchProperties.end())
                it->second += u" " + p.value;
            else
                h.matchProperties[key] = p.value;
        }
        if (!inheritanceOff) {
            // Names are collected from the file and from the ancestors, and the model then
            // computes the value for this heading. Duplicate names do no harm: once a name is in
            // the map, whether the entry's own or filled in by an earlier round, it is skipped, so
            // inheritance never overrides an own property.
            std::vector<std::u16string> candidates;
            for (const auto& p : model.fileProperties) candidates.push_back(toUpperFull(p.key));
            for (auto a : model.ancestors(static_cast<std::int64_t>(i)))
                for (const auto& p : headings[static_cast<size_t>(a)].properties()) candidates.push_back(toUpperFull(p.key));
            for (const auto& name : candidates) {
                if (h.matchProperties.count(name) || !model.inherits(name)) continue;
                if (auto v = model.property(name, static_cast<std::int64_t>(i))) h.matchProperties[name] = v->value;
            }
        }
        for (const auto& t : model.tags(static_cast<std::int64_t>(i))) {
            // A tag counts as the heading's own only if its source is this very heading. The flag
            // stored beside the tag is the opposite, true for a tag that came from elsewhere.
            const bool own = t.source.kind == ValueSource::Kind::heading &&
                             t.source.headingIndex == static_cast<std::int64_t>(i);
            h.tags.emplace_back(t.value, !own);
        }
        // The category: the entry's own, else the outermost ancestor's, else the file's.
        auto ownCategory = [](const HeadingInfo& hi) -> std::optional<std::u16string> {
            std::optional<std::u16string> found;
            for (const auto& p : hi.properties())
                if (!p.additive && toUpperFull(p.key) == u"CATEGORY") found = p.value;
            return found;
        };
        // Additive CATEGORY properties are ignored here, unlike in the property map above.
        // Ancestors are tried in the order the model lists them and the first with a category ends
        // the search; with none at all the category is the empty string.
        auto category = ownCategory(info);
        if (!category)
            for (auto a : model.ancestors(static_cast<std::int64_t>(i)))
                if ((category = ownCategory(headings[static_cast<size_t>(a)]))) break;
        if (!category) category = fileCategory;
        h.category = category.value_or(u"");

        // The entry's own text: its heading line up to the next heading.
        const std::int64_t start = info.headingRange.start;
        // The text stops at the next heading of any level, so stamps in a child entry are not
        // credited to its parent.
        std::int64_t end = i + 1 < headings.size() ? headings[i + 1].headingRange.start : info.sectionRange().end;
        end = std::clamp<std::int64_t>(end, start, static_cast<std::int64_t>(text.size()));
        // The record still goes out when the range is unusable, just without stamps. Dropping it
        // would shift the later records against the model's headings.
        if (start < 0 || start > end) {
            out.push_back(std::move(h));
            continue;
        }
        const auto entry = text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
        size_t lineStart = 0;
        while (lineStart <= entry.size()) {
            auto lineEnd = entry.find(u'\n', lineStart);
            if (lineEnd == std::u16string_view::npos) lineEnd = entry.size();
            const auto line = entry.substr(lineStart, lineEnd - lineStart);
            // The heading line at offset 0 is never taken as a planning line. Stamps on a planning
            // line go to the planning facts and do not count as the entry's first active or
            // inactive stamp.
            if (lineStart > 0 && planningLine.matchAt(line, 0)) {
                for (const auto& m : planningEntry.findAll(line))
                    h.planning.emplace(std::u16string(m.group(line, 1)), std::u16string(m.group(line, 2)));
            } else {
                // Reached for the heading line and for body lines, so a stamp in the title comes
                // before one in the body. For "* Call <2024-05-10 Fri>" that stamp becomes
                // firstActive and later active ones are ignored.
                for (const auto& m : stamp.findAll(line)) {
                    const auto s = m.group(line, 0);
                    if (s.front() == u'<' && !h.firstActive) h.firstActive = std::u16string(s);
                    if (s.front() == u'[' && !h.firstInactive) h.firstInactive = std::u16string(s);
                }
            }
            if (lineEnd == entry.size()) break;
            lineStart = lineEnd + 1;
        }
        out.push_back(std::move(h));
    }
    return out;
}

// Parses the text afresh with default settings, tests each heading's facts and points at the start
// of those that match. The highlight covers just the stars: "** A" at offset 10 gives point 10 and
// highlight 10 to 12.
Matches match(std::u16string_view expression, std::u16string_view text, Instant now, const CalendarContext& calendar) {
    const std::u16string owned(text);
    const auto tree = OrgParser::parse(owned, OrgSettings::defaults());
    const DocumentModel model(tree);
    const auto headings = matchHeadings(model, text);
    const TagsMatcher matcher(expression, false);
    // The default priority comes from the parsed tree rather than from the defaults passed to the
    // parser, so the document's own settings have their say.
    const TagsMatcher::Source source{u"", tree.settings().priorities.defaultValue};
    Matches result;
    for (size_t i = 0; i < headings.size(); ++i) {
        if (!matcher.matches(headings[i], source, now, calendar)) continue;
        const std::int64_t start = model.headings[i].headingRange.start;
        std::int64_t stars = start;
        while (stars < static_cast<std::int64_t>(text.size()) && text[static_cast<size_t>(stars)] == u'*') ++stars;
        result.points.push_back(start);
        result.highlights.push_back({start, stars});
    }
    return result;
}

// Counts whole days, so the time of day plays no part. With today as day 100 and days = 14, a
// deadline on day 114 is kept and one on 115 is not; overdue ones give a negative difference and
// pass. The done check comes last because it has to go back to the heading.
Matches deadlines(std::int64_t days, std::u16string_view text, const OrgSettings& settings, Instant now,
                  const CalendarContext& calendar) {
    const std::int64_t today = Days::absolute(now, calendar);
    auto b = bufferFor(text, settings);
    return searchLoop(b, u"\\bDEADLINE: *<([^>]+)>", false, [&](EmacsBuffer& buffer, const MatchRanges& m) {
        if (!m[1]) return false;
        const auto day = dayNumber(buffer.slice(*m[1]));
        if (!day || *day - today > days) return false;
        return !entryIsDone(buffer, settings);
    });
}

// Each stamp in range gives its own point, so a line with both a SCHEDULED and a DEADLINE stamp in
// range gives two. A bound that is absent, or that has no full date, leaves its side open.
Matches planning(const std::optional<std::u16string>& from, const std::optional<std::u16string>& to,
                 std::u16string_view text, const CalendarContext& calendar) {
    const auto lower = from ? instantOf(*from, calendar) : std::nullopt;
    const auto upper = to ? instantOf(*to, calendar) : std::nullopt;
    auto b = bufferFor(text, OrgSettings::defaults());
    return searchLoop(b, u"\\b(?:DEADLINE|SCHEDULED): *<([^>]+)>", false,
                      [&](EmacsBuffer& buffer, const MatchRanges& m) {
                          // Point is still at the match end here, so its line start is that of the
                          // matched line. The test drops a "DEADLINE: <...>" written in running
                          // text, which the deadlines search accepts.
                          if (!buffer.matchAt(u"^[ \\t]*(?:SCHEDULED|DEADLINE|CLOSED):",
                                              buffer.lineStart(buffer.point())))
                              return false;
                          if (!m[1]) return false;
                          const auto at = instantOf(buffer.slice(*m[1]), calendar);
                          if (!at) return false;
                          // The lower bound is included and the upper one is not, so a stamp
                          // exactly at the end of the range is left out.
                          if (lower && *at < *lower) return false;
                          if (upper && !(*at < *upper)) return false;
                          return true;
                      });
}

// Works on a flag per line: lines to keep are marked first, archived subtrees are cleared
// afterwards, and runs of unmarked lines become ranges. A text without headings has no structure
// to fold, so nothing is hidden.
std::vector<TextRange> hidden(const std::vector<std::int64_t>& points, std::u16string_view text, const OrgTree& tree) {
    const auto length = static_cast<std::int64_t>(text.size());
    if (length == 0) return {};
    // Offsets of the line starts in ascending order. A newline at the very end opens no further
    // line: "a\nb\n" gives 0 and 2. An offset equal to the text length therefore belongs to the
    // last line.
    std::vector<std::int64_t> starts{0};
    for (std::int64_t i = 0; i < length; ++i)
        if (text[static_cast<size_t>(i)] == u'\n' && i + 1 < length) starts.push_back(i + 1);
    const DocumentModel model(tree);
    const auto& headings = model.headings;
    if (headings.empty()) return {};
    auto lineIndex = [&](std::int64_t offset) {
        auto it = std::upper_bound(starts.begin(), starts.end(), offset);
        return static_cast<size_t>(std::max<std::ptrdiff_t>(it - starts.begin() - 1, 0));
    };
    // Taken in heading order, which has to be text order, since the binary search below needs
    // ascending offsets.
    std::vector<std::int64_t> headingStarts;
    for (const auto& h : headings) headingStarts.push_back(h.headingRange.start);

    std::vector<bool> shown(starts.size(), false);
    for (size_t l = 0; l < lineIndex(headingStarts.front()); ++l) shown[l] = true;
    for (const auto& h : headings)
        if (h.level == 1) shown[lineIndex(h.headingRange.start)] = true;
    for (auto point : points) {
        point = std::clamp<std::int64_t>(point, 0, length);
        const std::int64_t lineStart = starts[lineIndex(point)];
        // Finds the last heading that starts at or before the point's line. If there is none, the
        // point lies in the text before the first heading, which is already shown.
        auto it = std::upper_bound(headingStarts.begin(), headingStarts.end(), lineStart);
        if (it == headingStarts.begin()) continue;
        const auto index = static_cast<size_t>(it - headingStarts.begin() - 1);
        const std::int64_t start = headingStarts[index];
        // A point on a heading line shows that line alone. A point in the body shows the heading
        // and the entry's text up to the next heading, since the match itself would otherwise stay
        // hidden.
        if (start == lineStart) {
            shown[lineIndex(start)] = true;
        } else {
            const std::int64_t next = index + 1 < headingStarts.size() ? headingStarts[index + 1] : length;
            for (size_t l = lineIndex(start); l < starts.size() && starts[l] < next; ++l) shown[l] = true;
        }
        // Following the parents up to the top keeps the path to the point visible. Ancestors show
        // their heading lines, not their text.
        for (auto parent = headings[index].parent; parent; parent = headings[static_cast<size_t>(*parent)].parent)
            shown[lineIndex(headingStarts[static_cast<size_t>(*parent)])] = true;
    }
    // Runs after the points have been marked, so an archived subtree stays closed even when a
    // point lies inside it. Its heading line keeps whatever state it had. Only a tag set on the
    // heading itself counts.
    for (size_t i = 0; i < headings.size(); ++i) {
        const auto& tags = headings[i].localTags;
        if (std::find(tags.begin(), tags.end(), u"ARCHIVE") == tags.end()) continue;
        std::int64_t end = length;
        for (size_t j = i + 1; j < headings.size(); ++j)
            if (headings[j].level <= headings[i].level) {
                end = headingStarts[j];
                break;
            }
        for (size_t l = lineIndex(headingStarts[i]) + 1; l < starts.size() && starts[l] < end; ++l) shown[l] = false;
    }
    std::vector<TextRange> ranges;
    for (size_t l = 0; l < starts.size();) {
        if (shown[l]) {
            ++l;
            continue;
        }
        // Neighbouring hidden lines merge into one range. With line starts 0, 5, 9, 14 and just
        // the two middle lines hidden, the result is the single range 5 to 14.
        size_t e = l;
        while (e < starts.size() && !shown[e]) ++e;
        ranges.push_back({starts[l], e < starts.size() ? starts[e] : length});
        l = e;
    }
    return ranges;
}

} // namespace SparseTree

// Built once and shared. The letters have to agree with the branches in run, which reads the
// chosen one back as the "sparse" answer; run also accepts R, / and P, which are not offered here.
const FastSelection& SparseTreeCommand::menu() {
    static const FastSelection menu = [] {
        FastSelection m;
        m.items = {FastSelection::option(U'r', u"regexp"),     FastSelection::option(U't', u"todo"),
                   FastSelection::option(U'T', u"todo keyword"), FastSelection::option(U'm', u"match"),
                   FastSelection::option(U'p', u"property"),   FastSelection::newline(),
                   FastSelection::option(U'd', u"deadlines"),  FastSelection::option(U'b', u"before date"),
                   FastSelection::option(U'a', u"after date"), FastSelection::option(U'D', u"dates range")};
        return m;
    }();
    return menu;
}

std::vector<std::u16string> SparseTreeCommand::propertyValues(std::u16string_view key, std::u16string_view text) {
    return propertyValuesInText(key, text);
}

// Each call starts from the top and returns a prompt for the first answer that is still missing,
// so the questions come in a fixed order and no state is kept between calls. Once the answers are
// complete, one search runs and its matches are committed.
CommandStep SparseTreeCommand::run(const EditContext& context) const {
    const auto& settings = context.tree().settings();
    const auto& text = context.text();
    auto ask = [](std::u16string key, std::u16string message, std::vector<std::u16string> choices = {},
                  bool date = false) {
        Prompt p;
        p.key = std::move(key);
        p.message = std::move(message);
        p.choices = std::move(choices);
        if (date) p.date = Prompt::DateRead{};
        return CommandStep::prompt(std::move(p));
    };
    const auto choice = context.answer(u"sparse");
    if (!choice) {
        Prompt p;
        p.key = u"sparse";
        p.message = u"Sparse tree: [r]egexp [t]odo [T]odo-kwd [m]atch [p]roperty [d]eadlines [b]efore-date "
                    u"[a]fter-date [D]ates range";
        p.requireMatch = true;
        p.fast = menu();
        return CommandStep::prompt(std::move(p));
    }
    // Turns what the user typed into a date that instantOf can read. The time is added only if one
    // was given, for example "2024-05-10" or "2024-05-10 09:30"; a bare date then counts as
    // midnight.
    auto dateString = [&](const std::u16string& answer) {
        const auto a = ReadDate::read(answer, std::nullopt, context.now(), context.calendar());
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld", static_cast<long long>(a.year),
                      static_cast<long long>(a.month), static_cast<long long>(a.day));
        std::string out = buffer;
        if (a.timeGiven) {
            std::snprintf(buffer, sizeof buffer, " %02lld:%02lld", static_cast<long long>(a.hour),
                          static_cast<long long>(a.minute));
            out += buffer;
        }
        return utf8ToUtf16(out);
    };
    // The result carries effects alone: the sparse tree, and a message when there is one. The text
    // is not changed.
    auto commit = [&](const SparseTree::Matches& m, std::optional<std::u16string> message) {
        EditResult result{context.revision(), {}, std::nullopt, {Effect::sparseTree(m.points, m.highlights)}};
        if (message) result.effects.push_back(Effect::message(std::move(*message)));
        return CommandStep::commit(std::move(result));
    };
    const auto& c = *choice;
    const auto count = [](const SparseTree::Matches& m) { return decimal(static_cast<std::int64_t>(m.points.size())); };
    try {
        if (c == u"r" || c == u"R" || c == u"/") {
            const auto regexp = context.answer(u"regexp");
            if (!regexp) return ask(u"regexp", u"Regexp:");
            const auto m = SparseTree::occur(*regexp, text);
            return commit(m, count(m) + u" match(es) for regexp " + *regexp);
        }
        if (c == u"t" || c == u"T") {
            std::optional<std::u16string> keywords;
            if (c == u"T") {
                keywords = context.answer(u"keyword");
                if (!keywords) {
                    EmacsBuffer b(context.sharedText(), 0, settings, context.options());
                    return ask(u"keyword", u"Keyword (or KWD1|KWD2|...):", b.keywordsInOrder());
                }
            }
            const auto m = SparseTree::todo(keywords, text, settings);
            return commit(m, count(m) + u" TODO entries found");
        }
        if (c == u"m") {
            const auto expression = context.answer(u"match");
            if (!expression) return ask(u"match", u"Match:");
            return commit(SparseTree::match(*expression, text, context.now(), context.calendar()), std::nullopt);
        }
        if (c == u"p" || c == u"P") {
            const auto property = context.answer(u"property");
            if (!property) {
                return ask(u"property", u"Property:", SortEntries::propertyKeys(text));
            }
            const auto value = context.answer(u"value");
            if (!value) return ask(u"value", u"Value:", propertyValues(*property, text));
            // Builds a match expression from the two answers. Hyphens in the name get a backslash
            // so they are not read as the operator that excludes a term. A value in braces is
            // passed on as a pattern, any other is quoted: my-prop with value x becomes
            // my\-prop="x", and with {x.*} it becomes my\-prop={x.*}.
            std::u16string expression;
            for (char16_t ch : *property) {
                if (ch == u'-') expression += u'\\';
                expression += ch;
            }
            expression += u"=";
            static const Regex braced(u"^\\{.*\\}$");
            expression += braced.matchesWhole(*value) ? *value : u"\"" + *value + u"\"";
            return commit(SparseTree::match(expression, text, context.now(), context.calendar()), std::nullopt);
        }
        if (c == u"d") {
            const auto days = settings.deadlineWarningDays;
            const auto m = SparseTree::deadlines(days, text, settings, context.now(), context.calendar());
            return commit(m, count(m) + u" deadlines past-due or due within " + decimal(days) + u" days");
        }
        if (c == u"b" || c == u"a") {
            const auto date = context.answer(u"date");
            if (!date) return ask(u"date", u"Date:", {}, true);
            const auto day = dateString(*date);
            // The date is the excluded upper bound for "before" and the included lower bound for
            // "after", so a stamp on the chosen day itself is found by "after" when no time was
            // given.
            const auto m = c == u"b" ? SparseTree::planning(std::nullopt, day, text, context.calendar())
                                     : SparseTree::planning(day, std::nullopt, text, context.calendar());
            return commit(m, count(m) + u" entries " + (c == u"b" ? u"before" : u"after") + u" " + day);
        }
        if (c == u"D") {
            const auto start = context.answer(u"start");
            if (!start) return ask(u"start", u"Range starts:", {}, true);
            const auto end = context.answer(u"end");
            if (!end) return ask(u"end", u"Range end:", {}, true);
            const auto from = dateString(*start), to = dateString(*end);
            const auto m = SparseTree::planning(from, to, text, context.calendar());
            return commit(m, count(m) + u" entries between " + from + u" and " + to);
        }
    } catch (const EmacsBuffer::UserError& e) {
        // A UserError carries its text in UTF-16 already, while other exceptions carry a narrow
        // string that has to be converted. Either way the command ends as failed instead of
        // letting the exception out.
        return CommandStep::failed(e.message());
    } catch (const std::exception& e) {
        return CommandStep::failed(utf8ToUtf16(e.what()));
    }
    return CommandStep::failed(u"No such sparse tree command \"" + c + u"\"");
}

} // namespace quivane
