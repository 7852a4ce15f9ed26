/*
 * Turns lines of an Org text between plain text, list items and headings, cycles list bullets,
 * sets or clears a heading's COMMENT mark and selects a subtree. The editing commands hand a
 * lambda to `commitBuffer`, which supplies the `EmacsBuffer` they work on; point in that buffer is
 * shared state that most helpers read and some move. The heading and item toggles first ask
 * `toggleBounds` for a start and an end marker, then let the kind of the first line decide how the
 * whole range is treated. Text lengths change during these loops, so positions that must survive
 * an edit are markers, or the work runs from the bottom up. Bullet changes go through the list
 * structure passes, so siblings and children are adjusted along with the item.
 */
#include "OrgCore/Commands/Lists/ToggleCommands.h"

#include <algorithm>
#include <set>

#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Commands/Outline/HeadingLine.h"
#include "OrgCore/Commands/Lists/OrgList.h"
#include "OrgCore/Commands/Lists/OrgListIndent.h"
#include "OrgCore/Commands/Outline/TodoCommands.h"
#include "OrgCore/Parser/Settings.h"

namespace quivane {

namespace {

// The `#` must be followed by a space or the line end, so a line such as `#+title:` is not a
// comment here.
constexpr std::u16string_view commentLine = u"^[ \t]*#(?: |$)";
// Group 1 is the tag string with its outer colons; `deleteMetadata` cuts from where it starts.
constexpr std::u16string_view headingWithTags = u"^\\*+ (?:.*[ \t])?(:([[:alnum:]_@#%:]+):)[ \t]*$";

bool isLower(char16_t c) { return c >= u'a' && c <= u'z'; }
bool isUpper(char16_t c) { return c >= u'A' && c <= u'Z'; }

// Whether the bullet holds a character of the class followed by `mark`.
template <typename Pred>
bool hasFollowedBy(std::u16string_view bullet, Pred pred, char16_t mark) {
    // Writing the bound as `i + 1 < size` keeps an empty bullet from wrapping the unsigned size
    // below zero.
    for (size_t i = 0; i + 1 < bullet.size(); ++i)
        if (pred(bullet[i]) && bullet[i + 1] == mark) return true;
    return false;
}

// Reduces a bullet to the representative spelling used in the cycle of `cycleListBullet`: `b) `
// gives `a)`, `12. ` gives `1.`, and `- ` gives `-`. The letter tests must come first, because the
// later tests look for the punctuation alone and would report `b)` as `1)`.
std::u16string currentStyle(std::u16string_view bullet) {
    if (hasFollowedBy(bullet, isLower, u'.')) return u"a.";
    if (hasFollowedBy(bullet, isLower, u')')) return u"a)";
    if (hasFollowedBy(bullet, isUpper, u'.')) return u"A.";
    if (hasFollowedBy(bullet, isUpper, u')')) return u"A)";
    if (bullet.find(u'.') != std::u16string_view::npos) return u"1.";
    if (bullet.find(u')') != std::u16string_view::npos) return u"1)";
    // Symbol bullets are compared as whole strings, so the blanks around them have to go.
    size_t from = 0;
    size_t to = bullet.size();
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
    while (from < to && blank(bullet[from])) ++from;
    while (to > from && blank(bullet[to - 1])) --to;
    return std::u16string(bullet.substr(from, to - from));
}

bool isHeadingLine(EmacsBuffer& b) { return b.headingLevel(b.lineStart(b.point())).has_value(); }

// Moves to the next line start; false at the end of the text.
bool nextLine(EmacsBuffer& b) { return b.forwardLine(1) == 0; }

bool firstLineOfItem(EmacsBuffer& b) {
    // `inItem` yields an optional; outside a list it is empty and compares unequal to any
    // position, so the result is false.
    const std::int64_t line = b.lineStart(b.point());
    return inItem(b) == line;
}

std::u16string firstKeyword(const OrgSettings& settings, bool done) {
    // Looks at the first sequence only. Without a sequence, or when its list for the wanted state
    // is empty, the standard Org words are used.
    if (!settings.todoSequences.empty()) {
        const auto& sequence = settings.todoSequences.front();
        const auto& list = done ? sequence.done : sequence.active;
        if (!list.empty()) return list.front().name;
    }
    return done ? u"DONE" : u"TODO";
}

// The start of the next heading line after point, or the end of the text.
std::int64_t nextHeadingStart(EmacsBuffer& b) {
    return b.saveExcursion([&] {
        // The pattern starts with a newline, so a heading on point's own line is not found. After
        // a match point is on the heading line, and `lineStart` turns that into its start.
        if (b.searchForward(u"\n\\*+ ")) return b.lineStart(b.point());
        return b.length();
    });
}

} // namespace

// Returns the column that `visibleLine` reports for the first non-blank character, not the number
// of blanks. Point is restored afterwards.
std::int64_t currentIndentation(EmacsBuffer& b) {
    return b.saveExcursion([&] {
        const std::int64_t line = b.lineStart(b.point());
        b.setPoint(line);
        b.skipForward(EmacsBuffer::blanks());
        return b.visibleLine(line).column(b.point() - line);
    });
}

// Changes the bullet of the first sibling and lets the list passes carry the new style through the
// level, then puts point back at the same place relative to the bullet or the text. Throws
// `UserError` when point is not in an item.
void cycleListBullet(EmacsBuffer& b, bool previous) {
    const auto start = inItem(b);
    if (!start) throw EmacsBuffer::UserError(u"Not at an item");
    const auto origin = b.marker(b.point());
    b.setPoint(*start);
    const ListStructure old = listStruct(b);
    const ListItem* item = OrgList::item(old, *start);
    if (!item) {
        b.setPoint(origin->position);
        b.release(origin);
        throw EmacsBuffer::UserError(u"Not at an item");
    }
    const ListPrevs prevs = OrgList::prevs(old);
    const ListParents parents = OrgList::parents(old);
    // The first sibling sets the style of its level, so its bullet is the one read and replaced,
    // even when point is in a later item.
    const std::int64_t first = OrgList::firstSibling(*start, prevs).value_or(*start);
    const ListItem* firstItem = OrgList::item(old, first);
    // Both offsets are taken before the edit. With a line start of 100, indentation 2, bullet `- `
    // and point at 105, the offset is 3 from the bullet and 1 from the text. A negative text
    // offset means point is on the bullet or before it.
    const std::int64_t bulletOffset = origin->position - (*start + item->ind);
    const std::int64_t textOffset =
        origin->position - (*start + item->ind + static_cast<std::int64_t>(item->bullet.size()));

    const std::u16string current = currentStyle(firstItem ? firstItem->bullet : item->bullet);
    const bool alphabetical = useAlphabeticalBullets(b, first, old, prevs);
    std::vector<std::u16string> sequence{u"-", u"+"};
    b.setPoint(*start);
    // A star in the first column would read as a heading, so `*` joins the cycle only when the
    // item's line starts with a blank.
    if (!b.looking(u"\\S", false, false)) sequence.push_back(u"*");
    // Items with a tag are description items and cycle through the symbol bullets alone.
    if (!item->tag) {
        sequence.push_back(u"1.");
        sequence.push_back(u"1)");
        if (alphabetical)
            for (const auto* style : {u"a.", u"A.", u"a)", u"A)"}) sequence.push_back(style);
    }
    const auto n = static_cast<std::int64_t>(sequence.size());
    const auto found = std::find(sequence.begin(), sequence.end(), current);
    const std::int64_t index = found - sequence.begin(); // n when absent
    // The second modulo makes a negative remainder positive: with five styles, going back from
    // index 0 gives -1, then 4. A style missing from the cycle has index n, so going forward lands
    // on index 1 and going back on the last style.
    const std::int64_t next = (((previous ? index - 1 : index + 1) % n) + n) % n;

    // The untouched `old` is kept because `applyStruct` rewrites the lines that differ between the
    // two structures.
    ListStructure changed = old;
    if (ListItem* f = OrgList::item(changed, first)) f->bullet = bulletString(sequence[static_cast<size_t>(next)]);
    // Bullets must be settled before indentation: with no fixed size given, a child is indented by
    // the length of its parent's bullet. Changing `- ` to `1. ` moves a child from column 2 to
    // column 3.
    fixBullets(b, changed, prevs);
    fixIndentation(changed, parents, std::nullopt);
    applyStruct(b, changed, old);

    b.setPoint(origin->position);
    // Indentation and bullet length may both have changed, so the structure is read again before
    // the saved offsets are applied. Targets are capped at the text length.
    const ListStructure after = listStruct(b);
    const std::int64_t line = b.lineStart(b.point());
    const ListItem* here = OrgList::item(after, line);
    if (textOffset >= 0 && here)
        b.setPoint(std::min(line + here->ind + static_cast<std::int64_t>(here->bullet.size()) + textOffset, b.length()));
    else if (bulletOffset >= 0 && here)
        b.setPoint(std::min(line + here->ind + bulletOffset, b.length()));
    else
        b.setPoint(origin->position);
    b.release(origin);
}

// Moves the start to the line of the first non-blank character and returns the end as a marker,
// which the caller must release. On a blank line with no selection the start can land beyond the
// end; the callers' loops then do nothing.
ToggleBounds toggleBounds(EmacsBuffer& b, TextRange range, bool skipComments) {
    auto skipBlanks = [&](std::int64_t from) {
        return b.saveExcursion([&] {
            b.setPoint(from);
            if (skipComments)
                while (b.looking(commentLine, false, false))
                    if (!nextLine(b)) break;
            b.skipForward(EmacsBuffer::whitespace());
            return b.lineStart(b.point());
        });
    };
    ToggleBounds bounds;
    std::int64_t end = 0;
    if (range.empty()) {
        bounds.begin = skipBlanks(b.lineStart(range.start));
        end = b.lineEnd(range.start);
    } else if (skipComments) {
        bounds.begin = skipBlanks(range.start);
        // A selection that ends inside a line grows to that line's end, while one that ends
        // exactly at a line start leaves that line out.
        end = b.lineStart(range.end) == range.end ? range.end : b.lineEnd(range.end);
    } else {
        std::int64_t at = range.start;
        while (at < b.length()) {
            const char16_t c = b.unitAt(at);
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') break;
            ++at;
        }
        bounds.begin = b.lineStart(at);
        // The end stays as selected here. The callers' loops test where a line starts, so a partly
        // selected last line is still handled.
        end = range.end;
    }
    bounds.end = b.marker(end, false);
    return bounds;
}

// Expects point at the start of a heading line and restores it. Removes the tags, then the
// planning line, the property drawer and the blank lines that directly follow the heading.
void deleteMetadata(EmacsBuffer& b) {
    b.saveExcursion([&] {
        const std::int64_t heading = b.point();
        if (auto m = b.looking(headingWithTags, false, false)) {
            // The blanks before the tags go too: `* Task  :work:` becomes `* Task`.
            std::int64_t from = (*m)[1]->start;
            while (from > heading && (b.unitAt(from - 1) == u' ' || b.unitAt(from - 1) == u'\t')) --from;
            b.deleteRegion(from, b.lineEnd(heading));
        }
        b.setPoint(heading);
        nextLine(b);
        const std::int64_t metadata = b.point();
        if (b.looking(u"^[ \t]*(CLOSED|DEADLINE|SCHEDULED):", false, false)) nextLine(b);
        // Each line between the drawer's ends must have the form `:name: value`; otherwise the
        // match fails and the drawer stays in the text.
        if (auto drawer = b.looking(
                u"^[ \t]*:PROPERTIES:[ \t]*\r?\n(?:[ \t]*:\\S+:(?:[ \t].*)?[ \t]*\r?\n)*?[ \t]*:END:[ \t]*$", true, false)) {
            b.setPoint((*drawer)[0]->end);
            nextLine(b);
        }
        // Skipping whitespace also passes the indentation of the first body line, so point returns
        // to that line's start to keep it.
        b.skipForward(EmacsBuffer::whitespace());
        if (b.point() < b.length()) b.setPoint(b.lineStart(b.point()));
        if (b.point() > metadata) b.deleteRegion(metadata, b.point());
    });
}

// Expects point at a line start. Shifts the lines up to `end` as a block so that the least
// indented one lands on `column`: lines at 2 and 4 with column 4 move to 4 and 6. Blank lines and
// headings are neither measured nor moved. Point finishes at or past the end, or at the end of the
// text, and `ToggleItem` continues from there.
void shiftText(EmacsBuffer& b, std::int64_t column, std::int64_t end) {
    // The second pass changes line lengths, so the end has to be a marker.
    const auto endMarker = b.marker(std::clamp<std::int64_t>(end, 0, b.length()));
    const std::int64_t start = b.point();
    // This start value survives when no line qualifies, but then the second pass has nothing to
    // shift either.
    std::int64_t minimum = 1000;
    while (b.point() < endMarker->position) {
        if (!b.looking(u"^[ \t]*$", false, false) && !isHeadingLine(b)) {
            const std::int64_t ind = currentIndentation(b);
            // Nothing can be smaller than zero, so the scan stops.
            if (ind == 0) {
                minimum = 0;
                break;
            }
            minimum = std::min(minimum, ind);
        }
        if (!nextLine(b)) break;
    }
    b.setPoint(start);
    const std::int64_t delta = column - minimum;
    while (b.point() < endMarker->position) {
        if (!b.looking(u"^[ \t]*$", false, false) && !isHeadingLine(b))
            b.indentLineTo(std::max<std::int64_t>(0, currentIndentation(b) + delta));
        if (!nextLine(b)) break;
    }
    b.release(endMarker);
}

// ---------------------------------------------------------------------------
// Commands

bool ToggleComment::applies(const EditContext& context) const {
    return entryHeading(context.caret(), context.tree()).has_value();
}

CommandStep ToggleComment::run(const EditContext& context) const {
    if (!applies(context)) return CommandStep::failed(u"Before first headline");
    return commitBuffer(context, [](EmacsBuffer& b) {
        b.saveExcursion([&] {
            // If no heading is found the error is dropped, and the match below decides whether
            // anything is edited.
            try {
                b.backToHeading();
            } catch (const EmacsBuffer::UserError&) {
            }
            const std::u16string pattern =
                u"^(\\*+)(?: +(" + b.keywordAlternation() +
                u"))?(?: +(\\[#(?:[A-Z]|[0-9]|[1-5][0-9]|6[0-4])\\]))?(?: +(.*?))?" u"?(?:[ \t]+(:[[:alnum:]_@#%:]+:))?[ \t]*$";
            const auto m = b.looking(pattern, false, true);
            if (!m) return;
            const auto title = (*m)[4] ? std::u16string(b.slice(*(*m)[4])) : std::u16string();
            // The word must stand alone or be followed by a space, so a title starting with
            // `COMMENTARY` does not count as commented.
            const bool commented = title == u"COMMENT" || title.starts_with(u"COMMENT ");
            const TextRange after = (*m)[3] ? *(*m)[3] : (*m)[2] ? *(*m)[2] : *(*m)[1];
            b.setPoint(after.end);
            b.skipForward(EmacsBuffer::blanks());
            if (b.point() == 0 || (b.unitAt(b.point() - 1) != u' ' && b.unitAt(b.point() - 1) != u'\t'))
                b.insert(u" ");
            const std::int64_t titleStart = b.point();
            if (commented) {
                // When no space follows on the line, `COMMENT` is the last word and is removed up
                // to the line end.
                if (!b.searchForward(u" ", b.lineEnd(b.point()))) b.setPoint(b.lineEnd(b.point()));
                b.skipForward(EmacsBuffer::blanks());
                b.deleteRegion(titleStart, b.point());
            } else {
                b.insert(u"COMMENT");
                if (!b.eolp()) b.insert(u" ");
            }
        });
    });
}

// A heading on the first line strips the stars from the headings in range, an item turns the items
// in range into headings, and other text gets stars line by line. `converted` is set inside the
// lambda and read once `commitBuffer` has returned.
CommandStep ToggleHeading::run(const EditContext& context) const {
    bool converted = false;
    const auto step = commitBuffer(context, [&](EmacsBuffer& b) {
        const TextRange selection =
            context.selection().empty() ? TextRange{b.point(), b.point()} : context.selection().front();
        auto bounds = toggleBounds(b, selection, true);
        const auto cursor = b.marker(selection.end);
        const auto& end = bounds.end;
        b.setPoint(bounds.begin);
        if (isHeadingLine(b)) {
            while (b.point() < end->position) {
                if (auto m = b.looking(u"^\\*+ ", false, false)) {
                    b.deleteRegion((*m)[0]->start, (*m)[0]->end);
                    converted = true;
                }
                if (!nextLine(b)) break;
            }
        } else if (inItem(b) == bounds.begin) {
            const ListStructure s = listStruct(b);
            std::vector<ListItem> selected;
            for (const auto& item : s)
                if (item.pos >= bounds.begin && item.pos < end->position) selected.push_back(item);
            if (!selected.empty()) {
                // The top converted items go one level below the outline level found just after
                // the range, or at the list's bottom if that comes first.
                const std::int64_t base = 1 + b.saveExcursion([&] {
                                              b.setPoint(std::min({end->position + 1, OrgList::bottom(s), b.length()}));
                                              return b.outlineLevel();
                                          });
                std::int64_t minimum = selected.front().ind;
                for (const auto& item : selected) minimum = std::min(minimum, item.ind);
                const auto& settings = b.settings();
                // The stored positions date from before the edits. Replacing from the last item
                // upwards keeps those of the earlier items valid.
                for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
                    // Depth is the number of distinct smaller indentations among the selected
                    // items, so siblings count once. With items at 0, 2 and 4 and a base of 2, the
                    // headings get 2, 3 and 4 stars.
                    std::set<std::int64_t> levels;
                    for (const auto& other : selected)
                        if (other.ind >= minimum && other.ind < it->ind) levels.insert(other.ind);
                    const auto depth = static_cast<std::int64_t>(levels.size());
                    const std::int64_t lineEnd = b.lineEnd(it->pos);
                    b.setPoint(it->pos);
                    std::int64_t textStart = it->pos;
                    // Skips the bullet and an optional counter such as `[@5]`, neither of which
                    // belongs in a heading.
                    if (auto m = b.looking(u"^[ \t]*\\S+[ \t]+(\\[@[^\\]]*\\][ \t]*)?", false, false))
                        textStart = (*m)[0]->end;
                    std::u16string prefix;
                    if (it->checkbox) {
                        b.setPoint(textStart);
                        if (auto box = b.looking(u"\\[[ X-]\\][ \t]*", false, false)) textStart = (*box)[0]->end;
                        // Only `[X]` gives the done keyword; `[ ]` and `[-]` both give the active
                        // one. With the default words and two stars, `- [X] Buy` becomes `** DONE
                        // Buy`.
                        prefix = firstKeyword(settings, *it->checkbox == u"[X]") + u" ";
                    }
                    const std::u16string text = prefix + std::u16string(b.slice(textStart, lineEnd));
                    // Just the item's first line is replaced; its further lines keep their text
                    // and indentation.
                    b.replace({it->pos, lineEnd},
                              std::u16string(static_cast<size_t>(base + depth), u'*') + u" " + text);
                    converted = true;
                }
                // A cursor beyond the first converted item is moved to that item's start, a
                // position the edits leave unchanged.
                if (selected.front().pos < cursor->position) cursor->position = selected.front().pos;
            }
        } else {
            b.setPoint(bounds.begin);
            // Computed once before the loop, so the headings it inserts do not push later lines
            // deeper.
            const std::u16string prefix = std::u16string(static_cast<size_t>(b.outlineLevel() + 1), u'*') + u" ";
            while (b.point() < end->position) {
                const std::int64_t line = b.point();
                if (!isHeadingLine(b) && !firstLineOfItem(b) && !b.looking(commentLine, false, false)) {
                    if (auto m = b.looking(u"([ \t]*)(\\S)", false, false)) {
                        // Stars mark a heading only in the first column, so the indentation is
                        // removed before the prefix goes in.
                        b.deleteRegion(line, (*m)[2]->start);
                        b.setPoint(line);
                        b.insert(prefix);
                        converted = true;
                    }
                }
                b.setPoint(line);
                if (!nextLine(b)) break;
            }
        }
        b.setPoint(cursor->position);
        b.release(cursor);
        b.release(end);
    });
    // A commit in which no line was converted is reported as a failure instead.
    if (step.isCommit() && !converted) return CommandStep::failed(u"Cannot toggle heading from here");
    return step;
}

