#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QThread>
#include <QTimer>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Session/EditorPane.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Utf.h"
#include "OrgDocument/RecoveryStore.h"
#include "OrgPrograms/Gnuplot.h"
#include "Quivane/Plots/PlotWriter.h"
#include "Quivane/Shared/EditorAdapter.h"
#include "Quivane/Shared/SessionAdapter.h"
#include "Quivane/Window/MainController.h"
#include "Quivane/Window/RichTextWriters.h"
#include "tests/OrgApp/Shell/ShellTesting.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

// A store that answers every lookup with nothing and drops every write, so the controller starts
// without remembered texts and a test can't be influenced by an earlier one.
class NoTexts : public TextStore {
  public:
    std::optional<std::string> text(std::string_view) const override { return std::nullopt; }
    void setText(std::string_view, std::string) override {}
};

// A controller over a real session, with its files in a temporary folder,
// an editor on the file it opens and the desktop's opener recorded.
struct Exporting {
    // Named from the process id and the fixture's own address, so parallel test processes and
    // successive fixtures don't share files. The destructor removes the whole tree.
    fs::path root;
    // The controller gets this object and the next one by reference, so both must outlive it. A
    // test may change a setting after the controller exists, as the PDF margin and refile tests
    // do.
    SettingsStore settings;
    NoTexts buffers;
    std::unique_ptr<AppCommands> hub;
    std::unique_ptr<WorkspaceModel> workspace;
    std::unique_ptr<SessionAdapter> session;
    std::unique_ptr<MainController> controller;
    // The editor of the file opened last. Opening another file replaces this pointer, so tests
    // that need the earlier editor have to keep their own copy.
    std::shared_ptr<EditorAdapter> editor;
    // URLs handed to the platform's opener, in order. An empty list is how a test proves that
    // nothing reached the desktop.
    std::vector<QUrl> opened;
    // Every non-empty message in the order shown. It lets a test see a progress message that a
    // later one has already replaced, which the current message alone can't show.
    std::vector<std::u16string> messages;

    // The order matters: the Qt application comes before any Qt object, the folders and
    // environment variables before the objects that are built over them, and the controller last
    // because it takes the workspace, session and hub.
    Exporting() {
        testing::app();
        root = fs::temp_directory_path() / ("quivane-export-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(root / "config");
        ::setenv("QUIVANE_CONFIG_DIR", (root / "config").c_str(), 1);
        ::setenv("QUIVANE_DATA_DIR", (root / "data").c_str(), 1);
        hub = std::make_unique<AppCommands>(std::make_shared<testing::ManualClock>());
        // The lambda reads the hub when the signal arrives and skips empty messages, so clearing
        // the message with an empty text adds no entry to the list.
        QObject::connect(hub.get(), &AppCommands::messageChanged, [this] {
            if (hub->message() && !hub->message()->empty()) {
                messages.push_back(*hub->message());
            }
        });
        workspace = std::make_unique<WorkspaceModel>(std::nullopt, IndexSettings{},
                                                     std::make_shared<InlineExecutor>());
        session = std::make_unique<SessionAdapter>(
            std::make_unique<DocumentSession>(std::make_shared<CoordinatedFileSystem>(false),
                                              std::make_shared<FileRecoveryStore>(root / "recovery", 20),
                                              std::make_shared<VirtualScheduler>()));
        MainController::Platform platform;
        // Returning true tells the controller that the desktop accepted the URL, so the tests
        // follow the success path without starting a program.
        platform.openURL = [this](const QUrl& url) {
            opened.push_back(url);
            return true;
        };
        controller =
            std::make_unique<MainController>(workspace.get(), *session, *hub, settings, buffers, platform);
        // Starts from the machine's real environment and removes both ways of finding Emacs, the
        // variable and the candidate list. Without this, the tests that expect a refusal would
        // depend on what is installed.
        ProgramEnvironment programs = ProgramEnvironment::current();
        programs.base.erase("QUIVANE_EMACS");
        programs.emacsCandidates.clear();
        controller->setProgramEnvironment(programs);
        // Called last, once the program environment has been replaced, so whatever the controller
        // does on appearing already runs without Emacs.
        controller->appear();
    }
    ~Exporting() {
        // Released explicitly instead of in member order: the controller goes before the session,
        // workspace and hub, because it was given a pointer or references to them.
        editor.reset();
        controller.reset();
        session.reset();
        workspace.reset();
        hub.reset();
        ::unsetenv("QUIVANE_CONFIG_DIR");
        ::unsetenv("QUIVANE_DATA_DIR");
        // The overload with an error code doesn't throw on a file system error. A folder that
        // can't be removed must not end the test run with an exception from a destructor.
        std::error_code error;
        fs::remove_all(root, error);
    }
    // Creates parent folders as needed and replaces an existing file. The stream is a temporary
    // that closes at the end of its statement, so the bytes are on disk before the path is
    // returned. Binary mode keeps line ends as given.
    std::u16string write(const std::string& name, const std::string& text) {
        const fs::path file = root / name;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        return file.u16string();
    }
    // Opens a file in an editor with the caret at `caret`.
    std::u16string open(const std::string& name, const std::string& text, std::int64_t caret = 0) {
        // The steps build on each other: the file must exist before the session opens it, the
        // session must hold its document before an editor can be made on it, and the editor must
        // exist before the session and hub are told of it.
        const std::u16string path = write(name, text);
        session->open(path);
        editor = std::make_shared<EditorAdapter>(*session->document(path), true, OrgEditor::Mode::orgFile(),
                                                 hub->editorSettings().options);
        session->attach(path, editor);
        hub->setEditor(editor);
        // Equal ends make an empty selection, which is a caret. Offsets count UTF-16 units, so for
        // ASCII text they equal byte positions in the test's string.
        editor->editor().setSelection({caret, caret});
        return path;
    }
    std::u16string message() const { return hub->message().value_or(u""); }
    // A file that can't be opened reads as an empty string. A check that some text is present then
    // fails plainly, but a check that text is absent would pass, so pair the latter with one that
    // proves the file was written.
    std::string read(const std::string& name) const {
        std::ifstream in(root / name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Runs the event loop so that queued results and process events can arrive. It makes up to 500
    // rounds with a 10 ms sleep in each, so it gives up after no less than about 5 seconds. The
    // condition is evaluated many times and once more at the end, so it must be repeatable without
    // side effects.
    bool waitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 500 && !done(); ++i) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(10);
        }
        return done();
    }
    void useEmacs(const std::map<std::string, std::string>& variables) {
        ProgramEnvironment programs = ProgramEnvironment::current();
        programs.emacsCandidates.clear();
        programs.base["QUIVANE_EMACS"] = std::string(QUIVANE_FIXTURES) + "/bin/emacs-standin";
        for (const auto& [name, value] : variables) {
            programs.base[name] = value;
        }
        controller->setProgramEnvironment(programs);
    }
};

TEST(WindowExport, EveryBuiltInFormatWritesItsFileBesideTheDocument) {
    Exporting w;
    w.open("notes.org", "#+title: Notes\n* Plan :work:\nSCHEDULED: <2026-12-20 Sun>\nSome *bold* text.\n");
    // One export command, the file it must create and a piece of text that only turns up if the
    // format was really written.
    struct Case {
        const char16_t* id;
        const char* file;
        const char* contains;
    };
    // The fragments show each format's own markup for the same bold word. ODT is a zip archive, so
    // its check is the "PK" signature at the start of such files instead of readable text.
    const Case cases[] = {{u"app.export.html", "notes.html", "<strong>bold</strong>"},
                          {u"app.export.markdown", "notes.md", "**bold**"},
                          {u"app.export.latex", "notes.tex", "\\textbf{bold}"},
                          {u"app.export.text", "notes.txt", "*bold*"},
                          {u"app.export.odt", "notes.odt", "PK"},
                          {u"app.export.icalendar", "notes.ics", "BEGIN:VCALENDAR"}};
    for (const Case& c : cases) {
        w.controller->perform(c.id);
        // The message carries the bare file name, not the path, and is read right after the
        // command: these formats finish before perform returns, so there is nothing to wait for.
        EXPECT_EQ(w.message(), u"Exported to " + utf8ToUtf16(c.file)) << c.file;
        EXPECT_NE(w.read(c.file).find(c.contains), std::string::npos) << c.file << ":\n" << w.read(c.file);
    }
    EXPECT_TRUE(w.opened.empty());
    // "html-open" opens what it wrote; the others only when asked to.
    w.controller->perform(u"app.export.html-open");
    ASSERT_EQ(w.opened.size(), 1u);
    EXPECT_EQ(w.opened[0].toLocalFile().toStdString(), (w.root / "notes.html").string());
    // The arguments after the format are the destination, whether to open the result, whether to
    // export only the subtree, and whether to write the body alone. Here only opening is asked
    // for, which adds a second URL.
    w.controller->exportDocument(u"markdown", std::nullopt, true, false, false);
    EXPECT_EQ(w.opened.size(), 2u);
}

