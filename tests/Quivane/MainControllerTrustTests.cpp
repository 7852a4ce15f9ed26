#include <gtest/gtest.h>

#include "tests/Quivane/MainControllerTesting.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;
using namespace controller_testing;

// Answers every block with "ran" and counts the runs.
struct CountingPrograms : ProgramRunning {
    int runs = 0;
    BabelOutput runBabel(const BabelJob&, const std::u16string&, std::stop_token) override {
        ++runs;
        return babel_testing::out(u"ran\n");
    }
    std::u16string recalculateTable(const std::u16string&, const std::u16string&, TextRange, std::int64_t,
                                    const std::u16string&, std::stop_token) override {
        return {};
    }
};

TEST(MainController, CodeBlocksRunOnlyOnceConfirmedAndAlwaysIsRememberedForThatCodeInThatFile) {
    Window w;
    auto executor = std::make_shared<ManualExecutor>();
    auto programs = std::make_shared<CountingPrograms>();
    w.controller->document().setExecutor(executor);
    w.controller->document().setPrograms(programs);
    const std::u16string fixture = u"#+begin_src sh\n^echo hi\n#+end_src\n";
    const std::u16string path = w.write("a.org", "#+begin_src sh\necho hi\n#+end_src\n");
    w.session->open(path);
    const ExternalRequest request{ExternalRequest::Babel{std::make_shared<const BabelJob>(babel_testing::planned(fixture))}};

    w.controller->runExternal(request);
    ASSERT_TRUE(w.hub->prompt());
    EXPECT_EQ(w.hub->prompt()->prompt.message, u"Run this sh block? (yes, no, always)");
    w.hub->answer(u"no");
    EXPECT_EQ(w.message(), u"Not run");
    EXPECT_EQ(executor->pending(), 0u);

    w.controller->runExternal(request);
    w.hub->answer(u"always");
    EXPECT_EQ(w.message(), u"Running sh block\u2026 (Ctrl+. to cancel)");
    executor->runNext();
    EXPECT_EQ(w.message(), u"Code block evaluation complete.");
    EXPECT_NE(w.controller->document().document()->text().find(u"#+RESULTS:\n: ran\n"), std::u16string::npos);

    // Trusted now: no question, for exactly this code in this file.
    w.controller->runExternal(request);
    EXPECT_FALSE(w.hub->prompt());
    EXPECT_EQ(executor->pending(), 1u);
    executor->runNext();
    EXPECT_EQ(programs->runs, 2);
    TrustStore reopened(TrustStore::defaultFile());
    EXPECT_TRUE(reopened.isTrusted(path, request.as<ExternalRequest::Babel>()->job->trustText));

    // A block marked to ask every time asks even so, without "always".
    BabelJob asking = *request.as<ExternalRequest::Babel>()->job;
    asking.alwaysAsk = true;
    const ExternalRequest query{ExternalRequest::Babel{std::make_shared<const BabelJob>(asking)}};
    w.controller->runExternal(query);
    ASSERT_TRUE(w.hub->prompt());
    EXPECT_EQ(w.hub->prompt()->prompt.message, u"Run this sh block? (yes, no)");
    w.hub->answer(u"always");
    EXPECT_EQ(w.message(), u"Not run");
}

