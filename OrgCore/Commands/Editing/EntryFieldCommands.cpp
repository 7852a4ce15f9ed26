/*
 * Reads the fields of an entry out of a text and writes its title and notes back. The reader and
 * the two setters share headingPattern for the parts of the heading line and notesRange for the
 * body, so a setter replaces the same stretch that was read. Both setters edit an EmacsBuffer
 * through commitBuffer and restore point afterwards. ReplaceChangedText works without a buffer:
 * make reduces two texts to the stretch where they differ, and run applies it only while the
 * document still holds the expected text there.
 */
#include "OrgCore/Commands/Editing/EntryFieldCommands.h"

#include <unicode/uchar.h>

#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Commands/Outline/HeadingLine.h"
#include "OrgCore/Commands/Outline/TodoCommands.h"
#include "OrgCore/Commands/Text/Footnotes.h"
#include "OrgCore/Commands/Time/Planning.h"

namespace quivane {
namespace {

constexpr std::u16string_view entryChanged = u"The entry changed; nothing was saved.";

// Groups: 1 stars, 2 TODO keyword, 3 priority cookie, 4 title, 5 tag string.
std::u16string headingPattern(const EmacsBuffer& buffer) {
    std::u16string keywords = buffer.keywordAlternation();
    if (keywords.empty()) keywords = u"(?!)"; // no keyword can match
    return u"^(\\*+)(?: +(" + keywords +
           u"))?(?: +(\\[#(?:[A-Z]|[0-9]|[1-5][0-9]|6[0-4])\\]))?(?: +(.*?))?\?(?:[ \\t]+(:[[:alnum:]_@#%:]+:))?[ \\t]*$";
}

// A group number past the end and a group that took no part in the match both come back as no
// value.
std::optional<TextRange> group(const MatchRanges& m, size_t g) { return g < m.size() ? m[g] : std::nullopt; }

// One code point of `text` at `i` (a lone surrogate stands for itself).
char32_t codePointAt(std::u16string_view text, size_t i, size_t& next) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
        next = i + 2;
        // For D83D DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600.
        return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
    }
    next = i + 1;
    return c;
}

bool isLineBreak(char32_t c) {
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The tab is tested by itself because Unicode classes it as a control character, not as a space
// separator.
bool isHorizontalSpace(char32_t c) { return c == u'\t' || u_charType(UChar32(c)) == U_SPACE_SEPARATOR; }

// The title as one line: the pieces between line breaks joined by single
// spaces, horizontal white space trimmed at both ends.
std::u16string oneLineTitle(std::u16string_view text) {
    std::u16string out;
    std::u16string piece;
    auto flush = [&] {
        // Empty pieces are dropped, so CR LF or several blank lines add one space and not more:
        // "a\r\n\nb" becomes "a b".
        if (piece.empty()) return;
        if (!out.empty()) out += u' ';
        out += piece;
        piece.clear();
    };
    for (size_t i = 0, next = 0; i < text.size(); i = next) {
        const char32_t c = codePointAt(text, i, next);
        if (isLineBreak(c)) flush();
        else piece += text.substr(i, next - i);
    }
    flush();
    size_t start = 0, end = out.size();
    while (start < end) {
        size_t next = 0;
        const char32_t c = codePointAt(out, start, next);
        if (!isHorizontalSpace(c)) break;
        start = next;
    }
    while (end > start) {
        size_t at = end - 1;
        // Steps back to the high half of a surrogate pair so that the whole character is tested
        // and never cut in two.
        if (at > start && out[at] >= 0xDC00 && out[at] < 0xE000 && out[at - 1] >= 0xD800 && out[at - 1] < 0xDC00) --at;
        size_t next = 0;
        if (!isHorizontalSpace(codePointAt(out, at, next))) break;
        end = at;
    }
    return out.substr(start, end - start);
}

// Line breaks count as white space here, so trailing blank lines go too; leading white space is
// kept.
std::u16string withoutTrailingWhitespace(std::u16string_view text) {
    size_t end = text.size();
    while (end > 0) {
        size_t at = end - 1;
        if (at > 0 && text[at] >= 0xDC00 && text[at] < 0xE000 && text[at - 1] >= 0xD800 && text[at - 1] < 0xDC00) --at;
        size_t next = 0;
        if (!u_isUWhiteSpace(UChar32(codePointAt(text, at, next)))) break;
        end = at;
    }
    return std::u16string(text.substr(0, end));
}

// Lone surrogates become U+FFFD.
std::u16string wellFormed(std::u16string_view text) {
    std::u16string out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        const char16_t c = out[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < out.size() && out[i + 1] >= 0xDC00 && out[i + 1] < 0xE000) {
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            // One unit replaces one unit, so the length stays the same.
            out[i] = 0xFFFD;
        }
    }
    return out;
}

