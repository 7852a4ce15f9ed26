// The display-side models of the editor's text: the line index, the
// attribute runs and the undo history, against plain recomputation.

#include <random>

#include <gtest/gtest.h>

#include "EditorTesting.h"
#include "OrgEditorQt/AttributeStore.h"
#include "OrgEditorQt/EditorText.h"
#include "OrgEditorQt/LineIndex.h"
#include "OrgEditorQt/UndoManager.h"

namespace quivane {
namespace {

using testing::documentOf;

TEST(LineIndex, StartsAndLines) {
    EXPECT_EQ(LineIndex(u"").starts(), (std::vector<std::int64_t>{0}));
    EXPECT_EQ(LineIndex(u"").line(0), 1);
    LineIndex two(u"a\nb\n");
    EXPECT_EQ(two.starts(), (std::vector<std::int64_t>{0, 2, 4}));
    EXPECT_EQ(two.line(4), 3);
    EXPECT_EQ(two.line(-5), 1);
    // A carriage return is ordinary text.
    EXPECT_EQ(LineIndex(u"a\r\nb\rc").starts(), (std::vector<std::int64_t>{0, 3}));
}

TEST(LineIndex, ReplaceAcrossLines) {
    std::u16string text = u"a\nb\nc";
    LineIndex index(text);
    index.replace(0, 3, u"x");
    EXPECT_EQ(index.starts(), (std::vector<std::int64_t>{0, 2}));
}

TEST(LineIndex, RandomEditsEqualAFreshIndex) {
    // Edits here and there, so that the shift kept aside for later lines
    // moves both ways, and runs of edits near the end while the gap stays
    // near the start; each step read through lines and starts, and now and
    // then the whole list of starts.
    std::mt19937 rng(7);
    std::u16string text = u"one\ntwo\n\nthree\r\nfour";
    for (int k = 0; k < 60; ++k) text += u"\nline";
    LineIndex index(text);
    const std::u16string pieces[] = {u"", u"x", u"\n", u"ab\ncd", u"\n\n", u"\r\n", u"tail\n"};
    for (int i = 0; i < 2000; ++i) {
        auto n = static_cast<std::int64_t>(text.size());
        std::int64_t a = std::uniform_int_distribution<std::int64_t>(0, n)(rng);
        if (i % 3 != 0) a = std::min(n, std::max<std::int64_t>(0, a / 4)); // often near the start, as typing is
        if (i % 300 >= 200 && i % 3 != 0) a = std::max<std::int64_t>(0, n - a % 12);
        std::int64_t b = std::min(n, a + std::uniform_int_distribution<std::int64_t>(0, 6)(rng));
        const auto& piece = pieces[rng() % std::size(pieces)];
        text.replace(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a), piece);
        index.replace(a, b, piece);
        const LineIndex fresh(text);
        ASSERT_EQ(index.count(), fresh.count()) << "step " << i;
        for (std::int64_t line = 1; line <= fresh.count(); ++line)
            ASSERT_EQ(index.start(line), fresh.start(line)) << "step " << i << " line " << line;
        for (std::int64_t offset = -1; offset <= static_cast<std::int64_t>(text.size()) + 1; ++offset)
            ASSERT_EQ(index.line(offset), fresh.line(offset)) << "step " << i << " offset " << offset;
        if (i % 50 == 0) {
            ASSERT_EQ(index.starts(), fresh.starts()) << "step " << i;
        }
    }
}

TEST(LineIndex, LongLinesAndFarEditsEqualAFreshIndex) {
    // Starts are packed 16 bits from a base a block of lines: lines longer
    // than 65,535 units, edits that put many lines at once, and edits that
    // take many lines or a long stretch away, wherever the gap is, read back
    // as a fresh index does.
    std::mt19937 rng(11);
    std::u16string text;
    for (int k = 0; k < 400; ++k) text += k % 90 == 5 ? std::u16string(70000, u'x') + u"\n" : u"line\n";
    LineIndex index(text);
    const std::u16string longLine = std::u16string(66000, u'y') + u"\nz";
    const std::u16string manyLines(150, u'\n');
    const std::u16string pieces[] = {u"", u"x", u"\n", longLine, manyLines, u"ab\ncd"};
    for (int i = 0; i < 1500; ++i) {
        const auto n = static_cast<std::int64_t>(text.size());
        std::int64_t a = std::uniform_int_distribution<std::int64_t>(0, n)(rng);
        if (i % 4 == 1) a = std::max<std::int64_t>(0, n - a % 300); // near the end
        const std::int64_t reach = i % 37 == 0 ? 100000 : i % 11 == 0 ? 2000 : 4;
        const std::int64_t b = std::min(n, a + std::uniform_int_distribution<std::int64_t>(0, reach)(rng));
        // Long lines now and then, so that the text stays a few megabytes.
        std::size_t which = rng() % std::size(pieces);
        if (which == 3 && (i % 5 != 0 || n > 3000000)) which = 1;
        text.replace(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a), pieces[which]);
        index.replace(a, b, pieces[which]);
        const LineIndex fresh(text);
        ASSERT_EQ(index.starts(), fresh.starts()) << "step " << i;
        for (int k = 0; k < 20; ++k) {
            const std::int64_t offset = std::uniform_int_distribution<std::int64_t>(-1, n + 1)(rng);
            ASSERT_EQ(index.line(offset), fresh.line(offset)) << "step " << i << " offset " << offset;
        }
    }
}

TEST(LineRange, AllTerminatorsAndCRLF) {
    std::u16string text = u"ab\r\ncd\ref\u2028gh\n";
    EXPECT_EQ(lineRange(text, 1, 1), (TextRange{0, 4}));
    EXPECT_EQ(lineRange(text, 4, 4), (TextRange{4, 7}));
    EXPECT_EQ(lineRange(text, 7, 7), (TextRange{7, 10}));
    EXPECT_EQ(lineRange(text, 1, 5), (TextRange{0, 7}));
    EXPECT_EQ(lineRange(text, 13, 13), (TextRange{13, 13}));
}