TEST(MainController, TableFormulasRunCodeBlocksOnceTheTableIsTrusted) {
    Window w;
    w.controller->appear();
    const std::string block = "#+name: square\n#+begin_src emacs-lisp :var x=0\n(* x x)\n#+end_src\n\n";
    const std::string table = "| 4 |   |\n#+TBLFM: $2='(org-sbe \"square\" (x $1))\n";
    const std::u16string path = w.write("t.org", block + table + "\nafter\n");
    w.session->open(path);
    auto editor = std::make_shared<EditorAdapter>(*w.session->document(path), true, OrgEditor::Mode::orgFile(),
                                                  w.hub->editorSettings().options);
    w.session->attach(path, editor);
    w.hub->setEditor(editor);
    editor->editor().onExternal = [&w](const ExternalRequest& request) { w.hub->externalHandler(request); };
    const auto text = [&] { return utf16ToUtf8(*editor->document().sharedText()); };
    const auto recalculate = [&] {
        editor->editor().setSelection({std::int64_t(block.size() + 2), std::int64_t(block.size() + 2)});
        editor->run(u"org.table.recalc-all");
    };

    recalculate();
    ASSERT_TRUE(w.hub->prompt());
    EXPECT_EQ(w.hub->prompt()->prompt.message, u"Run the code blocks this table's formulas call? (yes, no, always)");
    w.hub->answer(u"no");
    EXPECT_EQ(w.message(), u"Not run");
    EXPECT_EQ(text(), block + table + "\nafter\n");

    recalculate();
    w.hub->answer(u"yes");
    EXPECT_NE(text().find("| 4 | 16 |"), std::string::npos) << text();
    EXPECT_FALSE(editor->editor().options().codeTrusted); // only for that run

    // "always" holds for the formulas and the blocks as they are, across
    // recalculations that change the values, and for a new store too.
    recalculate();
    ASSERT_TRUE(w.hub->prompt());
    w.hub->answer(u"always");
    EXPECT_NE(text().find("| 4 | 16 |"), std::string::npos);
    recalculate();
    EXPECT_FALSE(w.hub->prompt());

    // A changed block is other code: asked again.
    struct Replace final : OrgCommand {
        std::u16string id() const override { return u"test.replace"; }
        std::u16string title() const override { return u"Replace"; }
        bool applies(const EditContext&) const override { return true; }
        CommandStep run(const EditContext& context) const override {
            const auto at = std::int64_t(context.text().find(u"(* x x)"));
            EditResult result;
            result.baseRevision = context.revision();
            result.edits = {TextEdit{{at, at + 7}, u"(+ x x)"}};
            return CommandStep::commit(std::move(result));
        }
    };
    editor->perform(Replace(), std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()),
                    {});
    ASSERT_NE(text().find("(+ x x)"), std::string::npos);
    recalculate();
    EXPECT_TRUE(w.hub->prompt());
    w.hub->answer(u"no");
}

TEST(MainController, ForgettingTrustedCodeAsksAndRemovesEveryAnswer) {
    Window w;
    w.controller->appear();
    w.controller->trust().trust(u"/n/a.org", u"ls");
    ASSERT_TRUE(fs::exists(TrustStore::defaultFile()));
    w.controller->perform(u"app.trust.forget");
    ASSERT_TRUE(w.hub->prompt());
    EXPECT_EQ(w.hub->prompt()->prompt.message, u"Forget every 'always' answer? (yes, no)");
    w.hub->answer(u"no");
    EXPECT_TRUE(w.controller->trust().isTrusted(u"/n/a.org", u"ls"));
    w.controller->perform(u"app.trust.forget");
    w.hub->answer(u"yes");
    EXPECT_FALSE(w.controller->trust().isTrusted(u"/n/a.org", u"ls"));
    EXPECT_FALSE(fs::exists(TrustStore::defaultFile()));
}

TEST(MainController, TanglingWritesAfterTheReviewAndAsksBeforeLeavingTheFolder) {
    Window w;
    const std::string text = "#+begin_src sh :tangle run.sh :shebang #!/bin/sh\necho hi\n#+end_src\n"
                             "#+begin_src sh :tangle ../shared/out.sh\necho out\n#+end_src\n";
    const std::u16string path = w.write("notes/a.org", text);
    w.session->open(path);
    const fs::path folder = fs::path(path).parent_path();
    const ExternalRequest request{ExternalRequest::TangleBlocks{Tangle::Scope::all()}};
    w.controller->runExternal(request);
    ASSERT_TRUE(w.hub->prompt());
    EXPECT_EQ(w.hub->prompt()->prompt.message, u"Tangling writes outside the folder of a.org: " +
                                                   (folder.parent_path() / "shared/out.sh").u16string() +
                                                   u". Write these files? (yes, no)");
    w.hub->answer(u"no");
    EXPECT_EQ(w.message(), u"Not tangled");
    EXPECT_FALSE(fs::exists(folder / "run.sh"));

    w.controller->runExternal(request);
    w.hub->answer(u"yes");
    // The outside folder doesn't exist and the block doesn't ask for it.
    EXPECT_NE(w.message().find(u"No such file or directory"), std::u16string::npos) << utf16ToUtf8(w.message());
    fs::create_directories(folder.parent_path() / "shared");
    w.controller->runExternal(request);
    w.hub->answer(u"yes");
    EXPECT_EQ(w.message(), u"Tangled 2 code blocks from a.org");
    EXPECT_TRUE(fs::exists(folder.parent_path() / "shared/out.sh"));
    EXPECT_TRUE(fs::exists(folder / "run.sh"));
    EXPECT_EQ((fs::status(folder / "run.sh").permissions() & fs::perms::all), static_cast<fs::perms>(0755));
}

