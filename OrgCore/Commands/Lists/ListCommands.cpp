/*
 * Edits plain lists: it toggles boxes, inserts, indents and moves items, and rewrites the
 * statistics cookies that count boxes. An edit reads the list around the point into a
 * `ListStructure`, works out the new structure or the new parents, and has `applyStruct` or
 * `repairAndApply` bring the text in line. Structures hold buffer offsets, so one read before a
 * change of the text can't be relied on after it. `updateCheckboxCount` follows the edits that
 * change boxes or nesting, because it counts what the text then holds. The command classes at the
 * end run these functions through `commitBuffer`, and refusals travel as `UserError`.
 */
#include "OrgCore/Commands/Lists/ListCommands.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Commands/Outline/HeadingLine.h"
#include "OrgCore/Commands/Outline/SectionWindow.h"
#include "OrgCore/Commands/Lists/OrgListIndent.h"
#include "OrgCore/Commands/Time/Timer.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

// Matches up to the colon, with an optional bracketed part as in "#+CAPTION[short]:". The names
// are in lower case, so callers match it through `lookingCi`.
const std::u16string_view affiliatedKeywordPattern =
    u"^[ \t]*#\\+(?:attr_[-_A-Za-z0-9]+|caption|data|headers?|label|name|plot|resname|results?|source|srcname|"
    u"tblname)(?:\\[.*\\])?:";

