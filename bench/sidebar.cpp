// The sidebar brings its rows up to date with the workspace's lists on every
// change and paints them,
// quick open ranks every file on each keystroke, and each sidebar selection
// asks for a file's type: each should stay well inside a frame (16 ms), the
// type lookup under 50 µs.
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include "OrgApp/Workspace/FileTree.h"
#include "Quivane/Sidebar/SidebarModel.h"
#include "Quivane/Shared/FileTypes.h"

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

// What the sidebar does when the workspace's lists change, up to the tree
// painted again: the rows brought up to date, the root opened, the selected
// file found again and shown, the view drawn.
struct Shown {
    std::unique_ptr<quivane::SidebarModel> model = std::make_unique<quivane::SidebarModel>();
    QTreeView view;
    QImage image;

    Shown() {
        view.setHeaderHidden(true);
        view.setUniformRowHeights(true);
        view.setModel(model.get());
        view.resize(260, 800);
        view.show();
        image = QImage(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    }
    void show(const std::vector<FileEntry>& files, const std::set<std::string>& downloading,
              const std::string& selected) {
        model->setLists({"/home/me/org"}, files, downloading);
        view.setExpanded(model->index(0, 0), true);
        const QModelIndex chosen = model->indexOf(selected);
        view.setExpanded(chosen.parent(), true);
        view.selectionModel()->setCurrentIndex(chosen, QItemSelectionModel::ClearAndSelect);
        view.scrollTo(chosen);
        view.viewport()->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
};

// The first time: every row made into a fresh model.
void sidebarFirstBuild(benchmark::State& state) {
    application();
    const std::vector<FileEntry> files =
        rootFiles(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const std::string selected = files[files.size() / 2].path;
    Shown shown;
    for (auto _ : state) {
        state.PauseTiming();
        auto fresh = std::make_unique<quivane::SidebarModel>();
        shown.view.setModel(fresh.get());
        shown.model = std::move(fresh);
        state.ResumeTiming();
        shown.show(files, {}, selected);
    }
}

// A change of the downloading set (as of the roots) makes every row again.
void sidebarFullRebuild(benchmark::State& state) {
    application();
    const std::vector<FileEntry> files =
        rootFiles(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const std::string selected = files[files.size() / 2].path;
    const std::set<std::string> downloading[] = {{}, {"/home/me/org/area 1/coming.org"}};
    Shown shown;
    std::size_t turn = 0;
    for (auto _ : state)
        shown.show(files, downloading[++turn % 2], selected);
}

// One file of the root added and removed again, renamed back and forth, or
// one in a folder of its own (the folder comes and goes with it): each
// iteration is one change of the workspace's file list.
void sidebarOneFileChanged(benchmark::State& state, const char* change) {
    application();
    const std::vector<FileEntry> files =
        rootFiles(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const std::string selected = files[files.size() / 2].path;
    const std::string root = "/home/me/org";
    std::vector<FileEntry> other = files;
    const std::string which = change;
    if (which == "added") {
        other.push_back({root + "/area 7/project 7/Note 7a.org", root, quivane::FileKind::org});
    } else if (which == "renamed") {
        other[100].path = root + "/area 20/project 100/Renamed.org";
    } else {
        other.push_back({root + "/area 7/new folder/Note.org", root, quivane::FileKind::org});
    }
    const std::vector<FileEntry>* lists[] = {&files, &other};
    Shown shown;
    shown.show(files, {}, selected);
    std::size_t turn = 0;
    for (auto _ : state)
        shown.show(*lists[++turn % 2], {}, selected);
}

// What the workspace's quick open does per keystroke: every file but the
// sync-conflict copies ranked, the best 50 kept.
void quickOpenKeystroke(benchmark::State& state, const char16_t* query) {
    const std::vector<FileEntry> files = rootFiles(static_cast<int>(state.range(0)), 2000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(quivane::FuzzyMatch::rank(
            query, files, 50, [](const FileEntry& f) { return f.kind != quivane::FileKind::conflict; }));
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

BENCHMARK(sidebarFirstBuild)->Args({20000, 2000})->Unit(benchmark::kMillisecond);
BENCHMARK(sidebarFullRebuild)->Args({20000, 2000})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sidebarOneFileChanged, added, "added")->Args({20000, 2000})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sidebarOneFileChanged, renamed, "renamed")
    ->Args({20000, 2000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sidebarOneFileChanged, folder, "folder")
    ->Args({20000, 2000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(quickOpenKeystroke, p, u"p")->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(quickOpenKeystroke, pl, u"pl")->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(quickOpenKeystroke, pla, u"pla")->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(quickOpenKeystroke, plan, u"plan")->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(quickOpenKeystroke, plan1, u"plan 1")->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(quickOpenKeystroke, note99, u"note99")->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(typeLookup, textByType, u"/home/me/org/notes.txt")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(typeLookup, pictureByType, u"/home/me/org/photo.png")->Unit(benchmark::kMicrosecond);
BENCHMARK(iconKind)->Unit(benchmark::kMicrosecond);
