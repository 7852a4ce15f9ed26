/*
 * Checks that HTMLPreview::write puts each page into a private folder of its own below
 * XDG_RUNTIME_DIR and embeds the local picture it can find. One test writes the same page with and
 * without a base folder, then compares paths, permission bits and bytes. The variable has to be
 * set before the first write, since it decides where the folders go.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include "OrgApp/Export/HTMLPreview.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(HTMLPreview, SelfContainedPagesInFoldersOfTheirOwn) {
    char name[] = "/tmp/quivane-preview-XXXXXX";
    const fs::path root = ::mkdtemp(name);
    ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    fs::create_directory(root / "run");
    fs::create_directory(root / "docs");
    std::ofstream(root / "docs" / "p.png", std::ios::binary) << "PNG";

    // The picture's three bytes encode to exactly four base64 characters, UE5H, so the expected
    // URI has no padding.
    const std::u16string page = u"<p>\u00E9<img src=\"p.png\"><img src=\"https://e.com/a.png\"></p>";
    const fs::path a = HTMLPreview::write(page, (root / "docs").u16string(), u"notes.html");
    const fs::path b = HTMLPreview::write(page, std::nullopt, u"notes.html");
    EXPECT_NE(a.parent_path(), b.parent_path());
    EXPECT_EQ(a.filename(), "notes.html");
    EXPECT_EQ(a.parent_path().parent_path(), root / "run");
    EXPECT_TRUE(a.parent_path().filename().string().starts_with("quivane-html-"));
    struct stat st {};
    ASSERT_EQ(::stat(a.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(read(a),
              "<p>\xC3\xA9<img src=\"data:image/png;base64,UE5H\"><img src=\"https://e.com/a.png\"></p>");
    // Without a folder the relative picture stays as written.
    EXPECT_EQ(read(b), "<p>\xC3\xA9<img src=\"p.png\"><img src=\"https://e.com/a.png\"></p>");
    // A name can't lead out of the folder.
    const fs::path c = HTMLPreview::write(page, std::nullopt, u"../../escape.html");
    // From a page folder inside run, two steps up lead to root, which is why root/escape.html is
    // the path checked next.
    EXPECT_EQ(c.parent_path().parent_path(), root / "run");
    EXPECT_FALSE(fs::exists(root / "escape.html"));

    ::unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(root);
}

} // namespace
} // namespace quivane
