// Heading motion, the blank-line rules and the insertion of captured entries
// and plain text.

#include <algorithm>

#include "OrgCore/Capture/Capture.h"
#include "OrgCore/Capture/CaptureLines.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Regex.h"

namespace quivane::Capture {

namespace {

// Finds the spot in an Org buffer where a captured entry or plain text belongs and inserts it
// there with the requested blank lines around it. placeEntry and placePlain follow one course:
// move point to the target, make sure it stands at a line start, clear the empty lines above, then
// insert the leading newlines, the text and the trailing newlines. The helpers hand positions to
// each other through the buffer's point, so the order of calls matters. scheduling works on the
// text alone and touches no buffer.
constexpr std::int64_t maxEmptyLines = 1000;

// Throws Failure above maxEmptyLines and turns a negative count into 0, which insertNewlines
// relies on when it casts the count to an unsigned size.
std::int64_t checkedCount(std::int64_t count) {
    if (count > maxEmptyLines)
        throw Failure(u"The template asks for " + decimalText(count) + u" empty lines; at most " +
                      decimalText(maxEmptyLines) + u" are allowed.");
    return std::max<std::int64_t>(count, 0);
}

std::int64_t insertNewlines(EmacsBuffer& buffer, std::int64_t count) {
    buffer.insert(std::u16string(static_cast<std::size_t>(count), u'\n'));
    return buffer.point();
}

// The number of stars of a line that is a heading line: stars followed by a
// non-empty rest beginning with a space.
std::optional<std::int64_t> headingStars(std::u16string_view line) {
    std::size_t k = 0;
    while (k < line.size() && line[k] == u'*')
        ++k;
    // The space test keeps bold text out: "**b**" stops at k = 2 on a letter and is no heading,
    // while "** b" gives 2.
    if (k == 0 || k >= line.size() || line[k] != u' ') return std::nullopt;
    return static_cast<std::int64_t>(k);
}

// A trailing newline yields a last empty element, "a\n" giving "a" and "", so that joining the
// lines with newlines again restores the text exactly.
std::vector<std::u16string> splitLines(std::u16string_view text) {
    std::vector<std::u16string> lines;
    std::size_t from = 0;
    while (true) {
        const auto nl = text.find(u'\n', from);
        lines.emplace_back(
            text.substr(from, nl == std::u16string_view::npos ? std::u16string_view::npos : nl - from));
        if (nl == std::u16string_view::npos) break;
        from = nl + 1;
    }
    return lines;
}

} // namespace

// The specific option wins over the general emptyLines, and the caller's fallback counts only when
// neither is set.
std::int64_t linesBefore(const CaptureTemplate::Options& options, std::int64_t fallback) {
    return checkedCount(options.emptyLinesBefore.value_or(options.emptyLines.value_or(fallback)));
}

std::int64_t linesAfter(const CaptureTemplate::Options& options) {
    return checkedCount(options.emptyLinesAfter.value_or(options.emptyLines.value_or(0)));
}

// The pattern needs a newline in front of the stars, so a heading at offset 0 is never found here
// and callers must test for it themselves. The match starts on that newline; adding 1 puts point
// on the first star.
void nextHeading(EmacsBuffer& buffer) {
    if (buffer.searchForward(u"\n\\*+ "))
        buffer.setPoint((*buffer.lastMatch()[0]).start + 1);
    else
        buffer.setPoint(buffer.length());
}

// Leaves point at the next heading with no more stars than the given one, or at the buffer's end.
// From "** A", followed by "*** B" and "** C", it passes B (3 > 2) and stops at C.
void endOfSubtree(EmacsBuffer& buffer, std::int64_t heading) {
    std::int64_t level = 0;
    while (heading + level < buffer.length() && buffer.unitAt(heading + level) == u'*')
        ++level;
    buffer.setPoint(heading);
    while (const auto m = buffer.searchForward(u"\n(\\*+) ")) {
        if ((*m)[1]->end - (*m)[1]->start > level) continue;
        buffer.setPoint((*m)[0]->start + 1);
        return;
    }
    buffer.setPoint(buffer.length());
}

bool blankBeforeHeading(EmacsBuffer& buffer) {
    const std::int64_t p = buffer.point();
    auto reference = Lines::headingAtOrBefore(buffer, p, 0);
    if (!reference) reference = Lines::headingAfter(buffer, p, buffer.length());
    if (!reference) return false;
    // A heading at offset 0 has no line above it to judge by, so in that case the next heading
    // serves as the sample.
    if (*reference != 0) return Lines::lineBeforeBlank(buffer, *reference);
    if (const auto next = Lines::headingAfter(buffer, 0, buffer.length()))
        return Lines::lineBeforeBlank(buffer, *next);
    return false;
}

bool previousLineEmpty(EmacsBuffer& buffer) {
    return Lines::lineBeforeBlank(buffer, buffer.lineStart(buffer.point()));
}

// Walks upwards one whole line at a time and removes the blank ones in a single deletion. With
// "a\n\n\n" and point at 4, "to" goes 4, 3, 2 and stops at the line "a", leaving "a\n". When point
// is not at a line start, nothing is removed.
void deleteEmptyLinesBefore(EmacsBuffer& buffer) {
    const std::int64_t from = buffer.point();
    std::int64_t to = from;
    while (to > 0 && buffer.unitAt(to - 1) == u'\n') {
        const std::int64_t start = buffer.lineStart(to - 1);
        if (!Lines::isBlank(buffer.slice(start, to - 1))) break;
        to = start;
    }
    if (to < from) buffer.deleteRegion(to, from);
    buffer.setPoint(to);
}

// Replaces the blank lines on both sides of point with exactly count newlines, which also drops
// blank lines at the end of text just inserted. Point ends up in front of the new newlines.
void emptyLinesAfter(EmacsBuffer& buffer, std::int64_t count) {
    deleteEmptyLinesBefore(buffer);
    while (const auto m = buffer.looking(u"[ \\t]*\\n", false, false))
        buffer.deleteRegion((*m)[0]->start, (*m)[0]->end);
    const std::int64_t at = buffer.point();
    insertNewlines(buffer, checkedCount(count));
    buffer.setPoint(at);
}

// Moves point past planning lines and whole drawers, in whatever order they come, and stops at the
// first other line, a blank one included. Point must be at a line start on entry.
void skipMetaData(EmacsBuffer& buffer) {
    static const Regex planning(u"^(SCHEDULED|DEADLINE|CLOSED):");
    static const Regex drawer(u"^:[\\w-]+:$");
    auto trimmed = [&](std::int64_t line) {
        std::u16string_view text = buffer.slice(line, buffer.lineContentEnd(line));
        while (!text.empty() && (text.front() == u' ' || text.front() == u'\t'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == u' ' || text.back() == u'\t'))
            text.remove_suffix(1);
        return text;
    };
    // Compares without regard to ASCII case, so ":end:" closes a drawer too.
    auto isEnd = [](std::u16string_view text) {
        if (text.size() != 5) return false;
        for (std::size_t i = 0; i < 5; ++i) {
            char16_t c = text[i];
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
            if (c != u":END:"[i]) return false;
        }
        return true;
    };
    while (buffer.point() < buffer.length()) {
        const std::int64_t line = buffer.point();
        const std::u16string_view text = trimmed(line);
        if (planning.matchAt(text, 0)) {
            buffer.setPoint(Lines::nextLine(buffer, line));
            continue;
        }
        if (!drawer.matchesWhole(text)) return;
        std::int64_t next = Lines::nextLine(buffer, line);
        bool closed = false;
        while (next < buffer.length()) {
            const std::int64_t after = Lines::nextLine(buffer, next);
            if (isEnd(trimmed(next))) {
                buffer.setPoint(after);
                closed = true;
                break;
            }
            next = after;
        }
        // A drawer that is never closed takes up the rest of the buffer, so point goes to the end.
        if (!closed) {
            buffer.setPoint(buffer.length());
            return;
        }
    }
}

std::int64_t placeEntry(std::u16string_view given, const CaptureTemplate::Options& options,
                        std::optional<std::int64_t> heading, EmacsBuffer& buffer) {
    static const Regex anyHeading(u"(?m)^\\*+ ");
    std::u16string text(given);
    // Only text without a heading on any line gets the star. Plain text with a heading further
    // down is left alone and then rejected, because it does not begin with a star.
    if (!anyHeading.contains(text)) text = u"* " + text;

    std::vector<std::u16string> lines = splitLines(text);
    std::optional<std::int64_t> firstLevel;
    // A valid tree starts with a star and has no heading with fewer stars than its first one: "**
    // A" followed by "* B" fails.
    bool tree = !text.empty() && text.front() == u'*';
    for (const auto& line : lines) {
        const auto stars = headingStars(line);
        if (!stars) continue;
        if (!firstLevel)
            firstLevel = *stars;
        else if (*stars < *firstLevel)
            tree = false;
    }
    if (!tree || !firstLevel) throw Failure(u"Template is not a valid Org entry or tree");

    std::int64_t targetLevel = 1;
    if (!heading) {
        if (options.prepend) {
            buffer.setPoint(0);
            // nextHeading cannot see a heading at offset 0, hence the separate test. Text above
            // the first heading stays above the new entry.
            if (!buffer.headingLevel(0)) nextHeading(buffer);
        } else {
            buffer.setPoint(buffer.length());
        }
    } else {
        // The entry becomes a child, one level below its target.
        targetLevel = buffer.headingLevel(*heading).value_or(0) + 1;
        if (options.prepend) {
            buffer.setPoint(buffer.lineEnd(*heading));
            // Stops at the next heading of any level, so the entry lands after the target's own
            // body and before its first child.
            nextHeading(buffer);
        } else {
            endOfSubtree(buffer, *heading);
        }
    }
    // The stars must begin a line to form a heading, and the blank-line checks below look at the
    // line above point.
    if (buffer.point() != 0 && buffer.unitAt(buffer.point() - 1) != u'\n') buffer.insert(u"\n");
    // Without explicit options the entry follows the spacing of nearby headings. This has to be
    // read before deleteEmptyLinesBefore changes the lines it looks at.
    const std::int64_t fallback = blankBeforeHeading(buffer) && !previousLineEmpty(buffer) ? 1 : 0;
    const std::int64_t before = linesBefore(options, fallback);
    const std::int64_t after = linesAfter(options);
    deleteEmptyLinesBefore(buffer);
    const std::int64_t start = insertNewlines(buffer, before);

    // Every heading moves by the same amount, which keeps the tree's shape. "* A" with "** B"
    // under a level 2 target has shift 3 - 1 = 2 and becomes "*** A" with "**** B".
    const std::int64_t shift = targetLevel - *firstLevel;
    if (shift != 0) {
        std::u16string shifted;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) shifted.push_back(u'\n');
            if (const auto stars = headingStars(lines[i])) {
                shifted.append(static_cast<std::size_t>(std::max<std::int64_t>(1, *stars + shift)), u'*');
                shifted += std::u16string_view(lines[i]).substr(static_cast<std::size_t>(*stars));
            } else {
                shifted += lines[i];
            }
        }
        text = std::move(shifted);
    }
    if (text.empty() || text.back() != u'\n') text.push_back(u'\n');
    buffer.insert(text);
    emptyLinesAfter(buffer, after);
    // The offset of the entry's first star, past the leading blank lines. It stays valid because
    // emptyLinesAfter stops trimming at a non-blank line.
    return start;
}