CommandStep ToggleItem::run(const EditContext& context) const {
    if (context.selection().empty() || context.selection().front().empty()) {
        // This separate buffer only answers whether the caret is in an item. If it is and nothing
        // is selected, the command cycles the bullet instead of removing it.
        EmacsBuffer probe(context.sharedText(), context.caret(), context.tree().settings(), context.options());
        if (inItem(probe)) return commitBuffer(context, [](EmacsBuffer& b) { cycleListBullet(b, false); });
    }
    return commitBuffer(context, [&](EmacsBuffer& b) {
        const TextRange selection =
            context.selection().empty() ? TextRange{b.point(), b.point()} : context.selection().front();
        auto bounds = toggleBounds(b, selection, false);
        const auto cursor = b.marker(selection.end);
        const auto& end = bounds.end;
        b.setPoint(bounds.begin);
        if (inItem(b) == bounds.begin) {
            while (b.point() < end->position) {
                const std::int64_t line = b.point();
                if (firstLineOfItem(b)) {
                    b.setPoint(line);
                    // Removes the bullet and the blanks after it but keeps the indentation: `  -
                    // milk` becomes `  milk`.
                    if (auto m = b.looking(u"[ \t]*(\\S+[ \t]+)", false, false))
                        b.deleteRegion((*m)[1]->start, (*m)[1]->end);
                }
                b.setPoint(line);
                if (!nextLine(b)) break;
            }
        } else if (isHeadingLine(b)) {
            // The reference is the shallowest level met so far, and depth counts from it. Headings
            // at levels 2, 3, 1 and 2 get depths 0, 1, 0 and 1.
            std::int64_t reference = b.outlineLevel();
            while (b.point() < end->position) {
                const std::int64_t line = b.point();
                if (auto level = b.headingLevel(line)) {
                    const std::int64_t depth = std::max<std::int64_t>(0, *level - reference);
                    reference = std::min(reference, *level);
                    // The keyword must be read now, because the deletion below removes it together
                    // with the stars.
                    const auto keyword = todoKeyword(b);
                    deleteMetadata(b);
                    b.setPoint(line);
                    const auto m = b.looking(b.todoLinePattern(), false, false);
                    const std::int64_t titleStart = m && (*m)[3] ? (*m)[3]->start : b.lineEnd(line);
                    b.deleteRegion(line, titleStart);
                    b.setPoint(line);
                    b.insert(u"- ");
                    // Two columns per level match the width of `- `, which places a child's bullet
                    // under its parent's text.
                    b.indentLineTo(2 * depth);
                    // The checkbox goes through the list passes, not straight into the text, so
                    // the boxes of parent items are brought into line with their children.
                    if (keyword) {
                        b.setPoint(line);
                        const ListStructure old = listStruct(b);
                        ListStructure changed = old;
                        if (ListItem* item = OrgList::item(changed, line))
                            item->checkbox = b.settings().isDone(*keyword) ? u"[X]" : u"[ ]";
                        repairAndApply(b, changed, old);
                        b.setPoint(line);
                    }
                    // Must be found before moving on: if the next line is itself a heading, a
                    // search starting there would miss it, and its subtree's text would be shifted
                    // as this item's body.
                    const std::int64_t nextHeading = nextHeadingStart(b);
                    if (!nextLine(b)) break;
                    // The body is aligned with the text after the bullet. Limiting the end to the
                    // range leaves the body alone when just the heading line is being toggled.
                    shiftText(b, 2 * depth + 2, std::min(nextHeading, end->position));
                } else {
                    if (!nextLine(b)) break;
                }
            }
        } else {
            while (b.point() < end->position) {
                const std::int64_t line = b.point();
                if (!isHeadingLine(b) && !firstLineOfItem(b)) {
                    // Each non-blank line becomes an item of its own, with the bullet placed after
                    // its existing indentation.
                    if (auto m = b.looking(u"([ \t]*)(\\S)", false, false)) {
                        b.setPoint((*m)[2]->start);
                        b.insert(u"- ");
                    }
                }
                b.setPoint(line);
                if (!nextLine(b)) break;
            }
        }
        b.setPoint(cursor->position);
        b.release(cursor);
        b.release(end);
    });
}

