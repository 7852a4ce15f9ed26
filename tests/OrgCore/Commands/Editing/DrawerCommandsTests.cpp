/*
 * Runs two editing commands on marked texts: one wraps a place or a region in a named drawer, the
 * other changes the bullet type of the list at the caret. The drawer helper answers the name
 * prompt in advance, so the layout cases see the finished text.
 */
#include <gtest/gtest.h>

#include "OrgCore/Commands/Editing/DrawerCommands.h"
#include "OrgCore/Commands/Registry/CommandRegistry.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

using namespace quivane;
using namespace quivane::testing;

namespace {

std::string drawer(std::u16string_view fixture, std::u16string name) {
    ContextOptions o;
    // The answer is stored under the prompt's key "drawer", so the command goes straight on to the
    // insertion.
    o.answers[u"drawer"] = std::move(name);
    return runCommandText(InsertDrawer(), fixture, o);
}

} // namespace

TEST(InsertDrawer, AsksAndRefusesBadNames) {
    const auto step = InsertDrawer().run(makeContext(u"|"));
    ASSERT_TRUE(step.isPrompt());
    EXPECT_EQ(step.promptValue()->key, u"drawer");
    EXPECT_EQ(step.promptValue()->message, u"Drawer:");
    EXPECT_TRUE(step.promptValue()->requireMatch);
    // Blanks, colons and the empty name are refused even when given as a ready answer.
    for (const char16_t* bad : {u"A B", u"", u"A:B"})
        EXPECT_EQ(drawer(u"x|", bad), "failed: Invalid drawer name") << utf8(bad);
}

TEST(InsertDrawer, Layouts) {
    // One mark is a caret, two are a region. Blank lines at a region's edges stay outside the
    // drawer. A region that ends inside a line splits it, so "bc|de" leaves "de" below :END:.
    // Ending at a heading's first column is allowed, but one unit further the region holds part of
    // the heading and is refused.
    const struct {
        const char* name;
        std::u16string_view fixture;
        std::string expected;
    } cases[] = {
        {"at a line end", u"text|", "text\n:LOGBOOK:\n|\n:END:\n"},
        {"at a line start", u"a\n|b", "a\n:LOGBOOK:\n|\n:END:\nb"},
        {"two whole lines", u"|a\nb\n|c", ":LOGBOOK:\na\nb|\n:END:\nc"},
        {"blank lines stay outside", u"|\n\na\n\n|", "\n\n:LOGBOOK:\na|\n:END:\n\n"},
        {"region ending mid-line", u"|a\nbc|de", ":LOGBOOK:\na\nbc\n:END:|\nde"},
        {"ending at a heading's start", u"|a\n|* H\n", ":LOGBOOK:\na|\n:END:\n* H\n"},
        {"holding a heading", u"|a\n* |H\n", "failed: Drawers cannot contain headlines"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(drawer(c.fixture, u"LOGBOOK"), c.expected) << c.name;
}

TEST(CycleBullet, CyclesTheListAtTheCaret) {
    ASSERT_TRUE(Commands::command(u"org.item.bullet-next"));
    EXPECT_EQ(Commands::command(u"org.item.bullet-previous")->title(), u"Previous Bullet Type");
    EXPECT_FALSE(CycleBullet(false).applies(makeContext(u"text|")));
    EXPECT_TRUE(CycleBullet(false).applies(makeContext(u"- a|\n")));
    EXPECT_EQ(runCommandText(CycleBullet(false), u"- a|\n- b\n"), "+ a|\n+ b\n");
    // true steps backward: from "-" the cycle wraps round to "1)", the type that follows "1."
    // going forward. The whole list changes and the numbers are filled in.
    EXPECT_EQ(runCommandText(CycleBullet(true), u"- a|\n- b\n"), "1) a|\n2) b\n");
    EXPECT_EQ(runCommandText(CycleBullet(false), u"1. a|\n2. b\n"), "1) a|\n2) b\n");
    // run makes its own check, so it fails cleanly even where applies is false.
    EXPECT_EQ(runCommandText(CycleBullet(false), u"text|"), "failed: Not at an item");
}
