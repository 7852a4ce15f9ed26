/*
 * Reads plain lists out of the buffer text and edits them, with the start of an item's line as its
 * identity. listContext bounds the search to the entry, drawer or block around a line, listStruct
 * walks up and down within those bounds to collect the items in text order, and assocEnd then
 * gives them their ends. Parents and sibling maps are derived from indentations and ends, so they
 * go stale once a structure changes and must be computed again. swapItems and insertItem change
 * text and structure in step and hand back the new structure, from which the caller continues.
 */
#include "OrgCore/Commands/Lists/OrgList.h"

#include <algorithm>
#include <cassert>
#include <deque>

#include "OrgCore/Commands/Outline/Blocking.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

// Group 1 is the bullet with the blanks after it, 2 the counter, 3 the box and 4 the tag. "- [X]
// term :: text" gives "- ", no counter, "[X]" and "term". The tag is matched greedily, so the last
// " ::" on the line ends it.
const std::u16string_view fullItemPattern =
    u"^[ \t]*((?:[-+*]|(?:[0-9]+|[A-Za-z])[.)])(?:[ \t]+|$))(?:\\[@(?:start:)?([0-9]+|[A-Za-z])\\][ \t]*)?"
    u"(?:(\\[[ X-]\\])(?:[ \t]+|$))?(?:(.*)[ \t]+::(?:[ \t]+|$))?";

namespace {

// fullItemPattern without its tag's part, the groups before it the same.
constexpr std::u16string_view untaggedItemPattern =
    u"^[ \t]*((?:[-+*]|(?:[0-9]+|[A-Za-z])[.)])(?:[ \t]+|$))(?:\\[@(?:start:)?([0-9]+|[A-Za-z])\\][ \t]*)?"
    u"(?:(\\[[ X-]\\])(?:[ \t]+|$))?";

// Both lines need their newline, so a blank last line of the buffer does not complete a pair.
constexpr std::u16string_view twoBlankLines = u"^[ \t]*\r?\n[ \t]*\r?\n";
constexpr std::u16string_view blankLine = u"^[ \t]*$";
constexpr std::u16string_view blockBegin = u"^[ \t]*#\\+begin_";
constexpr std::u16string_view blockEnd = u"^[ \t]*#\\+end_";
constexpr std::u16string_view blockEither = u"^[ \t]*#\\+(begin|end)_";
constexpr std::u16string_view blockBeginType = u"^[ \t]*#\\+begin_(\\S+)";
// This also matches an ":END:" line, which the searches for a drawer's begin have to allow for.
constexpr std::u16string_view drawerLine = u"^[ \t]*:([-_\\w]+):[ \t]*$";
constexpr std::u16string_view drawerEnd = u"^[ \t]*:END:";

// Every pattern test of the list engine folds case, so "[x]" is a box too.
bool lookingAt(EmacsBuffer& b, std::u16string_view pattern) { return b.looking(pattern, true, true).has_value(); }

// On the first line this stays at 0, so a loop going up has to stop by its own test of the upper
// bound.
void previousLine(EmacsBuffer& b) {
    const std::int64_t s = b.lineStart(b.point());
    b.setPoint(s == 0 ? 0 : b.lineStart(s - 1));
}

void nextLine(EmacsBuffer& b) { b.forwardLine(1); }

// The item pattern carries no line anchor, so point has to be at the line start before the test.
bool isItemLine(EmacsBuffer& b) {
    return b.saveExcursion([&] {
        b.setPoint(b.lineStart(b.point()));
        return lookingAt(b, itemPattern(b));
    });
}

std::u16string lower(std::u16string_view s) { return toLowerFull(s); }

bool containsAny(std::u16string_view text, std::u16string_view units) {
    return text.find_first_of(units) != std::u16string_view::npos;
}

// The list end when a pass stops at point: back over trailing blank lines.
std::int64_t endBeforeBlank(EmacsBuffer& b, std::int64_t down) {
    // This moves point, so it is called from within an excursion of the caller.
    b.skipBackward(EmacsBuffer::whitespace());
    const std::int64_t e = b.lineEnd(b.point());
    // The end is the start of the line after the last text, but never beyond `down`, which matters
    // when the text reaches the bound without a newline.
    return std::min(down, e + 1);
}

// On the end line of a block or drawer, walking up a list: moves to its
// begin line (not below `up`) and answers true; otherwise point stays at
// `here` and the answer is false.
bool skipBackOverBlockOrDrawer(EmacsBuffer& b, std::int64_t here, std::int64_t up) {
    // Jumping to the begin line keeps the contents of a block from being read as items or as text
    // that ends the list.
    if (lookingAt(b, blockEnd) && b.searchBackward(blockBegin, up, true)) return true;
    // The drawer test must look at the same line again, wherever the block search left point.
    b.setPoint(here);
    if (lookingAt(b, drawerEnd) && b.searchBackward(drawerLine, up, true)) {
        b.setPoint(b.lineStart(b.point()));
        return true;
    }
    b.setPoint(here);
    return false;
}

} // namespace

// Expects point at a line start. Without "::" on the line the shorter pattern does, which has no
// group 4, so a caller must check the number of groups before it reads the tag.
std::optional<MatchRanges> lookingAtItem(EmacsBuffer& b) {
    const std::int64_t point = b.point();
    const bool tagged = b.slice(point, b.lineEnd(point)).find(u"::") != std::u16string_view::npos;
    return b.looking(tagged ? fullItemPattern : untaggedItemPattern, true, true);
}

