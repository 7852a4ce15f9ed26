// PDF export end to end: an Org text through the HTML exporter and the
// headless page to numbered PDF bytes; and a page whose pictures are inlined
// before it is printed.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <poppler/qt6/poppler-qt6.h>

#include "OrgCore/Export/HTMLExport.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Utf.h"
#include "OrgWeb/PDFExport.h"
#include "bench/BenchApp.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

// Both benchmarks call this first, and the static initializer runs its lambda once per process, so
// the second call reuses the application that the first one made.
void application() {
    static bool made = [] {
        // Qt needs this attribute set before the application object exists, so it comes ahead of
        // the call that makes it.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
        // Static storage keeps the name valid after the lambda returns, since Qt requires argv
        // data to outlive the application object.
        static char name[] = "bench_pdf_export";
        bench::application(name);
        return true;
    }();
    (void)made;
}

// Loads the bytes back with Poppler and asks for the page count; bytes that Poppler can't load
// count as 0 pages.
int pages(const PDFExport::Bytes& bytes) {
    const auto document = Poppler::Document::loadFromData(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    return document ? document->numPages() : 0;
}

// About fifty A4 pages of headings and paragraphs.
std::u16string fiftyPages() {
    std::u16string text = u"#+TITLE: Fifty pages\n";
    for (int section = 1; section <= 50; ++section) {
        text += u"* Section " + utf8ToUtf16(std::to_string(section)) + u"\n";
        // 50 sections of 11 paragraphs make 550 paragraphs; changing either number changes the
        // page count reported.
        for (int paragraph = 0; paragraph < 11; ++paragraph)
            text += u"Plain text that runs on for a while, with *some* /emphasis/ and =code=, so that the "
                    u"lines wrap the way a real document's do. Plain text that runs on for a while, with "
                    u"some more words in it to fill the page the way a person's notes fill it.\n\n";
    }
    return text;
}

void BM_PDFFiftyTextPages(benchmark::State& state) {
    application();
    const std::u16string text = fiftyPages();
    int count = 0;
    for (auto _ : state) {
        // The Org text is built once outside the loop, but the HTML is made anew in each
        // iteration, so its export is timed too.
        const std::u16string html =
            HTMLExport::page(text, u"Bench", OrgSettings::defaults(), std::nullopt,
                             std::chrono::system_clock::time_point{}, false, std::nullopt, u"en");
        const PDFExport::Bytes bytes = PDFExport::pdfWaiting(html, std::nullopt, PDFExportOptions{});
        // Counting is inside the timed loop, so Poppler's loading is part of the figure; the last
        // iteration's count is the one reported.
        count = pages(bytes);
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["pages"] = count;
}
BENCHMARK(BM_PDFFiftyTextPages)->Unit(benchmark::kMillisecond)->Iterations(3);

// Twenty pictures of 1 MB each, inlined as about 27 MB of Base64.
void BM_PDFTwentyInlinedPictures(benchmark::State& state) {
    application();
    char pattern[] = "/tmp/quivane-pdf-bench-XXXXXX";
    const fs::path folder = ::mkdtemp(pattern);
    std::u16string body;
    for (int i = 0; i < 20; ++i) {
        const std::string name = "picture" + std::to_string(i) + ".png";
        std::ofstream out(folder / name, std::ios::binary);
        // Each file is 1,048,576 bytes of a single letter, 'a' for the first through 't' for the
        // twentieth, so no two are alike.
        const std::string megabyte(1 << 20, char('a' + i));
        out << megabyte;
        body += u"<p><img src=\"" + utf8ToUtf16(name) + u"\" width=\"10\" height=\"10\"></p>\n";
    }
    const std::u16string html =
        u"<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n</head>\n<body>\n" + body +
        u"</body>\n</html>\n";
    for (auto _ : state) {
        // The img sources are bare file names, so the folder holding them is passed along; the
        // text-only benchmark passes none.
        const PDFExport::Bytes bytes = PDFExport::pdfWaiting(html, folder.u16string(), PDFExportOptions{});
        benchmark::DoNotOptimize(bytes);
    }
    // The pictures must stay on disk until the last iteration has ended.
    fs::remove_all(folder);
}
BENCHMARK(BM_PDFTwentyInlinedPictures)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace quivane
