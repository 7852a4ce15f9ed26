#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Utf.h"
#include "OrgIndex/FileRecord.h"

namespace quivane {

inline void PrintTo(const LinkFollow& f, std::ostream* os) {
    *os << "{kind " << int(f.kind) << ", \"" << utf16ToUtf8(f.text) << "\", " << f.paths.size() << " paths}";
}

namespace {

namespace fs = std::filesystem;

using Kind = LinkFollow::Kind;

OrgLink link(std::u16string type, std::u16string path, std::optional<std::u16string> option = std::nullopt) {
    std::u16string raw = type + u":" + path + (option ? u"::" + *option : u"");
    return OrgLink{std::move(type), std::move(path), std::move(option), std::move(raw), std::nullopt};
}

// A workspace folder W with notes.org (ten lines), doc.pdf, a.txt and dir/,
// and a session whose focused pane shows nothing yet.
class Links : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("quivane-links-" + newUUID());
        fs::create_directories(root / "data");
        root = fs::canonical(root);
        w = utf8ToUtf16(root.string());
        std::string lines;
        for (int i = 1; i <= 10; ++i)
            lines += "line " + std::to_string(i) + "\n";
        notes = put("notes.org", lines);
        put("doc.pdf", "%PDF-1.4\n");
        put("a.txt", "plain\n");
        fs::create_directories(root / "dir");
        session =
            std::make_unique<DocumentSession>(std::make_shared<CoordinatedFileSystem>(false),
                                              std::make_shared<FileRecoveryStore>(root / "data" / "R", 20),
                                              std::make_shared<VirtualScheduler>());
    }
    void TearDown() override {
        session.reset();
        fs::remove_all(root);
    }
    std::u16string put(const std::string& relative, const std::string& text) {
        const fs::path p = root / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return utf8ToUtf16(p.string());
    }
    LinkFollow follow(const OrgLink& l, const WorkspaceModel* workspace = nullptr) {
        return session->follow(l, workspace, [](const std::u16string& p) { return p.ends_with(u".txt"); });
    }
    std::optional<std::int64_t> revealed() const {
        const auto& request = session->focused()->revealRequest();
        return request ? std::optional<std::int64_t>(request->offset) : std::nullopt;
    }

    fs::path root;
    std::u16string w, notes;
    std::unique_ptr<DocumentSession> session;
};