// A star needs a blank before it, since a star in the first column is a heading. Single letters
// count as bullets only when the option allows it, while lookingAtItem accepts them regardless, so
// this pattern has to be the one that decides whether a line is an item.
std::u16string itemPattern(const EmacsBuffer& buffer) {
    std::u16string p = u"([ \t]*([-+]|(([0-9]+";
    if (buffer.options().listAllowAlphabetical) p += u"|[A-Za-z]";
    p += u")[.)]))|[ \t]+\\*)([ \t]+|$)";
    return p;
}

// Counts display columns, not characters: a tab goes to the next multiple of 8, so two spaces and
// a tab give 2 / 8 * 8 + 8 = 8, as a lone tab does.
std::int64_t lineIndentation(const EmacsBuffer& buffer, std::int64_t lineStart) {
    std::int64_t column = 0;
    const auto text = buffer.text();
    for (auto i = static_cast<size_t>(lineStart); i < text.size(); ++i) {
        if (text[i] == u' ')
            column += 1;
        else if (text[i] == u'\t')
            column = column / 8 * 8 + 8;
        else
            break;
    }
    return column;
}

// Starts with the range of the entry and narrows it to a drawer, then to a block. The searches
// overwrite the match data, so it is saved here and put back at the end.
ListContext listContext(EmacsBuffer& b) {
    const MatchRanges savedMatch = b.lastMatch();
    ListContext context = b.saveExcursion([&] {
        const std::int64_t l = b.lineStart(b.point());
        b.setPoint(l);
        ListContext c;
        try {
            c.up = b.backToHeading();
        } catch (const EmacsBuffer::UserError&) {
            // Before the first heading there is nothing to go back to, and the range starts with
            // the buffer.
            c.up = 0;
        }
        b.setPoint(l);
        c.down = b.outlineNextHeading() ? b.point() : b.length();

        // A drawer around the line.
        b.setPoint(l);
        // A drawer's own begin and end lines lie outside its contents.
        if (!lookingAt(b, drawerLine) && !lookingAt(b, drawerEnd)) {
            if (b.searchBackward(drawerLine, c.up, true)) {
                const std::int64_t found = b.point();
                const std::int64_t begin = std::min(b.lineEnd(found) + 1, b.length());
                const std::int64_t limit = std::min(b.length(), c.down);
                std::int64_t end = c.down;
                if (limit >= found) {
                    // The search starts on the found line itself. If that line is an ":END:", as
                    // of a drawer closed further up, it matches at once, the end falls before
                    // `found`, and the test below rejects the drawer.
                    if (auto m = b.searchForward(drawerEnd, limit, true)) end = (*m)[0]->start - 1;
                }
                if (end >= l) c = ListContext{begin, end, {ListContextKind::Kind::drawer, {}}};
            }
        }

        // A block around the line; one inside a drawer replaces the drawer.
        b.setPoint(l);
        // The nearest begin or end line above decides: if it is an end line, the type pattern
        // fails and the line is in no block. c.up may already be the drawer's start here, which
        // limits the search to blocks within the drawer.
        if (!lookingAt(b, blockEither) && b.searchBackward(blockEither, c.up, true)) {
            if (auto m = b.looking(blockBeginType, true, true)) {
                const std::u16string type = lower(b.slice(*(*m)[1]));
                const std::int64_t begin = std::min(b.lineEnd(b.point()) + 1, b.length());
                const std::int64_t limit = std::min(b.length(), c.down);
                std::int64_t end = c.down;
                std::u16string word = type;
                b.setPoint(begin);
                if (limit >= begin) {
                    if (auto e = b.searchForward(blockEither, limit, true)) {
                        // The range ends at the newline before the closing line, so that line is
                        // not part of it.
                        end = b.lineStart((*e)[0]->start) - 1;
                        word = std::u16string(b.slice(*(*e)[1]));
                    }
                }
                // The next block line below must be an end line. If it is another begin line, the
                // range found so far stays in force.
                if (end >= l && lower(word) == u"end") {
                    // A block type on this list may hold no list items, and the invalid kind makes
                    // atItem and inItem refuse the line.
                    const auto& forbidden = forbiddenBlocks();
                    const bool invalid = std::find(forbidden.begin(), forbidden.end(), type) != forbidden.end();
                    c = ListContext{begin, end,
                                    invalid ? ListContextKind{ListContextKind::Kind::invalid, {}}
                                            : ListContextKind{ListContextKind::Kind::block, type}};
                }
            }
        }
        return c;
    });
    b.setLastMatch(savedMatch);
    return context;
}

bool atItem(EmacsBuffer& b) {
    return b.saveExcursion([&] {
        b.setPoint(b.lineStart(b.point()));
        const auto context = listContext(b);
        if (context.kind.kind == ListContextKind::Kind::invalid) return false;
        // Comment and verse blocks hold plain text, where a dash at the start of a line is no
        // bullet.
        if (context.kind.kind == ListContextKind::Kind::block &&
            (context.kind.blockType == u"comment" || context.kind.blockType == u"verse"))
            return false;
        return lookingAt(b, itemPattern(b));
    });
}