// The page was written with "Exported to doc.html" and the include silently
// left out.
TEST(WindowExport, AnIncludeThatIsRefusedIsSaidWithItsReason) {
    Exporting w;
    // Opening a named pipe for reading normally blocks until a writer appears. The kind of file
    // has to be checked before it is read, or the export would hang here instead of refusing.
    ASSERT_EQ(::mkfifo((w.root / "pipe.org").c_str(), 0600), 0);
    w.write("big.org", "* Big\n");
    // Grows the file to 8 GiB, 128 times the 64 MiB limit, without writing the content; on file
    // systems with sparse files this takes almost no space. The shift is done in a 64-bit type
    // because 8 << 30 overflows a 32-bit int.
    fs::resize_file(w.root / "big.org", std::uintmax_t{8} << 30);
    w.write("ok.org", "Included text.\n");
    const std::string pipe = (w.root / "pipe.org").string();
    const std::string big = (w.root / "big.org").string();
    w.open("doc.org", "#+INCLUDE: \"ok.org\"\n#+INCLUDE: \"pipe.org\"\n");
    w.controller->perform(u"app.export.html");
    // The include was written as a relative name, but the message gives the full path in the
    // document's folder, so the reader can see which file was meant.
    EXPECT_EQ(w.message(), u"Exported to doc.html; the include " + utf8ToUtf16(pipe) +
                               u" was refused: it is not a regular file");
    // One refused include doesn't stop the export: the readable include before it still lands in
    // the page.
    EXPECT_NE(w.read("doc.html").find("Included text."), std::string::npos);
    w.open("two.org", "#+INCLUDE: \"big.org\"\n#+INCLUDE: \"pipe.org\"\n");
    w.controller->perform(u"app.export.markdown");
    // With more than one refusal the message gives the count and the first in document order. The
    // big file comes before the pipe here, so its path and its reason are quoted.
    EXPECT_EQ(w.message(), u"Exported to two.md; 2 includes were refused, the first " + utf8ToUtf16(big) +
                               u": it is larger than 64 MiB, the most an included file may hold");
}

TEST(WindowExport, SubtreeScopeNamesAndRefusals) {
    Exporting w;
    // The first heading starts at offset 6, after "Intro" and its newline, so a caret at 2 belongs
    // to no subtree.
    const std::string text =
        "Intro\n* Out\n:PROPERTIES:\n:EXPORT_FILE_NAME: out\n:END:\nBody of out.\n* Other\n";
    w.open("notes.org", text, 2);
    // Before the first heading there is no subtree, whatever the format.
    for (const char16_t* format : {u"markdown", u"odt", u"pdf"}) {
        // The PDF case would otherwise need Emacs, which the fixture hides. Getting the subtree
        // message instead shows that the scope is checked before any program is looked for.
        w.controller->exportDocument(format, std::nullopt, false, true, false);
        EXPECT_EQ(w.message(), u"Not in a subtree");
    }
    EXPECT_FALSE(w.controller->exportSubtreeAvailable());
    // A refused export must leave no file behind under the name the subtree's property would have
    // given.
    EXPECT_FALSE(fs::exists(w.root / "out.md"));

    // The whole file is named after itself; the subtree by its property.
    w.controller->perform(u"app.export.markdown");
    EXPECT_EQ(w.message(), u"Exported to notes.md");
    // A byte position from the string serves as the caret because the text is ASCII. "Body" lies
    // under the heading that carries the export name.
    w.editor->editor().setSelection({std::int64_t(text.find("Body")), std::int64_t(text.find("Body"))});
    EXPECT_TRUE(w.controller->exportSubtreeAvailable());
    // The second argument asks for the subtree. The same caret gives "out.html" from the property
    // with true and "notes.html" from the file's own name with false.
    EXPECT_EQ(w.controller->exportTarget(u"html", true), (w.root / "out.html").u16string());
    EXPECT_EQ(w.controller->exportTarget(u"html", false), (w.root / "notes.html").u16string());
    w.controller->exportDocument(u"markdown", std::nullopt, false, true, false);
    EXPECT_EQ(w.message(), u"Exported to out.md");
    EXPECT_NE(w.read("out.md").find("Body of out."), std::string::npos);
    // The next heading of the same level ends the subtree, so its title must not appear in the
    // file.
    EXPECT_EQ(w.read("out.md").find("Other"), std::string::npos);

    // A destination from the sheet wins over the document's name.
    w.controller->exportDocument(u"html", (w.root / "sub" / "chosen.html").u16string(), false, true, false);
    EXPECT_EQ(w.message(), u"Exported to chosen.html");
    // Nothing in the test created the "sub" folder, so the export has to make the folders leading
    // to a chosen destination.
    EXPECT_TRUE(fs::exists(w.root / "sub" / "chosen.html"));

    // No file: nothing to export; agenda calendars need none.
    w.hub->setEditor(nullptr);
    w.session->session().close();
    w.controller->exportDocument(u"html", std::nullopt, false, false, false);
    EXPECT_EQ(w.message(), u"No file is open");
    // Agenda calendars come from the workspace instead of the focused file. This workspace has no
    // agenda files, and zero of them is reported as a finished export, not as an error.
    w.controller->exportDocument(u"icalendar-agenda", std::nullopt, false, false, false);
    EXPECT_EQ(w.message(), u"Exported 0 agenda files to iCalendar");
}

TEST(WindowExport, NeverWritesOverTheDocumentAndAsksBeforeReplacingOutside) {
    Exporting w;
    // A text file exported as text from the export sheet would land on itself.
    const std::u16string notes = w.open("notes.txt", "* Notes\nkeep me\n");
    // With no destination the target is the document's name with the format's extension. For
    // notes.txt as text that is notes.txt again.
    w.controller->exportDocument(u"text", std::nullopt, false, false, false);
    EXPECT_EQ(w.message(), u"Can't write notes.txt: it is the file being exported");
    // The same refusal has to hold when the path is given explicitly, since that route doesn't
    // pass through the derived name.
    w.controller->exportDocument(u"html", notes, false, false, false);
    EXPECT_EQ(w.message(), u"Can't write notes.txt: it is the file being exported");
    EXPECT_EQ(w.read("notes.txt"), "* Notes\nkeep me\n");

    // A name the document gives outside its folder asks before replacing a file there.
    w.write("elsewhere/report.html", "theirs");
    // The name is resolved from the document's folder: from docs, "../elsewhere/report" with the
    // HTML extension becomes elsewhere/report.html under the root, a file that already exists.
    w.open("docs/plan.org", "#+EXPORT_FILE_NAME: ../elsewhere/report\n* Plan\n");
    w.controller->perform(u"app.export.html");
    ASSERT_TRUE(w.hub->prompt());
    EXPECT_EQ(w.hub->prompt()->prompt.key, u"confirm");
    // Copied out before the prompt is answered. Only the start and end of the question are
    // compared, because the part between them depends on where the temporary folder lies.
    const std::u16string question = w.hub->prompt()->prompt.message;
    EXPECT_TRUE(question.starts_with(u"Replace ") && question.ends_with(u"/elsewhere/report.html? (yes, no)"))
        << utf16ToUtf8(question);
    w.hub->answer(u"no");
    EXPECT_EQ(w.read("elsewhere/report.html"), "theirs");
    // A refusal isn't remembered: the same command asks again, and this time the yes lets the file
    // be replaced.
    w.controller->perform(u"app.export.html");
    w.hub->answer(u"yes");
    EXPECT_NE(w.read("elsewhere/report.html").find("<html"), std::string::npos);
    EXPECT_TRUE(w.message().starts_with(u"Exported to ")) << utf16ToUtf8(w.message());
    // A new file there needs no question.
    w.open("docs/fresh.org", "#+EXPORT_FILE_NAME: ../elsewhere/fresh\n* Plan\n");
    // The target again lies outside the document's folder, but no file exists there. Being outside
    // isn't enough to ask; something must be at stake.
    w.controller->perform(u"app.export.markdown");
    EXPECT_FALSE(w.hub->prompt());
    EXPECT_EQ(w.message(), u"Exported to fresh.md");
}

