/*
 * Checks how the two sets of hidden agenda folders, the manual one and the focus one, are stored,
 * when a change of the manual set is announced, and how a root is filtered against a set. Changes
 * go through HiddenFolders into a settings file, which `stored` reads back through a second store,
 * so the tests see what reached the disk and not what the first store holds in memory.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Workspace/HiddenFolders.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

class Hidden : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("quivane-hidden-" + newUUID());
        fs::create_directories(folder);
        store = std::make_unique<SettingsStore>(folder / "settings.json");
    }
    void TearDown() override { fs::remove_all(folder); }

    std::vector<std::u16string> stored(const char* key) const {
        // A second store reads what the first wrote to the file.
        SettingsStore fresh(folder / "settings.json");
        // The marker tells a key that was never written from an empty list.
        return fresh.stringArray(key).value_or(std::vector<std::u16string>{u"(missing)"});
    }

    fs::path folder;
    std::unique_ptr<SettingsStore> store;
};

TEST_F(Hidden, StoresBothSetsSortedByCodePoint) {
    HiddenFolders hidden(*store);
    // In UTF-16 units the emoji's surrogates sort before U+FFFD; by code point it comes after.
    hidden.setManual({u"/b", u"/a", u"/\U0001F600", u"/\uFFFD"});
    hidden.insertFocus(u"/z");
    hidden.insertFocus(u"/c");
    EXPECT_EQ(stored("agendaHiddenFolders"),
              (std::vector<std::u16string>{u"/a", u"/b", u"/\uFFFD", u"/\U0001F600"}));
    EXPECT_EQ(stored("agendaFocusHiddenFolders"), (std::vector<std::u16string>{u"/c", u"/z"}));

    // A new store and object on the same file stand for the next start: both sets must come back,
    // and all() joins them.
    SettingsStore reread(folder / "settings.json");
    HiddenFolders again(reread);
    EXPECT_EQ(again.manual(), hidden.manual());
    EXPECT_EQ(again.all(), (HiddenFolders::Folders{u"/a", u"/b", u"/\uFFFD", u"/\U0001F600", u"/c", u"/z"}));
}

TEST_F(Hidden, AnEqualSetIsWrittenWithoutNoticeAnInPlaceChangeAlwaysNotifies) {
    store->set("agendaHiddenFolders", std::vector<std::u16string>{u"/b", u"/a"});
    HiddenFolders hidden(*store);
    int notices = 0;
    // Without a receiver object the lambda runs directly inside the emit, so the count can be
    // checked right after each call, with no event loop.
    QObject::connect(&hidden, &HiddenFolders::manualChanged, [&] { ++notices; });

    // The stored list has the same members in another order: no notice goes out, yet the file now
    // holds them sorted.
    hidden.setManual({u"/a", u"/b"});
    EXPECT_EQ(notices, 0);
    EXPECT_EQ(stored("agendaHiddenFolders"), (std::vector<std::u16string>{u"/a", u"/b"}));

    hidden.setManual({u"/a"});
    EXPECT_EQ(notices, 1);
    hidden.insertManual(u"/a"); // already there: still a change in place
    EXPECT_EQ(notices, 2);
    hidden.insertManual(u"/c");
    EXPECT_EQ(notices, 3);
    EXPECT_EQ(stored("agendaHiddenFolders"), (std::vector<std::u16string>{u"/a", u"/c"}));
    hidden.removeManual(u"/a");
    EXPECT_EQ(notices, 4);
    EXPECT_EQ(stored("agendaHiddenFolders"), (std::vector<std::u16string>{u"/c"}));
}

TEST(HiddenFoldersFilter, ANotificationOfAHiddenRootDoesNotPass) {
    const HiddenFolders::Folders hidden{u"/work", u"/home/me/notes"};
    // Only an exact match with a hidden entry stops a root: neither the parent of a hidden folder
    // nor a folder below one is held back, unlike with hides(), which covers everything below.
    EXPECT_FALSE(HiddenFolders::passes(u"/work", hidden));
    EXPECT_TRUE(HiddenFolders::passes(u"/home/me", hidden));
    EXPECT_TRUE(HiddenFolders::passes(u"/work/sub", hidden)); // the criterion is a whole root
    EXPECT_TRUE(HiddenFolders::passes(u"/work", {}));
}

} // namespace
} // namespace quivane