namespace {

// Group 1 is the run of tags with its outer colons, ":work:home:" in "* Plan :work:home:". It has
// to end the line but for blanks.
constexpr std::u16string_view headingWithTags = u"^\\*+ (?:.*[ \t])?(:([[:alnum:]_@#%:]+):)[ \t]*$";

bool lookingCi(EmacsBuffer& b, std::u16string_view pattern) { return b.looking(pattern, true, true).has_value(); }

bool containsAny(std::u16string_view text, std::u16string_view units) {
    return text.find_first_of(units) != std::u16string_view::npos;
}

// A cookie that changes its length shifts the tags behind it on a heading line. They are aligned
// again only when the point stands before them; on other lines nothing matches and nothing
// happens.
void fixTagsOnTheFly(EmacsBuffer& b) {
    const std::int64_t at = b.point();
    b.saveExcursion([&] {
        b.setPoint(b.lineStart(at));
        const auto m = b.looking(headingWithTags, false, false);
        if (m && at < (*m)[1]->start) alignTagsOnLine(b, at);
    });
}

// The body of a drawer or block spanning [start, end): from the line after its
// opening line to the start of its closing line.
TextRange bodyRange(EmacsBuffer& b, std::int64_t start, std::int64_t end) {
    // For ":LOGBOOK:\n- [ ] a\n:END:\n" from 0 to 24, the body starts at 10, the end is trimmed
    // from 24 to 23, and the line there starts at 18, so the result is [10, 18).
    const auto text = b.text();
    const auto feed = text.find(u'\n', static_cast<size_t>(start));
    const std::int64_t from =
        feed == std::u16string_view::npos ? end : std::min<std::int64_t>(static_cast<std::int64_t>(feed) + 1, end);
    std::int64_t e = end;
    if (e > 0 && text[static_cast<size_t>(e - 1)] == u'\n') --e;
    // Trailing blanks and empty lines may belong to the element's range; without this trim the
    // last empty line would be taken for the closing line.
    while (e > 0 && (text[static_cast<size_t>(e - 1)] == u' ' || text[static_cast<size_t>(e - 1)] == u'\t' ||
                     text[static_cast<size_t>(e - 1)] == u'\n' || text[static_cast<size_t>(e - 1)] == u'\r'))
        --e;
    const std::int64_t closing = b.lineStart(e);
    // An element with one line has no body: the `max` turns what would be a reversed range into an
    // empty one.
    return {from, std::max(from, closing)};
}

// The stretch of text whose boxes a cookie counts, in buffer offsets. `item` is set when that
// stretch belongs to a list item, and tells `countBoxes` to count below this item and not the
// whole list.
struct Container {
    TextRange contents;
    std::optional<std::int64_t> item;
};

// Climbs from the cookie to the nearest ancestor that bounds its count. Nodes come from a tree
// parsed from the section alone, so `sectionStart` is added to turn their offsets into buffer
// offsets. Nothing is returned for a cookie outside such elements, and the caller then counts the
// whole section.
std::optional<Container> containerRange(EmacsBuffer& b, const SyntaxNode& cookie, std::int64_t sectionStart) {
    for (auto node = cookie.parent(); node; node = node->parent()) {
        const std::int64_t start = node->offset() + sectionStart;
        const std::int64_t end = node->range().end + sectionStart;
        switch (node->kind()) {
        case SyntaxKind::drawer:
        case SyntaxKind::dynamicBlock:
            return Container{bodyRange(b, start, end), std::nullopt};
        case SyntaxKind::item: {
            return b.saveExcursion([&]() -> std::optional<Container> {
                const std::int64_t itemStart = b.lineStart(start);
                b.setPoint(itemStart);
                const ListStructure s = listStruct(b);
                const ListItem* item = OrgList::item(s, itemStart);
                // The item's end comes from the list structure, the same source the counting uses;
                // the node's end serves when the structure has no item at this line.
                const std::int64_t itemEnd = std::min(item ? item->end : end, b.length());
                b.setPoint(itemStart);
                const auto m = lookingAtItem(b);
                std::int64_t from = end;
                if (m) {
                    const bool tagged = m->size() > 4 && (*m)[4];
                    // Ordered items have no description tag. In "1. a :: b" the text before "::"
                    // is thus part of the contents, which start at the tag, while in "- a :: b"
                    // they start after it.
                    from = tagged && containsAny(b.slice(*(*m)[1]), u".)") ? (*m)[4]->start : (*m)[0]->end;
                }
                b.setPoint(std::min(from, b.length()));
                while (b.point() < itemEnd) {
                    const char16_t c = b.unitAt(b.point());
                    if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') break;
                    b.setPoint(b.point() + 1);
                }
                // Nothing but blanks follows the bullet and tag, so the range is empty and the
                // cookie counts no boxes.
                if (b.point() >= itemEnd) return Container{{itemStart, itemStart}, itemStart};
                const std::int64_t contentsStart = b.point();
                b.setPoint(itemEnd);
                b.skipBackward(EmacsBuffer::whitespace());
                // Trailing empty lines are dropped, but the last line is kept whole with its line
                // break, unless the buffer ends first.
                const std::int64_t lastLineEnd = b.lineEnd(std::max(b.point() - 1, contentsStart));
                const std::int64_t contentsEnd = std::min(lastLineEnd + 1, b.length());
                return Container{{contentsStart, std::max(contentsStart, contentsEnd)}, itemStart};
            });
        }
        case SyntaxKind::block: {
            const std::int64_t lineEnd = b.lineEnd(start);
            const auto firstLine = b.slice(start, lineEnd);
            std::u16string type;
            const auto lowered = toLowerFull(firstLine);
            if (auto at = lowered.find(u"#+begin_"); at != std::u16string::npos) {
                size_t i = at + 8;
                while (i < lowered.size() && lowered[i] != u' ' && lowered[i] != u'\t') type.push_back(lowered[i++]);
            }
            // The contents of these blocks are plain text and not lists, so they bound no count.
            // The `break` leaves only the switch, and the climb goes on with the block's parent.
            if (type == u"src" || type == u"example" || type == u"export" || type == u"comment") break;
            return Container{bodyRange(b, start, end), std::nullopt};
        }
        default:
            break;
        }
    }
    return std::nullopt;
}

// The value of a property line between two offsets, or nothing.
std::optional<std::u16string> entryProperty(EmacsBuffer& b, std::u16string_view name, std::int64_t start,
                                            std::int64_t end) {
    return b.saveExcursion([&]() -> std::optional<std::u16string> {
        b.setPoint(start);
        // The name is escaped so that its characters stand for themselves. At least one blank has
        // to follow the second colon, and the first matching line in the range wins.
        const std::u16string pattern = u"^[ \t]*:" + EmacsBuffer::regexEscape(name) + u":[ \t]+(.*?)[ \t]*$";
        const auto m = b.searchForward(pattern, std::min(end, b.length()), true);
        if (!m) return std::nullopt;
        const std::int64_t line = b.lineStart((*m)[0]->start);
        b.setPoint(line);
        // The match covers the whole line, so the key is matched once more by itself to learn
        // where the value begins.
        const auto key = b.looking(u"^[ \t]*:[^:]+:[ \t]+", true, false);
        const std::int64_t valueStart = key ? (*key)[0]->end : line;
        return std::u16string(b.slice(valueStart, b.lineContentEnd(line)));
    });
}

bool hasWord(std::u16string_view text, std::u16string_view word) {
    size_t at = 0;
    auto isWordUnit = [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
               c > 0x7f;
    };
    while ((at = text.find(word, at)) != std::u16string_view::npos) {
        const bool before = at == 0 || !isWordUnit(text[at - 1]);
        const size_t after = at + word.size();
        if (before && (after == text.size() || !isWordUnit(text[after]))) return true;
        // A rejected hit is passed by one unit, so a later whole word in the text is still found.
        ++at;
    }
    return false;
}

std::u16string decimal(std::int64_t n) { return u16(std::to_string(n)); }

} // namespace

