/*
 * Reorders sibling headings, or the items of a plain list, by a key computed for each record, and
 * hands a caret on a table line to SortTableLines. The command runs in passes: without an answer
 * it returns a prompt, and once the answers are there it edits inside commitBuffer. For headings,
 * bounds fixes the stretch to sort, sort cuts it into records, sortKey gives each a SortKey and
 * stableOrder the new order; lists go through listKey and the same stableOrder. Keys are computed
 * before the text changes, because the records are offsets into the unsorted text. A capital
 * letter as the answer means the reversed order.
 */
#include "OrgCore/Commands/Outline/Sorting.h"

#include <algorithm>
#include <charconv>
#include <numeric>
#include <unordered_set>

#include "OrgCore/Agenda/AgendaSearch.h"
#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Commands/Lists/OrgList.h"
#include "OrgCore/Commands/Tables/TableCommands.h"
#include "OrgCore/Commands/Lists/OrgListIndent.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

#include <unicode/uchar.h>

namespace quivane {

namespace {

// True only for the first unit of a line; an offset inside a heading line gives false, and so does
// the end of the text.
bool isHeadingLine(const EmacsBuffer& b, std::int64_t at) {
    return at < b.length() && (at == 0 || b.unitAt(at - 1) == u'\n') && b.headingLevel(at).has_value();
}

// The start of the next heading line after the line holding `at`, or the length.
std::int64_t nextHeading(const EmacsBuffer& b, std::int64_t at) {
    // The search begins after the current line, so a heading at `at` itself is not returned.
    // Callers that want it test isHeadingLine first.
    std::int64_t e = b.lineEnd(at);
    while (e < b.length()) {
        if (b.headingLevel(e + 1)) return e + 1;
        e = b.lineEnd(e + 1);
    }
    return b.length();
}

// Wider than the decimal digits: a character such as ½ has a numeric value and passes here, though
// readDouble then gives 0 for the text holding it.
bool isNumeric(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) || u_getNumericValue(static_cast<UChar32>(c)) != U_NO_NUMERIC_VALUE; }

// All or nothing: the whole text has to form one number, else the result is 0. "-2.5" gives -2.5,
// while "2024-05", "1.2.3" and the empty text give 0. Decimal digits of other scripts are turned
// into ASCII first.
double readDouble(std::u16string_view text) {
    std::string ascii;
    for (char32_t c : toScalars(text)) {
        if (c == U'.' || c == U'-' || c == U'+') {
            ascii += static_cast<char>(c);
        } else {
            const int digit = u_charDigitValue(static_cast<UChar32>(c));
            if (digit < 0) return 0;
            ascii += static_cast<char>('0' + digit);
        }
    }
    // std::from_chars accepts a leading minus but no leading plus.
    if (!ascii.empty() && ascii.front() == '+') ascii.erase(0, 1);
    double value = 0;
    auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (ec != std::errc() || end != ascii.data() + ascii.size()) return 0;
    return value;
}

std::u16string headingPattern(const EmacsBuffer& b) {
    return u"^(\\*+)(?: +(" + b.keywordAlternation() +
           u"))?(?: +(\\[#(?:[A-Z]|[0-9]|[1-5][0-9]|6[0-4])\\]))?(?: +(.*?))?" u"?(?:[ \\t]+(:[[:alnum:]_@#%:]+:))?[ \\t]*$";
}

// Searches from point, so the caller must have put point at the record's start. Point is restored
// afterwards, which lets the `t` key search twice from the same place. An entry without a match
// gets `now` and so sorts between past and future dates.
double timestampKey(EmacsBuffer& b, std::u16string_view pattern, size_t group, std::int64_t bound, double now) {
    return b.saveExcursion([&] {
        const auto m = b.searchForward(pattern, std::min(bound, b.length()));
        if (!m || group >= m->size() || !(*m)[group]) return now;
        return TagsMatcher::seconds(b.slice(*(*m)[group]), b.now, b.calendar);
    });
}

} // namespace

// Normalizing makes composed and decomposed spellings of a letter equal, and scalars make the
// comparison go by code point instead of by UTF-16 unit.
SortEntries::SortKey SortEntries::SortKey::of(std::u16string_view text) { return {false, 0, toScalars(toNFC(text))}; }

// Numbers come before texts, so keys of both sorts in one run still have a consistent order, as
// std::stable_sort requires.
bool SortEntries::SortKey::operator<(const SortKey& other) const {
    if (isNumber != other.isNumber) return isNumber;
    if (isNumber) return number < other.number;
    return text < other.text;
}