TEST(WindowExport, FormatsThatNeedEmacs) {
    Exporting w;
    // The emoji takes two UTF-16 units but is one scalar, so offset 7 is the letter "x". The same
    // place is counted differently for Emacs further down.
    const std::u16string path = w.open("e.org", "\xF0\x9F\x98\x80\n* H\nx", 7);
    w.controller->perform(u"app.export.pdf");
    // The hub holds a task while Emacs work is under way, so an empty task means the export has
    // ended, whether it succeeded or failed.
    ASSERT_TRUE(w.waitFor([&] { return !w.hub->emacsTask(); }));
    ASSERT_GE(w.messages.size(), 2u);
    // The progress message comes first and the refusal after it. Looking at the last two entries
    // ignores whatever was shown before.
    EXPECT_EQ(w.messages[w.messages.size() - 2], u"Exporting with Emacs\u2026");
    EXPECT_EQ(w.messages.back(), u"Emacs isn't installed, so this format can't be exported.");

    // The stand-in is handed the subtree's position in scalars, counted from 1.
    const std::string program = (w.root / "program.el").string();
    const std::string written = (w.root / "e.pdf").string();
    w.write("e.pdf", "%PDF");
    w.useEmacs({{"QV_STANDIN_COPY", program}, {"QV_STANDIN_RESULT", written}});
    w.controller->exportDocument(u"pdf", std::nullopt, false, true, false);
    ASSERT_TRUE(w.waitFor([&] { return !w.hub->emacsTask(); }));
    EXPECT_EQ(w.message(), u"Exported to e.pdf");
    // The caret's UTF-16 offset 7 has six scalars before it: the emoji, a newline, three
    // characters of the heading and a newline. Counted from 1 that gives 7. Adding one to the
    // UTF-16 offset without converting would give 8.
    EXPECT_NE(w.read("program.el").find("(goto-char 7)"), std::string::npos) << w.read("program.el");

    // Onto a destination: a regular file is replaced, a folder is in the way.
    w.write("old.pdf", "old");
    w.controller->exportDocument(u"pdf", (w.root / "old.pdf").u16string(), false, false, false);
    ASSERT_TRUE(w.waitFor([&] { return !w.hub->emacsTask(); }));
    EXPECT_EQ(w.message(), u"Exported to old.pdf");
    EXPECT_EQ(w.read("old.pdf"), "%PDF");
    // The folder has something in it, so the later check can tell a refusal from an export that
    // cleared the folder away to make room.
    fs::create_directories(w.root / "box.pdf" / "inside");
    // Written afresh so that this run has a result to deliver, whatever the export to old.pdf left
    // of the earlier file.
    w.write("e.pdf", "%PDF");
    w.controller->exportDocument(u"pdf", (w.root / "box.pdf").u16string(), false, false, false);
    ASSERT_TRUE(w.waitFor([&] { return !w.hub->emacsTask(); }));
    EXPECT_EQ(w.message(), u"Can't export box.pdf: a folder is in the way");
    EXPECT_TRUE(fs::exists(w.root / "box.pdf" / "inside"));
    // The rule against writing over the document holds for Emacs formats too, and the check below
    // compares the file byte for byte.
    w.controller->exportDocument(u"pdf", path, false, false, false);
    ASSERT_TRUE(w.waitFor([&] { return !w.hub->emacsTask(); }));
    EXPECT_EQ(w.message(), u"Can't write e.org: it is the file being exported");
    EXPECT_EQ(w.read("e.org"), "\xF0\x9F\x98\x80\n* H\nx");

    // A second Emacs export cancels the first.
    w.useEmacs({{"QV_STANDIN_RESULT", written}, {"QV_STANDIN_SLEEP", "1"}});
    w.messages.clear();
    w.controller->perform(u"app.export.pdf");
    w.controller->perform(u"app.export.pdf");
    ASSERT_TRUE(w.waitFor([&] { return !w.hub->emacsTask(); }));
    // The cancellation is looked for anywhere in the list, since the second run's messages follow
    // it. The last message must belong to the run that was allowed to finish.
    EXPECT_NE(std::find(w.messages.begin(), w.messages.end(), u"Export canceled"), w.messages.end());
    EXPECT_EQ(w.messages.back(), u"Exported to e.pdf");
}

TEST(WindowExport, RichWritersGetAWholePageAndAreMissingUntilThere) {
    Exporting w;
    w.open("r.org", "* Rich\ntext\n");
    // No writers are set yet, so both commands end at once with a message instead of failing later
    // in the work.
    w.controller->perform(u"app.export.print-pdf");
    EXPECT_EQ(w.message(), u"Export to PDF isn't available yet.");
    w.controller->perform(u"app.copy-rich-text");
    EXPECT_EQ(w.message(), u"Copy as Rich Text isn't available yet.");

    std::vector<std::u16string> pages;
    MainController::RichWriters writers;
    // Returns the format's name as the file's bytes. Reading "print-pdf" back from r.pdf therefore
    // proves both that the right format was passed and that the returned bytes were written
    // unchanged.
    writers.write = [&](const std::u16string& format, const std::u16string& html,
                        const std::u16string& directory, std::u16string&) {
        pages.push_back(html);
        EXPECT_EQ(directory, w.root.u16string());
        const std::string bytes = utf16ToUtf8(format);
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    };
    // The copy writer gets a function that makes the page, not the page itself, so a real writer
    // can choose when to build it. This one calls it at once.
    writers.copy = [&](const std::function<std::u16string()>& page, const std::u16string&) {
        pages.push_back(page());
    };
    w.controller->setRichWriters(writers);
    // The last argument asks for the body alone. The writers need a complete document, so the
    // request is overridden, as the check for the html tag shows.
    w.controller->exportDocument(u"print-pdf", std::nullopt, false, false, true);
    EXPECT_EQ(w.message(), u"Exporting to PDF\u2026");
    ASSERT_TRUE(w.waitFor([&] { return w.message() == u"Exported to r.pdf"; }));
    EXPECT_EQ(w.read("r.pdf"), "print-pdf");
    w.controller->perform(u"app.export.plain-text");
    ASSERT_TRUE(w.waitFor([&] { return w.message() == u"Exported to r.txt"; }));
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_NE(pages[0].find(u"<html"), std::u16string::npos); // body only is not for these

    w.controller->perform(u"app.copy-rich-text");
    EXPECT_EQ(w.message(), u"Copied the file as rich text");
    // "* Rich" and its newline take offsets 0 to 6, so 7 to 11 covers exactly the word "text".
    w.editor->editor().setSelection({7, 11});
    w.controller->perform(u"app.copy-rich-text");
    EXPECT_EQ(w.message(), u"Copied the selection as rich text");
    ASSERT_EQ(pages.size(), 4u);
    // Copying the whole file passes a full page, while copying a selection passes a fragment
    // without the html element that still holds the selected text.
    EXPECT_NE(pages[2].find(u"<html"), std::u16string::npos);
    EXPECT_EQ(pages[3].find(u"<html"), std::u16string::npos);
    EXPECT_NE(pages[3].find(u"text"), std::u16string::npos);
}

// PDF pages print in the web engine, which only the program links: the
// window hands over the page, the folder and the settings' options, and
// writes the bytes when they come back.
TEST(WindowExport, PdfThroughTheProgramsWriter) {
    Exporting w;
    w.open("p.org", "* Printed\ntext\n");
    // Changed after the controller was built, so the margin seen below shows that the options are
    // read from the settings when the export runs.
    w.settings.set("pdfMargin", std::int64_t(20));
    std::vector<PDFExportOptions> asked;
    std::optional<std::u16string> failure;
    w.controller->setPDFWriter([&](const std::u16string& html, const std::u16string& directory,
                                   const PDFExportOptions& options,
                                   std::function<void(std::vector<std::uint8_t>, std::optional<std::u16string>)> done) {
        // Runs inside the export call, so these checks see exactly what the window handed over.
        // The completion function takes the bytes and an optional error text.
        EXPECT_NE(html.find(u"Printed"), std::u16string::npos);
        EXPECT_EQ(directory, w.root.u16string());
        asked.push_back(options);
        // A zero timer completes the work from the event loop, after the command has returned.
        // That leaves the progress message in place long enough to be checked. The result function
        // and the error text are captured by value because this lambda outlives the call.
        QTimer::singleShot(0, [done, failure] { done({'%', 'P', 'D', 'F'}, failure); });
    });
    w.controller->perform(u"app.export.print-pdf");
    EXPECT_EQ(w.message(), u"Exporting to PDF\u2026");
    ASSERT_TRUE(w.waitFor([&] { return w.message() == u"Exported to p.pdf"; }));
    EXPECT_EQ(w.read("p.pdf"), "%PDF");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].margin, 20);
    // Only the margin was set, so page numbers being on is the default.
    EXPECT_TRUE(asked[0].pageNumbers);

    // The earlier result is removed so that its absence afterwards proves the failed run wrote
    // nothing.
    fs::remove(w.root / "p.pdf");
    // The writer refers to this variable, so setting it changes the next run without installing
    // the writer again. The bytes still come along with the error, and the error has to win.
    failure = u"The PDF couldn't be made.";
    w.controller->perform(u"app.export.print-pdf");
    ASSERT_TRUE(w.waitFor([&] { return w.message() == u"Can't export p.pdf: The PDF couldn't be made."; }));
    EXPECT_FALSE(fs::exists(w.root / "p.pdf"));
}

