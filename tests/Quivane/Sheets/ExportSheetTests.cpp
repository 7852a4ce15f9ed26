/*
 * Checks which format, destination and options ExportSheet hands to its export callback, and which
 * choices it keeps in the settings. Fixture gives the sheet two recording callbacks: one builds a
 * default path from an extension and a scope, the other logs an export. A test sets the stored
 * choices first, then calls make(), which builds and shows the sheet, and then works on child
 * widgets found by object name. The last test goes through the program's window instead and waits
 * for a real file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "OrgApp/Settings/SettingsStore.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/Sheets/ExportSheet.h"
#include "Quivane/Sheets/SheetHost.h"
#include "Quivane/Window/MainController.h"
#include "tests/Quivane/WindowTesting.h"

namespace quivane {
namespace {

struct Exported {
    std::u16string format, destination;
    bool open = false, subtree = false, bodyOnly = false;
};

// A sheet over /a/notes.org with a memory store; `asked` records the
// default destinations asked for.
struct Fixture {
    // The settings, logs and folder are used by the sheet or its callbacks. Sheet is reset
    // explicitly by no test, so it lives until the fixture ends, and the settings declared ahead
    // of it are destroyed after it.
    SettingsStore settings;
    std::vector<Exported> exports;
    std::vector<std::pair<std::u16string, bool>> asked;
    std::unique_ptr<ExportSheet> sheet;
    std::u16string folder = u"/a";

    void make(bool inSubtree = true) {
        testing::app();
        sheet = std::make_unique<ExportSheet>(
            u"/a/notes.org", inSubtree,
            [this](const std::u16string& ext, bool subtree) {
                asked.emplace_back(ext, subtree);
                // With folder "/a" and extension "html" this gives "/a/part.html" for the subtree
                // and "/a/notes.html" for the whole file. The folder is read at each call, so a
                // test can change it before make().
                return folder + (subtree ? u"/part." : u"/notes.") + ext;
            },
            [this](const std::u16string& format, const std::u16string& destination, bool open, bool subtree,
                   bool bodyOnly) {
                exports.push_back({format, destination, open, subtree, bodyOnly});
            },
            settings);
        sheet->show();
        (void)QTest::qWaitForWindowExposed(sheet.get());
    }
    template <typename T> T* child(const char* name) const { return sheet->findChild<T*>(name); }
    void key(Qt::Key k) {
        // The key goes to the window, not to a chosen widget, so Qt routes it by focus and default
        // button as for a typed key. This needs the native window, which exists only after make()
        // has shown the sheet.
        QTest::keyClick(sheet->windowHandle(), k);
        QApplication::processEvents();
    }
    // Picks a format from the menu by typing its first letter, as a person
    // does with the menu focused.
    void pickFormat(char letter) {
        child<QComboBox>("format")->setFocus();
        // A capital letter is sent together with Shift, as a keyboard would.
        QTest::keyClick(sheet->windowHandle(), letter,
                        std::isupper(letter) ? Qt::ShiftModifier : Qt::NoModifier);
        QApplication::processEvents();
    }
    // Reads the path from the label's tooltip, so the sheet has to keep the full destination
    // there, whatever the label itself displays.
    std::u16string destination() const { return child<QLabel>("destination")->toolTip().toStdU16String(); }
};

TEST(ExportSheet, AnUnknownStoredFormatMarksNoRowAndIsPassedOn) {
    Fixture f;
    f.settings.set("exportFormat", std::u16string(u"bogus"));
    f.make();
    EXPECT_EQ(f.child<QComboBox>("format")->currentIndex(), -1);
    // A format the sheet doesn't know falls back to the html extension for the destination, while
    // its stored name still reaches the callback unchanged.
    EXPECT_EQ(f.destination(), u"/a/notes.html");
    EXPECT_TRUE(f.child<QCheckBox>("bodyOnly")->isEnabled());
    // Return is Export.
    f.key(Qt::Key_Return);
    ASSERT_EQ(f.exports.size(), 1u);
    EXPECT_EQ(f.exports[0].format, u"bogus");
    EXPECT_EQ(f.exports[0].destination, u"/a/notes.html");
    EXPECT_FALSE(f.exports[0].subtree);
    EXPECT_FALSE(f.sheet->isVisible());
}

TEST(ExportSheet, BodyOnlyAndScopeArePassedOnlyWhereTheyApply) {
    Fixture f;
    f.settings.set("exportFormat", std::u16string(u"docx"));
    f.settings.set("exportBodyOnly", true);
    f.make(false);
    EXPECT_FALSE(f.child<QCheckBox>("bodyOnly")->isEnabled());
    // The tick shows the stored choice even while the box is disabled. For docx the export below
    // still gets false, so the tick alone doesn't decide what is passed.
    EXPECT_TRUE(f.child<QCheckBox>("bodyOnly")->isChecked());
    EXPECT_FALSE(f.child<QRadioButton>("subtree")->isEnabled());
    EXPECT_EQ(f.destination(), u"/a/notes.docx");
    QTest::mouseClick(f.child<QPushButton>("export"), Qt::LeftButton);
    ASSERT_EQ(f.exports.size(), 1u);
    EXPECT_FALSE(f.exports[0].bodyOnly);
    EXPECT_FALSE(f.exports[0].subtree);

    // Back on HTML the stored body-only holds again, and the subtree's own
    // file follows the scope.
    Fixture g;
    g.settings.set("exportBodyOnly", true);
    g.settings.set("exportFormat", std::u16string(u"docx"));
    g.make(true);
    g.pickFormat('H');
    // Picking a format writes the setting at once, before any export.
    EXPECT_EQ(g.settings.string("exportFormat"), u"html");
    QTest::mouseClick(g.child<QRadioButton>("subtree"), Qt::LeftButton);
    EXPECT_EQ(g.destination(), u"/a/part.html");
    QTest::mouseClick(g.child<QRadioButton>("wholeFile"), Qt::LeftButton);
    EXPECT_EQ(g.destination(), u"/a/notes.html");
    QTest::mouseClick(g.child<QRadioButton>("subtree"), Qt::LeftButton);
    QTest::mouseClick(g.child<QPushButton>("export"), Qt::LeftButton);
    ASSERT_EQ(g.exports.size(), 1u);
    EXPECT_TRUE(g.exports[0].bodyOnly);
    EXPECT_TRUE(g.exports[0].subtree);
    EXPECT_EQ(g.exports[0].destination, u"/a/part.html");
}

TEST(ExportSheet, TheMarginStepsBySixWithinItsRangeAndOnlyForPrintedPDF) {
    Fixture f;
    f.settings.set("exportFormat", std::u16string(u"print-pdf"));
    f.make();
    auto* margin = f.child<QSpinBox>("margin");
    ASSERT_TRUE(margin->isVisible());
    EXPECT_EQ(margin->text(), "Margins: 50 pt");
    margin->setFocus();
    f.key(Qt::Key_Up);
    EXPECT_EQ(margin->value(), 56);
    f.key(Qt::Key_Down);
    f.key(Qt::Key_Down);
    // From 50, one step up gives 56 and two steps down give 50 and then 44.
    EXPECT_EQ(margin->value(), 44);
    for (int i = 0; i < 30; ++i)
        f.key(Qt::Key_Up);
    // Thirty steps from 44 would reach 224. Sixteen lead to 140, and the seventeenth would be 146
    // but is held at the maximum of 144, which is also what gets stored.
    EXPECT_EQ(margin->value(), 144);
    EXPECT_EQ(f.settings.integer("pdfMargin"), 144);
    EXPECT_EQ(f.child<QComboBox>("font")->itemText(0), "The export's own");
    EXPECT_TRUE(f.child<QCheckBox>("pageNumbers")->isChecked());

    // Another format hides the PDF rows and keeps their values.
    f.pickFormat('M');
    EXPECT_FALSE(margin->isVisible());
    EXPECT_FALSE(f.child<QCheckBox>("pageNumbers")->isVisible());
    EXPECT_EQ(f.settings.integer("pdfMargin"), 144);
}

TEST(ExportSheet, AChosenDestinationKeepsItsNameWhenTheFormatChanges) {
    // The process id keeps test programs running at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("quivane-export-sheet-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    Fixture f;
    f.folder = folder.u16string();
    f.settings.set("exportFormat", std::u16string(u"markdown"));
    f.make();
    QTest::mouseClick(f.child<QPushButton>("choose"), Qt::LeftButton);
    auto* panel = f.sheet->findChild<QFileDialog*>("exportPanel");
    ASSERT_TRUE(panel);
    ASSERT_TRUE(window_testing::until([&] { return panel->isVisible(); }));
    EXPECT_EQ(panel->directory().absolutePath().toStdU16String(), folder.u16string());
    // "fileNameEdit" is the name Qt gives the input in its own file dialog; a native dialog would
    // have no such child to find.
    auto* name = panel->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), "notes.md");
    name->setText(QString::fromStdString((folder / "a.tar.gz").string()));
    QTest::keyClick(name, Qt::Key_Return);
    // The chosen path may arrive after the key press returns, so the test polls for it before
    // changing the format.
    ASSERT_TRUE(window_testing::until([&] { return f.destination() == (folder / "a.tar.gz").u16string(); }));
    f.pickFormat('H');
    // Only the last extension is exchanged: "a.tar.gz" becomes "a.tar.html", and the chosen folder
    // and the rest of the name stay.
    EXPECT_EQ(f.destination(), (folder / "a.tar.html").u16string());
    // "pdf" and "print-pdf" share their extension.
    f.child<QPushButton>("cancel")->click();
    EXPECT_TRUE(f.exports.empty());
    EXPECT_EQ(ExportSheet::withExtension(u"/a/x.pdf", u"pdf"), u"/a/x.pdf");
    std::filesystem::remove_all(folder);
}

TEST(ExportSheet, TheWindowsExportDialogExportsTheOpenFile) {
    window_testing::Program p;
    p.open("notes/garden.org");
    p.window->perform(u"app.export-dialog");
    // The cast gives null when no sheet is open or when it is of another kind, and the assertion
    // below catches both.
    auto* sheet = qobject_cast<ExportSheet*>(p.window->sheets().sheet());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->source(), p.path("notes/garden.org"));
    EXPECT_EQ(sheet->shownDestination(), p.path("notes/garden.html"));
    ASSERT_TRUE(window_testing::until([&] { return sheet->isVisible(); }));
    // windowHandle() is valid only once the sheet is on screen, which is why the wait comes first.
    QTest::keyClick(sheet->windowHandle(), Qt::Key_Return);
    EXPECT_TRUE(window_testing::until([&] { return std::filesystem::exists(p.root / "notes/garden.html"); }));
    EXPECT_FALSE(p.window->controller()->panel());
}

} // namespace
} // namespace quivane
