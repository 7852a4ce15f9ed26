#include "NotesTesting.h"
#include "OrgApp/Notes/RoamNode.h"
#include "OrgApp/Settings/UserConfig.h"

namespace quivane::testing {
namespace {

class FindNodeTest : public NotesTest {
  protected:
    FindNodeTest() {
        now = at(2025, 3, 5, 14, 7, 9);
        nodes = {node(u"A", u"Plan", path(u"a.org")), node(u"B", u"Plan", path(u"b.org")),
                 node(u"C", u"Solo", path(u"c.org"))};
        nodes[2].location.start = 12;
    }
};

TEST_F(FindNodeTest, SlugsDropListedAccentsAndSeparators) {
    struct Case {
        std::u16string title;
        std::u16string slug;
    } cases[] = {
        {u"Crème Brûlée", u"creme_brulee"},
        {u"  --Hello,   World!! ", u"hello_world"},
        {u"?! ...", u""},
        {u"Ą Ǿ", u"ą_ø"},                     // an ogonek stays, an acute goes
        {u"Δέλτα 42 日本", u"δελτα_42_日本"}, // tonos is not one of the dropped marks' letters
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RoamNode::slug(c.title), c.slug) << utf16ToUtf8(c.title);
    }
}

TEST_F(FindNodeTest, DuplicateTitlesAreLabelledByTheirFile) {
    run(u"app.node.find");
    EXPECT_EQ(asked().message, u"Node: ");
    EXPECT_EQ(asked().choices, (std::vector<std::u16string>{u"Plan (a.org)", u"Plan (b.org)", u"Solo"}));
    EXPECT_FALSE(asked().requireMatch);
    answer(u"Solo");
    EXPECT_EQ(opened.back(), std::make_pair(path(u"c.org"), std::int64_t(12)));
    run(u"app.node.insert");
    answer(u"Plan (b.org)");
    EXPECT_EQ(links.back(), std::make_pair(std::u16string(u"id:B"), std::u16string(u"Plan")));
}

TEST_F(FindNodeTest, ANewTitleMakesANodeFileOnceASecond) {
    run(u"app.node.find");
    answer(u"Crème Brûlée");
    const std::u16string name = u"20250305140709-creme_brulee.org";
    EXPECT_EQ(lastMessage(), u"Created " + name);
    EXPECT_EQ(read(name), ":PROPERTIES:\n:ID:       id-1\n:END:\n#+title: Crème Brûlée\n");
    EXPECT_EQ(opened.back(), std::make_pair(path(name), std::int64_t(utf8ToUtf16(read(name)).size())));
    EXPECT_EQ(refreshes, 1);

    run(u"app.node.find");
    answer(u"Crème Brûlée");
    EXPECT_EQ(lastMessage(), u"Can't make the node: " + name + u" is already there");
    EXPECT_EQ(refreshes, 1);

    now += std::chrono::seconds(1);
    run(u"app.node.insert");
    answer(u"  Solo  "); // labels match before trimming: a new node
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links.back(), std::make_pair(std::u16string(u"id:id-3"), std::u16string(u"Solo")));

    run(u"app.node.find");
    answer(u"   ");
    run(u"app.node.find");
    answer(std::nullopt);
    EXPECT_EQ(listing().size(), 2u);
}

