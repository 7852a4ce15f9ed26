/*
 * Checks what DocumentModel reads out of small Org texts: heading facts, properties, file
 * keywords, planning stamps, clocks, timestamps, links and tables. Most tests parse a literal; two
 * assemble the tree with GreenBuilder to reach shapes a literal would not conveniently give.
 * Headings are addressed by their position in m.headings, so the list's size is asserted before a
 * test indexes into it. Comparing a whole expected list also pins its order and what must be left
 * out.
 */
#include <gtest/gtest.h>

#include "OrgCore/Semantic/DocumentModel.h"
#include "tests/OrgCore/Semantic/ModelTestSupport.h"

using namespace quivane;
using quivane::testing::modelOf;
using quivane::testing::parseOrg;

TEST(DocumentModel, HeadingFacts) {
    const std::u16string text = u"#+TODO: TODO NEXT | DONE\n#+TYP_TODO: FIX | FIXED\n"
                                u"* TODO [#A] Buy milk :home:errand:\n"
                                u"** DONE Sub\n"
                                u"*** FIXED Deep [#B] not a cookie :a:b:\n"
                                u"* COMMENT Hidden\n"
                                u"* [#10] Archived :ARCHIVE:\n"
                                u"* \n";
    const auto m = modelOf(text);
    ASSERT_EQ(m.headings.size(), 6u);
    const auto& a = m.headings[0];
    EXPECT_EQ(a.level, 1);
    EXPECT_EQ(a.todo, u"TODO");
    EXPECT_FALSE(a.isDone);
    EXPECT_EQ(a.priority(), u"A");
    EXPECT_EQ(a.title, u"Buy milk");
    EXPECT_EQ(a.localTags, (std::vector<std::u16string>{u"home", u"errand"}));
    EXPECT_EQ(a.parent, std::nullopt);
    // The section runs to the end of the subtree, the heading to its line end.
    const auto aStart = static_cast<std::int64_t>(text.find(u"* TODO"));
    const auto next = static_cast<std::int64_t>(text.find(u"* COMMENT"));
    EXPECT_EQ(a.sectionRange(), (TextRange{aStart, next}));
    EXPECT_EQ(a.headingRange, (TextRange{aStart, static_cast<std::int64_t>(text.find(u"** DONE"))}));

    // A parent is an index into m.headings: Sub points at 0, and Deep below points at 1, its
    // nearest ancestor rather than the top one.
    EXPECT_EQ(m.headings[1].parent, 0);
    EXPECT_TRUE(m.headings[1].isDone);
    EXPECT_EQ(m.headings[1].level, 2);
    // Done in any sequence counts, whichever kind the sequence is.
    EXPECT_EQ(m.headings[2].todo, u"FIXED");
    EXPECT_TRUE(m.headings[2].isDone);
    EXPECT_EQ(m.headings[2].parent, 1);
    EXPECT_EQ(m.headings[2].localTags, (std::vector<std::u16string>{u"a", u"b"}));
    // A cookie is read only ahead of the title text; [#B] here follows the word Deep.
    EXPECT_EQ(m.headings[2].priority(), std::nullopt);

    EXPECT_EQ(m.headings[3].title, u"COMMENT Hidden");
    EXPECT_EQ(m.headings[4].priority(), u"10");
    EXPECT_EQ(m.headings[4].localTags, (std::vector<std::u16string>{u"ARCHIVE"}));
    EXPECT_EQ(m.headings[5].title, u"");
    EXPECT_EQ(m.headings[5].level, 1);
    EXPECT_EQ(m.headings[5].todo, std::nullopt);
}

