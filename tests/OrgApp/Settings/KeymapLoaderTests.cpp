#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include "OrgApp/Settings/KeymapLoader.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

class KeymapLoaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quivane-keymap-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path file() const { return dir_ / "keymap.toml"; }
    void write(const std::string& text) const { std::ofstream(file(), std::ios::binary) << text; }
    static std::vector<KeyChord> chords(std::u16string_view text) {
        std::vector<KeyChord> out;
        std::size_t start = 0;
        while (start <= text.size()) {
            const std::size_t space = std::min(text.find(u' ', start), text.size());
            out.push_back(*KeyChord::parse(text.substr(start, space - start)));
            start = space + 1;
        }
        return out;
    }
    // The command a key sequence runs outside any context and mode.
    static std::u16string runs(const Keymap& keymap, std::u16string_view keys) {
        for (const KeyBinding& binding : keymap.candidates(chords(keys), std::nullopt)) {
            if (!binding.when) return binding.command;
        }
        return u"";
    }
    fs::path dir_;
};

TEST_F(KeymapLoaderTest, WithoutAUsableFileThePresetStandsAlone) {
    const Keymap preset = KeymapPreset(KeymapPreset::emacs).keymap();
    for (const char* text : {static_cast<const char*>(nullptr), "", "\n\n", "\xff\xfe not UTF-8"}) {
        fs::remove(file());
        if (text) write(text);
        const KeymapLoader::Loaded loaded = KeymapLoader::load(KeymapPreset::emacs, file());
        EXPECT_TRUE(loaded.problems.empty()) << (text ? text : "no file");
        EXPECT_EQ(runs(loaded.keymap, u"C-c C-t"), runs(preset, u"C-c C-t"));
    }
}

// What is not a regular file of a sane size is never read (a named pipe
// would wait for a writer for good, a link to /dev/zero fill the memory):
// the preset stands and the sentence says why.
TEST_F(KeymapLoaderTest, AFileThatIsNoRegularFileOrTooLargeIsRefusedWithItsReason) {
    const Keymap preset = KeymapPreset(KeymapPreset::emacs).keymap();
    struct Case {
        const char* name;
        std::function<void()> make;
        std::u16string refused;
    };
    const std::u16string notRegular = u"keymap.toml is not a regular file, so the preset's keys are used.";
    const std::vector<Case> cases = {
        {"too large",
         [&] {
             write("# a comment\n");
             fs::resize_file(file(), (std::uintmax_t{4} << 20) + 1);
         },
         u"keymap.toml is larger than 4 MiB, the most a configuration file may hold, so the preset's keys "
         u"are used."},
        {"folder", [&] { fs::create_directory(file()); }, notRegular},
        {"device", [&] { fs::create_symlink("/dev/zero", file()); }, notRegular},
        {"named pipe", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }, notRegular},
    };
    for (const Case& c : cases) {
        fs::remove_all(file());
        c.make();
        const KeymapLoader::Loaded loaded = KeymapLoader::load(KeymapPreset::emacs, file());
        EXPECT_EQ(loaded.refused, c.refused) << c.name;
        EXPECT_TRUE(loaded.problems.empty()) << c.name;
        EXPECT_EQ(loaded.keymap, preset) << c.name;
    }
    fs::remove_all(file());
    EXPECT_EQ(KeymapLoader::load(KeymapPreset::emacs, file()).refused, std::nullopt);
}

TEST_F(KeymapLoaderTest, ASyntaxErrorKeepsThePresetWithOneProblem) {
    write("[[bind]]\nkeys = \"C-c x\"\ncommand = \"org.todo.cycle\n");
    const KeymapLoader::Loaded loaded = KeymapLoader::load(KeymapPreset::emacs, file());
    ASSERT_EQ(loaded.problems.size(), 1u);
    EXPECT_TRUE(loaded.problems[0].starts_with(u"line 3: ")) << utf16ToUtf8(loaded.problems[0]);
    EXPECT_EQ(loaded.keymap, KeymapPreset(KeymapPreset::emacs).keymap());
}

TEST_F(KeymapLoaderTest, UserBindingsOverrideAndUnknownCommandsDependOnTheSet) {
    write("[[bind]]\nkeys = \"C-c C-t\"\ncommand = \"org.heading.next\"\n\n"
          "[[bind]]\nkeys = \"C-c y\"\ncommand = \"no.such.command\"\n\n"
          "[[bind]]\nkeys = \"C-x C-s\"\ncommand = \"none\"\n");
    ASSERT_NE(runs(KeymapPreset(KeymapPreset::emacs).keymap(), u"C-x C-s"), u"");

    const Keymap::CommandSet known{u"org.heading.next", u"org.todo.cycle"};
    const KeymapLoader::Loaded checked = KeymapLoader::load(KeymapPreset::emacs, file(), known);
    ASSERT_EQ(checked.problems.size(), 1u);
    EXPECT_TRUE(checked.problems[0].starts_with(u"line 5: ")) << utf16ToUtf8(checked.problems[0]);
    EXPECT_EQ(runs(checked.keymap, u"C-c C-t"), u"org.heading.next");
    EXPECT_EQ(runs(checked.keymap, u"C-c y"), u"");
    EXPECT_TRUE(runs(checked.keymap, u"C-x C-s") == u"" || runs(checked.keymap, u"C-x C-s") == u"none");

    const KeymapLoader::Loaded open = KeymapLoader::load(KeymapPreset::emacs, file());
    EXPECT_TRUE(open.problems.empty());
    EXPECT_EQ(runs(open.keymap, u"C-c y"), u"no.such.command");
    EXPECT_EQ(runs(open.keymap, u"C-c C-t"), u"org.heading.next");
}

} // namespace
} // namespace quivane