std::int64_t placePlain(std::u16string_view given, const CaptureTemplate::Options& options,
                        std::optional<std::int64_t> heading, std::optional<std::int64_t> exact,
                        EmacsBuffer& buffer) {
    if (!heading) {
        // The exact position is consulted only when there is no heading, and then takes precedence
        // over prepend.
        buffer.setPoint(exact ? *exact : options.prepend ? 0 : buffer.length());
    } else if (options.prepend) {
        buffer.setPoint(Lines::nextLine(buffer, *heading));
        skipMetaData(buffer);
    } else {
        buffer.setPoint(buffer.lineEnd(*heading));
        // Goes before the next heading of any level, so the text joins the target's own body and
        // not that of a child.
        nextHeading(buffer);
    }
    // Both counts are settled before the first edit, so a count over the limit throws while the
    // buffer's text is still unchanged.
    const std::int64_t before = linesBefore(options, 0);
    const std::int64_t after = linesAfter(options);
    if (buffer.point() != 0 && buffer.unitAt(buffer.point() - 1) != u'\n') buffer.insert(u"\n");
    deleteEmptyLinesBefore(buffer);
    const std::int64_t start = insertNewlines(buffer, before);
    std::u16string text(given);
    if (!text.empty() && text.back() != u'\n') text.push_back(u'\n');
    buffer.insert(text);
    emptyLinesAfter(buffer, after);
    return start;
}

