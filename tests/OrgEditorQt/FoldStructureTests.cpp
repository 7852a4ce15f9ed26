// The editor's folding structures on their own, against a plain walk over
// their entries: the hidden ranges' questions, the fold offsets and the
// wrapper folds, as random edits move them and refreshes replace them.

#include <algorithm>
#include <iterator>
#include <optional>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "OrgDocument/ViewState.h"
#include "OrgEditorQt/FoldOffsets.h"
#include "OrgEditorQt/HiddenRanges.h"

namespace quivane {
namespace {

TEST(HiddenRanges, QuestionsAgreeWithAWalkOverEveryRangeAsEditsMoveThem) {
    // Nested, overlapping, touching and empty ranges in any order, moved by
    // insertions and deletions here and there. The list is copied out only
    // now and then, so the moves left pending pile up under the questions;
    // some lists hold a range ending before its start. The lists in order
    // have the ranges starting in a window replaced now and then, as the
    // folds around an edit are, with the moves of earlier edits pending.
    // A quarter of the lists end in the order they start, as the folds of
    // headings and drawers do, and their new ranges too (which may still
    // put an end out of order beside the ranges kept).
    std::mt19937 rng(11);
    const auto endsFollow = [](std::vector<TextRange>& ranges) {
        for (std::size_t i = 1; i < ranges.size(); ++i) ranges[i].end = std::max(ranges[i].end, ranges[i - 1].end);
    };
    const auto below = [&rng](std::int64_t n) { return std::uniform_int_distribution<std::int64_t>(0, n - 1)(rng); };
    for (int round = 0; round < 40; ++round) {
        std::vector<TextRange> list;
        for (std::int64_t k = below(12); k >= 0; --k) {
            const std::int64_t start = below(60);
            list.push_back({start, start + below(25)});
        }
        if (round % 5 == 4) list.push_back({list.front().start + 3, list.front().start + 1});
        // Half the lists come in order of start, as the folds give them.
        if (round % 2)
            std::stable_sort(list.begin(), list.end(),
                             [](const TextRange& x, const TextRange& y) { return x.start < y.start; });
        const bool endsInOrder = round % 4 == 1;
        if (endsInOrder) endsFollow(list);
        HiddenRanges hidden;
        hidden.setRanges(list);
        // Lines of any length up to the ranges' reach, some empty, ending in LF or CR LF.
        constexpr std::int64_t textLength = 90;
        std::vector<LineIndex> texts;
        std::mt19937 lineRng(static_cast<unsigned>(round));
        const auto lineLength = [&] { return std::uniform_int_distribution<std::size_t>(0, 6)(lineRng); };
        for (int t = 0; t < 2; ++t) {
            std::u16string text;
            while (static_cast<std::int64_t>(text.size()) < textLength)
                text += std::u16string(lineLength(), u'x') + (lineLength() % 2 ? u"\r\n" : u"\n");
            text.resize(static_cast<std::size_t>(textLength));
            texts.emplace_back(text);
        }
        for (int step = 0; step < 10; ++step) {
            if (step % 4 == 3) {
                ASSERT_EQ(hidden.ranges(), list) << round << " " << step;
            }
            for (std::int64_t offset = -1; offset <= 90; ++offset) {
                for (std::int64_t end = offset + 1; end <= offset + 6; ++end) {
                    const bool one = std::any_of(list.begin(), list.end(),
                                                 [&](TextRange r) { return r.start <= offset && end <= r.end; });
                    ASSERT_EQ(hidden.covers(offset, end), one) << round << " " << step << " " << offset << " " << end;
                }
                std::optional<TextRange> first;
                for (const TextRange& r : list)
                    if (r.start <= offset && offset < r.end && (!first || r.start < first->start)) first = r;
                const std::optional<TextRange> found = hidden.containing(offset);
                ASSERT_EQ(found.has_value(), first.has_value()) << round << " " << step << " at " << offset;
                if (found) {
                    EXPECT_EQ(found->start, first->start) << round << " " << step << " at " << offset;
                    EXPECT_TRUE(found->start <= offset && offset < found->end);
                }
                for (std::int64_t end = offset; end <= offset + 4; ++end) {
                    const bool edge = std::any_of(list.begin(), list.end(), [&](TextRange r) {
                        return (offset <= r.start && r.start <= end) || (offset <= r.end && r.end <= end);
                    });
                    ASSERT_EQ(hidden.hasEdgeWithin(offset, end), edge) << round << " " << step << " " << offset;
                }
            }
            // Lines asked together, from any line on, are hidden as each one alone is.
            for (const LineIndex& lines : texts) {
                const auto count = static_cast<std::size_t>(lines.count());
                for (const std::size_t first : {std::size_t{0}, count / 3, count - 1}) {
                    std::vector<char> together;
                    hidden.coverLines(lines, first, count, textLength, together);
                    ASSERT_EQ(together.size(), count - first);
                    for (std::size_t i = first; i < count; ++i) {
                        const std::int64_t end = i + 1 < count ? lines.at(i + 1) : textLength;
                        ASSERT_EQ(together[i - first] != 0, hidden.covers(lines.at(i), end))
                            << round << " " << step << " line " << i << " of " << first;
                    }
                }
            }
            // The ranges starting in a window, and how far those before it reach.
            std::vector<TextRange> byStart = list;
            std::stable_sort(byStart.begin(), byStart.end(),
                             [](const TextRange& x, const TextRange& y) { return x.start < y.start; });
            for (std::int64_t from = 0; from <= 84; from += 6) {
                const TextRange window{from, from + below(20)};
                std::vector<TextRange> starting;
                TextRange reach = window;
                for (const TextRange& r : byStart) {
                    if (r.start >= window.start && r.start < window.end) starting.push_back(r);
                    if (r.start < window.start && r.end > window.start) reach.start = std::min(reach.start, r.start);
                    if (r.start < window.end) reach.end = std::max(reach.end, r.end);
                }
                // Ranges that mapping made start together may come in either order.
                std::vector<TextRange> given = hidden.startingIn(window.start, window.end);
                const auto byBoth = [](const TextRange& x, const TextRange& y) {
                    return std::pair(x.start, x.end) < std::pair(y.start, y.end);
                };
                std::sort(given.begin(), given.end(), byBoth);
                std::sort(starting.begin(), starting.end(), byBoth);
                EXPECT_EQ(given, starting) << round << " " << step << " " << from;
                const TextRange found = hidden.reachAround(window);
                EXPECT_EQ(found.start, reach.start) << round << " " << step << " " << from;
                EXPECT_EQ(found.end, reach.end) << round << " " << step << " " << from;
            }
            // Makers taken now answer with the ranges as they stand now,
            // whether first asked before the changes below or after them.
            const auto early = hidden.lazyCopy(), late = hidden.lazyCopy();
            const auto finder = hidden.lazyContaining();
            const std::vector<TextRange> before = list;
            // A finder answers as containing() did when it was taken, asked
            // of the list itself until a change and of the copy after.
            const auto findsAsBefore = [&] {
                for (std::int64_t offset = -1; offset < 110; ++offset) {
                    std::optional<TextRange> outermost;
                    for (const TextRange& r : before)
                        if (r.start <= offset && offset < r.end && (!outermost || r.start < outermost->start))
                            outermost = r;
                    const std::optional<TextRange> found = finder(offset);
                    ASSERT_EQ(found.has_value(), outermost.has_value()) << round << " " << step << " " << offset;
                    if (found) {
                        EXPECT_EQ(found->start, outermost->start) << round << " " << step << " " << offset;
                    }
                }
            };
            if (step % 2) {
                ASSERT_EQ(*early(), before) << round << " " << step;
                findsAsBefore();
            }
            const std::int64_t a = below(80), b = a + below(3) * below(5);
            const TextEdit edit{{a, b}, std::u16string(static_cast<std::size_t>(below(4)), u'x')};
            hidden.map(edit);
            for (TextRange& r : list) r = {mapThroughEdit(r.start, edit), mapThroughEdit(r.end, edit)};
            if (round % 2 && step % 3 != 2) {
                const std::int64_t from = below(70);
                const TextRange window{from, from + below(30)};
                std::vector<TextRange> fresh;
                for (std::int64_t k = window.empty() ? 0 : below(4); k > 0; --k) {
                    const std::int64_t start = window.start + below(window.length());
                    fresh.push_back({start, start + below(25)});
                }
                std::stable_sort(fresh.begin(), fresh.end(),
                                 [](const TextRange& x, const TextRange& y) { return x.start < y.start; });
                if (endsInOrder && step % 2 == 0) endsFollow(fresh);
                hidden.replaceStartingIn(window, fresh);
                std::vector<TextRange> replaced;
                for (const TextRange& r : list)
                    if (r.start < window.start) replaced.push_back(r);
                replaced.insert(replaced.end(), fresh.begin(), fresh.end());
                for (const TextRange& r : list)
                    if (r.start >= window.end) replaced.push_back(r);
                list = std::move(replaced);
            }
            EXPECT_EQ(*early(), before) << round << " " << step;
            EXPECT_EQ(*late(), before) << round << " " << step;
            findsAsBefore();
        }
        EXPECT_EQ(hidden.ranges(), list) << round;
    }
    // A maker outlives its list.
    std::function<std::shared_ptr<const std::vector<TextRange>>()> outlived;
    std::function<std::optional<TextRange>(std::int64_t)> outlivedFinder;
    {
        HiddenRanges hidden;
        hidden.setRanges({{2, 5}, {1, 9}});
        outlived = hidden.lazyCopy();
        outlivedFinder = hidden.lazyContaining();
    }
    EXPECT_EQ(*outlived(), (std::vector<TextRange>{{2, 5}, {1, 9}}));
    EXPECT_EQ(outlivedFinder(3), (TextRange{1, 9}));
    EXPECT_EQ(outlivedFinder(9), std::nullopt);
}

TEST(FoldOffsets, OffsetsFollowAnEditAndMeetingOnesDropTheirRepeats) {
    struct Case {
        std::vector<std::int64_t> offsets;
        TextEdit edit;
        std::vector<std::int64_t> expected;
    };
    const std::vector<Case> cases = {
        {{2, 5, 9}, {{5, 5}, u"ab"}, {2, 7, 11}},    // an insertion at an offset goes before it
        {{2, 5, 9}, {{5, 7}, u""}, {2, 5, 7}},       // a deletion starting at an offset keeps it
        {{2, 5, 6, 7, 9}, {{5, 7}, u"x"}, {2, 5, 6, 8}}, // inside and at the end: after the replacement, once
        {{2, 4, 6}, {{3, 5}, u""}, {2, 3, 4}},
        {{1, 2}, {{8, 9}, u"z"}, {1, 2}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        FoldOffsets offsets(cases[i].offsets);
        offsets.map(cases[i].edit);
        EXPECT_EQ(offsets.values(), cases[i].expected) << i;
        std::set<std::int64_t> mapped;
        for (std::int64_t o : cases[i].offsets) mapped.insert(ViewState::mapOffset(o, {cases[i].edit}));
        EXPECT_EQ(offsets.toSet(), mapped) << i;
    }
    // Random edits near and far from the offsets: the one-by-one mapping of
    // each offset, with repeats dropped, for the fold starts, the folded
    // headings and the wrappers' starts alike.
    std::mt19937 rng(5);
    const auto below = [&rng](std::int64_t n) {
        return std::uniform_int_distribution<std::int64_t>(0, n - 1)(rng);
    };
    for (int round = 0; round < 200; ++round) {
        std::set<std::int64_t> set;
        for (std::int64_t k = below(20); k >= 0; --k)
            set.insert(below(80));
        const std::vector<std::int64_t> ascending(set.begin(), set.end());
        const std::int64_t a = below(90), b = a + below(3) * below(6);
        const TextEdit edit{{a, b}, std::u16string(static_cast<std::size_t>(below(4)), u'x')};
        std::set<std::int64_t> expected;
        for (std::int64_t o : ascending)
            expected.insert(mapThroughEdit(o, edit));
        const std::vector<std::int64_t> want(expected.begin(), expected.end());
        FoldOffsets offsets(ascending);
        offsets.map(edit);
        EXPECT_EQ(offsets.values(), want) << round;
        FoldedHeadings folded;
        folded.setStarts(ascending);
        folded.map(edit);
        EXPECT_EQ(folded.starts(), want) << round;
        WrapperFolds wrapped;
        std::vector<WrapperFolds::Entry> entries;
        for (std::int64_t o : ascending)
            entries.push_back({o, {o + 1, o + 5}});
        wrapped.add(entries);
        wrapped.map(edit);
        std::vector<std::int64_t> starts;
        for (const auto& [start, hidden] : wrapped) {
            starts.push_back(start);
            EXPECT_EQ(hidden.end, mapThroughEdit(*std::find_if(ascending.begin(), ascending.end(),
                                                               [&](std::int64_t o) {
                                                                   return mapThroughEdit(o, edit) == start;
                                                               }) +
                                                     5,
                                                 edit))
                << round;
        }
        EXPECT_EQ(starts, want) << round;
    }
    // Runs of edits here and there with the offsets read in order only now
    // and then, so that the moves left pending pile up: searches and the
    // offsets read one by one answer as the one-by-one mapping does, and so
    // does keeping the offsets of a window, reading the folded headings of
    // one and putting others there.
    const auto mappedAll = [](const std::vector<std::int64_t>& list, const TextEdit& edit) {
        std::set<std::int64_t> mapped;
        for (std::int64_t o : list) mapped.insert(mapThroughEdit(o, edit));
        return std::vector<std::int64_t>(mapped.begin(), mapped.end());
    };
    for (int round = 0; round < 60; ++round) {
        std::set<std::int64_t> set;
        for (std::int64_t k = below(20); k >= 0; --k)
            set.insert(below(80));
        std::vector<std::int64_t> list(set.begin(), set.end()), heads = list;
        FoldOffsets offsets(list);
        FoldedHeadings folded;
        folded.setStarts(heads);
        for (int step = 0; step < 12; ++step) {
            ASSERT_EQ(offsets.size(), list.size()) << round << " " << step;
            for (std::size_t i = 0; i < list.size(); ++i) {
                ASSERT_EQ(offsets.at(i), list[i]) << round << " " << step;
                EXPECT_TRUE(offsets.contains(list[i])) << round << " " << step;
                if (i + 1 == list.size() || list[i + 1] > list[i] + 1) {
                    EXPECT_FALSE(offsets.contains(list[i] + 1)) << round << " " << step;
                }
            }
            for (std::int64_t o = 0; o < 100; ++o)
                EXPECT_EQ(folded.contains(o), std::binary_search(heads.begin(), heads.end(), o)) << round << " " << step;
            if (below(4) == 0) {
                ASSERT_EQ(offsets.values(), list) << round << " " << step;
                ASSERT_EQ(folded.starts(), heads) << round << " " << step;
            }
            if (below(4) == 0) {
                const std::int64_t from = below(90), to = from + below(20);
                const auto keep = [](std::int64_t o) { return o % 3 != 0; };
                offsets.keepWithin(from, to, keep);
                std::erase_if(list, [&](std::int64_t o) { return o >= from && o < to && !keep(o); });
                continue;
            }
            if (below(3) == 0) {
                const std::int64_t from = below(90), to = from + below(20);
                const auto inWindow = [&](std::int64_t o) { return o >= from && o < to; };
                std::vector<std::int64_t> was;
                std::copy_if(heads.begin(), heads.end(), std::back_inserter(was), inWindow);
                ASSERT_EQ(folded.startsWithin(from, to), was) << round << " " << step;
                std::set<std::int64_t> now;
                for (std::int64_t k = to > from ? below(4) : 0; k > 0; --k) now.insert(from + below(to - from));
                folded.replaceWithin(from, to, std::vector<std::int64_t>(now.begin(), now.end()));
                std::erase_if(heads, inWindow);
                heads.insert(heads.end(), now.begin(), now.end());
                std::sort(heads.begin(), heads.end());
            }
            const std::int64_t a = below(90), b = a + below(3) * below(8);
            const TextEdit edit{{a, b}, std::u16string(static_cast<std::size_t>(below(4)), u'x')};
            offsets.map(edit);
            folded.map(edit);
            list = mappedAll(list, edit);
            heads = mappedAll(heads, edit);
        }
        EXPECT_EQ(offsets.values(), list) << round;
        EXPECT_EQ(folded.read([](const std::vector<std::int64_t>& v) { return v; }), heads) << round;
    }
    // Wrappers whose starts meet keep the first; added ones never replace a start already there.
    WrapperFolds wrappers;
    wrappers.add({{10, {14, 20}}, {3, {5, 8}}, {10, {11, 12}}});
    ASSERT_EQ(std::vector<WrapperFolds::Entry>(wrappers.begin(), wrappers.end()),
              (std::vector<WrapperFolds::Entry>{{3, {5, 8}}, {10, {14, 20}}}));
    wrappers.map({{2, 10}, u""});
    EXPECT_EQ(std::vector<WrapperFolds::Entry>(wrappers.begin(), wrappers.end()),
              (std::vector<WrapperFolds::Entry>{{2, {2, 2}}}));
}

TEST(WrapperFolds, SearchesAgreeWithAWalkOverEveryEntryAsEditsMoveAndRefreshThem) {
    // Nested, touching and far-reaching wrappers, moved by insertions and
    // deletions here and there and now and then looked up again: the entries
    // are what mapping each one and dropping repeated starts makes (with
    // single entries put in now and then), and the
    // questions that skip entries by their reach answer as a walk does. The
    // entries are read in order only now and then, so the moves edits leave
    // pending pile up between those reads and every question meets them.
    std::mt19937 rng(17);
    const auto below = [&rng](std::int64_t n) { return std::uniform_int_distribution<std::int64_t>(0, n - 1)(rng); };
    for (int round = 0; round < 60; ++round) {
        std::vector<WrapperFolds::Entry> list;
        for (std::int64_t k = below(10); k >= 0; --k) {
            const std::int64_t start = below(70), from = start + below(4);
            list.push_back({start, {from, from + below(3) * below(15)}});
        }
        WrapperFolds wrappers;
        wrappers.add(list);
        list.assign(wrappers.begin(), wrappers.end());
        for (int step = 0; step < 12; ++step) {
            ASSERT_EQ(wrappers.size(), list.size()) << round << " " << step;
            for (std::size_t i = 0; i < list.size(); ++i) {
                ASSERT_EQ(wrappers.at(i), list[i]) << round << " " << step << " " << i;
                EXPECT_EQ(wrappers.find(list[i].first), list[i]) << round << " " << step;
                if (i + 1 == list.size() || list[i + 1].first > list[i].first + 1) {
                    EXPECT_FALSE(wrappers.find(list[i].first + 1)) << round << " " << step;
                }
            }
            if (below(4) == 0) {
                ASSERT_EQ(std::vector<WrapperFolds::Entry>(wrappers.begin(), wrappers.end()), list) << round << " " << step;
            }
            const std::int64_t from = below(90);
            const TextRange window{from, from + below(3) * below(5)};
            const auto meets = [&](const WrapperFolds::Entry& e) {
                return !(window.end < e.first || e.second.end < window.start);
            };
            std::vector<WrapperFolds::Entry> asked;
            wrappers.anyNear(window, [&](const WrapperFolds::Entry& e) {
                asked.push_back(e);
                return false;
            });
            std::vector<WrapperFolds::Entry> meeting;
            std::copy_if(list.begin(), list.end(), std::back_inserter(meeting), meets);
            EXPECT_EQ(asked, meeting) << round << " " << step;
            std::vector<TextRange> starting;
            for (const auto& [start, hidden] : list)
                if (start >= window.start && start < window.end) starting.push_back(hidden);
            EXPECT_EQ(wrappers.hiddenStartingIn(window.start, window.end), starting) << round << " " << step;
            if (below(3) == 0) {
                // Of the entries met, some take a new range and some drop out.
                const std::int64_t moved = below(3), dropped = below(4);
                const auto lookup = [&](const WrapperFolds::Entry& e) -> std::optional<TextRange> {
                    const std::int64_t start = e.first;
                    if (start % 4 == dropped) return std::nullopt;
                    return TextRange{start + moved, start + moved + (start % 7) * 3};
                };
                wrappers.refreshNear(window, lookup);
                std::vector<WrapperFolds::Entry> kept;
                for (auto e : list) {
                    if (meets(e)) {
                        const auto found = lookup(e);
                        if (!found) continue;
                        e.second = *found;
                    }
                    kept.push_back(e);
                }
                list = std::move(kept);
            } else if (below(4) == 0) {
                // One entry put in among the others, the pending move met
                // at its place; a start already there keeps its entry.
                const std::int64_t start = below(90), from = start + below(4);
                const WrapperFolds::Entry entry{start, {from, from + below(3) * below(15)}};
                wrappers.insert(entry);
                const auto place = std::lower_bound(list.begin(), list.end(), entry,
                                                    [](const auto& a, const auto& b) { return a.first < b.first; });
                if (place == list.end() || place->first != start) list.insert(place, entry);
            } else {
                const std::int64_t a = below(90), b = a + below(3) * below(8);
                const TextEdit edit{{a, b}, std::u16string(static_cast<std::size_t>(below(4)), u'x')};
                wrappers.map(edit);
                std::vector<WrapperFolds::Entry> mapped;
                for (const auto& [start, hidden] : list) {
                    const std::int64_t to = mapThroughEdit(start, edit);
                    if (mapped.empty() || mapped.back().first != to)
                        mapped.push_back({to, {mapThroughEdit(hidden.start, edit), mapThroughEdit(hidden.end, edit)}});
                }
                list = std::move(mapped);
            }
        }
        EXPECT_EQ(std::vector<WrapperFolds::Entry>(wrappers.begin(), wrappers.end()), list) << round;
    }
}

} // namespace
} // namespace quivane
