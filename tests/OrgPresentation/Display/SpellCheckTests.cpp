/*
 * Checks which stretches of an Org text the spell checker passes over. The tests that parse a
 * document ask SpellCheck::skipped for its ranges and hold pieces of the text against them: some
 * pieces must lie inside one range, others must not be touched at all. A separate test gives plain
 * ranges to SpellCheck::checkable, which takes the skipped ones out of a span.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "OrgCore/Parser/Parser.h"
#include "OrgPresentation/Display/SpellCheck.h"
#include "tests/OrgPresentation/PresentationTesting.h"

using namespace quivane;

namespace {

// Whether some skipped range covers all of [start, start + length).
bool skippedWhole(const std::vector<TextRange>& skipped, std::u16string_view text, std::u16string_view piece) {
    // The first occurrence counts, so a piece must not turn up earlier in the fixture. One range
    // has to cover the piece alone; two ranges that meet in its middle are not enough.
    auto at = static_cast<std::int64_t>(text.find(piece));
    EXPECT_GE(at, 0) << "fixture lacks a piece";
    auto end = at + static_cast<std::int64_t>(piece.size());
    return std::any_of(skipped.begin(), skipped.end(), [&](const TextRange& r) { return r.start <= at && end <= r.end; });
}

// One shared character with one range is enough here, so false for a piece of the text means that
// all of it is left for checking.
bool touched(const std::vector<TextRange>& skipped, std::u16string_view text, std::u16string_view piece) {
    auto at = static_cast<std::int64_t>(text.find(piece));
    TextRange r{at, at + static_cast<std::int64_t>(piece.size())};
    return std::any_of(skipped.begin(), skipped.end(), [&](const TextRange& s) { return s.overlaps(r); });
}

TEST(SpellCheck, SkipsMarkupCodeAndDataKeepsProse) {
    const std::u16string text =
        u"#+TITLE: Speling titel\n"
        u"* TODO [#A] Headng wurds :tagg:\n"
        u"SCHEDULED: <2024-01-02 Tue>\n"
        u":PROPERTIES:\n:ID: abcdx\n:END:\n"
        u":NOTES:\ndrawr body\n:END:\n"
        u"- [ ] itemm txt with ~codde~ and [[https://exmple.org][descrptn]]\n"
        u"# commnt line\n"
        u"#+BEGIN_SRC python\nprnt(x)\n#+END_SRC\n"
        u"#+begin_quote\nquoet body\n#+end_quote\n";
    auto skipped = SpellCheck::skipped(OrgParser::parse(text, OrgSettings::defaults()));
    // The bare "*" finds the heading's star because the title line before it has none. A link is
    // skipped together with its description, and a title line with its value.
    for (std::u16string_view piece : {u"#+TITLE: Speling titel", u"*", u"TODO", u"[#A]", u":tagg:",
                                      u"SCHEDULED: <2024-01-02 Tue>", u":ID: abcdx", u":NOTES:\n", u"[ ]",
                                      u"~codde~", u"[[https://exmple.org][descrptn]]", u"prnt(x)", u"#+BEGIN_SRC python\n",
                                      u"#+begin_quote\n", u"#+end_quote"})
        EXPECT_TRUE(skippedWhole(skipped, text, piece)) << utf16ToUtf8(piece);
    for (std::u16string_view piece : {u"Headng wurds", u"drawr body", u"itemm txt", u"commnt line", u"quoet body"})
        EXPECT_FALSE(touched(skipped, text, piece)) << utf16ToUtf8(piece);
}

TEST(SpellCheck, CheckableParts) {
    // Skipped ranges may come unsorted and overlapping: {5, 8} and {3, 6} together take out 3 to
    // 8, which leaves 0 to 3 and 8 to 20.
    EXPECT_EQ(SpellCheck::checkable({0, 20}, {{5, 8}, {3, 6}}), (std::vector<TextRange>{{0, 3}, {8, 20}}));
    EXPECT_TRUE(SpellCheck::checkable({0, 20}, {{0, 25}}).empty());
    EXPECT_EQ(SpellCheck::checkable({0, 20}, {}), (std::vector<TextRange>{{0, 20}}));
}

// Blocks by their kind: code-like blocks whole, in any case, others only by
// their delimiter lines; drawers other than property drawers likewise.
TEST(SpellCheck, BlocksAndDrawersByKind) {
    struct Case {
        std::u16string text;
        std::vector<std::u16string_view> skippedWhole, checked;
    };
    const std::vector<Case> cases = {
        {u"#+BEGIN_SRC python\nx = 1\n#+END_SRC\n", {u"#+BEGIN_SRC python\nx = 1\n#+END_SRC\n"}, {}},
        {u"#+begin_example\nexampl txt\n#+end_example\n", {u"exampl txt"}, {}},
        {u"#+begin_quote\nquoet body\n#+end_quote\n", {u"#+begin_quote\n", u"#+end_quote"}, {u"quoet body"}},
        {u"* H\n:LOGBOOK:\nnoet\n:END:\n", {u":LOGBOOK:\n", u":END:"}, {u"noet"}},
        {u"* H\n:PROPERTIES:\n:Key: valu\n:END:\n", {u":PROPERTIES:\n:Key: valu\n:END:\n"}, {}},
    };
    for (const auto& c : cases) {
        auto skipped = SpellCheck::skipped(OrgParser::parse(c.text, OrgSettings::defaults()));
        for (auto piece : c.skippedWhole) EXPECT_TRUE(skippedWhole(skipped, c.text, piece)) << utf16ToUtf8(piece);
        for (auto piece : c.checked) EXPECT_FALSE(touched(skipped, c.text, piece)) << utf16ToUtf8(piece);
    }
}

} // namespace
