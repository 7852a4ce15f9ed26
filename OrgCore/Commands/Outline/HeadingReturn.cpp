/*
 * Splits a tagged heading at the caret: the text before it stays on the heading with the tags
 * realigned, and the text after it becomes a line below the heading's planning line and property
 * drawer. The edit method works out the whole change or returns nothing, and both applies and run
 * call it, so they agree on when the command is available. Its two edits use offsets of the
 * unchanged text, whereas the new caret is an offset in the changed text.
 */
#include "OrgCore/Commands/Outline/HeadingReturn.h"

#include <string_view>

#include "OrgCore/Commands/Outline/HeadingLine.h"
#include "OrgCore/Syntax/LineEnds.h"

namespace quivane {

namespace {

bool blank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view trimmed(std::u16string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// The line feed is removed first, since a carriage return can only be at the end of the view once
// it is gone.
std::u16string_view withoutLineEnd(std::u16string_view line) {
    if (!line.empty() && line.back() == u'\n') line.remove_suffix(1);
    return withoutCR(line);
}

// A plain, case-sensitive prefix test after trimming; a line shorter than the word simply does not
// match.
bool startsWithWord(std::u16string_view line, std::u16string_view word) {
    line = trimmed(withoutLineEnd(line));
    return line.substr(0, word.size()) == word;
}

// Where the heading's own lines end: after its planning line and its
// property drawer when they follow it.
std::int64_t afterMetaLines(const EditContext& context, std::int64_t next) {
    const std::int64_t length = context.length();
    auto lineAt = [&](std::int64_t at) { return context.line(at).units; };
    if (next >= length) return next;
    std::u16string line = lineAt(next);
    if (startsWithWord(line, u"SCHEDULED:") || startsWithWord(line, u"DEADLINE:") ||
        startsWithWord(line, u"CLOSED:")) {
        // Stepping over the planning line lets a drawer after it be found; a planning line that
        // ends the text returns the end itself.
        next += static_cast<std::int64_t>(line.size());
        if (next >= length) return next;
        line = lineAt(next);
    }
    if (trimmed(withoutLineEnd(line)) != u":PROPERTIES:") return next;
    // Only a drawer that is closed counts as the heading's.
    for (std::int64_t at = next + static_cast<std::int64_t>(line.size()); at < length;) {
        const std::u16string inside = lineAt(at);
        // An empty line result would not advance the offset, so the loop has to stop here.
        if (inside.empty()) break;
        at += static_cast<std::int64_t>(inside.size());
        if (trimmed(withoutLineEnd(inside)) == u":END:") return at;
    }
    // Without a closing line the new text goes before the drawer's first line, though still after
    // a planning line.
    return next;
}

} // namespace

std::optional<EditResult> HeadingReturn::edit(const EditContext& context) const {
    if (context.selection().size() != 1 || !context.selection().front().empty()) return std::nullopt;
    const std::int64_t caret = context.caret();
    const auto node = entryHeading(caret, context.tree());
    if (!node) return std::nullopt;
    const HeadingLine heading(*node);
    // The caret must be past the stars and no further than the first colon, so neither the stars
    // nor the tags can be split.
    if (!heading.tags || caret <= heading.stars.end || caret > heading.tags->range.start ||
        caret < heading.start) {
        return std::nullopt;
    }
    const EditContext::Line line = context.line(heading.start);
    if (line.start != heading.start) return std::nullopt;
    // The views taken below all point into this line's units, so line has to outlive them.
    const std::u16string_view content = withoutLineEnd(line.units);
    const auto column = [&](std::int64_t offset) { return static_cast<std::size_t>(offset - heading.start); };
    const std::u16string_view tags =
        content.substr(column(heading.tags->range.start), column(heading.tags->range.end) - column(heading.tags->range.start));
    std::u16string_view before = content.substr(0, column(caret));
    while (before.size() > column(heading.stars.end) + 1 && blank(before.back())) before.remove_suffix(1);
    const std::u16string_view moved = trimmed(content.substr(column(caret), column(heading.tags->range.start) - column(caret)));

    LineBuffer title{std::u16string(before), std::nullopt};
    // alignTags finds tags only after a blank, so one is added where trimming removed it.
    if (!blank(title.text.back())) title.text += u' ';
    title.text += tags;
    alignTags(title, context.options());

    // The first edit stops at contentEnd and thereby keeps the heading's own line ending, which
    // lineEnd includes.
    const std::int64_t contentEnd = heading.start + static_cast<std::int64_t>(content.size());
    const std::int64_t lineEnd = heading.start + static_cast<std::int64_t>(line.units.size());
    const std::u16string eol = usesCRLF(context.line(0).units) ? u"\r\n" : u"\n";
    EditResult result;
    result.baseRevision = context.revision();
    result.edits.push_back(TextEdit{{heading.start, contentEnd}, title.text});
    // Moves offsets behind the heading into the changed text. For "* Buy milk :x:" split after
    // "Buy" with a tagsColumn of 0, 14 units become 9 and the shift is -5; the next line, once at
    // 15, starts at 10, where the caret goes.
    const std::int64_t shift = static_cast<std::int64_t>(title.text.size()) - static_cast<std::int64_t>(content.size());
    std::int64_t newCaret = 0;
    if (lineEnd == contentEnd) {
        // The heading ends the text: its line break comes first.
        result.edits.push_back(TextEdit{{lineEnd, lineEnd}, eol + std::u16string(moved)});
        newCaret = lineEnd + shift + static_cast<std::int64_t>(eol.size());
    } else {
        const std::int64_t at = afterMetaLines(context, lineEnd);
        // The planning line or drawer may end the text without a line feed. The line break then
        // has to come before the moved text, and the caret skips it.
        const bool lastLineOpen = at == context.length() && context.units(at - 1, at) != u"\n";
        result.edits.push_back(TextEdit{{at, at}, lastLineOpen ? eol + std::u16string(moved)
                                                               : std::u16string(moved) + eol});
        newCaret = at + shift + (lastLineOpen ? static_cast<std::int64_t>(eol.size()) : 0);
    }
    result.selection = std::vector<TextRange>{{newCaret, newCaret}};
    return result;
}

// Builds the full result and discards it, so a call costs as much as computing the edit.
bool HeadingReturn::applies(const EditContext& context) const { return edit(context).has_value(); }

CommandStep HeadingReturn::run(const EditContext& context) const {
    auto result = edit(context);
    if (!result) return CommandStep::failed(u"");
    return CommandStep::commit(std::move(*result));
}

} // namespace quivane
