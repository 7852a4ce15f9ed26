/*
 * Runs whole publishes against temporary folders and checks both the report that comes back and
 * the files left on disk. A test fills a TempFolder, points a PublishProject at it and calls run,
 * which feeds Publish::publish a disk reader and a real exporter. The report sorts the outcome
 * into published, skipped and refused. Whether a file is up to date depends on modification times,
 * so tests set or age those times instead of sleeping. The link and overwrite tests also read the
 * files that must stay untouched, because a correct report alone would not prove that nothing was
 * written.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

#include "OrgApp/Publish/Publish.h"
#include "OrgCore/Export/LaTeXExport.h"
#include "OrgCore/Parser/SetupFile.h"
#include "PublishTesting.h"

namespace quivane {
namespace {

using Strings = std::vector<std::u16string>;

// Wraps readFile in a lambda to give it the Reader signature. A test that needs reads to fail
// passes its own reader to run instead.
Publish::Reader fromDisk() {
    return [](const std::u16string& path) { return SetupFile::readFile(path); };
}

// Fixes the export arguments that these tests don't vary, leaving the function name, text, path
// and bodyOnly for the publisher to supply.
const Publish::Exporter exporter = [](const std::u16string& function, const std::u16string& text,
                                      const std::u16string& path, bool bodyOnly) {
    return Publish::exportDocument(function, text, path, bodyOnly, OrgSettings::defaults(), std::nullopt,
                                   u"Ann", u"en");
};

// Passes the one project in both project lists. With force off, files that are up to date are
// skipped; a value in only limits the run to that one source path.
Publish::Report run(const PublishProject& p, bool force = false,
                    std::optional<std::u16string> only = std::nullopt,
                    const Publish::Reader& read = fromDisk()) {
    return Publish::publish({p}, {p}, force, only, u"Ann", read, exporter);
}

// Moves a file's modification time into the past, so that what is written
// now is newer whatever the clock's resolution.
void age(const std::filesystem::path& file, int hours = 1) {
    // Subtracts from the file's current time, not from now, so calling this twice on one file
    // moves it back twice.
    std::filesystem::last_write_time(file,
                                     std::filesystem::last_write_time(file) - std::chrono::hours(hours));
}

// Keeps the nanoseconds, so two writes within the same second can still be told apart. For
// example, 2 s and 5 ns give 2000000005.
std::int64_t mtimeNs(const std::filesystem::path& file) {
    struct stat info {};
    ::stat(file.c_str(), &info);
    // The seconds are widened to 64 bits before the multiplication, so the product is computed in
    // 64 bits whatever the width of time_t.
    return std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// A project with one page at the top and one in a subfolder. No sitemap exists until a run creates
// it, and both sources are an hour old, so outputs written by the first run are newer than they
// are.
struct Site {
    TempFolder folder;
    PublishProject project{u"site"};
    Site() {
        folder.write("site/index.org", "#+TITLE: Home\n");
        folder.write("site/notes/a.org", "#+title: A\n");
        age(folder.path / "site/index.org");
        age(folder.path / "site/notes/a.org");
        project.baseDirectory = folder.at("site");
        project.publishingDirectory = folder.at("out");
        project.recursive = true;
        project.autoSitemap = true;
    }
    // Gives the absolute path in the same form as the report's entries, so that the lists compare
    // by plain string equality.
    std::u16string source(const std::string& relative) const { return folder.at("site/" + relative); }
};

TEST(PublishRun, PublishesASiteThenSkipsWhatIsUpToDate) {
    Site s;
    const Publish::Report first = run(s.project);
    // The sitemap is written into the base directory, not the output folder. That makes it a
    // source too, which is why it is third in the list below and gets an HTML page of its own.
    EXPECT_EQ(s.folder.read("site/sitemap.org"),
              "#+TITLE: Sitemap for project site\n\n- [[file:index.org][Home]]\n- notes\n  - "
              "[[file:notes/a.org][A]]");
    const Strings three = {s.source("index.org"), s.source("notes/a.org"), s.source("sitemap.org")};
    EXPECT_EQ(first.published, three);
    EXPECT_TRUE(first.skipped.empty());
    for (const char* out : {"out/index.html", "out/notes/a.html", "out/sitemap.html"}) {
        EXPECT_NE(s.folder.read(out).find("<html"), std::string::npos) << out;
    }
    // Remembered so that the second run can be shown not to have touched the sitemap.
    const std::int64_t sitemapTime = mtimeNs(s.folder.path / "site/sitemap.org");

    const Publish::Report second = run(s.project);
    EXPECT_TRUE(second.published.empty());
    EXPECT_EQ(second.skipped, three);
    EXPECT_EQ(mtimeNs(s.folder.path / "site/sitemap.org"), sitemapTime);

    // A changed source is published again alone; force publishes everything.
    s.folder.write("site/notes/a.org", "#+title: A2\n");
    // The time is taken from the page, not from the clock: one second after out/notes/a.html makes
    // the source newer even if both were written within the same tick.
    std::filesystem::last_write_time(s.folder.path / "site/notes/a.org",
                                     std::filesystem::last_write_time(s.folder.path / "out/notes/a.html") +
                                         std::chrono::seconds(1));
    // The sitemap, rewritten for the new title, must be newer than its page
    // whatever the clock's resolution.
    age(s.folder.path / "out/sitemap.html");
    const Publish::Report third = run(s.project);
    // index.org is missing here because its page is still newer than it. The sitemap is included
    // because its text now holds the title A2.
    EXPECT_EQ(third.published, (Strings{s.source("notes/a.org"), s.source("sitemap.org")}));
    EXPECT_EQ(run(s.project, true).published, three);
}

TEST(PublishRun, OnlyOneFileLeavesTheSitemapAlone) {
    Site s;
    // autoSitemap is on in this project, yet a run limited to one file neither creates the sitemap
    // nor publishes the other page.
    const Publish::Report one = run(s.project, false, s.source("notes/a.org"));
    EXPECT_EQ(one.published, Strings{s.source("notes/a.org")});
    EXPECT_FALSE(s.folder.exists("site/sitemap.org"));
    EXPECT_FALSE(s.folder.exists("out/index.html"));
    // A path that belongs to no project is no error: the report stays empty in all its lists.
    EXPECT_EQ(run(s.project, false, s.folder.at("elsewhere.org")), Publish::Report{});
}

TEST(PublishRun, OutputPathsFollowFoldersAndExportFileNames) {
    TempFolder folder;
    folder.write("base/sub/x.org", "* x\n");
    // A relative export name replaces the file's own name but keeps its subfolder, so
    // base/sub/y.org ends up as out/sub/book.html.
    folder.write("base/sub/y.org", "#+EXPORT_FILE_NAME: book\n* y\n");
    // An absolute export name is accepted because it lies inside the publishing directory. It
    // carries no extension; each format adds its own, giving zed.html and zed.md.
    folder.write("base/z.org", "#+EXPORT_FILE_NAME: " + (folder.path / "out/abs/zed").string() + "\n* z\n");
    PublishProject p(u"p");
    p.baseDirectory = folder.at("base");
    p.publishingDirectory = folder.at("out");
    p.recursive = true;
    p.publishingFunctions = {u"org-html-publish-to-html", u"org-md-publish-to-md",
                             u"org-ascii-publish-to-ascii", u"org-latex-publish-to-latex",
                             u"org-odt-publish-to-odt"};
    const Publish::Report report = run(p);
    // Three sources times five functions make fifteen, so published holds one entry per output and
    // a source can appear in it several times.
    EXPECT_EQ(report.published.size(), 15u);
    for (const char* out : {"out/sub/x.html", "out/sub/x.md", "out/sub/x.txt", "out/sub/x.tex",
                            "out/sub/book.html", "out/abs/zed.html", "out/abs/zed.md"}) {
        EXPECT_TRUE(folder.exists(out)) << out;
    }
    // An ODT file is a ZIP archive, and those begin with the letters PK.
    EXPECT_EQ(folder.read("out/sub/x.odt").substr(0, 2), "PK");
}

// A document's export file name never has a run write outside the project's
// publishing directory, by "../" or through a linked folder; the refusal
// names the document.
TEST(PublishRun, AnExportFileNameOutsideThePublishingDirectoryIsRefused) {
    TempFolder folder;
    std::filesystem::create_directories(folder.path / "out");
    std::filesystem::create_directories(folder.path / "x");
    // The link sits inside out but leads to x beside it. By its text alone "linked/efn" stays
    // inside the publishing directory, while a write would land in x.
    std::filesystem::create_directory_symlink(folder.path / "x", folder.path / "out" / "linked");
    PublishProject p(u"p");
    p.baseDirectory = folder.at("base");
    p.publishingDirectory = folder.at("out");
    // Three routes to the same target, x/efn: a step up to the parent, the link, and an absolute
    // path.
    for (const std::string& name :
         std::vector<std::string>{"../x/efn", "linked/efn", (folder.path / "x/efn").string()}) {
        folder.write("base/a.org", "#+EXPORT_FILE_NAME: " + name + "\n* a\n");
        // Forced, so that no pass of the loop depends on file times left by the one before.
        const Publish::Report report = run(p, true);
        EXPECT_TRUE(report.published.empty()) << name;
        // An ASSERT, because the checks below index refused[0].
        ASSERT_EQ(report.refused.size(), 1u) << name;
        // The linked name has a sentence of its own that points at the link, out/linked, instead
        // of at the output path.
        if (name == "linked/efn") {
            EXPECT_EQ(report.refused[0], u"Can't publish " + folder.at("base/a.org") + u": " +
                                             folder.at("out/linked") + u" is a link inside " +
                                             folder.at("out") +
                                             u", and publishing never writes through one.");
        } else {
            // Only the start and the end of the sentence are compared; the output path stands
            // between them and differs from name to name.
            EXPECT_TRUE(report.refused[0].starts_with(u"Can't publish " + folder.at("base/a.org") +
                                                      u": its export file name puts the output at "))
                << utf16ToUtf8(report.refused[0]);
            EXPECT_TRUE(
                report.refused[0].ends_with(u", outside the publishing directory " + folder.at("out") + u"."))
                << utf16ToUtf8(report.refused[0]);
        }
        EXPECT_FALSE(folder.exists("x/efn.html")) << name;
    }
    // A ".." is not refused in itself. out/deeper/../inside comes down to out/inside, which is
    // still within the publishing directory.
    folder.write("base/a.org", "#+EXPORT_FILE_NAME: deeper/../inside\n* a\n");
    EXPECT_EQ(run(p, true).published, Strings{folder.at("base/a.org")});
    EXPECT_TRUE(folder.exists("out/inside.html"));
}

// A document that can't be read or exported is refused with its sentence,
// and the rest of the project is still published.
TEST(PublishRun, AFailedDocumentIsRefusedAndTheRestPublished) {
    TempFolder folder;
    // A caption on a plain paragraph is something the LaTeX export rejects, which gives a document
    // that can be read but not exported.
    folder.write("base/a.org", "#+CAPTION: c\nSome text.\n");
    folder.write("base/b.org", "Plain text.\n");
    PublishProject p(u"p");
    p.baseDirectory = folder.at("base");
    p.publishingDirectory = folder.at("out");
    p.publishingFunctions = {u"org-latex-publish-to-latex"};
    const Publish::Report latex = run(p);
    EXPECT_EQ(latex.refused, Strings{u"Can't export a.org to LaTeX: Captioned paragraphs"});
    EXPECT_EQ(latex.published, Strings{folder.at("base/b.org")});
    EXPECT_TRUE(folder.exists("out/b.tex"));
    // Fails for every path. The run below is forced so that b.org, whose b.tex was just written,
    // can't be passed over as up to date.
    const Publish::Reader nothing = [](const std::u16string&) { return std::nullopt; };
    EXPECT_EQ(run(p, true, std::nullopt, nothing).refused,
              (Strings{u"Can't read " + folder.at("base/a.org"), u"Can't read " + folder.at("base/b.org")}));
    // The attachment copy reads the file itself, not through the reader.
    p.publishingFunctions = {u"org-publish-attachment"};
    // Needs no force, since neither attachment has been copied to out before. Both succeed
    // although the reader still returns nothing.
    EXPECT_EQ(run(p, false, std::nullopt, nothing).published.size(), 2u);
}

// Nothing publishing writes goes through a link inside its publishing
// directory (a linked folder on the way, or a link at the output itself),
// nor through one inside the base directory for the sitemap; each such
// output is refused with its sentence and counted, and the rest is
// published.
TEST(PublishRun, NoOutputIsWrittenThroughALinkInsideItsFolder) {
    TempFolder folder;
    // pic.png falls behind the linked output folder and mine.png meets a link at its own output;
    // the other four have ordinary outputs.
    for (const char* name :
         {"att/deep/pic.png", "one.png", "two.png", "att/three.png", "att/four.png", "mine.png"})
        folder.write(std::string("base/") + name, "PNG");
    folder.write("elsewhere/keep.txt", "KEEP");
    // The content differs from the PNG in base/mine.png, so a copy that followed the link would
    // show up as a changed file.
    folder.write("elsewhere/mine.png", "MINE");
    std::filesystem::create_directories(folder.path / "out/att");
    std::filesystem::create_directory_symlink(folder.path / "elsewhere", folder.path / "out/att/deep");
    std::filesystem::create_symlink(folder.path / "elsewhere/mine.png", folder.path / "out/mine.png");
    PublishProject p(u"p");
    p.baseDirectory = folder.at("base");
    p.publishingDirectory = folder.at("out");
    p.baseExtension = u"png";
    p.recursive = true;
    p.publishingFunctions = {u"org-publish-attachment"};
    const Publish::Report report = run(p, true);
    // The four are one.png, two.png, att/three.png and att/four.png. The last two share the folder
    // att with the link, so a link blocks just what lies beneath it.
    EXPECT_EQ(report.published.size(), 4u);
    EXPECT_EQ(
        report.refused,
        (Strings{u"Can't publish " + folder.at("base/att/deep/pic.png") + u": " + folder.at("out/att/deep") +
                     u" is a link inside " + folder.at("out") + u", and publishing never writes through one.",
                 u"Can't publish " + folder.at("base/mine.png") + u": " + folder.at("out/mine.png") +
                     u" is a link inside " + folder.at("out") +
                     u", and publishing never writes through one."}));
    EXPECT_FALSE(folder.exists("elsewhere/pic.png"));
    EXPECT_EQ(folder.read("elsewhere/mine.png"), "MINE");
    EXPECT_EQ(folder.read("out/att/three.png"), "PNG");
    // Compares the first 33 characters, up to "Can", because the rest of the sentence contains the
    // temporary folder's path, which changes with each run.
    EXPECT_EQ(Publish::summary(report).substr(0, 33), u"Published 4 files; 2 refused: Can");

    // The same link refuses an export, and a sitemap named through a link in the base.
    folder.write("base/att/deep/doc.org", "* Doc\n");
    std::filesystem::create_directory_symlink(folder.path / "elsewhere", folder.path / "base/linked");
    PublishProject html(u"h");
    html.baseDirectory = folder.at("base");
    html.publishingDirectory = folder.at("out");
    html.recursive = true;
    html.autoSitemap = true;
    html.sitemapFilename = u"linked/sitemap.org";
    const Publish::Report pages = run(html, true);
    EXPECT_FALSE(folder.exists("elsewhere/doc.html"));
    EXPECT_FALSE(folder.exists("elsewhere/sitemap.org"));
    // Guards the two indexed checks below. The sitemap's refusal is expected first, ahead of those
    // for the documents.
    ASSERT_GE(pages.refused.size(), 2u);
    EXPECT_EQ(pages.refused[0], u"Can't publish the sitemap: " + folder.at("base/linked") +
                                    u" is a link inside " + folder.at("base") +
                                    u", and publishing never writes through one.");
    EXPECT_EQ(pages.refused[1], u"Can't publish " + folder.at("base/att/deep/doc.org") + u": " +
                                    folder.at("out/att/deep") + u" is a link inside " + folder.at("out") +
                                    u", and publishing never writes through one.");
    EXPECT_EQ(folder.read("elsewhere/keep.txt"), "KEEP");
}

TEST(PublishRun, TheSummaryCountsWhatWasPublishedSkippedAndRefused) {
    // The braces in each case fill the report in the order published, skipped, refused. The
    // singular "file" is used for exactly one, so zero takes the plural. The up-to-date and
    // refused parts disappear when their lists are empty, and of several refusals only the first
    // is quoted: with y and z refused, the sentence says 2 but names y.
    struct Case {
        Publish::Report report;
        std::u16string sentence;
    } cases[] = {
        {{}, u"Published 0 files"},
        {{{u"a"}, {}, {}}, u"Published 1 file"},
        {{{u"a", u"b"}, {u"c"}, {}}, u"Published 2 files, 1 up to date"},
        {{{u"a", u"b", u"c", u"d"}, {}, {u"Can't publish x."}},
         u"Published 4 files; 1 refused: Can't publish x."},
        {{{}, {u"c"}, {u"Can't read y.", u"Can't read z."}},
         u"Published 0 files, 1 up to date; 2 refused: Can't read y."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Publish::summary(c.report), c.sentence);
}

TEST(PublishRun, AttachmentsNeverReplaceTheirSource) {
    TempFolder folder;
    folder.write("base/pic.png", "PNG");
    folder.write("base/sub/doc.png", "DOC");
    PublishProject p(u"p");
    p.baseDirectory = folder.at("base");
    p.baseExtension = u"png";
    p.recursive = true;
    p.publishingFunctions = {u"org-publish-attachment"};

    // The same folder, by its own name or through a link to it.
    p.publishingDirectory = folder.at("base");
    // With equal folders each copy would land on its own source. Such files are left out
    // altogether, neither skipped nor refused, even when forced.
    EXPECT_EQ(run(p, true), Publish::Report{});
    std::filesystem::create_directory_symlink(folder.path / "base", folder.path / "linked");
    p.publishingDirectory = folder.at("linked");
    EXPECT_EQ(run(p, true), Publish::Report{});
    // The same folder in a third spelling, so comparing the two settings as plain text would not
    // be enough to notice it.
    p.publishingDirectory = folder.at("base/./");
    EXPECT_EQ(run(p, true), Publish::Report{});
    EXPECT_EQ(folder.read("base/pic.png"), "PNG");
    EXPECT_EQ(folder.read("base/sub/doc.png"), "DOC");

    // A newer copy is up to date; force copies again.
    p.publishingDirectory = folder.at("out");
    age(folder.path / "base/pic.png");
    age(folder.path / "base/sub/doc.png");
    EXPECT_EQ(run(p).published.size(), 2u);
    EXPECT_EQ(folder.read("out/sub/doc.png"), "DOC");
    // The edited copy no longer matches its source but is newer, and time decides, not content. It
    // therefore survives the plain run and is replaced by the forced one.
    folder.write("out/pic.png", "EDITED");
    EXPECT_EQ(run(p).skipped.size(), 2u);
    EXPECT_EQ(folder.read("out/pic.png"), "EDITED");
    EXPECT_EQ(run(p, true).published.size(), 2u);
    EXPECT_EQ(folder.read("out/pic.png"), "PNG");
}

TEST(PublishRun, AnExportIntoItsOwnSourceIsSkipped) {
    TempFolder folder;
    folder.write("base/README.md", "# Keep me\n");
    PublishProject p(u"p");
    p.baseDirectory = folder.at("base");
    p.publishingDirectory = folder.at("base");
    // Lets the .md file in as a source. Exporting README.md to Markdown in the same folder would
    // then give README.md again, the source itself.
    p.baseExtension = u"any";
    p.publishingFunctions = {u"org-md-publish-to-md"};
    // Forced, so the file can't have been left out merely for being up to date.
    EXPECT_TRUE(run(p, true).published.empty());
    EXPECT_EQ(folder.read("base/README.md"), "# Keep me\n");
}

} // namespace
} // namespace quivane
