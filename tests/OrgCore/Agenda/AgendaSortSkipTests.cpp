/*
 * Checks the order in which agenda items are sorted and the conditions that leave entries out. The
 * sorting tests give items short texts as names, sort them by a list of keys and compare the
 * joined names, so "312" shows the resulting order at a glance. The skip tests parse a condition
 * string, apply it to a small document and compare the position where reading goes on. At the end,
 * a plain reference sort is run beside AgendaSort::sort on generated items, and both must give the
 * same order.
 */
#include <gtest/gtest.h>

#include "OrgCore/Agenda/AgendaOptions.h"
#include "OrgCore/Agenda/AgendaSkip.h"
#include "OrgCore/Agenda/AgendaSort.h"
#include "OrgCore/Agenda/AgendaSource.h"
#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

AgendaItem item(std::u16string text, std::optional<std::int64_t> time = std::nullopt, std::int64_t urgency = 0) {
    AgendaItem i;
    i.text = std::move(text);
    i.timeOfDay = time;
    i.urgency = urgency;
    return i;
}

std::u16string order(const std::vector<AgendaItem>& items) {
    std::u16string out;
    for (const auto& i : items) out += i.text;
    return out;
}

// Takes the options by value, so setting the strategy leaves the caller's copy alone. The key
// "agenda" has to match the one passed to sort.
std::vector<AgendaItem> sorted(std::vector<AgendaItem> items, std::vector<std::u16string> strategy, AgendaOptions o = {}) {
    o.sortingStrategy[u"agenda"] = std::move(strategy);
    return AgendaSort::sort(std::move(items), u"agenda", o);
}

TEST(AgendaSort, DefaultAgendaStrategy) {
    auto habit = item(u"h", 900, 5);
    habit.habit = Habit{};
    std::vector<AgendaItem> items{item(u"u"), item(u"b", 1000, 1), habit, item(u"a", 900, 1), item(u"c", 900, 7)};
    AgendaOptions o;
    // Keys apply in turn. The three items at 900 come before b at 1000. Among them habit-down puts
    // h last in spite of its urgency 5, then urgency-down puts c with 7 before a with 1. The item
    // without a time ends the list, or starts it once sortNotimeIsLate is false.
    EXPECT_EQ(order(AgendaSort::sort(items, u"agenda", o)), u"cahbu");
    o.sortNotimeIsLate = false;
    EXPECT_EQ(order(AgendaSort::sort(items, u"agenda", o)), u"ucahb");
}

TEST(AgendaSort, Keys) {
    auto e1 = item(u"1"), e2 = item(u"2"), e3 = item(u"3");
    e1.effortMinutes = 30;
    e3.effortMinutes = 10;
    // A missing effort counts as high by default, so e2 follows 10 and 30. With the option off it
    // counts as low and comes first.
    EXPECT_EQ(order(sorted({e1, e2, e3}, {u"effort-up"})), u"312");
    EXPECT_EQ(order(sorted({e1, e2, e3}, {u"effort-down"})), u"213");
    AgendaOptions low;
    low.sortNoeffortIsHigh = false;
    EXPECT_EQ(order(sorted({e1, e2, e3}, {u"effort-up"}, low)), u"231");

    auto t1 = item(u"1"), t2 = item(u"2"), t3 = item(u"3");
    t1.tags = {u"z", u"b"};
    t3.tags = {u"a"};
    EXPECT_EQ(order(sorted({t2, t1, t3}, {u"tag-up"})), u"312");
    EXPECT_EQ(order(sorted({t2, t1, t3}, {u"tag-down"})), u"213");

    auto d = item(u"d"), n1 = item(u"1"), n2 = item(u"2");
    d.todoDone = true;
    n1.todoRank = -3;
    n2.todoRank = -2;
    // Going up, done items come before open ones, and open ones follow by rank, -3 before -2.
    EXPECT_EQ(order(sorted({n2, n1, d}, {u"todo-state-up"})), u"d12");
    EXPECT_EQ(order(sorted({n2, n1, d}, {u"todo-state-down"})), u"21d");

    auto c1 = item(u"1"), c2 = item(u"2"), c3 = item(u"3");
    c1.category = u"b";
    c2.category = u"B";
    c3.category = u"a";
    EXPECT_EQ(order(sorted({c1, c2, c3}, {u"category-keep"})), u"123");
    // Categories compare by character code, so the capital "B" comes before "a" and "b".
    EXPECT_EQ(order(sorted({c1, c2, c3}, {u"category-up"})), u"231");
    // Keys that are not known decide nothing, so the items keep their given order.
    EXPECT_EQ(order(sorted({c1, c2, c3}, {u"stats-up", u"misspelt"})), u"123");

    auto s1 = item(u"1"), s2 = item(u"2");
    s1.tsDate = 10;
    s1.tsType = u"todo timestamp_ia";
    s2.tsDate = 5;
    s2.tsType = u"todo timestamp";
    EXPECT_EQ(order(sorted({s1, s2}, {u"ts-up"})), u"21");
    // For this key an item of another timestamp type counts as having no date, so s2 goes last
    // although its day 5 is earlier than 10.
    EXPECT_EQ(order(sorted({s2, s1}, {u"tsia-up"})), u"12");

    // Items 3 and 4 tie and must stay in that order. The strictly falling start 1, 2, 3 can be
    // reversed as a whole, but 4 is not below 3, so it is inserted after its equal: 3421.
    EXPECT_EQ(order(sorted({item(u"1", {}, 3), item(u"2", {}, 2), item(u"3", {}, 1), item(u"4", {}, 1)}, {u"urgency-up"})),
              u"3421");
    EXPECT_EQ(order(sorted({item(u"1", {}, 1), item(u"2", {}, 2)}, {})), u"12");
}

