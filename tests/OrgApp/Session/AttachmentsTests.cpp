#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include <QUuid>

#include "OrgApp/Session/AttachActions.h"
#include "OrgApp/Session/AttachmentInbox.h"
#include "OrgApp/Session/Attachments.h"
#include "OrgApp/Session/ImageYank.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Utf.h"
#include "tests/LineEndTesting.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;
using testing::crlfOffset;
using testing::fixtureText;
using testing::resultText;

std::u16string w(const fs::path& path) {
    return utf8ToUtf16(path.string());
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class Attach : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("quivane-attach-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
        fs::create_directories(root / "notes");
        doc = root / "notes" / "doc.org";
    }
    void TearDown() override { fs::remove_all(root); }

    // In the CR LF run the entry's text has CR LF line ends; `offset` counts in its LF form.
    Attachments::Entry entry(const std::u16string& text, std::int64_t offset = 2) const {
        return Attachments::Entry{fixtureText(text), crlfOffset(text, offset), w(doc)};
    }

    fs::path root;
    fs::path doc;
};

TEST_F(Attach, FoldersComeFromIDsInTheirLayouts) {
    for (const auto& [id, folder] : std::vector<std::pair<std::u16string, std::string>>{
             {u"abc", "ab/c"}, {u"x", "__/x/x"}, {u"abcdefgh", "ab/cdefgh"}}) {
        Attachments::Entry e = entry(u"* H\n:PROPERTIES:\n:ID: " + id + u"\n:END:\n");
        EXPECT_EQ(Attachments::directoryCreating(e), w(root / "notes" / "data" / folder)) << utf16ToUtf8(id);
        EXPECT_TRUE(fs::is_directory(root / "notes" / "data" / folder));
    }
    // An ID found only in the six-character layout is found there.
    fs::create_directories(root / "notes" / "data" / "abcdef" / "gh");
    EXPECT_EQ(Attachments::directory(entry(u"* H\n:PROPERTIES:\n:ID: abcdefgh\n:END:\n"), false),
              w(root / "notes" / "data" / "ab" / "cdefgh"));
}

TEST_F(Attach, NewIDsAreWrittenAndTheFolderMade) {
    Attachments::Entry e = entry(u"* H\nbody\n");
    EXPECT_FALSE(Attachments::directory(e, false));
    const std::u16string folder =
        Attachments::directoryCreating(e, [] { return std::u16string(u"0123456789"); });
    EXPECT_EQ(folder, w(root / "notes" / "data" / "01" / "23456789"));
    EXPECT_EQ(resultText(e.text), u"* H\n:PROPERTIES:\n:ID:       0123456789\n:END:\nbody\n");
    // A climbing ID makes no folder outside the ID folder.
    Attachments::Entry climbing = entry(u"* H\n:PROPERTIES:\n:ID: ../../..\n:END:\n");
    EXPECT_THROW(Attachments::directoryCreating(climbing), Attachments::Failure);
}

TEST_F(Attach, MethodsPlaceFilesAndTagTheEntry) {
    for (Attachments::Method method : {Attachments::Method::cp, Attachments::Method::mv,
                                       Attachments::Method::ln, Attachments::Method::lns}) {
        const std::string name = utf16ToUtf8(Attachments::rawValue(method)) + ".txt";
        write(root / "in" / name, "x");
        Attachments::Entry e = entry(u"* H\n:PROPERTIES:\n:DIR: files\n:END:\n");
        const StoredLink link = Attachments::attach(w(root / "in" / name), method, e);
        EXPECT_EQ(link.link, u"attachment:" + utf8ToUtf16(name));
        EXPECT_EQ(read(root / "notes" / "files" / name), "x");
        EXPECT_EQ(fs::exists(root / "in" / name), method != Attachments::Method::mv);
        EXPECT_EQ(fs::is_symlink(root / "notes" / "files" / name), method == Attachments::Method::lns);
        EXPECT_NE(e.text.find(u":ATTACH:"), std::u16string::npos);
    }
    // Nothing is replaced.
    write(root / "in" / "cp.txt", "new");
    Attachments::Entry e = entry(u"* H\n:PROPERTIES:\n:DIR: files\n:END:\n");
    EXPECT_THROW(Attachments::attach(w(root / "in" / "cp.txt"), Attachments::Method::cp, e),
                 Attachments::FileError);
    EXPECT_EQ(read(root / "notes" / "files" / "cp.txt"), "x");
    EXPECT_THROW(Attachments::attach(std::string("y"), u"cp.txt", e), Attachments::Failure);
    EXPECT_THROW(Attachments::attach(std::string("y"), u"a/b", e), Attachments::Failure);
}

