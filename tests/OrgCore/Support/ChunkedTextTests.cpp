#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include "OrgCore/Support/ChunkedText.h"

using namespace quivane;

namespace {

// A text of `n` units with a line break every `every` (a few dozen unless
// told) and a CR LF now and then.
std::u16string lines(std::size_t n, char16_t letter = u'a', std::size_t every = 37) {
    std::u16string out;
    out.reserve(n);
    for (std::size_t k = 0; out.size() < n; ++k) {
        if (k % every == every - 1) out += k % 3 ? u"\n" : u"\r\n";
        else out += static_cast<char16_t>(letter + k % 26);
    }
    out.resize(n);
    return out;
}

// Every reader of a version agrees with the flat string it stands for.
void expectReads(const ChunkedText& text, const std::u16string& model, std::mt19937& random) {
    ASSERT_EQ(text.size(), model.size());
    ASSERT_EQ(text.flat(), model);
    // Another chunking of the same units is the same text; one unit apart is not.
    EXPECT_TRUE(text.sameUnits(ChunkedText(model)));
    if (!model.empty()) {
        std::u16string other = model;
        const std::size_t changed = random() % other.size();
        other[changed] ^= 1;
        EXPECT_FALSE(text.sameUnits(ChunkedText(other)));
        EXPECT_EQ(text.commonPrefix(ChunkedText(other), ChunkedText::npos), changed);
        EXPECT_EQ(text.commonPrefix(ChunkedText(model), changed / 2), changed / 2);
    }
    for (int k = 0; k < 20 && !model.empty(); ++k) {
        const std::size_t a = random() % model.size(), b = a + random() % (model.size() - a + 1);
        EXPECT_EQ(text.at(a), model[a]);
        EXPECT_EQ(text.substr(a, b - a), model.substr(a, b - a));
        EXPECT_EQ(text.find(u'\n', a), model.find(u'\n', a));
        EXPECT_EQ(text.rfind(u'\n', a), model.rfind(u'\n', a));
        EXPECT_EQ(text.rfind(u'\n', b), model.rfind(u'\n', b));
        const std::size_t inRange = model.substr(0, b).find(u'\r', a);
        EXPECT_EQ(text.find(u'\r', a, b), inRange);
        EXPECT_EQ(text.find(u'\n', a, b), model.substr(0, b).find(u'\n', a));
        // A unit other than the line feed, which no count of the tree's
        // nodes answers: a sparse one is looked for across many chunks.
        EXPECT_EQ(text.rfind(u'\r', b), model.rfind(u'\r', b));
        EXPECT_EQ(text.find(u'A', a, b), model.substr(0, b).find(u'A', a));
        EXPECT_EQ(text.rfind(u'A', a), model.rfind(u'A', a));
    }
}

} // namespace

