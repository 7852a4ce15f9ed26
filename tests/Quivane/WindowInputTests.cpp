#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QToolButton>
#include <QTreeWidget>

#include "OrgApp/Shell/WindowModel.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/Shared/EchoArea.h"
#include "Quivane/KeyLayer/ModeLine.h"
#include "Quivane/Shared/MenuKeys.h"
#include "Quivane/Window/MainController.h"
#include "Quivane/Window/SidePanes.h"
#include "tests/Quivane/WindowTesting.h"

// Keys, clicks and focus in the whole window: the sidebar, the search field
// and the panes are there, so a key that leaves the editor shows.

namespace quivane {
namespace {

using namespace window_testing;

std::int64_t at(const std::u16string& text, std::u16string_view what, std::int64_t plus = 0) {
    const auto found = text.find(what);
    EXPECT_NE(found, std::u16string::npos) << utf16ToUtf8(std::u16string(what));
    return static_cast<std::int64_t>(found) + plus;
}

std::string u8(const std::u16string& text) { return utf16ToUtf8(text); }

// The mode line's line:column and breadcrumb.
QString position(MainWindow& w) { return w.modeLine()->positionLabel()->text(); }
QString breadcrumb(MainWindow& w) {
    return w.modeLine()->breadcrumb()->isVisibleTo(w.modeLine()) ? w.modeLine()->breadcrumb()->text() : QString();
}
QString positionOf(const std::u16string& text, std::int64_t offset) {
    const TextStats::Position at = ModeLineModel::positionIn(text, offset);
    return QString::number(at.line) + QLatin1Char(':') + QString::number(at.column);
}

TEST(WindowKeys, TabAndBacktabStayInTheEditor) {
    Program p;
    p.write("notes/table.org", "| a | b |\n| c | d |\n");
    p.open("notes/garden.org");
    const std::u16string text = p.text();
    p.clickAt(at(text, u"Sow the beans", 2));
    p.keys("TAB");
    EXPECT_TRUE(p.textView() && p.textView()->hasFocus()) << QApplication::focusWidget()->objectName().toStdString();
    // The folded subtree is skipped: the next line down is the next heading.
    p.keys("<down>");
    EXPECT_GE(p.caret(), at(text, u"* Tools")) << p.caret();
    EXPECT_LE(p.caret(), at(text, u"* Tools", 7)) << p.caret();
    p.keys("S-TAB");
    EXPECT_TRUE(p.textView() && p.textView()->hasFocus());
    EXPECT_FALSE(p.window->searchField()->hasFocus());
    EXPECT_EQ(p.text(), text);

    p.open("notes/table.org");
    p.clickAt(2);
    p.keys("TAB");
    ASSERT_TRUE(p.textView() && p.textView()->hasFocus());
    EXPECT_EQ(p.caret(), 6); // the second field
    p.keys("S-TAB");
    EXPECT_EQ(p.caret(), 2);
}

// Return in a table of more than a million cells moves to the next row
// without aligning the table, which would cost seconds and gigabytes on
// every key. The echo area says why the columns stay ragged.
TEST(WindowKeys, ReturnInAHugeTableMovesWithoutAligning) {
    Program p;
    std::string row, table = "|xx";
    for (int i = 0; i < 1000; ++i) row += "|x";
    row += "|\n";
    table += row.substr(2);
    for (int i = 0; i < 1000; ++i) table += row;
    p.write("notes/big-table.org", table);
    p.open("notes/big-table.org");
    const std::u16string before = p.text();
    p.clickAt(1);
    p.keys("RET");
    EXPECT_EQ(p.text(), before);
    EXPECT_EQ(p.caret(), static_cast<std::int64_t>(row.size() + 2)); // in the second row's first field
    EXPECT_EQ(u8(p.app->commands().message().value_or(u"")), "Tables of more than 1,000,000 cells are not aligned");
}

TEST(WindowKeys, ClicksBelowAnEditLandWhereTheyPoint) {
    Program p;
    p.open("notes/garden.org");
    const std::u16string before = p.text();
    // Where the middle of "Tools" (a section of its own, so the edit does not
    // restyle it) is drawn, taken while the layout is fresh.
    const double x = p.textView()->caretRect(at(before, u"Tools", 2)).center().x();

    // Typing on a line keeps the line count; a line break adds one. The
    // click comes at once, as a quick hand's does, before idle work has run.
    const std::pair<const char*, std::vector<Qt::Key>> edits[] = {
        {"xyz", {Qt::Key_X, Qt::Key_Y, Qt::Key_Z}}, {"RET new", {Qt::Key_Return, Qt::Key_N, Qt::Key_E, Qt::Key_W}}};
    for (const auto& [name, edit] : edits) {
        SCOPED_TRACE(name);
        p.clickAt(at(p.text(), u"first.", 6));
        for (const Qt::Key k : edit) {
            QTest::keyClick(p.window->windowHandle(), k);
        }
        const std::int64_t target = at(p.text(), u"Tools", 2);
        const double y = p.textView()->caretRect(target).center().y();
        QTest::mouseClick(p.textView()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(int(x), int(y)));
        p.keys("Q");
        EXPECT_NE(p.text().find(u"ToQols"), std::u16string::npos) << u8(p.text());
        p.keys("DEL");
    }
}

TEST(WindowKeys, SplitsAndPaneSwitchesKeepTheKeyboard) {
    Program p;
    p.open("notes/garden.org");
    const auto typed = [&p](const char* c) {
        const std::u16string before = p.text();
        p.keys(c);
        return p.text() != before;
    };
    for (const char* step : {"C-x 2", "C-x o", "C-x 0", "C-x 3", "C-x 1", "C-x <right>"}) {
        SCOPED_TRACE(step);
        p.keys(step);
        EXPECT_TRUE(qobject_cast<OrgTextView*>(QApplication::focusWidget()))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
        EXPECT_TRUE(typed("a"));
    }
}

TEST(WindowKeys, ModeLineOutlineAndBacklinksFollowTheCaret) {
    Program p;
    p.open("notes/garden.org");
    MainWindow& w = *p.window;
    const std::u16string text = p.text();
    p.clickAt(at(text, u"first.", 6));
    p.keys("a b c");
    EXPECT_EQ(position(w), QStringLiteral("3:24"));
    // The outline catches up with the typing a moment later.
    EXPECT_TRUE(until([&] { return breadcrumb(w) == QStringLiteral("Sow the beans"); })) << breadcrumb(w).toStdString();
    // A command's edit moves the caret too.
    p.keys("C-c C-t");
    EXPECT_EQ(position(w), positionOf(p.text(), p.caret())) << p.caret();
    p.clickAt(at(p.text(), u"Turn"));
    EXPECT_TRUE(until([&] { return breadcrumb(w) == QStringLiteral("Sow the beans \u203A Compost"); }));
    EXPECT_EQ(position(w), QStringLiteral("5:0"));
    p.clickAt(at(p.text(), u"Tools"));
    EXPECT_TRUE(until([&] { return breadcrumb(w) == QStringLiteral("Tools"); }));
    // The outline's bold entry and the backlinks' heading follow the same caret.
    const auto bold = [&w] {
        const QAbstractItemModel& model = *w.outline()->model();
        for (int i = 0; i < model.rowCount(); ++i) {
            if (model.index(i, 0).data(Qt::FontRole).value<QFont>().bold()) {
                return model.index(i, 0).data().toString().trimmed();
            }
        }
        return QString();
    };
    EXPECT_EQ(bold(), "Tools");
    EXPECT_TRUE(until([&] { return rows(w.backlinks()).value(0) == "Links to Tools"; }))
        << rows(w.backlinks()).join("|").toStdString();
    p.keys("C-p");
    EXPECT_EQ(bold(), "Compost");

    // A newly opened file shows its own heading and place.
    p.open("notes/shed.org");
    EXPECT_TRUE(until([&] { return breadcrumb(w) == QStringLiteral("Shed"); })) << breadcrumb(w).toStdString();
    EXPECT_EQ(position(w), positionOf(p.text(), p.caret()));
}

TEST(WindowKeys, CommandClickOpensALinkAndAPlainClickOnlyMovesTheCaret) {
    Program p;
    p.open("notes/garden.org");
    const std::int64_t link = at(p.text(), u"file:shed.org", 3);
    p.clickAt(link);
    EXPECT_EQ(p.app->session().path(), p.path("notes/garden.org"));
    EXPECT_EQ(p.caret(), link);
    p.clickAt(link, Qt::ControlModifier);
    EXPECT_TRUE(until([&] { return p.app->session().path() == p.path("notes/shed.org"); }));
}

TEST(WindowKeys, EchoPromptCancelsWithControlGAndTheBoardCommandOpensItsWindow) {
    Program p;
    p.open("notes/garden.org");
    p.clickAt(at(p.text(), u"Tools"));
    p.keys("C-c C-q"); // asks for tags
    ASSERT_TRUE(until([&] { return p.app->commands().prompt().has_value(); }));
    p.keys("C-g");
    EXPECT_FALSE(p.app->commands().prompt().has_value());
    EXPECT_TRUE(p.textView() && p.textView()->hasFocus());

    p.window->controller()->perform(u"app.board");
    EXPECT_TRUE(until([] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("board") && w->isVisible()) return true;
        return false;
    }));
}