bool inEntry(const EditContext& context) { return entryHeading(context.caret(), context.tree()).has_value(); }

} // namespace

std::optional<EntryFields> EntryFields::read(std::u16string_view text, std::int64_t offset,
                                             const OrgSettings& settings) {
    EmacsBuffer b(std::u16string(text), offset, settings, EditingOptions::org());
    try {
        // Throws when no heading stands above the offset, which is read as there being no entry.
        b.backToHeading();
    } catch (const EmacsBuffer::UserError&) {
        return std::nullopt;
    }
    const auto m = b.lookingAt(headingPattern(b));
    if (!m) return std::nullopt;
    const TextRange notes = notesRange(b);
    auto part = [&](size_t g) -> std::optional<std::u16string> {
        if (auto r = group(*m, g)) return std::u16string(b.slice(*r));
        return std::nullopt;
    };
    EntryFields fields;
    fields.todo = part(2);
    // Drops "[#" and "]": "[#A]" has four units and gives one from index 2, "[#12]" gives "12".
    if (auto cookie = part(3); cookie && cookie->size() >= 3) fields.priority = cookie->substr(2, cookie->size() - 3);
    fields.title = part(4).value_or(u"");
    if (auto tags = part(5)) {
        size_t start = 0;
        // For ":a:b:" the empty stretch before the first colon is skipped, then "a" and "b" are
        // added. Taking the text's size as a last colon ends the loop.
        while (start <= tags->size()) {
            const size_t colon = std::min(tags->find(u':', start), tags->size());
            if (colon > start) fields.tags.push_back(tags->substr(start, colon - start));
            start = colon + 1;
        }
    }
    fields.scheduled = planningValue(b, PlanningKind::scheduled);
    fields.deadline = planningValue(b, PlanningKind::deadline);
    fields.notes = std::u16string(b.slice(notes));
    return fields;
}

TextRange notesRange(EmacsBuffer& b) {
    return b.saveExcursion([&] {
        // Taken first, while point is still where the caller left it; the next call moves point.
        const std::int64_t end = entryEnd(b);
        endOfMetaDataFull(b);
        const std::int64_t bodyStart = b.point();
        b.setPoint(end);
        b.skipBackward(EmacsBuffer::whitespace());
        const std::int64_t bodyEnd = b.point();
        const std::int64_t start = std::min(bodyStart, end);
        // With a blank body the backward skip can run past the body's start, so both ends are
        // clamped and the result is an empty range at the place where notes would go.
        return TextRange{start, std::max(start, bodyEnd)};
    });
}

bool SetHeadingTitle::applies(const EditContext& context) const { return inEntry(context); }

CommandStep SetHeadingTitle::run(const EditContext& context) const {
    // Tested before the buffer work, as backToHeading throws where there is no heading.
    if (!inEntry(context)) return CommandStep::failed(u"Before first headline");
    // A line break in the title would split the heading line, so the text is flattened first.
    const std::u16string title = oneLineTitle(text_);
    return commitBuffer(context, [&](EmacsBuffer& b) {
        b.saveExcursion([&] {
            const std::int64_t heading = b.backToHeading();
            const auto m = b.lookingAt(headingPattern(b));
            if (!m) return;
            if (const auto current = group(*m, 4)) {
                b.replace(*current, title);
            } else if (!title.empty()) {
                std::int64_t at = heading;
                for (size_t g = 1; g <= 3; ++g)
                    if (const auto r = group(*m, g)) at = std::max(at, r->end);
                b.setPoint(at);
                b.insert(u" " + title);
            }
            // The title's length may have changed, which shifts the tags. The heading offset still
            // holds, since the edits come after it.
            alignTagsOnLine(b, heading);
        });
    });
}

