#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/Utf.h"
#include "OrgPresentation/Display/Folding.h"
#include "Quivane/Sidebar/Sidebar.h"
#include "Quivane/Sidebar/SidebarBar.h"
#include "Quivane/Sidebar/SidebarModel.h"
#include "Quivane/Window/BacklinksQuery.h"
#include "Quivane/Window/MainController.h"
#include "Quivane/Window/OutlineModel.h"
#include "Quivane/Window/SidePanes.h"
#include "tests/Quivane/WindowTesting.h"

namespace quivane {
namespace {

using namespace window_testing;

using Files = std::vector<std::pair<std::string, std::string>>;

// The program on a folder "w" of the test's own, driven through the sidebar.
struct Side {
    Program p;
    fs::path w = p.root / "w";

    explicit Side(const Files& files) {
        for (const auto& [name, text] : files)
            p.write("w/" + name, text);
        // The desktop's Trash of this test: the home trash, on the same disk.
        fs::create_directories(p.root / "xdg");
        ::setenv("XDG_DATA_HOME", (p.root / "xdg").c_str(), 1);
        p.show();
        p.app->open({w.string()});
        until([this] { return !p.app->workspace()->rootPaths().empty() && model().rowCount() == 1; });
    }
    ~Side() { ::unsetenv("XDG_DATA_HOME"); }

    Sidebar& sidebar() const { return *p.window->sidebar(); }
    SidebarModel& model() const { return *sidebar().model(); }
    std::string at(const std::string& name) const { return (w / name).string(); }