// ---------------------------------------------------------------------------
// Checkboxes

void toggleCheckbox(EmacsBuffer& b) {
    // Radio lists go first, because there a tick also has to clear the other items.
    if (atRadioList(b)) {
        toggleRadioButton(b);
        return;
    }
    if (!atItem(b)) throw EmacsBuffer::UserError(u"Not at an item or heading, and no active region");
    b.saveExcursion([&] {
        const std::int64_t lineStart = b.lineStart(b.point());
        const auto lineEnd = b.marker(b.lineEnd(b.point()));
        const auto pattern = itemPattern(b);

        b.setPoint(lineStart);
        // The new box follows from the item on the caret's line: "[X]" becomes "[ ]", while "[ ]"
        // and "[-]" become "[X]".
        std::u16string box = u"[X]";
        if (auto m = b.looking(pattern, true, true)) {
            b.setPoint((*m)[0]->end);
            const std::u16string_view counter = b.options().listAllowAlphabetical
                                                    ? u"(?:\\[@(?:start:)?([0-9]+|[A-Za-z])\\][ \t]*)"
                                                    : u"(?:\\[@(?:start:)?[0-9]+\\][ \t]*)";
            // A counter such as "[@5]" stands between bullet and box, so it has to be stepped over
            // before the box can be seen.
            if (auto c = b.looking(counter, true, true)) b.setPoint((*c)[0]->end);
            if (auto present = b.looking(u"(\\[[- X]\\])[ \t]+", true, true))
                if (b.slice(*(*present)[1]) == u"[X]") box = u"[ ]";
        }

        b.setPoint(lineStart);
        if (b.searchForward(u"^" + pattern, lineEnd->position, true)) {
            const ListStructure old = listStruct(b);
            if (!old.empty()) {
                // `old` stays as read, since `applyStruct` needs both the wanted structure and the
                // one the text still has.
                ListStructure next = old;
                const ListParents parents = OrgList::parents(next);
                const auto bottom = b.marker(OrgList::bottom(old));
                // Items without a box are left alone: toggling doesn't add one.
                for (auto& item : next)
                    if (item.pos >= lineStart && item.pos <= lineEnd->position && item.checkbox) item.checkbox = box;
                // The other boxes of the structure are brought in line with the new one before
                // anything is written, so the text is changed in one go.
                fixCheckboxes(next, parents);
                b.setPoint(std::min(bottom->position, b.length()));
                applyStruct(b, next, old);
                b.release(bottom);
            }
        }
        b.release(lineEnd);
    });
    // Runs after the new box is in the text, because the cookies are counted from there.
    updateCheckboxCount(b);
}

bool atRadioList(EmacsBuffer& b) {
    return b.saveExcursion([&] {
        b.setPoint(b.lineStart(b.point()));
        if (!lookingCi(b, itemPattern(b))) return false;
        const auto start = inItem(b);
        if (!start) return false;
        b.setPoint(*start);
        const ListStructure s = listStruct(b);
        if (s.empty()) return false;
        // The keywords stand above the first item of the list, so the search upward has to start
        // from the first sibling and not from the caret's item.
        const auto first = OrgList::firstSibling(*start, OrgList::prevs(s));
        b.setPoint(first.value_or(*start));
        // Climbs line by line through the keywords above the list. The first "#+ATTR_ORG:" line
        // with a ":radio" value decides: "nil" says no, any other value yes. Any line that is no
        // keyword, or the start of the buffer, ends the search with no.
        while (true) {
            if (b.point() == 0) return false;
            b.forwardLine(-1);
            if (!lookingCi(b, affiliatedKeywordPattern)) return false;
            if (auto m = b.looking(u"(?i)^[ \t]*#\\+attr_org:.* :radio (\\S+)", false, true))
                return b.slice(*(*m)[1]) != u"nil";
        }
    });
}

