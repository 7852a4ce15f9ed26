/*
 * Repairs a plain list in two phases: first in memory on a ListStructure, then in the buffer's
 * text. repairAndApply drives both: it settles indentation, item ends, bullets and parents' check
 * boxes in an order where each step feeds the next, and hands the result to applyStruct together
 * with the structure that still describes the text. The two structures are matched by item
 * position, which is an offset in the text before any edit. For that reason applyStruct works from
 * the bottom of the list upwards, and the fixers leave positions alone. structOutdent supplies a
 * parent map for callers that want to change nesting.
 */
#include "OrgCore/Commands/Lists/OrgListIndent.h"

#include <algorithm>
#include <cassert>
#include <deque>
#include <limits>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

// Only ASCII counts as a letter or digit, so counters and bullets can be compared and stepped one
// UTF-16 unit at a time.
bool isLower(char16_t c) { return c >= u'a' && c <= u'z'; }
bool isUpper(char16_t c) { return c >= u'A' && c <= u'Z'; }
bool isLetter(char16_t c) { return isLower(c) || isUpper(c); }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

template <typename Pred>
std::optional<size_t> findFirst(std::u16string_view s, Pred pred) {
    for (size_t i = 0; i < s.size(); ++i)
        if (pred(s[i])) return i;
    return std::nullopt;
}

// The first run of ASCII digits: start and length.
std::optional<std::pair<size_t, size_t>> digitRun(std::u16string_view s) {
    const auto start = findFirst(s, isDigit);
    if (!start) return std::nullopt;
    size_t end = *start;
    while (end < s.size() && isDigit(s[end])) ++end;
    return std::make_pair(*start, end - *start);
}

std::u16string asciiLowered(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out)
        if (isUpper(c)) c = static_cast<char16_t>(c - u'A' + u'a');
    return out;
}

std::u16string asciiUppered(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out)
        if (isLower(c)) c = static_cast<char16_t>(c - u'a' + u'A');
    return out;
}

// `at` must not exceed the length of `s`, or substr throws. The replacement may have another
// length, as when "9" in "9. " becomes "10".
std::u16string replaceAt(std::u16string_view s, size_t at, size_t length, std::u16string_view with) {
    std::u16string out(s.substr(0, at));
    out.append(with);
    out.append(s.substr(at + length));
    return out;
}

// The bullet `base` with its letter replaced by the letter counter, in the
// bullet's own case.
std::u16string withLetterCounter(std::u16string_view base, std::u16string_view counter) {
    // The lower-case search comes first, so "b) " with counter "D" gives "d) ", and "B) " with "d"
    // gives "D) ". A bullet without letters comes back as it is.
    if (auto at = findFirst(base, isLower)) return replaceAt(base, *at, 1, asciiLowered(counter));
    const auto at = findFirst(base, isUpper);
    return at ? replaceAt(base, *at, 1, asciiUppered(counter)) : std::u16string(base);
}

// Swaps only the digits, keeping the bullet's punctuation and blanks: "3. " with counter "12"
// gives "12. ". When either side has no digits the bullet is returned unchanged.
std::u16string withDigitCounter(std::u16string_view base, std::u16string_view counter) {
    const auto run = digitRun(base);
    const auto counterRun = digitRun(counter);
    if (!run || !counterRun) return std::u16string(base);
    return replaceAt(base, run->first, run->second, counter.substr(counterRun->first, counterRun->second));
}

bool hasLetter(std::u16string_view s) { return findFirst(s, isLetter).has_value(); }
bool hasDigits(std::u16string_view s) { return findFirst(s, isDigit).has_value(); }

bool lookingCi(EmacsBuffer& b, std::u16string_view pattern) { return b.looking(pattern, true, true).has_value(); }

