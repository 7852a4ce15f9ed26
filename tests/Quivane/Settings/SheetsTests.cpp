/*
 * Drives the Emacs import sheet and the welcome sheet with simulated clicks and keys, then checks
 * what they show and what they leave in the settings and on disk. The import tests build their
 * sheet directly over a SettingsStore, while the Welcome fixture takes settings and workspace from
 * a whole Program; the last test opens both sheets from the windows instead. Widgets are mostly
 * found by object name, so those names are part of what is tested. Visibility checks depend on
 * show() having run first, because a child of a hidden window reports itself as not visible.
 */
#include <filesystem>
#include <fstream>

#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "OrgApp/Preferences/SettingsKeys.h"
#include "Quivane/Settings/PlatformTexts.h"
#include "Quivane/Settings/SettingsWindow.h"
#include "Quivane/Sheets/EmacsImportSheet.h"
#include "Quivane/Sheets/WelcomeSheet.h"
#include "tests/Quivane/WindowTesting.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;
using window_testing::Program;
using window_testing::until;

// A missing widget is reported by name and null is still returned. EXPECT_NE is used because
// gtest's ASSERT macros need a function returning void.
template <typename T = QWidget> T* child(QWidget* sheet, const char* name) {
    T* found = sheet->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// A null button ends only this helper, not the calling test. Events are processed afterwards so
// that work queued by the click can run before the next check.
void click(QWidget* button) {
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    QApplication::processEvents();
}

// Binary mode keeps line endings as they are on disk. A file that cannot be opened reads as an
// empty string.
std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The sheet gets a pointer to the store, so callers declare the store before the sheet and it is
// destroyed after it.
EmacsImportSheet::Options options(SettingsStore& store, const fs::path& config) {
    EmacsImportSheet::Options o;
    o.store = &store;
    o.directory = config;
    // With no locations to offer, the result does not depend on an Emacs configuration on the
    // machine running the test.
    o.locations = [] { return std::vector<fs::path>{}; };
    return o;
}

TEST(EmacsImportSheet, NothingFoundShowsThePlaceholderAndNoImport) {
    testing::app();
    SettingsStore store;
    EmacsImportSheet sheet(options(store, fs::temp_directory_path()));
    sheet.show();
    EXPECT_EQ(sheet.size(), QSize(640, 560));
    EXPECT_EQ(child<QStackedWidget>(&sheet, "")->currentWidget()->objectName(), "placeholder");
    EXPECT_EQ(child<QLabel>(&sheet, "caption")->text(), "");
    EXPECT_FALSE(child<QLabel>(&sheet, "footnote")->isVisible());
    EXPECT_FALSE(child<QPushButton>(&sheet, "import")->isEnabled());
}

TEST(EmacsImportSheet, DoomCaptionFootnoteAndSelection) {
    testing::app();
    SettingsStore store;
    EmacsImportSheet::Options o = options(store, fs::temp_directory_path());
    o.locations = [] { return std::vector<fs::path>{"/home/someone/.config/doom"}; };
    // This stub replaces the reader, so the directory above need not exist. The counts 12 and 3
    // come back in the two halves of the footnote.
    o.read = [](const fs::path&) {
        EmacsImport result;
        result.isDoom = true;
        result.skipped = 12;
        result.doomDefaultsLeftOut = 3;
        result.items = {{4, u"org-log-done", u"logDone = \"time\"", u"config.el:2",
                         EmacsImport::Change::Setting{u"org-log-done", TOML::Value(u"time")}}};
        return result;
    };
    EmacsImportSheet sheet(std::move(o));
    sheet.show();
    EXPECT_EQ(child<QLabel>(&sheet, "caption")->text(),
              "Reading /home/someone/.config/doom, with Doom's own org defaults");
    EXPECT_EQ(child<QLabel>(&sheet, "footnote")->text(),
              "12 variables not about org left alone; 3 Doom defaults quivane has no use for");
    auto* import = child<QPushButton>(&sheet, "import");
    EXPECT_TRUE(import->isEnabled());
    // Space on the item row unchecks it, and Import goes grey.
    auto* list = child<QListView>(&sheet, "items");
    list->setFocus();
    // The only item sits at row 1 of the model, not row 0; Space there empties the selection and a
    // second Space restores it.
    list->setCurrentIndex(list->model()->index(1, 0));
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_TRUE(sheet.selected().empty());
    EXPECT_FALSE(import->isEnabled());
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_TRUE(import->isEnabled());
    // With nothing counted the first clause stays, with a 0, and the Doom clause is dropped.
    EXPECT_EQ(EmacsImportSheet::footnote(EmacsImport{}), u"0 variables not about org left alone");
}

TEST(EmacsImportSheet, ImportingAFileShowsOnlyTheSummaryAndDone) {
    testing::app();
    // The process id keeps parallel runs apart, and remove_all clears what an earlier run with the
    // same id may have left.
    const fs::path root = fs::temp_directory_path() / ("quivane-import-sheet-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "config");
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the sheet reads it. One line is an org setting and the other is not, hence the
    // footnote's count of 1.
    std::ofstream(root / "init.el") << "(setq org-log-done 'time)\n(setq inhibit-startup-screen t)\n";
    SettingsStore store;
    EmacsImportSheet::Options o = options(store, root / "config");
    EmacsImportSheet sheet(std::move(o));
    sheet.show();
    sheet.read(root / "init.el");
    ASSERT_TRUE(sheet.result());
    EXPECT_FALSE(sheet.result()->items.empty());
    EXPECT_EQ(child<QLabel>(&sheet, "footnote")->text(), "1 variables not about org left alone");
    click(child(&sheet, "import"));
    ASSERT_TRUE(until([&] { return sheet.summary().has_value(); }));
    EXPECT_EQ(SettingsKeys::string(store, "logDone"), u"time");
    EXPECT_EQ(child<QStackedWidget>(&sheet, "")->currentWidget()->objectName(), "summary");
    EXPECT_FALSE(child<QLabel>(&sheet, "footnote")->isVisible());
    EXPECT_FALSE(child(&sheet, "import")->isVisible());
    EXPECT_FALSE(child(&sheet, "cancel")->isVisible());
    EXPECT_TRUE(child(&sheet, "done")->isVisible());
    click(child(&sheet, "done"));
    EXPECT_FALSE(sheet.isVisible());
    fs::remove_all(root);
}

// A welcome sheet whose home folder lies under the program's own root. Member order matters: base
// is built from program.root, and the sheet comes last so that it is destroyed before the
// settings, workspace and list it refers to.
struct Welcome {
    Program program;
    std::vector<std::u16string> opened;
    fs::path base = program.root / "home";
    std::unique_ptr<WelcomeSheet> sheet;

    Welcome() {
        fs::create_directories(base);
        WelcomeSheet::Options o;
        o.store = &program.app->settings();
        o.workspace = program.app->workspace();
        // Paths are only recorded here, not opened in a window. The callback holds this, so the
        // fixture has to stay where it was built.
        o.open = [this](const std::u16string& path) { opened.push_back(path); };
        o.base = base;
        sheet = std::make_unique<WelcomeSheet>(std::move(o));
        sheet->show();
        QApplication::processEvents();
    }
    // Returns a count rather than a yes or no, so a folder added twice shows up as 2.
    std::size_t roots(const fs::path& folder) const {
        const auto all = program.app->workspace()->rootPaths();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), folder.string()));
    }
};

