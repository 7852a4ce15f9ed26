#include <filesystem>
#include <fstream>
#include <iterator>

#include <atomic>
#include <thread>

#include <QCoreApplication>
#include <QImage>

#include <gtest/gtest.h>

#include "OrgCore/Support/Utf.h"
#include "OrgWeb/DiagramBlocks.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Babel::Failure& failure) {
        return utf16ToUtf8(failure.message());
    }
    return "(no failure)";
}

struct TempFolder {
    fs::path path;
    TempFolder() {
        char pattern[] = "/tmp/quivane-diagram-test-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempFolder() { fs::remove_all(path); }
};

BabelJob diagramJob(std::u16string language, std::u16string source, std::u16string file,
                    std::optional<std::u16string> cmdline = std::nullopt) {
    BabelJob job;
    job.language = std::move(language);
    job.diagram = Babel::Diagram{std::move(source), std::move(file), std::move(cmdline)};
    return job;
}

TEST(DiagramOptions, CommandLineWords) {
    using Options = DiagramBlocks::Options;
    struct Case {
        std::u16string language;
        std::optional<std::u16string> cmdline;
        std::optional<Options> expected;
    };
    const Case cases[] = {
        {u"dot", std::nullopt, Options{}},
        {u"python", u"  ", Options{}},
        {u"dot", u"-Kneato", Options{u"neato", u"default", u"white"}},
        {u"dot", u"-Kneato -Kfdp", Options{u"fdp", u"default", u"white"}},
        {u"dot", u"-K", std::nullopt},
        {u"dot", u"-Tpng", std::nullopt},
        {u"mermaid", u"-t dark -b transparent", Options{u"dot", u"dark", u"transparent"}},
        {u"mermaid", u"--theme forest --backgroundColor #eee", Options{u"dot", u"forest", u"#eee"}},
        {u"mermaid", u"-b red -t", std::nullopt},
        {u"mermaid", u"-Kneato", std::nullopt},
        {u"plantuml", u"-x", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Options::make(c.language, c.cmdline), c.expected)
            << utf16ToUtf8(c.cmdline.value_or(u"(none)"));
}

// These fail before any page is made.
TEST(DiagramBlocks, RefusalsBeforeDrawing) {
    EXPECT_EQ(failureOf([] { DiagramBlocks::draw(u"dot", u"digraph {}", std::nullopt, u"pdf"); }),
              "dot blocks draw only SVG and PNG files in this version of quivane.");
    EXPECT_EQ(failureOf([] { DiagramBlocks::draw(u"dot", u"digraph {}", u"-Tpng", u"svg"); }),
              "dot blocks with this :cmdline don't run in this version of quivane.");
    const auto kept = DiagramBlocks::vizURL;
    DiagramBlocks::vizURL.reset();
    EXPECT_EQ(failureOf([] { DiagramBlocks::draw(u"dot", u"digraph {}", std::nullopt, u"svg"); }),
              "The dot library is missing from the app.");
    DiagramBlocks::vizURL = fs::path("/nonexistent/viz-global.js");
    EXPECT_EQ(failureOf([] { DiagramBlocks::draw(u"dot", u"digraph {}", std::nullopt, u"svg"); }),
              "The dot library is missing from the app.");
    DiagramBlocks::vizURL = kept;
}

TEST(DiagramBlocks, OutputFileFollowsTheBlockFolder) {
    BabelJob job = diagramJob(u"dot", u"", u"g.svg");
    EXPECT_EQ(DiagramBlocks::outputFile(job, "/notes"), fs::path("/notes/g.svg"));
    job.directory = u"img/../pics";
    EXPECT_EQ(DiagramBlocks::outputFile(job, "/notes"), fs::path("/notes/pics/g.svg"));
    job.directory = u"/elsewhere";
    EXPECT_EQ(DiagramBlocks::outputFile(job, "/notes"), fs::path("/elsewhere/g.svg"));
    job.diagram->file = u"/abs/out.png";
    EXPECT_EQ(DiagramBlocks::outputFile(job, "/notes"), fs::path("/abs/out.png"));
}

TEST(DiagramBlocks, DotWritesSvgOrPngByTheFileName) {
    TempFolder folder;
    EXPECT_EQ(DiagramBlocks::run(BabelJob{}, folder.path.string()), std::nullopt);

    const auto output =
        DiagramBlocks::run(diagramJob(u"dot", u"digraph { a -> b }", u"g.SVG"), folder.path.string());
    ASSERT_TRUE(output);
    EXPECT_EQ(*output, BabelOutput{});
    const std::string svg = readAll(folder.path / "g.SVG");
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find(">a</text>"), std::string::npos);
    EXPECT_NE(svg.find(">b</text>"), std::string::npos);

    ASSERT_TRUE(DiagramBlocks::run(diagramJob(u"dot", u"digraph { a -> b }", u"g"), folder.path.string()));
    const std::string png = readAll(folder.path / "g");
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    QImage image;
    ASSERT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "PNG"));
    EXPECT_GT(image.width(), 20);
    EXPECT_GT(image.height(), 40);
    // A white background under the drawing.
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));
}