void toggleRadioButton(EmacsBuffer& b) {
    const bool onItemLine = b.saveExcursion([&] {
        b.setPoint(b.lineStart(b.point()));
        return lookingCi(b, itemPattern(b));
    });
    // `inItem` would also answer for a line further down in an item's body, so the line itself has
    // to hold the bullet.
    const auto start = onItemLine ? inItem(b) : std::nullopt;
    if (!start) throw EmacsBuffer::UserError(u"Cannot toggle checkbox outside of a list");
    b.saveExcursion([&] {
        b.setPoint(*start);
        const ListStructure old = listStruct(b);
        const ListItem* item = OrgList::item(old, *start);
        if (!item) return;
        ListStructure next = old;
        const ListParents parents = OrgList::parents(next);
        const ListPrevs prevs = OrgList::prevs(next);
        // Read before the siblings are cleared. `item` points into `old`, which the changes to
        // `next` don't touch.
        const bool ticked = item->checkbox == u"[X]";
        const auto first = OrgList::firstSibling(*start, prevs).value_or(*start);
        // Each sibling gets an empty box, even one that had none. With A ticked out of A, B and C,
        // toggling B leaves B alone ticked, and toggling A leaves no box ticked.
        for (const std::int64_t sibling : OrgList::allItems(next, first, prevs))
            if (auto* i = OrgList::item(next, sibling)) i->checkbox = u"[ ]";
        if (auto* i = OrgList::item(next, *start)) i->checkbox = ticked ? u"[ ]" : u"[X]";
        fixCheckboxes(next, parents);
        applyStruct(b, next, old);
    });
    updateCheckboxCount(b);
}

std::optional<std::int64_t> affiliatedListStart(EmacsBuffer& b) {
    return b.saveExcursion([&]() -> std::optional<std::int64_t> {
        b.setPoint(b.lineStart(b.point()));
        if (!lookingCi(b, affiliatedKeywordPattern)) return std::nullopt;
        // Steps down over the run of keyword lines; running out of lines means that no list
        // follows them.
        while (lookingCi(b, affiliatedKeywordPattern))
            if (b.forwardLine(1) != 0) return std::nullopt;
        const std::int64_t line = b.point();
        // The line has to start an item in its own right: `inItem` must answer with this very
        // offset and not with an item further up.
        if (lookingCi(b, itemPattern(b)) && atItem(b) && inItem(b) == line) return line;
        return std::nullopt;
    });
}

// Returns the ticked boxes and all boxes. Items without a box aren't counted, and "[-]" adds to
// the total alone: "[X]", "[-]", "[ ]" and an item without a box give 1 of 3.
std::pair<std::int64_t, std::int64_t> countBoxes(std::optional<std::int64_t> item,
                                                 const std::vector<ListStructure>& structures, bool recursive) {
    std::int64_t ticked = 0;
    std::int64_t total = 0;
    for (const auto& s : structures) {
        if (s.empty()) continue;
        std::vector<std::int64_t> considered;
        // With `item`, the count covers its subtree when recursive and else its direct children.
        // Without one, it covers each item of the list, or else the top-level items alone.
        if (recursive && item) {
            considered = OrgList::subtree(s, *item);
        } else if (recursive) {
            for (const auto& i : s) considered.push_back(i.pos);
        } else if (item) {
            considered = OrgList::children(s, *item, OrgList::parents(s));
        } else {
            considered = OrgList::allItems(s, s.front().pos, OrgList::prevs(s));
        }
        for (const std::int64_t pos : considered) {
            const ListItem* i = OrgList::item(s, pos);
            if (!i || !i->checkbox) continue;
            ++total;
            if (*i->checkbox == u"[X]") ++ticked;
        }
    }
    return {ticked, total};
}