// The letters must be lower case, since sortPrompt derives the capitals from them, and each must
// be handled in sortKey; `k` is its default case.
const std::vector<SortEntries::Kind>& SortEntries::keys() {
    static const std::vector<Kind> table{{u'a', u"alpha"},      {u'n', u"numeric"},   {u'p', u"priority"},
                                         {u'r', u"property"},   {u'o', u"todo order"}, {u't', u"time"},
                                         {u's', u"scheduled"},  {u'd', u"deadline"},  {u'c', u"created"},
                                         {u'k', u"clocking"}};
    return table;
}

// Chooses between three stretches: the children of the caret's entry, the top-level entries when
// the caret is before the first heading, or the entries of a selection. In the result, `first` is
// where the records begin and `start` is where point goes after sorting; they differ only for
// children, where `start` is the parent heading. Nothing is returned when no heading lies in the
// stretch.
std::optional<SortEntries::Bounds> SortEntries::bounds(EmacsBuffer& b, TextRange selection) {
    return b.saveExcursion([&]() -> std::optional<Bounds> {
        if (selection.start == selection.end) {
            b.setPoint(std::clamp<std::int64_t>(selection.start, 0, b.length()));
            if (b.outlineLevel() != 0) {
                const std::int64_t start = b.backToHeading();
                std::int64_t end = b.endOfSubtree(true);
                // Leaves blank lines at the subtree's end out of the sort, but keeps the line end
                // of the last line with content. For "* A\n** B\n\n" with an end of 10, the units
                // at 9 and 8 are both line ends, so the end becomes 9; there the unit before the
                // line end is "B" and the loop stops.
                while (end > start) {
                    const char16_t c = b.unitAt(end - 1);
                    if (c == u' ' || c == u'\t') {
                        --end;
                    } else if (c == u'\n') {
                        // A blank line at the end goes, a CR LF one too.
                        std::int64_t before = end - 1;
                        if (before > start && b.unitAt(before - 1) == u'\r') --before;
                        if (before - 1 < start || b.unitAt(before - 1) != u'\n') break;
                        end = before;
                    } else {
                        break;
                    }
                }
                const std::int64_t next = std::min(b.lineEnd(start) + 1, b.length());
                // nextHeading skips the line it is given, so a child directly below the parent has
                // to be tested for on its own. Without children the heading found lies at or past
                // `end`, and the result is nothing.
                const std::int64_t first = isHeadingLine(b, next) ? next : nextHeading(b, next);
                if (first < end) return Bounds{start, end, first, u"children"};
                return std::nullopt;
            }
            const std::int64_t first = isHeadingLine(b, 0) ? 0 : nextHeading(b, 0);
            if (first < b.length()) return Bounds{first, b.length(), first, u"top-level"};
            return std::nullopt;
        }
        const std::int64_t a = std::clamp<std::int64_t>(selection.start, 0, b.length());
        const std::int64_t lineA = b.lineStart(a);
        // A selection that starts inside an entry's body leaves that entry out and begins with the
        // next heading.
        const std::int64_t first = isHeadingLine(b, lineA) ? lineA : nextHeading(b, a);
        b.setPoint(std::clamp<std::int64_t>(selection.end, 0, b.length()));
        std::int64_t end = b.point();
        // The end is carried on to the end of the subtree holding it, so that the last entry is
        // not cut in two.
        if (b.outlineLevel() != 0) {
            b.backToHeading();
            end = b.endOfSubtree(true);
        }
        if (first < end) return Bounds{first, end, first, u"region"};
        return std::nullopt;
    });
}

// Returns indices into `keys` in their new order. Reversing before and after a stable sort gives
// descending order while equal keys keep their order in the text: for keys 1, 2, 1 the indices go
// 2 1 0, then 2 0 1 when sorted, then 1 0 2. Reversing only the result would swap the equal
// entries.
std::vector<size_t> SortEntries::stableOrder(const std::vector<SortKey>& keys, bool reverse) {
    std::vector<size_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    if (reverse) std::reverse(order.begin(), order.end());
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return keys[x] < keys[y]; });
    if (reverse) std::reverse(order.begin(), order.end());
    return order;
}