// Long stretches without a terminator are scanned a block at a time: every
// kind of terminator, just inside or outside a block's edges, is still found
// from any place before or after it, as a scan unit by unit finds it.
TEST(LineRange, TerminatorsAtBlockEdgesInLongStretches) {
    const auto oneByOne = [](std::u16string_view text, std::int64_t start, std::int64_t end) {
        const auto isEnd = [](char16_t c) { return c == u'\n' || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029; };
        const auto n = static_cast<std::int64_t>(text.size());
        std::int64_t lo = start;
        while (lo > 0 && !isEnd(text[lo - 1])) --lo;
        if (lo > 0 && lo < n && text[lo - 1] == u'\r' && text[lo] == u'\n' && lo == start) {
            --lo;
            while (lo > 0 && !isEnd(text[lo - 1])) --lo;
        }
        std::int64_t hi = end > start ? end - 1 : start;
        if (end > start && hi < n && isEnd(text[hi])) {
            if (text[hi] == u'\r' && hi + 1 < n && text[hi + 1] == u'\n') ++hi;
            return TextRange{lo, hi + 1};
        }
        while (hi < n && !isEnd(text[hi])) ++hi;
        if (hi < n) {
            if (text[hi] == u'\r' && hi + 1 < n && text[hi + 1] == u'\n') ++hi;
            ++hi;
        }
        return TextRange{lo, hi};
    };
    for (const std::u16string terminator : {u"\n", u"\r", u"\r\n", u"\u0085", u"\u2028", u"\u2029"}) {
        for (const std::size_t at : {0, 31, 32, 33, 63, 64, 65, 150}) {
            std::u16string text(200, u'x');
            text.replace(at, 0, terminator);
            text.replace(at + 100 < text.size() ? at + 100 : 10, 0, u"\n");
            const auto n = static_cast<std::int64_t>(text.size());
            for (std::int64_t p = 0; p <= n; ++p)
                for (const std::int64_t length : {0, 1, 40}) {
                    const std::int64_t e = std::min(n, p + length);
                    ASSERT_EQ(lineRange(text, p, e), oneByOne(text, p, e)) << at << " " << p << " " << length;
                }
        }
    }
}

// A style told from the others by its pixel size alone, interned.
AttributeStore::AttrId sizedStyle(AttributeStore& store, int size) {
    TextAttributes a;
    a.pixelSize = static_cast<float>(size);
    return store.intern(a);
}

// The styles of sizes 1 to `count`, interned in that order.
std::vector<AttributeStore::AttrId> sizedStyles(AttributeStore& store, int count) {
    std::vector<AttributeStore::AttrId> ids;
    for (int k = 1; k <= count; ++k) ids.push_back(sizedStyle(store, k));
    return ids;
}

// The attribute of every unit, kept the slow way.
struct ReferenceAttributes {
    std::vector<AttributeStore::AttrId> units;
};

TEST(AttributeStore, SetModifyAndRead) {
    std::u16string text = u"hello world\nsecond line\n";
    LineIndex lines(text);
    AttributeStore store;
    store.reset(lines.count());
    auto n = static_cast<std::int64_t>(text.size());
    TextAttributes bold;
    bold.bold = true;
    auto b = store.intern(bold);
    store.set(lines, n, 6, 17, b);
    EXPECT_EQ(store.at(lines, 5), AttributeStore::base);
    EXPECT_EQ(store.at(lines, 6), b);
    EXPECT_EQ(store.at(lines, 12), b);
    EXPECT_EQ(store.at(lines, 17), AttributeStore::base);
    store.modify(lines, n, 0, 8, [](TextAttributes& a) { a.italic = true; });
    EXPECT_TRUE(store.attributes(store.at(lines, 0)).italic);
    EXPECT_FALSE(store.attributes(store.at(lines, 0)).bold);
    EXPECT_TRUE(store.attributes(store.at(lines, 7)).italic && store.attributes(store.at(lines, 7)).bold);
    EXPECT_FALSE(store.attributes(store.at(lines, 8)).italic);
    // Interning gives equal attributes one id.
    EXPECT_EQ(store.intern(bold), b);
}

// Replaces [a, b) of the text by `piece` in the text, its line index and its
// store, and in `ref`, the attributes of every unit kept the slow way.
static void replaceKeepingTrack(std::u16string& text, LineIndex& lines, AttributeStore& store,
                                std::vector<AttributeStore::AttrId>& ref, std::int64_t a, std::int64_t b,
                                const std::u16string& piece) {
    const std::int64_t first = lines.line(a);
    const std::vector<std::int64_t> all = lines.starts();
    std::vector<std::int64_t> oldStarts(all.begin() + (first - 1), all.begin() + lines.line(b));
    text.replace(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a), piece);
    lines.replace(a, b, piece);
    store.replace(first, oldStarts, lines, a, b, static_cast<std::int64_t>(piece.size()));
    ref.erase(ref.begin() + a, ref.begin() + b);
    ref.insert(ref.begin() + a, piece.size(), AttributeStore::base);
}

// After step `i`, the store has a record for each line, every unit reads
// as `ref` has it, and the runs stay as few as they can be, so that a line
// restyled alike looks unchanged: no two neighbours alike, none of a line
// all base.
static void expectKept(const std::u16string& text, const LineIndex& lines, const AttributeStore& store,
                       const std::vector<AttributeStore::AttrId>& ref, int i) {
    ASSERT_EQ(store.lineCount(), static_cast<std::size_t>(lines.count())) << "step " << i;
    for (std::size_t p = 0; p < text.size(); ++p)
        ASSERT_EQ(store.at(lines, static_cast<std::int64_t>(p)), ref[p]) << "step " << i << " unit " << p;
    for (std::int64_t l = 1; l <= lines.count(); ++l) {
        const auto runs = store.look(l).runs;
        for (std::size_t r = 1; r < runs.size(); ++r)
            ASSERT_NE(runs[r - 1].second, runs[r].second) << "step " << i << " line " << l;
        ASSERT_FALSE(runs.size() == 1 && runs[0].second == AttributeStore::base) << "step " << i << " line " << l;
    }
}

TEST(AttributeStore, RandomEditsKeepEveryUnitsAttributes) {
    std::mt19937 rng(11);
    std::u16string text = u"ab\ncdef\n\nghij\nkl";
    LineIndex lines(text);
    AttributeStore store;
    store.reset(lines.count());
    std::vector<AttributeStore::AttrId> ref(text.size(), AttributeStore::base);
    std::vector<AttributeStore::AttrId> ids = sizedStyles(store, 4);
    // And one past the ids a line's record holds: its line of one or two
    // runs takes a place.
    for (int k = 5; ids.back() <= 0x4000; ++k)
        if (const auto id = sizedStyle(store, k); id > 0x4000) ids.push_back(id);
    const std::u16string pieces[] = {u"", u"x", u"\n", u"y\nz", u"\n\n"};
    for (int i = 0; i < 3000; ++i) {
        auto n = static_cast<std::int64_t>(text.size());
        std::int64_t a = std::uniform_int_distribution<std::int64_t>(0, n)(rng);
        std::int64_t b = std::min(n, a + std::uniform_int_distribution<std::int64_t>(0, 5)(rng));
        if (rng() % 2) {
            auto id = ids[rng() % ids.size()];
            store.set(lines, n, a, b, id);
            for (auto p = a; p < b; ++p) ref[static_cast<std::size_t>(p)] = id;
        } else {
            replaceKeepingTrack(text, lines, store, ref, a, b, pieces[rng() % std::size(pieces)]);
        }
        ASSERT_NO_FATAL_FAILURE(expectKept(text, lines, store, ref, i));
    }
}