// Following links: each type ends in its own action, and code runs only
// after the question that shows it exactly.
TEST(MainControllerLinks, EachLinkTypeActsAfterItsQuestion) {
    Window w;
    const std::u16string notes = w.write("notes.org", "* One\ntext\n* Two\nmore\n");
    const std::u16string pdf = w.write("-rf.pdf", "%PDF-1.4\n");
    w.session->open(notes);
    auto follow = [&](std::u16string type, std::u16string path, std::optional<std::u16string> option = std::nullopt) {
        w.controller->runExternal(ExternalRequest{
            ExternalRequest::OpenLink{OrgLink{type, path, option, type + u":" + path, std::nullopt}}});
    };

    follow(u"https", u"//example.org/a b?x=1");
    ASSERT_EQ(w.opened.size(), 1u);
    EXPECT_EQ(w.opened[0].toString(QUrl::FullyEncoded), QStringLiteral("https://example.org/a%20b?x=1"));
    follow(u"mailto", u"me@example.org");
    EXPECT_EQ(w.opened[1].toString(), QStringLiteral("mailto:me@example.org"));
    // Another program's file goes to the desktop as a file URL, never as words.
    follow(u"file", pdf);
    ASSERT_EQ(w.opened.size(), 3u);
    EXPECT_EQ(w.opened[2], QUrl::fromLocalFile(QString::fromStdU16String(pdf)));

    const auto revealed = [&] {
        return w.session->session()
            .focused()
            ->revealRequest()
            .value_or(EditorPane::RevealRequest{-1, 0})
            .offset;
    };
    follow(u"file", u"notes.org", u"3");
    EXPECT_EQ(w.session->session().path(), notes);
    EXPECT_EQ(revealed(), 11);
    follow(u"file", u"notes.org", u"1");
    follow(u"file", u"notes.org", u"*Two");
    EXPECT_EQ(revealed(), 11);
    follow(u"fuzzy", u"Nothing like it");
    EXPECT_FALSE(w.message().empty());
    follow(u"file", u"missing.org");
    EXPECT_EQ(w.message(), u"No file " + (w.root / "missing.org").u16string());
    follow(u"id", u"no-such-id");
    EXPECT_EQ(w.message(), u"No heading has the ID no-such-id");
    follow(u"elisp", u"org-agenda");
    EXPECT_EQ(w.message(), u"quivane doesn't run Emacs commands from elisp: links");

    follow(u"elisp", u"(+ 1 2)");
    ASSERT_TRUE(w.hub->prompt());
    EXPECT_EQ(w.hub->prompt()->prompt.message, u"Execute (+ 1 2) as Elisp? (yes, no, always)");
    w.hub->answer(u"yes");
    EXPECT_EQ(w.message(), u"(+ 1 2) => 3");

    // Shell links are refused outright: nothing asks, nothing runs.
    follow(u"shell", u"rm -rf \"$HOME/x\"");
    EXPECT_FALSE(w.hub->prompt());
    EXPECT_EQ(w.message(), u"quivane doesn't run shell links");
    EXPECT_TRUE(w.shellCommands.empty());

    // A date's days go to the agenda; a reversed range still shows one day.
    w.controller->runExternal(ExternalRequest{ExternalRequest::Agenda{739000, -1}});
    ASSERT_TRUE(w.hub->agendaRequest());
    EXPECT_EQ(w.hub->agendaRequest()->start, 739000);
    EXPECT_EQ(w.hub->agendaRequest()->days, 1);
}

} // namespace
} // namespace quivane

