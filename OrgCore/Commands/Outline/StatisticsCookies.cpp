/*
 * Finds headings and their properties by walking the lines of the buffer, and rewrites the counts
 * in cookies such as [1/2] and [50%]. The lookups build on one another: an inherited property is
 * the local lookup repeated on the way up, and the recount of a parent reads COOKIE_DATA through
 * it to learn which headings count and how far up to go. A recount asked for on a heading picks
 * between its checkboxes, its child headings and a plain reset, entering the parent recount from
 * the first child. Positions are plain offsets, so code that edits derives its next position from
 * the text just written. The last function replays the edits of an earlier step so that work such
 * as a recount can run on the result.
 */
#include "OrgCore/Commands/Outline/StatisticsCookies.h"

#include <algorithm>
#include <cmath>

#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Commands/Outline/HeadingLine.h"
#include "OrgCore/Commands/Lists/ListCommands.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/TextSearch.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

// Group 2 is set for the percent form and unset for the fraction form; callers choose the new text
// by it. The digits are optional, so the unfilled cookies [%] and [/] match too.
constexpr std::u16string_view cookiePattern = u"((\\[[0-9]*%\\])|(\\[[0-9]*/[0-9]*\\]))";

// Keeps point across `body` with a non-advancing marker.
template <typename F>
decltype(auto) keepingPoint(EmacsBuffer& buffer, F&& body) {
    return buffer.saveExcursion(std::forward<F>(body));
}

// The start of the line after the one containing `at`, or the end.
std::int64_t nextLineStart(const EmacsBuffer& buffer, std::int64_t at) {
    const std::int64_t e = buffer.lineEnd(at);
    // A result equal to the length is ambiguous: the last line may lack a line end, or an empty
    // line may follow it. Callers that care also compare lineEnd with the length.
    return e < buffer.length() ? e + 1 : buffer.length();
}

std::optional<std::int64_t> headingAtOrBefore(const EmacsBuffer& buffer, std::int64_t offset) {
    std::int64_t s = buffer.lineStart(offset);
    while (true) {
        if (buffer.headingLevel(s)) return s;
        if (s == 0) return std::nullopt;
        // s - 1 is the line end of the previous line, so this steps back exactly one line.
        s = buffer.lineStart(s - 1);
    }
}

// The nearest heading line before `heading` with fewer stars.
std::optional<std::int64_t> parentOf(const EmacsBuffer& buffer, std::int64_t heading) {
    // `heading` must be the start of a heading line, since the level is dereferenced unchecked.
    const std::int64_t level = *buffer.headingLevel(heading);
    // No line has fewer stars than one: a top-level heading of a large file
    // has no parent to look back for.
    if (level <= 1) return std::nullopt;
    std::int64_t s = heading;
    while (s > 0) {
        s = buffer.lineStart(s - 1);
        if (auto l = buffer.headingLevel(s); l && *l < level) return s;
    }
    return std::nullopt;
}

bool containsWord(std::u16string_view text, std::u16string_view word) {
    // The word enters the pattern unescaped, so it must be free of regex characters.
    return Regex(u"\\b" + std::u16string(word) + u"\\b").contains(text);
}

std::u16string decimal(std::int64_t n) { return u16(std::to_string(n)); }

// Whether the parser reads the text at `position` of the heading line as a
// statistics cookie (and not, say, as part of a link target).
bool isStatisticsCookie(EmacsBuffer& buffer, std::int64_t position, std::int64_t headingStart) {
    // Parsing the heading line alone keeps the cost independent of the file size, and makes node
    // ranges relative to the heading start. The line end is put back as a bare LF.
    std::u16string line(buffer.slice(headingStart, buffer.lineContentEnd(headingStart)));
    line.push_back(u'\n');
    const auto tree = OrgParser::parse(line, buffer.settings());
    const std::int64_t relative = position - headingStart;
    for (const auto& node : tree.root().descendants())
        if (node.kind() == SyntaxKind::statisticsCookie && node.range().contains(relative)) return true;
    return false;
}

} // namespace