// Adds a SCHEDULED stamp for the given day, but only to text that starts with a heading and holds
// no active date anywhere; other text comes back unchanged with its cursor.
Filled scheduling(std::u16string_view text, std::int64_t cursor, std::int64_t day) {
    static const Regex headingStart(u"^\\*+ ");
    static const Regex activeDate(u"<[0-9]{4}-[0-9]{2}-[0-9]{2}");
    static const Regex planningLine(u"^\\s*(CLOSED|DEADLINE|SCHEDULED):");
    static constexpr std::u16string_view abbreviations[] = {u"Sun", u"Mon", u"Tue", u"Wed",
                                                            u"Thu", u"Fri", u"Sat"};
    Filled out{std::u16string(text), cursor};
    if (!headingStart.matchAt(text, 0) || activeDate.contains(text)) return out;
    const Days::Date date = Days::date(day);
    const std::u16string planning = u"SCHEDULED: <" + decimalText(date.year, 4) + u"-" +
                                    decimalText(date.month, 2) + u"-" + decimalText(date.day, 2) + u" " +
                                    std::u16string(abbreviations[Days::weekday(day)]) + u">";
    const auto firstNewline = text.find(u'\n');
    std::size_t at = 0;
    std::u16string inserted;
    if (firstNewline == std::u16string_view::npos) {
        at = text.size();
        inserted = u"\n" + planning;
    } else {
        const auto secondEnd = text.find(u'\n', firstNewline + 1);
        const auto second = text.substr(firstNewline + 1, secondEnd == std::u16string_view::npos
                                                              ? std::u16string_view::npos
                                                              : secondEnd - firstNewline - 1);
        // An existing planning line is extended at its end, so that all planning stays on the
        // single line below the heading.
        if (planningLine.matchAt(second, 0)) {
            at = firstNewline + 1 + second.size();
            inserted = u" " + planning;
        } else {
            at = firstNewline + 1;
            inserted = planning + u"\n";
        }
    }
    out.text.insert(at, inserted);
    const auto where = static_cast<std::int64_t>(at);
    // The cursor shifts with the text behind the insertion. On a tie it depends on the case: in "*
    // A" with cursor 3 it stays at the end of the heading, while in "* A\n" with cursor 4 it moves
    // past the new line to the body.
    if (where < cursor || (where == cursor && firstNewline != std::u16string_view::npos))
        out.cursor += static_cast<std::int64_t>(inserted.size());
    return out;
}

} // namespace quivane::Capture