// Line breaks typed and taken away at and near the ends of lines of many
// runs (their runs before the edit kept where they lie) and of few, and in
// their middles (the runs after the edit moved to the line after it), with
// LF and CR LF: every unit keeps its attributes and the runs stay as few as
// they can be.
TEST(AttributeStore, BreaksInLinesOfManyRunsKeepEveryUnitsAttributes) {
    for (const bool middle : {false, true})
    for (const std::u16string eol : {u"\n", u"\r\n"}) {
        std::mt19937 rng(23);
        std::u16string text;
        for (const int units : {3000, 12, 2000, 5}) text += std::u16string(static_cast<std::size_t>(units), u'w') + eol;
        LineIndex lines(text);
        AttributeStore store;
        store.reset(lines.count());
        std::vector<AttributeStore::AttrId> ref(text.size(), AttributeStore::base);
        const std::vector<AttributeStore::AttrId> ids = sizedStyles(store, 3);
        const auto style = [&](std::int64_t a, std::int64_t b, AttributeStore::AttrId id) {
            store.set(lines, static_cast<std::int64_t>(text.size()), a, b, id);
            for (auto p = a; p < b; ++p) ref[static_cast<std::size_t>(p)] = id;
        };
        for (std::int64_t p = 0; p + 7 < static_cast<std::int64_t>(text.size()); p += 9)
            style(p, p + 1 + static_cast<std::int64_t>(rng() % 6), ids[rng() % ids.size()]);
        const std::u16string pieces[] = {eol, u"", eol + eol, u"x" + eol, u"y"};
        for (int i = 0; i < 400; ++i) {
            const auto n = static_cast<std::int64_t>(text.size());
            // The end of a line, or a few units before it, and up to over its
            // break; or anywhere in it, styled right up to there or not.
            const std::int64_t l = 1 + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(lines.count()));
            const std::int64_t before = middle ? static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(
                                                     std::max<std::int64_t>(1, lines.end(l, n) - lines.start(l))))
                                               : static_cast<std::int64_t>(rng() % 4);
            std::int64_t a = lines.end(l, n) - before;
            a = std::clamp(a, lines.start(l), n);
            const std::int64_t b = std::min(n, a + static_cast<std::int64_t>(rng() % 4));
            replaceKeepingTrack(text, lines, store, ref, a, b, pieces[rng() % std::size(pieces)]);
            if (rng() % 3 == 0) {
                const std::int64_t s = std::uniform_int_distribution<std::int64_t>(0, std::max<std::int64_t>(n - 1, 0))(rng);
                style(s, std::min<std::int64_t>(s + 3, static_cast<std::int64_t>(text.size())), ids[rng() % ids.size()]);
            }
            ASSERT_NO_FATAL_FAILURE(expectKept(text, lines, store, ref, i)) << "end " << eol.size() << " middle " << middle;
        }
    }
}

// A line's runs are kept in a short form while its starts and ids fit in
// 16 bits and it has few runs, in a shorter one still while each run starts
// at most 255 units after the one before and its id is below 256, else in a
// long form. Edits that move runs past 65,535 units and back, ids past
// 65,535 and bursts of many runs make lines change form in both directions,
// as do edits that move runs 255 units apart and back and ids about 255;
// each line then reads as the units' attributes kept the slow way.
TEST(AttributeStore, LinesChangingFormKeepTheirRuns) {
    struct Case {
        const char* name;
        std::int64_t lineLength; // of the first line, edited near `from`
        std::int64_t from;
        std::vector<int> sizes; // the styles used, by their sizes as interned from 1 on
    };
    for (const Case& c : {Case{"starts and ids past 16 bits", 65700, 65450, {1, 2, 3, 65537, 65538, 65539, 65540}},
                          Case{"runs 255 apart and ids about 255", 700, 120, {1, 2, 255, 256, 257, 258}}}) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(29);
        std::u16string text = std::u16string(static_cast<std::size_t>(c.lineLength), u'x') + u"\nab\ncd";
        LineIndex lines(text);
        AttributeStore store;
        store.reset(lines.count());
        const std::vector<AttributeStore::AttrId> all = sizedStyles(store, c.sizes.back());
        std::vector<AttributeStore::AttrId> ids;
        for (const int size : c.sizes) ids.push_back(all[static_cast<std::size_t>(size - 1)]);
        std::vector<AttributeStore::AttrId> ref(text.size(), AttributeStore::base);
        const std::u16string pieces[] = {u"", u"y", std::u16string(40, u'z'), std::u16string(40, u'z'), u"q\nr"};
        for (int i = 0; i < 400; ++i) {
            const auto n = static_cast<std::int64_t>(text.size());
            // Near the place where the long line's starts or distances cross a form's limit.
            const std::int64_t a = std::min<std::int64_t>(c.from + static_cast<std::int64_t>(rng() % 300), n);
            const std::int64_t b = std::min(n, a + std::uniform_int_distribution<std::int64_t>(0, 30)(rng));
            switch (rng() % 4) {
            case 0: { // a run of one unit in two: many runs on one line
                const auto id = ids[rng() % ids.size()];
                for (std::int64_t p = a; p < std::min(n, a + 150); p += 2) {
                    store.set(lines, n, p, p + 1, id);
                    ref[static_cast<std::size_t>(p)] = id;
                }
                break;
            }
            case 1: { // wide enough to take a burst of runs away again
                const auto id = rng() % 2 ? AttributeStore::base : ids[rng() % ids.size()];
                const std::int64_t e = std::min(n, a + static_cast<std::int64_t>(rng() % 300));
                store.set(lines, n, a, e, id);
                std::fill(ref.begin() + a, ref.begin() + e, id);
                break;
            }
            default:
                replaceKeepingTrack(text, lines, store, ref, a, b, pieces[rng() % std::size(pieces)]);
            }
            const auto length = static_cast<std::int64_t>(text.size());
            ASSERT_EQ(store.lineCount(), static_cast<std::size_t>(lines.count())) << "step " << i;
            for (std::int64_t l = 1; l <= lines.count(); ++l) {
                std::vector<AttributeStore::Run> expected;
                for (std::int64_t p = lines.start(l); p < lines.end(l, length); ++p) {
                    const auto id = ref[static_cast<std::size_t>(p)];
                    if (!expected.empty() && expected.back().attributes == id)
                        ++expected.back().end;
                    else
                        expected.push_back({p, p + 1, id});
                }
                ASSERT_EQ(store.lineRuns(lines, length, l), expected) << "step " << i << " line " << l;
            }
        }
    }
}

