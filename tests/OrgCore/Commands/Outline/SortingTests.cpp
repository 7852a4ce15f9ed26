/*
 * Checks sorting at two depths: the upper tests call SortEntries::sort directly on a marked
 * fixture, the lower ones run the whole command with its prompts. The direct tests go through
 * sorted, which turns the fixture into a buffer and a selection and returns the resulting text or
 * a line that starts with "failed: ". The command tests mostly go through runSort, which feeds
 * answers by prompt key, so a missing answer shows up as the prompt the command stopped at. Where
 * the order of entries matters and not the caret, plain drops the caret mark before the
 * comparison.
 */
#include <gtest/gtest.h>

#include "OrgCore/Commands/Outline/Sorting.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

namespace quivane {
namespace {

using testing::runBody;
using testing::makeContext;

// Sorts the fixture's entries (caret or selection marked) and returns the text.
std::u16string sorted(std::u16string_view fixture, char16_t key, bool reverse = false,
                      std::u16string_view property = u"", const OrgSettings& settings = OrgSettings::defaults()) {
    const auto m = testing::unmark(fixture);
    // Without a marked selection this falls back to an empty range at offset 0, which stands for a
    // caret at the start of the text.
    const TextRange selection = m.selection.empty() ? TextRange{0, 0} : m.selection.front();
    testing::ContextOptions o;
    o.settings = settings;
    return runBody(fixture, [&](EmacsBuffer& b) { SortEntries::sort(b, key, reverse, property, selection); }, o);
}

// Without the caret mark, for comparing orders.
std::u16string plain(std::u16string text) {
    // Removes every bar and not just the caret's, so a text with table rows can't be compared
    // through this helper.
    text.erase(std::remove(text.begin(), text.end(), u'|'), text.end());
    return text;
}

TEST(SortEntriesTest, BoundsAndErrors) {
    // The caret is in the body of an entry without children. The sort doesn't fall back to the
    // siblings A and B.
    EXPECT_EQ(sorted(u"* A\nbo|dy\n* B\n", u'a'), u"failed: Nothing to sort");
    // Blank lines after the last child hold their place: they stood after a, and once c is last
    // they still separate the children from Q.
    EXPECT_EQ(plain(sorted(u"* P|\n** c\n** a\n\n\n* Q\n", u'a')), u"* P\n** a\n** c\n\n\n* Q\n");
    // The last entry has no line break of its own. When it moves up it must gain one, or the
    // headings a and b would run together on one line.
    EXPECT_EQ(plain(sorted(u"|x\n* b\n* a", u'a')), u"x\n* a\n* b\n");
    // The first child sets the level, here three stars. A later one with two stars can't be part
    // of the same run, so the sort fails.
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
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::utf8(c.entries) + " " + static_cast<char>(c.key));
        // The caret is on a line before the first heading, so the top-level entries are sorted.
        // The property is passed as Size while the row for r spells it SIZE and size, so the
        // lookup has to ignore case.
        EXPECT_EQ(plain(sorted(u"|Intro\n" + c.entries, c.key, c.reverse, u"Size")), u"Intro\n" + c.expected);
    }
}

TEST(SortEntriesTest, EqualKeysStayInOrder) {
    EXPECT_EQ(plain(sorted(u"|-\n* x\n1\n* x\n2\n* x\n3\n", u'a')), u"-\n* x\n1\n* x\n2\n* x\n3\n");
    // Reverse has to turn the comparison round and not the finished list: flipping the list would
    // give 3, 2, 1 here.
    EXPECT_EQ(plain(sorted(u"|-\n* x\n1\n* x\n2\n* x\n3\n", u'a', true)), u"-\n* x\n1\n* x\n2\n* x\n3\n");
    // Canonically equal titles are equal keys.
    EXPECT_EQ(plain(sorted(u"|-\n* e\u0301\n1\n* \u00e9\n2\n", u'a', true)), u"-\n* e\u0301\n1\n* \u00e9\n2\n");
    const auto settings = *OrgSettings::defaults().withTodoKeywords(u"TODO NEXT | DONE CANCELLED");
    // The entry without a keyword stands between the open and the done ones. CANCELLED comes
    // before DONE although it is declared after it.
    EXPECT_EQ(plain(sorted(u"|-\n* CANCELLED c\n* DONE d\n* x\n* NEXT n\n* TODO t\n", u'o', false, u"", settings)),
              u"-\n* TODO t\n* NEXT n\n* x\n* CANCELLED c\n* DONE d\n");
}

TEST(SortEntriesTest, Helpers) {
    EXPECT_EQ(SortEntries::visibleTitle(u"COMMENT *Bold* [[https://x][site]] and /it/"), u"Bold site and it");
    EXPECT_EQ(SortEntries::visibleTitle(u"COMMENT"), u"");
    // Spellings that differ in case are kept apart, while the second Size is dropped as an exact
    // repeat. The space after :END: doesn't stop it from closing the drawer.
    EXPECT_EQ(SortEntries::propertyKeys(u":PROPERTIES:\n:Size: 1\n:size: 2\n:Size: 3\n:END: \n"),
              (std::vector<std::u16string>{u"Size", u"size"}));
    // Numbers sort before strings, so even a huge number is less than the empty string.
    EXPECT_TRUE(SortEntries::SortKey::of(1e9) < SortEntries::SortKey::of(u""));
    EXPECT_EQ(SortEntries::keys().size(), 10u);
}

} // namespace
} // namespace quivane