TEST_F(Links, EachTypeWithoutAnOpenFileGivesItsOutcome) {
    struct Case {
        OrgLink link;
        LinkFollow outcome;
    };
    const std::vector<Case> cases{
        // Types compare exactly: capitals are not a web link.
        {link(u"HTTPS", u"//example.org"), LinkFollow::message(u"quivane can't open HTTPS links")},
        {{u"https", u"//example.org/a b", {}, u"https://example.org/a b", {}},
         LinkFollow::openExternally(u"https://example.org/a%20b")},
        // Escapes and fragment marks already in the link survive.
        {{u"https", u"//e.org/%41#x", {}, u"https://e.org/%41#x", {}},
         LinkFollow::openExternally(u"https://e.org/%41#x")},
        {{u"mailto", u"a@b.org", {}, u"mailto:a@b.org", {}}, LinkFollow::openExternally(u"mailto:a@b.org")},
        {{u"http", u"x", {}, u"example.org/x", {}},
         LinkFollow::message(u"Not a link quivane can open: example.org/x")},
        {{u"news", u"x", {}, u"news:a#b#c", {}},
         LinkFollow::message(u"Not a link quivane can open: news:a#b#c")},
        {link(u"doi", u"10.1000/x y"), LinkFollow::openExternally(u"https://doi.org/10.1000/x%20y")},
        {link(u"id", u"abc"), LinkFollow::message(u"No heading has the ID abc")},
        {link(u"denote", u"20240101T000000"),
         LinkFollow::message(u"No file has the Denote identifier 20240101T000000")},
        {link(u"elisp", u"(+ 1 2)"), LinkFollow::elisp(u"(+ 1 2)")},
        {link(u"elisp", u"forward-line"),
         LinkFollow::message(u"quivane doesn't run Emacs commands from elisp: links")},
        {link(u"shell", u"ls"), LinkFollow::message(u"quivane doesn't run shell links")},
        {link(u"custom-id", u"x"), LinkFollow::message(u"No file is open")},
        {link(u"fuzzy", u"x"), LinkFollow::message(u"No file is open")},
        {link(u"radio", u"x"), LinkFollow::message(u"No file is open")},
        {link(u"coderef", u"x"), LinkFollow::message(u"No file is open")},
        {link(u"attachment", u"x.png"),
         LinkFollow::message(u"Need absolute `org-attach-id-dir' to attach in buffers without filename")},
        {link(u"file", u""), LinkFollow::message(u"No file ")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(follow(c.link), c.outcome) << utf16ToUtf8(c.link.raw);
    EXPECT_FALSE(session->path()); // nothing was opened
}

TEST_F(Links, FileLinksOpenInThePaneAtLinesAndSearchesOrGoToTheOpener) {
    ASSERT_EQ(follow(link(u"file", u"notes.org")),
              LinkFollow::message(u"No file " + OrgPaths::home() + u"/notes.org"))
        << "with no focused file, relative paths are taken from the home folder";
    ASSERT_EQ(follow(link(u"file", notes)), LinkFollow::shownTarget());
    EXPECT_EQ(session->path(), notes);
    const std::int64_t size = std::int64_t(session->document()->text().size());
    const std::int64_t line3 = std::int64_t(std::u16string(u"line 1\nline 2\n").size());
    struct Case {
        OrgLink link;
        LinkFollow outcome;
        std::optional<std::int64_t> reveal; // none: no new reveal request
    };
    const std::vector<Case> cases{
        {link(u"file", u""), LinkFollow::shownTarget(), std::nullopt},
        {link(u"file", u"", u"42"), LinkFollow::shownTarget(), size},
        {link(u"file", u"notes.org", u"3"), LinkFollow::shownTarget(), line3},
        {link(u"file", u"notes.org", u"+3"), LinkFollow::shownTarget(), line3},
        {link(u"file", u"notes.org", u"0"), LinkFollow::shownTarget(), 0},
        {link(u"file", u"notes.org", u"-5"), LinkFollow::shownTarget(), 0},
        {link(u"file", u"./sub/../notes.org", u"99999999999999999999"),
         LinkFollow::message(u"No match for fuzzy expression: 99999999999999999999"), std::nullopt},
        {link(u"file", u"notes.org", u"/[/"), LinkFollow::message(u"Invalid regexp: ["), std::nullopt},
        {link(u"file", u"notes.org", u"/line 1/"), LinkFollow::message(u"2 match(es) for regexp line 1"),
         6}, // the first match's end
        {link(u"file", u"doc.pdf"), LinkFollow::openExternally(u"file://" + w + u"/doc.pdf"), std::nullopt},
        {link(u"file", u"dir"), LinkFollow::openExternally(u"file://" + w + u"/dir"), std::nullopt},
        {link(u"file", u"missing.org"), LinkFollow::message(u"No file " + w + u"/missing.org"), std::nullopt},
    };
    for (const Case& c : cases) {
        const std::int64_t before = session->requestID();
        EXPECT_EQ(follow(c.link), c.outcome) << utf16ToUtf8(c.link.raw);
        EXPECT_EQ(session->path(), notes) << utf16ToUtf8(c.link.raw);
        if (c.reveal) {
            EXPECT_EQ(session->requestID(), before + 1) << utf16ToUtf8(c.link.raw);
            EXPECT_EQ(revealed(), c.reveal) << utf16ToUtf8(c.link.raw);
        } else {
            EXPECT_EQ(session->requestID(), before) << utf16ToUtf8(c.link.raw);
        }
    }
    // A file the predicate calls text opens in the pane too.
    EXPECT_EQ(follow(link(u"file", u"a.txt")), LinkFollow::shownTarget());
    EXPECT_EQ(session->path(), w + u"/a.txt");
}

TEST_F(Links, PathsResolveAgainstTheFocusedFilesFolderOrHome) {
    const std::u16string& home = OrgPaths::home();
    EXPECT_EQ(DocumentSession::resolve(u"b/../c.org", u"/w/sub/a.org"), u"/w/sub/c.org");
    EXPECT_EQ(DocumentSession::resolve(u"x.org", std::nullopt), home + u"/x.org");
    EXPECT_EQ(DocumentSession::resolve(u"~/n/./x.org", u"/w/a.org"), home + u"/n/x.org");
    EXPECT_EQ(DocumentSession::resolve(u"/a//b/./c/../d/", u"/w/a.org"), u"/a/b/d");
    EXPECT_EQ(DocumentSession::resolve(u"/../x", std::nullopt), u"/x");
}

TEST_F(Links, IDAndDenoteLinksJumpAcrossFilesThroughTheIndex) {
    const std::u16string house =
        put("20240101T000000--house__home.org", "#+title: House\n* Roof\n:PROPERTIES:\n:ID: abc\n:END:\n");
    const std::u16string garden = put("20240102T000000--garden.org", "Plants and a house plan.\n");
    const std::u16string plain = put("house-plain.org", "house\n");
    WorkspaceModel workspace(std::nullopt, IndexSettings{}, std::make_shared<ManualExecutor>());
    for (const std::u16string& file : {house, garden, plain}) {
        std::ifstream in(utf16ToUtf8(file), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        workspace.index().write(FileRecord(utf16ToUtf8(file), root.string(), FileKind::org,
                                           std::vector<std::uint8_t>(text.begin(), text.end()), 100,
                                           IndexSettings{}));
    }
    EXPECT_EQ(follow(link(u"id", u"abc"), &workspace), LinkFollow::shownTarget());
    EXPECT_EQ(session->path(), house);
    EXPECT_EQ(revealed(), std::int64_t(std::u16string(u"#+title: House\n").size()));
    EXPECT_EQ(follow(link(u"id", u"nope"), &workspace), LinkFollow::message(u"No heading has the ID nope"));

    EXPECT_EQ(follow(link(u"denote", u"20240102T000000"), &workspace), LinkFollow::shownTarget());
    EXPECT_EQ(session->path(), garden);
    EXPECT_EQ(follow(link(u"denote", u"20240101T000000::*Roof"), &workspace), LinkFollow::shownTarget());
    EXPECT_EQ(session->path(), house);

    struct Case {
        std::u16string path;
        LinkFollow outcome;
    };
    const std::vector<Case> cases{
        // Only Denote-named files count, sorted; one match still asks.
        {u"query-filenames:HOUSE\\|garden",
         LinkFollow::choose(u"Notes matching HOUSE\\|garden: ", {house, garden})},
        {u"query-filenames:garden", LinkFollow::choose(u"Notes matching garden: ", {garden})},
        {u"query-contents:house plan", LinkFollow::choose(u"Notes matching house plan: ", {garden})},
        {u"query-filenames:zzz", LinkFollow::message(u"No notes match zzz")},
        {u"query-contents:[", LinkFollow::message(u"Invalid regexp [")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(follow(link(u"denote", c.path), &workspace), c.outcome) << utf16ToUtf8(c.path);
}

TEST_F(Links, SearchesInTheCurrentDocument) {
    const std::u16string doc = put("doc.org", "* One\n:PROPERTIES:\n:CUSTOM_ID: first\n:END:\n#+begin_src "
                                              "sh\necho (ref:here)\n#+end_src\n* <<<Radio>>> two\n");
    ASSERT_EQ(follow(link(u"file", doc)), LinkFollow::shownTarget());
    const std::u16string text = session->document()->text();
    EXPECT_EQ(follow(link(u"custom-id", u"first")), LinkFollow::shownTarget());
    EXPECT_EQ(revealed(), 0);
    EXPECT_EQ(follow(link(u"coderef", u"here")), LinkFollow::shownTarget());
    EXPECT_EQ(revealed(), std::int64_t(text.find(u"(ref:here)")));
    EXPECT_EQ(follow(link(u"radio", u"radio")), LinkFollow::shownTarget());
    EXPECT_EQ(follow(link(u"fuzzy", u"nowhere")).kind, Kind::message);
}

} // namespace
} // namespace quivane