// Works on the entry around the point, from its heading, or the start of the buffer, to the next
// heading. It first collects the new counts of the cookies and writes them afterwards, so the text
// stands still while offsets are in use.
void updateCheckboxCount(EmacsBuffer& b) {
    b.saveExcursion([&] {
        const std::int64_t origin = b.point();
        const std::int64_t end = b.outlineNextHeading() ? b.point() : b.length();
        b.setPoint(origin);
        const std::int64_t start = b.outlineLevel() > 0 ? b.backToHeading() : 0;
        b.setPoint(origin);

        // The tree tells real cookies from look-alikes: a "[1/2]" that the parser reads as
        // something else has no cookie node and is skipped below.
        const OrgTree tree = OrgParser::parse(b.slice(start, end), OrgSettings::defaults());
        std::vector<SyntaxNode> cookies;
        for (const auto& node : tree.root().descendants())
            if (node.kind() == SyntaxKind::statisticsCookie) cookies.push_back(node);

        const std::u16string data = entryProperty(b, u"COOKIE_DATA", start, end).value_or(u"");
        const bool recursive = hasWord(data, u"recursive");
        const bool todo = hasWord(data, u"todo");

        struct Record {
            TextRange range;
            bool percent;
            std::int64_t ticked;
            std::int64_t total;
        };
        std::vector<Record> records;
        // Counts by the start of the stretch counted, so that several cookies in one container
        // read its lists once.
        std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> cache;
        // An item line that carries a box, with an optional counter before it. Lists without any
        // box are thus passed over unread.
        const auto boxLine = u"^[ \t]*([-+*]|([0-9]+|[A-Za-z])[.)])[ \t]+(?:\\[@(?:start:)?([0-9]+|[A-Za-z])\\][ \t]*)?"
                             u"(\\[[- X]\\])";

        b.setPoint(start);
        // Group 2 is set for the percent form and group 3 for the fraction. Digits are optional,
        // so a fresh "[%]" or "[/]" matches as well.
        while (auto m = b.searchForward(u"((\\[[0-9]*%\\])|(\\[[0-9]*/[0-9]*\\]))", end, true)) {
            const TextRange whole = *(*m)[0];
            const bool percent = (*m)[2].has_value();
            const TextRange cookie = *(*m)[1];
            const SyntaxNode* node = nullptr;
            for (const auto& c : cookies) {
                const TextRange r{c.offset() + start, c.range().end + start};
                if (r.contains(whole.end - 1)) {
                    node = &c;
                    break;
                }
            }
            if (!node || todo) continue;
            // Counting moves the point through the lists, so the place behind this cookie is kept,
            // and the search goes on from there.
            const std::int64_t resume = b.point();
            const auto container = containerRange(b, *node, start);
            std::int64_t key = 0;
            if (container) {
                key = container->contents.start;
            } else {
                // A cookie outside any container counts from the heading before it to the end of
                // the entry.
                b.setPoint(cookie.start);
                b.outlinePreviousHeading();
                key = b.point();
            }
            std::pair<std::int64_t, std::int64_t> counts;
            if (auto hit = cache.find(key); hit != cache.end()) {
                counts = hit->second;
            } else {
                const std::int64_t limit = std::min(container ? container->contents.end : end, b.length());
                std::vector<ListStructure> structures;
                b.setPoint(key);
                while (b.point() <= limit) {
                    const auto box = b.searchForward(boxLine, limit, true);
                    if (!box) break;
                    const std::int64_t after = b.point();
                    const std::int64_t line = b.lineStart((*box)[0]->start);
                    b.setPoint(line);
                    const auto context = listContext(b);
                    // Boxes inside comment and verse blocks, or where no list can stand, don't
                    // count.
                    const bool excluded =
                        context.kind.kind == ListContextKind::Kind::invalid ||
                        (context.kind.kind == ListContextKind::Kind::block &&
                         (context.kind.blockType == u"comment" || context.kind.blockType == u"verse"));
                    bool read = false;
                    if (!excluded && lookingCi(b, itemPattern(b))) {
                        b.setPoint(after);
                        // Reads the whole list, not just the part from this box on. For a cookie
                        // in an item it can hold the parent too, which is why `countBoxes` is told
                        // the item.
                        structures.push_back(listStruct(b));
                        if (!structures.back().empty()) {
                            // Jumps behind the list so that its other boxes don't add it a second
                            // time. `max` keeps the search from going back before the box just
                            // found, and `min` keeps it within the limit.
                            b.setPoint(std::min(std::max(after, OrgList::bottom(structures.back())), limit));
                            read = true;
                        }
                    }
                    if (!read) b.setPoint(after);
                    if (b.point() >= limit) break;
                }
                counts = countBoxes(container ? container->item : std::nullopt, structures, recursive);
                cache[key] = counts;
            }
            records.push_back({cookie, percent, counts.first, counts.second});
            b.setPoint(resume);
        }

        // From last to first: a new cookie may be longer or shorter, "[/]" turning into "[3/10]"
        // adds three units, and the ranges recorded for earlier cookies still hold.
        for (auto it = records.rbegin(); it != records.rend(); ++it) {
            std::u16string text;
            if (it->percent) {
                // Rounded down, so 2 of 3 gives 66 and 199 of 200 gives 99: 100 means that each
                // box is ticked. With no boxes the divisor is 1 and the share 0.
                const auto share = static_cast<std::int64_t>(
                    std::floor(100.0 * static_cast<double>(it->ticked) /
                               static_cast<double>(std::max<std::int64_t>(1, it->total))));
                text = u"[" + decimal(share) + u"%]";
            } else {
                text = u"[" + decimal(it->ticked) + u"/" + decimal(it->total) + u"]";
            }
            b.setPoint(it->range.start);
            // A cookie that already reads right isn't rewritten. Otherwise the new text goes in
            // first, which leaves the point right before the old cookie, and that is then deleted.
            // Either way the point ends behind the cookie, where `fixTagsOnTheFly` expects it.
            if (b.slice(it->range) != text) {
                b.insert(text);
                b.deleteRegion(b.point(), b.point() + it->range.length());
            } else {
                b.setPoint(it->range.end);
            }
            fixTagsOnTheFly(b);
        }
    });
}