TEST(DiagramBlocks, DotEnginesAndErrors) {
    const auto neato = DiagramBlocks::draw(u"dot", u"graph { a -- b }", u"-Kneato", u"svg");
    EXPECT_NE(std::string(neato.begin(), neato.end()).find("<svg"), std::string::npos);
    const std::string error =
        failureOf([] { DiagramBlocks::draw(u"dot", u"digraph { a -> ", std::nullopt, u"svg"); });
    EXPECT_NE(error.find("syntax error"), std::string::npos) << error;
    const std::string engine =
        failureOf([] { DiagramBlocks::draw(u"dot", u"digraph { a }", u"-Knothing", u"svg"); });
    EXPECT_NE(engine, "(no failure)");
    EXPECT_NE(engine, "The dot block drew nothing.");
}

TEST(DiagramBlocks, MermaidThemesBackgroundsAndErrors) {
    const auto svg = DiagramBlocks::draw(u"mermaid", u"graph TD; Alpha-->Beta", std::nullopt, u"svg");
    const std::string text(svg.begin(), svg.end());
    EXPECT_NE(text.find("<svg"), std::string::npos);
    EXPECT_NE(text.find("Alpha"), std::string::npos);

    // Without a fill, what the drawing leaves free stays clear.
    const auto clearPixels = [](const std::vector<std::uint8_t>& png) {
        QImage image;
        EXPECT_TRUE(image.loadFromData(png.data(), int(png.size()), "PNG"));
        EXPECT_GT(image.width() * image.height(), 100);
        int clear = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                clear += image.pixelColor(x, y).alpha() == 0;
        return clear;
    };
    EXPECT_EQ(clearPixels(DiagramBlocks::draw(u"mermaid", u"graph TD; A-->B", std::nullopt, u"png")), 0);
    EXPECT_GT(
        clearPixels(DiagramBlocks::draw(u"mermaid", u"graph TD; A-->B", u"-t dark -b transparent", u"png")),
        0);

    const std::string error =
        failureOf([] { DiagramBlocks::draw(u"mermaid", u"graph TD; A-->", std::nullopt, u"svg"); });
    EXPECT_NE(error, "(no failure)");
    EXPECT_NE(error, "The mermaid block drew nothing.");
}

} // namespace
} // namespace quivane

namespace quivane {
namespace {

// The program runs code blocks on a worker; the page itself lives on the main thread.
TEST(DiagramBlocks, DrawsForAWorkerThread) {
    std::vector<std::uint8_t> bytes;
    std::string failure;
    std::atomic<bool> finished = false;
    std::thread worker([&] {
        try {
            bytes = DiagramBlocks::draw(u"dot", u"digraph { x -> y }", std::nullopt, u"svg");
        } catch (const std::exception& error) {
            failure = error.what();
        }
        finished = true;
    });
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    EXPECT_EQ(failure, "");
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find(">y</text>"), std::string::npos);
}

} // namespace
} // namespace quivane
