// Global folding of the 10 MB corpus in the editor, offscreen: each step of
// "org.cycle-global" (overview, contents, show all) from the command to the
// end of the repaint. Folding thousands of headings changes the heights of
// about a hundred thousand lines through the height map, laying none out.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include <QApplication>

#include "OrgDocument/DocumentState.h"
#include "OrgEditorQt/OrgEditor.h"
#include "OrgEditorQt/OrgTextView.h"
#include "OrgPresentation/Display/Folding.h"
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#include "bench/OrgCorpus.h"
#pragma GCC diagnostic pop

using namespace quivane;
using SteadyClock = std::chrono::steady_clock;

namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "bench_folding";
    static char* argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

void BM_CycleGlobal(benchmark::State& state) {
    application();
    std::string text = bench::OrgCorpus().generate(10'000'000);
    OrgEditor editor(DocumentState(std::vector<std::uint8_t>(text.begin(), text.end()), OrgSettings{}));
    editor.setShowMarkup(false);
    auto* view = editor.textView();
    view->resize(1280, 860);
    view->show();
    view->setCaret(static_cast<std::int64_t>(editor.text().size() / 2));
    view->scrollToCaret();
    view->viewport()->repaint();
    std::vector<double> steps[3];
    for (auto _ : state) {
        double total = 0;
        for (auto& step : steps) {
            auto began = SteadyClock::now();
            editor.run(u"org.cycle-global");
            view->viewport()->repaint();
            double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - began).count();
            step.push_back(ms);
            total += ms;
        }
        state.SetIterationTime(total / 3000);
    }
    // The first cycle after an edit also walks the new tree for its drawers and blocks.
    std::vector<double> afterEdit;
    for (int i = 0; i < 5; ++i) {
        std::int64_t middle = static_cast<std::int64_t>(editor.text().size() / 2);
        editor.replaceText(middle, middle, u"x");
        for (int step = 0; step < 3; ++step) {
            auto began = SteadyClock::now();
            editor.run(u"org.cycle-global");
            view->viewport()->repaint();
            double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - began).count();
            if (step == 0) afterEdit.push_back(ms);
        }
    }
    state.counters["first_after_edit_p50_ms"] = percentile(afterEdit, 0.5);
    const char* names[] = {"overview", "contents", "show_all"};
    for (int i = 0; i < 3; ++i) {
        state.counters[std::string(names[i]) + "_p50_ms"] = percentile(steps[i], 0.5);
        state.counters[std::string(names[i]) + "_p95_ms"] = percentile(steps[i], 0.95);
    }
    state.counters["headings"] = static_cast<double>(Presentation::outline(editor.document().tree()).size());
    state.counters["lines"] = static_cast<double>(editor.editorText().lines().count());
    view->hide();
}
BENCHMARK(BM_CycleGlobal)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