// The title as a reader sees it, so that markup does not decide the order. "COMMENT [[u][*Plan*]]
// x" becomes "Plan x": links are unwrapped before emphasis, so markers inside a link's description
// go too.
std::u16string SortEntries::visibleTitle(std::u16string_view title) {
    std::u16string text(title);
    if (text == u"COMMENT")
        text.clear();
    else if (text.starts_with(u"COMMENT "))
        text.erase(0, 8);
    static const Regex link(u"\\[\\[([^\\]]*)\\](?:\\[([^\\]]*)\\])?\\]");
    std::u16string linked;
    std::int64_t at = 0;
    for (const auto& m : link.findAll(text)) {
        linked += std::u16string_view(text).substr(static_cast<size_t>(at), static_cast<size_t>(m.start() - at));
        // A link without a description shows its target.
        linked += m.matched(2) ? m.group(text, 2) : m.group(text, 1);
        at = m.end();
    }
    linked += std::u16string_view(text).substr(static_cast<size_t>(at));
    // The character after the closing marker is only looked at, not consumed, so the blank in "*a*
    // /b/" can still open the second match.
    static const Regex emphasis(u"(^|[\\s(])[*/_+=~]([^\\s*/_+=~](?:.*?[^\\s])?)[*/_+=~](?=$|[\\s.,;:!?)])");
    return emphasis.replaceAll(linked, u"$1$2");
}

// Names in the order they first appear, offered as choices for the property prompt. A blank must
// follow the second colon, so a bare ":PROPERTIES:" line is not listed. Names that differ in case
// count as different, but END is dropped in any case.
std::vector<std::u16string> SortEntries::propertyKeys(std::u16string_view text) {
    static const Regex line(u"^[ \\t]*:([^\\s:]+):[ \\t]", Regex::multiline);
    std::vector<std::u16string> out;
    std::unordered_set<std::u16string> seen;
    for (const auto& m : line.findAll(text)) {
        std::u16string name(m.group(text, 1));
        if (toUpperFull(name) == u"END" || !seen.insert(name).second) continue;
        out.push_back(std::move(name));
    }
    return out;
}

// Expects point at record.start, because the timestamp kinds search from there.
SortEntries::SortKey SortEntries::sortKey(EmacsBuffer& b, char16_t kind, TextRange record, std::u16string_view property, double now) {
    // The entry's own text ends at the next heading of any level, so a child's dates and
    // properties do not count for its parent. Only the clocking key reads the whole record.
    const std::int64_t entryEnd = std::min(nextHeading(b, record.start), record.end);
    auto title = [&]() -> std::u16string {
        const auto m = b.matchAt(headingPattern(b), record.start);
        if (!m || m->size() < 5 || !(*m)[4]) return {};
        return std::u16string(b.slice(*(*m)[4]));
    };
    switch (kind) {
    case u'a': return SortKey::of(toLowerFull(visibleTitle(title())));
    case u'n': {
        const auto visible = visibleTitle(title());
        const auto scalars = toScalars(visible);
        // Takes the longest start made of numeric characters, dots and signs: "10. Buy" yields
        // "10." and so 10. A title that starts otherwise yields the empty text and so 0.
        size_t n = 0;
        while (n < scalars.size() &&
               (isNumeric(scalars[n]) || scalars[n] == U'.' || scalars[n] == U'-' || scalars[n] == U'+'))
            ++n;
        return SortKey::of(readDouble(fromScalars(std::u32string_view(scalars).substr(0, n))));
    }
    case u'p': {
        const auto line = b.slice(record.start, b.lineContentEnd(record.start));
        static const Regex cookie(u"\\[#([A-Z]|[0-9]+)\\]");
        // An entry without a cookie sorts as if it had the default priority. Numeric priorities
        // sort by value and letters by code point, so A (65) comes before B (66).
        std::u16string value = b.settings().priorities.defaultValue;
        if (const auto m = cookie.search(line)) value = std::u16string(m->group(line, 1));
        const auto scalars = toScalars(value);
        if (scalars.empty()) return SortKey::of(0);
        if (std::all_of(scalars.begin(), scalars.end(), isNumeric)) return SortKey::of(readDouble(value));
        return SortKey::of(static_cast<double>(scalars.front()));
    }
    case u'r': {
        return b.saveExcursion([&] {
            b.setPoint(record.start);
            // The name is escaped so that characters such as a dot in it match literally. An entry
            // without the property gets an empty text and comes first in ascending order.
            const auto m = b.searchForward(u"^[ \\t]*:" + EmacsBuffer::regexEscape(property) + u":[ \\t]+(.*?)[ \\t]*$",
                                           entryEnd, true);
            if (!m || !(*m)[1]) return SortKey::of(std::u16string_view());
            return SortKey::of(b.slice(*(*m)[1]));
        });
    }
    case u'o': {
        const auto m = b.matchAt(headingPattern(b), record.start);
        if (!m || m->size() < 3 || !(*m)[2]) return SortKey::of(99);
        const std::u16string keyword(b.slice(*(*m)[2]));
        const auto all = b.keywordsInOrder();
        const auto it = std::find(all.begin(), all.end(), keyword);
        if (it == all.end()) return SortKey::of(99);
        const double m2 = static_cast<double>(all.end() - it);
        return SortKey::of(b.settings().isDone(keyword) ? 99 + m2 : 99 - m2);
    }
    case u't': {
        // `now` doubles as the sign that no active timestamp was found; only then is an inactive
        // one accepted too.
        const double t = timestampKey(b, u"<[0-9]{4}-[0-9]{2}-[0-9]{2}[^>\\n]*>", 0, entryEnd, now);
        if (t != now) return SortKey::of(t);
        return SortKey::of(timestampKey(b, u"[\\[<][0-9]{4}-[0-9]{2}-[0-9]{2}[^\\]>\\n]*[\\]>]", 0, entryEnd, now));
    }
    case u's': return SortKey::of(timestampKey(b, u"SCHEDULED: *(<[^>]+>)", 1, entryEnd, now));
    case u'd': return SortKey::of(timestampKey(b, u"DEADLINE: *(<[^>]+>)", 1, entryEnd, now));
    case u'c': return SortKey::of(timestampKey(b, u"^[ \\t]*\\[[0-9]{4}-[0-9]{2}-[0-9]{2}[^\\]\\n]*\\]", 0, entryEnd, now));
    default: {
        return b.saveExcursion([&] {
            b.setPoint(record.start);
            // Bounded by the record and not by entryEnd, so the clocks of descendants are added to
            // the entry's total. "=> 1:30" adds 90 minutes.
            const std::int64_t bound = std::min(record.end, b.length());
            double minutes = 0;
            while (const auto m = b.searchForward(u"^[ \\t]*CLOCK:.*=>[ \\t]*([0-9]+):([0-9]{2})", bound)) {
                const auto h = parseInt64(b.slice(*(*m)[1]));
                const auto mm = parseInt64(b.slice(*(*m)[2]));
                if (h && mm) minutes += static_cast<double>(*h) * 60 + static_cast<double>(*mm);
            }
            return SortKey::of(minutes);
        });
    }
    }
}