// The least indentation of the non-blank lines from `begin` up to `end`, or the int64 maximum when
// all are blank, which callers must test before doing arithmetic with it. Of a closed block or
// drawer only the opening line counts, since its contents may be indented freely.
std::int64_t smallestIndentation(EmacsBuffer& b, std::int64_t begin, std::int64_t end) {
    return b.saveExcursion([&] {
        std::int64_t minimum = std::numeric_limits<std::int64_t>::max();
        b.setPoint(begin);
        while (b.point() < end) {
            const std::int64_t line = b.lineStart(b.point());
            b.setPoint(line);
            if (!lookingCi(b, u"[ \t]*$")) {
                minimum = std::min(minimum, lineIndentation(b, line));
                b.skipForward(EmacsBuffer::blanks());
                if (auto m = b.looking(u"#\\+BEGIN(:|_\\S+)", true, true)) {
                    // The closing line repeats what followed BEGIN: "#+BEGIN_SRC" captures "_SRC"
                    // and looks for "#+END_SRC". The captured text is escaped because a block name
                    // may hold characters special to the matcher.
                    const std::u16string closing =
                        u"^[ \t]*#\\+END" + EmacsBuffer::regexEscape(b.slice(*(*m)[1])) + u"[ \t]*$";
                    // A successful search leaves point on the closing line, so the contents are
                    // skipped. Without a closing line before `end`, point returns to the opening
                    // line and the following lines are measured one by one.
                    if (!b.searchForward(closing, end, true)) b.setPoint(line);
                } else {
                    b.setPoint(line);
                    if (lookingCi(b, u"^[ \t]*:([-_\\w]+):[ \t]*$"))
                        if (!b.searchForward(u"^[ \t]*:END:[ \t]*$", end, true)) b.setPoint(line);
                }
            }
            if (b.forwardLine(1) != 0) break;
        }
        return minimum;
    });
}

// Moves the lines of one slice by `delta` columns, walking from its last non-blank line up to
// `begin`, so that a changed line length never disturbs a line still to be visited. An item line
// at `begin` is left out because modifyItem sets its indentation.
void shiftBody(EmacsBuffer& b, std::int64_t end, std::int64_t begin, std::int64_t delta,
               std::optional<std::int64_t> itemInd) {
    const auto pattern = itemPattern(b);
    // Body text must stay at least one column deeper than its item, or it would drop out of it.
    // With the item at 2, a line at 4 and a delta of -3, the line lands on 3, not 1.
    const std::int64_t floor = itemInd ? *itemInd + 1 : 0;
    b.setPoint(end);
    b.skipBackward(EmacsBuffer::whitespace());
    b.setPoint(b.lineStart(b.point()));
    while (true) {
        const std::int64_t here = b.point();
        if (!(here > begin || (here == begin && !b.looking(pattern, true, false)))) break;
        // Blank lines are passed over, so no trailing blanks are added to them.
        if (b.looking(u"^[ \t]*\\S", true, false))
            b.indentLineTo(std::max(lineIndentation(b, here) + delta, floor));
        b.setPoint(b.lineStart(b.point()));
        // At the buffer's start there is no line above. Without this exit, a slice that begins at
        // 0 with a non-item line would be shifted again and again.
        if (b.point() == 0) break;
        b.forwardLine(-1);
    }
}