TEST(AgendaSort, AlphaAndEntryTimestamp) {
    const std::vector<std::u16string> k{u"TODO", u"NEXT"};
    // The sort text is in lower case and starts after the keyword and a bracketed letter. A
    // priority cookie with "#" is kept.
    EXPECT_EQ(AgendaSort::alpha(u"TODO Buy milk", k), u"buy milk");
    EXPECT_EQ(AgendaSort::alpha(u"NEXT [A] Call", k), u"call");
    EXPECT_EQ(AgendaSort::alpha(u"Buy milk", k), u"buy milk");
    EXPECT_EQ(AgendaSort::alpha(u"TODO [#A] Plan", k), u"[#a] plan");

    AgendaSource::Heading h;
    h.scheduled = AgendaSource::Planned{u"2024-05-03 Fri", 0};
    h.firstInactive = u"[2024-01-01 Mon]";
    // The first key that names a kind of timestamp decides which one is read; urgency-down is
    // passed over. The type is set even when the heading has no such date.
    auto e = AgendaSort::entryTimestamp(h, {u"urgency-down", u"scheduled-up"});
    EXPECT_EQ(e.day, Days::absolute(2024, 5, 3));
    EXPECT_EQ(e.type, u" scheduled");
    e = AgendaSort::entryTimestamp(AgendaSource::Heading{}, {u"scheduled-up"});
    EXPECT_EQ(e.day, std::nullopt);
    EXPECT_EQ(e.type, u" scheduled");
    h.scheduled.reset();
    // With no active timestamp present, the inactive one supplies the day and the type is empty.
    e = AgendaSort::entryTimestamp(h, {u"timestamp-up"});
    EXPECT_EQ(e.day, Days::absolute(2024, 1, 1));
    EXPECT_EQ(e.type, u"");
}

// Reports an unexpected parse failure with its message, then returns an empty AgendaSkip so that
// the test can go on.
AgendaSkip parsed(std::u16string_view text, bool subtree = false) {
    auto r = AgendaSkip::parse(text, subtree);
    if (auto* f = std::get_if<AgendaSkip::Failure>(&r)) ADD_FAILURE() << utf16ToUtf8(f->message);
    return std::get_if<AgendaSkip>(&r) ? std::get<AgendaSkip>(r) : AgendaSkip{};
}

// The counterpart for bad input: the text "(parsed)" stands in when parsing succeeds, so the
// comparison fails with a readable value.
std::u16string failure(std::u16string_view text) {
    auto r = AgendaSkip::parse(text, false);
    auto* f = std::get_if<AgendaSkip::Failure>(&r);
    return f ? f->message : u"(parsed)";
}