TEST_F(Attach, SyncFollowsTheFolder) {
    const std::u16string tagged = u"* H :ATTACH:\n:PROPERTIES:\n:DIR: files\n:END:\n";
    fs::create_directories(root / "notes" / "files");
    write(root / "notes" / "files" / "old~", "");
    Attachments::Entry backup = entry(tagged);
    EXPECT_FALSE(Attachments::sync(backup)); // not empty: nothing to offer
    EXPECT_EQ(backup.text.find(u":ATTACH:"), std::u16string::npos);
    fs::remove(root / "notes" / "files" / "old~");
    Attachments::Entry empty = entry(tagged);
    EXPECT_EQ(Attachments::sync(empty), w(root / "notes" / "files"));
}

TEST_F(Attach, NamesMustStayInTheFolder) {
    Attachments::Entry e = entry(u"* H\n:PROPERTIES:\n:DIR: files\n:END:\n");
    EXPECT_EQ(Attachments::create(u"sub/a.txt", e), w(root / "notes" / "files" / "sub" / "a.txt"));
    EXPECT_TRUE(fs::exists(root / "notes" / "files" / "sub" / "a.txt"));
    for (const std::u16string name : {u"../x", u"/etc/x", u"~/.profile"}) {
        EXPECT_THROW(Attachments::create(name, e), Attachments::Failure) << utf16ToUtf8(name);
        EXPECT_THROW(Attachments::deleteNamed(name, e), Attachments::Failure) << utf16ToUtf8(name);
    }
    EXPECT_FALSE(fs::exists(root / "notes" / "x"));
    EXPECT_THROW(Attachments::deleteNamed(u"missing", e), Attachments::Failure);
}

TEST_F(Attach, DeleteAllRefusesFoldersAboveTheDocumentOrHome) {
    for (const std::u16string dir : {u"~", u".", u"..", u"/"}) {
        Attachments::Entry e = entry(u"* H\n:PROPERTIES:\n:DIR: " + dir + u"\n:END:\n");
        try {
            Attachments::deleteAll(e, {});
            ADD_FAILURE() << "removed " << utf16ToUtf8(dir);
        } catch (const Attachments::Failure& failure) {
            EXPECT_TRUE(std::string(failure.what()).starts_with("Won't remove ")) << failure.what();
        }
    }
    EXPECT_TRUE(fs::exists(doc.parent_path()));
    // A kept folder (a workspace root) is refused too.
    fs::create_directories(root / "notes" / "files" / "root");
    Attachments::Entry kept = entry(u"* H\n:PROPERTIES:\n:DIR: files\n:END:\n");
    EXPECT_THROW(Attachments::deleteAll(kept, {w(root / "notes" / "files" / "root")}), Attachments::Failure);
}

TEST_F(Attach, SetAndUnsetDirectory) {
    Attachments::Entry e = entry(u"* H\n");
    const Attachments::NewDirectory set = Attachments::setDirectory(u"pics/", e);
    EXPECT_EQ(set.folder, w(root / "notes" / "pics"));
    EXPECT_EQ(resultText(e.text),
              u"* H\n:PROPERTIES:\n:DIR:      " + w(root / "notes" / "pics") + u"/\n:END:\n");
    // DIR naming the ID's own folder: nothing moves.
    fs::create_directories(root / "notes" / "data" / "ab" / "c");
    Attachments::Entry same = entry(u"* H\n:PROPERTIES:\n:ID: abc\n:DIR: data/ab/c\n:END:\n");
    const Attachments::OldDirectory unset = Attachments::unsetDirectory(same);
    EXPECT_FALSE(unset.old);
    EXPECT_FALSE(unset.folder);
}

TEST_F(Attach, NamesOfURLs) {
    EXPECT_EQ(Attachments::nameOfURL(u"https://h/p/photo.png?size=2"), u"photo.png?size=2");
    EXPECT_EQ(Attachments::nameOfURL(u"https://h/p/"), u"");
    EXPECT_EQ(Attachments::nameOfURL(u"plain"), u"plain");
}