// Walks up to the nearest item that is indented less than all the text passed on the way, and
// returns the start of its line. From text at column 2 below "- a" at column 0 the answer is "-
// a", as 0 < 2.
std::optional<std::int64_t> inItem(EmacsBuffer& b) {
    return b.saveExcursion([&]() -> std::optional<std::int64_t> {
        const std::int64_t lineStart = b.lineStart(b.point());
        b.setPoint(lineStart);
        const auto context = listContext(b);
        const bool blank = lookingAt(b, blankLine);
        // A blank line says nothing about indentation, so it starts with a value larger than real
        // indentations, and the first text line above sets the measure.
        std::int64_t reference = blank ? 10000 : lineIndentation(b, lineStart);
        if (context.kind.kind == ListContextKind::Kind::invalid) return std::nullopt;
        const auto pattern = itemPattern(b);
        // An item line belongs to its own item, whatever its indentation.
        if (lookingAt(b, pattern)) return lineStart;

        // Inside two blank lines: start from the line above them.
        {
            // Two lines either way are enough to find a pair of blank lines that includes this
            // one. Without the step above the pair, the loop below would meet it at once and
            // answer that point is in no item.
            b.setPoint(lineStart);
            b.forwardLine(-2);
            const std::int64_t from = b.point();
            b.setPoint(lineStart);
            b.forwardLine(2);
            const std::int64_t to = b.lineEnd(b.point());
            std::int64_t at = from;
            bool moved = false;
            while (at <= to && !moved) {
                b.setPoint(at);
                auto m = b.searchForward(twoBlankLines, to, true);
                if (!m) break;
                const auto whole = *(*m)[0];
                if (whole.start <= lineStart && lineStart < whole.end) {
                    b.setPoint(b.lineStart(whole.start));
                    previousLine(b);
                    moved = true;
                    break;
                }
                // Goes on by at least one position, so the loop ends.
                at = whole.end > whole.start ? whole.end : whole.end + 1;
            }
            if (!moved) b.setPoint(lineStart);
        }

        while (true) {
            const std::int64_t here = b.point();
            const std::int64_t ind = lineIndentation(b, here);
            if (lookingAt(b, pattern) && ind < reference) return here;
            if (here <= context.up) return std::nullopt;
            // Two blank lines end a list, so an item above them cannot hold point.
            if (lookingAt(b, twoBlankLines)) return std::nullopt;
            // After the jump the begin line is examined in the next round, and its indentation
            // counts like that of other text.
            if (skipBackOverBlockOrDrawer(b, here, context.up)) continue;
            if (lookingAt(b, blankLine)) {
                previousLine(b);
                continue;
            }
            // Text in the first column cannot be inside an item, as no item is indented less than
            // 0.
            if (ind == 0) return std::nullopt;
            // The item must lie to the left of this line too: after text at column 2, an item at
            // column 2 no longer qualifies.
            reference = std::min(reference, ind);
            previousLine(b);
        }
    });
}

// Point must be at the start of the item's line, and `ind` must be that line's indentation in
// columns.
std::optional<ListItem> assocAtPoint(EmacsBuffer& b, std::int64_t ind) {
    const auto m = lookingAtItem(b);
    if (!m) return std::nullopt;
    auto group = [&](size_t g) -> std::optional<std::u16string> {
        if (g >= m->size() || !(*m)[g]) return std::nullopt;
        return std::u16string(b.slice(*(*m)[g]));
    };
    ListItem item;
    item.pos = b.point();
    item.ind = ind;
    item.bullet = group(1).value_or(u"");
    item.counter = group(2);
    item.checkbox = group(3);
    // Tags exist for unordered bullets only: "1. a :: b" keeps "a ::" as part of its text.
    if (containsAny(item.bullet, u"-+*")) item.tag = group(4);
    // A placeholder until assocEnd has seen the lines that follow.
    item.end = 0;
    return item;
}