namespace quivane {
namespace {

TEST(MainController, EntryLinksOpenOnlyRegularFilesAndAskOutsideTheWorkspace) {
    Window w;
    const std::u16string inbox = w.write("inbox.org", "* Inbox\nnotes\n");
    w.controller->appear();
    w.hub->handle(u"quivane://entry?path=" + inbox + u"&offset=-3");
    ASSERT_TRUE(w.hub->prompt());
    EXPECT_EQ(w.hub->prompt()->prompt.message, u"Open " + inbox + u"? (yes, no)");
    EXPECT_NE(w.session->path(), inbox);
    w.hub->answer(u"yes");
    EXPECT_EQ(w.session->path(), inbox);
    ASSERT_TRUE(w.session->focused()->revealRequest());
    EXPECT_EQ(w.session->focused()->revealRequest()->offset, 0);
    // Opened from outside, it is not reopened at the next start.
    BufferRestore::save(*w.session, w.buffers);
    EXPECT_EQ(w.buffers.values["openBuffers"].find(utf16ToUtf8(inbox)), std::string::npos);
    // Once open, a link to it goes straight there; past the end it stops at the end.
    w.hub->handle(u"quivane://entry?path=" + inbox + u"&offset=900");
    EXPECT_FALSE(w.hub->prompt());
    EXPECT_EQ(w.session->focused()->revealRequest()->offset, 14);

    const fs::path fifo = w.root / "pipe.org";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    w.hub->handle(u"quivane://entry?path=" + fifo.u16string() + u"&offset=0");
    EXPECT_FALSE(w.hub->prompt());
    EXPECT_EQ(w.message(), u"Can't open " + fifo.u16string() + u": it is not a regular file.");
    EXPECT_EQ(w.session->path(), inbox);
    // The refusal of a file past the bound names the bound.
    const fs::path large = w.root / "large.org";
    std::ofstream(large) << "* Large\n";
    fs::resize_file(large, (std::uintmax_t{64} << 20) + 1);
    w.hub->handle(u"quivane://entry?path=" + large.u16string() + u"&offset=0");
    EXPECT_FALSE(w.hub->prompt());
    EXPECT_EQ(w.message(), u"Can't open " + large.u16string() +
                               u": it is larger than 64 MiB, the most a file opened from a link may hold.");
    EXPECT_EQ(w.session->path(), inbox);
}

TEST(MainControllerBuffers, SwitchingCyclingAndClosingAskAboutUnsavedChanges) {
    Window w;
    w.controller->appear();
    auto alerts = std::make_shared<testing::ScriptedAlerts>();
    w.hub->alerts = alerts;
    w.controller->document().setSaveMode(SaveMode::explicit_);
    const std::u16string a = w.write("a.org", "* A\n"), b = w.write("b.org", "* B\n"), c = w.write("c.org", "* C\n");
    for (const auto& path : {a, b, c})
        w.session->open(path);
    w.controller->perform(u"app.buffer.switch");
    ASSERT_TRUE(w.hub->prompt());
    EXPECT_EQ(w.hub->prompt()->prompt.key, u"buffer");
    EXPECT_EQ(w.hub->prompt()->prompt.choices, (std::vector<std::u16string>{u"b.org", u"a.org", u"c.org"}));
    w.hub->answer(u"a.org");
    EXPECT_EQ(w.session->path(), std::optional(a));
    // Stepping wraps at both ends of the buffer order a, b, c.
    w.session->open(c);
    w.controller->perform(u"app.buffer.next");
    EXPECT_EQ(w.session->path(), std::optional(a));
    w.controller->perform(u"app.buffer.previous");
    EXPECT_EQ(w.session->path(), std::optional(c));
    w.controller->perform(u"app.buffer.last");
    EXPECT_EQ(w.session->path(), std::optional(a));

    // Unsaved text in c and a: "Cancel" keeps every buffer, whichever command asked.
    const auto edit = [&](const std::u16string& path) {
        const std::u16string old = *w.controller->document().text(path);
        w.controller->document().perform(ReplaceText(old, old + u"more\n"), path, 0, std::nullopt, {},
                                         std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()));
    };
    edit(c);
    edit(a);
    w.session->open(c);
    for (const char16_t* id : {u"app.buffer.kill", u"app.buffer.kill-others", u"app.buffer.kill-all"}) {
        alerts->answers = {2}; // Cancel
        w.controller->perform(id);
        EXPECT_EQ(w.session->openPaths().size(), 3u) << utf16ToUtf8(id);
    }
    EXPECT_EQ(alerts->asked.size(), 3u);
    // The others of c are a and b; with "Don't Save" they go, c stays.
    alerts->answers = {1};
    w.controller->perform(u"app.buffer.kill-others");
    EXPECT_EQ(w.session->openPaths(), std::vector<std::u16string>{c});
    // Reverting takes the file on disk again.
    w.controller->perform(u"app.revert");
    EXPECT_EQ(w.message(), u"Reverted to the file on disk");
    EXPECT_EQ(w.controller->document().text(c), u"* C\n");
    // Clean now: the kill asks nothing; then the empty pane closes the window.
    const std::size_t asked = alerts->asked.size();
    w.controller->perform(u"app.buffer.kill");
    EXPECT_TRUE(w.session->openPaths().empty());
    EXPECT_EQ(alerts->asked.size(), asked);
    EXPECT_EQ(w.closes, 0);
    w.controller->perform(u"app.buffer.kill");
    EXPECT_EQ(w.closes, 1);
    w.controller->perform(u"app.buffer.switch");
    EXPECT_EQ(w.message(), u"No buffers are open");
    w.controller->perform(u"app.revert");
    EXPECT_EQ(w.message(), u"No file is open");
}

TEST(MainController, TheFocusedFileSaysHowManySyncConflictCopiesLieBesideIt) {
    Window w;
    w.controller->appear();
    const std::u16string notes = w.write("notes.org", "* Notes\n");
    const std::u16string other = w.write("other.org", "* Other\n");
    w.session->open(other);
    w.hub->show(u"");
    w.session->open(notes);
    EXPECT_EQ(w.message(), u""); // no copy: no message
    w.write("notes.sync-conflict-20240101-101010-ABC123.org", "* Notes, theirs\n");
    w.session->open(other);
    w.session->open(notes);
    EXPECT_EQ(w.message(), u"1 sync conflict copy of this file; Resolve Sync Conflicts compares them.");
    w.write("notes.sync-conflict-20240102-101010-DEF456.org", "* Notes, theirs again\n");
    w.session->open(other);
    w.session->open(notes);
    EXPECT_EQ(w.message(), u"2 sync conflict copies of this file; Resolve Sync Conflicts compares them.");
}

// A file system that notes which files are read through it.
class NotingFiles : public CoordinatedFileSystem {
  public:
    NotingFiles() : CoordinatedFileSystem(false) {}
    std::optional<Bytes> read(const fs::path& file) override {
        {
            const std::lock_guard guard(lock);
            reads.push_back(file.filename().string());
        }
        return CoordinatedFileSystem::read(file);
    }
    std::vector<std::string> taken() {
        const std::lock_guard guard(lock);
        return std::exchange(reads, {});
    }
    std::mutex lock;
    std::vector<std::string> reads;
};

// Files changed on disk reach the clock once per turn, read off the main
// thread: with no clock running the changed agenda files are looked at for
// one started elsewhere; once one runs, only its own file is read, and only
// when it is among the changed.
TEST(MainController, FilesChangedOnDiskAreReadForTheClockOnlyWhereAClockCanChange) {
    Window w;
    auto files = std::make_shared<NotingFiles>();
    SessionAdapter session(
        std::make_unique<DocumentSession>(files, std::make_shared<FileRecoveryStore>(w.root / "recovery", 20),
                                          std::make_shared<VirtualScheduler>()));
    auto workers = std::make_shared<ManualExecutor>();
    session.session().setExecutor(workers);
    MainController controller(w.workspace.get(), session, *w.hub, w.settings, w.buffers,
                              MainController::Platform{});
    ClockModel clock(w.root / "data" / "clock.json", w.settings);
    clock.setCalendar(CalendarContext::utc());
    controller.setClock(&clock);
    const std::string a = utf16ToUtf8(w.write("notes/a.org", "* Task\n")),
                      b = utf16ToUtf8(w.write("notes/b.org", "* Other\n")),
                      c = utf16ToUtf8(w.write("notes/c.org", "* Third\n"));
    w.workspace->addRoot((w.root / "notes").string());
    const auto announce = [&](std::vector<std::string> changed) {
        w.workspace->reconcileChanges(std::move(changed), {});
        QApplication::processEvents();
    };

    w.write("notes/a.org", "* Task\nCLOCK: [2024-05-02 Thu 09:10]\n");
    w.write("notes/b.org", "* Other\nSome text.\n");
    files->taken();
    announce({a, b, (w.root / "notes" / "readme.txt").string()});
    // The files are read on the worker, once for the whole batch.
    EXPECT_EQ(files->taken(), std::vector<std::string>{});
    EXPECT_EQ(workers->pending(), 1u);
    workers->runNext();
    EXPECT_EQ(w.message(), u"Clock running in \"Task\" since [2024-05-02 Thu 09:10]");
    ASSERT_TRUE(clock.running());
    files->taken();

    // Other files changing, even to hold an open clock, cost no read.
    w.write("notes/b.org", "* Other\nCLOCK: [2024-05-02 Thu 10:00]\n");
    w.write("notes/c.org", "* Third\nMore.\n");
    announce({b, c});
    EXPECT_EQ(workers->pending(), 0u);
    EXPECT_EQ(files->taken(), std::vector<std::string>{});
    EXPECT_EQ(clock.running()->path, utf8ToUtf16(a));

    // Its own file closed elsewhere: that file alone is read.
    w.write("notes/a.org", "* Task\nCLOCK: [2024-05-02 Thu 09:10]--[2024-05-02 Thu 09:40] =>  0:30\n");
    announce({c, a});
    workers->runNext();
    EXPECT_EQ(w.message(), u"The clock in \"Task\" was stopped elsewhere");
    EXPECT_FALSE(clock.running());
    for (const std::string& read : files->taken())
        EXPECT_EQ(read, "a.org");
}

// A session over noted files with a worker the test runs by hand, and the
// window's controller and clock over it.
struct ClockedWindow {
    Window w;
    std::shared_ptr<NotingFiles> files = std::make_shared<NotingFiles>();
    SessionAdapter session{std::make_unique<DocumentSession>(
        files, std::make_shared<FileRecoveryStore>(w.root / "recovery", 20), std::make_shared<VirtualScheduler>())};
    std::shared_ptr<ManualExecutor> workers = std::make_shared<ManualExecutor>();
    MainController controller{w.workspace.get(), session, *w.hub, w.settings, w.buffers, MainController::Platform{}};
    ClockModel clock{w.root / "data" / "clock.json", w.settings};

