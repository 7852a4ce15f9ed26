/*
 * Starts the program with saved roots whose folders don't exist and points it to the real folder
 * through the File menu and the folder dialog. The roots have to be saved before the window is
 * shown, because the program reads them as it starts. The helpers work the menu and the dialog
 * with clicks and keys, and the tests wait with until() for each result, as it may arrive some
 * event turns later.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTreeView>

#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Crypto/Base64.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/MainWindow.h"
#include "Quivane/Sidebar/Sidebar.h"
#include "Quivane/Sidebar/SidebarModel.h"
#include "Quivane/App/QuivaneApp.h"
#include "tests/Quivane/WindowTesting.h"

namespace quivane {
namespace {

using namespace window_testing;

// roots.json naming folders of the test's own, as the program writes it.
void saveRoots(Program& p, const std::vector<std::string>& names) {
    std::string json = "[";
    for (const std::string& name : names) {
        const std::string path = (p.root / name).string();
        // The size is above 1 once an entry follows the opening bracket, so the first entry gets
        // no comma and each later one does. The bookmark is the path's bytes in Base64.
        json += (json.size() > 1 ? "," : "") + std::string("{\"bookmark\":\"") +
                base64Encode(std::vector<std::uint8_t>(path.begin(), path.end())) + "\",\"path\":\"" + path +
                "\"}";
    }
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // program reads it.
    std::ofstream(p.root / "data" / "roots.json", std::ios::binary) << json << "]";
}

// Sets menu as soon as File is found, even when it has no item of that title; the result is null
// then. If there is no File menu, menu keeps the value the caller gave it.
QAction* fileItem(MainWindow& w, const QString& title, QMenu** menu) {
    for (QAction* top : w.menuBar()->actions()) {
        if (top->menu() && top->text() == QStringLiteral("&File")) {
            *menu = top->menu();
            for (QAction* action : top->menu()->actions()) {
                if (action->text() == title) return action;
            }
        }
    }
    return nullptr;
}

// Opens File by a click on the menu bar, then clicks the item.
void chooseFromFileMenu(MainWindow& w, const QString& title) {
    QMenu* menu = nullptr;
    QAction* action = fileItem(w, title, &menu);
    // A failed ASSERT leaves this helper but not the test that called it, which goes on to its
    // next wait.
    ASSERT_TRUE(action && menu);
    QAction* top = menu->menuAction();
    QTest::mouseClick(w.menuBar(), Qt::LeftButton, {}, w.menuBar()->actionGeometry(top).center());
    ASSERT_TRUE(until([&] { return menu->isVisible(); }));
    // A click on a disabled item would do nothing, and the failure would show up later as a dialog
    // that never came.
    ASSERT_TRUE(action->isEnabled());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
}

// Null both before a dialog exists and after it is hidden, so the same call serves to wait for its
// opening and its closing.
QFileDialog* folderDialog(MainWindow& w) {
    auto* dialog = w.findChild<QFileDialog*>(QStringLiteral("folderDialog"));
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

// Puts the folder into the dialog's name field and presses Return (typed
// key by key, the field's completer would turn it into a list of names).
void pick(QFileDialog& dialog, const std::string& folder) {
    // This is the name field of the dialog Qt draws itself; a native dialog has no such child.
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name);
    name->setFocus();
    name->setText(QString::fromStdString(folder));
    QTest::keyClick(name, Qt::Key_Return);
}

bool sidebarShows(MainWindow& w, const std::u16string& path) {
    return w.sidebar()->model()->indexOf(utf16ToUtf8(path)).isValid();
}

TEST(LocateFolder, TheMissingRootIsFoundAgainThroughTheFileMenu) {
    Program p;
    saveRoots(p, {"garden"}); // the files are in "notes" now
    p.show();
    MainWindow& w = *p.window;
    const std::string lost = (p.root / "garden").string();
    EXPECT_TRUE(until(
        [&] { return p.app->commands().message() == u"Can't find the folder " + utf8ToUtf16(lost) + u"."; }));

    chooseFromFileMenu(w, QStringLiteral("Locate Missing Folder…"));
    ASSERT_TRUE(until([&] { return folderDialog(w) != nullptr; }));
    QFileDialog& dialog = *folderDialog(w);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Locate garden"));
    EXPECT_EQ(dialog.directory().absolutePath(), QString::fromStdString(p.root.string())); // where it was
    shoot(w, "locate-dialog");
    pick(dialog, (p.root / "notes").string());

    WorkspaceModel& workspace = *p.app->workspace();
    // Waits for the scanned files and the sidebar's row together, since one being there doesn't
    // show that the other is.
    ASSERT_TRUE(
        until([&] { return workspace.files().size() >= 2 && sidebarShows(w, p.path("notes/garden.org")); }));
    EXPECT_TRUE(workspace.unresolvedRoots().empty());
    EXPECT_EQ(workspace.rootPaths(), std::vector<std::string>{(p.root / "notes").string()});
    shoot(w, "locate-found");
    QMenu* menu = nullptr;
    // With no root missing any more, the item stays in the menu but is disabled.
    EXPECT_FALSE(fileItem(w, QStringLiteral("Locate Missing Folder…"), &menu)->isEnabled());
}

TEST(LocateFolder, WithSeveralMissingTheEchoAreaAsksWhichOne) {
    Program p;
    saveRoots(p, {"old-a", "old-b"});
    p.show();
    MainWindow& w = *p.window;
    chooseFromFileMenu(w, QStringLiteral("Locate Missing Folder…"));
    ASSERT_TRUE(until([&] { return p.app->commands().prompt().has_value(); }));
    EXPECT_EQ(p.app->commands().prompt()->prompt.message, u"Locate which folder? ");
    p.type((p.root / "old-b").string());
    p.key(Qt::Key_Return);
    ASSERT_TRUE(until([&] { return folderDialog(w) != nullptr; }));
    EXPECT_EQ(folderDialog(w)->windowTitle(), QStringLiteral("Locate old-b"));
    pick(*folderDialog(w), (p.root / "notes").string());

    WorkspaceModel& workspace = *p.app->workspace();
    ASSERT_TRUE(until([&] { return workspace.files().size() >= 2; }));
    // Just the root that was named at the prompt is replaced; old-a stays on the missing list.
    ASSERT_EQ(workspace.unresolvedRoots().size(), 1u);
    EXPECT_EQ(workspace.unresolvedRoots().front().path, (p.root / "old-a").string());
    EXPECT_EQ(workspace.rootPaths(), std::vector<std::string>{(p.root / "notes").string()});

    // Cancelling the dialog changes nothing.
    chooseFromFileMenu(w, QStringLiteral("Locate Missing Folder…"));
    // A single folder is still missing, so the dialog opens without asking which one.
    ASSERT_TRUE(until([&] { return folderDialog(w) != nullptr; }));
    QTest::keyClick(folderDialog(w), Qt::Key_Escape);
    ASSERT_TRUE(until([&] { return folderDialog(w) == nullptr; }));
    EXPECT_EQ(workspace.unresolvedRoots().size(), 1u);
}

} // namespace
} // namespace quivane