// ---------------------------------------------------------------------------
// Item commands

bool atItemLine(const EditContext& context) {
    // A buffer made for this question alone; it is read and then dropped.
    EmacsBuffer b(context.sharedText(), context.caret(), context.tree().settings(), context.options());
    return atItem(b);
}

bool insertListItem(EmacsBuffer& b, bool checkbox) {
    // `inItem` accepts a caret anywhere in an item, also on a line below its bullet. False means
    // that there is no item here and nothing has been changed.
    const auto start = inItem(b);
    if (!start) return false;
    const std::int64_t pos = b.point();
    const ListStructure s = b.saveExcursion([&] {
        b.setPoint(*start);
        return listStruct(b);
    });
    if (s.empty()) return false;
    const ListPrevs prevs = OrgList::prevs(s);
    const ListType type = OrgList::listType(s, *start, prevs);
    const bool descriptive = type == ListType::descriptive;
    // The caret's offset goes in with the structure, as it decides where the new item goes and
    // whether the line is split. A descriptive list gives its new item an empty " :: ".
    const ListStructure inserted =
        insertItem(b, pos, s, prevs, checkbox, descriptive ? std::optional<std::u16string>(u" :: ") : std::nullopt,
                   b.options().metaReturnMaySplitLine);
    // The text already holds the new item, so `inserted` stands both for the wanted structure and
    // for the present one.
    repairAndApply(b, inserted, inserted);
    // An item without a box doesn't change any count, so the cookies need no update.
    if (checkbox) updateCheckboxCount(b);
    b.setPoint(b.lineStart(b.point()));
    // The line is matched anew, as the repair may have changed its bullet. The point goes behind
    // the bullet and box, ready for typing.
    if (auto m = lookingAtItem(b)) {
        const bool tagged = m->size() > 4 && (*m)[4];
        if (tagged && containsAny(b.slice(*(*m)[1]), u".)"))
            b.setPoint((*m)[4]->start);
        else
            b.setPoint((*m)[0]->end);
        if (descriptive && b.point() > 0) b.setPoint(b.point() - 1);
    }
    return true;
}