namespace quivane {
namespace {

std::u16string runSort(std::u16string_view fixture, std::map<std::u16string, std::u16string> answers) {
    testing::ContextOptions o;
    o.answers = std::move(answers);
    const auto context = testing::makeContext(fixture, o);
    const auto step = SortEntries().run(context);
    if (auto m = step.failureMessage()) return u"failed: " + *m;
    if (auto p = step.promptValue()) return u"prompt " + p->key + u": " + p->message;
    return plain(testing::applyStep(context, step));
}

TEST(SortCommandTest, EntryPrompts) {
    const std::u16string doc = u"* P|\n** b\n:PROPERTIES:\n:Size: 1\n:END:\n** a\n:PROPERTIES:\n:Size: 2\n:END:\n";
    const auto prompt = SortEntries().run(makeContext(doc));
    ASSERT_TRUE(prompt.isPrompt());
    EXPECT_EQ(prompt.promptValue()->message,
              u"Sort children: [a]lpha [n]umeric [p]riority p[r]operty todo[o]rder [t]ime [s]cheduled [d]eadline "
              u"[c]reated cloc[k]ing; capitals reverse");
    const auto options = prompt.promptValue()->fast->options();
    // Ten keys, once in lower case and once as capitals for reverse. The capitals start at index
    // 10, so index 19 is the reversed form of the last key.
    ASSERT_EQ(options.size(), 20u);
    EXPECT_EQ(options[10].key, U'A');
    EXPECT_EQ(options[19].name, u"clocking (reversed)");
    EXPECT_EQ(runSort(doc, {{u"sort", u"q"}}), u"failed: Invalid sorting type `q'");
    // The letter is repeated as typed; folding it to lower case first would report q.
    EXPECT_EQ(runSort(doc, {{u"sort", u"Q"}}), u"failed: Invalid sorting type `Q'");
    EXPECT_EQ(runSort(doc, {{u"sort", u"R"}}), u"prompt property: Property:");
    EXPECT_EQ(runSort(doc, {{u"sort", u"R"}, {u"property", u"Size"}}),
              u"* P\n** a\n:PROPERTIES:\n:Size: 2\n:END:\n** b\n:PROPERTIES:\n:Size: 1\n:END:\n");
    EXPECT_EQ(runSort(doc, {{u"sort", u"a"}}),
              u"* P\n** a\n:PROPERTIES:\n:Size: 2\n:END:\n** b\n:PROPERTIES:\n:Size: 1\n:END:\n");
    // No answers are given, yet the result is a failure and not a prompt: the command has to find
    // out that there is nothing to sort before it asks for a key.
    EXPECT_EQ(runSort(u"* A\nbo|dy\n", {}), u"failed: Nothing to sort");
    const std::u16string table = u"| b |\n| a |\n";
    // Built by hand because the bars of the table would be read as caret marks in a fixture. The
    // caret at offset 2 is in the first cell, before the b.
    const EditContext inTable(1, std::make_shared<const std::u16string>(table), testing::parseDocument(table),
                              {TextRange{2, 2}}, testing::fixedNow(), CalendarContext::utc(), {}, {},
                              EditingOptions::org());
    // In a table the sort command sorts the table's lines.
    EXPECT_EQ(SortEntries().run(inTable).promptValue()->key, u"sort");
    const auto sorted = SortEntries().run(inTable.answering(u"sort", u"a"));
    ASSERT_TRUE(sorted.editResult());
    EXPECT_EQ(applyEdits(table, sorted.editResult()->edits), u"| a |\n| b |\n");
}

TEST(SortCommandTest, PlainLists) {
    EXPECT_EQ(runSort(u"* A\n- b|\n- a\n* B\n", {}),
              u"prompt sort: Sort plain list: [a]lpha  [n]umeric  [t]ime  [x]checked  A/N/T/X means reversed:");
    EXPECT_EQ(runSort(u"* A\n- b|\n- a\n- c\n* B\n", {{u"sort", u"A"}}), u"* A\n- c\n- b\n- a\n* B\n");
    // The numbers are counted anew from the top, so a becomes 1. The blank line stays after the
    // second item instead of moving up with a.
    EXPECT_EQ(runSort(u"1. |b\n2. a\n\n3. c\n", {{u"sort", u"a"}}), u"1. a\n2. b\n\n3. c\n");
    // Reversed by checkbox, the ticked item leads, the open one follows, and the item without a
    // box comes last.
    EXPECT_EQ(runSort(u"- [X] a|\n- b\n- [ ] c\n", {{u"sort", u"X"}}), u"- [X] a\n- [ ] c\n- b\n");
    EXPECT_EQ(runSort(u"- 0:10:00 :: x|\n- 0:09:59 :: y\n", {{u"sort", u"t"}}), u"- 0:09:59 :: y\n- 0:10:00 :: x\n");
    // As text 10 would sort before 9, so this shows that the values are compared as numbers.
    EXPECT_EQ(runSort(u"- 10|\n- 9\n", {{u"sort", u"n"}}), u"- 9\n- 10\n");
    // Only the siblings of the caret's item move.
    EXPECT_EQ(runSort(u"- z\n  - b|\n  - a\n- y\n", {{u"sort", u"a"}}), u"- z\n  - a\n  - b\n- y\n");
    EXPECT_EQ(runSort(u"- b|\n- a\n", {{u"sort", u"q"}}), u"failed: Invalid sorting type `q'");
}

} // namespace
} // namespace quivane
