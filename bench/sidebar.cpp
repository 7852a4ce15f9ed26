// The sidebar rebuilds its rows from the workspace's lists on every change
// and paints them,
// quick open ranks every file on each keystroke, and each sidebar selection
// asks for a file's type: each should stay well inside a frame (16 ms), the
// type lookup under 50 µs.
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QTreeView>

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

QApplication& application() {
    static int argc = 1;
    static char name[] = "bench_sidebar";
    static char* argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// What the sidebar does when the workspace's files change, up to the tree
// painted again: the root's tree built, the rows replaced, the root opened,
// the selected file found again and shown, the view drawn.
void sidebarRebuild(benchmark::State& state) {
    application();
    const std::vector<FileEntry> files =
        rootFiles(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    quivane::SidebarModel model;
    QTreeView view;
    view.setHeaderHidden(true);
    view.setUniformRowHeights(true);
    view.setModel(&model);
    view.resize(260, 800);
    view.show();
    QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    const std::string selected = files[files.size() / 2].path;
    for (auto _ : state) {
        model.setRoots({quivane::FileTreeNode::build("/home/me/org", files, {})});
        view.setExpanded(model.index(0, 0), true);
        const QModelIndex chosen = model.indexOf(selected);
        view.setExpanded(chosen.parent(), true);
        view.selectionModel()->setCurrentIndex(chosen, QItemSelectionModel::ClearAndSelect);
        view.scrollTo(chosen);
        view.viewport()->render(&image);
        benchmark::DoNotOptimize(image.constBits());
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
