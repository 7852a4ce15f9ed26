// The editor offscreen on a file that is one heading holding one source
// block of megabytes of python: keys typed in the middle of the block and at
// its last line, each timed to the end of its repaint (p50 and p95 of a
// letter, Return and BackSpace). Everything a key does after the edit (the
// reparse, the model, the highlighting, the fold and shade of the block)
// meets one element as big as the file, so whatever reads that element whole
// shows here as a key that grows with the file. The block is coloured by the
// program's highlighter.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>

#include "OrgDocument/DocumentState.h"
#include "OrgEditorQt/OrgEditor.h"
#include "OrgEditorQt/OrgTextView.h"
#include "OrgHighlight/TreeSitterHighlighter.h"

using namespace quivane;
using SteadyClock = std::chrono::steady_clock;

namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "bench_one_block";
    static char* argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// "* Code", then a python block of about `bytes` bytes of short lines.
std::string oneBlock(std::size_t bytes) {
    const char* words[] = {"alpha", "beta", "gamma", "delta", "garden", "budget", "chapter", "sketch", "note", "plan"};
    std::string text = "* Code\n#+begin_src python\n";
    text.reserve(bytes + 64);
    std::uint32_t state = 12345;
    const auto next = [&] { return (state = state * 1103515245u + 12345u) >> 16; };
    while (text.size() < bytes) {
        text += "x = " + std::to_string(next() % 10000) + "  #";
        for (int k = 0; k < 5; ++k) (text += ' ') += words[next() % std::size(words)];
        text += '\n';
    }
    text += "#+end_src\n";
    return text;
}

void paintNow(OrgTextView* view) {
    static QImage image;
    const QSize size = view->viewport()->size();
    if (image.size() != size) image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    view->viewport()->render(&image);
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

double press(OrgTextView* view, int key, const QString& text) {
    const auto began = SteadyClock::now();
    QKeyEvent event(QEvent::KeyPress, key, {}, text);
    QApplication::sendEvent(view, &event);
    paintNow(view);
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - began).count();
}

void BM_TypeInOneSourceBlock(benchmark::State& state) {
    application();
    const std::string text = oneBlock(static_cast<std::size_t>(state.range(0)) << 20);
    // The block is coloured, as in the program.
    static TreeSitterHighlighter highlighter;
    OrgEditor editor{DocumentState(std::vector<std::uint8_t>(text.begin(), text.end()), OrgSettings{})};
    editor.setHighlighter(&highlighter);
    editor.setShowMarkup(false);
    editor.finishStyling();
    auto* view = editor.textView();
    view->resize(1280, 860);
    view->show();
    view->setFocus();
    // The text is ASCII: offsets in UTF-16 units are the bytes'.
    const auto middle = static_cast<std::int64_t>(text.find('\n', text.size() / 2));
    const auto last = static_cast<std::int64_t>(text.rfind("\n#+end_src"));
    struct Key {
        const char* name;
        int key;
        QString text;
    };
    const Key keys[] = {{"letter", Qt::Key_X, QStringLiteral("x")},
                        {"return", Qt::Key_Return, QStringLiteral("\r")},
                        {"backspace", Qt::Key_Backspace, QStringLiteral("\b")}};
    for (auto _ : state) {
        for (const auto& [where, caret] : {std::pair{"middle_", middle}, std::pair{"end_", last}}) {
            editor.reveal(caret);
            editor.setSelection({caret, caret});
            view->scrollToCaret();
            paintNow(view);
            for (const Key& key : keys) {
                std::vector<double> times;
                for (int k = 0; k < 30; ++k) times.push_back(press(view, key.key, key.text));
                const std::string name = std::string(where) + key.name;
                state.counters[name + "_p50_ms"] = percentile(times, 0.5);
                state.counters[name + "_p95_ms"] = percentile(times, 0.95);
            }
        }
    }
    view->hide();
}
BENCHMARK(BM_TypeInOneSourceBlock)->ArgName("MB")->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