// Steps from the heading over an optional planning line to the drawer, then reads its lines until
// :END:. The name is compared without regard to ASCII case, and the first matching line wins when
// a property is repeated. Blanks around a value are dropped, so ":Effort:  1:30 " gives "1:30".
std::optional<std::u16string> localProperty(EmacsBuffer& buffer, std::u16string_view name, std::int64_t heading) {
    static const Regex planning(u"[ \\t]*(?:SCHEDULED|DEADLINE|CLOSED):");
    static const Regex drawerStart(u"[ \\t]*:PROPERTIES:[ \\t]*$");
    static const Regex drawerEnd(u"[ \\t]*:END:[ \\t]*$");
    static const Regex propertyLine(u"[ \\t]*:([^:\\s]+):(?:[ \\t]+(.*?))?[ \\t]*$");
    const auto text = buffer.text();
    // A line without its end, the CR of a CR LF pair included.
    auto lineOf = [&](std::int64_t s) {
        std::int64_t e = buffer.lineEnd(s);
        if (e > s && text[static_cast<size_t>(e - 1)] == u'\r') --e;
        return text.substr(static_cast<size_t>(s), static_cast<size_t>(e - s));
    };
    const std::int64_t length = buffer.length();
    std::int64_t s = nextLineStart(buffer, heading);
    // The heading is the last line and has no line end, so there is no line below it to read.
    if (s == length && buffer.lineEnd(heading) == length) return std::nullopt;
    if (planning.matchAt(lineOf(s), 0)) {
        const std::int64_t after = nextLineStart(buffer, s);
        if (after == s || buffer.lineEnd(s) == length) return std::nullopt;
        s = after;
    }
    if (!drawerStart.matchAt(lineOf(s), 0)) return std::nullopt;
    while (buffer.lineEnd(s) < length) {
        s = buffer.lineEnd(s) + 1;
        const auto line = lineOf(s);
        if (drawerEnd.matchAt(line, 0)) return std::nullopt;
        // The match must reach the end of the line, so that a partial match does not count as a
        // property.
        if (auto m = propertyLine.matchAt(line, 0); m && m->end() == static_cast<std::int64_t>(line.size())) {
            if (equalsIgnoringASCIICase(m->group(line, 1), name)) {
                if (!m->matched(2)) return std::u16string();
                return std::u16string(m->group(line, 2));
            }
        }
    }
    return std::nullopt;
}

std::optional<InheritedProperty> inheritedProperty(EmacsBuffer& buffer, std::u16string_view name) {
    auto h = headingAtOrBefore(buffer, buffer.point());
    if (!h) return std::nullopt;
    while (true) {
        // An empty value still counts as found and ends the climb: a bare ":COOKIE_DATA:" on a
        // child hides the value of its parent.
        if (auto value = localProperty(buffer, name, *h)) return InheritedProperty{std::move(*value), *h};
        if (*buffer.headingLevel(*h) == 1) return std::nullopt;
        h = parentOf(buffer, *h);
        if (!h) return std::nullopt;
    }
}

std::optional<std::int64_t> upHeadingSafe(EmacsBuffer& buffer) {
    const auto h = headingAtOrBefore(buffer, buffer.point());
    if (!h) return std::nullopt;
    // Done before the parent is looked up, so that point rests on the heading itself when there is
    // none.
    buffer.setPoint(*h);
    if (auto parent = parentOf(buffer, *h)) {
        buffer.setPoint(*parent);
        return buffer.headingLevel(*parent);
    }
    return std::nullopt;
}

