/*
 * Runs the whole program on one file and clicks an agenda row in its sidebar, then checks where
 * the editor's caret lands and that the fold around the heading has opened. The positions compared
 * are UTF-16 offsets into the editor's text, while the file is written as UTF-8.
 */
#include <QLabel>
#include <QListWidget>
#include <QTest>

#include "OrgApp/Settings/SettingsStore.h"
#include "OrgCore/Support/Utf.h"
#include "tests/Quivane/WindowTesting.h"

namespace quivane {
namespace {

using namespace window_testing;

// The entry sits in a folded subtree after letters outside ASCII and CR LF
// line ends: a click on its row shows its own heading, with the caret on it,
// rather than the next heading left visible after the fold.
TEST(AgendaSidebarWindow, AClickOnARowOpensItsHeadingInsideAFoldedSubtree) {
    Program p;
    // The literals break after \xBC because the b and e of "ber" are hex digits and would be read
    // as part of the escape.
    const std::string text =
        "#+STARTUP: overview\r\n"
        "* NEXT notes \xC3\xBC"
        "ber call\r\n"
        "Na\xC3\xAFve caf\xC3\xA9 text \xE2\x80\x94 \xF0\x9F\x98\x80 \xE2\x80\x9Cquoted\xE2\x80\x9D.\r\n"
        "**** TODO \xC3\xBC"
        "ber chapter report\r\n"
        "SCHEDULED: <2024-01-01 Mon>\r\n"
        "caf\xC3\xA9 schedule data\r\n"
        "** notes and\r\n"
        "* about meeting\r\n"
        "naïve draft\r\n";
    p.write("notes/plan.org", text);
    p.app->settings().set("sidebarAgenda", true);
    p.open("notes/plan.org");
    const std::u16string shown = utf8ToUtf16(text);
    // The heading starts at UTF-16 offset 77 but at byte 88, so a jump that counted bytes would
    // miss it.
    const auto target = static_cast<std::int64_t>(shown.find(u"**** TODO"));
    const auto parent = static_cast<std::int64_t>(shown.find(u"* NEXT"));
    ASSERT_EQ(p.text(), shown);
    // Folds are known by the offset of their heading. Without this one the click would have
    // nothing to open.
    ASSERT_TRUE(p.editor()->foldState().folds.contains(parent));

    auto* list = p.window->findChild<QListWidget*>(QStringLiteral("agendaSidebarList"));
    ASSERT_NE(list, nullptr);
    const QString title = QString::fromUtf8("\xC3\xBC"
                                            "ber chapter report");
    int row = -1;
    // The list may fill only after the file has been opened, so the row is searched for until it
    // turns up.
    ASSERT_TRUE(until([&] {
        for (int i = 0; i < list->count(); ++i)
            if (QWidget* w = list->itemWidget(list->item(i)))
                for (QLabel* l : w->findChildren<QLabel*>())
                    if (l->text().contains(title)) row = i;
        return row >= 0;
    }));
    // A click is aimed at a position, so the row has to be scrolled into the viewport before its
    // rectangle is used.
    list->scrollToItem(list->item(row));
    QApplication::processEvents();
    const QPoint at = list->viewport()->mapTo(p.window, list->visualItemRect(list->item(row)).center());
    QTest::mouseClick(p.window->windowHandle(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(until([&] { return p.caret() == target; }))
        << "caret at " << p.caret() << ", about meeting at " << shown.find(u"* about");
    EXPECT_FALSE(p.editor()->foldState().folds.contains(parent));
    shoot(*p.window, "agenda-sidebar-click");
}

} // namespace
} // namespace quivane