bool SetEntryNotes::applies(const EditContext& context) const { return inEntry(context); }

CommandStep SetEntryNotes::run(const EditContext& context) const {
    if (!inEntry(context)) return CommandStep::failed(u"Before first headline");
    // Notes made only of white space become empty here and so clear the entry's notes.
    const std::u16string notes = withoutTrailingWhitespace(notes_);
    return commitBuffer(context, [&](EmacsBuffer& b) {
        b.saveExcursion([&] {
            TextRange range = notesRange(b);
            if (!range.empty()) {
                // Non-empty notes leave the old line end in place; when clearing, it is removed as
                // well so that no empty line stays behind.
                if (notes.empty()) {
                    // The notes' own line end goes with them, CR LF as one.
                    if (range.end < b.length() && b.unitAt(range.end) == u'\n') range.end += 1;
                    else if (range.end + 1 < b.length() && b.unitAt(range.end) == u'\r' &&
                             b.unitAt(range.end + 1) == u'\n')
                        range.end += 2;
                }
                b.replace(range, notes);
            } else if (!notes.empty()) {
                b.setPoint(range.start);
                // When the text ends on the heading or metadata line without a line feed, the
                // notes would otherwise be glued to that line.
                if (b.point() > 0 && b.unitAt(b.point() - 1) != u'\n') b.insert(u"\n");
                // The closing line feed keeps a following heading at the start of its own line.
                b.insert(notes + u"\n");
            }
        });
    });
}

std::optional<ReplaceChangedText> ReplaceChangedText::make(std::u16string_view from, std::u16string_view to) {
    const size_t shorter = std::min(from.size(), to.size());
    size_t p = 0;
    while (p < shorter && from[p] == to[p]) ++p;
    // The suffix may not reach into the shared prefix: from "aa" to "aaa" the prefix is 2 and the
    // suffix 0, which inserts one "a" at offset 2.
    size_t s = 0;
    while (s < shorter - p && from[from.size() - 1 - s] == to[to.size() - 1 - s]) ++s;
    // Neither end of the edit may fall inside a surrogate pair. Going from D83D DE00 to D83D DE01
    // the shared prefix is 1, but it moves back to 0 and both units are replaced.
    auto isLow = [](char16_t c) { return c >= 0xDC00 && c < 0xE000; };
    if (p < from.size())
        while (p > 0 && isLow(from[p])) --p;
    while (s > 0 && isLow(from[from.size() - s])) --s;
    // Equal texts give no command at all.
    if (from.size() == to.size() && p == from.size()) return std::nullopt;
    const size_t oldEnd = from.size() - s, newEnd = to.size() - s;
    return ReplaceChangedText(TextEdit{{std::int64_t(p), std::int64_t(oldEnd)}, wellFormed(to.substr(p, newEnd - p))},
                              wellFormed(from.substr(p, oldEnd - p)));
}

CommandStep ReplaceChangedText::run(const EditContext& context) const {
    const std::u16string& text = context.text();
    const TextRange r = edit_.range;
    // The length is tested first because substr throws when its start lies past the end. Only the
    // stretch to be replaced is compared, not the rest of the text.
    if (std::int64_t(text.size()) < r.end || std::u16string_view(text).substr(size_t(r.start), size_t(r.length())) !=
                                                 expected_)
        return CommandStep::failed(std::u16string(entryChanged));
    EditResult result;
    result.baseRevision = context.revision();
    result.edits.push_back(edit_);
    return CommandStep::commit(std::move(result));
}

} // namespace quivane
