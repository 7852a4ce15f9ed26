/*
 * Checks how a captured Org text is read through its first heading and how a command is applied
 * there. read gathers that heading's fields along with the available keywords and priorities, and
 * prioritiesBetween lists the values between two bounds. applying gives back the changed text, or
 * nothing when there is no heading, no accepted commit or no change.
 */
#include "OrgDocument/CaptureEntry.h"

#include <gtest/gtest.h>

#include "tests/OrgDocument/DocumentTesting.h"

namespace quivane {
namespace {

using testing::LambdaCommand;

// Without answers, a command that asks for one stops at its prompt and the result is empty.
std::optional<std::u16string> applyTo(const OrgCommand& c, std::u16string_view text,
                                    std::map<std::u16string, std::u16string> answers = {}) {
    return CaptureEntry::applying(c, answers, text, OrgSettings::defaults(), EditingOptions::org(), Instant{});
}

TEST(CaptureEntry, ReadsTheFirstHeading) {
    EXPECT_EQ(CaptureEntry::read(u"just text\n", OrgSettings::defaults()), std::nullopt);
    auto e = CaptureEntry::read(u"* TODO [#B] Call mum :home:phone:\nSCHEDULED: <2026-01-05 Mon> DEADLINE: <2026-01-09 Fri>\n"
                                u"* DONE Second :x:\n",
                                OrgSettings::defaults());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->todo, u"TODO");
    EXPECT_EQ(e->priority, u"B");
    EXPECT_EQ(e->tags, (std::vector<std::u16string>{u"home", u"phone"}));
    ASSERT_TRUE(e->scheduled);
    EXPECT_EQ(e->scheduled->start.day, 5);
    ASSERT_TRUE(e->deadline);
    EXPECT_EQ(e->deadline->start.day, 9);
    EXPECT_EQ(e->keywords, (std::vector<std::u16string>{u"TODO", u"DONE"}));
    EXPECT_EQ(e->priorities, (std::vector<std::u16string>{u"A", u"B", u"C"}));

    auto own = CaptureEntry::read(u"#+TODO: NEXT WAIT | DONE DROP\n#+TODO: A B | DONE\n* NEXT x\n", OrgSettings::defaults());
    ASSERT_TRUE(own);
    EXPECT_EQ(own->todo, u"NEXT");
    // Keywords of both lines follow each other in order, and the repeated DONE is kept.
    EXPECT_EQ(own->keywords, (std::vector<std::u16string>{u"NEXT", u"WAIT", u"DONE", u"DROP", u"A", u"B", u"DONE"}));
}

TEST(CaptureEntry, PrioritiesBetweenBounds) {
    // Bounds that read as integers in rising order give numbers; others go by their first
    // character, a whole scalar rather than a UTF-16 unit. From +-1 to - the list thus runs from +
    // through the comma to -.
    struct Case {
        std::u16string highest, lowest;
        std::vector<std::u16string> expected;
    } cases[] = {
        {u"1", u"5", {u"1", u"2", u"3", u"4", u"5"}},
        {u"5", u"1", {}}, // falls back to characters, and "1" comes before "5"
        {u"A", u"C", {u"A", u"B", u"C"}},
        {u"", u"C", {}},
        {u"-1", u"+1", {u"-1", u"0", u"1"}},
        {u"+-1", u"-", {u"+", u",", u"-"}}, // not a number: read as characters
        {u"\U0001F600", u"\U0001F601", {u"\U0001F600", u"\U0001F601"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CaptureEntry::prioritiesBetween({c.highest, c.lowest, u""}), c.expected);
    }
    // Wide ranges are capped, also at the ends of the 64-bit range.
    auto wide = CaptureEntry::prioritiesBetween({u"9223372036854775000", u"9223372036854775807", u""});
    // Both ends count: 5807 - 5000 + 1 = 808. The last value is the largest 64-bit one, so
    // counting on past it would overflow.
    EXPECT_EQ(wide.size(), 808u);
    EXPECT_EQ(wide.back(), u"9223372036854775807");
    EXPECT_EQ(CaptureEntry::prioritiesBetween({u"0", u"9223372036854775807", u""}).size(), 1000u);
    EXPECT_EQ(CaptureEntry::prioritiesBetween({u"\u0001", u"\U0010FFFF", u""}).size(), 1000u);
}

TEST(CaptureEntry, AppliesACommandAtTheFirstHeading) {
    const std::u16string text = u"intro\n* A\n* B\n";
    LambdaCommand todo([](const EditContext& c) {
        return CommandStep::commit(EditResult{c.revision(), {TextEdit{{c.caret() + 2, c.caret() + 2}, u"TODO "}}, {}, {}});
    });
    EXPECT_EQ(applyTo(todo, text), u"intro\n* TODO A\n* B\n");
    EXPECT_EQ(applyTo(todo, u"no heading\n"), std::nullopt);

    auto insert = testing::insertAtCaret();
    EXPECT_EQ(applyTo(insert, text), std::nullopt); // a prompt
    EXPECT_EQ(applyTo(insert, text, {{u"what", u"x"}}), u"intro\nx* A\n* B\n");

    LambdaCommand same([](const EditContext& c) {
        return CommandStep::commit(EditResult{c.revision(), {TextEdit{{6, 7}, u"*"}}, {}, {}});
    });
    // Replacing the star by itself leaves the text as it was, which gives no result.
    EXPECT_EQ(applyTo(same, text), std::nullopt);
    // 700 lies beyond the 14 units of text; the refused edit gives an empty result instead of an
    // exception.
    LambdaCommand outside([](const EditContext& c) {
        return CommandStep::commit(EditResult{c.revision(), {TextEdit{{6, 700}, u"*"}}, {}, {}});
    });
    EXPECT_EQ(applyTo(outside, text), std::nullopt);
    LambdaCommand fails([](const EditContext&) { return CommandStep::failed(u"no"); });
    EXPECT_EQ(applyTo(fails, text), std::nullopt);
}

} // namespace
} // namespace quivane