    // A click on a row through the window, as the pointer gives it.
    void click(const std::string& path, Qt::MouseButton button) {
        QTreeView* view = sidebar().view();
        const QModelIndex index = model().indexOf(path);
        EXPECT_TRUE(index.isValid()) << path;
        view->scrollTo(index);
        QApplication::processEvents();
        const QPoint point = view->viewport()->mapTo(p.window, view->visualRect(index).center());
        QTest::mouseClick(p.window->windowHandle(), button, {}, point);
        QApplication::processEvents();
    }
    // Right-clicks a row and chooses an item of its menu.
    void menu(const std::string& path, const QString& item) {
        click(path, Qt::RightButton);
        QMenu* shown = nullptr;
        until([&] { return (shown = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; });
        ASSERT_TRUE(shown) << "no menu on " << path;
        for (QAction* action : shown->actions()) {
            if (action->text() == item) {
                QTest::mouseClick(shown, Qt::LeftButton, {}, shown->actionGeometry(action).center());
                QApplication::processEvents();
                return;
            }
        }
        ADD_FAILURE() << "no item " << item.toStdString();
        shown->close();
    }
    template <typename T> T* top(const char* name) {
        T* found = nullptr;
        until([&] {
            found = p.window->findChild<T*>(QString::fromLatin1(name));
            return found && found->isVisible();
        });
        return found;
    }
    // Types a name into the name dialog and presses Return.
    void name(const std::string& text) {
        auto* dialog = top<QDialog>("fileNameDialog");
        ASSERT_TRUE(dialog);
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileName"));
        field->selectAll();
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Delete);
        for (const char c : text)
            QTest::keyClick(dialog->windowHandle(), c);
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
        QApplication::processEvents();
    }
    void press(QMessageBox* box, const QString& button) {
        for (QAbstractButton* b : box->buttons()) {
            if (b->text().remove(QLatin1Char('&')) == button) {
                QTest::mouseClick(box->windowHandle(), Qt::LeftButton, {}, b->mapTo(box, b->rect().center()));
                QApplication::processEvents();
                return;
            }
        }
        ADD_FAILURE() << "no button " << button.toStdString();
    }
    // The failure alert's message, after which it is closed with OK.
    QString failure() {
        auto* box = top<QMessageBox>("fileFailure");
        if (!box) return {};
        const QString text = box->windowTitle() + " | " + box->informativeText();
        press(box, QStringLiteral("OK"));
        until([&] { return !p.window->findChild<QMessageBox*>(QStringLiteral("fileFailure")); });
        return text;
    }
};

TEST(SidebarWindow, AFullIndexDiskStillListsTheFolderAndSaysSoLastingly) {
    Program p;
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "* Heading " + std::to_string(i) + " with words to index\n";
    p.write("w/a.org", text);
    p.show();
    p.app->workspace()->index().limitPages(1);
    p.app->open({(p.root / "w").string()});
    Sidebar& sidebar = *p.window->sidebar();
    until([&] { return sidebar.model()->indexOf((p.root / "w" / "a.org").string()).isValid(); });
    auto* notice = sidebar.findChild<QLabel*>(QStringLiteral("indexNotice"));
    ASSERT_TRUE(notice);
    ASSERT_TRUE(until([&] { return notice->isVisible(); }));
    EXPECT_EQ(notice->text(), QStringLiteral("The index could not be written: the disk is full."));
}

TEST(SidebarWindow, NewFileCreatesOpensAndSelectsItAndRefusesBadNames) {
    Side s(Files{{"notes/a.org", "* A\n"}});
    s.menu(s.w.string(), QStringLiteral("New File…"));
    s.name("  plan  ");
    const std::u16string plan = fs::path(s.at("plan.org")).u16string();
    ASSERT_TRUE(until([&] { return s.p.app->session().path() == plan; }));
    EXPECT_TRUE(fs::exists(s.at("plan.org")));
    EXPECT_EQ(s.p.window->controller()->selectedFile(), plan);
    EXPECT_EQ(s.sidebar().view()->currentIndex().data(SidebarModel::filePathRole).toString().toStdU16String(),
              plan);

    // On a file row the new file goes beside it, folders made as needed.
    s.menu(s.at("notes/a.org"), QStringLiteral("New File…"));
    s.name("a/b/c");
    ASSERT_TRUE(until([&] { return fs::exists(s.at("notes/a/b/c.org")); }));

    s.menu(s.w.string(), QStringLiteral("New File…"));
    s.name("../x");
    EXPECT_EQ(s.failure(), "Couldn't change the file | Not a file name: ../x");
    s.menu(s.w.string(), QStringLiteral("New File…"));
    s.name("plan");
    EXPECT_EQ(s.failure(), "Couldn't change the file | plan.org already exists.");
    EXPECT_FALSE(fs::exists(s.p.root / "x.org"));
}

TEST(SidebarWindow, RenamingAFolderReopensItsDocumentsUnderTheNewPath) {
    Side s(Files{{"a/b/c.org", "* C\n"}, {"a/other.org", "* O\n"}, {"top.org", "* T\n"}});
    s.p.window->selectFile(fs::path(s.at("a/other.org")).u16string());
    s.p.window->selectFile(fs::path(s.at("a/b/c.org")).u16string());
    ASSERT_TRUE(until([&] { return s.p.app->session().path() == fs::path(s.at("a/b/c.org")).u16string(); }));
    s.menu(s.at("a"), QStringLiteral("Rename…"));
    s.name("d");
    const std::u16string moved = fs::path(s.at("d/b/c.org")).u16string();
    ASSERT_TRUE(until([&] { return s.p.app->session().path() == moved; }));
    const std::vector<std::u16string> open = s.p.app->session().openPaths();
    EXPECT_NE(std::find(open.begin(), open.end(), fs::path(s.at("d/other.org")).u16string()), open.end());
    EXPECT_EQ(std::find(open.begin(), open.end(), fs::path(s.at("a/b/c.org")).u16string()), open.end());
    EXPECT_EQ(s.p.window->controller()->selectedFile(), moved);
    EXPECT_TRUE(fs::exists(s.at("d/b/c.org")));

    s.menu(s.at("top.org"), QStringLiteral("Rename…"));
    s.name("a/b");
    EXPECT_EQ(s.failure(), "Couldn't change the file | Not a file name: a/b");
}

TEST(SidebarWindow, TrashingAsksThenMovesToTheTrashAndAFailedTrashKeepsTheText) {
    Side s(Files{{"keep.org", "* K\n"}, {"gone.org", "* G\n"}});
    DocumentSession& document = s.p.window->controller()->document();
    document.setSaveMode(SaveMode::explicit_);
    s.p.open("w/gone.org");
    s.p.keys("C-e x");
    ASSERT_TRUE(until([&] { return !s.p.app->session().dirtyPaths().empty(); }));

    s.menu(s.at("gone.org"), QStringLiteral("Move to Trash…"));
    auto* ask = s.top<QMessageBox>("trashConfirmation");
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->text(), "Move “gone.org” to the Trash?");
    EXPECT_EQ(ask->informativeText(), "Unsaved changes to the open file will be lost.");
    s.press(ask, QStringLiteral("Cancel"));

