// Building the "Org" menu as the menu bar does on every keymap, modal and
// editor change: one item per "org." command of the editor's table, each
// with its key labels looked up in the doom preset's keymap (two lookups per
// item in the modal preset). The target is one frame, under 16 ms.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMenu>

#include "OrgApp/Shell/AppCommands.h"
#include "OrgCore/Keymap/Presets.h"
#include "Quivane/AppMenus.h"
#include "bench/BenchApp.h"

using namespace quivane;

namespace {

QApplication& application() {
    static char name[] = "bench_menus";
    return bench::application(name);
}

void BM_OrgMenu(benchmark::State& state, KeymapPreset::Case kind) {
    application();
    AppCommands hub;
    const KeymapPreset preset(kind);
    hub.setKeymap(preset.keymap());
    hub.setModal(preset.isModal());
    std::size_t items = 0;
    for (auto _ : state) {
        QMenu menu;
        AppMenus::fillOrgItems(menu, hub);
        items = static_cast<std::size_t>(menu.actions().size());
        benchmark::DoNotOptimize(items);
    }
    state.counters["items"] = static_cast<double>(items);
}

} // namespace

BENCHMARK_CAPTURE(BM_OrgMenu, doom, KeymapPreset::doom)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OrgMenu, emacs, KeymapPreset::emacs)->Unit(benchmark::kMillisecond);
