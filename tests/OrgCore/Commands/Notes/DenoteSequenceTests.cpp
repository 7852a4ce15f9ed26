/*
 * Checks the arithmetic on sequences: telling which scheme a text follows, splitting it into
 * levels, joining and converting them, stepping one level, sorting, and picking the next free
 * parent, child or sibling. Three constant instances, one for each scheme, are shared by the
 * tests; calls whose result depends on the scheme go through them, and the others are static.
 * Failures are thrown, so a helper turns them into text that can be compared like any other
 * result.
 */
#include <gtest/gtest.h>

#include "OrgCore/Commands/Notes/DenoteSequence.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

using Strings = std::vector<std::u16string>;
using Scheme = DenoteSequence::Scheme;
using Kind = DenoteSequence::Kind;
using Relation = DenoteSequence::Relation;

// Being at namespace scope, these can be used inside the lambdas without captures that are passed
// to failure().
const DenoteSequence::Sequences numeric(Scheme::numeric);
const DenoteSequence::Sequences alpha(Scheme::alphanumeric);
const DenoteSequence::Sequences delimited(Scheme::alphanumericDelimited);

// Runs f and returns the description of the failure it throws. When nothing is thrown the
// placeholder comes back, so a missing failure shows up as a text mismatch; an exception of
// another type passes through and fails the test.
template <typename F>
std::u16string failure(F&& f) {
    try {
        f();
    } catch (const DenoteSequence::Failure& failure) {
        return failure.description();
    }
    return u"(no failure)";
}

TEST(DenoteSequence, SchemesAndTests) {
    // "12" is valid in all three schemes, so the scheme of the instance decides.
    EXPECT_EQ(numeric.schemeOf(u"12", false), Scheme::numeric);
    EXPECT_EQ(alpha.schemeOf(u"12", false), Scheme::alphanumeric);
    EXPECT_EQ(delimited.schemeOf(u"12", false), Scheme::alphanumericDelimited);
    for (const auto* s : {&numeric, &alpha, &delimited})
        EXPECT_EQ(s->split(u"12", false), Strings{u"12"});
    // The numeric scheme splits at "=" alone, drops the empty piece between doubled signs and
    // gives no levels for empty text. The alphanumeric one throws on empty text and also splits at
    // "-" and wherever digits meet letters.
    EXPECT_EQ(numeric.split(u"", false), Strings{});
    EXPECT_EQ(numeric.split(u"1-2", false), Strings{u"1-2"});
    EXPECT_EQ(numeric.split(u"1==2", false), (Strings{u"1", u"2"}));
    EXPECT_EQ(failure([] { alpha.split(u"", false); }),
              u"The sequence `' does not pass `denote-sequence-and-scheme-p'");
    EXPECT_EQ(alpha.split(u"1-2", false), (Strings{u"1", u"2"}));
    EXPECT_EQ(alpha.split(u"1a-2b", false), (Strings{u"1", u"a", u"2", u"b"}));
    // With true as the second argument a run of letters alone is accepted, and each letter becomes
    // its own level.
    EXPECT_EQ(alpha.split(u"za", true), (Strings{u"z", u"a"}));

    struct Case {
        const char16_t* text;
        bool numeric, alphanumeric, delimited;
    };
    // In the delimited form "=" follows the first level and then each group of three. So "1=a2b=3"
    // passes, "1=a2b3" fails for a fourth level without a sign, and "1=a=2" fails because its
    // group is cut short. A plain number passes all three tests.
    const Case cases[] = {
        {u"1=2", true, false, false},   {u"=1", true, false, false},   {u"1-2", true, true, false},
        {u"1=", false, false, true},    {u"1a", false, true, false},  {u"a1", false, false, false},
        {u"1=a", false, false, true},   {u"1=a2b", false, false, true}, {u"1=a2b=3", false, false, true},
        {u"1=a2b=3c", false, false, true}, {u"1a=2", false, false, false}, {u"1=a2b3", false, false, false},
        {u"1=a=2", false, false, false}, {u"1=a2=b", false, false, false}, {u"12", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf16ToUtf8(c.text));
        EXPECT_EQ(DenoteSequence::isNumeric(c.text), c.numeric);
        EXPECT_EQ(DenoteSequence::isAlphanumeric(c.text), c.alphanumeric);
        EXPECT_EQ(DenoteSequence::isAlphanumericDelimited(c.text), c.delimited);
    }
    // Accented letters count as letters, but only ASCII digits count as digits: U+0661 is a digit
    // of another script.
    EXPECT_TRUE(DenoteSequence::isAlphaPartial(u"\u00E9t\u00E9"));
    EXPECT_FALSE(DenoteSequence::isNumericPartial(u"\u0661"));
    EXPECT_EQ(DenoteSequence::schemeFromRawValue(u"alphanumeric-delimited"), Scheme::alphanumericDelimited);
    // Raw names are matched with their case, and an unknown one gives nullopt.
    EXPECT_EQ(DenoteSequence::schemeFromRawValue(u"Numeric"), std::nullopt);
    EXPECT_EQ(DenoteSequence::relationFromRawValue(u"all-children"), Relation::allChildren);
}

