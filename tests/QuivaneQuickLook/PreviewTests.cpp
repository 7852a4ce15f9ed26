#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>

#include "OrgCore/Support/Utf.h"
#include "QuivaneQuickLook/PreviewProvider.h"
#include "tests/CompanionTesting.h"

namespace fs = std::filesystem;
using quivane::testing::runProcess;

namespace {

class Preview : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("preview-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "notes" / "sub");
        fs::create_directories(root / "outside");
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path write(const fs::path& relative, const std::string& bytes) {
        const fs::path file = root / relative;
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
    quivane::testing::ProcessResult preview(const std::vector<std::string>& args,
                                            const std::vector<std::string>& env = {}) {
        return runProcess(QUIVANE_PREVIEW, args, env);
    }
    fs::path root;
};

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(Preview, TitleAndLanguageComeFromTheFileOrItsName) {
    const auto inbox = write("notes/Inbox.org", "* NEXT Call Bo\n");
    auto r = preview({inbox.string()});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(has(r.out, "<title>Inbox</title>")) << r.out;
    EXPECT_TRUE(has(r.out, "<html lang=\"en\">"));
    EXPECT_TRUE(has(r.out, "NEXT Call Bo"));
    EXPECT_FALSE(has(r.out, "class=\"todo")) << "NEXT is no keyword of the default sequence";

    const auto plan =
        write("notes/plan.org", "\xEF\xBB\xBF#+TITLE: Weekly plan\n#+LANGUAGE: de\n* TODO Write\n");
    r = preview({plan.string()});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(has(r.out, "<title>Weekly plan</title>")) << "a leading byte-order mark hides no keyword";
    EXPECT_TRUE(has(r.out, "<html lang=\"de\">"));
    EXPECT_TRUE(has(r.out, "class=\"todo TODO\""));

    const auto empty = write("notes/Empty.org", "");
    r = preview({empty.string()});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(has(r.out, "<title>Empty</title>"));
}

TEST_F(Preview, KeywordsComeFromTheFileAndItsOwnFolderOnly) {
    write("notes/sub/setup.org", "#+TODO: WAIT | DONE\n");
    write("outside/setup.org", "#+TODO: WAIT | DONE\n");
    fs::create_symlink(root / "outside/setup.org", root / "notes/linked.org");
    write("config/config.toml", "todoKeywords = \"WAIT | DONE\"\n");
    struct Case {
        const char* text;
        bool marked;
    } cases[] = {
        {"#+TODO: WAIT | DONE\n* WAIT Call Bo\n", true},
        {"#+SETUPFILE: sub/setup.org\n* WAIT Call Bo\n", true},
        {"#+SETUPFILE: sub/setup.org\r\n* WAIT Call Bo\r\n", true},
        {"#+SETUPFILE: ../outside/setup.org\n* WAIT Call Bo\n", false},
        {"#+SETUPFILE: linked.org\n* WAIT Call Bo\n", false},
        {"#+SETUPFILE: https://example.org/setup.org\n* WAIT Call Bo\n", false},
        {"* WAIT Call Bo\n", false}, // the application's configuration is never read
    };
    for (const Case& c : cases) {
        const auto file = write("notes/a.org", c.text);
        const auto r = preview({file.string()}, {"QUIVANE_CONFIG_DIR=" + (root / "config").string()});
        EXPECT_EQ(r.code, 0) << c.text;
        EXPECT_EQ(has(r.out, "class=\"todo WAIT\""), c.marked) << c.text;
    }
}

TEST_F(Preview, NothingOutsideTheFolderNorActiveContentReachesThePage) {
    write("outside/secret.txt", "SECRET-TOKEN\n");
    write("notes/sub/part.org", "Included-part\n");
    const auto file =
        write("notes/a.org", "#+INCLUDE: \"/etc/hostname\"\n"
                             "#+INCLUDE: \"../outside/secret.txt\"\n"
                             "#+INCLUDE: \"" +
                                 (root / "outside/secret.txt").string() +
                                 "\"\n"
                                 "#+INCLUDE: \"sub/part.org\"\n"
                                 "#+HTML_HEAD: <script src=\"https://example.org/x.js\"></script>\n"
                                 "#+BEGIN_EXPORT html\n<script>alert(1)</script>\n#+END_EXPORT\n");
    const auto r = preview({file.string()});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(has(r.out, "Included-part")) << "includes inside the folder still work";
    EXPECT_FALSE(has(r.out, "SECRET-TOKEN"));
    EXPECT_FALSE(has(r.out, "<script"));
    std::ifstream host("/etc/hostname");
    std::string name;
    if (std::getline(host, name) && name.size() > 3) {
        EXPECT_FALSE(has(r.out, name));
    }
}

TEST_F(Preview, UnreadableFilesFailAtOnceAndPrintNothing) {
    const auto latin1 = write("notes/latin.org", "* Caf\xE9\n");
    const auto fifo = root / "notes/pipe.org";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        fs::path file;
        std::string reason;
    } cases[] = {
        {latin1, "it is not valid UTF-8"},
        {fifo, "it is not a regular file"}, // would block forever if opened for reading
        {root / "notes", "it is not a regular file"},
        {root / "notes/missing.org", "No such file or directory"},
    };
    for (const Case& c : cases) {
        const auto r = preview({c.file.string()});
        EXPECT_EQ(r.code, 1) << c.file;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Can't read " + c.file.string() + ": " + c.reason + "\n");
    }
    const auto out = root / "thumb.png";
    const auto r = preview({"--thumbnail", "128", out.string(), latin1.string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(Preview, NowFixesTheTimeMacros) {
    const auto file = write("notes/a.org", "Year {{{time(%Y)}}}\n");
    const auto r = preview({"--now", "2020-05-01T10:00:00Z", file.string()});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(has(r.out, "Year 2020")) << r.out;
    EXPECT_EQ(preview({"--now", "yesterday", file.string()}).code, 2);
}

TEST_F(Preview, ThumbnailPaintsTheFirstScreen) {
    const auto file = write("notes/a.org", "#+TITLE: Weekly plan\n* TODO Call Bo\nSome text of the week.\n");
    const auto out = root / "thumb.png";
    const auto r =
        preview({"--thumbnail", "256", out.string(), file.string()}, {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_EQ(r.code, 0) << r.err;
    QImage image(QString::fromStdString(out.string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(std::max(image.width(), image.height()), 256);
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 4u) << "the page's text is painted";
}

// A big document's thumbnail lays out only what its first screen can show,
// and the picture is the one the whole page gives.
TEST_F(Preview, ThumbnailOfABigFileIsTheWholePagesFirstScreen) {
    // Painting needs the application object the thumbnailer makes for itself.
    int argc = 1;
    char name[] = "preview-tests";
    char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);
    std::string text = "Notes of the year.\n";
    for (int i = 0; i < 1000; ++i)
        text += "* TODO Entry " + std::to_string(i) + " :work:\nA line of text under entry " +
                std::to_string(i) + ", long enough to wrap once it is laid out in the page.\n";
    text += "#+TITLE: The Title Comes Last\n";
    const auto file = write("notes/big.org", text);
    const auto now = std::chrono::system_clock::now();
    const std::u16string first = quivane::PreviewProvider::firstScreenPage(file.string(), now);
    const std::u16string whole = quivane::PreviewProvider::page(file.string(), now);
    EXPECT_LT(first.size() * 2, whole.size()) << "only a part of the file is exported";
    // A keyword of the rest reads as it does in the whole page.
    EXPECT_EQ(first.find(u"The Title Comes Last") != std::u16string::npos,
              whole.find(u"The Title Comes Last") != std::u16string::npos);
    EXPECT_EQ(quivane::PreviewProvider::thumbnail(first, 256), quivane::PreviewProvider::thumbnail(whole, 256));
}

TEST(PreviewFirstScreen, CutsBeforeAHeadingAndKeepsTheDocumentsKeywords) {
    using quivane::PreviewProvider::firstScreenText;
    struct Case {
        const char16_t* text;
        const char16_t* wanted;
    };
    const Case cases[] = {
        // Short: whole.
        {u"* A\ntext\n#+TITLE: T\n", u"* A\ntext\n#+TITLE: T\n"},
        // The cut falls before the first heading after both minimums; the
        // title and options of the rest follow, the element keywords and a
        // keyword inside a block do not.
        {u"* A\naaaa\n* B\nbbbb\n* C\n#+NAME: x\n#+begin_example\n#+TITLE: no\n#+end_example\n"
         u"#+title: Yes\n* D\n#+OPTIONS: toc:nil\n",
         u"* A\naaaa\n* B\nbbbb\n#+title: Yes\n#+OPTIONS: toc:nil\n"},
        // No heading in sight: a blank line outside a block, never inside one.
        {u"* A\n#+begin_src sh\necho 1\n\necho 2\n#+end_src\n\nafter\n\nmore\n",
         u"* A\n#+begin_src sh\necho 1\n\necho 2\n#+end_src\n"},
        // CR LF lines cut the same way.
        {u"* A\r\naaaa\r\n* B\r\nbbbb\r\n* C\r\n#+TITLE: T\r\n",
         u"* A\r\naaaa\r\n* B\r\nbbbb\r\n#+TITLE: T\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(firstScreenText(c.text, 4, 2), std::u16string(c.wanted)) << quivane::utf16ToUtf8(c.text);
}

TEST(PreviewTitle, IsTheNameLessItsLastExtension) {
    using quivane::PreviewProvider::fallbackTitle;
    EXPECT_EQ(fallbackTitle("/a/Inbox.org"), u"Inbox");
    EXPECT_EQ(fallbackTitle("/a/a.tar.org"), u"a.tar");
    EXPECT_EQ(fallbackTitle("/a/.org"), u".org");
    EXPECT_EQ(fallbackTitle("notes"), u"notes");
}

} // namespace
