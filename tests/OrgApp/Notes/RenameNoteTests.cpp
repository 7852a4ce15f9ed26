#include "NotesTesting.h"

namespace quivane::testing {
namespace {

class RenameNoteTest : public NotesTest {
  protected:
    RenameNoteTest() {
        settings.set("notesPackage", std::u16string(u"denote"));
        roots = {path(u"N")};
    }
    static std::string note(std::string_view title, std::string_view tags = ":x:") {
        return "#+title:      " + std::string(title) +
               "\n#+date:       [2025-03-05 Wed 12:00]\n#+filetags:   " + std::string(tags) +
               "\n#+identifier: 20250305T120000\n\nBody\n";
    }
};

TEST_F(RenameNoteTest, TheOpenNoteFollowsItsFrontMatter) {
    write(u"N/20250305T120000--old__x.org", note("New title"));
    session->focused = path(u"N/20250305T120000--old__x.org");
    session->buffers[*session->focused] = utf8ToUtf16(note("New title"));
    run(u"app.node.rename-from-front-matter");
    const std::u16string renamed = path(u"N/20250305T120000--new-title__x.org");
    EXPECT_EQ(lastMessage(), u"Renamed to 20250305T120000--new-title__x.org");
    EXPECT_EQ(listing(u"N"), std::vector<std::string>{"20250305T120000--new-title__x.org"});
    EXPECT_EQ(opened.back(), std::make_pair(renamed, std::int64_t(0)));
    EXPECT_EQ(session->killed, std::vector<std::u16string>{path(u"N/20250305T120000--old__x.org")});
    EXPECT_EQ(refreshes, 1);

    session->focused = renamed;
    run(u"app.node.rename-from-front-matter");
    EXPECT_EQ(lastMessage(), u"Nothing to rename");
}

TEST_F(RenameNoteTest, RefusalsChangeNothing) {
    struct Case {
        std::u16string name;
        std::string text;
        std::u16string message;
    } cases[] = {
        {u"plain.org", "* no front matter\n", u"Not a Denote note: no front matter or identifier"},
        {u"plain2.org", "#+title: x\n#+identifier: ../../x\n",
         u"Not a Denote note: no front matter or identifier"},
        {u"20250305T120000--a__x.org", note("Taken"), u"20250305T120000--taken__x.org is already there"},
    };
    write(u"N/20250305T120000--taken__x.org", "other");
    for (const Case& c : cases) {
        write(u"N/" + c.name, c.text);
        session->focused = path(u"N/" + c.name);
        run(u"app.node.rename-from-front-matter");
        EXPECT_EQ(lastMessage(), c.message);
        EXPECT_EQ(read(u"N/" + c.name), c.text);
    }
    EXPECT_EQ(read(u"N/20250305T120000--taken__x.org"), "other");
    EXPECT_EQ(listing(u"N").size(), 4u);
    session->focused.reset();
    run(u"app.node.rename-from-front-matter");
    EXPECT_EQ(lastMessage(), u"No file is open");
}

TEST_F(RenameNoteTest, AFrontMatterIdentifierThatDoesNotReadBackGivesWayToTheNames) {
    struct Case {
        std::string identifier;
    } cases[] = {{"../../x"}, {"a/b"}, {"plain"}};
    for (const Case& c : cases) {
        write(u"N/20250305T120000--old.org", "#+title:      New\n#+identifier: " + c.identifier + "\n");
        session->focused = path(u"N/20250305T120000--old.org");
        run(u"app.node.rename-from-front-matter");
        EXPECT_EQ(lastMessage(), u"Renamed to 20250305T120000--new.org") << c.identifier;
        EXPECT_EQ(listing(u"N"), std::vector<std::string>{"20250305T120000--new.org"});
        std::filesystem::remove(utf16ToUtf8(path(u"N/20250305T120000--new.org")));
    }
    EXPECT_EQ(listing(), std::vector<std::string>{"N"});
}

TEST_F(RenameNoteTest, AnUnsavableBufferIsNotMoved) {
    write(u"N/20250305T120000--old__x.org", note("Other"));
    session->focused = path(u"N/20250305T120000--old__x.org");
    session->buffers[*session->focused] = utf8ToUtf16(note("Other"));
    session->unsavable.insert(*session->focused);
    run(u"app.node.rename-from-front-matter");
    EXPECT_EQ(lastMessage(), u"Can't rename: Can't save 20250305T120000--old__x.org");
    EXPECT_EQ(listing(u"N"), std::vector<std::string>{"20250305T120000--old__x.org"});
}

TEST_F(RenameNoteTest, QuestionsRewriteTheFrontMatterThenTheName) {
    write(u"N/20250305T120000--old-name__a_b.org", note("Old name", ":a:b:"));
    session->focused = path(u"N/20250305T120000--old-name__a_b.org");
    settings.set("denotePrompts", std::u16string(u"title keywords signature date"));
    run(u"app.node.rename");
    EXPECT_EQ(asked().message, u"Rename 20250305T120000--old-name__a_b.org with TITLE (empty to remove): ");
    EXPECT_EQ(asked().initial, u"Old name");
    answer(u"Fresh");
    EXPECT_EQ(asked().initial, u"a,b");
    answer(u"c, d e");
    answer(u"");
    EXPECT_TRUE(asked().date.has_value());
    EXPECT_TRUE(asked().date->defaultDate.has_value());
    answer(u"");
    EXPECT_EQ(lastMessage(), u"Renamed to 20250305T120000--fresh__c_d_e.org");
    const std::string text = read(u"N/20250305T120000--fresh__c_d_e.org");
    EXPECT_TRUE(text.starts_with("#+title:      Fresh\n")) << text;
    EXPECT_NE(text.find("#+filetags:   :c:d:e:\n"), std::string::npos) << text;
}

TEST_F(RenameNoteTest, OnlyTheFrontMatterWhenTheNameFits) {
    write(u"N/20250305T120000--same__x.org", note("Same"));
    session->focused = path(u"N/20250305T120000--same__x.org");
    settings.set("denotePrompts", std::u16string(u"title"));
    run(u"app.node.rename");
    answer(u"same");
    EXPECT_EQ(lastMessage(), u"Front matter rewritten");
    EXPECT_TRUE(session->buffers[*session->focused].starts_with(u"#+title:      same\n"));
    // A taken new name is seen before the text changes.
    write(u"N/20250305T120000--gone__x.org", "other");
    session->buffers.clear();
    run(u"app.node.rename");
    answer(u"gone");
    EXPECT_EQ(lastMessage(), u"20250305T120000--gone__x.org is already there");
    EXPECT_TRUE(session->buffers.empty());
    run(u"app.node.rename");
    answer(std::nullopt);
    EXPECT_EQ(messages.size(), 2u);
}

TEST_F(RenameNoteTest, AFolderIsRenamedInOnePassWithOneSummary) {
    write(u"N/20250301T000000--a.org", "#+title: Alpha\n#+identifier: 20250301T000000\n");
    write(u"N/20250302T000000--b.org", "#+title: Beta\n#+identifier: 20250302T000000\n");
    write(u"N/20250303T000000--c.org", "#+title: Gamma\n#+identifier: 20250303T000000\n");
    write(u"N/20250303T000000--gamma.org", "taken");
    write(u"N/20250304T000000--fine.org", "#+title: Fine\n#+identifier: 20250304T000000\n");
    write(u"N/notes.org", "#+title: Not one\n");
    write(u"N/sub/20250305T000000--deep.org", "#+title: Deeper\n#+identifier: 20250305T000000\n");
    write(u"N/tidy/20250306T000000--tidy.org", "#+title:      Tidy\n#+identifier: 20250306T000000\n");
    session->focused = path(u"N/20250301T000000--a.org");
    run(u"app.node.rename-folder-from-front-matter");
    EXPECT_EQ(asked().message, u"Rename notes in: ");
    EXPECT_EQ(asked().choices, (std::vector<std::u16string>{u".", u"sub", u"tidy"}));
    answer(u".");
    EXPECT_EQ(lastMessage(), u"Renamed 2 notes; 20250303T000000--gamma.org is already there");
    EXPECT_EQ(listing(u"N"),
              (std::vector<std::string>{"20250301T000000--alpha.org", "20250302T000000--beta.org",
                                        "20250303T000000--c.org", "20250303T000000--gamma.org",
                                        "20250304T000000--fine.org", "notes.org", "sub", "tidy"}));
    EXPECT_EQ(opened, (std::vector<std::pair<std::u16string, std::int64_t>>{
                          {path(u"N/20250301T000000--alpha.org"), 0}}));
    EXPECT_TRUE(exists(u"N/sub/20250305T000000--deep.org"));

    run(u"app.node.rename-folder-from-front-matter");
    answer(u".");
    EXPECT_EQ(lastMessage(), u"Renamed 0 notes; 20250303T000000--gamma.org is already there");
    run(u"app.node.rename-folder-from-front-matter");
    answer(u"tidy");
    EXPECT_EQ(lastMessage(), u"Renamed 0 notes");
    run(u"app.node.rename-folder-from-front-matter");
    answer(u"sub");
    EXPECT_EQ(lastMessage(), u"Renamed 1 note");
}

TEST_F(RenameNoteTest, CRLFNotesRenameAlike) {
    write(u"N/20250305T120000--old.org",
          "#+title:      New\r\n#+identifier: 20250305T120000\r\n\r\nBody\r\n");
    session->focused = path(u"N/20250305T120000--old.org");
    settings.set("denotePrompts", std::u16string(u"keywords"));
    run(u"app.node.rename");
    answer(u"k");
    EXPECT_EQ(lastMessage(), u"Renamed to 20250305T120000--new__k.org");
    const std::string text = read(u"N/20250305T120000--new__k.org");
    EXPECT_EQ(text.find("\n"), text.find("\r\n") + 1) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::count(text.begin(), text.end(), '\r')) << text;
}

} // namespace
} // namespace quivane::testing