// Moves an item one level in or out, alone or with its subtree. The refusals come before the first
// change, so a refused command leaves the text as it was.
void indentItem(EmacsBuffer& b, int direction, bool subtree) {
    if (!atItem(b)) throw EmacsBuffer::UserError(u"Not at an item");
    const std::int64_t lineStart = b.lineStart(b.point());
    const ListStructure s = b.saveExcursion([&] {
        b.setPoint(lineStart);
        return listStruct(b);
    });
    if (s.empty()) throw EmacsBuffer::UserError(u"Not at an item");
    b.saveExcursion([&] {
        const std::int64_t top = s.front().pos;
        const ListParents parents = OrgList::parents(s);
        const ListPrevs prevs = OrgList::prevs(s);

        // The first item has no sibling before it to go under. It can only take the whole list
        // along, by one column, and the nesting stays the same.
        if (lineStart == top) {
            if (!subtree) throw EmacsBuffer::UserError(u"At first item: use S-M-<left/right> to move the whole list");
            const std::int64_t offset = direction < 0 ? -1 : 1;
            ListStructure next = s;
            if (next.front().ind + offset < 0) throw EmacsBuffer::UserError(u"Cannot outdent beyond margin");
            // A star at column 0 would make the line a heading, so " * a" moved out by one becomes
            // "- a".
            if (next.front().ind + offset == 0 && containsAny(next.front().bullet, u"*"))
                next.front().bullet = bulletString(u"-");
            for (auto& item : next) item.ind += offset;
            fixBullets(b, next, prevs);
            applyStruct(b, next, s);
            return;
        }

        const ListItem* current = OrgList::item(s, lineStart);
        if (!current) throw EmacsBuffer::UserError(u"Not at an item");
        // Items whose position lies in [lineStart, end) move. `lineStart + 1` narrows this to the
        // one item, since its children start further on.
        const std::int64_t end = subtree ? current->end : lineStart + 1;
        ListParents newParents;
        if (direction >= 0) {
            // The moved items with their new parents, kept so that later entries can follow them.
            // This relies on `parents` running in text order, an item's parent and previous
            // sibling before the item.
            std::vector<ListParent> reparented; // most recent last
            auto lookup = [&](std::int64_t item) -> const ListParent* {
                for (auto it = reparented.rbegin(); it != reparented.rend(); ++it)
                    if (it->item == item) return &*it;
                return nullptr;
            };
            for (const auto& entry : parents) {
                if (entry.item < lineStart) {
                    newParents.push_back(entry);
                } else if (entry.item >= end) {
                    const ListParent* r = entry.parent ? lookup(*entry.parent) : nullptr;
                    // Children left behind keep their depth. With a, b and c below b, indenting b
                    // alone puts b under a; c then gets b's new parent a too and becomes b's
                    // sibling.
                    newParents.push_back(r ? ListParent{entry.item, r->parent} : entry);
                } else {
                    const auto previous = OrgList::previousSibling(prevs, entry.item);
                    if (!previous) {
                        // No previous sibling and a parent outside the moved part: this is the
                        // selected item itself, with nothing to go under. A first child inside the
                        // moved subtree falls through and keeps its parent.
                        if (!entry.parent || *entry.parent < lineStart)
                            throw EmacsBuffer::UserError(u"Cannot indent the first item of a list");
                        reparented.push_back(entry);
                        newParents.push_back(entry);
                    } else if (*previous < lineStart) {
                        // The selected item becomes a child of the sibling before it.
                        reparented.push_back({entry.item, *previous});
                        newParents.push_back({entry.item, *previous});
                    } else {
                        // The sibling before it moved as well, so the item takes the parent that
                        // sibling was given.
                        const ListParent* r = lookup(*previous);
                        const std::optional<std::int64_t> parent = r ? r->parent : std::nullopt;
                        reparented.push_back({entry.item, parent});
                        newParents.push_back({entry.item, parent});
                    }
                }
            }
        } else {
            if (!subtree && OrgList::hasChild(s, lineStart))
                throw EmacsBuffer::UserError(u"Cannot outdent an item without its children");
            const ListItem* last = nullptr;
            for (const auto& item : s)
                if (item.pos < end) last = &item;
            // The last item of the moved part must not have children beyond it, which would be
            // left without their parent.
            if (last && OrgList::hasChild(s, last->pos))
                throw EmacsBuffer::UserError(u"Cannot outdent an item without its children");
            newParents = structOutdent(lineStart, end, s, parents);
        }
        // The text hasn't changed yet, so `s` serves as both structures and the new nesting comes
        // in through `newParents`.
        repairAndApply(b, s, s, newParents);
        updateCheckboxCount(b);
    });
}

