/*
 * Times three publishing operations on Org files written to a temporary directory: a repeated
 * publish, the listing of base files and the building of a sitemap. Each benchmark makes its own
 * tree and derives a project from it before the timed loop, so creating the files is not measured.
 * The tree must outlive every use of the project, which holds only paths into it; the tree's
 * destructor deletes the files.
 */
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "OrgApp/Publish/Publish.h"
#include "OrgCore/Parser/SetupFile.h"
#include "OrgCore/Support/Utf.h"

using namespace quivane;

namespace {

namespace fs = std::filesystem;

// A folder of `folders` subfolders holding `files` Org files in all, each
// with a title and a date line.
struct Tree {
    fs::path root;
    // The process id in the name keeps concurrent runs apart, and whatever an earlier run left
    // under the same name is removed first. Files are dealt out in turn: with 50 folders, file 73
    // goes to d23.
    Tree(const std::string& name, int folders, int files) {
        root =
            fs::temp_directory_path() / ("quivane-bench-publish-" + name + "-" + std::to_string(::getpid()));
        fs::remove_all(root);
        for (int i = 0; i < files; ++i) {
            const fs::path folder = root / "base" / ("d" + std::to_string(i % folders));
            fs::create_directories(folder);
            // Titles count down as file numbers go up, and the day stays between 10 and 27, always
            // two digits. The temporary stream closes, and so flushes, at the end of the
            // statement.
            std::ofstream(folder / ("f" + std::to_string(i) + ".org"))
                << "#+TITLE: Page " << (files - i) << "\n#+DATE: <2024-01-" << (10 + i % 18)
                << " Mon>\n* Heading\nSome text.\n";
        }
    }
    ~Tree() {
        // With an error code a failed removal does not throw, which in a destructor would end the
        // program.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    PublishProject project() const {
        PublishProject p(u"bench");
        p.baseDirectory = utf8ToUtf16((root / "base").string());
        // A sibling of the base directory, so the recursive walk does not meet the outputs.
        p.publishingDirectory = utf8ToUtf16((root / "out").string());
        p.recursive = true;
        return p;
    }
};

const Publish::Reader fromDisk = [](const std::u16string& path) { return SetupFile::readFile(path); };

// Every output up to date: the run only compares modification times. The
// first run, outside the timing, writes the outputs.
void BM_PublishSecondRun(benchmark::State& state) {
    const Tree tree("run", 50, 1000);
    PublishProject p = tree.project();
    p.publishingFunctions = {u"org-md-publish-to-md", u"org-publish-attachment"};
    // Returns the text unchanged, which keeps export work out of the timing.
    const Publish::Exporter exporter = [](const std::u16string&, const std::u16string& text,
                                          const std::u16string&, bool) { return text; };
    Publish::publish({p}, {p}, false, std::nullopt, u"", fromDisk, exporter);
    for (auto _ : state) {
        const Publish::Report report =
            Publish::publish({p}, {p}, false, std::nullopt, u"", fromDisk, exporter);
        // 1000 files times two publishing functions.
        if (report.skipped.size() != 2000) state.SkipWithError("outputs were written again");
        benchmark::DoNotOptimize(report);
    }
}
BENCHMARK(BM_PublishSecondRun)->Unit(benchmark::kMillisecond);

void BM_BaseFiles(benchmark::State& state) {
    const Tree tree("files", 1000, 10000);
    const PublishProject p = tree.project();
    for (auto _ : state) {
        const auto files = Publish::baseFiles(p);
        if (files.size() != 10000) state.SkipWithError("files missing");
        benchmark::DoNotOptimize(files);
    }
}
BENCHMARK(BM_BaseFiles)->Unit(benchmark::kMillisecond);

void BM_AlphabeticalSitemap(benchmark::State& state) {
    const Tree tree("sitemap", 40, 2000);
    PublishProject p = tree.project();
    p.autoSitemap = true;
    for (auto _ : state) {
        const std::u16string text = Publish::sitemap(p, fromDisk);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_AlphabeticalSitemap)->Unit(benchmark::kMillisecond);

} // namespace
