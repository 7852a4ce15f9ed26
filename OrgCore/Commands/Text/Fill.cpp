#include "OrgCore/Commands/Text/Fill.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "OrgCore/Commands/Text/ElementAtPoint.h"
#include "OrgCore/Commands/Engine/VisibleText.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/DisplayWidth.h"

namespace quivane {

namespace {

constexpr std::u16string_view orgLineBreak = uR"(\\\\[ \t]*\r?\n)";
constexpr std::u16string_view emptyCommentLine = uR"(^[ \t]*#[ \t]*$)";
constexpr std::u16string_view blankLine = uR"(^[ \t]*$)";
constexpr std::u16string_view commentLeader = uR"([ \t]*#)";
constexpr std::u16string_view adaptivePrefix = u"[-\u2013!|#%;>*\u00B7\u2022\u2023\u2043\u25E6 \\t]*";
constexpr std::u16string_view sentenceEnd =
    u"(([.?!\u2026\u203D][\\]\"'\u201D\u2019)}\u00BB\u203A]*($|[\\t \u00A0])|[\u3002\uFF0E\uFF1F\uFF01]+)"
    u"[ \u00A0\\t\\n]*) *|  +";
constexpr std::u16string_view lineBreakGuard = uR"(\\\\($|[^\\]))";
constexpr std::u16string_view numberMacro = uR"([ \t]*\{\{\{n(?:\([^\n)]*\))?\}\}\}[.)](?:$| ))";
constexpr std::u16string_view timestampPattern =
    uR"([\[<]((([0-9]{4})-([0-9]{2})-([0-9]{2})(?: *([^\]+0-9>\r\n -]+))?( ([0-9]{1,2}):([0-9]{2}))?))[^\]>\n]*[\]>])";
constexpr std::u16string_view itemBody = uR"([ \t]*(\S+))";
constexpr std::u16string_view prefixWord = uR"(^[ \t]*([^ \t]+))";
constexpr std::u16string_view commentLikePrefix = uR"(^\s*#( |$))";

const UnitSet& closingCharacters() {
    static const UnitSet set(u" ]})\"'");
    return set;
}

const UnitSet& backslashes() {
    static const UnitSet set(u"\\");
    return set;
}

bool isBlankUnit(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string spaces(std::int64_t count) { return std::u16string(static_cast<size_t>(std::max<std::int64_t>(count, 0)), u' '); }

std::int64_t nextLineStart(const EmacsBuffer& buffer, std::int64_t offset) {
    const std::int64_t e = buffer.lineEnd(offset);
    return e == buffer.length() ? e : e + 1;
}

// The start of the line holding the last non-whitespace unit at or before `end`.
std::int64_t lastNonBlankLineStart(EmacsBuffer& buffer, std::int64_t end) {
    return buffer.saveExcursion([&] {
        buffer.setPoint(std::clamp<std::int64_t>(end, 0, buffer.length()));
        buffer.skipBackward(EmacsBuffer::whitespace());
        return buffer.lineStart(buffer.point());
    });
}

// The end of the line holding the last non-whitespace unit at or before `end`.
std::int64_t lastNonBlankLineEnd(EmacsBuffer& buffer, std::int64_t end) {
    return buffer.lineEnd(lastNonBlankLineStart(buffer, end));
}

// Just after the first line feed at or after `offset`, or the text length.
std::int64_t afterFirstLineFeed(const EmacsBuffer& buffer, std::int64_t offset) {
    return nextLineStart(buffer, offset);
}

bool lineIsBlank(const EmacsBuffer& buffer, std::int64_t offset) {
    const auto line = buffer.slice(buffer.lineStart(offset), buffer.lineContentEnd(offset));
    return std::all_of(line.begin(), line.end(), isBlankUnit);
}

// The display column of an offset on its line.
std::int64_t columnOf(EmacsBuffer& buffer, std::int64_t offset) {
    const std::int64_t start = buffer.lineStart(offset);
    return buffer.visibleLine(start).column(offset - start);
}

std::u16string matchedText(EmacsBuffer& buffer, const MatchRanges& m, size_t group = 0) {
    if (group >= m.size() || !m[group]) return {};
    return std::u16string(buffer.slice(*m[group]));
}

// Moves point one character on, a surrogate pair counting as one.
void forwardChar(EmacsBuffer& buffer) {
    std::int64_t p = buffer.point();
    if (p >= buffer.length()) return;
    const char16_t c = buffer.unitAt(p);
    ++p;
    if ((c & 0xFC00) == 0xD800 && p < buffer.length() && (buffer.unitAt(p) & 0xFC00) == 0xDC00) ++p;
    buffer.setPoint(p);
}

// Point inside a timestamp (its end included) of point's line.
bool insideTimestamp(EmacsBuffer& buffer) {
    const std::int64_t point = buffer.point();
    const std::int64_t lineEnd = buffer.lineEnd(point);
    return buffer.saveExcursion([&] {
        buffer.setPoint(buffer.lineStart(point));
        while (auto m = buffer.searchForward(timestampPattern, lineEnd)) {
            const TextRange r = *(*m)[0];
            if (r.start < point && point <= r.end) return true;
            if (r.empty()) break;
        }
        return false;
    });
}

// Where a line is broken: the last blank before point that is not followed by
// something a new line must not start with; at least one word stays on the
// line, however long.
void findBreakPoint(EmacsBuffer& buffer, std::int64_t bound) {
    while (true) {
        const std::int64_t before = buffer.point();
        if (!buffer.searchBackward(u"[ \t]", bound)) {
            buffer.setPoint(std::min(bound, buffer.length()));
            break;
        }
        buffer.setPoint(buffer.point() + 1);
        if (!fillNoBreak(buffer)) break;
        skipBackward(buffer, EmacsBuffer::blanks(), bound);
        if (buffer.point() >= before) break; // no progress: never loop
    }
    buffer.skipBackward(EmacsBuffer::blanks());
    if (buffer.point() > bound) return;
    const std::int64_t limit = buffer.lineEnd(std::min(bound, buffer.length()));
    buffer.setPoint(std::min(bound, buffer.length()));
    static const UnitSet notWordEnd(u" \t\n");
    do {
        buffer.skipForward(EmacsBuffer::blanks());
        while (buffer.point() < buffer.length() && !notWordEnd.contains(buffer.unitAt(buffer.point())))
            buffer.setPoint(buffer.point() + 1);
    } while (buffer.point() < limit && fillNoBreak(buffer));
}

// Moves point past emphasis or link markup that opens the line at point.
void skipLineStartMarkup(EmacsBuffer& buffer) {
    std::u16string rest(buffer.slice(buffer.point(), buffer.lineContentEnd(buffer.point())));
    rest.push_back(u'\n');
    const OrgTree tree = OrgParser::parse(rest, buffer.settings());
    SyntaxNode node = tree.root();
    while (auto child = node.childContaining(0)) {
        switch (child->kind()) {
        case SyntaxKind::link:
            if (auto description = child->firstChild(SyntaxKind::linkDescription)) {
                buffer.setPoint(buffer.point() + description->offset());
                return;
            }
            break;
        case SyntaxKind::bold:
        case SyntaxKind::italic:
        case SyntaxKind::underline:
        case SyntaxKind::strikeThrough: buffer.setPoint(buffer.point() + 1); return;
        default: break;
        }
        node = *child;
    }
}

// Where the backward fill of a region goes on from the element at point.
std::int64_t paragraphBackwardStop(EmacsBuffer& buffer) {
    const std::int64_t point = buffer.point();
    const auto e = elementAt(buffer, point);
    if (!e) return buffer.lineStart(point);
    const bool block = e->kind == SyntaxKind::block;
    static constexpr std::u16string_view verbatimTypes[] = {u"comment", u"example", u"export", u"src", u"verse"};
    if (block && e->blockType &&
        std::find(std::begin(verbatimTypes), std::end(verbatimTypes), *e->blockType) != std::end(verbatimTypes)) {
        const std::int64_t c = afterFirstLineFeed(buffer, e->range.start);
        if (c >= point) return e->range.start;
        const std::int64_t m = lastNonBlankLineStart(buffer, e->range.end);
        if (m < point) return m;
        return buffer.saveExcursion([&] {
            skipBackward(buffer, EmacsBuffer::whitespace(), e->range.start);
            if (buffer.searchBackward(u"^[ \t]*\n", c)) return buffer.point();
            return c;
        });
    }
    if (block || e->kind == SyntaxKind::drawer || e->kind == SyntaxKind::propertyDrawer ||
        e->kind == SyntaxKind::dynamicBlock) {
        const std::int64_t lineStart = buffer.lineStart(point);
        return e->range.start >= lineStart ? e->range.start : lineStart;
    }
    return buffer.lineStart(std::min(e->range.start, buffer.length()));
}

void fillParagraphElement(EmacsBuffer& buffer, const Element& e) {
    const std::int64_t start = std::max(postAffiliated(buffer, e), e.range.start);
    const std::int64_t end = contentsEnd(buffer, e);
    if (buffer.lineEnd(buffer.point()) < start) return;
    // Pieces between Org line breaks, listed from the last boundary up.
    std::deque<std::int64_t> boundaries{start};
    buffer.setPoint(std::min(start, buffer.length()));
    while (buffer.point() < std::min(end, buffer.length()) &&
           buffer.searchForward(orgLineBreak, std::min(end, buffer.length())))
        boundaries.push_front(buffer.point());
    std::int64_t g = end;
    for (const std::int64_t h : boundaries) {
        if (h != g) fillRegionAsParagraph(buffer, h, g, std::nullopt, false);
        g = h;
    }
}

void fillComment(EmacsBuffer& buffer, const Element& e) {
    const std::int64_t point = buffer.point();
    const std::int64_t begin0 = postAffiliated(buffer, e);
    if (point < begin0 || point > e.range.end) return;
    const std::int64_t lineEnd = buffer.lineEnd(point);
    buffer.setPoint(lineEnd);
    const std::int64_t regionStart = buffer.searchBackward(emptyCommentLine, begin0)
                                         ? nextLineStart(buffer, buffer.point())
                                         : begin0;
    buffer.setPoint(lineEnd);
    std::int64_t regionEnd;
    if (auto m = buffer.searchForward(emptyCommentLine, std::min(e.range.end, buffer.length())))
        regionEnd = std::max<std::int64_t>(buffer.lineStart((*m)[0]->start) - 1, 0);
    else
        regionEnd = lastNonBlankLineEnd(buffer, e.range.end);
    buffer.setPoint(point);
    if (regionStart >= regionEnd) return;
    // The leader comes from point's line; a line without one (the empty last
    // line of a text ending in a comment) gives nothing to fill with.
    const std::int64_t lineStart = buffer.lineStart(point);
    const auto leader = buffer.matchAt(commentLeader, lineStart, {}, true);
    if (!leader) return;
    std::u16string prefix = matchedText(buffer, *leader);
    if (auto more = buffer.matchAt(adaptivePrefix, (*leader)[0]->end, {}, true))
        prefix += matchedText(buffer, *more);
    fillRegionAsParagraph(buffer, regionStart, regionEnd, prefix, false);
}

void fillCommentBlock(EmacsBuffer& buffer, const Element& e) {
    const std::int64_t point = buffer.point();
    const std::int64_t contentsStart = afterFirstLineFeed(buffer, e.range.start);
    const std::int64_t contentsEnd = lastNonBlankLineStart(buffer, e.range.end);
    if (point < contentsStart || point > contentsEnd) return;
    buffer.setPoint(buffer.lineEnd(point));
    const std::int64_t regionStart = buffer.searchBackward(blankLine, contentsStart)
                                         ? buffer.lineStart(buffer.point())
                                         : buffer.lineStart(contentsStart);
    buffer.setPoint(buffer.lineStart(point));
    std::int64_t regionEnd = buffer.lineStart(contentsEnd);
    if (auto m = buffer.searchForward(blankLine, contentsEnd)) regionEnd = buffer.lineStart((*m)[0]->end);
    buffer.setPoint(point);
    fillRegionAsParagraph(buffer, regionStart, regionEnd, std::nullopt, false);
}

} // namespace

std::u16string paragraphStartPattern(const EmacsBuffer& buffer) {
    std::u16string pattern =
        uR"((?:\*+ |\[fn:[-_\w]+\]|%%\(|[ \t]*(?:$|\||\+(?:-+\+)+[ \t]*$|#(?: |$|\+(?:BEGIN_\S+|\S+(?:\[.*\])?:[ \t]*))|:(?: |$|[-_\w]+:[ \t]*$)|-{5,}[ \t]*$|\\begin\{([A-Za-z0-9*]+)\}|(?:[-+*]|(?:[0-9]+)";
    if (buffer.options().listAllowAlphabetical) pattern += u"|[A-Za-z]";
    pattern += uR"()[.)])(?:[ \t]|$))))";
    return pattern;
}

void skipBackward(EmacsBuffer& buffer, const UnitSet& set, std::int64_t bound) {
    while (buffer.point() > bound && buffer.point() > 0 && set.contains(buffer.unitAt(buffer.point() - 1)))
        buffer.setPoint(buffer.point() - 1);
}

void fillParagraph(EmacsBuffer& buffer) {
    buffer.saveExcursion([&] {
        if (lineIsBlank(buffer, buffer.point())) buffer.skipForward(EmacsBuffer::whitespace());
        const auto e = elementAt(buffer, buffer.lineEnd(buffer.point()));
        if (!e) return;
        switch (e->kind) {
        // A definition's text is inline content of the definition itself
        // (there is no paragraph node inside it), filled like a paragraph
        // that starts with the label.
        case SyntaxKind::paragraph:
        case SyntaxKind::footnoteDefinition: fillParagraphElement(buffer, *e); break;
        case SyntaxKind::comment: fillComment(buffer, *e); break;
        case SyntaxKind::block:
            if (e->blockType == u"comment") fillCommentBlock(buffer, *e);
            break;
        default: break;
        }
    });
}

void fillParagraphs(EmacsBuffer& buffer, std::int64_t a, std::int64_t b) {
    buffer.saveExcursion([&] {
        buffer.setPoint(b);
        buffer.skipBackward(EmacsBuffer::whitespace());
        while (buffer.point() > a) {
            const std::int64_t started = buffer.point();
            fillParagraph(buffer);
            buffer.setPoint(paragraphBackwardStop(buffer));
            buffer.skipBackward(EmacsBuffer::whitespace());
            if (buffer.point() >= started) break;
        }
    });
}

void fillRegion(EmacsBuffer& buffer, std::int64_t a, std::int64_t b, bool nosqueeze) {
    std::vector<TextRange> pieces;
    std::int64_t line = buffer.lineStart(a);
    while (line < b && line < buffer.length()) {
        const std::int64_t next = nextLineStart(buffer, line);
        if (lineIsBlank(buffer, line)) {
            line = next;
            continue;
        }
        const auto e = elementAt(buffer, buffer.lineEnd(line));
        if (!e) {
            line = next;
            continue;
        }
        const std::int64_t end = contentsEnd(buffer, *e);
        if (e->kind == SyntaxKind::paragraph || e->kind == SyntaxKind::footnoteDefinition) {
            const std::int64_t from = std::max({postAffiliated(buffer, *e), e->range.start, a});
            const std::int64_t to = std::min(b, end);
            // A region ending inside a bullet gives a reversed piece: skipped.
            if (from < to) pieces.push_back({from, to});
        }
        line = std::max(next, buffer.lineStart(std::min(std::max(e->range.start, end), buffer.length())));
    }
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
        fillRegionAsParagraph(buffer, it->start, it->end, std::nullopt, nosqueeze);
}

// The longest stretch filled as one paragraph. Its lines are joined into one
// and broken again a line at a time, each break measuring the rest of that
// line and moving the text after it: a paragraph of megabytes would hold the
// program for hours, so it is refused instead.
constexpr std::int64_t longestFilled = std::int64_t{1} << 18;

void fillRegionAsParagraph(EmacsBuffer& buffer, std::int64_t from, std::int64_t to,
                           std::optional<std::u16string> prefix, bool nosqueeze) {
    if (std::max(from, to) - std::min(from, to) > longestFilled)
        throw EmacsBuffer::UserError(u"The paragraph is longer than the 262,144 characters filled at once");
    buffer.setPoint(std::min(from, to));
    to = std::max(from, to);
    from = buffer.point();
    // The lines are joined and broken again: the CR of a CR LF line goes with
    // its line feed, and the commit ends the new lines like the document's.
    for (std::int64_t i = std::min(to, buffer.length() - 1) - 1; i >= from; --i)
        if (buffer.unitAt(i) == u'\r' && buffer.unitAt(i + 1) == u'\n') {
            buffer.deleteRegion(i, i + 1);
            --to;
        }
    buffer.setPoint(from);
    buffer.skipForward(EmacsBuffer::whitespace());
    const auto textStart = buffer.marker(buffer.point(), false);
    from = std::max(from, buffer.lineStart(textStart->position));

    // One line feed stays at the end; the others before it go.
    buffer.setPoint(to);
    if (to > from && buffer.unitAt(to - 1) == u'\n') {
        buffer.setPoint(to - 1);
        while (buffer.point() > from && buffer.unitAt(buffer.point() - 1) == u'\n')
            buffer.deleteRegion(buffer.point() - 1, buffer.point());
    }
    const auto end = buffer.marker(buffer.point(), true);
    const auto finish = [&] {
        buffer.setPoint(end->position);
        if (end->position != buffer.length()) buffer.setPoint(end->position + 1);
        buffer.release(end);
        buffer.release(textStart);
    };
    if (textStart->position >= end->position) {
        buffer.release(end);
        buffer.release(textStart);
        return;
    }

    if (!prefix || prefix->empty()) prefix = contextPrefix(buffer, from, end->position, false);
    const bool blankPrefix =
        !prefix || std::all_of(prefix->begin(), prefix->end(), [](char16_t c) { return isBlankUnit(c); });
    std::u16string prefixPattern = u"[ \\t]*";
    if (!blankPrefix) {
        // The prefix literally, any run of blanks in it matching any other.
        std::u16string literal;
        size_t i = 0;
        while (i < prefix->size()) {
            if (isBlankUnit((*prefix)[i])) {
                while (i < prefix->size() && isBlankUnit((*prefix)[i])) ++i;
                literal += u"[ \\t]*";
            } else {
                literal += EmacsBuffer::regexEscape(std::u16string_view(*prefix).substr(i, 1));
                ++i;
            }
        }
        prefixPattern = u"[ \\t]*(" + literal + u")?[ \\t]*";
    }
    const auto compiled = EmacsBuffer::regex(prefixPattern, true);

    // Every line but the first loses its prefix.
    for (std::int64_t line = nextLineStart(buffer, from); line < end->position && line > from;) {
        if (auto m = buffer.matchAt(compiled, line)) buffer.deleteRegion((*m)[0]->start, (*m)[0]->end);
        const std::int64_t next = nextLineStart(buffer, line);
        if (next == line) break;
        line = next;
    }

    // The first line keeps its prefix; filling starts after it.
    buffer.setPoint(from);
    if (auto m = buffer.matchAt(compiled, from)) buffer.setPoint((*m)[0]->end);
    const auto fillStart = buffer.marker(buffer.point(), false);

    for (std::int64_t i = buffer.point(); i < end->position; ++i)
        if (buffer.unitAt(i) == u'\n') buffer.replace({i, i + 1}, u" ");

    if (!nosqueeze) {
        buffer.skipForward(EmacsBuffer::blanks());
        canonicallySpace(buffer, buffer.point(), end->position);
        buffer.setPoint(end->position);
        skipBackward(buffer, EmacsBuffer::blanks(), fillStart->position);
        buffer.deleteRegion(buffer.point(), end->position);
    }

    const std::int64_t fc = buffer.options().fillColumn;
    std::int64_t lineFirst = fillStart->position;
    buffer.release(fillStart);
    while (lineFirst < end->position) {
        buffer.setPoint(lineFirst);
        buffer.moveToColumn(fc);
        if (buffer.point() >= end->position) break;
        if (buffer.currentColumn() <= fc) forwardChar(buffer);
        if (buffer.point() < lineFirst) buffer.setPoint(lineFirst);
        findBreakPoint(buffer, lineFirst);
        buffer.skipForward(EmacsBuffer::blanks());
        if (buffer.point() >= end->position) break;
        buffer.skipBackward(EmacsBuffer::blanks());
        // Each break is at or after the line's first fillable position and
        // adds a line, so the loop ends.
        buffer.insert(u"\n");
        buffer.indentLineTo(0);
        if (prefix && !prefix->empty()) buffer.insertBeforeMarkers(*prefix);
        lineFirst = buffer.point();
    }
    finish();
}

namespace {

// The first match of sentenceEnd at or after point that ends by `bound`, as
// searchForward finds it (point moves to its end, it becomes the last match).
// A match begins only at a sentence's closing mark or at two spaces, so the
// pattern is tried there alone: tried at every space of a paragraph's line
// of megabytes, it ran out of the matcher's time.
std::optional<MatchRanges> searchSentenceEnd(EmacsBuffer& buffer, std::int64_t bound) {
    static constexpr std::u16string_view marks = u".?!\u2026\u203D\u3002\uFF0E\uFF1F\uFF01";
    const auto pattern = EmacsBuffer::regex(sentenceEnd);
    const auto text = buffer.text();
    for (std::int64_t at = buffer.point(); at < bound; ++at) {
        const char16_t c = text[static_cast<size_t>(at)];
        const bool mayBegin = marks.find(c) != std::u16string_view::npos ||
                              (c == u' ' && at + 1 < bound && text[static_cast<size_t>(at + 1)] == u' ');
        if (!mayBegin) continue;
        if (auto m = buffer.matchAt(pattern, at, bound)) {
            buffer.setPoint((*m)[0]->end);
            buffer.setLastMatch(*m);
            return m;
        }
    }
    return std::nullopt;
}

} // namespace

void canonicallySpace(EmacsBuffer& buffer, std::int64_t from, std::int64_t to) {
    buffer.saveExcursion([&] {
        const auto end = buffer.marker(to, true);
        for (std::int64_t i = from; i < end->position; ++i)
            if (buffer.unitAt(i) == u'\t') buffer.replace({i, i + 1}, u" ");
        buffer.setPoint(from);
        while (buffer.point() < end->position) {
            const auto m = searchSentenceEnd(buffer, std::min(end->position, buffer.length()));
            if (!m) break;
            const TextRange whole = *(*m)[0];
            if (whole.empty()) {
                if (whole.end >= buffer.length()) break;
                buffer.setPoint(whole.end + 1);
                continue;
            }
            if (!(*m)[1]) {
                // A run of spaces that ends no sentence.
                std::int64_t c = whole.start;
                while (c > 0 && closingCharacters().contains(buffer.unitAt(c - 1))) --c;
                const bool afterLineFeed = c > 0 && buffer.unitAt(c - 1) == u'\n';
                buffer.deleteRegion(afterLineFeed ? whole.start : whole.start + 1, whole.end);
            } else if ((*m)[1]->end < whole.end) {
                buffer.deleteRegion((*m)[1]->end, whole.end);
            } else {
                std::int64_t s = whole.end;
                while (s > whole.start && buffer.unitAt(s - 1) == u' ') --s;
                buffer.deleteRegion(std::min(whole.end, s + 1), whole.end);
            }
        }
        buffer.release(end);
    });
}

bool fillNoBreak(EmacsBuffer& buffer) {
    const std::int64_t point = buffer.point();
    if (point == 0 || buffer.unitAt(point - 1) == u'\n') return false;
    const bool startsParagraph = buffer.saveExcursion([&] {
        buffer.skipForward(EmacsBuffer::blanks());
        return !buffer.eolp() && buffer.matchAt(paragraphStartPattern(buffer), buffer.point(), {}, true);
    });
    if (startsParagraph) return true;
    const bool splitsLineBreak = buffer.saveExcursion([&] {
        buffer.skipBackward(EmacsBuffer::blanks());
        buffer.skipBackward(backslashes());
        return buffer.matchAt(lineBreakGuard, buffer.point(), {}, true).has_value();
    });
    if (splitsLineBreak) return true;
    if (buffer.matchAt(numberMacro, point, {}, true)) return true;
    const MatchRanges saved = buffer.lastMatch();
    const bool inTimestamp = insideTimestamp(buffer) && !buffer.matchAt(timestampPattern, point, {}, true);
    buffer.setLastMatch(saved);
    return inTimestamp;
}

std::int64_t itemBodyColumn(EmacsBuffer& buffer, std::int64_t position) {
    const auto m = buffer.matchAt(itemBody, position, {}, true);
    if (!m || !(*m)[1]) return columnOf(buffer, position);
    return columnOf(buffer, (*m)[1]->end) + 1;
}

std::optional<std::u16string> orgAdaptiveFillPrefix(EmacsBuffer& buffer) {
    return buffer.saveExcursion([&]() -> std::optional<std::u16string> {
        const std::int64_t lineStart = buffer.lineStart(buffer.point());
        if (buffer.headingLevel(lineStart)) return std::nullopt;
        const auto e = elementAt(buffer, lineStart);
        if (!e) return std::nullopt;
        auto leadingBlanks = [&](std::u16string_view pattern) {
            auto m = buffer.matchAt(pattern, lineStart, {}, true);
            return m ? matchedText(buffer, *m) : std::u16string();
        };
        switch (e->kind) {
        case SyntaxKind::paragraph:
            if (e->parentKind == SyntaxKind::item && e->parentStart)
                return spaces(itemBodyColumn(buffer, *e->parentStart));
            if (auto p = contextPrefix(buffer, postAffiliated(buffer, *e), e->range.end, true)) return p;
            return leadingBlanks(u"[ \t]+");
        case SyntaxKind::item: return spaces(itemBodyColumn(buffer, e->range.start));
        case SyntaxKind::plainList: return spaces(itemBodyColumn(buffer, e->firstItem.value_or(e->range.start)));
        case SyntaxKind::block: {
            if (e->blockType != u"comment") return std::nullopt;
            const std::int64_t contentsStart = afterFirstLineFeed(buffer, e->range.start);
            const std::int64_t contentsEnd = lastNonBlankLineStart(buffer, e->range.end);
            if (lineStart >= contentsStart && lineStart < contentsEnd) return leadingBlanks(u"[ \t]*");
            return std::nullopt;
        }
        case SyntaxKind::comment: return leadingBlanks(u"[ \t]*") + u"# ";
        default: return std::nullopt;
        }
    });
}

std::optional<std::u16string> matchAdaptivePrefix(EmacsBuffer& buffer, bool paragraphOnly) {
    std::optional<std::u16string> candidate;
    if (paragraphOnly) {
        candidate = buffer.saveExcursion([&] {
            skipLineStartMarkup(buffer);
            auto m = buffer.matchAt(adaptivePrefix, buffer.point(), {}, true);
            return m ? matchedText(buffer, *m) : std::u16string();
        });
    } else {
        candidate = orgAdaptiveFillPrefix(buffer);
        if (!candidate) {
            auto m = buffer.matchAt(adaptivePrefix, buffer.point(), {}, true);
            candidate = m ? matchedText(buffer, *m) : std::u16string();
        }
    }
    if (static_cast<std::int64_t>(candidate->size()) >= buffer.options().fillColumn) return std::nullopt;
    return candidate;
}

std::optional<std::u16string> contextPrefix(EmacsBuffer& buffer, std::int64_t from, std::int64_t to,
                                            bool paragraphOnly) {
    return buffer.saveExcursion([&]() -> std::optional<std::u16string> {
        buffer.setPoint(std::clamp<std::int64_t>(from, 0, buffer.length()));
        if (buffer.eolp()) buffer.setPoint(nextLineStart(buffer, buffer.point()));
        buffer.setPoint(buffer.lineStart(buffer.point()));
        const std::optional<std::u16string> first = matchAdaptivePrefix(buffer, paragraphOnly);
        const std::int64_t next = nextLineStart(buffer, buffer.point());
        const std::u16string startPattern = paragraphStartPattern(buffer);
        if (next < to && next > buffer.point() && !buffer.matchAt(startPattern, next, {}, true)) {
            buffer.setPoint(next);
            if (const auto second = matchAdaptivePrefix(buffer, paragraphOnly)) {
                // The second line's prefix fits the first when the first holds
                // its words in order.
                std::u16string compatible = u"^";
                const auto word = EmacsBuffer::regex(prefixWord);
                std::int64_t at = 0;
                while (auto m = word->matchAt(*second, at)) {
                    compatible += u".*" + EmacsBuffer::regexEscape(m->group(*second, 1));
                    if (m->end() <= at) break;
                    at = m->end();
                }
                const std::u16string firstText = first.value_or(u"");
                if (EmacsBuffer::regex(compatible)->search(firstText)) return second;
                size_t common = 0;
                while (common < firstText.size() && common < second->size() && firstText[common] == (*second)[common])
                    ++common;
                if (common == 0) return std::nullopt;
                return second->substr(0, common);
            }
        }
        if (!first) return std::nullopt;
        const bool blank = std::all_of(first->begin(), first->end(), isBlankUnit);
        std::u16string r = blank || EmacsBuffer::regex(commentLikePrefix)->search(*first)
                               ? *first
                               : spaces(displayWidth(*first));
        if (EmacsBuffer::regex(startPattern)->matchAt(r + u"a", 0)) return std::nullopt;
        return r;
    });
}

void commentLineBreak(EmacsBuffer& buffer) {
    const auto prefix = orgAdaptiveFillPrefix(buffer);
    buffer.insert(u"\n");
    const std::int64_t feed = buffer.point() - 1;
    std::int64_t s = feed;
    while (s > 0 && isBlankUnit(buffer.unitAt(s - 1))) --s;
    buffer.deleteRegion(s, feed);
    std::int64_t e = buffer.point();
    while (e < buffer.length() && isBlankUnit(buffer.unitAt(e))) ++e;
    buffer.deleteRegion(buffer.point(), e);
    if (prefix) buffer.insert(*prefix);
}

void autoFill(EmacsBuffer& buffer) {
    const std::int64_t fc = buffer.options().fillColumn;
    if (buffer.currentColumn() <= fc) return;
    const auto prefix = orgAdaptiveFillPrefix(buffer);
    if (!prefix) return;
    const std::int64_t prefixWidth =
        VisibleLine(*prefix, buffer.options(), buffer.settings()).column(static_cast<std::int64_t>(prefix->size()));
    while (buffer.currentColumn() > fc) {
        const std::int64_t fillPoint = buffer.saveExcursion([&] {
            const std::int64_t lineStart = buffer.lineStart(buffer.point());
            const VisibleLine line = buffer.visibleLine(lineStart);
            const std::int64_t afterPrefix = lineStart + line.offsetOfColumn(prefixWidth);
            buffer.setPoint(std::max(afterPrefix, lineStart + line.offsetOfColumn(fc + 1)));
            findBreakPoint(buffer, afterPrefix);
            return buffer.point();
        });
        const bool giveUp = buffer.saveExcursion([&] {
            if (fillPoint == 0 || buffer.unitAt(fillPoint - 1) == u'\n') return true;
            if (buffer.matchAt(u" *$", fillPoint)) return true;
            buffer.setPoint(buffer.lineStart(fillPoint));
            const auto m = buffer.searchForward(u"^[ \t]*#(?: |$)", fillPoint);
            return m && (*m)[0]->end == fillPoint;
        });
        if (giveUp) return;
        const std::int64_t previous = buffer.currentColumn();
        const bool atBreak = buffer.saveExcursion([&] {
            buffer.skipBackward(EmacsBuffer::blanks());
            return buffer.point() == fillPoint;
        });
        if (atBreak) {
            commentLineBreak(buffer);
        } else {
            buffer.saveExcursion([&] {
                buffer.setPoint(fillPoint);
                commentLineBreak(buffer);
            });
        }
        if (buffer.currentColumn() >= previous) return;
    }
}

} // namespace quivane