TEST(DocumentModel, PropertiesAndIds) {
    const auto m = modelOf(u":PROPERTIES:\n:CATEGORY: work\n:END:\n"
                           u"* h\n:PROPERTIES:\n:ID: first\n:a:b: c\n:key:value\n:EMPTY:\n:VAR+:  x y \n:id: second\n"
                           u":ID+: third\n:END:\n"
                           u"* g\n:PROPERTIES:\n:ID+: only additive\n:END:\n");
    EXPECT_EQ(m.fileProperties, (std::vector<Property>{Property(u"CATEGORY", u"work", false)}));
    ASSERT_EQ(m.headings.size(), 2u);
    // Entries keep their written order, duplicates and letter case included. The line :key:value
    // adds nothing, for no blank follows its second colon; VAR+ loses its plus sign, which becomes
    // the additive flag, and its value is trimmed to "x y".
    const std::vector<Property> expected{
        Property(u"ID", u"first", false), Property(u"a:b", u"c", false), Property(u"EMPTY", u"", false),
        Property(u"VAR", u"x y", true),   Property(u"id", u"second", false), Property(u"ID", u"third", true),
    };
    EXPECT_EQ(m.headings[0].properties(), expected);
    // The last plain ID wins, whatever its case; an additive one never counts.
    EXPECT_EQ(m.headings[0].id(), u"second");
    EXPECT_EQ(m.headings[1].id(), std::nullopt);
}