// Brings one item line in step with `next`: bullet, then check box, then indentation. `old` is
// null for an item the old structure lacks; its bullet then compares as empty and is written anew.
// Text above `next.pos` must not have been edited yet, or the position would be stale.
void modifyItem(EmacsBuffer& b, const ListItem& next, const ListItem* old, const EmacsBuffer::MarkerRef& origin) {
    b.setPoint(next.pos);
    const std::int64_t line = next.pos;
    // Measured in the buffer before any edit, so the indentation test at the end compares with the
    // real text and not with the old structure.
    const std::int64_t oldInd = lineIndentation(b, line);
    const std::u16string newBullet = bulletString(next.bullet);
    const std::u16string oldBullet = old ? old->bullet : std::u16string();
    auto m = lookingAtItem(b);
    // A line that is no longer an item line is left as it is.
    if (!m) return;

    if (oldBullet != newBullet) {
        const auto saved = b.marker(b.point());
        const TextRange bulletRange = *(*m)[1];
        std::u16string keep;
        // When the user's point is inside the bullet, the blanks that follow it are saved, as
        // deleting the bullet's range would take them along.
        if (origin->position >= bulletRange.start && origin->position <= bulletRange.end) {
            std::int64_t i = origin->position;
            while (i < b.length() && (b.unitAt(i) == u' ' || b.unitAt(i) == u'\t')) ++i;
            keep = std::u16string(b.slice(origin->position, i));
        }
        b.deleteRegion(bulletRange.start, bulletRange.end);
        b.setPoint(bulletRange.start);
        // The deletion pulls a point inside the bullet to the bullet's start. Inserting before
        // markers pushes it behind the new bullet, and the saved blanks then follow it.
        b.insertBeforeMarkers(newBullet);
        b.insert(keep);
        b.setPoint(saved->position);
        b.release(saved);
    }

    b.setPoint(line);
    // The bullet edit may have moved everything after it, so the group ranges must be read again
    // before the check box is touched.
    m = lookingAtItem(b);
    if (!m) return;
    const auto oldBox = (*m)[3];
    if (oldBox && next.checkbox) {
        if (b.slice(*oldBox) != *next.checkbox) b.replace(*oldBox, *next.checkbox);
    } else if (oldBox) {
        // The blanks in front of the box go with it while the one behind stays: "- [ ] text"
        // becomes "- text".
        if (auto box = b.looking(u".*?([ \t]*\\[[ X-]\\])", true, true)) b.deleteRegion((*box)[1]->start, (*box)[1]->end);
    } else if (next.checkbox) {
        if (!(*m)[2]) {
            b.setPoint((*m)[1]->end);
            b.insert(*next.checkbox + u" ");
        } else {
            // The minimum keeps the insertion inside a buffer that ends right at the counter.
            b.setPoint(std::min((*m)[2]->end + 1, b.length()));
            b.insert(*next.checkbox);
        }
    }

    // Equal columns leave the line's own mix of tabs and spaces alone; otherwise the whole
    // indentation is rewritten as spaces.
    if (oldInd != next.ind) {
        b.setPoint(line);
        b.skipForward(EmacsBuffer::blanks());
        b.deleteRegion(line, b.point());
        b.setPoint(line);
        b.insert(std::u16string(static_cast<size_t>(std::max<std::int64_t>(next.ind, 0)), u' '));
    }
}

} // namespace

// Places each item below its parent by the parent's bullet width, or by `bulletSize` when given.
// Text order puts a parent before its children, so its indentation is final when they read it.
// Under "10. " at column 0 a child goes to 4, or to 2 with a `bulletSize` of 2. Items without a
// parent line up with the first item.
void fixIndentation(ListStructure& s, const ListParents& parents, std::optional<std::int64_t> bulletSize) {
    if (s.empty()) return;
    const std::int64_t top = s.front().ind;
    for (size_t i = 1; i < s.size(); ++i) {
        const auto parent = OrgList::parentOf(parents, s[i].pos);
        const ListItem* p = parent ? OrgList::item(s, *parent) : nullptr;
        if (p)
            s[i].ind = p->ind + (bulletSize ? *bulletSize : static_cast<std::int64_t>(p->bullet.size()));
        else
            s[i].ind = top;
    }
}

// Recomputes the ends after indentations have changed, using the previous ends only to find where
// text follows a sub-list. Every item start is a candidate; an end that is no item start needs one
// of its own.
void fixItemEnds(ListStructure& s) {
    std::deque<EndCandidate> candidates;
    std::deque<std::pair<std::int64_t, std::int64_t>> itemEnds; // (end, pos), most recent first
    for (const auto& item : s) {
        if (!OrgList::item(s, item.end)) {
            std::int64_t ind = 0;
            // Looks for the nearest earlier item that reaches beyond this end, since the text
            // there belongs to it. If A at column 0 ends at 100 and its child ends at 50, the
            // candidate at 50 gets indentation 2, inside A. With no such item it gets 0, outside
            // the list.
            for (const auto& [end, pos] : itemEnds) {
                if (end > item.end) {
                    if (const auto* up = OrgList::item(s, pos)) ind = up->ind + 2;
                    break;
                }
            }
            candidates.push_front({ind, item.end});
        }
        candidates.push_front({item.ind, item.pos});
        itemEnds.push_front({item.end, item.pos});
    }
    std::vector<EndCandidate> sorted(candidates.begin(), candidates.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const EndCandidate& a, const EndCandidate& b) { return a.pos < b.pos; });
    assocEnd(s, sorted);
}