    // The desktop refuses: the file stays, and its document stays open with its text.
    s.p.app->workspace()->trasher = [](const std::string&) {
        throw std::runtime_error("The Trash is full.");
    };
    s.menu(s.at("gone.org"), QStringLiteral("Move to Trash…"));
    s.press(s.top<QMessageBox>("trashConfirmation"), QStringLiteral("Move to Trash"));
    EXPECT_EQ(s.failure(), "Couldn't change the file | The Trash is full.");
    EXPECT_EQ(s.p.app->session().path(), fs::path(s.at("gone.org")).u16string());
    EXPECT_EQ(s.p.text(), u"* Gx\n");
    EXPECT_TRUE(fs::exists(s.at("gone.org")));

    s.p.app->workspace()->trasher = nullptr;
    s.menu(s.at("keep.org"), QStringLiteral("Move to Trash…"));
    ask = s.top<QMessageBox>("trashConfirmation");
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->informativeText(), "You can put it back from the Trash in the file manager.");
    s.press(ask, QStringLiteral("Cancel"));
    s.menu(s.at("gone.org"), QStringLiteral("Move to Trash…"));
    s.press(s.top<QMessageBox>("trashConfirmation"), QStringLiteral("Move to Trash"));
    ASSERT_TRUE(until([&] { return !fs::exists(s.at("gone.org")); }));
    EXPECT_TRUE(fs::exists(s.p.root / "xdg/Trash/files/gone.org"));
    EXPECT_EQ(s.p.app->session().path(), std::nullopt);
    EXPECT_EQ(s.p.window->controller()->selectedFile(), std::nullopt);
}

// A closed buffer leaves no row chosen behind it: a click on that row, the
// only way back to the file from the sidebar, opens it again.
TEST(SidebarWindow, TheRowOfAClosedBufferOpensItAgainOnAClick) {
    Side s(Files{{"a.org", "* A\n"}, {"b.org", "* B\n"}});
    const std::u16string a = fs::path(s.at("a.org")).u16string();
    const std::u16string b = fs::path(s.at("b.org")).u16string();
    const auto chosen = [&] { return s.sidebar().view()->selectionModel()->selectedIndexes().size(); };
    s.click(s.at("b.org"), Qt::LeftButton);
    s.click(s.at("a.org"), Qt::LeftButton);
    ASSERT_TRUE(until([&] { return s.p.app->session().path() == a; }));

    // Another buffer takes the pane: the sidebar follows it.
    s.p.keys("C-x k");
    ASSERT_TRUE(until([&] { return s.p.app->session().path() == b; }));
    EXPECT_EQ(s.p.window->controller()->selectedFile(), b);

    // The last one goes: nothing is chosen, and its row brings it back.
    s.p.keys("C-x k");
    ASSERT_TRUE(until([&] { return s.p.app->session().path() == std::nullopt; }));
    EXPECT_EQ(s.p.window->controller()->selectedFile(), std::nullopt);
    EXPECT_EQ(chosen(), 0);
    s.click(s.at("b.org"), Qt::LeftButton);
    EXPECT_TRUE(until([&] { return s.p.app->session().path() == b; }));
    EXPECT_EQ(chosen(), 1);
}

// The open folders and the selection of the tree, as the view holds them.
std::string shownState(const Sidebar& sidebar) {
    QStringList out;
    const SidebarModel& model = *sidebar.model();
    const std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int i = 0; i < model.rowCount(parent); ++i) {
            const QModelIndex at = model.index(i, 0, parent);
            if (sidebar.view()->isExpanded(at)) out << "open " + at.data(SidebarModel::pathRole).toString();
            walk(at);
        }
    };
    walk({});
    for (const QModelIndex& at : sidebar.view()->selectionModel()->selectedIndexes())
        out << "selected " + at.data(SidebarModel::pathRole).toString();
    out << "current " + sidebar.view()->currentIndex().data(SidebarModel::pathRole).toString();
    return out.join(QStringLiteral("\n")).toStdString();
}

