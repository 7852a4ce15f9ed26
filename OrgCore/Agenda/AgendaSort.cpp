#include "OrgCore/Agenda/AgendaSort.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "OrgCore/Agenda/AgendaOptions.h"
#include "OrgCore/Agenda/AgendaText.h"
#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::AgendaSort {

namespace {

template <typename T>
std::optional<int> ascending(const T& a, const T& b) {
    if (a < b) return -1;
    if (b < a) return 1;
    return std::nullopt;
}

// Plain string order: Unicode scalars after canonical normalisation.
std::optional<int> textOrder(std::u16string_view a, std::u16string_view b) {
    const auto x = toScalars(toNFC(a));
    const auto y = toScalars(toNFC(b));
    return ascending(x, y);
}

} // namespace

const std::set<std::u16string>& keys() {
    static const std::set<std::u16string> table{
        u"time-up", u"time-down", u"timestamp-up", u"timestamp-down", u"scheduled-up", u"scheduled-down",
        u"deadline-up", u"deadline-down", u"ts-up", u"ts-down", u"tsia-up", u"tsia-down", u"stats-up",
        u"stats-down", u"priority-up", u"priority-down", u"urgency-up", u"urgency-down", u"effort-up",
        u"effort-down", u"category-up", u"category-down", u"category-keep", u"tag-up", u"tag-down",
        u"todo-state-up", u"todo-state-down", u"habit-up", u"habit-down", u"alpha-up", u"alpha-down"};
    return table;
}

const std::map<std::u16string, std::vector<std::u16string>>& defaults() {
    static const std::map<std::u16string, std::vector<std::u16string>> table{
        {u"agenda", {u"time-up", u"habit-down", u"urgency-down", u"category-keep"}},
        {u"todo", {u"urgency-down", u"category-keep"}},
        {u"tags", {u"urgency-down", u"category-keep"}},
        {u"search", {u"category-keep"}},
    };
    return table;
}

