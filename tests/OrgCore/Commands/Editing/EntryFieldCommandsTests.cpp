/*
 * Reads the fields of a heading's entry and writes its title and notes back. Reading and both
 * setters work on the entry around the caret, and text before the first heading belongs to none.
 * `ReplaceChangedText` takes another route: it is built from an old and a new text, and when run
 * it edits only if the stretch it replaces still holds the old text.
 */
#include <gtest/gtest.h>

#include "OrgCore/Commands/Editing/EntryFieldCommands.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

using namespace quivane;
using namespace quivane::testing;

namespace {

// Turns the caret mark into an offset, using 0 when the fixture has no mark. The result is empty
// when no heading precedes the offset.
std::optional<EntryFields> readAt(std::u16string_view fixture) {
    const auto m = unmark(fixture);
    return EntryFields::read(m.text, m.selection.empty() ? 0 : m.selection.front().start, OrgSettings::defaults());
}

} // namespace

TEST(EntryFields, ReadsTheFieldsOfTheEntryAtAnOffset) {
    const auto fields = readAt(u"* TODO [#B] Call Bob :work:phone:\nSCHEDULED: <2024-03-05 Tue> DEADLINE: "
                               u"<2024-03-08 Fri>\n:PROPERTIES:\n:X: 1\n:END:\nFirst| line\nsecond\n\n\n* Next\n");
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->todo, u"TODO");
    EXPECT_EQ(fields->priority, u"B");
    EXPECT_EQ(fields->title, u"Call Bob");
    EXPECT_EQ(fields->tags, (std::vector<std::u16string>{u"work", u"phone"}));
    // Timestamps come back without their angle brackets.
    EXPECT_EQ(fields->scheduled, u"2024-03-05 Tue");
    EXPECT_EQ(fields->deadline, u"2024-03-08 Fri");
    // Planning line and property drawer are left out of the notes, as are the blank lines before
    // the next heading.
    EXPECT_EQ(resultText(fields->notes), u"First line\nsecond");

    const auto bare = readAt(u"** |\n");
    ASSERT_TRUE(bare);
    // A heading without a title gives an empty string, while a missing keyword, priority or date
    // is an unset optional.
    EXPECT_EQ(bare->title, u"");
    EXPECT_TRUE(bare->tags.empty());
    EXPECT_FALSE(bare->todo || bare->priority || bare->scheduled);
    EXPECT_EQ(readAt(u"* [#10] Numbered|\n")->priority, u"10");
    EXPECT_EQ(readAt(u"* H\n\n  \n|")->notes, u"");
    EXPECT_FALSE(readAt(u"before| any heading\n* H\n"));
}