// Throws EmacsBuffer::UserError when there is nothing to sort or the stretch holds a heading above
// the level of its first entry.
void SortEntries::sort(EmacsBuffer& b, char16_t key, bool reverse, std::u16string_view property, TextRange selection) {
    auto found = bounds(b, selection);
    if (!found) throw EmacsBuffer::UserError(u"Nothing to sort");
    auto [start, end, first, what] = *found;
    // Each record must end with a line end, or the last one would run into the heading that
    // follows it once moved.
    if (end > 0 && b.unitAt(end - 1) != u'\n') {
        b.setPoint(end);
        b.insert(u"\n");
        ++end;
    }
    const std::int64_t q = b.headingLevel(first).value_or(1);
    // Records are cut only at headings with `q` stars, so a heading with fewer would be carried
    // along inside the record before it. At level 1 there can be none.
    if (q >= 2) {
        b.setPoint(first);
        const auto pattern = u"^\\*{1," + utf8ToUtf16(std::to_string(q - 1)) + u"}[ \\t\\n]";
        if (b.searchForward(pattern, end)) throw EmacsBuffer::UserError(u"Region to sort contains a level above the first entry");
    }
    std::vector<std::int64_t> starts;
    b.setPoint(first);
    // The blank after the stars excludes deeper headings, which stay inside their ancestor's
    // record.
    const auto entryPattern = u"^\\*{" + utf8ToUtf16(std::to_string(q)) + u"} +";
    while (const auto m = b.searchForward(entryPattern, std::min(b.length(), end))) starts.push_back((*m)[0]->start);
    std::vector<TextRange> records;
    for (size_t i = 0; i < starts.size(); ++i) records.push_back({starts[i], i + 1 < starts.size() ? starts[i + 1] : end});
    if (records.empty()) throw EmacsBuffer::UserError(u"Nothing to sort");
    // Read once, so that all undated entries get the same key and keep their order, and the
    // comparison with `now` in sortKey is exact.
    const double now = static_cast<double>(b.now.time_since_epoch().count()) / 1000.0;
    std::vector<SortKey> sortKeys;
    for (const auto& r : records) {
        // Sets the starting point that timestampKey's search relies on.
        b.setPoint(r.start);
        sortKeys.push_back(sortKey(b, key, r, property, now));
    }
    std::u16string sorted;
    for (size_t i : stableOrder(sortKeys, reverse)) sorted += b.slice(records[i]);
    // The records lie end to end from the first heading to `end`, so one replacement covers them
    // all.
    b.replace({records.front().start, end}, sorted);
    b.setPoint(start);
}

