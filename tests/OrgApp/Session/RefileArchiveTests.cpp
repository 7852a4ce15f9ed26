/*
 * Runs refiling, archiving and the creation of child headings through a DocumentSession on real
 * files in a temporary workspace. A test writes its files, builds a target from them, calls the
 * session, then compares the returned message, the bytes on disk and, for open files, the buffer
 * text. The session reaches the disk through WatchedFileSystem, while the fixture's own write and
 * read go around it, so setup and checks leave the recorded writes and read counts alone. Many
 * offsets are literal positions in the two shared sample texts and must change with them.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Support/Utf.h"
#include "OrgIndex/FileRecord.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

// The machine's file system, noting the order of writes and able to change
// a file behind the session's back right after a chosen read of it.
struct WatchedFileSystem : CoordinatedFileSystem {
    WatchedFileSystem() : CoordinatedFileSystem(false) {}
    // File names in the order the session asked to replace them. A name is noted before the write
    // is tried, so a failed write would be listed too.
    std::vector<std::string> written;
    // Reads counted by bare file name, so files of the same name in two folders share one count. A
    // read that yields no bytes counts as well.
    std::map<std::string, int> reads;
    std::function<void(const fs::path&, int)> afterRead;
    std::optional<Bytes> read(const fs::path& file) override {
        auto bytes = CoordinatedFileSystem::read(file);
        const int n = ++reads[file.filename().string()];
        // The bytes are already in hand here, so what the hook writes stays unseen by this read
        // and first shows up in the next one. n is 1 for the first read of a name.
        if (afterRead) afterRead(file, n);
        return bytes;
    }
    std::optional<Bytes> replace(const fs::path& file, const Bytes& bytes) override {
        written.push_back(file.filename().string());
        return CoordinatedFileSystem::replace(file, bytes);
    }
};

class RefileArchive : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fresh UUID gives each test its own folder, so leftovers or tests running in parallel
        // can't meet.
        root = fs::temp_directory_path() / ("quivane-refile-" + newUUID());
        fs::create_directories(root / "w");
        files = std::make_shared<WatchedFileSystem>();
        session = std::make_unique<DocumentSession>(
            files, std::make_shared<FileRecoveryStore>(root / "Recovery", 20),
            std::make_shared<VirtualScheduler>());
        session->setExecutor(std::make_shared<InlineExecutor>());
        // The one root is the w folder, not its parent, so a sibling such as root / "elsewhere"
        // counts as outside the workspace.
        session->workspaceRoots = [this] {
            return std::vector<std::u16string>{utf8ToUtf16((root / "w").string())};
        };
    }
    void TearDown() override {
        // The session goes first, while the folders it works on still exist.
        session.reset();
        fs::remove_all(root);
    }
    std::u16string write(const std::string& name, const std::string& text) {
        const fs::path p = root / "w" / name;
        fs::create_directories(p.parent_path());
        // Binary mode keeps line ends and the stray Latin-1 byte exactly as given. The temporary
        // stream closes at the end of this statement, so the text is on disk before the path is
        // returned.
        std::ofstream(p, std::ios::binary) << text;
        return utf8ToUtf16(p.string());
    }
    // Gives the bytes on disk, not an open buffer's text. A missing file reads as "", the same as
    // an empty one.
    std::string read(const std::u16string& path) {
        std::ifstream in(utf16ToUtf8(path), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // A target as the workspace would have built it from the file as it is.
    RefileTarget target(const std::u16string& path, const std::u16string& label,
                        std::optional<std::int64_t> start, const std::u16string& title, std::int64_t level) {
        // The hash belongs to the bytes of this moment; a test that rewrites the file afterwards
        // holds a stale target.
        const std::string bytes = read(path);
        return {label, path, start, title, level, FileRecord::contentHash(bytes)};
    }
    static DocumentSession::Location at(const std::u16string& path, std::int64_t offset) {
        return {path, offset};
    }

    fs::path root;
    std::shared_ptr<WatchedFileSystem> files;
    std::unique_ptr<DocumentSession> session;
};

// In inbox the entry "** Call Bob" with its body covers 8 to 26, "** Other" starts at 26 and the
// text ends at 35. In notes, Alpha starts at 11, Someday at 20, and the text ends at 30.
const std::string inbox = "* Inbox\n** Call Bob\nnotes\n** Other\n";
const std::string notes = "* Projects\n** Alpha\n* Someday\n";

TEST_F(RefileArchive, IntoAClosedFileTheTargetIsWrittenBeforeTheSource) {
    const std::u16string from = write("inbox.org", inbox);
    const std::u16string to = write("notes.org", notes);
    const RefileTarget projects = target(to, u"notes.org/Projects", 0, u"Projects", 1);
    EXPECT_EQ(session->refile(projects, at(from, 8), false, Instant{}), u"Refiled to notes.org/Projects");
    // With this order a failure between the two writes leaves the entry in both files instead of
    // in neither.
    EXPECT_EQ(files->written, (std::vector<std::string>{"notes.org", "inbox.org"}));
    // The entry becomes the last child of Projects, after Alpha and before the next level 1
    // heading. It was level 2 already, so its stars stay.
    EXPECT_EQ(read(to), "* Projects\n** Alpha\n** Call Bob\nnotes\n* Someday\n");
    EXPECT_EQ(read(from), "* Inbox\n** Other\n");
    EXPECT_TRUE(session->openPaths().empty());
}

TEST_F(RefileArchive, CopyingWritesOnlyTheTarget) {
    const std::u16string from = write("inbox.org", inbox);
    const std::u16string to = write("notes.org", notes);
    // No start and level 0 mean the file itself: the entry goes to the end and is promoted to
    // level 1.
    const RefileTarget top = target(to, u"notes.org", std::nullopt, u"", 0);
    EXPECT_EQ(session->refile(top, at(from, 8), true, Instant{}), u"Copied to notes.org");
    EXPECT_EQ(files->written, std::vector<std::string>{"notes.org"});
    EXPECT_EQ(read(to), notes + "* Call Bob\nnotes\n");
    EXPECT_EQ(read(from), inbox);
}

TEST_F(RefileArchive, ATargetThatCannotBeFoundOrWrittenChangesNothing) {
    const std::u16string from = write("inbox.org", inbox);
    const std::u16string to = write("notes.org", notes);
    const RefileTarget alpha = target(to, u"notes.org/Projects/Alpha", 11, u"Alpha", 2);
    // Another level 2 heading now stands at Alpha's old start, 11, so position and level still fit
    // and just the title tells that the target is gone.
    write("notes.org", "* Projects\n** Beta\n");
    EXPECT_EQ(session->refile(alpha, at(from, 8), false, Instant{}),
              u"Can't find notes.org/Projects/Alpha any more.");
    // The byte 0xE9 followed by a newline is not valid UTF-8, so the file can't be decoded.
    const std::u16string latin1 = write("x.org", "* Caf\xe9\n");
    EXPECT_EQ(session->refile(target(latin1, u"x.org", std::nullopt, u"", 0), at(from, 8), false, Instant{}),
              u"x.org isn't UTF-8, so it can't be changed.");
    fs::remove(utf16ToUtf8(to));
    EXPECT_EQ(session->refile(alpha, at(from, 8), false, Instant{}), u"notes.org no longer exists.");
    // The target is still missing here too, yet the answer is about the entry's file: a source
    // that can't be read is reported ahead of the target.
    EXPECT_EQ(
        session->refile(alpha, at(utf8ToUtf16((root / "w" / "gone.org").string()), 0), false, Instant{}),
        u"Can't read the entry's file.");
    EXPECT_TRUE(files->written.empty());
    EXPECT_EQ(read(from), inbox);
}

TEST_F(RefileArchive, ASourceThatChangedAfterItWasReadKeepsTheEntryInBothFiles) {
    const std::u16string from = write("inbox.org", inbox);
    const std::u16string to = write("notes.org", notes);
    // Puts 12 characters in front of the entry right after the session's first read of the source,
    // so offset 8 no longer points at it.
    files->afterRead = [&](const fs::path& file, int n) {
        if (file.filename() == "inbox.org" && n == 1) write("inbox.org", "* New first\n" + inbox);
    };
    EXPECT_EQ(session->refile(target(to, u"notes.org", std::nullopt, u"", 0), at(from, 8), false, Instant{}),
              u"The file changed; try again.");
    EXPECT_EQ(read(from), "* New first\n" + inbox);
    // The target was written before the change was noticed, and the source is left as the other
    // writer made it. The entry is therefore in both files and nothing is lost.
    EXPECT_EQ(read(to), notes + "* Call Bob\nnotes\n");
}

TEST_F(RefileArchive, AnOpenTargetChangesInItsBufferFoundByTitleAndLevel) {
    const std::u16string from = write("inbox.org", inbox);
    const std::u16string to = write("notes.org", notes);
    // Start 20 fits the file on disk. After the 11 characters typed below, Someday starts at 31 in
    // the buffer, and 20 falls inside the Projects line.
    const RefileTarget someday = target(to, u"notes.org/Someday", 20, u"Someday", 1);
    session->open(to);
    // An unsaved line in front moves every heading.
    ASSERT_TRUE(session
                    ->perform(ReplaceText(u16(notes), u"#+title: N\n" + u16(notes)), to, 0, std::nullopt, {},
                              Instant{})
                    .isCommit());
    EXPECT_EQ(session->refile(someday, at(from, 8), false, Instant{}), u"Refiled to notes.org/Someday");
    EXPECT_EQ(session->text(to), u"#+title: N\n* Projects\n** Alpha\n* Someday\n** Call Bob\nnotes\n");
    EXPECT_EQ(read(to), notes); // autosave writes it later
    EXPECT_EQ(read(from), "* Inbox\n** Other\n");
}

TEST_F(RefileArchive, WithinOneFileTheStoredStartIsTheAnswer) {
    const std::u16string path = write("inbox.org", inbox + notes);
    fs::create_symlink(root / "w" / "inbox.org", root / "w" / "link.org");
    const std::u16string link = utf8ToUtf16((root / "w" / "link.org").string());
    // Someday is at 35 + 20 = 55 in the joined text. The target names the symlink while the entry
    // is given by the real path, so the two must be recognised as one file. The hash is empty, and
    // the stored start is used as it stands.
    const RefileTarget someday{u"Someday", link, 55, u"Someday", 1, ""};
    EXPECT_EQ(session->refile(someday, at(path, 8), false, Instant{}), u"Refiled to Someday");
    EXPECT_EQ(read(path), "* Inbox\n** Other\n* Projects\n** Alpha\n* Someday\n** Call Bob\nnotes\n");
    // Moving the 18 characters of Call Bob down put Someday at 55 - 18 = 37. Offset 45 lies in
    // that same heading line, so the entry would go into itself and is refused.
    EXPECT_EQ(session->refile({u"Someday", path, 37, u"Someday", 1, ""}, at(path, 45), false, Instant{}),
              u"Cannot refile to position inside the tree or region");

    // The focused file, at its caret; the top level answers "".
    session->open(path);
    EXPECT_EQ(session->refile({u"inbox.org", path, std::nullopt, u"", 0, ""}, std::nullopt, true, Instant{}),
              u"Copied to inbox.org");
    // The disk still holds the old text, so its length marks where the buffer's addition begins.
    // The sizes compare because the text is ASCII: one byte is one UTF-16 unit.
    EXPECT_EQ(session->text(path)->substr(read(path).size()), u"* Inbox\n** Other\n");
    EXPECT_TRUE(session->dirtyPaths().contains(path));
}

TEST_F(RefileArchive, NewChildrenFollowTheLastLineThatIsNotBlank) {
    // The start is that of the new heading's stars in the resulting text. For "* A\nbody\n\n\n*
    // B\n" the last nonblank line ends at 9, one blank line is added, and the heading starts at 10
    // with the old blank lines after it. A parent without any content gets its child directly
    // below, with no blank line, and a CRLF text gets CRLF in what is inserted, hence 11 + 2 = 13.
    const struct {
        std::u16string text;
        std::optional<std::int64_t> parent;
        std::u16string result;
        std::int64_t start;
        std::int64_t level;
    } cases[] = {
        {u"", std::nullopt, u"\n* New\n", 1, 1},
        {u"* A\n", std::nullopt, u"* A\n\n* New\n", 5, 1},
        {u"* A", std::nullopt, u"* A\n\n* New\n", 5, 1},
        {u"* A\nbody\n\n\n* B\n", 0, u"* A\nbody\n\n** New\n\n\n* B\n", 10, 2},
        {u"* A\n** Sub\n* B\n", 0, u"* A\n** Sub\n\n** New\n* B\n", 12, 2},
        {u"* A", 0, u"* A\n** New\n", 4, 2},
        {u"* A\r\nbody\r\n* B\r\n", 0, u"* A\r\nbody\r\n\r\n** New\r\n* B\r\n", 13, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf16ToUtf8(c.text));
        const auto child = DocumentSession::newChild(c.text, c.parent, u"New");
        std::u16string text = c.text;
        text.replace(static_cast<std::size_t>(child.edit.range.start),
                     static_cast<std::size_t>(child.edit.range.end - child.edit.range.start),
                     child.edit.replacement);
        EXPECT_EQ(text, c.result);
        EXPECT_EQ(child.start, c.start);
        EXPECT_EQ(child.level, c.level);
    }
}

TEST_F(RefileArchive, ANewChildIsATargetRightAway) {
    const std::u16string from = write("inbox.org", inbox);
    const std::u16string to = write("notes.org", notes);
    const auto made =
        session->createRefileChild(target(to, u"notes.org/Projects", 0, u"Projects", 1), u"Idea", Instant{});
    ASSERT_TRUE(std::holds_alternative<RefileTarget>(made));
    const RefileTarget idea = std::get<RefileTarget>(made);
    EXPECT_EQ(idea.label, u"notes.org/Projects/Idea");
    EXPECT_EQ(read(to), "* Projects\n** Alpha\n\n** Idea\n* Someday\n");
    // Alpha's line ends at 20, and the added blank line pushes the heading to 21.
    EXPECT_EQ(idea.start, 21);
    // The hash is that of the file after the insertion, so the target can be used at once without
    // being looked up again.
    EXPECT_EQ(idea.contentHash, FileRecord::contentHash(read(to)));
    EXPECT_EQ(session->refile(idea, at(from, 8), false, Instant{}), u"Refiled to notes.org/Projects/Idea");
    EXPECT_EQ(read(to), "* Projects\n** Alpha\n\n** Idea\n*** Call Bob\nnotes\n* Someday\n");

    session->open(to);
    const auto open = session->createRefileChild(idea, u"Later", Instant{});
    ASSERT_TRUE(std::holds_alternative<RefileTarget>(open));
    // For an open file the child exists in the buffer and not yet on disk, so there is no file
    // content to hash.
    EXPECT_EQ(std::get<RefileTarget>(open).contentHash, "");
    // No heading has this title, and 3 is not the start of one, so neither the position nor a
    // search finds it.
    const RefileTarget gone{u"notes.org/Gone", to, 3, u"Gone", 1, ""};
    EXPECT_EQ(
        std::get<DocumentSession::RefileFailure>(session->createRefileChild(gone, u"X", Instant{})).message,
        u"Can't find notes.org/Gone any more.");
}

TEST_F(RefileArchive, ArchivingIntoANewFileCreatesIt) {
    const std::u16string from = write("notes.org", "* Done task\n* Keep\n");
    EXPECT_EQ(session->archiveFile(at(from, 0), Instant{}), from + u"_archive");
    const auto archived = session->archive(at(from, 0), Instant{});
    EXPECT_EQ(archived.message, u"Archived to notes.org_archive");
    EXPECT_EQ(files->written, (std::vector<std::string>{"notes.org_archive", "notes.org"}));
    EXPECT_NE(read(from + u"_archive").find("* Done task"), std::string::npos);
    EXPECT_EQ(read(from), "* Keep\n");
}

TEST_F(RefileArchive, ArchivingWithinTheFileSaysWhere) {
    const std::u16string under = write("a.org", "#+ARCHIVE: ::* Old\n* Task\n* Old\n");
    // The keyword line is 19 characters long, so 20 is inside the Task heading. The entry lands
    // under Old one level deeper.
    EXPECT_EQ(session->archive(at(under, 20), Instant{}).message, u"Archived under * Old");
    EXPECT_EQ(read(under).find("#+ARCHIVE: ::* Old\n* Old\n\n** Task\n:PROPERTIES:\n"), 0u);
    const std::u16string end = write("b.org", "#+ARCHIVE: ::\n* Task\n* Other\n");
    EXPECT_EQ(session->archive(at(end, 14), Instant{}).message, u"Archived under the end of the file");
}

TEST_F(RefileArchive, AnArchiveFileOutsideTheWorkspaceIsWrittenOnlyAfterAYes) {
    fs::create_directories(root / "elsewhere");
    const std::string outside = (root / "elsewhere" / "profile").string();
    std::ofstream(outside) << "export X=1\n";
    const std::u16string from = write("a.org", "#+ARCHIVE: " + outside + "::\n* Task\n");
    // Searched for, because the length of the temporary path in the keyword line differs between
    // machines.
    const std::int64_t task = static_cast<std::int64_t>(read(from).find("* Task"));
    const auto asked = session->archive(at(from, task), Instant{});
    // A question without a message means nothing has been done yet; the caller repeats the call
    // with true as the last argument to go ahead.
    EXPECT_EQ(asked.message, std::nullopt);
    EXPECT_EQ(asked.question, u"Archive to " + utf8ToUtf16(outside) + u", outside the workspace folders?");
    EXPECT_TRUE(files->written.empty());
    const auto done = session->archive(at(from, task), Instant{}, true);
    EXPECT_EQ(done.message, u"Archived to profile");
    // The existing content must still come first: archiving adds to the file and doesn't replace
    // it.
    EXPECT_EQ(read(utf8ToUtf16(outside)).find("export X=1\n"), 0u);
    // Beside the source file, or inside a root, nothing is asked.
    const std::u16string near = write("sub/b.org", "#+ARCHIVE: ../b_archive.org::\n* Task\n");
    // From sub, the relative path leads to w/b_archive.org, which is inside the root. Offset 31 is
    // in the Task heading, which starts at 30.
    EXPECT_EQ(session->archive(at(near, 31), Instant{}).message, u"Archived to b_archive.org");
}

} // namespace
} // namespace quivane