// The message of an export says what the file's reader must know: a Word
// document names the pictures it could not carry, a LaTeX file whose
// characters pdflatex can't take says which compilers take them.
TEST(WindowExport, MessagesSayWhatTheReaderMustKnow) {
    Exporting w;
    // The three escaped bytes are U+200B, the zero-width space, in UTF-8. The picture is never
    // created, so the Word writer has nothing to put in.
    w.open("m.org", "Zero\xE2\x80\x8Bwidth and a lost picture:\n\n[[file:gone.png]]\n");
    w.controller->setRichWriters(richTextWriters());
    w.controller->perform(u"app.export.docx");
    ASSERT_TRUE(w.waitFor([&] {
        return w.message() == u"Exported to m.docx; the picture gone.png could not be carried, and its name "
                              u"stands in its place";
    })) << utf16ToUtf8(w.message());
    w.controller->perform(u"app.export.latex");
    // The LaTeX file is written all the same; the message adds which character is the problem and
    // which compilers to use.
    EXPECT_EQ(w.message(),
              u"Exported to m.tex; pdflatex can't take its U+200B: compile it with lualatex or xelatex");
    // An accented letter is outside ASCII too, but pdflatex takes it. The note must depend on the
    // character, not on the text being non-ASCII.
    w.open("plain.org", "Plain caf\xC3\xA9 text.\n");
    w.controller->perform(u"app.export.latex");
    EXPECT_EQ(w.message(), u"Exported to plain.tex");
    // Three names are listed and the rest counted: five pictures give a.svg, b.png, c and "2
    // more". The wording is plural here, unlike the single picture above.
    EXPECT_EQ(leftOutNote({u"a.svg", u"b.png", u"c", u"d", u"e"}),
              u"; the pictures a.svg, b.png, c and 2 more could not be carried, and their names stand in "
              u"their places");
}

TEST(WindowExport, WordRtfPlainTextAndTheClipboard) {
    Exporting w;
    w.open("w.org", "#+TITLE: Report\n* Part\nSome *bold* text.\n");
    w.controller->setRichWriters(richTextWriters());
    w.controller->perform(u"app.export.docx");
    ASSERT_TRUE(w.waitFor([&] { return w.message() == u"Exported to w.docx"; }));
    // A Word document is a zip archive, so unzip's integrity test stands in for opening it, and
    // exit status 0 means it found no errors. The test needs unzip on the search path.
    EXPECT_EQ(std::system(("unzip -tq " + (w.root / "w.docx").string() + " > /dev/null").c_str()), 0);
    w.controller->perform(u"app.export.rtf");
    ASSERT_TRUE(w.waitFor([&] { return w.message() == u"Exported to w.rtf"; }));
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the file begins with the RTF header.
    EXPECT_EQ(w.read("w.rtf").rfind("{\\rtf1", 0), 0u);
    w.controller->perform(u"app.export.plain-text");
    ASSERT_TRUE(w.waitFor([&] { return w.message() == u"Exported to w.txt"; }));
    // The asterisks are gone. The plain-text command gives the text as it reads, where the "text"
    // format in the first test keeps the markup.
    EXPECT_NE(w.read("w.txt").find("Some bold text."), std::string::npos);

    // Emptied first, or RTF left there by something else would satisfy the wait before this copy
    // had run.
    QApplication::clipboard()->clear();
    w.controller->perform(u"app.copy-rich-text");
    EXPECT_EQ(w.message(), u"Copied the file as rich text");
    // The page is read on a worker; the clipboard is filled when it is done.
    ASSERT_TRUE(w.waitFor([] {
        const QMimeData* m = QApplication::clipboard()->mimeData();
        return m && m->hasFormat(QStringLiteral("text/rtf"));
    }));
    // Fetched again once the wait is over; the clipboard owns the object, so a pointer from before
    // a change must not be kept. One copy offers HTML, RTF and plain text together, and the
    // receiving program chooses.
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    EXPECT_TRUE(mime->html().contains(QStringLiteral("<html")));
    EXPECT_TRUE(mime->data(QStringLiteral("text/rtf")).contains("bold"));
    EXPECT_TRUE(mime->text().contains(QStringLiteral("Some bold text.")));
}

TEST(WindowTables, TablesOnlyEmacsComputes) {
    Exporting w;
    const std::string table = "| 1 | 2 |   |\n";
    const std::string text = "* T\n" + table + "#+TBLFM: $3=vsum($1..$2)\n";
    w.open("t.org", text, 5);
    const TextRange range{4, std::int64_t(4 + table.size())};
    // The fourth value is the reason that the messages quote, and the flag after it says whether
    // the formulas contain Lisp. The last two are empty because this request brings no partly
    // computed result.
    ExternalRequest::EmacsTable request{
        range, 5, u"(org-table-recalculate t)", u"no-such-key", false, std::nullopt, std::nullopt};
    // Without Emacs: what the program computed stays, and the message says where it stopped.
    w.controller->runExternal(ExternalRequest{request});
    EXPECT_EQ(w.message(), u"This table's formulas can't be calculated here: no-such-key.");
    EditResult partial;
    // The edit's offsets apply to one state of the text, so the result names the document revision
    // they were made for.
    partial.baseRevision = w.editor->document().revision();
    // Offset 13 is the first blank of the empty third cell: the table starts at 4 and the cell's
    // opening bar is at 12. One blank becomes "x", which gives "|x  |".
    partial.edits = {TextEdit{{13, 14}, u"x"}};
    ExternalRequest::EmacsTable stopped = request;
    stopped.partial = partial;
    stopped.formula = u"$3=vsum($1..$2)";
    w.controller->runExternal(ExternalRequest{stopped});
    EXPECT_EQ(
        w.message(),
        u"The table was recalculated up to $3=vsum($1..$2), which can't be calculated here: no-such-key.");
    EXPECT_EQ(utf16ToUtf8(w.editor->document().text()), "* T\n| 1 | 2 |x  |\n#+TBLFM: $3=vsum($1..$2)\n");

    // With Emacs: Lisp in the formulas asks first, "always" holds for this table.
    w.editor->editor().replaceText(13, 14, u" ");
    w.useEmacs({{"QV_STANDIN_RESULT", "| 1 | 2 | 3 |\n"}});
    ExternalRequest::EmacsTable lisp = request;
    lisp.lisp = true;
    w.controller->runExternal(ExternalRequest{lisp});
    ASSERT_TRUE(w.hub->prompt());
    EXPECT_EQ(w.hub->prompt()->prompt.message,
              u"This table's formulas run Lisp. Run them? (yes, no, always)");
    // A no ends the request without starting Emacs and without a lasting effect: the same request
    // asks again right after.
    w.hub->answer(u"no");
    EXPECT_EQ(w.message(), u"Not recalculated");
    w.controller->runExternal(ExternalRequest{lisp});
    // Unlike a plain yes, this answer is kept for the table and its formulas, and the
    // recalculation starts at once.
    w.hub->answer(u"always");
    EXPECT_EQ(w.message(), u"Recalculating in Emacs (no-such-key)\u2026");
    ASSERT_TRUE(w.waitFor([&] { return !w.hub->emacsTask(); }));
    EXPECT_EQ(utf16ToUtf8(w.editor->document().text()), "* T\n| 1 | 2 | 3 |\n#+TBLFM: $3=vsum($1..$2)\n");
    // The same table and formulas again: trusted.
    w.editor->editor().replaceText(13, 16, u"   ");
    w.controller->runExternal(ExternalRequest{lisp});
    EXPECT_FALSE(w.hub->prompt());
    ASSERT_TRUE(w.waitFor([&] { return !w.hub->emacsTask(); }));
    // Source blocks called from the formulas ask every time.
    w.editor->editor().replaceText(0, 0, u"org-sbe\n");
    // The inserted line is eight characters long with its newline, so the table has moved from 4
    // to 18 to 12 to 26. The request has to point at its new place.
    lisp.table = {range.start + 8, range.end + 8};
    w.controller->runExternal(ExternalRequest{lisp});
    ASSERT_TRUE(w.hub->prompt());
    EXPECT_EQ(w.hub->prompt()->prompt.message,
              u"This table's formulas run Lisp and source blocks. Run them? (yes, no)");
    w.hub->answer(u"no");
}