// Climbs from the heading at point, rewriting the cookies in the heading line of each parent it
// reaches. Without "recursive" it handles one parent and counts only headings on the level of the
// starting heading; with it, it counts descendants of any depth and goes on up to the heading that
// carries COOKIE_DATA. In both cases only headings with a keyword count.
void updateParentTodoStatistics(EmacsBuffer& buffer) {
    keepingPoint(buffer, [&] {
        std::optional<InheritedProperty> data;
        keepingPoint(buffer, [&] {
            // The lookup starts at the parent, so COOKIE_DATA on the starting heading itself has
            // no say when it has a parent.
            upHeadingSafe(buffer);
            data = inheritedProperty(buffer, u"COOKIE_DATA");
        });
        const bool recursive = data && Regex(u"\\brecursive\\b").contains(data->value);
        // Offset of the heading carrying the property; ancestors before it are outside its reach
        // and stay untouched.
        const std::int64_t limit = data ? data->from : 0;
        bool first = true;
        const std::u16string complexHeading =
            u"^(\\*+)(?: +(" + buffer.keywordAlternation() +
            u"))?(?: +(\\[#(?:[A-Z]|[0-9]|[1-5][0-9]|6[0-4])\\]))?(?: +(.*?))?" u"?(?:[ \t]+(:[[:alnum:]_@#%:]+:))?[ \t]*$";
        static const Regex tagsGroup(u"^\\*+ (?:.*[ \\t])?(:([[:alnum:]_@#%:]+):)[ \\t]*$");

        buffer.setPoint(buffer.lineStart(buffer.point()));
        const auto startHeading = headingAtOrBefore(buffer, buffer.point());
        if (!startHeading) return;
        const std::int64_t startLevel = *buffer.headingLevel(*startHeading);
        std::int64_t current = *startHeading;
        buffer.setPoint(current);
        while (true) {
            if (*buffer.headingLevel(current) < 2) return;
            const auto parent = parentOf(buffer, current);
            if (!parent) return;
            const std::int64_t p = *parent;
            buffer.setPoint(p);
            const std::int64_t parentLevel = *buffer.headingLevel(p);
            if (!((recursive || first) && p >= limit)) return;
            first = false;
            const std::u16string ownData = toLowerFull(localProperty(buffer, u"COOKIE_DATA", p).value_or(u""));
            // A heading that counts checkboxes ends the whole climb, so its ancestors are not
            // recounted either.
            if (containsWord(ownData, u"checkbox")) return;

            std::int64_t searchFrom = p;
            while (true) {
                buffer.setPoint(searchFrom);
                const auto m = buffer.searchForward(cookiePattern, buffer.lineEnd(p), true);
                if (!m) break;
                const TextRange cookie = *(*m)[0];
                const bool percent = (*m)[2].has_value();
                // Text that only looks like a cookie is stepped over, and the search goes on
                // behind it in the same line.
                if (!isStatisticsCookie(buffer, cookie.start, p)) {
                    searchFrom = cookie.end;
                    continue;
                }
                std::int64_t all = 0;
                std::int64_t done = 0;
                if (buffer.lineEnd(p) >= buffer.length()) return;
                std::int64_t h = buffer.lineEnd(p) + 1;
                while (h < buffer.length() && !buffer.headingLevel(h)) {
                    const std::int64_t e = buffer.lineEnd(h);
                    h = e < buffer.length() ? e + 1 : buffer.length();
                }
                if (h >= buffer.length()) return;
                while (h < buffer.length()) {
                    const auto hm = buffer.matchAt(complexHeading, h, buffer.lineEnd(h));
                    // A heading with no more stars than the parent ends its subtree.
                    if (!hm || (*hm)[1]->length() <= parentLevel) break;
                    const std::int64_t level = (*hm)[1]->length();
                    if ((recursive || level == startLevel) && (*hm)[2]) {
                        ++all;
                        if (buffer.settings().isDone(buffer.slice(*(*hm)[2]))) ++done;
                    }
                    std::int64_t e = buffer.lineEnd(h);
                    h = e < buffer.length() ? e + 1 : buffer.length();
                    while (h < buffer.length() && !buffer.headingLevel(h)) {
                        e = buffer.lineEnd(h);
                        h = e < buffer.length() ? e + 1 : buffer.length();
                    }
                }
                std::u16string fresh;
                if (percent) {
                    // Rounding down keeps 100% for the case where all are done: 2 of 3 gives 66,
                    // and 199 of 200 gives 99. The divisor is at least 1, so nothing to count
                    // gives 0%.
                    const auto ratio = std::floor(100.0 * static_cast<double>(done) /
                                                  static_cast<double>(std::max<std::int64_t>(1, all)));
                    fresh = u"[" + decimal(static_cast<std::int64_t>(ratio)) + u"%]";
                } else {
                    fresh = u"[" + decimal(done) + u"/" + decimal(all) + u"]";
                }
                // An unchanged cookie is left alone, so a recount that alters nothing makes no
                // edit.
                if (fresh != buffer.slice(cookie)) {
                    buffer.setPoint(cookie.start);
                    buffer.insert(fresh);
                    // The old cookie now begins here and still has its old length. Replacing [9/9]
                    // at offset 2 by [9/10] puts this at 8, and 8 to 13 is deleted.
                    const std::int64_t after = buffer.point();
                    buffer.deleteRegion(after, after + cookie.length());
                    const std::int64_t lineStart = p;
                    const auto line = buffer.slice(lineStart, buffer.lineContentEnd(lineStart));
                    // Tags behind the cookie shift when its length changes, so they are aligned
                    // again.
                    if (auto t = tagsGroup.matchAt(line, 0); t && lineStart + t->start(1) > after)
                        alignTagsOnLine(buffer, after);
                    // Realigning only touches the blanks before the tags.
                    searchFrom = after;
                } else {
                    searchFrom = cookie.end;
                }
            }
            buffer.setPoint(p);
            // The next round looks for the parent of this one. The starting level stays as it was,
            // which does no harm because only a recursive count gets that far.
            current = p;
        }
    });
}

