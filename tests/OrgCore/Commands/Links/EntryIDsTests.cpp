/*
 * Checks reading a property from an entry's drawer and the command that gives an entry an ID. The
 * lookup takes the drawer at its proper place below the heading, or near the top of the file
 * before the first heading. CreateID relies on the same notion of an entry: it calls its generator
 * when no ID exists and otherwise commits a step without edits. The tests pass in their own
 * generators to get known IDs, and the random one is checked by its form.
 */
#include "OrgCore/Commands/Engine/EntryFields.h"
#include "OrgCore/Commands/Links/EntryIDs.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

namespace quivane {
namespace {

using testing::bufferFor;
using testing::runCommandText;

TEST(EntryProperty, FindsTheDrawerOnlyWhereItBelongs) {
    struct Case {
        const char* name;
        const char16_t* fixture;
        std::optional<std::u16string> id;
    };
    // The drawer may follow the heading directly or after one planning line; a second planning
    // line or a blank line cuts it off. At file level comment lines may come first, but a keyword
    // line may not.
    const Case cases[] = {
        {"right after the heading", u"|* H\n:PROPERTIES:\n:ID: abc\n:END:\n", u"abc"},
        {"after one planning line", u"|* H\nSCHEDULED: <2024-03-05 Tue>\n:PROPERTIES:\n:ID: abc\n:END:\n", u"abc"},
        {"not after two planning lines",
         u"|* H\nSCHEDULED: <2024-03-05 Tue>\nDEADLINE: <2024-03-06 Wed>\n:PROPERTIES:\n:ID: abc\n:END:\n",
         std::nullopt},
        {"not after a blank line", u"|* H\n\n:PROPERTIES:\n:ID: abc\n:END:\n", std::nullopt},
        {"any letter case, blanks trimmed", u"|* H\n:properties:\n  :id:   abc  \n:end:\n", u"abc"},
        {"an empty value gives way to a later line", u"|* H\n:PROPERTIES:\n:ID:\n:ID: x\n:END:\n", u"x"},
        {"a missing property", u"|* H\n:PROPERTIES:\n:OTHER: y\n:END:\n", std::nullopt},
        {"the file level after comments", u"|# one\n#\n# two\n:PROPERTIES:\n:ID: f\n:END:\n* H\n", u"f"},
        {"a keyword line hides the file drawer", u"|#+TITLE: T\n:PROPERTIES:\n:ID: f\n:END:\n", std::nullopt},
        {"a name with pattern characters", u"|* H\n:PROPERTIES:\n:I.D: no\n:ID: yes\n:END:\n", u"yes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = bufferFor(c.fixture);
        EXPECT_EQ(entryProperty(*b, u"ID"), c.id);
        // A lookup must leave point where it was.
        EXPECT_EQ(b->point(), 0);
    }
    auto b = bufferFor(u"|* H\n:PROPERTIES:\n:A.B: dot\n:END:\n");
    EXPECT_EQ(entryProperty(*b, u"A.B"), u"dot");
}

TEST(CreateID, AddsOneIDAndKeepsTheCaret) {
    int calls = 0;
    // The generator numbers its results, so "id-1" comes from the first call, and the counter
    // shows whether a run asked for an ID at all.
    const CreateID create([&] {
        ++calls;
        return u"id-" + std::u16string(1, static_cast<char16_t>(u'0' + calls));
    });
    EXPECT_EQ(runCommandText(create, u"* H\nBo|dy\n"), "* H\n:PROPERTIES:\n:ID:       id-1\n:END:\nBo|dy\n");
    EXPECT_EQ(runCommandText(create, u"* H\n:PROPERTIES:\n:ID: old\n:END:\nBo|dy\n"),
              "* H\n:PROPERTIES:\n:ID: old\n:END:\nBo|dy\n");
    // The entry that had an ID did not use up a number, which is why the next new ID is "id-2".
    EXPECT_EQ(calls, 1);
    // Before the first heading the file gets the ID; the caret stays after
    // the text inserted above it.
    EXPECT_EQ(runCommandText(create, u"Intro |text\n* H\n"),
              ":PROPERTIES:\n:ID:       id-2\n:END:\nIntro |text\n* H\n");
    EXPECT_EQ(calls, 2);
}

TEST(CreateID, RunningTwiceAddsOneLine) {
    const CreateID create([] { return std::u16string(u"fixed"); });
    const auto first = testing::makeContext(u"* H\n|x\n");
    const auto step = create.run(first);
    ASSERT_TRUE(step.isCommit());
    ASSERT_EQ(step.editResult()->edits.size(), 1u);
    // The text after the first run, caret included, becomes the input of the second.
    const auto text = testing::applyStep(first, step);
    const auto second = create.run(testing::makeContext(text));
    // Finding an ID is a success and not a failure: the step still commits, with an empty edit
    // list.
    ASSERT_TRUE(second.isCommit());
    EXPECT_TRUE(second.editResult()->edits.empty());
}

TEST(CreateID, RandomIDsAreVersionFourUUIDs) {
    const auto a = EntryIDs::randomUUID();
    const auto b = EntryIDs::randomUUID();
    EXPECT_NE(a, b);
    // The length must hold before the loop and the fixed positions below index into the string.
    ASSERT_EQ(a.size(), 36u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(a[i], u'-');
        } else {
            EXPECT_TRUE((a[i] >= u'0' && a[i] <= u'9') || (a[i] >= u'a' && a[i] <= u'f')) << i;
        }
    }
    // Unit 14 is the version digit and unit 19 holds the variant, which limits it to 8, 9, a or b.
    EXPECT_EQ(a[14], u'4');
    EXPECT_NE(std::u16string_view(u"89ab").find(a[19]), std::u16string_view::npos);
}

} // namespace
} // namespace quivane