TEST_F(Attach, PastedImagesGetFreeTimestampedNames) {
    const char* zone = getenv("TZ");
    const std::optional<std::string> before = zone ? std::optional<std::string>(zone) : std::nullopt;
    setenv("TZ", "UTC", 1);
    tzset();
    const Instant at{std::chrono::milliseconds(1772440205000)}; // 2026-03-02T08:30:05Z
    EXPECT_EQ(ImageYank::fileName(u"png", at, u"clipboard"), u"clipboard-20260302T083005.png");
    Attachments::Entry e = entry(u"* H\n");
    const ImageYank::SaveMethod folder = ImageYank::SaveMethod::fromSetting(u"img");
    EXPECT_EQ(ImageYank::save("1", u"png", folder, e, at, u"clipboard"),
              u"[[file:img/clipboard-20260302T083005.png]]");
    EXPECT_EQ(ImageYank::save("2", u"png", folder, e, at, u"clipboard"),
              u"[[file:img/clipboard-20260302T083005-2.png]]");
    EXPECT_EQ(read(root / "notes" / "img" / "clipboard-20260302T083005-2.png"), "2");
    EXPECT_EQ(ImageYank::SaveMethod::fromSetting(u"attach"), ImageYank::SaveMethod{});
    EXPECT_EQ(ImageYank::SaveMethod::fromSetting(u""), ImageYank::SaveMethod{});
    Attachments::Entry attached = entry(u"* H\n");
    EXPECT_EQ(ImageYank::save("3", u"png", {}, attached, at, u"clipboard"),
              u"[[attachment:clipboard-20260302T083005.png]]");
    EXPECT_NE(attached.text.find(u":ATTACH:"), std::u16string::npos);
    if (before)
        setenv("TZ", before->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(Attach, FileLinksAreRelativeOrAbbreviated) {
    const std::u16string document = u"/w/notes/doc.org";
    EXPECT_EQ(ImageYank::fileLink(u"/w/notes/pics/a.png", document), u"[[file:pics/a.png]]");
    EXPECT_EQ(ImageYank::fileLink(u"/opt/y.txt", document), u"[[file:/opt/y.txt]]");
    EXPECT_EQ(ImageYank::fileLink(OrgPaths::home() + u"/x.txt", document), u"[[file:~/x.txt]]");
}

TEST_F(Attach, DroppedImagesGoToTheFolderAndTextToTheEntry) {
    write(root / "in" / "PHOTO.JPG", "j");
    write(root / "in" / "notes.txt", "t");
    Attachments::Entry e = entry(u"* H\n");
    const auto links = ImageYank::drop({w(root / "in" / "PHOTO.JPG"), w(root / "in" / "notes.txt")},
                                       ImageYank::DropMethod::attach, Attachments::Method::cp,
                                       ImageYank::SaveMethod::fromSetting(u"img"), e);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0], u"[[file:img/PHOTO.JPG]]");
    EXPECT_EQ(links[1], u"[[attachment:notes.txt]]");
}

TEST_F(Attach, LinksGoBelowTheMetadata) {
    struct Case {
        std::u16string text;
        std::int64_t caret;
        std::u16string expected;
    };
    const std::vector<Case> cases = {
        {u"* H\n:PROPERTIES:\n:ID: x\n:END:\nbody\n", 1, u"* H\n:PROPERTIES:\n:ID: x\n:END:\nL\nbody\n"},
        {u"ab cd\n", 3, u"ab \nL\ncd\n"},
        {u"\nx\n", 0, u"L\nx\n"},
        {u"xy\n", 0, u"L\nxy\n"},
        {u"ab\r\n", 2, u"ab\r\nL\r\n"},
        // Inside the drawer or on the planning line: below the metadata, not splitting it.
        {u"* H\n:PROPERTIES:\n:ID: x\n:END:\nbody\n", 21, u"* H\n:PROPERTIES:\n:ID: x\n:END:\nL\nbody\n"},
        {u"* H\nSCHEDULED: <2026-01-01>\nbody\n", 8, u"* H\nSCHEDULED: <2026-01-01>\nL\nbody\n"},
        {u"* H\r\n:PROPERTIES:\r\n:ID: x\r\n:END:\r\nbody\r\n", 10,
         u"* H\r\n:PROPERTIES:\r\n:ID: x\r\n:END:\r\nL\r\nbody\r\n"},
        {u"* H\nbody one\nbody two\n", 13, u"* H\nbody one\nL\nbody two\n"},
    };
    for (const Case& c : cases) {
        const auto [text, caret] = ImageYank::inserting({u"L"}, c.text, c.caret);
        EXPECT_EQ(text, c.expected) << utf16ToUtf8(c.text);
        EXPECT_EQ(text.substr(static_cast<std::size_t>(caret - 1), 1), u"L");
    }
    EXPECT_EQ(ImageYank::map(1, u"abcdef", u"abXXcdef"), 1);
    EXPECT_EQ(ImageYank::map(4, u"abcdef", u"abXXcdef"), 6);
    EXPECT_EQ(ImageYank::map(4, u"abc", u"abc"), 4);
}