TEST(DocumentModel, PropertyLines) {
    struct Case {
        std::u16string line;
        std::optional<Property> expected;
    };
    // The key ends at a colon followed by a blank or the line's end, not simply at the next colon:
    // in ":a:b: c" the colon after a has b behind it, so the key is a:b. For the same reason
    // ":key:value" is no property. An empty value is accepted, an empty key is not.
    const Case cases[] = {
        {u":KEY: value", Property(u"KEY", u"value", false)},
        {u"  :KEY:\tvalue \t\n", Property(u"KEY", u"value", false)},
        {u":KEY:", Property(u"KEY", u"", false)},
        {u":a:b: c", Property(u"a:b", u"c", false)},
        {u":KEY+: more", Property(u"KEY", u"more", true)},
        {u":key:value", std::nullopt},
        {u"::", std::nullopt},
        {u"KEY: value", std::nullopt},
        {u"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Property::fromLine(c.line), c.expected);
}

TEST(DocumentModel, FileKeywords) {
    OrgSettings settings = OrgSettings::defaults();
    // Setup keywords are read ahead of the file's own, hence setup leads the tags and FROM the
    // properties.
    settings.setupKeywords = u"#+FILETAGS: :setup:\n#+PROPERTY: FROM setup file\n";
    // After the key one blank is taken as the separator and the end is trimmed: "VAR  two  spaces
    // " gives " two  spaces", with one leading space left and the inner run intact. A #+PROPERTY:
    // with no key adds nothing, and keywords below a heading still count for the whole file.
    const std::u16string text = u"#+FILETAGS: :a:b: c\n#+PROPERTY: VAR  two  spaces \n#+property: ONLY\n"
                                u"#+PROPERTY: ADD+ x\n#+PROPERTY:\n#+NOCOLON\n"
                                u"* h\n#+FILETAGS: d\n#+PROPERTY: INSIDE yes\n";
    const DocumentModel m(OrgParser::parse(text, settings));
    EXPECT_EQ(m.fileTags, (std::vector<std::u16string>{u"setup", u"a", u"b", u"c", u"d"}));
    const std::vector<Property> expected{
        Property(u"FROM", u"setup file", false), Property(u"VAR", u" two  spaces", false),
        Property(u"ONLY", u"", false),           Property(u"ADD", u"x", true),
        Property(u"INSIDE", u"yes", false),
    };
    EXPECT_EQ(m.fileProperties, expected);
}

TEST(DocumentModel, SettingsDefaultToTheTrees) {
    OrgSettings settings = OrgSettings::defaults();
    settings.propertyInheritance = SemanticSettings::PropertyInheritance::all();
    settings.tagInheritance = SemanticSettings::TagInheritance::none();
    settings.tagsExcludedFromInheritance = {u"x"};
    const auto tree = OrgParser::parse(u"* a\n", settings);
    const DocumentModel fromTree(tree);
    EXPECT_EQ(fromTree.settings.propertyInheritance, SemanticSettings::PropertyInheritance::all());
    EXPECT_EQ(fromTree.settings.tagInheritance, SemanticSettings::TagInheritance::none());
    EXPECT_EQ(fromTree.settings.tagsExcludedFromInheritance, TextSet{u"x"});
    // Semantic settings passed in replace the tree's, which apply when none are given; orgSettings
    // still reports what the tree was parsed with.
    const DocumentModel given(tree, SemanticSettings::defaults());
    EXPECT_EQ(given.settings, SemanticSettings::defaults());
    EXPECT_EQ(given.orgSettings, tree.settings());
}

TEST(DocumentModel, SrcBlockTest) {
    const auto tree = parseOrg(u"  #+BEGIN_SRCx\ny\n  #+end_srcx\n#+begin_example\nx\n#+end_example\n");
    std::vector<bool> found;
    for (const auto& n : tree.root().descendants())
        if (n.kind() == SyntaxKind::block) found.push_back(DocumentModel::isSrcBlock(n));
    // The first is true although its name runs on after SRC. Having two entries also shows that
    // nothing else was taken for a block.
    EXPECT_EQ(found, (std::vector<bool>{true, false}));
}

TEST(DocumentModel, TablesBelongToTheirHeading) {
    const auto m = modelOf(u"| a |\n* h\n| b |\n#+BEGIN: clocktable\n| c |\n#+END:\n+--+\n|x |\n+--+\n");
    // Four pieces of the text look like tables and two count: the one inside the #+BEGIN: block
    // and the one ruled with +--+ lines are left out.
    ASSERT_EQ(m.tables.size(), 2u);
    EXPECT_EQ(m.tables[0].heading, std::nullopt);
    EXPECT_EQ(m.tables[1].heading, 0);
    EXPECT_EQ(m.tables[1].rows(), (std::vector<TableModel::Row>{TableModel::Row::ofCells({u"b"})}));
}

TEST(DocumentModel, DeepNestingIsWalkedWithoutRecursion) {
    // Far deeper than any call stack would allow, built by hand.
    constexpr int depth = 200000;
    GreenBuilder b;
    b.start(SyntaxKind::document);
    for (int i = 0; i < depth; ++i) b.start(SyntaxKind::item);
    b.start(SyntaxKind::keyword);
    b.token(SyntaxKind::text, u"#+FILETAGS: deep");
    b.finish();
    // One finish more than there are items: the extra one closes the document, the keyword having
    // been closed just above.
    for (int i = 0; i <= depth; ++i) b.finish();
    // Building, walking and freeing the tree all happen at this depth, so a recursive step in any
    // of them could exhaust the stack. The tag arrives only if the walk reaches the innermost
    // node.
    const DocumentModel m(OrgTree(b.takeRoot(), OrgSettings::defaults()));
    EXPECT_EQ(m.fileTags, (std::vector<std::u16string>{u"deep"}));
}

namespace {

Timestamp::Point day(std::int64_t y, std::int64_t m, std::int64_t d) { return Timestamp::Point{y, m, d, {}, {}}; }
Timestamp::Point at(std::int64_t y, std::int64_t m, std::int64_t d, std::int64_t h, std::int64_t min) {
    return Timestamp::Point{y, m, d, h, min};
}

} // namespace

TEST(DocumentModel, Planning) {
    // Heading b carries the order rules: <2024-01-05 Fri> is taken for SCHEDULED:, <2024-01-07
    // Sun> follows it with no word of its own and is dropped, and the second SCHEDULED: then
    // replaces the 5th with the 6th.
    const std::u16string lf = u"* a\nSCHEDULED: <2024-01-01 Mon> DEADLINE: <2024-01-03 Wed>\n"
                              u"* b\nCLOSED: [2024-02-01 Thu 09:00] SCHEDULED: <2024-01-05 Fri> <2024-01-07 Sun> SCHEDULED: <2024-01-06 Sat>\n"
                              u"* c\nDEADLINE: <2024-13-40 Xyz>\n"
                              u"* d\n  scheduled: <2024-01-01 Mon>\n";
    std::u16string crlf;
    for (const char16_t u : lf) crlf += u == u'\n' ? std::u16string(u"\r\n") : std::u16string(1, u);
    for (const auto& text : {lf, crlf}) {
        SCOPED_TRACE(text.size() == lf.size() ? "LF" : "CR LF");
        const auto m = modelOf(text);
        ASSERT_EQ(m.headings.size(), 4u);
        const auto& a = m.headings[0];
        ASSERT_TRUE(a.scheduled() && a.deadline());
        EXPECT_EQ(a.scheduled()->start, day(2024, 1, 1));
        EXPECT_TRUE(a.scheduled()->active);
        EXPECT_EQ(a.deadline()->start, day(2024, 1, 3));
        EXPECT_FALSE(a.closed());
        // Planning stamps are not among the other timestamps.
        EXPECT_TRUE(a.timestamps().empty());

        const auto& b = m.headings[1];
        ASSERT_TRUE(b.closed() && b.scheduled());
        EXPECT_EQ(b.closed()->start, at(2024, 2, 1, 9, 0));
        // A later stamp for the same word wins; one after no word is ignored.
        EXPECT_EQ(b.scheduled()->start, day(2024, 1, 6));
        EXPECT_FALSE(b.deadline());
        // Values are kept as written, however odd.
        ASSERT_TRUE(m.headings[2].deadline());
        EXPECT_EQ(m.headings[2].deadline()->start, day(2024, 13, 40));
        // The words are case-sensitive.
        EXPECT_FALSE(m.headings[3].scheduled() || m.headings[3].deadline() || m.headings[3].closed());

        // A copy keeps the stamps apart from the original's.
        HeadingInfo copy = a;
        EXPECT_EQ(copy, a);
        copy.setDeadline(std::nullopt);
        EXPECT_NE(copy, a);
        ASSERT_TRUE(copy.scheduled() && a.deadline());
        copy.setScheduled(std::nullopt);
        EXPECT_FALSE(copy.scheduled() || copy.deadline() || copy.closed());
    }
}

TEST(DocumentModel, Clocks) {
    // The first clock has no heading to belong to and is dropped, leaving seven: six in the drawer
    // and one after it. The long total gives 153722867280912930 * 60 + 7 = 9223372036854775807
    // minutes, which fits in 64 bits, while the same span in seconds does not.
    const auto m = modelOf(u"CLOCK: [2024-05-01 Wed 10:00]--[2024-05-01 Wed 11:05] =>  1:05\n"
                           u"* h\n:LOGBOOK:\n"
                           u"CLOCK: [2024-05-01 Wed 10:00]--[2024-05-01 Wed 11:05] =>  1:05\n"
                           u"CLOCK: [2024-05-02 Thu 10:00]\n"
                           u"CLOCK: [2024-05-03 Fri 10:00]--[2024-05-03 Fri 11:00] => 1:00:00\n"
                           u"CLOCK: [2024-05-04 Sat 10:00]--[2024-05-04 Sat 11:00] => 60\n"
                           u"CLOCK: [2024-05-05 Sun 10:00]--[2024-05-05 Sun 11:00] => 153722867280912930:07\n"
                           u"CLOCK: [2024-05-06 Mon 10:00]--[2024-05-06 Mon 11:00] => +2:-3\n"
                           u":END:\n"
                           u"CLOCK: [2024-05-07 Tue 10:00]--[2024-05-07 Tue 11:00] =>  1:00\n");
    ASSERT_EQ(m.headings.size(), 1u);
    const auto& clocks = m.headings[0].clocks();
    ASSERT_EQ(clocks.size(), 7u);
    EXPECT_EQ(clocks[0], (Clock{at(2024, 5, 1, 10, 0), at(2024, 5, 1, 11, 5), 65}));
    EXPECT_EQ(clocks[1], (Clock{at(2024, 5, 2, 10, 0), std::nullopt, std::nullopt}));
    EXPECT_EQ(clocks[2].minutes, std::nullopt); // three numbers
    EXPECT_EQ(clocks[3].minutes, std::nullopt); // no colon
    // The largest 64-bit number of minutes: unreadable, since it cannot be
    // counted in seconds.
    EXPECT_EQ(clocks[4].minutes, std::nullopt);
    // Minutes come from the written total, not from the two stamps: +2:-3 gives 2 * 60 - 3 = 117
    // although the stamps are 60 minutes apart.
    EXPECT_EQ(clocks[5].minutes, 117);
    EXPECT_EQ(clocks[6].minutes, 60);
}

TEST(DocumentModel, ClockWhoseFirstStampDoesNotReadIsNone) {
    // Built by hand: a clock line whose first timestamp node is malformed.
    GreenBuilder b;
    b.start(SyntaxKind::document);
    b.start(SyntaxKind::section);
    b.start(SyntaxKind::heading);
    b.token(SyntaxKind::stars, u"*");
    b.token(SyntaxKind::newline, u"\n");
    b.finish();
    b.start(SyntaxKind::clock);
    b.token(SyntaxKind::text, u"CLOCK: ");
    b.start(SyntaxKind::timestamp);
    // Opened with a square bracket and closed with an angle one, so it does not read as a stamp.
    // The second one is well formed, and must not be taken as the start instead.
    b.token(SyntaxKind::text, u"[2024-05-01 Wed>");
    b.finish();
    b.token(SyntaxKind::text, u" ");
    b.start(SyntaxKind::timestamp);
    b.token(SyntaxKind::text, u"[2024-05-01 Wed]");
    b.finish();
    b.finish();
    b.finish();
    b.finish();
    const DocumentModel m(OrgTree(b.takeRoot(), OrgSettings::defaults()));
    ASSERT_EQ(m.headings.size(), 1u);
    EXPECT_TRUE(m.headings[0].clocks().empty());
}

TEST(DocumentModel, TimestampsAndLinks) {
    const auto m = modelOf(u":PROPERTIES:\n:TOP: yes\n:END:\n"
                           u"Before [[file:top.org]] <https://a.org> <2024-01-01 Mon>\n"
                           u"* Title [[id:abc][d]] <2024-01-02 Tue>\n"
                           u"Body <2024-02-02 Fri>--<2024-02-04 Sun> https://c.org [2024-02-05 Mon]\n"
                           u"| [[cell]] | <2024-03-01 Fri> |\n"
                           u"- item [[item]]\n"
                           u":NOTE:\n[[drawer]]\n:END:\n"
                           u"#+begin_quote\n[[quote]] <2024-04-01 Mon>\n#+end_quote\n"
                           u"#+begin_src sh\n[[src]]\n#+end_src\n"
                           u"#+BEGIN: dyn\n[[dynamic]]\n#+END:\n"
                           u"Not a stamp <2024-01-01 Mon\n");
    // Text before the first heading gives its links to the model itself, stripped of their double
    // or angle brackets.
    EXPECT_EQ(m.links, (std::vector<std::u16string>{u"file:top.org", u"https://a.org"}));
    EXPECT_EQ(m.fileProperties, (std::vector<Property>{Property(u"TOP", u"yes", false)}));
    ASSERT_EQ(m.headings.size(), 1u);
    const auto& h = m.headings[0];
    // Links are gathered in text order from the title, body, table cells, list items and drawers,
    // but not from quote, source or dynamic blocks.
    EXPECT_EQ(h.links(), (std::vector<std::u16string>{u"id:abc", u"https://c.org", u"cell", u"item", u"drawer"}));
    // A range joined by -- is one entry with an end. The stamp in the quote block and the unclosed
    // one on the last line are left out, as is the one before the heading.
    ASSERT_EQ(h.timestamps().size(), 4u);
    EXPECT_EQ(h.timestamps()[0].start, day(2024, 1, 2));
    EXPECT_EQ(h.timestamps()[1].start, day(2024, 2, 2));
    EXPECT_EQ(h.timestamps()[1].end, day(2024, 2, 4));
    EXPECT_FALSE(h.timestamps()[2].active);
    EXPECT_EQ(h.timestamps()[3].start, day(2024, 3, 1));
}

TEST(DocumentModel, InlineTasksCountForTheEnclosingHeading) {
    const auto m = modelOf(u"* outer\n"
                           u"*************** inner [[in-title]] <2024-01-09 Tue>\n"
                           u"SCHEDULED: <2024-01-01 Mon>\n"
                           u":PROPERTIES:\n:X: 1\n:END:\n"
                           u"body [[in-body]]\n"
                           u"*************** END\n");
    // The inline task makes no heading of its own. Its planning line, drawer and body link go to
    // outer, while the link and the stamp in its title are not collected.
    ASSERT_EQ(m.headings.size(), 1u);
    const auto& h = m.headings[0];
    ASSERT_TRUE(h.scheduled());
    EXPECT_EQ(h.scheduled()->start, day(2024, 1, 1));
    EXPECT_EQ(h.properties(), (std::vector<Property>{Property(u"X", u"1", false)}));
    EXPECT_EQ(h.links(), (std::vector<std::u16string>{u"in-body"}));
    EXPECT_TRUE(h.timestamps().empty());
}

TEST(DocumentModel, NoHeadingsDropsPlanningAndClocks) {
    // With no heading to hold them, the planning stamp and the clock have no place; the link still
    // goes to the model's own list.
    const auto m = modelOf(u"SCHEDULED: <2024-01-01 Mon>\nCLOCK: [2024-05-01 Wed 10:00]\n<2024-01-01 Mon> [[x]]\n");
    EXPECT_TRUE(m.headings.empty());
    EXPECT_EQ(m.links, (std::vector<std::u16string>{u"x"}));
}

// The planning stamps set and cleared in any order read back as set, in a
// heading and in its copy.
TEST(DocumentModel, PlanningStampsInAnyOrder) {
    using Which = std::optional<Timestamp> (*)(const HeadingInfo&);
    // The order here is the numbering used by write below: 0 scheduled, 1 deadline, 2 closed. The
    // two must stay in step, or the checks compare different stamps.
    const Which read[] = {[](const HeadingInfo& h) { return h.scheduled(); },
                          [](const HeadingInfo& h) { return h.deadline(); },
                          [](const HeadingInfo& h) { return h.closed(); }};
    const auto write = [](HeadingInfo& h, int which, std::optional<Timestamp> stamp) {
        if (which == 0) h.setScheduled(std::move(stamp));
        if (which == 1) h.setDeadline(std::move(stamp));
        if (which == 2) h.setClosed(std::move(stamp));
    };
    // Six steps: each stamp set (to a stamp of its own day) or cleared.
    for (int sequence = 0; sequence < 6 * 6 * 6 * 6; ++sequence) {
        HeadingInfo heading;
        std::optional<Timestamp> expected[3];
        // A sequence is four base-six digits, lowest first. A digit's remainder by 3 picks the
        // stamp; a digit below 3 sets it, a higher one clears it. Sequence 20 is 2 + 3 * 6: step 0
        // sets closed to the 1st, step 1 clears scheduled, and steps 2 and 3, with digit 0, set
        // scheduled to the 3rd and then the 4th.
        for (int step = 0, rest = sequence; step < 4; ++step, rest /= 6) {
            const int which = rest % 6 % 3;
            std::optional<Timestamp> stamp;
            if (rest % 6 < 3) stamp = Timestamp::parse(u"<2024-01-0" + std::u16string(1, u'1' + step) + u">");
            // Recorded before the write, which moves the stamp away.
            expected[which] = stamp;
            write(heading, which, std::move(stamp));
            const HeadingInfo copy = heading;
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(read[k](heading), expected[k]) << "sequence " << sequence << ", step " << step;
                EXPECT_EQ(read[k](copy), expected[k]) << "sequence " << sequence << ", step " << step;
            }
            EXPECT_EQ(copy, heading);
        }
        // Clearing must leave no trace: once all three are empty, the heading has to equal one
        // that never held a stamp.
        EXPECT_EQ(heading == HeadingInfo(), !expected[0] && !expected[1] && !expected[2]);
    }
}
