#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/Capture/CaptureWindow.h"
#include "Quivane/Sheets/BlockEditorView.h"
#include "Quivane/Sheets/SheetHost.h"
#include "Quivane/Sheets/VersionSheets.h"
#include "Quivane/Window/MainController.h"
#include "tests/Quivane/WindowTesting.h"

namespace quivane {
namespace {

using namespace window_testing;

// Keys to the sheet's own window, as the platform delivers them.
void typeInto(QWidget* sheet, const std::string& text) {
    for (const char c : text) {
        if (c == '\n') {
            QTest::keyClick(sheet->windowHandle(), Qt::Key_Return);
        } else {
            QTest::keyClick(sheet->windowHandle(), c,
                            c >= 'A' && c <= 'Z' ? Qt::ShiftModifier : Qt::NoModifier);
        }
        QApplication::processEvents();
    }
}

void keyInto(QWidget* sheet, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(sheet->windowHandle(), key, mods);
    QApplication::processEvents();
}

QString saveButton(const BlockEditorView& view) {
    for (QPushButton* button : view.findChildren<QPushButton*>()) {
        if (button->objectName() == "save") {
            return button->text();
        }
    }
    return {};
}

TEST(BlockEditor, TitlesAndTheSaveButtonFollowTheKindOfBlock) {
    testing::app();
    struct Case {
        const char16_t* kind;
        std::optional<std::u16string> language;
        std::optional<std::u16string> coordinate;
        const char* title;
        const char* button;
    };
    const Case cases[] = {{u"field", std::nullopt, u"@2$1", "Editing field @2$1", "Save Field"},
                          {u"example", std::nullopt, std::nullopt, "Editing example block", "Save Block"},
                          {u"src", u"python", std::nullopt, "Editing python src block", "Save Block"},
                          {u"formulas", std::nullopt, std::nullopt, "Editing table formulas", "Save Block"}};
    for (const Case& c : cases) {
        BlockEdit edit;
        edit.kind = c.kind;
        edit.language = c.language;
        edit.coordinate = c.coordinate;
        BlockEditorView view(edit, {});
        EXPECT_EQ(view.findChild<QLabel*>("title")->text().toStdString(), c.title);
        EXPECT_EQ(saveButton(view).toStdString(), c.button) << c.title;
    }
}

TEST(BlockEditor, EditsABlockAsideAndWritesItBackAsOneUndoStep) {
    Program p;
    const std::string original = "* Q\n#+begin_example\nold\n#+end_example\n";
    p.write("notes/quote.org", original);
    p.open("notes/quote.org");
    p.clickAt(21); // inside the example
    const auto sheet = [&p] { return p.window->sheets().blockEditor(); };

    // Escape leaves and changes nothing.
    p.keys("C-c '");
    ASSERT_TRUE(until([&] { return sheet() && sheet()->isVisible(); }))
        << utf16ToUtf8(p.app->commands().message().value_or(u"")) << " caret " << p.caret();
    EXPECT_EQ(sheet()->windowTitle(), "Editing example block");
    shoot(*sheet(), "block-editor");
    typeInto(sheet(), "zzz");
    keyInto(sheet(), Qt::Key_Escape);
    ASSERT_TRUE(until([&] { return !sheet(); }));
    EXPECT_EQ(utf16ToUtf8(p.text()), original);
    EXPECT_FALSE(p.window->controller()->blockEdit());

    // Typed text that looks like Org syntax is protected by commas when it
    // goes back; Ctrl+Return saves; one undo brings the old block back.
    p.clickAt(21);
    p.keys("C-c '");
    ASSERT_TRUE(until([&] { return sheet() && sheet()->isVisible(); }));
    ASSERT_TRUE(until([&] { return sheet()->editor().textView()->hasFocus(); }));
    for (int i = 0; i < 4; ++i) {
        keyInto(sheet(), Qt::Key_Delete);
    }
    typeInto(sheet(), "* x\n,#+y\n");
    EXPECT_EQ(utf16ToUtf8(sheet()->editor().text()), "* x\n,#+y\n");
    keyInto(sheet(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(until([&] { return !sheet(); }));
    EXPECT_EQ(utf16ToUtf8(p.text()), "* Q\n#+begin_example\n,* x\n,,#+y\n#+end_example\n");
    ASSERT_TRUE(p.editor()->undo());
    EXPECT_EQ(utf16ToUtf8(p.text()), original);

    // "C-c '" in the block editor saves too; a block changed meanwhile is not overwritten.
    p.clickAt(21);
    p.keys("C-c '");
    ASSERT_TRUE(until([&] { return sheet() && sheet()->isVisible(); }));
    p.editor()->replaceText(20, 23, u"new");
    typeInto(sheet(), "A");
    keyInto(sheet(), Qt::Key_C, Qt::ControlModifier);
    keyInto(sheet(), Qt::Key_Apostrophe);
    ASSERT_TRUE(until([&] { return !sheet(); }));
    EXPECT_EQ(utf16ToUtf8(p.text()), "* Q\n#+begin_example\nnew\n#+end_example\n");
    EXPECT_TRUE(p.app->commands().message().value_or(u"").starts_with(
        u"The block changed while you edited it; its edit wasn't saved."));
}

TEST(WindowLinks, ARegexpSearchOpensTheFileAndThenShowsItsSparseTree) {
    Program p;
    p.write("notes/links.org", "* Links\n[[file:garden.org::/TODO/]] and [[file:garden.org::/]]\n");
    p.open("notes/links.org");
    p.clickAt(12);
    p.keys("C-c C-o");
    ASSERT_TRUE(until([&] { return p.app->session().path() == p.path("notes/garden.org"); }));
    ASSERT_TRUE(until([&] { return p.app->commands().message() == u"3 match(es) for regexp TODO"; }))
        << utf16ToUtf8(p.app->commands().message().value_or(u""));

    // A lone slash is no regexp: the file opens and nothing more.
    p.window->selectFile(p.path("notes/links.org"));
    ASSERT_TRUE(until([&] { return p.app->session().path() == p.path("notes/links.org") && p.textView(); }));
    p.app->commands().show(u"");
    p.clickAt(45);
    p.keys("C-c C-o");
    ASSERT_TRUE(until([&] { return p.app->session().path() == p.path("notes/garden.org"); }));
    QTest::qWait(50);
    EXPECT_EQ(p.app->commands().message().value_or(u"").find(u"for regexp"), std::u16string::npos);
}

TEST(WindowSheets, APanelShowsOneSheetAtATimeAndClosingClearsIt) {
    Program p;
    p.open("notes/garden.org");
    MainController& controller = *p.window->controller();
    // Without the export sheet in the program, the command says so.
    p.window->sheets().setFactory<Panel::Export>({});
    p.window->perform(u"app.export-dialog");
    EXPECT_EQ(p.app->commands().message().value_or(u""), u"Export isn't available yet.");
    EXPECT_FALSE(controller.panel());

    std::vector<std::u16string> files;
    p.window->sheets().setFactory<Panel::Export>([&files](const Panel& panel, QWidget* window) {
        files.push_back(panel.as<Panel::Export>()->file);
        return new QDialog(window);
    });
    p.window->perform(u"app.export-dialog");
    QPointer<QDialog> first = p.window->sheets().sheet();
    ASSERT_TRUE(first && first->isVisible());
    EXPECT_EQ(first->windowModality(), Qt::WindowModal);
    const QUuid firstID = controller.panel()->id();
    p.window->perform(u"app.export-dialog");
    ASSERT_TRUE(until([&] { return !first; })); // replaced
    QPointer<QDialog> second = p.window->sheets().sheet();
    ASSERT_TRUE(second && second->isVisible());
    EXPECT_NE(controller.panel()->id(), firstID);
    EXPECT_EQ(files, (std::vector<std::u16string>{p.path("notes/garden.org"), p.path("notes/garden.org")}));
    keyInto(second, Qt::Key_Escape);
    ASSERT_TRUE(until([&] { return !second; }));
    EXPECT_FALSE(controller.panel());
}

TEST(WindowSheets, ASaveThatMeetsAConflictPutsUpTheConflictSheet) {
    Program p;
    p.open("notes/shed.org");
    DocumentSession& document = p.window->controller()->document();
    document.setSaveMode(SaveMode::explicit_);
    p.type("x");
    p.write("notes/shed.org", "* Hut\nchanged outside\n");
    p.window->perform(u"app.save");
    ASSERT_TRUE(until([&] { return p.window->findChild<ConflictSheet*>() != nullptr; }));
    ASSERT_TRUE(p.window->controller()->panel());
    EXPECT_TRUE(p.window->controller()->panel()->as<Panel::Conflict>());
    EXPECT_FALSE(p.app->commands().showingConflict());
}

// A conflict found while another window of the program has the keys, the
// floating capture window above the main one: the sheet opens on the main
// window without taking them, where it would lie under the capture window
// and a Return typed into the draft would choose "Keep Mine".
TEST(WindowSheets, AConflictFoundWhileTheCaptureWindowHasTheKeysLeavesThemThere) {
    Program p;
    p.show();
    p.open("notes/shed.org");
    DocumentSession& document = p.window->controller()->document();
    document.setSaveMode(SaveMode::explicit_);
    p.type("x");
    p.app->commands().run(u"app.capture");
    CaptureWindow* capture = nullptr;
    ASSERT_TRUE(until([&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* c = qobject_cast<CaptureWindow*>(window); c && c->isVisible()) capture = c;
        return capture != nullptr;
    }));
    capture->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(capture));

    p.write("notes/shed.org", "* Hut\nchanged outside\n");
    p.window->perform(u"app.save");
    const auto sheet = [&p] { return p.window->findChild<ConflictSheet*>(); };
    ASSERT_TRUE(until([&] { return sheet() != nullptr; }));
    QTest::qWait(100);
    EXPECT_EQ(QApplication::activeWindow(), capture);
    EXPECT_FALSE(sheet()->isVisible());
    EXPECT_TRUE(document.conflict());
    // Asked again meanwhile, it is still the one sheet.
    p.window->perform(u"app.save");
    QTest::qWait(100);
    EXPECT_EQ(p.window->findChildren<ConflictSheet*>().size(), 1);

    // Back in the main window the sheet is there to be answered.
    p.window->activateWindow();
    ASSERT_TRUE(until([&] { return sheet()->isVisible(); }));
    EXPECT_TRUE(QTest::qWaitForWindowActive(sheet()));
    capture->close();
    sheet()->reject();
    ASSERT_TRUE(until([&] { return sheet() == nullptr; }));

    // Over a plain window, a second window of the program say, a save that
    // meets the conflict puts the sheet up at once, or it would say nothing.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    p.window->perform(u"app.save");
    EXPECT_TRUE(until([&] { return sheet() != nullptr && sheet()->isVisible(); }));
}

} // namespace
} // namespace quivane