namespace {

enum class Key { time, timestamp, scheduled, deadline, ts, tsia, priority, urgency, effort, category, categoryKeep, tag, todoState, habit, alpha, none };

struct ParsedKey {
    Key key = Key::none;
    bool down = false;
};

ParsedKey parseKey(std::u16string_view name) {
    static const std::map<std::u16string, Key, std::less<>> table{
        {u"time", Key::time},         {u"timestamp", Key::timestamp}, {u"scheduled", Key::scheduled},
        {u"deadline", Key::deadline}, {u"ts", Key::ts},               {u"tsia", Key::tsia},
        {u"priority", Key::priority}, {u"urgency", Key::urgency},     {u"effort", Key::effort},
        {u"category", Key::category}, {u"tag", Key::tag},             {u"todo-state", Key::todoState},
        {u"habit", Key::habit},       {u"alpha", Key::alpha},         {u"stats", Key::none}};
    if (name == u"category-keep") return {Key::categoryKeep, false};
    bool down = false;
    if (name.ends_with(u"-up"))
        name.remove_suffix(3);
    else if (name.ends_with(u"-down")) {
        name.remove_suffix(5);
        down = true;
    } else
        return {};
    const auto it = table.find(name);
    return it == table.end() ? ParsedKey{} : ParsedKey{it->second, down};
}

std::optional<int> compareUp(Key key, const AgendaItem& a, const AgendaItem& b, const AgendaOptions& options) {
    const bool late = options.sortNotimeIsLate;
    auto stampKey = [&](std::u16string_view needle) {
        const std::int64_t missing = late ? std::numeric_limits<std::int64_t>::max() : -1;
        auto value = [&](const AgendaItem& item) {
            if (!item.tsDate) return missing;
            if (!needle.empty() && item.tsType.view().find(needle) == std::u16string_view::npos) return missing;
            return *item.tsDate;
        };
        return ascending(value(a), value(b));
    };
    switch (key) {
    case Key::time: {
        const std::int64_t missing = late ? 9901 : -1;
        return ascending(a.timeOfDay.value_or(missing), b.timeOfDay.value_or(missing));
    }
    case Key::timestamp: return stampKey(u"");
    case Key::scheduled: return stampKey(u"scheduled");
    case Key::deadline: return stampKey(u"deadline");
    case Key::ts: return stampKey(u"timestamp");
    case Key::tsia: return stampKey(u"timestamp_ia");
    case Key::priority: return ascending(a.priority, b.priority);
    case Key::urgency: return ascending(a.urgency, b.urgency);
    case Key::effort: {
        const double missing = options.sortNoeffortIsHigh ? 9223372036854775808.0 : -1.0;
        return ascending(a.effortMinutes.value_or(missing), b.effortMinutes.value_or(missing));
    }
    case Key::category: return textOrder(a.category, b.category);
    case Key::categoryKeep: return a.category == b.category ? std::nullopt : std::optional<int>(1);
    case Key::tag:
        if (a.tags.empty() && b.tags.empty()) return std::nullopt;
        if (a.tags.empty()) return 1;
        if (b.tags.empty()) return -1;
        return textOrder(a.tags.back(), b.tags.back());
    case Key::todoState:
        if (a.todoDone != b.todoDone) return a.todoDone ? -1 : 1;
        return ascending(a.todoRank, b.todoRank);
    case Key::habit:
        if (a.habit.has_value() == b.habit.has_value()) return std::nullopt;
        return a.habit ? -1 : 1;
    case Key::alpha:
        if (!a.alpha && !b.alpha) return std::nullopt;
        if (!a.alpha) return 1;
        if (!b.alpha) return -1;
        return textOrder(*a.alpha, *b.alpha);
    case Key::none: break;
    }
    return std::nullopt;
}

std::optional<int> compareParsed(const ParsedKey& k, const AgendaItem& a, const AgendaItem& b, const AgendaOptions& options) {
    return k.down ? compareUp(k.key, b, a, options) : compareUp(k.key, a, b, options);
}

// The keys of the strategy as integers per item, in rows of `width`: two
// rows compare, column by column, as the keys compare the items ("-down"
// keys complemented). None when some key compares texts.
struct NumericKeys {
    size_t width = 0;
    std::vector<std::int64_t> values;
};

std::int64_t orderedDouble(double d) {
    if (d == 0) d = 0; // -0 and 0 tie
    std::int64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

std::optional<NumericKeys> numericKeys(const std::vector<ParsedKey>& parsed, const std::vector<const AgendaItem*>& items,
                                       const AgendaOptions& options) {
    NumericKeys out;
    for (const auto& k : parsed) {
        if (k.key == Key::category || k.key == Key::categoryKeep || k.key == Key::tag || k.key == Key::alpha)
            return std::nullopt;
        out.width += k.key == Key::todoState ? 2 : 1;
    }
    const bool late = options.sortNotimeIsLate;
    const std::int64_t missingStamp = late ? std::numeric_limits<std::int64_t>::max() : -1;
    const double missingEffort = options.sortNoeffortIsHigh ? 9223372036854775808.0 : -1.0;
    auto stamp = [&](const AgendaItem& item, std::u16string_view needle) {
        if (!item.tsDate) return missingStamp;
        if (!needle.empty() && item.tsType.view().find(needle) == std::u16string_view::npos) return missingStamp;
        return *item.tsDate;
    };
    out.values.reserve(items.size() * out.width);
    for (const auto* row : items) {
        const AgendaItem& item = *row;
        for (const auto& k : parsed) {
            std::int64_t first = 0, second = 0;
            switch (k.key) {
            case Key::time: first = item.timeOfDay.value_or(late ? 9901 : -1); break;
            case Key::timestamp: first = stamp(item, u""); break;
            case Key::scheduled: first = stamp(item, u"scheduled"); break;
            case Key::deadline: first = stamp(item, u"deadline"); break;
            case Key::ts: first = stamp(item, u"timestamp"); break;
            case Key::tsia: first = stamp(item, u"timestamp_ia"); break;
            case Key::priority: first = item.priority; break;
            case Key::urgency: first = item.urgency; break;
            case Key::effort: {
                const double e = item.effortMinutes.value_or(missingEffort);
                if (std::isnan(e)) return std::nullopt;
                first = orderedDouble(e);
                break;
            }
            case Key::todoState:
                first = item.todoDone ? 0 : 1;
                second = item.todoRank;
                break;
            case Key::habit: first = item.habit ? 0 : 1; break;
            default: break;
            }
            out.values.push_back(k.down ? ~first : first);
            if (k.key == Key::todoState) out.values.push_back(k.down ? ~second : second);
        }
    }
    return out;
}

} // namespace

std::optional<int> compare(std::u16string_view key, const AgendaItem& a, const AgendaItem& b, const AgendaOptions& options) {
    return compareParsed(parseKey(key), a, b, options);
}

namespace {

// The stable order of rows of `Width` keys, sorting the keys and indices
// together: the merges then move through memory in order instead of
// looking up two rows of keys at random for every comparison.
template <std::size_t Width>
std::vector<std::uint32_t> sortedRecords(const NumericKeys& columns, std::size_t count) {
    struct Record {
        std::array<std::int64_t, Width> keys;
        std::uint32_t index;
    };
    std::vector<Record> records(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::copy_n(columns.values.data() + i * Width, Width, records[i].keys.begin());
        records[i].index = std::uint32_t(i);
    }
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.keys < b.keys; });
    std::vector<std::uint32_t> out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = records[i].index;
    return out;
}

} // namespace