// `t` is the default case of listKey. The letters are listed again in the check in sortList, so a
// new kind has to be added there as well.
const std::vector<SortEntries::Kind>& SortEntries::listKeys() {
    static const std::vector<Kind> table{{u'a', u"alpha"}, {u'n', u"numeric"}, {u't', u"time"}, {u'x', u"checked"}};
    return table;
}

namespace {

// Reads only the item's first line. A line the bullet pattern does not match gets an empty text,
// which sorts after number keys and before other texts.
SortEntries::SortKey listKey(EmacsBuffer& b, std::int64_t itemStart, char16_t key, double now) {
    const auto line = b.slice(itemStart, b.lineContentEnd(itemStart));
    static const Regex bullet(u"^[ \\t]*[-+*0-9.)]+([ \\t]+\\[[- X]\\])?[ \\t]+");
    const auto m = bullet.matchAt(line, 0);
    if (!m) return SortEntries::SortKey::of(std::u16string_view());
    const auto rest = line.substr(static_cast<size_t>(m->end()));
    switch (key) {
    case u'a': return SortEntries::SortKey::of(toLowerFull(SortEntries::visibleTitle(rest)));
    case u'n': return SortEntries::SortKey::of(TagsMatcher::number(SortEntries::visibleTitle(rest)));
    // The key is the box with the blanks before it. By code point, and with equal blanks, items
    // without a box come first, then "[ ]", "[-]" and "[X]".
    case u'x': return SortEntries::SortKey::of(m->matched(1) ? m->group(line, 1) : std::u16string_view());
    default: {
        // A timer item such as "0:01:30 ::" sorts by its seconds, here 90, and is tried before any
        // timestamp on the line.
        static const Regex timer(u"^([0-9]+):([0-9]+):([0-9]+)[ \\t]+::");
        if (const auto t = timer.matchAt(rest, 0)) {
            const auto h = parseInt64(t->group(rest, 1)), mi = parseInt64(t->group(rest, 2)),
                       se = parseInt64(t->group(rest, 3));
            if (h && mi && se)
                return SortEntries::SortKey::of(static_cast<double>(*h) * 3600 + static_cast<double>(*mi) * 60 +
                                                static_cast<double>(*se));
            return SortEntries::SortKey::of(now);
        }
        static const Regex active(u"<[0-9]{4}-[0-9]{2}-[0-9]{2}[^>\\n]*>");
        static const Regex any(u"[\\[<][0-9]{4}-[0-9]{2}-[0-9]{2}[^\\]>\\n]*[\\]>]");
        auto found = active.search(line);
        if (!found) found = any.search(line);
        if (!found) return SortEntries::SortKey::of(now);
        return SortEntries::SortKey::of(TagsMatcher::seconds(found->group(line), b.now, b.calendar));
    }
    }
}

// Offers each kind twice, in lower case and as a capital for the reversed order; the callers take
// the answer apart again with isUpper and lower.
Prompt sortPrompt(std::u16string message, const std::vector<SortEntries::Kind>& kinds) {
    Prompt p;
    p.key = u"sort";
    p.message = std::move(message);
    p.requireMatch = true;
    FastSelection fast;
    for (const auto& k : kinds) fast.items.push_back(FastSelection::option(k.letter, k.name));
    fast.items.push_back(FastSelection::newline());
    for (const auto& k : kinds)
        fast.items.push_back(FastSelection::option(static_cast<char32_t>(k.letter - u'a' + u'A'), k.name + u" (reversed)"));
    p.fast = std::move(fast);
    return p;
}

bool isUpper(char16_t c) { return c >= u'A' && c <= u'Z'; }
char16_t lower(char16_t c) { return isUpper(c) ? static_cast<char16_t>(c - u'A' + u'a') : c; }

std::u16string invalidType(char16_t c) {
    return u"Invalid sorting type `" + std::u16string(1, c) + u"'";
}

} // namespace