// A text styled run by run whose runs fill many blocks, with a line of more
// runs than a block holds: every unit keeps its attributes through edits
// that move lines to new places and leave enough unused to pack them again.
// A text styled as the editor styles it, a chunk of lines at a time, each
// chunk first as a whole and then a piece after another in each line,
// holds its runs without the places the lines left as they grew: the store
// grows by the runs' own size and a block or two.
TEST(AttributeStore, StylingPieceByPieceLeavesNoUnusedPlacesBehind) {
    std::u16string text;
    constexpr int lineCount = 40000, chunk = 40;
    for (int i = 0; i < lineCount; ++i)
        text += u"a heading line\n";
    const LineIndex lines(text);
    const auto n = static_cast<std::int64_t>(text.size());
    AttributeStore store;
    store.reset(lines.count());
    std::vector<AttributeStore::AttrId> ids = sizedStyles(store, 5);
    const std::size_t empty = store.bytesUsed();
    std::vector<AttributeStore::AttrId> ref(text.size(), AttributeStore::base);
    const auto set = [&](std::int64_t from, std::int64_t to, AttributeStore::AttrId id) {
        store.set(lines, n, from, to, id);
        std::fill(ref.begin() + from, ref.begin() + to, id);
    };
    for (std::int64_t first = 1; first <= lineCount; first += chunk) {
        const std::int64_t last = std::min<std::int64_t>(first + chunk - 1, lineCount);
        set(lines.start(first) + 1, lines.end(last, n) - 1, ids[4]);
        for (std::int64_t l = first; l <= last; ++l) {
            // Four pieces give the line two more runs each.
            for (std::int64_t k = 0; k < 4; ++k) {
                const std::int64_t from = lines.start(l) + 2 + 3 * k;
                set(from, from + 2, ids[static_cast<std::size_t>(k)]);
            }
        }
    }
    std::size_t runs = 0;
    for (std::int64_t l = 1; l <= lines.count(); ++l)
        runs += store.look(l).runs.size();
    for (std::size_t p = 0; p < text.size(); ++p)
        ASSERT_EQ(store.at(lines, static_cast<std::int64_t>(p)), ref[p]) << "unit " << p;
    const std::size_t block = std::size_t{1} << 14;
    EXPECT_GT(runs, std::size_t{lineCount} * 8);
    EXPECT_LE(store.bytesUsed() - empty, (runs + 2 * block) * 8);
}

// Most styled lines show one style up to their line feed: such a line, and
// one of a single run, takes no place in the blocks. Lines that gain runs
// take places, and give them back when they are down to one or two again;
// every unit keeps its attributes through each change of form, a line held
// so included when an edit splits it or joins it to its neighbour.
TEST(AttributeStore, LinesOfOneOrTwoRunsTakeNoPlaces) {
    std::u16string text;
    constexpr int lineCount = 20000;
    for (int i = 0; i < lineCount; ++i)
        text += u"a line of text\n";
    LineIndex lines(text);
    AttributeStore store;
    store.reset(lines.count());
    std::vector<AttributeStore::AttrId> ids = sizedStyles(store, 3);
    const std::size_t empty = store.bytesUsed();
    std::vector<AttributeStore::AttrId> ref(text.size(), AttributeStore::base);
    const auto set = [&](std::int64_t from, std::int64_t to, AttributeStore::AttrId id) {
        store.set(lines, static_cast<std::int64_t>(text.size()), from, to, id);
        std::fill(ref.begin() + from, ref.begin() + to, id);
    };
    const auto expectEveryUnit = [&](const char* when) {
        for (std::size_t p = 0; p < text.size(); ++p)
            ASSERT_EQ(store.at(lines, static_cast<std::int64_t>(p)), ref[p]) << when << ", unit " << p;
    };
    const auto n = static_cast<std::int64_t>(text.size());
    for (std::int64_t l = 1; l <= lineCount; ++l)
        set(lines.start(l), lines.end(l, n) - (l % 2 ? 1 : 0), ids[0]); // two runs, or one
    expectEveryUnit("one style a line");
    EXPECT_EQ(store.bytesUsed(), empty);
    for (std::int64_t l = 1; l <= lineCount; ++l)
        set(lines.start(l) + 2, lines.start(l) + 6, ids[1]);
    expectEveryUnit("a word styled in each");
    // Lines styled alike share their runs rather than take a place each.
    EXPECT_LT(store.bytesUsed(), empty + lineCount * 8);
    for (std::int64_t l = 1; l <= lineCount; ++l)
        set(lines.start(l), lines.end(l, n), ids[2]);
    expectEveryUnit("one style a line again");
    const std::size_t block = std::size_t{1} << 14;
    EXPECT_LE(store.bytesUsed(), empty + block * 8 + 64); // a block at most, and its pointer
    // A Return inside a held line, a join of two, a letter at the end of the
    // text: the lines' runs follow the text as the units' attributes do.
    struct Edit {
        std::int64_t a, b;
        std::u16string piece;
    };
    const Edit edits[] = {{5, 5, u"\n"}, {lines.end(3, n) - 1, lines.end(3, n), u""}, {n, n, u"z"},
                          {lines.start(7) + 3, lines.start(9) + 2, u"q\nr\ns"}};
    for (const Edit& e : edits) {
        const auto length = static_cast<std::int64_t>(text.size());
        replaceKeepingTrack(text, lines, store, ref, std::min(e.a, length), std::min(e.b, length), e.piece);
        ASSERT_EQ(store.lineCount(), static_cast<std::size_t>(lines.count()));
        expectEveryUnit("after an edit");
    }
    // A line whose first run's id is past the record's room for it takes a
    // place, and gives it up for one that fits there.
    AttributeStore::AttrId high = 0;
    for (int k = 4; high <= 0x4000; ++k) high = sizedStyle(store, k);
    const auto length = static_cast<std::int64_t>(text.size());
    set(lines.start(11), lines.end(11, length) - 1, high);
    expectEveryUnit("an id past the record's");
    set(lines.start(11), lines.end(11, length) - 1, ids[0]);
    expectEveryUnit("back to one that fits");
}

// Styles a heading-like line of the text as the editor's styling does,
// piece by piece: the whole line, then its keyword, its title and its tag.
static void styleAsHeading(const LineIndex& lines, std::int64_t n, AttributeStore& store,
                           std::vector<AttributeStore::AttrId>& ref, const std::vector<AttributeStore::AttrId>& ids,
                           std::int64_t l) {
    const auto set = [&](std::int64_t from, std::int64_t to, AttributeStore::AttrId id) {
        to = std::min(to, lines.end(l, n));
        if (from >= to) return;
        store.set(lines, n, from, to, id);
        std::fill(ref.begin() + from, ref.begin() + to, id);
    };
    const std::int64_t s = lines.start(l);
    set(s, lines.end(l, n), ids[0]);
    set(s, s + 2, ids[1]);
    set(s + 2, s + 6, ids[2]);
    set(s + 7, s + 12, ids[3]);
    set(s + 13, s + 19, ids[4]);
}

