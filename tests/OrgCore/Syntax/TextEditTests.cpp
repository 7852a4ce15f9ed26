#include <gtest/gtest.h>

#include <random>

#include "OrgCore/Support/Utf.h"
#include "OrgCore/Syntax/TextEdit.h"

using namespace quivane;

namespace {

std::string show(std::u16string_view s) {
    std::string out;
    for (char16_t u : s) {
        if (u >= 0x20 && u < 0x7F) {
            out += static_cast<char>(u);
        } else {
            char buf[10];
            std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(u));
            out += buf;
        }
    }
    return out;
}

} // namespace

TEST(TextEdit, ApplyReplacesTheRange) {
    EXPECT_EQ((TextEdit{{1, 2}, u"XY"}.apply(u"abc")), u"aXYc");
    EXPECT_EQ((TextEdit{{0, 0}, u">"}.apply(u"abc")), u">abc");
    EXPECT_EQ((TextEdit{{3, 3}, u"!"}.apply(u"abc")), u"abc!");
    EXPECT_EQ((TextEdit{{0, 3}, u""}.apply(u"abc")), u"");
    EXPECT_THROW((TextEdit{{2, 4}, u""}.apply(u"abc")), std::out_of_range);
    EXPECT_THROW((TextEdit{{-1, 0}, u""}.apply(u"abc")), std::out_of_range);
    EXPECT_THROW((TextEdit{{2, 1}, u""}.apply(u"abc")), std::invalid_argument);
}

TEST(TextEdit, BetweenGivesTheSmallestScalarAlignedStretch) {
    struct Case {
        std::u16string from, to;
        std::vector<TextEdit> edits;
    };
    const Case cases[] = {
        {u"same", u"same", {}},
        {u"", u"", {}},
        {u"abc", u"abXc", {{{2, 2}, u"X"}}},
        {u"", u"a", {{{0, 0}, u"a"}}},
        {u"a", u"", {{{0, 1}, u""}}},
        // Same high surrogate, different low one: both units are replaced.
        {u"x\U0001F600", u"x\U0001F601", {{{1, 3}, u"\U0001F601"}}},
        // Same low surrogate, different high one: the suffix gives the low one back.
        {u"x\U0001F600", u"x\U0002F600", {{{1, 3}, u"\U0002F600"}}},
        {u"x\U0001F600y", u"x\U0002F600y", {{{1, 3}, u"\U0002F600"}}},
        // A repeated unit at the seam: the suffix never overlaps the prefix.
        {u"aaa", u"aa", {{{2, 3}, u""}}},
        {u"ab", u"abab", {{{2, 2}, u"ab"}}},
        // The whole old text is the common suffix.
        {u"ab", u"xab", {{{0, 0}, u"x"}}},
        {u"\U0001F600", u"x\U0001F600", {{{0, 0}, u"x"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextEdit::between(c.from, c.to), c.edits) << show(c.from) << " -> " << show(c.to);
    }
}

// Applying the edit of any two texts to the first gives the second, and its
// ends never split a surrogate pair of either text.
TEST(TextEdit, BetweenThenApplyRoundTripsRandomPairs) {
    std::mt19937 rng(7);
    const std::u16string alphabet[] = {u"a", u"b", u"\n", u"\U0001F600", u"\U0001F601", u"\U0002F600", u"\u00e9"};
    auto randomText = [&](std::size_t maxScalars) {
        std::u16string s;
        const auto n = rng() % (maxScalars + 1);
        for (std::size_t k = 0; k < n; ++k) s += alphabet[rng() % std::size(alphabet)];
        return s;
    };
    auto splitsPair = [](std::u16string_view s, std::int64_t at) {
        return at > 0 && at < static_cast<std::int64_t>(s.size()) && (s[static_cast<std::size_t>(at)] & 0xFC00) == 0xDC00;
    };
    for (int round = 0; round < 5000; ++round) {
        std::u16string a = randomText(8);
        std::u16string b = round % 2 ? randomText(8) : a;
        if (round % 2 == 0 && !b.empty()) {
            // A small edit of a, so that long prefixes and suffixes are common.
            b.insert(rng() % (b.size() + 1), alphabet[rng() % std::size(alphabet)]);
        }
        const auto edits = TextEdit::between(a, b);
        ASSERT_LE(edits.size(), 1u);
        ASSERT_EQ(edits.empty(), a == b);
        if (edits.empty()) continue;
        const TextEdit& e = edits[0];
        EXPECT_EQ(e.apply(a), b) << show(a) << " -> " << show(b);
        EXPECT_FALSE(splitsPair(a, e.range.start) || splitsPair(a, e.range.end)) << show(a) << " -> " << show(b);
        const auto newEnd = e.range.start + static_cast<std::int64_t>(e.replacement.size());
        EXPECT_FALSE(splitsPair(b, e.range.start) || splitsPair(b, newEnd)) << show(a) << " -> " << show(b);
    }
}
