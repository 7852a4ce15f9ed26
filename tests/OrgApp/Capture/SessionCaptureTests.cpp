/*
 * Runs captures from end to end: a template and a text go in, and the tests look at the files, the
 * open buffers or the error that comes out. The fixture builds a session, a workspace with the
 * single root W and a clock in a temporary folder. Most tests go either through byKey, which picks
 * a template and fills it, or through SessionCapture::capture with a Filing, which places finished
 * text. The rest cover inserted template files, a disk that is full, path resolution and the link
 * back to the place of capture.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "OrgApp/Capture/CaptureTemplates.h"
#include "OrgApp/Capture/SessionCapture.h"
#include "OrgApp/Clock/ClockModel.h"
#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Capture/Capture.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;
using Target = CaptureTemplate::Target;
using namespace std::string_view_literals;

// Qt allows one application object per process and keeps referring to argc and argv, so all of
// them are static and the object is never deleted.
QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "capture-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance = new QCoreApplication(argc, argv);
    return *instance;
}

// A wall-clock time in May 2024 in the zone of the machine, so the instant itself differs from one
// machine to another.
Instant at(int day, int hour, int minute) {
    return *CalendarContext::systemZone().instant(2024, 5, day, hour, minute);
}

class Capturing : public ::testing::Test {
  protected:
    void SetUp() override {
        app();
        root = fs::temp_directory_path() / ("quivane-capture-" + newUUID());
        fs::create_directories(root / "W");
        fs::create_directories(root / "config");
        ::setenv("QUIVANE_CONFIG_DIR", (root / "config").c_str(), 1);
        // Resolves links in the temporary path, so that paths built from W have one spelling. The
        // folder must exist by now, or canonical fails.
        W = utf8ToUtf16(fs::canonical(root / "W").string());
        session = std::make_unique<DocumentSession>(
            std::make_shared<CoordinatedFileSystem>(false),
            std::make_shared<FileRecoveryStore>(root / "Recovery", 20), std::make_shared<VirtualScheduler>());
        // Tests read files and buffers straight after each call without waiting, so work given to
        // the executor has to be finished by then. The workspace gets one of its own for the same
        // reason.
        session->setExecutor(std::make_shared<InlineExecutor>());
        workspace = std::make_unique<WorkspaceModel>(root / "data", IndexSettings{},
                                                     std::make_shared<InlineExecutor>());
        workspace->addRoot(utf16ToUtf8(W));
        clock = std::make_unique<ClockModel>(root / "data" / "clock.json", settings);
    }
    void TearDown() override {
        // The objects are destroyed before the folder that holds their files is removed.
        clock.reset();
        workspace.reset();
        session.reset();
        fs::remove_all(root);
    }
    // Writes straight to disk, past the session and the workspace; the index needs a refresh
    // before it can know about the file.
    std::u16string put(const std::string& name, const std::string& bytes) {
        const fs::path file = fs::path(utf16ToUtf8(W)) / name;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
        return utf8ToUtf16(file.string());
    }
    // A missing file reads as an empty string, so absence has to be tested with fs::exists.
    static std::string read(const std::u16string& path) {
        std::ifstream in(fs::path(utf16ToUtf8(path)), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Fixes the arguments that no test varies, with 10:00 on 2 May as the time of capture.
    std::variant<CaptureTemplate, CaptureError> byKey(const std::u16string& text,
                                                      std::optional<std::u16string> key,
                                                      const std::vector<CaptureTemplate>& templates) {
        return SessionCapture::capture(*session, text, key, templates, *workspace, *clock, u"clip", u"Ann",
                                       at(2, 10, 0));
    }
    // Turns a success into a fixed phrase, so that a comparison with an expected message fails
    // readably instead of throwing on the wrong alternative.
    static std::u16string failure(const std::variant<CaptureTemplate, CaptureError>& result) {
        const auto* error = std::get_if<CaptureError>(&result);
        return error ? error->message : u"(no failure)";
    }
    // The default text puts the captured words directly into a heading: "clocked" becomes "*
    // clocked" and is then demoted to fit its target.
    static CaptureTemplate make(const char16_t* key, Target target, const char16_t* text = u"* %i") {
        return CaptureTemplate(key, key, CaptureTemplate::Kind::entry, std::move(target), text);
    }

    fs::path root;
    std::u16string W;
    SettingsStore settings;
    std::unique_ptr<DocumentSession> session;
    std::unique_ptr<WorkspaceModel> workspace;
    std::unique_ptr<ClockModel> clock;
};

// A file that is there but refused said "No such file or directory".
TEST_F(Capturing, ATemplateFileThatIsRefusedSaysWhy) {
    // Each file stands for one outcome: readable, a pipe, a device behind a link, too large, and
    // absent.
    const fs::path folder = root / "config";
    std::ofstream(folder / "snippet.org") << "kept";
    ASSERT_EQ(::mkfifo((folder / "pipe.org").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", folder / "zero.org");
    std::ofstream(folder / "sparse.org") << "x";
    // One byte above the limit of 4 MiB, or 4194304 bytes. Growing the file this way needs hardly
    // any disk space where sparse files are supported.
    fs::resize_file(folder / "sparse.org", (std::uintmax_t{4} << 20) + 1);
    CaptureContext context(at(6, 9, 30), CalendarContext::systemZone(), u"", u"", u"", u"", u"", u"", u"", {},
                           {}, -77);
    // Gives the context its way to read files, with names taken relative to this folder; it has to
    // come before insertFiles.
    SessionCapture::readsTemplateFiles(context, folder);
    const std::u16string dir = utf8ToUtf16(folder.string());
    struct Case {
        const char16_t* name;
        std::u16string inserted;
    } cases[] = {
        {u"snippet.org", u"kept"},
        {u"pipe.org", u"%![could not insert " + dir + u"/pipe.org: it is not a regular file]"},
        {u"zero.org", u"%![could not insert " + dir + u"/zero.org: it is not a regular file]"},
        {u"sparse.org",
         u"%![could not insert " + dir +
             u"/sparse.org: it is larger than 4 MiB, the most a file a capture template inserts may hold]"},
        {u"gone.org", u"%![could not insert " + dir +
                          u"/gone.org: (file-missing Opening input file No such file or "
                          u"directory " +
                          dir + u"/gone.org)]"},
    };
    // A refusal does not stop the expansion: the reason is written into the text where the file
    // would have gone.
    for (const Case& c : cases)
        EXPECT_EQ(Capture::insertFiles(u"%[" + std::u16string(c.name) + u"]", context), c.inserted)
            << utf16ToUtf8(c.name);
}

TEST_F(Capturing, ByKeyTheFirstBuiltInFilesUnderInboxOfTheFirstRoot) {
    const std::vector<CaptureTemplate> templates =
        CaptureTemplates::load(CaptureTemplates::userFile()).templates;
    // Without a key the first template of the list is used.
    const auto result = byKey(u"Buy milk", std::nullopt, templates);
    ASSERT_TRUE(std::holds_alternative<CaptureTemplate>(result)) << utf16ToUtf8(failure(result));
    EXPECT_EQ(std::get<CaptureTemplate>(result).key, u"t");
    EXPECT_EQ(read(W + u"/todo.org"), "* Inbox\n** TODO \nBuy milk\n");
    // An empty key is no key; the next capture goes under the same heading.
    ASSERT_TRUE(std::holds_alternative<CaptureTemplate>(byKey(u"Eggs", u"", templates)));
    EXPECT_EQ(read(W + u"/todo.org"), "* Inbox\n** TODO \nBuy milk\n** TODO \nEggs\n");
}

TEST_F(Capturing, ByKeyFailuresNameWhatIsMissingAndChangeNothing) {
    // One template for each kind of failure: an ID that is not found, no running clock, a file
    // outside the root, and a template text that raises an error.
    const std::vector<CaptureTemplate> templates{
        make(u"i", Target::Id{u"abc-123"}), make(u"c", Target::Clock{}),
        make(u"o", Target::File{u"/srv/x.org"}), make(u"f", Target::File{u"f.org"}, u"%(error \"x\")")};
    EXPECT_EQ(failure(byKey(u"x", u"zz", templates)), u"No capture template \"zz\"");
    EXPECT_EQ(failure(byKey(u"x", std::nullopt, {})), u"No capture template \"\"");
    // The ID is only in unsaved text, which the index does not see.
    const std::u16string notes = put("notes.org", "* Notes\n");
    session->open(notes);
    EXPECT_EQ(failure(byKey(u"x", u"i", templates)), u"Cannot find target ID \"abc-123\"");
    EXPECT_EQ(failure(byKey(u"x", u"c", templates)), u"No running clock");
    const auto outside = byKey(u"x", u"o", templates);
    EXPECT_EQ(failure(outside), u"Capture into /srv/x.org, which lies outside the workspace folders?");
    // This one is a question and not a final refusal; the flag tells the caller that the capture
    // may be repeated with consent.
    EXPECT_TRUE(std::get<CaptureError>(outside).needsConfirmation);
    EXPECT_EQ(failure(byKey(u"x", u"f", templates)), u"Can't fill template \"f\"");
    // Filling the template fails before anything is filed, so not even an empty file may appear.
    EXPECT_FALSE(fs::exists(root / "W" / "f.org"));
    EXPECT_EQ(read(notes), "* Notes\n");
}

TEST_F(Capturing, IDAndClockTargetsFileUnderTheirHeadings) {
    const std::u16string plan = put("sub/plan.org", "* Plan\n:PROPERTIES:\n:ID: abc-123\n:END:\n* Work\n");
    // The file was written behind the workspace's back, and the ID is looked up in the index.
    workspace->refresh();
    const std::vector<CaptureTemplate> templates{make(u"i", Target::Id{u"abc-123"}),
                                                 make(u"c", Target::Clock{})};
    ASSERT_TRUE(std::holds_alternative<CaptureTemplate>(byKey(u"under id", u"i", templates)));
    // The entry becomes the last child of Plan, after its property drawer and ahead of the next
    // heading of the same level.
    EXPECT_EQ(read(plan), "* Plan\n:PROPERTIES:\n:ID: abc-123\n:END:\n** under id\n* Work\n");

    // Repeats the file up to the title of the Work heading, so its length in UTF-16 units is the
    // position to clock in at. It must match the result of the first capture exactly.
    const std::string work = "* Plan\n:PROPERTIES:\n:ID: abc-123\n:END:\n** under id\n* ";
    clock->clockIn(*session, plan, std::int64_t(utf8ToUtf16(work).size()), at(2, 9, 0));
    ASSERT_TRUE(clock->running());
    const auto result = byKey(u"clocked", u"c", templates);
    ASSERT_TRUE(std::holds_alternative<CaptureTemplate>(result)) << utf16ToUtf8(failure(result));
    const std::string text = read(plan);
    // Clocking in has written a log drawer under Work. The comparison stops at the bracket, as the
    // time stamp after it is not what this test is about.
    EXPECT_NE(text.find("* Work\n:LOGBOOK:\nCLOCK: ["), std::string::npos) << text;
    // The new entry goes below the drawer, not between the heading and its clock line.
    EXPECT_TRUE(text.ends_with("** clocked\n")) << text;
}

TEST_F(Capturing, IntoAFileMakesItsFoldersAndAnOpenFileTakesTheEntryInItsBuffer) {
    using SessionCapture::Filing;
    const CaptureTemplate deep = make(u"d", Target::Headline{u"a/b/new.org", u"Top"});
    const auto placed = SessionCapture::capture(*session, u"* entry\n", deep,
                                                Filing{W, std::nullopt, at(2, 10, 0), {W}, false});
    ASSERT_TRUE(std::holds_alternative<SessionCapture::Placed>(placed));
    // The position is where the new entry starts: "* Top\n" is 6 units long, so the entry begins
    // at 6.
    EXPECT_EQ(std::get<SessionCapture::Placed>(placed),
              (SessionCapture::Placed{W + u"/a/b/new.org", std::int64_t(u"* Top\n"sv.size())}));
    EXPECT_EQ(read(W + u"/a/b/new.org"), "* Top\n** entry\n");

    // Open: the buffer changes and the disk waits for the buffer's save.
    const std::u16string open = put("open.org", "* Top\r\nbody\r\n");
    session->open(open);
    const auto inBuffer =
        SessionCapture::capture(*session, u"* second\n", make(u"o", Target::Headline{u"open.org", u"Top"}),
                                Filing{W, std::nullopt, at(2, 10, 0), {W}, false});
    ASSERT_TRUE(std::holds_alternative<SessionCapture::Placed>(inBuffer));
    // The entry came with a bare newline but takes on the CRLF line ends of the buffer it joins.
    EXPECT_EQ(session->text(open), u"* Top\r\nbody\r\n** second\r\n");
    EXPECT_EQ(read(open), "* Top\r\nbody\r\n");

    // Outside the folders: asked first, filed once confirmed.
    const fs::path elsewhere = root / "elsewhere.org";
    // The path in the second field replaces the file of the template. The target still names
    // a/b/new.org, yet the entry ends up in elsewhere.org, under the same Top heading.
    const Filing outside{W, utf8ToUtf16(elsewhere.string()), at(2, 10, 0), {W}, false};
    const auto asked = SessionCapture::capture(*session, u"* out\n", deep, outside);
    ASSERT_TRUE(std::holds_alternative<CaptureError>(asked));
    EXPECT_TRUE(std::get<CaptureError>(asked).needsConfirmation);
    EXPECT_FALSE(fs::exists(elsewhere));
    // Nothing but the consent differs from the refused attempt, so the flag alone decides.
    Filing confirmed = outside;
    confirmed.confirmed = true;
    EXPECT_TRUE(std::holds_alternative<SessionCapture::Placed>(
        SessionCapture::capture(*session, u"* out\n", deep, confirmed)));
    EXPECT_EQ(read(utf8ToUtf16(elsewhere.string())), "* Top\n** out\n");

    // A folder where the file should be: said, nothing made.
    fs::create_directories(root / "W" / "dir.org");
    const auto folder = SessionCapture::capture(*session, u"x", make(u"x", Target::File{u"dir.org"}),
                                                Filing{W, std::nullopt, at(2, 10, 0), {W}, false});
    ASSERT_TRUE(std::holds_alternative<CaptureError>(folder));
}

// The machine's file system on a disk that is full: every replacement fails.
class FullDisk : public CoordinatedFileSystem {
  public:
    FullDisk() : CoordinatedFileSystem(false) {}
    // Each override throws before it touches the disk, while all other operations are inherited
    // and really happen. That is how a new folder can exist by the time the write fails.
    std::optional<Bytes> replace(const fs::path& file, const Bytes&) override { throw full(file); }
    std::optional<Bytes> replaceKeeping(const fs::path& file, const Bytes&, const std::optional<Bytes>&,
                                        const Keeper&) override {
        throw full(file);
    }
    SwappedOut replaceExpecting(const fs::path& file, const Bytes&, const std::optional<ContentPrint>&,
                                const Keeper&) override {
        throw full(file);
    }

  private:
    static FileError full(const fs::path& file) {
        // The system's text for this code is what the test below looks for in the message.
        return FileError(std::make_error_code(std::errc::no_space_on_device), file, "write");
    }
};

TEST_F(Capturing, ACaptureThatCannotBeWrittenLeavesNoFileAndKeepsTheText) {
    using SessionCapture::Filing;
    // The store lies outside W and stays reachable through this pointer, so the test can look up
    // what was kept.
    auto recovery = std::make_shared<FileRecoveryStore>(root / "Kept", 20);
    DocumentSession full(std::make_shared<FullDisk>(), recovery, std::make_shared<VirtualScheduler>());
    full.setExecutor(std::make_shared<InlineExecutor>());
    const std::u16string existing = put("todo.org", "* Top\n");
    struct Case {
        const char16_t* target;
        std::u16string file;
        std::string after; // the file afterwards; "-" when there is none
        std::string kept;
    };
    // A new file in an existing folder, a new file whose folders are also new, and a file that
    // already has content. Each time the kept text is the whole file as it would have been, not
    // just the entry.
    for (const Case& c : std::vector<Case>{
             {u"new.org", W + u"/new.org", "-", "* Top\n** entry\n"},
             {u"a/b/new.org", W + u"/a/b/new.org", "-", "* Top\n** entry\n"},
             {u"todo.org", existing, "* Top\n", "* Top\n** entry\n"},
         }) {
        const auto placed =
            SessionCapture::capture(full, u"* entry\n", make(u"d", Target::Headline{c.target, u"Top"}),
                                    Filing{W, std::nullopt, at(2, 10, 0), {W}, false});
        ASSERT_TRUE(std::holds_alternative<CaptureError>(placed)) << utf16ToUtf8(c.target);
        const std::u16string& message = std::get<CaptureError>(placed).message;
        EXPECT_NE(message.find(u"No space left on device"), std::u16string::npos) << utf16ToUtf8(message);
        EXPECT_TRUE(message.ends_with(u"The changed text is kept in the recovery folder."))
            << utf16ToUtf8(message);
        const fs::path file(utf16ToUtf8(c.file));
        if (c.after == "-") {
            // symlink_status does not follow links, so even a dangling link left at this path
            // would be noticed.
            EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << file;
        } else {
            EXPECT_EQ(read(c.file), c.after);
        }
        // (An existing file may also have a periodic snapshot beside it.)
        std::vector<fs::path> unsaved;
        for (const fs::path& v : recovery->versions(file))
            if (v.filename().string().find("-unsaved-") != std::string::npos) unsaved.push_back(v);
        // Exactly one copy per file: none would mean lost text, and two would mean that the
        // failure was recorded twice.
        ASSERT_EQ(unsaved.size(), 1u) << file;
        EXPECT_EQ(read(utf8ToUtf16(unsaved[0].string())), c.kept);
    }
    // The folders made for the file went with it; the root stays.
    EXPECT_FALSE(fs::exists(root / "W" / "a"));
    EXPECT_TRUE(fs::exists(root / "W"));
}

TEST_F(Capturing, FileNamesResolveAgainstTheRootOrTheHomeFolder) {
    const std::u16string& home = OrgPaths::home();
    EXPECT_EQ(SessionCapture::resolve(u"/abs/a.org", u"/r"), u"/abs/a.org");
    EXPECT_EQ(SessionCapture::resolve(u"~/a.org", u"/r"), home + u"/a.org");
    EXPECT_EQ(SessionCapture::resolve(u"sub/a.org", u"/r"), u"/r/sub/a.org");
    // Without a root, a relative name is taken from the home folder.
    EXPECT_EQ(SessionCapture::resolve(u"a.org", std::nullopt), home + u"/a.org");
    // An empty name gives the root itself, with no slash added.
    EXPECT_EQ(SessionCapture::resolve(u"", u"/r"), u"/r");
}

TEST_F(Capturing, TheAnnotationNamesTheHeadingAtTheCaret) {
    // The numbers fit a text like the one written further down: "#+title: A\n" has 11 characters,
    // so the heading starts at 11, its body at 18, and the text ends at 23. The caret at 18 is
    // therefore inside Plan, and the caret at 0 is before any heading.
    const std::vector<OutlineEntry> outline{OutlineEntry{11, 1, u"Plan", 23, std::nullopt, true}};
    const std::u16string a = u"/home/u/notes/a.org";
    EXPECT_EQ(SessionCapture::annotation(a, outline, 18, u"/home/u"), u"[[file:~/notes/a.org::*Plan][Plan]]");
    EXPECT_EQ(SessionCapture::annotation(a, outline, 0, u"/home/u"), u"[[file:~/notes/a.org]]");
    EXPECT_EQ(SessionCapture::annotation(a, outline, std::nullopt, u"/home/u"), u"[[file:~/notes/a.org]]");
    EXPECT_EQ(SessionCapture::annotation(u"/srv/x.org", outline, 0, u"/home/u"), u"[[file:/srv/x.org]]");
    // The path begins with the same characters as /home/u but is in another folder, so the home
    // prefix only counts when it ends at a path separator.
    EXPECT_EQ(SessionCapture::annotation(u"/home/user2/a.org", {}, 0, u"/home/u"),
              u"[[file:/home/user2/a.org]]");

    // With no file open there is nothing to link to.
    EXPECT_EQ(SessionCapture::captureAnnotation(*session), u"");
    const std::u16string path = put("a.org", "#+title: A\n* Plan\nbody\n");
    session->open(path);
    // A newly opened file has its caret at 0, above the first heading, so the link names the file
    // alone.
    EXPECT_EQ(SessionCapture::captureAnnotation(*session),
              SessionCapture::annotation(path, session->focused()->outline(), 0, OrgPaths::home()));
    EXPECT_EQ(SessionCapture::captureAnnotation(*session).find(u"::*"), std::u16string::npos);
}

} // namespace
} // namespace quivane
