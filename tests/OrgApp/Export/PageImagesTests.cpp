/*
 * Covers how picture sources in a page become file paths and data URIs, and how private work
 * folders are made and aged out. The picture tests go from resolving a source, through embedding
 * its bytes, to listing the files a page refers to. The work folder test points XDG_RUNTIME_DIR at
 * a scratch folder and puts the old value back at the end, because the environment is shared by
 * the whole process.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include "OrgApp/Export/PageImages.h"
#include "OrgApp/Export/WorkFolder.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

struct Folder {
    fs::path path;
    Folder() {
        char name[] = "/tmp/quivane-images-XXXXXX";
        path = ::mkdtemp(name);
    }
    // Clean-up errors are swallowed, as an exception must not leave a destructor.
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::u16string dir() const { return path.u16string(); }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path / name, std::ios::binary) << bytes;
    }
};

TEST(PageImages, ResolvingSources) {
    const std::optional<std::u16string> docs = u"/docs";
    struct Case {
        const char16_t* source;
        std::optional<std::u16string> directory;
        std::optional<std::u16string> path;
    };
    // Each case gives a source, the base folder and the expected path, with nullopt where no local
    // file is meant. Entities are decoded first, so "a&amp;b.png" names "a&b.png". The last case
    // shows that a single letter before a colon already counts as a scheme and not as a relative
    // name.
    for (const Case& c : {
             Case{u"pic.png", docs, u"/docs/pic.png"},
             Case{u"sub/a&amp;b.png", docs, u"/docs/sub/a&b.png"},
             Case{u"/abs/x.png", std::nullopt, u"/abs/x.png"},
             Case{u"file:///abs/pic%20one.png", std::nullopt, u"/abs/pic one.png"},
             // The page percent-encodes a space in a path; a lone "%" stays.
             Case{u"pic%20one.png", docs, u"/docs/pic one.png"},
             Case{u"100%.png", docs, u"/docs/100%.png"},
             Case{u"pic.png", std::nullopt, std::nullopt},
             Case{u"https://example.com/x.png", docs, std::nullopt},
             Case{u"data:image/png;base64,AAAA", docs, std::nullopt},
             Case{u"c:x.png", docs, std::nullopt},
         })
        EXPECT_EQ(PageImages::imagePath(c.source, c.directory), c.path) << utf16ToUtf8(c.source);
}

TEST(PageImages, InliningReadableRegularFilesOnly) {
    Folder f;
    f.write("a.png", "PNG!");
    f.write("b.weird", "xy");
    // The sources cover a known extension, an unknown one, a missing file, a remote address,
    // single quotes and a device. Four bytes "PNG!" encode with two padding signs, two bytes "xy"
    // with one. The single-quoted source stays as written although a.png exists, and /dev/zero
    // stays because it is no regular file; reading it would never end.
    const std::u16string page = u"<p><img class=\"x\" src=\"a.png\" alt=\"\"/> <img src=\"b.weird\">"
                                u" <img src=\"gone.png\"> <img src=\"https://e.com/r.png\">"
                                u" <img src='a.png'> <img src=\"/dev/zero\"></p>";
    EXPECT_EQ(PageImages::inliningImages(page, f.dir()),
              u"<p><img class=\"x\" src=\"data:image/png;base64,UE5HIQ==\" alt=\"\"/>"
              u" <img src=\"data:application/octet-stream;base64,eHk=\">"
              u" <img src=\"gone.png\"> <img src=\"https://e.com/r.png\">"
              u" <img src='a.png'> <img src=\"/dev/zero\"></p>");
    // Without a folder relative pictures stay.
    EXPECT_EQ(PageImages::inliningImages(page, std::nullopt), page);
    // A FIFO is never opened for reading (it would wait for a writer).
    ASSERT_EQ(::mkfifo((f.path / "fifo.png").c_str(), 0600), 0);
    // Mode 0600 lets the owner read the FIFO, so the refusal comes from its type and not from its
    // permissions.
    EXPECT_EQ(PageImages::dataURI(u"fifo.png", f.dir()), std::nullopt);

    // The page now names a.png again, yet it is listed once, at its first place. A missing file is
    // listed too, while the remote picture is not.
    EXPECT_EQ(PageImages::imageFiles(page + u"<img src=\"a.png\">", f.dir()),
              (std::vector<std::u16string>{f.dir() + u"/a.png", f.dir() + u"/b.weird", f.dir() + u"/gone.png",
                                           u"/dev/zero"}));
}

TEST(WorkFolder, PrivateFoldersUnderTheRuntimeFolder) {
    Folder runtime;
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    // The value is copied because setenv may invalidate the pointer getenv returned. Afterwards
    // "before" only tells whether the variable was set at all.
    const std::string saved = before ? before : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
    const fs::path a = WorkFolder::make("quivane-html-");
    const fs::path b = WorkFolder::make("quivane-html-");
    EXPECT_EQ(a.parent_path(), runtime.path);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.filename().string().size(), std::string("quivane-html-").size() + 36);
    struct stat st {};
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Only our own folders older than the age go; a link is never followed.
    const fs::path other = runtime.path / "other-folder";
    fs::create_directory(other);
    fs::create_directory_symlink(other, runtime.path / "quivane-html-link");
    // At 48 hours, both folders are well past the 24-hour limit used below.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(a, old);
    fs::last_write_time(other, old);
    // Only a counts. The folder b is too new, other-folder lacks the prefix, and the link has the
    // prefix but leads to an old folder that must survive.
    EXPECT_EQ(WorkFolder::removeOlder("quivane-html-", std::chrono::hours(24)), 1);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_TRUE(fs::exists(b));
    EXPECT_TRUE(fs::exists(other));

    // A runtime folder that isn't one: the temporary folder.
    ::setenv("XDG_RUNTIME_DIR", (runtime.path / "missing").c_str(), 1);
    EXPECT_EQ(WorkFolder::root(), fs::temp_directory_path());
    // An unset variable is restored by removing it, since an empty value would not be the same
    // state.
    if (before)
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
} // namespace quivane