// Returns the whole list around point's item, or an empty structure when point's line is no item.
// The first pass goes up to find the top item, the second goes down to find the list's end. Both
// note the lines where an item may end.
ListStructure listStruct(EmacsBuffer& b) {
    return b.saveExcursion([&]() -> ListStructure {
        const std::int64_t start = b.lineStart(b.point());
        b.setPoint(start);
        if (!isItemLine(b)) return {};
        const auto context = listContext(b);
        const auto pattern = itemPattern(b);
        // The smallest indentation of the text passed on the way up. An item further up can be the
        // top of this list only if it is to the left of that text.
        std::int64_t textMin = 10000;
        std::int64_t topPos = start;
        std::int64_t topInd = lineIndentation(b, start);
        std::deque<ListItem> up;
        std::deque<EndCandidate> upEnds;

        // Drops items collected above the top. With an item at column 2, then text at column 1,
        // then the start item at column 0, the upper item is collected but never becomes the top,
        // as 2 is not less than 1, so it goes when the walk stops.
        auto trim = [&] {
            auto it = std::find_if(up.begin(), up.end(), [&](const ListItem& i) { return i.pos == topPos; });
            if (it == up.end())
                up.clear();
            else
                up.erase(up.begin(), it);
        };

        b.setPoint(start);
        while (true) {
            const std::int64_t here = b.point();
            const std::int64_t ind = lineIndentation(b, here);
            // The walk ends at the bound, but the line there may still be the first item. It needs
            // no end candidate, since no collected item lies above it.
            if (here <= context.up) {
                if (lookingAt(b, pattern)) {
                    topPos = here;
                    topInd = ind;
                    if (auto item = assocAtPoint(b, ind)) up.push_front(*item);
                } else {
                    trim();
                }
                break;
            }
            if (lookingAt(b, twoBlankLines)) {
                trim();
                break;
            }
            if (lookingAt(b, pattern)) {
                // Pushing to the front keeps the items in text order although the walk goes up.
                if (auto item = assocAtPoint(b, ind)) up.push_front(*item);
                // An item line ends earlier items that are indented as much or more.
                upEnds.push_front({ind, here});
                if (ind < textMin) {
                    topPos = here;
                    topInd = ind;
                }
                previousLine(b);
                continue;
            }
            if (skipBackOverBlockOrDrawer(b, here, context.up)) continue;
            if (lookingAt(b, blankLine)) {
                previousLine(b);
                continue;
            }
            // Text in the first column is outside the list.
            if (ind == 0) {
                trim();
                break;
            }
            textMin = std::min(textMin, ind);
            // Text can also end items above it, namely those that are not to the left of it.
            upEnds.push_front({ind, here});
            previousLine(b);
        }

        std::vector<ListItem> downItems;
        std::vector<EndCandidate> downEnds;
        std::int64_t listEnd = b.length();
        b.setPoint(start);
        while (true) {
            // Starts again on the start item, so both passes record it, and the second copy is
            // left out when they are joined.
            const std::int64_t here = b.point();
            const std::int64_t ind = lineIndentation(b, here);
            if (here >= context.down) {
                listEnd = endBeforeBlank(b, context.down);
                break;
            }
            if (lookingAt(b, twoBlankLines)) {
                // The list ends where the blank pair begins, so those blank lines belong to no
                // item.
                listEnd = here;
                break;
            }
            if (lookingAt(b, pattern)) {
                if (auto item = assocAtPoint(b, ind)) downItems.push_back(*item);
                downEnds.push_back({ind, here});
                nextLine(b);
                continue;
            }
            if (lookingAt(b, blankLine)) {
                nextLine(b);
                continue;
            }
            // Text no deeper than the top item is not part of the list, and blank lines before it
            // are left out too.
            if (ind <= topInd) {
                listEnd = endBeforeBlank(b, context.down);
                break;
            }
            // Text deeper than the last item belongs to that item and ends nothing. Text at its
            // column or to the left of it ends it.
            if (!downItems.empty() && downItems.back().ind >= ind) downEnds.push_back({ind, here});
            const std::int64_t limit = std::min(b.length(), context.down);
            if (lookingAt(b, blockBegin)) {
                // Jumps to the closing line and then past it. If there is no closing line within
                // the bounds, just the begin line is passed and its contents are read like other
                // lines.
                if (!(limit >= here && b.searchForward(blockEnd, limit, true))) b.setPoint(here);
            } else if (lookingAt(b, drawerLine)) {
                if (!(limit >= here && b.searchForward(drawerEnd, limit, true))) b.setPoint(here);
            }
            nextLine(b);
        }
        // An indentation of 0 is no more than that of any item, so this closes whatever is still
        // open.
        downEnds.push_back({0, listEnd});

        ListStructure s(up.begin(), up.end());
        // Skips the first entry below, the start item, which the upward pass already holds.
        if (!downItems.empty()) s.insert(s.end(), downItems.begin() + 1, downItems.end());
        std::vector<EndCandidate> candidates(upEnds.begin(), upEnds.end());
        // The start line is skipped here for the same reason.
        if (!downEnds.empty()) candidates.insert(candidates.end(), downEnds.begin() + 1, downEnds.end());
        assocEnd(s, candidates);
        return s;
    });
}

// item.end is the start of whatever follows the item. For "- a", a blank line and an end of 5,
// this goes back over the newlines and gives 3, the end of the item's text.
std::int64_t itemEndBeforeBlank(EmacsBuffer& b, const ListItem& item) {
    return b.saveExcursion([&] {
        b.setPoint(std::clamp<std::int64_t>(item.end, 0, b.length()));
        b.skipBackward(EmacsBuffer::whitespace());
        return b.lineEnd(b.point());
    });
}

std::optional<std::int64_t> itemEndBeforeBlank(EmacsBuffer& b, std::int64_t pos, const ListStructure& s) {
    const auto* item = OrgList::item(s, pos);
    assert(item && "itemEndBeforeBlank of a position that is no item");
    if (!item) return std::nullopt;
    return itemEndBeforeBlank(b, *item);
}