// The attachment commands with the window's operations recorded.
struct Recorder {
    std::optional<Attachments::Entry> current;
    std::vector<std::u16string> shown;
    std::vector<Prompt> asked;
    std::vector<AttachActions::Answer> answers;
    std::vector<StoredLink> links;
    std::vector<std::u16string> opened;
    std::optional<std::int64_t> caret;

    AttachActions::Operations operations() {
        AttachActions::Operations ops;
        ops.entry = [this] { return current; };
        ops.apply = [this](const std::u16string& text, std::optional<std::int64_t> at) {
            current->text = text;
            caret = at;
        };
        ops.show = [this](const std::u16string& message) { shown.push_back(message); };
        ops.ask = [this](Prompt prompt, AttachActions::Answer answer) {
            asked.push_back(std::move(prompt));
            answers.push_back(std::move(answer));
        };
        ops.storeLink = [this](const StoredLink& link) { links.push_back(link); };
        ops.open = [this](const std::u16string& path) { opened.push_back(path); };
        return ops;
    }
    void answer(std::optional<std::u16string> text) {
        auto next = answers.back();
        answers.pop_back();
        next(std::move(text));
    }
};

TEST_F(Attach, CommandsAttachAndReport) {
    Recorder r;
    r.current = entry(u"* H\n");
    write(root / "in" / "a.png", "a");
    write(root / "in" / "b.png", "b");
    AttachActions actions(r.operations());
    actions.attach({w(root / "in" / "a.png")}, Attachments::Method::cp);
    EXPECT_EQ(r.shown.back(), u"File \"a.png\" is now an attachment");
    Recorder two;
    two.current = entry(u"* H\n");
    write(root / "in" / "c.png", "c");
    AttachActions(two.operations())
        .attach({w(root / "in" / "b.png"), w(root / "in" / "c.png")}, Attachments::Method::cp);
    EXPECT_EQ(two.shown.back(), u"2 files are now attachments");
    EXPECT_EQ(two.links.size(), 2u);
    Recorder none;
    AttachActions(none.operations()).run(u"app.attach.open");
    EXPECT_EQ(none.shown.back(), u"No file is open");
    none.current = entry(u"* H\n");
    AttachActions(none.operations()).run(u"app.attach.bogus");
    EXPECT_EQ(none.shown.back(), u"Unknown attachment command app.attach.bogus");
}

// A NUL would cut the name short on disk ("a") and stay whole in the link.
TEST_F(Attach, NamesThatAreNoFileNameAreRefusedEverywhere) {
    using namespace std::string_literals;
    const std::u16string nul = u"a\0b.txt"s;
    const std::string refused = "Not an attachment name: a\\0b.txt";
    const auto failure = [](const std::function<void()>& attempt) {
        try {
            attempt();
        } catch (const Attachments::Failure& error) {
            return std::string(error.what());
        }
        return std::string("no failure");
    };
    Attachments::Entry e = entry(u"* H\n:PROPERTIES:\n:DIR: files\n:END:\n");
    write(root / "in" / "a", "a");
    EXPECT_EQ(failure([&] { Attachments::create(nul, e); }), refused);
    EXPECT_EQ(failure([&] { Attachments::attach(std::string("x"), nul, e); }), refused);
    EXPECT_EQ(failure([&] { Attachments::attach(w(root / "in") + u"/" + nul, Attachments::Method::cp, e); }),
              refused);
    EXPECT_EQ(failure([&] { Attachments::deleteNamed(nul, e); }), refused);
    EXPECT_EQ(Attachments::inside(nul, w(root / "notes" / "files")), std::nullopt);
    for (const char16_t* name : {u"a/b", u"..", u"."})
        EXPECT_EQ(failure([&] { Attachments::attach(std::string("x"), name, e); }),
                  "Not an attachment name: " + utf16ToUtf8(name));
    EXPECT_EQ(failure([&] { Attachments::attach(std::string("x"), u"", e); }), "No file name to attach as");
    EXPECT_FALSE(fs::exists(root / "notes" / "files" / "a"));

    // "New Attachment…" answered with such a name makes nothing and says why.
    Recorder r;
    r.current = entry(u"* H\n");
    AttachActions(r.operations()).run(u"app.attach.new");
    r.answer(nul);
    EXPECT_EQ(r.shown, std::vector<std::u16string>{utf8ToUtf16(refused)});
    EXPECT_TRUE(r.opened.empty());
    EXPECT_EQ(resultText(r.current->text), u"* H\n");
}