// The next bullet in a series: "9. " gives "10. ", "a) " gives "b) ", and "- " stays. A number
// that cannot be parsed or is already the int64 maximum is kept, as adding one would overflow.
std::u16string incrementBullet(std::u16string_view bullet) {
    if (auto run = digitRun(bullet)) {
        const auto value = parseDigits(bullet.substr(run->first, run->second));
        if (!value || *value == std::numeric_limits<std::int64_t>::max()) return std::u16string(bullet);
        return replaceAt(bullet, run->first, run->second, u16(std::to_string(*value + 1)));
    }
    if (auto at = findFirst(bullet, isLetter)) {
        std::u16string out(bullet);
        out[*at] = static_cast<char16_t>(out[*at] + 1);
        return out;
    }
    return std::u16string(bullet);
}

// Tells whether the siblings from `first` on can all be lettered. The code starts one below "A",
// so 26 plain items reach 90 ("Z") and a 27th refuses. A letter counter restarts the count: after
// "Y" one more item fits, a second does not. On refusal fixBullets numbers the list, which keeps
// incrementBullet from stepping past the last letter.
bool useAlphabeticalBullets(const EmacsBuffer& buffer, std::int64_t first, const ListStructure& s,
                            const ListPrevs& prevs) {
    if (!buffer.options().listAllowAlphabetical) return false;
    std::int64_t code = 64;
    std::optional<std::int64_t> current = first;
    size_t guard = 0;
    // The guard bounds the walk by the structure's size, so a sibling map with a cycle cannot hang
    // it.
    while (current && guard++ <= s.size()) {
        const ListItem* item = OrgList::item(s, *current);
        if (!item) break;
        if (item->counter && !item->counter->empty() && isLetter(item->counter->front()))
            code = asciiUppered(item->counter->substr(0, 1)).front();
        else
            ++code;
        if (code > 90) return false;
        current = OrgList::nextItem(s, *current, prevs);
    }
    return true;
}

// Goes through the items in text order, because each takes its bullet from its previous sibling,
// which must be final by then. The first sibling thus sets the style for the rest. A counter
// applies only when it is of the same kind as the bullet, letters with letters or digits with
// digits.
void fixBullets(const EmacsBuffer& buffer, ListStructure& s, const ListPrevs& prevs) {
    std::vector<std::int64_t> positions;
    for (const auto& item : s) positions.push_back(item.pos);
    for (const std::int64_t pos : positions) {
        ListItem* item = OrgList::item(s, pos);
        if (!item) continue;
        const auto& counter = item->counter;
        std::u16string bullet;
        const auto previous = OrgList::previousSibling(prevs, pos);
        const ListItem* prev = previous ? OrgList::item(s, *previous) : nullptr;
        if (prev) {
            const std::u16string& p = prev->bullet;
            if (counter && hasLetter(*counter) && hasLetter(p))
                bullet = withLetterCounter(p, *counter);
            else if (counter && hasDigits(*counter) && hasDigits(p))
                bullet = withDigitCounter(p, *counter);
            else
                bullet = incrementBullet(p);
        } else {
            const std::u16string& b = item->bullet;
            const bool alphabetical = useAlphabeticalBullets(buffer, pos, s, prevs);
            // A first sibling restarts its series unless a counter says otherwise: "5. " becomes
            // "1. " and "c) " becomes "a) ". Where letters are not usable, "c) " falls through to
            // the numeric case and becomes "1) ".
            if (counter && alphabetical && hasLetter(*counter) && hasLetter(b)) {
                bullet = withLetterCounter(b, *counter);
            } else if (counter && hasDigits(*counter) && hasDigits(b)) {
                bullet = withDigitCounter(b, *counter);
            } else if (auto upper = findFirst(b, isUpper); alphabetical && upper) {
                bullet = replaceAt(b, *upper, 1, u"A");
            } else if (auto lower = findFirst(b, isLower); alphabetical && lower) {
                bullet = replaceAt(b, *lower, 1, u"a");
            } else if (auto at = findFirst(b, [](char16_t c) { return isDigit(c) || isLetter(c); })) {
                size_t length = 1;
                if (isDigit(b[*at]))
                    while (*at + length < b.size() && isDigit(b[*at + length])) ++length;
                bullet = replaceAt(b, *at, length, u"1");
            } else {
                bullet = b;
            }
        }
        item->bullet = bulletString(bullet);
    }
}