TEST(WindowTables, TablesImportAndExportThroughFileDialogs) {
    Exporting w;
    // Neither a file nor the dialogs are set up yet. The missing file is reported first, before a
    // dialog could be needed.
    w.controller->perform(u"app.table-export");
    EXPECT_EQ(w.message(), u"No file is open");
    const std::u16string csv = w.write("in.csv", "a,b\n1,2\n");
    // Stands for the user's choice in both dialogs. They refer to this variable, so each step only
    // assigns a new path, and an empty value means the dialog was cancelled.
    std::optional<std::u16string> chosen;
    std::vector<std::u16string> proposed;
    MainController::FileDialogs dialogs;
    dialogs.openTable = [&] { return chosen; };
    // Records the name the window suggests and ignores it, so the suggestion and the chosen path
    // can be tested apart.
    dialogs.saveTable = [&](const std::u16string& name) {
        proposed.push_back(name);
        return chosen;
    };
    w.controller->setFileDialogs(dialogs);
    // The text is five characters long, so the caret is at its very end, on the empty line where
    // the imported table goes.
    w.open("t.org", "* H\n\n", 5);
    chosen = csv;
    w.controller->perform(u"app.table-import");
    EXPECT_NE(utf16ToUtf8(w.editor->document().text()).find("| a | b |\n| 1 | 2 |"), std::string::npos)
        << utf16ToUtf8(w.editor->document().text());
    chosen = (w.root / "missing.csv").u16string();
    w.controller->perform(u"app.table-import");
    EXPECT_EQ(w.message(), u"Can't read missing.csv");

    w.editor->editor().setSelection({1, 1});
    w.controller->perform(u"app.table-export");
    EXPECT_EQ(w.message(), u"No table at point");
    // The first match is the data row, and two characters further on is its digit, so the caret is
    // well inside the table.
    const std::int64_t inTable = std::int64_t(w.editor->document().text().find(u"| 1"));
    w.editor->editor().setSelection({inTable + 2, inTable + 2});
    // The extension decides the separator and its case doesn't matter: ".CSV" gives commas, and
    // ".tsv" below gives tabs.
    chosen = (w.root / "T.CSV").u16string();
    w.controller->perform(u"app.table-export");
    EXPECT_EQ(w.message(), u"Export done.");
    EXPECT_EQ(w.read("T.CSV"), "a,b\n1,2\n");
    chosen = (w.root / "t.tsv").u16string();
    w.controller->perform(u"app.table-export");
    EXPECT_EQ(w.read("t.tsv"), "a\tb\n1\t2\n");
    EXPECT_EQ(proposed.back(), u"table.csv");
    // The folder doesn't exist. Table export reports the failure here, where document export
    // creates the folders it needs.
    chosen = (w.root / "no-folder" / "t.csv").u16string();
    w.controller->perform(u"app.table-export");
    EXPECT_TRUE(w.message().starts_with(u"File not written: ")) << utf16ToUtf8(w.message());
    chosen.reset(); // cancelled: nothing happens
    // The message is cleared first, so finding it still empty proves that cancelling shows
    // nothing.
    w.hub->show(u"");
    w.controller->perform(u"app.table-export");
    EXPECT_EQ(w.message(), u"");
}

TEST(WindowPlots, GnuplotOrTheProgramsOwnCharts) {
    Exporting w;
    const std::string table = "| x | y |\n|---+---|\n| 1 | 2 |\n| 2 | 4 |\n";
    // The first table starts at offset 31, after a heading line of 4 characters and a plot line of
    // 27. Caret 40 is the end of its header row, so the command meets the table whose options name
    // a file.
    w.open("p.org", "* P\n#+PLOT: ind:1 file:\"x.png\"\n" + table + "#+PLOT: ind:1\n" + table, 40);
    // Searching from the end finds the data row of the second table, the one whose options give no
    // file.
    const std::int64_t unnamed = std::int64_t(w.editor->document().text().rfind(u"| 1"));
    MainController::Plotting plotting;
    // An empty result means that no gnuplot was found, whatever the machine has. With no charts
    // set either, there is nothing left to plot with.
    plotting.gnuplot = [] { return std::optional<std::string>(); };
    w.controller->setPlotting(plotting);
    w.controller->perform(u"app.plot");
    EXPECT_EQ(w.message(), u"Plot Table isn't available yet.");

    // The program's charts: a sheet, or the named file, with the note.
    std::vector<std::u16string> files;
    // Accepts every plot. The writer after it only records the path, so no image is made and the
    // test checks where the file would go.
    plotting.charts.check = [](const TablePlot::Plot&) {};
    plotting.charts.write = [&](const TablePlot::Plot&, const std::u16string& file) {
        files.push_back(file);
    };
    plotting.charts.note = [](const TablePlot::Plot&) { return std::optional<std::u16string>(u"a note"); };
    w.controller->setPlotting(plotting);
    w.controller->perform(u"app.plot");
    EXPECT_EQ(w.message(), u"Plot written to x.png. a note");
    EXPECT_EQ(files, std::vector<std::u16string>{(w.root / "x.png").u16string()});
    // A plot with a named file goes straight to that file and opens no panel.
    EXPECT_FALSE(w.controller->panel());
    w.editor->editor().setSelection({unnamed, unnamed});
    w.controller->perform(u"app.plot");
    ASSERT_TRUE(w.controller->panel() && w.controller->panel()->as<Panel::Plot>());
    EXPECT_EQ(w.message(), u"a note");
    w.editor->editor().setSelection({1, 1});
    w.hub->show(u"");
    w.controller->perform(u"app.plot");
    EXPECT_FALSE(w.message().empty()); // the plot model's own refusal

    // gnuplot: the named file with no note, else the image sheet.
    if (!PlotOutput::gnuplot(ProgramEnvironment::current())) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    // The panel from the charts is removed first, or the wait for gnuplot's image panel would be
    // satisfied by the old one.
    w.controller->setPanel(std::nullopt);
    // An empty value drops both the replaced gnuplot lookup and the recording charts.
    w.controller->setPlotting({});
    w.editor->editor().setSelection({40, 40});
    w.controller->perform(u"app.plot");
    EXPECT_EQ(w.message(), u"Plotting with gnuplot\u2026");
    // The outcome isn't assumed in the wait: any change from the progress message ends it, so a
    // failure shows its own text in the next check instead of running out the time.
    ASSERT_TRUE(w.waitFor([&] { return w.message() != u"Plotting with gnuplot\u2026"; }));
    EXPECT_EQ(w.message(), u"Plot written to x.png");
    EXPECT_TRUE(fs::exists(w.root / "x.png"));
    w.editor->editor().setSelection({unnamed, unnamed});
    w.controller->perform(u"app.plot");
    ASSERT_TRUE(w.waitFor([&] { return w.controller->panel().has_value(); })) << utf16ToUtf8(w.message());
    ASSERT_TRUE(w.controller->panel()->as<Panel::PlotImage>());
    EXPECT_TRUE(fs::exists(fs::path(w.controller->panel()->as<Panel::PlotImage>()->image)));

    // Options that are gnuplot code run only once the user says so.
    w.open("code.org", "#+PLOT: ind:1 set:\"output '/tmp/elsewhere.png'\"\n" + table, 60);
    w.controller->perform(u"app.plot");
    ASSERT_TRUE(w.hub->prompt());
    EXPECT_EQ(w.hub->prompt()->prompt.message, u"Run this plot's gnuplot code? (yes, no, always)");
    w.hub->answer(u"no");
    EXPECT_EQ(w.message(), u"Not run");
}

