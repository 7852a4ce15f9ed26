// How the main window looks at its first size: text at the size its layout
// is measured for, and the colours of a theme chosen later, with nothing
// left of the one before.

#include <algorithm>

#include <QFontInfo>

#include "OrgApp/Settings/SettingsStore.h"
#include "OrgCore/Support/Utf.h"
#include "OrgEditorQt/ViewLayout.h"
#include "Quivane/Shared/EchoArea.h"
#include "tests/Quivane/WindowTesting.h"

namespace quivane {
namespace {

using namespace window_testing;

// Headings with tags at the default tag column, as C-c C-q writes them.
const char* const tagged = "* TODO Renew the library card                                        :errand:\n"
                           "* NEXT Reply to Ines about the garden plot                      :mail:garden:\n"
                           "  She asked whether the north beds are free in April.\n"
                           "** TODO Read the chapter on soil structure                   :reading:garden:\n"
                           "   SCHEDULED: <2027-01-12 Tue>\n";

TEST(WindowLook, AtTheFirstSizeATaggedHeadingTakesOneLineAndDownGoesToTheNext) {
    Program p;
    p.write("notes/inbox.org", tagged);
    p.open("notes/inbox.org");
    p.window->resize(1280, 860);
    QApplication::processEvents();
    OrgTextView* view = p.textView();
    ASSERT_TRUE(view);
    // The theme's 13 is pixels: the editor font is as tall as the layout expects.
    EXPECT_EQ(p.editor()->theme().font().pixelSize(), 13);
    EXPECT_EQ(QFontInfo(p.editor()->theme().font()).pixelSize(), 13);
    for (std::int64_t line : {1, 2, 4}) {
        EXPECT_EQ(view->layout().block(line).layout.lineCount(), 1) << "line " << line;
    }
    // Down from a heading lands on the next line, not on its tags.
    const std::u16string text = p.text();
    p.keys("M-< <down>");
    EXPECT_EQ(p.caret(), static_cast<std::int64_t>(text.find(u"* NEXT")));
    // End and RET open a line below the whole heading, which stays as it was.
    p.keys("<down> <down> <end> RET");
    const std::u16string after = p.text();
    EXPECT_NE(after.find(u"** TODO Read the chapter on soil structure                   :reading:garden:\n"),
              std::u16string::npos);
    EXPECT_EQ(std::count(after.begin(), after.end(), u'\n'), std::count(text.begin(), text.end(), u'\n') + 1);
    shoot(*p.window, "tagged-headings");
}

QColor echoBackground(Program& p) {
    auto* echo = p.window->findChild<EchoArea*>();
    return echo ? echo->palette().color(QPalette::Window) : QColor();
}

TEST(WindowLook, AThemeChosenAndLeftAgainLeavesNoColourBehind) {
    Program p;
    p.open("notes/garden.org");
    const QColor system = echoBackground(p);
    ASSERT_TRUE(system.isValid());
    p.app->settings().set("themeLight", std::u16string(u"gruvbox-light"));
    p.app->settings().set("themeDark", std::u16string(u"gruvbox-light"));
    ASSERT_TRUE(until([&] { return echoBackground(p) != system; }));
    p.app->settings().set("themeLight", std::u16string(u"default-light"));
    p.app->settings().set("themeDark", std::u16string(u"default-dark"));
    EXPECT_TRUE(until([&] { return echoBackground(p) == system; })) << echoBackground(p).name().toStdString();
}

// An encrypted entry's armour is base64, not words: spell checking, turned
// on from the keys, leaves every line of it alone and checks the prose
// after it.
TEST(WindowLook, SpellCheckingLeavesAnEncryptedBlockAlone) {
    Program p;
    p.write("notes/secret.org", "* Bank :crypt:\n-----BEGIN PGP MESSAGE-----\n\nhQEMA5xq7Tb2Ol0xAQf/Wq3Lr\n"
                                "9sTqPzWkVbN4mE2yXo\n=aZ3k\n-----END PGP MESSAGE-----\nA wrongg word.\n");
    p.open("notes/secret.org");
    p.keys("M-x");
    QWidget* palette = QApplication::activeModalWidget();
    ASSERT_TRUE(palette);
    typeInto(palette->windowHandle(), "check spelling while typing");
    QTest::keyClick(palette->windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(until([&] { return p.app->commands().message() == u"Spell checking enabled"; }));
    const std::u16string text = p.text();
    const std::u16string pieces[] = {u"BEGIN PGP", u"hQEMA5xq7Tb2Ol0xAQf", u"9sTqPzWkVbN4mE2yXo", u"=aZ3k", u"END PGP"};
    for (const std::u16string& piece : pieces) {
        const auto at = static_cast<std::int64_t>(text.find(piece));
        ASSERT_GE(at, 0);
        EXPECT_FALSE(p.editor()->allowsSpellingMark({at, at + 4})) << utf16ToUtf8(piece);
    }
    const auto wrong = static_cast<std::int64_t>(text.find(u"wrongg"));
    EXPECT_TRUE(p.editor()->allowsSpellingMark({wrong, wrong + 6}));
}

} // namespace
} // namespace quivane