    ClockedWindow() {
        session.session().setExecutor(workers);
        clock.setCalendar(CalendarContext::utc());
        controller.setClock(&clock);
    }
    // Every read of a file but `except` made since the last call.
    std::vector<std::string> othersRead(const std::string& except) {
        std::vector<std::string> read = files->taken();
        std::erase(read, except);
        return read;
    }
};

// Our own save changes no file but the saved one, whose text is in memory:
// a clock typed into it is found without reading any other agenda file.
TEST(MainController, ASaveLooksForClocksInTheSavedBufferAlone) {
    for (const char* eol : {"\n", "\r\n"}) {
        ClockedWindow c;
        const std::string nl = eol;
        const std::u16string a = c.w.write("notes/a.org", "* Task" + nl);
        c.w.write("notes/b.org", "* Other" + nl);
        c.w.write("notes/c.org", "* Third" + nl);
        c.w.workspace->addRoot((c.w.root / "notes").string());
        DocumentSession& session = c.session.session();
        session.open(a);
        auto buffer = std::make_shared<StateBuffer>(*session.copy(a));
        session.attach(buffer, a);
        c.files->taken();
        buffer->update([&](DocumentState& s) {
            const auto end = static_cast<std::int64_t>(s.text().size());
            s.apply({TextEdit{{end, end}, utf8ToUtf16("CLOCK: [2024-05-02 Thu 09:10]" + nl)}}, s.revision());
        });
        session.bufferChanged(a);
        ASSERT_TRUE(session.save(a));
        while (c.workers->runNext()) {
        }
        QApplication::processEvents();
        EXPECT_EQ(c.othersRead("a.org"), std::vector<std::string>{});
        EXPECT_EQ(c.w.message(), u"Clock running in \"Task\" since [2024-05-02 Thu 09:10]");
        ASSERT_TRUE(c.clock.running());
        EXPECT_EQ(c.clock.running()->path, a);
    }
}

// At start-up every agenda file is looked at for a clock started while the
// program was away, read on the worker; the main thread reads none.
TEST(MainController, StartUpFindsAClockStartedElsewhereReadingNoFileOnTheMainThread) {
    ClockedWindow c;
    c.w.write("notes/a.org", "* Task\n");
    const std::u16string b = c.w.write("notes/b.org", "* Other\r\nCLOCK: [2024-05-02 Thu 09:10]\r\n");
    c.w.write("notes/c.org", "* Third\n");
    c.w.workspace->addRoot((c.w.root / "notes").string());
    c.files->taken();
    c.controller.appear();
    c.controller.startUp({}, {});
    QApplication::processEvents();
    std::vector<std::string> read = c.files->taken();
    std::erase_if(read, [](const std::string& name) { return !name.ends_with(".org"); });
    EXPECT_EQ(read, std::vector<std::string>{});
    EXPECT_FALSE(c.clock.running());
    while (c.workers->runNext()) {
    }
    EXPECT_EQ(c.w.message(), u"Clock running in \"Other\" since [2024-05-02 Thu 09:10]");
    ASSERT_TRUE(c.clock.running());
    EXPECT_EQ(c.clock.running()->path, b);
}

} // namespace
} // namespace quivane