TEST(WindowPlots, OwnChartsWriteOnlyFilesTheDocumentOwnsWithoutAsking) {
    Exporting w;
    MainController::Plotting plotting;
    plotting.gnuplot = [] { return std::optional<std::string>(); };
    // These forward to the program's real chart code, unlike the recording ones in the test
    // before, so files are really written and the rules about them are exercised.
    plotting.charts.check = [](const TablePlot::Plot& plot) { PlotOutput::check(plot); };
    plotting.charts.write = [](const TablePlot::Plot& plot, const std::u16string& file) {
        PlotOutput::write(plot, utf16ToUtf8(file));
    };
    plotting.charts.note = [](const TablePlot::Plot& plot) { return PlotOutput::note(plot); };
    w.controller->setPlotting(plotting);
    const std::string rows = "| x | y |\n|---+---|\n| 1 | 2 |\n| 2 | 4 |\n";

    w.open("T/doc.org", "#+PLOT: ind:1 deps:(2) file:\"plots/p.gif\"\n" + rows, 0);
    w.controller->perform(u"app.plot");
    EXPECT_EQ(w.message(), u"Without gnuplot, plots are written as .png, .jpg, .pdf or .svg, not .gif");
    // The unsupported extension is refused before any folder is made.
    EXPECT_FALSE(fs::exists(w.root / "T" / "plots"));

    // The upper-case extension is accepted, and the plots folder, which doesn't exist yet, is
    // created for it.
    w.open("T/png.org", "#+PLOT: ind:1 deps:(2) file:\"plots/p.PNG\"\n" + rows, 0);
    w.controller->perform(u"app.plot");
    EXPECT_EQ(w.message(), u"Plot written to p.PNG");
    EXPECT_TRUE(w.read("T/plots/p.PNG").starts_with("\x89PNG"));

    // A file of someone else's waits for a yes.
    const std::string other = (w.root / "other" / "notes").string();
    w.write("other/notes", "keep me");
    // The path is absolute, lies outside the document's folder and has no extension. The file
    // there holds text, so replacing it would destroy something that isn't a plot.
    w.open("T/other.org", "#+PLOT: ind:1 deps:(2) file:\"" + other + "\"\n" + rows, 0);
    w.controller->perform(u"app.plot");
    ASSERT_TRUE(w.hub->prompt());
    EXPECT_EQ(w.hub->prompt()->prompt.message, u"Replace " + utf8ToUtf16(other) + u"? (yes or no) ");
    w.hub->answer(u"no");
    EXPECT_EQ(w.message(), u"Not written");
    EXPECT_EQ(w.read("other/notes"), "keep me");
    w.controller->perform(u"app.plot");
    ASSERT_TRUE(w.hub->prompt());
    w.hub->answer(u"yes");
    EXPECT_EQ(w.message(), u"Plot written to notes");
    // With no extension to go by, the chart is written as PNG.
    EXPECT_TRUE(w.read("other/notes").starts_with("\x89PNG"));
    // Now an image of the same kind: replaced without asking.
    w.controller->perform(u"app.plot");
    EXPECT_FALSE(w.hub->prompt());

    // gnuplot writes the file itself, under the same rule.
    w.write("other/notes", "keep me");
    bool ran = false;
    plotting.gnuplot = [&] {
        ran = true;
        // Set by the lookup, not by a run: the path leads to no program. The no given below must
        // end the command before an attempt to start it.
        return std::optional<std::string>("/nonexistent/gnuplot");
    };
    w.controller->setPlotting(plotting);
    w.controller->perform(u"app.plot");
    ASSERT_TRUE(w.hub->prompt());
    EXPECT_EQ(w.hub->prompt()->prompt.message, u"Replace " + utf8ToUtf16(other) + u"? (yes or no) ");
    w.hub->answer(u"no");
    EXPECT_EQ(w.message(), u"Not written");
    EXPECT_TRUE(ran);
    EXPECT_EQ(w.read("other/notes"), "keep me");
}

TEST(WindowLinks, ElispLinksAskUnlessTrustedForTheirFile) {
    Exporting w;
    // Raises the request an editor would send for an elisp link with the given form, passing both
    // the bare form and the raw link text with its prefix.
    const auto follow = [&](const std::u16string& form) {
        w.controller->runExternal(ExternalRequest{ExternalRequest::OpenLink{
            OrgLink{u"elisp", form, std::nullopt, u"elisp:" + form, std::nullopt}}});
    };
    // No file is open yet, so there is nothing to keep an "always" for, and the question offers
    // only yes and no.
    follow(u"(+ 1 2)");
    ASSERT_TRUE(w.hub->prompt());
    EXPECT_EQ(w.hub->prompt()->prompt.message, u"Execute (+ 1 2) as Elisp? (yes, no)");
    w.hub->answer(u"always"); // not offered without a file
    EXPECT_EQ(w.message(), u"Not run");

    const std::u16string path = w.open("e.org", "* E\n");
    follow(u"(+ 1 2)");
    ASSERT_TRUE(w.hub->prompt());
    EXPECT_EQ(w.hub->prompt()->prompt.message, u"Execute (+ 1 2) as Elisp? (yes, no, always)");
    w.hub->answer(u"always");
    ASSERT_TRUE(w.waitFor([&] { return w.message() == u"(+ 1 2) => 3"; })) << utf16ToUtf8(w.message());
    // Permission is kept for a pair: the file's path and the link's full text. The same form in
    // the same file runs without a question, while changing one digit asks again.
    EXPECT_TRUE(w.controller->trust().isTrusted(path, u"elisp:(+ 1 2)"));
    follow(u"(+ 1 2)");
    EXPECT_FALSE(w.hub->prompt());
    follow(u"(+ 1 3)");
    EXPECT_TRUE(w.hub->prompt());
    w.hub->answer(u"no");
}

TEST(WindowLinks, RequestsBelongToTheFileOfTheEditorThatRaisedThem) {
    Exporting w;
    const std::u16string a = w.open("a.org", "* A\n");
    // Registers the editor as the view of a.org in the focused pane. This is what lets a later
    // request be traced back to its file once the focus has moved on.
    ASSERT_TRUE(w.hub->store().view(w.session->session().focused(), a, [&] { return w.editor; }));
    const std::u16string b = w.write("b.org", "* B\n");
    w.session->open(b); // another file is focused, the editor of a.org still raises requests
    ASSERT_EQ(w.session->path(), b);
    w.controller->runExternal(ExternalRequest{ExternalRequest::OpenLink{
        OrgLink{u"elisp", u"(+ 1 2)", std::nullopt, u"elisp:(+ 1 2)", std::nullopt}}});
    ASSERT_TRUE(w.hub->prompt());
    w.hub->answer(u"always");
    // The "always" must be kept for a.org, whose editor raised the link, and not for b.org, which
    // merely has the focus. Otherwise one file could gain permission through another.
    EXPECT_TRUE(w.controller->trust().isTrusted(a, u"elisp:(+ 1 2)"));
    EXPECT_FALSE(w.controller->trust().isTrusted(b, u"elisp:(+ 1 2)"));
    BabelJob job;
    job.language = u"sh";
    job.blockText = u"echo hi\n";
    // A source block is stricter than a link: when its file isn't the focused one it is refused
    // outright, with no question.
    w.controller->runExternal(ExternalRequest{ExternalRequest::Babel{std::make_shared<const BabelJob>(job)}});
    EXPECT_FALSE(w.hub->prompt());
    EXPECT_EQ(w.message(), u"Not run: the block's file isn't the focused one");
}