TEST(SidebarWindow, ChangedFilesKeepOpenAndSelectedWhatAFullRebuildWould) {
    Side s(Files{{"a/b/x.org", "* X\n"}, {"a/y.org", "* Y\n"}, {"c/z.org", "* Z\n"}, {"top.org", "* T\n"}});
    // Showing the window's file opens its folders; a double click opens another.
    s.sidebar().setSelection(utf8ToUtf16(s.at("a/b/x.org")));
    const QTreeView* view = s.sidebar().view();
    const QModelIndex c = s.model().indexOf(s.at("c"));
    const QPoint point = view->viewport()->mapTo(s.p.window, view->visualRect(c).center());
    QTest::mouseDClick(s.p.window->windowHandle(), Qt::LeftButton, {}, point);
    ASSERT_TRUE(until([&] { return view->isExpanded(s.model().indexOf(s.at("c"))); }));

    for (const auto& [remove, add] :
         {std::pair{"top.org", "a/b/new.org"}, std::pair{"a/b/x.org", "d/e/w.org"}}) {
        fs::remove(s.w / remove);
        s.p.write("w/" + std::string(add), "* New\n");
        s.p.app->workspace()->refresh();
        ASSERT_TRUE(until([&] {
            return s.model().indexOf(s.at(add)).isValid() && !s.model().indexOf(s.at(remove)).isValid();
        })) << add;
        const std::string changed = shownState(s.sidebar());
        s.model().setRoots({}); // every row made again from the workspace
        s.sidebar().rebuild();
        EXPECT_EQ(changed, shownState(s.sidebar())) << add;
    }
    EXPECT_TRUE(view->isExpanded(s.model().indexOf(s.at("a/b"))));
    EXPECT_TRUE(view->isExpanded(s.model().indexOf(s.at("c"))));
}

TEST(SidebarWindow, CollapsedRootsAreRememberedAndTheBarSwitchesToTheAgenda) {
    Side s(Files{{"a.org", "* A\n"}});
    SettingsStore& settings = s.p.app->settings();
    const std::string w = s.w.string();
    settings.set("collapsedFolders", utf8ToUtf16("\n/elsewhere\n\n" + w + "\n"));
    QApplication::processEvents();
    QTreeView* view = s.sidebar().view();
    EXPECT_FALSE(view->isExpanded(s.model().index(0, 0)));
    s.menu(w, QStringLiteral("Expand"));
    EXPECT_TRUE(view->isExpanded(s.model().index(0, 0)));
    EXPECT_EQ(settings.string("collapsedFolders"), u"/elsewhere");
    s.menu(w, QStringLiteral("Collapse"));
    EXPECT_EQ(settings.string("collapsedFolders"), utf8ToUtf16("/elsewhere\n" + w));

    QToolButton* toggle = s.sidebar().bar()->switchButton();
    EXPECT_EQ(toggle->text(), "Show Agenda");
    QTest::mouseClick(s.p.window->windowHandle(), Qt::LeftButton, {},
                      toggle->mapTo(s.p.window, toggle->rect().center()));
    ASSERT_TRUE(until([&] { return s.p.window->leftColumn()->currentWidget() != &s.sidebar(); }));
    auto* back = s.p.window->leftColumn()->currentWidget()->findChild<SidebarBar*>()->switchButton();
    EXPECT_EQ(back->text(), "Show Files");
    QTest::mouseClick(s.p.window->windowHandle(), Qt::LeftButton, {},
                      back->mapTo(s.p.window, back->rect().center()));
    EXPECT_TRUE(until([&] { return s.p.window->leftColumn()->currentWidget() == &s.sidebar(); }));

    // Removing the root from the sidebar leaves the folder on disk.
    EXPECT_TRUE(s.sidebar().removeButton()->isEnabled());
    s.menu(w, QStringLiteral("Remove from Sidebar…"));
    auto* remove = s.top<QMessageBox>("removeRoot");
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->informativeText(), "The folder and its files stay on disk.");
    s.press(remove, QStringLiteral("Remove"));
    EXPECT_TRUE(until([&] { return s.model().rowCount() == 0; }));
    EXPECT_TRUE(fs::exists(s.at("a.org")));
    EXPECT_FALSE(s.sidebar().removeButton()->isEnabled());
}

