// Typing while a long table is recalculated: a file with a paragraph and a
// table of many rows whose formula reads the whole column, its
// recalculation started and left to run, and letters typed into the
// paragraph meanwhile, each timed to the end of its repaint (p50 and p95).
// The same letters with no recalculation running, and Qt's QPlainTextEdit
// holding the same text, are timed in the same rounds, alternating, so that
// a load on the machine falls on each; the ratios are the figures to compare.
//
// BENCH_RECALC_ROWS sets the table's rows (default 20000).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "OrgCore/Support/Utf.h"
#include "OrgDocument/DocumentState.h"
#include "OrgEditorQt/OrgEditor.h"
#include "OrgEditorQt/OrgTextView.h"
#include "bench/BenchApp.h"

using namespace quivane;
using SteadyClock = std::chrono::steady_clock;

namespace {

QApplication& application() {
    static char name[] = "bench_table_recalc";
    return bench::application(name);
}

int rows() {
    const char* given = std::getenv("BENCH_RECALC_ROWS");
    int n = 20000;
    if (given) std::from_chars(given, given + std::strlen(given), n);
    return std::max(n, 10);
}

const std::string& fileText() {
    static const std::string text = [] {
        std::string made = "* Notes\nA paragraph to type into while the table below is worked out.\n\n";
        for (int i = 1; i <= rows(); ++i) made += "| " + std::to_string(i) + " |   |\n";
        return made + "#+TBLFM: $2=vsum(@1$1..@>$1)\n";
    }();
    return text;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

void paint(QWidget* widget) {
    static QImage image;
    if (image.size() != widget->size()) image = QImage(widget->size(), QImage::Format_ARGB32_Premultiplied);
    widget->render(&image);
}

struct Editor {
    std::unique_ptr<OrgEditor> editor;
    OrgTextView* view = nullptr;
};

// Made once and kept, as the application is: see bench/editor.cpp.
Editor& makeEditor() {
    application();
    auto* made = new Editor;
    made->editor = std::make_unique<OrgEditor>(DocumentState(
        std::vector<std::uint8_t>(fileText().begin(), fileText().end()), OrgSettings{}));
    made->editor->setShowMarkup(false);
    made->editor->finishStyling();
    made->view = made->editor->textView();
    made->view->resize(1280, 860);
    made->view->show();
    return *made;
}

// One letter at the end of the paragraph, timed to the end of the repaint.
double key(QWidget* target, QWidget* painted) {
    auto began = SteadyClock::now();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, {}, "a");
    QApplication::sendEvent(target, &press);
    paint(painted);
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - began).count();
}

void BM_TypeDuringRecalculation(benchmark::State& state) {
    static Editor& busy = makeEditor();
    static Editor& idle = makeEditor();
    static QPlainTextEdit* peer = [] {
        auto* edit = new QPlainTextEdit;
        edit->setPlainText(QString::fromStdString(fileText()));
        edit->resize(1280, 860);
        edit->show();
        return edit;
    }();
    const auto caret = static_cast<std::int64_t>(fileText().find("out.") + 4);
    for (Editor* e : {&busy, &idle}) {
        e->view->setCaret(caret);
        e->view->scrollToCaret();
        paint(e->view);
    }
    QTextCursor cursor(peer->document());
    cursor.setPosition(static_cast<int>(caret));
    peer->setTextCursor(cursor);
    paint(peer->viewport());

    // Started with the caret in the table, then the person goes back to the paragraph.
    busy.view->setCaret(static_cast<std::int64_t>(fileText().find("| 1 |")));
    const auto started = SteadyClock::now();
    busy.editor->run(u"org.table.recalc-all");
    busy.view->setCaret(caret);
    const bool running = busy.editor->text().find(u"| 1 |   |") != std::u16string::npos;

    std::vector<double> ours, quiet, theirs;
    for (auto _ : state) {
        const double ms = key(busy.view, busy.view);
        ours.push_back(ms);
        state.SetIterationTime(ms / 1000);
        quiet.push_back(key(idle.view, idle.view));
        theirs.push_back(key(peer, peer->viewport()));
        // The window's own events between keys: the echo area's clock, and
        // the result should the work end.
        QCoreApplication::processEvents();
    }
    const bool stillRunning = busy.editor->text().find(u"| 1 |   |") != std::u16string::npos;
    // C-g stops what is left of it.
    QKeyEvent stop(QEvent::KeyPress, Qt::Key_G, Qt::ControlModifier);
    QApplication::sendEvent(busy.view, &stop);
    QCoreApplication::processEvents();

    state.counters["rows"] = rows();
    state.counters["ran_throughout"] = running && stillRunning ? 1 : 0;
    state.counters["typing_s"] = std::chrono::duration<double>(SteadyClock::now() - started).count();
    state.counters["p50_ms"] = percentile(ours, 0.5);
    state.counters["p95_ms"] = percentile(ours, 0.95);
    state.counters["idle_p95_ms"] = percentile(quiet, 0.95);
    state.counters["peer_p95_ms"] = percentile(theirs, 0.95);
    state.counters["ratio_idle_p95"] = percentile(ours, 0.95) / percentile(quiet, 0.95);
    state.counters["ratio_peer_p50"] = percentile(ours, 0.5) / percentile(theirs, 0.5);
    state.counters["ratio_peer_p95"] = percentile(ours, 0.95) / percentile(theirs, 0.95);
}
BENCHMARK(BM_TypeDuringRecalculation)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace
