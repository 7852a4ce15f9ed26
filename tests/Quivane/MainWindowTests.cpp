#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTest>
#include <QTreeView>

#include <sys/stat.h>
#include <unistd.h>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Settings/TrustStore.h"
#include "OrgApp/Settings/WhatsNew.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Utf.h"
#include "OrgPresentation/Display/Folding.h"
#include "Quivane/MainWindow.h"
#include "Quivane/PaneLayoutView.h"
#include "Quivane/PaneView.h"
#include "Quivane/App/QuivaneApp.h"
#include "Quivane/Sheets/VersionSheets.h"
#include "Quivane/Sheets/WelcomeSheet.h"
#include "Quivane/Sheets/WhatsNewView.h"
#include "Quivane/Sidebar/Sidebar.h"
#include "Quivane/Sidebar/SidebarModel.h"
#include "Quivane/Window/MainController.h"
#include "Quivane/Window/SidePanes.h"
#include "tests/OrgApp/Shell/ShellTesting.h"
#include "tests/OrgDocument/DocumentTesting.h"
#include "tests/Quivane/WindowTesting.h"

namespace quivane {
namespace {

using namespace window_testing;

// The backlinks pane's rows as a refresh made at once lists them, under the
// heading's header line.
QStringList backlinksAtOnce(Program& p, DocumentSession& session, const QString& header) {
    const BacklinksQuery::Lists lists = BacklinksQuery::refresh(
        *p.app->workspace(), session, session.focused()->outline(), p.app->commands().selection().start);
    const auto titles = [](const std::vector<HeadingLocation>& locations) {
        QStringList out;
        for (const HeadingLocation& location : locations)
            out << QString::fromStdU16String(location.title);
        return out.isEmpty() ? QStringList{"None"} : out;
    };
    return QStringList{header} + titles(lists.toHeading) + QStringList{"Links to this file"} + titles(lists.toFile);
}

// The main window opens at 1280 by 860 where that fits with a frame, and is
// shrunk onto a smaller screen (the offscreen one is 800 by 800) instead of
// reaching below its lower edge.
TEST(MainWindow, OpensWhollyOnTheScreen) {
    Program p;
    p.window = p.app->showMainWindow();
    const QRect area = p.window->screen()->availableGeometry();
    EXPECT_TRUE(area.contains(p.window->geometry())) << area.width() << "x" << area.height();
    if (area.width() >= 1400 && area.height() >= 950) {
        EXPECT_EQ(p.window->size(), QSize(1280, 860));
    }
}

TEST(MainWindow, EmptyStatesThenSidebarOutlineSearchAndBacklinks) {
    Program p;
    p.show();
    MainWindow& w = *p.window;
    EXPECT_EQ(w.windowTitle(), "quivane[*]");
    const auto emptyTitle = [&w] {
        QWidget* empty = w.findChild<QWidget*>(QStringLiteral("emptyState"));
        return empty ? empty->findChildren<QLabel*>().value(empty->findChildren<QLabel*>().size() > 2 ? 1 : 0)->text()
                     : QString();
    };
    EXPECT_EQ(emptyTitle(), "Add a folder of org files");
    EXPECT_FALSE(w.outlineAction()->isEnabled()); // no file focused

    p.app->open({(p.root / "notes").string()});
    ASSERT_TRUE(until([&] { return p.app->workspace()->files().size() >= 2; })) << p.app->workspace()->files().size();
    QApplication::processEvents();
    EXPECT_EQ(emptyTitle(), "Choose a file");
    const QModelIndex top = w.sidebar()->model()->index(0, 0);
    ASSERT_TRUE(top.isValid());
    EXPECT_EQ(top.data().toString(), "notes");
    EXPECT_EQ(w.sidebar()->model()->rowCount(top), 3); // every file of the folder

    const std::u16string garden = (p.root / "notes/garden.org").u16string();
    w.selectFile(garden);
    ASSERT_TRUE(until([&] { return p.app->session().focused()->outline().size() == 3; }));
    QApplication::processEvents();
    EXPECT_EQ(w.windowTitle(), "garden.org[*]");
    EXPECT_TRUE(w.outlineArea()->isVisible());
    EXPECT_EQ(rows(w.outline()), (QStringList{"Sow the beans", "Compost", "Tools"}));
    EXPECT_EQ(w.outline()->model()->index(1, 0).data(OutlineColumn::indentRole).toInt(), 12);
    EXPECT_TRUE(w.backlinks()->isVisible());
    EXPECT_EQ(w.outlineAction()->text(), "Hide Outline");
    EXPECT_EQ(w.outlineAction()->toolTip(), "Hide the outline (Ctrl+Alt+O)");

    // The outline goes and comes back with the toggle; the stored flag follows.
    w.outlineAction()->trigger();
    EXPECT_FALSE(w.outlineArea()->isVisible());
    EXPECT_EQ(w.outlineAction()->text(), "Show Outline");
    // Search results show while the field holds text, even with the outline off.
    w.searchField()->setText(QStringLiteral("garden"));
    EXPECT_TRUE(w.outlineArea()->isVisible());
    EXPECT_TRUE(w.searchResults()->isVisible());
    EXPECT_FALSE(w.outlineAction()->isEnabled());
    ASSERT_TRUE(until([&] { return rows(w.searchResults()).size() == 1; }));
    shoot(w, "search");
    w.searchField()->clear();
    EXPECT_FALSE(w.outlineArea()->isVisible());
    w.outlineAction()->trigger();
    EXPECT_TRUE(w.outlineArea()->isVisible());

    // Backlinks of the other file: the link from garden.org.
    w.selectFile((p.root / "notes/shed.org").u16string());
    ASSERT_TRUE(until([&] { return rows(w.backlinks()).contains("Tools"); })) << rows(w.backlinks()).join("|").toStdString();
    // Choosing the backlink opens its file at the heading.
    QListWidgetItem* link = w.backlinks()->findItems(QStringLiteral("Tools"), Qt::MatchStartsWith).value(0);
    ASSERT_TRUE(link);
    Q_EMIT w.backlinks()->itemClicked(link);
    EXPECT_EQ(p.app->session().path(), garden);
    EXPECT_EQ(w.controller()->selectedFile(), garden);

    // A Markdown file shows no backlinks and follows the plain outline flag.
    w.selectFile((p.root / "notes/readme.md").u16string());
    QApplication::processEvents();
    EXPECT_FALSE(w.outlineArea()->isVisible());

    // Tabs over every pane once switched on, and two panes after a split.
    p.app->commands().run(u"app.toggle-tab-bar");
    p.app->commands().run(u"app.split-right");
    QApplication::processEvents();
    ASSERT_EQ(w.windowModel()->layout().panes().size(), 2u);
    for (const PaneID& id : w.windowModel()->layout().panes()) {
        PaneCell* cell = w.panes()->cell(id);
        ASSERT_TRUE(cell);
        EXPECT_TRUE(cell->tabs()->isVisible());
    }
    shoot(w, "panes");
    p.app->commands().run(u"app.pane-only");
    EXPECT_EQ(w.windowModel()->layout().panes().size(), 1u);
}

// Keys and clicks as the window system delivers them.
void press(QWidget* target, Qt::Key key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &up);
}
void click(QWidget* target) {
    const QPointF at = QRectF(target->rect()).center();
    QMouseEvent down(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(target, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(target, &up);
}

// With no document open, a refusal still shows: the echo area lies below
// the start-up page too.

// The query runs off the main thread; an answer that arrives after a newer
// query was typed is dropped, and the newest query's hits show in the
// index's own order.
TEST(MainWindow, SearchShowsOnlyTheNewestQuerysAnswer) {
    Program p;
    p.show();
    MainWindow& w = *p.window;
    p.app->open({(p.root / "notes").string()});
    ASSERT_TRUE(until([&] { return p.app->workspace()->files().size() >= 2; }));
    QApplication::processEvents();
    auto held = std::make_shared<ManualExecutor>();
    p.app->workspace()->setExecutor(held);

    w.searchField()->setText(QStringLiteral("shed"));
    w.searchField()->setText(QStringLiteral("garden"));
    EXPECT_TRUE(rows(w.searchResults()).isEmpty());
    ASSERT_EQ(held->pending(), 1u); // the second waits for the first to end
    held->runNext();
    EXPECT_TRUE(rows(w.searchResults()).isEmpty()) << rows(w.searchResults()).join("|").toStdString();
    ASSERT_EQ(held->pending(), 1u);
    held->runNext();
    QStringList expected;
    for (const HeadingLocation& hit : p.app->workspace()->search(u"garden", {}))
        expected << QString::fromStdU16String(hit.title);
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(rows(w.searchResults()), expected);
    EXPECT_EQ(held->pending(), 0u);
}

// A word typed with a leading "-" is left out of the hits: one found nowhere
// leaves them as they were, and words all left out say there is nothing to
// look for.
TEST(MainWindow, SearchLeavesOutWordsWithALeadingMinus) {
    Program p;
    p.show();
    MainWindow& w = *p.window;
    p.app->open({(p.root / "notes").string()});
    ASSERT_TRUE(until([&] { return p.app->workspace()->files().size() >= 2; }));
    QApplication::processEvents();
    QStringList plain;
    for (const HeadingLocation& hit : p.app->workspace()->search(u"the", {}))
        plain << QString::fromStdU16String(hit.title);
    ASSERT_FALSE(plain.isEmpty());
    w.searchField()->setFocus();
    QTest::keyClicks(w.searchField(), QStringLiteral("the -zzzqqx"));
    ASSERT_TRUE(until([&] { return rows(w.searchResults()) == plain; })) << rows(w.searchResults()).join("|").toStdString();

    w.searchField()->selectAll();
    QTest::keyClicks(w.searchField(), QStringLiteral("-the"));
    ASSERT_TRUE(until([&] { return w.searchResults()->placeholder() != nullptr; }));
    QStringList said;
    for (const QLabel* label : w.searchResults()->placeholder()->findChildren<QLabel*>()) said << label->text();
    EXPECT_TRUE(said.contains("Each word with a leading - is one to leave out: add a word to look for."))
        << said.join("|").toStdString();
    EXPECT_TRUE(rows(w.searchResults()).isEmpty());
}

TEST(MainWindow, TheStartUpPageShowsTheEchoAreasMessages) {
    Program p;
    p.show();
    MainWindow& w = *p.window;
    const fs::path pipe = p.root / "pipe.org";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    p.app->open({pipe.string()});
    QApplication::processEvents();
    QWidget* empty = w.findChild<QWidget*>(QStringLiteral("emptyState"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isVisible());
    auto* line = w.findChild<QLabel*>(QStringLiteral("echoLine"));
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(),
              QString::fromStdString("Can't open " + pipe.string() + ": it is not a regular file."));
}

// The visible "Opening NAME…" label of a pane, if any.
QLabel* openingLabel(MainWindow& w) {
    for (QLabel* label : w.findChildren<QLabel*>(QStringLiteral("paneOpening"))) {
        if (label->isVisible()) return label;
    }
    return nullptr;
}

// A file big enough to be read off the main thread: its pane says so, and
// keys reach no buffer until the text is there.
TEST(MainWindow, AHugeFileSaysItIsOpeningUntilItsTextIsThere) {
    Program p;
    p.open("notes/garden.org");
    MainWindow& w = *p.window;
    DocumentSession& session = w.controller()->document();
    auto reads = std::make_shared<ManualExecutor>();
    session.setExecutor(reads);
    session.setBackgroundOpenSize(64);
    const std::string text = "* Big\n" + std::string(100, 'b') + "\n";
    const std::u16string big = p.write("notes/big.org", text);
    const std::u16string garden = p.path("notes/garden.org");
    const std::u16string gardenText = p.app->session().document(garden)->text();
    p.app->open({fs::path(big).string()});
    const auto opening = [&] { return openingLabel(w); };
    ASSERT_TRUE(until([&] { return opening() != nullptr; }));
    EXPECT_EQ(opening()->text(), QStringLiteral("Opening big.org…"));
    shoot(w, "opening-big-file");
    p.key(Qt::Key_Z);
    QApplication::processEvents();
    EXPECT_EQ(p.app->session().document(garden)->text(), gardenText);
    EXPECT_EQ(p.app->session().document(big), std::nullopt);

    ASSERT_TRUE(reads->runNext());
    ASSERT_TRUE(until([&] { return p.text() == utf8ToUtf16(text) && p.textView() && p.textView()->hasFocus(); }));
    EXPECT_EQ(opening(), nullptr);
    p.key(Qt::Key_Z);
    EXPECT_EQ(p.app->session().document(big)->text(), u"z" + utf8ToUtf16(text));
}

// Keys typed while a file opens go to no other buffer: not to another pane
// that shows the previous file (the text view that had them is taken out),
// nor to the sidebar, whose type-ahead would open a file and abandon the one
// being opened. They are dropped with a word of why; the opened file takes
// the keys once it is there.
TEST(MainWindow, KeysTypedWhileAFileOpensReachNoOtherBuffer) {
    for (const bool split : {true, false}) {
        SCOPED_TRACE(split ? "two panes" : "one pane");
        Program p;
        p.open("notes/garden.org");
        MainWindow& w = *p.window;
        DocumentSession& session = w.controller()->document();
        auto reads = std::make_shared<ManualExecutor>();
        session.setExecutor(reads);
        session.setBackgroundOpenSize(64);
        if (split) {
            p.app->commands().run(u"app.split-right");
            ASSERT_TRUE(until([&] { return p.textView() && p.textView()->hasFocus(); }));
        }
        const std::string text = "* Big\n" + std::string(100, 'b') + "\n";
        const std::u16string big = p.write("notes/big.org", text);
        const std::u16string garden = p.path("notes/garden.org");
        const std::u16string gardenText = p.app->session().document(garden)->text();
        p.app->open({fs::path(big).string()});
        ASSERT_TRUE(until([&] { return openingLabel(w) != nullptr; }));
        // "s" is also the start of shed.org in the sidebar; Tab would move on
        // to the next widget.
        p.key(Qt::Key_Tab);
        p.type("sab");
        EXPECT_EQ(p.app->session().document(garden)->text(), gardenText);
        EXPECT_EQ(qobject_cast<OrgTextView*>(QApplication::focusWidget()), nullptr);
        EXPECT_EQ(p.app->session().path(), big);
        auto* line = w.findChild<QLabel*>(QStringLiteral("echoLine"));
        ASSERT_TRUE(line);
        EXPECT_EQ(line->text(),
                  QStringLiteral("big.org is still opening; keys typed before it shows are not used."));

        ASSERT_TRUE(reads->runNext());
        ASSERT_TRUE(
            until([&] { return p.text() == utf8ToUtf16(text) && p.textView() && p.textView()->hasFocus(); }));
        p.key(Qt::Key_Z);
        EXPECT_EQ(p.app->session().document(big)->text(), u"z" + utf8ToUtf16(text));
        EXPECT_EQ(p.app->session().document(garden)->text(), gardenText);
    }
}

// The same when the huge file is the first one the window shows, as
// `quivane FILE` opens it: no text view had the keys before (the sidebar
// has them, and its type-ahead would choose files), and they still come to
// the pane that opens it, which says why they are not used.
TEST(MainWindow, KeysTypedWhileTheFirstFileOpensAreAnswered) {
    Program p;
    p.show();
    MainWindow& w = *p.window;
    DocumentSession& session = w.controller()->document();
    auto reads = std::make_shared<ManualExecutor>();
    session.setExecutor(reads);
    session.setBackgroundOpenSize(64);
    const std::string text = "* Big\n" + std::string(100, 'b') + "\n";
    const std::u16string big = p.write("notes/big.org", text);
    p.app->open({fs::path(big).string()});
    ASSERT_TRUE(until([&] { return openingLabel(w) != nullptr; }));
    p.type("sab");
    EXPECT_EQ(qobject_cast<OrgTextView*>(QApplication::focusWidget()), nullptr);
    EXPECT_EQ(p.app->session().path(), big);
    auto* line = w.findChild<QLabel*>(QStringLiteral("echoLine"));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text(), QStringLiteral("big.org is still opening; keys typed before it shows are not used."));

    ASSERT_TRUE(reads->runNext());
    ASSERT_TRUE(until([&] { return p.text() == utf8ToUtf16(text) && p.textView() && p.textView()->hasFocus(); }));
    p.key(Qt::Key_Z);
    EXPECT_EQ(p.app->session().document(big)->text(), u"z" + utf8ToUtf16(text));
}

// A huge file's editor is made from work done on a worker, and the pane
// says it is opening until then; an edit that reaches the buffer meanwhile
// makes the work start again, and the editor shows the edited text.
TEST(MainWindow, AHugeFilesEditorWaitsForItsWorkAndShowsAnEditMadeMeanwhile) {
    Program p;
    p.open("notes/garden.org");
    MainWindow& w = *p.window;
    DocumentSession& session = w.controller()->document();
    auto reads = std::make_shared<ManualExecutor>();
    auto aside = std::make_shared<ManualExecutor>();
    session.setExecutor(reads);
    session.setBackgroundOpenSize(64);
    PaneView::prepareAside(64, aside);
    const auto restore = qScopeGuard([] { PaneView::prepareAside(PaneView::defaultPrepareAside, nullptr); });
    const std::string text = "#+STARTUP: overview\n* Big\n" + std::string(100, 'b') + "\n* Second\nbody\n";
    const std::u16string big = p.write("notes/big.org", text);
    p.app->open({fs::path(big).string()});
    const auto opening = [&] { return openingLabel(w); };
    ASSERT_TRUE(until([&] { return opening() != nullptr; }));
    ASSERT_TRUE(reads->runNext());
    ASSERT_TRUE(until([&] { return aside->pending() == 1; }));
    EXPECT_NE(opening(), nullptr);
    EXPECT_EQ(opening()->text(), QStringLiteral("Opening big.org…"));

    quivane::testing::LambdaCommand insert = quivane::testing::insertAtCaret();
    const auto body = static_cast<std::int64_t>(text.find("body"));
    ASSERT_TRUE(session.perform(insert, big, body, std::nullopt, {{u"what", u"New "}}, Instant{}).isCommit());
    QApplication::processEvents();
    while (aside->pending() > 0) {
        ASSERT_TRUE(aside->runNext());
        QApplication::processEvents();
    }
    std::u16string edited = utf8ToUtf16(text);
    edited.insert(static_cast<std::size_t>(body), u"New ");
    ASSERT_TRUE(until([&] { return p.text() == edited && p.textView() && p.textView()->hasFocus(); }));
    EXPECT_EQ(opening(), nullptr);
    // Folded as the file says, and typing goes on.
    auto* view = qobject_cast<OrgTextView*>(p.textView());
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->editor().hiddenRanges().empty());
    p.key(Qt::Key_Z);
    EXPECT_EQ(p.app->session().document(big)->text(), u"z" + edited);
}

// The side panes of a huge file opened from the sidebar end as a refresh
// made at once would leave them, though the backlinks are gathered off the
// main thread; an edit made before an older answer arrives wins over it.
TEST(MainWindow, AHugeFilesSidePanesMatchARefreshMadeAtOnceAndTheNewestEditWins) {
    Program p;
    p.write("notes/big.org", "* Big\n:PROPERTIES:\n:ID: big-1\n:END:\n" + std::string(100, 'b') +
                                 "\n** Inside\ntext\n* Second\nbody\n");
    p.write("notes/pointer.org", "* Pointer\nSee [[file:big.org][the big file]] and [[id:big-1][Big]].\n");
    p.open("notes/garden.org");
    MainWindow& w = *p.window;
    DocumentSession& session = w.controller()->document();
    session.setSaveMode(SaveMode::explicit_);
    ASSERT_TRUE(
        until([&] { return p.app->workspace()->files().size() >= 5 && !p.app->workspace()->isIndexing(); }));
    auto reads = std::make_shared<ManualExecutor>();
    auto aside = std::make_shared<ManualExecutor>();
    session.setExecutor(reads);
    session.setBackgroundOpenSize(64);
    p.app->workspace()->setExecutor(aside);
    const std::u16string big = p.path("notes/big.org");
    const auto runAll = [&] {
        while (aside->runNext())
            QApplication::processEvents();
    };
    // Headers and first lines of the pane, as a refresh made at once lists them.
    const auto atOnce = [&] { return backlinksAtOnce(p, session, "Links to Big"); };
    const auto outlineAtOnce = [&] {
        QStringList out;
        for (const OutlineEntry& entry : Presentation::outline(session.document(big)->tree()))
            out << QString::fromStdU16String(entry.title.text());
        return out;
    };

    w.selectFile(big);
    ASSERT_TRUE(until([&] { return openingLabel(w) != nullptr; }));
    // While the file is read its outline is empty, not a file without headings.
    EXPECT_EQ(w.outline()->placeholder(), nullptr);
    EXPECT_EQ(w.outline()->model()->rowCount(), 0);
    ASSERT_TRUE(reads->runNext());
    ASSERT_TRUE(
        until([&] { return p.text().starts_with(u"* Big") && p.textView() && p.textView()->hasFocus(); }));
    // The file's model is made once it shows; the pane waits for it.
    ASSERT_TRUE(reads->runNext());
    // A gathering still running for the file shown before is waited for.
    ASSERT_TRUE(until([&] { return aside->pending() > 0; }));
    runAll();
    EXPECT_EQ(rows(w.backlinks()), atOnce());
    EXPECT_EQ(rows(w.backlinks()), (QStringList{"Links to Big", "Pointer", "Links to this file", "Pointer"}));
    EXPECT_TRUE(w.backlinks()->item(1)->text().contains("See the big file and Big."));
    EXPECT_TRUE(until([&] { return rows(w.outline()) == outlineAtOnce(); }));

    // Two edits, each asking again: the second waits for the first
    // gathering instead of running beside it; the pane ends with the newest
    // text's lists.
    quivane::testing::LambdaCommand insert = quivane::testing::insertAtCaret();
    const auto edit = [&](std::int64_t at, const std::u16string& what) {
        ASSERT_TRUE(session.perform(insert, big, at, std::nullopt, {{u"what", what}}, Instant{}).isCommit());
        p.app->commands().setSelection(TextRange{0, 0}); // in Big
        QApplication::processEvents();
    };
    const auto second = static_cast<std::int64_t>(session.document(big)->text().find(u"body"));
    edit(second, u"[[id:big-1][up]] ");
    // The pane asks again once the outline follows the edit.
    ASSERT_TRUE(until([&] { return aside->pending() > 0; }));
    const std::size_t older = aside->pending();
    edit(second, u"[[file:big.org][self]] ");
    QApplication::processEvents();
    for (std::size_t i = 0; i < older; ++i) {
        ASSERT_TRUE(aside->runNext());
        QApplication::processEvents();
    }
    ASSERT_TRUE(until([&] {
        runAll();
        return rows(w.backlinks()) == atOnce();
    })) << rows(w.backlinks()).join("|").toStdString();
    EXPECT_EQ(rows(w.backlinks()),
              (QStringList{"Links to Big", "Pointer", "Second", "Links to this file", "Pointer", "Second"}));
    QListWidgetItem* self = w.backlinks()->item(5);
    EXPECT_TRUE(self->text().contains("self up body")) << self->text().toStdString();
    EXPECT_TRUE(until([&] { return rows(w.outline()) == outlineAtOnce(); }));
    p.app->workspace()->setExecutor(std::make_shared<ThreadExecutor>());
}

// A large file's model that lags its text is brought up to date on a worker
// once the keys pause, never on the main thread: the backlinks pane shows its
// last lists meanwhile, then the lists a refresh made at once gives.
TEST(MainWindow, TheBacklinksOfALargeFileWaitForItsModelBroughtUpToDateAside) {
    Program p;
    p.write("notes/big.org",
            "* Big\n:PROPERTIES:\n:ID: big-1\n:END:\nbody\n* Last\n:PROPERTIES:\n:ID: last-1\n"
            ":END:\nend\n");
    p.write("notes/pointer.org", "* Pointer\nSee [[id:big-1][Big]].\n* Other\nSee [[id:last-1][Last]].\n");
    p.open("notes/big.org");
    MainWindow& w = *p.window;
    DocumentSession& session = w.controller()->document();
    session.setSaveMode(SaveMode::explicit_);
    ASSERT_TRUE(until([&] {
        return p.app->workspace()->files().size() >= 5 && !p.app->workspace()->isIndexing() &&
               !session.makingModels() && rows(w.backlinks()).contains("Pointer");
    }));
    auto aside = std::make_shared<ManualExecutor>();
    session.setExecutor(aside);
    session.setBackgroundModelSize(1);
    // The pane's rows, as a refresh made at once lists them.
    const auto atOnce = [&] { return backlinksAtOnce(p, session, "Links to Last"); };

    // Edits at both ends of the file, then a pause at its end.
    p.keys("C-e");
    p.type(" x");
    p.keys("M->");
    p.type("y");
    const std::int64_t refreshes = w.backlinks()->refreshes();
    ASSERT_TRUE(until([&] { return aside->pending() > 0; }));
    EXPECT_TRUE(session.makingModels());
    QTest::qWait(600); // longer than the pause the pane waits for
    EXPECT_EQ(w.backlinks()->refreshes(), refreshes);
    // The header follows the caret; the rows are the last answer's, for Big.
    EXPECT_EQ(rows(w.backlinks()), (QStringList{"Links to Last", "Pointer", "Links to this file", "None"}));
    ASSERT_TRUE(aside->runNext());
    EXPECT_FALSE(session.makingModels());
    ASSERT_TRUE(until([&] {
        return w.backlinks()->refreshes() > refreshes && rows(w.backlinks()) == atOnce();
    })) << rows(w.backlinks()).join("|").toStdString();
    EXPECT_EQ(rows(w.backlinks()), (QStringList{"Links to Last", "Other", "Links to this file", "None"}));
    session.setExecutor(std::make_shared<ThreadExecutor>());
}

TEST(MainWindow, AnOutsideChangeAgainstUnsavedTextOpensTheConflictSheet) {
    Program p;
    p.show();
    MainWindow& w = *p.window;
    DocumentSession& document = w.controller()->document();
    document.setSaveMode(SaveMode::explicit_);
    p.app->open({(p.root / "notes").string()});
    ASSERT_TRUE(until([&] { return p.app->workspace()->files().size() >= 2; }));
    const std::u16string shed = (p.root / "notes/shed.org").u16string();
    w.selectFile(shed);
    ASSERT_TRUE(until([&] { return document.path() == shed && p.app->commands().editor(); }));
    auto* buffer = dynamic_cast<DocumentBuffer*>(p.app->commands().editor().get());
    ASSERT_TRUE(buffer);
    buffer->update([](DocumentState& s) { s.apply({TextEdit{{2, 6}, u"Barn"}}, s.revision()); });
    document.bufferChanged();
    // Watching starts with the first refresh.
    ASSERT_TRUE(until([&] { return p.app->workspace()->isWatching(); }));
    p.write("notes/shed.org", "* Hut\nWhere the garden tools live.\n");
    const auto sheet = [&w] { return w.findChild<ConflictSheet*>(); };
    ASSERT_TRUE(until([&] { return sheet() != nullptr; }));
    shoot(*sheet(), "conflict-sheet");
    press(sheet(), Qt::Key_Escape);
    ASSERT_TRUE(until([&] { return sheet() == nullptr; }));
    ASSERT_TRUE(document.conflict());

    // The toolbar brings it back; merging leaves the markers in the pane.
    QAction* conflict = nullptr;
    for (QAction* action : w.findChildren<QAction*>()) {
        if (action->text() == "Conflict") conflict = action;
    }
    ASSERT_TRUE(conflict && conflict->isVisible());
    conflict->trigger();
    ASSERT_TRUE(until([&] { return sheet() != nullptr; }));
    for (QPushButton* button : sheet()->findChildren<QPushButton*>()) {
        if (button->text() == "Merge with Markers") click(button);
    }
    EXPECT_NE(document.document()->text().find(u"<<<<<<< yours\n* Barn\n=======\n* Hut\n>>>>>>> disk\n"),
              std::u16string::npos);

    // The recovery sheet opens on its window command.
    w.perform(u"app.recovery");
    ASSERT_TRUE(until([&] { return w.findChild<RecoverySheet*>() != nullptr; }));
    EXPECT_FALSE(w.findChild<RecoverySheet*>()->versions().empty());
    w.findChild<RecoverySheet*>()->reject();
}

TEST(MainWindow, AfterAnUpdateTheWhatsNewSheetShowsOnce) {
    Program p;
    p.app->settings().set(WhatsNew::seenVersionKey, std::u16string(u"1.1.0"));
    p.app->settings().set("welcomeShown", true);
    p.show();
    MainWindow& w = *p.window;
    // Every window shares the program's one trust store.
    EXPECT_EQ(&w.controller()->trust(), p.app->trust().get());

    WhatsNewView* sheet = nullptr;
    ASSERT_TRUE(until([&] { return (sheet = w.findChild<WhatsNewView*>()) && sheet->isVisible(); }));
    EXPECT_EQ(sheet->width(), 460);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("whatsNewTitle"))->text(), "What's New in quivane 1.2.0");
    QStringList titles;
    for (const QLabel* label : sheet->findChildren<QLabel*>(QStringLiteral("whatsNewItem"))) {
        titles << label->text();
    }
    ASSERT_EQ(titles.size(), 9);
    EXPECT_EQ(titles.front(), "LaTeX, OpenDocument and plain text export");
    EXPECT_EQ(titles.back(), "quivane in the system tray");
    const QList<QPushButton*> buttons = sheet->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.front()->text(), "Continue");
    EXPECT_EQ(p.app->settings().string(WhatsNew::seenVersionKey), u"1.2.0");
    shoot(*sheet, "whats-new");

    press(sheet, Qt::Key_Return);
    EXPECT_TRUE(until([&] { return !w.findChild<WhatsNewView*>(); }));
    EXPECT_FALSE(p.app->commands().whatsNew());
}