// Lines that look alike to the unit, as a file of headings is, share one
// copy of their runs: styling twenty thousand of them costs about nothing
// past their records. Random edits, restyles and folds then change single
// lines (each change made on the line alone, never on the copy the others
// share): every line reads as the units' attributes kept the slow way, and
// as the same lines styled afresh in a new store, with LF and CR LF.
TEST(AttributeStore, LinesThatLookAlikeShareTheirRunsAndChangeAlone) {
    for (const std::u16string eol : {u"\n", u"\r\n"}) {
        SCOPED_TRACE(eol.size() == 1 ? "LF" : "CR LF");
        std::mt19937 rng(37);
        constexpr int lineCount = 20000;
        std::u16string text;
        for (int i = 0; i < lineCount; ++i)
            text += (i % 3 == 2 ? u"" : u"* TODO title :tag:") + eol;
        LineIndex lines(text);
        AttributeStore store;
        store.reset(lines.count());
        const std::vector<AttributeStore::AttrId> ids = sizedStyles(store, 6);
        const std::size_t empty = store.bytesUsed();
        std::vector<AttributeStore::AttrId> ref(text.size(), AttributeStore::base);
        for (std::int64_t l = 1; l <= lines.count(); ++l)
            styleAsHeading(lines, static_cast<std::int64_t>(text.size()), store, ref, ids, l);
        EXPECT_LE(store.bytesUsed(), empty + 4096);
        // Compares the store with `ref`, unit by unit, and with a store
        // styled afresh from `ref`, line by line.
        const auto expectAsAfresh = [&](int step) {
            const auto n = static_cast<std::int64_t>(text.size());
            ASSERT_NO_FATAL_FAILURE(expectKept(text, lines, store, ref, step));
            AttributeStore fresh;
            fresh.reset(lines.count());
            for (std::int64_t p = 0; p < n;) {
                std::int64_t e = p + 1;
                while (e < n && ref[static_cast<std::size_t>(e)] == ref[static_cast<std::size_t>(p)]) ++e;
                fresh.set(lines, n, p, e, fresh.intern(store.attributes(ref[static_cast<std::size_t>(p)])));
                p = e;
            }
            for (std::int64_t l = 1; l <= lines.count(); ++l) {
                const auto runs = store.lineRuns(lines, n, l), afresh = fresh.lineRuns(lines, n, l);
                ASSERT_EQ(runs.size(), afresh.size()) << "step " << step << " line " << l;
                for (std::size_t k = 0; k < runs.size(); ++k) {
                    ASSERT_TRUE(runs[k].start == afresh[k].start && runs[k].end == afresh[k].end &&
                                store.attributes(runs[k].attributes) == fresh.attributes(afresh[k].attributes))
                        << "step " << step << " line " << l << " run " << k;
                }
            }
        };
        ASSERT_NO_FATAL_FAILURE(expectAsAfresh(-1));
        const std::u16string pieces[] = {u"", u"x", eol, u"* TODO title :tag:" + eol, u"DONE "};
        for (int i = 0; i < 600; ++i) {
            const auto n = static_cast<std::int64_t>(text.size());
            const std::int64_t l = 1 + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(lines.count()));
            const std::int64_t a = std::min(n, lines.start(l) + static_cast<std::int64_t>(rng() % 20));
            const std::int64_t b = std::min(n, a + static_cast<std::int64_t>(rng() % 4));
            switch (rng() % 4) {
            case 0:
            case 3:
                replaceKeepingTrack(text, lines, store, ref, a, b, pieces[rng() % std::size(pieces)]);
                break;
            case 1: // a piece of a line restyled, or the whole line again
                if (rng() % 2) {
                    styleAsHeading(lines, n, store, ref, ids, l);
                } else {
                    const auto id = ids[rng() % ids.size()];
                    store.set(lines, n, a, b, id);
                    std::fill(ref.begin() + a, ref.begin() + b, id);
                }
                break;
            default: { // folded and unfolded: the lines after a heading are collapsed
                const bool fold = rng() % 2;
                const std::int64_t to = lines.end(std::min<std::int64_t>(l + 2, lines.count()), n);
                const auto change = [fold](TextAttributes& t) { t.collapsed = fold; };
                store.modify(lines, n, lines.start(l), to, change);
                for (auto p = lines.start(l); p < to; ++p) {
                    TextAttributes t = store.attributes(ref[static_cast<std::size_t>(p)]);
                    change(t);
                    ref[static_cast<std::size_t>(p)] = store.intern(t);
                }
            }
            }
            if (i % 100 == 99) {
                ASSERT_NO_FATAL_FAILURE(expectAsAfresh(i));
            }
        }
    }
}

// Lines of looks all different still keep their runs once the shared
// looks hold all they take: a hundred thousand lines, each styled its own
// way, read back as styled, and give their places back once styled alike.
TEST(AttributeStore, LinesOfLooksAllDifferentKeepTheirRuns) {
    std::u16string text;
    constexpr int lineCount = 100000;
    for (int i = 0; i < lineCount; ++i)
        text += u"a line of some forty units of plain text\n";
    const LineIndex lines(text);
    const auto n = static_cast<std::int64_t>(text.size());
    AttributeStore store;
    store.reset(lines.count());
    const std::vector<AttributeStore::AttrId> ids = sizedStyles(store, 18);
    std::vector<AttributeStore::AttrId> ref(text.size(), AttributeStore::base);
    const auto set = [&](std::int64_t from, std::int64_t to, AttributeStore::AttrId id) {
        store.set(lines, n, from, to, id);
        std::fill(ref.begin() + from, ref.begin() + to, id);
    };
    // Nine words a line, each of one or two units and one of two styles by
    // a digit of the line's number in base four.
    for (std::int64_t l = 1; l <= lineCount; ++l) {
        const std::int64_t s = lines.start(l);
        for (std::int64_t j = 0, k = l - 1; j < 9; ++j, k /= 4)
            set(s + 1 + 4 * j, s + 2 + 4 * j + k % 2, ids[static_cast<std::size_t>(2 * j + k % 4 / 2)]);
    }
    const auto expectEveryUnit = [&](const char* when) {
        for (std::size_t p = 0; p < text.size(); ++p)
            ASSERT_EQ(store.at(lines, static_cast<std::int64_t>(p)), ref[p]) << when << ", unit " << p;
    };
    expectEveryUnit("each line its own way");
    // Most of them took places, given back when each is down to one style:
    // the later half first, so that the places left are moved together
    // while the first lines still share theirs.
    const std::size_t styled = store.bytesUsed();
    EXPECT_GT(styled, std::size_t{lineCount} * 8 + std::size_t{lineCount / 2} * 16);
    for (std::int64_t l = lineCount; l >= 1; --l) {
        set(lines.start(l), lines.end(l, n), ids[0]);
        if (l == lineCount / 2) expectEveryUnit("the later half of one style a line");
    }
    expectEveryUnit("one style a line");
    EXPECT_LT(store.bytesUsed(), styled - std::size_t{lineCount / 2} * 16);
}