bool MarkSubtree::applies(const EditContext& context) const {
    return entryHeading(context.caret(), context.tree()).has_value();
}

// Only reads the buffer and returns a step whose result carries a selection, running from the
// heading to the end of its subtree.
CommandStep MarkSubtree::run(const EditContext& context) const {
    EmacsBuffer b(context.sharedText(), context.caret(), context.tree().settings(), context.options());
    if (b.outlineLevel() == 0) return CommandStep::failed(u"Not in a subtree");
    std::int64_t start = 0;
    try {
        start = b.backToHeading();
    } catch (const EmacsBuffer::UserError&) {
        return CommandStep::failed(u"Not in a subtree");
    }
    const std::int64_t level = b.headingLevel(start).value_or(1);
    std::int64_t end = b.length();
    std::int64_t lineEnd = b.lineEnd(start);
    while (lineEnd < b.length()) {
        const std::int64_t next = lineEnd + 1;
        // A heading at the same or a shallower level ends the subtree: from a level 2 heading, a
        // following level 3 is included and the next level 2 is not. Without such a heading the
        // selection runs to the end of the text.
        if (auto l = b.headingLevel(next); l && *l <= level) {
            end = next;
            break;
        }
        lineEnd = b.lineEnd(next);
    }
    return CommandStep::commit(EditResult{context.revision(), {}, std::vector<TextRange>{{start, end}}, {}});
}

} // namespace quivane