TEST_F(Attach, SyncAsksAboutAnEmptyFolder) {
    Recorder r;
    fs::create_directories(root / "notes" / "files");
    r.current = entry(u"* H :ATTACH:\n:PROPERTIES:\n:DIR: files\n:END:\n");
    AttachActions(r.operations()).run(u"app.attach.sync");
    EXPECT_EQ(r.current->text.find(u":ATTACH:"), std::u16string::npos);
    ASSERT_EQ(r.asked.size(), 1u);
    EXPECT_EQ(r.asked[0].message, u"Attachment directory is empty.  Delete? (yes or no)");
    r.answer(u"yes");
    EXPECT_FALSE(fs::exists(root / "notes" / "files"));
}

TEST_F(Attach, ALateAnswerForAnotherEntryDeletesNothing) {
    Recorder r;
    write(root / "notes" / "one" / "x.png", "1");
    write(root / "notes" / "two" / "x.png", "2");
    const std::u16string text = u"* A\n:PROPERTIES:\n:DIR: one\n:END:\n* B\n:PROPERTIES:\n:DIR: two\n:END:\n";
    r.current = entry(text, 2);
    AttachActions(r.operations()).run(u"app.attach.delete");
    ASSERT_EQ(r.asked.size(), 1u);
    EXPECT_EQ(r.asked[0].choices, std::vector<std::u16string>{u"x.png"});
    r.current->offset = crlfOffset(text, static_cast<std::int64_t>(text.find(u"* B")) + 2);
    r.answer(u"x.png");
    EXPECT_EQ(r.shown.back(), u"The entry changed; nothing was deleted.");
    EXPECT_TRUE(fs::exists(root / "notes" / "one" / "x.png"));
    EXPECT_TRUE(fs::exists(root / "notes" / "two" / "x.png"));
    // The question names the folder; a refused folder isn't asked about.
    r.current = entry(u"* H\n:PROPERTIES:\n:DIR: ~\n:END:\n");
    AttachActions(r.operations()).run(u"app.attach.delete-all");
    EXPECT_TRUE(r.shown.back().starts_with(u"Won't remove ")) << utf16ToUtf8(r.shown.back());
    r.current = entry(text, 2);
    AttachActions(r.operations()).run(u"app.attach.delete-all");
    EXPECT_EQ(r.asked.back().message, u"Really remove all attachments of this entry (" +
                                          w(root / "notes" / "one") + u")? (yes or no)");
}