TEST(AttributeStore, RunsOfManyBlocksKeepEveryUnitsAttributes) {
    std::mt19937 rng(5);
    std::u16string text;
    for (int i = 0; i < 4000; ++i)
        text += u"abcdefghij\n";
    const auto longLine = static_cast<std::int64_t>(text.size());
    text += std::u16string(17000, u'x') + u"\nend";
    LineIndex lines(text);
    AttributeStore store;
    store.reset(lines.count());
    std::vector<AttributeStore::AttrId> ids = sizedStyles(store, 3);
    auto n = static_cast<std::int64_t>(text.size());
    std::vector<AttributeStore::AttrId> ref(text.size(), AttributeStore::base);
    // The long line has a run for every unit, more than a block holds.
    for (std::int64_t p = 0; p < n; p += p >= longLine ? 1 : 2) {
        const auto id = ids[static_cast<std::size_t>(p) % ids.size()];
        store.set(lines, n, p, p + 1, id);
        ref[static_cast<std::size_t>(p)] = id;
    }
    const auto check = [&](int step) {
        for (std::size_t p = 0; p < text.size(); ++p)
            ASSERT_EQ(store.at(lines, static_cast<std::int64_t>(p)), ref[p]) << "step " << step << " unit " << p;
        // A change to a span of a line of many runs merges them as a change
        // of the whole line would: no two neighbours alike. A part of the
        // line's runs is those runs cut to it.
        const auto length = static_cast<std::int64_t>(text.size());
        for (std::int64_t l = 1; l <= lines.count(); l += 97) {
            const auto runs = store.lineRuns(lines, length, l);
            for (std::size_t k = 1; k < runs.size(); ++k)
                ASSERT_NE(runs[k - 1].attributes, runs[k].attributes) << "step " << step << " line " << l;
        }
        const std::int64_t line = lines.line(std::min(length, longLine));
        const std::int64_t from = lines.start(line) + 4000, to = from + 333;
        std::vector<AttributeStore::Run> cut;
        for (AttributeStore::Run r : store.lineRuns(lines, length, line)) {
            r.start = std::max(r.start, from);
            r.end = std::min(r.end, to);
            if (r.start < r.end) cut.push_back(r);
        }
        ASSERT_EQ(store.lineRuns(lines, length, line, from, to), cut) << "step " << step;
    };
    check(-1);
    const std::u16string pieces[] = {u"", u"x", u"\n", u"y\nz"};
    for (int i = 0; i < 2000; ++i) {
        n = static_cast<std::int64_t>(text.size());
        const std::int64_t a = std::uniform_int_distribution<std::int64_t>(0, n)(rng);
        const std::int64_t b = std::min(n, a + std::uniform_int_distribution<std::int64_t>(0, 10)(rng));
        if (rng() % 3) {
            // Lines grow past their room, run by run.
            for (std::int64_t p = a; p < b; ++p) {
                const auto id = ids[rng() % ids.size()];
                store.set(lines, n, p, p + 1, id);
                ref[static_cast<std::size_t>(p)] = id;
            }
        } else {
            replaceKeepingTrack(text, lines, store, ref, a, b, pieces[rng() % std::size(pieces)]);
        }
        if (i % 500 == 499) check(i);
    }
    check(2000);
    // Cleared and styled again.
    store.reset(lines.count());
    EXPECT_EQ(store.at(lines, 0), AttributeStore::base);
    store.set(lines, static_cast<std::int64_t>(text.size()), 0, 3, ids[0]);
    EXPECT_EQ(store.at(lines, 2), ids[0]);
}

// Changes made through a window on a stretch of a line come out as the same
// changes made on the line: every unit's attributes, and runs merged with no
// two neighbours alike, across the window's edges too. A change across the
// window's edge puts its runs back first; one on another line leaves it.
TEST(AttributeStore, AWindowOnAStretchOfALineChangesItAsTheLineWould) {
    std::mt19937 rng(23);
    const std::u16string text = u"head\n" + std::u16string(3000, u'x') + u"\ntail\n";
    const LineIndex lines(text);
    const auto n = static_cast<std::int64_t>(text.size());
    AttributeStore store;
    store.reset(lines.count());
    std::vector<AttributeStore::AttrId> ids = sizedStyles(store, 3);
    std::vector<AttributeStore::AttrId> ref(text.size(), AttributeStore::base);
    const auto set = [&](std::int64_t a, std::int64_t b, AttributeStore::AttrId id) {
        store.set(lines, n, a, b, id);
        for (auto p = a; p < b; ++p)
            ref[static_cast<std::size_t>(p)] = id;
    };
    // The long line starts with a run every few units.
    for (std::int64_t p = 5; p < 3005; p += 3)
        set(p, p + 1, ids[static_cast<std::size_t>(p) % ids.size()]);
    const auto pick = [&](std::int64_t from, std::int64_t to) {
        return std::uniform_int_distribution<std::int64_t>(from, to)(rng);
    };
    for (int round = 0; round < 300; ++round) {
        // A window in the long line, at its ends now and then, and now and
        // then opened by a range from the line before to the line after.
        const bool across = round % 9 == 0;
        const std::int64_t ws = across ? pick(0, 4) : round % 7 == 0 ? 5 : pick(5, 3004);
        const std::int64_t we = across ? pick(3006, n) : round % 5 == 0 ? 3005 : pick(ws + 1, 3005);
        store.openWindow(lines, n, ws, we);
        for (int k = 0, changes = static_cast<int>(pick(1, 12)); k < changes; ++k) {
            const bool inside = rng() % 8 != 0;
            const std::int64_t a = inside ? pick(ws, we - 1) : pick(0, n - 1);
            const std::int64_t b = inside ? pick(a + 1, we) : std::min(n, a + pick(1, 40));
            if (rng() % 2) {
                set(a, b, ids[rng() % ids.size()]);
            } else {
                store.modify(lines, n, a, b, [](TextAttributes& t) { t.bold = !t.bold; });
                for (auto p = a; p < b; ++p) {
                    TextAttributes t = store.attributes(ref[static_cast<std::size_t>(p)]);
                    t.bold = !t.bold;
                    ref[static_cast<std::size_t>(p)] = store.intern(t);
                }
            }
        }
        store.closeWindow();
        for (std::size_t p = 0; p < text.size(); ++p)
            ASSERT_EQ(store.at(lines, static_cast<std::int64_t>(p)), ref[p])
                << "round " << round << " unit " << p;
        for (std::int64_t l = 1; l <= lines.count(); ++l) {
            const auto runs = store.lineRuns(lines, n, l);
            for (std::size_t k = 1; k < runs.size(); ++k)
                ASSERT_NE(runs[k - 1].attributes, runs[k].attributes) << "round " << round << " line " << l;
        }
    }
    // A range across lines, then a window closed twice.
    store.openWindow(lines, n, 0, 10);
    set(2, 8, ids[0]);
    store.closeWindow();
    store.closeWindow();
    EXPECT_EQ(store.at(lines, 7), ids[0]);
}