std::vector<std::uint32_t> order(const std::vector<const AgendaItem*>& items, std::u16string_view view,
                                 const AgendaOptions& options) {
    std::vector<std::uint32_t> identity(items.size());
    for (std::uint32_t i = 0; i < identity.size(); ++i) identity[i] = i;
    auto strategy = options.strategy(view);
    if (items.size() < 2 || strategy.empty()) return identity;
    // category-keep never puts an item first, so trailing ones decide nothing.
    while (!strategy.empty() && strategy.back() == u"category-keep") strategy.pop_back();
    if (strategy.empty()) return identity;
    std::vector<ParsedKey> parsed;
    for (const auto& k : strategy) parsed.push_back(parseKey(k));
    auto before = [&](const AgendaItem& a, const AgendaItem& b) {
        for (const auto& k : parsed)
            if (auto r = compareParsed(k, a, b, options)) return *r < 0;
        return false;
    };
    // Every other key orders by a value, so their chain is a strict weak
    // order: the binary insertion below then yields the one stable order, and
    // a stable merge sort finds it in O(n log n) steps.
    if (std::find(strategy.begin(), strategy.end(), u"category-keep") == strategy.end()) {
        auto order = identity;
        if (auto columns = numericKeys(parsed, items, options)) {
            // Each key read once per item; the comparison is the same.
            const size_t width = columns->width;
            switch (width) {
            case 1: return sortedRecords<1>(*columns, items.size());
            case 2: return sortedRecords<2>(*columns, items.size());
            case 3: return sortedRecords<3>(*columns, items.size());
            case 4: return sortedRecords<4>(*columns, items.size());
            default: break;
            }
            std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
                const auto* x = columns->values.data() + size_t(a) * width;
                const auto* y = columns->values.data() + size_t(b) * width;
                for (size_t k = 0; k < width; ++k)
                    if (x[k] != y[k]) return x[k] < y[k];
                return false;
            });
        } else {
            std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return before(*items[a], *items[b]); });
        }
        return order;
    }
    // A first run in reverse order is turned around before inserting.
    auto base = identity;
    size_t run = 1;
    if (before(*items[1], *items[0])) {
        run = 2;
        while (run < items.size() && before(*items[run], *items[run - 1])) ++run;
        std::reverse(base.begin(), base.begin() + std::ptrdiff_t(run));
    } else {
        run = 2;
        while (run < items.size() && !before(*items[run], *items[run - 1])) ++run;
    }
    auto at = [&](std::uint32_t position) -> const AgendaItem& { return *items[base[position]]; };
    auto order = identity;
    for (size_t i = run; i < items.size(); ++i) {
        size_t lo = 0, hi = i;
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (before(at(order[i]), at(order[mid])))
                hi = mid;
            else
                lo = mid + 1;
        }
        if (lo == i) continue;
        const auto moved = order[i];
        std::move_backward(order.begin() + std::ptrdiff_t(lo), order.begin() + std::ptrdiff_t(i),
                           order.begin() + std::ptrdiff_t(i) + 1);
        order[lo] = moved;
    }
    for (auto& position : order) position = base[position];
    return order;
}

std::vector<AgendaItem> sort(std::vector<AgendaItem> items, std::u16string_view view, const AgendaOptions& options) {
    std::vector<const AgendaItem*> pointers;
    pointers.reserve(items.size());
    for (const auto& item : items) pointers.push_back(&item);
    const auto sorted = order(pointers, view, options);
    if (std::is_sorted(sorted.begin(), sorted.end())) return items;
    std::vector<AgendaItem> out;
    out.reserve(items.size());
    for (const auto i : sorted) out.push_back(std::move(items[i]));
    return out;
}