TEST_F(Attach, DownloadsCheckTheURLAndTheStatus) {
    Recorder r;
    r.current = entry(u"* H\n");
    int fetches = 0;
    std::optional<AttachActions::Fetched> reply;
    AttachActions::Fetch fetch = [&](const std::u16string&, const std::u16string& file, auto done) {
        ++fetches;
        write(fs::path(utf16ToUtf8(file)), "body");
        done(*reply);
    };
    AttachActions actions(r.operations(), {}, fetch);
    actions.run(u"app.attach.url");
    r.answer(u"https://127.0.0.1/dir/");
    EXPECT_EQ(r.shown.back(), u"No file name in https://127.0.0.1/dir/");
    EXPECT_EQ(fetches, 0);
    actions.run(u"app.attach.url");
    r.answer(u"not a url");
    EXPECT_EQ(r.shown.back(), u"Not a URL: not a url");
    reply = AttachActions::Fetched{std::nullopt, 404};
    actions.run(u"app.attach.url");
    r.answer(u"http://127.0.0.1/f.txt");
    EXPECT_EQ(r.shown.back(), u"Can't download http://127.0.0.1/f.txt: HTTP 404");
    reply = AttachActions::Fetched{std::nullopt, 200};
    actions.run(u"app.attach.url");
    r.answer(u"http://127.0.0.1/f.txt");
    EXPECT_EQ(r.shown.back(), u"File \"f.txt\" is now an attachment");
    const auto folder = Attachments::directory(*r.current, false);
    ASSERT_TRUE(folder);
    EXPECT_EQ(Attachments::files(*folder), std::vector<std::u16string>{u"f.txt"}); // no partial file left
}

TEST_F(Attach, DropsInsertLinksOrNothing) {
    Recorder r;
    r.current = entry(u"* H\nbody\n", 1);
    write(root / "in" / "one.txt", "1");
    write(root / "in" / "three.txt", "3");
    AttachActions actions(r.operations());
    // The second file is missing: no links, the first stays, the ID and tag are applied.
    actions.drop({w(root / "in" / "one.txt"), w(root / "in" / "two.txt"), w(root / "in" / "three.txt")},
                 ImageYank::DropMethod::attach, Attachments::Method::cp);
    EXPECT_EQ(r.current->text.find(u"[["), std::u16string::npos);
    EXPECT_NE(r.current->text.find(u":ATTACH:"), std::u16string::npos);
    EXPECT_NE(r.current->text.find(u":ID:"), std::u16string::npos);
    EXPECT_TRUE(fs::exists(root / "in" / "three.txt"));
    Recorder ask;
    ask.current = entry(u"* H\n");
    AttachActions(ask.operations())
        .drop({w(root / "in" / "three.txt")}, ImageYank::DropMethod::ask, Attachments::Method::cp);
    EXPECT_EQ(ask.asked.back().choices,
              (std::vector<std::u16string>{u"attach", u"open", u"insert file: link"}));
    ask.answer(u"open");
    EXPECT_EQ(ask.opened, std::vector<std::u16string>{w(root / "in" / "three.txt")});
    EXPECT_EQ(resultText(ask.current->text), u"* H\n");
}

TEST_F(Attach, AttachingByPathMovesFilesIntoAClosedFile) {
    write(doc, "* H\n");
    write(root / "in" / "m.txt", "m");
    // The session's own reading and writing are tested with the session;
    // here only the inbox, which needs none.
    AttachmentInbox inbox(w(root / "inbox"));
    const std::u16string batch = inbox.add({w(root / "in" / "m.txt")});
    EXPECT_EQ(inbox.batches(), std::vector<std::u16string>{batch});
    EXPECT_EQ(AttachmentInbox::files(batch), std::vector<std::u16string>{batch + u"/m.txt"});
    const std::u16string name = batch.substr(batch.find_last_of(u'/') + 1);
    EXPECT_EQ(name.find(u'.'), 13u); // thirteen digits, a full stop, six decimals: twenty characters
    inbox.remove(w(root / "in"));
    EXPECT_TRUE(fs::exists(root / "in" / "m.txt"));
    inbox.remove(batch);
    EXPECT_TRUE(inbox.batches().empty());
}

TEST_F(Attach, APictureFromACaretOnTheHeadingGoesBelowTheNewDrawer) {
    // Every place of the heading line, the tag's closing colon included.
    const std::u16string heading = u"* Renew the card   :errand:";
    for (std::size_t at = 0; at <= heading.size(); ++at) {
        Recorder r;
        r.current = entry(heading + u"\n* Next\n", static_cast<std::int64_t>(at));
        AttachActions(r.operations()).yankImage("png", u"png", u"clipboard", Instant{});
        const std::u16string text = resultText(r.current->text);
        const std::size_t end = text.find(u":END:\n[[attachment:clipboard-");
        EXPECT_NE(end, std::u16string::npos) << at << ": " << utf16ToUtf8(text);
        EXPECT_NE(text.find(u".png]]\n* Next\n"), std::u16string::npos) << utf16ToUtf8(text);
    }
}

} // namespace
} // namespace quivane
