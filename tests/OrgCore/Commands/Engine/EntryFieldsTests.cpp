/*
 * Checks how entry properties, buffer keywords, tags and outline paths are read, and how property
 * drawers are written, against small Org texts held in memory. A "|" in a fixture marks the caret;
 * the writing tests compare the resulting text with the caret mark in it, so a wrong caret fails
 * them as a wrong edit does. The reading tests build a buffer, call one function and compare its
 * return value, in places also checking that point did not move. Offsets are counted in UTF-16
 * units from the start of the text.
 */
#include "tests/OrgCore/Commands/CommandTesting.h"

#include "OrgCore/Commands/Engine/EntryFields.h"

using namespace quivane;
using namespace quivane::testing;

// The value starts at column 11: ":ID:" is 4 units and gets 7 blanks, ":B:" is 3 and gets 8.
// ":CATEGORY:" already fills 10 units, so a single blank follows it, and an empty value leaves no
// trailing blank after the key.
TEST(EntryFields, EntryPutLayoutAndDrawerPlacement) {
    struct Case {
        const char* name;
        std::u16string fixture;
        std::u16string key, value;
        std::u16string expected;
    };
    // A replaced line is rewritten from column 0 with the key as passed in, so ":id: old" becomes
    // ":ID:       new" and the indent of "  :B: 2" is lost while its neighbours keep theirs. A
    // drawer holding a line that is not a property does not count: a new one goes in above it and
    // the old lines stay as plain text.
    const Case cases[] = {
        {"after the planning line; point after it shifts", u"* H\nSCHEDULED: <2024-03-05 Tue>\nbo|dy\n", u"ID",
         u"42", u"* H\nSCHEDULED: <2024-03-05 Tue>\n:PROPERTIES:\n:ID:       42\n:END:\nbo|dy\n"},
        {"existing key in another case", u"* H|\n:PROPERTIES:\n:a: 1\n:id: old\n:END:\n", u"ID", u"new",
         u"* H|\n:PROPERTIES:\n:a: 1\n:ID:       new\n:END:\n"},
        {"empty value", u"|* H\n", u"EMPTY", u"", u"|* H\n:PROPERTIES:\n:EMPTY:\n:END:\n"},
        {"long key gets one space", u"|* H\n", u"CATEGORY", u"x", u"|* H\n:PROPERTIES:\n:CATEGORY: x\n:END:\n"},
        {"indented line replaced, others kept", u"* H\n  :PROPERTIES:\n  :A: 1\n  :B: 2\n  :END:\n|", u"B", u"3",
         u"* H\n  :PROPERTIES:\n  :A: 1\n:B:        3\n  :END:\n|"},
        {"before the first heading, after comments", u"# one\n#\nText|\n* H\n", u"ID", u"1",
         u"# one\n#\n:PROPERTIES:\n:ID:       1\n:END:\nText|\n* H\n"},
        {"keyword line stops the comments", u"#+TITLE: T\nText|\n", u"ID", u"1",
         u":PROPERTIES:\n:ID:       1\n:END:\n#+TITLE: T\nText|\n"},
        {"last line without a line feed", u"* H|", u"ID", u"1", u"* H|\n:PROPERTIES:\n:ID:       1\n:END:\n"},
        {"lower-case drawer is used", u"* H\n:properties:\n:x: 1\n:end:\n|", u"Y", u"2",
         u"* H\n:properties:\n:x: 1\n:Y:        2\n:end:\n|"},
        {"drawer with a stray line is not one", u"* H\n:PROPERTIES:\nnot a property\n:END:\n|", u"Y", u"2",
         u"* H\n:PROPERTIES:\n:Y:        2\n:END:\n:PROPERTIES:\nnot a property\n:END:\n|"},
        {"empty drawer", u"* H\n:PROPERTIES:\n:END:\n|", u"Y", u"2", u"* H\n:PROPERTIES:\n:Y:        2\n:END:\n|"},
        {"first of several children", u"* A\n** B\n** C|\n", u"P", u"v",
         u"* A\n** B\n** C|\n:PROPERTIES:\n:P:        v\n:END:\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runBody(c.fixture, [&](EmacsBuffer& b) { entryPut(b, c.key, c.value); }), c.expected) << c.name;
    }
}

// The range covers the lines between the drawer's two markers. In the first text "* H\n" is 4
// units and ":PROPERTIES:\n" is 13, so the content starts at 17, and the 6 units of ":A: 1\n" end
// it at 23, just before ":END:".
TEST(EntryFields, PropertyBlockGivesTheContentRange) {
    auto b = bufferFor(u"* H\n:PROPERTIES:\n:A: 1\n:END:\n|");
    EXPECT_EQ(propertyBlock(*b, 0), (TextRange{17, 23}));
    EXPECT_EQ(b->point(), 29);
    auto empty = bufferFor(u"* H\n:PROPERTIES:\n:END:");
    EXPECT_EQ(propertyBlock(*empty, 0), (TextRange{17, 17}));
    // With no drawer present the call edits the buffer: it first ends the heading line with a line
    // feed, then adds an empty drawer, whose range is empty at 17.
    auto made = bufferFor(u"* H");
    EXPECT_EQ(propertyBlock(*made, 0), (TextRange{17, 17}));
    EXPECT_EQ(made->text(), u"* H\n:PROPERTIES:\n:END:\n");
    // Text before the first heading gets its drawer at the top of the file, so no heading line
    // precedes it and the empty range sits at 13.
    auto file = bufferFor(u"Text\n");
    EXPECT_EQ(propertyBlock(*file, 0), (TextRange{13, 13}));
    EXPECT_EQ(file->text(), u":PROPERTIES:\n:END:\nText\n");
}

TEST(EntryFields, AlignNodeProperty) {
    struct Case {
        std::u16string fixture, expected;
    };
    // Blanks before the key and after the value are dropped, and a caret in the trailing blanks
    // ends up after the value. A key without a value, and a line that is no property, stay as they
    // are.
    const Case cases[] = {
        {u"\t:KEY:  value  |", u":KEY:      value|"},
        {u":A:|", u":A:|"},
        {u":LONGERKEYNAME: v|", u":LONGERKEYNAME: v|"},
        {u"not a |property", u"not a |property"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runBody(c.fixture, [](EmacsBuffer& b) { alignNodeProperty(b); }), c.expected) << utf8(c.fixture);
}

TEST(EntryFields, CRLFPropertyLinesAlignLikeLFOnes) {
    // The CR of a CR LF line is no part of the value and must not stop the
    // alignment; a new line gets CR LF too.
    struct Case {
        std::u16string fixture, key, value, expected;
    };
    const Case cases[] = {
        {u"* H|\r\n:PROPERTIES:\r\n:A: 1\r\n:END:\r\n", u"A", u"2",
         u"* H|\r\n:PROPERTIES:\r\n:A:        2\r\n:END:\r\n"},
        {u"* H|\r\n:PROPERTIES:\r\n:A: 1\r\n:END:\r\n", u"B", u"3",
         u"* H|\r\n:PROPERTIES:\r\n:A: 1\r\n:B:        3\r\n:END:\r\n"},
        {u"* H|\r\nbody\r\n", u"ID", u"x", u"* H|\r\n:PROPERTIES:\r\n:ID:       x\r\n:END:\r\nbody\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8(runBody(c.fixture, [&](EmacsBuffer& b) { entryPut(b, c.key, c.value); })),
                  utf8(resultText(c.expected)))
            << utf8(c.key);
    EXPECT_EQ(utf8(runBody(u":KEY:  value  |\r\nnext\r\n", [](EmacsBuffer& b) { alignNodeProperty(b); })),
              utf8(resultText(u":KEY:      value|\r\nnext\r\n")));
}

TEST(EntryFields, KeywordsFromTheBufferThenTheSetupFiles) {
    // Within the buffer the first matching line wins, whatever its letter case, and blanks around
    // the value are trimmed. Point stays at 36: 18 units for the first line, 16 for the second and
    // 2 for "te".
    auto b = bufferFor(u"#+title:  First  \n#+TITLE: Second\nte|xt");
    EXPECT_EQ(keyword(*b, u"TITLE"), u"First");
    EXPECT_EQ(b->point(), 36);
    EXPECT_EQ(keyword(*b, u"AUTHOR"), std::nullopt);
    OrgSettings settings = OrgSettings::defaults();
    // Setup keywords follow the opposite rule to the buffer: the later line wins, so "two" is
    // returned and not "one". They are a fallback, as the next buffer shows, where its own AUTHOR
    // line is preferred.
    settings.setupKeywords = u"#+AUTHOR: one\n#+author:  two \n";
    auto s = bufferFor(u"text", settings);
    EXPECT_EQ(keyword(*s, u"author"), u"two");
    auto both = bufferFor(u"#+AUTHOR: here\n", settings);
    EXPECT_EQ(keyword(*both, u"AUTHOR"), u"here");
    // A keyword must open its line, with leading blanks allowed, and its name must match in full,
    // so neither the inline "#+TITLE:" nor "#+TITLEX:" counts.
    auto inline_ = bufferFor(u"text #+TITLE: no\n#+TITLEX: no\n \t#+Title:\tyes \n");
    EXPECT_EQ(keyword(*inline_, u"TITLE"), u"yes");
    auto meta = bufferFor(u"#+A.B: dot\n#+AxB: x\n");
    EXPECT_EQ(keyword(*meta, u"A.B"), u"dot");
    // Lone "#" units before the keyword and one closing the text.
    auto hashes = bufferFor(u"# note\n#\n##+TITLE: no\n#+TITLE: ok\n#");
    EXPECT_EQ(keyword(*hashes, u"TITLE"), u"ok");
    EXPECT_EQ(keyword(*hashes, u"AUTHOR"), std::nullopt);
}

TEST(EntryFields, TagsWithInheritance) {
    const std::u16string text = u"#+FILETAGS: :file:shared:\n* A :top:shared:\n** B :mid:top:\n*** C :own:mid:\nbo|dy\n";
    auto b = bufferFor(text);
    // Inherited tags run from the file's tags down through the ancestors without repeats. "top"
    // stands on both A and B but is listed once, and "mid" is left out because the entry carries
    // it itself.
    EXPECT_EQ(tags(*b), (EntryTags{{u"own", u"mid"}, {u"file", u"shared", u"top"}}));
    EXPECT_EQ(b->point(), static_cast<std::int64_t>(unmark(text).selection[0].start));

    // File tags count as inherited too, so switching inheritance off empties the list completely.
    OrgSettings none = OrgSettings::defaults();
    none.tagInheritance = SemanticSettings::TagInheritance::none();
    EXPECT_TRUE(tags(*bufferFor(text, none)).inherited.empty());

    OrgSettings excluded = OrgSettings::defaults();
    excluded.tagsExcludedFromInheritance = {u"top"};
    EXPECT_EQ(tags(*bufferFor(text, excluded)).inherited, (std::vector<std::u16string>{u"file", u"shared"}));

    // The pattern is applied to single tags: "^sh" keeps "shared" and drops "file" and "top".
    OrgSettings matching = OrgSettings::defaults();
    matching.tagInheritance = SemanticSettings::TagInheritance::matching(u"^sh");
    EXPECT_EQ(tags(*bufferFor(text, matching)).inherited, (std::vector<std::u16string>{u"shared"}));

    EXPECT_EQ(tags(*bufferFor(u"#+FILETAGS: a\nintro|\n* H :x:")), EntryTags{});
    EXPECT_EQ(tags(*bufferFor(u"* H|:x:")).local, std::vector<std::u16string>{}); // no blank before the tags
    EXPECT_EQ(tags(*bufferFor(u"* :x:y:|")).local, (std::vector<std::u16string>{u"x", u"y"}));
}

TEST(EntryFields, OutlinePath) {
    const std::u16string text =
        u"* TODO [#A] Projects [1/3] and more :work:\n** [[id:1][Linked]] title [50%]\n*** DONE Leaf\nx|\n";
    auto b = bufferFor(text);
    EXPECT_EQ(outlinePath(*b), (std::vector<std::u16string>{u"Projects  and more", u"Linked title"}));
    EXPECT_TRUE(outlinePath(*bufferFor(u"* Top|\n")).empty());
    EXPECT_TRUE(outlinePath(*bufferFor(u"before|\n* Top\n")).empty());
    EXPECT_EQ(outlinePath(*bufferFor(u"* [[file:a.org]]\n** x|")), std::vector<std::u16string>{u"file:a.org"});
}
