/*
 * Checks how FileTypes turns a path into a language, an extension, a kind and a yes or no on being
 * text. The language, extension and kind tests create no files, so their answers rest on names
 * alone. The text tests do touch the disk: Folder makes a scratch folder, its write method hands
 * back the path to ask about, and its destructor clears up when the test ends. The extension qv1
 * serves there as a type FileTypes doesn't know, which brings the bytes into play.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "OrgCore/Support/Utf.h"
#include "Quivane/Shared/FileTypes.h"

#include <sys/stat.h>
#include <unistd.h>

namespace quivane {
namespace {

TEST(FileTypes, LanguageFromExtensionOrShellStartUpName) {
    const struct {
        const char16_t* path;
        std::optional<std::u16string> language;
    } cases[] = {
        {u"/w/garden.py", u"python"},
        {u"/w/GARDEN.PY", u"python"},      // extensions in any letter case
        {u"/w/init.el", u"emacs-lisp"},
        {u"/w/a.tar.hpp", u"cpp"},         // only the last extension counts
        {u"/w/run.Bash", u"sh"},
        {u"/w/conf.yml", u"yaml"},
        {u"/home/me/.bashrc", u"sh"},       // start-up files by name, exactly as written
        {u"/home/me/zshrc", u"sh"},
        {u"/home/me/.Profile", std::nullopt},
        {u"/w/.zsh", std::nullopt},         // a hidden name has no extension
        {u"/w/notes.txt", std::nullopt},
        {u"/w/Makefile", std::nullopt},
        {u"/w.py/readme", std::nullopt},    // a dot in a folder is no extension
    };
    for (const auto& c : cases) EXPECT_EQ(FileTypes::language(c.path), c.language) << utf16ToUtf8(c.path);
}

namespace fs = std::filesystem;

// Files written for the type test in a folder of their own.
struct Folder {
    // The process id keeps test programs that run at the same time out of each other's folder.
    fs::path root = fs::temp_directory_path() / ("quivane-file-types-" + std::to_string(::getpid()));
    Folder() { fs::create_directories(root); }
    ~Folder() {
        std::error_code error;
        // The error_code form reports a failed removal without throwing; an exception leaving a
        // destructor would end the program.
        fs::remove_all(root, error);
    }
    std::u16string write(const std::string& name, const std::string& bytes) const {
        // The unnamed stream closes at the end of this statement, so the bytes are written before
        // the path is handed out.
        std::ofstream(root / name, std::ios::binary) << bytes;
        return (root / name).u16string();
    }
};

// .zshrc has no extension and is still sh, so its language comes from the whole name. In .x.sh the
// first dot only hides the file and the second starts the extension.
TEST(FileTypes, LanguageOfShellAndSourceNames) {
    EXPECT_EQ(FileTypes::language(u"/a/Build.SH"), u"sh");
    EXPECT_EQ(FileTypes::language(u"/home/u/.zshrc"), u"sh");
    EXPECT_EQ(FileTypes::language(u"/a/x.H"), u"c");
    EXPECT_EQ(FileTypes::language(u"/a/x.cljc"), u"clojure");
    EXPECT_EQ(FileTypes::language(u"/a/Makefile"), std::nullopt);
    EXPECT_EQ(FileTypes::extension(u"/home/u/.zshrc"), u"");
    EXPECT_EQ(FileTypes::extension(u"/a/.x.sh"), u"sh");
}

TEST(FileTypes, TextByTypeBeforeAnyReadElseByTheFirstBytes) {
    const Folder f;
    // 8,191 + 2 + 807 makes 9,000 bytes. A read of the first 8,192 ends on the first half of the
    // é, and that cut must not make the file count as binary.
    std::string utf8(8191, 'a');
    utf8 += "\xC3\xA9"; // "é" across byte 8,192
    utf8 += std::string(807, 'b');
    // Literals with a zero byte are given their length, as they would otherwise end at the zero.
    // Invalid UTF-8 still passes in files of two or three bytes, but not in the five of bad.qv1.
    const struct {
        std::u16string path;
        bool text;
    } cases[] = {
        {f.write("notes.txt", std::string("\0\1\2\xFF", 4)), true}, // the type decides, the bytes are not read
        {(f.root / "missing.txt").u16string(), true},
        {f.write("empty.qv1", ""), true},
        {f.write("short.qv1", "\xFF\xFE"), true},
        {f.write("three.qv1", "\xFF\xFE\xFF"), true},
        {f.write("long.qv1", utf8), true},
        {f.write("photo.png", "plain words"), false},
        {f.write("talk.mp4", "plain words"), false},
        {f.write("paper.pdf", "plain words"), false},
        {f.write("backup.zip", "hello"), false},
        {f.write("zero.qv1", std::string("ab\0cd", 5)), false},
        {f.write("bad.qv1", "\x41\xFF\x41\x41\xFF"), false},
        {(f.root / "missing.qv1").u16string(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(FileTypes::isText(c.path), c.text) << utf16ToUtf8(c.path);
}

TEST(FileTypes, APipeIsNotTextAndDoesNotBlock) {
    const Folder f;
    const fs::path pipe = f.root / "pipe.qv1";
    // A missing qv1 file isn't text either, so without a real pipe the check below would pass and
    // prove nothing.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Without a writer a blocking open would never return.
    EXPECT_FALSE(FileTypes::isText(pipe.u16string()));
}

TEST(FileTypes, KindsForIconsAndPreviews) {
    EXPECT_EQ(FileTypes::kind(u"/a/photo.PNG"), FileTypes::Kind::image);
    EXPECT_EQ(FileTypes::kind(u"/a/paper.pdf"), FileTypes::Kind::pdf);
    EXPECT_EQ(FileTypes::kind(u"/a/talk.mp4"), FileTypes::Kind::audioVideo);
    EXPECT_EQ(FileTypes::kind(u"/a/run.py"), FileTypes::Kind::sourceCode);
    EXPECT_EQ(FileTypes::kind(u"/a/notes.txt"), FileTypes::Kind::text);
    EXPECT_EQ(FileTypes::kind(u"/a/backup.zip"), FileTypes::Kind::other);
    EXPECT_EQ(FileTypes::kind(u"/a/data.qv1"), FileTypes::Kind::none);
}

} // namespace
} // namespace quivane
