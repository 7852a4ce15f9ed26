// Quick open scores every workspace file on each keystroke; it should stay
// well under a frame (16 ms) for 10,000 files, non-ASCII names included.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "OrgApp/Workspace/FileTree.h"

namespace {

using quivane::FileEntry;

std::vector<FileEntry> workspaceFiles(int count) {
    std::vector<FileEntry> files;
    files.reserve(static_cast<std::size_t>(count));
    const char* folders[] = {"projects", "journal/2024", "areas/health", "notes/reading-list", "archive/old"};
    for (int i = 0; i < count; ++i) {
        std::string name = (i % 20 == 0 ? "caf\xc3\xa9-r\xc3\xa9sum\xc3\xa9-" : "meeting-notes-") +
                           std::to_string(i) + ".org";
        files.push_back({"/home/me/org/" + std::string(folders[i % 5]) + "/" + name, "/home/me/org",
                         quivane::FileKind::org});
    }
    return files;
}

void quickOpen(benchmark::State& state, const char16_t* query) {
    const std::vector<FileEntry> files = workspaceFiles(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(quivane::FuzzyMatch::rank(query, files, 50));
    }
}

void treeOfARoot(benchmark::State& state) {
    const std::vector<FileEntry> files = workspaceFiles(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(quivane::FileTreeNode::build("/home/me/org", files, {}));
    }
}

} // namespace

BENCHMARK_CAPTURE(quickOpen, oneCharacter, u"m")->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(quickOpen, fourCharacters, u"prmt")->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(quickOpen, twelveCharacters, u"projmeeting9")->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(quickOpen, accented, u"r\u00e9sum\u00e9")->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(treeOfARoot)->Arg(10000)->Unit(benchmark::kMillisecond);