void updateStatisticsCookies(EmacsBuffer& buffer) {
    const std::int64_t lineStart = buffer.lineStart(buffer.point());
    if (!buffer.headingLevel(lineStart)) {
        updateCheckboxCount(buffer);
        return;
    }
    keepingPoint(buffer, [&] {
        const std::int64_t h = buffer.backToHeading();
        const std::int64_t level = *buffer.headingLevel(h);
        buffer.setPoint(h);
        const bool hasNext = buffer.outlineNextHeading();
        const std::int64_t next = buffer.point();
        const std::int64_t nextLevel = hasNext ? *buffer.headingLevel(next) : 0;
        buffer.setPoint(h);
        const bool hasCheckbox =
            buffer.searchForward(u"^[ \t]*([-+*]|[0-9]+[.)]) \\[[- X]\\]", next, true).has_value();
        buffer.setPoint(h);
        const bool todoData = buffer.searchForward(u":COOKIE_DATA:.*\\btodo\\b", next, true).has_value();
        if (hasCheckbox && !todoData) {
            buffer.setPoint(h);
            updateCheckboxCount(buffer);
            return;
        }
        if (hasNext && level < nextLevel) {
            // Entering from the first child makes this heading the parent to recount, and makes
            // the level of that child the one that counts.
            buffer.setPoint(next);
            updateParentTodoStatistics(buffer);
            return;
        }
        std::int64_t from = h;
        while (true) {
            buffer.setPoint(from);
            const auto m = buffer.searchForward(cookiePattern, buffer.lineEnd(h), true);
            if (!m) break;
            const TextRange cookie = *(*m)[0];
            const std::u16string_view fresh = (*m)[2] ? u"[100%]" : u"[0/0]";
            buffer.replace(cookie, fresh);
            // The new text may differ in length from the old, as when [%] becomes [100%], so the
            // search resumes after what was written.
            from = cookie.start + static_cast<std::int64_t>(fresh.size());
        }
    });
}

CommandStep followUp(const EditContext& context, const CommandStep& step,
                     const std::function<void(EmacsBuffer&)>& body) {
    const auto* result = step.editResult();
    if (!result || result->edits.empty()) return step;
    return commitBuffer(context, [&](EmacsBuffer& buffer) {
        auto edits = result->edits;
        // The ranges refer to the text before any edit. Going from the last to the first keeps
        // them valid: with edits at 3 and 10, the one at 10 goes first, so a change of length at 3
        // cannot shift it.
        std::stable_sort(edits.begin(), edits.end(),
                         [](const TextEdit& a, const TextEdit& b) { return a.range.start > b.range.start; });
        for (const auto& edit : edits) buffer.replace(edit.range, edit.replacement);
        std::int64_t point = 0;
        if (result->selection && !result->selection->empty())
            point = result->selection->front().start;
        else if (!context.selection().empty())
            point = context.selection().front().start;
        // The fallback selection dates from before the edits and may lie past the end of a
        // shortened text, hence the clamp.
        buffer.setPoint(std::clamp<std::int64_t>(point, 0, buffer.length()));
        body(buffer);
    });
}

} // namespace quivane
