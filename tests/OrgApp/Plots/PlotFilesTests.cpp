/*
 * Checks the steps around writing a plot to an image file without gnuplot: refusing plots that
 * cannot be drawn, listing settings that are not followed, choosing the format and deciding
 * whether to ask before replacing a file. Refusals are thrown as PlotOutput::Failure, and the
 * tests compare their text. The replacing tests build real folders under the temporary directory,
 * named by process id, and remove them at the end. There the answer depends first on where the
 * file lies and then on what its first bytes say.
 */
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "OrgApp/Plots/PlotFiles.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;
using PlotOutput::Format;

TablePlot::Plot plotOf(const std::u16string& text) {
    return TablePlot::plot(text, 0);
}

// Returns the message of a refusal, or an empty string when the call went through, so comparing
// with "" means accepted. Any other exception is not caught and fails the test.
std::string failure(const std::function<void()>& run) {
    try {
        run();
    } catch (const PlotOutput::Failure& error) {
        return error.what();
    }
    return "";
}

TEST(PlotFiles, CheckRefusesWhatTheChartsCannotDraw) {
    const std::u16string rows = u"| a | 1 | 2 |\n| b | 3 | 4 |\n| c | 2 | 5 |\n";
    // The limit is inclusive: 1000 ticks pass and 1001 are refused.
    EXPECT_EQ(failure([&] { PlotOutput::check(plotOf(u"#+PLOT: type:radar ticks:1000\n" + rows)); }), "");
    EXPECT_EQ(failure([&] { PlotOutput::check(plotOf(u"#+PLOT: type:radar ticks:1001\n" + rows)); }),
              "Without gnuplot, ticks: takes 0 to 1000");
    // The tick count is valid here, so the refusal can come just from the row, which is cut down
    // to a name after parsing.
    TablePlot::Plot broken = plotOf(u"#+PLOT: type:radar ticks:4\n" + rows);
    broken.rows = {std::vector<std::u16string>{u"a"}};
    EXPECT_EQ(failure([&] { PlotOutput::check(broken); }),
              "A radar plot needs a name and a value in each row");
    // Neither 0 nor -1 has a logarithm, so no point would be left to draw.
    EXPECT_EQ(failure([&] {
                  PlotOutput::check(plotOf(u"#+PLOT: ind:1 set:\"logscale y\"\n| 1 | 0 |\n| 2 | -1 |\n"));
              }),
              "A log axis needs values above 0");
    // A single row is enough for a 3d plot.
    EXPECT_EQ(failure([&] { PlotOutput::check(plotOf(u"#+PLOT: type:3d\n| 1 | 0 |\n")); }), "");
}

TEST(PlotFiles, NoteListsWhatIsNotFollowed) {
    // With nothing left out there is no note at all, rather than an empty one.
    EXPECT_EQ(PlotOutput::note(plotOf(u"#+PLOT: ind:1\n| 1 | 2 |\n")), std::nullopt);
    const std::optional<std::u16string> note =
        PlotOutput::note(plotOf(u"#+PLOT: ind:1 set:\"style fill solid\" set:\"border 3\"\n| 1 | 2 |\n"));
    ASSERT_TRUE(note);
    // Just the opening words and the comma between two entries are checked, so the wording for
    // each setting can change freely.
    EXPECT_TRUE(note->starts_with(u"Not followed without gnuplot: ")) << utf16ToUtf8(*note);
    EXPECT_NE(note->find(u", "), std::u16string::npos) << utf16ToUtf8(*note);
}

TEST(PlotFiles, FormatByExtension) {
    // Upper and lower case are treated alike, folders in the path are ignored, and a name without
    // an extension gives PNG.
    struct Case {
        std::string file;
        Format format;
    } cases[] = {{"a/p.png", Format::png}, {"p.PNG", Format::png},   {"p", Format::png},
                 {"p.jpg", Format::jpeg},  {"p.JPEG", Format::jpeg}, {"p.pdf", Format::pdf},
                 {"/x/p.Svg", Format::svg}};
    for (const Case& c : cases)
        EXPECT_EQ(PlotOutput::format(c.file), c.format) << c.file;
    EXPECT_EQ(failure([] { (void)PlotOutput::format("plots/p.gif"); }),
              "Without gnuplot, plots are written as .png, .jpg, .pdf or .svg, not .gif");
    // The message repeats the extension as it was typed, so lowering the case for the comparison
    // must not change the text shown.
    EXPECT_EQ(failure([] { (void)PlotOutput::format("p.GIF"); }),
              "Without gnuplot, plots are written as .png, .jpg, .pdf or .svg, not .GIF");
}

TEST(PlotFiles, SniffMagicBytes) {
    EXPECT_EQ(PlotOutput::sniff("\x89PNG\r\n\x1a\n...."), Format::png);
    EXPECT_EQ(PlotOutput::sniff("\xff\xd8\xff\xe0"), Format::jpeg);
    EXPECT_EQ(PlotOutput::sniff("%PDF-1.4"), Format::pdf);
    // Blank space before the svg tag is skipped, and an XML declaration is enough to count as SVG.
    // Text that matches no format gives no value, the same as an empty file.
    EXPECT_EQ(PlotOutput::sniff("\n <svg xmlns"), Format::svg);
    EXPECT_EQ(PlotOutput::sniff("<?xml version"), Format::svg);
    EXPECT_EQ(PlotOutput::sniff("export PATH=$PATH"), std::nullopt);
    EXPECT_EQ(PlotOutput::sniff(""), std::nullopt);
}