TEST(AgendaSkip, ParseAndWrite) {
    EXPECT_EQ(parsed(u"", true), (AgendaSkip{true, {}}));
    EXPECT_EQ(parsed(u"'scheduled 'regexp \"x\""), parsed(u"scheduled regexp \"x\""));
    EXPECT_EQ(failure(u"regexp"), u"regexp needs a string");
    EXPECT_EQ(failure(u"todo \"x\""), u"todo needs keywords or todo, done or any");
    EXPECT_EQ(failure(u"\"x\""), u"\"x\" isn't a condition");
    EXPECT_EQ(failure(u"scheduledx"), u"scheduledx isn't supported");
    EXPECT_EQ(failure(u"(("), u"can't read ((");
    // The conditions are a small Lisp list, and quote marks before its parts are optional. lisp()
    // writes them without the marks but with the string escapes, so parsing its result gives back
    // equal conditions.
    const auto skip = parsed(u"nottodo '(\"NEXT\" \"TODO\") regexp \"a\\\\b\\\"\"");
    ASSERT_EQ(skip.conditions.size(), 2u);
    EXPECT_EQ(skip.conditions[0].keywords.list, (std::vector<std::u16string>{u"NEXT", u"TODO"}));
    EXPECT_EQ(skip.lisp(), u"nottodo (\"NEXT\" \"TODO\") regexp \"a\\\\b\\\"\"");
    EXPECT_EQ(parsed(skip.lisp()), skip);
}

TEST(AgendaSkip, SkipEnd) {
    const AgendaSource s(u"/n/a.org",
                         u"* TODO One\nSCHEDULED: <2024-01-01 Mon>\n* NEXT Two\nbody\nSCHEDULED: <2024-01-02 Tue>\n** DONE Three\n"
                         u"text a\n\n\n* Four\n",
                         OrgSettings::defaults());
    // The result is the position from which reading goes on, or nullopt if the entry stays. For a
    // single entry that is the start of the next heading, even a child.
    auto end = [&](std::u16string_view conditions, std::int64_t heading, bool subtree = false) {
        return parsed(conditions, subtree).skipEnd(s, heading, false);
    };
    const auto start = [&](size_t i) { return s.headings[i].start; };
    EXPECT_EQ(end(u"scheduled", 0), start(1));
    // A SCHEDULED line further down the body does not count for the entry,
    // but does for the subtree.
    EXPECT_EQ(end(u"scheduled", 1), std::nullopt);
    // A subtree ends after its last text, 6 characters into "text a", so the blank lines before
    // the next heading are not part of it.
    EXPECT_EQ(end(u"scheduled", 1, true), std::int64_t(s.text()->find(u"text a") + 6));
    // One condition that holds is enough. Without a SCHEDULED line right below the heading,
    // notscheduled holds.
    EXPECT_EQ(end(u"notscheduled scheduled", 1), start(2));
    EXPECT_EQ(end(u"todo nil", 0), std::nullopt);
    EXPECT_EQ(end(u"nottodo nil", 0), start(1));
    // Over the subtree the DONE child is enough to skip its NEXT parent.
    EXPECT_EQ(end(u"todo done", 1, true), std::int64_t(s.text()->find(u"text a") + 6));
    EXPECT_EQ(end(u"todo done", 1), std::nullopt);
    EXPECT_EQ(end(u"todo (\"DONE\" \"*\")", 0), start(1));
    EXPECT_EQ(end(u"regexp \"body\" regexp \"One\"", 1), start(2));
    // A second regexp adds no alternative here: the title contains "One", yet the entry stays.
    EXPECT_EQ(end(u"regexp \"body\" regexp \"One\"", 0), std::nullopt);
    // A pattern that does not compile finds nothing, so its negation holds.
    EXPECT_EQ(end(u"notregexp \"[\"", 0), start(1));
    EXPECT_EQ(end(u"timestamp", 2), std::nullopt);

    const auto skip = parsed(u"scheduled");
    // The skipper keeps pointers to skip and s, so both must outlive it. It is asked at rising
    // positions; one inside the skipped entry, such as 3 characters in, is skipped as well.
    Skipper skipper{&skip, &s, false, 0};
    EXPECT_TRUE(skipper.skips(start(0), 0));
    EXPECT_TRUE(skipper.skips(start(0) + 3, 0));
    EXPECT_FALSE(skipper.skips(start(1), 1));
}

} // namespace
} // namespace quivane