// Each item ends at the first later candidate that is indented no more than it. Items at 0, 4 and
// 10 with columns 0, 2 and 0 and a list end of 20 get the ends 10, 10 and 20. Both sequences must
// be in text order, as the cursor never goes back. An item without such a candidate keeps its old
// end.
void assocEnd(ListStructure& s, const std::vector<EndCandidate>& candidates) {
    size_t cursor = 0;
    for (auto& item : s) {
        while (cursor < candidates.size() && candidates[cursor].pos <= item.pos) ++cursor;
        for (size_t j = cursor; j < candidates.size(); ++j) {
            if (candidates[j].ind <= item.ind) {
                item.end = candidates[j].pos;
                break;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Relations

namespace OrgList {

// Goes through the items once with a stack of open levels, the current one in front. Columns 0, 2,
// 2, 0 give the parents none, first, first, none.
ListParents parents(const ListStructure& s) {
    ListParents out;
    if (s.empty()) return out;
    // One level of the list: its indentation and the parent shared by the items on it.
    struct Origin {
        std::int64_t ind;
        std::optional<std::int64_t> origin;
    };
    std::deque<Origin> stack{{s.front().ind, std::nullopt}};
    std::int64_t previous = s.front().pos;
    out.push_back({s.front().pos, std::nullopt});
    for (size_t i = 1; i < s.size(); ++i) {
        const auto& item = s[i];
        const std::int64_t p = stack.front().ind;
        if (item.ind < p) {
            // Going left returns to the level of the same column or, failing that, to the nearest
            // one further left, and closes the deeper levels.
            auto it = std::find_if(stack.begin(), stack.end(), [&](const Origin& o) { return o.ind == item.ind; });
            if (it == stack.end())
                it = std::find_if(stack.begin(), stack.end(), [&](const Origin& o) { return o.ind < item.ind; });
            if (it == stack.end()) {
                // Left of all open levels, the item starts a new top level without a parent.
                stack = {{item.ind, std::nullopt}};
            } else {
                stack.erase(stack.begin(), it);
            }
            out.push_back({item.pos, stack.front().origin});
        } else if (item.ind > p) {
            // Going right opens a level whose parent is the item just before, whatever the
            // distance in columns.
            stack.push_front({item.ind, previous});
            out.push_back({item.pos, previous});
        } else {
            out.push_back({item.pos, stack.front().origin});
        }
        previous = item.pos;
    }
    return out;
}

ListPrevs prevs(const ListStructure& s) {
    // A previous sibling is an item that ends where this one begins. A parent and its last child
    // can share an end: with a parent at 0 and a child at 4, both ending at 10, the item at 10
    // gets the parent at 0, as it comes first in the text.
    std::map<std::int64_t, std::int64_t> byEnd;
    for (const auto& item : s) byEnd.emplace(item.end, item.pos); // the first one wins
    ListPrevs out;
    for (const auto& item : s)
        if (auto it = byEnd.find(item.pos); it != byEnd.end()) out[item.pos] = it->second;
    return out;
}

// A structure is in text order with distinct positions, and its parents in
// the same order: a lookup is a binary search, as a command repairs every
// item of a list of hundreds of thousands of items.
namespace {
template <typename Entries, typename Key>
auto findEntry(Entries& entries, std::int64_t pos, Key key) {
    auto it = std::lower_bound(entries.begin(), entries.end(), pos,
                               [&](const auto& e, std::int64_t p) { return key(e) < p; });
    // lower_bound gives the first position that is not smaller, which may belong to another item,
    // so equality has to be tested.
    return it != entries.end() && key(*it) == pos ? it : entries.end();
}
constexpr auto positionOf = [](const ListItem& i) { return i.pos; };
} // namespace

// The pointer goes into the structure and is good only until items are added, removed or sorted.
const ListItem* item(const ListStructure& s, std::int64_t pos) {
    const auto it = findEntry(s, pos, positionOf);
    return it == s.end() ? nullptr : &*it;
}

ListItem* item(ListStructure& s, std::int64_t pos) {
    const auto it = findEntry(s, pos, positionOf);
    return it == s.end() ? nullptr : &*it;
}

std::optional<size_t> indexOf(const ListStructure& s, std::int64_t pos) {
    const auto it = findEntry(s, pos, positionOf);
    if (it == s.end()) return std::nullopt;
    return static_cast<size_t>(it - s.begin());
}

// No value means either a top-level item or a position that is not in the list of parents.
std::optional<std::int64_t> parentOf(const ListParents& parents, std::int64_t pos) {
    const auto it = findEntry(parents, pos, [](const ListParent& p) { return p.item; });
    return it == parents.end() ? std::nullopt : it->parent;
}

std::optional<std::int64_t> previousSibling(const ListPrevs& prevs, std::int64_t pos) {
    if (auto it = prevs.find(pos); it != prevs.end()) return it->second;
    return std::nullopt;
}

std::vector<std::int64_t> children(const ListStructure& s, std::int64_t pos, const ListParents& parents) {
    (void)s;
    std::vector<std::int64_t> out;
    for (const auto& p : parents)
        if (p.parent == pos) out.push_back(p.item);
    return out;
}

// Lists the descendants without the item itself. It relies on correct ends: in text order, the
// descendants are the items that follow and start before its end.
std::vector<std::int64_t> subtree(const ListStructure& s, std::int64_t pos) {
    std::vector<std::int64_t> out;
    const auto index = indexOf(s, pos);
    if (!index) return out;
    const std::int64_t end = s[*index].end;
    for (size_t i = *index + 1; i < s.size() && s[i].pos < end; ++i) out.push_back(s[i].pos);
    return out;
}

// An item with no previous sibling, and likewise a position that is no item, comes back as its own
// first sibling.
std::optional<std::int64_t> firstSibling(std::int64_t pos, const ListPrevs& prevs) {
    std::int64_t current = pos;
    // Each step goes to a smaller position, so the walk ends; the bound
    // guards against a map that is no valid sibling map.
    for (size_t guard = 0; guard <= prevs.size(); ++guard) {
        auto previous = previousSibling(prevs, current);
        if (!previous || *previous >= current) return current;
        current = *previous;
    }
    return current;
}

std::optional<std::int64_t> nextItem(const ListStructure& s, std::int64_t pos, const ListPrevs& prevs) {
    // The sibling map gives an item the first one that ends where it
    // begins: a next sibling, if any, begins at the item's end.
    if (const ListItem* i = item(s, pos); i && item(s, i->end) && previousSibling(prevs, i->end) == pos) return i->end;
    return std::nullopt;
}

// Collects the siblings backwards from `pos`, reverses them and goes on forwards, so the result is
// in text order and includes `pos`.
std::vector<std::int64_t> allItems(const ListStructure& s, std::int64_t pos, const ListPrevs& prevs) {
    std::vector<std::int64_t> out;
    if (!item(s, pos)) return out;
    std::vector<std::int64_t> before;
    std::int64_t current = pos;
    while (auto previous = previousSibling(prevs, current)) {
        // Positions must fall strictly here and rise strictly below, so a map that does not fit
        // the structure cannot keep the loops going.
        if (*previous >= current) break;
        before.push_back(*previous);
        current = *previous;
    }
    out.assign(before.rbegin(), before.rend());
    out.push_back(pos);
    current = pos;
    while (auto next = nextItem(s, current, prevs)) {
        if (*next <= current) break;
        out.push_back(*next);
        current = *next;
    }
    return out;
}

// Items are in text order, so a first child can only be the very next item, and it is one if it is
// indented deeper.
std::optional<std::int64_t> hasChild(const ListStructure& s, std::int64_t pos) {
    const auto index = indexOf(s, pos);
    if (!index || *index + 1 >= s.size()) return std::nullopt;
    if (s[*index + 1].ind > s[*index].ind) return s[*index + 1].pos;
    return std::nullopt;
}

// The first sibling decides for the whole list: "1." or "a)" makes it ordered, otherwise a tag
// makes it descriptive.
ListType listType(const ListStructure& s, std::int64_t pos, const ListPrevs& prevs) {
    const auto first = firstSibling(pos, prevs);
    const ListItem* i = first ? item(s, *first) : nullptr;
    assert(i && "listType of a position that is no item");
    if (!i) return ListType::unordered;
    for (char32_t c : toScalars(i->bullet))
        if (isLetterScalar(c) || isNumberScalar(c)) return ListType::ordered;
    return i->tag ? ListType::descriptive : ListType::unordered;
}

std::int64_t bottom(const ListStructure& s) {
    std::int64_t b = 0;
    for (const auto& i : s) b = std::max(b, i.end);
    return b;
}

// The lookups are binary searches, so this has to follow any change that moves items past each
// other or appends one.
void sortByPosition(ListStructure& s) {
    std::stable_sort(s.begin(), s.end(), [](const ListItem& a, const ListItem& b) { return a.pos < b.pos; });
}

} // namespace OrgList

// ---------------------------------------------------------------------------
// Structural edits

namespace {

bool isNonBlank(char16_t c) {
    if (c < 0x80) return !(c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v');
    return !isWhiteSpaceScalar(c);
}

// The blank lines between the line of point and the text above it.
std::int64_t blankLinesAbove(EmacsBuffer& b) {
    return b.saveExcursion([&] {
        const std::int64_t l = b.lineStart(b.point());
        b.setPoint(l);
        b.skipBackward(EmacsBuffer::whitespace());
        const std::int64_t reachedEnd = b.lineEnd(b.point());
        // The line after the last text is where counting starts. For "- a", a blank line and "- b"
        // at 5, the text ends at 3, counting runs from 4 to 5, and the result is 1.
        const std::int64_t h = reachedEnd == b.length() ? b.length() : reachedEnd + 1;
        return b.countLines(h, l);
    });
}

} // namespace

// Leaves exactly one space after the bullet, so "-   " becomes "- " and a "1." at the end of its
// line becomes "1. ". A string of blanks alone is returned as it is.
std::u16string bulletString(std::u16string_view bullet) {
    size_t first = 0;
    while (first < bullet.size() && !isNonBlank(bullet[first])) ++first;
    if (first == bullet.size()) return std::u16string(bullet);
    size_t runEnd = first;
    while (runEnd < bullet.size() && isNonBlank(bullet[runEnd])) ++runEnd;
    size_t blanksEnd = runEnd;
    while (blanksEnd < bullet.size() && (bullet[blanksEnd] == u' ' || bullet[blanksEnd] == u'\t')) ++blanksEnd;
    std::u16string out(bullet.substr(0, runEnd));
    out.push_back(u' ');
    out.append(bullet.substr(blanksEnd));
    return out;
}

// Tells how many blank lines a new item should have between itself and its neighbour. Point must
// be on the target item's line, while `pos` is where the insertion was asked for. An existing gap
// to the next sibling is copied first, then the gap to the previous one.
std::int64_t separatingBlankLines(EmacsBuffer& b, std::int64_t pos, const ListStructure& s,
                                  const ListPrevs& prevs) {
    return b.saveExcursion([&]() -> std::int64_t {
        const std::int64_t target = b.lineStart(b.point());
        if (auto next = OrgList::nextItem(s, target, prevs)) {
            b.setPoint(*next);
            return blankLinesAbove(b);
        }
        if (OrgList::previousSibling(prevs, target)) {
            b.setPoint(target);
            return blankLinesAbove(b);
        }
        const auto endBeforeBlank = itemEndBeforeBlank(b, target, s);
        if (!endBeforeBlank || s.empty()) return 0;
        // For an item without siblings, blank lines between its text and `pos` count as the wanted
        // gap.
        if (*endBeforeBlank < pos) {
            b.setPoint(std::clamp<std::int64_t>(pos, 0, b.length()));
            const std::int64_t count = blankLinesAbove(b);
            if (count > 0) return count;
        }
        const std::int64_t limit = std::min(b.length(), *endBeforeBlank);
        // Otherwise a single blank line anywhere from the list's start to the end of this item's
        // text is taken as a sign of a spaced list.
        b.setPoint(s.front().pos);
        if (limit >= s.front().pos && b.searchForward(blankLine, limit, true)) return 1;
        return 0;
    });
}

// Exchanges two items with their sub-items, but leaves the blank lines after each where they are.
// With "- a" at 0 and "- long" at 4, the texts end at 3 and 10. "- long" moves by 0 - 4 to 0 and
// "- a" by 10 - 3 to 7.
ListStructure swapItems(EmacsBuffer& b, std::int64_t a, std::int64_t bPos, ListStructure s) {
    const ListItem* itemA = OrgList::item(s, a);
    const ListItem* itemB = OrgList::item(s, bPos);
    assert(itemA && itemB && a < bPos && "swapItems needs two items in text order");
    if (!itemA || !itemB || a >= bPos) return s;
    return b.saveExcursion([&] {
        const std::int64_t a2 = itemEndBeforeBlank(b, *itemA);
        const std::int64_t b2 = itemEndBeforeBlank(b, *itemB);
        // Kept apart from the structure, because the loop below overwrites the ends of these very
        // items.
        const std::int64_t ea = itemA->end;
        const std::int64_t eb = itemB->end;
        // If the two overlap, as a parent and its child do, text and structure are returned
        // unchanged.
        if (!(a <= a2 && a2 <= bPos && bPos <= b2)) return s;
        const std::int64_t sizeA = a2 - a;
        const std::int64_t sizeB = b2 - bPos;
        const std::u16string bodyA(b.slice(a, a2));
        const std::u16string bodyB(b.slice(bPos, b2));
        // The text between them, which may hold blank lines or whole siblings, goes back in the
        // same place in the order.
        const std::u16string between(b.slice(a2, bPos));
        std::vector<std::int64_t> subA = OrgList::subtree(s, a);
        subA.push_back(a);
        std::vector<std::int64_t> subB = OrgList::subtree(s, bPos);
        subB.push_back(bPos);

        b.deleteRegion(a, b2);
        b.setPoint(a);
        b.insert(bodyB + between + bodyA);

        auto in = [](const std::vector<std::int64_t>& v, std::int64_t p) {
            return std::find(v.begin(), v.end(), p) != v.end();
        };
        for (auto& item : s) {
            const std::int64_t p = item.pos;
            const std::int64_t e = item.end;
            // The total length does not change, so items before the first one keep their positions
            // and ends, even an enclosing parent, and so do items after the second.
            if (p < a) continue;
            if (in(subA, p)) {
                item.pos = p + (b2 - a2);
                // Sub-items that ended together with the first item get the second's old end as
                // well, so they still end together.
                item.end = e == ea ? eb : e + (b2 - a2);
            } else if (in(subB, p)) {
                item.pos = p + (a - bPos);
                // The second item now has the first one's blank lines behind it, ea - a2 of them
                // in characters. In the example above that is 0 + 6 + (4 - 3) = 7, just where "-
                // a" now begins.
                item.end = e == eb ? a + sizeB + (ea - a2) : e + (a - bPos);
            } else if (p < bPos) {
                // Siblings between the two shift by the difference of the two text lengths.
                item.pos = p + sizeB - sizeA;
                item.end = e + sizeB - sizeA;
            }
        }
        OrgList::sortByPosition(s);
        return s;
    });
}

// Puts the new item's text in front of the target item and, if it belongs after it, swaps the two.
// With "- abc" and `pos` at 3, the text first becomes "- bc", "- a" and then "- a", "- bc".
// `prevs` must match the structure passed in.
ListStructure insertItem(EmacsBuffer& b, std::int64_t pos, ListStructure s, const ListPrevs& prevs,
                         bool checkbox, std::optional<std::u16string> afterBullet, bool splitLine) {
    if (s.empty()) return s;
    std::optional<size_t> targetIndex;
    bool stopped = false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i].pos > pos) {
            stopped = true;
            break;
        }
        // The last item that starts at or before `pos` and reaches it wins, which is the innermost
        // one.
        if (s[i].end >= pos) targetIndex = i;
    }
    if (!targetIndex) {
        // With `pos` before the first item nothing is inserted. With `pos` behind the whole list
        // the last item becomes the target.
        if (stopped) return s;
        targetIndex = s.size() - 1;
    }
    // A copy, because the loop below still compares with the old position after it has moved the
    // item itself.
    const ListItem target = s[*targetIndex];
    const std::int64_t itemEnd = target.end;
    const std::int64_t endBeforeBlank = itemEndBeforeBlank(b, target);

    b.setPoint(target.pos);
    const auto m = lookingAtItem(b);
    if (!m) return s;
    // Up to this position the new item goes before the target, beyond it after. Without a tag that
    // is the start of the item's text: in "- abc", `pos` 2 inserts before and `pos` 3 after.
    std::int64_t threshold = 0;
    const bool hasTag = m->size() > 4 && (*m)[4].has_value();
    if (!hasTag) {
        threshold = (*m)[0]->end;
    } else if (containsAny(b.slice(*(*m)[1]), u".)")) {
        // With an ordered bullet, "::" makes no tag, so the text starts where the tag group does.
        threshold = (*m)[4]->start;
    } else {
        // With a real tag the limit is just before the "::", so a caret within the term still
        // inserts before the item.
        threshold = b.saveExcursion([&] {
            b.setPoint((*m)[4]->end);
            b.skipForward(EmacsBuffer::blanks());
            return b.point();
        });
    }
    const bool after = pos > threshold;
    // Must run while point is on the target's line and before any text is cut, since it measures
    // the gaps in the text as it stands.
    const std::int64_t blankCount = separatingBlankLines(b, pos, s, prevs);
    const std::u16string bullet = bulletString(target.bullet);
    const std::u16string box = checkbox ? u"[ ]" : u"";

    std::u16string cut;
    std::int64_t cutStart = 0;
    const bool cutting = after && splitLine;
    if (cutting) {
        const std::int64_t at = std::clamp<std::int64_t>(pos, 0, b.length());
        b.setPoint(at);
        // Past the item's end the caret is normally in blank lines after it,
        // which go; text there (a line the list does not hold) stays.
        if (itemEnd < at && itemEnd >= 1) {
            const std::int64_t lineEnd = b.lineEnd(at);
            bool blank = true;
            for (std::int64_t i = itemEnd - 1; i < lineEnd && blank; ++i)
                blank = EmacsBuffer::whitespace().contains(b.unitAt(i));
            if (blank) b.deleteRegion(itemEnd - 1, lineEnd);
        }
        // The blanks before the cut go as well, so the old item keeps none at its end.
        b.skipBackward(EmacsBuffer::whitespace());
        // Where the first character that is no blank ends up, from which the new positions of
        // sub-items in the cut are measured.
        cutStart = b.saveExcursion([&] {
            b.skipForward(EmacsBuffer::blanks());
            return b.point();
        });
        const std::int64_t from = b.point();
        // The cut runs to the end of the item's text, sub-items included, and is empty when the
        // caret is already past it.
        const std::int64_t to = std::max(from, std::min(endBeforeBlank, b.length()));
        cut = std::u16string(b.slice(from, to));
        b.deleteRegion(from, to);
    }

    std::u16string body = bullet;
    if (checkbox) body += box + u" ";
    if (afterBullet) body += *afterBullet;
    {
        // The bullet brings its own space, so blanks at the front of the cut would double it.
        size_t lead = 0;
        while (lead < cut.size() && (cut[lead] == u' ' || cut[lead] == u'\t')) ++lead;
        body += cut.substr(lead);
    }
    // One newline ends the item's last line, the others make the blank lines.
    const std::u16string separator(static_cast<size_t>(blankCount + 1), u'\n');
    const std::int64_t itemSize =
        target.ind + static_cast<std::int64_t>(body.size()) + static_cast<std::int64_t>(separator.size());
    // The net growth of the buffer, since the cut text was taken out further down. In the example,
    // "- bc" with its newline is 5 long and the cut is 2, which leaves 3.
    const std::int64_t sizeOffset = itemSize - static_cast<std::int64_t>(cut.size());

    b.setPoint(target.pos);
    b.insert(std::u16string(static_cast<size_t>(target.ind), u' '));
    b.insert(body + separator);

    const std::int64_t textBeforeCut = target.ind + static_cast<std::int64_t>(bullet.size()) +
                                       (checkbox ? static_cast<std::int64_t>(box.size()) + 1 : 0) +
                                       static_cast<std::int64_t>(afterBullet ? afterBullet->size() : 0);
    for (auto& item : s) {
        const std::int64_t p = item.pos;
        if (p < target.pos) {
            // An enclosing item grows with the text. A sibling that ends right at the target keeps
            // its end, as the new item now starts there.
            if (item.end > target.pos) item.end += sizeOffset;
        } else if (p == target.pos && cutting) {
            // The target moves by the full new item but has lost the cut: in the example its start
            // goes from 0 to 5 and its end from 6 to 9.
            item.pos += itemSize;
            item.end += sizeOffset;
        } else if (cutting && p >= cutStart && p <= endBeforeBlank) {
            // Sub-items within the cut now belong to the new item, so they keep their distance
            // from the start of the cut text.
            const std::int64_t moved = target.pos + textBeforeCut + (p - cutStart);
            item.end += moved - p;
            item.pos = moved;
        } else {
            item.pos += sizeOffset;
            item.end += sizeOffset;
        }
    }
    ListItem added;
    added.pos = target.pos;
    added.ind = target.ind;
    added.bullet = bullet;
    if (checkbox) added.checkbox = box;
    added.end = target.pos + itemSize;
    s.push_back(added);
    OrgList::sortByPosition(s);

    if (after) {
        // The structure must already match the text with the new item in front, as swapItems reads
        // both.
        s = swapItems(b, target.pos, target.pos + itemSize, std::move(s));
        // The swap has changed positions and ends, so the sibling map passed in no longer applies.
        const auto newPrevs = OrgList::prevs(s);
        // The old item is now at target.pos and the new one is its next sibling, so point goes to
        // the start of the new item's line.
        if (auto next = OrgList::nextItem(s, target.pos, newPrevs)) b.setPoint(*next);
    } else {
        b.setPoint(target.pos);
    }
    return s;
}

} // namespace quivane