TEST(PlotFiles, ReplacingAFileTheDocumentDoesNotOwnAsks) {
    const fs::path root = fs::temp_directory_path() / ("quivane-plotfiles-" + std::to_string(::getpid()));
    // Clears what an earlier process with the same id may have left. A path that does not exist is
    // no error here.
    fs::remove_all(root);
    fs::create_directories(root / "doc" / "plots");
    fs::create_directories(root / "workspace");
    fs::create_directories(root / "elsewhere");
    const auto put = [](const fs::path& file, const std::string& bytes) { std::ofstream(file) << bytes; };
    put(root / "elsewhere" / "notes", "my notes");
    put(root / "elsewhere" / "old.png", "\x89PNG\r\n\x1a\nrest");
    // The two files inside the owned folders hold plain text under image names. When no question
    // is asked about them, the reason can just be their place, not their contents.
    put(root / "doc" / "plots" / "mine.png", "not an image");
    put(root / "workspace" / "w.jpg", "text");
    fs::create_symlink(root / "elsewhere" / "notes", root / "doc" / "link");

    const std::string doc = (root / "doc").string();
    const std::vector<std::string> roots{(root / "workspace").string()};
    // The document's folder and the workspace roots are the places where files may be replaced
    // without a question.
    const auto asks = [&](const fs::path& file, Format format) {
        return PlotOutput::asksBeforeReplacing(file.string(), format, doc, roots).asks;
    };
    // No file is there, so nothing can be lost.
    EXPECT_FALSE(asks(root / "elsewhere" / "absent.png", Format::png));
    EXPECT_TRUE(asks(root / "elsewhere" / "notes", Format::png));
    EXPECT_FALSE(asks(root / "elsewhere" / "old.png", Format::png)); // the same kind of image
    // The contents are compared with the format to be written, not with the extension: a PNG about
    // to become a JPEG asks, although its name ends in .png.
    EXPECT_TRUE(asks(root / "elsewhere" / "old.png", Format::jpeg));
    EXPECT_FALSE(asks(root / "doc" / "plots" / "mine.png", Format::png));
    EXPECT_FALSE(asks(root / "workspace" / "w.jpg", Format::jpeg));
    // The path begins with the document's folder but leads out of it, so the dots have to be
    // resolved first. Comparing the beginnings of the paths as text would miss this.
    EXPECT_TRUE(asks(root / "doc" / "plots" / ".." / ".." / "elsewhere" / "notes", Format::png));
    EXPECT_TRUE(asks(root / "doc" / "link", Format::png)); // a link out of the folder
    // The same file asks once there is neither a document folder nor a root to own it, because
    // then its contents decide and they are no image.
    EXPECT_TRUE(PlotOutput::asksBeforeReplacing((root / "doc" / "plots" / "mine.png").string(), Format::png,
                                                std::nullopt, {})
                    .asks);
    fs::remove_all(root);
}

// The kind of a file outside the document's folders is told from its first
// bytes alone: a named pipe is never opened to wait for a writer, and a
// large image is not read to its end.
TEST(PlotFiles, TheFileToReplaceIsLookedAtWithoutWaitingOrReadingItWhole) {
    const fs::path root = fs::temp_directory_path() / ("quivane-plotfiles-kind-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "doc");
    fs::create_directories(root / "elsewhere" / "folder.png");
    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // does here, so a plain open would hang the test.
    ASSERT_EQ(::mkfifo((root / "elsewhere" / "pipe.png").c_str(), 0600), 0);
    {
        // The inner block closes the stream, so the file is complete on disk before it is looked
        // at.
        std::ofstream big(root / "elsewhere" / "big.png", std::ios::binary);
        big << "\x89PNG\r\n\x1a\n";
        // One mebibyte written 64 times makes the file 64 MiB long after its PNG signature.
        const std::string stretch(1 << 20, 'x');
        for (int k = 0; k < 64; ++k)
            big << stretch;
    }
    const auto verdict = [&](const char* name) {
        return PlotOutput::asksBeforeReplacing((root / "elsewhere" / name).string(), Format::png,
                                               (root / "doc").string(), {});
    };
    const PlotOutput::Replacing pipe = verdict("pipe.png");
    // The .png name does not help: when the contents cannot be looked at, the answer is to ask,
    // and unread gives the reason.
    EXPECT_TRUE(pipe.asks);
    EXPECT_EQ(pipe.unread, "pipe.png is not a regular file");
    const PlotOutput::Replacing folder = verdict("folder.png");
    EXPECT_TRUE(folder.asks);
    EXPECT_EQ(folder.unread, "folder.png is not a regular file");
    const PlotOutput::Replacing big = verdict("big.png");
    // The signature at the start already settles that this is the same kind of image. The file
    // could be looked at, so unread stays empty.
    EXPECT_FALSE(big.asks);
    EXPECT_EQ(big.unread, std::nullopt);
    fs::remove_all(root);
}

} // namespace
} // namespace quivane