TEST(SetHeadingTitle, ReplacesOrInsertsTheTitle) {
    const struct {
        std::u16string_view fixture;
        std::u16string title;
        std::string expected;
    } cases[] = {
        {u"* TODO Old title|\nbody\n", u"New", "* TODO New|\nbody\n"},
        {u"** |\n", u"x", "** x |\n"},
        {u"* TODO [#A]|\n", u"Call", "* TODO [#A]| Call\n"},
        {u"* Old\nbo|dy\n", u"  one\ntwo\r\n\nthree\u2028four \t", "* one two three four\nbo|dy\n"},
        {u"* Old|\n", u"", "* |\n"},
        {u"* |\n", u"", "* |\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runCommandText(SetHeadingTitle(c.title), c.fixture), c.expected) << utf8(c.fixture);
    // The tags stay at the end of the line, aligned again.
    const std::string tagged = runCommandText(SetHeadingTitle(u"New"), u"* TODO Old title :tag:\nbo|dy\n");
    EXPECT_EQ(tagged.substr(0, 11), "* TODO New ");
    EXPECT_NE(tagged.find(" :tag:\nbo|dy\n"), std::string::npos) << tagged;
    EXPECT_EQ(runCommandText(SetHeadingTitle(u"x"), u"intro|\n* H\n"), "failed: Before first headline");
    EXPECT_FALSE(SetHeadingTitle(u"x").applies(makeContext(u"intro|\n* H\n")));
    EXPECT_TRUE(SetHeadingTitle(u"x").applies(makeContext(u"* H\nbody|\n")));
    EXPECT_EQ(SetHeadingTitle(u"x").id(), u"org.heading.set-title");
}

// Blank lines ending the new notes are dropped, and those already standing before the next heading
// are kept. Notes made up of blanks remove the old ones along with one line end, so "old\n\n\n"
// leaves "\n\n". A last heading without a line feed gets one before the notes are added.
TEST(SetEntryNotes, ReplacesInsertsAndRemovesNotes) {
    const struct {
        const char* name;
        std::u16string_view fixture;
        std::u16string notes;
        std::string expected;
    } cases[] = {
        {"replaced", u"* H|\nold\nnotes\n\n* Next\n", u"new\n\n", "* H|\nnew\n\n* Next\n"},
        {"after the metadata", u"* H|\nSCHEDULED: <2024-03-05 Tue>\n:PROPERTIES:\n:A: 1\n:END:\n* Next\n", u"n",
         "* H|\nSCHEDULED: <2024-03-05 Tue>\n:PROPERTIES:\n:A: 1\n:END:\nn\n* Next\n"},
        {"the last line without its line end", u"* H|", u"n", "* H|\nn\n"},
        {"removed with their line end", u"* H|\nold\n\n\n* Next\n", u" \n", "* H|\n\n\n* Next\n"},
        {"nothing to do", u"* H|\n* Next\n", u"", "* H|\n* Next\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runCommandText(SetEntryNotes(c.notes), c.fixture), c.expected) << c.name;
    // A caret right before the stars already belongs to that heading.
    EXPECT_EQ(runCommandText(SetEntryNotes(u"x"), u"|* H\n"), "|* H\nx\n");
    EXPECT_EQ(runCommandText(SetEntryNotes(u"x"), u"intro|\n* H\n"), "failed: Before first headline");
}

TEST(ReplaceChangedText, OneGuardedEditThatNeverSplitsACharacter) {
    // Equal texts give no edit at all, so callers must check the result before using it.
    EXPECT_FALSE(ReplaceChangedText::make(u"abc", u"abc"));
    const auto insertion = ReplaceChangedText::make(u"abc", u"abXc");
    ASSERT_TRUE(insertion);
    // The shared start "ab" and shared end "c" are cut away, leaving an insertion at 2.
    // `expected()` is the old text of the replaced range, empty for an insertion.
    EXPECT_EQ(insertion->edit(), (TextEdit{{2, 2}, u"X"}));
    EXPECT_EQ(insertion->expected(), u"");
    // U+1F600 and U+1F601 share their high surrogate: the edit takes both units.
    const auto emoji = ReplaceChangedText::make(u"a\U0001F600b", u"a\U0001F601b");
    ASSERT_TRUE(emoji);
    EXPECT_EQ(emoji->edit(), (TextEdit{{1, 3}, u"\U0001F601"}));
    EXPECT_EQ(emoji->expected(), u"\U0001F600");
    // U+1F600 and U+1F400 share their low surrogate.
    const auto low = ReplaceChangedText::make(u"\U0001F600", u"\U0001F400");
    ASSERT_TRUE(low);
    EXPECT_EQ(low->edit(), (TextEdit{{0, 2}, u"\U0001F400"}));

    QUIVANE_LF_ONLY();
    // The edit covers units 4 to 7, "old" to "new".
    const auto change = ReplaceChangedText::make(u"* H\nold\n", u"* H\nnew\n");
    ASSERT_TRUE(change);
    EXPECT_EQ(runCommandText(*change, u"* H\nold\n|"), "* H\nnew\n");
    // Another edit elsewhere that keeps the stretch's offsets and text does not stop it.
    EXPECT_EQ(runCommandText(*change, u"* H\nold\nmore|"), "* H\nnew\nmore");
    // Three ways to miss the guard: one extra unit at the front makes units 4 to 7 read "\nol", a
    // changed letter gives "olD", and a shortened text ends before 7.
    for (const std::u16string_view moved : {u"x* H\nold\n|", u"* H\nolD\n|", u"* H\nol|"})
        EXPECT_EQ(runCommandText(*change, moved), "failed: The entry changed; nothing was saved.") << utf8(moved);
}