TEST(WindowKeys, ControlXControlCQuits) {
    Program p;
    p.open("notes/garden.org");
    p.keys("C-x C-c");
    EXPECT_NE(u8(p.app->commands().message().value_or(u"")), "C-x C-c is undefined");
    // Nothing is unsaved, so nothing is asked: the window goes.
    EXPECT_TRUE(until([&] { return !p.window->isVisible(); }));
}

// The TODO keywords of a config.toml written before the start, and a change of
// them while the file is open, reach the file's C-c C-t.
TEST(WindowKeys, TodoKeywordsOfTheConfigurationReachOpenFiles) {
    Program p("org-todo-keywords = \"TODO NEXT | DONE\"\n");
    p.open("notes/shed.org");
    p.keys("C-c C-t C-c C-t");
    EXPECT_TRUE(p.text().starts_with(u"* NEXT Shed\n")) << u8(p.text());
    p.app->settings().set("todoKeywords", std::u16string(u"TODO WAIT | DONE"));
    QApplication::processEvents();
    // NEXT is a word of the title now; the second keyword is WAIT.
    p.keys("C-c C-t C-c C-t");
    EXPECT_TRUE(p.text().starts_with(u"* WAIT NEXT Shed\n")) << u8(p.text());
}

TEST(WindowKeys, ElectricPairsInTheEditor) {
    for (const std::string preset : {"emacs", "doom"}) {
        SCOPED_TRACE(preset);
        Program p("[quivane]\nkeymap = \"" + preset + "\"\n");
        p.open("notes/shed.org");
        p.clickAt(at(p.text(), u"live.", 4));
        const bool vim = preset == "doom";
        if (vim) {
            p.keys("i");
        }
        p.keys("( x )"); // the closer comes with the opener, and typing it steps over it
        EXPECT_NE(p.text().find(u"live(x)."), std::u16string::npos) << u8(p.text());
        p.keys("[ DEL"); // an empty pair goes as one
        EXPECT_NE(p.text().find(u"live(x)."), std::u16string::npos) << u8(p.text());
        if (vim) {
            // The insert session is one change.
            p.keys("ESC u");
            EXPECT_NE(p.text().find(u"live."), std::u16string::npos) << u8(p.text());
        } else {
            // One key, one step.
            p.keys("C-/");
            EXPECT_NE(p.text().find(u"live(x)[]."), std::u16string::npos) << u8(p.text());
            p.keys("C-/");
            EXPECT_NE(p.text().find(u"live(x)."), std::u16string::npos) << u8(p.text());
        }
    }
}

