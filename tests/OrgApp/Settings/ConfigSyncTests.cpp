/*
 * Checks how ConfigSync keeps config.toml and a SettingsStore in step, from the first start to
 * outside edits, broken text and refused writes. Each test builds its own store and sync over a
 * temporary folder and calls start(). Most pass false and drive the sync by hand with reload() or
 * writeBack(), while the watcher test passes true and lets Qt's event loop deliver the changes
 * through within() and settle(). What happened is read from the file's text, the store's values,
 * the list of problems and the count of applied texts.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "OrgApp/Settings/ConfigSync.h"
#include "OrgApp/Settings/UserConfig.h"
#include "OrgCore/Support/Utf.h"
#include "tests/OrgApp/Shell/ShellTesting.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

// The machine's file system, refusing every write while `refusing` is set
// (root may write anywhere, so a read-only folder would not do).
class RefusingFiles : public CoordinatedFileSystem {
  public:
    RefusingFiles() : CoordinatedFileSystem(false) {}
    std::optional<Bytes> replace(const fs::path& file, const Bytes& bytes) override {
        // Thrown before the base class is reached, so the file on disk stays as it was. The error
        // code supplies the words "Read-only file system" that the tests look for in the problems.
        if (refusing) throw FileError(std::make_error_code(std::errc::read_only_file_system), file, "write");
        return CoordinatedFileSystem::replace(file, bytes);
    }
    bool refusing = false;
};

// Gives each test an empty configuration folder and the helpers to edit config.toml from outside
// and to wait for the sync to notice.
class ConfigSyncTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::app();
        // The process number keeps test runs going on at the same time apart, and the test's name
        // keeps tests of one process apart.
        dir_ = fs::temp_directory_path() / ("quivane-sync-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process numbers are used again, so a folder left by a run that was cut short may already
        // have this name.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ::setenv("QUIVANE_CONFIG_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("QUIVANE_CONFIG_DIR");
        fs::remove_all(dir_);
    }
    fs::path config() const { return dir_ / "config.toml"; }
    std::string contents(const fs::path& file) const {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Replaces the file as an editor saving it would.
    void save(const std::string& text) const {
        // The new text is written under another name in the same folder, since a rename can't
        // cross file systems. The rename then puts a complete file with a new inode at the watched
        // path, so a reader never meets half of the text.
        const fs::path temp = dir_ / "config.toml.new";
        std::ofstream(temp, std::ios::binary) << text;
        fs::rename(temp, config());
    }
    // Runs the event loop until done() holds or the time is up, and returns whether it held. The
    // condition is tested before the clock, so one that already holds returns true without
    // waiting.
    static bool within(int milliseconds, const std::function<bool()>& done) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > milliseconds) return false;
            // Watcher signals and timers of this thread arrive through the event loop; merely
            // sleeping would never let the condition change.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
        return true;
    }
    static void settle(int milliseconds) {
        // The condition never holds, so events are handled for the whole time and the result has
        // no use.
        within(milliseconds, [] { return false; });
    }
    fs::path dir_;
};

TEST_F(ConfigSyncTest, TheFirstStartWritesTheTemplateAndTheReferenceTheme) {
    SettingsStore store;
    // Not the default, so the comparison below shows that the template is made from the store's
    // values.
    store.set("fillColumn", std::int64_t(66));
    ConfigSync sync(config(), store);
    sync.start(false);
    EXPECT_EQ(contents(config()), utf16ToUtf8(UserConfig::templateText(store)));
    EXPECT_EQ(contents(dir_ / "default-theme.toml"), utf16ToUtf8(ThemeSpec::defaultThemeFile()));
    EXPECT_TRUE(sync.problems().empty());
    // The text came from the store, so it is not applied back to it.
    EXPECT_EQ(sync.applyCount(), 0);

    // A second start does nothing at all.
    fs::remove(dir_ / "default-theme.toml");
    fs::remove(config());
    sync.start(false);
    EXPECT_FALSE(fs::exists(dir_ / "default-theme.toml"));
    EXPECT_FALSE(fs::exists(config()));
}

// They said only "can't be read", as if the file were missing.
TEST_F(ConfigSyncTest, ARefusedThemeFileSaysWhy) {
    // Each make() puts something unsuitable, or nothing, at mine.toml. Opening a pipe without a
    // writer would block and /dev/zero has no end, so a sync that simply read them would hang the
    // test.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::u16string problem;
    } cases[] = {
        {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         u"config.toml: theme-file mine.toml is not a regular file"},
        {"zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         u"config.toml: theme-file mine.toml is not a regular file"},
        {"sparse",
         [](const fs::path& p) {
             std::ofstream(p) << "[theme.light]\n";
             // 4 << 20 is 4194304 bytes, and one more is the smallest size over the limit. Growing
             // the file this way writes no data.
             fs::resize_file(p, (std::uintmax_t{4} << 20) + 1);
         },
         u"config.toml: theme-file mine.toml is larger than 4 MiB, the most a configuration file may hold"},
        {"missing", [](const fs::path&) {}, u"config.toml: theme-file mine.toml can't be read"},
    };
    for (const Case& c : cases) {
        // Removes the previous round's file; for the link to /dev/zero this takes away the link
        // and not its target.
        fs::remove(dir_ / "mine.toml");
        c.make(dir_ / "mine.toml");
        std::ofstream(config()) << "[theme]\ntheme-file = \"mine.toml\"\n";
        SettingsStore store;
        // A fresh store and sync for each case, so no problem carries over and the list must hold
        // exactly the one expected.
        ConfigSync sync(config(), store);
        sync.start(false);
        EXPECT_EQ(sync.problems(), std::vector<std::u16string>{c.problem}) << c.name;
    }
}

TEST_F(ConfigSyncTest, AnOlderFileIsAppliedThenMigratedAndCompletedOnDisk) {
    // One key is already at its current place and the other is under the old [general] table, so
    // the file needs both a migration and the tables it lacks.
    std::ofstream(config()) << "# mine\nfill-column = 70\n[general]\nkeymap = \"mac\"  # the keys I know\n";
    std::ofstream(dir_ / "default-theme.toml") << "# edited\n";
    SettingsStore store;
    ConfigSync sync(config(), store);
    sync.start(false);
    EXPECT_EQ(store.string("keymap"), u"mac");
    EXPECT_EQ(store.integer("fillColumn"), 70);
    const std::string text = contents(config());
    EXPECT_TRUE(text.starts_with("# mine\nfill-column = 70\n")) << text;
    // The old table's header goes once its one key has moved.
    EXPECT_EQ(text.find("[general]"), std::string::npos);
    EXPECT_NE(text.find("\nkeymap = \"mac\"  # the keys I know\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n[theme]\n"), std::string::npos);
    EXPECT_FALSE(UserConfig::usesLegacyNames(utf8ToUtf16(text)));
    // Applied once, as the user wrote it; rewriting the file during the start does not count as a
    // second time.
    EXPECT_EQ(sync.applyCount(), 1);
    // The reference theme is put back on start even when it was edited.
    EXPECT_EQ(contents(dir_ / "default-theme.toml"), utf16ToUtf8(ThemeSpec::defaultThemeFile()));
}

// A named pipe at the name is neither waited on nor written over, and the
// problems say why its settings are not there.
TEST_F(ConfigSyncTest, ANamedPipeIsRefusedAloudAndLeftAlone) {
    // Nobody holds the other end of this pipe, so a plain blocking open would never return.
    ASSERT_EQ(::mkfifo(config().c_str(), 0600), 0);
    SettingsStore store;
    store.set("fillColumn", std::int64_t(66));
    ConfigSync sync(config(), store);
    sync.start(false);
    EXPECT_EQ(sync.problems(),
              std::vector<std::u16string>{
                  u"config.toml is not a regular file, so the settings in it are not applied."});
    store.set("fillColumn", std::int64_t(70));
    // Replacing the file would turn the pipe into a regular file, which the next check would
    // catch. The changed setting still holds in the store.
    sync.writeBack();
    EXPECT_TRUE(fs::is_fifo(config()));
    EXPECT_EQ(store.integer("fillColumn"), 70);
}

TEST_F(ConfigSyncTest, BothDirectionsThroughTheWatcher) {
    SettingsStore store;
    ConfigSync sync(config(), store);
    sync.start(true);
    settle(400); // the start's own writes
    const std::string before = contents(config());
    // The start may or may not have reported a file by now, so later reports are counted from this
    // serial and not from zero.
    const std::int64_t serial = sync.changedFile() ? sync.changedFile()->serial : 0;

    // A setting changed in the program rewrites its own line only; the
    // watcher reports the write once and the text is not applied again.
    store.set("fillColumn", std::int64_t(72));
    ASSERT_TRUE(within(1500, [&] {
        return sync.changedFile() && sync.changedFile()->serial > serial &&
               sync.changedFile()->name == u"config.toml";
    }));
    // Leaves time for a second report or a needless apply to arrive before the serial and the
    // count are checked.
    settle(400);
    std::string expected = before;
    const std::string line = "fill-column = 80  # M-q fills to this column";
    // Both strings carry the template's comment, so the comparison shows that the comment and all
    // other lines survive. If the template's line changes, find() fails and replace() throws.
    expected.replace(expected.find(line), line.size(), "fill-column = 72  # M-q fills to this column");
    EXPECT_EQ(contents(config()), expected);
    EXPECT_EQ(sync.changedFile(), (ConfigSync::ChangedFile{u"config.toml", serial + 1}));
    EXPECT_EQ(sync.applyCount(), 0);

    // Saved from another editor: in the store within a second.
    std::string edited = contents(config());
    const std::string span = "org-agenda-span = 10";
    edited.replace(edited.find(span), span.size(), "org-agenda-span = 7");
    save(edited);
    EXPECT_TRUE(within(1000, [&] { return store.integer("agendaSpan") == 7; }));
    // The outside edit was made on a text that already said 72, so taking it in does not undo the
    // program's own change.
    EXPECT_EQ(store.integer("fillColumn"), 72);

    // Other files of the folder are reported by name.
    std::ofstream(dir_ / "keymap.toml") << "\n";
    EXPECT_TRUE(
        within(1000, [&] { return sync.changedFile() && sync.changedFile()->name == u"keymap.toml"; }));

    // A syntax error: one problem naming the line, the theme and the store
    // as they were, and no write-back over the user's half-done text.
    const ThemeSpec theme = sync.theme();
    // The first line is valid and would set 60. The store must still say 72 afterwards, which
    // shows that a text with an error anywhere is not applied in part.
    const std::string broken = "fill-column = 60\norg-agenda-span = \n";
    save(broken);
    ASSERT_TRUE(within(1000, [&] { return !sync.problems().empty(); }));
    // Stops the test here if the list has another size, since the next line reads its first entry.
    ASSERT_EQ(sync.problems().size(), 1u);
    EXPECT_TRUE(sync.problems()[0].starts_with(u"config.toml: line 2: ")) << utf16ToUtf8(sync.problems()[0]);
    EXPECT_EQ(sync.theme(), theme);
    EXPECT_EQ(store.integer("fillColumn"), 72);
    store.set("agendaSpan", std::int64_t(3));
    // Time enough for a write-back to happen if one were going to; the file must still hold the
    // broken text.
    settle(400);
    EXPECT_EQ(contents(config()), broken);
}

TEST_F(ConfigSyncTest, AnOutsideEditNotYetSeenIsTakenInBeforeWritingBack) {
    SettingsStore store;
    ConfigSync sync(config(), store);
    sync.start(false);
    std::string edited = contents(config());
    const std::size_t span = edited.find("org-agenda-span = 10");
    // Replaces up to the end of the line, so whatever comment the template has there gives way to
    // the user's.
    edited.replace(span, edited.find('\n', span) - span, "org-agenda-span = 7  # a week");
    save(edited);
    store.set("fillColumn", std::int64_t(72)); // before any watcher could tell
    // The file is read again before it is written. The span of 7 comes from the file and the
    // column of 72 from the store, and both sides end up with both values.
    sync.writeBack();
    const std::string text = contents(config());
    EXPECT_NE(text.find("\norg-agenda-span = 7  # a week\n"), std::string::npos);
    EXPECT_NE(text.find("\nfill-column = 72  # M-q fills to this column\n"), std::string::npos);
    EXPECT_EQ(store.integer("agendaSpan"), 7);
    EXPECT_EQ(store.integer("fillColumn"), 72);

    // A value the store refused stays as the user wrote it when another
    // setting is written back: only what changed in the store is written.
    std::string wild = contents(config());
    const std::string line = "fill-column = 72  # M-q fills to this column";
    wild.replace(wild.find(line), line.size(), "fill-column = 5000  # M-q fills to this column");
    save(wild);
    // 5000 is refused and reported, so the store keeps 72 while the file keeps 5000.
    sync.reload();
    EXPECT_EQ(store.integer("fillColumn"), 72);
    ASSERT_EQ(sync.problems().size(), 1u);
    store.set("keymap", std::u16string(u"doom"));
    // The store and the file disagree on fill-column, yet it did not change in the store, so
    // keymap is the one line rewritten.
    sync.writeBack();
    EXPECT_NE(contents(config()).find("\nfill-column = 5000  # M-q"), std::string::npos);
    EXPECT_NE(contents(config()).find("\nkeymap = \"doom\""), std::string::npos);
}

TEST_F(ConfigSyncTest, ARefusedWriteIsAProblemAndIsTriedAgain) {
    auto files = std::make_shared<RefusingFiles>();
    files->refusing = true;
    SettingsStore store;
    ConfigSync sync(config(), store, files);
    sync.start(false);
    EXPECT_FALSE(fs::exists(config()));
    // Other files can be refused in the same start, so this counts the one message and does not
    // compare the whole list.
    EXPECT_EQ(std::count(sync.problems().begin(), sync.problems().end(),
                         u"config.toml: can't be written: Read-only file system"),
              1);

    files->refusing = false;
    store.set("fillColumn", std::int64_t(72));
    // The same sync tries again. There is still no file, so the whole template is written, with
    // the value set in the meantime.
    sync.writeBack();
    SettingsStore empty;
    empty.set("fillColumn", std::int64_t(72));
    EXPECT_EQ(contents(config()), utf16ToUtf8(UserConfig::templateText(empty)));
    // The problem goes once a write succeeds.
    EXPECT_EQ(std::count(sync.problems().begin(), sync.problems().end(),
                         u"config.toml: can't be written: Read-only file system"),
              0);
}

TEST_F(ConfigSyncTest, AStoreWriteThatFailsIsSaidOnceAWriteAndLastsUntilOneSucceeds) {
    auto storeFiles = std::make_shared<RefusingFiles>();
    // Just the store's own file goes through the refusing file system; the sync keeps its usual
    // one, so config.toml plays no part in the failures.
    SettingsStore store(dir_ / "settings.json", storeFiles);
    ConfigSync sync(config(), store);
    sync.start(false);
    std::vector<QString> said;
    // Without a receiver object the function runs directly when the signal is emitted, so the list
    // can be checked right after a change without running the event loop.
    QObject::connect(&sync, &ConfigSync::settingsNotWritten,
                     [&](const QString& sentence) { said.push_back(sentence); });
    // Counts the problems naming settings.json, whatever else is in the list.
    const auto held = [&] {
        return std::count_if(sync.problems().begin(), sync.problems().end(), [](const std::u16string& p) {
            return p.find(u"settings.json") != std::u16string::npos;
        });
    };

    storeFiles->refusing = true;
    {
        // One write carrying three settings: said once.
        SettingsStore::Batch batch(store);
        // The three changes are held until the batch leaves its scope, and then make one write and
        // so one failure.
        store.set("fillColumn", std::int64_t(72));
        store.set("showLineNumbers", true);
        store.set("saveMode", std::u16string(u"explicit"));
    }
    ASSERT_EQ(said.size(), 1u);
    const QString sentence = said.at(0);
    EXPECT_TRUE(sentence.contains(QStringLiteral("Read-only file system"))) << sentence.toStdString();
    EXPECT_TRUE(sentence.contains(QStringLiteral("settings.json"))) << sentence.toStdString();
    EXPECT_EQ(held(), 1);
    // The next change fails again and is said again; the problem is held once.
    store.set("fillColumn", std::int64_t(80));
    EXPECT_EQ(said.size(), 2u);
    EXPECT_EQ(held(), 1);

    // A write that succeeds clears it and says nothing.
    storeFiles->refusing = false;
    // A value other than the 80 just set, so that there is a change to write.
    store.set("fillColumn", std::int64_t(81));
    EXPECT_EQ(said.size(), 2u);
    EXPECT_EQ(held(), 0);
    // Reads the file from disk with a store of its own. Line numbers were turned on while writes
    // failed, so finding them here shows that the later write carried the earlier changes too.
    SettingsStore reread(dir_ / "settings.json");
    EXPECT_EQ(reread.integer("fillColumn"), 81);
    EXPECT_EQ(reread.boolean("showLineNumbers"), true);
}

} // namespace
} // namespace quivane