TEST(WindowLinks, TheDesktopOpensProgramsAndOddSchemesOnlyAfterAYes) {
    Exporting w;
    const std::u16string script = w.write("run.sh", "#!/bin/sh\necho hi\n");
    fs::permissions(fs::path(script), fs::perms::owner_all);
    // The literal is split because a hex escape takes as many hex digits as follow, and the "E" of
    // "ELF" is one. Joined, it would be read as a single escape.
    const std::u16string program = w.write("tool", "\x7f"
                                                   "ELF\x02\x01\x01");
    fs::permissions(fs::path(program), fs::perms::owner_all);
    const std::u16string launcher = w.write("app.desktop", "[Desktop Entry]\nType=Application\nExec=xterm\n");
    const std::u16string quietScript =
        w.write("quiet.sh", "#!/bin/sh\necho hi\n"); // a script, not executable
    const std::u16string pdf = w.write("paper.pdf", "%PDF-1.4\n");
    const auto file = [](const std::u16string& path) {
        return QUrl::fromLocalFile(QString::fromStdU16String(path));
    };
    struct Case {
        QUrl url;
        bool asks;
    };
    // What could run something asks even when the execute bit isn't set, as with the launcher and
    // the quiet script. A PDF, web addresses and mail links go straight to the desktop.
    const Case cases[] = {{file(script), true},
                          {file(program), true},
                          {file(launcher), true},
                          {file(quietScript), true},
                          {QUrl("ftp://example.org/x"), true},
                          {QUrl("vnc://host"), true},
                          {file(pdf), false},
                          {QUrl("https://example.org/"), false},
                          {QUrl("http://example.org/"), false},
                          {QUrl("mailto:me@example.org"), false}};
    for (const Case& c : cases) {
        w.opened.clear();
        w.controller->openWithDesktop(c.url, c.url.toString().toStdU16String());
        if (!c.asks) {
            EXPECT_FALSE(w.hub->prompt()) << c.url.toString().toStdString();
            EXPECT_EQ(w.opened.size(), 1u);
            continue;
        }
        ASSERT_TRUE(w.hub->prompt()) << c.url.toString().toStdString();
        // A local file is shown as a plain path and anything else as its URL, so the user reads
        // the form they know.
        const std::u16string shown =
            c.url.isLocalFile() ? c.url.toLocalFile().toStdU16String() : c.url.toString().toStdU16String();
        EXPECT_EQ(w.hub->prompt()->prompt.message, u"Open " + shown + u" with the desktop? (yes, no)");
        EXPECT_EQ(w.hub->prompt()->prompt.key, u"confirm");
        w.hub->answer(u"no");
        EXPECT_TRUE(w.opened.empty());
    }
    // A file link to an executable file goes through the same question; yes opens it.
    w.open("links.org", "* L\n");
    // This is the PDF that opened without a question in the loop. Only its permissions have
    // changed, so the execute bit alone is enough to make it ask.
    fs::permissions(fs::path(pdf), fs::perms::owner_all);
    w.opened.clear();
    w.controller->runExternal(ExternalRequest{
        ExternalRequest::OpenLink{OrgLink{u"file", pdf, std::nullopt, u"file:" + pdf, std::nullopt}}});
    ASSERT_TRUE(w.hub->prompt());
    w.hub->answer(u"yes");
    ASSERT_EQ(w.opened.size(), 1u);
    EXPECT_EQ(w.opened[0], file(pdf));
}

TEST(WindowSheets, EveryRaiseIsANewSheetAndNeedsAFile) {
    Exporting w;
    int changes = 0;
    // Counts the signals so that the total can be checked at the end. Two after two raised sheets
    // also proves that the three refusals sent none.
    QObject::connect(w.controller.get(), &MainController::panelChanged, [&changes] { ++changes; });
    for (const char16_t* id : {u"app.export-dialog", u"app.sync-conflicts", u"app.recovery"}) {
        w.controller->perform(id);
        EXPECT_EQ(w.message(), u"No file is open");
    }
    EXPECT_FALSE(w.controller->panel());
    const std::u16string path = w.open("notes.org", "* A\n");
    w.controller->perform(u"app.export-dialog");
    ASSERT_TRUE(w.controller->panel());
    // The id is copied because the next command replaces the panel. Raising the same sheet again
    // must give a different id, so the two can be told apart.
    const QUuid first = w.controller->panel()->id();
    ASSERT_TRUE(w.controller->panel()->as<Panel::Export>());
    EXPECT_EQ(w.controller->panel()->as<Panel::Export>()->file, path);
    w.controller->perform(u"app.export-dialog");
    EXPECT_NE(w.controller->panel()->id(), first);
    EXPECT_EQ(changes, 2);
    w.controller->perform(u"app.recovery");
    EXPECT_TRUE(w.controller->panel()->as<Panel::Recovery>());
}

TEST(WindowSheets, EncryptionCommandsCheckTheEntryFirst) {
    Exporting w;
    w.controller->perform(u"app.crypt.forget-passphrase");
    EXPECT_EQ(w.message(), u"No file is open");
    const std::string armoured = "-----BEGIN PGP MESSAGE-----\n\nabc\n-----END PGP MESSAGE-----\n";
    const std::string text = "Intro\n* Plain :crypt:\nbody\n* Locked\n" + armoured;
    w.open("s.org", text);
    const std::int64_t plain = std::int64_t(text.find("body"));
    const std::int64_t locked = std::int64_t(text.find("abc"));
    // Each case sets either a message, for a refusal, or a mode, for a sheet; the null message is
    // what selects the second branch in the loop.
    struct Case {
        const char16_t* id;
        std::int64_t caret;
        const char16_t* message;                // a refusal, or
        std::optional<CryptRequest::Mode> mode; // the sheet's request
    };
    // Offset 1 lies in the text before the first heading. Encrypting single entries is refused
    // there, but encrypting all of them isn't tied to the caret and goes ahead. The last row shows
    // that an unknown crypt command is handled like decrypting in place.
    const Case cases[] = {
        {u"app.crypt.encrypt-entry", 1, u"Before first headline", std::nullopt},
        {u"app.crypt.open-entry", 1, u"Before first headline", std::nullopt},
        {u"app.crypt.encrypt-entry", locked, u"The entry is encrypted already", std::nullopt},
        {u"app.crypt.open-entry", plain, u"Not an encrypted entry", std::nullopt},
        {u"app.crypt.decrypt-entry", plain, u"Not an encrypted entry", std::nullopt},
        {u"app.crypt.encrypt-entries", 1, nullptr, CryptRequest::Mode::encryptAll},
        {u"app.crypt.encrypt-entry", plain, nullptr, CryptRequest::Mode::encrypt},
        {u"app.crypt.open-entry", locked, nullptr, CryptRequest::Mode::open},
        {u"app.crypt.decrypt-entry", locked, nullptr, CryptRequest::Mode::decryptInPlace},
        {u"app.crypt.anything-else", locked, nullptr, CryptRequest::Mode::decryptInPlace},
    };
    for (const Case& c : cases) {
        // The panel and message are cleared before each case, so what is checked afterwards can't
        // be left over from the one before.
        w.controller->setPanel(std::nullopt);
        w.hub->show(u"");
        w.editor->editor().setSelection({c.caret, c.caret});
        w.controller->perform(c.id);
        if (c.message) {
            EXPECT_EQ(w.message(), c.message) << utf16ToUtf8(c.id);
            EXPECT_FALSE(w.controller->panel());
            continue;
        }
        ASSERT_TRUE(w.controller->panel() && w.controller->panel()->as<Panel::Crypt>()) << utf16ToUtf8(c.id);
        const CryptRequest& request = w.controller->panel()->as<Panel::Crypt>()->request;
        EXPECT_EQ(request.mode, *c.mode) << utf16ToUtf8(c.id);
        EXPECT_EQ(request.offset, c.caret);
        EXPECT_EQ(request.path, (w.root / "s.org").u16string());
        // The request has an identity of its own, separate from that of the panel showing it.
        EXPECT_NE(request.id, w.controller->panel()->id());
        if (request.mode == CryptRequest::Mode::encryptAll) {
            EXPECT_EQ(request.tag, u"crypt");
        }
    }
    w.controller->perform(u"app.crypt.forget-passphrase");
    EXPECT_EQ(w.message(), u"Forget Encryption Passphrase isn't available yet.");
    std::vector<std::u16string> forgotten;
    // Until this is set the command says it isn't available. It receives the file's full path,
    // while the message shows only the name.
    w.controller->setPassphraseForgetter([&](const std::u16string& path) { forgotten.push_back(path); });
    w.controller->perform(u"app.crypt.forget-passphrase");
    EXPECT_EQ(w.message(), u"Passphrase forgotten for s.org");
    EXPECT_EQ(forgotten, std::vector<std::u16string>{(w.root / "s.org").u16string()});
}