// What an outline row shows and hands out.
struct Row {
    QString text;
    int indent = 0;
    qlonglong start = 0;
    bool bold = false;
    bool operator==(const Row&) const = default;
};

Row rowAt(const QAbstractItemModel& model, int row) {
    const QModelIndex at = model.index(row, 0);
    return {at.data().toString(), at.data(OutlineColumn::indentRole).toInt(),
            at.data(OutlineModel::startRole).toLongLong(), at.data(Qt::FontRole).value<QFont>().bold()};
}

std::vector<Row> shownRows(const QAbstractItemModel& model) {
    std::vector<Row> out;
    for (int i = 0; i < model.rowCount(); ++i)
        out.push_back(rowAt(model, i));
    return out;
}

// The rows as a view knows them: read once, then changed only as the
// model's signals say, so a change the model makes without announcing it
// shows up as a difference.
struct Mirror {
    std::vector<Row> rows;
    int resets = 0;
    int inserted = 0;
    int removed = 0;

    explicit Mirror(const QAbstractItemModel& model) : rows(shownRows(model)) {
        QObject::connect(&model, &QAbstractItemModel::modelReset, [this, &model] {
            ++resets;
            rows = shownRows(model);
        });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                         [this, &model](const QModelIndex&, int first, int last) {
                             inserted += last - first + 1;
                             for (int i = first; i <= last; ++i)
                                 rows.insert(rows.begin() + i, rowAt(model, i));
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                         [this](const QModelIndex&, int first, int last) {
                             removed += last - first + 1;
                             rows.erase(rows.begin() + first, rows.begin() + last + 1);
                         });
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [this, &model](const QModelIndex& from, const QModelIndex& to) {
                             for (int i = from.row(); i <= to.row(); ++i)
                                 rows.at(std::size_t(i)) = rowAt(model, i);
                         });
    }
};

// The rows a column filled afresh from the text and caret would show.
std::vector<Row> freshRows(const std::u16string& text, std::int64_t caret) {
    auto entries = std::make_shared<const std::vector<OutlineEntry>>(
        Presentation::outline(OrgParser::parse(text, OrgSettings::defaults())));
    OutlineModel fresh;
    fresh.setEntries(entries, true);
    fresh.setCurrent(BacklinksQuery::currentHeading(*entries, caret));
    return shownRows(fresh);
}

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.text.toStdString() << "@" << row.start << "+" << row.indent << (row.bold ? " bold" : "");
}

// A click on an outline row through the window, as the pointer gives it.
void clickRow(Program& p, OutlineColumn* outline, int row) {
    const QModelIndex index = outline->model()->index(row, 0);
    outline->scrollTo(index);
    QApplication::processEvents();
    QTest::mouseClick(p.window->windowHandle(), Qt::LeftButton, {},
                      outline->viewport()->mapTo(p.window, outline->visualRect(index).center()));
}

TEST(SidebarWindow, OutlineIndentsByLevelRevealsAndNamesItsEmptyStates) {
    Side s(Files{{"o.org", "* A\n** B\n**** C\n* \n"}, {"notes.md", "# md\n"}, {"empty.org", ""}});
    s.p.open("w/o.org");
    OutlineColumn* outline = s.p.window->outline();
    ASSERT_TRUE(until([&] { return outline->model()->rowCount() == 4; }));
    QStringList titles;
    QList<int> indents;
    for (const Row& row : shownRows(*outline->model())) {
        titles << row.text;
        indents << row.indent;
    }
    EXPECT_EQ(titles, (QStringList{"A", "B", "C", "(untitled)"}));
    EXPECT_EQ(indents, (QList<int>{0, 12, 36, 0}));
    clickRow(s.p, outline, 2);
    EXPECT_TRUE(until([&] { return s.p.caret() == 9; })) << s.p.caret();
    EXPECT_TRUE(s.p.textView()->hasFocus());
    EXPECT_EQ(shownRows(*outline->model()), freshRows(s.p.text(), 9));

    // From the keyboard: Down moves along the rows, Return goes to the
    // heading and hands the keys back to the text.
    outline->setFocus(Qt::TabFocusReason);
    outline->setCurrentIndex(outline->model()->index(0, 0));
    s.p.key(Qt::Key_Down);
    EXPECT_TRUE(outline->hasFocus());
    EXPECT_EQ(s.p.caret(), 9) << "moving along the rows moved the caret";
    s.p.key(Qt::Key_Return);
    EXPECT_TRUE(until([&] { return s.p.caret() == 4; })) << s.p.caret();
    EXPECT_TRUE(s.p.textView()->hasFocus());
    EXPECT_TRUE(outline->model()->index(1, 0).data(Qt::FontRole).value<QFont>().bold());

    const auto placeholder = [&] {
        QWidget* shown = outline->placeholder();
        QStringList texts;
        if (shown) {
            for (QLabel* label : shown->findChildren<QLabel*>()) {
                if (!label->text().isEmpty()) texts << label->text();
            }
        }
        return texts;
    };
    EXPECT_TRUE(placeholder().isEmpty());
    s.p.window->selectFile(fs::path(s.at("empty.org")).u16string());
    EXPECT_TRUE(until([&] { return placeholder() == QStringList{"No headings"}; }))
        << placeholder().join("|").toStdString();
    s.p.window->selectFile(fs::path(s.at("notes.md")).u16string());
    EXPECT_TRUE(until([&] {
        return placeholder() == (QStringList{"No outline", "Only org files have an outline."});
    })) << placeholder().join("|").toStdString();
}