// Edits of every size at the start, the middle and the end of texts from
// empty to many chunks, each checked against a plain string: inserts that
// split chunks, deletions within one chunk and across many, replacements of
// the whole text.
TEST(ChunkedText, EveryEditReadsBackAsThePlainStringWouldHoldIt) {
    struct Case {
        const char* name;
        std::size_t size;
        int edits;
        std::size_t most; // the longest range and replacement
        std::size_t every = 37; // the units from one line break to the next
    };
    const Case cases[] = {
        {"an empty text filled", 0, 200, 40},
        {"one chunk typed in", 300, 400, 3},
        {"many chunks typed in", 50'000, 2000, 3},
        {"many chunks with long cuts and pastes", 50'000, 300, 20'000},
        {"deep tree cut to little", 400'000, 40, 200'000},
        // Line breaks found across chunks that hold none.
        {"lines of many chunks typed in", 600'000, 400, 3, 150'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(7);
        std::u16string model = lines(c.size, u'a', c.every);
        ChunkedText text(model);
        for (int k = 0; k < c.edits; ++k) {
            const std::size_t from = model.empty() ? 0 : random() % (model.size() + 1);
            const std::size_t to = from + std::min<std::size_t>(random() % (c.most + 1), model.size() - from);
            const std::u16string replacement = lines(random() % (c.most + 1), u'A');
            const ChunkedText before = text;
            const std::u16string old = model;
            text = text.replaced(from, to, replacement);
            model.replace(from, to - from, replacement);
            // The version edited stays as it was.
            if (k % 50 == 0) {
                ASSERT_EQ(before.flat(), old);
                expectReads(text, model, random);
            }
        }
        expectReads(text, model, random);
        text = text.replaced(0, text.size(), u"");
        EXPECT_TRUE(text.empty());
        EXPECT_EQ(text.find(u'a', 0), ChunkedText::npos);
        EXPECT_EQ(text.rfind(u'a'), ChunkedText::npos);
    }
}

TEST(ChunkedText, RangesOutsideTheTextAreRefused) {
    const ChunkedText text(u"one\ntwo\n");
    EXPECT_THROW(text.replaced(3, 2, u""), std::out_of_range);
    EXPECT_THROW(text.replaced(0, 9, u""), std::out_of_range);
    EXPECT_THROW(text.at(8), std::out_of_range);
    EXPECT_THROW(text.substr(9), std::out_of_range);
    std::u16string out;
    EXPECT_THROW(text.read(4, 9, out), std::out_of_range);
    EXPECT_EQ(text.substr(4, 100), u"two\n");
}

// A text of tens of megabytes has its chunks made on several threads: the
// same text, read and edited as one made a chunk at a time.
TEST(ChunkedText, AHugeTextMadeOnThreadsReadsAndEditsAsAnyOther) {
    std::mt19937 random(7);
    std::u16string model = lines((std::size_t{16} << 20) + 12345);
    ChunkedText text(model);
    expectReads(text, model, random);
    const std::size_t middle = model.size() / 2;
    text = text.replaced(middle, middle + 5000, u"* new\n");
    model.replace(middle, 5000, u"* new\n");
    expectReads(text, model, random);
}

// A text made from shared units, small, of many chunks and large enough for
// threads, reads and edits as one made from a copy, and holds the units
// until no version points into them: an edit copies only the chunks it
// changes, so the units stay while any other chunk is theirs.
TEST(ChunkedText, ATextOfSharedUnitsReadsEditsAndLetsThemGo) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{300}, std::size_t{50'000}, (std::size_t{16} << 20) + 7}) {
        SCOPED_TRACE(size);
        std::mt19937 random(3);
        std::u16string model = lines(size);
        auto units = std::make_shared<const std::u16string>(model);
        const std::weak_ptr<const std::u16string> held = units;
        std::optional<ChunkedText> text(std::in_place, units);
        units.reset();
        EXPECT_EQ(held.expired(), size == 0);
        expectReads(*text, model, random);
        for (int k = 0; k < 30; ++k) {
            const std::size_t from = random() % (model.size() + 1);
            const std::size_t to = from + std::min<std::size_t>(random() % (model.size() / 20 + 1), model.size() - from);
            const std::u16string replacement = lines(random() % 40, u'A');
            text = text->replaced(from, to, replacement);
            model.replace(from, to - from, replacement);
        }
        expectReads(*text, model, random);
        // A text of one chunk copied it at the first edit.
        EXPECT_EQ(held.expired(), size <= 300);
        // Every chunk replaced: none points into the units.
        const ChunkedText whole = text->replaced(0, text->size(), model);
        text.reset();
        EXPECT_TRUE(held.expired());
        EXPECT_EQ(whole.flat(), model);
    }
}

// Versions made from one another share most of their trees: the common start
// ends at the first unit an edit changed, whatever was edited after it.
TEST(ChunkedText, TheCommonStartOfTwoVersionsEndsWhereAnEditChangedAUnit) {
    const std::u16string model = lines(200'000);
    const ChunkedText base(model);
    struct Case {
        const char* name;
        std::size_t from, to;
        std::u16string replacement;
        std::size_t common;
    };
    const Case cases[] = {
        {"typed far along", 150'000, 150'000, u"#", 150'000},
        {"typed at the start", 0, 0, u"#", 0},
        {"removed near the end", 199'990, 200'000, u"", 199'990},
        {"the same unit written again", 70'000, 70'001, model.substr(70'000, 1), 200'000},
        {"a run longer than a chunk replaced", 10'000, 30'000, std::u16string(20'000, u'#'), 10'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChunkedText edited = base.replaced(c.from, c.to, c.replacement);
        EXPECT_EQ(edited.commonPrefix(base, ChunkedText::npos), c.common);
        EXPECT_EQ(base.commonPrefix(edited, ChunkedText::npos), c.common);
        // A second edit later on leaves the first one's place as the end.
        const ChunkedText twice = edited.replaced(edited.size() - 5, edited.size(), u"!");
        EXPECT_EQ(twice.commonPrefix(base, ChunkedText::npos), std::min(c.common, twice.size() - 1));
        EXPECT_EQ(twice.commonPrefix(base, 5), std::min<std::size_t>(c.common, 5));
    }
    EXPECT_EQ(ChunkedText().commonPrefix(base, ChunkedText::npos), 0u);
}