namespace quivane {
namespace {

// The sort is the stable binary insertion of the strategy's order; a plain
// reference of that algorithm agrees with it on random items.
std::vector<AgendaItem> referenceSort(std::vector<AgendaItem> items, const std::vector<std::u16string>& strategy,
                                      const AgendaOptions& o) {
    auto before = [&](const AgendaItem& a, const AgendaItem& b) {
        for (const auto& k : strategy)
            if (auto r = AgendaSort::compare(k, a, b, o)) return *r < 0;
        return false;
    };
    // The code below reads items[1], so it needs at least two items.
    if (items.size() < 2 || strategy.empty()) return items;
    size_t run = 2;
    if (before(items[1], items[0])) {
        while (run < items.size() && before(items[run], items[run - 1])) ++run;
        // The run was strictly falling, so no equal items are in it and reversing can't swap a
        // tie.
        std::reverse(items.begin(), items.begin() + std::ptrdiff_t(run));
    } else {
        while (run < items.size() && !before(items[run], items[run - 1])) ++run;
    }
    for (size_t i = run; i < items.size(); ++i) {
        size_t lo = 0, hi = i;
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            // An equal item sends the search to the right, so the new one lands after its equals
            // and the sort stays stable.
            if (before(items[i], items[mid])) hi = mid; else lo = mid + 1;
        }
        // The copy is taken before erase, which would shift or destroy the element. Since lo is at
        // most i, removing position i does not move the place of insertion.
        auto moved = items[i];
        items.erase(items.begin() + std::ptrdiff_t(i));
        items.insert(items.begin() + std::ptrdiff_t(lo), moved);
    }
    return items;
}

TEST(AgendaSort, MatchesBinaryInsertion) {
    std::uint64_t state = 7;
    auto next = [&](std::uint64_t n) {
        // A fixed start value and unsigned wraparound give the same items on each run. The upper
        // bits are used because the low bits of such a generator repeat after short periods.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (state >> 33) % n;
    };
    const std::vector<std::vector<std::u16string>> strategies{
        {u"time-up", u"habit-down", u"urgency-down", u"category-keep"},
        {u"category-keep", u"urgency-up"},
        {u"urgency-down", u"category-keep", u"time-up"},
        {u"tag-down", u"alpha-up", u"effort-up"},
        {u"todo-state-up", u"category-up", u"category-keep"},
        // Orders by numbers alone, one to five of them per line.
        {u"urgency-up"},
        {u"time-down", u"effort-down"},
        {u"todo-state-down", u"habit-up", u"category-keep"},
        {u"effort-up", u"todo-state-up", u"urgency-down"},
        {u"time-up", u"todo-state-down", u"effort-up", u"habit-up"},
    };
    for (int round = 0; round < 60; ++round) {
        std::vector<AgendaItem> items;
        // n runs from 0 to 39, so empty and single-item lists occur too. The value ranges below
        // are small on purpose of ties, which is where stability shows. Adding or moving a call to
        // next changes the items that follow.
        for (std::uint64_t i = 0, n = next(40); i < n; ++i) {
            AgendaItem it;
            it.text = u16(std::to_string(i));
            if (next(2)) it.timeOfDay = std::int64_t(next(4)) * 100;
            it.urgency = std::int64_t(next(3));
            it.category = next(2) ? u"a" : u"b";
            if (next(3) == 0) it.habit = Habit{};
            if (next(2)) it.tags = {next(2) ? u"x" : u"y"};
            if (next(2)) it.alpha = next(2) ? u"m" : u"n";
            if (next(2)) it.effortMinutes = double(next(3));
            it.todoRank = -std::int64_t(next(3));
            it.todoDone = next(4) == 0;
            items.push_back(it);
        }
        for (const auto& strategy : strategies) {
            AgendaOptions o;
            o.sortingStrategy[u"agenda"] = strategy;
            // The reference relies on AgendaSort::compare, so this test is about where items are
            // placed; what the keys mean is pinned by the tests above.
            EXPECT_EQ(order(AgendaSort::sort(items, u"agenda", o)), order(referenceSort(items, strategy, o))) << round;
        }
    }
}

} // namespace
} // namespace quivane