void moveItem(EmacsBuffer& b, bool down) {
    if (!atItem(b)) throw EmacsBuffer::UserError(u"Not at an item");
    const std::int64_t lineStart = b.lineStart(b.point());
    // The column is kept as it shows on screen, counted on the visible line, so that the caret can
    // return to the same place in the moved item.
    const std::int64_t column = b.visibleLine(lineStart).column(b.point() - lineStart);
    b.setPoint(lineStart);
    const ListStructure s = listStruct(b);
    if (s.empty()) throw EmacsBuffer::UserError(u"Not at an item");
    const ListPrevs prevs = OrgList::prevs(s);
    ListStructure swapped;
    if (down) {
        const auto next = OrgList::nextItem(s, lineStart, prevs);
        if (!next) throw EmacsBuffer::UserError(u"Cannot move this item further down");
        swapped = swapItems(b, lineStart, *next, s);
        // The moved item doesn't start where its neighbor did when their lengths differ. Moving "-
        // a\n" below "- long\n" puts it at 7, while "- long" had started at 4, so it is looked up
        // behind the item now at `lineStart`.
        if (auto moved = OrgList::nextItem(swapped, lineStart, OrgList::prevs(swapped))) b.setPoint(*moved);
    } else {
        const auto previous = OrgList::previousSibling(prevs, lineStart);
        if (!previous) throw EmacsBuffer::UserError(u"Cannot move this item further up");
        swapped = swapItems(b, *previous, lineStart, s);
    }
    repairAndApply(b, swapped, swapped);
    // Repairing the list may change bullets and indentation, so the column is turned back into an
    // offset only now, on the line as it ended up.
    const std::int64_t line = b.lineStart(b.point());
    b.setPoint(line + b.visibleLine(line).offsetOfColumn(column));
}

namespace {

CommandStep insertCommand(const EditContext& context, bool checkbox) {
    return commitBuffer(context, [&](EmacsBuffer& b) {
        // The function reports a caret outside an item by returning false; as a command that has
        // to be an error with a message.
        if (!insertListItem(b, checkbox)) throw EmacsBuffer::UserError(u"Not in an item");
    });
}

bool caretInItem(const EditContext& context) {
    EmacsBuffer b(context.sharedText(), context.caret(), context.tree().settings(), context.options());
    return inItem(b).has_value();
}

} // namespace

bool InsertItem::applies(const EditContext& context) const { return caretInItem(context); }
// In a timer list a new item carries the timer's value.
CommandStep InsertItem::run(const EditContext& context) const {
    if (Timer::atTimerList(context)) return InsertTimerItem().run(context);
    return insertCommand(context, false);
}

bool InsertCheckboxItem::applies(const EditContext& context) const { return caretInItem(context); }
CommandStep InsertCheckboxItem::run(const EditContext& context) const {
    // A timer list takes precedence over the box here: the new item is a timer item, and the wish
    // for a box isn't passed on.
    if (Timer::atTimerList(context)) return InsertTimerItem().run(context);
    return insertCommand(context, true);
}

// An item's list, its parents' boxes and its entry's cookies lie in the
// entry's top-level section: in a large file the item commands copy that
// section and not the whole text.
namespace {

CommandStep onItems(const EditContext& context, void (*body)(EmacsBuffer&)) {
    // The same step serves for a section and for the whole text, as `body` sees nothing but a
    // buffer and a point.
    const auto run = [body](const EditContext& c) { return commitBuffer(c, body); };
    // An empty result means that the section route wasn't taken, and the command then runs on the
    // whole text.
    if (auto step = runInTopSection(context, run)) return std::move(*step);
    return run(context);
}

} // namespace

CommandStep IndentItem::run(const EditContext& context) const {
    return onItems(context, [](EmacsBuffer& b) { indentItem(b, 1, false); });
}
CommandStep OutdentItem::run(const EditContext& context) const {
    return onItems(context, [](EmacsBuffer& b) { indentItem(b, -1, false); });
}
CommandStep IndentItemTree::run(const EditContext& context) const {
    return onItems(context, [](EmacsBuffer& b) { indentItem(b, 1, true); });
}
CommandStep OutdentItemTree::run(const EditContext& context) const {
    return onItems(context, [](EmacsBuffer& b) { indentItem(b, -1, true); });
}
CommandStep MoveItemUp::run(const EditContext& context) const {
    return onItems(context, [](EmacsBuffer& b) { moveItem(b, false); });
}
CommandStep MoveItemDown::run(const EditContext& context) const {
    return onItems(context, [](EmacsBuffer& b) { moveItem(b, true); });
}
CommandStep ToggleCheckbox::run(const EditContext& context) const { return onItems(context, toggleCheckbox); }

} // namespace quivane
