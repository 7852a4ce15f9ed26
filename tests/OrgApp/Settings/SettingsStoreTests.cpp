#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "OrgApp/Settings/SettingsStore.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

class SettingsStoreFile : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("quivane-store-" + newUUID());
        file = folder / "settings.json";
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string contents() const {
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path folder;
    fs::path file;
};

TEST_F(SettingsStoreFile, EveryKindRoundTripsThroughTheFile) {
    {
        SettingsStore store(file);
        EXPECT_FALSE(store.contains("fillColumn"));
        store.set("text", std::u16string(u"caf\u00e9 \"q\"\n"));
        store.set("flag", false);
        store.set("number", std::int64_t{-9007199254740993});
        store.set("list", std::vector<std::u16string>{u"a\tb", u""});
        store.set("bytes", Bytes{0, 255, 10});
        store.set("gone", true);
        store.remove("gone");
    }
    SettingsStore again(file);
    EXPECT_EQ(again.string("text"), u"caf\u00e9 \"q\"\n");
    EXPECT_EQ(again.boolean("flag"), false);
    EXPECT_EQ(again.integer("number"), -9007199254740993);
    EXPECT_EQ(again.stringArray("list"), (std::vector<std::u16string>{u"a\tb", u""}));
    EXPECT_EQ(again.data("bytes"), (Bytes{0, 255, 10}));
    EXPECT_FALSE(again.contains("gone"));
    // Kinds never turn into one another.
    EXPECT_EQ(again.integer("text"), std::nullopt);
    EXPECT_EQ(again.string("number"), std::nullopt);
    EXPECT_EQ(again.boolean("bytes"), std::nullopt);
    EXPECT_TRUE(again.problems().empty());
}

TEST_F(SettingsStoreFile, TwoStoresOnOneFileKeepEachOthersWrites) {
    SettingsStore a(file);
    SettingsStore b(file);
    std::vector<std::string> heard;
    b.observe([&](const std::string& key) { heard.push_back(key); });
    a.set("fillColumn", std::int64_t{72});
    b.set("keymap", std::u16string(u"mac")); // written over a's change, not over b's stale copy
    a.remove("nothing");
    EXPECT_EQ(b.integer("fillColumn"), 72);
    a.reload();
    EXPECT_EQ(a.string("keymap"), u"mac");
    a.remove("fillColumn");
    heard.clear();
    b.reload();
    EXPECT_FALSE(b.contains("fillColumn"));
    EXPECT_EQ(heard, std::vector<std::string>{"fillColumn"});
    SettingsStore c(file);
    EXPECT_EQ(c.string("keymap"), u"mac");
    EXPECT_FALSE(c.contains("fillColumn"));
}

TEST_F(SettingsStoreFile, AnInterruptedWriteLeavesTheOldFileWhole) {
    {
        SettingsStore store(file);
        store.set("fillColumn", std::int64_t{72});
    }
    const std::string before = contents();
    // A writer that died half-way left only its temporary item behind.
    std::ofstream(folder / (".settings.json" + std::string(CoordinatedFileSystem::marker) + newUUID()))
        << "{\"fillCol";

    // And a write that fails (a full disk) changes nothing on disk, throws
    // nothing at the part of the program that changed a setting, and says
    // why; the value holds until a later write carries it.
    struct Failing : FileSystem {
        CoordinatedFileSystem real{false};
        bool full = true;
        std::optional<Bytes> read(const fs::path& f) override { return real.read(f); }
        std::optional<Bytes> replace(const fs::path& f, const Bytes& bytes) override {
            if (full) throw FileError(std::make_error_code(std::errc::no_space_on_device), f, "write");
            return real.replace(f, bytes);
        }
    };
    {
        const auto disk = std::make_shared<Failing>();
        SettingsStore failing(file, disk);
        EXPECT_EQ(failing.integer("fillColumn"), 72);
        EXPECT_NO_THROW(failing.set("fillColumn", std::int64_t{90}));
        EXPECT_NO_THROW(SettingsStore::Batch{failing});
        EXPECT_EQ(failing.integer("fillColumn"), 90);
        EXPECT_EQ(contents(), before);
        ASSERT_EQ(failing.problems().size(), 1u);
        EXPECT_NE(failing.problems().front().find("No space left on device"), std::string::npos);
        disk->full = false;
        failing.set("tagsColumn", std::int64_t{-50});
    }

    SettingsStore store(file);
    EXPECT_EQ(store.integer("fillColumn"), 90);
    EXPECT_EQ(store.integer("tagsColumn"), -50);
    store.set("tagsColumn", std::int64_t{-60});
    std::size_t items = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++items;
    EXPECT_EQ(items, 2u); // settings.json and its lock file; the leftover is gone
}

