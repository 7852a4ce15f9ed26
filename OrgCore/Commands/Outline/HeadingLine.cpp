/*
 * Finds the heading of the entry around an offset, splits its line into parts, and edits that line
 * with the caret carried along. A command can take the node from entryHeading, build a HeadingLine
 * from it and pass that to commitHeadingLine, which runs the caller's body on a copy. Offsets in
 * HeadingLine count from the start of the text and those in LineBuffer from the start of the line;
 * commitHeadingLine converts between them. Both tag aligning functions get the new gap from
 * tagGap, but alignTags moves the caret itself while alignTagsOnLine leaves that to the buffer's
 * replace.
 */
#include "OrgCore/Commands/Outline/HeadingLine.h"

#include <algorithm>

#include "OrgCore/Commands/Engine/VisibleText.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Semantic/DisplayWidth.h"
#include "OrgCore/Support/Regex.h"

namespace quivane {

// Walks down from the root, entering the section that holds the offset at each level, so the last
// section entered is the innermost entry. The walk ends at the first child that is not a section,
// such as the heading itself or body text.
std::optional<SyntaxNode> entryHeading(std::int64_t offset, const OrgTree& tree) {
    const GreenNode* node = tree.green().get();
    if (!node) return std::nullopt;
    const std::int64_t length = node->length();
    // No child ends after the end of the text, so such an offset is pulled back onto the last
    // unit: with a length of 20, offset 20 becomes 19.
    if (offset >= length) offset = length == 0 ? 0 : length - 1;
    if (offset < 0) offset = 0;
    std::optional<SyntaxNode> candidate;
    std::int64_t base = 0;
    // The child holding the offset is found by passing whole groups of a
    // large root's sections: a walk from the first would cost every section
    // before the caret, all of them at the end of a large file.
    while (const auto found = node->childEndingAfter(offset - base)) {
        const auto child = found->child();
        if (!child.isNode() || child.kind != SyntaxKind::section) break;
        const std::int64_t pos = base + found->offset;
        // Cleared at each level, so a section without a heading child yields nothing rather than
        // the heading of an outer entry.
        candidate.reset();
        // The children are walked by length alone, so the heading's absolute offset is summed up
        // from the section's start.
        std::int64_t inner = pos;
        for (const auto grand : child.node->children()) {
            if (grand.isNode() && grand.kind == SyntaxKind::heading) {
                candidate.emplace(GreenNodePtr(grand.node), inner);
                break;
            }
            inner += grand.length;
        }
        node = child.node;
        base = pos;
    }
    return candidate;
}

// One pass over the heading's elements; where a kind of token occurs twice, the first one counts.
HeadingLine::HeadingLine(const SyntaxNode& heading) {
    start = heading.offset();
    contentEnd = heading.range().end;
    // An empty range at the start stands for no stars found yet, which the stars case below tests
    // before taking a token.
    stars = {start, start};
    bool leading = true;
    std::int64_t lead = start;
    bool sawNewline = false;
    for (const auto& element : heading.elements()) {
        if (const auto* token = std::get_if<SyntaxToken>(&element)) {
            switch (token->kind) {
            case SyntaxKind::newline:
                if (!sawNewline) contentEnd = token->range.start;
                sawNewline = true;
                break;
            case SyntaxKind::stars:
                if (stars.empty() && stars.start == start && token->range.start >= start) stars = token->range;
                break;
            case SyntaxKind::todoKeyword:
                if (!todo) todo = *token;
                break;
            case SyntaxKind::priority:
                if (!priority) priority = *token;
                break;
            case SyntaxKind::tags:
                if (!tags) tags = *token;
                break;
            default:
                break;
            }
            // The title starts after the unbroken run of these tokens. For a heading at 10 that
            // opens with tokens of 2, 1, 4 and 1 units, titleStart is 18; a blank later in the
            // title no longer counts.
            const bool leadingKind = token->kind == SyntaxKind::whitespace || token->kind == SyntaxKind::stars ||
                                     token->kind == SyntaxKind::todoKeyword || token->kind == SyntaxKind::priority;
            if (leading && leadingKind)
                lead += token->range.length();
            else
                leading = false;
        } else {
            leading = false;
        }
    }
    titleStart = std::min(lead, contentEnd);
}

// With {2, 5} replaced by one unit the change is -2: a caret at 5 goes to 3, one at 3 goes to 2,
// and one at 2 stays. For an empty range this means text inserted at the caret lands after it.
void LineBuffer::replace(TextRange range, std::u16string_view s) {
    text.replace(static_cast<size_t>(range.start), static_cast<size_t>(range.length()), s);
    if (!point) return;
    const std::int64_t delta = static_cast<std::int64_t>(s.size()) - range.length();
    std::int64_t& p = *point;
    if (p > range.start && p >= range.end)
        p += delta;
    else if (p > range.start && p < range.end)
        p = range.start;
}

// Differs from replace for a caret at either edge of the range: inserting three units at a caret
// on 2 leaves it on 5, where replace would leave it on 2.
void LineBuffer::replaceBeforeMarkers(TextRange range, std::u16string_view s) {
    text.replace(static_cast<size_t>(range.start), static_cast<size_t>(range.length()), s);
    if (!point) return;
    const std::int64_t delta = static_cast<std::int64_t>(s.size()) - range.length();
    std::int64_t& p = *point;
    if (p > range.end)
        p += delta;
    else if (p >= range.start)
        p = range.start + static_cast<std::int64_t>(s.size());
}

CommandStep commitHeadingLine(const HeadingLine& line, const EditContext& context,
                              const std::function<void(LineBuffer&)>& body) {
    // The line alone: a large text is not made whole for one line's change.
    const std::u16string old = context.units(line.start, line.contentEnd);
    const std::int64_t caret = context.caret();
    LineBuffer buffer{old, std::nullopt};
    // Both ends count as on the line, so a caret just before the line feed is edited along with
    // it.
    if (caret >= line.start && caret <= line.contentEnd) buffer.point = caret - line.start;
    body(buffer);
    const std::int64_t delta = static_cast<std::int64_t>(buffer.text.size()) - static_cast<std::int64_t>(old.size());
    std::int64_t newCaret = caret;
    if (buffer.point)
        newCaret = line.start + *buffer.point;
    else if (caret > line.contentEnd)
        newCaret = caret + delta;
    EditResult result;
    result.baseRevision = context.revision();
    // The selection below is set even without an edit, so a body can move the caret alone.
    if (buffer.text != old) result.edits.push_back(TextEdit{{line.start, line.contentEnd}, buffer.text});
    result.selection = std::vector<TextRange>{{newCaret, newCaret}};
    return CommandStep::commit(std::move(result));
}

namespace {

// Offsets count from the start of the text given to tagGap, so a caller working on a whole buffer
// has to add the line's start.
struct TagGap {
    std::int64_t wsStart = 0;  // the blanks before the tags start here
    std::int64_t tagStart = 0; // the first colon of the tags
    std::int64_t spaces = 0;   // the blanks the aligned line has between
    std::int64_t titleCol = 0;
};

// Where the tags of a line go; nothing when the line has no tags or they are
// already in place.
std::optional<TagGap> tagGap(std::u16string_view text, const EditingOptions& options) {
    // At least one blank must precede the tags. Blanks after them are matched too, but are cut off
    // below so that they do not add to the tags' width.
    static const Regex tagsPattern(u"[ \\t]+(:[[:alnum:]_@#%]+)+:[ \\t]*$");
    const auto match = tagsPattern.search(text);
    if (!match) return std::nullopt;
    const std::int64_t wsStart = match->start();
    const std::u16string_view matched = match->group(text);
    size_t first = 0;
    while (first < matched.size() && (matched[first] == u' ' || matched[first] == u'\t')) ++first;
    size_t last = matched.size();
    while (last > first && (matched[last - 1] == u' ' || matched[last - 1] == u'\t')) --last;
    const std::u16string_view tags = matched.substr(first, last - first);
    const std::int64_t tagStart = wsStart + static_cast<std::int64_t>(first);

    const VisibleLine visible(text, options, OrgSettings::defaults());
    const std::int64_t titleCol = visible.column(wsStart);
    const std::int64_t tagCol = visible.column(tagStart);
    // With a tagsColumn of -77 and tags 6 columns wide, the tags start at 71; after a title ending
    // at column 10 that gives 61 spaces. A title that reaches too far pushes the tags to one
    // column past its end.
    std::int64_t target = options.tagsColumn >= 0 ? options.tagsColumn : -options.tagsColumn - displayWidth(tags);
    target = std::max(target, titleCol + 1);
    if (tagCol == target) return std::nullopt;
    return TagGap{wsStart, tagStart, target - titleCol, titleCol};
}

} // namespace

void alignTags(LineBuffer& line, const EditingOptions& options, bool preservingColumn) {
    const auto gap = tagGap(line.text, options);
    if (!gap) return;
    const std::optional<std::int64_t> caret = line.point;
    // A caret right at the end of the title is not in the gap and stays put, while one right
    // before the first colon is.
    const bool inGap = caret && *caret > gap->wsStart && *caret <= gap->tagStart;
    std::optional<std::int64_t> caretColumn;
    // The column has to be measured before the text changes, and is turned back into an offset on
    // the new line.
    if (inGap && preservingColumn)
        caretColumn = VisibleLine(line.text, options, OrgSettings::defaults()).column(*caret);
    const std::int64_t width = gap->tagStart - gap->wsStart;
    // Changed directly because LineBuffer::replace would carry a caret at the first colon along
    // with the tags instead of treating it as inside the gap.
    line.text.replace(static_cast<size_t>(gap->wsStart), static_cast<size_t>(width),
                      static_cast<size_t>(gap->spaces), u' ');
    if (!caret) return;
    if (inGap) {
        if (caretColumn)
            line.point = VisibleLine(line.text, options, OrgSettings::defaults()).offsetOfColumn(*caretColumn);
        else
            line.point = gap->wsStart;
    } else if (*caret > gap->tagStart) {
        line.point = *caret + gap->spaces - width;
    }
}

void alignTagsOnLine(EmacsBuffer& buffer, std::int64_t offset) {
    const std::int64_t start = buffer.lineStart(offset);
    const std::int64_t end = buffer.lineEnd(offset);
    const auto gap = tagGap(buffer.slice(start, end), buffer.options());
    if (!gap) return;
    const std::int64_t wsStart = start + gap->wsStart;
    const std::int64_t tagStart = start + gap->tagStart;
    // Replacing the first colon of the tags along with the gap maps every
    // position as a caret on the line moves: inside the gap or at the tags'
    // start to the end of the title, after it by the change in length.
    buffer.replace({wsStart, tagStart + 1}, std::u16string(static_cast<size_t>(gap->spaces), u' ') + u":");
}

} // namespace quivane