// An Alt that acts as Meta makes a command key: one that no command has
// leaves the text alone instead of typing its bare letter (M-g g, go to line
// elsewhere, put "gg" into the file), while a plain key still types.
TEST(WindowKeys, MetaKeysNoCommandHasTypeNothing) {
    for (const std::string preset : {"emacs", "mac"}) {
        SCOPED_TRACE(preset);
        Program p("[quivane]\nkeymap = \"" + preset + "\"\n");
        p.open("notes/shed.org");
        const std::u16string text = p.text();
        const std::int64_t where = at(text, u"Where");
        p.clickAt(where);
        p.keys("M-g M-j M-G");
        EXPECT_EQ(p.text(), text) << u8(p.text());
        p.keys("x");
        std::u16string typed = text;
        typed.insert(static_cast<std::size_t>(where), u"x");
        EXPECT_EQ(p.text(), typed) << u8(p.text());
    }
}

// Copy, paste and undo by each preset's own keys, and the Edit menu in every preset.
TEST(WindowKeys, CopyPasteAndUndoInEveryPreset) {
    struct Case {
        const char* preset;
        const char* selectCopy; // selects "Shed" and copies it
        const char* paste;      // at the full stop of "live."
        const char* pasted;
        const char* undo;
        const char* redo;
    };
    const Case cases[] = {
        {"emacs", "C-SPC C-f C-f C-f C-f M-w", "C-y", "liveShed.", "C-/", nullptr},
        {"mac", "S-<right> S-<right> S-<right> S-<right> C-c", "C-v", "liveShed.", "C-z", "C-S-z"},
        {"mac", "S-<right> S-<right> S-<right> S-<right> s-c", "s-v", "liveShed.", "s-z", "s-S-z"},
        // Vim puts after the character under the block caret.
        {"doom", "v l l l y", "p", "live.Shed", "u", "C-r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.preset) + " " + c.selectCopy);
        Program p(std::string("[quivane]\nkeymap = \"") + c.preset + "\"\n");
        p.open("notes/shed.org");
        p.clickAt(2);
        p.keys(c.selectCopy);
        if (std::string(c.preset) != "doom") {
            EXPECT_EQ(QApplication::clipboard()->text(), "Shed");
        }
        p.clickAt(at(p.text(), u"live.", 4));
        p.keys(c.paste);
        EXPECT_NE(p.text().find(utf8ToUtf16(c.pasted)), std::u16string::npos) << u8(p.text());
        p.keys(c.undo);
        EXPECT_EQ(p.text(), u"* Shed\nWhere the garden tools live.\n");
        if (c.redo) {
            p.keys(c.redo);
            EXPECT_NE(p.text().find(utf8ToUtf16(c.pasted)), std::u16string::npos) << u8(p.text());
        }

        QMenu* edit = nullptr;
        for (QAction* menu : p.window->menuBar()->actions()) {
            if (menu->text() == "&Edit") {
                edit = menu->menu();
            }
        }
        ASSERT_TRUE(edit);
        QStringList items;
        for (QAction* item : edit->actions()) {
            if (!item->isSeparator()) {
                items << item->text().section(QLatin1Char('\t'), 0, 0);
            }
        }
        EXPECT_EQ(items.mid(0, 6), (QStringList{"Undo", "Redo", "Cut", "Copy", "Paste", "Select All"}));
        // Each shows the keys the preset gives it, written as the menus write keys.
        const QString undoItem = edit->actions().front()->text();
        EXPECT_TRUE(undoItem.section(QLatin1Char('\t'), 1).contains(MenuKeys::text(utf8ToUtf16(c.undo))))
            << undoItem.toStdString();
    }
}

TEST(WindowKeys, VimChangeIsOneUndoAndOneRepeat) {
    Program p("[quivane]\nkeymap = \"doom\"\n");
    p.write("notes/words.org", "one two three\nfour five\nsix\n");
    p.open("notes/words.org");
    const std::u16string original = p.text();
    p.clickAt(at(original, u"two", 1));
    p.keys("c i w t o l d ESC");
    EXPECT_EQ(p.text(), u"one told three\nfour five\nsix\n");
    p.keys("u");
    EXPECT_EQ(p.text(), original) << u8(p.text());
    p.keys("C-r");
    EXPECT_EQ(p.text(), u"one told three\nfour five\nsix\n");
    p.keys("w .");
    EXPECT_EQ(p.text(), u"one told told\nfour five\nsix\n") << u8(p.text());
    p.keys("j d d");
    EXPECT_EQ(p.text(), u"one told told\nsix\n") << u8(p.text());
    p.keys("u");
    EXPECT_EQ(p.text(), u"one told told\nfour five\nsix\n");
    EXPECT_EQ(p.caret(), at(p.text(), u"four")) << p.caret();
}

// The first key after a save marks the buffer unsaved again in the title,
// the mode line and its tab; the tab strip keeps its tabs and changes only
// the dot, and a save takes every mark back.
TEST(WindowTerminal, TheMarksOfUnsavedChangesComeAndGoWithTheTabsKept) {
    Program p("[quivane]\nsave = \"explicit\"\n");
    p.open("notes/garden.org");
    BufferTabs* tabs = p.window->findChild<BufferTabs*>();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->labels(), QStringList{"garden.org"});
    const QPointer<QWidget> tab = tabs->tab(0);
    const auto dot = [&] { return static_cast<QToolButton*>(tabs->closeButton(0))->text() == QStringLiteral("●"); };
    ModeLine* line = p.window->modeLine();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_FALSE(p.window->isWindowModified());
        EXPECT_FALSE(line->unsavedMark()->isVisibleTo(line));
        EXPECT_FALSE(dot());
        p.keys("x");
        EXPECT_TRUE(p.window->isWindowModified());
        EXPECT_TRUE(line->unsavedMark()->isVisibleTo(line));
        EXPECT_TRUE(dot());
        EXPECT_EQ(tabs->closeButton(0)->accessibleName(), QStringLiteral("Close garden.org, unsaved"));
        p.keys("C-x C-s");
        ASSERT_TRUE(until([&] { return !p.window->isWindowModified(); }));
        EXPECT_FALSE(line->unsavedMark()->isVisibleTo(line));
        EXPECT_FALSE(dot());
        EXPECT_EQ(tabs->tab(0), tab.data());
    }
}

TEST(WindowTerminal, TitleMarksUnsavedChangesAndSearchShowsLinkDescriptions) {
    Program p("[quivane]\nsave = \"explicit\"\n");
    p.write("notes/links.org", "* Linked\nSee [[file:shed.org][the shed list]] for spades.\n");
    p.open("notes/garden.org");
    EXPECT_FALSE(p.window->isWindowModified());
    p.keys("x");
    EXPECT_TRUE(p.window->isWindowModified());
    EXPECT_TRUE(p.window->windowTitle().contains(QStringLiteral("[*]"))) << p.window->windowTitle().toStdString();

    ASSERT_TRUE(until([&] { return p.app->workspace()->files().size() >= 4; }));
    p.window->searchField()->setText(QStringLiteral("spades"));
    ASSERT_TRUE(until([&] { return p.window->searchResults()->count() > 0; }));
    const QString row = p.window->searchResults()->item(0)->text();
    EXPECT_TRUE(row.contains(QStringLiteral("the shed list"))) << row.toStdString();
    EXPECT_FALSE(row.contains(QStringLiteral("[["))) << row.toStdString();
}

} // namespace
} // namespace quivane
