// A huge file's buffer reaching the editor: a 200 MB corpus, read and parsed
// beforehand as the session's worker does, is prepared for the editor on a
// worker, as the window does, and becomes an editor with its first screen
// painted; then the event loop runs for a while as it would with a
// person looking at the window. Reported: the longest main-thread slice (the
// editor's construction, the first paint, and every event dispatched after
// it), the time to the first screen, and how far styling got.
//
// BENCH_ATTACH_MB sets the corpus size (default 200).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include "OrgDocument/DocumentState.h"
#include "OrgEditorQt/OrgEditor.h"
#include "OrgEditorQt/OrgTextView.h"
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#include "bench/OrgCorpus.h"
#pragma GCC diagnostic pop

using namespace quivane;
using SteadyClock = std::chrono::steady_clock;

namespace {

// Times every event the loop hands out at the outermost level: each is one
// slice of the main thread.
class TimingApplication : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_++ > 0) {
            const bool result = QApplication::notify(receiver, event);
            --depth_;
            return result;
        }
        const auto began = SteadyClock::now();
        const bool result = QApplication::notify(receiver, event);
        --depth_;
        if (recording) {
            const double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - began).count();
            longest = std::max(longest, ms);
            ++slices;
        }
        return result;
    }
    bool recording = false;
    double longest = 0;
    std::size_t slices = 0;

  private:
    int depth_ = 0;
};

TimingApplication& application() {
    static int argc = 1;
    static char name[] = "bench_attach";
    static char* argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static auto* app = new TimingApplication(argc, argv);
    return *app;
}

std::size_t corpusBytes() {
    const char* mb = std::getenv("BENCH_ATTACH_MB");
    return static_cast<std::size_t>(mb ? std::atol(mb) : 200) << 20;
}

// The state as the worker hands it over: parsed, with its model built.
const DocumentState& parsed() {
    static const DocumentState state = [] {
        std::string text = bench::OrgCorpus().generate(corpusBytes());
        DocumentState made(std::vector<std::uint8_t>(text.begin(), text.end()), OrgSettings{});
        made.model();
        return made;
    }();
    return state;
}

void paintNow(OrgTextView* view) {
    static QImage image;
    QSize size = view->viewport()->size();
    if (image.size() != size) image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    view->viewport()->render(&image);
}

double since(SteadyClock::time_point began) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - began).count();
}

void BM_HugeBufferReachesTheEditor(benchmark::State& state) {
    TimingApplication& app = application();
    {
        std::string small = "* Heading\nSome *text*.\n";
        OrgEditor warm(DocumentState(std::vector<std::uint8_t>(small.begin(), small.end()), OrgSettings{}));
        warm.textView()->resize(1280, 860);
        paintNow(warm.textView());
    }
    const DocumentState& document = parsed();
    for (auto _ : state) {
        // The whole-text work, on a worker as the window does it for a
        // huge file; the main thread meanwhile would go on with its events.
        const auto preparing = SteadyClock::now();
        std::optional<OrgEditor::Prepared> prepared;
        const OrgEditor::FirstView firstView = OrgEditor::firstView();
        std::thread([&] {
            prepared = OrgEditor::prepare(document, OrgEditor::Mode::orgFile(), EditingOptions::org(), firstView);
        }).join();
        const double prepare = since(preparing);
        const auto began = SteadyClock::now();
        OrgEditor editor(document, std::move(prepared));
        editor.setShowMarkup(false);
        const double constructed = since(began);
        auto* view = editor.textView();
        view->resize(1280, 860);
        view->show();
        const auto painting = SteadyClock::now();
        paintNow(view);
        const double painted = since(painting);
        const double firstScreen = since(began);
        // A few seconds of the loop: idle work, styling, timers.
        app.longest = 0;
        app.slices = 0;
        app.recording = true;
        QElapsedTimer loop;
        loop.start();
        while (loop.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        app.recording = false;
        state.SetIterationTime(firstScreen / 1000);
        state.counters["prepare_on_worker_ms"] = prepare;
        state.counters["construct_ms"] = constructed;
        state.counters["first_paint_ms"] = painted;
        state.counters["first_screen_ms"] = firstScreen;
        state.counters["longest_later_slice_ms"] = app.longest;
        state.counters["longest_slice_ms"] = std::max({constructed, painted, app.longest});
        state.counters["slices"] = static_cast<double>(app.slices);
        state.counters["styled_pct"] = 100.0 * static_cast<double>(editor.styledUpTo()) /
                                       static_cast<double>(std::max<std::size_t>(editor.text().size(), 1));
        view->hide();
    }
}
BENCHMARK(BM_HugeBufferReachesTheEditor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

} // namespace
