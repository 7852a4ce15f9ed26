#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utf16.h>

#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/TextSearch.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Support/UtfAppend.h"

using namespace quivane;

TEST(Utf, RoundTripsAndReplacesIllFormedSequences) {
    struct Case {
        std::string bytes;
        std::u16string text;
    };
    const Case cases[] = {
        {"", u""},
        {"plain", u"plain"},
        {"\xC3\xA9t\xC3\xA9", u"été"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"a\xFF" "b", u"a\uFFFDb"},
        {"\xE2\x82", u"\uFFFD"},           // truncated sequence: one replacement
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // encoded surrogate
        {"\xC0\xAF", u"\uFFFD\uFFFD"},     // overlong
        // ASCII runs longer than a word, with other sequences and a bad
        // byte at and across word boundaries
        {"abcdefgh\xC3\xA9ijklmnopq", u"abcdefgh\u00E9ijklmnopq"},
        {"abcdefg\xF0\x9F\x98\x80hijklmnop\xFF", u"abcdefg\U0001F600hijklmnop\uFFFD"},
        {"0123456789abcdef\xE2\x82", u"0123456789abcdef\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8ToUtf16(c.bytes), c.text) << c.bytes;
    }
    EXPECT_TRUE(isValidUtf8("\xC3\xA9\xF0\x9F\x98\x80"));
    EXPECT_FALSE(isValidUtf8("a\xFF"));
    EXPECT_FALSE(isValidUtf8("\xE2\x82"));
    EXPECT_TRUE(isValidUtf8("0123456789abcdef\xC3\xA9" "0123456789"));
    EXPECT_FALSE(isValidUtf8("0123456789abcdef" "0123456\xFF"));
    EXPECT_EQ(utf16ToUtf8(u"\U0001F600é"), "\xF0\x9F\x98\x80\xC3\xA9");
    EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
    // Runs of ASCII around other units, and surrogates paired greedily from
    // the left: a lead before a lead, a trail after a pair and a lead at the
    // end each become U+FFFD.
    const std::u16string mixed = std::u16string(u"abcdefg\u00E9hijk\u20ACl") + char16_t(0xD83D) + char16_t(0xD83D) +
                                 char16_t(0xDE00) + char16_t(0xDE00) + u"mnop" + char16_t(0xD83D);
    EXPECT_EQ(utf16ToUtf8(mixed), "abcdefg\xC3\xA9hijk\xE2\x82\xAC"
                                  "l\xEF\xBF\xBD\xF0\x9F\x98\x80\xEF\xBF\xBDmnop\xEF\xBF\xBD");
    EXPECT_EQ(utf16ToUtf8(u""), "");
    EXPECT_EQ(toScalars(u"a\U0001F600"), U"a\U0001F600");
    EXPECT_EQ(fromScalars(U"a\U0001F600"), u"a\U0001F600");
}

// ASCII is encoded many units a step: a lone lead, a lone trail, a pair and
// characters of two and three bytes at every place in and past such a run
// come out whole, appended after bytes already there.
TEST(Utf, EncodesWhereverOtherUnitsFallInAnAsciiRun) {
    const std::pair<std::u16string, std::string> pieces[] = {
        {std::u16string(1, char16_t(0xD83D)), "\xEF\xBF\xBD"},
        {std::u16string(1, char16_t(0xDE00)), "\xEF\xBF\xBD"},
        {std::u16string(1, char16_t(0xDE00)) + char16_t(0xD83D), "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
    };
    for (const auto& [units, bytes] : pieces)
        for (std::size_t lead = 0; lead < 36; ++lead) {
            const std::u16string text = std::u16string(lead, u'a') + units + std::u16string(20, u'b');
            const std::string expected = std::string(lead, 'a') + bytes + std::string(20, 'b');
            EXPECT_EQ(utf16ToUtf8(text), expected) << lead;
            std::vector<std::uint8_t> out{'x'};
            appendUtf8(out, text);
            EXPECT_EQ(std::string(out.begin(), out.end()), "x" + expected) << lead;
        }
}

// ASCII is decoded many bytes a step: sequences of two to four bytes, a
// truncated one and a bad byte at every place in and past such a run come
// out whole, with the ASCII around them.
TEST(Utf, DecodesWhereverOtherBytesFallInAnAsciiRun) {
    const std::pair<std::string, std::u16string> pieces[] = {
        {"\xC3\xA9", u"\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xE2\x82", u"\uFFFD"},
        {"\xFF", u"\uFFFD"},
    };
    for (const auto& [bytes, units] : pieces)
        for (std::size_t lead = 0; lead < 36; ++lead)
            for (const std::size_t trail : {std::size_t{0}, std::size_t{1}, std::size_t{20}}) {
                const std::string text = std::string(lead, 'a') + bytes + std::string(trail, 'b');
                EXPECT_EQ(utf8ToUtf16(text), std::u16string(lead, u'a') + units + std::u16string(trail, u'b'))
                    << lead << " " << trail;
            }
}

TEST(Unicode, CanonicalEquivalenceAndGraphemes) {
    EXPECT_TRUE(canonicallyEqual(u"e\u0301", u"\u00E9"));
    EXPECT_FALSE(canonicallyEqual(u"e", u"\u00E9"));
    EXPECT_EQ(graphemeCount(u"e\u0301x"), 2);
    EXPECT_EQ(graphemeCount(u"\r\n"), 1);
    EXPECT_EQ(graphemeCount(u"\U0001F468\u200D\U0001F469"), 1);
    EXPECT_EQ(graphemeBoundaries(u""), std::vector<std::int64_t>{0});
    EXPECT_EQ(graphemeBoundaries(u"a\U0001F600b"), (std::vector<std::int64_t>{0, 1, 3, 4}));
    EXPECT_EQ(toUpperFull(u"straße"), u"STRASSE");
    EXPECT_EQ(toLowerFull(u"İ"), u"i\u0307"); // root locale, not Turkish
    // ASCII-only text is mapped without ICU: every ASCII unit must map as it
    // does in a text that goes through ICU (one non-ASCII letter sends it there).
    std::u16string ascii;
    for (char16_t c = 0; c < 0x80; ++c) ascii += c;
    EXPECT_EQ(toLowerFull(ascii) + u"\u00E9", toLowerFull(ascii + u"\u00C9"));
    EXPECT_EQ(toUpperFull(ascii) + u"\u00C9", toUpperFull(ascii + u"\u00E9"));
    EXPECT_TRUE(isBlankScalar(U'\u00A0'));
    EXPECT_TRUE(isBlankScalar(U'\t'));
    EXPECT_FALSE(isBlankScalar(U'\n'));
    EXPECT_TRUE(isLineBreakScalar(U'\u2028'));
}

// Texts without joining units are split without ICU: every unit of the
// basic plane, between others and around CR LF, splits as ICU splits it.
TEST(Unicode, GraphemesWithoutICUAgreeWithICU) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> icuIterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    ASSERT_TRUE(U_SUCCESS(status));
    const auto expected = [&](const std::u16string& text) {
        icuIterator->setText(icu::UnicodeString(false, text.data(), static_cast<int32_t>(text.size())));
        std::vector<std::int64_t> out{0};
        for (int32_t b = icuIterator->next(); b != icu::BreakIterator::DONE; b = icuIterator->next()) out.push_back(b);
        return out;
    };
    for (char32_t u = 1; u < 0x10000; ++u) {
        if (U16_IS_SURROGATE(u)) continue;
        const char16_t c = static_cast<char16_t>(u);
        const char16_t next = static_cast<char16_t>(u + 1 < 0x10000 && !U16_IS_SURROGATE(u + 1) ? u + 1 : u'x');
        const std::u16string text{c, u'x', c, u'\r', u'\n', c, c, next, u'\r', c, u'\n'};
        const auto want = expected(text);
        ASSERT_EQ(graphemeBoundaries(text), want) << "U+" << std::hex << std::uint32_t(u);
        ASSERT_EQ(graphemeCount(text), std::int64_t(want.size()) - 1) << "U+" << std::hex << std::uint32_t(u);
    }
    EXPECT_EQ(graphemeCount(u"\r\r\n\n"), 3);
    EXPECT_EQ(graphemeCount(u"\u2500\u00E9\u00AD"), 3);
}

TEST(TextSearch, ContainsIgnoringASCIICase) {
    EXPECT_TRUE(containsIgnoringASCIICase(u"x\n#+SETUPFILE: a", u"#+setupfile:"));
    EXPECT_TRUE(containsIgnoringASCIICase(u"abc", u""));
    EXPECT_FALSE(containsIgnoringASCIICase(u"ab", u"abc"));
    EXPECT_FALSE(containsIgnoringASCIICase(u"#+setupfile", u"#+setupfile:"));
    // Only ASCII letters of the text fold; the needle is lower-cased in full.
    EXPECT_TRUE(containsIgnoringASCIICase(u"caf\u00E9", u"CAF\u00C9"));
    EXPECT_FALSE(containsIgnoringASCIICase(u"CAF\u00C9", u"caf\u00E9"));
    EXPECT_FALSE(containsIgnoringASCIICase(u"\u00C9", u"\u00C9"));
    // Whole documents are searched eight units at a time: a match at every
    // place of a longer text, first units that fold or only look alike
    // (h with bit 5 set or clear, but never H+1 or a unit above ASCII).
    const std::u16string filler = u"hHhH i\u0148 \u0068x hh HX h-ar h\u00E8ader ";
    for (std::size_t at = 0; at <= filler.size(); ++at) {
        std::u16string text = filler;
        text.insert(at, u"HeAdEr-ArGs");
        EXPECT_TRUE(containsIgnoringASCIICase(text, u"header-args")) << at;
        EXPECT_FALSE(containsIgnoringASCIICase(text, u"header-argz")) << at;
    }
    EXPECT_FALSE(containsIgnoringASCIICase(filler + filler, u"header"));
    EXPECT_TRUE(containsIgnoringASCIICase(filler + u"#+HEADER:", u"#+header:"));
    EXPECT_TRUE(containsIgnoringASCIICase(u"", u""));
    EXPECT_TRUE(containsIgnoringASCIICase(u"a #+SetupFile:", u"#+SETUPFILE:")); // the very end
    EXPECT_FALSE(containsIgnoringASCIICase(u"", u"a"));
}

TEST(Numbers, ParsesCheckedIntegers) {
    EXPECT_EQ(parseInt64(u"42"), 42);
    EXPECT_EQ(parseInt64(u"-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(parseInt64(u"+7"), 7);
    EXPECT_EQ(parseInt64(u"9223372036854775808"), std::nullopt);
    EXPECT_EQ(parseInt64(u""), std::nullopt);
    EXPECT_EQ(parseInt64(u"-"), std::nullopt);
    EXPECT_EQ(parseInt64(u"1 "), std::nullopt);
    EXPECT_EQ(parseInt64(u"\uFF11"), std::nullopt); // full-width digit is not ASCII
    EXPECT_EQ(parseDigits(u"-1"), std::nullopt);
}

TEST(Regex, CompilesOnceMatchesAndReportsErrors) {
    Regex re(u"(a+)(b)?");
    auto m = re.search(u"xxaac", 1);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->start(), 2);
    EXPECT_EQ(m->end(), 4);
    EXPECT_FALSE(m->matched(2));
    EXPECT_EQ(m->group(u"xxaac", 1), u"aa");

    EXPECT_THROW(Regex(u"(unclosed"), RegexError);
    EXPECT_FALSE(Regex::tryCompile(u"[z-a]"));

    // matchAt sees the text before the start for lookbehind, and ^ does not
    // anchor at the start position.
    Regex behind(u"(?<=x)a");
    EXPECT_TRUE(behind.matchAt(u"xa", 1));
    EXPECT_FALSE(Regex(u"^a").matchAt(u"xa", 1));

    EXPECT_TRUE(Regex(u"HELLO", Regex::caseInsensitive).matchesWhole(u"hello"));
    EXPECT_EQ(Regex(u"^b", Regex::multiline).findAll(u"a\nb\nb").size(), 2u);
    EXPECT_EQ(Regex(u"(\\d)").replaceAll(u"a1b2", u"<$1>"), u"a<1>b<2>");
}

TEST(Regex, CatastrophicBacktrackingIsStopped) {
    Regex::setDefaultLimits(50, 8 * 1024 * 1024);
    Regex re(u"(a+)+$");
    std::u16string text(40, u'a');
    text += u"b";
    EXPECT_THROW(re.search(text), RegexError);
    Regex::setDefaultLimits(3000, 8 * 1024 * 1024);
    // The pattern's next use starts afresh under the limits set now.
    EXPECT_TRUE(re.search(u"xaa"));
}

// A pattern's matcher serves one use after another: what one use set (a
// start, visible text before it, bounds) never reaches the next, and a text
// freed after its use is never read again.
TEST(Regex, OneUseLeavesNothingForTheNext) {
    const Regex behind(u"(?<=x)a");
    EXPECT_TRUE(behind.matchAt(u"xa", 1));
    EXPECT_FALSE(behind.search(u"a"));
    EXPECT_FALSE(behind.matchesWhole(u"a"));
    const Regex anchored(u"^a");
    EXPECT_FALSE(anchored.matchAt(u"xa", 1));
    ASSERT_TRUE(anchored.search(u"ab"));
    EXPECT_FALSE(anchored.search(u"ba"));
    EXPECT_TRUE(anchored.matchAt(u"ab", 0));
    const Regex digits(u"\\d+");
    {
        const std::u16string gone = u"abc 123";
        EXPECT_EQ(digits.search(gone)->start(), 4);
    }
    EXPECT_EQ(digits.findAll(u"1 22 333").size(), 3u);
    EXPECT_FALSE(digits.search(u"12", 2));
    EXPECT_TRUE(digits.matchesWhole(u"42"));
    EXPECT_FALSE(digits.matchesWhole(u"42a"));
}