// A line of many more runs than a block's slot, styled a stretch after
// another through windows as the editor styles a huge line, grows its place
// where it lies: no old place of it is left behind unused, and the store
// holds its runs and their room to spare, not the places it outgrew. Its
// runs come through letters typed at its start and a break typed and taken
// away near its end (with LF and CR LF) as the slow way has them.
TEST(AttributeStore, AHugeLineStyledStretchByStretchGrowsWhereItLies) {
    for (const std::u16string eol : {u"\n", u"\r\n"}) {
        std::u16string text = std::u16string(150000, u'w') + eol + u"tail" + eol;
        LineIndex lines(text);
        auto n = static_cast<std::int64_t>(text.size());
        AttributeStore store;
        store.reset(lines.count());
        const std::vector<AttributeStore::AttrId> ids = sizedStyles(store, 3);
        const std::size_t empty = store.bytesUsed();
        std::vector<AttributeStore::AttrId> ref(text.size(), AttributeStore::base);
        const std::size_t slot = std::size_t{1} << 14;
        for (std::int64_t from = 0; from < 150000; from += 3000) {
            const std::int64_t to = from + 3000;
            store.openWindow(lines, n, from, to);
            for (std::int64_t p = from; p < to; p += 3) {
                const auto id = ids[static_cast<std::size_t>(p / 3) % ids.size()];
                store.set(lines, n, p, p + 2, id);
                std::fill(ref.begin() + p, ref.begin() + p + 2, id);
            }
            store.closeWindow();
            ASSERT_LE(store.footprint().unusedRuns, slot * 8) << eol.size() << " at " << from;
        }
        const std::size_t runs = store.look(1).runs.size();
        ASSERT_GT(runs, 6 * slot);
        EXPECT_LE(store.bytesUsed() - empty, (runs + runs / 2 + 2 * slot) * 8);
        ASSERT_NO_FATAL_FAILURE(expectKept(text, lines, store, ref, 0));
        for (int i = 1; i <= 3; ++i) {
            replaceKeepingTrack(text, lines, store, ref, 0, 0, u"x");
            ASSERT_NO_FATAL_FAILURE(expectKept(text, lines, store, ref, i));
        }
        replaceKeepingTrack(text, lines, store, ref, 149000, 149000, eol);
        ASSERT_NO_FATAL_FAILURE(expectKept(text, lines, store, ref, 4));
        replaceKeepingTrack(text, lines, store, ref, 149000, 149000 + static_cast<std::int64_t>(eol.size()), u"");
        ASSERT_NO_FATAL_FAILURE(expectKept(text, lines, store, ref, 5));
        n = static_cast<std::int64_t>(text.size());
        // Styled again whole, as the caret entering it restyles it.
        store.set(lines, n, 0, lines.end(1, n), ids[0]);
        std::fill(ref.begin(), ref.begin() + lines.end(1, n), ids[0]);
        ASSERT_NO_FATAL_FAILURE(expectKept(text, lines, store, ref, 6));
    }
}

TEST(UndoManager, TypingCoalescesUntilBroken) {
    UndoManager undo;
    undo.record({0, u"", u"a"}, true);
    undo.record({1, u"", u"b"}, true);
    EXPECT_EQ(undo.undoCount(), 1u);
    undo.breakCoalescing();
    undo.record({2, u"", u"c"}, true);
    EXPECT_EQ(undo.undoCount(), 2u);
    // Typing elsewhere, though nothing broke the run, is a run of its own.
    undo.record({0, u"", u"z"}, true);
    EXPECT_EQ(undo.undoCount(), 3u);
    undo.record({1, u"", u"y"}, true);
    EXPECT_EQ(undo.undoCount(), 3u);
    undo.breakCoalescing();
    undo.beginGroup();
    undo.record({0, u"a", u"A"}, false);
    undo.record({3, u"", u"!"}, false);
    undo.endGroup();
    EXPECT_EQ(undo.undoCount(), 4u);
    // A change after a group never joins it, typing or not.
    undo.record({4, u"", u"d"}, true);
    EXPECT_EQ(undo.undoCount(), 5u);
}

// A step recorded from outside, amid a run of typing and inside a group left
// open (an insert session), stands apart: each undo takes back only its own
// changes, the outside step's in the order that makes its offsets hold.
TEST(UndoManager, AnOutsideStepStandsApartFromTypingAndAnOpenGroup) {
    std::u16string text = u"ab\ncd\n";
    UndoManager undo;
    const UndoManager::Apply apply = [&](std::int64_t s, std::int64_t e, const std::u16string& t) {
        text.replace(static_cast<std::size_t>(s), static_cast<std::size_t>(e - s), t);
        return true;
    };
    const auto edit = [&](UndoManager::Change c, bool typing) {
        text.replace(static_cast<std::size_t>(c.start), c.oldText.size(), c.newText);
        undo.record(std::move(c), typing);
    };
    edit({2, u"", u"x"}, true); // "abx\ncd\n"
    undo.beginGroup();
    edit({0, u"", u"<"}, false); // "<abx\ncd\n"
    // Two lines changed from outside, the last applied first.
    text = u"Q\nCD\n";
    undo.recordStep({{5, u"cd\n", u"CD\n"}, {0, u"<abx\n", u"Q\n"}});
    // Still in the open group.
    edit({0, u"", u">"}, true); // ">Q\nCD\n"
    undo.endGroup();
    edit({1, u"", u"y"}, true); // ">yQ\nCD\n": typing never joins the outside step
    ASSERT_EQ(text, u">yQ\nCD\n");
    const std::u16string expected[] = {u">Q\nCD\n", u"Q\nCD\n", u"<abx\ncd\n", u"abx\ncd\n", u"ab\ncd\n"};
    for (const std::u16string& e : expected) {
        ASSERT_TRUE(undo.undo(apply));
        EXPECT_EQ(text, e);
    }
    EXPECT_FALSE(undo.undo(apply));
    // Redone, the outside step lands as it came.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(undo.redo(apply));
    EXPECT_EQ(text, u"Q\nCD\n");
}

