#include <filesystem>

#include <unistd.h>

#include <gtest/gtest.h>

#include "OrgApp/Reminders/ReminderScheduler.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Shell/FocusFilter.h"
#include "OrgApp/Workspace/HiddenFolders.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Utf.h"
#include "tests/OrgApp/Shell/ShellTesting.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

class Focus : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::app();
        char name[] = "/tmp/quivane-focus-XXXXXX";
        root = mkdtemp(name);
        fs::create_directories(root / "Work");
        fs::create_directories(root / "Notes");
    }
    void TearDown() override { fs::remove_all(root); }
    std::string at(const char* folder) const { return (root / folder).string(); }
    std::u16string at16(const char* folder) const { return utf8ToUtf16(at(folder)); }

    fs::path root;
    SettingsStore store;
    HiddenFolders hidden{store};
};

TEST_F(Focus, ARequestHidesWorkspaceFoldersOnlyAndClears) {
    const std::vector<std::string> roots{root.string()};
    const std::optional<std::string> hide = FocusFilter::request({"--hide", at("Work"), at("Notes")});
    ASSERT_TRUE(hide);
    EXPECT_TRUE(FocusFilter::isRequest(*hide));
    EXPECT_EQ(utf16ToUtf8(FocusFilter::handle(*hide, hidden, roots)), "Hide Notes, Work");
    EXPECT_EQ(hidden.focus(), (HiddenFolders::Folders{at16("Notes"), at16("Work")}));
    EXPECT_EQ(store.stringArray("agendaFocusHiddenFolders").value_or(std::vector<std::u16string>{}),
              (std::vector<std::u16string>{at16("Notes"), at16("Work")}));

    // Anything outside the workspace is refused and changes nothing.
    const std::u16string refused =
        FocusFilter::handle(*FocusFilter::request({"--hide", "/etc"}), hidden, roots);
    EXPECT_EQ(utf16ToUtf8(refused), "Only workspace folders can be hidden: /etc is not in one.");
    EXPECT_EQ(hidden.focus().size(), 2u);

    EXPECT_EQ(utf16ToUtf8(FocusFilter::handle(*FocusFilter::request({"--clear"}), hidden, roots)),
              "No folders hidden");
    EXPECT_TRUE(hidden.focus().empty());

    for (const std::vector<std::string>& wrong : {std::vector<std::string>{},
                                                  {"--hide"},
                                                  {"--hide", "relative"},
                                                  {"--clear", "/x"},
                                                  {"--show", "/x"}})
        EXPECT_FALSE(FocusFilter::request(wrong));
}

TEST_F(Focus, FoldersReadByTheirLastComponentAndHideWhatLiesBelow) {
    const std::vector<FocusFilter::Folder> folders = FocusFilter::entities({u"/a/Notes", u"/b/Notes"});
    EXPECT_EQ(utf16ToUtf8(FocusFilter::display(folders)), "Hide Notes, Notes");
    EXPECT_EQ(utf16ToUtf8(folders[1].subtitle()), "/b/Notes");
    EXPECT_EQ(utf16ToUtf8(FocusFilter::display({})), "No folders hidden");

    // A notification's criterion is the root holding its file, compared whole.
    const std::vector<FocusFilter::Folder> notes = FocusFilter::entities({u"/Users/me/Notes"});
    EXPECT_FALSE(FocusFilter::passes(u"/Users/me/Notes", notes));
    EXPECT_TRUE(FocusFilter::passes(u"/Users/me/Notes2", notes));
    EXPECT_TRUE(FocusFilter::passes(u"/Users/me/Notes", {}));
    // The agenda hides the files below a hidden folder.
    FocusFilter::perform(hidden, notes);
    EXPECT_TRUE(HiddenFolders::hides(hidden.all(), u"/Users/me/Notes/sub/y.org"));
    EXPECT_FALSE(HiddenFolders::hides(hidden.all(), u"/Users/me/Notes2/z.org"));
}

TEST_F(Focus, SuggestionsAreTheSavedRootsThatStillExistInPathOrder) {
    {
        WorkspaceModel workspace(root / "data", IndexSettings::with(OrgSettings::defaults()),
                                 std::make_shared<InlineExecutor>());
        fs::create_directories(root / "Gone");
        workspace.addRoot(at("Work"));
        workspace.addRoot(at("Gone"));
        workspace.addRoot(at("Notes"));
    }
    fs::remove_all(root / "Gone");
    std::vector<std::string> ids;
    for (const FocusFilter::Folder& f : FocusFilter::suggested(root / "data"))
        ids.push_back(utf16ToUtf8(f.id));
    EXPECT_EQ(ids, (std::vector<std::string>{at("Notes"), at("Work")}));
    EXPECT_TRUE(FocusFilter::suggested(root / "nowhere").empty());
}

// Records what the scheduler adds.
struct Center : ReminderCenter {
    std::vector<std::u16string> adds;
    void authorize(std::function<void(bool)> done) override { done(true); }
    void pendingIDs(std::function<void(std::vector<std::u16string>)> done) override { done({}); }
    void deliveredIDs(std::function<void(std::vector<std::u16string>)> done) override { done({}); }
    void add(const Reminder& r, std::function<void(bool)> done) override {
        adds.push_back(r.id);
        done(true);
    }
    void remove(const std::vector<std::u16string>&) override {}
};

TEST_F(Focus, RemindersFromAHiddenFolderAreHeldBack) {
    FocusFilter::handle(*FocusFilter::request({"--hide", at("Work")}), hidden, {root.string()});
    auto center = std::make_shared<Center>();
    ReminderScheduler scheduler(center);
    scheduler.shows = [this](const Reminder& r) {
        return !r.folder ||
               FocusFilter::passes(*r.folder,
                                   FocusFilter::entities({hidden.focus().begin(), hidden.focus().end()}));
    };
    const Instant t{std::chrono::seconds(1773651600)};
    scheduler.reconcile(
        {Reminder{u"quivane.work", t, t, u"Call", u"", at16("Work") + u"/a.org", 0, at16("Work")},
         Reminder{u"quivane.notes", t, t, u"Read", u"", at16("Notes") + u"/b.org", 0, at16("Notes")}});
    EXPECT_EQ(center->adds, std::vector<std::u16string>{u"quivane.notes"});
}

} // namespace
} // namespace quivane