// Sorts the item at point among its siblings.
void SortEntries::sortList(EmacsBuffer& b, char16_t key, bool reverse) {
    const std::int64_t c = b.lineStart(b.point());
    const ListStructure s = b.saveExcursion([&] {
        b.setPoint(c);
        return listStruct(b);
    });
    const auto siblings = OrgList::allItems(s, c, OrgList::prevs(s));
    std::vector<TextRange> slots;
    // A slot stops before the blank lines after its item, so the spacing between items stays where
    // it is while the texts move.
    for (auto pos : siblings)
        if (const auto* it = OrgList::item(s, pos)) slots.push_back({pos, itemEndBeforeBlank(b, *it)});
    if (slots.empty()) return;
    const double now = static_cast<double>(b.now.time_since_epoch().count()) / 1000.0;
    std::vector<SortKey> keys;
    for (const auto& slot : slots) keys.push_back(listKey(b, slot.start, key, now));
    const auto order = stableOrder(keys, reverse);
    std::vector<std::u16string> texts;
    for (const auto& slot : slots) texts.emplace_back(b.slice(slot));
    // Goes from the last slot to the first: the texts differ in length, and a replacement shifts
    // the offsets behind it but not those still to be used. The texts were copied beforehand
    // because the slots are overwritten one by one.
    for (size_t k = slots.size(); k-- > 0;) b.replace(slots[k], texts[order[k]]);
    b.setPoint(slots.front().start);
    // The structure read before the sort no longer fits the text, so it is read afresh for the
    // repair.
    const auto old = listStruct(b);
    repairAndApply(b, old, old);
    b.setPoint(slots.front().start);
}

CommandStep SortEntries::sortList(const EditContext& context) {
    const auto answer = context.answer(u"sort");
    if (answer && !answer->empty()) {
        const char16_t c = answer->front();
        const char16_t l = lower(c);
        if (l != u'a' && l != u'n' && l != u't' && l != u'x') return CommandStep::failed(invalidType(c));
        return commitBuffer(context, [&](EmacsBuffer& b) { sortList(b, l, isUpper(c)); });
    }
    return CommandStep::prompt(
        sortPrompt(u"Sort plain list: [a]lpha  [n]umeric  [t]ime  [x]checked  A/N/T/X means reversed:", listKeys()));
}

// Tests the caret's line for a table first, then for a list item, and only then treats the text as
// headings. The scratch buffer serves just to look; the edit is made in the buffer commitBuffer
// passes in.
CommandStep SortEntries::run(const EditContext& context) const {
    EmacsBuffer scratch(context.sharedText(), context.caret(), context.tree().settings(), context.options(),
                        context.now(), context.calendar());
    const std::int64_t line = scratch.lineStart(context.caret());
    if (scratch.matchAt(u"[ \\t]*\\|", line)) return SortTableLines().run(context);
    if (atItem(scratch)) return sortList(context);
    const TextRange selection = context.selection().empty() ? TextRange{0, 0} : context.selection().front();
    // Checked before prompting, so the user is not asked for a key when there is nothing to sort;
    // sort works out the bounds again in its own buffer.
    const auto found = bounds(scratch, selection);
    if (!found) return CommandStep::failed(u"Nothing to sort");
    const auto answer = context.answer(u"sort");
    if (!answer || answer->empty())
        return CommandStep::prompt(sortPrompt(u"Sort " + found->what +
                                                  u": [a]lpha [n]umeric [p]riority p[r]operty todo[o]rder [t]ime "
                                                  u"[s]cheduled [d]eadline [c]reated cloc[k]ing; capitals reverse",
                                              keys()));
    const char16_t c = answer->front();
    const char16_t l = lower(c);
    const auto& all = keys();
    if (std::none_of(all.begin(), all.end(), [&](const Kind& k) { return k.letter == l; }))
        return CommandStep::failed(invalidType(c));
    std::u16string property;
    if (l == u'r') {
        const auto p = context.answer(u"property");
        // A second question, asked only for the property key; the choices come from the whole
        // text, not just from the stretch being sorted.
        if (!p) {
            Prompt prompt;
            prompt.key = u"property";
            prompt.message = u"Property:";
            prompt.choices = propertyKeys(context.text());
            prompt.requireMatch = true;
            return CommandStep::prompt(std::move(prompt));
        }
        property = *p;
    }
    return commitBuffer(context, [&](EmacsBuffer& b) { sort(b, l, isUpper(c), property, selection); });
}

} // namespace quivane