// Random streams of typing, deletion, pastes, undo and redo: the line index
// and the attributes always match the document state's text, and undoing
// everything gives the original text back (CRLF files included).
TEST(EditorText, RandomEditStreamsStayConsistent) {
    for (std::u16string original : {std::u16string(u"* Heading\nbody text\n- item\n"),
                                    std::u16string(u"* A\r\nline one\r\n\r\n** B\r\nend")}) {
        std::mt19937 rng(static_cast<unsigned>(original.size()));
        DocumentState document = documentOf(original);
        EditorText text(document);
        std::vector<std::u16string> history{original};
        std::size_t position = 0; // index into history of the current text
        const std::u16string pieces[] = {u"x", u"\n", u"\r\n", u"* ", u"*bold*", u"", u"paste\nof\nlines\n"};
        auto apply = [&](std::int64_t s, std::int64_t e, const std::u16string& t) {
            text.replace(s, e, t);
            return true;
        };
        for (int i = 0; i < 400; ++i) {
            int action = static_cast<int>(rng() % 10);
            if (action < 6) {
                auto n = text.length();
                std::int64_t a = std::uniform_int_distribution<std::int64_t>(0, n)(rng);
                std::int64_t b = std::min(n, a + std::uniform_int_distribution<std::int64_t>(0, 4)(rng));
                text.replace(a, b, pieces[rng() % std::size(pieces)], action < 3);
                text.undoManager().breakCoalescing();
                history.resize(position + 1);
                history.push_back(text.text());
                ++position;
            } else if (action < 8) {
                if (text.undoManager().undo(apply)) --position;
            } else {
                if (text.undoManager().redo(apply)) ++position;
            }
            ASSERT_EQ(text.text(), history[position]) << "step " << i;
            ASSERT_EQ(text.lines().starts(), LineIndex(text.text()).starts()) << "step " << i;
            ASSERT_EQ(text.attributes().lineCount(), static_cast<std::size_t>(text.lines().count()));
        }
        while (text.undoManager().undo(apply)) {
        }
        EXPECT_EQ(text.text(), original);
        EXPECT_EQ(document.text(), original);
    }
}

// The editor remembers the long line it last found and moves it along with
// edits inside it and on other lines: after letters typed and deleted there,
// line breaks typed into it or next to it, and its units deleted up to a
// "\r" and "\n" that then meet, every answer is the one a fresh scan gives,
// ranges reaching out of the line at either end included.
TEST(EditorText, RememberedLongLineFollowsEdits) {
    const std::u16string line(5000, u'w');
    DocumentState document(documentOf(u"a\r" + line + u"\nb\n" + line + u"\u2028z"));
    EditorText text(document);
    std::mt19937 random(7);
    const std::u16string pieces[] = {u"x", u"yz", u"", u"\n", u"\r", u"\u0085", u"\r\n"};
    for (int step = 0; step < 400; ++step) {
        const auto n = text.length();
        const auto probe = static_cast<std::int64_t>(random() % static_cast<unsigned>(n + 1));
        ASSERT_EQ(text.lineRange(probe, probe), lineRange(text.content(), probe, probe)) << "step " << step;
        // Ranges across lines too, whose answer spans several.
        const auto wide = std::min<std::int64_t>(n, probe + static_cast<std::int64_t>(random() % (step % 3 ? 9 : 9000)));
        ASSERT_EQ(text.lineRange(probe, wide), lineRange(text.content(), probe, wide)) << "step " << step;
        const auto back = std::max<std::int64_t>(0, probe - static_cast<std::int64_t>(random() % (step % 3 ? 9 : 9000)));
        ASSERT_EQ(text.lineRange(back, probe), lineRange(text.content(), back, probe)) << "step " << step;
        // Most edits near the probe, so that they land inside the line it
        // found; some on other lines, before it or after it.
        auto start = std::clamp<std::int64_t>(probe + static_cast<std::int64_t>(random() % 7) - 3, 0, n);
        if (step % 4 == 3) start = static_cast<std::int64_t>(random() % static_cast<unsigned>(n + 1));
        auto end = std::min<std::int64_t>(n, start + static_cast<std::int64_t>(random() % 3));
        if (step % 50 == 49) end = std::min<std::int64_t>(n, start + 4000);
        const auto& piece = pieces[random() % (step % 5 == 0 ? std::size(pieces) : 3)];
        text.replace(start, end, piece);
    }
}

// Line breaks typed into a remembered line and deleted again, as Return and
// BackSpace do at one place of a line of megabytes, each followed by the
// ranges the editor asks about there: the parts, the range across the break
// and the line they make again answer as a fresh scan does, for every line
// ending, at the line's ends too, and where a break meets a "\r" or "\n"
// beside it.
TEST(EditorText, BrokenAndJoinedLongLineIsRemembered) {
    const std::u16string line(9000, u'w');
    for (const std::u16string ending : {u"\n", u"\r\n", u"\r", u"\u2028"}) {
        DocumentState document(documentOf(u"a" + ending + line + ending + line + ending + u"z"));
        EditorText text(document);
        const auto first = static_cast<std::int64_t>(1 + ending.size());
        const std::int64_t places[] = {first, first + 1, first + 4500, first + 8999, first + 9000};
        for (const std::int64_t at : places) {
            for (const std::u16string& typed : {ending, std::u16string(u"\n"), std::u16string(u"\r"),
                                                std::u16string(u"x\r\ny")}) {
                const auto check = [&](const char* when) {
                    const auto n = text.length();
                    // At the parts, at the ends of the line and of the text, and on
                    // the other long line.
                    const auto lineEnd = first + 9000;
                    for (const std::int64_t probe : {first, at - 1, at, at + 1, lineEnd - 1, lineEnd, lineEnd + 1,
                                                     lineEnd + 2, first + 12000, n - 4, n - 3, n - 2, n - 1}) {
                        for (const std::int64_t wide : {std::int64_t{0}, std::int64_t{2}, std::int64_t{10000}}) {
                            const auto s = std::clamp<std::int64_t>(probe, 0, n);
                            const auto e = std::min<std::int64_t>(n, s + wide);
                            ASSERT_EQ(text.lineRange(s, e), lineRange(text.content(), s, e))
                                << when << " at " << at << " probe " << s << " to " << e;
                        }
                    }
                };
                const std::u16string before = text.text();
                check("before");
                text.replace(at, at, typed);
                check("broken");
                text.replace(at, at + static_cast<std::int64_t>(typed.size()), u"");
                check("joined");
                ASSERT_EQ(text.text(), before);
            }
        }
    }
}

TEST(EditorText, RefusedEditChangesNothing) {
    std::string bad = "* A\n\xff\n";
    DocumentState document(std::vector<std::uint8_t>(bad.begin(), bad.end()), OrgSettings{});
    EditorText text(document);
    std::u16string before = text.text();
    EXPECT_THROW(text.replace(0, 0, u"x"), DocumentState::EditError);
    EXPECT_EQ(text.text(), before);
    EXPECT_EQ(text.lines().starts(), LineIndex(before).starts());
    EXPECT_FALSE(text.undoManager().canUndo());
}

} // namespace
} // namespace quivane