// A link handed over with the very first start, while the welcome sheet is
// up, still reaches its entry.
TEST(MainWindow, ALinkHandedOverAtTheFirstStartOpensItsEntry) {
    Program p;
    p.app->settings().set("welcomeShown", false);
    const std::u16string file =
        p.write("elsewhere/entry.org", "* One\nThe first entry.\n* Two\nThe second.\n");
    p.app->open({"quivane://entry?path=" + utf16ToUtf8(file) + "&offset=23"});
    p.show();
    MainWindow& w = *p.window;
    WelcomeSheet* sheet = nullptr;
    ASSERT_TRUE(until([&] { return (sheet = w.findChild<WelcomeSheet*>()) && sheet->isVisible(); }));
    press(sheet, Qt::Key_Escape);
    EXPECT_TRUE(until([&] { return !w.findChild<WelcomeSheet*>(); }));
    // A file outside the folders opens after a yes.
    ASSERT_TRUE(until([&] { return p.app->commands().prompt().has_value(); }));
    EXPECT_EQ(p.app->commands().prompt()->prompt.message, u"Open " + file + u"? (yes, no)");
    p.app->commands().answer(u"yes");
    EXPECT_TRUE(until([&] { return p.app->session().path() == file && p.caret() == 23; }))
        << utf16ToUtf8(p.app->session().path().value_or(u"none")) << " " << p.caret();
}

} // namespace
} // namespace quivane