// Derives a parent's box from its direct children's: all "[X]" gives "[X]", all "[ ]" gives "[ ]",
// a mix or any "[-]" gives "[-]". Children without a box are ignored, a parent without one never
// gains one, and a parent with no boxed children keeps its own.
void fixCheckboxes(ListStructure& s, const ListParents& parents) {
    // Each parent's children in order, and the parents with a check box,
    // each once, the last found first: made in one pass, as a list may hold
    // hundreds of thousands of items.
    std::unordered_map<std::int64_t, std::vector<std::int64_t>> childrenOf;
    for (const auto& p : parents)
        if (p.parent) childrenOf[*p.parent].push_back(p.item);
    std::deque<std::int64_t> collected;
    std::unordered_set<std::int64_t> seen;
    for (const auto& item : s) {
        const auto parent = OrgList::parentOf(parents, item.pos);
        if (!parent) continue;
        const ListItem* p = OrgList::item(s, *parent);
        if (!p || !p->checkbox) continue;
        if (seen.insert(*parent).second) collected.push_front(*parent);
    }
    std::vector<std::int64_t> order(collected.begin(), collected.end());
    auto indOf = [&](std::int64_t pos) {
        const ListItem* i = OrgList::item(s, pos);
        return i ? i->ind : 0;
    };
    // Deeper parents go first, so a changed box is already in place when the level above reads it.
    std::stable_sort(order.begin(), order.end(), [&](std::int64_t a, std::int64_t b) { return indOf(a) > indOf(b); });
    for (const std::int64_t parent : order) {
        bool open = false, done = false, partial = false;
        for (const std::int64_t child : childrenOf[parent]) {
            const ListItem* c = OrgList::item(s, child);
            if (!c || !c->checkbox) continue;
            if (*c->checkbox == u"[ ]") open = true;
            if (*c->checkbox == u"[X]") done = true;
            if (*c->checkbox == u"[-]") partial = true;
        }
        ListItem* p = OrgList::item(s, parent);
        if (!p) continue;
        if ((open && done) || partial)
            p->checkbox = u"[-]";
        else if (done)
            p->checkbox = u"[X]";
        else if (open)
            p->checkbox = u"[ ]";
    }
}

// Computes the parents after moving the items in [start, end) one level out; nothing passed in is
// changed. Say A at 0 has children at 10, 20 and 30, and the range is [20, 30): item 20 takes A's
// own parent, item 30 becomes a child of 20, and item 10 stays under A.
ListParents structOutdent(std::int64_t start, std::int64_t end, const ListStructure& s,
                          const ListParents& parents) {
    (void)s;
    std::map<std::int64_t, std::int64_t> moved; // parent -> last moved item that had it
    ListParents out;
    out.reserve(parents.size());
    for (const auto& entry : parents) {
        if (entry.item < start) {
            out.push_back(entry);
        } else if (entry.item < end) {
            // A top-level item has no level to move to, so the whole operation is abandoned before
            // any result is returned.
            if (!entry.parent) throw EmacsBuffer::UserError(u"Cannot outdent top-level items");
            moved[*entry.parent] = entry.item;
            // A parent before the range stays put, so the item goes to its grandparent. A parent
            // inside the range moves too and takes its children along.
            if (*entry.parent < start)
                out.push_back({entry.item, OrgList::parentOf(parents, *entry.parent)});
            else
                out.push_back(entry);
        } else {
            // A following sibling of a moved item would now stand below it in the text, so it is
            // adopted by the last moved item that shared its parent.
            auto it = entry.parent ? moved.find(*entry.parent) : moved.end();
            if (it != moved.end())
                out.push_back({entry.item, it->second});
            else
                out.push_back(entry);
        }
    }
    return out;
}