TEST(WelcomeSheet, NewFolderInHomeMakesNotesOnceAndKeepsAnExistingFile) {
    Welcome w;
    auto* make = child<QPushButton>(w.sheet.get(), "newFolder");
    ASSERT_NE(make, nullptr);
    EXPECT_EQ(make->text(), PlatformTexts::newFolder);
    click(make);
    const fs::path folder = w.base / "org";
    EXPECT_EQ(read(folder / "notes.org"), "* Inbox\n");
    EXPECT_EQ(w.roots(folder), 1u);
    EXPECT_EQ(w.opened, std::vector<std::u16string>{(folder / "notes.org").u16string()});
    EXPECT_FALSE(w.sheet->isVisible());

    // The second press meets a folder and a file that already exist: the user's text must survive
    // and the root must not be added again, yet the file is still opened, which makes two entries
    // in opened.
    std::ofstream(folder / "notes.org", std::ios::trunc) << "* Mine\n";
    w.sheet->show();
    click(make);
    EXPECT_EQ(read(folder / "notes.org"), "* Mine\n");
    EXPECT_EQ(w.roots(folder), 1u);
    EXPECT_EQ(w.opened.size(), 2u);
    // No temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// A menu path that ends in an ellipsis ends the sentence without a second
// full stop ("File ▸ Add Folder…." reads as four dots).
TEST(WelcomeSheet, NoTextPutsAFullStopAfterAnEllipsis) {
    Welcome w;
    for (QLabel* label : w.sheet->findChildren<QLabel*>()) {
        EXPECT_FALSE(label->text().contains(QStringLiteral("\u2026."))) << label->text().toStdString();
    }
    // Guards the loop above against passing for lack of such a text: one label does name the menu
    // path, with a bracket between the ellipsis and the full stop.
    EXPECT_TRUE(std::ranges::any_of(w.sheet->findChildren<QLabel*>(), [](QLabel* label) {
        return label->text().contains(QStringLiteral("(File \u25b8 Add Folder\u2026)."));
    }));
}

TEST(WelcomeSheet, AFailureShowsInRedAndThePresetIsStoredAtOnce) {
    Welcome w;
    // A plain file takes the name the folder needs, so creating the folder must fail.
    std::ofstream(w.base / "org") << "not a folder";
    click(child(w.sheet.get(), "newFolder"));
    QLabel* error = w.sheet->error();
    EXPECT_TRUE(w.sheet->isVisible());
    EXPECT_TRUE(error->isVisible());
    EXPECT_FALSE(error->text().isEmpty());
    EXPECT_EQ(error->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_TRUE(w.opened.empty());

    auto* keys = child<QComboBox>(w.sheet.get(), "keymap");
    keys->setFocus();
    // One step down selects the mac preset, which is stored without any confirmation; closing with
    // notNow afterwards does not take it back.
    QTest::keyClick(keys, Qt::Key_Down);
    EXPECT_EQ(w.program.app->settings().string("keymap"), u"mac");
    EXPECT_EQ(child<QLabel>(w.sheet.get(), "presetDescription")->text(), PlatformTexts::macPreset);
    click(child(w.sheet.get(), "notNow"));
    EXPECT_FALSE(w.sheet->isVisible());
    EXPECT_EQ(SettingsKeys::keymap(w.program.app->settings()), KeymapPreset(KeymapPreset::mac));
}

TEST(MainWindowSheets, WelcomeOnceGetStartedImportAndSettingsFromTheWindow) {
    Program p;
    // Without this key the program behaves as on a first start and shows the welcome sheet by
    // itself.
    p.app->settings().remove("welcomeShown");
    p.show();
    MainWindow& w = *p.window;
    ASSERT_TRUE(
        until([&] { return w.findChild<WelcomeSheet*>() && w.findChild<WelcomeSheet*>()->isVisible(); }));
    // The flag is already set while the sheet is still up, not only once it is dismissed.
    EXPECT_EQ(p.app->settings().boolean("welcomeShown"), true);
    w.findChild<WelcomeSheet*>()->reject();
    // Waits until the sheet is gone from the object tree, not just closed; otherwise the next
    // findChild could return this old one.
    ASSERT_TRUE(until([&] { return !w.findChild<WelcomeSheet*>(); }));
    EXPECT_FALSE(p.app->commands().showingWelcome());

    auto* start = w.findChild<QPushButton*>(QStringLiteral("getStarted"));
    ASSERT_NE(start, nullptr);
    click(start);
    ASSERT_TRUE(until([&] { return w.findChild<WelcomeSheet*>() != nullptr; }));
    w.findChild<WelcomeSheet*>()->reject();
    ASSERT_TRUE(until([&] { return !w.findChild<WelcomeSheet*>(); }));

    w.perform(u"app.import-emacs");
    ASSERT_TRUE(until([&] { return w.findChild<EmacsImportSheet*>() != nullptr; }));
    w.findChild<EmacsImportSheet*>()->reject();

    w.perform(u"app.settings");
    SettingsWindow* settings = nullptr;
    ASSERT_TRUE(until([&] {
        // The settings window is looked for among the top-level widgets, and the predicate stores
        // what it finds for the steps below.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<SettingsWindow*>(top); found && found->isVisible())
                settings = found;
        }
        return settings != nullptr;
    }));
    // The General tab's button opens the import sheet over the settings window.
    click(settings->findChild<QPushButton*>(QStringLiteral("importEmacs")));
    // The search starts at the settings window, so the import sheet opened earlier from the main
    // window cannot satisfy it.
    ASSERT_TRUE(until([&] { return settings->findChild<EmacsImportSheet*>() != nullptr; }));
    settings->findChild<EmacsImportSheet*>()->reject();
    settings->close();
}

} // namespace
} // namespace quivane
