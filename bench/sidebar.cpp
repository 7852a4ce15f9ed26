// The sidebar rebuilds its rows from the workspace's lists on every change,
// quick open ranks every file on each keystroke, and each sidebar selection
// asks for a file's type: each should stay well inside a frame (16 ms), the
// type lookup under 50 µs.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "OrgApp/Workspace/FileTree.h"
#include "Quivane/Sidebar/SidebarModel.h"
#include "Quivane/Window/FileTypes.h"

namespace {

using quivane::FileEntry;

// `count` files spread over `folders` folders two levels deep, with names
// that collate by number ("note 9" before "note 10").
std::vector<FileEntry> rootFiles(int count, int folders) {
    std::vector<FileEntry> files;
    files.reserve(static_cast<std::size_t>(count));
    const std::string root = "/home/me/org";
    for (int i = 0; i < count; ++i) {
        const int folder = i % folders;
        const std::string path = root + "/area " + std::to_string(folder % 40) + "/project " +
                                 std::to_string(folder) + "/Note " + std::to_string(i) + ".org";
        files.push_back({path, root, quivane::FileKind::org});
    }
    return files;
}

void sidebarRebuild(benchmark::State& state) {
    const std::vector<FileEntry> files =
        rootFiles(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    quivane::SidebarModel model;
    for (auto _ : state) {
        model.setRoots({quivane::FileTreeNode::build("/home/me/org", files, {})});
        benchmark::DoNotOptimize(model.rowCount());
    }
}

void quickOpenKeystroke(benchmark::State& state, const char16_t* query) {
    const std::vector<FileEntry> files = rootFiles(static_cast<int>(state.range(0)), 2000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(quivane::FuzzyMatch::rank(query, files, 50));
    }
}

void typeLookup(benchmark::State& state, const char16_t* path) {
    const std::u16string file = path;
    for (auto _ : state) {
        benchmark::DoNotOptimize(quivane::FileTypes::isText(file));
    }
}

void iconKind(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(quivane::FileTypes::kind(u"/home/me/org/photo.png"));
    }
}

} // namespace

BENCHMARK(sidebarRebuild)->Args({20000, 2000})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(quickOpenKeystroke, p, u"p")->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(quickOpenKeystroke, pl, u"pl")->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(quickOpenKeystroke, pla, u"pla")->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(quickOpenKeystroke, plan, u"plan")->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(quickOpenKeystroke, plan1, u"plan 1")->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(quickOpenKeystroke, note99, u"note99")->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(typeLookup, textByType, u"/home/me/org/notes.txt")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(typeLookup, pictureByType, u"/home/me/org/photo.png")->Unit(benchmark::kMicrosecond);
BENCHMARK(iconKind)->Unit(benchmark::kMicrosecond);
