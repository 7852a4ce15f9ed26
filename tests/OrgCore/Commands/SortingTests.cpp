/*
 * Runs entry sorting on small marked texts and compares the whole resulting text, so that moved
 * bodies, blank lines and line ends are checked along with the order. One helper turns the marks
 * into a selection and runs the sort; another strips the caret mark where only the order matters.
 * The cases go from range and errors through each sort key to ties and the small parsing helpers.
 */
#include <gtest/gtest.h>

#include "OrgCore/Commands/Sorting.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

namespace quivane {
namespace {

using testing::runBody;

// Sorts the fixture's entries (caret or selection marked) and returns the text.
std::u16string sorted(std::u16string_view fixture, char16_t key, bool reverse = false,
                      std::u16string_view property = u"", const OrgSettings& settings = OrgSettings::defaults()) {
    // The sort takes its selection as an argument, so it is read from the marks here; a fixture
    // without marks sorts from offset 0.
    const auto m = testing::unmark(fixture);
    const TextRange selection = m.selection.empty() ? TextRange{0, 0} : m.selection.front();
    testing::ContextOptions o;
    o.settings = settings;
    return runBody(fixture, [&](EmacsBuffer& b) { SortEntries::sort(b, key, reverse, property, selection); }, o);
}

// Without the caret mark, for comparing orders.
std::u16string plain(std::u16string text) {
    // Takes out every bar, so a fixture compared this way cannot have bars of its own.
    text.erase(std::remove(text.begin(), text.end(), u'|'), text.end());
    return text;
}

TEST(SortEntriesTest, BoundsAndErrors) {
    EXPECT_EQ(sorted(u"* A\nbo|dy\n* B\n", u'a'), u"failed: Nothing to sort");
    // The blank lines behind the last child stay at the end instead of moving up with "a".
    EXPECT_EQ(plain(sorted(u"* P|\n** c\n** a\n\n\n* Q\n", u'a')), u"* P\n** a\n** c\n\n\n* Q\n");
    // The last entry has no line feed and gains one when it moves, or the two headings would run
    // together.
    EXPECT_EQ(plain(sorted(u"|x\n* b\n* a", u'a')), u"x\n* a\n* b\n");
    EXPECT_EQ(sorted(u"* P|\n*** c\n** a\n", u'a'), u"failed: Region to sort contains a level above the first entry");
    // A region ending at a heading takes that heading's subtree in.
    EXPECT_EQ(plain(sorted(u"|* c\n* b\n|* a\n** x\n* 0\n", u'a')), u"* a\n** x\n* b\n* c\n* 0\n");
}

TEST(SortEntriesTest, Keys) {
    struct Case {
        std::u16string entries;
        char16_t key;
        bool reverse;
        std::u16string expected;
    } cases[] = {
        {u"* b\n* A\n* c\n", u'a', true, u"* c\n* b\n* A\n"},
        {u"* 10 a\n* 9 b\n* z\n", u'n', false, u"* z\n* 9 b\n* 10 a\n"},
        {u"* [#C] c\n* none\n* [#A] a\n", u'p', false, u"* [#A] a\n* none\n* [#C] c\n"},
        {u"* DONE d\n* x\n* TODO t\n", u'o', false, u"* TODO t\n* x\n* DONE d\n"},
        {u"* a\n:PROPERTIES:\n:SIZE: b\n:END:\n* b\n:PROPERTIES:\n:size: a\n:END:\n", u'r', false,
         u"* b\n:PROPERTIES:\n:size: a\n:END:\n* a\n:PROPERTIES:\n:SIZE: b\n:END:\n"},
        {u"* a\nSCHEDULED: <2024-03-09 Sat>\n* b\nSCHEDULED: <2024-03-01 Fri>\n", u's', false,
         u"* b\nSCHEDULED: <2024-03-01 Fri>\n* a\nSCHEDULED: <2024-03-09 Sat>\n"},
        {u"* a\nDEADLINE: <2024-03-09 Sat>\n* none\n", u'd', false,
         u"* none\n* a\nDEADLINE: <2024-03-09 Sat>\n"}, // nothing found: now (2024-03-05)
        {u"* a <2024-04-01 Mon>\n* b [2024-01-01 Mon]\n", u't', false, u"* b [2024-01-01 Mon]\n* a <2024-04-01 Mon>\n"},
        {u"* a\n[2024-02-01 Thu]\n* b\n[2024-01-01 Mon]\n", u'c', false, u"* b\n[2024-01-01 Mon]\n* a\n[2024-02-01 Thu]\n"},
        {u"* a\nCLOCK: [2024-03-01 Fri 10:00]--[2024-03-01 Fri 11:00] =>  1:00\n* b\n** c\n"
         u"CLOCK: [2024-03-01 Fri 10:00]--[2024-03-01 Fri 10:30] =>  0:30\n",
         u'k', false,
         u"* b\n** c\nCLOCK: [2024-03-01 Fri 10:00]--[2024-03-01 Fri 10:30] =>  0:30\n"
         u"* a\nCLOCK: [2024-03-01 Fri 10:00]--[2024-03-01 Fri 11:00] =>  1:00\n"},
    };
    // The property name goes to each case, but only the 'r' entries have such a property, in two
    // spellings that both match.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::utf8(c.entries) + " " + static_cast<char>(c.key));
        // The caret stands before the first heading, so the top-level entries are sorted and the
        // intro line must stay put.
        EXPECT_EQ(plain(sorted(u"|Intro\n" + c.entries, c.key, c.reverse, u"Size")), u"Intro\n" + c.expected);
    }
}

TEST(SortEntriesTest, EqualKeysStayInOrder) {
    EXPECT_EQ(plain(sorted(u"|-\n* x\n1\n* x\n2\n* x\n3\n", u'a')), u"-\n* x\n1\n* x\n2\n* x\n3\n");
    // Reversing keeps 1, 2, 3 too, so it cannot be done by flipping the sorted list.
    EXPECT_EQ(plain(sorted(u"|-\n* x\n1\n* x\n2\n* x\n3\n", u'a', true)), u"-\n* x\n1\n* x\n2\n* x\n3\n");
    // Canonically equal titles are equal keys.
    EXPECT_EQ(plain(sorted(u"|-\n* e\u0301\n1\n* \u00e9\n2\n", u'a', true)), u"-\n* e\u0301\n1\n* \u00e9\n2\n");
    const auto settings = *OrgSettings::defaults().withTodoKeywords(u"TODO NEXT | DONE CANCELLED");
    // Open keywords follow their listed order, an entry without one comes next, and done keywords
    // come last against their listed order.
    EXPECT_EQ(plain(sorted(u"|-\n* CANCELLED c\n* DONE d\n* x\n* NEXT n\n* TODO t\n", u'o', false, u"", settings)),
              u"-\n* TODO t\n* NEXT n\n* x\n* CANCELLED c\n* DONE d\n");
}

TEST(SortEntriesTest, Helpers) {
    EXPECT_EQ(SortEntries::visibleTitle(u"COMMENT *Bold* [[https://x][site]] and /it/"), u"Bold site and it");
    EXPECT_EQ(SortEntries::visibleTitle(u"COMMENT"), u"");
    // Names are distinct by exact case: the second "Size" is dropped, "size" stays.
    EXPECT_EQ(SortEntries::propertyKeys(u":PROPERTIES:\n:Size: 1\n:size: 2\n:Size: 3\n:END: \n"),
              (std::vector<std::u16string>{u"Size", u"size"}));
    // A number sorts before text, however large the number and even if the text is empty.
    EXPECT_TRUE(SortEntries::SortKey::of(1e9) < SortEntries::SortKey::of(u""));
    EXPECT_EQ(SortEntries::keys().size(), 10u);
}

} // namespace
} // namespace quivane