// Edits the text from `old` to `next`. The list is cut at every old start and end, so each slice
// holds one item without its sub-items, or text that follows a sub-list. Point is held by a marker
// and so follows the edits.
void applyStruct(EmacsBuffer& b, const ListStructure& next, const ListStructure& old) {
    const auto origin = b.marker(b.point());
    struct Shift {
        std::int64_t delta;
        std::int64_t ind;
    };
    std::map<std::int64_t, Shift> shifts;
    for (const auto& o : old) {
        const ListItem* n = OrgList::item(next, o.pos);
        if (!n) continue;
        // The delta is the move of the column where the item's text starts, which keeps the body
        // aligned with it. "- " turned into "10. " at the same indentation gives 4 - 2 = 2.
        shifts[o.pos] = {(n->ind + static_cast<std::int64_t>(n->bullet.size())) -
                             (o.ind + static_cast<std::int64_t>(o.bullet.size())),
                         n->ind};
    }
    // The items' starts and ends, each once, in order; and the first item
    // in the old structure that ends at each end.
    std::vector<std::int64_t> bounds;
    std::unordered_map<std::int64_t, const ListItem*> endingAt;
    for (const auto& o : old) {
        bounds.push_back(o.pos);
        bounds.push_back(o.end);
        // emplace keeps the first entry, which is the outermost of several items ending together;
        // a deeper one would indent the text after them too far.
        endingAt.emplace(o.end, &o);
    }
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());

    struct Slice {
        std::int64_t begin;
        std::int64_t end;
        std::int64_t delta;
        std::optional<std::int64_t> ind;
    };
    // Filled at the front, so the lowest slice comes first and edits leave the offsets of the
    // slices above valid.
    std::deque<Slice> slices;
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        const std::int64_t begin = bounds[i];
        const std::int64_t end = bounds[i + 1];
        if (OrgList::item(next, begin)) {
            const auto it = shifts.find(begin);
            if (it == shifts.end())
                slices.push_front({begin, end, 0, OrgList::item(next, begin)->ind});
            else
                slices.push_front({begin, end, it->second.delta, it->second.ind});
            continue;
        }
        std::int64_t delta = 0;
        if (const auto ending = endingAt.find(begin); ending != endingAt.end()) {
            const ListItem& o = *ending->second;
            const ListItem* n = OrgList::item(next, o.pos);
            const std::int64_t ind = n ? n->ind : o.ind;
            const std::int64_t smallest = smallestIndentation(b, begin, end);
            // Aligns the text after a sub-list with the items that ended there: with those now at
            // 2 and lines at 4 and 6, the delta is -2 and the lines go to 2 and 4. Blank text
            // keeps a delta of 0.
            if (smallest != std::numeric_limits<std::int64_t>::max()) delta = ind - smallest;
        }
        slices.push_front({begin, end, delta, std::nullopt});
    }

    for (const auto& slice : slices) {
        // The body goes before its item line, since editing that line first would make the slice's
        // end stale.
        if (slice.delta != 0) shiftBody(b, slice.end, slice.begin, slice.delta, slice.ind);
        const ListItem* n = OrgList::item(next, slice.begin);
        if (!n) continue;
        const ListItem* o = OrgList::item(old, slice.begin);
        if (!o || !(*o == *n)) modifyItem(b, *n, o, origin);
    }
    b.setPoint(origin->position);
    b.release(origin);
}

// `old` must describe the buffer as it stands. The returned structure has the repaired values but
// still carries the offsets from before the edit. An empty structure changes nothing.
ListStructure repairAndApply(EmacsBuffer& b, ListStructure s, const ListStructure& old,
                             const std::optional<ListParents>& givenParents) {
    if (s.empty()) return s;
    // A changed nesting has to be passed in, because parents computed from `s` reflect the
    // indentations it still has.
    const ListParents parents = givenParents ? *givenParents : OrgList::parents(s);
    // Bullet widths are known only after fixBullets, which needs siblings, which need indentations
    // and ends. A provisional width of 2 breaks that circle.
    fixIndentation(s, parents, 2);
    fixItemEnds(s);
    const ListPrevs prevs = OrgList::prevs(s);
    fixBullets(b, s, prevs);
    // Now the real widths count: a child under "10. " moves from 2 to 4.
    fixIndentation(s, parents, std::nullopt);
    fixCheckboxes(s, parents);
    applyStruct(b, s, old);
    return s;
}

} // namespace quivane
