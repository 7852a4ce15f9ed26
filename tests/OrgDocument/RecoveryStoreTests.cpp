#include "OrgDocument/RecoveryStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sys/stat.h>

#include "tests/OrgDocument/DocumentTesting.h"

namespace quivane {
namespace {

using namespace std::chrono_literals;
using testing::bytes;
using testing::readFile;
using testing::TempFolder;

struct Store {
    TempFolder dir;
    std::chrono::system_clock::time_point clock{std::chrono::seconds(1'700'000'000)};
    FileRecoveryStore store;

    explicit Store(std::int64_t limit = 20) : store(dir / "Recovery", limit) {
        store.now = [this] { return clock; };
    }
    std::vector<std::string> names(const std::filesystem::path& doc) const {
        std::vector<std::string> out;
        for (const auto& p : store.versions(doc)) out.push_back(p.filename().string());
        return out;
    }
    std::int64_t count(const std::filesystem::path& doc, const std::string& label) const {
        std::int64_t n = 0;
        for (const auto& name : names(doc)) n += name.find("-" + label + "-") == 20;
        return n;
    }
};

// Whether every character of `s` is one of `allowed`.
bool onlyOf(std::string_view s, std::string_view allowed) {
    return s.find_first_not_of(allowed) == std::string_view::npos;
}

mode_t modeOf(const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(FileRecoveryStore, NamesFoldersAndPrivacy) {
    Store s;
    const std::filesystem::path doc = "/home/u/notes/my-notes.org";
    EXPECT_TRUE(s.store.versions(doc).empty());
    EXPECT_FALSE(std::filesystem::exists(s.dir / "Recovery")); // listing creates nothing

    s.store.keep(bytes("disk\n"), doc, "external");
    const auto kept = s.store.versions(doc);
    ASSERT_EQ(kept.size(), 1u);
    const std::string name = kept[0].filename().string();
    ASSERT_EQ(name.size(), 51u) << name;
    EXPECT_EQ(name.substr(0, 30), "01700000000000000000-external-");
    EXPECT_TRUE(onlyOf(name.substr(30, 8), "0123456789ABCDEF")) << name;
    EXPECT_EQ(name.substr(38), "-my-notes.org");
    EXPECT_EQ(readFile(kept[0]), "disk\n");
    EXPECT_EQ(kept[0].parent_path(), s.store.folder(doc));
    const std::string folder = s.store.folder(doc).filename().string();
    EXPECT_EQ(folder.size(), 16u);
    EXPECT_TRUE(onlyOf(folder, "0123456789abcdef"));
    EXPECT_EQ(modeOf(s.dir / "Recovery"), 0700u);
    EXPECT_EQ(modeOf(s.store.folder(doc)), 0700u);
    EXPECT_EQ(modeOf(kept[0]), 0600u);

    // Same name elsewhere: another folder; the same file through "." and "..": the same folder.
    EXPECT_NE(s.store.folder("/home/u/other/my-notes.org"), s.store.folder(doc));
    EXPECT_EQ(s.store.folder("/home/u/./x/../notes/my-notes.org"), s.store.folder(doc));
    // The folder name is the start of the SHA-256 of the path.
    FileRecoveryStore plain("/r", 20);
    EXPECT_EQ(plain.folder("/a.org"), std::filesystem::path("/r/aa2f657364cb7094"));
}

TEST(FileRecoveryStore, PruningKeepsTheNewestOfEachAllowance) {
    Store s;
    const std::filesystem::path doc = "/w/a.org";
    for (int i = 0; i < 11; ++i) {
        s.store.keepSnapshot(bytes("snap " + std::to_string(i)), doc);
        s.clock += 3601s;
    }
    EXPECT_EQ(s.count(doc, "snapshot"), 10);
    // A foreign hidden item sorts first and is the first non-snapshot pruned.
    testing::writeFile(s.store.folder(doc) / ".DS_Store", "");
    // A minute apart: versions kept in quick succession are pruned by
    // another rule (below).
    for (int i = 0; i < 21; ++i) {
        s.store.keep(bytes("v" + std::to_string(i)), doc, i % 2 ? "local" : "external");
        s.clock += 1min;
    }
    const auto names = s.names(doc);
    EXPECT_EQ(s.count(doc, "snapshot"), 10);
    EXPECT_EQ(s.count(doc, "local") + s.count(doc, "external"), 20);
    EXPECT_EQ(std::count(names.begin(), names.end(), ".DS_Store"), 0);
    // The oldest labelled version went: the newest 20 are v1 .. v20.
    const auto versions = s.store.versions(doc);
    EXPECT_EQ(readFile(versions.back()), "v20");
    EXPECT_EQ(readFile(versions[10]), "v1"); // after the ten snapshots
    EXPECT_EQ(readFile(versions[0]), "snap 1");

    Store none(0);
    none.store.keep(bytes("x"), doc, "local");
    EXPECT_TRUE(none.names(doc).empty());
}

TEST(FileRecoveryStore, AVersionIsNotKeptTwiceInARow) {
    Store s;
    const std::filesystem::path doc = "/w/a.org";
    s.store.keep(bytes("disk 1"), doc, "external");
    s.clock += 1s;
    s.store.keep(bytes("disk 1"), doc, "external");  // the same again: nothing new
    s.store.keep(bytes("disk 1"), doc, "local");     // the same bytes under another label
    s.store.keep(bytes("disk 12"), doc, "external"); // longer
    s.store.keep(bytes("disk 2"), doc, "external");  // same size, other bytes
    s.store.keep(bytes("disk 1"), doc, "external");  // back to an earlier one: not the latest
    EXPECT_EQ(s.count(doc, "external"), 4);
    EXPECT_EQ(s.count(doc, "local"), 1);
    // The text of a save that keeps failing stays one version, not none;
    // the one an earlier run of the program kept stays beside it.
    s.store.keepLatest(bytes("an earlier run's"), doc, "unsaved", {});
    std::filesystem::path kept = s.store.keepLatest(bytes("mine"), doc, "unsaved", {});
    kept = s.store.keepLatest(bytes("mine"), doc, "unsaved", kept);
    ASSERT_EQ(s.count(doc, "unsaved"), 2);
    kept = s.store.keepLatest(bytes("mine 2"), doc, "unsaved", kept);
    ASSERT_EQ(s.count(doc, "unsaved"), 2);
    EXPECT_EQ(readFile(kept), "mine 2");
    std::set<std::string> unsaved;
    for (const auto& version : s.store.versions(doc))
        if (version.filename().string().find("-unsaved-") != std::string::npos)
            unsaved.insert(readFile(version));
    EXPECT_EQ(unsaved, (std::set<std::string>{"an earlier run's", "mine 2"}));
}

TEST(FileRecoveryStore, ABurstOfVersionsDoesNotPushOutWhatWasKeptBeforeIt) {
    Store s(8);
    const std::filesystem::path doc = "/w/a.org";
    s.store.keep(bytes("old external"), doc, "external");
    s.clock += 1h;
    s.store.keep(bytes("cut short"), doc, "leftover");
    s.clock += 1h;
    // A save starting over again and again against a program that rewrites
    // the file three times a second, each attempt keeping both versions.
    std::filesystem::path unsaved;
    for (int i = 0; i < 30; ++i) {
        s.store.keep(bytes("disk " + std::to_string(i)), doc, "external");
        s.store.keep(bytes("mine " + std::to_string(i)), doc, "local");
        if (i % 3 == 2)
            unsaved = s.store.keepLatest(bytes("mine " + std::to_string(i)), doc, "unsaved", unsaved);
        s.clock += 333ms;
    }
    const auto texts = [](const Store& store, const std::filesystem::path& d) {
        std::vector<std::string> out;
        for (const auto& v : store.store.versions(d))
            out.push_back(readFile(v));
        return out;
    };
    // What was kept before the burst stays, and so do the burst's first and
    // latest version of each label; room left over keeps its latest others.
    EXPECT_EQ(texts(s, doc), (std::vector<std::string>{"old external", "cut short", "disk 0", "mine 0",
                                                       "disk 29", "mine 29", "mine 29"}));
    EXPECT_EQ(s.count(doc, "unsaved"), 1);

    // The room the burst left is there for the versions after it.
    s.clock += 1min;
    s.store.keep(bytes("later"), doc, "local");
    EXPECT_EQ(texts(s, doc), (std::vector<std::string>{"old external", "cut short", "disk 0", "mine 0",
                                                       "disk 29", "mine 29", "mine 29", "later"}));

    // A lasting version goes only when nothing else is left to go, and the
    // version just kept never.
    Store full(2);
    full.store.keep(bytes("left 1"), doc, "leftover");
    full.clock += 1s;
    full.store.keep(bytes("left 2"), doc, "leftover");
    full.clock += 1h;
    full.store.keep(bytes("disk"), doc, "external");
    full.clock += 1s;
    full.store.keep(bytes("disk 2"), doc, "external");
    EXPECT_EQ(texts(full, doc), (std::vector<std::string>{"left 2", "disk 2"}));
}

TEST(FileRecoveryStore, SnapshotsAtMostHourly) {
    Store s;
    const std::filesystem::path doc = "/w/a.org";
    s.store.keepSnapshot(bytes("1"), doc);
    s.clock += 59min;
    s.store.keepSnapshot(bytes("2"), doc);
    EXPECT_EQ(s.count(doc, "snapshot"), 1);
    s.clock += 1min; // exactly 3600 s after the first
    s.store.keepSnapshot(bytes("3"), doc);
    EXPECT_EQ(s.count(doc, "snapshot"), 2);
    // A labelled version is no snapshot and does not hold one back.
    s.clock += 2h;
    s.store.keep(bytes("l"), doc, "local");
    s.store.keepSnapshot(bytes("4"), doc);
    EXPECT_EQ(s.count(doc, "snapshot"), 3);
    // A newest snapshot in the future also holds a new one back.
    s.clock -= 5h;
    s.store.keepSnapshot(bytes("5"), doc);
    EXPECT_EQ(s.count(doc, "snapshot"), 3);
}

// A snapshot made as it is written (in stretches) is kept as the same
// snapshot given whole would be: private, hourly, and not a second time
// when the latest one holds the same bytes. One that fails part way leaves
// nothing behind.
TEST(FileRecoveryStore, ASnapshotMadeAsItIsWrittenIsKeptAsOneGivenWhole) {
    Store s;
    const std::filesystem::path doc = "/w/a.org";
    int asked = 0;
    const auto made = [&](std::vector<std::string> parts) {
        return [&asked, parts](const std::function<void(FileSystem::Stretch)>& take) {
            ++asked;
            for (const std::string& part : parts)
                take(bytes(part));
        };
    };
    s.store.keepSnapshotWriting(made({"one ", "", "version\n"}), doc);
    ASSERT_EQ(s.store.versions(doc).size(), 1u);
    EXPECT_EQ(readFile(s.store.versions(doc)[0]), "one version\n");
    struct stat st {};
    ASSERT_EQ(::stat(s.store.versions(doc)[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    s.clock += 59min;
    s.store.keepSnapshotWriting(made({"another\n"}), doc);
    EXPECT_EQ(asked, 1);
    s.clock += 1h;
    s.store.keepSnapshotWriting(made({"one", " version\n"}), doc);
    EXPECT_EQ(s.count(doc, "snapshot"), 1);
    EXPECT_THROW(s.store.keepSnapshotWriting(
                     [](const std::function<void(FileSystem::Stretch)>& take) {
                         take(bytes("part"));
                         throw std::runtime_error("no more");
                     },
                     doc),
                 std::runtime_error);
    EXPECT_EQ(s.count(doc, "snapshot"), 1);
    s.store.keepSnapshotWriting(made({"two\n"}), doc);
    EXPECT_EQ(s.count(doc, "snapshot"), 2);
    EXPECT_EQ(readFile(s.store.versions(doc).back()), "two\n");
}

TEST(FileRecoveryStore, DefaultDirectoryIsInTheDataFolder) {
    const char* saved = std::getenv("QUIVANE_DATA_DIR");
    const std::string keep = saved ? saved : "";
    ::setenv("QUIVANE_DATA_DIR", "/data/q", 1);
    EXPECT_EQ(FileRecoveryStore::defaultDirectory(), std::filesystem::path("/data/q/Recovery"));
    ::unsetenv("QUIVANE_DATA_DIR");
    ::setenv("XDG_DATA_HOME", "/xdg", 1);
    EXPECT_EQ(FileRecoveryStore::defaultDirectory(), std::filesystem::path("/xdg/quivane/Recovery"));
    ::unsetenv("XDG_DATA_HOME");
    if (saved) ::setenv("QUIVANE_DATA_DIR", keep.c_str(), 1);
}

} // namespace
} // namespace quivane