TEST(WindowSheets, FocusGoesBackToThePaneThePaletteWasOpenedFrom) {
    Exporting w;
    w.open("a.org", "* A\n");
    const std::shared_ptr<WindowModel> panes = w.controller->window();
    DocumentSession& session = w.session->session();
    const std::shared_ptr<EditorPane> first = session.focused();
    w.controller->perform(u"app.split-right");
    ASSERT_EQ(session.panes().size(), 2u);
    // Takes whichever pane isn't the first one, so the test doesn't rely on the order in which a
    // split lists its panes, nor on which of them gets the focus.
    const std::shared_ptr<EditorPane> second =
        session.panes()[0] == first ? session.panes()[1] : session.panes()[0];

    w.controller->restoreSheetTarget(); // nothing to return to
    w.hub->setShowingPalette(true);
    // Opening the palette records the focused pane as the place to return to, and closing it keeps
    // the record until it is used.
    EXPECT_EQ(w.controller->sheetTarget(), session.focused());
    w.hub->setShowingPalette(false);
    const std::shared_ptr<EditorPane> target = session.focused();
    const std::shared_ptr<EditorPane> other = target == first ? second : first;
    // The session and the window model each keep their own focus, so both are moved here, and both
    // must come back together below.
    session.setFocused(other);
    panes->setFocused(other->id());
    w.controller->restoreSheetTarget();
    EXPECT_EQ(session.focused(), target);
    EXPECT_EQ(panes->focused(), target->id());
    // A target is used once: after the focus has returned, a second restore has nothing to act on.
    EXPECT_FALSE(w.controller->sheetTarget());

    // A pane closed meanwhile: nothing moves and the target waits.
    w.hub->setShowingQuickOpen(true);
    w.hub->setShowingQuickOpen(false);
    session.setFocused(other);
    panes->setFocused(other->id());
    // Keeps the focused pane and closes the other, which is the one recorded when quick open was
    // shown.
    w.controller->perform(u"app.pane-only");
    ASSERT_EQ(session.panes().size(), 1u);
    w.controller->restoreSheetTarget();
    EXPECT_EQ(session.focused(), other);
    EXPECT_EQ(w.controller->sheetTarget(), target);
}

// Refile in one file: "* Inbox", "** Task", "* Projects" with the caret in
// Task, the targets the current file's headings labelled by their outline
// paths.
struct Refiling : Exporting {
    // The first line takes offsets 0 to 7, so caret 12 falls on the "a" of Task.
    static constexpr const char* text = "* Inbox\n** Task\n* Projects\n";
    std::u16string path;
    explicit Refiling(const char* creating) {
        // The base has already built the controller when these are set, so refiling must read its
        // settings when the command runs.
        settings.set("refileTargets", std::u16string(u"((nil :maxlevel . 3))"));
        settings.set("refileUseOutlinePath", std::u16string(u"t"));
        settings.set("refileAllowCreatingParentNodes", std::u16string(utf8ToUtf16(creating)));
        path = open("r.org", text, 12);
        // Saved at once, so the file on disk shows every refile.
        controller->document().setSaveMode(SaveMode::automatic);
    }
    // The text the controller's document holds for the file, read from the program instead of the
    // disk. A file it doesn't hold gives an empty string.
    std::u16string now() const { return controller->document().text(path).value_or(u""); }
};

TEST(WindowRefile, ConfirmAsksBeforeCreatingTheMissingParentAndNoChangesNothing) {
    Refiling w("confirm");
    w.controller->perform(u"app.refile");
    ASSERT_TRUE(w.hub->prompt());
    EXPECT_EQ(w.hub->prompt()->prompt.key, u"refile");
    EXPECT_EQ(w.hub->prompt()->prompt.message, u"Refile to:");
    EXPECT_FALSE(w.hub->prompt()->prompt.requireMatch); // "Projects/New" can be typed
    // The entry being moved is itself among the targets, each labelled with the path of headings
    // above it.
    EXPECT_EQ(w.hub->prompt()->prompt.choices, (std::vector<std::u16string>{u"Inbox", u"Inbox/Task", u"Projects"}));
    w.hub->answer(u"Projects/New");
    ASSERT_TRUE(w.hub->prompt());
    EXPECT_EQ(w.hub->prompt()->prompt.key, u"confirm");
    EXPECT_EQ(w.hub->prompt()->prompt.message, u"Create new node \"New\"?");
    EXPECT_EQ(w.hub->prompt()->prompt.choices, (std::vector<std::u16string>{u"yes", u"no"}));
    w.hub->answer(u"no");
    EXPECT_EQ(w.now(), utf8ToUtf16(Refiling::text));

    w.controller->perform(u"app.refile");
    w.hub->answer(u"Projects/New");
    w.hub->answer(u"yes");
    // The new node goes one level below Projects, and Task below that, so Task sinks from level
    // two to level three.
    EXPECT_EQ(w.now(), u"* Inbox\n* Projects\n\n** New\n*** Task\n");
    // A name that is no target and no child of one.
    w.controller->perform(u"app.refile");
    // Creating a parent works only when the part before the last slash is itself a target.
    // "Elsewhere" is not one, so no question is asked.
    w.hub->answer(u"Elsewhere/New");
    EXPECT_EQ(w.message(), u"Invalid target location");
}

TEST(WindowRefile, CreatingOffOrOnCopyAndGoto) {
    {
        // Each case has its own block so that one fixture is gone before the next is made; its
        // destructor clears the environment variables that the next one sets.
        Refiling w("nil");
        w.controller->perform(u"app.refile");
        ASSERT_TRUE(w.hub->prompt());
        EXPECT_TRUE(w.hub->prompt()->prompt.requireMatch);
        // The prompt asks for a match, yet the answer is passed to the hub directly, so the
        // command has to reject a target that isn't in the list by itself.
        w.hub->answer(u"Projects/New");
        EXPECT_EQ(w.message(), u"Invalid target location");
        EXPECT_EQ(w.now(), utf8ToUtf16(Refiling::text));
        // A cancelled prompt ends silently.
        w.hub->show(u"");
        w.controller->perform(u"app.refile");
        // An answer without a value stands for cancelling, which is different from an empty string
        // typed in.
        w.hub->answer(std::nullopt);
        EXPECT_EQ(w.message(), u"");
        EXPECT_EQ(w.now(), utf8ToUtf16(Refiling::text));
    }
    {
        Refiling w("t");
        w.controller->perform(u"app.refile");
        w.hub->answer(u"Projects/New");
        EXPECT_EQ(w.hub->prompt(), std::nullopt); // no question
        EXPECT_EQ(w.now(), u"* Inbox\n* Projects\n\n** New\n*** Task\n");
    }
    {
        Refiling w("nil");
        w.controller->perform(u"app.refile.copy");
        ASSERT_TRUE(w.hub->prompt());
        EXPECT_EQ(w.hub->prompt()->prompt.message, u"Copy to:");
        w.hub->answer(u"Projects");
        // Inbox and Projects are on the same level, so the copy keeps its two stars.
        EXPECT_EQ(w.now(), u"* Inbox\n** Task\n* Projects\n** Task\n"); // the source stays
    }
    {
        // Goto a whole file: the caret lands at the end of its text.
        Refiling w("nil");
        // With whole files as labels, and a level of 9 that no heading in the file has, the file
        // itself is the only choice left.
        w.settings.set("refileUseOutlinePath", std::u16string(u"file"));
        w.settings.set("refileTargets", std::u16string(u"((\"" + w.write("other.org", "* One\nBody\n") +
                                                             u"\" :level . 9))"));
        w.controller->perform(u"app.refile.goto");
        ASSERT_TRUE(w.hub->prompt());
        EXPECT_EQ(w.hub->prompt()->prompt.message, u"Goto:");
        ASSERT_EQ(w.hub->prompt()->prompt.choices, std::vector<std::u16string>{u"other.org"});
        std::optional<AppCommands::JumpRequest> jumped;
        // Connected before the answer, since the jump is requested while the answer is being
        // handled and would otherwise be missed.
        QObject::connect(w.hub.get(), &AppCommands::jumpRequested, [&] { jumped = w.hub->jumpRequest(); });
        w.hub->answer(u"other.org");
        ASSERT_TRUE(jumped);
        EXPECT_EQ(jumped->path, (w.root / "other.org").u16string());
        // The largest offset stands for the end of the text, so the request needs no knowledge of
        // the file's length.
        EXPECT_EQ(jumped->offset, std::numeric_limits<std::int64_t>::max());
    }
}

TEST(WindowRefile, ArchiveMovesTheSubtreeAndMarkdownIsNoOrgFile) {
    Refiling w("nil");
    w.controller->perform(u"app.archive");
    EXPECT_EQ(w.now(), u"* Inbox\n* Projects\n");
    // The search would also match inside "** Task", so it shows that the entry arrived and says
    // nothing about its level.
    EXPECT_NE(w.read("r.org_archive").find("* Task"), std::string::npos);
    EXPECT_FALSE(w.message().empty());

    w.open("n.md", "# Notes\n");
    // Refiling, copying and archiving need an Org file to take the entry from. Going to a target
    // takes nothing, so it still prompts from a Markdown file.
    for (const char16_t* id : {u"app.refile", u"app.refile.copy", u"app.archive"}) {
        w.hub->show(u"");
        w.controller->perform(id);
        EXPECT_EQ(w.message(), u"Not an org file");
    }
    w.controller->perform(u"app.refile.goto");
    EXPECT_TRUE(w.hub->prompt());
}

} // namespace
} // namespace quivane
