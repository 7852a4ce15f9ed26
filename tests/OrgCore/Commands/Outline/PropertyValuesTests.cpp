/*
 * Checks which values and keys are offered for properties, working on parsed text rather than
 * through a command. The lookup takes a key and a position, and its answer depends on the
 * definitions that apply there: in the entry, in its parents or in the file's keywords. The list
 * reader and the key collector are tested on their own, as they need only a string.
 */
#include <gtest/gtest.h>

#include "OrgCore/Commands/Outline/PropertyValues.h"
#include "OrgCore/Parser/Parser.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

namespace quivane {
namespace {

using Values = std::vector<std::u16string>;

std::optional<PropertyValues::Allowed> allowedAt(std::u16string_view key, std::u16string_view fixture,
                                                 const OrgSettings& settings = OrgSettings::defaults()) {
    // The lookup happens at the start of the marked selection, or at offset 0 when nothing is
    // marked.
    const auto m = testing::unmark(fixture);
    const auto tree = OrgParser::parse(m.text, settings);
    return PropertyValues::allowed(key, m.selection.empty() ? 0 : m.selection[0].start, m.text, tree);
}

TEST(PropertyValuesTest, TodoAndPriority) {
    auto todo = allowedAt(u"todo", u"#+TODO: TODO | DONE\n#+TODO: WAIT | CANCELLED\n* |A\n");
    ASSERT_TRUE(todo);
    // The keywords of both sequences are joined in the order of their lines, active and done
    // states alike.
    EXPECT_EQ(todo->values, (Values{u"TODO", u"DONE", u"WAIT", u"CANCELLED", u""}));
    EXPECT_FALSE(todo->unrestricted);

    EXPECT_EQ(allowedAt(u"Priority", u"* |A\n")->values, (Values{u"A", u"B", u"C"}));
    // The range runs backwards, from C to A, so there is no list.
    EXPECT_FALSE(allowedAt(u"Priority", u"#+PRIORITIES: C A B\n* |A\n"));
    auto numeric = allowedAt(u"Priority", u"#+PRIORITIES: 1 10 5\n* |A\n");
    ASSERT_TRUE(numeric);
    EXPECT_EQ(numeric->values.size(), 10u);
    // The range is counted as numbers and includes both ends, so 1 to 10 gives ten values, with
    // "10" last.
    EXPECT_EQ(numeric->values.back(), u"10");
    // The same rule as the priority commands: a thousand values or more is no list.
    EXPECT_EQ(allowedAt(u"Priority", u"#+PRIORITIES: 1 999 5\n* |A\n")->values.size(), 999u);
    EXPECT_FALSE(allowedAt(u"Priority", u"#+PRIORITIES: 1 1000 5\n* |A\n"));
    // This is the largest signed 64-bit number, so the size has to be judged before a list is
    // built.
    EXPECT_FALSE(allowedAt(u"Priority", u"#+PRIORITIES: 1 9223372036854775807 5\n* |A\n"));
    // These keys have no list, even where the text defines one, as it does here for ITEM and
    // CATEGORY.
    for (auto key : {u"CATEGORY", u"Tags", u"ITEM"})
        EXPECT_FALSE(allowedAt(key, u"#+PROPERTY: ITEM_ALL a b\n#+PROPERTY: CATEGORY_ALL a\n* |A\n"));
}

TEST(PropertyValuesTest, DefinitionsAlongTheChain) {
    const std::u16string doc = u"#+PROPERTY: Color_ALL cyan\n"
                               u"* Parent\n:PROPERTIES:\n:Color_ALL: red green\n:END:\n"
                               u"** Child\n:PROPERTIES:\n:COLOR_all: blue\n:END:\n"
                               u"** Sibling\n"
                               u"** Blank\n:PROPERTIES:\n:Color_ALL: \n:END:\n"
                               u"* Other\n";
    // Puts the caret before the first occurrence of the title. The title must occur in the text,
    // since inserting at npos throws.
    auto at = [&](std::u16string_view title) {
        auto marked = doc;
        marked.insert(marked.find(title), u"|");
        return allowedAt(u"color", marked);
    };
    // The nearest definition replaces those further out instead of adding to them, and its key
    // matches in whatever case.
    EXPECT_EQ(at(u"Child")->values, Values{u"blue"});
    EXPECT_EQ(at(u"Sibling")->values, (Values{u"red", u"green"}));
    EXPECT_FALSE(at(u"Blank")); // a blank definition hides the parent's
    EXPECT_EQ(at(u"Other")->values, Values{u"cyan"});
    EXPECT_EQ(allowedAt(u"color", u"|" + doc)->values, Values{u"cyan"}); // before the first heading

    auto etc = allowedAt(u"Effort", u"* |A\n:PROPERTIES:\n:Effort_ALL: 0 0:10 :ETC\n:END:\n");
    ASSERT_TRUE(etc);
    EXPECT_EQ(etc->values, (Values{u"0", u"0:10"}));
    EXPECT_TRUE(etc->unrestricted);
    // ":ETC" is a marker and not a value, so alone it leaves nothing to offer.
    EXPECT_FALSE(allowedAt(u"Effort", u"* |A\n:PROPERTIES:\n:Effort_ALL: :ETC\n:END:\n"));
    // Of two definitions in the same place the last one wins, in a drawer as well as in keyword
    // lines.
    EXPECT_EQ(allowedAt(u"X", u"* |A\n:PROPERTIES:\n:X_ALL: a\n:X_ALL: b\n:END:\n")->values, Values{u"b"});
    EXPECT_EQ(allowedAt(u"X", u"#+PROPERTY: X_ALL a\n#+PROPERTY: X_ALL b\n* |A\n")->values, Values{u"b"});
}

TEST(PropertyValuesTest, ReadList) {
    // Quotes keep spaces together and a backslash escapes a quote. Whole numbers are rewritten in
    // plain form, 007 as 7 and +3 as 3, while 1.5 stays as written.
    EXPECT_EQ(PropertyValues::readList(u"a \"b c\" \"d\\\"e\" 007 +3 1.5"),
              (Values{u"a", u"b c", u"d\"e", u"7", u"3", u"1.5"}));
    // A quote that is never closed stays part of its word and does not swallow what follows: "-0"
    // is still read separately, as 0.
    EXPECT_EQ(PropertyValues::readList(u"\"\" \"x\\\\y\" \"open -0"), (Values{u"", u"x\\y", u"\"open", u"0"}));
    // Twenty digits exceed 64 bits, so the word is kept as text.
    EXPECT_EQ(PropertyValues::readList(u"99999999999999999999"), Values{u"99999999999999999999"});
}

TEST(PropertyValuesTest, Keys) {
    const auto keys = PropertyValues::keys(u"#+property: Color_ALL red\n#+COLUMNS: %25ITEM %Effort(Estimate){:} %TODO\n"
                                           u"* A\n:PROPERTIES:\n:Effort: 1\n:Foo:\n:Bar+: x\n:END:\n");
    auto count = [&](std::u16string_view k) { return std::count(keys.begin(), keys.end(), k); };
    // Effort is both a column and a drawer property but is listed once.
    EXPECT_EQ(count(u"Effort"), 1);
    EXPECT_EQ(count(u"ITEM"), 1);
    EXPECT_EQ(count(u"TODO"), 1);
    EXPECT_EQ(count(u"Color_ALL"), 1);
    EXPECT_EQ(count(u"Bar"), 1);
    // Foo has no value in the drawer and is left out.
    EXPECT_EQ(count(u"Foo"), 0);
    EXPECT_EQ(count(u"END"), 0);
    EXPECT_EQ(count(u"PROPERTIES"), 0);
    const auto effort = std::find(keys.begin(), keys.end(), u"EFFORT");
    // EFFORT is nowhere in the fixture, so it is a name offered regardless of the text. Spellings
    // that differ in case are both kept, next to each other.
    EXPECT_EQ(effort + 1, std::find(keys.begin(), keys.end(), u"Effort"));
    EXPECT_EQ(keys.front(), u"ARCHIVE");
}

} // namespace
} // namespace quivane
