#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include <QLabel>

#include "OrgCore/Support/Utf.h"
#include "Quivane/KeyLayer/ModeLine.h"
#include "tests/Quivane/WindowTesting.h"

namespace quivane {
namespace {

using namespace window_testing;

bool modeLineSaysReadOnly(MainWindow& window) {
    for (QLabel* label : window.modeLine()->noteLabels()) {
        if (label->isVisibleTo(window.modeLine()) && label->text() == QStringLiteral("Read-only"))
            return true;
    }
    return false;
}

// A file that can't be written on disk opens read-only and says why, where
// a person looks and where they type; once it is made writable elsewhere the
// keys edit it and the save keeps them.
TEST(ReadOnlyFileWindow, AFileThatCantBeWrittenSaysSoUntilItCan) {
    Program p;
    const fs::path file = p.root / "notes/locked.org";
    p.write("notes/locked.org", "* Locked\n");
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::u16string reason = u"locked.org can't be changed: it is read-only on disk.";
    p.open("notes/locked.org");
    EXPECT_EQ(p.app->commands().message(), reason);
    EXPECT_TRUE(until([&] { return modeLineSaysReadOnly(*p.window); }));
    EXPECT_TRUE(p.window->windowTitle().contains(QStringLiteral("Read-only on disk")));
    p.app->commands().show(u"");
    p.type("x");
    EXPECT_EQ(p.text(), u"* Locked\n");
    EXPECT_EQ(p.app->commands().message(), reason);

    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    ASSERT_TRUE(until([&] { return !p.app->session().focused()->isReadOnly(); }));
    EXPECT_FALSE(modeLineSaysReadOnly(*p.window));
    p.type("x");
    EXPECT_EQ(p.text(), u"x* Locked\n");
    EXPECT_TRUE(p.app->session().save());
    std::ifstream in(file, std::ios::binary);
    std::string disk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(disk, "x* Locked\n");
}

} // namespace
} // namespace quivane