TEST_F(FindNodeTest, DenoteNotesAskTheConfiguredQuestions) {
    settings.set("notesPackage", std::u16string(u"denote"));
    settings.set("denotePrompts", std::u16string(u"title keywords date"));
    nodes = {node(u"20250301T101500", u"Plan", path(u"20250301T101500--plan__work.org"))};
    run(u"app.node.insert");
    answer(u"Plan");
    EXPECT_EQ(links.back(),
              std::make_pair(std::u16string(u"denote:20250301T101500"), std::u16string(u"Plan")));

    run(u"app.node.find");
    answer(u"  My Note ");
    EXPECT_EQ(asked().message, u"New file KEYWORDS: ");
    EXPECT_EQ(asked().choices, std::vector<std::u16string>{u"work"});
    answer(u"Emacs, org:notes  idea");
    EXPECT_EQ(asked().message, u"DATE and TIME for note: ");
    answer(u"");
    // Keywords split at commas and blanks only here, so "org:notes" is one
    // keyword whose colon is dropped.
    const std::u16string name = u"20250305T140709--my-note__emacs_idea_orgnotes.org";
    EXPECT_EQ(lastMessage(), u"Created " + name);
    EXPECT_TRUE(read(name).starts_with("#+title:      My Note\n"));
    EXPECT_EQ(opened.back().first, path(name));

    // The same again in the same second gets the next free identifier.
    run(u"app.node.find");
    answer(u"My Note");
    answer(u"");
    answer(u"");
    EXPECT_EQ(lastMessage(), u"Created 20250305T140710--my-note.org");

    // A cancelled question writes nothing.
    run(u"app.node.find");
    answer(u"Third");
    answer(std::nullopt);
    EXPECT_EQ(listing().size(), 2u);
}

TEST_F(FindNodeTest, SubfolderAndTemplateQuestionsAppearOnlyWithChoices) {
    settings.set("notesPackage", std::u16string(u"denote"));
    settings.set("denotePrompts", std::u16string(u"title subdirectory template signature"));
    run(u"app.node.find");
    answer(u"x");
    EXPECT_EQ(asked().message, u"New file SIGNATURE: ");
    answer(u"1=2");
    EXPECT_EQ(lastMessage(), u"Created 20250305T140709==1=2--x.org");

    std::filesystem::create_directories(utf16ToUtf8(path(u"sub")));
    UserConfig::setDenoteTemplates({{u"j", u"* Journal\n"}}, settings);
    run(u"app.node.find");
    answer(u"y");
    EXPECT_EQ(asked().message, u"Select SUBDIRECTORY: ");
    EXPECT_EQ(asked().choices, (std::vector<std::u16string>{u".", u"sub"}));
    answer(u"sub");
    EXPECT_EQ(asked().message, u"Select TEMPLATE key: ");
    answer(u"j");
    answer(u"");
    EXPECT_EQ(lastMessage(), u"Created 20250305T140710--y.org");
    EXPECT_TRUE(read(u"sub/20250305T140710--y.org").ends_with("\n* Journal\n"));
}

TEST_F(FindNodeTest, SilosChooseTheFolderFirst) {
    settings.set("denoteSiloDirectories", std::u16string(u"one:two"));
    nodes = {node(u"1", u"In one", path(u"one/20250101T000000--in-one.org")),
             node(u"2", u"In two", path(u"two/20250101T000000--in-two.org"))};
    run(u"app.node.silo-find");
    EXPECT_EQ(asked().message, u"Select a silo: ");
    EXPECT_EQ(asked().choices, (std::vector<std::u16string>{path(u"one"), path(u"two")}));
    answer(path(u"two"));
    EXPECT_EQ(asked().choices, std::vector<std::u16string>{u"In two"});
    answer(u"Fresh"); // a silo always makes Denote notes
    answer(u"");
    EXPECT_EQ(lastMessage(), u"Created 20250305T140709--fresh.org");
    EXPECT_TRUE(exists(u"two/20250305T140709--fresh.org"));

    run(u"app.node.silo-create");
    answer(path(u"one"));
    EXPECT_EQ(asked().message, u"New file TITLE: ");
    answer(u"");
    answer(u"");
    EXPECT_EQ(lastMessage(), u"Created 20250305T140709.org");

    run(u"app.node.silo-find");
    answer(u"elsewhere");
    EXPECT_TRUE(prompts.empty());
}

TEST_F(FindNodeTest, UnknownIdsSaySo) {
    run(u"app.node.other");
    EXPECT_EQ(lastMessage(), u"Unknown command app.node.other");
}

} // namespace
} // namespace quivane::testing