TEST(DenoteSequence, LevelsJoinConvertAndStep) {
    const auto levels = delimited.split(u"1=a2b=3c4=d", false);
    EXPECT_EQ(levels, (Strings{u"1", u"a", u"2", u"b", u"3", u"c", u"4", u"d"}));
    // Joining only places the signs and never changes a level: the numeric form keeps the letters
    // and puts "=" between all eight levels.
    EXPECT_EQ(DenoteSequence::join(levels, Scheme::alphanumericDelimited), u"1=a2b=3c4=d");
    EXPECT_EQ(DenoteSequence::join(levels, Scheme::alphanumeric), u"1a2b3c4d");
    EXPECT_EQ(DenoteSequence::join(levels, Scheme::numeric), u"1=a=2=b=3=c=4=d");
    EXPECT_EQ(DenoteSequence::join({}, Scheme::numeric), u"");

    struct Step {
        const char16_t* level;
        const char16_t* next;
        std::optional<std::u16string> previous;
    };
    // Letters do not carry as digits do: after "z" another letter is appended, giving "za", and
    // stepping back from "za" drops it again. Leading zeros are lost, so "007" steps to "8" and
    // "6". The first values, "1" and "a", have no previous one.
    const Step steps[] = {
        {u"9", u"10", u"8"},   {u"10", u"11", u"9"}, {u"1", u"2", std::nullopt}, {u"007", u"8", u"6"},
        {u"y", u"z", u"x"},    {u"z", u"za", u"y"},  {u"zz", u"zza", u"zy"},     {u"a", u"b", std::nullopt},
        {u"za", u"zb", u"z"},  {u"zza", u"zzb", u"zz"}, {u"zb", u"zc", u"za"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(utf16ToUtf8(s.level));
        EXPECT_EQ(DenoteSequence::increment(s.level), s.next);
        EXPECT_EQ(DenoteSequence::decrement(s.level), s.previous);
    }
    EXPECT_EQ(failure([] { DenoteSequence::increment(u"1a"); }),
              u"The string `1a' must contain only numbers or letters");
    // This is the largest signed 64-bit value, so adding one would overflow; the call must fail
    // instead of wrapping round.
    EXPECT_EQ(failure([] { DenoteSequence::increment(u"9223372036854775807"); }),
              u"The number `9223372036854775807' is too large to follow");

    // Each full 26 before the last letter is written as a "z": 60 is 26 + 26 + 8, hence "zzh".
    // Zero and text that is no number both give "a".
    for (const auto& [n, a] : std::vector<std::pair<std::u16string, std::u16string>>{
             {u"1", u"a"}, {u"26", u"z"}, {u"27", u"za"}, {u"52", u"zz"}, {u"53", u"zza"}, {u"60", u"zzh"},
             {u"0", u"a"}, {u"x", u"a"}})
        EXPECT_EQ(DenoteSequence::numberToAlpha(n), a) << utf16ToUtf8(n);
    // The result grows by one letter for every 26, so a number this large must be refused before a
    // string is built.
    EXPECT_EQ(failure([] { DenoteSequence::numberToAlpha(u"9000000000000000000"); }),
              u"The number `9000000000000000000' is too large for a letter level");
    EXPECT_EQ(numeric.alphaToNumber(u"za"), u"27");
    EXPECT_EQ(numeric.alphaToNumber(u"zz"), u"52");

    // Text already written with letters is not given delimiters. From numeric text, every second
    // level turns into letters, so 1=2=3=4 has the levels 1, b, 3 and d.
    EXPECT_EQ(numeric.converted(u"1a2", Scheme::alphanumericDelimited), u"1a2");
    EXPECT_EQ(numeric.converted(u"1=2=3", Scheme::alphanumeric), u"1b3");
    EXPECT_EQ(numeric.converted(u"1=2=3", Scheme::alphanumericDelimited), u"1=b3");
    EXPECT_EQ(numeric.converted(u"1=2=3=4", Scheme::alphanumericDelimited), u"1=b3d");
    EXPECT_EQ(numeric.converted(u"1b3", Scheme::numeric), u"1=2=3");
    EXPECT_EQ(numeric.converted(u"1za2", Scheme::numeric), u"1=27=2");
}

TEST(DenoteSequence, KeysAndSorting) {
    // Levels compare by value, which puts 1=9 before 1=10; plain text order would not.
    EXPECT_EQ(numeric.sorted({u"2", u"1=10", u"1", u"1=2", u"1=9"}), (Strings{u"1", u"1=2", u"1=9", u"1=10", u"2"}));
    EXPECT_EQ(alpha.sorted({u"1b", u"1a", u"1za", u"1z"}), (Strings{u"1a", u"1b", u"1z", u"1za"}));
    // Six digits exceed the five-character width seen in the pad checks below, so here the order
    // is that of text, "1" before "9".
    EXPECT_EQ(numeric.sorted({u"99999", u"100000"}), (Strings{u"100000", u"99999"}));
    // Text that is no sequence goes last.
    EXPECT_EQ(numeric.sorted({u"x!", u"2", u"1"}), (Strings{u"1", u"2", u"x!"}));
    // For all levels each short level is padded to five characters and quoted, while a longer one
    // stays bare. The other kinds pad a single level to 32 characters, so "12" gets 30 spaces.
    EXPECT_EQ(numeric.pad(u"1", Kind::allLevels), u"\"    1\"");
    EXPECT_EQ(numeric.pad(u"3=1", Kind::firstLevel), std::u16string(31, u' ') + u"3");
    EXPECT_EQ(numeric.pad(u"1=12", Kind::lastLevel), std::u16string(30, u' ') + u"12");
    EXPECT_EQ(numeric.pad(u"4", Kind::siblingLevels), std::u16string(31, u' ') + u"4");
    EXPECT_EQ(numeric.pad(u"1=123456", Kind::allLevels), u"\"    1\"=123456");
}

TEST(DenoteSequence, NewSequences) {
    EXPECT_EQ(numeric.newParent({}), u"1");
    // Only first levels count, even from "3b", which is not numeric; the largest is 3, so 4
    // follows.
    EXPECT_EQ(numeric.newParent({u"1", u"2=1", u"3b"}), u"4");
    EXPECT_EQ(numeric.newParent({u"9", u"10"}), u"11");

    EXPECT_EQ(numeric.newChild(u"1", {u"1"}), u"1=1");
    EXPECT_EQ(alpha.newChild(u"1", {u"1"}), u"1a");
    EXPECT_EQ(delimited.newChild(u"1", {u"1"}), u"1=a");
    // The grandchild 1=2=1 is ignored: the largest direct child ends in 2, so the new one ends in
    // 3.
    EXPECT_EQ(numeric.newChild(u"1", {u"1", u"1=1", u"1=2", u"1=2=1"}), u"1=3");
    EXPECT_EQ(alpha.newChild(u"1a", {u"1", u"1a", u"1a1", u"1a2"}), u"1a3");
    EXPECT_EQ(numeric.newChild(u"1=9", {u"1=9", u"1=9=9", u"1=9=10"}), u"1=9=11");
    // The given sequence must itself be in the list.
    EXPECT_EQ(failure([] { numeric.newChild(u"5", {u"1", u"2"}); }),
              u"Cannot find sequences given sequence `5' using scheme `numeric'");

    EXPECT_EQ(numeric.newSibling(u"1=2", {u"1", u"1=1", u"1=2", u"1=2=1"}), u"1=3");
    EXPECT_EQ(numeric.newSibling(u"3", {u"1", u"2", u"3", u"3=1"}), u"4");
    // A new sibling follows the largest one, not the given one: "1z" exists, so the result is
    // "1za" and not "1c".
    EXPECT_EQ(alpha.newSibling(u"1b", {u"1", u"1a", u"1b", u"1z"}), u"1za");
    EXPECT_EQ(failure([] { numeric.newSibling(u"7", {u"1", u"2"}); }),
              u"Cannot find sequences given sequence `7' using scheme `numeric'");

    // No list is passed here: the neighbour is computed from the text alone and need not exist.
    // Stepping back from a first value gives nullopt.
    EXPECT_EQ(numeric.neighbor(u"1=2", true), u"1=3");
    EXPECT_EQ(numeric.neighbor(u"1=2", false), u"1=1");
    EXPECT_EQ(numeric.neighbor(u"1=1", false), std::nullopt);
    EXPECT_EQ(alpha.neighbor(u"1b", true), u"1c");
    EXPECT_EQ(alpha.neighbor(u"1za", false), u"1z");
    EXPECT_EQ(alpha.neighbor(u"1a", false), std::nullopt);
}

TEST(DenoteSequence, RelativesAndFiles) {
    // The tree is 1 with children 1=1 and 1=2, then 1=2=1 and 1=2=1=1 below the latter, and 2
    // beside 1.
    const std::vector<DenoteSequence::FileSequence> files{{u"a", u"1"},     {u"b", u"1=1"},   {u"c", u"1=2"},
                                                          {u"d", u"1=2=1"}, {u"e", u"1=2=1=1"}, {u"f", u"2"}};
    EXPECT_EQ(numeric.relatives(u"1=2", Relation::allParents, files), Strings{u"a"});
    EXPECT_EQ(numeric.relatives(u"1=2", Relation::parent, files), Strings{u"a"});
    // The sequence itself is left out of its siblings.
    EXPECT_EQ(numeric.relatives(u"1=2", Relation::siblings, files), Strings{u"b"});
    EXPECT_EQ(numeric.relatives(u"1=2", Relation::children, files), Strings{u"d"});
    EXPECT_EQ(numeric.relatives(u"1=2", Relation::allChildren, files), (Strings{u"d", u"e"}));
    EXPECT_EQ(numeric.relatives(u"1=2=1=1", Relation::allParents, files), (Strings{u"a", u"c", u"d"}));
    EXPECT_EQ(numeric.relatives(u"2", Relation::siblings, files), Strings{u"a"});
    EXPECT_EQ(numeric.relatives(u"2", Relation::parent, files), Strings{});
    // 1=5 is not among the files, so it gets no siblings although 1=1 and 1=2 share its parent.
    EXPECT_EQ(numeric.relatives(u"1=5", Relation::siblings, files), Strings{});

    // When several files carry the same sequence an org file is preferred, otherwise the first
    // match is taken.
    EXPECT_EQ(DenoteSequence::path(u"1", {{u"x.txt", u"1"}, {u"y.org", u"1"}}), u"y.org");
    EXPECT_EQ(DenoteSequence::path(u"1", {{u"x.txt", u"1"}, {u"y.txt", u"1"}}), u"x.txt");
    // A file is kept only if the part after "==" is a sequence: "intro" is not, and the last name
    // has no such part.
    EXPECT_EQ(DenoteSequence::files({u"/n/20240301T101500==2024--a.org", u"/n/20240301T101501==intro--b.org",
                                     u"/n/20240301T101502--c.org"}),
              (std::vector<DenoteSequence::FileSequence>{{u"/n/20240301T101500==2024--a.org", u"2024"}}));
}

} // namespace
} // namespace quivane
