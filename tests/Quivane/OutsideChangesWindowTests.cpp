// Files that change under the program by other hands are met with a word
// where a person looks, the mode line and the echo area, while the buffer
// keeps its text; a name quick open cannot find says so.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include <QLabel>

#include "OrgCore/Support/Utf.h"
#include "Quivane/KeyLayer/ModeLine.h"
#include "Quivane/Window/QuickOpen.h"
#include "tests/Quivane/WindowTesting.h"

namespace quivane {
namespace {

using namespace window_testing;

// Both checks count: a hidden label may still hold its text. isVisibleTo asks about visibility
// within the mode line, so the answer doesn't depend on the window itself being on screen.
bool modeLineSays(MainWindow& window, const QString& note) {
    for (QLabel* label : window.modeLine()->noteLabels()) {
        if (label->isVisibleTo(window.modeLine()) && label->text() == note) return true;
    }
    return false;
}

// Binary mode keeps the bytes as they are on disk. A file that can't be opened reads as an empty
// string.
std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(OutsideChanges, AFileDeletedWhileOpenIsSaidAndWrittenAgainBySaving) {
    // With explicit saving, the file's return further down can be put down to C-x C-s and not to a
    // save of the program's own.
    Program p("[quivane]\nsave = \"explicit\"\n");
    p.open("notes/shed.org");
    // The deletion must come after watching has begun, or there may be nothing to notice it.
    ASSERT_TRUE(until([&] { return p.app->workspace()->isWatching(); }));
    p.type("zz");
    const fs::path file = p.root / "notes/shed.org";
    fs::remove(file);
    const std::u16string said =
        u"shed.org was deleted on disk. Its text stays open here; saving it writes the file again.";
    ASSERT_TRUE(until([&] { return p.app->commands().message() == said; }))
        << utf16ToUtf8(p.app->commands().message().value_or(u"(none)"));
    EXPECT_TRUE(until([&] { return modeLineSays(*p.window, "Deleted on disk"); }));
    // The two typed characters land at the very start, before the heading's star, and the deletion
    // takes nothing from the buffer.
    EXPECT_EQ(p.text(), u"zz* Shed\nWhere the garden tools live.\n");
    p.keys("C-x C-s");
    ASSERT_TRUE(until([&] { return fs::exists(file); }));
    EXPECT_EQ(bytesOf(file), "zz* Shed\nWhere the garden tools live.\n");
    EXPECT_TRUE(until([&] { return !modeLineSays(*p.window, "Deleted on disk"); }));
}

TEST(OutsideChanges, AFolderTurnedReadOnlyUnderAnEditedBufferIsSaidAtOnce) {
    Program p("[quivane]\nsave = \"explicit\"\n");
    p.open("notes/shed.org");
    ASSERT_TRUE(until([&] { return p.app->workspace()->isWatching(); }));
    p.type("zz");
    const fs::path folder = p.root / "notes";
    // Only the folder loses its write bits, for owner, group and others; the file's own mode
    // stays. Creating, renaming or deleting entries needs write permission on the folder.
    fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const std::u16string said = u"shed.org can't be changed: its folder is read-only.";
    // Both outcomes are kept in variables and checked only after the folder is writable again, so
    // no check can end the test with the folder locked.
    const bool told = until([&] { return p.app->commands().message() == said; });
    const bool shown = until([&] { return modeLineSays(*p.window, "Read-only"); });
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_TRUE(told) << utf16ToUtf8(p.app->commands().message().value_or(u"(none)"));
    EXPECT_TRUE(shown);
    EXPECT_EQ(p.text(), u"zz* Shed\nWhere the garden tools live.\n");
    EXPECT_TRUE(p.window->windowModel()->focusedPane()->isDirty());
    // Writable again: the buffer takes keys again, its text as it was.
    ASSERT_TRUE(until([&] { return !p.app->session().focused()->isReadOnly(); }));
    // The caret stayed behind "zz" through the read-only spell, so "y" makes "zzy".
    p.type("y");
    EXPECT_EQ(p.text(), u"zzy* Shed\nWhere the garden tools live.\n");
}

TEST(OutsideChanges, QuickOpenSaysWhenNoFileHasTheName) {
    Program p;
    p.open("notes/shed.org");
    p.keys("C-x C-f");
    QuickOpenView* quick = nullptr;
    // The assignment inside the condition fetches the view anew at each poll; quick is set and
    // visible once the assertion passes.
    ASSERT_TRUE(until([&] { return (quick = p.window->quickOpen()) != nullptr && quick->isVisible(); }));
    typeInto(quick->windowHandle(), "shed");
    EXPECT_FALSE(quick->noMatch()->isVisible());
    EXPECT_EQ(quick->candidates().size(), 1u);
    // This is added to the "shed" already typed, so the name looked for becomes "shedzzq", as the
    // text below quotes it.
    typeInto(quick->windowHandle(), "zzq");
    EXPECT_TRUE(quick->candidates().empty());
    ASSERT_TRUE(quick->noMatch()->isVisible());
    EXPECT_EQ(quick->noMatch()->text(), QString::fromUtf8("No file in your folders matches “shedzzq”. To make one, "
                                                          "choose New File… on a folder in the sidebar."));
    // Return opens nothing and leaves the sheet up for another name.
    QTest::keyClick(quick->windowHandle(), Qt::Key_Return);
    EXPECT_TRUE(quick->isVisible());
    EXPECT_EQ(p.app->session().path(), p.path("notes/shed.org"));
    QTest::keyClick(quick->windowHandle(), Qt::Key_Escape);
    // Closing is read from the window, whose quickOpen() goes back to null; quick isn't used after
    // Escape.
    EXPECT_TRUE(until([&] { return !p.window->quickOpen(); }));
}

} // namespace
} // namespace quivane
