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
    EXPECT_EQ(a.priority, u"A");
    EXPECT_EQ(a.title, u"Buy milk");
    EXPECT_EQ(a.localTags, (std::vector<std::u16string>{u"home", u"errand"}));
    EXPECT_EQ(a.parent, std::nullopt);
    // The section runs to the end of the subtree, the heading to its line end.
    const auto aStart = static_cast<std::int64_t>(text.find(u"* TODO"));
    const auto next = static_cast<std::int64_t>(text.find(u"* COMMENT"));
    EXPECT_EQ(a.sectionRange, (TextRange{aStart, next}));
    EXPECT_EQ(a.headingRange, (TextRange{aStart, static_cast<std::int64_t>(text.find(u"** DONE"))}));

    EXPECT_EQ(m.headings[1].parent, 0);
    EXPECT_TRUE(m.headings[1].isDone);
    EXPECT_EQ(m.headings[1].level, 2);
    // Done in any sequence counts, whichever kind the sequence is.
    EXPECT_EQ(m.headings[2].todo, u"FIXED");
    EXPECT_TRUE(m.headings[2].isDone);
    EXPECT_EQ(m.headings[2].parent, 1);
    EXPECT_EQ(m.headings[2].localTags, (std::vector<std::u16string>{u"a", u"b"}));
    EXPECT_EQ(m.headings[2].priority, std::nullopt);

    EXPECT_EQ(m.headings[3].title, u"COMMENT Hidden");
    EXPECT_EQ(m.headings[4].priority, u"10");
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
    const std::vector<Property> expected{
        Property(u"ID", u"first", false), Property(u"a:b", u"c", false), Property(u"EMPTY", u"", false),
        Property(u"VAR", u"x y", true),   Property(u"id", u"second", false), Property(u"ID", u"third", true),
    };
    EXPECT_EQ(m.headings[0].properties, expected);
    // The last plain ID wins, whatever its case; an additive one never counts.
    EXPECT_EQ(m.headings[0].id(), u"second");
    EXPECT_EQ(m.headings[1].id(), std::nullopt);
}

TEST(DocumentModel, PropertyLines) {
    struct Case {
        std::u16string line;
        std::optional<Property> expected;
    };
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
    settings.setupKeywords = u"#+FILETAGS: :setup:\n#+PROPERTY: FROM setup file\n";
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
    const DocumentModel given(tree, SemanticSettings::defaults());
    EXPECT_EQ(given.settings, SemanticSettings::defaults());
    EXPECT_EQ(given.orgSettings, tree.settings());
}

TEST(DocumentModel, SrcBlockTest) {
    const auto tree = parseOrg(u"  #+BEGIN_SRCx\ny\n  #+end_srcx\n#+begin_example\nx\n#+end_example\n");
    std::vector<bool> found;
    for (const auto& n : tree.root().descendants())
        if (n.kind() == SyntaxKind::block) found.push_back(DocumentModel::isSrcBlock(n));
    EXPECT_EQ(found, (std::vector<bool>{true, false}));
}

TEST(DocumentModel, TablesBelongToTheirHeading) {
    const auto m = modelOf(u"| a |\n* h\n| b |\n#+BEGIN: clocktable\n| c |\n#+END:\n+--+\n|x |\n+--+\n");
    ASSERT_EQ(m.tables.size(), 2u);
    EXPECT_EQ(m.tables[0].heading, std::nullopt);
    EXPECT_EQ(m.tables[1].heading, 0);
    EXPECT_EQ(m.tables[1].rows, (std::vector<TableModel::Row>{TableModel::Row::ofCells({u"b"})}));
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
    for (int i = 0; i <= depth; ++i) b.finish();
    const DocumentModel m(OrgTree(b.takeRoot(), OrgSettings::defaults()));
    EXPECT_EQ(m.fileTags, (std::vector<std::u16string>{u"deep"}));
}