// The settings name the open files and folders: the folder and the file
// are the user's alone, whatever the umask, also when an older version made
// them readable by all.
TEST_F(SettingsStoreFile, TheFolderAndTheFileAreTheUsersAlone) {
    const auto mode = [](const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    };
    const mode_t previous = ::umask(022);
    {
        SettingsStore store(file);
        store.set("openFiles", std::vector<std::u16string>{u"/home/a/diary.org"});
    }
    EXPECT_EQ(mode(folder), 0700);
    EXPECT_EQ(mode(file), 0600);
    fs::permissions(folder, static_cast<fs::perms>(0755));
    fs::permissions(file, static_cast<fs::perms>(0644));
    {
        SettingsStore store(file);
        store.set("fillColumn", std::int64_t{70});
    }
    ::umask(previous);
    EXPECT_EQ(mode(folder), 0700);
    EXPECT_EQ(mode(file), 0600);
}

TEST_F(SettingsStoreFile, ADamagedFileIsKeptAsideAndTheDefaultsUsed) {
    fs::create_directories(folder);
    std::ofstream(file) << "{\"fillColumn\": 72,";
    SettingsStore store(file);
    EXPECT_FALSE(store.contains("fillColumn"));
    ASSERT_EQ(store.problems().size(), 1u);
    EXPECT_NE(store.problems()[0].find("settings.json.damaged-"), std::string::npos);
    bool kept = false;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with("settings.json.damaged-")) {
            kept = true;
            std::ifstream in(entry.path());
            std::string text((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(text, "{\"fillColumn\": 72,");
        }
    }
    EXPECT_TRUE(kept);
    EXPECT_FALSE(fs::exists(file));
    store.set("fillColumn", std::int64_t{90});
    EXPECT_EQ(SettingsStore(file).integer("fillColumn"), 90);
}

// A sparse file of gigabytes was read whole at start on the main thread.
TEST_F(SettingsStoreFile, AFilePastItsBoundIsDamagedAndNeverRead) {
    fs::create_directories(folder);
    std::ofstream(file) << "{\"fillColumn\": 72}";
    fs::resize_file(file, std::uintmax_t{8} << 30);
    SettingsStore store(file);
    EXPECT_FALSE(store.contains("fillColumn"));
    ASSERT_EQ(store.problems().size(), 1u);
    EXPECT_TRUE(store.problems()[0].starts_with("The settings file is larger than 16 MiB, the most the "
                                                "settings may hold; it is kept as settings.json.damaged-"))
        << store.problems()[0];
    EXPECT_FALSE(fs::exists(file));
    store.set("fillColumn", std::int64_t{90});
    EXPECT_EQ(SettingsStore(file).integer("fillColumn"), 90);
}

TEST_F(SettingsStoreFile, EntriesOfNoKindOfOursReadAsAbsentAndSurviveWrites) {
    fs::create_directories(folder);
    std::ofstream(file) << R"({"ratio": 1.5, "mixed": [1, "a"], "keymap": "mac"})";
    SettingsStore store(file);
    EXPECT_FALSE(store.contains("ratio"));
    EXPECT_FALSE(store.contains("mixed"));
    store.set("fillColumn", std::int64_t{72});
    const std::string text = contents();
    EXPECT_NE(text.find("\"ratio\": 1.5"), std::string::npos);
    EXPECT_NE(text.find("\"keymap\": \"mac\""), std::string::npos);
}

TEST_F(SettingsStoreFile, ABatchWritesOnce) {
    struct Counting : CoordinatedFileSystem {
        Counting() : CoordinatedFileSystem(false) {}
        int writes = 0;
        std::optional<Bytes> replace(const fs::path& f, const Bytes& b) override {
            ++writes;
            return CoordinatedFileSystem::replace(f, b);
        }
    };
    auto counting = std::make_shared<Counting>();
    SettingsStore store(file, counting);
    {
        const SettingsStore::Batch batch(store);
        for (int i = 0; i < 100; ++i)
            store.set("k" + std::to_string(i), std::int64_t{i});
    }
    EXPECT_EQ(counting->writes, 1);
    EXPECT_EQ(SettingsStore(file).integer("k99"), 99);
}

TEST(SettingsStore, ObserversHearRealChangesOnly) {
    SettingsStore store;
    std::vector<std::string> heard;
    const auto token = store.observe([&](const std::string& key) { heard.push_back(key); });
    store.set("a", true);
    store.set("a", true);
    store.remove("b");
    store.remove("a");
    store.unobserve(token);
    store.set("c", true);
    EXPECT_EQ(heard, (std::vector<std::string>{"a", "a"}));
}

} // namespace
} // namespace quivane
