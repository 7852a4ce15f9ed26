#include <gtest/gtest.h>

#include "InlineTestSupport.h"
#include "OrgCore/Parser/Inline.h"
#include "OrgCore/Support/Utf.h"

#include <string>
#include <string_view>

using namespace quivane;
using quivane::inline_test::definedCandidate;
using quivane::inline_test::definedPastWords;

// The search reads thirty-two units a step, the unit after a step's last
// with them, and the rest as the thirty-two that end at `to`. Each way of
// starting an object (with the unit before it that keeps or rules it out)
// is put at every offset of two steps in a filler, and searched for from
// before it, at it and after it, with the text ending at every length after
// it. Among the units before a marker are those from 0x8000 on, which the
// vector steps read as a zero byte.
TEST(InlineCandidates, SearchAgreesWithTheDefinitionAtEveryOffsetAndLength) {
    const std::u16string starts[] = {
        u"$", u"<", u"@", u"[", u"\\", u"^", u"_", u"{",
        u" *x", u"x*x", u"(+x", u"\u00E9/x", u"\U0001F600=x", u"\uAC00~x", u"\t=x", u"\"~x", u"}*x",
        u" ca", u"xca", u"_fi", u" ht", u"1ma", u"-sr", u" cb", u"\u0163a", u"\u00E9s\u0172",
        u" call_x", u" call_", u" callx", u" src_", u" srcx", u" http", u" mail", u" file", u" fil",
        // Runs of starts the unit before rules out, which a step judges at
        // once after the first two, with one kept among them or after them.
        u"x*x/x+x=x~\uAC00*x", u"x*x*x*\U0001F600=x", u"x*x*x*x* *x", u"xcaxfixhtxma sr", u"1ma2ma3ma\u00E9ma",
    };
    for (const auto& start : starts) {
        for (std::size_t offset = 1; offset <= 64; ++offset) {
            std::u16string text(offset, u'x');
            text += start;
            text.append(80 - text.size(), u'x');
            const std::u32string units(text.begin(), text.end());
            const std::u32string scalars = toScalars(text);
            SCOPED_TRACE(utf16ToUtf8(text));
            for (const std::size_t from : {std::size_t{1}, offset, offset + 1}) {
                for (std::size_t to = from; to <= text.size(); ++to) {
                    ASSERT_EQ(nextObjectCandidate(text.data(), from, to), definedCandidate(units.data(), from, to))
                        << "units " << from << ".." << to;
                    ASSERT_EQ(nextObjectCandidatePastWords(text.data(), from, to),
                              definedPastWords(units.data(), from, to))
                        << "units past words " << from << ".." << to;
                    if (to > scalars.size()) continue;
                    ASSERT_EQ(nextObjectCandidate(scalars.data(), from, to), definedCandidate(scalars.data(), from, to))
                        << "scalars " << from << ".." << to;
                    ASSERT_EQ(nextObjectCandidatePastWords(scalars.data(), from, to),
                              definedPastWords(scalars.data(), from, to))
                        << "scalars past words " << from << ".." << to;
                }
            }
        }
    }
}

// Text where most steps of thirty-two units hold a start that the unit
// before rules out ("+" and "/" inside the words of base64) is searched
// with those ruled out a step at once, until steps without any start come
// again. The start to find is put at every offset after such text, after a
// stretch without starts short of and past the length that ends that way,
// and after one marker that a unit from 0x8000 on (read as a zero byte)
// keeps.
TEST(InlineCandidates, SearchThroughStartsRuledOutByTheUnitBefore) {
    const std::u16string dense = [] {
        std::u16string s;
        while (s.size() < 200) s += u"Qm9v+dGhl/YWJj+ZGVm";
        return s;
    }();
    const std::u16string kept[] = {u" *x", u"(+x", u"$", u" http", u"\u00E9/x", u"\uAC00~x", u"x_x"};
    for (const std::size_t quiet : {std::size_t{0}, std::size_t{7 * 32}, std::size_t{8 * 32 + 5}, std::size_t{10 * 32}}) {
        for (const auto& start : kept) {
            for (std::size_t offset = 0; offset < 70; ++offset) {
                std::u16string text = u"x" + dense + std::u16string(quiet, u'x') + dense.substr(0, offset) + start;
                text += dense.substr(0, 40);
                const std::u32string units(text.begin(), text.end());
                SCOPED_TRACE(utf16ToUtf8(text));
                for (const std::size_t to : {text.size(), text.size() - 37}) {
                    ASSERT_EQ(nextObjectCandidatePastWords(text.data(), 1, to), definedPastWords(units.data(), 1, to))
                        << "quiet " << quiet << " offset " << offset << " to " << to;
                    ASSERT_EQ(nextObjectCandidate(text.data(), 1, to), definedCandidate(units.data(), 1, to))
                        << "quiet " << quiet << " offset " << offset << " to " << to;
                    ASSERT_EQ(nextObjectCandidatePastWords(units.data(), 1, to), definedPastWords(units.data(), 1, to))
                        << "scalars quiet " << quiet << " offset " << offset << " to " << to;
                }
            }
        }
    }
}