namespace {

// What "^[ \t]*(?:K1|K2|...)([ \t]*\[[a-zA-Z0-9]\])? *" (keywords longest
// first) matches of the text, read by hand: none when no keyword follows
// the leading blanks.
std::optional<size_t> alphaPrefix(std::u16string_view text, const std::vector<std::u16string>& keywords) {
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    size_t blanks = 0;
    while (blanks < text.size() && blank(text[blanks])) ++blanks;
    std::optional<size_t> end;
    if (keywords.empty()) {
        end = blanks;
    } else {
        // The first alternative that matches wins; alternatives go longest
        // first (by characters, stable), and the leading blanks give back
        // one at a time when none does.
        for (size_t at = blanks + 1; at-- > 0 && !end;) {
            const auto rest = text.substr(at);
            const std::u16string* best = nullptr;
            std::int64_t bestLength = -1;
            for (const auto& k : keywords) {
                if (!rest.starts_with(k)) continue;
                const auto length = AgendaText::characters(k);
                if (length > bestLength) {
                    best = &k;
                    bestLength = length;
                }
            }
            if (best) end = at + best->size();
        }
    }
    if (!end) return std::nullopt;
    size_t at = *end;
    while (at < text.size() && blank(text[at])) ++at;
    auto alnum = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'); };
    if (at + 2 < text.size() && text[at] == u'[' && alnum(text[at + 1]) && text[at + 2] == u']') *end = at + 3;
    while (*end < text.size() && text[*end] == u' ') ++*end;
    return end;
}

} // namespace

std::u16string alpha(std::u16string_view text, const std::vector<std::u16string>& keywords) {
    // Keywords with surrogates go to the pattern, which compares whole characters.
    if (std::none_of(keywords.begin(), keywords.end(), [](const auto& k) { return hasSurrogate(k); })) {
        const auto end = alphaPrefix(text, keywords);
        return toLowerFull(end ? text.substr(*end) : text);
    }
    std::u16string pattern = u"^[ \\t]*";
    if (!keywords.empty()) {
        pattern += u"(?:";
        bool first = true;
        for (const auto& k : AgendaText::longestFirst(keywords)) {
            if (!first) pattern += u'|';
            first = false;
            pattern += AgendaText::escaped(k);
        }
        pattern += u")";
    }
    pattern += u"([ \\t]*\\[[a-zA-Z0-9]\\])? *";
    const Regex regex(pattern);
    std::u16string_view key = text;
    if (auto m = regex.search(text); m && m->start() == 0) key = text.substr(size_t(m->end()));
    return toLowerFull(key);
}

EntryTimestamp entryTimestamp(const AgendaSource::Heading& heading, const std::vector<std::u16string>& strategy) {
    auto has = [&](std::u16string_view a, std::u16string_view b) {
        return std::find(strategy.begin(), strategy.end(), a) != strategy.end() ||
               std::find(strategy.begin(), strategy.end(), b) != strategy.end();
    };
    std::optional<std::u16string> text;
    std::u16string type;
    if (has(u"scheduled-up", u"scheduled-down")) {
        if (heading.scheduled) text = heading.scheduled->raw;
        type = u" scheduled";
    } else if (has(u"deadline-up", u"deadline-down")) {
        if (heading.deadline) text = heading.deadline->raw;
        type = u" deadline";
    } else if (has(u"ts-up", u"ts-down")) {
        text = heading.firstActive;
        type = u" timestamp";
    } else if (has(u"tsia-up", u"tsia-down")) {
        text = heading.firstInactive;
        type = u" timestamp_ia";
    } else if (has(u"timestamp-up", u"timestamp-down")) {
        if (heading.scheduled)
            text = heading.scheduled->raw;
        else if (heading.deadline)
            text = heading.deadline->raw;
        else if (heading.firstActive)
            text = heading.firstActive;
        else
            text = heading.firstInactive;
    }
    EntryTimestamp out;
    out.type = type;
    if (text) out.day = Days::absoluteOf(*text);
    return out;
}

} // namespace quivane::AgendaSort