// Edits typed into a large outline end in the rows a fresh fill of the new
// text shows, each announced as the rows it added, removed or changed: the
// list never starts over while the same file is shown. The bold row follows
// the caret.
TEST(SidebarWindow, OutlineRowsFollowEditsAsAFreshFillShowsThem) {
    constexpr int headings = 3000;
    std::string text;
    for (int i = 0; i < headings; ++i) {
        text += (i % 3 == 1 ? "** H" : "* H") + std::to_string(i) + "\nbody\n";
    }
    Side s(Files{{"big.org", text}});
    s.p.open("w/big.org");
    OutlineColumn* outline = s.p.window->outline();
    QAbstractItemModel& model = *outline->model();
    ASSERT_TRUE(until([&] { return model.rowCount() == headings; }));
    const Mirror mirror(model);
    const auto settled = [&](int rows) {
        return until(
            [&] { return model.rowCount() == rows && mirror.rows == freshRows(s.p.text(), s.p.caret()); });
    };
    const auto offset = [&](const std::u16string& what) {
        return static_cast<std::int64_t>(s.p.text().find(what));
    };

    // A new heading typed in the middle.
    s.p.clickAt(offset(u"\n* H1500\n"));
    s.p.key(Qt::Key_Return);
    s.p.type("* New");
    EXPECT_TRUE(settled(headings + 1));
    EXPECT_EQ(model.index(1500, 0).data().toString(), "New");
    EXPECT_TRUE(model.index(1500, 0).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(mirror.inserted, 1);

    // A heading renamed, and one whose level changes.
    s.p.clickAt(offset(u"\n* H9\n") + 5);
    s.p.type("x");
    s.p.clickAt(offset(u"\n* H2000\n") + 1);
    s.p.type("*");
    EXPECT_TRUE(settled(headings + 1));
    EXPECT_EQ(model.index(9, 0).data().toString(), "H9x");
    EXPECT_EQ(model.index(2001, 0).data(OutlineColumn::indentRole).toInt(), 12);

    // A heading deleted with its line.
    s.p.clickAt(offset(u"\n* H30\n") + 1);
    s.p.key(Qt::Key_Down, Qt::ShiftModifier);
    s.p.key(Qt::Key_Backspace);
    EXPECT_TRUE(settled(headings));
    EXPECT_EQ(model.index(30, 0).data().toString(), "H31");
    EXPECT_EQ(mirror.removed, 1);

    // The caret's row follows clicks in the text, and a click on a row.
    s.p.clickAt(offset(u"\n** H100\n") + 3);
    EXPECT_TRUE(settled(headings));
    clickRow(s.p, outline, 2500);
    EXPECT_TRUE(until(
        [&] { return s.p.caret() == model.index(2500, 0).data(OutlineModel::startRole).toLongLong(); }));
    EXPECT_TRUE(settled(headings));
    EXPECT_TRUE(model.index(2500, 0).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(mirror.resets, 0);
}

// The parts of a widget painted since it was last asked.
struct PaintedRegion : QObject {
    QRegion painted;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

// A letter typed in a title moves every heading below it in the text, but
// only the row typed in shows anything new: the rows in sight below it are
// not painted again (each a title laid out and elided, at every pause).
TEST(SidebarWindow, ATitleTypedInPaintsOnlyItsOutlineRow) {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "* H" + std::to_string(i) + "\nbody\n";
    }
    Side s(Files{{"rows.org", text}});
    s.p.open("w/rows.org");
    OutlineColumn* outline = s.p.window->outline();
    QAbstractItemModel& model = *outline->model();
    ASSERT_TRUE(until([&] { return model.rowCount() == 40; }));
    s.p.clickAt(static_cast<std::int64_t>(s.p.text().find(u"\n* H2\n")) + 5);
    ASSERT_TRUE(until([&] { return model.index(2, 0).data(Qt::FontRole).value<QFont>().bold(); }));
    const QRect below = outline->visualRect(model.index(6, 0));
    ASSERT_TRUE(outline->viewport()->rect().intersects(below)) << "the rows below must be in sight";
    PaintedRegion seen;
    outline->viewport()->installEventFilter(&seen);
    s.p.type("x");
    ASSERT_TRUE(until([&] { return model.index(2, 0).data().toString() == "H2x"; }));
    EXPECT_TRUE(until([&] { return seen.painted.intersects(outline->visualRect(model.index(2, 0))); }));
    EXPECT_EQ(model.index(6, 0).data(OutlineModel::startRole).toLongLong(),
              static_cast<qlonglong>(s.p.text().find(u"* H6\n")));
    EXPECT_FALSE(seen.painted.intersects(below)) << "a row that only moved in the text was painted again";
    outline->viewport()->removeEventFilter(&seen);
}

// A file with more headings than the model compares at once: the lists are
// compared on a worker, and each edit (a heading added or removed, a title
// or a body line typed in, an undo) still ends in the rows a fresh fill
// shows, announced row by row, with the bold row on the caret's heading.
TEST(SidebarWindow, ALargeOutlineComparedAsideFollowsEditsAndUndo) {
    constexpr int headings = 60000;
    static_assert(headings > static_cast<int>(OutlineModel::comparedAside));
    std::string text;
    for (int i = 0; i < headings; ++i) {
        text += (i % 3 == 1 ? "** H" : "* H") + std::to_string(i) + (i % 1000 == 0 ? "\nbody\n" : "\n");
    }
    // Outside the workspace: indexing a file this large, saved after every
    // burst of keys, would outlast the test.
    Side s(Files{{"a.org", "* A\n"}});
    s.p.write("alone/large.org", text);
    s.p.open("alone/large.org");
    OutlineColumn* outline = s.p.window->outline();
    auto* shown = qobject_cast<OutlineModel*>(outline->model());
    ASSERT_TRUE(shown);
    ASSERT_TRUE(until([&] { return shown->rowCount() == headings; }));
    const Mirror mirror(*shown);
    const auto offset = [&](const std::u16string& what) {
        return static_cast<std::int64_t>(s.p.text().find(what));
    };
    struct Step {
        const char* name;
        std::function<void()> edit;
        int rows;
    };
    const std::vector<Step> steps{
        {"a heading typed in the middle",
         [&] {
             s.p.clickAt(offset(u"\n* H30000\n"));
             s.p.key(Qt::Key_Return);
             s.p.type("* New");
         },
         headings + 1},
        {"a title typed in",
         [&] {
             s.p.clickAt(offset(u"\n* H9\n") + 5);
             s.p.type("x");
         },
         headings + 1},
        {"a body line typed in, every offset below it moving",
         [&] {
             s.p.clickAt(offset(u"\nbody\n") + 2);
             s.p.type("y");
         },
         headings + 1},
        {"a heading joined to the line above",
         [&] {
             s.p.clickAt(offset(u"\n* H30\n") + 1);
             s.p.key(Qt::Key_Backspace);
         },
         headings},
        {"the deletion undone", [&] { s.p.keys("C-/"); }, headings + 1},
    };
    for (const Step& step : steps) {
        step.edit();
        const std::u16string now = s.p.text();
        const std::vector<OutlineEntry> fresh =
            Presentation::outline(OrgParser::parse(now, OrgSettings::defaults()));
        ASSERT_EQ(fresh.size(), static_cast<std::size_t>(step.rows)) << step.name;
        EXPECT_TRUE(until([&] { return shown->entries() == fresh; })) << step.name;
        EXPECT_EQ(mirror.rows, freshRows(now, s.p.caret())) << step.name;
    }
    EXPECT_NE(s.p.text().find(u"\n* H30\n"), std::u16string::npos);
    EXPECT_EQ(mirror.resets, 0);
}

// The bold row moves with the caret from heading to heading, and what the
// window shows of the column is what the column painted afresh shows.
TEST(SidebarWindow, TheBoldOutlineRowPaintsWhereTheCaretGoes) {
    Side s(Files{{"o.org", "* Alpha\nbody\n* Beta\nbody\n** Gamma\nbody\n"}});
    s.p.open("w/o.org");
    OutlineColumn* outline = s.p.window->outline();
    QAbstractItemModel& model = *outline->model();
    ASSERT_TRUE(until([&] { return model.rowCount() == 3; }));
    const auto shown = [&] {
        const QImage window = outline->screen()->grabWindow(s.p.window->winId()).toImage();
        const QRect at(outline->viewport()->mapTo(s.p.window, QPoint(0, 0)), outline->viewport()->size());
        return window.copy(at).convertToFormat(QImage::Format_RGB32);
    };
    const auto fresh = [&] {
        return outline->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    const auto bold = [&](int row) { return model.index(row, 0).data(Qt::FontRole).value<QFont>().bold(); };
    s.p.key(Qt::Key_Home, Qt::ControlModifier);
    for (int k = 0; k < 12; ++k) {
        const int row = s.p.caret() < 13 ? 0 : s.p.caret() < 25 ? 1 : 2;
        EXPECT_TRUE(until([&] { return bold(row); })) << "caret " << s.p.caret();
        EXPECT_TRUE(until([&] { return shown() == fresh(); })) << "caret " << s.p.caret();
        s.p.key(k < 6 ? Qt::Key_Down : Qt::Key_Up);
    }
    EXPECT_EQ(s.p.caret(), 0);
}

// The headings are walked on a worker after a pause in typing. A key typed
// while a walk waits wins: the walk of the older text is dropped, and the
// rows end as a walk of the final text on the spot has them, the places of
// the rows below an edit included.
TEST(SidebarWindow, OutlineWalkedOnAWorkerEndsWithTheLatestKey) {
    Side s(Files{{"o.org", "* A\nbody\n* B\n"}});
    s.p.open("w/o.org");
    OutlineColumn* outline = s.p.window->outline();
    QAbstractItemModel& model = *outline->model();
    ASSERT_TRUE(until([&] { return model.rowCount() == 2; }));
    auto walks = std::make_shared<ManualExecutor>();
    s.p.window->controller()->document().setExecutor(walks);
    s.p.window->controller()->document().setBackgroundOutlineSize(0);

    s.p.key(Qt::Key_End, Qt::ControlModifier);
    s.p.type("* C");
    ASSERT_TRUE(until([&] { return walks->pending() > 0; }));
    // Before the walk runs: a letter in the first heading moves every place below it.
    s.p.key(Qt::Key_Home, Qt::ControlModifier);
    s.p.key(Qt::Key_End);
    s.p.type("x");
    ASSERT_TRUE(walks->runNext());
    QApplication::processEvents();
    EXPECT_EQ(model.rowCount(), 2) << "the walk of the text before the last key was shown";

    ASSERT_TRUE(until([&] { return walks->pending() > 0; }));
    ASSERT_TRUE(walks->runNext());
    const std::u16string text = s.p.text();
    ASSERT_EQ(text, u"* Ax\nbody\n* B\n* C");
    ASSERT_TRUE(until([&] { return shownRows(model) == freshRows(text, s.p.caret()); })) << model.rowCount();
    EXPECT_EQ(model.rowCount(), 3);
    // A click on a row goes to the place it has now.
    clickRow(s.p, outline, 2);
    EXPECT_TRUE(until([&] { return s.p.caret() == 14; })) << s.p.caret();
}

} // namespace
} // namespace quivane
